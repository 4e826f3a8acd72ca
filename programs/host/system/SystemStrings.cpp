#include "programs/host/system/SystemStrings.h"

#include <algorithm>
#include <vector>

std::u16string DecimalTextAdd(const std::u16string& A, const std::u16string& B) {
  const size_t width = std::max(A.size(), B.size()) + 1;
  std::u16string a = std::u16string(width - A.size(), u'0') + A;
  const std::u16string b = std::u16string(width - B.size(), u'0') + B;
  int32_t carry = 0;
  for (size_t i = width; i-- > 0;) {
    if (a[i] == u'.') continue;
    const int32_t sum = (a[i] & 15) + (b[i] & 15) + carry;
    a[i] = char16_t(u'0' + sum % 10);
    carry = sum / 10;
  }
  size_t first = 0;
  while (first + 1 < a.size() && a[first] == u'0' && a[first + 1] != u'.') ++first;
  return a.substr(first);
}

namespace {

// The matcher: Match(i, j) counts the equal run from positions i and j,
// then follows the better of two forward searches for the next equal pair
// (one advancing in B first, one in A first).  A count depends only on
// its two start positions, so every pair is computed once and remembered.
class TMatcher {
public:
  TMatcher(const std::u16string& A, const std::u16string& B, int64_t* Comparisons)
      : FA(A), FB(B), FMemo(A.size() * B.size(), -1), FComparisons(Comparisons) {}

  int32_t Match(size_t I, size_t J) {
    if (I >= FA.size() || J >= FB.size()) return 0;
    int32_t& memo = FMemo[I * FB.size() + J];
    if (memo >= 0) return memo;
    size_t i = I;
    size_t j = J;
    while (i < FA.size() && j < FB.size() && Equal(i, j)) {
      ++i;
      ++j;
    }
    const int32_t count = int32_t(i - I);
    int32_t best = 0;
    size_t a = 0;
    size_t b = 0;
    if (FindPair(i, j, true, a, b)) best = Match(a, b);
    if (FindPair(i, j, false, a, b)) best = std::max(best, Match(a, b));
    memo = count + best;
    return memo;
  }

private:
  bool Equal(size_t I, size_t J) {
    if (FComparisons) ++*FComparisons;
    return FA[I] == FB[J];
  }
  // The first equal pair from (I, J) on, B's position running fastest
  // (AlongB) or A's.
  bool FindPair(size_t I, size_t J, bool AlongB, size_t& A, size_t& B) {
    const size_t outerStart = AlongB ? I : J, outerEnd = AlongB ? FA.size() : FB.size();
    const size_t innerStart = AlongB ? J : I, innerEnd = AlongB ? FB.size() : FA.size();
    for (size_t outer = outerStart; outer < outerEnd; ++outer)
      for (size_t inner = innerStart; inner < innerEnd; ++inner) {
        const size_t a = AlongB ? outer : inner;
        const size_t b = AlongB ? inner : outer;
        if (Equal(a, b)) {
          A = a;
          B = b;
          return true;
        }
      }
    return false;
  }

  const std::u16string& FA;
  const std::u16string& FB;
  std::vector<int32_t> FMemo;
  int64_t* FComparisons;
};

}  // namespace

double TextSimilarity(const std::u16string& A, const std::u16string& B, int64_t* Comparisons) {
  constexpr size_t MaxLength = 255;
  const std::u16string a = A.substr(0, MaxLength);
  const std::u16string b = B.substr(0, MaxLength);
  if (a.empty() || b.empty()) return 1.0;
  TMatcher matcher(a, b, Comparisons);
  return 2.0 * matcher.Match(0, 0) / double(a.size() + b.size());
}
