// One critical section for the engine's shared objects.  Re-entrant: the
// thread that holds it may enter it again and leaves it as often.
#pragma once

#include "platform/classlib/SyncObjs.h"

class TcvCriticalSection : public TObject {
public:
  void Enter();
  void Leave();
  // True when entered without waiting.
  bool TryEnter();

  // Satisfies std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  TCriticalSection FSection;
};
