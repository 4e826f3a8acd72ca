#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>

#include "foundation/TextPadding.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// The value of a text that FloatToFixed produced.
double FixedValue(const std::string& S) {
  double v = 0;
  TryStrToFloat(S, v);
  return v;
}

// Trailing zeros of the decimals removed, then a point left bare.
void StripDecimalZeros(std::string& S) {
  if (S.find('.') == std::string::npos) return;
  while (!S.empty() && S.back() == '0') S.pop_back();
  if (!S.empty() && S.back() == '.') S.pop_back();
}

}  // namespace

std::string FloatToPlainStr(double X) {
  std::string s = FloatToFixed(X, 15);
  size_t cut = (!s.empty() && s[0] == '-') ? 18 : 17;
  size_t point = s.find('.');
  if (point != std::string::npos && point >= cut) return s.substr(0, point);
  if (s.size() > cut) s.resize(cut);
  StripDecimalZeros(s);
  return s;
}

double ValStrToFloat(std::string_view S) {
  double v;
  if (!TryStrToFloat(S, v)) throw EConvertError(Format("%s is not a valid floating point number", {std::string(S)}));
  return v;
}

int32_t HexStrToInt(std::string_view S) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  // Unsigned arithmetic: a long text wraps around instead of overflowing.
  uint32_t value = 0, weight = 1;
  for (size_t i = S.size(); i-- > 0;) {
    size_t digit = kDigits.find(S[i]);
    uint32_t d = digit == std::string_view::npos ? uint32_t(-1) : static_cast<uint32_t>(digit);
    value += d * weight;
    weight *= 16;
  }
  return static_cast<int32_t>(value);
}

std::string IntToPaddedStr(int16_t N, int32_t Width) {
  std::string s = IntToStr(N);
  PadRight(s, std::clamp(Width, static_cast<int32_t>(s.size()), 10), ' ');
  return s;
}

std::string FloatToDecimalStr(int32_t Decimals, double X) {
  return Decimals < 0 ? FloatToPlainStr(X) : FloatToFixed(X, Decimals);
}

void FloatToBuf(char* Buffer, int32_t MaxLen, double X) {
  std::string s = FloatToFixed(X, 15);
  size_t n = std::min(s.size(), static_cast<size_t>(std::max(MaxLen, 0)));
  std::copy_n(s.data(), n, Buffer);
  Buffer[n] = 0;
}

void FloatToShortStr(std::string& S, double X) {
  if (!std::isfinite(X) || X == std::trunc(X)) {
    S = FloatToFixed(X, 0);
    return;
  }
  std::string f = FloatToFixed(X, 11);
  int32_t digits = static_cast<int32_t>(f.find('.')) - (f[0] == '-' ? 1 : 0);
  S = FloatToFixed(X, 15 - std::min(digits, 15));
  StripDecimalZeros(S);
}

namespace {

// S, a fixed-point text with Decimals decimals, gets DecimalChar for the
// point, ThousandSep between groups of three integer digits and PadChar in
// front up to Width.
void PunctuateNumber(int32_t Width, int32_t Decimals, char ThousandSep, std::string& S, char DecimalChar,
                     char PadChar) {
  size_t point = S.find('.');
  // P is 0-based here: the index of the point, or the length.
  size_t p = point == std::string::npos ? S.size() : point;
  if (Decimals != 0 && p < S.size()) S[p] = DecimalChar;
  if (ThousandSep != 0) {
    while (p >= 4) {
      p -= 3;
      if (S[p - 1] >= '0' && S[p - 1] <= '9') S.insert(p, 1, ThousandSep);
    }
  }
  Width = std::min(Width, 80);
  if (static_cast<int32_t>(S.size()) < Width) PadLeft(S, Width, PadChar);
}

}  // namespace

void FormatFloatNumber(int32_t Width, int32_t Decimals, char ThousandSep, std::string& S, char DecimalChar,
                       char PadChar, double X) {
  if (Decimals > 11 || Decimals < 0) Decimals = 11;
  S = FloatToFixed(X, Decimals);
  PunctuateNumber(Width, Decimals, ThousandSep, S, DecimalChar, PadChar);
}

void FormatIntegerNumber(int32_t Width, int32_t Decimals, char ThousandSep, std::string& S, char DecimalChar,
                         char PadChar, int64_t X) {
  if (Decimals > 11 || Decimals < 0) Decimals = 11;
  S = std::to_string(X);
  if (Decimals > 0) {
    S += '.';
    S.append(size_t(Decimals), '0');
  }
  PunctuateNumber(Width, Decimals, ThousandSep, S, DecimalChar, PadChar);
}

void RoundFloatDecimals(double& X, int32_t N) {
  N = std::clamp(N, 0, 18);
  std::string s;
  FloatToShortStr(s, X);
  size_t point = s.find('.');
  if (point != std::string::npos && s.size() - point - 1 > static_cast<size_t>(N)) {
    // The digit after the N-th decimal: 5 and above become 6, so the rounding
    // below goes up whatever the binary value behind the text.
    size_t d = point + 1 + N;
    if (s[d] >= '5') s[d] = '6';
    s.resize(d + 1);
    X = FixedValue(s);
  }
  // Also where the short text shows N or fewer decimals: digits it does not
  // show (1e-20, or 0.1 + 0.2) are rounded away too.
  if (std::isfinite(X)) X = FixedValue(FloatToFixed(X, N));
}

int32_t RoundFloatToInt(double X) {
  if (std::isnan(X)) return 0;
  double r = std::nearbyint(X);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(r);
}

bool TryRoundFloatToInt64(double X, int64_t& Value) {
  const double r = std::nearbyint(X);
  // 2^63 is the first value beyond; NaN fails both comparisons.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  Value = static_cast<int64_t>(r);
  return true;
}

int32_t ValInt64W(std::u16string_view S, int64_t& V) { return TryStrToInt64W(S, V) ? 0 : -1; }

int32_t ValFloatW(std::u16string_view S, double& X) { return TryStrToFloatW(S, X) ? 0 : -1; }

std::string IntToDigitWords(int64_t N) {
  static const char* const kWords[10] = {"null", "eins", "zwei", "drei",   "vier",
                                         "fünf", "sechs", "sieben", "acht", "neun"};
  uint64_t magnitude = N < 0 ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
  std::string r;
  for (char digit : std::to_string(magnitude)) {
    if (!r.empty()) r += '*';
    r += Utf8ToAnsi(kWords[digit - '0']);
  }
  return r;
}
