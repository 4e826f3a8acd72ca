// The same SQL texts through our statements and through SQLite 3, side by
// side in one run, on the table T of the table benchmark against SQLite
// (bench/support: its rows, ids, settings and checksum) and a table
// U (uid, tid, qty; an index on tid) of KDB_BENCH_LOOKUPS rows whose tid
// names a row of T.
//
// Our side runs each text on a local session as a statement: SetSqlText,
// Prepare, Execute, the rows read through an accessor on the result handle,
// Unprepare.  Our statements take no parameters, so SQLite's side prepares
// every text too; its bound form (one prepared statement per workload,
// bound per row) runs as a third side, for information.  On SQLite, id is
// INTEGER PRIMARY KEY, its row key, and born the number yyyymmdd: only the
// date literals of the inserts differ between the texts.
//
// Reads run on the master statement by statement (SQLite in autocommit),
// writes in one transaction on a fresh copy per pass, so that statements and
// not syncs are timed.  Each workload runs once to warm up and then five
// timed passes on each side; the summary gives the medians and the ratios
// to SQLite.  All sides must give the same checksum of the rows read (sums,
// where the order is open) or, after a write, of a scan of T, else the run
// fails.
//
// Settings: bench/support/BenchRows.h (KDB_BENCH_*).
// Where our side spends its work: run one workload of it under
//   valgrind --tool=callgrind --toggle-collect='*OursTexts*'
//     sql_vs_sqlite_bench --benchmark_filter='\(5a\).*ours'
// with small settings (the passes of the other sides then fail for want of
// a checksum); SqliteTexts and SqliteBound serve the same for SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchPasses.h"
#include "bench/support/BenchRows.h"
#include "bench/support/BenchSqlite.h"
#include "bench/support/BenchStoredTable.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbStatement.h"
#include "storage/PageManager.h"

namespace {

using namespace KdbBench;

enum TSide : int32_t { sOurs, sSqlite, sBound };
constexpr int32_t kSides = 3;
const char* const kSideNames[] = {"ours", "sqlite", "bound"};

// One value of a result row: numbers in both fields, dates as yyyymmdd.
struct TValue {
  int64_t Int = 0;
  double Real = 0;
  std::string Text;
};
using TValues = std::vector<TValue>;

// How the rows of a result enter the checksum.
enum TRowShape : int32_t {
  rsNone,
  rsWholeRow,      // id, name, city, amount, born
  rsIdNameAmount,  // id, name, amount
  rsCountSum,      // count, sum
  rsBornCountSum   // born, count, sum
};

void AddRow(TRowShape Shape, const TValues& V, TChecksum& Sum) {
  static const size_t kColumns[] = {0, 5, 3, 2, 3};
  if (V.size() < kColumns[Shape]) Fail("result has " + std::to_string(V.size()) + " columns");
  switch (Shape) {
    case rsNone:
      break;
    case rsWholeRow:
      Sum.Add(int32_t(V[0].Int), V[1].Text, V[2].Text, V[3].Real, int32_t(V[4].Int));
      break;
    case rsIdNameAmount:
      Sum.Add(int32_t(V[0].Int), V[1].Text, "", V[2].Real, 0);
      break;
    case rsCountSum:
      Sum.Add(int32_t(V[0].Int), "", "", V[1].Real, 0);
      break;
    case rsBornCountSum:
      Sum.Add(int32_t(V[1].Int), "", "", V[2].Real, int32_t(V[0].Int));
      break;
  }
}

// ---------------------------------------------------------------------------
// Our side: statements on a local session

class TOursSql {
public:
  void Open(const fs::path& Dir) {
    Close();
    FDatabase.Open(Dir);
    FStatement = std::make_unique<TKdbStatement>(&FDatabase.Session());
  }
  void Close() {
    FStatement.reset();
    FDatabase.Close();
  }

  void BeginTransaction() { FDatabase.Check(FDatabase.Session().StartTransaction(), "start transaction"); }
  void CommitTransaction() { FDatabase.Check(FDatabase.Session().EndTransaction(true), "commit"); }

  // Runs Text; its rows (Shape other than rsNone) into Sum.  Execute's
  // result.
  TKdbResult Run(const std::u16string& Text, TRowShape Shape, TChecksum& Sum) {
    TKdbStatement& statement = *FStatement;
    Check(statement.SetSqlText(Text), "SetSqlText", Text);
    Check(statement.Prepare(), "Prepare", Text);
    const TKdbResult executed = statement.Execute();
    if (executed < 0) {
      statement.Unprepare();
      Check(executed, "Execute", Text);
    }
    if (Shape != rsNone) ReadRows(statement.GetResultSet(), Shape, Sum, Text);
    statement.Unprepare();
    return executed;
  }

private:
  void Check(TKdbResult Result, const char* What, const std::u16string& Text) {
    if (Result < 0)
      Fail(std::string(What) + " " + std::to_string(Result) + " " + FDatabase.Session().Services().GetErrorMessage() +
           ": " + WideToAnsi(Text));
  }

  // The rows of the result in Handle through its accessor.
  void ReadRows(int16_t Handle, TRowShape Shape, TChecksum& Sum, const std::u16string& Text) {
    if (Handle <= 0) Fail("no result: " + WideToAnsi(Text));
    TKdbLocalSession& session = FDatabase.Session();
    TKdbAccessor* accessor = session.GetAccessor(Handle);
    std::unique_ptr<TKdbAccessor> own;
    if (!accessor) {
      own = std::make_unique<TKdbAccessor>(uint16_t(session.GetSessionNo()), "SqlBench", Handle);
      accessor = own.get();
    }
    TKdbRelation* relation = accessor->GetRelation();
    if (!relation) Fail("result relation lost: " + WideToAnsi(Text));
    const int32_t columns = relation->GetColumnCount();
    FValues.resize(size_t(columns));
    TKdbResult moved = accessor->First();
    for (; moved == 0; moved = accessor->Next()) {
      TKdbResult read = 0;
      TKdbBytes record = accessor->GetRecordBuffer(&read);
      if (read < 0 || record.empty()) Check(read < 0 ? read : -1, "read result row", Text);
      for (int32_t column = 1; column <= columns; ++column)
        ReadValue(*relation, record, column, FValues[size_t(column - 1)]);
      AddRow(Shape, FValues, Sum);
    }
    if (moved != -19) Check(moved, "move in result", Text);
  }

  static void ReadValue(TKdbRelation& Relation, TKdbConstBytes Record, int32_t Column, TValue& Value) {
    Value = TValue();
    switch (Relation.GetColumnType(Column)) {
      case ctSmallInt: {
        int16_t v = 0;
        Relation.GetSmallInt(Record, Column, v);
        Value.Int = v;
        break;
      }
      case ctByte: {
        uint8_t v = 0;
        Relation.GetByte(Record, Column, v);
        Value.Int = v;
        break;
      }
      case ctLongInt:
      case ctRecordId: {
        int32_t v = 0;
        Relation.GetLongInt(Record, Column, v);
        Value.Int = v;
        break;
      }
      case ctHugeInt: {
        int64_t v = 0;
        Relation.GetHugeInt(Record, Column, v);
        Value.Int = v;
        break;
      }
      case ctDate: {
        int32_t v = 0;
        if (Relation.GetLongInt(Record, Column, v)) Value.Int = DateNumber(v);
        return;
      }
      case ctFloat:
        Relation.GetFloat(Record, Column, Value.Real);
        Value.Int = std::llround(Value.Real);
        return;
      case ctString:
        Relation.GetString(Record, Column, Value.Text);
        return;
      default:
        Fail("result column " + std::to_string(Column) + " of type " + std::to_string(Relation.GetColumnType(Column)));
    }
    Value.Real = double(Value.Int);
  }

  TBenchDatabase FDatabase;
  std::unique_ptr<TKdbStatement> FStatement;
  TValues FValues;
};

// ---------------------------------------------------------------------------
// SQLite's side: every text prepared, or the bound forms

class TSqliteSql {
public:
  ~TSqliteSql() { Close(); }

  void Open(const fs::path& Dir) {
    Close();
    FConnection.Open(Dir);
  }
  void Close() {
    FBound.reset();
    FConnection.Close();
  }
  void Exec(const std::string& Sql) { FConnection.Exec(Sql); }

  // Prepares and runs Text; its rows into Sum.  The rows it changed.
  int32_t Run(const std::string& Text, TRowShape Shape, TChecksum& Sum) {
    TSqliteStatement statement(FConnection.Db(), Text);
    Step(statement, Shape, Sum);
    return sqlite3_changes(FConnection.Db());
  }

  // The bound statement of the pass, prepared at its first use.
  TSqliteStatement& Bound(const char* Sql) {
    if (!FBound) FBound = std::make_unique<TSqliteStatement>(FConnection.Db(), Sql);
    return *FBound;
  }
  // Runs the bound statement; its rows into Sum.  The rows it changed.
  int32_t RunBound(TRowShape Shape, TChecksum& Sum) {
    Step(*FBound, Shape, Sum);
    FBound->Reset();
    return sqlite3_changes(FConnection.Db());
  }
  void EndPass() { FBound.reset(); }

private:
  void Step(TSqliteStatement& Statement, TRowShape Shape, TChecksum& Sum) {
    const int columns = sqlite3_column_count(*Statement);
    FValues.resize(size_t(columns));
    while (Statement.Step()) {
      if (Shape == rsNone) continue;
      for (int column = 0; column < columns; ++column) {
        TValue& value = FValues[size_t(column)];
        value = TValue();
        switch (sqlite3_column_type(*Statement, column)) {
          case SQLITE_INTEGER:
            value.Int = sqlite3_column_int64(*Statement, column);
            value.Real = double(value.Int);
            break;
          case SQLITE_FLOAT:
            value.Real = sqlite3_column_double(*Statement, column);
            value.Int = std::llround(value.Real);
            break;
          case SQLITE_TEXT:
            value.Text = Statement.Text(column);
            break;
          default:
            break;
        }
      }
      AddRow(Shape, FValues, Sum);
    }
  }

  TSqliteConnection FConnection;
  std::unique_ptr<TSqliteStatement> FBound;
  TValues FValues;
};

// ---------------------------------------------------------------------------
// The texts

// Cents as a decimal literal with two places.
std::string AmountText(int64_t Cents) {
  const int64_t whole = (Cents < 0 ? -Cents : Cents);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", Cents < 0 ? "-" : "", static_cast<long long>(whole / 100),
                static_cast<long long>(whole % 100));
  return text;
}
int64_t CentsOf(double Amount) { return std::llround(Amount * 100.0); }

std::string InsertText(const TRow& Row, bool Ours) {
  char born[32];
  if (Ours)
    std::snprintf(born, sizeof born, "DATE '%04d-%02d-%02d'", Row.Year, Row.Month, Row.Day);
  else
    std::snprintf(born, sizeof born, "%d", Row.BornNumber());
  return "INSERT INTO T (id, name, city, amount, born) VALUES (" + std::to_string(Row.Id) + ", '" + Row.Name + "', '" +
         Row.City + "', " + AmountText(Row.Cents) + ", " + born + ")";
}

// The row of U number N: uid N, tid a row of T, qty 1 to 100.
struct TURow {
  int32_t Uid, Tid, Qty;
};
TURow MakeURow(int32_t N) {
  return {N, 1 + int32_t(Hash(N, 200) % uint64_t(Settings().Rows)), 1 + int32_t(Hash(N, 201) % 100)};
}

// What a workload runs where.
enum TPlace : int32_t { pFresh, pMaster, pCopy };

struct TSqlWorkload {
  std::string Name;
  TPlace Place = pMaster;
  TRowShape Shape = rsNone;
  // Our texts and SQLite's; the same but for the inserts' date literals.
  std::vector<std::u16string> OurTexts;
  std::vector<std::string> SqliteTexts;
  // The bound form: the statement and, per text, its binding.
  const char* BoundSql = "";
  std::function<void(sqlite3_stmt*, size_t)> Bind;
  // The rows the texts change together (writes).
  int64_t Changes = 0;
};

TSqlWorkload NewWorkload(std::string Name, TPlace Place, TRowShape Shape) {
  TSqlWorkload w;
  w.Name = std::move(Name);
  w.Place = Place;
  w.Shape = Shape;
  return w;
}

// ---------------------------------------------------------------------------
// The run

class TBench {
public:
  TBench() {
    MakeScratchDir("kdb_sql_vs_sqlite_");
    GetPageManager().AddCacheSize(1, kCacheKiB);
    MakeWorkloads();
  }
  ~TBench() {
    FOurs.Close();
    FSqlite.Close();
    std::error_code ignored;
    fs::remove_all(Settings().Dir, ignored);
  }

  const std::vector<TSqlWorkload>& SqlWorkloads() const { return FSql; }

  std::vector<TBenchWorkload> Workloads() {
    std::vector<TBenchWorkload> list;
    for (const TSqlWorkload& w : FSql)
      list.push_back({w.Name, [this, &w](int32_t S) { PreparePass(w, S); }, [this, &w](int32_t S) { RunPass(w, S); },
                      [this, &w](int32_t S) { return Result(w, S); }});
    return list;
  }

private:
  void MakeWorkloads() {
    const TSettings& settings = Settings();
    auto same = [](TSqlWorkload& W, const std::string& Text) {
      W.OurTexts.push_back(AnsiToWide(Text));
      W.SqliteTexts.push_back(Text);
    };
    {
      TSqlWorkload w =
          NewWorkload("(1) " + std::to_string(settings.Inserts) + " inserts, one transaction", pFresh, rsNone);
      for (int32_t id = 1; id <= settings.Inserts; ++id) {
        const TRow row = MakeRow(id);
        w.OurTexts.push_back(AnsiToWide(InsertText(row, true)));
        w.SqliteTexts.push_back(InsertText(row, false));
      }
      w.BoundSql = KdbBenchSqliteInsert;
      w.Bind = [](sqlite3_stmt* S, size_t I) {
        const TRow row = MakeRow(int32_t(I) + 1);
        sqlite3_bind_int(S, 1, row.Id);
        sqlite3_bind_text(S, 2, row.Name.data(), int(row.Name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(S, 3, row.City.data(), int(row.City.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(S, 4, row.Amount());
        sqlite3_bind_int(S, 5, row.BornNumber());
      };
      w.Changes = settings.Inserts;
      FSql.push_back(std::move(w));
    }
    FLookupIds = RandomIds(settings.Lookups, 1, false);
    {
      TSqlWorkload w = NewWorkload("(2) " + std::to_string(FLookupIds.size()) + " lookups by id", pMaster, rsWholeRow);
      for (int32_t id : FLookupIds) same(w, "SELECT * FROM T WHERE id = " + std::to_string(id));
      w.BoundSql = "SELECT * FROM T WHERE id = ?";
      w.Bind = [this](sqlite3_stmt* S, size_t I) { sqlite3_bind_int(S, 1, FLookupIds[I]); };
      FSql.push_back(std::move(w));
    }
    for (int32_t id : RandomIds(settings.Lookups, 2, false)) FLookupNames.push_back(MakeRow(id).Name);
    {
      TSqlWorkload w =
          NewWorkload("(3) " + std::to_string(FLookupNames.size()) + " lookups by name", pMaster, rsWholeRow);
      for (const std::string& name : FLookupNames) same(w, "SELECT * FROM T WHERE name = '" + name + "'");
      w.BoundSql = "SELECT * FROM T WHERE name = ?";
      w.Bind = [this](sqlite3_stmt* S, size_t I) {
        sqlite3_bind_text(S, 1, FLookupNames[I].data(), int(FLookupNames[I].size()), SQLITE_STATIC);
      };
      FSql.push_back(std::move(w));
    }
    FRangeIds = RandomIds(kRanges, 3, false);
    {
      TSqlWorkload w =
          NewWorkload("(4) " + std::to_string(kRanges) + " ranges of " + std::to_string(kRangeRows) + " ids", pMaster,
                      rsIdNameAmount);
      for (int32_t id : FRangeIds)
        same(w, "SELECT id, name, amount FROM T WHERE id BETWEEN " + std::to_string(id) + " AND " +
                    std::to_string(id + kRangeRows - 1));
      w.BoundSql = "SELECT id, name, amount FROM T WHERE id BETWEEN ? AND ?";
      w.Bind = [this](sqlite3_stmt* S, size_t I) {
        sqlite3_bind_int(S, 1, FRangeIds[I]);
        sqlite3_bind_int(S, 2, FRangeIds[I] + kRangeRows - 1);
      };
      FSql.push_back(std::move(w));
    }
    const auto once = [&](const std::string& Name, TRowShape Shape, const char* Text) {
      TSqlWorkload w = NewWorkload(Name, pMaster, Shape);
      same(w, Text);
      w.BoundSql = Text;
      w.Bind = [](sqlite3_stmt*, size_t) {};
      FSql.push_back(std::move(w));
    };
    once("(5a) count and sum of T", rsCountSum, "SELECT COUNT(*), SUM(amount) FROM T");
    once("(5b) T grouped by born", rsBornCountSum, "SELECT born, COUNT(*), SUM(amount) FROM T GROUP BY born");
    once("(6) U joined to T, grouped by born", rsBornCountSum,
         "SELECT t.born, COUNT(*), SUM(u.qty) FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born");
    FUpdateIds = RandomIds(settings.Updates, 4, false);
    {
      TSqlWorkload w =
          NewWorkload("(7) " + std::to_string(FUpdateIds.size()) + " updates, one transaction", pCopy, rsNone);
      for (int32_t id : FUpdateIds)
        same(w, "UPDATE T SET amount = " + AmountText(CentsOf(NewAmount(id))) + " WHERE id = " + std::to_string(id));
      w.BoundSql = "UPDATE T SET amount = ? WHERE id = ?";
      w.Bind = [this](sqlite3_stmt* S, size_t I) {
        sqlite3_bind_double(S, 1, NewAmount(FUpdateIds[I]));
        sqlite3_bind_int(S, 2, FUpdateIds[I]);
      };
      w.Changes = int64_t(FUpdateIds.size());
      FSql.push_back(std::move(w));
    }
    FDeleteIds = RandomIds(std::min(settings.Deletes, settings.Rows), 5, true);
    {
      TSqlWorkload w =
          NewWorkload("(8) " + std::to_string(FDeleteIds.size()) + " deletes, one transaction", pCopy, rsNone);
      for (int32_t id : FDeleteIds) same(w, "DELETE FROM T WHERE id = " + std::to_string(id));
      w.BoundSql = "DELETE FROM T WHERE id = ?";
      w.Bind = [this](sqlite3_stmt* S, size_t I) { sqlite3_bind_int(S, 1, FDeleteIds[I]); };
      w.Changes = int64_t(FDeleteIds.size());
      FSql.push_back(std::move(w));
    }
  }

  // One master per engine (SQLite's two sides share theirs); a work folder
  // per side.
  static bool IsOurs(int32_t S) { return S == sOurs; }
  fs::path Master(int32_t S) const { return Settings().Dir / (IsOurs(S) ? "master_ours" : "master_sqlite"); }
  fs::path Work(int32_t S) const { return Settings().Dir / (std::string("work_") + kSideNames[S]); }

  void CloseAll() {
    FOurs.Close();
    FSqlite.Close();
    FOpen = -1;
  }

  // The masters of T and U, made once per engine, untimed.
  void EnsureMaster(int32_t S) {
    const int32_t engine = IsOurs(S) ? 0 : 1;
    if (FMasterMade[engine]) return;
    CloseAll();
    const int32_t rows = Settings().Rows, uRows = Settings().Lookups;
    if (IsOurs(S)) {
      BuildStoredMaster(FStored, Master(S), rows);
      FStored.CreateTable(Master(S), "U", 2, {{"uid", ctLongInt, 0}, {"tid", ctLongInt, 0}, {"qty", ctLongInt, 0}}, "",
                          "tid", uRows + 1000);
      FStored.Open(Master(S), "U", 2);
      TKdbTable& u = FStored.Table();
      for (int32_t n = 1; n <= uRows; ++n) {
        const TURow row = MakeURow(n);
        TKdbBytes record = FStored.Record();
        std::fill(record.begin(), record.end(), 0);
        u.SetLongInt(record, 1, row.Uid, false);
        u.SetLongInt(record, 2, row.Tid, false);
        u.SetLongInt(record, 3, row.Qty, false);
        FStored.AppendRecord();
        if (n % 10000 == 0) FStored.Flush();
      }
      FStored.Flush();
      FStored.Close();
    } else {
      TSqliteConnection connection;
      BuildSqliteMaster(connection, Master(S), rows);
      connection.Exec("CREATE TABLE u (uid INTEGER NOT NULL, tid INTEGER, qty INTEGER)");
      connection.Exec("CREATE INDEX u_tid ON u (tid)");
      TSqliteStatement insert(connection.Db(), "INSERT INTO u (uid, tid, qty) VALUES (?, ?, ?)");
      connection.Exec("BEGIN");
      for (int32_t n = 1; n <= uRows; ++n) {
        const TURow row = MakeURow(n);
        sqlite3_bind_int(*insert, 1, row.Uid);
        sqlite3_bind_int(*insert, 2, row.Tid);
        sqlite3_bind_int(*insert, 3, row.Qty);
        insert.Step();
        insert.Reset();
      }
      connection.Exec("COMMIT");
    }
    FMasterMade[engine] = true;
  }

  void OpenSide(int32_t S, const fs::path& Dir) {
    if (IsOurs(S))
      FOurs.Open(Dir);
    else
      FSqlite.Open(Dir);
  }

  void PreparePass(const TSqlWorkload& W, int32_t S) {
    FSum = TChecksum();
    FChanges = 0;
    if (W.Place == pMaster) {
      EnsureMaster(S);
      if (FOpen == (IsOurs(S) ? 0 : 1)) return;
      CloseAll();
      OpenSide(S, Master(S));
      FOpen = IsOurs(S) ? 0 : 1;
      return;
    }
    CloseAll();
    if (W.Place == pFresh) {
      if (IsOurs(S)) {
        FStored.Create(Work(S));
      } else {
        TSqliteConnection connection;
        connection.Create(Work(S));
      }
    } else {
      EnsureMaster(S);
      CloseAll();
      CopyFolder(Master(S), Work(S));
    }
    OpenSide(S, Work(S));
  }

  void RunPass(const TSqlWorkload& W, int32_t S) {
    const bool write = W.Place != pMaster;
    if (S == sOurs) {
      if (write) FOurs.BeginTransaction();
      OursTexts(W);
      if (write) FOurs.CommitTransaction();
    } else {
      if (write) FSqlite.Exec("BEGIN");
      if (S == sSqlite)
        SqliteTexts(W);
      else
        SqliteBound(W);
      if (write) FSqlite.Exec("COMMIT");
    }
  }

  // The timed loops, one per side, so a profile shows each by name.
  [[gnu::noinline]] void OursTexts(const TSqlWorkload& W) {
    for (const std::u16string& text : W.OurTexts) FChanges += FOurs.Run(text, W.Shape, FSum);
  }
  [[gnu::noinline]] void SqliteTexts(const TSqlWorkload& W) {
    for (const std::string& text : W.SqliteTexts) FChanges += FSqlite.Run(text, W.Shape, FSum);
  }
  [[gnu::noinline]] void SqliteBound(const TSqlWorkload& W) {
    TSqliteStatement& statement = FSqlite.Bound(W.BoundSql);
    for (size_t i = 0; i < W.SqliteTexts.size(); ++i) {
      W.Bind(*statement, i);
      FChanges += FSqlite.RunBound(W.Shape, FSum);
    }
    FSqlite.EndPass();
  }

  // The rows read, or after a write the changes and a scan of T (ours
  // through the stored table, as the table benchmark scans it).
  TChecksum Result(const TSqlWorkload& W, int32_t S) {
    if (W.Place == pMaster) return FSum;
    if (FChanges != W.Changes) Fail(std::to_string(FChanges) + " rows changed, not " + std::to_string(W.Changes));
    CloseAll();
    TChecksum sum;
    if (IsOurs(S)) {
      FStored.Open(Work(S));
      sum = FStored.Scan();
      FStored.Close();
    } else {
      FSqlite.Open(Work(S));
      FSqlite.Run("SELECT id, name, city, amount, born FROM t", rsWholeRow, sum);
      FSqlite.Close();
    }
    return sum;
  }

  TBenchStoredTable FStored;
  TOursSql FOurs;
  TSqliteSql FSqlite;
  bool FMasterMade[2] = {false, false};
  // The engine whose master is open (0 ours, 1 SQLite), -1 for none.
  int32_t FOpen = -1;
  std::vector<int32_t> FLookupIds, FRangeIds, FUpdateIds, FDeleteIds;
  std::vector<std::string> FLookupNames;
  std::vector<TSqlWorkload> FSql;
  TChecksum FSum;
  int64_t FChanges = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int result = 0;
  try {
    TBench bench;
    std::printf("The texts (SQLite's id is INTEGER PRIMARY KEY, its row key; born there the number yyyymmdd):\n");
    for (const TSqlWorkload& w : bench.SqlWorkloads()) {
      std::printf("  %s: %s\n", w.Name.c_str(), WideToAnsi(w.OurTexts.front()).c_str());
      if (w.SqliteTexts.front() != WideToAnsi(w.OurTexts.front()))
        std::printf("    SQLite: %s\n", w.SqliteTexts.front().c_str());
      std::printf("    bound: %s\n", w.BoundSql);
    }
    const std::vector<TBenchWorkload> workloads = bench.Workloads();
    TBenchPasses passes({kSideNames, kSideNames + kSides}, sSqlite);
    passes.Register(workloads);
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "\nTable T, %d rows, U %d rows; medians of %d passes after one warm-up; sqlite prepares every text, "
        "bound (for information) binds one prepared statement per workload\n",
        Settings().Rows, Settings().Lookups, kPasses);
    result = passes.PrintSummary(workloads) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sql_vs_sqlite_bench: %s\n", e.what());
    result = 1;
  }
  benchmark::Shutdown();
  return result;
}
