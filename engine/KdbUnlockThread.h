// The unlock thread of a local session with an open database: every 5 ms
// it lets each stored table of the session give up a table lock that has
// been idle long enough, so that other programs are not held off by a lock
// kept for a burst of operations that has ended.
#pragma once

#include <cstdint>

#include "platform/os/Thread.h"

class TKdbLocalSession;
class TKdbTable;

// The pause at the start of each cycle, in milliseconds.
constexpr uint32_t KdbUnlockCycle = 5;

class TKdbUnlockThread : public TThread {
public:
  // Not running until Start.
  explicit TKdbUnlockThread(TKdbLocalSession& Session) : FSession(Session) {}
  // Stops the thread and waits for it.
  ~TKdbUnlockThread() override;

protected:
  // Until stopped: sleep, then under the session lock one pass over the
  // handles with one tick count.
  void Execute() override;
  // Lets Table give up a lock idle at Now.
  virtual void ReleaseTable(TKdbTable& Table, int64_t Now);

private:
  TKdbLocalSession& FSession;
};
