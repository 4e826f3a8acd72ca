// The ODBC connection; see OdbcConnection.h.
#include "platform/data/odbc/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/OdbcText.h"

// The environment and connection handles; freed in reverse order.
class TOdbcHandles {
public:
  SQLHENV Env = SQL_NULL_HENV;
  SQLHDBC Dbc = SQL_NULL_HDBC;
  // Connect sets this once the driver has accepted the connection. The destructor then disconnects
  // first, because ODBC does not free a connection handle that is still connected.
  bool Connected = false;

  ~TOdbcHandles() {
    if (Connected) SQLDisconnect(Dbc);
    if (Dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    if (Env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, Env);
  }
};

// SQL_NO_DATA passes like a success, so a caller that loops over rows has to test for it itself.
// Otherwise the diagnostic records are read from number 1 upwards until the driver manager has no
// more, and their texts are joined with line breaks. A null Handle goes straight to the Action
// text.
void OdbcCheck(int16_t Result, int16_t HandleType, void* Handle, const char* Action) {
  if (SQL_SUCCEEDED(Result) || Result == SQL_NO_DATA) return;
  std::string Text;
  if (Handle) {
    for (SQLSMALLINT Record = 1;; ++Record) {
      SQLCHAR State[6] = {};
      SQLINTEGER Native = 0;
      SQLCHAR Message[1024] = {};
      SQLSMALLINT Length = 0;
      const SQLRETURN Diag = SQLGetDiagRec(HandleType, Handle, Record, State, &Native, Message,
                                           static_cast<SQLSMALLINT>(sizeof(Message)), &Length);
      if (!SQL_SUCCEEDED(Diag)) break;
      if (!Text.empty()) Text += '\n';
      // The reported length is that of the whole message, even when the buffer took just a part of
      // it. A text of 3000 characters is therefore limited to the 1023 that fit before the
      // terminating zero.
      Text += OdbcToAnsi(Message, static_cast<size_t>(std::clamp<SQLSMALLINT>(Length, 0, sizeof(Message) - 1)));
    }
  }
  if (Text.empty()) Text = std::string(Action) + " failed";
  throw EDatabaseError(Text);
}

TOdbcConnection::TOdbcConnection(TComponent* AOwner) : TCustomConnection(AOwner) {}

TOdbcConnection::~TOdbcConnection() {
  Destroying();
  FHandles.reset();
}

void TOdbcConnection::SetConnectionString(const std::string& Value) {
  // FHandles doubles as the open state: it is set after a successful connect and empty otherwise,
  // so no separate flag has to agree with it.
  if (FHandles) DatabaseError("Cannot perform this operation on an open connection", this);
  FConnectionString = Value;
}

void TOdbcConnection::Open(const std::string& DataSourceName, const std::string& UserName,
                           const std::string& Password) {
  if (FHandles) DatabaseError("Cannot perform this operation on an open connection", this);
  // DoConnect and Connect read this flag to choose between the login fields and the connection
  // string. Both ways out of this method reset it and empty the password, so a later plain Open
  // goes by the connection string again.
  FUseLogin = true;
  FDataSourceName = DataSourceName;
  FUserName = UserName;
  FPassword = Password;
  try {
    SetConnected(true);
  } catch (...) {
    FUseLogin = false;
    FPassword.clear();
    throw;
  }
  FUseLogin = false;
  FPassword.clear();
}

namespace {

// The password of a connection string: the value of its PWD or PASSWORD
// keyword (braces around it taken off); empty without one.
std::string ConnectionPassword(const std::string& Text) {
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find(';', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Part = Text.substr(Start, End - Start);
    const size_t Equals = Part.find('=');
    if (Equals != std::string::npos) {
      std::string Key = Part.substr(0, Equals);
      // A key made of spaces alone ends up empty: the first erase takes everything, and the second
      // starts at npos + 1, which is 0. Such a part matches neither keyword.
      Key.erase(0, Key.find_first_not_of(' '));
      Key.erase(Key.find_last_not_of(' ') + 1);
      // The cast matters for Windows-1252 letters above 127: toupper is undefined for negative
      // values, which a signed char would give.
      for (char& C : Key) C = char(std::toupper(static_cast<unsigned char>(C)));
      std::string Value = Part.substr(Equals + 1);
      if (Value.size() >= 2 && Value.front() == '{' && Value.back() == '}') Value = Value.substr(1, Value.size() - 2);
      // The first matching keyword wins, and later ones are not looked at.
      if (Key == "PWD" || Key == "PASSWORD") return Value;
    }
    Start = End + 1;
  }
  return {};
}

}  // namespace

void TOdbcConnection::DoConnect() {
  // A driver may repeat what it was given; the password never reaches a
  // message.
  const std::string Password = FUseLogin ? FPassword : ConnectionPassword(FConnectionString);
  // The exception is caught by reference and its message changed in place, so the rethrow below
  // carries the masked text to the caller.
  try {
    Connect();
  } catch (EDatabaseError& E) {
    // An empty password would be found at every position, and the loop below would insert
    // asterisks without end.
    if (Password.empty()) throw;
    std::string Text = WideToAnsi(E.Message());
    // The search goes on behind the three asterisks just written. With the password "*" it would
    // otherwise find its own replacement again and never finish.
    for (size_t At = Text.find(Password); At != std::string::npos; At = Text.find(Password, At + 3))
      Text.replace(At, Password.size(), "***");
    E.SetMessage(AnsiToWide(Text));
    throw;
  }
}

void TOdbcConnection::Connect() {
  // The handles stay in this local until the connect has succeeded. When any step raises, its
  // destructor frees what was allocated so far, and FHandles remains empty, so the object still
  // counts as disconnected.
  auto Handles = std::make_unique<TOdbcHandles>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Handles->Env)))
    DatabaseError("Cannot allocate an ODBC environment", this);
  // ODBC wants the version declared before a connection handle is allocated from the environment.
  OdbcCheck(SQLSetEnvAttr(Handles->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_HANDLE_ENV, Handles->Env, "SQLSetEnvAttr");
  // The diagnostics are asked of the environment, since a failed allocation leaves no connection
  // handle to ask.
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_DBC, Handles->Env, &Handles->Dbc), SQL_HANDLE_ENV, Handles->Env,
            "SQLAllocHandle");
  if (FUseLogin) {
    TOdbcText Dsn(FDataSourceName), User(FUserName), Password(FPassword);
    OdbcCheck(SQLConnect(Handles->Dbc, Dsn.Data(), SQL_NTS, User.Data(), SQL_NTS, Password.Data(), SQL_NTS),
              SQL_HANDLE_DBC, Handles->Dbc, "SQLConnect");
  } else {
    TOdbcText Text(FConnectionString);
    SQLCHAR Out[1024];
    SQLSMALLINT OutLength = 0;
    // No window is passed and prompting is off, so a string that lacks something fails instead of
    // opening a dialog. The completed string in Out is not used.
    OdbcCheck(SQLDriverConnect(Handles->Dbc, nullptr, Text.Data(), SQL_NTS, Out,
                                static_cast<SQLSMALLINT>(sizeof(Out)), &OutLength, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, Handles->Dbc, "SQLDriverConnect");
  }
  Handles->Connected = true;
  FHandles = std::move(Handles);
}

void TOdbcConnection::DoDisconnect() {
  FHandles.reset();
}

bool TOdbcConnection::GetConnected() {
  return FHandles != nullptr;
}

void* TOdbcConnection::Handle() const {
  return FHandles ? FHandles->Dbc : nullptr;
}

int64_t TOdbcConnection::Execute(const std::string& SQL) {
  if (!FHandles) DatabaseError("Connection is not open", this);
  TOdbcStatement Statement(FHandles->Dbc);
  TOdbcText Text(SQL);
  Statement.Check(SQLExecDirect(Statement.Handle(), Text.Data(), SQL_NTS), "SQLExecDirect");
  // A driver that does not know the count reports -1, and a failing SQLRowCount is turned into the
  // same value.
  SQLLEN Rows = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(Statement.Handle(), &Rows))) Rows = -1;
  return Rows;
}

namespace {

// The text of column Column of the current row; empty for NULL.
std::string ColumnText(const TOdbcStatement& Statement, SQLUSMALLINT Column) {
  std::string Bytes;
  if (!OdbcGetLongData(Statement, Column, SQL_C_CHAR, Bytes)) return {};
  return OdbcToAnsi(reinterpret_cast<const SQLCHAR*>(Bytes.data()), Bytes.size());
}

}  // namespace

void TOdbcConnection::GetTableNames(TStringList& List) {
  // The list is emptied before the check, so after a failure it does not show the names of an
  // earlier call.
  List.Clear();
  if (!FHandles) DatabaseError("Connection is not open", this);
  TOdbcStatement Statement(FHandles->Dbc);
  // An array rather than a literal, because SQLTables takes a pointer to non-const characters.
  SQLCHAR Types[] = "TABLE,VIEW";
  Statement.Check(SQLTables(Statement.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, Types, SQL_NTS), "SQLTables");
  for (;;) {
    const SQLRETURN Fetched = SQLFetch(Statement.Handle());
    // The end of the rows is the normal way out and has to be told apart before the result is
    // checked as a failure.
    if (Fetched == SQL_NO_DATA) break;
    Statement.Check(Fetched, "SQLFetch");
    // Column 3 is TABLE_NAME.
    List.Add(ColumnText(Statement, 3));
  }
}

void TOdbcConnection::GetFieldNames(const std::string& TableName, TStringList& List) {
  List.Clear();
  if (!FHandles) DatabaseError("Connection is not open", this);
  TOdbcStatement Statement(FHandles->Dbc);
  // The name is a search pattern to the driver, where "_" and "%" stand
  // for others: the rows of other tables are left out below.
  TOdbcText Table(TableName);
  Statement.Check(SQLColumns(Statement.Handle(), nullptr, 0, nullptr, 0, Table.Data(), SQL_NTS, nullptr, 0),
                  "SQLColumns");
  for (;;) {
    const SQLRETURN Fetched = SQLFetch(Statement.Handle());
    if (Fetched == SQL_NO_DATA) break;
    Statement.Check(Fetched, "SQLFetch");
    // Column 3 is TABLE_NAME, 4 COLUMN_NAME.
    if (ColumnText(Statement, 3) == TableName) List.Add(ColumnText(Statement, 4));
  }
}

std::vector<std::string> OdbcDataSources() {
  std::vector<std::string> Names;
  // Listing needs no connection, just an environment of its own, which is freed below whether or
  // not the version could be set.
  SQLHENV Env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env))) return Names;
  if (SQL_SUCCEEDED(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    // The first call starts the list, and the later ones continue it with SQL_FETCH_NEXT. Any
    // result but a success ends the loop, and the names found so far are kept.
    SQLUSMALLINT Direction = SQL_FETCH_FIRST;
    for (;;) {
      SQLCHAR Name[SQL_MAX_DSN_LENGTH + 1] = {};
      SQLCHAR Description[512] = {};
      SQLSMALLINT NameLength = 0, DescriptionLength = 0;
      const SQLRETURN Result = SQLDataSources(Env, Direction, Name, static_cast<SQLSMALLINT>(sizeof(Name)), &NameLength,
                                              Description, static_cast<SQLSMALLINT>(sizeof(Description)),
                                              &DescriptionLength);
      if (!SQL_SUCCEEDED(Result)) break;
      Names.push_back(OdbcToAnsi(Name, static_cast<size_t>(std::clamp<SQLSMALLINT>(NameLength, 0, SQL_MAX_DSN_LENGTH))));
      Direction = SQL_FETCH_NEXT;
    }
  }
  SQLFreeHandle(SQL_HANDLE_ENV, Env);
  // Sorting puts equal names side by side, which std::unique needs: B, A, B becomes A, B.
  std::sort(Names.begin(), Names.end());
  Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
  return Names;
}
