/*
 * Checks session and cursor calls, error texts and the statement list through their handles and
 * result codes, with googletest cases on a shared fixture that opens sessions on folders and adds
 * tables. A case builds from the outside in: a session first, then a table in it, then cursors on
 * the table's relation handle. It then closes one of these and looks at which handles have become
 * invalid and which still work. Many cases expect exact handle numbers, so they rely on starting
 * with empty session, cursor and statement lists and on the lowest free cursor slot being taken
 * first.
 */
#include "access/KdbCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/tests/support/AccessFixture.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbStatement.h"

namespace {

using KdbEngineInterfaceTest = AccessTest;

TEST_F(KdbEngineInterfaceTest, OpensCursorsOnATableAndClosesThemWithTheSession) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  const int16_t relation = AddTable(session, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
  ASSERT_GT(relation, 0);
  EXPECT_EQ(KdbRelationHandleKind(relation), KdbHandleLocal);
  const TKdbResult cursor = KdbOpenCursor(relation, "C");
  ASSERT_EQ(cursor, 1);
  // Cursor handle 1 carries no session number in its high byte, so the answer has to come from the
  // cursor in the slot.
  EXPECT_EQ(KdbCursorSessionNo(cursor), session);
  EXPECT_EQ(KdbCloseSession(session), 0);
  EXPECT_EQ(KdbCursorHandleKind(cursor), KdbHandleInvalid);
  // The caller may still hold the handle after its session went; using it must give an error code
  // and not reach the freed slot.
  EXPECT_EQ(KdbCloseCursor(int16_t(cursor)), KdbErrInvalidCursor);
}

// The code table of the interface with its texts (UTF-8), written from the
// list the callers show; codes outside it read as code 1.
TEST_F(KdbEngineInterfaceTest, EveryResultCodeHasItsTextAndOthersReadAsUnknown) {
  struct Case {
    int16_t Code;
    const char* Text;
  };
  // A code can have a constant and still have no text: -103 is KdbErrBufferTooSmall, yet it reads
  // as code 1. A new text needs its row here, and a code taken from the last group must move up.
  const Case cases[] = {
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
      {-102, "In der Datenbank-Engine ist ein Fehler aufgetreten. Bitte sichern Sie ihre Arbeit und starten Sie die "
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
      // Not in the table.
      {-103, "Unbekannter Fehler"},
      {-6, "Unbekannter Fehler"},
      {12345, "Unbekannter Fehler"},
      {-37, "Unbekannter Fehler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    char buffer[300];
    // The fill makes a missing end visible: the comparison below reads up to the first zero, which
    // only the call can have written. With MaxLen 255 at most 256 bytes are used, so the 300 are
    // enough.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(KdbGetErrorText(c.Code, buffer, 255), 0);
    // The call writes one byte per character in the ANSI code page, while the expected texts are
    // UTF-8; without the conversion every text with an umlaut would differ.
    EXPECT_EQ(AnsiToUtf8(buffer), c.Text);
  }
}

TEST_F(KdbEngineInterfaceTest, AnErrorTextIsCutToItsBufferAndEndsWithAZero) {
  struct Case {
    // Counts characters without the closing zero: 10 gives "Der Sitzun" and a zero, 11 bytes in
    // all.
    int16_t MaxLen;
    std::string Expected;  // "" with Written false: nothing written
    bool Written;
  };
  const Case cases[] = {
      {10, "Der Sitzun", true}, {0, "", true}, {-1, "", false}, {200, "Der Sitzungs-Handle ist ungültig", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxLen);
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(KdbGetErrorText(int16_t(KdbErrInvalidSession), buffer, c.MaxLen), 0);
    // A negative length leaves even the first byte alone, whereas 0 still writes the zero. The
    // result is 0 in both cases, so a caller cannot tell from it whether the buffer was filled.
    if (!c.Written) {
      EXPECT_EQ(buffer[0], 'x');
      continue;
    }
    // The length must be that of the ANSI text, since "ü" is two bytes in UTF-8 but one in the
    // buffer. The full text has 32 characters there, so the zero is expected at index 32 and not
    // at 33.
    const size_t length = Utf8ToAnsi(c.Expected).size();
    EXPECT_EQ(AnsiToUtf8(std::string(buffer, length)), c.Expected);
    EXPECT_EQ(buffer[length], 0);
    // The byte after the zero keeps its fill: the rest of the buffer is not padded.
    EXPECT_EQ(buffer[length + 1], 'x');
  }
}

// Both calls hand their value back as the result itself, so a positive number here is an answer
// and not an error code.
TEST_F(KdbEngineInterfaceTest, TheFrameAnswersItsLevelAndVersion) {
  EXPECT_EQ(KdbGetDefaultTableLevel(), 5);
  EXPECT_EQ(KdbGetEngineVersion(), 7017);
}

// Covers zero, negative numbers, free slots inside the local range (2 and 255) and the lowest
// 16-bit value, each while slot 1 is in use.
TEST_F(KdbEngineInterfaceTest, CursorCallsRefuseHandlesWithoutALocalCursor) {
  const int16_t first = OpenFolderSession("a");
  ASSERT_GT(first, 0);
  const int16_t relation = AddTable(first, "Kunde", 5, {{"Nr", ctLongInt}});
  ASSERT_GT(relation, 0);
  ASSERT_EQ(KdbOpenCursor(relation, "C"), 1);
  // 512 names session 2: first free, then a local one.
  for (const int16_t cursor : {int16_t(0), int16_t(-1), int16_t(2), int16_t(255), int16_t(512), int16_t(-32768)}) {
    SCOPED_TRACE(cursor);
    EXPECT_EQ(KdbCursorHandleKind(cursor), KdbHandleInvalid);
    EXPECT_EQ(KdbCloseCursor(cursor), KdbErrInvalidCursor);
  }
  ASSERT_EQ(OpenFolderSession("b"), 2);
  // Session 2 now exists but is local, and handles from 256 belong to remote sessions only. So 512
  // (2 * 256 + 0) and 513 stay invalid, although their high byte names an open session.
  EXPECT_EQ(KdbCloseCursor(512), KdbErrInvalidCursor);
  EXPECT_EQ(KdbCloseCursor(2 * 256 + 1), KdbErrInvalidCursor);
  // The refused calls must not have touched the one cursor that is open.
  EXPECT_EQ(KdbCursorHandleKind(1), KdbHandleLocal);
}

TEST_F(KdbEngineInterfaceTest, AHundredSessionsFitAndTheNextIsRefused) {
  for (int32_t n = 1; n <= KdbMaxSessions; ++n) ASSERT_EQ(KdbOpenSession(Folder().c_str()), n);
  EXPECT_EQ(KdbOpenSession(Folder().c_str()), KdbErrNoSession);
  // With all numbers taken, 42 becomes the only free one, so the next open has to return exactly
  // that. Session numbers are reused, and an old handle may later name a different session.
  EXPECT_EQ(KdbCloseSession(42), 0);
  EXPECT_EQ(KdbSessionHandleKind(42), KdbHandleInvalid);
  EXPECT_EQ(KdbOpenSession(Folder().c_str()), 42);
  EXPECT_EQ(KdbCloseSession(101), KdbErrInvalidSession);
}

TEST_F(KdbEngineInterfaceTest, ARemoteSessionThatCannotConnectLeavesItsSlotFree) {
  ASSERT_EQ(KdbOpenSession(Folder().c_str()), 1);
  // The "@" alone makes the location a remote one. The failure is returned in place of a handle,
  // and number 2, which the session would have had, must be free again.
  EXPECT_EQ(KdbOpenSession("Kunden@Srv1"), KdbErrServerUnavailable);
  EXPECT_EQ(KdbSessionHandleKind(2), KdbHandleInvalid);
  EXPECT_EQ(KdbOpenSession("Kunden"), 2);
  EXPECT_EQ(KdbSessionHandleKind(2), KdbHandleLocal);
}

// Two sessions with a table each.
class KdbTwoSessionsTest : public AccessTest {
protected:
  void SetUp() override {
    // The base set-up has to run first, as the sessions below are opened through it. A failed
    // ASSERT in here keeps the test body from running with bad handles.
    AccessTest::SetUp();
    FFirst = OpenFolderSession("a");
    FSecond = OpenFolderSession("b");
    ASSERT_GT(FFirst, 0);
    ASSERT_GT(FSecond, 0);
    FKunde = AddTable(FFirst, "Kunde", 5, {{"Nr", ctLongInt}});
    FArtikel = AddTable(FSecond, "Artikel", 5, {{"Nr", ctLongInt}});
    ASSERT_GT(FKunde, 0);
    ASSERT_GT(FArtikel, 0);
  }

  int16_t FFirst = 0;
  int16_t FSecond = 0;
  // Relation handles carry their session: table 1 of session 1 is 1, table 1 of session 2 is 257.
  int16_t FKunde = 0;
  int16_t FArtikel = 0;
};

// The cursors of the two sessions are interleaved in one shared table, so closing the first must
// pick out slots 1, 3 and 4 and leave slot 2 in place.
TEST_F(KdbTwoSessionsTest, ClosingASessionClosesOnlyItsOwnCursors) {
  ASSERT_EQ(KdbOpenCursor(FKunde, "A"), 1);
  ASSERT_EQ(KdbOpenCursor(FArtikel, "B"), 2);
  ASSERT_EQ(KdbOpenCursor(FKunde, "C"), 3);
  ASSERT_EQ(KdbOpenCursor(FKunde, "D"), 4);
  ASSERT_EQ(KdbCloseSession(FFirst), 0);
  for (const int16_t cursor : {1, 3, 4}) EXPECT_EQ(KdbCloseCursor(cursor), KdbErrInvalidCursor) << cursor;
  EXPECT_EQ(KdbCursorHandleKind(2), KdbHandleLocal);
  EXPECT_EQ(KdbCursorSessionNo(2), FSecond);
  // The freed slots are taken again from the lowest.
  EXPECT_EQ(KdbOpenCursor(FArtikel, "E"), 1);
  EXPECT_EQ(KdbOpenCursor(FArtikel, "F"), 3);
  // The relation handle died with its session, so it is refused although cursor slots are free.
  EXPECT_EQ(KdbOpenCursor(FKunde, "G"), KdbErrInvalidRelation);
}

TEST_F(KdbTwoSessionsTest, ClosingTheDatabaseClosesItsStatementsAndCursorsFirst) {
  ASSERT_EQ(KdbOpenCursor(FKunde, "A"), 1);
  ASSERT_EQ(KdbOpenCursor(FArtikel, "B"), 2);
  // The list takes over the object: closing the database frees it, so afterwards the test asks by
  // handle and keeps no pointer.
  const int32_t own = KdbAddStatement(new TKdbStatement(&Local(FFirst)));
  const int32_t other = KdbAddStatement(new TKdbStatement(&Local(FSecond)));
  ASSERT_EQ(own, 1);
  ASSERT_EQ(other, 2);
  EXPECT_EQ(KdbCloseDatabase(FFirst), 0);
  // The session object can still be asked because only its database was closed, unlike after
  // KdbCloseSession.
  EXPECT_FALSE(Local(FFirst).IsOpen());
  EXPECT_EQ(KdbStatementAt(own), nullptr);
  EXPECT_NE(KdbStatementAt(other), nullptr);
  EXPECT_EQ(KdbCloseCursor(1), KdbErrInvalidCursor);
  EXPECT_EQ(KdbRelationHandleKind(FKunde), KdbHandleInvalid);
  EXPECT_EQ(KdbCursorHandleKind(2), KdbHandleLocal);
  // The session stays, without a database.
  EXPECT_EQ(KdbSessionHandleKind(FFirst), KdbHandleLocal);
  EXPECT_EQ(KdbCloseDatabase(7), KdbErrInvalidSession);
}

TEST_F(KdbEngineInterfaceTest, TheCursorTableHolds255CursorsAndReusesAFreedHandle) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = AddTable(session, "Kunde", 5, {{"Nr", ctLongInt}});
  ASSERT_GT(relation, 0);
  // All cursors share one name and one relation; neither has to be unique, only the number of
  // slots limits them.
  for (int32_t n = 1; n <= 255; ++n) ASSERT_EQ(KdbOpenCursor(relation, "C"), n);
  EXPECT_EQ(KdbOpenCursor(relation, "C"), KdbCursorNoHandle);
  EXPECT_EQ(KdbCloseCursor(100), 0);
  EXPECT_EQ(KdbOpenCursor(relation, "C"), 100);
  EXPECT_EQ(KdbOpenCursor(relation, "C"), KdbCursorNoHandle);
}

TEST_F(KdbEngineInterfaceTest, ATemporaryRelationClosesWithItsLastCursor) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  Local(session).Services().SetPrivateDir(Folder());
  const int32_t table = Local(session).CreateTempTable("Zwischen", {MakeFieldSpec(0, "Nr", ctLongInt, 0)});
  ASSERT_GT(table, 0) << Message(session);
  // CreateTempTable answers a table number within the session, which the cursor calls do not take;
  // it has to be combined with the session number first.
  const int16_t temporary = int16_t(KdbMakeRelationHandle(session, table));
  const int16_t kept = AddTable(session, "Kunde", 5, {{"Nr", ctLongInt}});
  ASSERT_GT(kept, 0);
  const TKdbResult a = KdbOpenCursor(temporary, "A");
  const TKdbResult b = KdbOpenCursor(temporary, "B");
  const TKdbResult c = KdbOpenCursor(kept, "C");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  // The default accessor of the session does not count as a user.
  EXPECT_EQ(KdbCloseCursor(int16_t(a)), 0);
  // Cursor B still uses the relation, so closing A must not take it away.
  EXPECT_EQ(KdbRelationHandleKind(temporary), KdbHandleLocal);
  EXPECT_EQ(KdbCloseCursor(int16_t(b)), 0);
  EXPECT_EQ(KdbRelationHandleKind(temporary), KdbHandleInvalid);
  EXPECT_EQ(KdbOpenCursor(temporary, "D"), KdbErrInvalidRelation);
  // A relation not so marked stays open without cursors.
  EXPECT_EQ(KdbCloseCursor(int16_t(c)), 0);
  EXPECT_EQ(KdbRelationHandleKind(kept), KdbHandleLocal);
}

}  // namespace
