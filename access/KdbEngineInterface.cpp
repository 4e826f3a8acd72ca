/*
 * Provides the base of the flat call interface: it turns numeric handles into sessions, cursors
 * and statements, supplies error texts and string copies, and opens and closes sessions and
 * cursors. A call first asks for the kind of its handle, then forwards to the remote session or
 * runs the work on the local one through KdbRunLocal. Error texts and statements live in one state
 * object, while sessions and cursors have tables of their own. RegisterKdbAccess must run first,
 * since it fills the texts and empties the tables. Failures leave as negative codes.
 */
#include "access/KdbEngineInterface.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SessionList.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/KdbStatement.h"

namespace {

// Source texts are UTF-8 literals; FillErrorTexts converts them once into the Windows-1252 entries
// that callers receive.
struct TErrorTextSource {
  int16_t Code;
  const char* Text;  // UTF-8
};

// In the order the table is searched; code 1 is also the text of every
// code not in it.
constexpr TErrorTextSource ErrorTextSources[] = {
    {1, "Unbekannter Fehler"},
    {0, "Kein Fehler"},
    {-1, "Cannot open table"},
    {-2, "Zuwenig Speicher"},
    {-3, "Modul kann nicht geöffnet werden"},
    {-5, "Ungültiger Datensatz"},
    {-7, "Ungültiger Ausdruck"},
    {-10, "Unbekannte Tabellenspalte"},
    {-11, "Datensatz existiert nicht"},
    {-12, "Falsches Passwort"},
    {-14, "Tabelle kann nicht erzeugt werden"},
    {-15, "Ungültiger Zugriff"},
    {-16, "Der Index existiert nicht"},
    {-17, "Ungültiger Relation Handle"},
    {-18, "Ungültige Index Definition"},
    {-19, "Die Funktion kann in diesem Kontext nicht aufgerufen werden"},
    {-20, "Kann Datensatz nicht löschen"},
    {-21, "Restrukturierung der Tabelle fehlgeschlagen"},
    {-22, "Die Relation verfügt über keine RecordId Spalte"},
    {-23, "Spalte hat nicht den korrekten Datentyp"},
    {-25, "Kann Datensatz nicht in die Tabelle schreiben"},
    {-26, "Datensatz verstößt gegen Eindeutigkeits-Beschränkung"},
    {-27, "Der Index wird noch benutzt"},
    {-30, "Die Datenbank-Tabelle ist nur zum Lesen geöffnet"},
    {-31, "Auf die Tabelle kann im Moment nicht zugegriffen werden"},
    {-32, "Index nicht verfügbar"},
    {-33, "Datensatz ist Null"},
    {-38, "Der Datensatz wurde nicht geändert"},
    {-40, "Die Prozedur existiert nicht"},
    {-41, "Das Module existiert nicht"},
    {-42, "Die Prozedur existiert bereits"},
    {-43, "Der Bezeichner ist kein gültiger KestrelDB Bezeichner"},
    {-44, "Ungültige Suchbedingung"},
    {-45, "Die Relation ist bereits geöffnet"},
    {-46, "Fehler beim Ausführen des SQL-Befehls"},
    {-47, "Die Datenbank-Tabelle ist gesperrt"},
    {-48, "Index kann nicht gelöscht werden"},
    {-49, "Relation kann nicht geschlossen werden"},
    {-50, "Fehlerhafter Equate Join"},
    {-51, "Tabelle kann nicht gelöscht werden"},
    {-52, "Relationstabelle (*.rel) nicht gefunden"},
    {-53, "Sitzung konnte nicht angelegt werden"},
    {-54, "Datei existiert bereits, Verzeichnis nicht gefunden oder kein Schreibrecht"},
    {-55, "Ein Blob/Memo-Transfer läuft bereits"},
    {-56, "Kein aktiver Blob/Memo-Transfer"},
    {-57, "Datensatz ist nicht im Editiermodus"},
    {-58, "Datenbank nicht gefunden"},
    {-59, "Der SQL-Befehl hat einen Fehler in Zeile %d, Spalte %d"},
    {-60, "Das SQL-Kommando kann nicht ausgeführt werden"},
    {-61, "Fehler beim Kompilieren"},
    {-62, "Fehler beim Ausführen des Programms"},
    {-63, "Transaktion kann nicht gestartet oder beendet werden"},
    {-64, "SQL-Befehl konnte nicht vorbereitet werden"},
    {-100, "Fehler in KestrelDB Engine"},
    {-101, "Der Handle der Tabelle ist ungültig"},
    {-102,
     "In der Datenbank-Engine ist ein Fehler aufgetreten. Bitte sichern Sie ihre Arbeit und starten Sie die "
     "Anwendung neu"},
    {-104, "Der Statement-Handle ist ungültig"},
    {-105, "Der Sitzungs-Handle ist ungültig"},
    {-106, "Der Datenbank-Server ist nicht verfügbar"},
    {-107, "Diese Funktion wird vom Datenbank-Server nicht unterstüzt"},
    {-108, "Es ist ein Kommunikationsfehler mit dem Datenbank-Server aufgetreten"},
    {-201, "Fehler beim Lesen aus Tabelle"},
    {-203, "Unspezifizierter Fehler"},
    {-204, "Export fehlgeschlagen"},
    {-205, "Import fehlgeschlagen"},
};

struct TErrorText {
  int16_t Code;
  std::string Text;  // Windows-1252
};

// Statements owns its objects. The position in the vector is the handle minus 1, and a freed
// statement leaves an empty slot, so the handles of the others stay valid.
struct TInterfaceState {
  std::vector<TErrorText> ErrorTexts;
  std::vector<std::unique_ptr<TKdbStatement>> Statements;
};

// The state is built on first use, so it does not depend on the order in which static objects are
// initialized.
TInterfaceState& State() {
  static TInterfaceState state;
  return state;
}

void FillErrorTexts() {
  std::vector<TErrorText>& texts = State().ErrorTexts;
  // Emptied first, so registering again does not double the entries.
  texts.clear();
  for (const TErrorTextSource& source : ErrorTextSources) {
    std::string text = Utf8ToAnsi(source.Text);
    // The cut comes after the conversion to one byte per character, so it cannot split a
    // character.
    if (text.size() > 255) text.resize(255);
    texts.push_back({source.Code, std::move(text)});
  }
}

// Handles above this belong to a remote session, whose number stands above the low eight bits: 515
// >> 8 is session 2. Session numbers start at 1, so such a handle is at least 256 and cannot be
// mistaken for a local one.
constexpr int32_t MaxLocalHandle = 255;

bool IsSessionNo(int32_t Number) { return Number >= 1 && Number <= KdbMaxSessions; }

// Checks the range before asking the list, so any number from a caller may be passed; an unusable
// one gives null.
TKdbSession* SessionOf(int32_t Number) { return IsSessionNo(Number) ? GetSession(Number) : nullptr; }

// The result of an exception outside a session's frame: nothing records it.
TKdbResult ResultOf(std::exception_ptr Error) noexcept {
  try {
    std::rethrow_exception(Error);
  } catch (const EKdbEngine& e) {
    // Engine codes are positive and leave negated, so 12 becomes -12. A code of 0 or below is
    // replaced, because negating it would produce 0 or a positive number, which callers read as
    // success or a handle.
    return e.ErrorCode > 0 ? -e.ErrorCode : KdbErrException;
  } catch (...) {  // a call lets nothing escape
    return KdbErrException;
  }
}

// Frees the statements of a session.
void FreeStatementsOf(int32_t SessionNo) {
  // An empty slot reports session 0 and never matches. Freeing keeps the vector's size, so the
  // loop may free while it counts.
  for (int32_t handle = 1; handle <= int32_t(State().Statements.size()); ++handle)
    if (KdbStatementSessionNo(handle) == SessionNo) KdbFreeStatement(handle);
}

// Closes the local cursors of a session.
void CloseCursorsOf(int32_t SessionNo) {
  // The test for a local cursor comes first, since KdbCursorSessionNo merely shifts a handle above
  // 255 without checking it. Closing through KdbCloseCursor also removes temporary relations.
  for (int32_t handle = 1; handle <= KdbMaxCursorHandle; ++handle)
    if (KdbIsLocalCursor(handle) && KdbCursorSessionNo(handle) == SessionNo) KdbCloseCursor(int16_t(handle));
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

void RegisterKdbAccess() {
  RegisterKdbLanguageCore();
  RegisterKdbSql();
  // Cursors and statements of an earlier registration are dropped, so handles start afresh.
  ResetCursorTable();
  FillErrorTexts();
  State().Statements.clear();
}

void ResetKdbAccess() {
  // Statements and cursors refer to their sessions and have to go before the session list is
  // emptied. SQL and the language core follow in the reverse of the order in which they were
  // registered.
  State().Statements.clear();
  ResetCursorTable();
  ResetSessionList();
  ResetKdbSql();
  ResetKdbLanguageCore();
  State().ErrorTexts.clear();
}

// ---------------------------------------------------------------------------
// Calls without a handle

TKdbResult KdbGetDefaultTableLevel() { return 5; }

TKdbResult KdbGetEngineVersion() { return 7017; }

// Copies at most MaxLen bytes plus a terminator and succeeds for unknown codes too: -13 is not
// listed and gets the text of code 1. Placeholders such as %d are copied as they stand. Before
// RegisterKdbAccess the result is an empty text.
TKdbResult KdbGetErrorText(int16_t Code, char* Buffer, int16_t MaxLen) {
  const std::vector<TErrorText>& texts = State().ErrorTexts;
  std::string_view text;
  for (const TErrorText& entry : texts) {
    // Remembers the fallback on the way; a later exact match replaces it.
    if (entry.Code == 1 && text.empty()) text = entry.Text;
    if (entry.Code == Code) {
      text = entry.Text;
      break;
    }
  }
  KdbCopyText(Buffer, MaxLen, text);
  return KdbNoError;
}

// ---------------------------------------------------------------------------
// String helpers

const char* KdbStrToPChar(const std::string& S) { return S.c_str(); }

// The pointer belongs to S and is valid only while S exists unchanged.
const char16_t* KdbWideStrToPWideChar(const std::u16string& S) { return S.c_str(); }

void KdbStrPLCopy(char* Dest, const std::string& Source, int32_t MaxLen) { KdbCopyText(Dest, MaxLen, Source); }

void KdbWideStrPLCopy(char16_t* Dest, const std::u16string& Source, int32_t MaxLen) {
  KdbCopyWideText(Dest, MaxLen, Source);
}

// A null pointer counts as an empty text, which spares the callers a check of their own.
std::string KdbText(const char* Text) { return Text ? std::string(Text) : std::string(); }

std::u16string KdbWideText(const char16_t* Text) { return Text ? std::u16string(Text) : std::u16string(); }

// MaxLen does not include the terminator, so the buffer needs MaxLen + 1 bytes: \"abcd\" with
// MaxLen 3 writes 'a', 'b', 'c' and 0 and returns 3. A null buffer or a negative MaxLen writes
// nothing and returns 0.
int32_t KdbCopyText(char* Buffer, int32_t MaxLen, std::string_view Text) {
  if (!Buffer || MaxLen < 0) return 0;
  const size_t n = std::min(Text.size(), size_t(MaxLen));
  // An empty view may have a null data pointer, which must not reach memcpy.
  if (n > 0) std::memcpy(Buffer, Text.data(), n);
  Buffer[n] = 0;
  return int32_t(n);
}

// Follows the same rules as KdbCopyText, with MaxLen and the result counted in 16-bit units, not
// bytes.
int32_t KdbCopyWideText(char16_t* Buffer, int32_t MaxLen, std::u16string_view Text) {
  if (!Buffer || MaxLen < 0) return 0;
  const size_t n = std::min(Text.size(), size_t(MaxLen));
  if (n > 0) std::memcpy(Buffer, Text.data(), n * sizeof(char16_t));
  Buffer[n] = 0;
  return int32_t(n);
}

// ---------------------------------------------------------------------------
// Handles

int32_t KdbSessionHandleKind(int32_t Session) {
  TKdbSession* session = SessionOf(Session);
  if (!session) return KdbHandleInvalid;
  // Any session that is not local counts as remote. Whether it has been opened is not asked here.
  return dynamic_cast<TKdbLocalSession*>(session) ? KdbHandleLocal : KdbHandleRemote;
}

int32_t KdbRelationHandleKind(int32_t Relation) {
  if (Relation <= 0) return KdbHandleInvalid;
  TKdbSession* session = SessionOf(KdbRelationSessionNo(Relation));
  // A relation needs an open session, which KdbSessionHandleKind does not require.
  if (!session || !session->IsOpen()) return KdbHandleInvalid;
  auto* local = dynamic_cast<TKdbLocalSession*>(session);
  // For a remote relation only the session is checked; whether the table is open is left to the
  // remote call.
  if (!local) return KdbHandleRemote;
  const int32_t table = KdbRelationTableNo(Relation);
  if (table < 1 || table > KdbMaxTableNo) return KdbHandleInvalid;
  // The table number has passed the range check above before it is used to look up the relation.
  return local->IsRelationOpen(table) ? KdbHandleLocal : KdbHandleInvalid;
}

// Negative handles and 0 take the first branch and end as invalid. For a remote handle the result
// says that its session exists, not that the cursor does.
int32_t KdbCursorHandleKind(int32_t Cursor) {
  if (Cursor <= MaxLocalHandle) return KdbIsLocalCursor(Cursor) ? KdbHandleLocal : KdbHandleInvalid;
  return KdbRemoteSessionOf(Cursor >> 8) ? KdbHandleRemote : KdbHandleInvalid;
}

int32_t KdbStatementHandleKind(int32_t Statement) {
  if (Statement > MaxLocalHandle) return KdbRemoteSessionOf(Statement >> 8) ? KdbHandleRemote : KdbHandleInvalid;
  return KdbStatementAt(Statement) ? KdbHandleLocal : KdbHandleInvalid;
}

bool KdbIsLocalCursor(int32_t Cursor) {
  return Cursor >= 1 && Cursor <= MaxLocalHandle && IsValidCursorHandle(Cursor);
}

// Gives 0, which is no session number, for an unknown local cursor. A remote handle is only split,
// so its session may not exist.
int32_t KdbCursorSessionNo(int32_t Cursor) {
  if (Cursor > MaxLocalHandle) return Cursor >> 8;
  TKdbCursor* cursor = KdbLocalCursor(Cursor);
  return cursor ? cursor->Session().GetSessionNo() : 0;
}

int32_t KdbStatementSessionNo(int32_t Statement) {
  if (Statement > MaxLocalHandle) return Statement >> 8;
  TKdbStatement* statement = KdbStatementAt(Statement);
  // A statement without a session is treated like a missing one and gives 0.
  return statement && statement->GetSession() ? statement->GetSession()->GetSessionNo() : 0;
}

// Null for a number out of range, an empty slot or a session of the other kind, as a dynamic_cast
// of null gives null.
TKdbLocalSession* KdbLocalSessionOf(int32_t SessionNo) {
  return dynamic_cast<TKdbLocalSession*>(SessionOf(SessionNo));
}

TKdbRemoteSession* KdbRemoteSessionOf(int32_t SessionNo) {
  return dynamic_cast<TKdbRemoteSession*>(SessionOf(SessionNo));
}

TKdbLocalSession* KdbRelationLocalSession(int32_t Relation) {
  return Relation > 0 ? KdbLocalSessionOf(KdbRelationSessionNo(Relation)) : nullptr;
}

TKdbRemoteSession* KdbRelationRemoteSession(int32_t Relation) {
  return Relation > 0 ? KdbRemoteSessionOf(KdbRelationSessionNo(Relation)) : nullptr;
}

TKdbCursor* KdbLocalCursor(int32_t Cursor) { return KdbIsLocalCursor(Cursor) ? GetCursor(Cursor) : nullptr; }

TKdbLocalSession* KdbCursorLocalSession(int32_t Cursor) {
  TKdbCursor* cursor = KdbLocalCursor(Cursor);
  return cursor ? &cursor->Session() : nullptr;
}

TKdbRemoteSession* KdbCursorRemoteSession(int32_t Cursor) {
  return Cursor > MaxLocalHandle ? KdbRemoteSessionOf(Cursor >> 8) : nullptr;
}

TKdbRemoteSession* KdbStatementRemoteSession(int32_t Statement) {
  return Statement > MaxLocalHandle ? KdbRemoteSessionOf(Statement >> 8) : nullptr;
}

// ---------------------------------------------------------------------------
// Statements

TKdbStatement* KdbStatementAt(int32_t Statement) {
  const auto& statements = State().Statements;
  if (Statement < 1 || Statement > int32_t(statements.size())) return nullptr;
  return statements[size_t(Statement - 1)].get();
}

// Takes ownership of the statement and returns its handle, using the first free slot: with 1 and 2
// in use and 1 freed, the next statement gets 1. An old handle may therefore name a new statement
// later.
int32_t KdbAddStatement(TKdbStatement* Statement) {
  auto& statements = State().Statements;
  std::unique_ptr<TKdbStatement> owned(Statement);
  for (size_t i = 0; i < statements.size(); ++i) {
    if (statements[i]) continue;
    statements[i] = std::move(owned);
    return int32_t(i + 1);
  }
  // A 256th statement would get a handle that reads as a remote one, so the table ends at 255.
  if (statements.size() >= size_t(MaxLocalHandle)) {
    owned.release();  // stays with the caller
    return KdbCursorNoHandle;
  }
  statements.push_back(std::move(owned));
  return int32_t(statements.size());
}

bool KdbFreeStatement(int32_t Statement) {
  auto& statements = State().Statements;
  if (!KdbStatementAt(Statement)) return false;
  // Only the slot is emptied; erasing it would shift the handles of the statements behind it.
  statements[size_t(Statement - 1)].reset();
  return true;
}

// ---------------------------------------------------------------------------
// The entry frame

TKdbProgressEvent KdbProgressEventOf(TKdbProgressCallback Progress) {
  // A null callback gives an empty event, so there is no wrapper that would call through null.
  if (!Progress) return {};
  return [Progress](int32_t Done, int32_t Total) { return int32_t(Progress(Done, Total)); };
}

TKdbErrorReporter& KdbReporterOf(TKdbLocalSession& Session) { return Session.Services(); }

// ---------------------------------------------------------------------------
// Sessions and cursors

namespace {

// Kept per thread, so a failed open on one thread does not replace the reason another is about to
// read.
thread_local TKdbOpenFailure OpenFailure;

}  // namespace

const TKdbOpenFailure& KdbLastOpenFailure() { return OpenFailure; }

// Returns the new session's number, which is positive, or a negative code. The session enters the
// list before it is opened because Open needs its number, so a failure has to take it out again.
TKdbResult KdbOpenSession(const char* Location) {
  // Cleared at the start, so a reason from an earlier failure is not attributed to this call.
  OpenFailure = {};
  try {
    const std::string location = KdbText(Location);
    std::unique_ptr<TKdbSession> session;
    // An '@' in the location, as in \"Kunden@Srv1\", selects a server session; an empty or null
    // location gives a local one.
    if (location.find('@') != std::string::npos)
      session = std::make_unique<TKdbRemoteSession>(location);
    else
      session = std::make_unique<TKdbLocalSession>();
    const int32_t number = SessionList().Add(session);
    if (number < 0) return KdbErrNoSession;
    TKdbResult opened;
    // Caught here and not by the outer handler, so that an exception from Open takes the same path
    // as a negative result and the slot is freed.
    try {
      opened = GetSession(number)->Open(int16_t(number));
    } catch (...) {  // the slot is freed below
      opened = ResultOf(std::current_exception());
    }
    // The caller never learns the number of a session that did not open:
    // its reason stays behind for KdbFailedOpenSession.
    if (opened < 0) {
      // The text must be copied before Remove, which ends the session that holds it. Only a remote
      // session supplies one; a local failure leaves just its code.
      if (auto* remote = dynamic_cast<TKdbRemoteSession*>(GetSession(number)); remote && !remote->OpenFailure().empty())
        OpenFailure = {KdbErrorText, remote->OpenFailure()};
      SessionList().Remove(number);
      return opened;
    }
    return number;
  } catch (...) {  // a call lets nothing escape
    return ResultOf(std::current_exception());
  }
}

TKdbResult KdbCloseSession(TKdbSessionHandle Session) {
  try {
    const int32_t kind = KdbSessionHandleKind(Session);
    if (kind == KdbHandleInvalid) return KdbErrInvalidSession;
    TKdbResult result = KdbNoError;
    if (kind == KdbHandleRemote) {
      // The server's result is kept while the slot is freed below, so an error code from the
      // server does not leave the session in the list.
      result = KdbRemoteSessionOf(Session)->CloseSession(Session);
    } else {
      // Statements hold their session: they go before it.
      FreeStatementsOf(Session);
      CloseCursorsOf(Session);
    }
    SessionList().Remove(Session);
    return result;
  } catch (...) {  // a call lets nothing escape
    return ResultOf(std::current_exception());
  }
}

// Closes the database but leaves the session in the list, unlike KdbCloseSession. Local statements
// and cursors are ended first, as they work on tables of that database.
TKdbResult KdbCloseDatabase(TKdbSessionHandle Session) {
  const int32_t kind = KdbSessionHandleKind(Session);
  if (kind == KdbHandleInvalid) return KdbErrInvalidSession;
  if (kind == KdbHandleRemote) return KdbRemoteSessionOf(Session)->CloseDatabase(Session);
  TKdbLocalSession& session = *KdbLocalSessionOf(Session);
  return KdbRunLocal(session, [&] {
    FreeStatementsOf(Session);
    // Each cursor is closed through KdbCloseCursor, which enters KdbRunLocal again for the same
    // session; the frame must allow this nesting.
    CloseCursorsOf(Session);
    const TKdbResult closed = session.CloseDatabase();
    // Only failures are passed on; a positive result becomes KdbNoError.
    return closed < 0 ? closed : KdbNoError;
  });
}

TKdbResult KdbOpenCursor(TKdbRelationHandle Relation, const char* Name) {
  const int32_t kind = KdbRelationHandleKind(Relation);
  if (kind == KdbHandleInvalid) return KdbErrInvalidRelation;
  if (kind == KdbHandleRemote) return KdbRelationRemoteSession(Relation)->OpenCursor(Relation, Name);
  TKdbLocalSession& session = *KdbRelationLocalSession(Relation);
  // The handle is reduced to its table number within the session. A null name becomes an empty one
  // here, while the remote path receives the pointer as it is.
  return KdbRunLocal(session, [&] { return OpenCursor(session, int16_t(KdbRelationTableNo(Relation)), KdbText(Name)); });
}

TKdbResult KdbCloseCursor(TKdbCursorHandle Cursor) {
  const int32_t kind = KdbCursorHandleKind(Cursor);
  if (kind == KdbHandleInvalid) return KdbErrInvalidCursor;
  if (kind == KdbHandleRemote) return KdbCursorRemoteSession(Cursor)->CloseCursor(Cursor);
  // Cannot be null, as the kind check has just found a valid local cursor.
  TKdbCursor* cursor = KdbLocalCursor(Cursor);
  // Taken before the cursor is closed, since the session is still needed afterwards.
  TKdbLocalSession& session = cursor->Session();
  return KdbRunLocal(session, [&] {
    // A relation marked to be closed once unused goes with its last cursor.
    const bool temporary = session.IsTemporaryRelation(cursor->Handle());
    CloseCursor(Cursor);
    if (temporary) session.CloseUnusedRelations(true, false);
    return KdbNoError;
  });
}
