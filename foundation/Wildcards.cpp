#include "foundation/Wildcards.h"

#include <algorithm>
#include <vector>

#include "foundation/CharRules.h"
#include "platform/classlib/CodePages.h"

namespace {

// One match of a text against a pattern; MatchWildcardFrom is the
// recursive step.  A run at pattern position P that fails from text position
// T fails from every later position too (it tries a subset of the same
// positions), so the first failing position of each run is remembered and a
// pattern with many runs takes time in proportion to text times pattern.
class TWildcardMatch {
public:
  TWildcardMatch(std::u16string_view Text, std::u16string_view Pattern, bool CaseSensitive, char16_t Escape,
                 char16_t AnyRun, char16_t AnyChar)
      : FText(Text), FPattern(Pattern), FCaseSensitive(CaseSensitive), FEscape(Escape), FAnyRun(AnyRun),
        FAnyChar(AnyChar), FRunFailsFrom(Pattern.size(), Text.size()) {}

  // 0-based positions in text and pattern.
  bool MatchWildcardFrom(size_t T, size_t P) {
    while (true) {
      if (T >= FText.size()) return P >= FPattern.size() || (P + 1 == FPattern.size() && FPattern[P] == FAnyRun);
      if (P >= FPattern.size()) return false;
      char16_t pc = FPattern[P];
      if (FEscape != 0 && pc == FEscape) {
        if (P + 1 >= FPattern.size() || !Same(FPattern[P + 1], FText[T])) return false;
        T += 1;
        P += 2;
      } else if (pc == FAnyRun) {
        return MatchRun(T, P);
      } else if (pc == FAnyChar || Same(pc, FText[T])) {
        T += 1;
        P += 1;
      } else {
        return false;
      }
    }
  }

private:
  // The pattern's AnyRun at P: the rest of the pattern tried from T and each
  // following position up to the last character.
  bool MatchRun(size_t T, size_t P) {
    if (P + 1 == FPattern.size()) return true;
    for (size_t t = T; t < FRunFailsFrom[P]; ++t)
      if (MatchWildcardFrom(t, P + 1)) return true;
    FRunFailsFrom[P] = std::min(FRunFailsFrom[P], T);
    return false;
  }

  bool Same(char16_t A, char16_t B) const {
    return FCaseSensitive ? A == B : UpCaseLatin1W(A) == UpCaseLatin1W(B);
  }

  std::u16string_view FText;
  std::u16string_view FPattern;
  bool FCaseSensitive;
  char16_t FEscape, FAnyRun, FAnyChar;
  // Per pattern position: the text position from which its run is known to
  // fail (the text's length until one failed).
  std::vector<size_t> FRunFailsFrom;
};

}  // namespace

bool MatchWildcard(std::u16string_view Text, std::u16string_view Pattern, bool CaseSensitive, char16_t Escape,
                   char16_t AnyRun, char16_t AnyChar) {
  if (Pattern.empty()) return true;
  return TWildcardMatch(Text, Pattern, CaseSensitive, Escape, AnyRun, AnyChar).MatchWildcardFrom(0, 0);
}

bool MatchWildcardStr(std::string_view Text, std::string_view Pattern) {
  return MatchWildcard(AnsiToWide(Text), AnsiToWide(Pattern), false, 0, u'*', u'?');
}
