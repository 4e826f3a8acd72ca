/*
 * Pads, cuts and trims texts in place through templates; the exported functions fix the character
 * type and the side. Length has two measures: PadShort counts visible characters, PadByCount
 * counts all of them. PadShort first calls TruncateToVisibleShort, whose count tells how much to
 * fill.
 */
#include "foundation/TextPadding.h"

#include <algorithm>

#include "foundation/CharRules.h"

namespace {

constexpr size_t kShortStringMax = 255;

bool Visible(char C) { return IsPrintableChar(C); }
bool Visible(char16_t C) { return IsPrintableCharW(C); }

template <typename TText>
int32_t CountVisible(const TText& S) {
  return static_cast<int32_t>(std::count_if(S.begin(), S.end(), [](auto C) { return Visible(C); }));
}

template <typename TText, typename TChar>
void PadByCount(TText& S, int32_t Len, TChar Ch, bool AtFront) {
  // A negative Len counts as 0 and empties the text.
  size_t n = static_cast<size_t>(std::max(Len, 0));
  if (S.size() >= n) S.resize(n);
  else if (AtFront) S.insert(0, n - S.size(), Ch);
  else S.append(n - S.size(), Ch);
}

void PadShort(std::string& S, int32_t Width, char Ch, bool AtFront) {
  int32_t count;
  TruncateToVisibleShort(S, Width, count);
  // After the cut, count is at most Width, or 0 for a negative Width, so the difference cannot go
  // below 0 and wrap.
  size_t missing = static_cast<size_t>(std::max(Width, 0) - count);
  // Ten control characters and Width 255 leave room for 245 fill characters. A text already over
  // 255 gets none, but is not cut here.
  missing = std::min(missing, kShortStringMax - std::min(S.size(), kShortStringMax));
  if (AtFront) S.insert(0, missing, Ch);
  else S.append(missing, Ch);
}

template <typename TText, typename TChar>
void TrimLeft(TText& S, TChar Ch) {
  size_t i = 0;
  while (i < S.size() && S[i] == Ch) ++i;
  S.erase(0, i);
}

template <typename TText, typename TChar>
void TrimRight(TText& S, TChar Ch) {
  size_t n = S.size();
  while (n > 0 && S[n - 1] == Ch) --n;
  S.resize(n);
}

}  // namespace

int32_t VisibleLengthShort(const std::string& S) { return CountVisible(S); }
int32_t VisibleLengthW(const std::u16string& S) { return CountVisible(S); }

void TruncateToVisibleShort(std::string& S, int32_t N, int32_t& Count) {
  Count = CountVisible(S);
  // Stops as soon as N are left, so "ab\x02c" cut to 2 keeps its \x02. A negative N empties the
  // text and leaves Count at 0.
  while (Count > N && !S.empty()) {
    if (Visible(S.back())) --Count;
    S.pop_back();
  }
}

void PadRightShort(std::string& S, int32_t Width, char Ch) { PadShort(S, Width, Ch, false); }
void PadLeftShort(std::string& S, int32_t Width, char Ch) { PadShort(S, Width, Ch, true); }
void PadRight(std::string& S, int32_t Len, char Ch) { PadByCount(S, Len, Ch, false); }
void PadRightW(std::u16string& S, int32_t Len, char16_t Ch) { PadByCount(S, Len, Ch, false); }
void PadLeft(std::string& S, int32_t Len, char Ch) { PadByCount(S, Len, Ch, true); }
void PadLeftW(std::u16string& S, int32_t Len, char16_t Ch) { PadByCount(S, Len, Ch, true); }
void TrimLeftCharShort(std::string& S, char Ch) { TrimLeft(S, Ch); }
void TrimLeftCharW(std::u16string& S, char16_t Ch) { TrimLeft(S, Ch); }
void TrimRightCharShort(std::string& S, char Ch) { TrimRight(S, Ch); }
void TrimRightChar(std::string& S, char Ch) { TrimRight(S, Ch); }
void TrimRightCharW(std::u16string& S, char16_t Ch) { TrimRight(S, Ch); }
