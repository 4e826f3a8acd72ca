/*
 * Runs the search text parser without any tables: a look-up over a small map of words stands in
 * for the keyword index. Each query gets a fresh result set, whose bits are turned back into
 * record numbers, and the prefixes passed to the look-up are logged. One test compares results and
 * records for a list of texts, the other checks the logged prefixes.
 */
#include "engine/KeywordSearch.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/KdbBitArray.h"
#include "foundation/Wildcards.h"

namespace {

// Keywords and the record numbers (from 1) holding them.
const std::map<std::string, std::vector<int32_t>> KWords = {
    {"Haus", {1, 2, 3}}, {"Garten", {2, 4}}, {"Hafen", {5}}, {"Auto", {3, 4, 6}}, {"Maus", {7}},
    {"haus-garten", {8}},
};

struct TRun {
  TKdbResult Result = 0;
  std::vector<int32_t> Records;
  std::vector<std::string> Prefixes;
};

TRun Query(const std::u16string& Text, const std::u16string& Operators = u"") {
  TRun run;
  // The wildcard flag is ignored because the whole map is scanned and the pattern alone decides;
  // it matters only for ending an ordered scan early.
  auto hits = [&](const std::string& Prefix, const std::string& Pattern, bool, TKdbBitArray& Hits) {
    run.Prefixes.push_back(Prefix);
    for (const auto& [word, records] : KWords)
      if (MatchWildcardStr(word, Pattern))
        for (int32_t r : records) Hits.Include(r - 1);
  };
  // Ten bits are enough for the highest record number in KWords, 8. Include gets r - 1, so that
  // record sets bit 7.
  TKdbBitArray result(10, false);
  TKeywordQuery query(Operators, u"", hits);
  run.Result = query.Evaluate(Text, result);
  for (int32_t bit = 0; bit < 10; ++bit)
    if (result.GetBit(bit)) run.Records.push_back(bit + 1);
  return run;
}

TEST(KeywordQueryTest, CombinesWordsAsWritten) {
  using V = std::vector<int32_t>;
  struct Case {
    std::u16string Text;
    std::u16string Operators;
    TKdbResult Result;
    V Records;
  };
  // For "(haus+garten),auto" the union {1, 2, 3, 4} meets {3, 4, 6} in {3, 4}; without parentheses
  // only garten is intersected with auto, leaving {1, 2, 3, 4}.
  const Case cases[] = {
      {u"haus", u"", 3, {1, 2, 3}},
      {u"HAUS", u"", 3, {1, 2, 3}},
      {u"haus,garten", u"", 1, {2}},
      {u"haus+garten", u"", 4, {1, 2, 3, 4}},
      {u"haus,-garten", u"", 2, {1, 3}},
      {u"haus -garten", u"", 2, {1, 3}},
      {u"haus-garten", u"", 1, {8}},
      {u"ha*", u"", 5, {1, 2, 3, 5, 8}},
      {u"*s", u"", 4, {1, 2, 3, 7}},
      {u"?aus", u"", 4, {1, 2, 3, 7}},
      {u"(haus+garten),auto", u"", 2, {3, 4}},
      {u" ( haus + garten ) , auto ", u"", 2, {3, 4}},
      {u"haus+garten,auto", u"", 4, {1, 2, 3, 4}},
      {u"haus&garten", u"&|!", 1, {2}},
      {u"haus|garten", u"&|!", 4, {1, 2, 3, 4}},
      {u"haus!garten", u"&|!", 2, {1, 3}},
      {u"haus&!garten", u"&|!", 2, {1, 3}},
      // An operator followed by nothing but blanks is ignored.
      {u"haus,", u"", 3, {1, 2, 3}},
      {u"haus+ ", u"", 3, {1, 2, 3}},
      {u"haus -", u"", 3, {1, 2, 3}},
      {u"(haus", u"", KdbSearchOpenParenthesis, {}},
      {u"(haus,", u"", KdbSearchOpenParenthesis, {}},
      {u"haus garten", u"", KdbSearchTextLeftOver, {}},
      // The last character counts like every other.
      {u"haus g", u"", KdbSearchTextLeftOver, {}},
      {u"haus)", u"", KdbSearchTextLeftOver, {}},
      {u"", u"", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    const TRun run = Query(c.Text, c.Operators);
    EXPECT_EQ(run.Result, c.Result);
    // Records are compared only on success, since after left over text the set still holds the
    // hits of the parsed part.
    if (c.Result >= 0) {
      EXPECT_EQ(run.Records, c.Records);
    }
  }
}

TEST(KeywordQueryTest, HandsTheWordPrefixToTheLookUp) {
  EXPECT_EQ(Query(u"ha*s,m?us").Prefixes, (std::vector<std::string>{"ha", "m"}));
  EXPECT_EQ(Query(u"*s").Prefixes, (std::vector<std::string>{""}));
}

}  // namespace
