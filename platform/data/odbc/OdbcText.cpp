// Texts and statements of the ODBC layer; see OdbcText.h.
#include "platform/data/odbc/OdbcText.h"

#include "platform/classlib/CodePages.h"

TOdbcText::TOdbcText(std::string_view Text) {
  const std::string Utf8 = AnsiToUtf8(Text);
  FChars.assign(Utf8.begin(), Utf8.end());
  // The closing zero lets the characters be passed as a C string; an empty text is just this zero.
  FChars.push_back(0);
}

std::string OdbcToAnsi(const SQLCHAR* Chars, size_t Length) {
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(Chars), Length));
}

TOdbcStatement::TOdbcStatement(SQLHDBC Connection) {
  // Errors are looked up on the connection, as there is no statement handle yet.
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &FHandle), SQL_HANDLE_DBC, Connection, "SQLAllocHandle");
}

TOdbcStatement::~TOdbcStatement() {
  if (FHandle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
}

bool OdbcGetLongData(const TOdbcStatement& Statement, SQLUSMALLINT Column, SQLSMALLINT CType, std::string& Bytes) {
  Bytes.clear();
  // Character data gives up one byte of each chunk to the terminator, leaving 8191 for text.
  const size_t Terminator = CType == SQL_C_BINARY ? 0 : 1;
  char Chunk[8192];
  for (;;) {
    SQLLEN Indicator = 0;
    const SQLRETURN Result = SQLGetData(Statement.Handle(), Column, CType, Chunk, sizeof(Chunk), &Indicator);
    if (Result == SQL_NO_DATA) break;
    Statement.Check(Result, "SQLGetData");
    if (Indicator == SQL_NULL_DATA) return false;
    size_t Got = sizeof(Chunk) - Terminator;
    // The indicator counts what was left before this call, so it may exceed the chunk or be
    // unknown; then the chunk is full.
    if (Indicator != SQL_NO_TOTAL && static_cast<size_t>(Indicator) < Got) Got = static_cast<size_t>(Indicator);
    Bytes.append(Chunk, Got);
    // Success with info means truncated data, so the loop reads on.
    if (Result == SQL_SUCCESS) break;
  }
  return true;
}
