/*
 * Checks padding, cutting and trimming on texts that are handed on from step to step, so the order
 * of the calls within a test matters.
 */
#include "foundation/TextPadding.h"

#include <gtest/gtest.h>

TEST(TextPaddingTest, ByVisibleWidth) {
  std::string s = "ab\x01";
  PadRightShort(s, 4, ' ');
  EXPECT_EQ(s, "ab\x01  ");
  EXPECT_EQ(VisibleLengthShort(s), 4);

  // The literal is split because \x would take the letters a to f as further hex digits.
  s = "\x01" "abcdef";
  PadLeftShort(s, 3, '.');
  EXPECT_EQ(s, "\x01" "abc");
  s = "x";
  PadLeftShort(s, 3, '.');
  EXPECT_EQ(s, "..x");

  int32_t count = -1;
  s = "abc\x02\x03";
  TruncateToVisibleShort(s, 2, count);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(count, 2);
  s = "ab\x02";
  TruncateToVisibleShort(s, 5, count);
  EXPECT_EQ(s, "ab\x02");
  EXPECT_EQ(count, 2);

  // A short text stays within 255 characters.
  s = std::string(10, '\x01');
  // None of the ten characters is visible, so Width asks for 255 more, but the limit allows 245.
  PadRightShort(s, 255, ' ');
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(VisibleLengthW(u"\x01\u20AC" u"a"), 2);
}

TEST(TextPaddingTest, ByCountAndTrimming) {
  std::string s = "abcdef";
  PadRight(s, 3, ' ');
  EXPECT_EQ(s, "abc");
  PadRight(s, 5, '*');
  EXPECT_EQ(s, "abc**");
  PadLeft(s, 7, '0');
  EXPECT_EQ(s, "00abc**");
  // A negative length counts as 0.
  PadLeft(s, -1, '0');
  EXPECT_EQ(s, "");
  std::u16string w = u"x";
  PadRightW(w, 3, u'\u00B7');
  EXPECT_EQ(w, u"x\u00B7\u00B7");
  PadLeftW(w, 4, u'-');
  EXPECT_EQ(w, u"-x\u00B7\u00B7");

  s = "00120";
  TrimLeftCharShort(s, '0');
  EXPECT_EQ(s, "120");
  TrimRightChar(s, '0');
  EXPECT_EQ(s, "12");
  s = "  ";
  TrimRightCharShort(s, ' ');
  EXPECT_EQ(s, "");
  w = u"__a_";
  TrimLeftCharW(w, u'_');
  TrimRightCharW(w, u'_');
  EXPECT_EQ(w, u"a");
}
