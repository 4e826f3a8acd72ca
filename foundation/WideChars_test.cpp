/*
 * The tests cover whole, cut and nullptr sources, and the narrowing to single bytes.
 */
#include "foundation/WideChars.h"

#include <gtest/gtest.h>

TEST(WideCharsTest, NullTerminatedTexts) {
  const char16_t text[] = u"K\u00E4se";
  EXPECT_EQ(StrLenW(text), 4u);
  EXPECT_EQ(StrLenW(nullptr), 0u);
  EXPECT_EQ(StrEndW(text), text + 4);
  EXPECT_EQ(StrPasW(text), u"K\u00E4se");
  EXPECT_EQ(StrPasW(nullptr), u"");

  char16_t buf[8];
  // The filler makes sure that a null found later was written by the copy and wasn't there before.
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(StrCopyW(buf, text), buf);
  // The explicit length 5 brings the terminating null into the comparison.
  EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"K\u00E4se\0", 5));
  StrLCopyW(buf, text, 2);
  EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"K\u00E4\0", 3));
  StrLCopyW(buf, nullptr, 2);
  EXPECT_EQ(buf[0], 0);
  StrPLCopyW(buf, u"abcdef", 3);
  EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"abc\0", 4));
  StrPLCopyW(buf, u"ab", 5);
  EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"ab\0", 3));
}

TEST(WideCharsTest, ShortStrFromPWideChar) {
  std::string s;
  ShortStrFromPWideChar(s, u"\u00E4b\u20ACc", 10);
  // U+20AC keeps only AC. The literal is split because b and c are hex digits and would otherwise
  // be read as part of the escapes.
  EXPECT_EQ(s, std::string("\xE4" "b\xAC" "c"));  // the low byte of each unit
  ShortStrFromPWideChar(s, u"abcdef", 3);
  EXPECT_EQ(s, "abc");
  std::u16string longText(300, u'x');
  // The limit of 1000 is clamped to 255, so 45 of the 300 units are left out.
  ShortStrFromPWideChar(s, longText.c_str(), 1000);
  EXPECT_EQ(s.size(), 255u);
  ShortStrFromPWideChar(s, nullptr, 5);
  EXPECT_EQ(s, "");
}
