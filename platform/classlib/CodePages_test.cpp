#include "platform/classlib/CodePages.h"

#include <gtest/gtest.h>

TEST(CodePagesTest, Windows1252IsTotalAndReversible) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = AnsiToWide(all);
  EXPECT_EQ(wide[0x80], u'\u20AC');
  EXPECT_EQ(wide[0x81], u'\u0081');
  EXPECT_EQ(wide[0x9F], u'\u0178');
  EXPECT_EQ(wide[0xE4], u'ä');
  EXPECT_EQ(WideToAnsi(wide), all);
  EXPECT_EQ(WideToAnsi(u"\u4E2D"), "?");
}

TEST(CodePagesTest, OemPages) {
  // 0x84 is "ä" in both OEM pages; 0xD5 is the dotless i in 850 only.
  EXPECT_EQ(OemCharToWide(0x84), u'ä');
  EXPECT_EQ(OemCharToWide(0x84, TOemCodePage::Cp437), u'ä');
  EXPECT_EQ(OemCharToWide(0xD5), u'\u0131');
  EXPECT_EQ(WideToOem(u"Müller"), std::string("M\x81ller"));
  EXPECT_EQ(OemToWide(std::string("\xE1")), u"ß");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(WideToOem(OemToWide(all)), all);
}

TEST(CodePagesTest, Utf8) {
  EXPECT_EQ(Utf8ToWide("Grüße \xF0\x9F\x98\x80"), u"Grüße \U0001F600");
  EXPECT_EQ(WideToUtf8(u"Grüße \U0001F600"), "Grüße \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xFF" "b"), u"\uFFFDb");
  EXPECT_EQ(Utf8ToAnsi("ä"), "\xE4");
  EXPECT_EQ(AnsiToUtf8("\xE4"), "ä");
}
