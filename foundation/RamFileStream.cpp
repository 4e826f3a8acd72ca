/*
 * Puts the stream interface over a RAM file's own position and status word, so stream calls and
 * direct RamFile calls move the same position.
 */
#include "foundation/RamFileStream.h"

#include <algorithm>

int32_t TRamFileStream::Read(void* Buffer, int32_t Count) {
  if (FFile.Data == nullptr || Count <= 0) return 0;
  // Clipped first, because RamFileRead moves nothing when asked for more than is left: with 2
  // bytes left, a request for 8 becomes 2.
  int32_t count = std::min(Count, FFile.Size - FFile.Offset);
  if (count <= 0) return 0;
  RamFileRead(FFile, Buffer, count);
  return count;
}

int32_t TRamFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int32_t before = FFile.Offset;
  RamFileWrite(FFile, Buffer, Count);
  return FFile.Offset == before ? 0 : Count;
}

int64_t TRamFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FFile.Offset;
  if (Origin == TSeekOrigin::soEnd) base = FFile.Size;
  int64_t target = base + Offset;
  // A target beyond what int32 holds is refused like any outside the file.
  RamFileSeek(FFile, target < 0 || target > FFile.Size ? -1 : static_cast<int32_t>(target));
  return FFile.Offset;
}
