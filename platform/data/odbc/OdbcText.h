// What the ODBC connection and query share: texts handed to the driver as
// UTF-16, and a statement handle freed on every path.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/odbc/OdbcConnection.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 2-byte wide characters");

// A Windows-1252 text as a zero-ended UTF-16 buffer for a W function.
class TOdbcText {
public:
  explicit TOdbcText(std::string_view Text);
  SQLWCHAR* Data() { return FChars.data(); }

private:
  std::vector<SQLWCHAR> FChars;
};

// Length units of a driver's UTF-16 text as a string.
std::u16string OdbcToWide(const SQLWCHAR* Chars, size_t Length);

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
