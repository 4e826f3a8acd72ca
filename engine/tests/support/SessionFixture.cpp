/*
 * Runs real local sessions in the process's session list under a clock the test controls. A
 * session is listed, opened and pointed at a database; tables are then written through a separate
 * table environment and opened through the session. The session, relation and page lists are
 * shared by the whole process, so TearDown empties them.
 */
#include "engine/tests/support/SessionFixture.h"

#include "foundation/EasyTypes.h"
#include "foundation/SessionList.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

// Gives nullptr for an empty handle too, as a dynamic_cast of a null pointer stays null.
TKdbTable* SessionTable(TKdbLocalSession& Session, int32_t Handle) {
  return dynamic_cast<TKdbTable*>(Session.GetRelation(Handle));
}

void TSessionClock::Sleep(uint32_t MSec) {
  if (std::this_thread::get_id() == FTestThread) {
    TTableClock::Sleep(MSec);
    return;
  }
  {
    // The sleep is counted before it begins, so a waiter wakes while the thread is still going to
    // sleep. FLock is released before the real sleep, which keeps the counters readable meanwhile.
    std::lock_guard guard(FLock);
    FLengths.push_back(MSec);
  }
  FChanged.notify_all();
  ForkGateAsleep();
  std::this_thread::sleep_for(std::chrono::milliseconds(MSec));
  ForkGateAwake();
}

void TSessionClock::WaitForBackgroundSleeps(int64_t Count) {
  std::unique_lock guard(FLock);
  // The count runs from the clock's construction, so a number already reached returns at once.
  // There is no time limit.
  FChanged.wait(guard, [&] { return int64_t(FLengths.size()) >= Count; });
}

int64_t TSessionClock::BackgroundSleeps() {
  std::lock_guard guard(FLock);
  return int64_t(FLengths.size());
}

std::vector<uint32_t> TSessionClock::BackgroundSleepLengths() {
  std::lock_guard guard(FLock);
  return FLengths;
}

void SessionTest::TearDown() {
  // Sessions go before the relations and pages they work on. The clock is withdrawn last, since
  // FClock dies with the fixture.
  ResetSessionList();
  ResetRelationList();
  ResetPageManager();
  SetTimeSource(nullptr);
}

TKdbLocalSession& SessionTest::NewSession() {
  auto created = std::make_unique<TKdbLocalSession>();
  // The reference is taken before the pointer moves into the list. Add comes before Open because
  // Open needs the number the list gives.
  TKdbLocalSession& session = *created;
  std::unique_ptr<TKdbSession> owned = std::move(created);
  const int32_t number = SessionList().Add(owned);
  EXPECT_GT(number, 0);
  EXPECT_EQ(session.Open(int16_t(number)), 0);
  return session;
}

TKdbLocalSession* SessionTest::OpenFolderDatabase(const std::string& Name) {
  TKdbLocalSession& session = NewSession();
  const std::string location = FDir / Name;
  EXPECT_EQ(session.CreateDatabase(KdbFolderDatabase, location, u"", 0, false), 0);
  session.SetLocation(location);
  const TKdbResult opened = session.OpenDatabase();
  EXPECT_EQ(opened, 0) << session.Services().GetErrorMessage();
  return opened == 0 ? &session : nullptr;
}

void SessionTest::CreateTable(TKdbLocalSession& Session, const std::string& Name, int16_t TableNo) {
  const bool singleFile = Session.IsSingleFileDatabase();
  TTableEnvironment env(FLanguage.Core(), singleFile ? std::string() : Session.Location(), 1);
  // In a single-file database the table's files must land inside the database, so the environment
  // borrows the session's file system and uses an empty directory. A folder database takes its
  // location as the directory.
  if (singleFile) {
    env.Services.SetDatabaseFileSystem(Session.Services().DatabaseFileSystem());
    env.Services.SetPathFileSystem(Session.Services().DatabaseFileSystem());
  }
  ASSERT_EQ(env.Create(Name, 5, StandardColumns(), {{true, "", "Id"}}, "Name", {}, TableNo), 0)
      << env.Services.GetErrorMessage();
}

TKdbTable* SessionTest::AddTable(TKdbLocalSession& Session, const std::string& Name, int16_t Handle) {
  // The file is made as "T.dat" but opened as "T". Handle is told to the language double before
  // the table is opened, so it must be the one the session gives next.
  CreateTable(Session, Name + ".dat", Handle);
  const int32_t opened = Session.OpenTable(Name, u"", KdbOpenAccessMask, false, false, false);
  EXPECT_EQ(opened, Handle) << Session.Services().GetErrorMessage();
  return opened == Handle ? SessionTable(Session, Handle) : nullptr;
}

TTestColumnSource SessionColumnSource(TKdbLocalSession& Session) {
  return [&Session](int16_t TableNo, const std::string& Name, TTestColumn& Column) {
    TKdbRelation* relation = Session.GetRelation(TableNo);
    if (!relation) return false;
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
      if (!SameText(relation->GetColumnName(column), Name)) continue;
      Column = {relation->GetColumnName(column), int16_t(column), int16_t(relation->GetColumnSize(column)),
                uint8_t(relation->GetColumnType(column))};
      return true;
    }
    return false;
  };
}

void SessionTest::UseSessionColumns(TKdbLocalSession& Session) {
  FLanguage.Core().ColumnSource = SessionColumnSource(Session);
}

void ReleaseKeptLock(TKdbLocalSession& Session, TKdbTable& Table) {
  Session.Lock();
  // The tick count is moved ahead by the idle time, so the lock counts as idle long enough without
  // the test's clock moving.
  Table.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  Session.Unlock();
}
