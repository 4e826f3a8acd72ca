/*
 * Keeps sessions in an owning object list and offers the process's one list through free
 * functions. A session is handed over through Add, looked up by number, and ended through Remove
 * or the list's destructor, both of which close it before it is freed. The list's own lock guards
 * the entries, while a separate mutex guards the creation and replacement of the process's list.
 */
#include "foundation/SessionList.h"

#include <mutex>

#include "foundation/Precondition.h"

TSessionList::TSessionList() = default;

TSessionList::~TSessionList() {
  // Covers only the closing: the guard ends with this body, and the member list frees the sessions
  // afterwards, so every Close comes before the first free.
  std::lock_guard<TcvCriticalSection> guard(FListLock);
  for (int32_t i = 0; i < FSessions.GetCount(); ++i) {
    auto* session = FSessions.GetItemAs<TKdbSession>(i);
    if (!session) continue;
    try {
      session->Close();
    } catch (...) {  // a destructor lets nothing escape
      // Shutdown goes on with the other sessions; this one is freed below.
    }
  }
}

int32_t TSessionList::Add(std::unique_ptr<TKdbSession>& Session) {
  CheckPrecondition(Session != nullptr, "TSessionList.Add: no session");
  std::lock_guard<TcvCriticalSection> guard(FListLock);
  CheckPrecondition(FSessions.IndexOf(Session.get()) < 0, "TSessionList.Add: session is in the list already");
  for (int32_t i = 0; i < FSessions.GetCount(); ++i) {
    if (FSessions.GetItem(i)) continue;
    FSessions.SetItem(i, Session.release());
    return i + 1;
  }
  if (FSessions.GetCount() >= KdbMaxSessions) return -1;
  // Ownership passes only after the list has grown: if this throws, Session still owns the object.
  FSessions.Add(Session.get());
  Session.release();
  return FSessions.GetCount();
}

void TSessionList::Remove(int32_t Number) {
  std::lock_guard<TcvCriticalSection> guard(FListLock);
  TKdbSession* session = GetSession(Number);
  if (!session) return;
  // Empties (and so frees) the entry on every path out of Close.
  struct TEntryGuard {
    TcvObjectList& Sessions;
    int32_t Index;
    // Declared after the lock guard, so it is destroyed first and the session is freed while the
    // lock is still held.
    ~TEntryGuard() { Sessions.SetItem(Index, nullptr); }
  } entry{FSessions, Number - 1};
  session->Close();
}

bool TSessionList::Exists(int32_t Number) { return GetSession(Number) != nullptr; }

TKdbSession* TSessionList::GetSession(int32_t Number) {
  std::lock_guard<TcvCriticalSection> guard(FListLock);
  if (Number < 1 || Number > FSessions.GetCount()) return nullptr;
  return FSessions.GetItemAs<TKdbSession>(Number - 1);
}

bool TSessionList::IsSessionOpen(int32_t Number) {
  std::lock_guard<TcvCriticalSection> guard(FListLock);
  TKdbSession* session = GetSession(Number);
  return session && session->IsOpen();
}

// ---------------------------------------------------------------------------
// The process's list

namespace {

std::mutex& SessionListGuard() {
  static std::mutex guard;
  return guard;
}

std::unique_ptr<TSessionList>& SessionListInstance() {
  static std::unique_ptr<TSessionList> instance;
  return instance;
}

}  // namespace

TSessionList& SessionList() {
  std::lock_guard<std::mutex> guard(SessionListGuard());
  std::unique_ptr<TSessionList>& instance = SessionListInstance();
  if (!instance) instance = std::make_unique<TSessionList>();
  return *instance;
}

void ResetSessionList() {
  // Declared outside the block so the sessions close after the mutex is released; a Close that
  // calls SessionList() would otherwise lock the same non-recursive mutex twice.
  std::unique_ptr<TSessionList> old;
  {
    std::lock_guard<std::mutex> guard(SessionListGuard());
    old = std::move(SessionListInstance());
  }
}

bool SessionExists(int32_t Number) { return SessionList().Exists(Number); }

TKdbSession* GetSession(int32_t Number) { return SessionList().GetSession(Number); }

bool IsSessionOpen(int32_t Number) { return SessionList().IsSessionOpen(Number); }
