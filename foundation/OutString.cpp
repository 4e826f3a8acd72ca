/*
 * Keeps one single-byte and one UTF-16 buffer. Each reader prefers the buffer of its own width and
 * otherwise converts what the other reader returns. It turns to the other only when its own buffer
 * is empty and the other is not, so the two cannot call each other without end.
 */
#include "foundation/OutString.h"

#include <algorithm>

#include "platform/classlib/CodePages.h"

namespace {

template <class TText>
void CutAtNull(TText& Text) {
  auto end = Text.find(typename TText::value_type{0});
  if (end != TText::npos) Text.resize(end);
}

}  // namespace

char* TcvOutString::GetBuffer(int32_t N) {
  // Filled with nulls, so a buffer the callee leaves untouched reads as an empty text.
  FAnsiBuffer.assign(std::max(N, 0), '\0');
  return FAnsiBuffer.data();
}

char16_t* TcvOutString::GetWideBuffer(int32_t N) {
  FWideBuffer.assign(std::max(N, 0), u'\0');
  return FWideBuffer.data();
}

std::string TcvOutString::GetAsString() {
  if (!FAnsiBuffer.empty()) {
    CutAtNull(FAnsiBuffer);
    return FAnsiBuffer;
  }
  if (!FWideBuffer.empty()) return WideToAnsi(GetAsWideString());
  return {};
}

std::u16string TcvOutString::GetAsWideString() {
  if (!FWideBuffer.empty()) {
    CutAtNull(FWideBuffer);
    return FWideBuffer;
  }
  if (!FAnsiBuffer.empty()) return AnsiToWide(GetAsString());
  return {};
}
