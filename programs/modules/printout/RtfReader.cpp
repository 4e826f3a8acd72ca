#include "programs/modules/printout/RtfReader.h"

#include <algorithm>
#include <array>

#include "platform/classlib/RtfScanner.h"

namespace {

struct TControlWord {
  std::string_view Name;
  TRtfTokenKind Kind;
};

// Sorted by name in byte order for the binary search.  The parameter
// digits belong to the word: "b0" is a word of its own, "fs20" unknown.
constexpr std::array<TControlWord, 5> ControlWords = {{
    {"b", RtfTokenBoldOn},
    {"b0", RtfTokenBoldOff},
    {"i", RtfTokenItalicOn},
    {"i0", RtfTokenItalicOff},
    {"par", RtfTokenParagraph},
}};

TRtfTokenKind ControlWordKind(std::string_view Word) {
  auto found = std::lower_bound(ControlWords.begin(), ControlWords.end(), Word,
                                [](const TControlWord& Entry, std::string_view Name) { return Entry.Name < Name; });
  return found != ControlWords.end() && found->Name == Word ? found->Kind : RtfTokenUnknown;
}

}  // namespace

bool IsRtf(std::string_view Text) { return Text.size() >= 5 && Text.starts_with("{\\rtf"); }

void TcvRTFFormatter::Reset() {
  FPos = 2;
  FKind = RtfTokenUnknown;
  FToken.clear();
}

void TcvRTFFormatter::NextToken() {
  if (ReadToken()) SkipDestination();
}

void TcvRTFFormatter::SkipLineBreaks() {
  while (!AtEnd() && (At(FPos) == '\r' || At(FPos) == '\n')) ++FPos;
}

bool TcvRTFFormatter::ReadToken() {
  TRtfScanner scanner(TRtfWordRule::PrintOut);
  scanner.SetText(FText, FPos - 1);
  TRtfScanToken token;
  scanner.Next(token);
  FPos = scanner.Position() + 1;
  FToken.clear();
  switch (token.Kind) {
    case TRtfScanKind::End:
      FKind = RtfTokenEnd;
      return false;
    case TRtfScanKind::GroupOpen:
      FKind = RtfTokenGroupOpen;
      FToken.assign(1, '{');
      return false;
    case TRtfScanKind::GroupClose:
      FKind = RtfTokenGroupClose;
      FToken.assign(1, '}');
      return false;
    case TRtfScanKind::Ignorable:
      FKind = RtfTokenUnknown;
      FToken.assign(1, '*');
      return true;
    case TRtfScanKind::ControlWord:
    case TRtfScanKind::ControlSymbol:
      FToken = std::move(token.Word);
      FKind = ControlWordKind(FToken);
      return false;
    case TRtfScanKind::Text:
      FToken = std::move(token.Text);
      FKind = RtfTokenText;
      return false;
  }
  return false;
}

// Skips an ignorable destination up to the end of the group it stands in,
// groups nested in it included.  The closing brace of that group is left
// for the next call, so a reader counting the group tokens stays in step.
void TcvRTFFormatter::SkipDestination() {
  int64_t depth = 0;
  for (;;) {
    SkipLineBreaks();
    if (AtEnd()) {
      FKind = RtfTokenEnd;
      FToken.clear();
      return;
    }
    if (depth == 0 && At(FPos) == '}') break;
    ReadToken();
    if (FKind == RtfTokenGroupOpen) ++depth;
    if (FKind == RtfTokenGroupClose) --depth;
    if (FKind == RtfTokenEnd) return;
  }
  FKind = RtfTokenUnknown;
  FToken.assign(1, '*');
}
