// The LIKE matcher against a table of patterns and texts.
#include "sql/KdbSqlLike.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

TEST(SqlLikeTest, PatternsAndTexts) {
  struct Case {
    std::u16string Pattern;
    std::u16string Text;
    bool Match;
  } cases[] = {
      // An empty pattern matches the empty text only.
      {u"", u"", true},
      {u"", u"a", false},
      {u"", u" ", false},
      // A run matches any run, the empty one included, wherever it stands.
      {u"%", u"", true},
      {u"%", u"abc", true},
      {u"%%", u"", true},
      {u"a%", u"a", true},
      {u"a%%", u"a", true},
      {u"a%%", u"abc", true},
      {u"%%a", u"a", true},
      {u"a%%%b", u"ab", true},
      {u"a%b%c", u"abxbc", true},
      {u"a%b%c", u"abxbd", false},
      {u"%b", u"abb", true},
      {u"%ab%ab", u"xabyab", true},
      {u"%ab%ab", u"xaby", false},
      // One character, not none and not two.
      {u"_", u"", false},
      {u"_", u"a", true},
      {u"_", u"ab", false},
      {u"a_c", u"abc", true},
      {u"a_c", u"ac", false},
      {u"%_", u"", false},
      {u"_%", u"a", true},
      {u"a%_", u"a", false},
      {u"a%_", u"ab", true},
      // Literal characters compare with case.
      {u"abc", u"abc", true},
      {u"abc", u"ABC", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      {u"*?", u"*?", true},
      {u"*?", u"ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SqlLikeMatch(c.Text, c.Pattern, true, {}), c.Match)
        << "'" << WideToAnsi(c.Text) << "' LIKE '" << WideToAnsi(c.Pattern) << "'";
}

TEST(SqlLikeTest, EscapeCaseAndOtherWildcards) {
  const TSqlLikeWildcards escape{u'%', u'_', u'!'};
  EXPECT_TRUE(SqlLikeMatch(u"a%", u"a!%", true, escape));
  EXPECT_FALSE(SqlLikeMatch(u"ab", u"a!%", true, escape));
  EXPECT_TRUE(SqlLikeMatch(u"a_b", u"a!_b", true, escape));
  EXPECT_FALSE(SqlLikeMatch(u"axb", u"a!_b", true, escape));
  EXPECT_TRUE(SqlLikeMatch(u"a!", u"a!!", true, escape));
  EXPECT_TRUE(SqlLikeMatch(u"x%y", u"%!%%", true, escape));
  // A pattern that ends in its escape character matches nothing.
  EXPECT_FALSE(SqlLikeMatch(u"a", u"a!", true, escape));
  EXPECT_FALSE(SqlLikeMatch(u"a!", u"a!", true, escape));
  // Without case.
  EXPECT_TRUE(SqlLikeMatch(u"ÄBC", u"äb%", false, {}));
  EXPECT_FALSE(SqlLikeMatch(u"ÄBC", u"äb%", true, {}));
  // "*" for the run and the escape character for any one character.
  const TSqlLikeWildcards stars{u'*', u'#', 0};
  EXPECT_TRUE(SqlLikeMatch(u"abc", u"a#c", true, stars));
  EXPECT_TRUE(SqlLikeMatch(u"a", u"a**", true, stars));
  EXPECT_TRUE(SqlLikeMatch(u"a%_", u"a%_", true, stars));
  EXPECT_FALSE(SqlLikeMatch(u"abc", u"a%", true, stars));
  EXPECT_FALSE(SqlLikeMatch(u"a", u"", true, stars));
}

TEST(SqlLikeTest, ManyRunsOverALongTextStayFast) {
  // The walk returns only to the last run: this takes text times pattern
  // steps, not a number that grows with the runs' count as an exponent.
  const std::u16string text(20000, u'a');
  std::u16string pattern;
  for (int i = 0; i < 200; ++i) pattern += u"%a";
  EXPECT_FALSE(SqlLikeMatch(text, pattern + u"b", true, {}));
  EXPECT_TRUE(SqlLikeMatch(text, pattern + u"%", true, {}));
}

}  // namespace
