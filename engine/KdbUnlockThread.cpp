#include "engine/KdbUnlockThread.h"

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "platform/os/Clock.h"

TKdbUnlockThread::~TKdbUnlockThread() {
  Terminate();
  WaitFor();
}

void TKdbUnlockThread::Execute() {
  // Closing the database does not wait out the pause.
  while (Pause(KdbUnlockCycle)) {
    FSession.Lock();
    struct TLeave {
      TKdbLocalSession& Session;
      ~TLeave() { Session.Unlock(); }
    } leave{FSession};
    const int64_t now = TimeSource().TickCount();
    for (int32_t handle = 1; handle <= 254; ++handle) {
      auto* table = dynamic_cast<TKdbTable*>(FSession.GetRelation(handle));
      if (!table) continue;
      // One table's failure must not keep the others' locks.
      try {
        ReleaseTable(*table, now);
      } catch (const Exception&) {
      }
    }
  }
}

void TKdbUnlockThread::ReleaseTable(TKdbTable& Table, int64_t Now) { Table.ReleaseIdleLock(Now); }
