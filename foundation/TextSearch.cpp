/*
 * Finds, counts and replaces characters, and swaps the two parts of a text around its first caret.
 * Shared templates do the searching and swapping for single-byte and UTF-16 text, and the exported
 * functions are thin calls to them. Inside, offsets are 0-based; they turn into 1-based positions
 * only on return, which frees 0 to mean "not found".
 */
#include "foundation/TextSearch.h"

#include <algorithm>

#include "foundation/WShortStr.h"

namespace {

template <typename TChar>
int32_t FindFrom(TChar Ch, std::basic_string_view<TChar> S, int32_t Start) {
  // Clamped before the cast, since a negative Start would turn into a huge unsigned offset. Start
  // 3 in "abcb" becomes offset 2, finds the b at offset 3 and returns 4.
  size_t from = Start < 1 ? 0 : static_cast<size_t>(Start) - 1;
  size_t p = S.find(Ch, from);
  return p == S.npos ? 0 : static_cast<int32_t>(p + 1);
}

template <typename TChar>
int32_t FindOrEnd(TChar Ch, std::basic_string_view<TChar> S, int32_t Start) {
  int32_t p = FindFrom(Ch, S, Start);
  return p ? p : static_cast<int32_t>(S.size()) + 1;
}

template <typename TText, typename TChar>
void ReplaceEvery(TText& S, TChar Old, TChar New) {
  std::replace(S.begin(), S.end(), Old, New);
}

template <typename TText>
void SwapCarets(TText& S) {
  // Only the first caret divides the text, so "a^b^c" becomes "b^c^a" and a second swap does not
  // restore it.
  size_t p = S.find('^');
  if (p == TText::npos) return;
  S = S.substr(p + 1) + S[p] + S.substr(0, p);
}

}  // namespace

int32_t CharPosFrom(char Ch, std::string_view S, int32_t Start) { return FindFrom(Ch, S, Start); }
int32_t CharPosFromW(char16_t Ch, std::u16string_view S, int32_t Start) { return FindFrom(Ch, S, Start); }
int32_t DotPosFrom(std::string_view S, int32_t Start) { return FindFrom('.', S, Start); }
int32_t CharPosOrEnd(char Ch, std::string_view S, int32_t Start) { return FindOrEnd(Ch, S, Start); }
int32_t CharPosOrEndW(char16_t Ch, std::u16string_view S, int32_t Start) { return FindOrEnd(Ch, S, Start); }

int32_t StrPosFrom(std::string_view Sub, std::string_view S, int32_t Offset) {
  size_t from = Offset < 1 ? 0 : static_cast<size_t>(Offset) - 1;
  if (from > S.size()) return 0;
  size_t p = S.find(Sub, from);
  return p == S.npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t LastCharPos(char Ch, std::string_view S) {
  size_t p = S.rfind(Ch);
  return p == S.npos ? 0 : static_cast<int32_t>(p + 1);
}

bool CharInShortStr20(char Ch, std::string_view S) { return S.substr(0, 20).find(Ch) != S.npos; }

int32_t CountChar(char Ch, std::string_view S) { return static_cast<int32_t>(std::count(S.begin(), S.end(), Ch)); }

void ReplaceCharShort(std::string& S, char Old, char New) { ReplaceEvery(S, Old, New); }
void ReplaceChar(std::string& S, char Old, char New) { ReplaceEvery(S, Old, New); }
std::string WithCharReplaced(std::string S, char Old, char New) {
  ReplaceEvery(S, Old, New);
  return S;
}
void ReplaceCharW(std::u16string& S, char16_t Old, char16_t New) { ReplaceEvery(S, Old, New); }

void ReplaceAllW(std::u16string& S, std::u16string_view Old, std::u16string_view New) {
  // An empty Old would match at the same offset again and again, and the loop would not end.
  if (Old.empty()) return;
  std::u16string r;
  size_t from = 0;
  for (size_t p = S.find(Old); p != S.npos; p = S.find(Old, from)) {
    r.append(S, from, p - from);
    r.append(New);
    from = p + Old.size();
  }
  r.append(S, from);
  // S changes only here, so Old and New may be views into S during the loop.
  S = std::move(r);
}

void SwapCaretParts(std::string& S) { SwapCarets(S); }
void SwapCaretPartsW(std::u16string& S) { SwapCarets(S); }

void SwapCaretPartsShort(std::string& S, int32_t MaxLen) {
  // The swap comes before the cut: "Meier^Hans" with 6 gives "Hans^M".
  SwapCarets(S);
  if (S.size() > static_cast<size_t>(std::max(MaxLen, 0))) S.resize(std::max(MaxLen, 0));
}

void SwapCaretPartsWShort(TKdbWShortStr& S) {
  std::u16string text = WShortStrToWideStr(S);
  SwapCarets(text);
  // The swap keeps the length, so only units within the present count are written.
  for (size_t i = 0; i < text.size(); ++i) S.SetUnit(static_cast<uint32_t>(i), text[i]);
}
