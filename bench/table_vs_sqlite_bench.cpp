// The stored table and the cursors of a local session against SQLite 3 on
// the same work, side by side in one run.  Table T (id LongInt primary key, name String(20) with an index,
// city String(15), amount Float, born Date) holds N rows whose values come
// from a counter-based hash, so both sides hold the same rows.  SQLite runs
// with 4096-byte pages, journal_mode DELETE, synchronous FULL, prepared
// statements bound per row and the cache size the table gets (KDB_BENCH_CACHE_KIB,
// 40,960 KB by default).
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
// and of the cursors to SQLite.  The updates and the deletes, which wait
// for the disk, run their passes side by side in turns.  Both
// sides must give the same checksums, counts and sums, else the run fails.
// Only the work itself is timed: making and copying tables is not (a copy
// is on the disk before the work starts).
//
// Settings: bench/support/BenchRows.h (KDB_BENCH_*).
// Instructions per lookup: run the lookup workload under
//   valgrind --tool=callgrind --toggle-collect='*LookupsById*'
// with small settings and divide the inclusive counts of OursLookupsById
// and SqliteLookupsById by 6 x KDB_BENCH_LOOKUPS (warm-up and five passes).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/BenchPasses.h"
#include "bench/support/BenchRows.h"
#include "bench/support/BenchSqlite.h"
#include "bench/support/BenchStoredTable.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "storage/PageManager.h"

namespace {

using namespace KdbBench;

// Our side: the stored table of bench/support/BenchStoredTable.h.
using TOurs = TBenchStoredTable;

// ---------------------------------------------------------------------------
// Our side through the cursors of a local session

class TCursors {
public:
  ~TCursors() { Close(); }

  // Opens the folder Dir holding T as the session's database and a cursor
  // on T.
  void Open(const fs::path& Dir) {
    Close();
    FDatabase.Open(Dir);
    TKdbLocalSession& session = FDatabase.Session();
    const int32_t handle = session.OpenTable("T", u"", KdbOpenEverything, false, false, false);
    if (handle != 1) Fail("open table T: " + std::to_string(handle));
    FCursorHandle = OpenCursor(session, int16_t(handle), "Bench");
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
    FDatabase.Close();
  }

  void OrderById() { Check(FCursor->SetIndex(FPrimaryName, false), "order by id"); }
  void OrderByName() { Check(FCursor->SetIndex("name", false), "order by name"); }
  void RecordOrder() { Check(FCursor->SetIndex("", false), "record order"); }

  void BeginTransaction() { Check(FDatabase.Session().StartTransaction(), "start transaction"); }
  void CommitTransaction() { Check(FDatabase.Session().EndTransaction(true), "commit"); }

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
  void Check(TKdbResult Result, const char* What) { FDatabase.Check(Result, What); }
  int32_t Find(int32_t Slot, const TKdbVariant& Value, bool Exact) {
    Check(FRelation->VariantsToKey(Slot, &Value, 1, FKey, 0), "key");
    bool exact = Exact;
    const TKdbResult found = FCursor->Accessor().FindKey(Slot, FKey, exact);
    Check(found, "find key");
    return found;
  }

  TBenchDatabase FDatabase;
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

// The connection of bench/support/BenchSqlite.h with a prepared statement
// per workload, bound per row.
class TSqlite {
public:
  ~TSqlite() { Close(); }

  void Create(const fs::path& Dir) { FConnection.Create(Dir); }
  void Open(const fs::path& Dir) {
    Close();
    FConnection.Open(Dir);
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
    FConnection.Close();
  }

  void Exec(const std::string& Sql) { FConnection.Exec(Sql); }

  void Insert(const TRow& Row) { SqliteInsertRow(Prepared(FInsert, KdbBenchSqliteInsert), Row); }

  // Row Id into Sum; false when there is none.
  bool LookupId(int32_t Id, TChecksum& Sum) {
    TSqliteStatement& s = Prepared(FById, "SELECT id, name, city, amount, born FROM t WHERE id = ?");
    sqlite3_bind_int(*s, 1, Id);
    const bool found = s.Step();
    if (found) AddSqliteRow(s, Sum);
    s.Reset();
    return found;
  }
  bool LookupName(const std::string& Name, TChecksum& Sum) {
    TSqliteStatement& s = Prepared(FByName, "SELECT id, name, city, amount, born FROM t WHERE name = ?");
    sqlite3_bind_text(*s, 1, Name.data(), int(Name.size()), SQLITE_STATIC);
    const bool found = s.Step();
    if (found) AddSqliteRow(s, Sum);
    s.Reset();
    return found;
  }
  void Range(const std::string& From, TChecksum& Sum) {
    TSqliteStatement& s =
        Prepared(FRange, "SELECT id, name, city, amount, born FROM t WHERE name >= ? ORDER BY name LIMIT 100");
    sqlite3_bind_text(*s, 1, From.data(), int(From.size()), SQLITE_STATIC);
    while (s.Step()) AddSqliteRow(s, Sum);
    s.Reset();
  }
  TChecksum Scan() {
    TSqliteStatement& s = Prepared(FScan, "SELECT id, name, city, amount, born FROM t");
    TChecksum sum;
    while (s.Step()) AddSqliteRow(s, sum);
    s.Reset();
    return sum;
  }
  int64_t SumAmount() {
    TSqliteStatement& s = Prepared(FSumScan, "SELECT amount FROM t");
    int64_t cents = 0;
    while (s.Step()) cents += std::llround(sqlite3_column_double(*s, 0) * 100.0);
    s.Reset();
    return cents;
  }
  void SetAmount(int32_t Id, double Amount) {
    TSqliteStatement& s = Prepared(FUpdate, "UPDATE t SET amount = ? WHERE id = ?");
    sqlite3_bind_double(*s, 1, Amount);
    sqlite3_bind_int(*s, 2, Id);
    s.Step();
    s.Reset();
  }
  void Delete(int32_t Id) {
    TSqliteStatement& s = Prepared(FDelete, "DELETE FROM t WHERE id = ?");
    sqlite3_bind_int(*s, 1, Id);
    s.Step();
    s.Reset();
  }

private:
  TSqliteStatement& Prepared(std::unique_ptr<TSqliteStatement>& Statement, const char* Sql) {
    if (!Statement) Statement = std::make_unique<TSqliteStatement>(FConnection.Db(), Sql);
    return *Statement;
  }

  TSqliteConnection FConnection;
  std::unique_ptr<TSqliteStatement> FInsert, FById, FByName, FRange, FScan, FSumScan, FUpdate, FDelete;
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

class TBench {
public:
  TBench() {
    TSettings& settings = Settings();
    MakeScratchDir("kdb_table_vs_sqlite_");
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

  std::vector<TBenchWorkload> Workloads() {
    const int32_t inserts = Settings().Inserts;
    std::vector<TBenchWorkload> list;
    list.push_back({"bulk insert, one transaction (" + std::to_string(inserts) + " rows)",
                    [this](int32_t S) { Fresh(S); },
                    [this, inserts](int32_t S) {
                      if (S == sOurs)
                        OursBulkInsert(FOurs, inserts);
                      else if (S == sCursor)
                        CursorBulkInsert(FCursors, inserts);
                      else
                        SqliteBulkInsert(FSqlite, inserts);
                    },
                    [this](int32_t S) { return ScanOf(S); }});
    list.push_back({std::to_string(FLookupIds.size()) + " lookups by id", [this](int32_t S) { OpenMaster(S); },
                    [this](int32_t S) {
                      FSum = S == sOurs     ? OursLookupsById(FOurs, FLookupIds)
                             : S == sCursor ? CursorLookupsById(FCursors, FLookupIds)
                                            : SqliteLookupsById(FSqlite, FLookupIds);
                    },
                    [this](int32_t) { return FSum; }});
    list.push_back({std::to_string(FLookupNames.size()) + " lookups by name", [this](int32_t S) { OpenMaster(S); },
                    [this](int32_t S) {
                      FSum = S == sOurs     ? OursLookupsByName(FOurs, FLookupNames)
                             : S == sCursor ? CursorLookupsByName(FCursors, FLookupNames)
                                            : SqliteLookupsByName(FSqlite, FLookupNames);
                    },
                    [this](int32_t) { return FSum; }});
    list.push_back({std::to_string(kRanges) + " ranges of " + std::to_string(kRangeRows) + " rows by name",
                    [this](int32_t S) { OpenMaster(S); },
                    [this](int32_t S) {
                      FSum = S == sOurs     ? OursRanges(FOurs, FRangeStarts)
                             : S == sCursor ? CursorRanges(FCursors, FRangeStarts)
                                            : SqliteRanges(FSqlite, FRangeStarts);
                    },
                    [this](int32_t) { return FSum; }});
    list.push_back({"full scan summing amount", [this](int32_t S) { OpenMaster(S); },
                    [this](int32_t S) {
                      FSum = TChecksum();
                      FSum.Cents = S == sOurs     ? OursScan(FOurs)
                                   : S == sCursor ? CursorScan(FCursors)
                                                  : SqliteScan(FSqlite);
                    },
                    [this](int32_t) { return FSum; }});
    list.push_back({UpdatesName(),
                    [this](int32_t S) { CopyOfMaster(S); },
                    [this](int32_t S) {
                      if (S == sOurs)
                        OursUpdates(FOurs, FUpdateIds);
                      else if (S == sCursor)
                        CursorUpdates(FCursors, FUpdateIds);
                      else
                        SqliteUpdates(FSqlite, FUpdateIds);
                    },
                    [this](int32_t S) { return ScanOf(S); }, true});
    list.push_back({std::to_string(FDeleteIds.size()) + " deletes, one transaction",
                    [this](int32_t S) { CopyOfMaster(S); },
                    [this](int32_t S) {
                      if (S == sOurs)
                        OursDeletes(FOurs, FDeleteIds);
                      else if (S == sCursor)
                        CursorDeletes(FCursors, FDeleteIds);
                      else
                        SqliteDeletes(FSqlite, FDeleteIds);
                    },
                    [this](int32_t S) { return ScanOf(S); }, true});
    return list;
  }

  std::string UpdatesName() const { return std::to_string(FUpdateIds.size()) + " single-row updates, each committed"; }

  // The committed updates once more, Side and SQLite taking turns every
  // kTurn commits on copies open at once, so that the disk's drift, which
  // moves a side's whole run by a fifth, falls on both alike; the sums of
  // the turns and their ratio.  False when the two tables differ after it.
  bool UpdatesInTurns(int32_t Side) {
    constexpr size_t kTurn = 50;
    EnsureMaster(Side);
    EnsureMaster(sSqlite);
    CloseAll();
    OpenCopy(Side);
    OpenCopy(sSqlite);
    std::vector<std::vector<int32_t>> turns;
    for (size_t at = 0; at < FUpdateIds.size(); at += kTurn)
      turns.emplace_back(FUpdateIds.begin() + ptrdiff_t(at),
                         FUpdateIds.begin() + ptrdiff_t(std::min(at + kTurn, FUpdateIds.size())));
    double seconds[2] = {0, 0};
    for (size_t turn = 0; turn < turns.size(); ++turn)
      for (int32_t k = 0; k < 2; ++k) {
        // Who goes first changes from turn to turn.
        const bool sqlite = (k + int32_t(turn)) % 2 == 1;
        const auto start = std::chrono::steady_clock::now();
        if (!sqlite)
          Side == sOurs ? OursUpdates(FOurs, turns[turn]) : CursorUpdates(FCursors, turns[turn]);
        else
          SqliteUpdates(FSqlite, turns[turn]);
        seconds[sqlite] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    const bool same = ScanOf(Side) == FSqlite.Scan();
    std::printf("%-48s %10.1f %10.1f %12.2f%s\n",
                (std::string(kSideNames[Side]) + ", turns of " + std::to_string(kTurn) + " commits").c_str(),
                seconds[0] * 1000, seconds[1] * 1000, seconds[1] > 0 ? seconds[0] / seconds[1] : 0.0,
                same ? "" : "  FAILED: the tables differ");
    CloseAll();
    return same;
  }

private:
  fs::path Master(int32_t S) const { return Settings().Dir / (std::string("master_") + kSideNames[S]); }
  fs::path Work(int32_t S) const { return Settings().Dir / (std::string("work_") + kSideNames[S]); }

  void CloseAll() {
    FOurs.Close();
    FCursors.Close();
    FSqlite.Close();
    FMasterOpen[sOurs] = FMasterOpen[sCursor] = FMasterOpen[sSqlite] = false;
  }

  // The master table of N rows, made once per side; ours by appends and
  // flushes (the cursors' a copy of it), SQLite in one transaction.
  void EnsureMaster(int32_t S) {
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
      BuildStoredMaster(FOurs, Master(S), rows);
    } else {
      TSqliteConnection connection;
      BuildSqliteMaster(connection, Master(S), rows);
    }
    FMasterMade[S] = true;
  }

  void OpenMaster(int32_t S) {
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

  void Fresh(int32_t S) {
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

  void CopyOfMaster(int32_t S) {
    EnsureMaster(S);
    CloseAll();
    OpenCopy(S);
  }

  // Side S on a fresh copy of its master table.
  void OpenCopy(int32_t S) {
    CopyFolder(Master(S), Work(S));
    if (S == sOurs)
      FOurs.Open(Work(S));
    else if (S == sCursor)
      FCursors.Open(Work(S));
    else
      FSqlite.Open(Work(S));
  }

  TChecksum ScanOf(int32_t S) {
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
};

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark takes its flags out of argv.
  std::string filter;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--benchmark_filter=")) filter = argv[i] + 19;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int result = 0;
  try {
    TBench bench;
    const std::vector<TBenchWorkload> workloads = bench.Workloads();
    TBenchPasses passes({kSideNames, kSideNames + kSides}, sSqlite);
    passes.Register(workloads);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nTable T, %d rows; medians of %d passes after one warm-up\n", Settings().Rows, kPasses);
    result = passes.PrintSummary(workloads) ? 0 : 1;
    const std::string updates = bench.UpdatesName();
    if (filter.empty() || std::regex_search(updates, std::regex(filter))) {
      std::printf("\n%s, the sides taking turns\n%-48s %10s %10s %12s\n", updates.c_str(), "side", "side ms",
                  "sqlite ms", "side/sqlite");
      for (int32_t side : {int32_t(sOurs), int32_t(sCursor)})
        if (!bench.UpdatesInTurns(side)) result = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_vs_sqlite_bench: %s\n", e.what());
    result = 1;
  }
  benchmark::Shutdown();
  return result;
}
