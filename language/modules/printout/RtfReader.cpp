#include "language/modules/printout/RtfReader.h"

#include <algorithm>
#include <array>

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

// The value of a hexadecimal digit in either case, -1 for any other
// character.
int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool EndsControlWord(char C) { return C == '\r' || C == '\n' || C == ' ' || C == '\\' || C == '{' || C == '}'; }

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
  FToken.clear();
  // A run can come out empty after a dropped escape; read on then.
  for (;;) {
    SkipLineBreaks();
    if (AtEnd()) {
      FKind = RtfTokenEnd;
      return false;
    }
    const char c = At(FPos);
    if (c == '{' || c == '}') {
      FKind = c == '{' ? RtfTokenGroupOpen : RtfTokenGroupClose;
      FToken.assign(1, c);
      ++FPos;
      return false;
    }
    if (c == '\\' && FPos < FText.size()) {
      const char next = At(FPos + 1);
      if (next == '*') {
        FPos += 2;
        FKind = RtfTokenUnknown;
        FToken = "*";
        return true;
      }
      if (next != '\'' && next != '\\' && next != '{' && next != '}') {
        ReadControlWord();
        return false;
      }
    }
    ReadRun();
    if (FKind != RtfTokenText || !FToken.empty()) return false;
  }
}

void TcvRTFFormatter::ReadControlWord() {
  ++FPos;  // the backslash
  FToken.assign(1, At(FPos));
  ++FPos;
  while (!AtEnd() && !EndsControlWord(At(FPos))) {
    FToken += At(FPos);
    ++FPos;
  }
  if (At(FPos) == ' ') ++FPos;
  FKind = ControlWordKind(FToken);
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
  FToken = "*";
}

void TcvRTFFormatter::ReadRun() {
  FKind = RtfTokenText;
  while (!AtEnd()) {
    const char c = At(FPos);
    if (c == '{' || c == '}') break;
    if (c == '\\') {
      if (FPos == FText.size()) {
        // A backslash closing the text escapes nothing: the text ends.
        ++FPos;
        break;
      }
      const char next = At(FPos + 1);
      if (next == '\'') {
        if (FText.size() - FPos < 3) {
          // Fewer than two digits left: the escape and the run end here.
          FPos = FText.size() + 1;
          break;
        }
        const int high = HexDigitValue(At(FPos + 2));
        const int low = HexDigitValue(At(FPos + 3));
        if (high < 0 || low < 0) {
          // Not a character: the escape is dropped, what follows is text.
          FPos += 2;
          continue;
        }
        FToken += static_cast<char>(high * 16 + low);
        FPos += 4;
        continue;
      }
      if (next == '\\' || next == '{' || next == '}') {
        FToken += next;
        FPos += 2;
        continue;
      }
      break;
    }
    FToken += c;
    ++FPos;
  }
  if (FToken.empty() && AtEnd()) FKind = RtfTokenEnd;
}
