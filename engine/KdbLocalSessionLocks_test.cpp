/*
 * Checks the session's lock and transaction calls at their edges: refused locks, odd list entries,
 * ends that are refused and rollbacks that fail. The lock tests run on memory relations that count
 * their locks and can be told to refuse one. The transaction tests run on stored tables and
 * compare a text of the table state from before and after. The last fixture puts the database on a
 * file system that fails on request, so that a rollback can be stopped part way and finished
 * later.
 */
#include <gtest/gtest.h>

#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "storage/PageManager.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// The list is filled with -1 first, so the entry after the given ones ends it. There must not be
// more entries than the list holds.
TKdbNumberList MakeList(std::initializer_list<int16_t> Entries) {
  TKdbNumberList list;
  list.fill(-1);
  std::copy(Entries.begin(), Entries.end(), list.begin());
  return list;
}

// Handle n is FRelations[n - 1]. The session owns the relations, so a pointer in FRelations is
// good only until its handle is removed.
class LockSetTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
  }
  // Memory relations in handles 1 to Count.
  void AddRelations(int32_t Count) {
    for (int32_t i = 1; i <= Count; ++i) {
      auto relation = std::make_unique<TTestRelation>(FSession->Services(), 5, "M" + std::to_string(i) + ".dat");
      relation->AddColumn(ctLongInt, "Zahl");
      relation->OpenForTest();
      // The pointer is kept before the move hands the relation to the session. The check that
      // follows holds because AddRelation gives the lowest free handle and the session starts out
      // empty.
      FRelations.push_back(relation.get());
      ASSERT_EQ(FSession->AddRelation(std::move(relation)), i);
    }
  }
  // Messages come in the ANSI code page and are converted so that they match the literals with
  // umlauts.
  std::string LastMessage() { return AnsiToUtf8(FSession->Services().GetErrorMessage()); }

  TKdbLocalSession* FSession = nullptr;
  std::vector<TTestRelation*> FRelations;
};

TEST_F(LockSetTest, ARefusedLockReleasesTheLocksTakenBeforeIt) {
  AddRelations(3);
  // Index 2 is handle 3, the last of the list, so handles 1 and 2 are already locked when the
  // refusal comes.
  FRelations[2]->ReadLockResult = -104;
  EXPECT_EQ(FSession->ReadLockRelations(MakeList({1, 2, 3})), -104);
  for (int32_t i = 0; i < 2; ++i) {
    // One lock taken with a depth of 0 shows that the lock was really taken and given back, not
    // just left out.
    EXPECT_EQ(FRelations[i]->ReadLocksTaken, 1);
    EXPECT_EQ(FRelations[i]->ReadDepth, 0);
  }
  // Now handle 2 refuses, and handle 1 is the only one with a write lock to give back.
  FRelations[1]->WriteLockResult = -104;
  EXPECT_EQ(FSession->WriteLockRelations(MakeList({1, 2, 3})), -104);
  EXPECT_EQ(FRelations[0]->WriteDepth, 0);

  // The same for sets.
  EXPECT_EQ(FSession->ReadLockRelationSet(FSession->GetOpenRelationSet()), -104);
  // Handle 3 still refuses read locks from the first part, which makes the set call fail at its
  // last member.
  EXPECT_EQ(FRelations[0]->ReadDepth, 0);
  EXPECT_EQ(FRelations[1]->ReadDepth, 0);
  // With the refusal lifted, the same set locks and unlocks cleanly, so the failed calls left
  // nothing that blocks it.
  FRelations[2]->ReadLockResult = 0;
  EXPECT_TRUE(FSession->IsSessionTableSet(ByteSetUnion(ByteSetUnion(ByteSetOf(1), ByteSetOf(2)), ByteSetOf(3))));
  ASSERT_EQ(FSession->ReadLockRelationSet(FSession->GetOpenRelationSet()), 0);
  EXPECT_EQ(FRelations[2]->ReadDepth, 1);
  EXPECT_EQ(FSession->ReadUnlockRelationSet(FSession->GetOpenRelationSet()), 0);
  EXPECT_EQ(FRelations[2]->ReadDepth, 0);
}

TEST_F(LockSetTest, ZeroEntriesAreSkippedAndAFullListHasNoTerminator) {
  AddRelations(254);
  ASSERT_EQ(FSession->ReadLockRelations(MakeList({0, 2, 0, 5, -1, 7})), 0);
  // Only 2 and 5 are locked: the zeros name no table, and 7 stands behind the -1 that ends the
  // list.
  for (int32_t i = 1; i <= 254; ++i) EXPECT_EQ(FRelations[i - 1]->ReadDepth, i == 2 || i == 5 ? 1 : 0) << i;
  EXPECT_EQ(ReadUnlockRelations(*FSession, MakeList({0, 2, 0, 5, -1, 7})), 0);

  TKdbNumberList all;
  // With a handle in each of the 254 entries there is no -1, so the walk must stop at the size of
  // the list.
  for (int32_t i = 0; i < 254; ++i) all[i] = int16_t(i + 1);
  ASSERT_EQ(FSession->WriteLockRelations(all), 0);
  for (TTestRelation* relation : FRelations) EXPECT_EQ(relation->WriteDepth, 1);
  EXPECT_EQ(WriteUnlockRelations(*FSession, all), 0);
  for (TTestRelation* relation : FRelations) EXPECT_EQ(relation->WriteDepth, 0);
}

TEST_F(LockSetTest, AnEntryWithoutRelationIsRefusedWith58) {
  AddRelations(2);
  struct Case {
    TKdbNumberList List;
  };
  // Handle 9 is free and 300 lies beyond the highest handle. Both come after handle 1, which must
  // be locked and released again; handle 2 behind the 9 is not reached.
  for (const Case& c : {Case{MakeList({1, 9, 2})}, Case{MakeList({1, 300})}}) {
    // Without this the second round could pass on the message left by the first.
    FSession->Services().ClearError();
    EXPECT_EQ(FSession->ReadLockRelations(c.List), -58);
    EXPECT_EQ(LastMessage(), "Tabellenname oder -nummer ist ungültig");
    EXPECT_EQ(FRelations[0]->ReadDepth, 0);
    EXPECT_EQ(FRelations[0]->ReadLocksTaken > 0, true);
    EXPECT_EQ(FRelations[1]->ReadDepth, 0);
  }
  TKdbByteSet set = FSession->GetOpenRelationSet();
  // Handle 9 has its bit in byte 1, so that byte is not clear and the walk does not jump over it.
  ByteSetInclude(set, 9);
  EXPECT_EQ(FSession->ReadLockRelationSet(set), -58);
  EXPECT_EQ(FRelations[0]->ReadDepth, 0);
  EXPECT_EQ(FRelations[1]->ReadDepth, 0);
}

// ---------------------------------------------------------------------------
// Transactions over stored tables

class TransactionTest : public SessionTest {
protected:
  // T gets handle 1 and U handle 2, with three records each; the tests rely on these numbers.
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    ASSERT_TRUE(AddTable(*FSession, "T", 1));
    ASSERT_TRUE(AddTable(*FSession, "U", 2));
    for (int32_t id = 1; id <= 3; ++id) {
      ASSERT_EQ(AppendRow(*SessionTable(*FSession, 1), {id, "T" + std::to_string(id), id, "Notiz"}), id);
      ASSERT_EQ(AppendRow(*SessionTable(*FSession, 2), {id, "U" + std::to_string(id), id}), id);
    }
  }
  std::string State() { return TableState(*SessionTable(*FSession, 1)) + TableState(*SessionTable(*FSession, 2)); }
  // Changes both tables through the relation operations.
  void ChangeBoth() {
    TKdbRelation& t = *FSession->GetRelation(1);
    TKdbRelation& u = *FSession->GetRelation(2);
    TKdbBlobDataList items;
    std::vector<uint8_t> added = RowRecord(*SessionTable(*FSession, 1), {4, "Neu", 4}, items);
    // With three records in T, the new one is number 4. The test data must be back in this state
    // before ChangeBoth can run a second time.
    ASSERT_EQ(t.AppendRecord(added, {}), 4);
    ASSERT_EQ(t.DeleteRecord({}, 1), 0);
    std::vector<uint8_t> changed = RowRecord(*SessionTable(*FSession, 2), {2, "Anders", 20}, items);
    ASSERT_EQ(u.ModifyRecord({}, changed, 2, 0), 0);
  }
  std::string LastMessage() { return AnsiToUtf8(FSession->Services().GetErrorMessage()); }

  TKdbLocalSession* FSession = nullptr;
};

TEST_F(TransactionTest, ASecondStartIsRefused) {
  ASSERT_EQ(FSession->StartTransaction(), 0);
  EXPECT_EQ(FSession->StartTransaction(), -183);
  EXPECT_EQ(LastMessage(), "Es läuft schon eine Transaktion");
  // The refused start leaves the first transaction running, so this ends it; the next call finds
  // none running and still gives 0.
  EXPECT_EQ(FSession->EndTransaction(true), 0);
  EXPECT_EQ(FSession->EndTransaction(true), 0);
}

TEST_F(TransactionTest, AnEndWhileALockIsHeldIsRefusedAndTheTransactionGoesOn) {
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ChangeBoth();
  // This read lock comes on top of the transaction's own write lock on U, and it alone makes
  // EndTransaction refuse.
  ASSERT_EQ(FSession->GetRelation(2)->BeginRead(), 0);
  EXPECT_EQ(FSession->EndTransaction(false), -170);
  EXPECT_EQ(LastMessage(), "Es liegen Sperren für Tabelle \"U\" vor");
  // The refused end leaves the state at 2, so the rollback can be asked for again once the lock is
  // gone.
  EXPECT_EQ(FSession->Services().GetTransactionState(), 2);
  FSession->GetRelation(2)->EndRead();
  EXPECT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(FSession->Services().GetTransactionState(), 0);
}

TEST_F(TransactionTest, ARollbackRestoresEveryTableAndACommitKeepsTheChanges) {
  const std::string before = State();
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ChangeBoth();
  EXPECT_NE(State(), before);
  // The change itself took one write lock per table, the number that EndTransaction lets pass.
  EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 1);
  EXPECT_EQ(FSession->GetRelation(2)->GetWriteLockCount(), 1);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(State(), before);
  for (int32_t handle = 1; handle <= 2; ++handle) {
    EXPECT_EQ(FSession->GetRelation(handle)->GetWriteLockCount(), 0);
    EXPECT_EQ(SessionTable(*FSession, handle)->Journal(), nullptr);
  }

  // The second run starts from the rolled back tables, so ChangeBoth gets record number 4 again.
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ChangeBoth();
  const std::string changed = State();
  ASSERT_EQ(FSession->EndTransaction(true), 0);
  EXPECT_EQ(State(), changed);
  EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 0);
  EXPECT_EQ(FSession->GetRelation(2)->GetWriteLockCount(), 0);
}

// A transaction ends every stored table of the session wherever its handle
// lies among memory relations and free handles: on both sides of the
// 64-handle steps and at the last handle.
TEST_F(LockSetTest, ATransactionEndsTheTablesOfEveryHandle) {
  // Fills handles 1 to 253, so the table E takes the last one, 254.
  AddRelations(253);
  TKdbTable* last = AddTable(*FSession, "E", 254);
  ASSERT_TRUE(last);
  std::vector<TKdbTable*> tables;
  // NextRelationIn reads the open set in words of 64 handles: 63 is the last of the first word, 64
  // the first of the second and 128 the first of the third.
  for (const int16_t handle : {63, 64, 128}) {
    FSession->RemoveRelation(handle);
    TKdbTable* table = AddTable(*FSession, "S" + std::to_string(handle), handle);
    ASSERT_TRUE(table);
    tables.push_back(table);
  }
  tables.push_back(last);
  // Leaves gaps next to the stored tables, so the walk also has to step over clear bits beside set
  // ones. The pointers to these relations in FRelations are no longer valid.
  for (const int16_t handle : {2, 65, 127, 129, 200}) FSession->RemoveRelation(handle);
  auto state = [&] {
    std::string text;
    for (TKdbTable* table : tables) text += TableState(*table);
    return text;
  };
  auto changeAll = [&] {
    // The tables are empty, so each new record is number 1. This holds in the second transaction
    // only because the first was rolled back.
    for (TKdbTable* table : tables) ASSERT_EQ(AppendRow(*table, {7, "Neu", 7}), 1);
  };
  const std::string before = state();
  ASSERT_EQ(FSession->StartTransaction(), 0);
  changeAll();
  EXPECT_NE(state(), before);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(state(), before);
  for (TKdbTable* table : tables) {
    EXPECT_EQ(table->GetWriteLockCount(), 0) << table->Name();
    EXPECT_EQ(table->Journal(), nullptr) << table->Name();
  }

  ASSERT_EQ(FSession->StartTransaction(), 0);
  changeAll();
  const std::string changed = state();
  // The lock sits on handle 254, so the refusal shows that the check walks up to the last handle.
  ASSERT_EQ(last->BeginRead(), 0);
  EXPECT_EQ(FSession->EndTransaction(true), -170);
  EXPECT_EQ(LastMessage(), "Es liegen Sperren für Tabelle \"E\" vor");
  last->EndRead();
  ASSERT_EQ(FSession->EndTransaction(true), 0);
  EXPECT_EQ(state(), changed);
  for (TKdbTable* table : tables) {
    EXPECT_EQ(table->GetWriteLockCount(), 0) << table->Name();
    EXPECT_EQ(table->Journal(), nullptr) << table->Name();
  }
}

// Closing the database ends a running transaction with a rollback, also
// while a lock is held: nothing uncommitted stays, and the next database
// starts without a transaction.
TEST_F(TransactionTest, ClosingTheDatabaseRollsTheTransactionBack) {
  const std::string before = State();
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ChangeBoth();
  // With this lock EndTransaction would refuse; CloseDatabase has to roll back all the same.
  ASSERT_EQ(FSession->GetRelation(2)->BeginRead(), 0);
  ASSERT_EQ(FSession->CloseDatabase(), 0);
  EXPECT_EQ(FSession->Services().GetTransactionState(), 0);

  ASSERT_EQ(FSession->OpenDatabase(), 0);
  // The tables are opened in their old order to get handles 1 and 2 again, which State reads.
  ASSERT_EQ(FSession->OpenTable("T", u"", KdbOpenEverything, false, false, false), 1);
  ASSERT_EQ(FSession->OpenTable("U", u"", KdbOpenEverything, false, false, false), 2);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(FSession->StartTransaction(), 0);
  EXPECT_EQ(FSession->EndTransaction(true), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// A rollback that fails

class FailedRollbackTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FLocation = FDir / "db";
    TKdbLocalSession& session = NewSession();
    ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, FLocation, u"", 0, false), 0);
    {
      // The tables are created in a scope of their own, before the failing file system takes over
      // the folder.
      TTableEnvironment env(FLanguage.Core(), FLocation, 1);
      ASSERT_EQ(env.Create("T.dat"), 0);
      ASSERT_EQ(env.Create("U.dat", 5, StandardColumns(), {{true, "", "Id"}}, "Name", {}, 2), 0);
    }
    // The database's files go through a file system that fails on request;
    // the test keeps a use of it.
    auto files = std::make_unique<TTraceFileSystem>();
    files->SetRootDir(FLocation);
    FFiles = files.get();
    GetPageManager().AddFileSystem(AnsiToWide(FLocation), std::move(files));
    GetPageManager().AcquireFileSystem(AnsiToWide(FLocation));
    session.SetLocation(FLocation);
    ASSERT_EQ(session.OpenDatabase(), 0);
    ASSERT_EQ(session.OpenTable("T", u"", 15, false, false, false), 1);
    ASSERT_EQ(session.OpenTable("U", u"", 15, false, false, false), 2);
    FSession = &session;
    FTable = SessionTable(session, 1);
    for (int32_t id = 1; id <= 3; ++id) {
      ASSERT_EQ(AppendRow(*FTable, {id, "N" + std::to_string(id), id, "Notiz"}), id);
      ASSERT_EQ(AppendRow(*SessionTable(session, 2), {id, "U" + std::to_string(id), id}), id);
    }
  }
  void TearDown() override {
    // The session is closed while its file system is still held. Both pointers are tested because
    // a failed assertion in SetUp leaves them null, and TearDown runs even then.
    if (FSession) FSession->CloseDatabase();
    if (FFiles) GetPageManager().ReleaseFileSystem(FFiles);
    SessionTest::TearDown();
  }
  bool JournalExists() { return SysFileExists(FLocation + "/T.tra"); }

  std::string FLocation;
  TTraceFileSystem* FFiles = nullptr;
  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FTable = nullptr;
};

TEST_F(FailedRollbackTest, TheTableRefusesWritesUntilTheRollbackIsFinished) {
  const std::string before = TableState(*FTable);
  ASSERT_EQ(FSession->StartTransaction(), 0);
  TKdbRelation& relation = *FSession->GetRelation(1);
  TKdbBlobDataList items;
  std::vector<uint8_t> added = RowRecord(*FTable, {4, "Neu", 4}, items);
  ASSERT_EQ(relation.AppendRecord(added, {}), 4);
  ASSERT_EQ(relation.DeleteRecord({}, 1), 0);
  std::vector<uint8_t> changed = RowRecord(*FTable, {2, "Anders", 20}, items);
  ASSERT_EQ(relation.ModifyRecord({}, changed, 2, 0), 0);
  ASSERT_TRUE(JournalExists());

  // Makes the next write the first to fail, so the rollback is broken off; 0 turns the failures
  // off again.
  FFiles->FailFromWrite = FFiles->Writes + 1;
  EXPECT_LT(FSession->EndTransaction(false), 0);
  // The transaction counts as ended although the rollback failed. The journal stays on disk, and
  // as long as it cannot be worked off the table refuses new records.
  EXPECT_EQ(FSession->Services().GetTransactionState(), 0);
  EXPECT_TRUE(FSession->IsRelationOpen(1));
  EXPECT_TRUE(JournalExists());
  EXPECT_LT(AppendRow(*FTable, {5, "Fuenf", 5}), 0);
  EXPECT_TRUE(JournalExists());
  // Nor when the journal itself cannot be read.
  FFiles->FailFromWrite = 0;
  FFiles->FailReadsOf = "T.tra";
  EXPECT_EQ(AppendRow(*FTable, {5, "Fuenf", 5}), -2);
  EXPECT_TRUE(JournalExists());

  FFiles->FailReadsOf.clear();
  // Number 4 shows the order: the write first finishes the rollback to three records and then
  // appends. The journal is gone afterwards.
  EXPECT_EQ(AppendRow(*FTable, {5, "Fuenf", 5}), 4);
  EXPECT_FALSE(JournalExists());
  const std::string after = TableState(*FTable);
  // The state before the transaction, then the new record.
  std::string expected = before.substr(before.find('\n') + 1);
  // The first line of the state text holds the count, so it is cut off and replaced before the new
  // record is added at the end.
  expected = "count 4\n" + expected + "5|Fuenf|5|||\n";
  EXPECT_EQ(after, expected);
  EXPECT_EQ(IndexProblems(*FTable), "");
}

TEST_F(FailedRollbackTest, EveryTableIsEndedAlsoAfterAFailure) {
  TKdbTable& other = *SessionTable(*FSession, 2);
  const std::string before = TableState(other);
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ASSERT_EQ(AppendRow(*FTable, {4, "Neu", 4}), 4);
  ASSERT_EQ(AppendRow(other, {4, "Neu", 4}), 4);
  // T has the lower handle and is ended first, so its failure comes before U has its turn.
  FFiles->FailReadsOf = "T.tra";
  EXPECT_LT(FSession->EndTransaction(false), 0);
  EXPECT_TRUE(JournalExists());
  EXPECT_EQ(TableState(other), before);
  EXPECT_EQ(other.GetWriteLockCount(), 0);
  EXPECT_EQ(other.Journal(), nullptr);
  // The write lock on T is released too, although its rollback failed.
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);
  // Lets the journal be read again before TearDown closes the database.
  FFiles->FailReadsOf.clear();
}

}  // namespace
