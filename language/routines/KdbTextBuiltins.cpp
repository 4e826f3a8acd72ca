// The glue of the text routines: group 206, the texts of group 207, group
// 209 and Chr, DigitStr of group 202 read their arguments here and call
// KdbTextRoutines.
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/routines/KdbTextRoutines.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

bool ReadTwoTexts(TKdbCoreSolver& Solver, std::u16string& A, std::u16string& B, bool SecondOptional) {
  return Solver.ReadStringArg(A, ocOpen, {}, false) && Solver.ReadStringArg(B, ocComma, {}, SecondOptional) &&
         Solver.ExpectClose();
}

template <TKdbSearchCode Code>
void SearchCount(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string a, b;
  if (!ReadTwoTexts(Solver, a, b, false)) return;
  SetIntResult(Result, FindSearchCountRoutine(int32_t(Code))(a, b));
}

// SubPath needs both texts; the trims take the trim character optionally.
template <TKdbSearchCode Code, bool SecondOptional>
void SearchText(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string a, b;
  if (!ReadTwoTexts(Solver, a, b, SecondOptional)) return;
  SetTextResult(Result, FindSearchTextRoutine(int32_t(Code))(a, b));
}

template <std::u16string (*Routine)(int64_t)>
void IntegerToText(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t value = 0;
  if (!ReadOnlyInt(Solver, value)) return;
  SetTextResult(Result, Routine(value));
}

// A text and a count: NTimes, LeftStr, RightStr.
template <std::u16string (*Routine)(std::u16string_view, int64_t)>
void TextAndCount(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string text;
  int64_t count = 0;
  if (!Solver.ReadStringArg(text, ocOpen, {}, false) || !Solver.ReadIntArg(count, ocComma, 0, true) ||
      !Solver.ExpectClose())
    return;
  SetTextResult(Result, Routine(text, count));
}

void Exchange(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string s, old, replacement;
  if (!Solver.ReadStringArg(s, ocOpen, {}, false) || !Solver.ReadStringArg(old, ocComma, {}, false) ||
      !Solver.ReadStringArg(replacement, ocComma, {}, false) || !Solver.ExpectClose())
    return;
  SetTextResult(Result, BuiltinExchange(std::move(s), old, replacement));
}

void FillStr(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string s, fill;
  int64_t length = 0;
  if (!Solver.ReadStringArg(s, ocOpen, {}, false) || !Solver.ReadStringArg(fill, ocComma, {}, true) ||
      !Solver.ReadIntArg(length, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  SetTextResult(Result, BuiltinFillStr(s, fill, length));
}

void ToHtml(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string s, keep;
  if (!ReadTwoTexts(Solver, s, keep, true)) return;
  SetTextResult(Result, BuiltinToHtml(std::move(s), keep));
}

void HexStr(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t value = 0;
  int64_t digits = 0;
  if (!Solver.ReadIntArg(value, ocOpen, 0, true) || !Solver.ReadIntArg(digits, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  SetTextResult(Result, BuiltinHexStr(value, digits));
}

// No arguments; a new value at every call.
void NewGuid(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinNewGuid(Solver.IsExecuting()));
  Solver.MarkVolatile();
}

// The Enum text of Value in a column, when the field reference names an
// Enum column of a relation of the session.
bool EnumText(TKdbCoreSolver& Solver, int16_t Table, int16_t Column, int64_t Value, std::u16string& Text) {
  TKdbLocalSession* session = Solver.LocalSession();
  TKdbRelation* relation = session ? session->GetRelation(Table) : nullptr;
  if (!relation) return false;
  Text = AnsiToWide(relation->GetEnumText(Column, static_cast<int32_t>(Value)));
  return true;
}

void Str(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!Solver.ExpectArgument(ocOpen)) return;
  int16_t table = 0;
  int16_t column = 0;
  const bool isEnum = Solver.GetFieldArgType(false, table, column) == ctEnum;
  TKdbVariant value;
  if (!Solver.ReadArgument(KdbVtDefinition, value)) return;
  TKdbStrFormat format;
  const char16_t decimal = static_cast<uint8_t>(Solver.Services().DecimalSeparator());
  if (!Solver.ReadIntArg(format.Width, ocComma, 1, false) || !Solver.ReadIntArg(format.Precision, ocComma, 0, false) ||
      !Solver.ReadCharArg(format.ThousandSeparator, ocComma, 0, true) ||
      !Solver.ReadCharArg(format.FillChar, ocComma, u' ', true) ||
      !Solver.ReadCharArg(format.DecimalChar, ocComma, decimal, true) || !Solver.ExpectClose())
    return;
  std::u16string text;
  if (isEnum && value.VType == KdbVtInteger && EnumText(Solver, table, column, value.VInteger, text)) {
    SetTextResult(Result, std::move(text));
    return;
  }
  TKdbRoutineError error;
  BuiltinStr(Solver, Solver.StrictTyping, value, format, error, Result);
  TakeRoutineError(Solver, error);
}

template <TKdbTextAttributeCode Code>
void TextAttribute(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t on = 0;
  if (!ReadOnlyInt(Solver, on)) return;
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
}
