// The input mask of the edit controls.
//
// A mask text has up to three sections separated by ";": the mask; "0" or
// "1" (whether the literals are kept in the stored value, default 1); the
// character shown for an unfilled position (default "_").
//
// Positions of the mask:
//   0 digit            9 optional digit     # optional digit, "+" or "-"
//   L letter           l optional letter
//   A letter or digit  a optional letter or digit
//   C any character    c optional character
// Letters are the letters of Windows-1252.  ">" turns what follows to upper
// case, "<" to lower case, "<>" ends both.  "\" makes the next character a
// literal; ":" and "/" are the time and date separators (":" and "."); "_"
// is a blank literal; "!" drops unfilled optional positions from the front
// of the stored value instead of from its end.  Any other character is a
// literal.
//
// The edit shows the display text: one character per position, literals in
// place and the blank character where nothing is typed yet.  The stored
// value is made from it by ValueOf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"

// Raised when a partly filled input is posted.
KDB_DECLARE_EXCEPTION(EEditMaskError, Exception);

class TEditMask {
public:
  enum class TKind : uint8_t { Literal, Digit, OptDigit, OptDigitSign, Letter, OptLetter, AlphaNum, OptAlphaNum,
                               AnyChar, OptAnyChar };
  enum class TCase : uint8_t { None, Upper, Lower };
  struct TPosition {
    TKind Kind = TKind::Literal;
    TCase Case = TCase::None;
    char16_t Literal = 0;
  };
  enum class TFill : uint8_t { Empty, Complete, Partial };

  TEditMask() = default;
  // MaskText is Windows-1252.
  explicit TEditMask(std::string_view MaskText);

  // No mask: the edit takes any text.
  bool IsEmpty() const { return FPositions.empty(); }
  bool SaveLiterals() const { return FSaveLiterals; }
  char16_t BlankChar() const { return FBlank; }
  int32_t Length() const { return static_cast<int32_t>(FPositions.size()); }
  const TPosition& Position(int32_t Index) const { return FPositions[Index]; }
  bool IsInput(int32_t Index) const;

  // Literals in place, blanks at every input position.
  std::u16string EmptyText() const;
  // Types Ch at or after Pos: literals are skipped, a character that does
  // not fit the next input position is refused.  Returns the caret after
  // the typed character, or -1 when refused (Text unchanged).
  int32_t TypeChar(std::u16string& Text, int32_t Pos, char16_t Ch) const;
  // Blanks the input positions from Start up to End (exclusive).
  void ClearRange(std::u16string& Text, int32_t Start, int32_t End) const;
  // The caret after Backspace at Pos: the input position before it blanked.
  int32_t Backspace(std::u16string& Text, int32_t Pos) const;
  // Delete at Pos: the input position at or after it blanked; the caret stays.
  void DeleteAt(std::u16string& Text, int32_t Pos) const;

  TFill FillState(const std::u16string& Text) const;
  // The stored value of a display text: nothing typed gives "".  Raises
  // EEditMaskError when the required positions are only partly filled.
  std::u16string ValueOf(const std::u16string& Text) const;
  // The display text of a stored value.
  std::u16string DisplayOf(std::u16string_view Input) const;

  // Whether Ch fits an input position, and Ch in the position's case.
  static bool Fits(const TPosition& Position, char16_t Ch);
  static char16_t ApplyCase(TCase Case, char16_t Ch);
  static bool IsLetter(char16_t Ch);

private:
  bool IsRequired(int32_t Index) const;

  std::vector<TPosition> FPositions;
  bool FSaveLiterals = true;
  bool FLeadingBlanks = false;
  char16_t FBlank = u'_';
};
