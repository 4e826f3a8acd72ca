/*
 * Allocates and frees length-prefixed texts, the copy of a range going through AllocShortStr.
 */
#include "foundation/ShortStrAlloc.h"

#include <algorithm>

#include "foundation/Memory.h"

void AllocShortStr(std::string_view S, uint8_t*& P) {
  size_t n = std::min<size_t>(S.size(), 255);
  P = new uint8_t[n + 1];
  TcvMemory::WriteStr8(P, 0, -1, S.substr(0, n));
}

uint8_t* AllocShortStrCopy(std::string_view S, int32_t First, int32_t Last) {
  First = std::max(First, 1);
  // Compared as signed 64-bit, so a negative Last stays below First; for "abcde", 2 to 99 becomes
  // 2 to 5.
  Last = static_cast<int32_t>(std::min<int64_t>(Last, S.size()));
  uint8_t* p;
  AllocShortStr(Last < First ? std::string_view() : S.substr(First - 1, Last - First + 1), p);
  return p;
}

void FreeShortStr(uint8_t*& P) {
  delete[] P;
  P = nullptr;
}
