// The process-wide list of engine sessions.  A session's number in it,
// 1 to 100, is the session handle of the engine interface and the high part
// of every relation handle.
//
// Entry n - 1 holds the session of number n or nothing.  Entries are never
// removed, only emptied, so numbers stay stable and a freed number is
// reused by the next session.  Every method holds the list's re-entrant
// critical section; calls on a session taken from the list do not.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CriticalSection.h"
#include "foundation/KdbError.h"
#include "foundation/ObjectList.h"

// An engine session: local sessions and remote ones share the list.
class TKdbSession : public TObject {
public:
  virtual bool IsOpen() = 0;
  virtual TKdbResult Open(int16_t SessionNo) = 0;
  // The release path: the list calls it before it frees the session.
  virtual void Close() = 0;
};

constexpr int32_t KdbMaxSessions = 100;

class TSessionList : public TObject {
public:
  TSessionList();
  // Closes every remaining session in ascending order, then frees them.
  ~TSessionList() override;
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;

  // Stores the session under the first free number and returns it; -1 when
  // all 100 numbers are taken, and Session stays with the caller.  A null
  // session or one already in the list is a broken rule
  // (EcvPreconditionFailed).
  int32_t Add(std::unique_ptr<TKdbSession>& Session);
  // Closes and frees the session of Number; a number without one is
  // ignored.  The number is free afterwards also when Close raises.
  void Remove(int32_t Number);
  bool Exists(int32_t Number);
  // The session of Number, or null.
  TKdbSession* GetSession(int32_t Number);
  // True when the session exists and answers IsOpen.
  bool IsSessionOpen(int32_t Number);
  void Lock() { FListLock.Enter(); }
  void Unlock() { FListLock.Leave(); }

private:
  TcvCriticalSection FListLock;  // declared first: destroyed after the list
  TcvObjectList FSessions{true};
};

// The process's session list, created on first use.
TSessionList& SessionList();
// Destroys the process's list (closing its sessions); the next use makes a
// new one.  For tests.
void ResetSessionList();

bool SessionExists(int32_t Number);
TKdbSession* GetSession(int32_t Number);
bool IsSessionOpen(int32_t Number);
