// The frame of the flat engine interface: handle kinds, result codes and
// their texts, the start-up of the interface, and the calls that open and
// close sessions and cursors.
//
// Every call takes handles and plain values and answers a TKdbResult; no
// exception leaves a call.  A local handle is served by the engine in this
// process, a remote one by the TKdbRemoteSession of its session number.
//
// Handles are 16-bit:
// - session: the number 1 to 100 in the session list;
// - relation: (session number - 1) * 256 + table number 1 to 254;
// - cursor: 1 to 255 local (slot of the cursor table), from 256 remote
//   (session number * 256 + the server's cursor);
// - statement: 1 to 255 local (index + 1 in the statement list), from 256
//   remote (session number in the high byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/KdbCursor.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbRelation.h"

class TKdbLocalSession;
class TKdbRemoteSession;
class TKdbStatement;

using TKdbSessionHandle = int16_t;
using TKdbRelationHandle = int16_t;
using TKdbCursorHandle = int16_t;
using TKdbStatementHandle = int16_t;

// Progress of a long call: the amount done and the total.  An answer of 1
// stops the calls that can stop.
using TKdbProgressCallback = int16_t (*)(int32_t Done, int32_t Total);
// The engine's progress event of a caller's callback, its answer handed
// on; none without one.
TKdbProgressEvent KdbProgressEventOf(TKdbProgressCallback Progress);

// ---------------------------------------------------------------------------
// Result codes.  The cursor names its own (engine/KdbCursor.h); these are
// the rest.

constexpr TKdbResult KdbErrUnknown = 1;
constexpr TKdbResult KdbNoError = 0;
constexpr TKdbResult KdbErrModule = -3;
constexpr TKdbResult KdbErrInvalidRecord = -5;
constexpr TKdbResult KdbErrWrongPassword = -12;
constexpr TKdbResult KdbErrCannotCreateTable = -14;
constexpr TKdbResult KdbErrInvalidRelation = -17;
constexpr TKdbResult KdbErrBadIndexDefinition = -18;
constexpr TKdbResult KdbErrNotInContext = -19;
constexpr TKdbResult KdbErrCannotRestructure = -21;
constexpr TKdbResult KdbErrNoRecordIdColumn = -22;
constexpr TKdbResult KdbErrColumnType = -23;
constexpr TKdbResult KdbErrNotUnique = -26;
constexpr TKdbResult KdbErrIndexInUse = -27;
constexpr TKdbResult KdbErrReadOnly = -30;
constexpr TKdbResult KdbErrIndexUnavailable = -32;
constexpr TKdbResult KdbErrRecordNull = -33;
constexpr TKdbResult KdbErrNotChanged = -38;
constexpr TKdbResult KdbErrNoProcedure = -40;
constexpr TKdbResult KdbErrNoModule = -41;
constexpr TKdbResult KdbErrProcedureExists = -42;
constexpr TKdbResult KdbErrBadIdentifier = -43;
constexpr TKdbResult KdbErrRelationOpen = -45;
constexpr TKdbResult KdbErrSqlFailed = -46;
constexpr TKdbResult KdbErrCannotDropIndex = -48;
constexpr TKdbResult KdbErrCannotCloseRelation = -49;
constexpr TKdbResult KdbErrBadLink = -50;
constexpr TKdbResult KdbErrCannotDropTable = -51;
constexpr TKdbResult KdbErrNoRelationTable = -52;
constexpr TKdbResult KdbErrNoSession = -53;
constexpr TKdbResult KdbErrCannotCreateDatabase = -54;
constexpr TKdbResult KdbErrTransferRunning = -55;
constexpr TKdbResult KdbErrNoTransfer = -56;
constexpr TKdbResult KdbErrNoDatabase = -58;
constexpr TKdbResult KdbErrSqlSyntax = -59;
constexpr TKdbResult KdbErrCompile = -61;
constexpr TKdbResult KdbErrRun = -62;
constexpr TKdbResult KdbErrTransaction = -63;
constexpr TKdbResult KdbErrSqlPrepare = -64;
// "Fehler in KestrelDB Engine": the session's last error says what.  The
// cursor names it for its blobs.
constexpr TKdbResult KdbErrEngine = KdbCursorBlobFailed;
constexpr TKdbResult KdbErrInvalidCursor = -101;
constexpr TKdbResult KdbErrException = -102;
constexpr TKdbResult KdbErrBufferTooSmall = -103;
constexpr TKdbResult KdbErrInvalidStatement = -104;
constexpr TKdbResult KdbErrInvalidSession = -105;
constexpr TKdbResult KdbErrServerUnavailable = -106;
constexpr TKdbResult KdbErrNotSupported = -107;
constexpr TKdbResult KdbErrCommunication = -108;
constexpr TKdbResult KdbErrExportFailed = -204;
constexpr TKdbResult KdbErrImportFailed = -205;

// What classifying a handle gives.
constexpr int32_t KdbHandleLocal = 1;
constexpr int32_t KdbHandleRemote = 2;
constexpr int32_t KdbHandleInvalid = -1;

// ---------------------------------------------------------------------------
// Start-up

// Registers the language core and SQL, clears the cursor table, fills the
// error-text table and makes the statement list.  Called once by the
// program's start-up.
void RegisterKdbAccess();
// Closes every session still open, frees the statement list, empties the
// cursor table and takes back what RegisterKdbAccess registered.  The
// program's shut-down calls it before static objects go; tests call it
// after each case.
void ResetKdbAccess();

// ---------------------------------------------------------------------------
// Calls without a handle

TKdbResult KdbGetDefaultTableLevel();
TKdbResult KdbGetEngineVersion();
// The text of Code (that of code 1 when the table does not hold it), at
// most MaxLen characters and a zero; 0.
TKdbResult KdbGetErrorText(int16_t Code, char* Buffer, int16_t MaxLen);

// ---------------------------------------------------------------------------
// String helpers of the callers

// The characters of S; an empty text for an empty string.  Lives as long
// as S.
const char* KdbStrToPChar(const std::string& S);
const char16_t* KdbWideStrToPWideChar(const std::u16string& S);
// At most MaxLen characters of Source into Dest, then a zero.
void KdbStrPLCopy(char* Dest, const std::string& Source, int32_t MaxLen);
void KdbWideStrPLCopy(char16_t* Dest, const std::u16string& Source, int32_t MaxLen);

// ---------------------------------------------------------------------------
// Texts in and out of the calls

// A caller's text; empty for nil.
std::string KdbText(const char* Text);
std::u16string KdbWideText(const char16_t* Text);
// Text into a caller's buffer of MaxLen characters and a zero: a negative
// MaxLen writes nothing, 0 only the zero, a longer text is cut.  The
// number of characters written.
int32_t KdbCopyText(char* Buffer, int32_t MaxLen, std::string_view Text);
int32_t KdbCopyWideText(char16_t* Buffer, int32_t MaxLen, std::u16string_view Text);

// ---------------------------------------------------------------------------
// Handles

// 1 local, 2 remote, -1 invalid.
int32_t KdbSessionHandleKind(int32_t Session);
int32_t KdbRelationHandleKind(int32_t Relation);
int32_t KdbCursorHandleKind(int32_t Cursor);
int32_t KdbStatementHandleKind(int32_t Statement);
bool KdbIsLocalCursor(int32_t Cursor);
// The session number of a cursor or statement handle; 0 when it has none.
int32_t KdbCursorSessionNo(int32_t Cursor);
int32_t KdbStatementSessionNo(int32_t Statement);

// The parts of a relation handle and the handle of a session's table.
inline int32_t KdbRelationSessionNo(int32_t Relation) { return (Relation >> 8) + 1; }
inline int32_t KdbRelationTableNo(int32_t Relation) { return Relation & 0xFF; }
inline int32_t KdbMakeRelationHandle(int32_t SessionNo, int32_t TableNo) { return (SessionNo - 1) * 256 + TableNo; }

// The session of a number as a local or a remote one; nil when it is not
// of that kind.
TKdbLocalSession* KdbLocalSessionOf(int32_t SessionNo);
TKdbRemoteSession* KdbRemoteSessionOf(int32_t SessionNo);
// The objects behind handles already classified.
TKdbLocalSession* KdbRelationLocalSession(int32_t Relation);
TKdbRemoteSession* KdbRelationRemoteSession(int32_t Relation);
TKdbCursor* KdbLocalCursor(int32_t Cursor);
TKdbLocalSession* KdbCursorLocalSession(int32_t Cursor);
TKdbRemoteSession* KdbCursorRemoteSession(int32_t Cursor);
TKdbRemoteSession* KdbStatementRemoteSession(int32_t Statement);

// ---------------------------------------------------------------------------
// The statement list: local statements, handle h at index h - 1.

// The statement of a local handle; nil when there is none.
TKdbStatement* KdbStatementAt(int32_t Statement);
// Stores Statement in the list (for the statement calls): its handle, or
// -2 when the list has 255 entries in use.
int32_t KdbAddStatement(TKdbStatement* Statement);
// Frees the statement of a local handle and empties its entry; false when
// there is none.
bool KdbFreeStatement(int32_t Statement);

// ---------------------------------------------------------------------------
// The entry frame of a local call

// What a local session reports its errors to (its services object).
TKdbErrorReporter& KdbReporterOf(TKdbLocalSession& Session);

// Runs Operation (returning TKdbResult) for Session so that no exception
// leaves it: an engine error n gives -n (recorded in the session's error
// state), any other exception engine message 123 and -102.
template <class TOperation>
TKdbResult KdbRunLocal(TKdbLocalSession& Session, TOperation&& Operation) noexcept {
  const TKdbResult result = RunKdbEntryPoint(KdbReporterOf(Session), std::forward<TOperation>(Operation));
  return result == -KdbErrorException ? KdbErrException : result;
}

// ---------------------------------------------------------------------------
// Sessions and cursors

// A session for Location: remote when it holds "@" (database "@" server),
// else local.  Its handle, -53 when the list is full, or the failure of
// its opening (the slot is free again; KdbGetLastError of
// KdbFailedOpenSession gives the reason).
TKdbResult KdbOpenSession(const char* Location);
// The session handle that names, to KdbGetLastError, the last session this
// thread could not open (the caller never learns its number); -105 as any
// unknown session when the last open did not fail or left no reason.
constexpr TKdbSessionHandle KdbFailedOpenSession = -1;
// The engine message number and detail of the last KdbOpenSession of this
// thread when it failed; number 0 when it did not fail or left no reason.
struct TKdbOpenFailure {
  int32_t Code = 0;
  std::string Detail;  // Windows-1252
};
const TKdbOpenFailure& KdbLastOpenFailure();
// Closes the session's cursors (a remote session sends its close request)
// and removes it: 0, the server's answer, or -105.
TKdbResult KdbCloseSession(TKdbSessionHandle Session);
// Closes the session's statements, its cursors, then its database: 0.
TKdbResult KdbCloseDatabase(TKdbSessionHandle Session);
// A cursor named Name on the relation: its handle, -2 when every slot is
// taken, -17 for an invalid relation.
TKdbResult KdbOpenCursor(TKdbRelationHandle Relation, const char* Name);
// Closes the cursor; a relation marked to be closed once unused goes with
// its last cursor.  0, or -101.
TKdbResult KdbCloseCursor(TKdbCursorHandle Cursor);
