// The LIKE matcher: the pattern is read once into a list of items (a literal
// character, any one character, any run), and the text is matched by the
// usual walk that returns to the last run met when a later item fails.  The
// walk is exact for these items: a later run can take over whatever an
// earlier one would have to give up.
#include "sql/KdbSqlLike.h"

#include <vector>

#include "foundation/CharRules.h"

namespace {

struct TLikeItem {
  enum TKind : uint8_t { Literal, AnyChar, AnyRun } Kind;
  char16_t Ch;
};

// The items of Pattern, runs next to each other merged into one; false for a
// pattern that ends in its escape character.
bool ReadPattern(std::u16string_view Pattern, const TSqlLikeWildcards& W, std::vector<TLikeItem>& Items) {
  for (size_t p = 0; p < Pattern.size(); ++p) {
    const char16_t c = Pattern[p];
    if (W.Escape != 0 && c == W.Escape) {
      if (++p == Pattern.size()) return false;
      Items.push_back({TLikeItem::Literal, Pattern[p]});
    } else if (W.AnyRun != 0 && c == W.AnyRun) {
      if (Items.empty() || Items.back().Kind != TLikeItem::AnyRun) Items.push_back({TLikeItem::AnyRun, c});
    } else if (W.AnyChar != 0 && c == W.AnyChar) {
      Items.push_back({TLikeItem::AnyChar, c});
    } else {
      Items.push_back({TLikeItem::Literal, c});
    }
  }
  return true;
}

}  // namespace

bool SqlLikeMatch(std::u16string_view Text, std::u16string_view Pattern, bool CaseSensitive,
                  const TSqlLikeWildcards& Wildcards) {
  std::vector<TLikeItem> items;
  if (!ReadPattern(Pattern, Wildcards, items)) return false;
  auto same = [&](char16_t A, char16_t B) { return CaseSensitive ? A == B : UpCaseLatin1W(A) == UpCaseLatin1W(B); };
  const size_t none = size_t(-1);
  size_t t = 0, p = 0;
  // The item after the last run met, and the text position its run ends at.
  size_t afterRun = none, runEnd = 0;
  while (t < Text.size()) {
    if (p < items.size() && items[p].Kind == TLikeItem::AnyRun) {
      afterRun = ++p;
      runEnd = t;
    } else if (p < items.size() && (items[p].Kind == TLikeItem::AnyChar || same(items[p].Ch, Text[t]))) {
      ++p;
      ++t;
    } else if (afterRun != none) {
      // The last run takes one character more.
      p = afterRun;
      t = ++runEnd;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].Kind == TLikeItem::AnyRun) ++p;
  return p == items.size();
}
