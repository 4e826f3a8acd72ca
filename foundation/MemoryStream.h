// A stream on one heap block that grows in steps of 4096 bytes.
//
// The stream owns its block (memory of malloc) and frees it when destroyed,
// also a block handed in by CreateOnMemory, unless DetachMemory was called
// first.  Positions, sizes and capacities are signed 32-bit values.  The
// position is not range-checked: a read at or beyond the end gives 0 bytes,
// and a write beyond the end grows the block and zeroes the gap; a read or
// write at a negative position moves nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classlib/Classes.h"

class TcvMemoryStream : public TStream {
public:
  // The largest size: the last multiple of 4096 that is a 32-bit value.
  static constexpr int32_t MaxSize = 0x7FFFF000;

  TcvMemoryStream() = default;
  ~TcvMemoryStream() override;
  TcvMemoryStream(const TcvMemoryStream&) = delete;
  TcvMemoryStream& operator=(const TcvMemoryStream&) = delete;

  // A stream over Block, Size bytes from malloc: size and capacity Size,
  // position 0.  The stream takes the block over.
  static std::unique_ptr<TcvMemoryStream> CreateOnMemory(void* Block, int32_t Size);
  // Forgets the block without freeing it: no block, size, capacity and
  // position 0.
  void DetachMemory();

  uint8_t* Memory() const { return FMemory; }
  int32_t Capacity() const { return FCapacity; }

  // min(Count, Size - Position) bytes, 0 when that is not positive.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Count, or 0 when the bytes cannot be placed (negative position, a size
  // beyond MaxSize).  Raises std::bad_alloc when the block cannot grow; the
  // old block is kept.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Origin 0 from the start, 1 from the position, 2 from the end; another
  // origin, or a position that is no 32-bit value, leaves the position.
  // Returns the position.
  int32_t Seek(int32_t Offset, int32_t Origin);
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  // Grows the capacity as needed, then sets the size; a position beyond it
  // moves to it.  New bytes are zero.  A negative size raises EStreamError.
  void SetSize(int32_t NewSize);
  void SetSize(int64_t NewSize) override;
  // Grows the block to NewCapacity rounded up to a multiple of 4096; never
  // shrinks it.  Above MaxSize, or without memory, raises std::bad_alloc.
  void SetCapacity(int32_t NewCapacity);

private:
  uint8_t* FMemory = nullptr;
  int32_t FPosition = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
};
