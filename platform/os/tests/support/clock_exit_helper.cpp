// Reads the clock from a handler that runs after the program's static
// objects have gone, as a thread still running at the program's end does
// (the engine's unlock thread of a session nobody closed).
#include <cstdio>
#include <cstdlib>

#include "platform/os/Clock.h"

namespace {

void ReadClockLate() {
  const int64_t tick = TimeSource().TickCount();
  std::printf("tick %s\n", tick > 0 ? "read" : "zero");
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Registered before the system clock is first used, so it runs after
  // whatever that first use registers for the program's end.
  std::atexit(ReadClockLate);
  TimeSource().TickCount();
  return 0;
}
