// The lexer of Rich Text Format shared by every reader of RTF: the
// print-out's token reader and the memo's document reader.  It cuts a text
// into groups, control words, control symbols, the mark "\*" of an
// ignorable destination and runs of text, and knows nothing of what the
// words mean.
//
// Two word rules exist.  The print-out's rule reads a control word up to a
// line break, a blank, "\", "{" or "}" (so "\b0x" is one word, and the
// digits are part of its name).  The standard rule reads letters, then an
// optional "-" and digits as the parameter ("\blue0;" is the word "blue"
// with 0, followed by the text ";").  Under both a blank that ends a word
// is consumed.
//
// Text runs hold bytes: "\'hh" gives the byte hh, "\\", "\{" and "\}" give
// the second character.  A "\'" without two hexadecimal digits is dropped
// and what follows is text; one cut by the end of the text ends it.  Line
// breaks are skipped before a token; inside a run the print-out keeps them
// while the standard rule drops them.
//
// Scanning never fails, and every call either consumes text or gives the
// end token, so a loop up to the end token always ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TRtfWordRule : uint8_t { PrintOut, Standard };

enum class TRtfScanKind : uint8_t {
  End,
  GroupOpen,
  GroupClose,
  ControlWord,    // Word (and Param when HasParam)
  ControlSymbol,  // Word holds the one character after "\" (standard rule)
  Ignorable,      // "\*"
  Text,           // Text holds the bytes of the run, never empty
};

struct TRtfScanToken {
  TRtfScanKind Kind = TRtfScanKind::End;
  std::string Word;
  bool HasParam = false;
  int32_t Param = 0;  // clamped to the range of int32_t
  std::string Text;
};

class TRtfScanner {
public:
  explicit TRtfScanner(TRtfWordRule Rule) : FRule(Rule) {}

  // Reads Text (which must outlive the reads) from the 0-based position
  // Pos on.
  void SetText(std::string_view Text, size_t Pos = 0) {
    FText = Text;
    FPos = Pos;
  }
  size_t Position() const { return FPos; }
  void SetPosition(size_t Pos) { FPos = Pos; }
  bool AtEnd() const { return FPos >= FText.size(); }

  // Reads the next token into Token.
  void Next(TRtfScanToken& Token);
  // Passes over Count bytes of binary data; false when the text ends
  // before them (the position is then at the end).
  bool SkipBytes(uint64_t Count);

private:
  char At(size_t P) const { return P < FText.size() ? FText[P] : '\0'; }
  void SkipLineBreaks();
  void ReadControlWord(TRtfScanToken& Token);
  void ReadRun(TRtfScanToken& Token);

  TRtfWordRule FRule;
  std::string_view FText;
  size_t FPos = 0;
};
