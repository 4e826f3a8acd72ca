#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kWide = u"Grüße";

TTestRow JournalRow(int32_t Id) {
  const std::string n = std::to_string(Id);
  return {Id, "N" + n, Id * 10, "Notiz " + n + "\r\nZeile 2", std::string(size_t(Id) * 300, char('a' + Id)),
          kWide + AnsiToWide(n)};
}

// The changes of the transactions below: appends, modifies, deletes of a
// record in the middle and of the last one, with memo, blob and wide-memo
// contents; FlushMidway writes the pages once in between.
TKdbResult ChangeTable(TKdbTable& Table, bool FlushMidway) {
  TKdbResult r = AppendRow(Table, JournalRow(7));
  if (r > 0) r = ModifyRow(Table, 2, {2, "Zwei", 22, "neu", std::string(900, 'z'), u"neu"});
  if (r >= 0) r = Table.DeleteRecord({}, 3);
  if (r >= 0 && FlushMidway) r = Table.FlushBuffers();
  if (r >= 0) r = ModifyRow(Table, 1, {1, "Eins", 11, "", "", u""});
  if (r >= 0) r = Table.DeleteRecord({}, Table.GetRecordCount());
  if (r >= 0) r = AppendRow(Table, JournalRow(8));
  if (r >= 0) r = Table.DeleteRecord({}, 1);
  return r < 0 ? r : 0;
}

// Copies the table's files (all but lock files) from one folder into
// another, replacing what is there.
void CopyTableFiles(const std::string& From, const std::string& To) {
  for (const auto& entry : fs::directory_iterator(To)) fs::remove(entry.path());
  for (const auto& entry : fs::directory_iterator(From)) fs::copy_file(entry.path(), fs::path(To) / entry.path().filename());
}

class TableJournalTest : public ::testing::Test {
protected:
  virtual int16_t Level() const { return 5; }
  void SetUp() override {
    SetTimeSource(&FClock);
    ASSERT_EQ(FEnv.Create("T.dat", Level()), 0);
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(AppendRow(*table, JournalRow(id)), id);
    FBefore = TableState(*table);
  }
  void TearDown() override {
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  bool Exists(const std::string& Name) { return fs::exists(FEnv.Path(Name)); }
  // The table is as it was before the transaction, whole.
  void ExpectAsBefore(TKdbTable& Table) {
    EXPECT_EQ(TableState(Table), FBefore);
    EXPECT_EQ(IndexProblems(Table), "");
    EXPECT_EQ(BlockProblems(Table), "");
    ExpectInvariants(Table);
  }
  // Its files keep their invariants, looked at under a read lock.
  static void ExpectInvariants(TKdbTable& Table) {
    ASSERT_EQ(Table.BeginRead(), 0);
    EXPECT_EQ(InvariantProblems(Table), "");
    Table.EndRead();
  }

  // The transaction ends in a rollback that leaves no journal and the
  // table as it was before.
  void ExpectRolledBack(TKdbTable& Table) {
    FEnv.Services.SetTransactionState(0);
    EXPECT_EQ(Table.Rollback(), 0);
    Table.EndWrite();
    EXPECT_FALSE(Exists("T.tra"));
    ExpectAsBefore(Table);
  }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
  std::string FBefore;
};

TEST_F(TableJournalTest, ARollbackRestoresRecordsContentsKeysAndFreeChains) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(ChangeTable(*table, true), 0);
  EXPECT_TRUE(Exists("T.tra"));
  EXPECT_NE(TableState(*table), FBefore);
  EXPECT_EQ(IndexProblems(*table), "");
  EXPECT_EQ(BlockProblems(*table), "");
  ExpectRolledBack(*table);
  // The table takes new changes after it.
  ASSERT_EQ(AppendRow(*table, JournalRow(9)), 7);
  EXPECT_EQ(BlockProblems(*table), "");
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetRecordCount(), 7);
  EXPECT_EQ(IndexProblems(*table), "");
}

// The journal lies beside the table's files in every transaction, also
// when the table object is given the files of another folder: the name
// kept from one transaction is not used for the next folder.
TEST_F(TableJournalTest, EveryTransactionJournalsBesideTheTablesFiles) {
  const std::string other = FEnv.Path("Anderer");
  fs::create_directory(other);
  for (const auto& entry : fs::directory_iterator(FDir.Path()))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(other) / entry.path().filename());
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (const bool moved : {false, false, true, true}) {
    SCOPED_TRACE(moved ? "other folder" : "first folder");
    if (moved && table->JournalFileName() == FEnv.Path("T.tra")) {
      table->Close();
      table->SetFileName(AnsiToWide(other + "/T.dat"));
      ASSERT_EQ(table->OpenTable(KdbOpenEverything, false), 0);
    }
    const std::string journal = moved ? other + "/T.tra" : FEnv.Path("T.tra");
    EXPECT_EQ(table->JournalFileName(), journal);
    FEnv.Services.SetTransactionState(2);
    ASSERT_EQ(AppendRow(*table, JournalRow(20)), 7);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(fs::exists(moved ? FEnv.Path("T.tra") : other + "/T.tra"), false);
    FEnv.Services.SetTransactionState(0);
    EXPECT_EQ(table->Rollback(), 0);
    table->EndWrite();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(table->GetRecordCount(), 6);
  }
}

TEST_F(TableJournalTest, UndoingADeleteInTheMiddlePutsBothRecordsBack) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  // Five records before the transaction.
  ASSERT_EQ(table->DeleteRecord({}, 6), 0);
  FBefore = TableState(*table);
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(table->DeleteRecord({}, 2), 0);
  EXPECT_EQ(table->GetRecordCount(), 4);
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  ASSERT_EQ(table->ReadRecord(2, record), 0);
  int32_t id = 0;
  table->GetRecordId(record, id);
  EXPECT_EQ(id, 5);
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->Rollback(), 0);
  table->EndWrite();
  ExpectAsBefore(*table);
}

TEST_F(TableJournalTest, ACommitBringsTheTableToTheDiskBeforeItRemovesTheJournal) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  FEnv.FileSystem.Tracing = true;
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(ChangeTable(*table, false), 0);
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->Commit(), 0);
  table->EndWrite();
  EXPECT_FALSE(Exists("T.tra"));
  const std::vector<std::string>& trace = FEnv.FileSystem.Trace;
  auto first = [&](const std::string& Entry) { return std::find(trace.begin(), trace.end(), Entry) - trace.begin(); };
  auto last = [&](const std::string& Entry) {
    return trace.rend() - std::find(trace.rbegin(), trace.rend(), Entry) - 1;
  };
  const auto removed = first("delete T.tra");
  ASSERT_LT(removed, ptrdiff_t(trace.size()));
  // Every entry is on the disk before the first page of the table changes.
  const auto lastEntry = last("write T.tra");
  const auto entrySynced = std::find(trace.begin() + lastEntry, trace.end(), "sync T.tra") - trace.begin();
  EXPECT_LT(entrySynced, first("write T.dat"));
  // So is the journal's name, with one sync of its folder.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "dirsync T.tra"), 1);
  EXPECT_LT(first("dirsync T.tra"), first("write T.dat"));
  for (const char* file : {"T.dat", "T.mmo", "T.blb", "T!sys_Primary.ind", "T!sys_Id.ind"}) {
    EXPECT_LT(last(std::string("write ") + file), removed) << file;
    EXPECT_LT(last(std::string("sync ") + file), removed) << file;
    EXPECT_GT(last(std::string("sync ") + file), last(std::string("write ") + file)) << file;
  }
}

// The journal reaches the disk once before the table's pages do, not once
// per change: many changes in one transaction cost one sync of the journal
// (and one for emptying it at the end) and one of its folder, and every
// page of the table is written after the journal entries written before it
// are synced.  A commit syncs only the files it wrote.
TEST_F(TableJournalTest, ATransactionSyncsItsJournalOnceBeforeThePagesAndOnlyTheFilesItWrote) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  TTraceFileSystem& files = FEnv.FileSystem;
  auto syncsOf = [&](const std::string& File) {
    return std::count(files.Trace.begin(), files.Trace.end(), "sync " + File);
  };
  // Whether every table write came after a sync of the journal entries
  // written before it.
  auto writtenAhead = [&] {
    bool synced = true;
    for (const std::string& entry : files.Trace) {
      if (entry == "write T.tra") synced = false;
      if (entry == "sync T.tra") synced = true;
      if (entry.rfind("write ", 0) == 0 && entry != "write T.tra" && !synced) return false;
    }
    return true;
  };
  struct Case {
    const char* Name;
    std::function<TKdbResult()> Changes;
    std::vector<std::string> Synced;
  } cases[] = {
      {"appends",
       [&] {
         for (int32_t id = 100; id < 400; ++id)
           if (const TKdbResult r = AppendRow(*table, {id, "N" + std::to_string(id), id, "", "", u""}); r < 0) return r;
         return TKdbResult(0);
       },
       {}},
      {"one amount",
       [&] {
         std::vector<uint8_t> old(size_t(table->GetRecordSize()));
         if (const TKdbResult read = table->ReadRecord(2, old); read < 0) return read;
         std::vector<uint8_t> record = old;
         table->SetLongInt(record, 3, 99, false);
         return table->ModifyRecord(record, old, 2, {});
       },
       {"T.tra", "T.dat"}},
      {"changes with a flush between", [&] { return ChangeTable(*table, true); }, {}},
  };
  // The appends before the test are on the disk.
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(table->BeginWrite(), 0);
  FEnv.Services.SetTransactionState(0);
  ASSERT_EQ(table->Commit(), 0);
  table->EndWrite();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    files.Trace.clear();
    files.Tracing = true;
    FEnv.Services.SetTransactionState(2);
    ASSERT_EQ(c.Changes(), 0);
    FEnv.Services.SetTransactionState(0);
    ASSERT_EQ(table->Commit(), 0);
    table->EndWrite();
    files.Tracing = false;
    EXPECT_TRUE(writtenAhead());
    // One sync before the pages (and one per flush between), one of the
    // emptied journal.
    EXPECT_EQ(syncsOf("T.tra"), std::string(c.Name) == "changes with a flush between" ? 3 : 2);
    // Its folder once, however many syncs.
    EXPECT_EQ(std::count(files.Trace.begin(), files.Trace.end(), "dirsync T.tra"), 1);
    // The files synced are the files written, each once.
    std::set<std::string> synced, written;
    for (const std::string& entry : files.Trace) {
      const size_t space = entry.find(' ');
      if (entry.compare(0, space, "sync") == 0) synced.insert(entry.substr(space + 1));
      if (entry.compare(0, space, "write") == 0 || entry.compare(0, space, "truncate") == 0)
        written.insert(entry.substr(space + 1));
    }
    EXPECT_EQ(synced, written);
    if (!c.Synced.empty()) {
      EXPECT_EQ(synced, std::set<std::string>(c.Synced.begin(), c.Synced.end()));
    }
    for (const std::string& file : synced)
      if (file != "T.tra") {
        EXPECT_EQ(syncsOf(file), 1) << file;
      }
  }
}

// Pages of a transaction in the cache that other clients of the same files
// share reach the files only after the transaction's journal, whoever
// flushes them.
TEST_F(TableJournalTest, AnotherClientsFlushWritesTheTransactionsPagesOnlyAfterItsJournal) {
  auto writer = FEnv.Open("T.dat");
  auto other = FEnv.Open("T.dat");
  ASSERT_TRUE(writer && other);
  TTraceFileSystem& files = FEnv.FileSystem;
  files.Trace.clear();
  files.Tracing = true;
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(ChangeTable(*writer, false), 0);
  ASSERT_EQ(other->FlushBuffers(), 0);
  files.Tracing = false;
  const auto journalSynced = std::find(files.Trace.begin(), files.Trace.end(), "sync T.tra");
  const auto firstPage = std::find(files.Trace.begin(), files.Trace.end(), "write T.dat");
  ASSERT_NE(firstPage, files.Trace.end());
  EXPECT_LT(journalSynced, firstPage);
  EXPECT_LT(std::find(files.Trace.begin(), files.Trace.end(), "dirsync T.tra"), firstPage);
  EXPECT_EQ(std::find(journalSynced, files.Trace.end(), "write T.tra"), files.Trace.end());
  other.reset();
  ExpectRolledBack(*writer);
}

TEST_F(TableJournalTest, AFailedRollbackKeepsTheJournalForTheNextWriteOrOpen) {
  // The rollback fails when it writes the undone pages, or half-way
  // through the undo steps, when the journal cannot be read any more.
  for (bool readFails : {false, true})
    for (bool reopen : {false, true}) {
      SCOPED_TRACE(std::string(readFails ? "undo step" : "flush") + (reopen ? ", next open" : ", next write"));
      auto table = FEnv.Open("T.dat");
      ASSERT_TRUE(table);
      FEnv.Services.SetTransactionState(2);
      ASSERT_EQ(ChangeTable(*table, true), 0);
      const std::string changed = TableState(*table);
      FEnv.Services.SetTransactionState(0);
      if (readFails) {
        FEnv.FileSystem.FailReadsOf = "T.tra";
        // The journal is read once whole before anything is undone
        // (about 90 reads here); the failure comes in the undo after it.
        FEnv.FileSystem.ReadsBeforeFailure = 130;
        EXPECT_EQ(table->Rollback(), -2);
        FEnv.FileSystem.FailReadsOf.clear();
        // Some of the changes were undone, not all.
        const std::string partly = TableState(*table);
        EXPECT_NE(partly, changed);
        EXPECT_NE(partly, FBefore);
      } else {
        FEnv.FileSystem.FailFromWrite = FEnv.FileSystem.Writes + 1;
        EXPECT_EQ(table->Rollback(), -3);
        FEnv.FileSystem.FailFromWrite = 0;
      }
      table->EndWrite();
      EXPECT_TRUE(Exists("T.tra"));
      if (reopen) {
        table.reset();
        table = FEnv.Open("T.dat");
        ASSERT_TRUE(table);
      } else {
        // A failed flush is reported once; the next write finishes the
        // rollback first.
        if (!readFails) {
          EXPECT_EQ(table->BeginWrite(), -3);
        }
        ASSERT_EQ(table->BeginWrite(), 0);
        table->EndWrite();
      }
      EXPECT_FALSE(Exists("T.tra"));
      ExpectAsBefore(*table);
    }
}

// A commit that cannot write or sync a page of the table fails; the
// transaction is then still undone by a rollback, or by the next write
// lock when nobody rolls it back, and no later transaction commits it.
TEST_F(TableJournalTest, AFailedCommitIsNeverCommittedByALaterTransaction) {
  TTempDir pristine;
  CopyTableFiles(FDir.Path(), pristine.Path());
  TTraceFileSystem& files = FEnv.FileSystem;
  auto transaction = [&](const std::function<TKdbResult()>& Changes) {
    FEnv.Services.SetTransactionState(2);
    const TKdbResult changed = Changes();
    FEnv.Services.SetTransactionState(0);
    return changed;
  };
  auto first = [&](TKdbTable& Table) { return transaction([&] { return ChangeTable(Table, false); }); };
  auto second = [&](TKdbTable& Table) {
    return transaction([&]() -> TKdbResult {
      const TKdbResult appended = AppendRow(Table, JournalRow(9));
      return appended < 0 ? appended : ModifyRow(Table, 2, {2, "Zwei", 2, "B", "b", u"b"});
    });
  };
  // The states with the second transaction alone, and with both; and the
  // writes and syncs of the first one's commit.
  std::string onlySecond, both;
  int32_t commitWrites = 0, commitSyncs = 0;
  for (const bool withFirst : {false, true}) {
    CopyTableFiles(pristine.Path(), FDir.Path());
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    if (withFirst) {
      ASSERT_EQ(first(*table), 0);
      const int32_t writes = files.Writes, syncs = files.Syncs;
      ASSERT_EQ(table->Commit(), 0);
      commitWrites = files.Writes - writes;
      commitSyncs = files.Syncs - syncs;
      table->EndWrite();
    }
    ASSERT_EQ(second(*table), 0);
    ASSERT_EQ(table->Commit(), 0);
    table->EndWrite();
    (withFirst ? both : onlySecond) = TableState(*table);
  }
  ASSERT_GT(commitWrites, 5);
  ASSERT_GT(commitSyncs, 4);

  for (const bool failSync : {false, true})
    for (const bool rollback : {true, false})
      for (int32_t n = 1; n <= (failSync ? commitSyncs : commitWrites); ++n) {
        SCOPED_TRACE(std::string(failSync ? "sync " : "write ") + std::to_string(n) +
                     (rollback ? ", rolled back" : ", next transaction"));
        CopyTableFiles(pristine.Path(), FDir.Path());
        auto table = FEnv.Open("T.dat");
        ASSERT_TRUE(table);
        ASSERT_EQ(first(*table), 0);
        (failSync ? files.FailOnlySync : files.FailOnlyWrite) = (failSync ? files.Syncs : files.Writes) + n;
        const TKdbResult committed = table->Commit();
        files.FailOnlySync = files.FailOnlyWrite = 0;
        table->EndWrite();
        // Only the removal of the journal may fail without failing the
        // commit: the table is on the disk by then.
        if (committed == 0) {
          EXPECT_FALSE(Exists("T.tra"));
        } else {
          EXPECT_EQ(committed, -3);
          EXPECT_TRUE(Exists("T.tra"));
          if (rollback) {
            EXPECT_EQ(table->Rollback(), 0);
            table->EndWrite();
            EXPECT_EQ(TableState(*table), FBefore);
          }
        }
        ASSERT_EQ(second(*table), 0);
        ASSERT_EQ(table->Commit(), 0);
        table->EndWrite();
        table.reset();
        table = FEnv.Open("T.dat");
        ASSERT_TRUE(table);
        EXPECT_EQ(TableState(*table), committed == 0 ? both : onlySecond);
        EXPECT_EQ(IndexProblems(*table), "");
        EXPECT_EQ(BlockProblems(*table), "");
        EXPECT_FALSE(Exists("T.tra"));
      }
}

// A full disk or an I/O error that lasts while a commit, its rollback and
// the next attempts run, and passes afterwards: once it has passed, the
// next write lock finishes the rollback and the table takes transactions
// as before, in this table object and after a new open.
TEST_F(TableJournalTest, AfterAFailedCommitAndRollbackTheTableWorksOnceTheFaultPasses) {
  TTempDir pristine;
  CopyTableFiles(FDir.Path(), pristine.Path());
  TTraceFileSystem& files = FEnv.FileSystem;
  auto second = [&](TKdbTable& Table) {
    FEnv.Services.SetTransactionState(2);
    const TKdbResult appended = AppendRow(Table, JournalRow(9));
    FEnv.Services.SetTransactionState(0);
    if (appended < 0) return appended;
    const TKdbResult committed = Table.Commit();
    Table.EndWrite();
    return committed;
  };
  // The state after the second transaction alone, and the writes of the
  // first one's commit (as many as its rollback's).
  std::string onlySecond;
  int32_t commitWrites = 0;
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    FEnv.Services.SetTransactionState(2);
    ASSERT_EQ(ChangeTable(*table, false), 0);
    FEnv.Services.SetTransactionState(0);
    const int32_t writes = files.Writes;
    ASSERT_EQ(table->Rollback(), 0);
    table->EndWrite();
    commitWrites = files.Writes - writes;
    ASSERT_EQ(second(*table), 0);
    onlySecond = TableState(*table);
  }
  ASSERT_GT(commitWrites, 3);
  for (const bool explicitRollback : {true, false})
    for (const bool reopen : {false, true})
      for (int32_t n = 1; n <= commitWrites; ++n) {
        SCOPED_TRACE(std::string(explicitRollback ? "Rollback" : "next write lock") + (reopen ? ", reopened" : "") +
                     ", writes fail from write " + std::to_string(n) + " of the commit");
        CopyTableFiles(pristine.Path(), FDir.Path());
        auto table = FEnv.Open("T.dat");
        ASSERT_TRUE(table);
        FEnv.Services.SetTransactionState(2);
        ASSERT_EQ(ChangeTable(*table, false), 0);
        FEnv.Services.SetTransactionState(0);
        files.FailFromWrite = files.Writes + n;
        const TKdbResult committed = table->Commit();
        table->EndWrite();
        if (committed == 0) {
          files.FailFromWrite = 0;
          continue;
        }
        EXPECT_EQ(committed, -3);
        if (explicitRollback) {
          EXPECT_LT(table->Rollback(), 0);
          table->EndWrite();
        } else {
          EXPECT_LT(table->BeginWrite(), 0);
        }
        // While the fault lasts, another write lock fails and so does the
        // release of the idle lock, which tries to write the pages.
        EXPECT_LT(table->BeginWrite(), 0);
        table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
        files.FailFromWrite = 0;
        EXPECT_TRUE(Exists("T.tra"));
        if (reopen) {
          table.reset();
          table = FEnv.Open("T.dat");
          ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
        } else {
          // The failed flush is reported once more, by the next write lock
          // (as after any failed rollback); the one after it finishes the
          // rollback.
          TKdbResult locked = table->BeginWrite();
          if (locked == -3) locked = table->BeginWrite();
          EXPECT_EQ(locked, 0) << FEnv.Services.GetErrorMessage();
          if (locked == 0) table->EndWrite();
        }
        EXPECT_EQ(second(*table), 0) << FEnv.Services.GetErrorMessage();
        EXPECT_EQ(TableState(*table), onlySecond);
        EXPECT_EQ(IndexProblems(*table), "");
        EXPECT_EQ(BlockProblems(*table), "");
        EXPECT_FALSE(Exists("T.tra"));
        table.reset();
        table = FEnv.Open("T.dat");
        ASSERT_TRUE(table);
        EXPECT_EQ(TableState(*table), onlySecond);
        EXPECT_EQ(IndexProblems(*table), "");
      }
}

// Until it is rolled back, the transaction of a failed commit keeps the
// table's write lock: another program neither reads it nor takes its
// journal for one whose program died.
TEST_F(TableJournalTest, AFailedCommitKeepsOtherProgramsOut) {
  TChildProcess other([&](TChildProcess& Self) {
    ResetPageManager();
    ResetRelationList();
    TTableClock clock;
    SetTimeSource(&clock);
    TTableEnvironment env(FLanguage.Core(), FDir.Path(), 2);
    while (Self.Receive() == "open") {
      TKdbResult result = 0;
      auto table = env.Open("T.dat", KdbOpenEverything, &result);
      Self.Send(std::to_string(result) + (table && TableState(*table) == FBefore ? " as before" : ""));
    }
    return 0;
  });
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(ChangeTable(*table, false), 0);
  FEnv.Services.SetTransactionState(0);
  FEnv.FileSystem.FailOnlyWrite = FEnv.FileSystem.Writes + 1;
  ASSERT_EQ(table->Commit(), -3);
  table->EndWrite();
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  other.Send("open");
  EXPECT_EQ(other.Receive(), "-104");
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(table->Rollback(), 0);
  table->EndWrite();
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  other.Send("open");
  EXPECT_EQ(other.Receive(), "0 as before");
  ExpectInvariants(*table);
  other.Send("exit");
  EXPECT_EQ(other.Wait(), 0);
}

// Journal entries wait in memory until the table's pages need them on the
// disk.  When they cannot be written then, the flush or commit that needed
// them fails with engine error 3 before any page of the table is written
// (a later write of the same flush syncs them first); the transaction
// stays undoable and rolls back whole.
TEST_F(TableJournalTest, AJournalThatCannotBeWrittenFailsTheFlushBeforeAnyPageOfIt) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  TTraceFileSystem& files = FEnv.FileSystem;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "flush");
    FEnv.Services.SetTransactionState(2);
    ASSERT_EQ(ChangeTable(*table, false), 0);
    ASSERT_TRUE(Exists("T.tra"));
    files.Trace.clear();
    files.Tracing = true;
    files.FailOnlyWrite = files.Writes + 1;
    if (commit) {
      FEnv.Services.SetTransactionState(0);
      EXPECT_EQ(table->Commit(), -3);
    } else {
      EXPECT_EQ(table->FlushBuffers(), -3);
    }
    files.FailOnlyWrite = 0;
    files.Tracing = false;
    bool synced = false;
    for (const std::string& entry : files.Trace) {
      if (entry == "write T.tra") synced = false;
      if (entry == "sync T.tra") synced = true;
      if (entry.rfind("write ", 0) == 0 && entry != "write T.tra") {
        EXPECT_TRUE(synced) << entry;
      }
    }
    ExpectRolledBack(*table);
  }
}

// Journals written by hand from the layout: the header, then entries of a
// type byte, an int32 record or column number, an image or the data, and an
// int32 length of what comes before it.
TBytes Int32Bytes(int32_t Value) {
  TBytes bytes(4);
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(uint32_t(Value) >> (8 * i));
  return bytes;
}

TBytes JournalEntry(const std::string& Head, const TBytes& Data) {
  TBytes entry = Hex(Head);
  entry.insert(entry.end(), Data.begin(), Data.end());
  const TBytes length = Int32Bytes(int32_t(entry.size()));
  entry.insert(entry.end(), length.begin(), length.end());
  return entry;
}

TBytes Joined(std::initializer_list<TBytes> Parts) {
  TBytes all;
  for (const TBytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const TBytes kJournalHeader = Hex("B0 C0 D0 E0 00 00 00 00");

// Another program that follows the journal format deletes record 3 of 6
// with one delete entry: the last record moves into the gap.
TEST_F(TableJournalTest, ADeleteEntryInTheMiddleIsUndoneByMovingTheLastRecordBack) {
  TBytes image;
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    image.resize(size_t(table->GetRecordSize()));
    ASSERT_EQ(table->ReadRecord(3, image), 0);
    ASSERT_EQ(table->DeleteRecord({}, 3), 0);
    ASSERT_EQ(table->GetRecordCount(), 5);
  }
  const TTestRow old = JournalRow(3);
  TBytes wide;
  for (const char16_t ch : old.Text) wide.insert(wide.end(), {uint8_t(ch & 0xFF), uint8_t(ch >> 8)});
  WriteWholeFile(FEnv.Path("T.tra"),
                 Joined({kJournalHeader, JournalEntry("02 03 00 00 00", image),
                         JournalEntry("03 04 00 00 00", TBytes(old.Note.begin(), old.Note.end())),
                         JournalEntry("03 05 00 00 00", TBytes(old.Data.begin(), old.Data.end())),
                         JournalEntry("04 06 00 00 00", wide)}));
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  EXPECT_FALSE(Exists("T.tra"));
  ExpectAsBefore(*table);
}

// An undo step only ever brings the table back to a state it had: an
// append entry of a record the table does not hold is passed over, a
// delete or modify entry of a record it cannot have had is damage.
TEST_F(TableJournalTest, AJournalEntryOfARecordFarBeyondTheTable) {
  size_t recordSize = 0;
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->DeleteRecord({}, 6), 0);
    FBefore = TableState(*table);
    recordSize = size_t(table->GetRecordSize());
  }
  const TBytes data = ReadWholeFile(FEnv.Path("T.dat"));
  const TBytes record(recordSize, 0x41);
  struct TCase {
    const char* Name;
    TBytes Journal;
    bool Damaged;
  };
  const TCase cases[] = {
      {"append of record 1000000", Hex("B0 C0 D0 E0 00 00 00 00 00 40 42 0F 00 05 00 00 00"), false},
      {"delete of record 1000000", Joined({kJournalHeader, JournalEntry("02 40 42 0F 00", record)}), true},
      {"modify of record 1000000", Joined({kJournalHeader, JournalEntry("01 40 42 0F 00", record)}), true},
      {"delete of record 7", Joined({kJournalHeader, JournalEntry("02 07 00 00 00", record)}), true},
      {"modify of record 6", Joined({kJournalHeader, JournalEntry("01 06 00 00 00", record)}), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(FEnv.Path("T.tra"), c.Journal);
    TKdbResult result = 0;
    auto table = FEnv.Open("T.dat", KdbOpenEverything, &result);
    if (c.Damaged) {
      EXPECT_FALSE(table);
      EXPECT_EQ(result, -2);
      EXPECT_EQ(FEnv.Services.ErrorArg(), FEnv.Path("T.tra"));
      EXPECT_EQ(ReadWholeFile(FEnv.Path("T.tra")), c.Journal);
      EXPECT_EQ(ReadWholeFile(FEnv.Path("T.dat")), data);
      fs::remove(FEnv.Path("T.tra"));
      table = FEnv.Open("T.dat");
      ASSERT_TRUE(table);
    } else {
      ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
      EXPECT_FALSE(Exists("T.tra"));
    }
    EXPECT_EQ(TableState(*table), FBefore);
    EXPECT_EQ(IndexProblems(*table), "");
  }
}

// Copies the table's own files (no journal, no lock files) from one
// folder into another.
void CopyDataFiles(const std::string& From, const std::string& To) {
  for (const auto& entry : fs::directory_iterator(From)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".tra" || ext == ".net" || ext == ".mov") continue;
    fs::copy_file(entry.path(), fs::path(To) / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// A journal cut at any byte, as a crash leaves it while an entry is being
// written, never restores the beginning of a memo or blob as its value: the
// table comes back as it was before the transaction.  The table's files
// are those of the moment: the change whose entries are cut never reached
// them, the one whose entries are whole may have.
TEST_F(TableJournalTest, AJournalCutAtAnyByteRestoresTheTableAsItWas) {
  // Blob and wide-text values holding an int32 that reads like the length
  // of the journal entry they will be in.
  auto fakeEnds = [](char First) {
    std::string data = std::string(4, First) + std::string("\x09\0\0\0", 4) + "EFGHIJKLMNOP";
    return data + std::string("\x19\0\0\0", 4) + "tail";
  };
  auto small = [&](int32_t Id) {
    const std::string n = std::to_string(Id);
    return TTestRow(Id, "N" + n, Id, "m" + n, Id == 2 || Id == 3 ? fakeEnds(char('a' + Id)) : "b" + n,
                    Id == 2 ? std::u16string(u"AB\u0009\u0000CD") : u"w" + AnsiToWide(n));
  };
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (int32_t recNo = 1; recNo <= 6; ++recNo) ASSERT_EQ(ModifyRow(*table, recNo, small(recNo)), 0);
  FBefore = TableState(*table);
  ASSERT_EQ(table->FlushBuffers(), 0);

  // The table's files before each change and after the last, with the
  // journal's length at those moments.
  std::vector<std::unique_ptr<TTempDir>> files;
  std::vector<int64_t> ends;
  auto snapshot = [&] {
    ASSERT_EQ(table->FlushBuffers(), 0);
    files.push_back(std::make_unique<TTempDir>());
    CopyDataFiles(FDir.Path(), files.back()->Path());
    ends.push_back(Exists("T.tra") ? int64_t(fs::file_size(FEnv.Path("T.tra"))) : 8);
  };
  snapshot();
  FEnv.Services.SetTransactionState(2);
  const std::function<TKdbResult()> changes[] = {
      [&] { return AppendRow(*table, small(7)); },
      [&] { return ModifyRow(*table, 2, {2, "Zwei", 22, "neu", "neu", u"neu"}); },
      [&] { return table->DeleteRecord({}, 3); },
      [&] { return ModifyRow(*table, 1, {1, "Eins", 11, "", "", u""}); },
      [&] { return table->DeleteRecord({}, table->GetRecordCount()); },
  };
  for (const auto& change : changes) {
    ASSERT_GE(change(), 0);
    snapshot();
  }
  const TBytes journal = ReadWholeFile(FEnv.Path("T.tra"));
  ASSERT_EQ(int64_t(journal.size()), ends.back());
  table.reset();
  // Nothing here needs the disk itself.
  FEnv.FileSystem.SkipSyncs = true;
  auto recoverFrom = [&](size_t Snapshot, size_t Cut) {
    CopyDataFiles(files[Snapshot]->Path(), FDir.Path());
    WriteWholeFile(FEnv.Path("T.tra"), TBytes(journal.begin(), journal.begin() + ptrdiff_t(Cut)));
    auto recovered = FEnv.Open("T.dat");
    ASSERT_TRUE(recovered) << FEnv.Services.GetErrorMessage();
    ExpectAsBefore(*recovered);
    if (Cut >= 4) {
      EXPECT_FALSE(Exists("T.tra"));
    }
  };
  for (size_t cut = 0; cut <= journal.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // The first change whose entries are not whole.
    size_t torn = 1;
    while (torn < ends.size() && ends[torn] <= int64_t(cut)) ++torn;
    recoverFrom(torn - 1, cut);
    if (ends[torn - 1] == int64_t(cut) && torn > 1) recoverFrom(torn - 2, cut);
  }
}

// A program in the middle of a transaction: it answers when it has made
// its changes and waits.
int RunJournalWriter(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir, int32_t KillAt) {
  ResetPageManager();
  ResetRelationList();
  TTableEnvironment env(Core, Dir, 2);
  auto table = env.Open("T.dat");
  if (!table) return 1;
  // Stops after write KillAt of the transaction and waits to be killed.
  env.FileSystem.SkipSyncs = true;
  env.FileSystem.Writes = 0;
  env.FileSystem.AfterWrite = [&](int32_t Write) {
    if (Write != KillAt) return;
    Self.Send("stopped");
    Self.Receive();
  };
  env.Services.SetTransactionState(2);
  if (ChangeTable(*table, true) != 0) return 2;
  if (KillAt < 0) {
    Self.Send("changed");
    Self.Receive();
  }
  env.Services.SetTransactionState(0);
  if (table->Commit() != 0) return 3;
  table->EndWrite();
  table.reset();
  Self.Send("done");
  Self.Receive();
  return 0;
}

TEST_F(TableJournalTest, AJournalIsRecoveredOnlyWhenItsProgramIsDead) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  TChildProcess writer(
      [this](TChildProcess& Self) { return RunJournalWriter(Self, FLanguage.Core(), FDir.Path(), -1); });
  ASSERT_EQ(writer.Receive(), "changed");
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_TRUE(Exists("T.tra"));
  // The writer is alive: its journal stays, and another open waits for
  // its write lock and gives up.
  TKdbResult result = 0;
  EXPECT_FALSE(FEnv.Open("T.dat", KdbOpenEverything, &result, 2));
  EXPECT_EQ(result, -104);
  EXPECT_TRUE(Exists("T.tra"));
  // Killed: this session finds the dead writer when it waits for its lock
  // and rolls the journal back before it reads.
  writer.Kill();
  writer.Wait();
  // The dead writer's slot counts until a scan clears it.
  EXPECT_EQ(InvariantProblems(*table), "");
  ASSERT_EQ(table->BeginRead(), 0);
  table->EndRead();
  EXPECT_FALSE(Exists("T.tra"));
  ExpectAsBefore(*table);
}

// The recovery after a killed writer cannot rebuild an index: the journal
// stays and the open fails, so the next open undoes and rebuilds again
// instead of trusting an index that may hold the transaction's keys.
TEST_F(TableJournalTest, ARecoveryWhoseIndexRebuildFailsKeepsTheJournalForTheNextOpen) {
  {
    TChildProcess writer(
        [this](TChildProcess& Self) { return RunJournalWriter(Self, FLanguage.Core(), FDir.Path(), -1); });
    ASSERT_EQ(writer.Receive(), "changed");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(Exists("T.tra"));
  FEnv.FileSystem.RefuseWritesTo = "T!sys_Id.ind";
  TKdbResult result = 0;
  EXPECT_FALSE(FEnv.Open("T.dat", KdbOpenEverything, &result));
  EXPECT_LT(result, 0);
  EXPECT_TRUE(Exists("T.tra"));
  FEnv.FileSystem.RefuseWritesTo.clear();
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  EXPECT_FALSE(Exists("T.tra"));
  ExpectAsBefore(*table);
}

// The table levels differ in their headers and in how the record count
// is read against the file's length.
class TableKillTest : public TableJournalTest, public ::testing::WithParamInterface<int16_t> {
protected:
  int16_t Level() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Levels, TableKillTest, ::testing::Values(int16_t(4), int16_t(5)));

TEST_P(TableKillTest, AWriterKilledAfterAnyOfItsWritesLeavesATableTheNextOpenRestores) {
  TTempDir pristine;
  CopyTableFiles(FDir.Path(), pristine.Path());
  // The table after the whole transaction.
  std::string after;
  {
    TChildProcess writer(
        [&](TChildProcess& Self) { return RunJournalWriter(Self, FLanguage.Core(), FDir.Path(), 0); });
    ASSERT_EQ(writer.Receive(), "done");
    writer.Send("exit");
    ASSERT_EQ(writer.Wait(), 0);
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    after = TableState(*table);
    ASSERT_NE(after, FBefore);
  }
  int32_t killAt = 1;
  for (;; ++killAt) {
    SCOPED_TRACE("killed after write " + std::to_string(killAt));
    CopyTableFiles(pristine.Path(), FDir.Path());
    TChildProcess writer(
        [&](TChildProcess& Self) { return RunJournalWriter(Self, FLanguage.Core(), FDir.Path(), killAt); });
    const std::string answer = writer.Receive();
    if (answer == "done") {
      writer.Send("exit");
      EXPECT_EQ(writer.Wait(), 0);
      break;
    }
    ASSERT_EQ(answer, "stopped");
    writer.Kill();
    writer.Wait();
    const bool journal = Exists("T.tra") && fs::file_size(FEnv.Path("T.tra")) > 8;
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
    const std::string state = TableState(*table);
    if (journal)
      EXPECT_EQ(state, FBefore);
    else
      EXPECT_TRUE(state == FBefore || state == after) << state;
    EXPECT_EQ(IndexProblems(*table), "");
    EXPECT_EQ(BlockProblems(*table), "");
    ExpectInvariants(*table);
    EXPECT_FALSE(Exists("T.tra") && fs::file_size(FEnv.Path("T.tra")) > 8);
  }
  // Kill points during the journal, the flush in the middle and the commit
  // (the journal's entries go out in one write per sync).
  EXPECT_GT(killAt, 15);
}

}  // namespace
