// How a source file's bytes become the editor's text and back.  Sources are
// Windows-1252 on disk; a file that starts with the UTF-8 mark, or is valid
// UTF-8 with at least one multi-byte sequence, was saved by another editor
// and is read as UTF-8 (the caller tells the user, and the next save writes
// Windows-1252).  Every other byte string reads as Windows-1252 and writes
// back unchanged, the five unassigned bytes and zero bytes included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TDecodedSource {
  std::u16string Text;
  // Read as UTF-8, not as Windows-1252.
  bool WasUtf8 = false;
};

TDecodedSource DecodeSourceBytes(std::string_view Bytes);

// The first character of a text that has no Windows-1252 byte, with its
// line and column (from 1, columns in characters).
struct TUnsavableChar {
  std::u16string Char;
  int32_t Line = 0;
  int32_t Column = 0;
};

// Text as Windows-1252 bytes; false with Bad set when a character has none.
bool EncodeSourceText(std::u16string_view Text, std::string& Bytes, TUnsavableChar& Bad);
