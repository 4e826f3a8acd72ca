// What the ODBC connection and query share: texts exchanged with the driver,
// and a statement handle freed on every path.
//
// Character data crosses the ODBC interface as UTF-8 through the narrow
// functions, the convention of ODBC drivers on Linux (the SQLite driver
// exports no wide functions, and the driver manager's own conversion of wide
// calls loses every character outside ASCII).  The product's single-byte
// texts are Windows-1252 and are converted on the way in and out.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/odbc/OdbcConnection.h"

// A Windows-1252 text as a zero-ended UTF-8 buffer for the driver.
class TOdbcText {
public:
  explicit TOdbcText(std::string_view Text);
  SQLCHAR* Data() { return FChars.data(); }

private:
  std::vector<SQLCHAR> FChars;
};

// Length bytes of a driver's UTF-8 text as Windows-1252.
std::string OdbcToAnsi(const SQLCHAR* Chars, size_t Length);

// A statement handle of a connection, freed when it goes.
class TOdbcStatement {
public:
  explicit TOdbcStatement(SQLHDBC Connection);
  ~TOdbcStatement();
  TOdbcStatement(const TOdbcStatement&) = delete;
  TOdbcStatement& operator=(const TOdbcStatement&) = delete;

  SQLHSTMT Handle() const { return FHandle; }
  // OdbcCheck on this statement.
  void Check(SQLRETURN Result, const char* Action) const {
    OdbcCheck(Result, SQL_HANDLE_STMT, FHandle, Action);
  }

private:
  SQLHSTMT FHandle = SQL_NULL_HSTMT;
};

// Reads a column's whole value in parts as C type CType (SQL_C_CHAR or
// SQL_C_BINARY); false for NULL.
bool OdbcGetLongData(const TOdbcStatement& Statement, SQLUSMALLINT Column, SQLSMALLINT CType, std::string& Bytes);
