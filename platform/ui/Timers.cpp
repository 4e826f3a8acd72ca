/*
 * Drives a QTimer from two settings: a change of either goes through Restart, which begins a full
 * new interval or leaves the timer stopped.
 */
#include "platform/ui/Timers.h"

#include <QTimer>
#include <algorithm>
#include <cstdint>

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    if (OnTimer) Guarded([&] { OnTimer(this); });
  });
  Restart();
}

// Defined here, where QTimer is a complete type, as the unique_ptr needs to delete it.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  Restart();
}

void TTimer::SetInterval(uint32_t Interval) {
  if (Interval == FInterval) return;
  FInterval = Interval;
  Restart();
}

void TTimer::Restart() {
  // Qt takes the interval as an int, so 3000000000 is cut to 2147483647.
  FTimer->stop();
  // An interval of 0 would make Qt tick whenever the queue is empty.
  if (FEnabled && FInterval > 0) FTimer->start(static_cast<int>(std::min<uint32_t>(FInterval, INT32_MAX)));
}
