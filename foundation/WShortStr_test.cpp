/*
 * These tests check the stored bytes as well as the converted texts, because other code reads the
 * same layout. Buffers are prefilled with 0xEE, so an untouched byte can be told from a written
 * one.
 */
#include "foundation/WShortStr.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WShortStrTest, LayoutAndConversions) {
  std::vector<uint8_t> b(2 + 2 * 4, 0xEE);
  TKdbWShortStr s(b.data(), 4);
  WShortStrFromWideStr(s, u"\u00E4\u20ACxyz", 10);
  // The count 4 comes first, then each unit with its low byte first: U+20AC is stored as AC 20.
  // The fifth unit, z, is dropped.
  EXPECT_EQ(b, (std::vector<uint8_t>{4, 0, 0xE4, 0, 0xAC, 0x20, 'x', 0, 'y', 0}));  // cut to the capacity
  EXPECT_EQ(WShortStrLen(s), 4u);
  EXPECT_EQ(WShortStrToWideStr(s), u"\u00E4\u20ACxy");
  EXPECT_EQ(WShortStrCharPos(u'x', s), 3u);
  EXPECT_EQ(WShortStrCharPos(u'z', s), 0u);

  WShortStrFromWideStr(s, u"abc", 2);
  EXPECT_EQ(WShortStrToWideStr(s), u"ab");
  WShortStrFromPWideChar(s, u"q", 10);
  EXPECT_EQ(WShortStrToWideStr(s), u"q");
  WShortStrFromPWideChar(s, nullptr, 10);
  EXPECT_EQ(WShortStrLen(s), 0u);

  char16_t z[4];
  WShortStrFromWideStr(s, u"abcd", 4);
  WShortStrToPWideChar(z, s, 3);
  EXPECT_EQ(std::u16string(z, 4), std::u16string(u"abc\0", 4));
}

TEST(WShortStrTest, CopiesStayInsideTheirBuffers) {
  // The view of capacity 3 covers bytes 0 to 7; the last two bytes lie outside it, and b[8] shows
  // whether a copy ran over.
  std::vector<uint8_t> a(2 + 2 * 6), b(2 + 2 * 3 + 2, 0xEE);
  TKdbWShortStr src(a.data(), 6), dst(b.data(), 3);
  WShortStrFromWideStr(src, u"abcdef", 6);
  WShortStrAssign(dst, src);
  EXPECT_EQ(WShortStrToWideStr(dst), u"abc");
  EXPECT_EQ(b[8], 0xEE);
  WShortStrCopy(dst, src, 2);
  EXPECT_EQ(WShortStrToWideStr(dst), u"ab");

  // A damaged count above the capacity reads as the capacity.
  b[0] = 0xFF;
  b[1] = 0xFF;
  EXPECT_EQ(WShortStrLen(dst), 3u);
  EXPECT_EQ(WShortStrToWideStr(dst).size(), 3u);
}
