// The stored table and the cursors of a local session against SQLite 3 on
// the same work, side by side in one run.  Table T (id LongInt primary key, name String(20) with an index,
// city String(15), amount Float, born Date) holds N rows whose values come
// from a counter-based hash, so both sides hold the same rows.  SQLite runs
// with 4096-byte pages, journal_mode DELETE, synchronous FULL, prepared
// statements bound per row and the cache size the table gets (40,960 KB).
//
// The cursor side makes the calls the engine call interface makes: a cursor
// on T, its order by SetIndex, keys searched with its accessor's FindKey,
// moves by MoveFirst and MoveNext, records read with GetRecord, inserted
// with NewRecord, PutRecord and PostInsert, changed with ModifyRecord,
// PutRecord and PostModify, deleted with DeleteRecord, and the session's
// transactions.
//
// Each workload runs once to warm up and then five timed passes on each
// side; the summary gives the medians and the ratios of the stored table
// and of the cursors to SQLite.  Both
// sides must give the same checksums, counts and sums, else the run fails.
// Only the work itself is timed: making and copying tables is not.
//
// Settings (environment):
//   KDB_BENCH_ROWS     rows of the table (default 1,000,000)
//   KDB_BENCH_INSERTS  rows of the bulk insert (default 100,000)
//   KDB_BENCH_LOOKUPS  lookups by id and by name (default 100,000)
//   KDB_BENCH_UPDATES  single-row updates, each committed (default 10,000)
//   KDB_BENCH_DELETES  deletes in one transaction (default 10,000)
//   KDB_BENCH_DIR      folder for the scratch files (default: the temp dir)
// Instructions per lookup: run the lookup workload under
//   valgrind --tool=callgrind --toggle-collect='*LookupsById*'
// with small settings and divide the inclusive counts of OursLookupsById
// and SqliteLookupsById by 6 x KDB_BENCH_LOOKUPS (warm-up and five passes).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchTable.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "foundation/KdbDateTime.h"
#include "foundation/OSFileSystem.h"
#include "foundation/SessionList.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/PageManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kCacheKiB = 40960;
constexpr int32_t kPasses = 5;
constexpr int32_t kRanges = 1000;
constexpr int32_t kRangeRows = 100;

int32_t Setting(const char* Name, int32_t Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::max(1, std::atoi(text)) : Default;
}

struct TSettings {
  int32_t Rows = Setting("KDB_BENCH_ROWS", 1000000);
  int32_t Inserts = Setting("KDB_BENCH_INSERTS", 100000);
  int32_t Lookups = Setting("KDB_BENCH_LOOKUPS", 100000);
  int32_t Updates = Setting("KDB_BENCH_UPDATES", 10000);
  int32_t Deletes = Setting("KDB_BENCH_DELETES", 10000);
  fs::path Dir;
};

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

[[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What); }

// ---------------------------------------------------------------------------
// The rows

uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ULL;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return X ^ (X >> 31);
}

// Value number Field of row Id, from seed 42.
uint64_t Hash(int64_t Id, int32_t Field) { return Mix(Mix(42 + uint64_t(Field)) ^ uint64_t(Id)); }

std::string Letters(uint64_t Value, int32_t Count) {
  std::string text;
  for (int32_t i = 0; i < Count; ++i, Value /= 26) text += char('A' + Value % 26);
  return text;
}

struct TRow {
  int32_t Id = 0;
  // Upper-case letters only, so the table's case-blind collation and
  // SQLite's byte order sort them alike; unique through the id in the
  // middle.
  std::string Name;
  std::string City;
  int64_t Cents = 0;
  int32_t Year = 0, Month = 0, Day = 0;

  double Amount() const { return double(Cents) / 100.0; }
  int32_t BornNumber() const { return Year * 10000 + Month * 100 + Day; }
};

TRow MakeRow(int32_t Id) {
  TRow row;
  row.Id = Id;
  const uint64_t h = Hash(Id, 1);
  row.Name = Letters(h, 8) + Letters(uint64_t(Id), 5) + Letters(h >> 40, int32_t(Hash(Id, 2) % 8));
  row.City = "C" + Letters(Hash(Id, 3) % 2000, 3) + Letters(Hash(Id, 4), int32_t(Hash(Id, 5) % 11));
  row.Cents = int64_t(Hash(Id, 6) % 10000000) - 2000000;
  const uint64_t born = Hash(Id, 7);
  row.Year = 1930 + int32_t(born % 80);
  row.Month = 1 + int32_t((born >> 8) % 12);
  row.Day = 1 + int32_t((born >> 16) % 28);
  return row;
}

// The order-independent digest of rows read: count, sums and a hash sum.
struct TChecksum {
  int64_t Count = 0;
  int64_t Cents = 0;
  uint64_t Digest = 0;

  void Add(int32_t Id, std::string_view Name, std::string_view City, double Amount, int32_t Born) {
    ++Count;
    const int64_t cents = std::llround(Amount * 100.0);
    Cents += cents;
    uint64_t h = Mix(uint64_t(Id));
    for (char c : Name) h = Mix(h ^ uint8_t(c));
    h = Mix(h ^ 0xFF);
    for (char c : City) h = Mix(h ^ uint8_t(c));
    Digest += Mix(h ^ uint64_t(cents) ^ (uint64_t(uint32_t(Born)) << 32));
  }
  bool operator==(const TChecksum&) const = default;
  std::string Text() const {
    return "count " + std::to_string(Count) + ", cents " + std::to_string(Cents) + ", digest " +
           std::to_string(Digest);
  }
};

// The ids the lookups, updates and deletes use.
std::vector<int32_t> RandomIds(int32_t Count, int32_t Salt, bool Distinct) {
  const int32_t rows = Settings().Rows;
  std::vector<int32_t> ids;
  std::vector<bool> taken(Distinct ? size_t(rows) + 1 : 0);
  for (int64_t n = 0; int32_t(ids.size()) < Count; ++n) {
    const int32_t id = 1 + int32_t(Hash(n, 100 + Salt) % uint64_t(rows));
    if (Distinct) {
      if (taken[size_t(id)]) continue;
      taken[size_t(id)] = true;
    }
    ids.push_back(id);
  }
  return ids;
}

void CopyFolder(const fs::path& From, const fs::path& To) {
  fs::remove_all(To);
  fs::create_directories(To);
  for (const auto& entry : fs::directory_iterator(From)) fs::copy_file(entry.path(), To / entry.path().filename());
}

// ---------------------------------------------------------------------------
// Our side: the stored table

enum TColumn : int32_t { cId = 1, cName, cCity, cAmount, cBorn };

// Row into Record with the field value codec of Relation.
void FillRecord(TKdbRelation& Relation, TKdbBytes Record, const TRow& Row) {
  std::fill(Record.begin(), Record.end(), 0);
  Relation.SetLongInt(Record, cId, Row.Id, false);
  Relation.SetString(Record, cName, Row.Name, false);
  Relation.SetString(Record, cCity, Row.City, false);
  Relation.SetFloat(Record, cAmount, Row.Amount(), false);
  Relation.SetLongInt(Record, cBorn, EncodeKdbDate(Row.Year, Row.Month, Row.Day), false);
}

// The fields of a record as the checksum takes them.
struct TReadRow {
  int32_t Id = 0;
  std::string Name, City;
  double Amount = 0;
  int32_t Born = 0;
};

void ReadRecordFields(TKdbRelation& Relation, TKdbConstBytes Record, TReadRow& Row) {
  int32_t born = 0;
  Relation.GetLongInt(Record, cId, Row.Id);
  Relation.GetString(Record, cName, Row.Name);
  Relation.GetString(Record, cCity, Row.City);
  Relation.GetFloat(Record, cAmount, Row.Amount);
  Relation.GetLongInt(Record, cBorn, born);
  int year = 0, month = 0, day = 0;
  DecodeKdbDate(TKdbDate(born), year, month, day);
  Row.Born = year * 10000 + month * 100 + day;
}

// The real language core, registered by its start-up routine, serves the
// sessions of the cursor side.  The stored table side is a table without a
// session, whose columns the real coder cannot name: services that belong
// to no local session get the column-list double's coder and solver, which
// compile the key definitions from column names.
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

// The double of the stored table side.
TTestLanguageCore& LanguageCore() {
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

class TOurs {
public:
  TOurs() {
    LanguageCore();
    FServices.SetConnectionId(1);
    FServices.SetDatabaseFileSystem(&FFileSystem);
    FServices.SetPathFileSystem(&FFileSystem);
    FServices.SetDirFileSystem(std::make_unique<TcvOSFileSystem>());
    FServices.CreateCoderAndSolver();
  }
  ~TOurs() {
    Close();
    FServices.FreeCoderAndSolver();
  }

  // Makes the empty table T in Dir, its name index included.
  void Create(const fs::path& Dir) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    auto table = NewTable(Dir);
    table->DataFile().SetLevel(5);
    table->DataFile().SetCapacity(std::max(Settings().Rows, Settings().Inserts) + 1000);
    struct TNewColumn {
      const char* Name;
      uint8_t Type;
      int32_t Size;
    };
    for (const TNewColumn& c : {TNewColumn{"id", ctLongInt, 0}, TNewColumn{"name", ctString, 20},
                                TNewColumn{"city", ctString, 15}, TNewColumn{"amount", ctFloat, 0},
                                TNewColumn{"born", ctDate, 0}})
      Check(table->DataFile().AddColumn(c.Name, c.Type, c.Size, 0, "", u""), "add column");
    table->InitName();
    LanguageCore().AddColumnsOf(*table);
    TKdbNamedDefs keys;
    auto key = std::make_unique<TKdbCandidateKeyDef>("", true, "id");
    Check(FServices.Coder()->BuildIndexDefinition(key->GetColumnNames(), table->TableNo(), key->IndexDefinition),
          "primary key");
    keys.Add(std::move(key));
    TKdbNamedDefs foreignKeys;
    Check(table->CreateTableFiles(&keys, &foreignKeys), "create table");
    table.reset();
    Open(Dir);
    Check(FTable->AddIndex("name", u"name", nullptr, 0, false), "name index");
    FNameSlot = -1;
    Close();
  }

  void Open(const fs::path& Dir) {
    Close();
    FTable = NewTable(Dir);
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

  void Append(const TRow& Row) {
    FillRecord(*FTable, FRecord, Row);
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

  // Every row, in record order.
  TChecksum Scan() {
    TChecksum sum;
    Check(FTable->BeginRead(), "read lock");
    const int32_t count = FTable->GetRecordCount();
    for (int32_t recNo = 1; recNo <= count; ++recNo) ReadInto(recNo, sum);
    FTable->EndRead();
    return sum;
  }

  TKdbServices& Services() { return FServices; }

private:
  static void Check(TKdbResult Result, const char* What) {
    if (Result < 0) Fail(std::string(What) + " failed: " + std::to_string(Result));
  }
  std::unique_ptr<TKdbTable> NewTable(const fs::path& Dir) {
    auto table = std::make_unique<TKdbTable>(FServices);
    table->SetTableNo(1);
    table->SetSession(&FSession);
    InstallSessionCallbacks(*table, FSession);
    table->SetFileName(AnsiToWide((Dir / "T.dat").string()));
    return table;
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

// ---------------------------------------------------------------------------
// Our side through the cursors of a local session

class TCursors {
public:
  TCursors() {
    LanguageCore();
    auto session = std::make_unique<TKdbLocalSession>();
    FSession = session.get();
    std::unique_ptr<TKdbSession> owned = std::move(session);
    const int32_t number = SessionList().Add(owned);
    if (number <= 0 || FSession->Open(int16_t(number)) < 0) Fail("no session");
  }
  ~TCursors() { Close(); }

  // Opens the folder Dir holding T as the session's database and a cursor
  // on T.
  void Open(const fs::path& Dir) {
    Close();
    // The session brings its own share of the page cache.
    GetPageManager().SubtractCacheSize(1, kCacheKiB);
    FShareLent = true;
    FSession->SetLocation(Dir.string());
    Check(FSession->OpenDatabase(), "open database");
    const int32_t handle = FSession->OpenTable("T", u"", KdbOpenEverything, false, false, false);
    if (handle != 1) Fail("open table T: " + std::to_string(handle));
    FCursorHandle = OpenCursor(*FSession, int16_t(handle), "Bench");
    if (FCursorHandle <= 0) Fail("open cursor");
    FCursor = GetCursor(FCursorHandle);
    FRelation = FCursor->GetRelation();
    FRecord.assign(size_t(FCursor->GetRecordSize()), 0);
    FPrimarySlot = FRelation->MapIndexNo(-3);
    FPrimaryName = FRelation->GetIndexFile(FPrimarySlot)->GetIndexName();
    FNameSlot = FRelation->GetIndexNo("name");
    if (FNameSlot < 0) Fail("no name index");
  }

  void Close() {
    if (FCursorHandle > 0) CloseCursor(FCursorHandle);
    FCursorHandle = 0;
    FCursor = nullptr;
    FRelation = nullptr;
    if (FSession->IsOpen()) {
      // A pass that failed inside a transaction rolls it back.
      FSession->EndTransaction(false);
      FSession->CloseDatabase();
    }
    if (FShareLent) GetPageManager().AddCacheSize(1, kCacheKiB);
    FShareLent = false;
  }

  void OrderById() { Check(FCursor->SetIndex(FPrimaryName, false), "order by id"); }
  void OrderByName() { Check(FCursor->SetIndex("name", false), "order by name"); }
  void RecordOrder() { Check(FCursor->SetIndex("", false), "record order"); }

  void BeginTransaction() { Check(FSession->StartTransaction(), "start transaction"); }
  void CommitTransaction() { Check(FSession->EndTransaction(true), "commit"); }

  void Insert(const TRow& Row) {
    Check(FCursor->NewRecord(), "new record");
    FillRecord(*FRelation, FRecord, Row);
    Check(FCursor->PutRecord(FRecord), "put record");
    Check(FCursor->PostInsert(), "post insert");
  }

  // The record of Id through the primary index (the cursor on it); 0 when
  // there is none.
  int32_t FindId(int32_t Id) {
    TKdbVariant value;
    KdbVarSetInt(value, false, Id);
    return Find(FPrimarySlot, value, true);
  }
  // The record of the first name not below Name (Exact: of that name).
  int32_t FindName(const std::string& Name, bool Exact) {
    TKdbVariant value;
    KdbVarSetString(value, AnsiToWide(Name), false);
    return Find(FNameSlot, value, Exact);
  }
  bool Next() { return FCursor->MoveNext() == 0; }

  // The cursor's record into Sum.
  void ReadInto(TChecksum& Sum) {
    Check(FCursor->GetRecord(FRecord), "get record");
    ReadRecordFields(*FRelation, FRecord, FRow);
    Sum.Add(FRow.Id, FRow.Name, FRow.City, FRow.Amount, FRow.Born);
  }

  // The cents of all amounts, in record order.
  int64_t SumAmounts() {
    RecordOrder();
    int64_t cents = 0;
    for (TKdbResult moved = FCursor->MoveFirst(); moved >= 0; moved = FCursor->MoveNext()) {
      Check(FCursor->GetRecord(FRecord), "get record");
      double amount = 0;
      FRelation->GetFloat(FRecord, cAmount, amount);
      cents += std::llround(amount * 100.0);
    }
    return cents;
  }

  void SetAmount(double Amount) {
    Check(FCursor->ModifyRecord(), "modify record");
    Check(FCursor->GetRecord(FRecord), "get record");
    FRelation->SetFloat(FRecord, cAmount, Amount, false);
    Check(FCursor->PutRecord(FRecord), "put record");
    Check(FCursor->PostModify(), "post modify");
  }
  void Delete() { Check(FCursor->DeleteRecord(), "delete record"); }

  // Every row, in record order.
  TChecksum Scan() {
    RecordOrder();
    TChecksum sum;
    for (TKdbResult moved = FCursor->MoveFirst(); moved >= 0; moved = FCursor->MoveNext()) ReadInto(sum);
    return sum;
  }

private:
  void Check(TKdbResult Result, const char* What) {
    if (Result < 0)
      Fail(std::string(What) + " failed: " + std::to_string(Result) + " " + FSession->Services().GetErrorMessage());
  }
  int32_t Find(int32_t Slot, const TKdbVariant& Value, bool Exact) {
    Check(FRelation->VariantsToKey(Slot, &Value, 1, FKey, 0), "key");
    bool exact = Exact;
    const TKdbResult found = FCursor->Accessor().FindKey(Slot, FKey, exact);
    Check(found, "find key");
    return found;
  }

  TKdbLocalSession* FSession = nullptr;
  bool FShareLent = false;
  int32_t FCursorHandle = 0;
  TKdbCursor* FCursor = nullptr;
  TKdbRelation* FRelation = nullptr;
  std::vector<uint8_t> FRecord;
  TKdbIndexKey FKey;
  TReadRow FRow;
  std::string FPrimaryName;
  int32_t FPrimarySlot = -1;
  int32_t FNameSlot = -1;
};

// ---------------------------------------------------------------------------
// SQLite's side

class TStatement {
public:
  TStatement(sqlite3* Db, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &FStatement, nullptr) != SQLITE_OK)
      Fail(std::string("prepare: ") + sqlite3_errmsg(Db));
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return FStatement; }
  // One step: true for a row, false when done.
  bool Step() {
    const int result = sqlite3_step(FStatement);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) Fail(std::string("step: ") + sqlite3_errmsg(sqlite3_db_handle(FStatement)));
    return false;
  }
  void Reset() {
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
  }

private:
  sqlite3_stmt* FStatement = nullptr;
};

class TSqlite {
public:
  ~TSqlite() { Close(); }

  void Create(const fs::path& Dir) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Open(Dir);
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, born INTEGER)");
    Exec("CREATE INDEX t_name ON t (name)");
    Close();
  }

  void Open(const fs::path& Dir) {
    Close();
    if (sqlite3_open((Dir / "t.db").string().c_str(), &FDb) != SQLITE_OK) Fail("sqlite open");
    Exec("PRAGMA page_size = 4096");
    Exec("PRAGMA journal_mode = DELETE");
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA cache_size = -" + std::to_string(kCacheKiB));
  }

  void Close() {
    FInsert.reset();
    FById.reset();
    FByName.reset();
    FRange.reset();
    FScan.reset();
    FSumScan.reset();
    FUpdate.reset();
    FDelete.reset();
    // Every statement is finalized: one left over would keep the connection
    // and its cache open.
    if (FDb) sqlite3_close(FDb);
    FDb = nullptr;
  }

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      Fail("sqlite: " + Sql + ": " + text);
    }
  }

  void Insert(const TRow& Row) {
    TStatement& s = Prepared(FInsert, "INSERT INTO t (id, name, city, amount, born) VALUES (?, ?, ?, ?, ?)");
    sqlite3_bind_int(*s, 1, Row.Id);
    sqlite3_bind_text(*s, 2, Row.Name.data(), int(Row.Name.size()), SQLITE_STATIC);
    sqlite3_bind_text(*s, 3, Row.City.data(), int(Row.City.size()), SQLITE_STATIC);
    sqlite3_bind_double(*s, 4, Row.Amount());
    sqlite3_bind_int(*s, 5, Row.BornNumber());
    s.Step();
    s.Reset();
  }

  // Row Id into Sum; false when there is none.
  bool LookupId(int32_t Id, TChecksum& Sum) {
    TStatement& s = Prepared(FById, "SELECT id, name, city, amount, born FROM t WHERE id = ?");
    sqlite3_bind_int(*s, 1, Id);
    const bool found = s.Step();
    if (found) AddRow(*s, Sum);
    s.Reset();
    return found;
  }
  bool LookupName(const std::string& Name, TChecksum& Sum) {
    TStatement& s = Prepared(FByName, "SELECT id, name, city, amount, born FROM t WHERE name = ?");
    sqlite3_bind_text(*s, 1, Name.data(), int(Name.size()), SQLITE_STATIC);
    const bool found = s.Step();
    if (found) AddRow(*s, Sum);
    s.Reset();
    return found;
  }
  void Range(const std::string& From, TChecksum& Sum) {
    TStatement& s =
        Prepared(FRange, "SELECT id, name, city, amount, born FROM t WHERE name >= ? ORDER BY name LIMIT 100");
    sqlite3_bind_text(*s, 1, From.data(), int(From.size()), SQLITE_STATIC);
    while (s.Step()) AddRow(*s, Sum);
    s.Reset();
  }
  TChecksum Scan() {
    TStatement& s = Prepared(FScan, "SELECT id, name, city, amount, born FROM t");
    TChecksum sum;
    while (s.Step()) AddRow(*s, sum);
    s.Reset();
    return sum;
  }
  int64_t SumAmount() {
    TStatement& s = Prepared(FSumScan, "SELECT amount FROM t");
    int64_t cents = 0;
    while (s.Step()) cents += std::llround(sqlite3_column_double(*s, 0) * 100.0);
    s.Reset();
    return cents;
  }
  void SetAmount(int32_t Id, double Amount) {
    TStatement& s = Prepared(FUpdate, "UPDATE t SET amount = ? WHERE id = ?");
    sqlite3_bind_double(*s, 1, Amount);
    sqlite3_bind_int(*s, 2, Id);
    s.Step();
    s.Reset();
  }
  void Delete(int32_t Id) {
    TStatement& s = Prepared(FDelete, "DELETE FROM t WHERE id = ?");
    sqlite3_bind_int(*s, 1, Id);
    s.Step();
    s.Reset();
  }

private:
  TStatement& Prepared(std::unique_ptr<TStatement>& Statement, const char* Sql) {
    if (!Statement) Statement = std::make_unique<TStatement>(FDb, Sql);
    return *Statement;
  }
  static void AddRow(sqlite3_stmt* S, TChecksum& Sum) {
    const auto text = [S](int Column) {
      return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(S, Column)),
                              size_t(sqlite3_column_bytes(S, Column)));
    };
    Sum.Add(sqlite3_column_int(S, 0), text(1), text(2), sqlite3_column_double(S, 3), sqlite3_column_int(S, 4));
  }

  sqlite3* FDb = nullptr;
  std::unique_ptr<TStatement> FInsert, FById, FByName, FRange, FScan, FSumScan, FUpdate, FDelete;
};

// ---------------------------------------------------------------------------
// The workloads of both sides.  Each timed part is a function of its own,
// so a profile shows it by name.

[[gnu::noinline]] void OursBulkInsert(TOurs& Ours, int32_t Rows) {
  Ours.BeginTransaction();
  for (int32_t id = 1; id <= Rows; ++id) Ours.Append(MakeRow(id));
  Ours.CommitTransaction();
}

[[gnu::noinline]] void SqliteBulkInsert(TSqlite& Sqlite, int32_t Rows) {
  Sqlite.Exec("BEGIN");
  for (int32_t id = 1; id <= Rows; ++id) Sqlite.Insert(MakeRow(id));
  Sqlite.Exec("COMMIT");
}

[[gnu::noinline]] void CursorBulkInsert(TCursors& Cursors, int32_t Rows) {
  Cursors.BeginTransaction();
  for (int32_t id = 1; id <= Rows; ++id) Cursors.Insert(MakeRow(id));
  Cursors.CommitTransaction();
}

[[gnu::noinline]] TChecksum CursorLookupsById(TCursors& Cursors, const std::vector<int32_t>& Ids) {
  TChecksum sum;
  Cursors.OrderById();
  for (int32_t id : Ids)
    if (Cursors.FindId(id) > 0) Cursors.ReadInto(sum);
  return sum;
}

[[gnu::noinline]] TChecksum CursorLookupsByName(TCursors& Cursors, const std::vector<std::string>& Names) {
  TChecksum sum;
  Cursors.OrderByName();
  for (const std::string& name : Names)
    if (Cursors.FindName(name, true) > 0) Cursors.ReadInto(sum);
  return sum;
}

[[gnu::noinline]] TChecksum CursorRanges(TCursors& Cursors, const std::vector<std::string>& Starts) {
  TChecksum sum;
  Cursors.OrderByName();
  for (const std::string& start : Starts) {
    bool more = Cursors.FindName(start, false) > 0;
    for (int32_t n = 0; more && n < kRangeRows; ++n) {
      Cursors.ReadInto(sum);
      more = n + 1 < kRangeRows && Cursors.Next();
    }
  }
  return sum;
}

[[gnu::noinline]] int64_t CursorScan(TCursors& Cursors) { return Cursors.SumAmounts(); }

[[gnu::noinline]] TChecksum OursLookupsById(TOurs& Ours, const std::vector<int32_t>& Ids) {
  TChecksum sum;
  for (int32_t id : Ids) {
    if (Ours.Table().BeginRead() < 0) Fail("read lock");
    const int32_t recNo = Ours.FindId(id);
    if (recNo > 0) Ours.ReadInto(recNo, sum);
    Ours.Table().EndRead();
  }
  return sum;
}

[[gnu::noinline]] TChecksum SqliteLookupsById(TSqlite& Sqlite, const std::vector<int32_t>& Ids) {
  TChecksum sum;
  for (int32_t id : Ids) Sqlite.LookupId(id, sum);
  return sum;
}

[[gnu::noinline]] TChecksum OursLookupsByName(TOurs& Ours, const std::vector<std::string>& Names) {
  TChecksum sum;
  for (const std::string& name : Names) {
    if (Ours.Table().BeginRead() < 0) Fail("read lock");
    if (Ours.FindName(name)) Ours.ReadInto(Ours.KeyRecord(), sum, &name);
    Ours.Table().EndRead();
  }
  return sum;
}

[[gnu::noinline]] TChecksum SqliteLookupsByName(TSqlite& Sqlite, const std::vector<std::string>& Names) {
  TChecksum sum;
  for (const std::string& name : Names) Sqlite.LookupName(name, sum);
  return sum;
}

[[gnu::noinline]] TChecksum OursRanges(TOurs& Ours, const std::vector<std::string>& Starts) {
  TChecksum sum;
  for (const std::string& start : Starts) {
    if (Ours.Table().BeginRead() < 0) Fail("read lock");
    bool more = Ours.FindName(start);
    for (int32_t n = 0; more && n < kRangeRows; ++n) {
      Ours.ReadInto(Ours.KeyRecord(), sum);
      more = n + 1 < kRangeRows && Ours.NextName();
    }
    Ours.Table().EndRead();
  }
  return sum;
}

[[gnu::noinline]] TChecksum SqliteRanges(TSqlite& Sqlite, const std::vector<std::string>& Starts) {
  TChecksum sum;
  for (const std::string& start : Starts) Sqlite.Range(start, sum);
  return sum;
}

[[gnu::noinline]] int64_t OursScan(TOurs& Ours) {
  int64_t cents = 0;
  if (Ours.Table().BeginRead() < 0) Fail("read lock");
  const int32_t count = Ours.Table().GetRecordCount();
  for (int32_t recNo = 1; recNo <= count; ++recNo) cents += std::llround(Ours.ReadAmount(recNo) * 100.0);
  Ours.Table().EndRead();
  return cents;
}

[[gnu::noinline]] int64_t SqliteScan(TSqlite& Sqlite) { return Sqlite.SumAmount(); }

double NewAmount(int32_t Id) { return double(int64_t(Hash(Id, 50) % 100000)) / 100.0; }

[[gnu::noinline]] void OursUpdates(TOurs& Ours, const std::vector<int32_t>& Ids) {
  for (int32_t id : Ids) {
    Ours.BeginTransaction();
    const int32_t recNo = Ours.FindId(id);
    if (recNo <= 0) Fail("update: id " + std::to_string(id) + " missing");
    Ours.SetAmount(recNo, NewAmount(id));
    Ours.CommitTransaction();
  }
}

[[gnu::noinline]] void SqliteUpdates(TSqlite& Sqlite, const std::vector<int32_t>& Ids) {
  for (int32_t id : Ids) Sqlite.SetAmount(id, NewAmount(id));
}

[[gnu::noinline]] void OursDeletes(TOurs& Ours, const std::vector<int32_t>& Ids) {
  Ours.BeginTransaction();
  for (int32_t id : Ids) {
    const int32_t recNo = Ours.FindId(id);
    if (recNo <= 0) Fail("delete: id " + std::to_string(id) + " missing");
    Ours.Delete(recNo);
  }
  Ours.CommitTransaction();
}

[[gnu::noinline]] void SqliteDeletes(TSqlite& Sqlite, const std::vector<int32_t>& Ids) {
  Sqlite.Exec("BEGIN");
  for (int32_t id : Ids) Sqlite.Delete(id);
  Sqlite.Exec("COMMIT");
}

[[gnu::noinline]] void CursorUpdates(TCursors& Cursors, const std::vector<int32_t>& Ids) {
  Cursors.OrderById();
  for (int32_t id : Ids) {
    Cursors.BeginTransaction();
    if (Cursors.FindId(id) <= 0) Fail("update: id " + std::to_string(id) + " missing");
    Cursors.SetAmount(NewAmount(id));
    Cursors.CommitTransaction();
  }
}

[[gnu::noinline]] void CursorDeletes(TCursors& Cursors, const std::vector<int32_t>& Ids) {
  Cursors.OrderById();
  Cursors.BeginTransaction();
  for (int32_t id : Ids) {
    if (Cursors.FindId(id) <= 0) Fail("delete: id " + std::to_string(id) + " missing");
    Cursors.Delete();
  }
  Cursors.CommitTransaction();
}

// ---------------------------------------------------------------------------
// The run: all sides, their master tables, the figures

enum TSide : int32_t { sOurs, sCursor, sSqlite };
constexpr int32_t kSides = 3;
const char* const kSideNames[] = {"table", "cursor", "sqlite"};

struct TWorkload {
  std::string Name;
  // Prepares a pass (untimed), runs it (timed) and gives its checksum
  // (untimed where it needs a scan of its own).
  std::function<void(TSide)> Prepare;
  std::function<void(TSide)> Run;
  std::function<TChecksum(TSide)> Result;
};

struct TFigures {
  std::vector<double> Seconds[kSides];
  bool HaveChecksum[kSides] = {false, false, false};
  TChecksum Checksum[kSides];
  std::string Mismatch;
};

class TBench {
public:
  TBench() {
    TSettings& settings = Settings();
    const char* dir = std::getenv("KDB_BENCH_DIR");
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    settings.Dir = fs::path(dir && *dir ? dir : fs::temp_directory_path().string()) /
                   ("kdb_table_vs_sqlite_" + std::to_string(stamp));
    fs::create_directories(settings.Dir);
    GetPageManager().AddCacheSize(1, kCacheKiB);
    FLookupIds = RandomIds(settings.Lookups, 1, false);
    for (int32_t id : RandomIds(settings.Lookups, 2, false)) FLookupNames.push_back(MakeRow(id).Name);
    for (int32_t id : RandomIds(kRanges, 3, false)) {
      // Halfway between stored names: cut the name after its random part.
      FRangeStarts.push_back(MakeRow(id).Name.substr(0, 10));
    }
    FUpdateIds = RandomIds(settings.Updates, 4, false);
    FDeleteIds = RandomIds(std::min(settings.Deletes, settings.Rows), 5, true);
  }
  ~TBench() {
    FOurs.Close();
    FCursors.Close();
    FSqlite.Close();
    std::error_code ignored;
    fs::remove_all(Settings().Dir, ignored);
  }

  std::vector<TWorkload> Workloads() {
    const int32_t inserts = Settings().Inserts;
    std::vector<TWorkload> list;
    list.push_back({"bulk insert, one transaction (" + std::to_string(inserts) + " rows)",
                    [this](TSide S) { Fresh(S); },
                    [this, inserts](TSide S) {
                      if (S == sOurs)
                        OursBulkInsert(FOurs, inserts);
                      else if (S == sCursor)
                        CursorBulkInsert(FCursors, inserts);
                      else
                        SqliteBulkInsert(FSqlite, inserts);
                    },
                    [this](TSide S) { return ScanOf(S); }});
    list.push_back({std::to_string(FLookupIds.size()) + " lookups by id", [this](TSide S) { OpenMaster(S); },
                    [this](TSide S) {
                      FSum = S == sOurs     ? OursLookupsById(FOurs, FLookupIds)
                             : S == sCursor ? CursorLookupsById(FCursors, FLookupIds)
                                            : SqliteLookupsById(FSqlite, FLookupIds);
                    },
                    [this](TSide) { return FSum; }});
    list.push_back({std::to_string(FLookupNames.size()) + " lookups by name", [this](TSide S) { OpenMaster(S); },
                    [this](TSide S) {
                      FSum = S == sOurs     ? OursLookupsByName(FOurs, FLookupNames)
                             : S == sCursor ? CursorLookupsByName(FCursors, FLookupNames)
                                            : SqliteLookupsByName(FSqlite, FLookupNames);
                    },
                    [this](TSide) { return FSum; }});
    list.push_back({std::to_string(kRanges) + " ranges of " + std::to_string(kRangeRows) + " rows by name",
                    [this](TSide S) { OpenMaster(S); },
                    [this](TSide S) {
                      FSum = S == sOurs     ? OursRanges(FOurs, FRangeStarts)
                             : S == sCursor ? CursorRanges(FCursors, FRangeStarts)
                                            : SqliteRanges(FSqlite, FRangeStarts);
                    },
                    [this](TSide) { return FSum; }});
    list.push_back({"full scan summing amount", [this](TSide S) { OpenMaster(S); },
                    [this](TSide S) {
                      FSum = TChecksum();
                      FSum.Cents = S == sOurs     ? OursScan(FOurs)
                                   : S == sCursor ? CursorScan(FCursors)
                                                  : SqliteScan(FSqlite);
                    },
                    [this](TSide) { return FSum; }});
    list.push_back({std::to_string(FUpdateIds.size()) + " single-row updates, each committed",
                    [this](TSide S) { CopyOfMaster(S); },
                    [this](TSide S) {
                      if (S == sOurs)
                        OursUpdates(FOurs, FUpdateIds);
                      else if (S == sCursor)
                        CursorUpdates(FCursors, FUpdateIds);
                      else
                        SqliteUpdates(FSqlite, FUpdateIds);
                    },
                    [this](TSide S) { return ScanOf(S); }});
    list.push_back({std::to_string(FDeleteIds.size()) + " deletes, one transaction",
                    [this](TSide S) { CopyOfMaster(S); },
                    [this](TSide S) {
                      if (S == sOurs)
                        OursDeletes(FOurs, FDeleteIds);
                      else if (S == sCursor)
                        CursorDeletes(FCursors, FDeleteIds);
                      else
                        SqliteDeletes(FSqlite, FDeleteIds);
                    },
                    [this](TSide S) { return ScanOf(S); }});
    return list;
  }

  TFigures& Figures(const std::string& Workload) { return FFigures[Workload]; }
  const std::map<std::string, TFigures>& AllFigures() const { return FFigures; }

private:
  fs::path Master(TSide S) const { return Settings().Dir / (std::string("master_") + kSideNames[S]); }
  fs::path Work(TSide S) const { return Settings().Dir / (std::string("work_") + kSideNames[S]); }

  void CloseAll() {
    FOurs.Close();
    FCursors.Close();
    FSqlite.Close();
    FMasterOpen[sOurs] = FMasterOpen[sCursor] = FMasterOpen[sSqlite] = false;
  }

  // The master table of N rows, made once per side; ours by appends and
  // flushes (the cursors' a copy of it), SQLite in one transaction.
  void EnsureMaster(TSide S) {
    if (FMasterMade[S]) return;
    if (S == sCursor) {
      EnsureMaster(sOurs);
      CloseAll();
      CopyFolder(Master(sOurs), Master(sCursor));
      FMasterMade[S] = true;
      return;
    }
    CloseAll();
    const int32_t rows = Settings().Rows;
    if (S == sOurs) {
      FOurs.Create(Master(S));
      FOurs.Open(Master(S));
      for (int32_t id = 1; id <= rows; ++id) {
        FOurs.Append(MakeRow(id));
        if (id % 10000 == 0) FOurs.Flush();
      }
      FOurs.Flush();
      FOurs.Close();
    } else {
      FSqlite.Create(Master(S));
      FSqlite.Open(Master(S));
      SqliteBulkInsert(FSqlite, rows);
      FSqlite.Close();
    }
    FMasterMade[S] = true;
  }

  void OpenMaster(TSide S) {
    EnsureMaster(S);
    if (FMasterOpen[S]) return;
    CloseAll();
    if (S == sOurs)
      FOurs.Open(Master(S));
    else if (S == sCursor)
      FCursors.Open(Master(S));
    else
      FSqlite.Open(Master(S));
    FMasterOpen[S] = true;
  }

  void Fresh(TSide S) {
    CloseAll();
    if (S == sOurs) {
      FOurs.Create(Work(S));
      FOurs.Open(Work(S));
    } else if (S == sCursor) {
      FOurs.Create(Work(S));
      FCursors.Open(Work(S));
    } else {
      FSqlite.Create(Work(S));
      FSqlite.Open(Work(S));
    }
  }

  void CopyOfMaster(TSide S) {
    EnsureMaster(S);
    CloseAll();
    CopyFolder(Master(S), Work(S));
    if (S == sOurs)
      FOurs.Open(Work(S));
    else if (S == sCursor)
      FCursors.Open(Work(S));
    else
      FSqlite.Open(Work(S));
  }

  TChecksum ScanOf(TSide S) {
    return S == sOurs ? FOurs.Scan() : S == sCursor ? FCursors.Scan() : FSqlite.Scan();
  }

  TOurs FOurs;
  TCursors FCursors;
  TSqlite FSqlite;
  bool FMasterMade[kSides] = {false, false, false};
  bool FMasterOpen[kSides] = {false, false, false};
  std::vector<int32_t> FLookupIds, FUpdateIds, FDeleteIds;
  std::vector<std::string> FLookupNames, FRangeStarts;
  TChecksum FSum;
  std::map<std::string, TFigures> FFigures;
};

TBench* Bench = nullptr;

void RunPass(benchmark::State& State, const TWorkload& Workload, TSide Side) {
  TFigures& figures = Bench->Figures(Workload.Name);
  try {
    for (auto _ : State) {
      // The first call of each side warms up.
      const bool warmUp = figures.Seconds[Side].empty() && !figures.HaveChecksum[Side];
      for (int32_t run = warmUp ? 0 : 1; run < 2; ++run) {
        Workload.Prepare(Side);
        const auto start = std::chrono::steady_clock::now();
        Workload.Run(Side);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const TChecksum checksum = Workload.Result(Side);
        if (figures.HaveChecksum[Side] && !(checksum == figures.Checksum[Side]))
          figures.Mismatch = std::string(kSideNames[Side]) + " changed between passes";
        figures.Checksum[Side] = checksum;
        figures.HaveChecksum[Side] = true;
        if (run == 1) {
          figures.Seconds[Side].push_back(seconds);
          State.SetIterationTime(seconds);
        }
      }
    }
  } catch (const std::exception& e) {
    figures.Mismatch = std::string(kSideNames[Side]) + ": " + e.what();
    State.SkipWithError(e.what());
  }
}

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const size_t n = Values.size();
  return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// The summary after all passes; false when a checksum differs.
bool PrintSummary(const std::vector<TWorkload>& Workloads) {
  const TSettings& settings = Settings();
  std::printf("\nTable T, %d rows; medians of %d passes after one warm-up\n", settings.Rows, kPasses);
  std::printf("%-48s %10s %10s %10s %12s %12s\n", "workload", "table ms", "cursor ms", "sqlite ms", "table/sqlite",
              "cursor/sqlite");
  bool same = true;
  for (const TWorkload& workload : Workloads) {
    const auto found = Bench->AllFigures().find(workload.Name);
    if (found == Bench->AllFigures().end()) continue;
    const TFigures& f = found->second;
    double ms[kSides] = {};
    bool ran = false;
    for (int32_t side = 0; side < kSides; ++side) {
      ms[side] = Median(f.Seconds[side]) * 1000;
      ran = ran || !f.Seconds[side].empty();
    }
    if (!ran && f.Mismatch.empty()) continue;
    const double sqlite = ms[sSqlite];
    std::printf("%-48s %10.1f %10.1f %10.1f %12.2f %12.2f\n", workload.Name.c_str(), ms[sOurs], ms[sCursor], sqlite,
                sqlite > 0 ? ms[sOurs] / sqlite : 0.0, sqlite > 0 ? ms[sCursor] / sqlite : 0.0);
    std::string problem = f.Mismatch;
    for (int32_t side = 0; side < kSides && problem.empty(); ++side) {
      if (!f.HaveChecksum[side])
        problem = std::string(kSideNames[side]) + " did not run";
      else if (!(f.Checksum[side] == f.Checksum[sSqlite]))
        problem = std::string("checksums differ: ") + kSideNames[side] + " " + f.Checksum[side].Text() + "; sqlite " +
                  f.Checksum[sSqlite].Text();
    }
    if (!problem.empty()) {
      std::printf("  FAILED: %s\n", problem.c_str());
      same = false;
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int result = 0;
  try {
    TBench bench;
    Bench = &bench;
    const std::vector<TWorkload> workloads = bench.Workloads();
    for (const TWorkload& workload : workloads)
      for (TSide side : {sOurs, sCursor, sSqlite})
        benchmark::RegisterBenchmark((workload.Name + " / " + kSideNames[side]).c_str(),
                                     [&workload, side](benchmark::State& State) { RunPass(State, workload, side); })
            ->Iterations(1)
            ->Repetitions(kPasses)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    result = PrintSummary(workloads) ? 0 : 1;
    Bench = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_vs_sqlite_bench: %s\n", e.what());
    result = 1;
  }
  benchmark::Shutdown();
  return result;
}
