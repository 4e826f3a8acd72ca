// A connection to an ODBC data source over unixODBC, for reading import
// sources.  The product only reads ODBC sources; Execute serves statements
// that prepare a source (and the tests that make one).
//
// Connect either with a full connection string ("DSN=...;UID=...;PWD=..." or
// a driver's own keywords) or with a data source name, user and password.
// Every ODBC failure raises EDatabaseError with the driver's diagnostic
// texts, one line per diagnostic record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/data/Connection.h"

class TOdbcHandles;

class TOdbcConnection : public TCustomConnection {
public:
  explicit TOdbcConnection(TComponent* AOwner = nullptr);
  ~TOdbcConnection() override;

  // The connection string; only while disconnected.  Texts are
  // Windows-1252, as every single-byte text of the product.
  const std::string& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(const std::string& Value);
  // Connects to the data source DataSourceName with UserName and Password
  // (SQLConnect); the connection string is not used then.
  void Open(const std::string& DataSourceName, const std::string& UserName, const std::string& Password);
  using TCustomConnection::Open;

  // Runs one statement; the number of rows it changed, -1 when the driver
  // does not know.  Raises EDatabaseError when not connected or on failure.
  int64_t Execute(const std::string& SQL);

  // The ODBC connection handle (SQLHDBC) while connected, else nil; for
  // the query datasets of this connection.
  void* Handle() const;

  // The names of the source's tables and views, in the driver's order
  // (its system tables left out).  Raise EDatabaseError when not
  // connected or on failure.
  void GetTableNames(TStringList& List);
  // The column names of the table or view TableName in column order; none
  // for a name the source does not know.
  void GetFieldNames(const std::string& TableName, TStringList& List);

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override;

private:
  // Allocates the handles and connects.
  void Connect();

  std::string FConnectionString;
  // Set by Open(DataSourceName, ...) for the one connect it makes.
  bool FUseLogin = false;
  std::string FDataSourceName, FUserName, FPassword;
  std::unique_ptr<TOdbcHandles> FHandles;
};

// The data sources the driver manager knows (the user's and the system's),
// sorted by name, for choosing one.  None when it cannot list them.
std::vector<std::string> OdbcDataSources();

// Raises EDatabaseError with the diagnostic records of Handle (an ODBC
// handle of HandleType) when Result is not a success; Action names the
// step when the driver gives no text.
void OdbcCheck(int16_t Result, int16_t HandleType, void* Handle, const char* Action);
