/*
 * Converts values to and from little-endian bytes at any offset of a raw block, and wraps the C
 * heap. Integers and doubles pass through ReadLE and WriteLE, which handle one byte at a time, so
 * neither the alignment of the address nor the machine's byte order matters. The writers of
 * counted text take their count from CutTo, store it as the prefix and place the characters behind
 * it.
 */
#include "foundation/Memory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/Precondition.h"
#include "platform/classlib/SysUtils.h"

namespace {

const uint8_t* At(const void* Buffer, size_t Offset) { return static_cast<const uint8_t*>(Buffer) + Offset; }
uint8_t* At(void* Buffer, size_t Offset) { return static_cast<uint8_t*>(Buffer) + Offset; }

// Starts at the highest byte and shifts: bytes 34 12 give 0x12, then 0x1234. The result is not
// sign-extended; signed readers get the sign by casting to their own width, so FF FF becomes
// 0xFFFF and then -1 as int16_t.
uint64_t ReadLE(const void* Buffer, size_t Offset, int Bytes) {
  const uint8_t* p = At(Buffer, Offset);
  uint64_t v = 0;
  for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Bits above the requested bytes are dropped. Signed callers cast to the unsigned type of the same
// width first.
void WriteLE(void* Buffer, size_t Offset, uint64_t Value, int Bytes) {
  uint8_t* p = At(Buffer, Offset);
  for (int i = 0; i < Bytes; ++i) {
    p[i] = static_cast<uint8_t>(Value);
    Value >>= 8;
  }
}

// The smallest of Length, MaxLen and Limit, where a negative MaxLen does not count. Length 300
// with Limit 255 gives 255 for MaxLen -1 and 10 for MaxLen 10.
size_t CutTo(size_t Length, int32_t MaxLen, size_t Limit) {
  size_t n = Length;
  if (MaxLen >= 0 && n > static_cast<size_t>(MaxLen)) n = MaxLen;
  return n < Limit ? n : Limit;
}

}  // namespace

void* TcvMemory::Alloc(size_t Size, bool ZeroFill) {
  // A size of 0 asks for one byte, because malloc and calloc may answer 0 with null, which would
  // look like a lack of memory.
  void* p = ZeroFill ? std::calloc(Size ? Size : 1, 1) : std::malloc(Size ? Size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void TcvMemory::Realloc(void*& Block, size_t NewSize) {
  void* p = std::realloc(Block, NewSize ? NewSize : 1);
  if (!p) throw std::bad_alloc();
  // Assigned only after success, so when bad_alloc is raised the caller still owns the old block.
  // Bytes added by growth are not initialised.
  Block = p;
}

void TcvMemory::Dispose(void* Block) { std::free(Block); }

void TcvMemory::Copy(const void* Source, size_t SourceOffset, void* Dest, size_t DestOffset, size_t Count) {
  // The test for 0 lets an empty text with a null data pointer through, which memmove does not
  // allow even for no bytes.
  if (Count) std::memmove(At(Dest, DestOffset), At(Source, SourceOffset), Count);
}

void TcvMemory::CopyFromStr(std::string_view Text, size_t TextOffset, void* Dest, size_t DestOffset,
                            size_t Count) {
  // Comparing Count with the rest avoids a sum that could wrap. For a text of 10 bytes and offset
  // 8, a Count of 2 passes and 3 fails.
  CheckPrecondition(TextOffset <= Text.size() && Count <= Text.size() - TextOffset,
                    "CopyFromStr: bytes outside the text");
  Copy(Text.data(), TextOffset, Dest, DestOffset, Count);
}

uint8_t TcvMemory::ReadInt8(const void* Buffer, size_t Offset) { return *At(Buffer, Offset); }
uint8_t TcvMemory::ReadUInt8(const void* Buffer, size_t Offset) { return *At(Buffer, Offset); }

int16_t TcvMemory::ReadInt16(const void* Buffer, size_t Offset) {
  return static_cast<int16_t>(ReadLE(Buffer, Offset, 2));
}

int32_t TcvMemory::ReadInt32(const void* Buffer, size_t Offset) {
  return static_cast<int32_t>(ReadLE(Buffer, Offset, 4));
}

int64_t TcvMemory::ReadInt64(const void* Buffer, size_t Offset) {
  return static_cast<int64_t>(ReadLE(Buffer, Offset, 8));
}

double TcvMemory::ReadDouble(const void* Buffer, size_t Offset) {
  uint64_t bits = ReadLE(Buffer, Offset, 8);
  double v;
  // Copies the bit pattern; reading it through a cast pointer would break the aliasing rules.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double TcvMemory::ReadReal48(const void* Buffer, size_t Offset) {
  const uint8_t* p = At(Buffer, Offset);
  if (p[0] == 0) return 0.0;
  // The mask removes the sign, which shares byte 5 with the top mantissa bits. Bytes 82 00 00 00
  // 00 C0 give mantissa 2^38, a fraction of 0.5, so 1.5 * 2^(130 - 129) = 3, and the sign bit
  // makes it -3.
  uint64_t mantissa = ReadLE(Buffer, Offset + 1, 5) & ((uint64_t(1) << 39) - 1);
  double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa), -39), p[0] - 129);
  return (p[5] & 0x80) ? -v : v;
}

TGUID TcvMemory::ReadGuid(const void* Buffer, size_t Offset) {
  TGUID g;
  std::memcpy(g.Bytes.data(), At(Buffer, Offset), g.Bytes.size());
  return g;
}

std::string TcvMemory::ReadStr8(const void* Buffer, size_t Offset) {
  const uint8_t* p = At(Buffer, Offset);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

std::string TcvMemory::ReadStr16(const void* Buffer, size_t Offset) {
  int16_t n = ReadInt16(Buffer, Offset);
  if (n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(At(Buffer, Offset + 2)), n);
}

std::u16string TcvMemory::ReadStr16W(const void* Buffer, size_t Offset) {
  int16_t n = ReadInt16(Buffer, Offset);
  std::u16string r;
  // Each unit is put together from bytes because its address may be odd. A length of 0 or less
  // runs no round.
  for (int i = 0; i < n; ++i) r.push_back(static_cast<char16_t>(ReadLE(Buffer, Offset + 2 + 2 * i, 2)));
  return r;
}

std::string TcvMemory::ReadZStr(const void* Buffer, size_t Offset) {
  return std::string(reinterpret_cast<const char*>(At(Buffer, Offset)));
}

std::u16string TcvMemory::ReadZStrW(const void* Buffer, size_t Offset) {
  std::u16string r;
  // Only a unit with both bytes 0 ends the text, so the buffer must contain one.
  for (size_t i = Offset;; i += 2) {
    char16_t c = static_cast<char16_t>(ReadLE(Buffer, i, 2));
    if (c == 0) return r;
    r.push_back(c);
  }
}

void TcvMemory::WriteInt8(void* Buffer, size_t Offset, int8_t Value) {
  *At(Buffer, Offset) = static_cast<uint8_t>(Value);
}

void TcvMemory::WriteUInt8(void* Buffer, size_t Offset, uint8_t Value) { *At(Buffer, Offset) = Value; }

void TcvMemory::WriteInt16(void* Buffer, size_t Offset, int16_t Value) {
  WriteLE(Buffer, Offset, static_cast<uint16_t>(Value), 2);
}

void TcvMemory::WriteInt32(void* Buffer, size_t Offset, int32_t Value) {
  WriteLE(Buffer, Offset, static_cast<uint32_t>(Value), 4);
}

void TcvMemory::WriteInt64(void* Buffer, size_t Offset, int64_t Value) {
  WriteLE(Buffer, Offset, static_cast<uint64_t>(Value), 8);
}

void TcvMemory::WriteDouble(void* Buffer, size_t Offset, double Value) {
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  WriteLE(Buffer, Offset, bits, 8);
}

void TcvMemory::WriteReal48(void* Buffer, size_t Offset, double Value) {
  if (!std::isfinite(Value)) throw EConvertError(std::string("Invalid floating point value for a 6-byte real"));
  uint8_t* p = At(Buffer, Offset);
  // Cleared first, so the early returns for zero and for tiny values leave the encoding of 0.
  std::memset(p, 0, 6);
  if (Value == 0) return;
  int exponent;
  double m = std::frexp(std::fabs(Value), &exponent);  // |Value| = m * 2^exponent, 0.5 <= m < 1
  // |Value| = (1 + f / 2^39) * 2^(e - 129) with e = exponent + 128.
  int e = exponent + 128;
  // For 5.0, frexp gives 0.625 and 3, so e is 131 and f is 0.25 * 2^39 = 2^37; the bytes are 83 00
  // 00 00 00 20.
  uint64_t f = static_cast<uint64_t>(std::nearbyint(std::ldexp(2 * m - 1, 39)));
  // Rounding can carry f to 2^39, which would land in the sign bit. The carry goes into the
  // exponent instead, and the range tests come after it because it can lift 255 to 256.
  if (f == (uint64_t(1) << 39)) {
    f = 0;
    ++e;
  }
  if (e > 255) throw EConvertError(std::string("Floating point overflow in a 6-byte real"));
  if (e < 1) return;
  p[0] = static_cast<uint8_t>(e);
  WriteLE(Buffer, Offset + 1, f, 5);
  // Set last, since WriteLE overwrites the whole of byte 5.
  if (Value < 0) p[5] |= 0x80;
}

void TcvMemory::WriteGuid(void* Buffer, size_t Offset, const TGUID& Value) {
  std::memcpy(At(Buffer, Offset), Value.Bytes.data(), Value.Bytes.size());
}

void TcvMemory::WriteStr8(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text) {
  // The prefix is a single byte: 300 characters without a MaxLen are stored as count 255 and the
  // first 255 characters.
  size_t n = CutTo(Text.size(), MaxLen < 0 ? 255 : MaxLen, 255);
  *At(Buffer, Offset) = static_cast<uint8_t>(n);
  Copy(Text.data(), 0, Buffer, Offset + 1, n);
}

void TcvMemory::WriteStr16(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text) {
  size_t n = CutTo(Text.size(), MaxLen, 65535);
  WriteLE(Buffer, Offset, n, 2);
  Copy(Text.data(), 0, Buffer, Offset + 2, n);
}

void TcvMemory::WriteStr16W(void* Buffer, size_t Offset, int32_t MaxLen, std::u16string_view Text) {
  size_t n = CutTo(Text.size(), MaxLen, 65535);
  // The prefix counts units, not bytes: "ab" takes 02 00 61 00 62 00.
  WriteLE(Buffer, Offset, n, 2);
  for (size_t i = 0; i < n; ++i) WriteLE(Buffer, Offset + 2 + 2 * i, Text[i], 2);
}

void TcvMemory::WriteZStr(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text) {
  // The 0 byte comes on top of MaxLen, so a MaxLen of 10 needs room for 11 bytes.
  size_t n = CutTo(Text.size(), MaxLen, Text.size());
  Copy(Text.data(), 0, Buffer, Offset, n);
  *At(Buffer, Offset + n) = 0;
}
