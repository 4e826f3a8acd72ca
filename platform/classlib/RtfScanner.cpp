#include "platform/classlib/RtfScanner.h"

namespace {

// The value of a hexadecimal digit in either case, -1 for any other
// character.
int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool IsLineBreak(char C) { return C == '\r' || C == '\n'; }
bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool EndsPrintOutWord(char C) { return IsLineBreak(C) || C == ' ' || C == '\\' || C == '{' || C == '}'; }

}  // namespace

void TRtfScanner::SkipLineBreaks() {
  while (!AtEnd() && IsLineBreak(At(FPos))) ++FPos;
}

void TRtfScanner::Next(TRtfScanToken& Token) {
  Token.Word.clear();
  Token.Text.clear();
  Token.HasParam = false;
  Token.Param = 0;
  // A run can come out empty after a dropped escape; read on then.
  for (;;) {
    SkipLineBreaks();
    if (AtEnd()) {
      Token.Kind = TRtfScanKind::End;
      return;
    }
    const char c = At(FPos);
    if (c == '{' || c == '}') {
      Token.Kind = c == '{' ? TRtfScanKind::GroupOpen : TRtfScanKind::GroupClose;
      ++FPos;
      return;
    }
    if (c == '\\' && FPos + 1 < FText.size()) {
      const char next = At(FPos + 1);
      if (next == '*') {
        FPos += 2;
        Token.Kind = TRtfScanKind::Ignorable;
        return;
      }
      if (next != '\'' && next != '\\' && next != '{' && next != '}') {
        if (FRule == TRtfWordRule::Standard && !IsLetter(next)) {
          Token.Kind = TRtfScanKind::ControlSymbol;
          Token.Word.assign(1, next);
          FPos += 2;
          return;
        }
        ReadControlWord(Token);
        return;
      }
    }
    ReadRun(Token);
    if (!Token.Text.empty()) return;
  }
}

bool TRtfScanner::SkipBytes(uint64_t Count) {
  if (FPos >= FText.size() || Count > FText.size() - FPos) {
    if (Count == 0) return true;
    FPos = FText.size();
    return false;
  }
  FPos += static_cast<size_t>(Count);
  return true;
}

void TRtfScanner::ReadControlWord(TRtfScanToken& Token) {
  Token.Kind = TRtfScanKind::ControlWord;
  ++FPos;  // the backslash
  if (FRule == TRtfWordRule::PrintOut) {
    Token.Word.assign(1, At(FPos));
    ++FPos;
    while (!AtEnd() && !EndsPrintOutWord(At(FPos))) Token.Word += At(FPos++);
  } else {
    while (!AtEnd() && IsLetter(At(FPos))) Token.Word += At(FPos++);
    const bool negative = At(FPos) == '-' && IsDigit(At(FPos + 1));
    if (negative || IsDigit(At(FPos))) {
      if (negative) ++FPos;
      // Digits beyond the range still belong to the word; the value stops
      // at the range's end.
      int64_t value = 0;
      while (!AtEnd() && IsDigit(At(FPos))) {
        if (value <= INT32_MAX) value = value * 10 + (At(FPos) - '0');
        ++FPos;
      }
      if (negative) value = -value;
      Token.HasParam = true;
      Token.Param = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
    }
  }
  if (At(FPos) == ' ') ++FPos;
}

void TRtfScanner::ReadRun(TRtfScanToken& Token) {
  Token.Kind = TRtfScanKind::Text;
  while (!AtEnd()) {
    const char c = At(FPos);
    if (c == '{' || c == '}') break;
    if (FRule == TRtfWordRule::Standard && IsLineBreak(c)) {
      ++FPos;
      continue;
    }
    if (c == '\\') {
      if (FPos + 1 == FText.size()) {
        // A backslash closing the text escapes nothing: the text ends.
        ++FPos;
        break;
      }
      const char next = At(FPos + 1);
      if (next == '\'') {
        if (FText.size() - FPos < 4) {
          // Fewer than two digits left: the escape and the run end here.
          FPos = FText.size();
          break;
        }
        const int high = HexDigitValue(At(FPos + 2));
        const int low = HexDigitValue(At(FPos + 3));
        if (high < 0 || low < 0) {
          // Not a character: the escape is dropped, what follows is text.
          FPos += 2;
          continue;
        }
        Token.Text += static_cast<char>(high * 16 + low);
        FPos += 4;
        continue;
      }
      if (next == '\\' || next == '{' || next == '}') {
        Token.Text += next;
        FPos += 2;
        continue;
      }
      break;
    }
    Token.Text += c;
    ++FPos;
  }
}
