// The source search; see SourceSearch.h.
#include "platform/ui/editor/SourceSearch.h"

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

bool MatchesAt(std::u16string_view Text, std::u16string_view Pattern, size_t At, const TSourceFindOptions& Options) {
  for (size_t i = 0; i < Pattern.size(); ++i) {
    const char16_t A = Text[At + i], B = Pattern[i];
    if (A == B) continue;
    if (Options.MatchCase || SourceUpperChar(A) != SourceUpperChar(B)) return false;
  }
  if (!Options.WholeWord) return true;
  if (At > 0 && IsSourceWordChar(Text[At - 1])) return false;
  const size_t End = At + Pattern.size();
  return End >= Text.size() || !IsSourceWordChar(Text[End]);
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
  const size_t Last = Text.size() - Pattern.size();
  if (From > Text.size()) From = Text.size();
  if (Options.Down) {
    for (size_t At = From; At <= Last; ++At)
      if (MatchesAt(Text, Pattern, At, Options)) return At;
  } else {
    for (size_t At = std::min(From, Last + 1); At-- > 0;)
      if (MatchesAt(Text, Pattern, At, Options)) return At;
  }
  return std::u16string_view::npos;
}
