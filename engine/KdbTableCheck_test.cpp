#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

// Where a table's files hold what the damage below changes.
struct TFileMap {
  int64_t DataStart = 0;
  int32_t RecordSize = 0;
  int32_t NoteOffset = 0;
};

class TableCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetTimeSource(&FClock);
    FResults = OpenCheckResults(FEnv, 2);
    ASSERT_TRUE(FResults);
  }
  void TearDown() override {
    FResults.reset();
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  // The result rows so far as "table|type|object|severity|description",
  // and no more of them.
  std::vector<std::string> TakeRows() {
    std::vector<std::string> rows = CheckResultRows(*FResults);
    EXPECT_EQ(FResults->EmptyTable(), 0);
    return rows;
  }
  // Name with records whose notes are Notes (empty: none), open.
  std::unique_ptr<TKdbTable> Make(const std::string& Name, const std::vector<std::string>& Notes) {
    EXPECT_EQ(FEnv.Create(Name), 0);
    auto table = FEnv.Open(Name);
    for (size_t i = 0; table && i < Notes.size(); ++i)
      EXPECT_GT(AppendRow(*table, {int32_t(i) + 1, "N" + std::to_string(i + 1), 1, Notes[i]}), 0);
    return table;
  }
  TFileMap MapOf(TKdbTable& Table) {
    return {Table.DataFile().DataStart(), Table.GetRecordSize(), Table.DataFile().FieldOffset(4)};
  }
  // Reads or writes an int32 at Offset of the file Name.
  int32_t ReadInt(const std::string& Name, int64_t Offset) {
    std::ifstream file(FEnv.Path(Name), std::ios::binary);
    file.seekg(Offset);
    uint8_t bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), 4);
    return int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
  }
  void WriteInt(const std::string& Name, int64_t Offset, int32_t Value) {
    std::fstream file(FEnv.Path(Name), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(Offset);
    const uint8_t bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(uint32_t(Value) >> 24)};
    file.write(reinterpret_cast<const char*>(bytes), 4);
  }
  // The memo block number of record RecNo.
  void SetNote(const std::string& Name, const TFileMap& Map, int32_t RecNo, int32_t Block) {
    WriteInt(Name, Map.DataStart + int64_t(RecNo - 1) * Map.RecordSize + Map.NoteOffset, Block);
  }
  // Empties the note of record RecNo: its chain goes to the free chain.
  static void ClearNote(TKdbTable& Table, int32_t RecNo) {
    TKdbBlobDataList items(size_t(Table.GetColumnCount()));
    items[3] = {4, "", u""};
    std::vector<uint8_t> old(size_t(Table.GetRecordSize()));
    ASSERT_EQ(Table.ReadRecord(RecNo, old), 0);
    std::vector<uint8_t> changed = old;
    ASSERT_EQ(Table.ModifyRecord(changed, old, RecNo, items), 0);
  }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
  std::unique_ptr<TKdbTable> FResults;
};

TEST_F(TableCheckTest, ASoundTableChecksCleanAndAFileItLacksCounts2) {
  auto table = Make("T.dat", {"eins", std::string(600, 'z'), ""});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  EXPECT_EQ(TakeRows(), std::vector<std::string>{});
  EXPECT_EQ(table->CheckBlobFile(FResults.get(), ctMemo, table->MemoFile()), 2);
  EXPECT_EQ(table->CheckBlobFile(FResults.get(), ctBlob, table->BlobFile()), 2);
  // The result table has neither memo nor blob file.
  EXPECT_EQ(FResults->CheckBlobFile(FResults.get(), ctMemo, FResults->MemoFile()), 2);
  EXPECT_EQ(FResults->CheckBlobFile(FResults.get(), ctBlob, FResults->BlobFile()), 2);
  EXPECT_EQ(TakeRows(), std::vector<std::string>{});
}

// Each memo file damaged by hand, with what the check says of it.
TEST_F(TableCheckTest, EachDamageOfAMemoFileHasItsFindingAndResult) {
  struct Case {
    const char* Table;
    std::vector<std::string> Notes;
    std::function<void(TKdbTable&)> Prepare;
    const char* Damaged;  // the extension of the file damaged
    std::function<void(const std::string& Name, const TFileMap& Map)> Damage;
    int32_t Result;
    std::string Row;
  } cases[] = {
      {"Kreis.dat", {std::string(600, 'k')}, [&](TKdbTable& T) { ClearNote(T, 1); }, ".mmo",
       [&](const std::string& Name, const TFileMap&) {
         // The last block of the free chain links back to its first.
         const int32_t head = ReadInt(Name, 0), count = ReadInt(Name, 4);
         int32_t last = head;
         for (int32_t next = ReadInt(Name, int64_t(last) * 256); next >= 1 && next <= count;
              next = ReadInt(Name, int64_t(last) * 256))
           last = next;
         WriteInt(Name, int64_t(last) * 256, head);
       },
       4, "Kreis|Blob|Memo|1|Freelist contains cycles"},
      {"Fern.dat", {"a", "b"}, nullptr, ".dat",
       [&](const std::string& Name, const TFileMap& Map) { SetNote(Name, Map, 1, 999); }, 5,
       "Fern|Blob|Memo|2|Record 1, field Note - Points to non-existing block."},
      {"Frei.dat", {"a", "b"}, [&](TKdbTable& T) { ClearNote(T, 2); }, ".dat",
       [&](const std::string& Name, const TFileMap& Map) { SetNote(Name, Map, 1, 2); }, 6,
       "Frei|Blob|Memo|2|Record 1, field Note - Chain contains unused block."},
      {"Doppelt.dat", {"a", "b"}, nullptr, ".dat",
       [&](const std::string& Name, const TFileMap& Map) { SetNote(Name, Map, 2, 1); }, 7,
       "Doppelt|Blob|Memo|2|Record 2, field Note - Block is used twice."},
      {"Defekt.dat", {"a"}, nullptr, ".mmo", [&](const std::string& Name, const TFileMap&) { WriteInt(Name, 0, 0); }, 8,
       "Defekt|Blob|Memo|2|Storage file is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    TFileMap map;
    {
      auto table = Make(c.Table, c.Notes);
      ASSERT_TRUE(table);
      if (c.Prepare) c.Prepare(*table);
      map = MapOf(*table);
    }
    const std::string table = c.Table;
    c.Damage(table.substr(0, table.size() - 4) + c.Damaged, map);
    auto damaged = FEnv.Open(c.Table);
    ASSERT_TRUE(damaged) << FEnv.Services.GetErrorMessage();
    EXPECT_EQ(damaged->CheckBlobFile(FResults.get(), ctMemo, damaged->MemoFile()), c.Result);
    EXPECT_EQ(TakeRows(), std::vector<std::string>{c.Row});
    // Without a result relation only the code counts.
    EXPECT_EQ(damaged->CheckBlobFile(nullptr, ctMemo, damaged->MemoFile()), c.Result);
    EXPECT_EQ(FResults->GetRecordCount(), 0);
  }
}

TEST_F(TableCheckTest, AnIndexThatLostAKeyOrItsFileIsFound) {
  auto table = Make("T.dat", {"a", "b", "c"});
  ASSERT_TRUE(table);
  ASSERT_EQ(table->AddIndex("Betrag", u"Amount", nullptr, 0, false), 0);
  const int32_t idSlot = table->SysIdSlot();
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  ASSERT_EQ(table->ReadRecord(2, record), 0);
  TKdbIndexKey key;
  table->BuildKey(record, *table->UsableIndexDef(idSlot), key, 2);
  ASSERT_EQ(table->GetIndexFile(idSlot)->DeleteKey(key), 0);
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  EXPECT_EQ(TakeRows(), (std::vector<std::string>{"T|Index|sys_Id|2|Index has wrong number of items",
                                                  "T|Index|sys_Id|1|Index does not include all table records"}));
  // A user index whose file is gone cannot be found.
  const std::string indexFile = WideToAnsi(table->GetIndexFile(table->GetIndexNo("Betrag"))->GetFileName());
  table.reset();
  ASSERT_TRUE(std::filesystem::remove(indexFile));
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  const std::vector<std::string> rows = TakeRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "T|Index|Betrag|1|Index cannot be found"), rows.end());
}

// An index file cut to its header page: a session that may not write
// finds it in the check; the next open with write access makes it anew.
TEST_F(TableCheckTest, AnIndexThatCannotBeReadIsReportedUntilAWritableOpenMakesItAnew) {
  std::string indexFile;
  {
    auto table = Make("T.dat", {"", "", ""});
    ASSERT_TRUE(table);
    ASSERT_EQ(table->AddIndex("Betrag", u"Amount", nullptr, 0, false), 0);
    indexFile = WideToAnsi(table->GetIndexFile(table->GetIndexNo("Betrag"))->GetFileName());
  }
  std::filesystem::resize_file(indexFile, 4096);
  // Pages cached before the cut are gone, as in another program.
  const auto freshCache = [&] {
    FResults.reset();
    ResetPageManager();
    FResults = FEnv.Open("R.dat", KdbOpenEverything, nullptr, 2);
  };
  freshCache();
  {
    auto table = FEnv.Open("T.dat", KdbOpenEverything & ~KdbOpenAccessMask);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
    EXPECT_EQ(TakeRows(), std::vector<std::string>{"T|Index|Betrag|1|Index cannot be found"});
  }
  freshCache();
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_GT(std::filesystem::file_size(indexFile), 4096u);
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  EXPECT_EQ(TakeRows(), std::vector<std::string>{});
  EXPECT_EQ(IndexProblems(*table), "");
}

// Keys written out of order, as another program that lays out a short text
// field in the column's two-byte form would leave them: the check reports
// the index and a rebuild puts it back in order.
TEST_F(TableCheckTest, AnIndexOutOfOrderIsFoundAndRebuilt) {
  std::string indexFile;
  {
    auto table = Make("T.dat", {"", "", ""});
    ASSERT_TRUE(table);
    ASSERT_EQ(table->AddIndex("Namen", u"Name", nullptr, 0, false), 0);
    const std::string path = WideToAnsi(table->GetIndexFile(table->GetIndexNo("Namen"))->GetFileName());
    indexFile = std::filesystem::path(path).filename().string();
  }
  // A level-5 tree of three keys: the root page alone; its first two
  // entries change places.
  const int32_t pageSize = ReadInt(indexFile, 6);
  const int32_t entrySize = ReadInt(indexFile, 12) & 0xFFFF;
  ASSERT_EQ(ReadInt(indexFile, 14) & 0xFFFF, 1) << "depth";
  ASSERT_EQ(ReadInt(indexFile, int64_t(pageSize) + 4) & 0xFFFF, 3) << "keys in the root";
  std::string bytes;
  {
    std::ifstream in(FEnv.Path(indexFile), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t first = size_t(pageSize) + 6, second = first + size_t(entrySize);
  const std::string one = bytes.substr(first, size_t(entrySize)), two = bytes.substr(second, size_t(entrySize));
  bytes.replace(first, size_t(entrySize), two);
  bytes.replace(second, size_t(entrySize), one);
  {
    std::ofstream out(FEnv.Path(indexFile), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table) << FEnv.Services.GetErrorMessage();
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  const std::vector<std::string> rows = TakeRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "T|Index|Namen|2|Index has unordered sequence"), rows.end());
  for (const std::string& row : rows) EXPECT_EQ(row.rfind("T|Index|Namen|", 0), 0u) << row;
  ASSERT_EQ(table->RebuildIndexes(nullptr), 0);
  EXPECT_EQ(table->CheckIntegrity(FResults.get()), 0);
  EXPECT_EQ(TakeRows(), std::vector<std::string>{});
  EXPECT_EQ(IndexProblems(*table), "");
}

}  // namespace
