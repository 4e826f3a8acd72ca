// The engine services of one session: its last error, its log file, the
// language driver that orders texts, its stack, sorter and language objects,
// the file systems of its open database and its options.  The same unit
// holds the handle sets and handle lists of table numbers and the key-part
// lists of key definitions that the whole engine passes around.
//
// A local session creates one TKdbServices under its session number and
// frees it when it closes.  The object has no lock of its own: it is used
// by the thread that works on the session.
//
// The language objects (variables, external calls, coder, solver) belong to
// the language core, a higher layer; they are made through the factory it
// registers at start-up (LanguageServices.h).  Without one, asking for them
// fails with engine error KdbErrorNotSupported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Collation.h"
#include "foundation/KdbError.h"
#include "platform/os/Files.h"

class TKdbStack;
class TKdbSorter;
class TcvFileSystem;
class TcvOSFileSystem;
class TKdbLanguageDriver;
class IKdbVariablesServices;
class IKdbExternalCallsServices;
class IKdbCoderServices;
class IKdbSolverServices;

// ---------------------------------------------------------------------------
// Handle sets and handle lists

// A set of the table numbers 0 to 255: bit n in byte n div 8, lowest bit
// first.  Members 1 to 254 are table handles of a session.
using TKdbByteSet = std::array<uint8_t, 32>;
// At most 254 table handles, ended by a negative entry when shorter.
using TKdbNumberList = std::array<int16_t, 254>;

// Members outside 0 to 255 are ignored by every operation.
void ByteSetInclude(TKdbByteSet& Set, int32_t Member);
TKdbByteSet ByteSetWith(const TKdbByteSet& Set, int32_t Member);
// Set := Set + Other.
void ByteSetAdd(TKdbByteSet& Set, const TKdbByteSet& Other);
TKdbByteSet ByteSetUnion(const TKdbByteSet& A, const TKdbByteSet& B);
// Set := Set - Other.
void ByteSetRemove(TKdbByteSet& Set, const TKdbByteSet& Other);
void ByteSetExclude(TKdbByteSet& Set, int32_t Member);
bool ByteSetContains(const TKdbByteSet& Set, int32_t Member);
TKdbByteSet ByteSetOf(int32_t Member);
void ByteSetClear(TKdbByteSet& Set);
// Members 1 to 254.
void ByteSetFill(TKdbByteSet& Set);
// [1..254] - Set.
TKdbByteSet ByteSetComplement(const TKdbByteSet& Set);
bool ByteSetIsEmpty(const TKdbByteSet& Set);
bool ByteSetEquals(const TKdbByteSet& A, const TKdbByteSet& B);
// The members 1 to 254 in ascending order, ended by -1 when fewer than 254.
void ByteSetToList(const TKdbByteSet& Set, TKdbNumberList& List);
// The position 0 to 253 of Value before the first negative entry; -1 when
// absent.
int32_t NumberListIndexOf(const TKdbNumberList& List, int32_t Value);
// The first entry before the first negative one that is in Set (entries 0
// are skipped); 0 when none is.
int32_t NumberListFirstIn(const TKdbNumberList& List, const TKdbByteSet& Set);

// ---------------------------------------------------------------------------
// Key-part lists
//
// A key part is 5 bytes, little-endian: int16 column word (bit 15
// descending, bit 14 a program variable, 0 ends the list), int16 size, byte
// type.  The short list of 10 parts is the key definition of record ids,
// foreign keys, links and cursor orders; the long one of 256 parts the
// index definition.

constexpr int32_t KdbKeyPartSize = 5;
constexpr int32_t KdbShortKeyParts = 10;
constexpr int32_t KdbLongKeyParts = 256;
using TKdbKeyPartList = std::array<uint8_t, KdbShortKeyParts * KdbKeyPartSize>;
using TKdbKeyPartArray = std::array<uint8_t, KdbLongKeyParts * KdbKeyPartSize>;

void ClearKeyPartList(TKdbKeyPartList& List);
void ClearKeyPartArray(TKdbKeyPartArray& Parts);
// Long := the 10 parts of Short followed by zeroed parts.
void ExpandKeyPartList(TKdbKeyPartArray& Long, const TKdbKeyPartList& Short);

// ---------------------------------------------------------------------------
// The services object

// The name lookup and global id of the owning session.
using TKdbFindRelationNoCallback = std::function<int32_t(const std::string& Name)>;
using TKdbGlobalRelationIdCallback = std::function<int32_t(int32_t Handle)>;
// Asked for a table password: the session number, the table name and a
// 512-byte buffer for a zero-ended UTF-16 password; non-zero gives up.
using TKdbPasswordCallback = int32_t (*)(int16_t SessionNo, const char* TableName, void* Buffer);

class TKdbServices : public TObject, public TKdbErrorReporter {
public:
  // Creates the stack, the sorter on it and, when a language core is
  // registered, the variables and the external calls.
  explicit TKdbServices(int16_t SessionNo);
  // Closes the log, frees the language objects, the directory file system,
  // the sorter and the stack.  The database and path file systems are the
  // page manager's and are only let go.
  ~TKdbServices() override;
  TKdbServices(const TKdbServices&) = delete;
  TKdbServices& operator=(const TKdbServices&) = delete;

  int16_t SessionNo() const { return FSessionNo; }

  // --- Errors ---------------------------------------------------------------
  // Records engine error Code with the argument of its message and logs it
  // at level 2, except: 9999 (reported already) changes nothing; 19 (record
  // not found) is recorded but not logged.  A code outside the message
  // table is recorded as 52 ("Unbekannter Fehler: %s") with the code in its
  // argument, so it can never read as success.
  void SetError(int32_t Code, const std::string& Arg);
  // The entry points' report (TKdbErrorReporter): the description converted
  // to single-byte text.
  void SetError(int32_t Code, const std::u16string& Description) override;
  // The entry points' report of an SQL syntax error: SetErrorAt, forced.
  void SetErrorAt(int32_t Code, const std::u16string& Description, const std::string& Statement,
                  int32_t Position) override;
  // Records an error found at Pos of the text Source: the error as SetError
  // unless one is recorded already (Force overrides); the first positioned
  // error keeps its source unless forced; tabs of Source become blanks.
  // Passes the code to the solver's error report when a solver exists.
  void SetErrorAt(int32_t Code, const std::string& Arg, bool Force, const std::string& Source, int32_t Pos);
  // The message of the last error with its argument; empty when none.
  std::string GetErrorMessage() const;
  void ClearError();
  uint8_t ErrorState() const { return FErrorState; }
  // The last error's code, negated (0 when none).
  int16_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorArg() const { return FErrorArg; }
  const std::string& ErrorSource() const { return FErrorSource; }
  int32_t ErrorPos() const { return FErrorPos; }

  // --- Log ------------------------------------------------------------------
  // PrivateDir := Dir with a trailing delimiter; an empty Dir takes the
  // system's temporary folder.
  void SetPrivateDir(const std::string& Dir);
  const std::string& PrivateDir() const { return FPrivateDir; }
  // Opens (rotating five generations), changes or closes the log.  0, or
  // -KdbErrorWriteFile with that error recorded when the log file cannot be
  // created.
  TKdbResult SetLogLevel(int32_t Level);
  int16_t LogLevel() const { return FLogLevel; }
  // Writes a line when the log is open and Level <= LogLevel.
  void Log(int32_t Level, const std::string& Category, const std::string& Text);
  // The file name of log generation N (1 to 5) in PrivateDir.
  std::string LogFileName(int32_t N) const;

  // --- Language driver and collation --------------------------------------
  // The folder of the driver libraries; empty means the program's folder.
  void SetDriverDir(const std::string& Dir) { FDriverDir = Dir; }
  const std::string& DriverDir() const { return FDriverDir; }
  // 0, or -KdbErrorDriverNotFound (missing, old or not a driver),
  // -KdbErrorDriverInUse (another driver in use), -KdbErrorDriverNotSupported
  // (refused by the system); the caller reports the error.
  TKdbResult SetLanguageDriver(const std::string& Name);
  // As SetLanguageDriver without keeping anything.
  TKdbResult TestLanguageDriver(const std::string& Name);
  void UnloadLanguageDriver();
  const std::string& DriverName() const { return FDriverName; }
  bool HasLanguageDriver() const { return FDriver != nullptr; }
  TKdbCollateFlags CollateFlags() const { return FCollateFlags; }
  void SetCollateFlags(TKdbCollateFlags Flags) { FCollateFlags = Flags; }
  // Negative, zero or positive: through the driver (with Flags and 3) when
  // one is loaded, else the built-in collation with all of Flags.
  int32_t CollateShort(std::string_view S1, std::string_view S2, TKdbCollateFlags Flags) const;
  int32_t CollateBuf(const char* S1, const char* S2, TKdbCollateFlags Flags, int32_t Len2, int32_t Len1) const;
  int32_t CollateBufW(const char16_t* S1, const char16_t* S2, TKdbCollateFlags Flags, int32_t Len2,
                      int32_t Len1) const;
  int32_t CollateWideStr(std::u16string_view S1, std::u16string_view S2, TKdbCollateFlags Flags) const;
  // Count characters #127 (none for a Count below 1): sorts above all texts.
  std::string MakeHighString(int32_t Count) const;
  std::u16string MakeHighWideString(int32_t Count) const;

  // --- Language objects -----------------------------------------------------
  // The session's variables and external calls, made through the registered
  // language core when they do not exist yet; raise EKdbEngine
  // KdbErrorNotSupported without one.
  IKdbVariablesServices& Variables();
  IKdbExternalCallsServices& ExternalCalls();
  // Makes the coder and the solver (when a database opens); raises
  // EKdbEngine KdbErrorNotSupported without a registered language core.
  void CreateCoderAndSolver();
  // Frees the solver, then the coder.
  void FreeCoderAndSolver();
  // Null while no database is open.
  IKdbCoderServices* Coder() const { return FCoder.get(); }
  IKdbSolverServices* Solver() const { return FSolver.get(); }
  TKdbStack& Stack() { return *FStack; }
  TKdbSorter& Sorter() { return *FSorter; }

  // --- State and file systems ---------------------------------------------
  uint8_t GetTransactionState() const { return FTransactionState; }
  void SetTransactionState(uint8_t State) { FTransactionState = State; }
  uint8_t DatabaseKind() const { return FDatabaseKind; }
  void SetDatabaseKind(uint8_t Kind) { FDatabaseKind = Kind; }
  // Set while a database is open; not owned.
  TcvFileSystem* DatabaseFileSystem() const { return FDatabaseFileSystem; }
  void SetDatabaseFileSystem(TcvFileSystem* FS) { FDatabaseFileSystem = FS; }
  TcvOSFileSystem* DirFileSystem() const { return FDirFileSystem.get(); }
  // Owned; replaces (and frees) the previous one.
  void SetDirFileSystem(std::unique_ptr<TcvOSFileSystem> FS);
  TcvFileSystem* PathFileSystem() const { return FPathFileSystem; }
  void SetPathFileSystem(TcvFileSystem* FS) { FPathFileSystem = FS; }
  // PathFileSystem for a name in Directory (when Directory without its
  // trailing delimiter is not empty), else DatabaseFileSystem.
  TcvFileSystem* GetFileSystem(const std::string& Directory) const;

  // --- Callbacks of the owning session --------------------------------------
  void SetFindRelationNoCallback(TKdbFindRelationNoCallback Callback) { FFindRelationNo = std::move(Callback); }
  void SetGlobalRelationIdCallback(TKdbGlobalRelationIdCallback Callback) {
    FGlobalRelationId = std::move(Callback);
  }
  // The session's answers; EcvPreconditionFailed when it installed none.
  int32_t FindRelationNo(const std::string& Name) const;
  int32_t GetGlobalRelationId(int32_t Handle) const;
  TKdbPasswordCallback PasswordCallback() const { return FPasswordCallback; }
  void SetPasswordCallback(TKdbPasswordCallback Callback) { FPasswordCallback = Callback; }

  // --- Options ----------------------------------------------------------------
  bool CaseSensitiveNames() const { return FCaseSensitiveNames; }
  void SetCaseSensitiveNames(bool Value) { FCaseSensitiveNames = Value; }
  bool SwapCaretParts() const { return FSwapCaretParts; }
  void SetSwapCaretParts(bool Value) { FSwapCaretParts = Value; }
  char DecimalSeparator() const { return FDecimalSeparator; }
  void SetDecimalSeparator(char Value) { FDecimalSeparator = Value; }
  int32_t ConnectionId() const { return FConnectionId; }
  void SetConnectionId(int32_t Value) { FConnectionId = Value; }
  const std::string& ConnectionName() const { return FConnectionName; }
  void SetConnectionName(const std::string& Value) { FConnectionName = Value; }
  // The two kept texts of the session configuration: stored for the
  // caller, not used by the engine.
  const std::string& FirstKeptText() const { return FFirstKeptText; }
  void SetFirstKeptText(const std::string& Value) { FFirstKeptText = Value; }
  const std::string& SecondKeptText() const { return FSecondKeptText; }
  void SetSecondKeptText(const std::string& Value) { FSecondKeptText = Value; }
  bool RecordsReadable() const { return FRecordsReadable; }
  void SetRecordsReadable(bool Value) { FRecordsReadable = Value; }
  bool LooseColumnNames() const { return FLooseColumnNames; }
  void SetLooseColumnNames(bool Value) { FLooseColumnNames = Value; }
  int32_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(int32_t Value) { FLockWaitTime = Value; }
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value) { FBlobBlockSize = Value; }
  int32_t IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(int32_t Value) { FIndexPageSize = Value; }

private:
  TKdbResult LoadDriver(const std::string& Name, bool Keep);
  void CreateLanguageObjects();
  void OpenLog(int32_t Level);
  void WriteLogLine(const std::string& Line);
  void CloseLogFile();

  int16_t FSessionNo;
  bool FCaseSensitiveNames = false;
  bool FSwapCaretParts = false;
  char FDecimalSeparator = ',';
  std::string FPrivateDir;
  int32_t FConnectionId = 0;
  std::string FConnectionName;
  std::string FFirstKeptText;
  std::string FSecondKeptText;
  uint8_t FTransactionState = 0;
  std::unique_ptr<TKdbStack> FStack;
  std::unique_ptr<TKdbSorter> FSorter;
  std::unique_ptr<IKdbVariablesServices> FVariables;
  std::unique_ptr<IKdbCoderServices> FCoder;
  std::unique_ptr<IKdbSolverServices> FSolver;
  std::unique_ptr<IKdbExternalCallsServices> FExternalCalls;
  uint8_t FDatabaseKind = 0;
  TcvFileSystem* FDatabaseFileSystem = nullptr;
  std::unique_ptr<TcvOSFileSystem> FDirFileSystem;
  TcvFileSystem* FPathFileSystem = nullptr;
  std::string FDriverDir;
  std::string FDriverName = "*";
  std::unique_ptr<TKdbLanguageDriver> FDriver;
  TKdbCollateFlags FCollateFlags = 1;
  uint8_t FErrorState = 0;
  int16_t FErrorCode = 0;
  std::string FErrorArg;
  std::string FErrorSource;
  int32_t FErrorPos = 0;
  bool FRecordsReadable = true;
  bool FLooseColumnNames = false;
  int32_t FLockWaitTime = 0;
  TFileHandle FLogFile = InvalidFileHandle;
  int64_t FLogPosition = 0;
  int16_t FLogLevel = 0;
  TKdbFindRelationNoCallback FFindRelationNo;
  TKdbGlobalRelationIdCallback FGlobalRelationId;
  TKdbPasswordCallback FPasswordCallback = nullptr;
  int32_t FBlobBlockSize = 512;
  int32_t FIndexPageSize = 4096;
};
