#include "engine/KdbTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "engine/tests/support/TableFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

class TableTest : public ::testing::Test {
protected:
  void SetUp() override { SetTimeSource(&FClock); }
  void TearDown() override {
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  bool Exists(const std::string& Name) { return std::filesystem::exists(FEnv.Path(Name)); }
  // The index names of the slots, one per slot.
  static std::vector<std::string> SlotNames(TKdbTable& Table) {
    std::vector<std::string> names;
    for (int32_t slot = 0; slot <= Table.HighestIndexSlot(); ++slot)
      names.push_back(Table.GetIndexFile(slot) ? Table.GetIndexFile(slot)->GetIndexName() : "-");
    return names;
  }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
};

using TNames = std::vector<std::string>;

TEST_F(TableTest, SystemIndexSlotsFollowTheKeysTheRecordIdAndTheLinkColumns) {
  struct Case {
    const char* What;
    std::vector<TTestKey> Keys;
    std::string IdColumns;
    TNames Slots;
    int32_t Inr, Id, Primary;
    TNames Listed;
  };
  std::vector<TTestNewColumn> columns = StandardColumns();
  columns.push_back({"Outer", ctLink, 0, KdbColSpecial, "Other"});
  columns.push_back({"Ref3", ctLink, 0, 0, "Third"});
  const Case cases[] = {
      {"primary key on the RecordId",
       {{false, "", "Name"}, {true, "", "Id"}, {false, "UK_Amount", "Amount"}},
       "Name",
       {"sys_Unique0", "sys_Primary", "UK_Amount", "sys_Id", "sys_In1", "sys_In2"},
       1, 3, 1,
       {"UK_Amount", "sys_Id"}},
      {"primary key elsewhere, no display definition",
       {{true, "", "Name"}},
       "",
       {"sys_Primary", "sys_Inr", "sys_In1", "sys_In2"},
       1, 0, 0,
       {}},
      {"no keys", {}, "Amount", {"sys_Inr", "sys_Id", "sys_In1", "sys_In2"}, 0, 1, 255, {"sys_Id"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "K" + std::to_string(++n) + ".dat";
    ASSERT_EQ(FEnv.Create(name, 5, columns, c.Keys, c.IdColumns), 0) << FEnv.Services.GetErrorMessage();
    for (const std::string& slot : c.Slots) EXPECT_TRUE(Exists("K" + std::to_string(n) + "!" + slot + ".ind")) << slot;
    auto table = FEnv.Open(name);
    ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
    EXPECT_EQ(SlotNames(*table), c.Slots);
    EXPECT_EQ(table->SysInrSlot(), c.Inr);
    EXPECT_EQ(table->SysIdSlot(), c.Id);
    EXPECT_EQ(table->SysPrimarySlot(), c.Primary);
    EXPECT_EQ(table->DataFile().IndexNames(), c.Listed);
    EXPECT_EQ(table->HasPrimaryKey(), c.Primary != 255);
    for (int32_t slot = 0; slot <= table->HighestIndexSlot(); ++slot) {
      ASSERT_TRUE(table->UsableIndexDef(slot)) << slot;
      const TKdbIndexFile& index = *table->GetIndexFile(slot);
      EXPECT_EQ(index.IsPrimary(), slot == c.Primary) << slot;
      EXPECT_EQ(index.IsUnique(), c.Slots[size_t(slot)].find("Unique") != std::string::npos ||
                                      c.Slots[size_t(slot)] == "UK_Amount" || slot == c.Primary)
          << slot;
    }
  }
  // The first case's definitions: sys_In2 indexes Ref3 (column 9), not the
  // Link column whose links lie outside.
  auto table = FEnv.Open("K1.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(IndexDefFieldColumn(*table->UsableIndexDef(5), 1), 9);
  EXPECT_EQ(IndexDefField(*table->UsableIndexDef(5), 0).Type, ctLink);
  EXPECT_EQ(IndexDefFieldColumn(*table->UsableIndexDef(3), 1), 2);
  const auto primary = table->CreatePrimaryKeyDef();
  EXPECT_EQ(primary->Name(), "sys_Primary");
  EXPECT_TRUE(primary->IsPrimary());
  EXPECT_EQ(WideToAnsi(primary->GetColumnNames()), "Id");
}

TEST_F(TableTest, LevelThreeSystemIndexesAreNamedAfterTheTable) {
  ASSERT_EQ(FEnv.Create("Kunde.dat", 3, {{"Nr", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}, {}, "Name"),
            0);
  EXPECT_TRUE(Exists("Kunde.inr"));
  EXPECT_TRUE(Exists("Kunde.id"));
  auto table = FEnv.Open("Kunde.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(SlotNames(*table), (TNames{"Kunde.inr", "Kunde.id"}));
  EXPECT_EQ(table->DataFile().IndexNames(), TNames{"Kunde.id"});
}

TEST_F(TableTest, ARelationTableUsesItsOwnLockMoveAndJournalFiles) {
  ASSERT_EQ(FEnv.Create("Pair.dat", 5, {{"Name", ctString, 10, 0, ""}}), 0);
  ASSERT_EQ(FEnv.Create("Pair.rel", 5, {{"A", ctLink, 0, 0, "One"}, {"B", ctLink, 0, 0, "Two"}}), 0);
  auto data = FEnv.Open("Pair.dat");
  auto relation = FEnv.Open("Pair.rel", KdbOpenEverything, nullptr, 2);
  ASSERT_TRUE(data && relation) << FEnv.Services.GetErrorMessage();
  EXPECT_TRUE(Exists("Pair.net") && Exists("Pair.mov"));
  EXPECT_TRUE(Exists("Pair.rnt") && Exists("Pair.rmv"));
  EXPECT_EQ(relation->JournalFileName(), FEnv.Path("Pair.rtr"));
  EXPECT_EQ(data->JournalFileName(), FEnv.Path("Pair.tra"));
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(data->BeginWrite(), 0);
  ASSERT_EQ(relation->BeginWrite(), 0);
  EXPECT_TRUE(Exists("Pair.tra") && Exists("Pair.rtr"));
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(relation->Commit(), 0);
  EXPECT_EQ(data->Commit(), 0);
  relation->EndWrite();
  data->EndWrite();
  relation->Close();
  EXPECT_FALSE(Exists("Pair.rnt") || Exists("Pair.rmv") || Exists("Pair.rtr"));
  EXPECT_TRUE(Exists("Pair.net"));
}

TEST_F(TableTest, LockFilesAreSeenAsTheyAreAtEachOpening) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  auto first = FEnv.Open("T.dat");
  ASSERT_TRUE(first) << FEnv.Services.GetErrorMessage();
  ASSERT_TRUE(Exists("T.net") && Exists("T.mov"));
  // Renamed while the table is open: the next opening joins them in their
  // new case instead of making others.
  std::filesystem::rename(FEnv.Path("T.net"), FEnv.Path("t.NET"));
  std::filesystem::rename(FEnv.Path("T.mov"), FEnv.Path("T.MOV"));
  auto second = FEnv.Open("T.dat");
  ASSERT_TRUE(second) << FEnv.Services.GetErrorMessage();
  EXPECT_FALSE(Exists("T.net") || Exists("T.mov"));
  EXPECT_TRUE(Exists("t.NET") && Exists("T.MOV"));
  TKdbLockInfo info;
  second->GetUserList(info);
  EXPECT_EQ(info.SlotCount, 2);
  second->Close();
  first->Close();
  // Gone with the last user: the next opening makes them again.
  EXPECT_FALSE(Exists("t.NET") || Exists("T.MOV"));
  auto third = FEnv.Open("T.dat");
  ASSERT_TRUE(third) << FEnv.Services.GetErrorMessage();
  EXPECT_TRUE(Exists("T.net") && Exists("T.mov"));
  third->GetUserList(info);
  EXPECT_EQ(info.SlotCount, 1);
}

TEST_F(TableTest, OpenFailuresAndWhatAToleratedOpenForgives) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  TKdbResult result = 0;
  EXPECT_FALSE(FEnv.Open("None.dat", KdbOpenEverything, &result));
  EXPECT_EQ(result, -37);
  EXPECT_EQ(FEnv.Services.ErrorCode(), -37);

  // A shared table needs a connection id; alone or without a lock file it
  // opens without one, and nobody is listed.
  FEnv.Services.SetConnectionId(0);
  EXPECT_FALSE(FEnv.Open("T.dat", KdbOpenEverything, &result));
  EXPECT_EQ(result, -107);
  EXPECT_EQ(FEnv.Services.ErrorCode(), -107);
  for (uint16_t flags : {uint16_t(KdbOpenEverything | KdbOpenExclusive), uint16_t(KdbOpenNoLockFile)}) {
    auto table = FEnv.Open("T.dat", flags, &result);
    ASSERT_TRUE(table) << flags;
    EXPECT_FALSE(table->LockFile());
    EXPECT_EQ(table->GetUserCount(), 0);
    EXPECT_FALSE(Exists("T.net"));
    TKdbLockInfo info;
    table->GetUserList(info);
    EXPECT_EQ(info.OpenSessions, 1);
    EXPECT_EQ(info.SlotCount, 0);
  }
  FEnv.Services.SetConnectionId(1);

  std::filesystem::remove(FEnv.Path("T.mmo"));
  EXPECT_FALSE(FEnv.Open("T.dat", KdbOpenEverything, &result));
  EXPECT_EQ(result, -31);
  EXPECT_EQ(FEnv.Services.ErrorArg(), FEnv.Path("T.mmo"));
  EXPECT_FALSE(Exists("T.net"));
  auto table = FEnv.NewTable("T.dat");
  EXPECT_EQ(table->OpenTable(KdbOpenEverything, true), 0);
  EXPECT_FALSE(table->MemoFile()->IsOpen());
  EXPECT_TRUE(table->BlobFile()->IsOpen());
}

TEST_F(TableTest, ASystemIndexThatCannotBeReadIsBuiltAgain) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), id}), 0);
  }
  std::filesystem::remove(FEnv.Path("T!sys_Id.ind"));
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  EXPECT_TRUE(Exists("T!sys_Id.ind"));
  EXPECT_EQ(IndexProblems(*table), "");
}

TEST_F(TableTest, EveryFlushReopensTheFilesWithFlag0x200AndOtherwiseAfter1000) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  auto table = FEnv.Open("T.dat", KdbOpenEverything | KdbOpenReopenFiles);
  ASSERT_TRUE(table);
  int32_t closes = FEnv.FileSystem.Closes;
  EXPECT_EQ(table->FlushBuffers(), 0);
  // Data, memo, blob and the open indexes.
  EXPECT_GE(FEnv.FileSystem.Closes - closes, 3);
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  closes = FEnv.FileSystem.Closes;
  for (int i = 0; i < KdbReopenFlushCount; ++i) ASSERT_EQ(table->FlushBuffers(), 0);
  EXPECT_EQ(FEnv.FileSystem.Closes, closes);
  EXPECT_EQ(table->FlushBuffers(), 0);
  EXPECT_GE(FEnv.FileSystem.Closes - closes, 3);
}

TEST_F(TableTest, RenameMovesEveryFileOrNone) {
  ASSERT_EQ(FEnv.Create("Alt.dat"), 0);
  const TNames files = {".dat", ".mmo", ".blb", "!sys_Primary.ind", "!sys_Id.ind", "!sys_In1.ind"};
  {
    auto table = FEnv.Open("Alt.dat", KdbOpenEverything | KdbOpenExclusive);
    ASSERT_TRUE(table);
    ASSERT_GT(AppendRow(*table, {1, "Eins", 1, "Notiz"}), 0);
    // A rename that fails part-way takes back what it did.
    FEnv.FileSystem.FailRenameOf = "Alt!sys_Id.ind";
    EXPECT_EQ(table->RenameFiles("Neu"), -3);
    for (const std::string& f : files) {
      EXPECT_TRUE(Exists("Alt" + f)) << f;
      EXPECT_FALSE(Exists("Neu" + f)) << f;
    }
    ASSERT_TRUE(table->IsOpen());
    EXPECT_EQ(table->GetTableName(), "Alt");
    EXPECT_EQ(TableState(*table), "count 1\n1|Eins|1|Notiz||\n");
    EXPECT_EQ(IndexProblems(*table), "");

    FEnv.FileSystem.FailRenameOf.clear();
    EXPECT_EQ(table->RenameFiles("Neu.xyz"), 0);
    ASSERT_TRUE(table->IsOpen());
    EXPECT_EQ(table->GetFileName(), "Neu.dat");
    EXPECT_EQ(TableState(*table), "count 1\n1|Eins|1|Notiz||\n");
    EXPECT_EQ(IndexProblems(*table), "");
  }
  for (const std::string& f : files) {
    EXPECT_FALSE(Exists("Alt" + f)) << f;
    EXPECT_TRUE(Exists("Neu" + f)) << f;
  }
}

// A new name survives a power loss only with its folder on the disk: the
// folder is synced once after a table's files are created (and synced),
// after its files are renamed, and after an index file is renamed.  A
// rename whose folder cannot be synced is taken back.
TEST_F(TableTest, NewAndRenamedFilesHaveTheirFolderSynced) {
  TTraceFileSystem& files = FEnv.FileSystem;
  auto traced = [&](const std::function<TKdbResult()>& Action) {
    files.Trace.clear();
    files.Tracing = true;
    const TKdbResult result = Action();
    files.Tracing = false;
    return result;
  };
  auto starts = [](const std::string& Entry, const std::string& Kind) { return Entry.rfind(Kind + " ", 0) == 0; };
  // The folder syncs traced, and those after the last entry of Kind.
  auto dirSyncs = [&](const std::string& Kind, int32_t& After) {
    int32_t all = 0;
    After = 0;
    for (const std::string& entry : files.Trace) {
      if (starts(entry, Kind)) After = 0;
      if (starts(entry, "dirsync")) ++all, ++After;
    }
    return all;
  };
  int32_t after = 0;
  ASSERT_EQ(traced([&] { return FEnv.Create("Alt.dat"); }), 0);
  EXPECT_EQ(dirSyncs("sync", after), 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(dirSyncs("write", after), 1);
  EXPECT_EQ(after, 1);

  auto table = FEnv.Open("Alt.dat", KdbOpenEverything | KdbOpenExclusive);
  ASSERT_TRUE(table);
  ASSERT_EQ(traced([&] { return table->RenameFiles("Neu"); }), 0);
  EXPECT_EQ(dirSyncs("rename", after), 1);
  EXPECT_EQ(after, 1);
  const TKdbResult slot = table->CreateIndexFromText("Betrag", u"Amount", nullptr, 0, false);
  ASSERT_EQ(slot, 3);
  ASSERT_EQ(traced([&] { return table->RenameIndex(slot, "Summe"); }), 0);
  EXPECT_EQ(dirSyncs("rename", after), 1);
  EXPECT_EQ(after, 1);

  files.FailDirSyncs = true;
  EXPECT_EQ(table->RenameFiles("Drei"), -KdbErrorWriteFile);
  EXPECT_EQ(table->RenameIndex(slot, "Menge"), -KdbErrorWriteFile);
  files.FailDirSyncs = false;
  ASSERT_TRUE(table->IsOpen());
  EXPECT_EQ(table->GetTableName(), "Neu");
  EXPECT_EQ(table->GetIndexFile(slot)->GetIndexName(), "Summe");
  for (const char* name : {"Neu.dat", "Neu.mmo", "Neu!Summe.ind"}) EXPECT_TRUE(Exists(name)) << name;
  for (const char* name : {"Drei.dat", "Drei.mmo", "Neu!Menge.ind"}) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_EQ(IndexProblems(*table), "");
}

// Closing or renaming writes the pages the table still caches.  When that
// write fails, the close and the rename say so: a close cannot keep the
// pages, what was written before stays; a rename leaves the table open
// under its name, its pages still to be written.
TEST_F(TableTest, ACloseOrRenameWhoseFlushFailsSaysSo) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "rename" : "close");
    std::filesystem::remove_all(FDir.Path());
    std::filesystem::create_directories(FDir.Path());
    ASSERT_EQ(FEnv.Create("Alt.dat"), 0);
    auto table = FEnv.Open("Alt.dat", KdbOpenEverything | KdbOpenExclusive);
    ASSERT_TRUE(table);
    ASSERT_EQ(AppendRow(*table, {1, "Eins", 1, "Notiz"}), 1);
    ASSERT_EQ(table->FlushBuffers(), 0);
    ASSERT_EQ(AppendRow(*table, {2, "Zwei", 2}), 2);
    FEnv.FileSystem.FailFromWrite = FEnv.FileSystem.Writes + 1;
    FEnv.Services.ClearError();
    EXPECT_EQ(rename ? table->RenameFiles("Neu") : table->Close(), -KdbErrorWriteFile);
    EXPECT_EQ(FEnv.Services.ErrorCode(), -KdbErrorWriteFile);
    ASSERT_GE(FEnv.FileSystem.Writes, FEnv.FileSystem.FailFromWrite) << "no write failed";
    FEnv.FileSystem.FailFromWrite = 0;
    EXPECT_TRUE(Exists("Alt.dat"));
    EXPECT_FALSE(Exists("Neu.dat"));
    std::string expected = "count 1\n1|Eins|1|Notiz||\n";
    if (rename) {
      ASSERT_TRUE(table->IsOpen());
      EXPECT_EQ(table->GetTableName(), "Alt");
      // The index whose write failed stays suspect until it is rebuilt;
      // the pages are written all the same.
      table->FlushBuffers();
      expected = "count 2\n1|Eins|1|Notiz||\n2|Zwei|2|||\n";
    }
    table.reset();
    table = FEnv.Open("Alt.dat");
    ASSERT_TRUE(table);
    EXPECT_EQ(TableState(*table), expected);
    EXPECT_EQ(IndexProblems(*table), "");
  }
}

TEST_F(TableTest, DroppingASlotMovesEverySlotNumberKeptForIt) {
  auto [parent, child] = FEnv.OpenFamily({{false, "", "Amount"}, {true, "", "Id"}});
  ASSERT_TRUE(parent && child) << FEnv.Services.GetErrorMessage();
  // Parent slots: sys_Unique0, sys_Primary (also sys_Inr), sys_Id (Name),
  // sys_In1; the child's foreign key uses its sys_FKFK1 and the parent's
  // sys_Id.
  ASSERT_EQ(child->GetForeignKeyCount(), 1);
  const TKdbForeignKeyDef& key = *child->GetForeignKey(0);
  EXPECT_EQ(SlotNames(*child), TNames{"sys_FKFK1"});
  EXPECT_EQ(key.ChildIndex, 0);
  EXPECT_EQ(key.ParentTableHandle, parent->TableNo());
  EXPECT_EQ(key.ParentIndex, 2);

  // Dropped as a defective system index is: the file goes, the later slots
  // move down, and the table hears of it.
  auto drop = [](TKdbTable& Table, int32_t Slot) {
    EXPECT_EQ(Table.DropIndex(Slot), 0);
    Table.IndexRemoved(Slot);
  };
  drop(*parent, 0);
  EXPECT_FALSE(Exists("T!sys_Unique0.ind"));
  EXPECT_EQ(SlotNames(*parent), (TNames{"sys_Primary", "sys_Id", "sys_In1"}));
  EXPECT_EQ(parent->SysPrimarySlot(), 0);
  EXPECT_EQ(parent->SysInrSlot(), 0);
  EXPECT_EQ(parent->SysIdSlot(), 1);
  EXPECT_EQ(key.ParentIndex, 1);
  EXPECT_EQ(FEnv.Session.SlotChanges, 1);
  // The slot of sys_Primary itself: the system slots that named it go.
  drop(*parent, 0);
  EXPECT_EQ(parent->SysPrimarySlot(), 255);
  EXPECT_EQ(parent->SysInrSlot(), 255);
  EXPECT_EQ(parent->SysIdSlot(), 0);
  EXPECT_EQ(key.ParentIndex, 0);
  EXPECT_EQ(FEnv.Session.SlotChanges, 2);
  // No index left for the key's columns: marked as none.
  drop(*parent, 0);
  EXPECT_EQ(key.ParentIndex, 0x80);
  drop(*child, 0);
  EXPECT_EQ(key.ChildIndex, 0x80);
  GetRelationList().ClearHandle(parent->GetHandle());
  GetRelationList().ClearHandle(child->GetHandle());
}

TEST_F(TableTest, RenamingAnIndexRenamesItsFileOrKeepsBoth) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  ASSERT_GT(AppendRow(*table, {1, "Eins", 5}), 0);
  const TKdbResult slot = table->CreateIndexFromText("Betrag", u"Amount", nullptr, 0, false);
  ASSERT_EQ(slot, 3);
  FEnv.FileSystem.FailRenameOf = "T!Betrag.ind";
  EXPECT_EQ(table->RenameIndex(slot, "Summe"), -3);
  EXPECT_EQ(table->GetIndexFile(slot)->GetIndexName(), "Betrag");
  EXPECT_TRUE(Exists("T!Betrag.ind"));
  FEnv.FileSystem.FailRenameOf.clear();
  EXPECT_EQ(table->RenameIndex(slot, "Summe"), 0);
  EXPECT_FALSE(Exists("T!Betrag.ind"));
  EXPECT_TRUE(Exists("T!Summe.ind"));
  EXPECT_EQ(table->DataFile().IndexNames(), (TNames{"sys_Id", "Summe"}));
  EXPECT_EQ(IndexProblems(*table), "");
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(SlotNames(*table), (TNames{"sys_Primary", "sys_Id", "sys_In1", "Summe"}));
  EXPECT_EQ(IndexProblems(*table), "");
}

TEST_F(TableTest, ForeignKeysNeedTheirParentTable) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  ASSERT_EQ(FEnv.Create("C.dat", 5, {{"CName", ctString, 20, 0, ""}}, {}, "", {{"FK1", "CName", "T", "Name"}}, 2), 0);
  TKdbResult result = 0;
  EXPECT_FALSE(FEnv.Open("C.dat", KdbOpenEverything, &result, 2));
  EXPECT_EQ(result, -184);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "T");
  EXPECT_FALSE(Exists("C.net"));
  // Tolerated, the keys are not looked at.
  auto child = FEnv.NewTable("C.dat", 2);
  EXPECT_EQ(child->OpenTable(KdbOpenEverything, true), 0);
}

TEST_F(TableTest, RelationUsesTableKnowsTheTablesOfRelationColumns) {
  ASSERT_EQ(FEnv.Create("T.dat", 5,
                        {{"Nr", ctRecordId, 1, 0, ""}, {"Kunden", ctRelation, 0, 0, "Kunde"}, {"N", ctLongInt, 0, 0, ""}}),
            0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_TRUE(TKdbTable::RelationUsesTable(*table, "kunden.REL"));
  EXPECT_FALSE(TKdbTable::RelationUsesTable(*table, "N.rel"));
}

TEST_F(TableTest, RecordsReadTogetherAreTheRecordsReadOneByOne) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0) << FEnv.Services.GetErrorMessage();
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  constexpr int32_t count = 40;
  for (int32_t id = 1; id <= count; ++id) ASSERT_EQ(AppendRow(*table, {id, "N" + std::to_string(id), id * 3}), id);
  const size_t size = size_t(table->GetRecordSize());
  // Runs, single records, a run into a number the table does not hold, and
  // numbers outside it first.
  const std::vector<std::vector<int32_t>> lists = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {3, 4, 5, 9, 2, 3, 4}, {17}, {38, 39, 40, 41, 42}, {7, 40, 41},
      {0, 1, 2},                       {41, 42},              {-1}, {20, 19, 18, 21, 22},
  };
  for (const std::vector<int32_t>& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list));
    // One by one: each until the first that fails, whose failure is the
    // answer only when it is the first record.
    std::vector<uint8_t> each, record(size);
    TKdbResult expected = 0;
    for (const int32_t recNo : list) {
      const TKdbResult read = recNo == 0 ? -KdbErrorRecordNotFound : table->ReadRecord(recNo, record);
      if (read < 0) {
        if (expected == 0) expected = read;
        break;
      }
      each.insert(each.end(), record.begin(), record.end());
      ++expected;
    }
    std::vector<uint8_t> together(size * list.size(), 0xEE);
    EXPECT_EQ(table->ReadRecords(list, together), expected);
    if (expected > 0) {
      EXPECT_TRUE(std::equal(each.begin(), each.end(), together.begin()));
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged and cut files

namespace fsys = std::filesystem;

// Copies every file of the folder From into To, replacing what is there.
void CopyFolder(const std::string& From, const std::string& To) {
  for (const auto& entry : fsys::directory_iterator(To)) fsys::remove(entry.path());
  for (const auto& entry : fsys::directory_iterator(From)) fsys::copy_file(entry.path(), fsys::path(To) / entry.path().filename());
}

class TableDamageTest : public TableTest, public ::testing::WithParamInterface<int16_t> {
protected:
  // "T.dat" at the level with records 1 to Count and the user index
  // "Betrag" over Amount; closed.
  void MakeTable(int32_t Count) {
    ASSERT_EQ(FEnv.Create("T.dat", GetParam()), 0);
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (int32_t id = 1; id <= Count; ++id)
      ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), 1000 - id}), 0);
    ASSERT_EQ(table->AddIndex("Betrag", u"Amount", nullptr, 0, false), 0);
    FDataStart = table->DataFile().DataStart();
    FRecordSize = table->GetRecordSize();
  }
  // The table's files as in Pristine but File cut to Cut bytes, opened in
  // a fresh page cache; nil with the open's result in Result.
  std::unique_ptr<TKdbTable> OpenWithFileCut(const TTempDir& Pristine, const std::string& File, int64_t Cut,
                                             TKdbResult& Result) {
    CopyFolder(Pristine.Path(), FDir.Path());
    fsys::resize_file(FEnv.Path(File), uintmax_t(Cut));
    ResetPageManager();
    return FEnv.Open("T.dat", KdbOpenEverything, &Result);
  }
  int64_t FDataStart = 0;
  int32_t FRecordSize = 0;
};

INSTANTIATE_TEST_SUITE_P(Levels, TableDamageTest, ::testing::Values(int16_t(3), int16_t(4), int16_t(5)));

TEST_P(TableDamageTest, ADataFileCutAtAPageBoundaryIsReportedOrRepaired) {
  MakeTable(150);
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  const int64_t size = int64_t(fsys::file_size(FEnv.Path("T.dat")));
  for (int64_t cut = (size - 1) / 4096 * 4096; cut >= FDataStart; cut -= 4096) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TKdbResult result = 0;
    auto table = OpenWithFileCut(pristine, "T.dat", cut, result);
    ASSERT_TRUE(table) << result << FEnv.Services.GetErrorMessage();
    const int32_t whole = int32_t(std::min<int64_t>(150, (cut - FDataStart) / FRecordSize));
    // The count is the records the file holds; each of them reads.
    EXPECT_EQ(table->GetRecordCount(), whole);
    std::vector<uint8_t> record(static_cast<size_t>(FRecordSize));
    for (int32_t recNo = 1; recNo <= whole; ++recNo) EXPECT_EQ(table->ReadRecord(recNo, record), 0) << recNo;
    EXPECT_EQ(IndexProblems(*table), "");
    // The new record follows them: no lost record comes back as zeros.
    EXPECT_EQ(AppendRow(*table, {2000, "Neu", 5}), whole + 1) << FEnv.Services.GetErrorMessage();
    EXPECT_EQ(IndexProblems(*table), "");
  }
}

// A file cut while the table is open: a walk stops with the read error at
// the first record the file no longer holds, instead of going on over all
// the count still names.
TEST_P(TableDamageTest, AWalkStopsWithTheReadErrorAtARecordTheFileNoLongerHolds) {
  MakeTable(150);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  const int64_t cut = (FDataStart + 100 * int64_t(FRecordSize)) / 4096 * 4096;
  const int32_t whole = int32_t((cut - FDataStart) / FRecordSize);
  ASSERT_GT(whole, 10);
  fsys::resize_file(FEnv.Path("T.dat"), uintmax_t(cut));
  int32_t recNo = table->FirstRecNo(), last = 0;
  for (; recNo > 0; recNo = table->NextRecNo(recNo)) last = recNo;
  EXPECT_EQ(recNo, -KdbErrorReadFile);
  EXPECT_EQ(last, whole);
}

// A user index keeps its definition in its own header: cut to nothing it
// cannot be made again and stays unusable, so no append goes past it.
TEST_P(TableDamageTest, AnIndexFileCutAtAPageBoundaryIsBuiltAgain) {
  MakeTable(400);
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  std::vector<std::string> indexFiles;
  for (const auto& entry : fsys::directory_iterator(FDir.Path()))
    if (entry.path().extension() != ".dat" && entry.path().extension() != ".mmo" && entry.path().extension() != ".blb")
      indexFiles.push_back(entry.path().filename().string());
  std::sort(indexFiles.begin(), indexFiles.end());
  ASSERT_GE(indexFiles.size(), 4u) << testing::PrintToString(indexFiles);
  for (const std::string& file : indexFiles) {
    // Below level 4 the table header keeps no keys: the primary index is
    // a user index there.
    const bool user = file.find("Betrag") != std::string::npos || (GetParam() < 4 && file == "sys_Primary.ind");
    const int64_t size = int64_t(fsys::file_size(FEnv.Path(file)));
    for (int64_t cut = size - 4096; cut >= 0; cut -= 4096) {
      SCOPED_TRACE(file + " cut at " + std::to_string(cut));
      TKdbResult result = 0;
      auto table = OpenWithFileCut(pristine, file, cut, result);
      ASSERT_TRUE(table) << result << FEnv.Services.GetErrorMessage();
      if (user && cut == 0) {
        EXPECT_EQ(AppendRow(*table, {2000, "Neu", 5}), -95);
        EXPECT_NE(IndexProblems(*table).find("not usable"), std::string::npos);
        continue;
      }
      EXPECT_GT(AppendRow(*table, {2000, "Neu", 5}), 0) << FEnv.Services.GetErrorMessage();
      EXPECT_EQ(IndexProblems(*table), "");
    }
  }
}

// A memo or blob file cut short: every value is read whole or gives the
// file's damage code, never a value cut short, zeros or an empty text.
TEST_P(TableDamageTest, AMemoOrBlobFileCutAtAPageBoundaryGivesItsDamageCode) {
  ASSERT_EQ(FEnv.Create("T.dat", GetParam()), 0);
  const auto note = [](int32_t Id) { return "Notiz " + std::string(size_t(Id) * 97 % 1500, char('a' + Id % 26)); };
  const auto data = [](int32_t Id) { return std::string(size_t(Id) * 331 % 5000, char(Id)); };
  const auto text = [](int32_t Id) { return std::u16string(size_t(Id) * 53 % 900, char16_t(0x100 + Id)); };
  constexpr int32_t kRecords = 40;
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (int32_t id = 1; id <= kRecords; ++id)
      ASSERT_EQ(AppendRow(*table, {id, "N" + std::to_string(id), id, note(id), data(id), text(id)}), id);
  }
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  for (const std::string file : {"T.mmo", "T.blb"}) {
    const bool memo = file == "T.mmo";
    const int64_t size = int64_t(fsys::file_size(FEnv.Path(file)));
    for (int64_t cut = (size - 1) / 4096 * 4096; cut >= 0; cut -= 4096) {
      SCOPED_TRACE(file + " cut at " + std::to_string(cut));
      TKdbResult opened = 0;
      auto table = OpenWithFileCut(pristine, file, cut, opened);
      if (cut == 0) {
        // Not even the header: the file cannot be opened.
        EXPECT_EQ(opened, memo ? -31 : -111);
        continue;
      }
      ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      int32_t damaged = 0;
      for (int32_t id = 1; id <= kRecords; ++id) {
        ASSERT_EQ(table->ReadRecord(id, record), 0);
        if (memo) {
          std::string value;
          const TKdbResult read = table->ReadMemo(4, table->GetBlobNo(record, 4), value, false, -1);
          if (read == -112) ++damaged;
          else EXPECT_EQ(value, note(id)) << id << " " << read;
          continue;
        }
        std::string bytes;
        const TKdbResult read = table->ReadBlob(5, table->GetBlobNo(record, 5), bytes);
        if (read == -113) ++damaged;
        else EXPECT_EQ(bytes, data(id)) << id << " " << read;
        std::u16string wide;
        const TKdbResult readWide = table->ReadWideMemo(6, table->GetBlobNo(record, 6), wide);
        if (readWide == -113) ++damaged;
        else EXPECT_TRUE(wide == text(id)) << id << " " << readWide;
      }
      // A cut below the last value's end loses some of them.
      if (cut < size - 4096) {
        EXPECT_GT(damaged, 0);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Indexes broken while they are built

class TableIndexRepairTest : public TableTest {
protected:
  virtual int16_t Level() const { return 5; }
  void SetUp() override {
    TableTest::SetUp();
    ASSERT_EQ(FEnv.Create("T.dat", Level()), 0);
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    // Keys that come one by one leave pages half full: a build from all
    // records needs fewer pages and cuts the file.
    ASSERT_EQ(table->AddIndex("Betrag", u"Amount", nullptr, 0, false), 0);
    for (int32_t id = 1; id <= Records; ++id)
      ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), 5000 - id, id % 7 ? "" : "Notiz"}), 0);
  }
  static constexpr int32_t Records = 600;
  // Opened in a fresh page cache, as another program would: every index
  // holds the keys of the records, and an append goes in.
  void ExpectSoundAfterOpen(int32_t Records) {
    ResetPageManager();
    TKdbResult result = 0;
    auto table = FEnv.Open("T.dat", KdbOpenEverything, &result);
    ASSERT_TRUE(table) << result << FEnv.Services.GetErrorMessage();
    EXPECT_EQ(table->GetRecordCount(), Records);
    EXPECT_EQ(IndexProblems(*table), "");
    EXPECT_GT(AppendRow(*table, {5000, "Neu", 5}), 0) << FEnv.Services.GetErrorMessage();
    EXPECT_EQ(IndexProblems(*table), "");
    ASSERT_EQ(table->BeginRead(), 0);
    EXPECT_EQ(InvariantProblems(*table), "");
    table->EndRead();
  }
};

// A program in the middle of a transaction, killed: its journal is left.
int RunDyingWriter(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir) {
  return RunDyingWriter(Self, Core, Dir, [](TKdbTable& Table) {
    const bool changed = AppendRow(Table, {9000, "Neu", 3}) >= 0 && ModifyRow(Table, 2, {2, "Zwei", -7}) >= 0 &&
                         Table.DeleteRecord({}, 5) >= 0 && Table.FlushBuffers() >= 0;
    return changed ? 0 : -1;
  });
}

// Opens the table, which rolls the journal back and builds every index
// again, and stops after change KillAt of the open (a write, a change of a
// file's length or the creation of a file).
int RunRecovery(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir, int32_t KillAt) {
  ResetPageManager();
  ResetRelationList();
  TTableEnvironment env(Core, Dir, 3);
  env.FileSystem.SkipSyncs = true;
  env.FileSystem.CountTruncates = true;
  env.FileSystem.CountCreates = true;
  env.FileSystem.AfterWrite = [&](int32_t Write) {
    if (Write != KillAt) return;
    Self.Send("stopped");
    Self.Receive();
  };
  auto table = env.Open("T.dat");
  if (!table) return 1;
  Self.Send("done");
  Self.Receive();
  return 0;
}

TEST_F(TableIndexRepairTest, ARecoveryKilledAfterAnyOfItsWritesLeavesIndexesTheNextOpenRepairs) {
  {
    TChildProcess writer([&](TChildProcess& Self) { return RunDyingWriter(Self, FLanguage.Core(), FDir.Path()); });
    ASSERT_EQ(writer.Receive(), "changed");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(Exists("T.tra"));
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  const int32_t writes = KillAfterEachWrite(
      [&](int32_t) { CopyFolder(pristine.Path(), FDir.Path()); },
      [&](TChildProcess& Self, int32_t KillAt) { return RunRecovery(Self, FLanguage.Core(), FDir.Path(), KillAt); },
      [&](int32_t KillAt) {
        SCOPED_TRACE("recovery killed after write " + std::to_string(KillAt));
        ExpectSoundAfterOpen(Records);
        EXPECT_FALSE(Exists("T.tra"));
      });
  // Kill points in the builds of the five indexes and in the rollback.
  EXPECT_GT(writes, 10);
}

// Everything a recovering open and an index creation write is on the disk
// before the journal is cut or the call returns: every index file written
// is synced after its last write, and a new index file's folder too.
TEST_F(TableIndexRepairTest, RecoveryAndNewIndexesSyncWhatTheyWriteBeforeTheJournalGoes) {
  TTraceFileSystem& files = FEnv.FileSystem;
  const std::vector<std::string>& trace = files.Trace;
  auto at = [&](const std::string& Entry) { return std::find(trace.begin(), trace.end(), Entry) - trace.begin(); };
  // The position of the last Entry, or the trace's length when none.
  auto lastAt = [&](const std::string& Entry) {
    const auto last = std::find(trace.rbegin(), trace.rend(), Entry);
    return last == trace.rend() ? ptrdiff_t(trace.size()) : trace.rend() - last - 1;
  };
  {
    TChildProcess writer([&](TChildProcess& Self) { return RunDyingWriter(Self, FLanguage.Core(), FDir.Path()); });
    ASSERT_EQ(writer.Receive(), "changed");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(Exists("T.tra"));
  ResetPageManager();
  files.CountTruncates = true;
  files.Tracing = true;
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  const ptrdiff_t cut = std::min(at("truncate T.tra"), at("delete T.tra"));
  ASSERT_LT(cut, ptrdiff_t(trace.size()));
  for (const char* file : {"T!sys_Primary.ind", "T!sys_Id.ind", "T!Betrag.ind", "T.dat"}) {
    const ptrdiff_t written = lastAt(std::string("write ") + file);
    ASSERT_LT(written, cut) << file;
    const ptrdiff_t synced = std::find(trace.begin() + written, trace.end(), std::string("sync ") + file) - trace.begin();
    EXPECT_LT(synced, cut) << file;
  }

  files.Trace.clear();
  ASSERT_EQ(table->AddIndex("Namen", u"Name", nullptr, 0, false), 0);
  files.Tracing = false;
  for (const char* file : {"T!Namen.ind", "T.dat"}) {
    const ptrdiff_t written = lastAt(std::string("write ") + file);
    ASSERT_LT(written, ptrdiff_t(trace.size())) << file;
    EXPECT_LT(std::find(trace.begin() + written, trace.end(), std::string("sync ") + file), trace.end()) << file;
  }
  EXPECT_GT(at("dirsync T!Namen.ind"), at("create T!Namen.ind"));
  EXPECT_LT(at("dirsync T!Namen.ind"), ptrdiff_t(trace.size()));
}

// The levels with a journal differ in their headers.
class TableIndexRepairLevelTest : public TableIndexRepairTest, public ::testing::WithParamInterface<int16_t> {
protected:
  int16_t Level() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Levels, TableIndexRepairLevelTest, ::testing::Values(int16_t(4), int16_t(5)));

// Two user indexes cut to their header page, as a build that failed
// leaves them, and a journal: the recovering open makes them anew from the
// definitions their headers hold.  Killed after any of its file changes, it
// never leaves an index without its definition: the next open rebuilds
// every index and takes an append.
TEST_P(TableIndexRepairLevelTest, ARecoveryKilledAfterAnyFileChangeKeepsEveryIndexDefinition) {
  std::map<std::string, int64_t> headers;
  {
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->AddIndex("Namen", u"Name", nullptr, 0, false), 0);
    for (const std::string name : {"Betrag", "Namen"})
      headers["T!" + name + ".ind"] = table->GetIndexFile(table->GetIndexNo(name))->Tree().GetPageSize();
  }
  {
    TChildProcess writer([&](TChildProcess& Self) { return RunDyingWriter(Self, FLanguage.Core(), FDir.Path()); });
    ASSERT_EQ(writer.Receive(), "changed");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(Exists("T.tra"));
  for (const auto& [name, size] : headers) {
    ASSERT_GT(int64_t(fsys::file_size(FEnv.Path(name))), size);
    fsys::resize_file(FEnv.Path(name), uintmax_t(size));
  }
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  int32_t lost = 0;
  const int32_t changes = KillAfterEachWrite(
      [&](int32_t) { CopyFolder(pristine.Path(), FDir.Path()); },
      [&](TChildProcess& Self, int32_t KillAt) { return RunRecovery(Self, FLanguage.Core(), FDir.Path(), KillAt); },
      [&](int32_t KillAt) {
        SCOPED_TRACE("recovery killed after change " + std::to_string(KillAt));
        ResetPageManager();
        TKdbResult result = 0;
        auto table = FEnv.Open("T.dat", KdbOpenEverything, &result);
        EXPECT_TRUE(table) << result << FEnv.Services.GetErrorMessage();
        const bool sound = table && table->GetRecordCount() == Records && IndexProblems(*table).empty() &&
                           AppendRow(*table, {5000, "Neu", 5}) > 0 && IndexProblems(*table).empty();
        if (table) {
          EXPECT_EQ(IndexProblems(*table), "");
        }
        EXPECT_TRUE(sound);
        if (!sound) ++lost;
        EXPECT_FALSE(Exists("T.tra"));
      });
  EXPECT_EQ(lost, 0) << "of " << changes << " kill points";
  EXPECT_GT(changes, 10);
}

// The write with the number FailAt (from 1) of the rebuild fails (a change
// of a file's length counts as a write).  An error met once is mended at the
// next rebuild or, in a fresh program, at the next open; a disk that fails
// every write from then on, at the next rebuild after it works again.
TEST_F(TableIndexRepairTest, ARebuildThatMeetsAWriteErrorIsMendedByTheNextRebuildOrOpen) {
  TTempDir pristine;
  CopyFolder(FDir.Path(), pristine.Path());
  struct Case {
    bool Once, NextOpen;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
    int32_t failAt = 1;
    for (bool failed = true; failed; ++failAt) {
      SCOPED_TRACE(testing::Message() << "write " << failAt << " of the rebuild fails"
                                      << (c.Once ? " once" : " and every later one")
                                      << (c.NextOpen ? ", then a fresh open" : ", then a rebuild"));
      CopyFolder(pristine.Path(), FDir.Path());
      ResetPageManager();
      auto table = FEnv.Open("T.dat");
      ASSERT_TRUE(table);
      FEnv.FileSystem.CountTruncates = true;
      (c.Once ? FEnv.FileSystem.FailOnlyWrite : FEnv.FileSystem.FailFromWrite) = FEnv.FileSystem.Writes + failAt;
      failed = table->RebuildIndexes(nullptr) < 0;
      FEnv.FileSystem.FailOnlyWrite = FEnv.FileSystem.FailFromWrite = 0;
      if (!failed) break;
      if (c.NextOpen) {
        table.reset();
        ExpectSoundAfterOpen(Records);
      } else {
        EXPECT_EQ(table->RebuildIndexes(nullptr), 0) << FEnv.Services.GetErrorMessage();
        EXPECT_EQ(IndexProblems(*table), "");
        EXPECT_GT(AppendRow(*table, {5000, "Neu", 5}), 0) << FEnv.Services.GetErrorMessage();
      }
    }
    // The sweep met several writes (adjacent pages go out in one).
    EXPECT_GT(failAt, 6);
  }
}

}  // namespace
