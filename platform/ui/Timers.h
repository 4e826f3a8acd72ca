// A timer component: enabled, an interval in milliseconds and a tick
// handler that runs through the exception guard.  An interval of 0 never
// ticks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classlib/Components.h"
#include "platform/ui/Controls.h"

class QTimer;

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Interval);

  TNotifyEvent OnTimer;

private:
  void Restart();

  bool FEnabled = true;
  uint32_t FInterval = 1000;
  std::unique_ptr<QTimer> FTimer;
};
