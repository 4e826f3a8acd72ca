// The counted wide string: a 16-bit count followed by that many UTF-16 units,
// kept in a buffer of fixed capacity that its user provides.  This is the form
// of wide texts in record buffers and key values.
//
// TKdbWShortStr is a view of such a buffer: it never owns it, and no routine
// reads or writes outside its capacity.  A stored count above the capacity
// (a damaged buffer) reads as the capacity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TKdbWShortStr {
public:
  static constexpr uint32_t MaxCapacity = 65535;

  // Buffer holds 2 + 2 * Capacity bytes; Capacity is cut to MaxCapacity.
  TKdbWShortStr(void* Buffer, uint32_t Capacity);

  void* Buffer() const { return FBuffer; }
  uint32_t Capacity() const { return FCapacity; }
  uint32_t Count() const;
  // Stores Count, cut to the capacity.
  void SetCount(uint32_t Count);
  char16_t Unit(uint32_t Index) const;
  void SetUnit(uint32_t Index, char16_t Ch);

private:
  void* FBuffer;
  uint32_t FCapacity;
};

uint32_t WShortStrLen(const TKdbWShortStr& S);
// Copies count and units (as many as Dest can hold).
void WShortStrAssign(TKdbWShortStr& Dest, const TKdbWShortStr& Src);
// Copies at most MaxLen units.
void WShortStrCopy(TKdbWShortStr& Dest, const TKdbWShortStr& Src, uint32_t MaxLen);
// Count = min(length, MaxLen, 65,535, capacity of Dest); returns Dest.
TKdbWShortStr& WShortStrFromWideStr(TKdbWShortStr& Dest, std::u16string_view Src, uint32_t MaxLen);
// The same from a null-terminated text (nullptr is empty).
TKdbWShortStr& WShortStrFromPWideChar(TKdbWShortStr& Dest, const char16_t* Src, uint32_t MaxLen);
std::u16string WShortStrToWideStr(const TKdbWShortStr& S);
// At most MaxLen units and a terminating null into Dest (MaxLen + 1 units).
void WShortStrToPWideChar(char16_t* Dest, const TKdbWShortStr& Src, uint32_t MaxLen);
// 1-based position of the first Ch, 0 when absent.
uint32_t WShortStrCharPos(char16_t Ch, const TKdbWShortStr& S);
