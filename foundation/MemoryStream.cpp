/*
 * Keeps a stream's bytes in one malloc block whose size, position and capacity move separately.
 * Write and SetSize call SetCapacity before they touch anything, so a failed growth leaves data,
 * size and position as they were. Bytes between size and capacity may be stale, so both zero what
 * they newly bring inside the size.
 */
#include "foundation/MemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int64_t BlockStep = 4096;

bool IsInt32(int64_t Value) {
  return Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

TcvMemoryStream::~TcvMemoryStream() { std::free(FMemory); }

std::unique_ptr<TcvMemoryStream> TcvMemoryStream::CreateOnMemory(void* Block, int32_t Size) {
  auto stream = std::make_unique<TcvMemoryStream>();
  // Block must come from malloc, as it is later passed to realloc or free. A null block gives an
  // empty stream whatever Size says.
  stream->FMemory = static_cast<uint8_t*>(Block);
  stream->FSize = stream->FCapacity = Block ? std::max(Size, 0) : 0;
  return stream;
}

void TcvMemoryStream::DetachMemory() {
  FMemory = nullptr;
  FPosition = FSize = FCapacity = 0;
}

int32_t TcvMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, int64_t{FSize} - FPosition));
  if (n <= 0) return 0;
  std::memcpy(Buffer, FMemory + FPosition, n);
  FPosition += n;
  return n;
}

int32_t TcvMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  // Added in 64 bits, because a position near the 32-bit maximum would overflow.
  int64_t end = int64_t{FPosition} + Count;
  if (end > MaxSize) return 0;
  // The block grows for the larger of size and position, plus Count.
  int64_t needed = std::max(int64_t{FSize} + Count, end);
  // This can reserve more than the write fills: size 4000, position 0 and Count 200 ask for 4200
  // and get 8192. The cut to MaxSize keeps an overwrite in a nearly full stream possible.
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(needed, MaxSize)));
  if (FPosition > FSize) std::memset(FMemory + FSize, 0, FPosition - FSize);
  std::memcpy(FMemory + FPosition, Buffer, Count);
  FPosition = static_cast<int32_t>(end);
  FSize = std::max(FSize, FPosition);
  return Count;
}

int32_t TcvMemoryStream::Seek(int32_t Offset, int32_t Origin) {
  int64_t target;
  switch (Origin) {
    case 0: target = Offset; break;
    case 1: target = int64_t{FPosition} + Offset; break;
    case 2: target = int64_t{FSize} + Offset; break;
    default: return FPosition;
  }
  if (IsInt32(target)) FPosition = static_cast<int32_t>(target);
  return FPosition;
}

int64_t TcvMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!IsInt32(Offset)) return FPosition;
  return Seek(static_cast<int32_t>(Offset), static_cast<int32_t>(Origin));
}

void TcvMemoryStream::SetSize(int32_t NewSize) {
  if (NewSize < 0) throw EStreamError(u"Invalid stream size");
  SetCapacity(NewSize);
  if (NewSize > FSize) std::memset(FMemory + FSize, 0, NewSize - FSize);
  FSize = NewSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TcvMemoryStream::SetSize(int64_t NewSize) {
  if (!IsInt32(NewSize)) throw EStreamError(u"Invalid stream size");
  SetSize(static_cast<int32_t>(NewSize));
}

void TcvMemoryStream::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity <= FCapacity) return;
  if (NewCapacity > MaxSize) throw std::bad_alloc();
  // BlockStep is 64 bits wide, so the sum cannot overflow: 4097 + 4095 = 8192, which stays 8192.
  int64_t rounded = (NewCapacity + BlockStep - 1) / BlockStep * BlockStep;
  void* block = std::realloc(FMemory, rounded);
  // Tested before FMemory changes, since a failed realloc leaves the old block valid and still
  // owned.
  if (!block) throw std::bad_alloc();
  FMemory = static_cast<uint8_t*>(block);
  FCapacity = static_cast<int32_t>(rounded);
}
