// A scratch SQLite database reached through unixODBC and the SQLite ODBC
// driver, for tests that read a real ODBC source.
//
// ODBCSYSINI points at one folder of the test process (the driver manager
// reads it once per process), with an empty odbcinst.ini so that no
// installed driver or data source plays a part.  Each fixture writes an
// empty database file and connects DSN-less with NoCreat=1, which refuses
// a missing file instead of making a new one; tables and rows are made
// through the driver with Execute.  The folder's odbc.ini names the newest
// fixture's database as the data source DataSourceName, for connects by
// name, user and password.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/data/odbc/OdbcConnection.h"
#include "platform/os/tests/support/TestFiles.h"

// The SQLite ODBC driver of the Debian package libsqliteodbc.
constexpr const char* SqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The message (UTF-8) of the EDatabaseError that Body raises; empty when
// it raises none.
std::string DatabaseErrorOf(const std::function<void()>& Body);

class TOdbcTestSource {
public:
  static constexpr const char* DataSourceName = "KdbTestSource";

  TOdbcTestSource();
  ~TOdbcTestSource();

  // The connection string for Database (the fixture's file by default).
  std::string ConnectionString(const std::string& Database = {}) const;
  const std::string& DatabaseFile() const { return FDatabase; }
  // Connected to the fixture's database.
  TOdbcConnection& Connection() { return *FConnection; }
  // Runs each statement through the driver.
  void Execute(std::initializer_list<std::string> Statements);

private:
  TTempDir FDir;
  std::string FDatabase;
  std::unique_ptr<TOdbcConnection> FConnection;
};
