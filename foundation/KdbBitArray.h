// A growable array of bits for record selections, and 16 process-wide
// slots in which a program keeps copies of such arrays.
//
// Bit i is bit i mod 8 (least significant first) of byte i div 8.  An array
// either owns its bytes, and may grow when AutoGrow is set, or works on a
// block of its caller (CreateOnBuffer) that it never grows nor frees.  Bits
// outside the bytes read as clear; setting one that a non-growing array has
// no byte for is a broken internal rule (EcvPreconditionFailed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/SysUtils.h"

class TKdbBitArray : public TObject {
public:
  static constexpr int SlotCount = 16;

  // (BitCount + 7) div 8 zeroed bytes of its own.
  TKdbBitArray(int32_t BitCount, bool AutoGrow);
  // Bits 0 to MaxBit on the caller's block of (MaxBit + 8) div 8 bytes,
  // which must outlive the array.
  static std::unique_ptr<TKdbBitArray> CreateOnBuffer(int32_t MaxBit, uint8_t* Buffer);
  TKdbBitArray(const TKdbBitArray&) = delete;
  TKdbBitArray& operator=(const TKdbBitArray&) = delete;

  bool AutoGrow() const { return FAutoGrow; }
  int32_t BitCount() const { return FBitCount; }
  int32_t ByteCount() const { return FByteCount; }
  bool Borrowed() const { return FBorrowed; }
  uint8_t* Bits() const { return FBits; }

  void SetBit(int32_t Bit, bool Value);
  void Include(int32_t Bit) { SetBit(Bit, true); }
  void Exclude(int32_t Bit) { SetBit(Bit, false); }
  // For Bit at or beyond BitCount of a growing array: at least doubles the
  // bytes, so that Bit has one; new bytes are zero and BitCount becomes
  // ByteCount * 8.
  void Grow(int32_t Bit);
  bool GetBit(int32_t Bit) const;
  bool Contains(int32_t Bit) const { return GetBit(Bit); }

  void Clear();
  // Sets the bits below BitCount, clears those of the last byte beyond it.
  void SetAll();
  // Set bits over all bytes.
  int32_t CountBits() const;

  // Over the bytes both arrays have; Dest's other bytes stay.
  static void Copy(TKdbBitArray& Dest, const TKdbBitArray& Source);
  static void Intersect(TKdbBitArray& Dest, const TKdbBitArray& Source);
  static void Union(TKdbBitArray& Dest, const TKdbBitArray& Source);
  static void Subtract(TKdbBitArray& Dest, const TKdbBitArray& Source);

  // Keeps a copy of this array in slot N and 15, freeing the slot's old one.
  void SaveToSlot(int32_t N) const;
  // Copies the bytes of slot N and 15 into this array (the bytes both
  // have); a slot never saved leaves the array unchanged.
  void LoadFromSlot(int32_t N);
  // Frees every slot (start-up state; used by tests).
  static void ResetSlots();

private:
  TKdbBitArray(int32_t MaxBit, uint8_t* Buffer);

  std::vector<uint8_t> FOwned;
  uint8_t* FBits = nullptr;
  int32_t FBitCount = 0;
  int32_t FByteCount = 0;
  bool FAutoGrow = false;
  bool FBorrowed = false;
};
