// The stack bounds of a thread are asked once per thread from the threads
// library; the headroom is the distance from the current frame to the low
// end (stacks grow downwards on every platform this builds for).
#include "platform/os/KdbStackProbe.h"

#include <pthread.h>

#include <cstdint>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t SafetyMargin = 1024 * 1024;
#else
constexpr size_t SafetyMargin = 256 * 1024;
#endif

// The lowest usable address of the running thread's stack, asked of the
// threads library; 0 when unknown.
[[gnu::noinline, gnu::cold]] uintptr_t AskStackLowEnd() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t(0);
  void* base = nullptr;
  size_t size = 0;
  const int result = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  return result == 0 ? reinterpret_cast<uintptr_t>(base) : uintptr_t(0);
}

// The low end plus one, 0 before the thread first asks: a constant start
// value needs no initialisation guard, so the evaluator's probe on every
// descent reads the thread's slot directly.
thread_local uintptr_t LowEndPlusOne = 0;

uintptr_t StackLowEnd() {
  if (LowEndPlusOne == 0) [[unlikely]]
    LowEndPlusOne = AskStackLowEnd() + 1;
  return LowEndPlusOne - 1;
}

}  // namespace

size_t KdbStackHeadroom() {
  const uintptr_t low = StackLowEnd();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0) return SIZE_MAX;
  return here > low ? here - low : 0;
}

bool KdbStackIsLow() { return KdbStackHeadroom() < SafetyMargin; }
