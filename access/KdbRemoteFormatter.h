// The fields of a request and a response of the database server's pipe,
// written into and read out of one byte buffer.  All integers are
// little-endian without padding; a text is an int32 byte count and the
// bytes, a wide text an int32 count and UTF-16 code units, a block an int32
// count and the bytes, a zero-ended text the bytes and a zero.
//
// A reader that finds fewer bytes than its field needs raises "Cannot read"
// and moves nothing.  A counted field is always consumed whole, even where
// the caller keeps only the first bytes of it, so the next field reads from
// its own start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"

// A response or request that does not hold the fields read from it.
class EKdbFormatError : public Exception {
public:
  EKdbFormatError() : Exception(std::string("Cannot read")) {}
};

class TKdbFormatter {
public:
  // Buffer is not owned; its size is the message's size.
  explicit TKdbFormatter(std::vector<uint8_t>& Buffer) : FBuffer(&Buffer) {}

  // Empties the buffer for a new message.
  void Clear();
  // Reads from the start of the first Size bytes of the buffer.
  void Rewind(int32_t Size);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Position) { FPosition = Position; }
  int32_t Size() const { return int32_t(FBuffer->size()); }
  int32_t Left() const { return Size() - FPosition; }

  void WriteInt16(int16_t Value);
  void WriteWord(uint16_t Value);
  void WriteInt32(int32_t Value);
  // A zero-ended text written as a counted text (nil: empty).
  void WriteStr(const char* Text);
  void WriteWideStr(const char16_t* Text);
  void WriteText(std::string_view Text);
  void WriteWideText(std::u16string_view Text);
  void WriteBlock(const void* Data, int32_t Count);
  void WriteZStr(std::string_view Text);
  void WriteBytes(const void* Data, int32_t Count);

  int16_t ReadInt16();
  uint16_t ReadWord();
  int32_t ReadInt32();
  // The text into Buffer (Capacity + 1 bytes): its first Capacity bytes and
  // a zero; the whole text is consumed.
  void ReadStr(char* Buffer, int32_t Capacity);
  void ReadWideStr(char16_t* Buffer, int32_t Capacity);
  // The block's first Capacity bytes into Buffer: the number stored.
  int32_t ReadBlock(void* Buffer, int32_t Capacity);
  void ReadBytes(void* Buffer, int32_t Count);
  // Whole fields.
  std::string ReadText();
  std::u16string ReadWideText();
  std::string ReadZStr();

private:
  // The count of a counted field of Unit-byte items, checked against what
  // is left.
  int32_t ReadCount(int32_t Unit);
  const uint8_t* Take(int32_t Count);
  void Append(const void* Data, size_t Count);

  std::vector<uint8_t>* FBuffer;
  int32_t FPosition = 0;
};
