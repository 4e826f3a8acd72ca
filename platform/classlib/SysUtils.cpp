/*
 * Holds base routines of the class library: exception messages, typed format arguments, conversion
 * between numbers and text, comparison and relative paths. Floating-point output shares one
 * pipeline: ToDecimal gives 18 digits and an exponent, RoundDigits cuts them, and the FloatTo
 * routines lay out the result; FormatW picks among these by type letter. Number parsing,
 * comparison and trimming are templates behind the narrow and wide variants, so a change there
 * reaches both. The Try routines report failure by their result and write Value or Result only on
 * success.
 */
#include "platform/classlib/SysUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/FileNames.h"

Exception::Exception(std::u16string Message) { SetMessage(std::move(Message)); }

Exception::Exception(const std::string& Message) { SetMessage(AnsiToWide(Message)); }

Exception Exception::FromUtf8(std::string_view Message) { return Exception(Utf8ToWide(Message)); }

void Abort() { throw EAbort(std::u16string(u"Operation aborted")); }

// The UTF-8 form is made here from the wide one, so the two stay in step; setting FMessage
// elsewhere would leave FWhat stale.
void Exception::SetMessage(std::u16string Message) {
  FMessage = std::move(Message);
  FWhat = WideToUtf8(FMessage);
}

// Keeps the pointer, not a copy, so the characters must outlive the argument record; null counts
// as length 0 and AsWide reads it as empty.
TVarRec::TVarRec(const char* V) : FKind(TKind::AnsiStr), FAnsi(V), FLen(V ? std::strlen(V) : 0) {}

TVarRec::TVarRec(const char16_t* V) : FKind(TKind::WideStr), FWide(V), FLen(0) {
  if (V)
    while (V[FLen]) ++FLen;
}

std::u16string TVarRec::AsWide() const {
  if (FKind == TKind::AnsiStr) return AnsiToWide(std::string_view(FAnsi ? FAnsi : "", FLen));
  if (FKind == TKind::WideStr) return std::u16string(FWide ? FWide : u"", FLen);
  return {};
}

// ---------------------------------------------------------------------------
// Float to decimal digits

namespace {

// The decimal digits of |X| to 18 significant digits: Digits holds them and
// X = 0.Digits * 10^Exponent.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
};

// Must not see NaN or infinity: their text has no "e" and strchr would give null, so the callers
// answer those first. For 1234.5 the buffer is "1.23450000000000000e+03": the digits are taken
// around the point and the exponent becomes 3 + 1 = 4, since the value is read as 0.12345 * 10^4.
TDecimal ToDecimal(double X) {
  TDecimal d;
  d.Negative = std::signbit(X);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(X));
  // buf: d.ddddddddddddddddde[+-]xx
  const char* e = std::strchr(buf, 'e');
  d.Digits.push_back(buf[0]);
  for (const char* p = buf + 2; p < e; ++p) d.Digits.push_back(*p);
  d.Exponent = std::atoi(e + 1) + 1;
  if (X == 0) d.Exponent = 1;
  return d;
}

// Rounds the digit string half away from zero so that Keep digits remain
// (Keep may be 0 or negative: the value then rounds to 0 or to one unit).
void RoundDigits(TDecimal& D, int Keep) {
  if (Keep >= static_cast<int>(D.Digits.size())) return;
  if (Keep < 0) {
    D.Digits.assign(1, '0');
    return;
  }
  // Keep may be 0 here: 0.05 to one decimal has Exponent -1 and Keep 0, its 5 rounds up, no digit
  // is left to increment, and the inserted 1 with Exponent 0 reads 0.1.
  bool up = D.Digits[Keep] >= '5';
  D.Digits.resize(Keep);
  if (up) {
    int i = Keep - 1;
    while (i >= 0 && D.Digits[i] == '9') D.Digits[i--] = '0';
    if (i >= 0) {
      ++D.Digits[i];
    } else {
      // A carry through nines alone adds a digit: 9.97 kept to 2 digits becomes "100" with
      // Exponent 2, one digit more than Keep.
      D.Digits.insert(D.Digits.begin(), '1');
      ++D.Exponent;
    }
  }
  if (D.Digits.empty()) D.Digits.assign(1, '0');
}

}  // namespace

bool TryRoundToInt64(double X, int64_t& Result) {
  if (!std::isfinite(X)) return false;
  // Halves to even: the exact half needs its own test, std::round takes
  // them away from zero.
  double r = std::round(X);
  // Halving first makes the tie vanish: 2.5 gives round(1.25) = 1 and so 2, 3.5 gives round(1.75)
  // = 2 and so 4.
  if (std::fabs(X - std::trunc(X)) == 0.5) r = 2.0 * std::round(X / 2.0);
  // The upper bound is exclusive because 2^63 is a double but no int64_t; casting a value outside
  // the range would be undefined.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  Result = static_cast<int64_t>(r);
  return true;
}

std::string FloatToFixed(double X, int Decimals) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  if (Decimals < 0) Decimals = 0;
  if (Decimals > 18) Decimals = 18;
  TDecimal d = ToDecimal(X);
  // Exponent digits stand before the point, so 1234.567 to 2 decimals keeps 4 + 2 = 6 digits and
  // gives "1234.57". Rounding can raise Exponent, so the layout must read it afterwards.
  RoundDigits(d, d.Exponent + Decimals);
  // Digit k (0-based) has weight 10^(Exponent-1-k).
  auto digitAt = [&](int Weight) -> char {
    int k = d.Exponent - 1 - Weight;
    return (k >= 0 && k < static_cast<int>(d.Digits.size())) ? d.Digits[k] : '0';
  };
  std::string r;
  for (int w = std::max(d.Exponent - 1, 0); w >= 0; --w) r.push_back(digitAt(w));
  if (Decimals > 0) {
    r.push_back('.');
    for (int w = -1; w >= -Decimals; --w) r.push_back(digitAt(w));
  }
  // -0.004 to 2 decimals has become "0.00" by now; the sign is dropped, so no negative zero
  // appears.
  bool allZero = r.find_first_not_of("0.") == std::string::npos;
  if (d.Negative && !allZero) r.insert(r.begin(), '-');
  return r;
}

std::string FloatToStr(double X) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  // Fifteen digits hide the binary remainder: 0.1, whose 18 digits end in a 6, prints as 0.1.
  const int precision = 15;
  TDecimal d = ToDecimal(X);
  RoundDigits(d, precision);
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  const char sep = FormatSettings().DecimalSeparator;
  std::string r = (d.Negative && X != 0) ? "-" : "";
  if (X == 0) return "0";
  // Plain notation covers 0.0001 (Exponent -3) up to 15 whole digits; 0.00001 becomes "1E-5" and
  // 10^15, with Exponent 16, "1E15".
  if (d.Exponent > precision || d.Exponent < -3) {
    r += d.Digits[0];
    if (d.Digits.size() > 1) {
      r += sep;
      r += d.Digits.substr(1);
    }
    r += 'E' + std::to_string(d.Exponent - 1);
    return r;
  }
  if (d.Exponent <= 0) {
    r += '0';
    r += sep;
    r.append(static_cast<size_t>(-d.Exponent), '0');
    r += d.Digits;
    return r;
  }
  const size_t whole = static_cast<size_t>(d.Exponent);
  if (d.Digits.size() <= whole) {
    r += d.Digits;
    r.append(whole - d.Digits.size(), '0');
  } else {
    r += d.Digits.substr(0, whole);
    r += sep;
    r += d.Digits.substr(whole);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void RaiseFormatError(std::u16string_view Fmt) {
  throw EConvertError(u"Format '" + std::u16string(Fmt) + u"' invalid or incompatible with argument");
}

std::u16string Ascii(const std::string& S) {
  return std::u16string(S.begin(), S.end());
}

std::u16string ZeroPad(std::u16string Digits, int Precision) {
  // Precision counts digits without the sign: -5 with precision 3 gives "-005".
  bool neg = !Digits.empty() && Digits[0] == u'-';
  if (neg) Digits.erase(0, 1);
  if (Precision > 0 && static_cast<int>(Digits.size()) < Precision)
    Digits.insert(0, Precision - Digits.size(), u'0');
  return neg ? u"-" + Digits : Digits;
}

// Scientific notation as the class library writes it: "1.5000E+003".
std::string FloatToExp(double X, int Precision) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  if (Precision < 1) Precision = 1;
  if (Precision > 18) Precision = 18;
  TDecimal d = ToDecimal(X);
  RoundDigits(d, Precision);
  // A carry out of the first digit leaves one digit too many, a 0.
  d.Digits.resize(static_cast<size_t>(Precision), '0');
  int exp = (X == 0) ? 0 : d.Exponent - 1;
  std::string r = d.Negative && X != 0 ? "-" : "";
  r += d.Digits[0];
  if (Precision > 1) {
    r += '.';
    r += d.Digits.substr(1);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%03d", exp < 0 ? '-' : '+', std::abs(exp));
  return r + buf;
}

// Shortest form with at most Precision significant digits.
std::string FloatToGeneral(double X, int Precision) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  if (X == 0) return "0";
  if (Precision < 1 || Precision > 18) Precision = 15;
  TDecimal d = ToDecimal(X);
  RoundDigits(d, Precision);
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Exponent > Precision || d.Exponent < -3) {
    std::string r = d.Negative ? "-" : "";
    r += d.Digits[0];
    if (d.Digits.size() > 1) {
      r += '.';
      r += d.Digits.substr(1);
    }
    char buf[16];
    int exp = d.Exponent - 1;
    std::snprintf(buf, sizeof buf, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return r + buf;
  }
  // As many decimals as digits remain behind the point: 1234.5 has 5 digits and Exponent 4, so 1;
  // 0.001 has 1 digit and Exponent -2, so 3. For 1200 the difference is negative, hence the 0.
  int decimals = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
  return FloatToFixed(X, decimals);
}

std::u16string WithThousands(const std::string& Fixed) {
  size_t start = Fixed[0] == '-' ? 1 : 0;
  size_t point = Fixed.find('.');
  if (point == std::string::npos) point = Fixed.size();
  std::string r = Fixed;
  // Goes from the point to the left, so an insertion does not shift places still to come:
  // "-1234567.89" gets commas at 5 and then at 2. Stopping above start prevents a comma right
  // after the sign, as in "-123".
  for (int p = static_cast<int>(point) - 3; p > static_cast<int>(start); p -= 3) r.insert(size_t(p), 1, ',');
  return Ascii(r);
}

}  // namespace

// A specifier reads "%[index:][-][width][.precision]type". Arguments are taken in order through
// next, which an index moves; wrong kinds, missing arguments and unknown letters raise
// EConvertError.
std::u16string FormatW(std::u16string_view Fmt, TFormatArgs Args) {
  std::u16string out;
  const TVarRec* args = Args.begin();
  const size_t argCount = Args.size();
  size_t next = 0;
  size_t i = 0;
  auto readNumber = [&](int& Value) -> bool {
    // In "%.*f" the star takes the argument due next, which must be of kind Int; the value printed
    // is the one after it.
    if (i < Fmt.size() && Fmt[i] == u'*') {
      ++i;
      if (next >= argCount || args[next].Kind() != TVarRec::TKind::Int) RaiseFormatError(Fmt);
      Value = static_cast<int>(args[next++].AsInt());
      return true;
    }
    bool any = false;
    Value = 0;
    while (i < Fmt.size() && Fmt[i] >= u'0' && Fmt[i] <= u'9') {
      Value = Value * 10 + (Fmt[i++] - u'0');
      if (Value > 100000) RaiseFormatError(Fmt);
      any = true;
    }
    return any;
  };

  while (i < Fmt.size()) {
    char16_t c = Fmt[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (i < Fmt.size() && Fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    bool left = false;
    int width = 0, precision = -1;
    // Optional argument index "n:".
    size_t save = i;
    int index = 0;
    // Digits may be an index or a width, and only the ":" tells: for "%5d" the position goes back
    // and the 5 is read again as the width. After "%1:s" a plain "%s" goes on with argument 2,
    // counted from 0.
    if (readNumber(index) && i < Fmt.size() && Fmt[i] == u':') {
      next = static_cast<size_t>(index);
      ++i;
    } else {
      i = save;
    }
    if (i < Fmt.size() && Fmt[i] == u'-') {
      left = true;
      ++i;
    }
    readNumber(width);
    if (i < Fmt.size() && Fmt[i] == u'.') {
      ++i;
      // A point without digits leaves 0, not -1: "%.f" prints no decimals instead of the default
      // two.
      readNumber(precision);
    }
    if (i >= Fmt.size() || next >= argCount) RaiseFormatError(Fmt);
    char16_t type = Fmt[i++];
    if (type >= u'A' && type <= u'Z') type = static_cast<char16_t>(type + 32);
    const TVarRec& a = args[next++];
    using K = TVarRec::TKind;
    std::u16string text;
    switch (type) {
      case u'd':
        if (a.Kind() == K::Int) text = ZeroPad(Ascii(std::to_string(a.AsInt())), precision);
        else if (a.Kind() == K::UInt) text = ZeroPad(Ascii(std::to_string(a.AsUInt())), precision);
        else RaiseFormatError(Fmt);
        break;
      case u'u':
        if (a.Kind() == K::Int) text = ZeroPad(Ascii(std::to_string(static_cast<uint32_t>(a.AsInt()))), precision);
        else if (a.Kind() == K::UInt) text = ZeroPad(Ascii(std::to_string(a.AsUInt())), precision);
        else RaiseFormatError(Fmt);
        break;
      case u'x': {
        uint64_t v;
        // Negative values that fit 32 bits print as 32-bit patterns, -1 as FFFFFFFF; without the
        // narrowing they would show 16 digits. Lower ones keep all 64 bits.
        if (a.Kind() == K::Int) v = a.AsInt() < 0 && a.AsInt() >= INT32_MIN ? static_cast<uint32_t>(a.AsInt()) : static_cast<uint64_t>(a.AsInt());
        else if (a.Kind() == K::UInt) v = a.AsUInt();
        else RaiseFormatError(Fmt);
        text = Ascii(IntToHex(v, precision < 0 ? 0 : precision));
        break;
      }
      case u'p':
        if (a.Kind() != K::Pointer) RaiseFormatError(Fmt);
        text = Ascii(IntToHex(reinterpret_cast<uintptr_t>(a.AsPointer()), 16));
        break;
      case u's':
        if (a.Kind() != K::AnsiStr && a.Kind() != K::WideStr) RaiseFormatError(Fmt);
        text = a.AsWide();
        if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(precision);
        break;
      case u'f':
      case u'e':
      case u'g':
      case u'n': {
        double v;
        if (a.Kind() == K::Float) v = a.AsFloat();
        else RaiseFormatError(Fmt);
        if (type == u'f') text = Ascii(FloatToFixed(v, precision < 0 ? 2 : precision));
        else if (type == u'n') text = WithThousands(FloatToFixed(v, precision < 0 ? 2 : precision));
        else if (type == u'e') text = Ascii(FloatToExp(v, precision < 0 ? 15 : precision));
        else text = Ascii(FloatToGeneral(v, precision < 0 ? 15 : precision));
        break;
      }
      default:
        RaiseFormatError(Fmt);
    }
    if (static_cast<int>(text.size()) < width) {
      if (left) text.append(width - text.size(), u' ');
      else text.insert(0, width - text.size(), u' ');
    }
    out += text;
  }
  return out;
}

std::string Format(std::string_view Fmt, TFormatArgs Args) {
  return WideToAnsi(FormatW(AnsiToWide(Fmt), Args));
}

// ---------------------------------------------------------------------------
// Integers

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::u16string IntToStrW(int64_t Value) { return Ascii(std::to_string(Value)); }

std::string IntToHex(uint64_t Value, int Digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  // Runs at least once, so that 0 gives "0" and not an empty text.
  do {
    r.insert(r.begin(), hex[Value & 15]);
    Value >>= 4;
  } while (Value);
  if (static_cast<int>(r.size()) < Digits) r.insert(0, Digits - r.size(), '0');
  return r;
}

namespace {

template <typename Ch>
bool ParseInt64(std::basic_string_view<Ch> S, int64_t& Value) {
  size_t i = 0;
  bool neg = false;
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) neg = S[i++] == '-';
  if (i >= S.size()) return false;
  bool hex = false;
  // A prefix needs a digit after it: "$" alone fails at once, and "0x" alone is taken as decimal
  // and fails at the x.
  if (S[i] == '$') {
    hex = true;
    if (++i >= S.size()) return false;
  } else if (S.size() - i > 2 && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  uint64_t v = 0;
  // The magnitude is gathered without its sign, and that of -2^63 is one more than INT64_MAX. Hex
  // obeys the same limit, so sixteen F digits are refused rather than read as -1.
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < S.size(); ++i) {
    Ch c = S[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, so v cannot wrap: at the last digit of 9223372036854775808 the
    // bound is 922337203685477579 without a sign, which refuses it, and one more with a minus,
    // which lets it in.
    if (v > (limit - digit) / base) return false;
    v = v * base + digit;
  }
  // Negating as unsigned makes -2^63 come out without signed overflow.
  Value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

template <typename Ch>
bool ParseFloat(std::basic_string_view<Ch> S, double& Value) {
  // Only a plain decimal number is accepted: sign, digits, ".", digits, exponent.
  std::string ascii;
  for (Ch c : S) {
    // Without this a wide character could shrink to a digit: U+0131 would become 31 hex, the "1".
    if (c > 0x7F) return false;
    ascii.push_back(static_cast<char>(c));
  }
  size_t i = 0;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  // Counted over both sides of the point, so "5." and ".5" pass and "." alone fails.
  size_t digits = 0;
  while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // What strtod takes beyond this grammar, such as "inf", "nan", hex floats or leading blanks, is
  // thus turned away before the call.
  if (i != ascii.size()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(ascii.c_str(), &end);
  // ERANGE can also mark results too small; those are accepted, and just overflow is refused.
  if (errno == ERANGE && std::isinf(v)) return false;
  Value = v;
  return true;
}

}  // namespace

bool TryStrToInt64(std::string_view S, int64_t& Value) { return ParseInt64(S, Value); }

bool TryStrToInt64W(std::u16string_view S, int64_t& Value) { return ParseInt64(S, Value); }

bool TryStrToInt(std::string_view S, int32_t& Value) {
  int64_t v;
  if (!ParseInt64(S, v) || v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view S) {
  int32_t v;
  if (!TryStrToInt(S, v)) throw EConvertError(Format("\"%s\" is not a valid integer value", {std::string(S)}));
  return v;
}

bool TryStrToFloat(std::string_view S, double& Value) { return ParseFloat(S, Value); }

bool TryStrToFloatW(std::u16string_view S, double& Value) { return ParseFloat(S, Value); }

// ---------------------------------------------------------------------------
// Case and comparison

namespace {

template <typename Ch>
Ch AsciiUpper(Ch c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - 32) : c;
}

template <typename Ch>
Ch AsciiLower(Ch c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + 32) : c;
}

template <typename Ch>
int CompareAsciiNoCase(std::basic_string_view<Ch> A, std::basic_string_view<Ch> B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    using U = std::make_unsigned_t<Ch>;
    // Unsigned, so that bytes from 80 hex up sort after ASCII instead of before it. Comparing in
    // upper case puts "_" (5F) after the letters.
    int ca = static_cast<U>(AsciiUpper(A[i]));
    int cb = static_cast<U>(AsciiUpper(B[i]));
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(A.size()) - static_cast<int>(B.size());
}

template <typename Ch>
std::basic_string<Ch> TrimBlanks(std::basic_string_view<Ch> S) {
  // Drops control characters along with blanks. The unsigned cast below keeps bytes such as E4
  // from counting as negative and being trimmed.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<std::make_unsigned_t<Ch>>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<std::make_unsigned_t<Ch>>(S[e - 1]) <= ' ') --e;
  return std::basic_string<Ch>(S.substr(b, e - b));
}

}  // namespace

int CompareText(std::string_view S1, std::string_view S2) { return CompareAsciiNoCase(S1, S2); }

// Case folding is ASCII only, so texts of other lengths never match.
bool SameText(std::string_view S1, std::string_view S2) {
  return S1.size() == S2.size() && CompareText(S1, S2) == 0;
}

int CompareTextW(std::u16string_view S1, std::u16string_view S2) { return CompareAsciiNoCase(S1, S2); }

bool SameTextW(std::u16string_view S1, std::u16string_view S2) {
  return S1.size() == S2.size() && CompareTextW(S1, S2) == 0;
}

std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::u16string UpperCaseW(std::u16string_view S) {
  std::u16string r(S);
  for (char16_t& c : r) c = AsciiUpper(c);
  return r;
}

std::u16string LowerCaseW(std::u16string_view S) {
  std::u16string r(S);
  for (char16_t& c : r) c = AsciiLower(c);
  return r;
}

std::string Trim(std::string_view S) { return TrimBlanks(S); }

std::u16string TrimW(std::u16string_view S) { return TrimBlanks(S); }

namespace {

template <typename Ch>
bool ParseTextFloat(std::basic_string_view<Ch> S, double& Value) {
  std::basic_string<Ch> t = TrimBlanks(S);
  size_t commas = std::count(t.begin(), t.end(), Ch(','));
  size_t points = std::count(t.begin(), t.end(), Ch('.'));
  // Comma and point both serve as decimal separator and neither groups thousands: "1,5" is 1.5,
  // "1.234" is 1.234, and "1.234,5" is refused.
  if (commas + points > 1) return false;
  std::replace(t.begin(), t.end(), Ch(','), Ch('.'));
  return ParseFloat(std::basic_string_view<Ch>(t), Value);
}

}  // namespace

bool TryTextToFloat(std::string_view S, double& Value) { return ParseTextFloat(S, Value); }

bool TryTextToFloatW(std::u16string_view S, double& Value) { return ParseTextFloat(S, Value); }

namespace {

bool IsPathDelimiter(char C) { return C == '/' || C == '\\'; }

// The non-empty parts of Path between delimiters.
std::vector<std::string_view> PathParts(std::string_view Path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < Path.size()) {
    size_t end = start;
    while (end < Path.size() && !IsPathDelimiter(Path[end])) ++end;
    if (end > start) parts.push_back(Path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string ExtractRelativePath(std::string_view BaseName, std::string_view DestName) {
  // Only two paths rooted at "/" can be set against each other; otherwise DestName goes back
  // unchanged.
  if (BaseName.empty() || BaseName[0] != '/' || DestName.empty() || DestName[0] != '/')
    return std::string(DestName);
  // Cuts the file name off: "/a/b/x.dat" and "/a/b/" both mean the folder "/a/b", while "/a/b"
  // means "/a".
  size_t baseEnd = BaseName.size();
  while (baseEnd > 0 && !IsPathDelimiter(BaseName[baseEnd - 1])) --baseEnd;
  const std::vector<std::string_view> base = PathParts(BaseName.substr(0, baseEnd));
  const std::vector<std::string_view> dest = PathParts(DestName);
  const bool destIsFolder = IsPathDelimiter(DestName.back());
  // A last part without a closing delimiter is a file and must not match a folder of the base.
  const size_t destFolders = destIsFolder ? dest.size() : dest.size() - std::min<size_t>(dest.size(), 1);
  size_t common = 0;
  while (common < base.size() && common < destFolders && SameFileName(base[common], dest[common])) ++common;
  if (common == 0) return std::string(DestName);
  std::string result;
  // One step up for each base folder not shared: from "/a/b/x.dat" to "/a/c/y.dat" one part is
  // common, giving "../c/y.dat". A destination equal to the base folder, here "/a/b/", gives an
  // empty result.
  for (size_t i = common; i < base.size(); ++i) result += "../";
  for (size_t i = common; i < dest.size(); ++i) {
    result += dest[i];
    if (i + 1 < dest.size() || destIsFolder) result += '/';
  }
  return result;
}
