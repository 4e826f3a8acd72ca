// Texts and statements of the ODBC layer; see OdbcText.h.
#include "platform/data/odbc/OdbcText.h"

#include "platform/classlib/CodePages.h"

TOdbcText::TOdbcText(std::string_view Text) {
  const std::string Utf8 = AnsiToUtf8(Text);
  FChars.assign(Utf8.begin(), Utf8.end());
  FChars.push_back(0);
}

std::string OdbcToAnsi(const SQLCHAR* Chars, size_t Length) {
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(Chars), Length));
}

TOdbcStatement::TOdbcStatement(SQLHDBC Connection) {
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &FHandle), SQL_HANDLE_DBC, Connection, "SQLAllocHandle");
}

TOdbcStatement::~TOdbcStatement() {
  if (FHandle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
}
