// The class library's synchronisation objects.  Critical sections are
// re-entrant, as on Windows.
#pragma once

#include <mutex>

#include "platform/classlib/SysUtils.h"

class TSynchroObject : public TObject {
public:
  virtual void Acquire() = 0;
  virtual void Release() = 0;
};

class TCriticalSection : public TSynchroObject {
public:
  void Acquire() override { FMutex.lock(); }
  void Release() override { FMutex.unlock(); }
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  // True when entered without waiting.
  bool TryEnter() { return FMutex.try_lock(); }

  // Satisfies std::lock_guard / std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::recursive_mutex FMutex;
};
