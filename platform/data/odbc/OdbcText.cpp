// Texts and statements of the ODBC layer; see OdbcText.h.
#include "platform/data/odbc/OdbcText.h"

#include "platform/classlib/CodePages.h"

TOdbcText::TOdbcText(std::string_view Text) {
  const std::u16string Wide = AnsiToWide(Text);
  FChars.assign(Wide.begin(), Wide.end());
  FChars.push_back(0);
}

std::u16string OdbcToWide(const SQLWCHAR* Chars, size_t Length) {
  std::u16string Text(Length, u'\0');
  for (size_t I = 0; I < Length; ++I) Text[I] = static_cast<char16_t>(Chars[I]);
  return Text;
}

TOdbcStatement::TOdbcStatement(SQLHDBC Connection) {
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &FHandle), SQL_HANDLE_DBC, Connection, "SQLAllocHandle");
}

TOdbcStatement::~TOdbcStatement() {
  if (FHandle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
}
