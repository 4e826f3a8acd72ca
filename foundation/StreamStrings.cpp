/*
 * Reads and writes texts on a stream in three families: a 2-byte or 4-byte count followed by bytes
 * or 16-bit units, a counted wide text padded to a fixed number of units, and a zero-padded byte
 * field without a count. Writers check the length before they put out anything, so a refused text
 * leaves the stream untouched. The wide readers compare a count with the bytes left before they
 * allocate, and raise EReadError when it cannot be true.
 */
#include "foundation/StreamStrings.h"

#include <algorithm>
#include <vector>

#include "foundation/Memory.h"
#include "platform/classlib/Classes.h"

namespace {

[[noreturn]] void RaiseTooLong(const char* Layout, size_t Length, int64_t Limit) {
  throw EWriteError(Format("Text of %d characters is too long for %s (at most %d)",
                           {static_cast<long long>(Length), Layout, static_cast<long long>(Limit)}));
}

[[noreturn]] void RaiseBadCount(int64_t Count) {
  throw EReadError(Format("Stream read error: invalid text length %d", {static_cast<long long>(Count)}));
}

int64_t Remaining(TStream& Stream) { return Stream.GetSize() - Stream.GetPosition(); }

uint32_t ReadCount(TStream& Stream, int Bytes) {
  uint8_t b[4] = {};
  Stream.ReadBuffer(b, Bytes);
  // The unsigned cast keeps large 2-byte counts positive: bytes FF FF give 65535, not -1.
  return Bytes == 2 ? static_cast<uint16_t>(TcvMemory::ReadInt16(b, 0)) : static_cast<uint32_t>(TcvMemory::ReadInt32(b, 0));
}

void WriteCount(TStream& Stream, uint32_t Count, int Bytes) {
  uint8_t b[4];
  TcvMemory::WriteInt32(b, 0, static_cast<int32_t>(Count));
  // Relies on the low byte coming first: 300 is stored as 2C 01 00 00, and a 2-byte count puts out
  // only 2C 01. Callers have checked the limit, so no set bits are dropped.
  Stream.WriteBuffer(b, Bytes);
}

std::u16string ReadUnits(TStream& Stream, uint32_t Count) {
  // Tested in 64 bits before the allocation, so a corrupt count raises an error instead of asking
  // for gigabytes.
  if (int64_t(Count) * 2 > Remaining(Stream)) RaiseBadCount(Count);
  std::vector<uint8_t> b(size_t(Count) * 2);
  Stream.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  std::u16string r(Count, u'\0');
  for (uint32_t i = 0; i < Count; ++i) r[i] = static_cast<char16_t>(TcvMemory::ReadInt16(b.data(), 2 * size_t(i)));
  return r;
}

void WriteUnits(TStream& Stream, std::u16string_view Text) {
  std::vector<uint8_t> b(Text.size() * 2);
  for (size_t i = 0; i < Text.size(); ++i) TcvMemory::WriteInt16(b.data(), 2 * i, static_cast<int16_t>(Text[i]));
  Stream.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
}

void WriteBytes(TStream& Stream, std::string_view Text, int Bytes, int64_t Limit, const char* Layout) {
  if (static_cast<int64_t>(Text.size()) > Limit) RaiseTooLong(Layout, Text.size(), Limit);
  WriteCount(Stream, static_cast<uint32_t>(Text.size()), Bytes);
  Stream.WriteBuffer(Text.data(), static_cast<int32_t>(Text.size()));
}

void WriteWide(TStream& Stream, std::u16string_view Text, int Bytes, int64_t Limit, const char* Layout) {
  if (static_cast<int64_t>(Text.size()) > Limit) RaiseTooLong(Layout, Text.size(), Limit);
  WriteCount(Stream, static_cast<uint32_t>(Text.size()), Bytes);
  WriteUnits(Stream, Text);
}

constexpr int64_t kMax16 = 65535;
constexpr int64_t kMaxStreamBytes = INT32_MAX;

}  // namespace

std::string ReadStr16(TStream& Stream) {
  uint32_t n = ReadCount(Stream, 2);
  std::string r(n, '\0');
  Stream.ReadBuffer(r.data(), static_cast<int32_t>(n));
  return r;
}

void WriteStr16(TStream& Stream, std::string_view Text) { WriteBytes(Stream, Text, 2, kMax16, "Str16"); }

void WriteStr32(TStream& Stream, std::string_view Text) { WriteBytes(Stream, Text, 4, kMaxStreamBytes, "Str32"); }

std::u16string ReadStr16W(TStream& Stream) { return ReadUnits(Stream, ReadCount(Stream, 2)); }

void WriteStr16W(TStream& Stream, std::u16string_view Text) { WriteWide(Stream, Text, 2, kMax16, "Str16W"); }

std::u16string ReadStr32W(TStream& Stream) {
  int32_t n = static_cast<int32_t>(ReadCount(Stream, 4));
  // The count is taken as signed here; a negative one reads as the empty text, with nothing
  // consumed after it.
  return n <= 0 ? std::u16string() : ReadUnits(Stream, static_cast<uint32_t>(n));
}

void WriteStr32W(TStream& Stream, std::u16string_view Text) {
  // Half the byte limit, because each unit takes two bytes and the total must fit the int32_t size
  // passed to WriteBuffer.
  WriteWide(Stream, Text, 4, kMaxStreamBytes / 2, "Str32W");
}

std::u16string ReadFixedStrW(TStream& Stream, int32_t F) {
  uint32_t n = ReadCount(Stream, 2);
  if (int64_t(n) > F) RaiseBadCount(n);
  std::u16string r = ReadUnits(Stream, n);
  // The unused units, in bytes: a text of 3 in a field of 10 skips 14 bytes.
  int64_t padding = 2 * (int64_t(F) - n);
  if (padding > Remaining(Stream)) RaiseBadCount(F);
  Stream.Seek(padding, TSeekOrigin::soCurrent);
  return r;
}

void WriteFixedStrW(TStream& Stream, std::u16string_view Text, int32_t F) {
  if (F < 0 || static_cast<int64_t>(Text.size()) > F) RaiseTooLong("FixedStrW", Text.size(), F);
  WriteStr16W(Stream, Text);
  static constexpr uint8_t kZeros[4096] = {};
  // A field of 5000 units with a text of 1000 leaves 8000 zero bytes, written as 4096 and 3904.
  for (int64_t left = 2 * (int64_t(F) - static_cast<int64_t>(Text.size())); left > 0; left -= sizeof kZeros)
    Stream.WriteBuffer(kZeros, static_cast<int32_t>(std::min<int64_t>(left, sizeof kZeros)));
}

std::string ReadFixedString(TStream& Stream, int32_t Size) {
  if (Size <= 0) return {};
  if (Size > Remaining(Stream)) RaiseBadCount(Size);
  std::string field(size_t(Size), '\0');
  Stream.ReadBuffer(field.data(), Size);
  // The last byte is never text: find gives npos without a zero, and a 4-byte "abcd" is read as
  // "abc".
  const size_t end = std::min(field.find('\0'), size_t(Size) - 1);
  field.resize(end);
  return field;
}

void WriteFixedString(TStream& Stream, std::string_view Text, int32_t Size) {
  // Text must leave room for one zero and hold none itself, since the reader stops at the first.
  if (Size <= 0 || static_cast<int64_t>(Text.size()) >= Size || Text.find('\0') != std::string_view::npos)
    RaiseTooLong("FixedString", Text.size(), int64_t(Size) - 1);
  std::string field(size_t(Size), '\0');
  field.replace(0, Text.size(), Text);
  Stream.WriteBuffer(field.data(), Size);
}
