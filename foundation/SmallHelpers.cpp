/*
 * Thin wrappers over the memory and time source services, plus a step calculation.
 */
#include "foundation/SmallHelpers.h"

#include "foundation/Memory.h"
#include "platform/os/Clock.h"

void* GetMemBlock(void*& P, size_t Size) {
  P = TcvMemory::Alloc(Size, false);
  return P;
}

void FreeMemBlock(void*& P) {
  if (P) TcvMemory::Dispose(P);
  P = nullptr;
}

void Delay(uint32_t MSec) { TimeSource().Sleep(MSec); }

int32_t ProgressInterval(int32_t Count) {
  int32_t n = Count / 100;
  // Integer division gives 0 below 100 items, so 50 is raised to 1, while 250 gives 2.
  return n < 1 ? 1 : n;
}
