/*
 * Checks the column-name rule and the conversion into a valid name, and ties the two together by
 * feeding converted names back to the check. The literals are UTF-8 and pass through Utf8ToAnsi
 * first, because the rule counts and classifies single Windows-1252 bytes.
 */
#include "access/KdbColumnNames.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/CodePages.h"

namespace {

TEST(ColumnNames, CheckColumnNameGivesLengthAndCharacterFaults) {
  struct Case {
    std::string Name;  // UTF-8
    int32_t Expected;
  };
  // The limit is tested on both sides: 1 + 38 characters pass, 1 + 39 give 1.
  const Case cases[] = {
      {"", 1},
      {"A" + std::string(38, 'b'), 0},
      {"A" + std::string(39, 'b'), 1},
      {"_Name", 2},
      {"1Name", 2},
      {"ßName", 2},
      {"Straße-2_x", 0},
      {"ÄÖÜäöü", 0},
      {"Vor Name", 2},
      {"Preis€", 2},
      {"é", 2},
      {"Name.", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckColumnName(Utf8ToAnsi(c.Name)), c.Expected) << c.Name;
}

TEST(ColumnNames, MakeValidColumnNameMendsEveryCharacter) {
  struct Case {
    std::string Text;  // UTF-8
    std::string Expected;
  };
  // In "1. Wort" the digit becomes "A", the dot is dropped and the blank becomes "_".
  const Case cases[] = {
      {"", ""},
      {"1. Wort", "A_Wort"},
      {"Vor Name", "Vor_Name"},
      {"_x", "Ax"},
      {"Größe (€)", "Größe_"},
      {"Ärger-ß", "Ärger-ß"},
      {"ab:c", "abc"},
      {std::string(45, 'x'), std::string(45, 'x')},
  };
  for (const Case& c : cases) {
    const std::string made = MakeValidColumnName(Utf8ToAnsi(c.Text));
    EXPECT_EQ(AnsiToUtf8(made), c.Expected) << c.Text;
    // What comes out is valid wherever its length is.
    if (!made.empty() && made.size() < 40) {
      EXPECT_EQ(CheckColumnName(made), 0) << c.Text;
    }
  }
}

TEST(ColumnNames, CharacterClassesOverAllBytes) {
  const std::string letters = Utf8ToAnsi("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzÄÖÜäöü");
  const std::string others = Utf8ToAnsi("0123456789-_ß");
  // The counter is wider than a byte, since a uint8_t would wrap from 255 to 0 and the loop would
  // never end.
  for (int32_t b = 0; b < 256; ++b) {
    const char c = char(b);
    const bool letter = letters.find(c) != std::string::npos;
    const bool other = others.find(c) != std::string::npos;
    EXPECT_EQ(IsInvalidNameStart(c), !letter) << b;
    EXPECT_EQ(IsInvalidNameChar(c), !letter && !other) << b;
  }
}

}  // namespace
