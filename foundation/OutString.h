// Receives a text that a callee writes into a caller's buffer, as the flat
// engine interface does: the caller asks once with length 0 to learn the
// length needed, takes a buffer of that length, calls again and reads the
// text, cut at its first null character.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/SysUtils.h"

class TcvOutString : public TObject {
public:
  // A single-byte buffer of N characters (a negative N counts as 0) with
  // room for a terminating null after them.
  char* GetBuffer(int32_t N);
  // The same for UTF-16 text.
  char16_t* GetWideBuffer(int32_t N);
  // The single-byte text cut at its first null (the cut is kept); else the
  // wide text converted to single-byte text; else empty.
  std::string GetAsString();
  // The wide text cut at its first null (the cut is kept); else the
  // single-byte text converted to UTF-16; else empty.
  std::u16string GetAsWideString();

private:
  std::string FAnsiBuffer;
  std::u16string FWideBuffer;
};
