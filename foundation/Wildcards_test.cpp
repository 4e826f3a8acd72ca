/*
 * The tests pin down the matching rules through a table of single-byte cases, then the escape,
 * case and custom wildcard characters, and at last the running time of patterns with many runs.
 */
#include "foundation/Wildcards.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/CodePages.h"

TEST(WildcardsTest, MatchWildcardStr) {
  struct TCase {
    const char* Text;
    const char* Pattern;
    bool Expected;
  };
  // The trailing runs show the rule for a used-up text. "a" fails against "a**" because two runs
  // remain, while "ab" matches it: the first run takes nothing and the last run takes the b.
  const TCase cases[] = {
      {"Mueller", "m*r", true}, {"ab", "a?", true},     {"a", "a*", true},      {"a", "a**", false},
      {"abc", "", true},        {"", "", true},          {"", "*", true},        {"", "?", false},
      {"ab", "a**", true},      {"abc", "a*c", true},    {"abc", "a*b", false},  {"abcbc", "a*bc", true},
      {"abc", "*", true},       {"abc", "???", true},    {"abc", "????", false}, {"abc", "ab", false},
      {"ÄRGER", "ä*", true},    {"mississippi", "m*iss*ppi", true},              {"abc", "*c*", true}, {"abc", "*b*?", true}, {"abc", "*c**", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MatchWildcardStr(Utf8ToAnsi(c.Text), Utf8ToAnsi(c.Pattern)), c.Expected)
        << c.Text << " ~ " << c.Pattern;
}

TEST(WildcardsTest, EscapeAndCase) {
  EXPECT_TRUE(MatchWildcard(u"a*", u"a\\*", false, u'\\', u'*', u'?'));
  EXPECT_TRUE(MatchWildcard(u"A*", u"a\\*", false, u'\\', u'*', u'?'));
  EXPECT_FALSE(MatchWildcard(u"A*", u"a\\*", true, u'\\', u'*', u'?'));
  EXPECT_FALSE(MatchWildcard(u"ab", u"a\\*", false, u'\\', u'*', u'?'));
  // The a uses up the text, and the escape left over is not a run, so the match fails.
  EXPECT_FALSE(MatchWildcard(u"a", u"a\\", false, u'\\', u'*', u'?'));
  EXPECT_TRUE(MatchWildcard(u"a%b", u"a%%b", false, u'%', u'*', u'?'));
  // SQL-style run and single characters.
  EXPECT_TRUE(MatchWildcard(u"Stra\u00DFe", u"s%_e", false, 0, u'%', u'_'));
  EXPECT_TRUE(MatchWildcard(u"\u00FF", u"\u0178", false, 0, u'*', u'?'));
}

TEST(WildcardsTest, ManyRunsStayFast) {
  // No b exists in the text, so every way of spreading 200 runs over 5000 characters is a dead
  // end. The matcher remembers from where each run fails; without that the number of combinations
  // would explode.
  std::u16string text(5000, u'a');
  std::u16string pattern;
  for (int i = 0; i < 200; ++i) pattern += u"*a";
  pattern += u"*b";
  EXPECT_FALSE(MatchWildcard(text, pattern, true, 0, u'*', u'?'));
  EXPECT_TRUE(MatchWildcard(text + u"b", pattern, true, 0, u'*', u'?'));
}
