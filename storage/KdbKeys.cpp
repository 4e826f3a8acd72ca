/*
 * Reads and writes index keys as raw bytes, a record number before the field data; ResetKey has to
 * size the key first, since SetKeyRecNo refuses a buffer under four bytes.
 */
#include "storage/KdbKeys.h"

#include <algorithm>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

// ---------------------------------------------------------------------------
// Key buffers

int32_t KeyRecNo(std::span<const uint8_t> Key) {
  CheckPrecondition(Key.size() >= size_t(KdbKeyRecNoSize), "A key starts with its record number");
  return TcvMemory::ReadInt32(Key.data(), 0);
}

void SetKeyRecNo(std::span<uint8_t> Key, int32_t RecNo) {
  CheckPrecondition(Key.size() >= size_t(KdbKeyRecNoSize), "A key starts with its record number");
  TcvMemory::WriteInt32(Key.data(), 0, RecNo);
}

void ClearKeyData(std::span<uint8_t> Key) {
  // A key of four bytes or fewer has no field data and is left alone; the test also keeps begin()
  // + 4 from passing the end of a shorter one.
  if (Key.size() > size_t(KdbKeyRecNoSize)) std::fill(Key.begin() + KdbKeyRecNoSize, Key.end(), uint8_t(0));
}

void CopyKey(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int32_t Length) {
  CheckPrecondition(Length >= 0 && Dest.size() >= size_t(Length) && Source.size() >= size_t(Length),
                    "A key copy stays within both keys");
  std::copy_n(Source.begin(), Length, Dest.begin());
}

void ResetKey(TKdbIndexKey& Key, const TKdbIndexDef& Definition, int32_t RecNo) {
  Key.assign(size_t(GetKeyLength(Definition)), 0);
  SetKeyRecNo(Key, RecNo);
}
