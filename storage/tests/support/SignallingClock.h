// A manual clock for tests between programs: the side that waits for a
// lock sleeps through it, and its first sleep runs what the test gave, for
// instance telling the other program to go on.
#pragma once

#include <functional>
#include <utility>

#include "platform/os/Clock.h"

class TSignallingClock : public TManualTimeSource {
public:
  void Sleep(uint32_t MSec) override {
    TManualTimeSource::Sleep(MSec);
    if (OnFirstSleep) {
      auto what = std::move(OnFirstSleep);
      OnFirstSleep = nullptr;
      what();
    }
  }
  // Runs once, at the next sleep.
  std::function<void()> OnFirstSleep;
};

// Installs a clock for the life of the scope.
class TTimeSourceScope {
public:
  explicit TTimeSourceScope(TTimeSource& Source) { SetTimeSource(&Source); }
  ~TTimeSourceScope() { SetTimeSource(nullptr); }
  TTimeSourceScope(const TTimeSourceScope&) = delete;
  TTimeSourceScope& operator=(const TTimeSourceScope&) = delete;
};
