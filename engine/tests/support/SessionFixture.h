// The surroundings of the local-session tests: sessions in the process's
// session list over a scratch folder, tables of the stored-table tests'
// standard schema made in a session's database, and the process-wide state
// reset after each test.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"

// The stored table in Handle of Session; nil for another relation.
TKdbTable* SessionTable(TKdbLocalSession& Session, int32_t Handle);

// Lets Table's kept lock go as the unlock thread does once the table is
// idle.  The thread walks the tables holding Session's lock: with that lock
// held here it cannot be inside the table's own lock at this moment, which
// would make the release give up (the thread then tries again a cycle later;
// a test would go on with the lock kept).
void ReleaseKeptLock(TKdbLocalSession& Session, TKdbTable& Table);

// The language double's column source for the columns of the relations
// Session holds.
using TTestColumnSource = std::function<bool(int16_t TableNo, const std::string& Name, TTestColumn& Column)>;
TTestColumnSource SessionColumnSource(TKdbLocalSession& Session);

// The table tests' clock for the thread that runs the test.  The session's
// background threads sleep for real through it, while its time moves only
// when the test moves it, so an unlock thread releases a kept lock only
// after the test has advanced the clock.  Their sleeps are counted and
// signalled.
class TSessionClock : public TTableClock {
public:
  void Sleep(uint32_t MSec) override;
  // Waits until Count sleeps of background threads have begun in all.
  void WaitForBackgroundSleeps(int64_t Count);
  int64_t BackgroundSleeps();
  // The lengths of the background sleeps so far.
  std::vector<uint32_t> BackgroundSleepLengths();

private:
  const std::thread::id FTestThread = std::this_thread::get_id();
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<uint32_t> FLengths;
};

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override { SetTimeSource(&FClock); }
  void TearDown() override;

  // A new local session in the session list (which owns it), opened.
  TKdbLocalSession& NewSession();
  // A new session over a new folder database at FDir/Name, opened; nil
  // (with a failure) when that fails.
  TKdbLocalSession* OpenFolderDatabase(const std::string& Name = "db");
  // The table files of the standard schema (primary key Id, Id text Name)
  // as Name in Session's open database; its columns are known to the
  // language double under TableNo, the handle it will get.
  void CreateTable(TKdbLocalSession& Session, const std::string& Name, int16_t TableNo);
  // CreateTable, then the table opened with every right into Handle; nil
  // (with a failure) when it does not get that handle.
  TKdbTable* AddTable(TKdbLocalSession& Session, const std::string& Name, int16_t Handle);

  // The language double compiles key, condition and column texts against
  // the columns of the relations Session holds.
  void UseSessionColumns(TKdbLocalSession& Session);

  TSessionClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
};
