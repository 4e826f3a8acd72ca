// Text routines of the language; see KdbTextRoutines.h.
#include "language/routines/KdbTextRoutines.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "foundation/CharRules.h"
#include "foundation/EasyTypes.h"
#include "foundation/Guids.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NumberText.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextPadding.h"
#include "foundation/TextScan.h"
#include "foundation/TextSearch.h"
#include "language/code/RoutineCodes.h"
#include "language/solver/RoutineApi.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// A text of Length characters is refused before any memory is taken when it
// would be longer than a text can be.
void CheckTextLength(int64_t Length) {
  // Negative lengths pass; FillStr then treats them as 0 and HexStr as no padding.
  if (Length > KdbMaxRoutineTextLength) RaiseKdbEngineError(KdbErrorNoMemory);
}

// Character 0 stays 0 because it stands for no thousands separator in TKdbStrFormat. A character
// whose conversion yields nothing becomes a question mark.
char AnsiCharOf(char16_t Ch) {
  if (Ch == 0) return 0;
  const std::string s = WideToAnsi(std::u16string_view(&Ch, 1));
  return s.empty() ? '?' : s[0];
}

// Adapts TrimLeadingChar, which takes its text by value, to the signature of TKdbTextPairRoutine,
// so that FindSearchTextRoutine can return it; RTrimPair does the same for the other end.
std::u16string LTrimPair(std::u16string_view S, std::u16string_view Trim) {
  return TrimLeadingChar(std::u16string(S), Trim);
}

std::u16string RTrimPair(std::u16string_view S, std::u16string_view Trim) {
  return TrimTrailingChar(std::u16string(S), Trim);
}

}  // namespace

int64_t BuiltinAsc(std::u16string_view S) { return S.empty() ? 0 : S[0]; }

std::u16string BuiltinChr(int64_t Code) { return std::u16string(1, static_cast<char16_t>(Code % 65535)); }

int64_t BuiltinLength(std::u16string_view S) { return static_cast<int64_t>(S.size()); }

std::u16string BuiltinUpper(std::u16string S) {
  MakeUpperW(S);
  return S;
}

std::u16string BuiltinLower(std::u16string S) {
  MakeLowerW(S);
  return S;
}

std::u16string BuiltinLeftStr(std::u16string_view S, int64_t Count) {
  // Must come before the cast below, where a negative count would turn into a huge size.
  if (Count <= 0) return {};
  return std::u16string(S.substr(0, static_cast<size_t>(std::min<int64_t>(Count, S.size()))));
}

std::u16string BuiltinRightStr(std::u16string_view S, int64_t Count) {
  if (Count <= 0) return {};
  const size_t n = static_cast<size_t>(std::min<int64_t>(Count, S.size()));
  // For "abcde" and 2, n is 2 and the copy starts at index 3, giving "de".
  return std::u16string(S.substr(S.size() - n));
}

int64_t BuiltinPos(std::u16string_view SubStr, std::u16string_view Str) {
  // Without this an empty SubStr would be found at index 0 and reported as position 1.
  if (SubStr.empty()) return 0;
  const size_t p = Str.find(SubStr);
  return p == Str.npos ? 0 : static_cast<int64_t>(p) + 1;
}

int64_t BuiltinScan(std::u16string_view Part, std::u16string_view Str) {
  if (Part.empty()) return 0;
  const std::string part = WideToAnsi(Part), str = WideToAnsi(Str);
  int64_t count = 0;
  // The search restarts one place after the last hit, not behind it, so "aa" in "aaaa" is found at
  // 1, 2 and 3.
  for (int32_t p = StrPosFrom(part, str, 1); p > 0; p = StrPosFrom(part, str, p + 1)) ++count;
  return count;
}

std::u16string BuiltinExchange(std::u16string S, std::u16string_view Old, std::u16string_view New) {
  if (!Old.empty()) ReplaceAllW(S, Old, New);
  return S;
}

std::u16string BuiltinNTimes(std::u16string_view S, int64_t Count) {
  if (Count <= 0 || S.empty()) return {};
  // Divides first so that the product cannot overflow. With 4 characters the limit is 268,435,455
  // copies; a larger Count is passed on as one more than the longest text and so refused.
  CheckTextLength(Count > KdbMaxRoutineTextLength / static_cast<int64_t>(S.size())
                      ? KdbMaxRoutineTextLength + 1
                      : Count * static_cast<int64_t>(S.size()));
  std::u16string r;
  r.reserve(S.size() * static_cast<size_t>(Count));
  for (int64_t i = 0; i < Count; ++i) r += S;
  return r;
}

std::u16string BuiltinFillStr(std::u16string_view S, std::u16string_view Fill, int64_t Length) {
  std::u16string r(S);
  if (Fill.empty()) return r;
  CheckTextLength(Length);
  // Kept from before the resize, since filling starts where the old text ended; when the text was
  // cut, the loop below has nothing to do.
  const size_t oldLength = r.size();
  r.resize(static_cast<size_t>(std::max<int64_t>(Length, 0)));
  // Fill starts with its first character whatever the length of S: "ab" filled with "xyz" to 7
  // gives "abxyzxy".
  for (size_t i = oldLength; i < r.size(); ++i) r[i] = Fill[(i - oldLength) % Fill.size()];
  return r;
}

std::u16string BuiltinHexStr(int64_t Value, int64_t Digits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  CheckTextLength(Digits);
  // Only the low 32 bits survive, so -1 gives FFFFFFFF. The loop runs at least once, which gives 0
  // the digit "0".
  uint32_t low = static_cast<uint32_t>(Value);
  std::u16string r;
  do {
    r.insert(r.begin(), kHex[low & 15]);
    low >>= 4;
  } while (low != 0);
  if (Digits > static_cast<int64_t>(r.size())) r.insert(0, static_cast<size_t>(Digits) - r.size(), u'0');
  return r;
}

std::u16string BuiltinDigitStr(int64_t Number) {
  const int32_t whole = RoundFloatToInt(std::trunc(static_cast<double>(Number)));
  return AnsiToWide(IntToDigitWords(whole));
}

std::u16string BuiltinNewGuid(bool Executing) {
  TGUID guid = GetNullGuid();
  if (Executing) {
    for (uint8_t& b : guid.Bytes) b = static_cast<uint8_t>(TimeSource().Random(256));
    // Version 4 in the high nibble of the third group (bytes 6 and 7, little
    // endian), the variant bits 10 at the top of byte 8.
    guid.Bytes[7] = static_cast<uint8_t>((guid.Bytes[7] & 0x0F) | 0x40);
    // The remaining bits stay random: 0xA7 in byte 7 becomes 0x47, and 0xFF in byte 8 becomes
    // 0xBF.
    guid.Bytes[8] = static_cast<uint8_t>((guid.Bytes[8] & 0x3F) | 0x80);
  }
  return AnsiToWide(GUIDToString(guid));
}

std::u16string BuiltinToHtml(std::u16string S, std::u16string_view Keep) {
  HtmlEncodeW(S, Keep);
  return S;
}

// Any value but 0 counts as on, negative ones included.
std::u16string BuiltinBold(int64_t On) { return std::u16string(1, On != 0 ? char16_t(6) : char16_t(7)); }
std::u16string BuiltinItalic(int64_t On) { return std::u16string(1, On != 0 ? char16_t(11) : char16_t(12)); }

std::u16string TrimLeadingChar(std::u16string S, std::u16string_view Trim) {
  TrimLeftCharW(S, Trim.empty() ? u' ' : Trim[0]);
  return S;
}

std::u16string TrimTrailingChar(std::u16string S, std::u16string_view Trim) {
  TrimRightCharW(S, Trim.empty() ? u' ' : Trim[0]);
  return S;
}

std::u16string BuiltinSubPath(std::u16string_view Whole, std::u16string_view Part) {
  // Part may lie anywhere, yet the cut is made at the front: "abcd" with "cd" loses two leading
  // characters and gives "cd". An empty Part is found at once and cuts nothing.
  if (Whole.find(Part) == Whole.npos) return std::u16string(Whole);
  return std::u16string(Whole.substr(std::min(Part.size(), Whole.size())));
}

char16_t FirstCharOf(std::u16string_view S) { return S.empty() ? 0 : S[0]; }

namespace {

// Str of an Integer without decimals and thousands separator, padded by an
// ASCII fill character: its digits written straight into the result's
// text, as the general formatting would give them.
bool StrOfPlainInteger(int64_t X, int32_t Width, int32_t Decimals, const TKdbStrFormat& Format,
                       TKdbVariant& Result) {
  // What is refused here goes through the general formatting in BuiltinStr, where a fill character
  // from 0x80 up is first converted to the ANSI code page.
  if (Decimals != 0 || Format.ThousandSeparator != 0 || Format.FillChar >= 0x80) return false;
  // Filled from the end backwards; a 64-bit number needs at most 19 digits and a sign.
  char16_t digits[24];
  char16_t* const end = digits + std::size(digits);
  char16_t* first = end;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating it
  // as signed would overflow.
  uint64_t magnitude = X < 0 ? 0 - static_cast<uint64_t>(X) : static_cast<uint64_t>(X);
  do {
    *--first = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (X < 0) *--first = u'-';
  const auto count = static_cast<size_t>(end - first);
  std::u16string& text = TextResultBuffer(Result);
  // The cast relies on Width not being negative, which the clamp in BuiltinStr ensures. -42 with
  // width 6 gets three fill characters before its three. Without padding nothing is assigned, so
  // the append counts on TextResultBuffer giving an empty text.
  if (static_cast<size_t>(Width) > count) text.assign(static_cast<size_t>(Width) - count, Format.FillChar);
  text.append(first, count);
  return true;
}

}  // namespace

TKdbResult BuiltinStr(IKdbSolverServices& Solver, bool Strict, const TKdbVariant& Value,
                      const TKdbStrFormat& Format, TKdbRoutineError& Error, TKdbVariant& Result) {
  // Null is settled before the type checks, so it gives an empty text whatever the width and never
  // a type mismatch.
  if (KdbVarIsNull(Value)) {
    KdbVarSetString(Result, {}, false);
    return 0;
  }
  double x = 0;
  if (Value.VType == KdbVtInteger) {
    // formatted as an Integer below
  } else if (Solver.IsTypeCompatible(KdbVtReal, Value.VType, Strict)) {
    TKdbVariant real;
    // A cast that reports success but leaves another type is a failure too, since VReal is read
    // next.
    if (Solver.CastValue(real, Value, false, KdbVtReal) < 0 || real.VType != KdbVtReal) {
      KdbVarSetNull(Result);
      return Error.Fail(KdbErrorTypeMismatch, EasyTypeName(Value.VType) + u"->Real");
    }
    x = real.VReal;
  } else {
    KdbVarSetNull(Result);
    return Error.Fail(KdbErrorTypeMismatch, EasyTypeName(Value.VType) + u"->Real");
  }
  // Clamped as 64-bit values before narrowing: a width of 4,294,967,301 becomes 80, where a plain
  // cast would make it 5.
  const auto width = static_cast<int32_t>(std::clamp<int64_t>(Format.Width, 0, 80));
  const auto decimals = static_cast<int32_t>(std::clamp<int64_t>(Format.Precision, -1, 11));
  if (Value.VType == KdbVtInteger && StrOfPlainInteger(Value.VInteger, width, decimals, Format, Result)) return 0;
  std::string text;
  // An Integer is formatted as one: through a double it would lose digits
  // beyond 2^53.
  if (Value.VType == KdbVtInteger)
    FormatIntegerNumber(width, decimals, AnsiCharOf(Format.ThousandSeparator), text, AnsiCharOf(Format.DecimalChar),
                        AnsiCharOf(Format.FillChar), Value.VInteger);
  else
    FormatFloatNumber(width, decimals, AnsiCharOf(Format.ThousandSeparator), text, AnsiCharOf(Format.DecimalChar),
                      AnsiCharOf(Format.FillChar), x);
  KdbVarSetString(Result, AnsiToWide(text), false);
  return 0;
}

TKdbResult BuiltinRealVal(IKdbSolverServices& Solver, std::u16string_view S, bool Executing,
                          TKdbRoutineError& Error, TKdbVariant& Result) {
  TKdbVariant literal;
  // Two steps share r: the text is read as a literal, and the cast to Real runs only if that
  // succeeded. Whichever fails first decides the error below.
  TKdbResult r = TextToVariant(S, literal);
  if (r == 0) r = Solver.CastValue(Result, literal, false, KdbVtReal);
  if (r == 0) return 0;
  KdbVarSetNull(Result);
  // A checking pass reports success with a null Result, so a text that is no number fails only
  // when the call is executed.
  if (!Executing) return 0;
  // The results of both steps are negative error codes, so the sign is turned for Fail.
  return Error.Fail(-r, std::u16string(S));
}

// The glue calls what it gets without a test for nullptr, so a code registered there for an
// Integer result needs its case here.
TKdbTextCountRoutine FindSearchCountRoutine(int32_t Code) {
  switch (static_cast<TKdbSearchCode>(Code)) {
    case TKdbSearchCode::Pos: return BuiltinPos;
    case TKdbSearchCode::Scan: return BuiltinScan;
    default: return nullptr;
  }
}

TKdbTextPairRoutine FindSearchTextRoutine(int32_t Code) {
  switch (static_cast<TKdbSearchCode>(Code)) {
    case TKdbSearchCode::SubPath: return BuiltinSubPath;
    case TKdbSearchCode::LTrim: return LTrimPair;
    case TKdbSearchCode::RTrim: return RTrimPair;
    default: return nullptr;
  }
}

TKdbAttributeRoutine FindTextAttributeRoutine(int32_t Code) {
  switch (static_cast<TKdbTextAttributeCode>(Code)) {
    case TKdbTextAttributeCode::Bold: return BuiltinBold;
    case TKdbTextAttributeCode::Italic: return BuiltinItalic;
    default: return nullptr;
  }
}
