// Small helpers older code still calls: memory blocks, the constant reports
// of free memory and stack, a thread delay and the progress step of loops.
#pragma once

#include <cstddef>
#include <cstdint>

// P := a new block of Size bytes (contents undefined), also returned.
void* GetMemBlock(void*& P, size_t Size);
// Frees P when it is set and sets it to nullptr.
void FreeMemBlock(void*& P);

// Fixed reports: callers compare them with thresholds that never fire.
constexpr int32_t MemAvail() { return 2147483646; }
constexpr int32_t StackAvail() { return 30000; }

// Suspends the calling thread for MSec milliseconds (through the time source).
void Delay(uint32_t MSec);

// Count div 100, at least 1: the items between two progress callbacks.
int32_t ProgressInterval(int32_t Count);
