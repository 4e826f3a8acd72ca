/*
 * Checks the 1-based searches at their limits, the replacing functions, and the caret swap in its
 * string and counted-buffer forms. The expected values pin down what happens for a start outside
 * the text, for overlapping matches and for a missing caret.
 */
#include "foundation/TextSearch.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/WShortStr.h"

TEST(TextSearchTest, Positions) {
  EXPECT_EQ(CharPosFrom('b', "abcb", 1), 2);
  EXPECT_EQ(CharPosFrom('b', "abcb", 3), 4);
  EXPECT_EQ(CharPosFrom('b', "abcb", 5), 0);
  EXPECT_EQ(CharPosFrom('b', "abcb", 0), 2);
  EXPECT_EQ(CharPosFromW(u'\u00E4', u"x\u00E4", 1), 2);
  EXPECT_EQ(DotPosFrom("a.b.c", 3), 4);
  EXPECT_EQ(CharPosOrEnd(';', "ab", 1), 3);
  EXPECT_EQ(CharPosOrEndW(u';', u"a;b", 1), 2);
  // The match at 2 lies before the offset, so the one at 4 is found; from 5 only a lone b remains.
  EXPECT_EQ(StrPosFrom("ab", "xabab", 3), 4);
  EXPECT_EQ(StrPosFrom("ab", "xabab", 5), 0);
  EXPECT_EQ(StrPosFrom("ab", "xabab", 99), 0);
  EXPECT_EQ(LastCharPos(';', "a;b;c"), 4);
  EXPECT_EQ(LastCharPos(';', "abc"), 0);
  // The x is the 20th character here and the 21st in the next line, just outside the range
  // searched.
  EXPECT_TRUE(CharInShortStr20('x', std::string(19, '-') + "x"));
  EXPECT_FALSE(CharInShortStr20('x', std::string(20, '-') + "x"));
  EXPECT_EQ(CountChar('a', "banana"), 3);
}

TEST(TextSearchTest, Replacing) {
  std::string s = "a.b.c";
  ReplaceChar(s, '.', '/');
  EXPECT_EQ(s, "a/b/c");
  ReplaceCharShort(s, '/', '\\');
  EXPECT_EQ(s, "a\\b\\c");
  std::u16string w = u"aXbX";
  ReplaceCharW(w, u'X', u'\u00E4');
  EXPECT_EQ(w, u"a\u00E4b\u00E4");

  struct TCase {
    std::u16string S, Old, New, Expected;
  };
  const TCase cases[] = {
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // inserted text is not searched again
      {u"abcabc", u"bc", u"", u"aa"},
      {u"abc", u"", u"x", u"abc"},
      {u"aaaa", u"aa", u"b", u"bb"},
      {u"Abc", u"a", u"x", u"Abc"},
  };
  for (const TCase& c : cases) {
    std::u16string t = c.S;
    ReplaceAllW(t, c.Old, c.New);
    EXPECT_EQ(t, c.Expected);
  }
}

TEST(TextSearchTest, CaretSwap) {
  std::string s = "Meier^Hans";
  SwapCaretParts(s);
  EXPECT_EQ(s, "Hans^Meier");
  s = "a^b^c";
  SwapCaretParts(s);
  EXPECT_EQ(s, "b^c^a");
  s = "plain";
  SwapCaretParts(s);
  EXPECT_EQ(s, "plain");
  s = "Meier^Hans";
  SwapCaretPartsShort(s, 6);
  EXPECT_EQ(s, "Hans^M");
  // An empty part before the caret is allowed and moves behind it.
  std::u16string w = u"^x";
  SwapCaretPartsW(w);
  EXPECT_EQ(w, u"x^");

  // Two bytes for the count and two for each of 12 units. The 0xEE filling makes a stray write
  // visible: the text has 9 units, so byte 2 + 2 * 9 is the first behind it.
  std::vector<uint8_t> buffer(2 + 2 * 12, 0xEE);
  TKdbWShortStr ws(buffer.data(), 12);
  WShortStrFromWideStr(ws, u"M\u00FCller^Jo", 12);
  SwapCaretPartsWShort(ws);
  EXPECT_EQ(WShortStrToWideStr(ws), u"Jo^M\u00FCller");
  EXPECT_EQ(buffer[2 + 2 * 9], 0xEE);  // nothing written past the count
}
