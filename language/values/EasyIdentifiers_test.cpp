/*
 * Checks identifiers by sample names, by all 256 byte values and by repaired names. UTF-8 samples
 * are converted first, since the rules judge single ANSI bytes.
 */
#include "language/values/EasyIdentifiers.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

TEST(EasyIdentifiersTest, IsValidEasyIdentifier) {
  struct Case {
    std::string Name;  // UTF-8
    bool Valid;
  } cases[] = {
      {"Ärger_1-x", true},
      {"ärger", true},
      {"ßÖü", true},
      {"x", true},
      {std::string(40, 'a'), true},
      {"", false},
      {std::string(41, 'a'), false},
      {"1abc", false},
      {"éa", false},
      {"aé", false},
      {"_a", false},
      {"-a", false},
      {"a b", false},
      {"a$", false},
      {"a.b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEasyIdentifier(Utf8ToAnsi(c.Name)), c.Valid) << c.Name;
}

TEST(EasyIdentifiersTest, EveryByteIsJudgedByTheLetterAndCharacterRules) {
  for (int32_t c = 0; c < 256; ++c) {
    const char ch = char(c);
    EXPECT_EQ(IsValidEasyIdentifier(std::string(1, ch)), IsEasyLetter(ch)) << c;
    EXPECT_EQ(IsValidEasyIdentifier(std::string("a") + ch), IsEasyIdentifierChar(ch)) << c;
    // With the byte in the middle, a check that looked only at the first and last characters would
    // be caught.
    EXPECT_EQ(IsValidEasyIdentifier(std::string("Z") + ch + "9"), IsEasyIdentifierChar(ch)) << c;
  }
  // The rules themselves: ASCII letters, Ä, Ö, Ü, ß in either case; digits,
  // "-" and "_" only after the first.
  int32_t letters = 0, later = 0;
  for (int32_t c = 0; c < 256; ++c) {
    letters += IsEasyLetter(char(c));
    later += IsEasyIdentifierChar(char(c)) && !IsEasyLetter(char(c));
  }
  // 26 letters in two cases, then ä, ö, ü, Ä, Ö, Ü and ß.
  EXPECT_EQ(letters, 2 * 26 + 7);
  // The ten digits, "-" and "_".
  EXPECT_EQ(later, 12);
}

TEST(EasyIdentifiersTest, MakeEasyIdentifier) {
  struct Case {
    const char* Name;  // UTF-8
    const char* Identifier;
  } cases[] = {
      {"1 a", "__a"}, {"éx-é", "_x-_"}, {"Größe_2", "Größe_2"}, {"", ""}, {"-", "_"},
  };
  // "1 a" gives "__a": a digit may not come first, and a blank is not allowed at any place.
  for (const Case& c : cases) EXPECT_EQ(MakeEasyIdentifier(Utf8ToAnsi(c.Name)), Utf8ToAnsi(c.Identifier)) << c.Name;
}

}  // namespace
