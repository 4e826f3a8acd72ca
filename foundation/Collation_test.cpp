/*
 * Pins the built-in order with a table of pairs compared as Windows-1252 and as UTF-16, then
 * checks rules over whole lists of texts: swapping the texts flips the sign, the order is
 * transitive, and texts that compare equal share their name key. The wrappers get a few cases for
 * their flags, the OEM conversion and the rank of DEL.
 */
#include "foundation/Collation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classlib/CodePages.h"

TEST(CollationTest, BuiltInOrder) {
  struct TCase {
    const char* S1;
    const char* S2;
    TKdbCollateFlags Flags;
    // The exact return value, not just its sign.
    int Expected;
  };
  // UTF-8 here; compared as Windows-1252 and as UTF-16.
  const TCase cases[] = {
      {"Straße", "STRASSE", 0, 0},
      {"Strasse", "Straße", 0, 0},
      {"Mueller", "Müller", 0, -1},
      {"Müller", "MULLER", 0, 1},
      {"Muller", "MULLER", 0, 0},
      {"a^b", "a b", 0, 0},
      {"é", "è", 0, 0},
      {"éa", "ea", 0, 1},
      {"aé", "éa", 0, -1},  // the earlier accent sorts later
      {"Maier", "Ma*", cfPrefixMatch, 0},
      {"M", "Ma*", cfPrefixMatch, -1},
      {"Maier", "Mb*", cfPrefixMatch, -1},
      {"Ma*", "Ma*", 0, 0},
      {"Maier", "Ma*", 0, 1},
      {"abc", "ABC", cfCaseSensitive, 1},
      {"ABC", "abc", cfCaseSensitive, -1},
      {"Straße", "Strasse", cfNoSharpS, -1},  // ß is a single s then: "Straße" < "Strass"
      {"Straße", "Strase", cfNoSharpS, 1},
      {"ß", "s", 0, 1},
      {"ß", "st", 0, -1},
      {"a", "ab", 0, -1},
      {"", "", 0, 0},
      {"", "a", 0, -1},
      {"z", "\x7F", 0, -1},  // DEL after everything
      {"ÿ", "\x7F", 0, -1},
      {"Œuvre", "Ouvre", 0, 1},
  };
  // "Mueller" sorts before "Müller" because ü folds to a plain U, so E meets L. "ß" sorts before
  // "st" because its second half meets the "t". With cfNoSharpS, "Straße" and "Strase" fold alike,
  // and the ß, remembered as an accent, makes the first one greater.
  for (const TCase& c : cases) {
    std::string a = Utf8ToAnsi(c.S1), b = Utf8ToAnsi(c.S2);
    // The lengths are taken after the conversion: ß is two bytes in UTF-8 but one here.
    EXPECT_EQ(CollateCompareBuf(a.data(), b.data(), int32_t(a.size()), c.Flags, int32_t(b.size())), c.Expected)
        << c.S1 << " / " << c.S2;
    if (std::string(c.S1).find("Œ") != std::string::npos) continue;  // folded in single-byte text only
    std::u16string wa = Utf8ToWide(c.S1), wb = Utf8ToWide(c.S2);
    EXPECT_EQ(CollateCompareBufW(wa.data(), wb.data(), int32_t(wa.size()), c.Flags, int32_t(wb.size())),
              c.Expected)
        << "W: " << c.S1 << " / " << c.S2;
  }
}

TEST(CollationTest, OrderIsConsistent) {
  std::vector<std::string> words;
  for (const char* w : {"Straße", "STRASSE", "Strasse", "Müller", "Mueller", "MULLER", "muller", "Maier", "maß",
                        "masse", "Mass", "ä", "a", "A", "b", "é", "e", "E", "z", "", "a b", "a^b", "ab"})
    words.push_back(Utf8ToAnsi(w));
  for (const std::string& x : words)
    for (const std::string& y : words) {
      int xy = CollateCompareStr(x, y), yx = CollateCompareStr(y, x);
      // Negating works because the results are exactly -1, 0 or 1; a word paired with itself must
      // give 0.
      EXPECT_EQ(xy, -yx) << AnsiToUtf8(x) << " / " << AnsiToUtf8(y);
      for (const std::string& z : words) {
        // Equal results are included, so words that differ only in case or spelling must also sort
        // alike against every third word.
        if (xy <= 0 && CollateCompareStr(y, z) <= 0) {
          EXPECT_LE(CollateCompareStr(x, z), 0) << AnsiToUtf8(x) << " / " << AnsiToUtf8(y) << " / " << AnsiToUtf8(z);
        }
      }
    }
}

TEST(CollationTest, Wrappers) {
  EXPECT_EQ(CollateCompareShort(Utf8ToAnsi("Straße"), "STRASSE"), 0);
  EXPECT_EQ(CollateCompareW(u"Stra\u00DFe", u"STRASSE"), 0);
  EXPECT_EQ(CollateCompareW(u"\u4E2D", u"\u4E2E"), -1);
  EXPECT_EQ(CollateCompareW(u"\u4E2D", u"\x7F"), -1);  // DEL counts as 65,535
  EXPECT_EQ(CollateCompareShortCase("a", "A"), 1);
  EXPECT_EQ(CollateCompareShort("a", "A"), 0);
  // OEM texts: 0x81 is ü, 0x9A is Ü.
  EXPECT_EQ(CollateCompareOemShort("M\x81ller", "M\x9ALLER"), 0);
  // The folded letters are all equal, so the accent of the ü alone makes the first text greater.
  EXPECT_EQ(CollateCompareOemShort("M\x81ller", "Muller"), 1);
  const char* s = "abc";
  // The length -1 counts as 0, so two empty texts are compared.
  EXPECT_EQ(CollateCompareBuf(s, s, -1, 0, 0), 0);
}

// Every pair of short texts over letters that fold, expand or pass: equal
// under flags 0 means equal name keys ("ß" and "sß" compare equal).
TEST(CollationTest, TextsEqualUnderTheOrderShareTheirNameKey) {
  const std::string letters = "sS\xDF^ aA\xE4\xC4\x7F\x9A\xE9";
  std::vector<std::string> texts{""};
  // Each round adds one letter to the texts of the length before, found between from and to: 1 +
  // 12 + 144 + 1,728 gives 1,885 texts.
  for (size_t length = 1, from = 0; length <= 3; ++length) {
    // Fixed before the loop, because texts grows while it runs.
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (const char c : letters) texts.push_back(texts[i] + c);
    from = to;
  }
  size_t equal = 0;
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      if (CollateCompareShort(a, b) == 0) {
        ++equal;
        // Stops at the first mismatch, which keeps millions of pairs from flooding the output.
        ASSERT_EQ(CollateNameKey(a), CollateNameKey(b)) << AnsiToUtf8(a) << " / " << AnsiToUtf8(b);
      }
  // Every text equals itself, so only a larger count shows that different spellings were compared
  // as equal too.
  EXPECT_GT(equal, texts.size());
  EXPECT_EQ(CollateCompareShort("\xDF", "s\xDF"), 0);
  EXPECT_NE(CollateNameKey("Name"), CollateNameKey("Nme"));
  // The literal is split so that the "e" is not read as a third hex digit.
  EXPECT_EQ(CollateNameKey("Stra\xDF" "e"), CollateNameKey("STRASSE"));
}
