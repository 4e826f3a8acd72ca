// SQLite's side of the comparisons: a connection with the settings the
// comparisons need (4096-byte pages, journal_mode DELETE, synchronous FULL,
// the cache size our table gets), each read back after it is set, its
// prepared statements, and the master of table T: id INTEGER PRIMARY KEY
// (SQLite's row key), name TEXT with an index, city TEXT, amount REAL and
// born as the number yyyymmdd.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "bench/support/BenchRows.h"

namespace KdbBench {

class TSqliteStatement {
public:
  TSqliteStatement(sqlite3* Db, std::string_view Sql) {
    if (sqlite3_prepare_v2(Db, Sql.data(), int(Sql.size()), &FStatement, nullptr) != SQLITE_OK)
      Fail(std::string("prepare: ") + sqlite3_errmsg(Db) + ": " + std::string(Sql));
  }
  ~TSqliteStatement() { sqlite3_finalize(FStatement); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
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
  std::string_view Text(int Column) const {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(FStatement, Column)),
                            size_t(sqlite3_column_bytes(FStatement, Column)));
  }

private:
  sqlite3_stmt* FStatement = nullptr;
};

// A connection to the database file t.db of a folder.  Its owner finalizes
// every statement before Close: one left over would keep the connection and
// its cache open.
class TSqliteConnection {
public:
  ~TSqliteConnection() { Close(); }

  // Makes the folder Dir anew with table T and its name index.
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
    ExpectPragma("page_size", "4096");
    ExpectPragma("journal_mode", "delete");
    ExpectPragma("synchronous", "2");
    ExpectPragma("cache_size", "-" + std::to_string(kCacheKiB));
  }

  void Close() {
    if (FDb) sqlite3_close(FDb);
    FDb = nullptr;
  }

  sqlite3* Db() const { return FDb; }

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      Fail("sqlite: " + Sql + ": " + text);
    }
  }

  // The first column of the first row of Sql as text; "" without a row.
  std::string QueryText(const std::string& Sql) {
    TSqliteStatement s(FDb, Sql);
    return s.Step() ? std::string(s.Text(0)) : std::string();
  }

private:
  void ExpectPragma(const std::string& Name, const std::string& Value) {
    const std::string found = QueryText("PRAGMA " + Name);
    if (found != Value) Fail("sqlite: PRAGMA " + Name + " is " + found + ", not " + Value);
  }

  sqlite3* FDb = nullptr;
};

// The insert of one row of T, bound.
inline void SqliteInsertRow(TSqliteStatement& Insert, const TRow& Row) {
  sqlite3_bind_int(*Insert, 1, Row.Id);
  sqlite3_bind_text(*Insert, 2, Row.Name.data(), int(Row.Name.size()), SQLITE_STATIC);
  sqlite3_bind_text(*Insert, 3, Row.City.data(), int(Row.City.size()), SQLITE_STATIC);
  sqlite3_bind_double(*Insert, 4, Row.Amount());
  sqlite3_bind_int(*Insert, 5, Row.BornNumber());
  Insert.Step();
  Insert.Reset();
}

inline constexpr const char* KdbBenchSqliteInsert =
    "INSERT INTO t (id, name, city, amount, born) VALUES (?, ?, ?, ?, ?)";

// The master of T in Dir: rows 1 to Rows in one transaction.  The
// connection is left open on it.
inline void BuildSqliteMaster(TSqliteConnection& Connection, const fs::path& Dir, int32_t Rows) {
  Connection.Create(Dir);
  Connection.Open(Dir);
  {
    TSqliteStatement insert(Connection.Db(), KdbBenchSqliteInsert);
    Connection.Exec("BEGIN");
    for (int32_t id = 1; id <= Rows; ++id) SqliteInsertRow(insert, MakeRow(id));
    Connection.Exec("COMMIT");
  }
}

// Row of a statement whose columns 0 to 4 are id, name, city, amount and
// born into Sum.
inline void AddSqliteRow(const TSqliteStatement& S, TChecksum& Sum) {
  Sum.Add(sqlite3_column_int(*S, 0), S.Text(1), S.Text(2), sqlite3_column_double(*S, 3), sqlite3_column_int(*S, 4));
}

}  // namespace KdbBench
