/*
 * A counted wide text is edited in place in a caller's buffer: the count in the first two bytes,
 * unit i at byte 2 + 2 * i. Routines that walk or copy units take their length from Count, which
 * is cut to the capacity, and those that fill a buffer write the units first and then SetCount.
 * Unit and SetUnit check no index, so a caller has to bound it first.
 */
#include "foundation/WShortStr.h"

#include <algorithm>

#include "foundation/Memory.h"

TKdbWShortStr::TKdbWShortStr(void* Buffer, uint32_t Capacity)
    : FBuffer(Buffer), FCapacity(std::min(Capacity, MaxCapacity)) {}

uint32_t TKdbWShortStr::Count() const {
  // The step through uint16_t keeps counts above 32,767 positive. A stored 40,000 read as a signed
  // 16-bit value is -25,536; widened directly it would become a huge number and be cut to the
  // capacity.
  return std::min<uint32_t>(static_cast<uint16_t>(TcvMemory::ReadInt16(FBuffer, 0)), FCapacity);
}

void TKdbWShortStr::SetCount(uint32_t Count) {
  TcvMemory::WriteInt16(FBuffer, 0, static_cast<int16_t>(std::min(Count, FCapacity)));
}

char16_t TKdbWShortStr::Unit(uint32_t Index) const {
  return static_cast<char16_t>(TcvMemory::ReadInt16(FBuffer, 2 + 2 * size_t(Index)));
}

void TKdbWShortStr::SetUnit(uint32_t Index, char16_t Ch) {
  TcvMemory::WriteInt16(FBuffer, 2 + 2 * size_t(Index), static_cast<int16_t>(Ch));
}

uint32_t WShortStrLen(const TKdbWShortStr& S) { return S.Count(); }

void WShortStrAssign(TKdbWShortStr& Dest, const TKdbWShortStr& Src) {
  WShortStrCopy(Dest, Src, TKdbWShortStr::MaxCapacity);
}

void WShortStrCopy(TKdbWShortStr& Dest, const TKdbWShortStr& Src, uint32_t MaxLen) {
  // Copying a count of 6 into a capacity of 3 with MaxLen 65,535 gives n = 3.
  uint32_t n = std::min({Src.Count(), MaxLen, Dest.Capacity()});
  // Dest and Src may share a buffer; TcvMemory::Copy allows the overlap.
  TcvMemory::Copy(Src.Buffer(), 2, Dest.Buffer(), 2, 2 * size_t(n));
  Dest.SetCount(n);
}

TKdbWShortStr& WShortStrFromWideStr(TKdbWShortStr& Dest, std::u16string_view Src, uint32_t MaxLen) {
  // The minimum is taken in size_t before narrowing, so a very long source can't wrap to a small
  // length.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>({Src.size(), MaxLen, Dest.Capacity()}));
  for (uint32_t i = 0; i < n; ++i) Dest.SetUnit(i, Src[i]);
  Dest.SetCount(n);
  return Dest;
}

TKdbWShortStr& WShortStrFromPWideChar(TKdbWShortStr& Dest, const char16_t* Src, uint32_t MaxLen) {
  // The limit also bounds the scan: a source without a null is read for at most limit units.
  uint32_t limit = std::min(MaxLen, Dest.Capacity());
  uint32_t n = 0;
  if (Src)
    while (n < limit && Src[n]) ++n;
  return WShortStrFromWideStr(Dest, std::u16string_view(Src ? Src : u"", n), n);
}

std::u16string WShortStrToWideStr(const TKdbWShortStr& S) {
  std::u16string r(S.Count(), u'\0');
  for (uint32_t i = 0; i < r.size(); ++i) r[i] = S.Unit(i);
  return r;
}

void WShortStrToPWideChar(char16_t* Dest, const TKdbWShortStr& Src, uint32_t MaxLen) {
  uint32_t n = std::min(Src.Count(), MaxLen);
  for (uint32_t i = 0; i < n; ++i) Dest[i] = Src.Unit(i);
  Dest[n] = 0;
}

uint32_t WShortStrCharPos(char16_t Ch, const TKdbWShortStr& S) {
  uint32_t n = S.Count();
  for (uint32_t i = 0; i < n; ++i)
    if (S.Unit(i) == Ch) return i + 1;
  return 0;
}
