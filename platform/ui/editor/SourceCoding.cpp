// Source file coding; see SourceCoding.h.
#include "platform/ui/editor/SourceCoding.h"

#include "platform/classlib/CodePages.h"

namespace {

// The length of the well-formed UTF-8 sequence at S[i], or 0 when none
// starts there (overlong forms, surrogates and values past U+10FFFF are
// not well-formed).
size_t Utf8SequenceLength(std::string_view S, size_t i) {
  const uint8_t B = uint8_t(S[i]);
  size_t Len;
  uint32_t Min;
  // C0 and C1 could only start overlong two-byte forms and F5 upwards only values past U+10FFFF,
  // so the lead byte alone rules them out, as it does a stray continuation byte.
  if (B >= 0xC2 && B <= 0xDF) { Len = 2; Min = 0x80; }
  else if (B >= 0xE0 && B <= 0xEF) { Len = 3; Min = 0x800; }
  else if (B >= 0xF0 && B <= 0xF4) { Len = 4; Min = 0x10000; }
  else return 0;
  if (i + Len > S.size()) return 0;
  // The mask keeps the payload bits of the lead byte. For C3 B6, Len is 2, the mask 0x1F and the
  // bits 3; the loop then makes (3 << 6) | 0x36 = 0xF6, the "ö".
  uint32_t Cp = B & (0x7F >> Len);
  for (size_t k = 1; k < Len; ++k) {
    const uint8_t C = uint8_t(S[i + k]);
    if ((C & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (C & 0x3F);
  }
  if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
  return Len;
}

// Valid UTF-8 that holds at least one multi-byte sequence.
bool LooksLikeUtf8(std::string_view S) {
  bool Multi = false;
  for (size_t i = 0; i < S.size();) {
    if (uint8_t(S[i]) < 0x80) { ++i; continue; }
    const size_t Len = Utf8SequenceLength(S, i);
    if (Len == 0) return false;
    Multi = true;
    i += Len;
  }
  // Pure ASCII gives false: both codings read it alike, so WasUtf8 stays false for it.
  return Multi;
}

}  // namespace

TDecodedSource DecodeSourceBytes(std::string_view Bytes) {
  TDecodedSource Result;
  constexpr std::string_view Bom = "\xEF\xBB\xBF";
  // substr stops at the end of Bytes, so a file shorter than the mark simply compares unequal.
  if (Bytes.substr(0, Bom.size()) == Bom) {
    Result.Text = Utf8ToWide(Bytes.substr(Bom.size()));
    Result.WasUtf8 = true;
  } else if (LooksLikeUtf8(Bytes)) {
    Result.Text = Utf8ToWide(Bytes);
    Result.WasUtf8 = true;
  } else {
    Result.Text = AnsiToWide(Bytes);
  }
  return Result;
}

bool EncodeSourceText(std::u16string_view Text, std::string& Bytes, TUnsavableChar& Bad) {
  Bytes.clear();
  Bytes.reserve(Text.size());
  int32_t Line = 1, Column = 1;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t Ch = Text[i];
    const uint8_t B = WideCharToAnsi(Ch);
    // A "?" stands for a character without a byte, so it means failure only where the text itself
    // has no question mark.
    if (B == '?' && Ch != u'?') {
      const bool Pair = Ch >= 0xD800 && Ch <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
                        Text[i + 1] <= 0xDFFF;
      Bad = {std::u16string(Text.substr(i, Pair ? 2 : 1)), Line, Column};
      return false;
    }
    Bytes.push_back(char(B));
    if (Ch == u'\n') {
      ++Line;
      Column = 1;
    } else {
      ++Column;
    }
  }
  return true;
}
