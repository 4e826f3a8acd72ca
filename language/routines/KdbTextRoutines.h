// The text routines of the language (group 206, the texts of group 207,
// group 209, Chr and DigitStr of group 202) and the single text routines
// that the evaluator's string group and the SQL functions call directly.
// Texts are UTF-16; positions count characters from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KdbVariant.h"
#include "foundation/LanguageServices.h"
#include "language/values/KdbRoutineError.h"

// Code of the first character; 0 for an empty text.
int64_t BuiltinAsc(std::u16string_view S);
// One character: Code mod 65535, so 65535 gives the character 0.
std::u16string BuiltinChr(int64_t Code);
int64_t BuiltinLength(std::u16string_view S);
// Latin-1 letters mapped to upper or lower case.
std::u16string BuiltinUpper(std::u16string S);
std::u16string BuiltinLower(std::u16string S);
// The first or last Count characters (all when Count reaches the length,
// none when it is 0 or less).
std::u16string BuiltinLeftStr(std::u16string_view S, int64_t Count);
std::u16string BuiltinRightStr(std::u16string_view S, int64_t Count);
// Position of the first SubStr in Str; 0 when absent or SubStr is empty.
int64_t BuiltinPos(std::u16string_view SubStr, std::u16string_view Str);
// Occurrences of Part in Str (in the ANSI code page), overlaps counted:
// "aaa" holds "aa" twice.  An empty Part occurs 0 times.
int64_t BuiltinScan(std::u16string_view Part, std::u16string_view Str);
// Every Old replaced by New, left to right without overlaps; an empty Old
// changes nothing.
std::u16string BuiltinExchange(std::u16string S, std::u16string_view Old, std::u16string_view New);
// The longest text NTimes, FillStr and HexStr build: the most UTF-16
// characters whose byte count fits a signed 32-bit length.  A longer one is
// refused with EKdbEngine 99 ("Speicher reicht nicht aus").
constexpr int64_t KdbMaxRoutineTextLength = 0x3FFFFFFF;
// Count copies of S; empty for Count 0 or less.
std::u16string BuiltinNTimes(std::u16string_view S, int64_t Count);
// S set to Length characters (cut when longer), the new places filled with
// Fill's characters in turn; an empty Fill leaves S as it is.
std::u16string BuiltinFillStr(std::u16string_view S, std::u16string_view Fill, int64_t Length);
// Upper-case hex of the low 32 bits, at least Digits digits.
std::u16string BuiltinHexStr(int64_t Value, int64_t Digits);
// The whole part (saturating at +-2,147,483,647) spelled digit by digit in
// German words joined by "*", without a sign: -305 gives drei*null*fünf.
std::u16string BuiltinDigitStr(int64_t Number);
// "{...}" of 38 characters: when executing, 16 bytes from the injectable
// random source laid out as a version-4 GUID; otherwise the null GUID.
std::u16string BuiltinNewGuid(bool Executing);
// S with every character not in Keep replaced by its HTML entity.
std::u16string BuiltinToHtml(std::u16string S, std::u16string_view Keep);
// The print-out switches: Bold 6 on, 7 off; Italic 11 on, 12 off.
std::u16string BuiltinBold(int64_t On);
std::u16string BuiltinItalic(int64_t On);
// Without the leading or trailing run of Trim's first character (a blank
// when Trim is empty).
std::u16string TrimLeadingChar(std::u16string S, std::u16string_view Trim);
std::u16string TrimTrailingChar(std::u16string S, std::u16string_view Trim);
// Whole less as many leading characters as Part has, when Part occurs
// anywhere in Whole; otherwise Whole.
std::u16string BuiltinSubPath(std::u16string_view Whole, std::u16string_view Part);

// The first character of a character argument; 0 for an empty text.
char16_t FirstCharOf(std::u16string_view S);

// The settings of Str after the value.
struct TKdbStrFormat {
  int64_t Width = 1;
  int64_t Precision = 0;
  char16_t ThousandSeparator = 0;  // 0: no separator
  char16_t FillChar = u' ';
  char16_t DecimalChar = u',';  // the caller puts the session's separator here
};
// Null gives an empty text; an Integer (or a value the solver takes as an
// Integer under strict rules) or a value it takes as a Real (under
// Strict) is formatted: Precision decimals (at most 11), groups of three,
// padded to Width (at most 80).  Any other value: 44 "<type>->Real" and a
// null Result.  An Enum column's text is the dispatcher's.
TKdbResult BuiltinStr(IKdbSolverServices& Solver, bool Strict, const TKdbVariant& Value,
                      const TKdbStrFormat& Format, TKdbRoutineError& Error, TKdbVariant& Result);
// S read as a literal (time stamp, date, time, integer, real) and turned
// into a Real.  On failure Result is null; the error (46, 41, 158 or the
// conversion's, with S as the detail) stays only when executing.
TKdbResult BuiltinRealVal(IKdbSolverServices& Solver, std::u16string_view S, bool Executing,
                          TKdbRoutineError& Error, TKdbVariant& Result);

// How the dispatchers find the routines by routine code (RoutineCodes.h).
// Group 206: all five take two texts.  Pos and Scan give an Integer, the
// others a text; nullptr for other codes.
using TKdbTextCountRoutine = int64_t (*)(std::u16string_view, std::u16string_view);
using TKdbTextPairRoutine = std::u16string (*)(std::u16string_view, std::u16string_view);
TKdbTextCountRoutine FindSearchCountRoutine(int32_t Code);
TKdbTextPairRoutine FindSearchTextRoutine(int32_t Code);
// Group 209: Bold 1, Italic 2; nullptr for other codes.
using TKdbAttributeRoutine = std::u16string (*)(int64_t);
TKdbAttributeRoutine FindTextAttributeRoutine(int32_t Code);
