// The source search; see SourceSearch.h.
#include "platform/ui/editor/SourceSearch.h"

#include <algorithm>

#include "platform/classlib/CodePages.h"

namespace {

// Lower-case letters of Windows-1252 whose upper case is another byte.
uint8_t AnsiUpper(uint8_t B) {
  if (B >= 'a' && B <= 'z') return B - 0x20;
  if (B >= 0xE0 && B <= 0xFE && B != 0xF7) return B - 0x20;
  switch (B) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return B;
  }
}

bool IsAnsiLetter(uint8_t B) {
  if ((B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z')) return true;
  if (B >= 0xC0) return B != 0xD7 && B != 0xF7;
  switch (B) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return true;
    default:
      return false;
  }
}

// The Windows-1252 byte of Ch, or 0 when it has none.
uint8_t AnsiByte(char16_t Ch) {
  const uint8_t B = WideCharToAnsi(Ch);
  return (B == '?' && Ch != u'?') ? 0 : B;
}

// The upper case of the first 256 characters, where nearly all of a
// source text lies; the search looks them up instead of converting each
// character to its Windows-1252 byte.
struct TUpperTable {
  char16_t Map[256];
  TUpperTable() {
    for (char16_t Ch = 0; Ch < 256; ++Ch) Map[Ch] = SourceUpperChar(Ch);
  }
  char16_t operator()(char16_t Ch) const { return Ch < 256 ? Map[Ch] : SourceUpperChar(Ch); }
};

const TUpperTable& UpperTable() {
  static const TUpperTable Table;
  return Table;
}

bool IsWordEdge(std::u16string_view Text, size_t At, size_t Length) {
  if (At > 0 && IsSourceWordChar(Text[At - 1])) return false;
  const size_t End = At + Length;
  return End >= Text.size() || !IsSourceWordChar(Text[End]);
}

// Searches with the characters folded by Fold, the pattern folded before.
template <typename TFold>
size_t Find(std::u16string_view Text, std::u16string_view Pattern, const TSourceFindOptions& Options, size_t From,
            TFold Fold) {
  const size_t Last = Text.size() - Pattern.size();
  const char16_t First = Pattern[0];
  const auto MatchesAt = [&](size_t At) {
    if (Fold(Text[At]) != First) return false;
    for (size_t i = 1; i < Pattern.size(); ++i)
      if (Fold(Text[At + i]) != Pattern[i]) return false;
    return !Options.WholeWord || IsWordEdge(Text, At, Pattern.size());
  };
  if (Options.Down) {
    for (size_t At = From; At <= Last; ++At)
      if (MatchesAt(At)) return At;
  } else {
    for (size_t At = std::min(From, Last + 1); At-- > 0;)
      if (MatchesAt(At)) return At;
  }
  return std::u16string_view::npos;
}

}  // namespace

bool IsSourceWordChar(char16_t Ch) {
  if (Ch == u'_' || (Ch >= u'0' && Ch <= u'9')) return true;
  const uint8_t B = AnsiByte(Ch);
  return B != 0 && IsAnsiLetter(B);
}

char16_t SourceUpperChar(char16_t Ch) {
  const uint8_t B = AnsiByte(Ch);
  if (B == 0) return Ch;
  const uint8_t U = AnsiUpper(B);
  return U == B ? Ch : AnsiCharToWide(U);
}

size_t SourceFindText(std::u16string_view Text, std::u16string_view Pattern, const TSourceFindOptions& Options,
                      size_t From) {
  if (Pattern.empty() || Pattern.size() > Text.size()) return std::u16string_view::npos;
  if (From > Text.size()) From = Text.size();
  if (Options.MatchCase) return Find(Text, Pattern, Options, From, [](char16_t Ch) { return Ch; });
  const TUpperTable& upper = UpperTable();
  std::u16string folded(Pattern);
  for (char16_t& Ch : folded) Ch = upper(Ch);
  return Find(Text, folded, Options, From, upper);
}
