/*
 * Appends typed fields to a byte buffer and reads them back through one position. Writes meet in
 * Append, which adds at the end and leaves the position there, so Rewind or SetPosition must come
 * before reading what the same object wrote. Reads of known length meet in Take, which checks the
 * length before moving. Counted reads pass through ReadCount first, so a count the message cannot
 * hold fails before any text is allocated.
 */
#include "access/KdbRemoteFormatter.h"

#include <algorithm>
#include <cstring>

#include "foundation/Memory.h"

void TKdbFormatter::Clear() {
  FBuffer->clear();
  FPosition = 0;
}

void TKdbFormatter::Rewind(int32_t Size) {
  // Cuts off bytes beyond Size; a Size above the present length adds zero bytes, and a negative
  // one empties the buffer.
  FBuffer->resize(size_t(std::max(Size, 0)));
  FPosition = 0;
}

void TKdbFormatter::Append(const void* Data, size_t Count) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  // The test lets an empty view with a null pointer pass through, as WriteStr produces for nil.
  if (Count > 0) FBuffer->insert(FBuffer->end(), bytes, bytes + Count);
  FPosition = Size();
}

void TKdbFormatter::WriteInt16(int16_t Value) {
  uint8_t bytes[2];
  TcvMemory::WriteInt16(bytes, 0, Value);
  Append(bytes, 2);
}

void TKdbFormatter::WriteWord(uint16_t Value) { WriteInt16(int16_t(Value)); }

void TKdbFormatter::WriteInt32(int32_t Value) {
  uint8_t bytes[4];
  TcvMemory::WriteInt32(bytes, 0, Value);
  Append(bytes, 4);
}

void TKdbFormatter::WriteStr(const char* Text) { WriteText(Text ? std::string_view(Text) : std::string_view()); }

void TKdbFormatter::WriteWideStr(const char16_t* Text) {
  WriteWideText(Text ? std::u16string_view(Text) : std::u16string_view());
}

void TKdbFormatter::WriteText(std::string_view Text) { WriteBlock(Text.data(), int32_t(Text.size())); }

void TKdbFormatter::WriteWideText(std::u16string_view Text) {
  // Counts code units, not bytes: 10 units give the count 10 and take 4 + 20 bytes.
  WriteInt32(int32_t(Text.size()));
  for (char16_t ch : Text) WriteWord(uint16_t(ch));
}

void TKdbFormatter::WriteBlock(const void* Data, int32_t Count) {
  // Clamped before the count is written, so the count and the bytes that follow agree.
  Count = std::max(Count, 0);
  WriteInt32(Count);
  Append(Data, size_t(Count));
}

void TKdbFormatter::WriteZStr(std::string_view Text) {
  Append(Text.data(), Text.size());
  // The one byte taken from the empty literal is its ending zero.
  Append("", 1);
}

void TKdbFormatter::WriteBytes(const void* Data, int32_t Count) {
  if (Count > 0) Append(Data, size_t(Count));
}

// The pointer leads into the buffer itself and holds only until the buffer is resized or grows.
const uint8_t* TKdbFormatter::Take(int32_t Count) {
  if (Count < 0 || Count > Left()) throw EKdbFormatError();
  const uint8_t* at = FBuffer->data() + FPosition;
  FPosition += Count;
  return at;
}

int16_t TKdbFormatter::ReadInt16() { return TcvMemory::ReadInt16(Take(2), 0); }

uint16_t TKdbFormatter::ReadWord() { return uint16_t(ReadInt16()); }

int32_t TKdbFormatter::ReadInt32() { return TcvMemory::ReadInt32(Take(4), 0); }

int32_t TKdbFormatter::ReadCount(int32_t Unit) {
  const int32_t start = FPosition;
  const int32_t count = ReadInt32();
  // Dividing what is left avoids the overflow that count * Unit could have. With 3 bytes left and
  // Unit 2, at most 1 item fits, so a count of 2 fails and the position returns to before the
  // count.
  if (count > 0 && count > Left() / Unit) {
    FPosition = start;
    throw EKdbFormatError();
  }
  return std::max(count, 0);
}

void TKdbFormatter::ReadStr(char* Buffer, int32_t Capacity) {
  const std::string text = ReadText();
  const size_t kept = std::min(text.size(), size_t(std::max(Capacity, 0)));
  std::memcpy(Buffer, text.data(), kept);
  // Written even when Capacity is 0 or less, so Buffer needs room for at least one char.
  Buffer[kept] = 0;
}

void TKdbFormatter::ReadWideStr(char16_t* Buffer, int32_t Capacity) {
  const std::u16string text = ReadWideText();
  const size_t kept = std::min(text.size(), size_t(std::max(Capacity, 0)));
  std::copy_n(text.begin(), kept, Buffer);
  Buffer[kept] = 0;
}

int32_t TKdbFormatter::ReadBlock(void* Buffer, int32_t Capacity) {
  // A block has the layout of a counted text, so ReadText consumes it whole whatever Capacity is.
  const std::string block = ReadText();
  const size_t kept = std::min(block.size(), size_t(std::max(Capacity, 0)));
  if (kept > 0) std::memcpy(Buffer, block.data(), kept);
  return int32_t(kept);
}

void TKdbFormatter::ReadBytes(void* Buffer, int32_t Count) {
  if (Count <= 0) return;
  std::memcpy(Buffer, Take(Count), size_t(Count));
}

std::string TKdbFormatter::ReadText() {
  const int32_t count = ReadCount(1);
  const uint8_t* at = Take(count);
  return std::string(reinterpret_cast<const char*>(at), size_t(count));
}

std::u16string TKdbFormatter::ReadWideText() {
  const int32_t count = ReadCount(2);
  const uint8_t* at = Take(count * 2);
  std::u16string text(size_t(count), u'\0');
  for (int32_t i = 0; i < count; ++i) text[size_t(i)] = char16_t(uint16_t(TcvMemory::ReadInt16(at, size_t(i) * 2)));
  return text;
}

std::string TKdbFormatter::ReadZStr() {
  const auto begin = FBuffer->begin() + FPosition;
  const auto end = std::find(begin, FBuffer->end(), uint8_t(0));
  // Thrown before FPosition changes; the + 1 below steps over the zero.
  if (end == FBuffer->end()) throw EKdbFormatError();
  std::string text(begin, end);
  FPosition += int32_t(text.size()) + 1;
  return text;
}
