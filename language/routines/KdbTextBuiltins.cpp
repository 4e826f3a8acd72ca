// The glue of the text routines: group 206, the texts of group 207, group
// 209 and Chr, DigitStr of group 202 read their arguments here and call
// KdbTextRoutines.
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbServices.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/solver/RoutineApi.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

// Gives owned strings, which ToHtml needs because it moves the first one into its routine. On
// false the caller returns with Result untouched.
bool ReadTwoTexts(TKdbRoutineApi& Api, std::u16string& A, std::u16string& B, bool SecondOptional) {
  return Api.ReadArgs({TextArg(A), SecondOptional ? TextArg(B, u"") : TextArg(B)});
}

// Two texts the routine only reads, seen in place.
struct TTwoTextViews {
  std::u16string_view A, B;
  // Passed along with the views as storage they may point into, so the struct has to live until
  // the routine has finished with A and B.
  std::u16string OwnA, OwnB;
  bool Read(TKdbRoutineApi& Api, bool SecondOptional) {
    return Api.ReadArgs({TextViewArg(A, OwnA), SecondOptional ? TextViewArg(B, OwnB, u"") : TextViewArg(B, OwnB)});
  }
};

template <TKdbSearchCode Code>
void SearchCount(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TTwoTextViews texts;
  if (!texts.Read(Api, false)) return;
  // The pointer found is called unchecked, so Code must be one that FindSearchCountRoutine maps,
  // which is Pos or Scan; another code would call a null pointer.
  SetIntResult(Result, FindSearchCountRoutine(int32_t(Code))(texts.A, texts.B));
}

// The two texts of an in-place call (RegisterInPlaceRoutine): both given
// as Strings, or the first alone where the second may be left out.
bool InPlaceTexts(const TKdbVariant* const* Args, int32_t Count, bool SecondOptional, std::u16string_view& A,
                  std::u16string_view& B) {
  // The count is tested first, so Args[0] is touched only when it exists and Args[1] only when
  // Count is 2. LTrim with one String passes; SubPath with one text, or a text given as an
  // Integer, is declined without a conversion.
  if (Count < (SecondOptional ? 1 : 2) || Count > 2 || Args[0]->VType != KdbVtString ||
      (Count == 2 && Args[1]->VType != KdbVtString))
    return false;
  A = Args[0]->Text;
  // A second text left out becomes an empty view, the same value the reading form takes as its
  // default, so both forms then trim blanks. The views look into the arguments' own texts and last
  // no longer than those.
  B = Count == 2 ? std::u16string_view(Args[1]->Text) : std::u16string_view();
  return true;
}

template <TKdbSearchCode Code>
bool SearchCountInPlace(TKdbRoutineApi&, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  std::u16string_view a, b;
  // False leaves Result as it was; conversions and argument errors belong to SearchCount, which is
  // registered beside this form.
  if (!InPlaceTexts(Args, Count, false, a, b)) return false;
  SetIntResult(Result, FindSearchCountRoutine(int32_t(Code))(a, b));
  return true;
}

// SubPath needs both texts; the trims take the trim character optionally.
template <TKdbSearchCode Code, bool SecondOptional>
void SearchText(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TTwoTextViews texts;
  if (!texts.Read(Api, SecondOptional)) return;
  SetTextResult(Result, FindSearchTextRoutine(int32_t(Code))(texts.A, texts.B));
}

// SecondOptional has to match the SearchText instance registered with it, or one form would accept
// a call with a single text and the other refuse it.
template <TKdbSearchCode Code, bool SecondOptional>
bool SearchTextInPlace(TKdbRoutineApi&, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  std::u16string_view a, b;
  if (!InPlaceTexts(Args, Count, SecondOptional, a, b)) return false;
  // The routine returns a new string that is complete before Result is written, so the views are
  // no longer needed by then.
  SetTextResult(Result, FindSearchTextRoutine(int32_t(Code))(a, b));
  return true;
}

template <std::u16string (*Routine)(int64_t)>
void IntegerToText(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t value = 0;
  if (!Api.ReadArgs({IntArg(value)})) return;
  SetTextResult(Result, Routine(value));
}

// A text and a count: NTimes, LeftStr, RightStr.
template <std::u16string (*Routine)(std::u16string_view, int64_t)>
void TextAndCount(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string_view text;
  std::u16string own;
  int64_t count = 0;
  if (!Api.ReadArgs({TextViewArg(text, own), IntArg(count)})) return;
  SetTextResult(Result, Routine(text, count));
}

template <std::u16string (*Routine)(std::u16string_view, int64_t)>
bool TextAndCountInPlace(TKdbRoutineApi&, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  // VInteger is read without a cast, so the count must already be an Integer; a count of another
  // type is declined here and left to TextAndCount.
  if (Count != 2 || Args[0]->VType != KdbVtString || Args[1]->VType != KdbVtInteger) return false;
  SetTextResult(Result, Routine(Args[0]->Text, Args[1]->VInteger));
  return true;
}

void Exchange(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string s, old, replacement;
  if (!Api.ReadArgs({TextArg(s), TextArg(old), TextArg(replacement)})) return;
  // The first text is moved in because BuiltinExchange replaces inside its own string; the other
  // two are passed as views of locals that outlive the call.
  SetTextResult(Result, BuiltinExchange(std::move(s), old, replacement));
}

void FillStr(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TTwoTextViews texts;
  int64_t length = 0;
  // Fill and length may be left out. FillStr('ab') gives 'ab' back, since an empty fill returns
  // before the length of 0 could cut the text.
  if (!Api.ReadArgs({TextViewArg(texts.A, texts.OwnA), TextViewArg(texts.B, texts.OwnB, u""), IntArg(length, 0)}))
    return;
  SetTextResult(Result, BuiltinFillStr(texts.A, texts.B, length));
}

void ToHtml(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string s, keep;
  if (!ReadTwoTexts(Api, s, keep, true)) return;
  SetTextResult(Result, BuiltinToHtml(std::move(s), keep));
}

void HexStr(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t value = 0;
  int64_t digits = 0;
  // Digits defaults to 0, which asks for no padding: HexStr(255) gives FF and HexStr(255, 4) gives
  // 00FF.
  if (!Api.ReadArgs({IntArg(value), IntArg(digits, 0)})) return;
  SetTextResult(Result, BuiltinHexStr(value, digits));
}

// No arguments; a new value at every call.
void NewGuid(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // A checking pass gets the null GUID and draws no random bytes, but the call is marked volatile
  // in both passes.
  SetTextResult(Result, BuiltinNewGuid(Api.IsExecuting()));
  Api.MarkVolatile();
}

// The Enum text of Value in a column, when the field reference names an
// Enum column of a relation of the session.
bool EnumText(TKdbRoutineApi& Api, int16_t Table, int16_t Column, int64_t Value, std::u16string& Text) {
  // Without a session, or when it gives no relation for the table, Text stays unset and Str
  // formats the stored number instead.
  TKdbLocalSession* session = Api.LocalSession();
  TKdbRelation* relation = session ? session->GetRelation(Table) : nullptr;
  if (!relation) return false;
  Text = AnsiToWide(relation->GetEnumText(Column, static_cast<int32_t>(Value)));
  return true;
}

void Str(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // Str takes the opening parenthesis itself because it must look at the first argument before
  // anything is read; the later ReadArgList therefore starts at Here.
  if (!Api.Expect(TKdbPunct::Open)) return;
  TKdbStrFormat format;
  TKdbRoutineError error;
  // A variable alone, no field: its value formatted in place, by the
  // format's defaults.
  if (const TKdbVariant* variable = Api.AcceptLastVariable()) {
    // Cast through uint8_t so that a separator code above 127 held in a signed char is not widened
    // to 0xFFxx.
    format.DecimalChar = static_cast<uint8_t>(Api.Services().DecimalSeparator());
    BuiltinStr(Api.SolverServices(), Api.StrictTyping(), *variable, format, error, Result);
    Api.TakeRoutineError(error);
    return;
  }
  int16_t table = 0;
  int16_t column = 0;
  // The look ahead has to come before ReadArgList, which leaves a value but not the field it came
  // from.
  const bool isEnum = Api.PeekField(table, column) == ctEnum;
  TKdbVariant value;
  // The list stays open after the value, so that the next step can tell Str(x) from Str(x, 8, 2).
  if (!Api.ReadArgList(TKdbArgStart::Here, {ValueArg(value, KdbVtDefinition)}, false)) return;
  // Set before the remaining arguments are read, because DecimalChar serves as its own default
  // there; a call that leaves it out keeps the session's separator.
  format.DecimalChar = static_cast<uint8_t>(Api.Services().DecimalSeparator());
  // Most calls give the value alone: the format's defaults then.
  if (!Api.Accept(TKdbPunct::Close) &&
      !Api.ReadMoreArgs({IntArg(format.Width, 1), IntArg(format.Precision, 0), CharArg(format.ThousandSeparator, 0),
                         CharArg(format.FillChar, u' '), CharArg(format.DecimalChar, format.DecimalChar)}))
    return;
  std::u16string text;
  // The settings read above have no effect on an Enum's text. A null value, or a relation that is
  // not found, falls through to BuiltinStr.
  if (isEnum && value.VType == KdbVtInteger && EnumText(Api, table, column, value.VInteger, text)) {
    SetTextResult(Result, std::move(text));
    return;
  }
  BuiltinStr(Api.SolverServices(), Api.StrictTyping(), value, format, error, Result);
  Api.TakeRoutineError(error);
}

// Str of one value, by the format's defaults; a failure is the reader's.
bool StrInPlace(TKdbRoutineApi& Api, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  if (Count != 1) return false;
  TKdbStrFormat format;
  format.DecimalChar = static_cast<uint8_t>(Api.Services().DecimalSeparator());
  TKdbRoutineError error;
  BuiltinStr(Api.SolverServices(), Api.StrictTyping(), *Args[0], format, error, Result);
  // The local error is dropped and just reported as false, although Result may already have been
  // set to null.
  return error.Code == 0;
}

template <TKdbTextAttributeCode Code>
void TextAttribute(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t on = 0;
  if (!Api.ReadArgs({IntArg(on)})) return;
  SetTextResult(Result, FindTextAttributeRoutine(int32_t(Code))(on));
}

using TSearch = TKdbSearchCode;
using TMisc = TKdbMiscCode;
using TAttribute = TKdbTextAttributeCode;

}  // namespace

void RegisterTextRoutines() {
  static constexpr TKdbRoutineEntry Routines[] = {
      {TSearch::Pos, SearchCount<TSearch::Pos>},
      {TSearch::Scan, SearchCount<TSearch::Scan>},
      {TSearch::SubPath, SearchText<TSearch::SubPath, false>},
      {TSearch::LTrim, SearchText<TSearch::LTrim, true>},
      {TSearch::RTrim, SearchText<TSearch::RTrim, true>},
      {TKdbMathCode::Chr, IntegerToText<BuiltinChr>},
      {TKdbMathCode::DigitStr, IntegerToText<BuiltinDigitStr>},
      {TMisc::NTimes, TextAndCount<BuiltinNTimes>},
      {TMisc::LeftStr, TextAndCount<BuiltinLeftStr>},
      {TMisc::RightStr, TextAndCount<BuiltinRightStr>},
      {TMisc::Exchange, Exchange},
      {TMisc::FillStr, FillStr},
      {TMisc::ToHtml, ToHtml},
      {TMisc::HexStr, HexStr},
      {TMisc::NewGuid, NewGuid},
      {TMisc::Str, Str},
      {TAttribute::Bold, TextAttribute<TAttribute::Bold>},
      {TAttribute::Italic, TextAttribute<TAttribute::Italic>},
  };
  RegisterBuiltinRoutines(Routines);
  // Each row repeats its entry from the first table and adds the in-place form, so the template
  // arguments of both must agree. Routines without a row, such as Exchange and FillStr, have the
  // reading form alone.
  static constexpr TKdbInPlaceEntry InPlace[] = {
      {{TSearch::Pos, SearchCount<TSearch::Pos>}, SearchCountInPlace<TSearch::Pos>},
      {{TSearch::Scan, SearchCount<TSearch::Scan>}, SearchCountInPlace<TSearch::Scan>},
      {{TSearch::SubPath, SearchText<TSearch::SubPath, false>}, SearchTextInPlace<TSearch::SubPath, false>},
      {{TSearch::LTrim, SearchText<TSearch::LTrim, true>}, SearchTextInPlace<TSearch::LTrim, true>},
      {{TSearch::RTrim, SearchText<TSearch::RTrim, true>}, SearchTextInPlace<TSearch::RTrim, true>},
      {{TMisc::NTimes, TextAndCount<BuiltinNTimes>}, TextAndCountInPlace<BuiltinNTimes>},
      {{TMisc::LeftStr, TextAndCount<BuiltinLeftStr>}, TextAndCountInPlace<BuiltinLeftStr>},
      {{TMisc::RightStr, TextAndCount<BuiltinRightStr>}, TextAndCountInPlace<BuiltinRightStr>},
      {{TMisc::Str, Str}, StrInPlace},
  };
  RegisterInPlaceRoutines(InPlace);
}
