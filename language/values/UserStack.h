// The argument block of every member, global-function and external call:
// up to 20 typed entries of 16 bytes, little-endian, which registered
// classes, the application host and external procedures read and write.
//
// Entry layout: bytes 0-3 Ref (the program variable that receives a
// by-reference value back, else 0), 4-5 Kind (0 empty, 3 double, 16 32-bit
// integer kept sign-extended in 8 bytes, 18 UTF-16 text, 20 64-bit integer),
// 6-7 Flags (bit 0 input value, bit 1 by reference, bit 2 array), 8-15
// Payload (the number, or an 8-byte pointer to a zero-ended UTF-16 buffer
// or to the first element of a counted array owned by the block).
//
// In a member call entry 0 is the result slot, entry 1 the object handle,
// entries 2 and on the arguments, so a member takes at most 18 arguments.
//
// Counted arrays are heap blocks whose element count (32-bit) lies directly
// before the first element; elements are 8 bytes (doubles, 64-bit integers,
// or text buffer pointers).  Text buffers and counted arrays belong to the
// block: a callee replaces them only through SetWideBuffer and
// SetCountedArray, because the block frees them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KdbError.h"
#include "foundation/KdbVariant.h"

constexpr int32_t UserStackEntries = 20;
constexpr int32_t UserStackEntrySize = 16;
// The arguments a member can take beside the result and the object.
constexpr int32_t UserStackMaxArguments = UserStackEntries - 2;

constexpr uint16_t UskEmpty = 0;
constexpr uint16_t UskDouble = 3;
constexpr uint16_t UskInteger = 16;
constexpr uint16_t UskText = 18;
constexpr uint16_t UskInt64 = 20;

constexpr uint16_t UsfValue = 1;
constexpr uint16_t UsfReference = 3;
constexpr uint16_t UsfArray = 7;

// Room a by-reference text gives the callee, the zero included.
constexpr int32_t UserStackTextRoom = 1024;

struct TUserStack {
  std::array<uint8_t, UserStackEntries * UserStackEntrySize> Bytes{};

  uint32_t Ref(int32_t I) const;
  uint16_t Kind(int32_t I) const;
  uint16_t Flags(int32_t I) const;
  int64_t Int64(int32_t I) const;
  double Double(int32_t I) const;
  void* Pointer(int32_t I) const;
  void SetRef(int32_t I, uint32_t Ref);
  void SetKind(int32_t I, uint16_t Kind);
  void SetFlags(int32_t I, uint16_t Flags);
  void SetInt64(int32_t I, int64_t Value);
  void SetDouble(int32_t I, double Value);
  void SetPointer(int32_t I, void* Pointer);
  // The text of a text entry up to its zero; empty without a buffer.
  std::u16string Text(int32_t I) const;
  // Replaces the text buffer of entry I (see SetWideBuffer).
  void SetText(int32_t I, const std::u16string& Text, int32_t Minimum = 0);
  // The 16 bytes of entry I.
  const uint8_t* Entry(int32_t I) const { return Bytes.data() + I * UserStackEntrySize; }
};

// Text buffers: Buffer is replaced by one of max(length + 1, Minimum + 1)
// UTF-16 units holding Text and a zero.
void SetWideBuffer(char16_t*& Buffer, const std::u16string& Text, int32_t Minimum);
void FreeWideBuffer(char16_t*& Buffer);

// Counted arrays.  The count of Elements, 0 for none.
int32_t GetCountedArrayLength(const void* Elements);
void FreeCountedArray(void*& Elements);
// Reallocates Elements for Count elements of Kind (3, 18 or 20; other kinds
// allocate nothing, a negative count frees it) keeping what fits; new
// elements are zero.  0, or -99 when memory runs out.
TKdbResult SetCountedArray(void*& Elements, uint16_t Kind, int32_t Count);

class TUserStackBuilder {
public:
  TUserStackBuilder() = default;
  ~TUserStackBuilder() { Clear(); }
  TUserStackBuilder(const TUserStackBuilder&) = delete;
  TUserStackBuilder& operator=(const TUserStackBuilder&) = delete;

  // Frees the block and starts an empty one.
  void Reset();
  // Drops every entry.
  void Clear();

  // Each appends one entry; EKdbEngine 60 when all 20 are taken.
  void PushEmpty();
  void PushFloat(double Value);
  void PushInteger(int32_t Value);
  void PushInt64(int64_t Value);
  void PushString(const std::u16string& Text);
  void PushFloatArray(const double* Elements, int32_t Count);
  void PushInt64Array(const int64_t* Elements, int32_t Count);
  void PushFloatVar(uint32_t Variable, double Value);
  void PushInt64Var(uint32_t Variable, int64_t Value);
  void PushFloatArrayVar(uint32_t Variable, const double* Elements, int32_t Count);
  void PushInt64ArrayVar(uint32_t Variable, const int64_t* Elements, int32_t Count);
  void PushStringVar(uint32_t Variable, const std::u16string& Text);

  // Each reads the top entry and drops it.
  int64_t PopInt64();
  double PopFloat();
  void* PopPointer();
  std::u16string PopString();
  std::vector<double> PopFloatArray();
  std::vector<int64_t> PopInt64Array();
  // Kind 3 a Real, 18 a String, 16 and 20 an Integer, else empty.
  void PopVariant(TKdbVariant& Value);
  std::vector<double> PopFloatArrayVar(uint32_t& Ref);
  std::vector<int64_t> PopInt64ArrayVar(uint32_t& Ref);
  void PopVariantVar(TKdbVariant& Value, uint32_t& Ref);
  // Removes the top entry and frees what it owns.
  void Drop();
  uint32_t TopRef() const;
  int32_t Count() const { return FCount; }
  TUserStack& Entries() { return FStack; }

private:
  int32_t PushEntry(uint16_t Kind, uint16_t Flags, uint32_t Ref);
  void PushCounted(uint16_t Kind, uint32_t Ref, uint16_t Flags, const void* Elements, int32_t Count);
  int32_t Top() const;

  TUserStack FStack;
  int32_t FCount = 0;
};
