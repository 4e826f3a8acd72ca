// The database component and the process-wide list of databases with the
// engine callbacks that walk it.
//
// A TKdbDatabase owns one engine session: connecting opens the session on
// its Location (a folder, a single-file database, or "database@server"),
// hands the session its settings and the password callback and opens the
// database.  Datasets name a database by DatabaseName; a dataset on a bare
// location makes a temporary database that frees itself once its last
// dataset has let go of it.
//
// Every database is in DatabaseList from the end of its constructor to the
// start of its destructor.  The engine reaches the components only through
// plain functions (PasswordCallback, ProgressCallback) that find their
// component through that list or through the thread's progress dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "access/KdbEngineInterface.h"
#include "foundation/KdbServices.h"
#include "platform/data/Connection.h"

class TcvSynchronizedObjectList;
class TStringList;

namespace KdbDataSet {

class TKdbDataSet;

// Asked for the key of a protected table: a handler writes Key and sets
// Retry to have the open tried again with it.
using TKdbPasswordEvent =
    std::function<void(TObject* Sender, const std::string& TableName, std::u16string& Key, bool& Retry)>;
// Progress of a long engine operation in percent; setting Stop ends it.
using TKdbProgressEvent = std::function<void(TObject* Sender, uint8_t PercentDone, bool& Stop)>;

enum class TKdbDatabaseType : uint8_t { dbtDirectory, dbtSingleFile };
enum class TKdbFlushMode : uint8_t { tfmDefault, tfmSecure, tfmFast };

class TKdbDatabase : public TCustomConnection {
public:
  explicit TKdbDatabase(TComponent* AOwner = nullptr);
  // Closes an open connection and leaves DatabaseList.
  ~TKdbDatabase() override;

  // Connects or disconnects with the Before/After events.  A temporary
  // database that lost its last dataset during the call frees itself when
  // the call has ended.
  void SetConnected(bool Value) override;
  // A database read with AutoDatabaseName passes its name to the owner's
  // datasets.
  void Loaded() override;
  // An empty DatabaseName takes the component's new name.
  void SetName(const std::string& NewName) override;
  void RegisterClient(TObject* Client, TConnectChangeEvent Event = nullptr) override;
  // A temporary database frees itself when its last dataset has gone.
  void UnRegisterClient(TObject* Client) override;

  // Creates a new, empty database of DatabaseType at Location; the session
  // it needs is closed again, also when creating fails.
  void CreateDatabase();
  // Makes sure the table is open in the session; raises on failure.
  void OpenTable(const std::string& TableName, const std::u16string& Password, bool Exclusive, uint8_t Access,
                 TKdbFlushMode FlushMode);
  // Opens the table (asking OnPassword, or the default password event,
  // after each wrong key) and then the tables its Link and Relation columns
  // name.  The relation handle, or the negative result of the open.
  TKdbResult OpenTableWithLinks(const std::u16string& TableName, const std::u16string& Password, uint8_t OpenOption,
                                uint16_t Mode);
  // The relation open flags for a table of this database.
  uint16_t TableOpenMode(bool Exclusive, uint8_t Access, TKdbFlushMode FlushMode) const;
  // Closes every table of the session that no cursor uses (CloseTables).
  void CloseUnusedTables();
  void CloseTables();
  // The database's table names; connects for the call when needed.
  void GetTableNames(TStringList& List);
  // Hands a record-moved report of the engine to the first registered
  // dataset on Cursor.
  void RecordMovedTo(TKdbCursorHandle Cursor, int32_t NewRecNo, int32_t OldRecNo);

  // A database that a dataset made for itself.
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Temporary() const { return FTemporary; }

  // --- Published properties ---
  bool AutoDatabaseName() const { return FAutoDatabaseName; }
  void SetAutoDatabaseName(bool Value);
  const std::string& DatabaseName() const { return FDatabaseName; }
  // Refused while connected.
  void SetDatabaseName(const std::string& Value);
  const std::string& Location() const { return FLocation; }
  void SetLocation(const std::string& Value);
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  // A change closes an open connection first.
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  // Every write closes an open connection first, even one that keeps the
  // value.
  void SetReadOnly(bool Value);
  TKdbDatabaseType DatabaseType() const { return FDatabaseType; }
  // A change closes an open connection first.
  void SetDatabaseType(TKdbDatabaseType Value);
  TKdbFlushMode FlushMode() const { return FFlushMode; }
  void SetFlushMode(TKdbFlushMode Value) { FFlushMode = Value; }
  int32_t IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(int32_t Value);
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value);
  TKdbPasswordEvent OnPassword;

  // --- Public state ---
  // The open session, 0 while disconnected.
  TKdbSessionHandle SessionHandle() const { return FSessionHandle; }
  // At most 40 characters reach the engine.
  const std::string& ConnectionName() const { return FConnectionName; }
  void SetConnectionName(const std::string& Value) { FConnectionName = Value; }
  // The number the engine gave the connection at the last connect.
  int32_t ConnectionId() const { return FConnectionId; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  bool CaretSort() const { return FCaretSort; }
  void SetCaretSort(bool Value);
  int32_t LockingTimeout() const { return FLockingTimeout; }
  void SetLockingTimeout(int32_t Value) { FLockingTimeout = Value; }
  // The counter that AutoDatabaseName appends.
  int32_t AutoNameCounter() const { return FAutoNameCounter; }

protected:
  // Opens the engine session for Location: its handle or the failure.
  // Tests put a session double in here.
  virtual TKdbResult OpenSession(const std::string& Location);
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return FSessionHandle > 0; }

private:
  // Marks a call of this database during which it must not free itself;
  // the outermost one frees a temporary database that became unused.
  class TBusyScope {
  public:
    explicit TBusyScope(TKdbDatabase& Database) : FDatabase(Database) { ++FDatabase.FBusy; }
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

  private:
    TKdbDatabase& FDatabase;
  };

  // Closes the session's database and the session; SessionHandle 0.
  void EndSession() noexcept;
  void OpenDatabaseWithRetry(uint16_t Flags);
  void OpenLinkedTables(TKdbRelationHandle Relation, const std::u16string& TableName, const std::u16string& Key,
                        uint8_t OpenOption, uint16_t Mode);
  void WriteSessionConfig();
  void PassFileDefaults();
  void PassSessionOptions();
  void ApplyAutoName();
  void PassNameToOwnerDataSets();
  void CheckDisconnected(const char* Message);

  bool FAutoDatabaseName = false;
  std::string FDatabaseName;
  std::string FLocation;
  std::string FPrivateDir;
  bool FExclusive = false;
  bool FReadOnly = false;
  TKdbDatabaseType FDatabaseType = TKdbDatabaseType::dbtDirectory;
  TKdbFlushMode FFlushMode = TKdbFlushMode::tfmDefault;
  int32_t FIndexPageSize = 4096;
  int32_t FBlobBlockSize = 512;
  TKdbSessionHandle FSessionHandle = 0;
  std::string FConnectionName;
  int32_t FConnectionId = 0;
  bool FCaseSensitive = false;
  bool FCaretSort = false;
  int32_t FLockingTimeout = 20000;
  int16_t FSessionInfo[2] = {0, 0};  // catalog flag and encryption kind
  bool FTemporary = false;
  int32_t FAutoNameCounter = 0;
  int32_t FBusy = 0;           // depth of TBusyScope
  bool FFreeWhenDone = false;  // temporary and unused: free at the end of the call
};

// ---------------------------------------------------------------------------
// The list of databases and the look-ups

// Every TKdbDatabase in existence, in the order they were made; the list
// does not own them.
TcvSynchronizedObjectList& DatabaseList();
// The first database whose DatabaseName equals Name ignoring case; nil
// when none.
TKdbDatabase* FindDatabase(const std::string& Name);
// The index of the first database other than Except whose DatabaseName
// equals Name ignoring case; -1 when none.
int32_t IndexOfDatabaseName(const std::string& Name, const TKdbDatabase* Except);
// The database at Index of DatabaseList; nil outside the list.
TKdbDatabase* DatabaseAt(int32_t Index);
// Holds the lock of DatabaseList for a walk over it.
class TDatabaseListLock {
public:
  TDatabaseListLock();
  ~TDatabaseListLock();
  TDatabaseListLock(const TDatabaseListLock&) = delete;
  TDatabaseListLock& operator=(const TDatabaseListLock&) = delete;
};

// ---------------------------------------------------------------------------
// The engine's callbacks

// The password event asked when a database has no OnPassword handler;
// an empty event clears it.
void SetDefaultPasswordEvent(TKdbPasswordEvent Event);
TKdbPasswordEvent DefaultPasswordEvent();
// The dataset whose OnProgress hears ProgressCallback on this thread; nil
// clears it.
void SetProgressDataSet(TKdbDataSet* DataSet);
TKdbDataSet* ProgressDataSet();

// The engine asks for the key of TableName in session Session: 0 with the
// key (at most 80 characters) in KeyBuffer, 1 when there is none.  An
// exception of a handler is kept for the component's call and answers 1.
int32_t PasswordCallback(int16_t Session, const char* TableName, void* KeyBuffer);
// Progress of a long call of the thread's progress dataset: 1 stops the
// operation, 0 goes on.  An exception of the handler is kept for the
// component's call and answers 1.
int16_t ProgressCallback(int32_t Done, int32_t Total);

}  // namespace KdbDataSet
