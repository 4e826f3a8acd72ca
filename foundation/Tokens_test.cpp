/*
 * Runs the tokenizer over separators, brackets, quotes and blanks, then checks the single-byte and
 * cut forms and the round from text to list and back. The table test collects whole lists of
 * items, so it covers the position handed from call to call and the end of the list too.
 */
#include "foundation/Tokens.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

std::vector<std::u16string> AllTokens(std::u16string_view S, char16_t Separator, char16_t Quote) {
  std::vector<std::u16string> r;
  std::u16string token;
  int32_t pos = 1;
  while (NextTokenW(S, Separator, Quote, token, pos)) r.push_back(token);
  // The call that ends the loop has to clear the token, or the last item would still be in it.
  EXPECT_TRUE(token.empty());
  return r;
}

}  // namespace

TEST(TokensTest, NextTokenW) {
  struct TCase {
    std::u16string S;
    char16_t Separator, Quote;
    std::vector<std::u16string> Expected;
  };
  const TCase cases[] = {
      {u"a, 'b,c' ,d", u',', u'\'', {u"a", u"b,c", u"d"}},
      {u"a,,b", u',', u'\'', {u"a", u"", u"b"}},
      {u"a,", u',', u'\'', {u"a"}},
      {u"a, \t\r\n", u',', u'\'', {u"a"}},
      {u"(a,b),c", u',', u'(', {u"a,b", u"c"}},
      {u"[x;y];{z}", u';', u'[', {u"x;y", u"{z}"}},
      {u"{p,q} , r ", u',', u'{', {u"p,q", u"r"}},
      // No nesting: the first closing character ends the quotes.
      {u"((a),b)", u',', u'(', {u"(a", u"b)"}},
      // A quote inside an item still protects its separators.
      {u"a=\"x,y\",b", u',', u'"', {u"a=\"x,y\"", u"b"}},
      {u"a,b", u',', 0, {u"a", u"b"}},
      {u"", u',', u'\'', {}},
      {u"  ", u',', u'\'', {}},
      {u"'  b  '", u',', u'\'', {u"  b  "}},
  };
  for (const TCase& c : cases) EXPECT_EQ(AllTokens(c.S, c.Separator, c.Quote), c.Expected) << WideToUtf8(c.S);
}

TEST(TokensTest, SingleByteAndShortForms) {
  std::string token;
  int32_t pos = 1;
  const std::string s = Utf8ToAnsi("Müller; 'a;b'");
  ASSERT_TRUE(NextToken(s, ';', '\'', token, pos));
  EXPECT_EQ(token, Utf8ToAnsi("Müller"));
  // Six letters and the separator are behind the position, with ü counted as one character.
  EXPECT_EQ(pos, 8);
  ASSERT_TRUE(NextToken(s, ';', '\'', token, pos));
  EXPECT_EQ(token, "a;b");
  EXPECT_FALSE(NextToken(s, ';', '\'', token, pos));

  pos = 1;
  // The token is cut to three characters, but the position passes all of "abcdef,", so the next
  // call gives g and not def.
  ASSERT_TRUE(NextTokenShort("abcdef,g", ',', 0, token, pos, 3));
  EXPECT_EQ(token, "abc");
  ASSERT_TRUE(NextTokenShort("abcdef,g", ',', 0, token, pos, 3));
  EXPECT_EQ(token, "g");
}

TEST(TokensTest, SplitAndJoin) {
  // The x already in the list has to survive, as splitting appends.
  std::vector<std::string> list{"x"};
  SplitTokensW(u"\"a,1\", b ,\u00E4", u',', u'"', list);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "a,1", "b", "\xE4"}));

  EXPECT_EQ(JoinTokensW({"a", "b"}, u',', u'"'), u"\"a\",\"b\"");
  EXPECT_EQ(JoinTokensW({"a", "\xE4"}, u';', 0), u"a;\u00E4");
  // With both characters 0 the items are joined directly, without a zero unit between them.
  EXPECT_EQ(JoinTokensW({"a", "b"}, 0, 0), u"ab");
  EXPECT_EQ(JoinTokensW({}, u',', u'"'), u"");
}
