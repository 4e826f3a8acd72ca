/*
 * Tests how a search text is parsed into terms and which records the terms then find. The parser
 * cases need no index: Shape parses a text and writes the condition back as a short string to
 * compare. The search cases share a fixture that fills and flushes a small index before each test,
 * then search through it or drive single terms by hand. A term driven by hand is prepared against
 * the index, reset, and then stepped through its hits in ascending record order.
 */
#include "storage/KdbFullTextSearchCondition.h"

#include <gtest/gtest.h>

#include "storage/tests/support/FulltextFixture.h"

namespace {

// The parsed condition as text: "[a|b]" an or-list, "-a" a negated word,
// terms joined by blanks.
std::string Shape(const std::u16string& Text) {
  TKdbFullTextSearchConditionParser parser;
  parser.SetText(Text);
  std::unique_ptr<TKdbFullTextSearchCondition> condition = parser.Parse();
  std::string shape;
  for (int32_t i = 0; i < condition->GetCount(); ++i) {
    if (i > 0) shape += " ";
    TKdbFullTextTerm& term = condition->GetTerm(i);
    // The "?" marks a lone atom that is not negated. No case below expects one: a plain word comes
    // out as a list of one, "[a]".
    if (auto* atom = dynamic_cast<TKdbFullTextAtom*>(&term)) {
      shape += (atom->IsNegated() ? "-" : "?") + WideToUtf8(atom->GetWord());
    } else {
      // The cast to a reference throws for any other kind of term, so an unexpected term fails the
      // test instead of being shown as a list.
      auto& list = dynamic_cast<TKdbFullTextOrList&>(term);
      shape += "[";
      for (int32_t w = 0; w < list.GetCount(); ++w) shape += (w ? "|" : "") + WideToUtf8(list.GetAtom(w).GetWord());
      shape += "]";
    }
  }
  return shape;
}

TEST(FullTextSearchParserTest, TermsOrListsAndNegations) {
  struct Case {
    std::u16string Text;
    std::string Shape;
  } cases[] = {
      {u"a b", "[a] [b]"},
      {u"a, b", "[a] [b]"},
      {u"a,b", "[a] [b]"},
      {u"a + b / c", "[a|b|c]"},
      {u"a+b/c", "[a|b|c]"},
      {u"-a", "-a"},
      {u"+a", "[a]"},
      {u"haus -garten", "[haus] -garten"},
      {u"haus-garten", "[haus] -garten"},
      {u"e-mail", "[e] -mail"},
      {u"aut* ?uto", "[aut*] [?uto]"},
      {u"", "[]"},
      {u"   ", "[]"},
      {u"haus -", "[haus] -"},
      {u", a", "[,] [a]"},
      {u"3.14 (x)", "[3] [14] [x]"},
  };
  // A "-" negates the word after it even without a blank before it, so "haus-garten" parses like
  // "haus -garten". Blank text still gives one term, a list without words.
  for (const Case& c : cases) EXPECT_EQ(Shape(c.Text), c.Shape) << WideToUtf8(c.Text);
  // The prefix ends at the first wildcard of either kind: "au?o*" gives "au", and a text that
  // starts with a wildcard gives nothing.
  EXPECT_EQ(WildcardPrefix(u"au?o*"), u"au");
  EXPECT_EQ(WildcardPrefix(u"auto"), u"auto");
  EXPECT_EQ(WildcardPrefix(u"*"), u"");
}

class FullTextSearchTest : public FulltextTest {
protected:
  // Records 1 to 7 (record 7 has no words at all), keywords of at most 8
  // characters.
  void SetUp() override {
    Dictionary(ctString, 8);
    NewIndex();
    const char* texts[] = {"Auto Haus", "AUTO Garten", "auto haus garten", "Autor", "Tauto", "Gartenzwerg", ""};
    for (int32_t r = 1; r <= 7; ++r) Index->IndexText(texts[r - 1], r, 1);
    // A failure here ends the set-up and gtest skips the test body, so no search runs on an index
    // that was not written.
    ASSERT_EQ(Index->Flush(), 0);
  }
  static constexpr int32_t Records = 7;
};

TEST_F(FullTextSearchTest, SearchTextsFindTheirRecords) {
  using TSet = std::set<int32_t>;
  struct Case {
    std::string Text;
    TSet Hits;
  } cases[] = {
      {"auto", {1, 2, 3}},
      {"aut*", {1, 2, 3, 4}},
      {"?uto", {1, 2, 3}},
      {"haus -garten", {1}},
      {"-garten", {1, 4, 5, 6, 7}},
      {"haus + garten", {1, 2, 3}},
      {"haus / garten", {1, 2, 3}},
      {"haus garten", {3}},
      {"haus, garten", {3}},
      {"haus-garten", {1}},
      {"", {1, 2, 3, 4, 5, 6}},
      {"*", {1, 2, 3, 4, 5, 6}},
      // Longer than the keyword column: its first 8 characters count.
      {"gartenzwergenhaus", {6}},
      {"nichts", {}},
      {"-nichts", {1, 2, 3, 4, 5, 6, 7}},
  };
  // Records is the range a negation is taken from: "garten" is in 2 and 3, so "-garten" leaves 1,
  // 4, 5, 6 and 7. Record 7 can be hit only this way, since "" and "*" find just records that have
  // a word.
  for (const Case& c : cases) EXPECT_EQ(Search(c.Text, Records), c.Hits) << c.Text;
}

TEST_F(FullTextSearchTest, HitsBeyondTheResultsSizeAreLeftOut) {
  EXPECT_EQ(Search("auto", 2), (std::set<int32_t>{1, 2}));
  // "auto" is in 1, 2 and 3, so of the records 1 to 4 only 4 is left.
  EXPECT_EQ(Search("-auto", 4), (std::set<int32_t>{4}));
}

TEST_F(FullTextSearchTest, TermsStepThroughTheirHits) {
  TKdbFullTextOrList list;
  list.AddWord(u"haus");
  list.AddWord(u"autor");
  list.Prepare(*Index);
  list.Reset();
  ASSERT_TRUE(list.Next());
  EXPECT_EQ(list.GetRank(), 1);
  std::vector<int32_t> steps{list.GetRecordNo()};
  while (list.Next()) steps.push_back(list.GetRecordNo());
  // "haus" gives 1 and 3, "autor" gives 4; the list merges them in ascending order.
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 3, 4}));
  // Asked after the steps have run out, so the answer must not depend on where the stepping
  // stands.
  EXPECT_TRUE(list.Contains(4));
  EXPECT_FALSE(list.Contains(2));

  TKdbFullTextAtom notGarden(true, u"garten");
  notGarden.Prepare(*Index);
  // Contains needs Prepare but no Reset or Next. For a negated atom it is true where the word is
  // missing, also in record 7 without words.
  EXPECT_TRUE(notGarden.Contains(1));
  EXPECT_FALSE(notGarden.Contains(2));
  EXPECT_TRUE(notGarden.Contains(7));

  // A word matching several keywords steps through each one's postings.
  TKdbFullTextAtom aut(false, u"aut*");
  aut.Prepare(*Index);
  aut.Reset();
  std::vector<int32_t> autSteps;
  while (aut.Next()) autSteps.push_back(aut.GetRecordNo());
  // Auto supplies 1 to 3 and Autor supplies 4; Tauto does not start with the prefix.
  EXPECT_EQ(autSteps, (std::vector<int32_t>{1, 2, 3, 4}));
  aut.Reset();
  std::vector<int32_t> ids;
  for (int32_t id = aut.NextKeyword(); id > 0; id = aut.NextKeyword()) ids.push_back(id);
  // Reset took the first keyword (Auto); Autor is the only one after it.
  EXPECT_EQ(ids.size(), 1u);
  list.Unprepare();
}

TEST_F(FullTextSearchTest, UnicodeDictionariesMatchLatinLettersWhateverTheirCase) {
  Dictionary(ctWideString, 10);
  NewIndex();
  Index->IndexTextW(u"Äpfel Ωmega", 1, 1);
  Index->IndexTextW(u"äPFEL", 2, 1);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Search("äpfel", 2), (std::set<int32_t>{1, 2}));
  EXPECT_EQ(Search("Ωm*", 2), (std::set<int32_t>{1}));
  // "?PFEL" matches both records, and the negated word takes record 1 away.
  EXPECT_EQ(Search("?PFEL -Ωmega", 2), (std::set<int32_t>{2}));
}

}  // namespace
