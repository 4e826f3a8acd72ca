// Our side of the comparisons with SQLite: table T as a stored table
// (id LongInt primary key, name String(20) with an index, city String(15),
// amount Float, born Date), its master built by appends, and a local
// session on a folder of such tables, with its own share of the page cache.
//
// The real language core, registered by its start-up routine, serves the
// local sessions.  The stored table side is a table without a session,
// whose columns the real coder cannot name: services that belong to no
// local session get the column-list double's coder and solver, which
// compile the key definitions from column names.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRows.h"
#include "bench/support/BenchTable.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbDateTime.h"
#include "foundation/OSFileSystem.h"
#include "foundation/SessionList.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/PageManager.h"

namespace KdbBench {

enum TColumn : int32_t { cId = 1, cName, cCity, cAmount, cBorn };

// Row into Record with the field value codec of Relation.
inline void FillRecord(TKdbRelation& Relation, TKdbBytes Record, const TRow& Row) {
  std::fill(Record.begin(), Record.end(), 0);
  Relation.SetLongInt(Record, cId, Row.Id, false);
  Relation.SetString(Record, cName, Row.Name, false);
  Relation.SetString(Record, cCity, Row.City, false);
  Relation.SetFloat(Record, cAmount, Row.Amount(), false);
  Relation.SetLongInt(Record, cBorn, EncodeKdbDate(Row.Year, Row.Month, Row.Day), false);
}

// A date as the number yyyymmdd, as SQLite's side stores it.
inline int32_t DateNumber(int32_t Date) {
  int year = 0, month = 0, day = 0;
  DecodeKdbDate(TKdbDate(Date), year, month, day);
  return year * 10000 + month * 100 + day;
}

// The fields of a record as the checksum takes them.
struct TReadRow {
  int32_t Id = 0;
  std::string Name, City;
  double Amount = 0;
  int32_t Born = 0;
};

inline void ReadRecordFields(TKdbRelation& Relation, TKdbConstBytes Record, TReadRow& Row) {
  int32_t born = 0;
  Relation.GetLongInt(Record, cId, Row.Id);
  Relation.GetString(Record, cName, Row.Name);
  Relation.GetString(Record, cCity, Row.City);
  Relation.GetFloat(Record, cAmount, Row.Amount);
  Relation.GetLongInt(Record, cBorn, born);
  Row.Born = DateNumber(born);
}

class TBenchLanguageCore : public TKdbLanguageCore {
public:
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override {
    return OfSession(Services) ? TKdbLanguageCore::CreateCoder(Services) : Columns.CreateCoder(Services);
  }
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override {
    return OfSession(Services) ? TKdbLanguageCore::CreateSolver(Services) : Columns.CreateSolver(Services);
  }
  TTestLanguageCore Columns;

private:
  static bool OfSession(TKdbServices& Services) {
    TKdbLocalSession* session = GetLocalSession(Services.SessionNo());
    return session && &session->Services() == &Services;
  }
};

// The double of the stored table side; registers the language cores once.
inline TTestLanguageCore& LanguageCore() {
  static TBenchLanguageCore* core = [] {
    RegisterKdbLanguageCore();
    auto made = std::make_unique<TBenchLanguageCore>();
    TBenchLanguageCore* raw = made.get();
    raw->Columns.AddColumn(1, "id", cId, 4, uint8_t(ctLongInt));
    RegisterLanguageCore(std::move(made));
    return raw;
  }();
  return core->Columns;
}

// A column of a table to create.
struct TBenchColumn {
  const char* Name;
  uint8_t Type;
  int32_t Size;
};

// One stored table of a folder (T unless named otherwise), without a
// session.
class TBenchStoredTable {
public:
  TBenchStoredTable() {
    LanguageCore();
    SetUpBenchServices(FServices, FFileSystem, 1);
  }
  ~TBenchStoredTable() {
    Close();
    FServices.FreeCoderAndSolver();
  }
  TBenchStoredTable(const TBenchStoredTable&) = delete;
  TBenchStoredTable& operator=(const TBenchStoredTable&) = delete;

  // Makes Dir anew with the empty table T, its name index included.
  void Create(const fs::path& Dir) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    CreateTable(Dir, "T", 1,
                {{"id", ctLongInt, 0},
                 {"name", ctString, 20},
                 {"city", ctString, 15},
                 {"amount", ctFloat, 0},
                 {"born", ctDate, 0}},
                "id", "name", std::max(Settings().Rows, Settings().Inserts) + 1000);
  }

  // Makes the empty level 5 table Name in Dir with Columns (none may be
  // null), the primary key on the column PrimaryKey unless that is empty,
  // and an index on the column Indexed (named after it) unless that is
  // empty.
  void CreateTable(const fs::path& Dir, const std::string& Name, int16_t TableNo,
                   std::initializer_list<TBenchColumn> Columns, const std::string& PrimaryKey,
                   const std::string& Indexed, int32_t Capacity) {
    auto table = NewTable(Dir, Name, TableNo);
    table->DataFile().SetLevel(5);
    table->DataFile().SetCapacity(Capacity);
    for (const TBenchColumn& c : Columns)
      Check(table->DataFile().AddColumn(c.Name, c.Type, c.Size, 0, "", u""), "add column");
    table->InitName();
    LanguageCore().AddColumnsOf(*table);
    TKdbNamedDefs keys;
    if (!PrimaryKey.empty()) {
      auto key = std::make_unique<TKdbCandidateKeyDef>("", true, PrimaryKey);
      Check(FServices.Coder()->BuildIndexDefinition(key->GetColumnNames(), table->TableNo(), key->IndexDefinition),
            "primary key");
      keys.Add(std::move(key));
    }
    TKdbNamedDefs foreignKeys;
    Check(table->CreateTableFiles(&keys, &foreignKeys), "create table");
    table.reset();
    if (Indexed.empty()) return;
    Open(Dir, Name, TableNo);
    Check(FTable->AddIndex(Indexed, AnsiToWide(Indexed), nullptr, 0, false), "index");
    Close();
  }

  void Open(const fs::path& Dir, const std::string& Name = "T", int16_t TableNo = 1) {
    Close();
    FTable = NewTable(Dir, Name, TableNo);
    Check(FTable->OpenTable(KdbOpenEverything, false), "open table");
    LanguageCore().AddColumnsOf(*FTable);
    FRecord.assign(size_t(FTable->GetRecordSize()), 0);
    FOld = FRecord;
    FPrimarySlot = FTable->MapIndexNo(-3);
    FNameSlot = FTable->GetIndexNo("name");
    if (FNameSlot < 0) FNameSlot = -1;
  }

  void Close() {
    if (!FTable) return;
    FTable->Close();
    FTable.reset();
  }

  TKdbTable& Table() { return *FTable; }
  TKdbServices& Services() { return FServices; }

  void Append(const TRow& Row) {
    FillRecord(*FTable, FRecord, Row);
    AppendRecord();
  }
  // The record buffer, for AppendRecord.
  TKdbBytes Record() { return FRecord; }
  void AppendRecord() {
    const TKdbResult appended = FTable->AppendRecord(FRecord, FItems);
    if (appended <= 0) Fail("append failed: " + std::to_string(appended));
  }

  void BeginTransaction() { FServices.SetTransactionState(2); }
  void CommitTransaction() {
    FServices.SetTransactionState(0);
    Check(FTable->Commit(), "commit");
    FTable->EndWrite();
  }
  void Flush() { Check(FTable->FlushBuffers(), "flush"); }

  // The record number of the row with Id; 0 when there is none.
  int32_t FindId(int32_t Id) {
    TKdbVariant value;
    KdbVarSetInt(value, false, Id);
    Check(FTable->VariantsToKey(FPrimarySlot, &value, 1, FKey, 0), "id key");
    if (Index(FPrimarySlot).FindKey(FKey) != 0) return 0;
    const int32_t recNo = KeyRecNo(FKey);
    return recNo;
  }

  // Positions FKey on the first name not below Name; false when none.
  bool FindName(const std::string& Name) {
    TKdbVariant value;
    KdbVarSetString(value, AnsiToWide(Name), false);
    Check(FTable->VariantsToKey(FNameSlot, &value, 1, FKey, 0), "name key");
    return Index(FNameSlot).FindKey(FKey) == 0;
  }
  bool NextName() { return Index(FNameSlot).NextKey(FKey) == 0; }
  int32_t KeyRecord() const { return KeyRecNo(FKey); }

  void Read(int32_t RecNo) {
    if (FTable->ReadRecord(RecNo, FRecord) != 0) Fail("record " + std::to_string(RecNo) + " unreadable");
  }
  // Reads record RecNo whole into Sum.
  // With Name, only a record of that name counts.
  void ReadInto(int32_t RecNo, TChecksum& Sum, const std::string* Name = nullptr) {
    Read(RecNo);
    ReadRecordFields(*FTable, FRecord, FRow);
    if (Name && FRow.Name != *Name) return;
    Sum.Add(FRow.Id, FRow.Name, FRow.City, FRow.Amount, FRow.Born);
  }
  double ReadAmount(int32_t RecNo) {
    Read(RecNo);
    double amount = 0;
    FTable->GetFloat(FRecord, cAmount, amount);
    return amount;
  }

  void SetAmount(int32_t RecNo, double Amount) {
    Read(RecNo);
    FOld = FRecord;
    FTable->SetFloat(FRecord, cAmount, Amount, false);
    Check(FTable->ModifyRecord(FRecord, FOld, RecNo, FItems), "modify");
  }
  void Delete(int32_t RecNo) { Check(FTable->DeleteRecord({}, RecNo), "delete"); }

  // Every row of T, in record order.
  TChecksum Scan() {
    TChecksum sum;
    Check(FTable->BeginRead(), "read lock");
    const int32_t count = FTable->GetRecordCount();
    for (int32_t recNo = 1; recNo <= count; ++recNo) ReadInto(recNo, sum);
    FTable->EndRead();
    return sum;
  }

private:
  static void Check(TKdbResult Result, const char* What) {
    if (Result < 0) Fail(std::string(What) + " failed: " + std::to_string(Result));
  }
  std::unique_ptr<TKdbTable> NewTable(const fs::path& Dir, const std::string& Name, int16_t TableNo) {
    return NewBenchTable(FServices, FSession, TableNo, (Dir / (Name + ".dat")).string());
  }
  TKdbIndexFile& Index(int32_t Slot) { return *FTable->GetIndexFile(Slot); }

  TKdbServices FServices{1};
  TcvOSFileSystem FFileSystem;
  TBenchSession FSession;
  std::unique_ptr<TKdbTable> FTable;
  std::vector<uint8_t> FRecord, FOld;
  TKdbBlobDataList FItems;
  TKdbIndexKey FKey;
  TReadRow FRow;
  int32_t FPrimarySlot = -1;
  int32_t FNameSlot = -1;
};

// The master of T in Dir: rows 1 to Rows appended, flushed every 10,000
// rows.  The table is left closed.
inline void BuildStoredMaster(TBenchStoredTable& Table, const fs::path& Dir, int32_t Rows) {
  Table.Create(Dir);
  Table.Open(Dir);
  for (int32_t id = 1; id <= Rows; ++id) {
    Table.Append(MakeRow(id));
    if (id % 10000 == 0) Table.Flush();
  }
  Table.Flush();
  Table.Close();
}

// A local session of the process on a folder of tables as its database.
class TBenchDatabase {
public:
  TBenchDatabase() {
    LanguageCore();
    auto session = std::make_unique<TKdbLocalSession>();
    FSession = session.get();
    std::unique_ptr<TKdbSession> owned = std::move(session);
    const int32_t number = SessionList().Add(owned);
    if (number <= 0 || FSession->Open(int16_t(number)) < 0) Fail("no session");
  }
  ~TBenchDatabase() { Close(); }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  // Opens the folder Dir as the session's database.
  void Open(const fs::path& Dir) {
    Close();
    // The session brings its own share of the page cache, of the size the
    // other sides get.
    GetPageManager().SubtractCacheSize(1, kCacheKiB);
    FShareLent = true;
    FSession->SetCacheSize(kCacheKiB);
    FSession->SetLocation(Dir.string());
    Check(FSession->OpenDatabase(), "open database");
  }

  void Close() {
    if (FSession->IsOpen()) {
      // A pass that failed inside a transaction rolls it back.
      FSession->EndTransaction(false);
      FSession->CloseDatabase();
    }
    if (FShareLent) GetPageManager().AddCacheSize(1, kCacheKiB);
    FShareLent = false;
  }

  TKdbLocalSession& Session() { return *FSession; }

  void Check(TKdbResult Result, const char* What) {
    if (Result < 0)
      Fail(std::string(What) + " failed: " + std::to_string(Result) + " " + FSession->Services().GetErrorMessage());
  }

private:
  TKdbLocalSession* FSession = nullptr;
  bool FShareLent = false;
};

}  // namespace KdbBench
