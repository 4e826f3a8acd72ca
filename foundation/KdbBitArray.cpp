/*
 * Keeps bits in a byte block that is either an owned vector or a caller's buffer, and reaches both
 * through FBits. Writes go through Grow and then a bounds check, while reads outside the bytes
 * give false. The set operations share one byte loop, and the process-wide slots use Copy both to
 * save and to load.
 */
#include "foundation/KdbBitArray.h"

#include <algorithm>
#include <array>
#include <bit>

#include "foundation/Precondition.h"

namespace {

// The most bytes an array may have: its bit numbers stay 32-bit values.
constexpr int32_t MaxByteCount = INT32_MAX / 8 + 1;

// A function-local static is built on first use, so the slots exist even for code that runs during
// static initialisation.
std::array<std::unique_ptr<TKdbBitArray>, TKdbBitArray::SlotCount>& Slots() {
  static std::array<std::unique_ptr<TKdbBitArray>, TKdbBitArray::SlotCount> slots;
  return slots;
}

template <class Op>
void CombineBytes(TKdbBitArray& Dest, const TKdbBitArray& Source, Op Combine) {
  int32_t n = std::min(Dest.ByteCount(), Source.ByteCount());
  for (int32_t i = 0; i < n; ++i) Dest.Bits()[i] = Combine(Dest.Bits()[i], Source.Bits()[i]);
}

}  // namespace

TKdbBitArray::TKdbBitArray(int32_t BitCount, bool AutoGrow) : FAutoGrow(AutoGrow) {
  CheckPrecondition(BitCount >= 0, "TKdbBitArray.Create: negative bit count");
  // Widened because BitCount + 7 can overflow 32 bits. 10 bits give 17 / 8 = 2 bytes.
  FByteCount = static_cast<int32_t>((static_cast<int64_t>(BitCount) + 7) / 8);
  FOwned.assign(FByteCount, 0);
  FBits = FOwned.data();
  FBitCount = BitCount;
}

TKdbBitArray::TKdbBitArray(int32_t MaxBit, uint8_t* Buffer) : FBorrowed(true) {
  // A MaxBit of -1 makes an empty array: 0 bits and 7 / 8 = 0 bytes, the one case that accepts a
  // null Buffer.
  CheckPrecondition(MaxBit >= -1 && MaxBit < INT32_MAX, "TKdbBitArray.CreateOnBuffer: invalid highest bit");
  FBitCount = MaxBit + 1;
  FByteCount = (MaxBit + 8) / 8;
  CheckPrecondition(Buffer != nullptr || FByteCount == 0, "TKdbBitArray.CreateOnBuffer: no buffer");
  FBits = Buffer;
}

std::unique_ptr<TKdbBitArray> TKdbBitArray::CreateOnBuffer(int32_t MaxBit, uint8_t* Buffer) {
  return std::unique_ptr<TKdbBitArray>(new TKdbBitArray(MaxBit, Buffer));
}

void TKdbBitArray::Grow(int32_t Bit) {
  if (Bit < FBitCount || !FAutoGrow) return;
  // From 2 bytes, bit 16 asks for max(4, 3) = 4 bytes and bit 100 for max(4, 13) = 13. The 64-bit
  // arithmetic keeps the doubling from overflowing before the cap applies.
  int64_t wanted = std::max(2 * static_cast<int64_t>(FByteCount), static_cast<int64_t>(Bit) / 8 + 1);
  auto bytes = static_cast<int32_t>(std::min<int64_t>(wanted, MaxByteCount));
  if (bytes > FByteCount) {
    FOwned.resize(bytes, 0);
    // resize may move the storage, so FBits is taken anew; a pointer got earlier from Bits() is no
    // longer valid.
    FBits = FOwned.data();
    FByteCount = bytes;
  }
  // MaxByteCount * 8 is 2^31, one more than an int32_t holds, hence the cap.
  FBitCount = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(FByteCount) * 8, INT32_MAX));
}

void TKdbBitArray::SetBit(int32_t Bit, bool Value) {
  // Must precede the check, which then sees the new byte count. Grow leaves negative bits and
  // fixed arrays alone, so the check refuses those.
  Grow(Bit);
  CheckPrecondition(Bit >= 0 && Bit / 8 < FByteCount, "TKdbBitArray: bit number outside the array");
  uint8_t mask = static_cast<uint8_t>(1u << (Bit % 8));
  if (Value)
    FBits[Bit / 8] |= mask;
  else
    FBits[Bit / 8] &= static_cast<uint8_t>(~mask);
}

bool TKdbBitArray::GetBit(int32_t Bit) const {
  // The sign is tested on its own because -1 / 8 is 0 and would pass as byte 0.
  if (Bit < 0 || Bit / 8 >= FByteCount) return false;
  return (FBits[Bit / 8] >> (Bit % 8)) & 1;
}

void TKdbBitArray::Clear() { std::fill_n(FBits, FByteCount, uint8_t{0}); }

void TKdbBitArray::SetAll() {
  std::fill_n(FBits, FByteCount, uint8_t{255});
  int r = FBitCount % 8;
  // For 10 bits r is 2, so the last byte becomes 255 >> 6 = 0x03. With r = 0 the last byte is full
  // and stays 255.
  if (r != 0 && FByteCount > 0) FBits[FByteCount - 1] = static_cast<uint8_t>(255 >> (8 - r));
}

int32_t TKdbBitArray::CountBits() const {
  int32_t n = 0;
  for (int32_t i = 0; i < FByteCount; ++i) n += std::popcount(FBits[i]);
  return n;
}

void TKdbBitArray::Copy(TKdbBitArray& Dest, const TKdbBitArray& Source) {
  CombineBytes(Dest, Source, [](uint8_t, uint8_t S) { return S; });
}

void TKdbBitArray::Intersect(TKdbBitArray& Dest, const TKdbBitArray& Source) {
  CombineBytes(Dest, Source, [](uint8_t D, uint8_t S) { return static_cast<uint8_t>(D & S); });
}

void TKdbBitArray::Union(TKdbBitArray& Dest, const TKdbBitArray& Source) {
  CombineBytes(Dest, Source, [](uint8_t D, uint8_t S) { return static_cast<uint8_t>(D | S); });
}

void TKdbBitArray::Subtract(TKdbBitArray& Dest, const TKdbBitArray& Source) {
  CombineBytes(Dest, Source, [](uint8_t D, uint8_t S) { return static_cast<uint8_t>(D & ~S); });
}

void TKdbBitArray::SaveToSlot(int32_t N) const {
  auto copy = std::make_unique<TKdbBitArray>(FBitCount, false);
  Copy(*copy, *this);
  // The mask maps negative numbers too: 17 goes to slot 1 and -1 to slot 15.
  Slots()[N & 15] = std::move(copy);
}

void TKdbBitArray::LoadFromSlot(int32_t N) {
  const auto& slot = Slots()[N & 15];
  if (slot) Copy(*this, *slot);
}

void TKdbBitArray::ResetSlots() {
  for (auto& slot : Slots()) slot.reset();
}
