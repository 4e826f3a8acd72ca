// Numbers as text and back, with the engine's rounding rules.
//
// Fixed(X, D) below is X in fixed notation with D decimals and "." as the
// decimal point, as FloatToFixed gives it (X taken to 18 significant digits,
// then rounded half away from zero).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The plain decimal text of X: Fixed(X, 15) cut to 17 characters (18 with a
// minus sign), then trailing zeros and a trailing point removed.  An integer
// part too long for the cut is kept whole: 0.1 gives "0.1", 2.0 gives "2".
std::string FloatToPlainStr(double X);
// X read with "." as decimal point; raises EConvertError
// "%s is not a valid floating point number".
double ValStrToFloat(std::string_view S);
// The sum over the characters from the right, the k-th (from 0) adding
// (its index in "0123456789abcdef") * 16^k; a character not found (upper-case
// digits too) adds -1 * 16^k.  So "ff" gives 255 and "FF" gives -17.
int32_t HexStrToInt(std::string_view S);

// Decimal text of N with blanks appended up to Width; at most 10 characters.
std::string IntToPaddedStr(int16_t N, int32_t Width);
// FloatToPlainStr(X) for a negative Decimals, else Fixed(X, Decimals).
std::string FloatToDecimalStr(int32_t Decimals, double X);
// Fixed(X, 15), at most MaxLen characters of it and a terminating null, into
// Buffer (MaxLen + 1 characters).
void FloatToBuf(char* Buffer, int32_t MaxLen, double X);
// A whole number as Fixed(X, 0); otherwise at most 15 significant digits:
// with D the digits before the point of Fixed(X, 11), Fixed(X, 15 - min(D, 15))
// without trailing zeros (and without a point left bare).
void FloatToShortStr(std::string& S, double X);
// S := Fixed(X, Decimals) (Decimals above 11 or negative count as 11) with
// DecimalChar for the point, ThousandSep (0 for none) between groups of
// three integer digits and PadChar in front up to Width (at most 80).
void FormatFloatNumber(int32_t Width, int32_t Decimals, char ThousandSep, std::string& S, char DecimalChar,
                       char PadChar, double X);
// The same for a whole number, exact over the whole 64-bit range (a double
// is not beyond 2^53).
void FormatIntegerNumber(int32_t Width, int32_t Decimals, char ThousandSep, std::string& S, char DecimalChar,
                         char PadChar, int64_t X);
// Rounds X half up to N decimals (0 to 18) by its decimal text, free of
// binary representation error: 2.675 gives 2.68 and 2.665 gives 2.67.
void RoundFloatDecimals(double& X, int32_t N);
// Nearest integer, halves to the even neighbour; clamped to
// -2,147,483,647 .. 2,147,483,647 (NaN gives 0).
int32_t RoundFloatToInt(double X);
// X rounded as RoundFloatToInt but over all 64 bits; False for NaN and for
// a value beyond them (Value unchanged).
bool TryRoundFloatToInt64(double X, int64_t& Value);
// 0, or -1 when S is not a whole number (V is then unchanged).
int32_t ValInt64W(std::u16string_view S, int64_t& V);
// 0, or -1 when S is not a number with "." as decimal point.
int32_t ValFloatW(std::u16string_view S, double& X);
// The decimal digits of |N| as German words joined by "*": 305 gives
// "drei*null*fünf".
std::string IntToDigitWords(int64_t N);
