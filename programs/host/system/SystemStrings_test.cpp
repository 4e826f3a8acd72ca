/*
 * Checks the decimal addition against fixed sums and the similarity against both fixed values and
 * a second, simpler matcher. Random texts for that comparison stay short because the simple
 * matcher repeats work; long texts go to TextSimilarity alone, with bounds on its comparisons and
 * time. Seeds are constant, so a failure can be repeated.
 */
#include "programs/host/system/SystemStrings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace {

// The matcher as first written: per start position in A it remembers only
// the last start in B tried, so equal pairs are matched again and again.
// Small inputs only; it is the reference for the results.
class TPlainMatcher {
public:
  TPlainMatcher(const std::u16string& A, const std::u16string& B) : FA(A), FB(B), FTried(A.size(), {-1, 0}) {}
  int32_t Match(size_t I, size_t J) {
    if (I >= FA.size() || J >= FB.size()) return 0;
    if (FTried[I].first == int32_t(J)) return FTried[I].second;
    size_t i = I, j = J;
    while (i < FA.size() && j < FB.size() && FA[i] == FB[j]) ++i, ++j;
    int32_t d = 0, f = 0;
    // The lambda lets return leave both loops at the first equal pair. A's position is the outer
    // one here and B's in the second search, so the two can find different pairs.
    [&] {
      for (size_t a = i; a < FA.size(); ++a)
        for (size_t b = j; b < FB.size(); ++b)
          if (FA[a] == FB[b]) {
            d = Match(a, b);
            return;
          }
    }();
    [&] {
      for (size_t b = j; b < FB.size(); ++b)
        for (size_t a = i; a < FA.size(); ++a)
          if (FA[a] == FB[b]) {
            f = Match(a, b);
            return;
          }
    }();
    const int32_t count = int32_t(i - I) + std::max(d, f);
    FTried[I] = {int32_t(J), count};
    return count;
  }

private:
  const std::u16string& FA;
  const std::u16string& FB;
  // For each start in A the last start in B and its count; -1 matches no J, so nothing counts as
  // tried at first.
  std::vector<std::pair<int32_t, int32_t>> FTried;
};

// Does not cut its texts to 255 characters, so it agrees with TextSimilarity only up to that
// length.
double PlainSimilarity(const std::u16string& A, const std::u16string& B) {
  if (A.empty() || B.empty()) return 1.0;
  TPlainMatcher matcher(A, B);
  return 2.0 * matcher.Match(0, 0) / double(A.size() + B.size());
}

std::u16string RandomText(std::mt19937& Random, size_t Length, const std::u16string& Alphabet) {
  std::u16string text;
  // The remainder is taken directly because mt19937 yields the same numbers everywhere, which the
  // standard's distributions do not promise.
  for (size_t i = 0; i < Length; ++i) text += Alphabet[Random() % Alphabet.size()];
  return text;
}

TEST(DecimalTextAdd, AddsWithEveryCarry) {
  struct Case {
    std::u16string A, B, Sum;
  };
  const std::u16string nines(40, u'9');
  const Case cases[] = {
      {u"999", u"1", u"1000"},
      {u"0", u"0", u"0"},
      {u"", u"", u"0"},
      {u"0042", u"8", u"50"},
      {u"1", u"999", u"1000"},
      {nines, u"1", u"1" + std::u16string(40, u'0')},
      // A text longer than forty digits keeps its digits in place.
      {u"1" + std::u16string(44, u'0'), u"5", u"1" + std::u16string(43, u'0') + u"5"},
      {u"12345678901234567890123456789012345678901234567890", u"1",
       u"12345678901234567890123456789012345678901234567891"},
      // A point in the first text stays; the carry passes it.
      {u"19.5", u"1.5", u"21.0"},
      {u"0.5", u"4", u"0.9"},
  };
  // In "19.5" + "1.5" the last digits give 0 carry 1, the point is passed, and 9 + 1 + 1 gives 1
  // carry 1: "21.0". Digits are aligned from the right, not at the point, so in "0.5" + "4" the 4
  // meets the 5.
  for (const Case& c : cases)
    EXPECT_EQ(DecimalTextAdd(c.A, c.B), c.Sum)
        << std::string(c.A.begin(), c.A.end()) << " + " << std::string(c.B.begin(), c.B.end());
}

TEST(TextSimilarity, AgreesWithThePlainMatcher) {
  struct Case {
    std::u16string A, B;
    double Expected;
  };
  const Case cases[] = {
      {u"abc", u"abc", 1.0}, {u"", u"abc", 1.0}, {u"abc", u"", 1.0},   {u"Haus", u"Maus", 0.75},
      {u"abc", u"xyz", 0.0}, {u"ab", u"ba", 0.5}, {u"abcd", u"acbd", 0.75},
  };
  // "Haus" and "Maus" share three characters, and 2 * 3 / 8 is 0.75. Checking both matchers here
  // ties the reference to known values before the random rounds rely on it.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TextSimilarity(c.A, c.B), c.Expected);
    EXPECT_DOUBLE_EQ(PlainSimilarity(c.A, c.B), c.Expected);
  }
  const uint32_t seed = 57;
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 1 to 12. Two letters give many competing pairs; in even rounds B also has
    // letters that never occur in A.
    const std::u16string a = RandomText(random, 1 + random() % 12, u"ab");
    const std::u16string b = RandomText(random, 1 + random() % 12, round % 2 ? u"ab" : u"abcd");
    ASSERT_DOUBLE_EQ(TextSimilarity(a, b), PlainSimilarity(a, b))
        << "seed " << seed << " round " << round << ": " << std::string(a.begin(), a.end()) << " / "
        << std::string(b.begin(), b.end());
  }
}

// Long texts over few letters made the plain matcher repeat its work
// exponentially; each pair of starts is now matched once.
TEST(TextSimilarity, LongTextsFinishQuickly) {
  const uint32_t seed = 4711;
  std::mt19937 random(seed);
  struct Case {
    const char* Name;
    std::u16string A, B;
  };
  // 85 repeats of "abc" make exactly 255 characters, the longest text that is not cut.
  std::u16string periodic;
  while (periodic.size() < 255) periodic += u"abc";
  const Case cases[] = {
      {"two letters", RandomText(random, 255, u"ab"), RandomText(random, 255, u"ab")},
      {"four letters", RandomText(random, 255, u"acgt"), RandomText(random, 255, u"acgt")},
      {"periodic", periodic, RandomText(random, 255, u"abc")},
      {"longer than 255", RandomText(random, 400, u"ab"), RandomText(random, 300, u"ab")},
  };
  for (const Case& c : cases) {
    int64_t comparisons = 0;
    const auto start = std::chrono::steady_clock::now();
    const double similarity = TextSimilarity(c.A, c.B, &comparisons);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(similarity, 0.0) << c.Name;
    EXPECT_LE(similarity, 1.0) << c.Name;
    // The count does not depend on the machine's speed, so it catches repeated matching more
    // reliably than the time limit below.
    EXPECT_LT(comparisons, 50'000'000) << c.Name << " seed " << seed;
    EXPECT_LT(took, std::chrono::seconds(1)) << c.Name << " seed " << seed;
  }
}

}  // namespace
