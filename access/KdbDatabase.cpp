// The database component: connecting, disconnecting, creating a database,
// opening tables and the properties; see KdbDatabase.h.
#include "access/KdbDatabase.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbRecords.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableCalls.h"
#include "foundation/ObjectList.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"

namespace KdbDataSet {

namespace {

constexpr const char* CannotChangeNameMsg =
    "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist";
constexpr const char* DatabaseClosedMsg = "Aktion kann auf geschlossener Datenbank nicht ausgeführt werden";

// The page cache in KB that a database adds to the engine's cache.
constexpr int32_t DatabaseCacheSize = 40960;
// What of PrivateDir and ConnectionName reaches the session's record.
constexpr size_t MaxPrivateDirLength = 127;
constexpr size_t MaxConnectionNameLength = 40;

// The relation open flags every table of a database starts from.
constexpr uint16_t BaseTableOpenMode = 0xF8F0;
// The base flags leave these four bits and the two flags below clear, so whatever is set there
// comes from the caller or from the database's properties.
constexpr uint16_t TableAccessBits = 0x000F;
constexpr uint16_t TableExclusiveBit = 0x0100;
constexpr uint16_t TableSecureFlushBit = 0x0200;

// Columns of these two types name another table in their extra text; OpenLinkedTables opens it
// along with the table itself.
constexpr int16_t LinkColumnType = 10;
constexpr int16_t RelationColumnType = 12;

// The folder part of a table name, with its delimiter; empty without one.
std::u16string FolderOfTableName(const std::u16string& TableName) {
  // Accepts both kinds of slash: "data/Kunde" gives "data/", which can be put directly before
  // another table name.
  const size_t slash = TableName.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : TableName.substr(0, slash + 1);
}

// Closes a cursor when the scope ends.
class TCursorScope {
public:
  // Takes the result of opening a cursor unchecked. Zero or a negative value is no cursor, and the
  // destructor then closes nothing.
  explicit TCursorScope(TKdbResult Cursor) : FCursor(Cursor) {}
  ~TCursorScope() {
    if (FCursor > 0) KdbCloseCursor(TKdbCursorHandle(FCursor));
  }
  // A copy would close the same cursor a second time.
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;

private:
  TKdbResult FCursor;
};

}  // namespace

// ---------------------------------------------------------------------------
// Life

TKdbDatabase::TKdbDatabase(TComponent* AOwner) : TCustomConnection(AOwner) { DatabaseList().Add(this); }

// Destroying comes first because closing makes the datasets unregister, and UnRegisterClient and
// the busy scope delete the database unless it is marked as being destroyed. If Close throws,
// EndSession still releases the handle; after a normal Close it finds 0 and does nothing. The list
// entry goes last.
TKdbDatabase::~TKdbDatabase() {
  Destroying();
  FFreeWhenDone = false;
  if (Connected()) {
    try {
      Close();
    } catch (...) {  // a destructor lets nothing escape; the session goes below
    }
    EndSession();
  }
  DatabaseList().Extract(this);
}

// Scopes nest through the counter, and only the outermost one carries out a deletion that was put
// off meanwhile. Methods declare the scope as their first local, so it ends after the others and
// nothing touches the database after the delete.
TKdbDatabase::TBusyScope::~TBusyScope() {
  TKdbDatabase& database = FDatabase;
  if (--database.FBusy > 0 || !database.FFreeWhenDone) return;
  if (database.ComponentState() & csDestroying) return;
  delete &database;
}

// Disconnecting closes the datasets, and the last of them to unregister would delete a temporary
// database in the middle of the base class's call. The scope delays that to the end.
void TKdbDatabase::SetConnected(bool Value) {
  TBusyScope busy(*this);
  TCustomConnection::SetConnected(Value);
}

// SetDatabaseName builds no automatic name while the component is loading. The name is passed on
// here, when loading is over.
void TKdbDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (FAutoDatabaseName) PassNameToOwnerDataSets();
}

// The component's name serves as database name only while none is set; renaming the component
// later does not change it.
void TKdbDatabase::SetName(const std::string& NewName) {
  TCustomConnection::SetName(NewName);
  if (FDatabaseName.empty()) FDatabaseName = NewName;
}

// A dataset that registers while a deletion is pending needs the database again, so the deletion
// is called off.
void TKdbDatabase::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
  TCustomConnection::RegisterClient(Client, std::move(Event));
  if (DataSetCount() > 0) FFreeWhenDone = false;
}

// Releases a temporary database with its last dataset. Clients that are not datasets never cause
// this. Unless a busy scope is open, the database may be gone when the call returns, so the caller
// must not use it afterwards.
void TKdbDatabase::UnRegisterClient(TObject* Client) {
  TCustomConnection::UnRegisterClient(Client);
  if (!FTemporary || DataSetCount() > 0 || !dynamic_cast<TDataSet*>(Client)) return;
  if (ComponentState() & csDestroying) return;
  // Inside its own disconnect (which closes its datasets) the database
  // must live until that call is over.
  if (FBusy > 0) {
    FFreeWhenDone = true;
    return;
  }
  delete this;
}

// ---------------------------------------------------------------------------
// Connecting

TKdbResult TKdbDatabase::OpenSession(const std::string& Location) { return KdbOpenSession(Location.c_str()); }

// Closes the database before the session it was opened in. Setting the handle to 0 makes further
// calls harmless, which the destructor and the failure paths rely on.
void TKdbDatabase::EndSession() noexcept {
  if (FSessionHandle > 0) {
    KdbCloseDatabase(FSessionHandle);
    KdbCloseSession(FSessionHandle);
  }
  FSessionHandle = 0;
}

// The order matters: the session comes first because the later calls need its handle, and
// configuration, password callback and file defaults are passed before the database is opened.
// Info, options and database type follow once it is open.
void TKdbDatabase::DoConnect() {
  TCustomConnection::DoConnect();
  // Datasets find their database by name, so two connected ones may not share it. DatabaseAt
  // returns null past the last entry, which ends the loop.
  for (int32_t i = 0; TKdbDatabase* other = DatabaseAt(i); ++i)
    if (other != this && other->Connected() && other->DatabaseName() == FDatabaseName)
      DatabaseErrorFmt("Doppelter Datenbank-Name: \"%s\"", {Name()});

  uint16_t flags = 0;
  if (FReadOnly) flags |= KdbOpenDbReadOnly;
  if (FExclusive) flags |= KdbOpenDbExclusive;
  if (FFlushMode == TKdbFlushMode::tfmSecure) flags |= KdbOpenDbSecureFlush;

  const TKdbResult session = OpenSession(FLocation);
  // A failed call leaves no session handle to pass to the error check, so the constant takes its
  // place.
  CheckEngineResultFmt(session, KdbFailedOpenSession, "Connecting to database \"%s\"", {FLocation});
  FSessionHandle = TKdbSessionHandle(session);
  // Any failure from here on leaves the component without a session.
  struct TFailureScope {
    // Runs when an exception leaves the method as well as on return, so the checks below need no
    // cleanup of their own. Done is set as the last step.
    TKdbDatabase& Database;
    bool Done = false;
    ~TFailureScope() {
      if (!Done) Database.EndSession();
    }
  } failure{*this};

  WriteSessionConfig();
  CheckEngineResultFmt(KdbSetPasswordCallback(FSessionHandle, PasswordCallback), FSessionHandle,
                       "Connecting to database \"%s\"", {FLocation});
  PassFileDefaults();
  OpenDatabaseWithRetry(flags);
  // Besides checking the open database, this fills FSessionInfo, whose first two values
  // CreateDatabase passes on.
  CheckEngineResultFmt(KdbGetSessionInfo(FSessionHandle, FSessionInfo), FSessionHandle,
                       "Opening database \"%s\"", {FLocation});
  PassSessionOptions();
  CheckEngineResultFmt(KdbSetLogLevel(FSessionHandle, 0), FSessionHandle, "Opening database \"%s\"", {FLocation});
  const TKdbResult singleFile = KdbIsSingleFileDatabase(FSessionHandle);
  CheckEngineResultFmt(singleFile, FSessionHandle, "Opening database \"%s\"", {FLocation});
  // The stored field, not SetDatabaseType: that would close the connection.
  FDatabaseType = singleFile == 1 ? TKdbDatabaseType::dbtSingleFile : TKdbDatabaseType::dbtDirectory;
  failure.Done = true;
}

// Reads the whole record, changes a few entries and writes it back, so the others keep what the
// engine put there. It needs an open session.
void TKdbDatabase::WriteSessionConfig() {
  TKdbSessionConfig config;
  CheckEngineResultFmt(KdbGetSessionConfig(FSessionHandle, &config), FSessionHandle, "Connecting to database \"%s\"",
                       {FLocation});
  config.SetFirstKeptText("");
  // Longer texts are cut, not refused: of a directory with 130 characters the first 127 arrive.
  config.SetPrivateDir(std::string_view(FPrivateDir).substr(0, MaxPrivateDirLength));
  config.SetConnectionName(std::string_view(FConnectionName).substr(0, MaxConnectionNameLength));
  FConnectionId = config.ConnectionNo();
  CheckEngineResultFmt(KdbSetSessionConfig(FSessionHandle, &config), FSessionHandle, "Connecting to database \"%s\"",
                       {FLocation});
}

// When the engine finds no database and neither flag was requested, a second attempt asks for
// read-only and exclusive access together. If it succeeds, both properties stay true, so the next
// connect uses these flags at once. If it fails, its result is the one reported.
void TKdbDatabase::OpenDatabaseWithRetry(uint16_t Flags) {
  TKdbResult result = KdbOpenDatabase(FSessionHandle, FLocation.c_str(), u"", u"", DatabaseCacheSize, Flags);
  if (result == KdbErrNoDatabase && !FReadOnly && !FExclusive) {
    result = KdbOpenDatabase(FSessionHandle, FLocation.c_str(), u"", u"", DatabaseCacheSize,
                             uint16_t(Flags | KdbOpenDbReadOnly | KdbOpenDbExclusive));
    if (result == 0) {
      // The stored fields: the setters would close the connection.
      FReadOnly = true;
      FExclusive = true;
    }
  }
  if (result != 0) RaiseEngineErrorFmt(FSessionHandle, "Opening database \"%s\"", {FLocation}, result);
}

// Called while connecting and again by the setters when the connection is open, since it needs a
// session handle.
void TKdbDatabase::PassFileDefaults() {
  CheckEngineResultFmt(KdbSetFileDefaults(FSessionHandle, FIndexPageSize, FBlobBlockSize), FSessionHandle,
                       "Connecting to database \"%s\"", {FLocation});
}

void TKdbDatabase::PassSessionOptions() {
  CheckEngineResultFmt(KdbSetSessionOptions(FSessionHandle, FCaretSort, FCaseSensitive, FLockingTimeout),
                       FSessionHandle, "Connecting to database \"%s\"", {FLocation});
}

// Closing one dataset can make others close too, so the index is compared with the current count
// again before it is used. The session ends after the datasets, which still work in it while they
// close.
void TKdbDatabase::DoDisconnect() {
  // Closing a dataset unregisters it, so the list shrinks from its end.
  for (int32_t i = DataSetCount() - 1; i >= 0; --i)
    if (i < DataSetCount()) DataSets(i)->Close();
  EndSession();
  TCustomConnection::DoDisconnect();
}

// ---------------------------------------------------------------------------
// Databases and tables

void TKdbDatabase::CheckDisconnected(const char* Message) {
  if (Connected()) DatabaseError(Message);
}

// Works in a session of its own that the scope ends on success and on failure. The component is as
// disconnected afterwards as before, and using the new database takes a separate connect.
void TKdbDatabase::CreateDatabase() {
  CheckDisconnected(CannotChangeNameMsg);
  const TKdbResult session = OpenSession(FLocation);
  CheckEngineResultFmt(session, KdbFailedOpenSession, "Establishing session \"%s\"", {FLocation});
  FSessionHandle = TKdbSessionHandle(session);
  struct TSessionScope {
    TKdbDatabase& Database;
    ~TSessionScope() { Database.EndSession(); }
  } scope{*this};
  const TKdbResult created = KdbCreateDatabase(FSessionHandle, int16_t(FDatabaseType), FLocation.c_str(),
                                               FSessionInfo[0], FSessionInfo[1], u"");
  CheckEngineResultFmt(created, FSessionHandle, "Creating database \"%s\"", {FLocation});
}

// The handle is not returned: the table stays open in the session, where KdbFindTable finds it by
// name.
void TKdbDatabase::OpenTable(const std::string& TableName, const std::u16string& Password, bool Exclusive,
                             uint8_t Access, TKdbFlushMode FlushMode) {
  if (!Connected()) DatabaseError(DatabaseClosedMsg);
  const uint16_t mode = TableOpenMode(Exclusive, Access, FlushMode);
  const TKdbResult result = OpenTableWithLinks(AnsiToWide(TableName), Password, 0, mode);
  CheckEngineResultFmt(result, FSessionHandle, "Opening table \"%s\"", {TableName});
}

// For Access 3 with exclusive and secure flushing: 0xF8F0 becomes 0xF8F3, then 0xF9F3, then
// 0xFBF3. An exclusive database makes its tables exclusive whatever the caller passes, and
// tfmDefault takes over the database's flush mode.
uint16_t TKdbDatabase::TableOpenMode(bool Exclusive, uint8_t Access, TKdbFlushMode FlushMode) const {
  uint16_t mode = uint16_t(BaseTableOpenMode | (Access & TableAccessBits));
  if (Exclusive || FExclusive) mode |= TableExclusiveBit;
  if (FlushMode == TKdbFlushMode::tfmSecure ||
      (FlushMode == TKdbFlushMode::tfmDefault && FFlushMode == TKdbFlushMode::tfmSecure))
    mode |= TableSecureFlushBit;
  return mode;
}

// Returns the relation handle, or the engine's error code of zero or below without raising it;
// OpenTable turns that into an exception. A table already open in the session is used as it is,
// without applying Mode, but its linked tables are still looked at.
TKdbResult TKdbDatabase::OpenTableWithLinks(const std::u16string& TableName, const std::u16string& Password,
                                            uint8_t OpenOption, uint16_t Mode) {
  std::u16string key = Password;
  // Reads key by reference, so a password entered in the loop below is used by the next attempt.
  const auto open = [&] {
    return KdbCallWithCallbacks(
        [&] { return KdbOpenTable(FSessionHandle, TableName.c_str(), key.c_str(), Mode, 1, OpenOption); });
  };
  TKdbResult result = KdbFindTable(FSessionHandle, TableName.c_str());
  if (result <= 0) {
    for (;;) {
      result = open();
      // The engine has run out of handles. Closing the unused tables may free some, so there is
      // one more attempt, and its result stands whatever it is.
      if (result == KdbCursorNoHandle) {
        CloseTables();
        result = open();
        break;
      }
      if (result != KdbErrWrongPassword) break;
      // The handler starts with an empty key and has to set retry to be asked again. The
      // database's own event takes precedence over the default one; with neither, retry stays
      // false and the wrong-password result goes back to the caller.
      key.clear();
      bool retry = false;
      const std::string name = WideToAnsi(TableName);
      if (OnPassword) {
        OnPassword(this, name, key, retry);
      } else if (const TKdbPasswordEvent event = DefaultPasswordEvent()) {
        event(this, name, key, retry);
      }
      if (!retry) break;
    }
  }
  if (result <= 0) return result;
  // Passes on the key that worked, which may differ from the password given, so linked tables with
  // the same password open without asking.
  OpenLinkedTables(TKdbRelationHandle(result), TableName, key, OpenOption, Mode);
  return result;
}

// Works with OpenTableWithLinks in mutual recursion. Tables that link to each other do not loop
// forever: a table is already open when its links are followed, so KdbFindTable finds it. A linked
// table that fails to open does not make the outer call fail.
void TKdbDatabase::OpenLinkedTables(TKdbRelationHandle Relation, const std::u16string& TableName,
                                    const std::u16string& Key, uint8_t OpenOption, uint16_t Mode) {
  // The column definitions are read through a cursor. If none can be opened, the links are skipped
  // and the table itself stays open.
  const TKdbResult cursor = KdbOpenCursor(Relation, "CheckRelationOpen_Temp");
  if (cursor <= 0) return;
  TCursorScope scope(cursor);
  // Linked names are taken relative to the folder of the table: "data/Auftrag" with a link to
  // "Kunde" looks for "data/Kunde".
  const std::u16string folder = FolderOfTableName(TableName);
  const TKdbResult count = KdbGetFieldCount(TKdbCursorHandle(cursor));
  // Columns count from 1. A negative count, meaning an error, runs no round at all.
  for (int16_t field = 1; field <= count; ++field) {
    TKdbFieldSpec column;
    if (KdbGetFieldDef(TKdbCursorHandle(cursor), field, &column) < 0) continue;
    if (column.Type() != LinkColumnType && column.Type() != RelationColumnType) continue;
    const std::u16string path = folder + AnsiToWide(column.ExtraText());
    if (KdbFindTable(FSessionHandle, path.c_str()) <= 0) OpenTableWithLinks(path, Key, OpenOption, Mode);
  }
}

void TKdbDatabase::CloseUnusedTables() { CloseTables(); }

void TKdbDatabase::CloseTables() {
  if (!Connected()) DatabaseError(DatabaseClosedMsg);
  const TKdbResult result = KdbCloseUnusedTables(FSessionHandle);
  if (result < 0) RaiseEngineError(FSessionHandle, "Closing tables", result);
}

// Also works on a closed database by opening a session just for this call. DoConnect cleans up
// after its own failure, so the scope that ends the session is set up after it.
void TKdbDatabase::GetTableNames(TStringList& List) {
  TBusyScope busy(*this);
  const bool connectedHere = !Connected();
  if (connectedHere) DoConnect();
  struct TConnectScope {
    TKdbDatabase& Database;
    bool Active;
    ~TConnectScope() {
      if (Active) Database.EndSession();
    }
  } scope{*this, connectedHere};
  // The call without a buffer returns the length needed; the second call fills a buffer that has
  // one more byte for the terminator.
  const TKdbResult length = KdbGetTableNames(FSessionHandle, nullptr, 0);
  CheckEngineResultFmt(length, FSessionHandle, "Reading table names of \"%s\"", {FLocation});
  std::string names(size_t(length) + 1, '\0');
  const TKdbResult read = KdbGetTableNames(FSessionHandle, names.data(), length);
  CheckEngineResultFmt(read, FSessionHandle, "Reading table names of \"%s\"", {FLocation});
  // Cuts at the first null character. If there is none, find returns the largest size_t value and
  // min falls back to the length.
  names.resize(std::min(names.find('\0'), size_t(length)));
  // The engine separates names by semicolons, SetCommaText expects commas: "Kunde;Alles" becomes
  // "Kunde,Alles".
  std::replace(names.begin(), names.end(), ';', ',');
  List.SetCommaText(names);
}

// ---------------------------------------------------------------------------
// Properties

void TKdbDatabase::SetAutoDatabaseName(bool Value) {
  // Switching on needs a closed database and no second one under the same owner; an error leaves
  // the property unchanged. Switching off keeps the name last generated.
  if (Value == FAutoDatabaseName) return;
  if (Value) {
    CheckDisconnected(CannotChangeNameMsg);
    if (TComponent* owner = Owner())
      for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* other = owner->Components(i);
        if (other != this && dynamic_cast<TKdbDatabase*>(other))
          DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module");
      }
    ApplyAutoName();
  }
  FAutoDatabaseName = Value;
}

// Picks a number one above those of the other databases. With others at 0 and 2, the counter goes
// from 0 to 1 and then to 3, and "Db" becomes "Db_3".
void TKdbDatabase::ApplyAutoName() {
  FAutoNameCounter = 0;
  {
    // Keeps the list unchanged during the whole search. DatabaseAt takes the same lock again, so
    // the lock must allow the holding thread to enter twice.
    TDatabaseListLock lock;
    for (int32_t i = 0; const TKdbDatabase* other = DatabaseAt(i); ++i)
      if (other != this && other->FAutoNameCounter >= FAutoNameCounter)
        FAutoNameCounter = other->FAutoNameCounter + 1;
  }
  FDatabaseName = Format("%s_%d", {FDatabaseName, FAutoNameCounter});
  PassNameToOwnerDataSets();
}

void TKdbDatabase::SetDatabaseName(const std::string& Value) {
  CheckDisconnected(CannotChangeNameMsg);
  FDatabaseName = Value;
  // While the component loads, the stored name is taken as it is, without adding a number.
  if (FAutoDatabaseName && !(ComponentState() & csLoading)) ApplyAutoName();
}

void TKdbDatabase::SetLocation(const std::string& Value) {
  CheckDisconnected("Cannot change location while database is open");
  FLocation = Value;
}

void TKdbDatabase::SetPrivateDir(const std::string& Value) {
  CheckDisconnected("Cannot change private directory while database is open");
  FPrivateDir = Value;
}

// The value can only take effect on the next connect, so an open connection is closed first.
// Closing may release a temporary database; the scope keeps it alive until the field has been
// written.
void TKdbDatabase::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  TBusyScope busy(*this);
  Close();
  FExclusive = Value;
}

void TKdbDatabase::SetReadOnly(bool Value) {
  TBusyScope busy(*this);
  Close();
  FReadOnly = Value;
}

// An unchanged value keeps the connection open. DoConnect writes the field directly for this
// reason, because it learns the type when the session is already running.
void TKdbDatabase::SetDatabaseType(TKdbDatabaseType Value) {
  if (Value == FDatabaseType) return;
  TBusyScope busy(*this);
  Close();
  FDatabaseType = Value;
}

// Unlike the exclusive and read-only settings, this one may change while connected; the session is
// simply given the new defaults. When closed, the value waits for the next connect.
void TKdbDatabase::SetIndexPageSize(int32_t Value) {
  FIndexPageSize = Value;
  if (Connected()) PassFileDefaults();
}

void TKdbDatabase::SetBlobBlockSize(int32_t Value) {
  FBlobBlockSize = Value;
  if (Connected()) PassFileDefaults();
}

// Passed on together with the sort setting and the locking timeout, because the engine takes the
// three in one call.
void TKdbDatabase::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (Connected()) PassSessionOptions();
}

void TKdbDatabase::SetCaretSort(bool Value) {
  if (Value == FCaretSort) return;
  FCaretSort = Value;
  if (Connected()) PassSessionOptions();
}

// ---------------------------------------------------------------------------
// The list of databases

namespace {

// The list of databases never frees one: each database leaves it in its
// destructor.
class TDatabaseList : public TcvSynchronizedObjectList {
public:
  TDatabaseList() { SetOwnsObjects(false); }
};

}  // namespace

// Being local to the function, the list is created on first use, so a database constructed during
// static initialisation already finds it.
TcvSynchronizedObjectList& DatabaseList() {
  static TDatabaseList List;
  return List;
}

// A caller that walks the list and needs it unchanged between two steps holds one of these around
// the whole loop.
TDatabaseListLock::TDatabaseListLock() { DatabaseList().Acquire(); }
TDatabaseListLock::~TDatabaseListLock() { DatabaseList().Release(); }

// Checks the range under the lock and answers null outside it, which the loops over the list use
// as their end. The lock covers just this one access.
TKdbDatabase* DatabaseAt(int32_t Index) {
  TcvSynchronizedObjectList& list = DatabaseList();
  TDatabaseListLock lock;
  if (Index < 0 || Index >= list.GetCount()) return nullptr;
  return static_cast<TKdbDatabase*>(list.GetItem(Index));
}

TKdbDatabase* FindDatabase(const std::string& Name) {
  const int32_t index = IndexOfDatabaseName(Name, nullptr);
  return index < 0 ? nullptr : DatabaseAt(index);
}

// Returns the first match, ignoring case, or -1. Passing null for Except leaves no database out of
// the search.
int32_t IndexOfDatabaseName(const std::string& Name, const TKdbDatabase* Except) {
  for (int32_t i = 0; const TKdbDatabase* database = DatabaseAt(i); ++i)
    if (database != Except && SameText(database->DatabaseName(), Name)) return i;
  return -1;
}

}  // namespace KdbDataSet
