// Typed values at a byte offset of a record, page or key buffer.
//
// Record buffers, page images and key buffers are raw byte blocks whose
// values sit at computed, unaligned offsets.  TcvMemory is the one place
// that reads and writes them, always little-endian and byte by byte.  The
// caller guarantees that the bytes named lie inside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Guid.h"

class TcvMemory {
public:
  TcvMemory() = delete;

  // A new block of Size bytes (zero-filled when ZeroFill); raises
  // std::bad_alloc when there is no memory.  Free it with Dispose.
  static void* Alloc(size_t Size, bool ZeroFill);
  // Resizes Block (nullptr allocates), keeping its contents.
  static void Realloc(void*& Block, size_t NewSize);
  static void Dispose(void* Block);

  // Copies Count bytes; the ranges may overlap.
  static void Copy(const void* Source, size_t SourceOffset, void* Dest, size_t DestOffset, size_t Count);
  // Copies Count bytes of Text from its 0-based TextOffset; the bytes must
  // lie inside Text.
  static void CopyFromStr(std::string_view Text, size_t TextOffset, void* Dest, size_t DestOffset,
                          size_t Count);

  // Both one-byte readers give the byte as 0 to 255 (flag and null bytes).
  static uint8_t ReadInt8(const void* Buffer, size_t Offset);
  static uint8_t ReadUInt8(const void* Buffer, size_t Offset);
  static int16_t ReadInt16(const void* Buffer, size_t Offset);
  static int32_t ReadInt32(const void* Buffer, size_t Offset);
  static int64_t ReadInt64(const void* Buffer, size_t Offset);
  static double ReadDouble(const void* Buffer, size_t Offset);
  // The 6-byte real: byte 0 the exponent biased by 129 (0 is the value 0),
  // bytes 1 to 5 the mantissa with its leading 1 implied, the top bit of
  // byte 5 the sign.
  static double ReadReal48(const void* Buffer, size_t Offset);
  static TGUID ReadGuid(const void* Buffer, size_t Offset);
  // Length byte and characters.
  static std::string ReadStr8(const void* Buffer, size_t Offset);
  // 16-bit length taken as signed: a length of 32,768 or more gives "".
  static std::string ReadStr16(const void* Buffer, size_t Offset);
  static std::u16string ReadStr16W(const void* Buffer, size_t Offset);
  // Up to the first 0 byte or unit.
  static std::string ReadZStr(const void* Buffer, size_t Offset);
  static std::u16string ReadZStrW(const void* Buffer, size_t Offset);

  static void WriteInt8(void* Buffer, size_t Offset, int8_t Value);
  static void WriteUInt8(void* Buffer, size_t Offset, uint8_t Value);
  static void WriteInt16(void* Buffer, size_t Offset, int16_t Value);
  static void WriteInt32(void* Buffer, size_t Offset, int32_t Value);
  static void WriteInt64(void* Buffer, size_t Offset, int64_t Value);
  static void WriteDouble(void* Buffer, size_t Offset, double Value);
  // The nearest 6-byte real; zero and values too small to show are six zero
  // bytes.  NaN, infinities and magnitudes of 2^127 (about 1.7e38) or more
  // raise EConvertError.
  static void WriteReal48(void* Buffer, size_t Offset, double Value);
  static void WriteGuid(void* Buffer, size_t Offset, const TGUID& Value);

  // Text writers.  N is the text's length cut to MaxLen; a negative MaxLen
  // means 255 (Str8), 65,535 (Str16) or the whole text (Str16W); a count
  // never exceeds what its prefix can hold.
  static void WriteStr8(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text);
  static void WriteStr16(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text);
  static void WriteStr16W(void* Buffer, size_t Offset, int32_t MaxLen, std::u16string_view Text);
  // At most MaxLen characters (all for a negative MaxLen) and a 0 byte.
  static void WriteZStr(void* Buffer, size_t Offset, int32_t MaxLen, std::string_view Text);
};
