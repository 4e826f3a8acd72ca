// The reader of Rich Text memos: cuts an RTF text into the few tokens the
// print-out can render (groups, bold and italic switches, paragraph ends
// and runs of text) and hands every other control word over as an unknown
// one.  A renderer skips what stands in nested groups by counting the
// group tokens, so font, colour and style tables vanish.
//
// Reading never fails: a text that ends inside a control word, an
// ignorable destination or an open group gives the end token, and a
// damaged escape is dropped.  Every call either consumes text or gives
// the end token, so a loop up to the end token always ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

enum TRtfTokenKind : uint8_t {
  RtfTokenEnd = 0,
  RtfTokenUnknown = 1,  // a control word not rendered, or an ignorable destination
  RtfTokenGroupOpen = 2,
  RtfTokenGroupClose = 3,
  RtfTokenParagraph = 4,
  RtfTokenText = 5,
  RtfTokenItalicOn = 6,
  RtfTokenItalicOff = 7,
  RtfTokenBoldOn = 8,
  RtfTokenBoldOff = 9,
};

// True when Text begins with "{\rtf" (so has at least 5 characters).
bool IsRtf(std::string_view Text);

class TcvRTFFormatter {
public:
  TcvRTFFormatter() { Reset(); }

  // Takes Text (single-byte); the read position stays until Reset.
  void SetText(std::string Text) { FText = std::move(Text); }
  // Reads from behind the document's opening "{" again: position 2, kind
  // unknown, empty token text.
  void Reset();
  // Reads the next token into Kind and Token.
  void NextToken();

  TRtfTokenKind Kind() const { return FKind; }
  // The run's characters, the control word without "\", or the brace.
  const std::string& Token() const { return FToken; }
  // The 1-based read position.
  size_t Position() const { return FPos; }

private:
  // The character at the 1-based position P, 0 past the end.
  char At(size_t P) const { return P >= 1 && P <= FText.size() ? FText[P - 1] : '\0'; }
  bool AtEnd() const { return FPos > FText.size(); }
  void SkipLineBreaks();
  // Reads one token through the scanner's print-out rule; true when it was
  // the mark "\*" of an ignorable destination (kind unknown), which the
  // caller skips.
  bool ReadToken();
  void SkipDestination();

  std::string FText;
  size_t FPos = 2;
  TRtfTokenKind FKind = RtfTokenUnknown;
  std::string FToken;
};
