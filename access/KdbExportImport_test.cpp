/*
 * Runs the calls that export a cursor's records to delimited text, dBase, KestrelDB and XML files
 * and import them again, and checks result codes, file bytes and table contents. One fixture opens
 * a session with a small customer table, fills it through the table's accessor and opens the
 * cursors that the calls work on; a second fixture adds one front for the formats and reads
 * exported files back. Stops are driven through a progress callback with two file-wide variables,
 * which have to be reset before a test counts calls. Several tests compare the target folder
 * before and after a stopped or killed export, since the old file must stay until the new one is
 * complete.
 */
#include "access/KdbExportImport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <filesystem>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbExtKdb.h"
#include "access/KdbExtTable.h"
#include "access/KdbRemoteSession.h"
#include "access/KdbSessionCalls.h"
#include "access/tests/support/ExtTableRows.h"
#include "access/tests/support/FileBytes.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SessionList.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"

namespace {

// What the progress callback heard, and the call (from 1) that answers 1.
std::vector<std::pair<int32_t, int32_t>> ProgressHeard;
// Zero never stops a run: Listen adds its entry before it compares, so the size it compares is at
// least 1.
size_t StopAtCall = 0;

// Answers 1 exactly when the number of calls heard reaches StopAtCall. The count runs on from one
// export to the next until ProgressHeard is cleared, so a test that means the third call of a
// particular run has to clear it first.
int16_t Listen(int32_t Done, int32_t Total) {
  ProgressHeard.emplace_back(Done, Total);
  return ProgressHeard.size() == StopAtCall ? 1 : 0;
}

// Gives each test its own session and a fresh table Kunde with the index NrIdx on Nr. The helpers
// take relation handles, not table numbers, so they work as well on tables that a test adds or
// opens again.
class ExportImportTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    // The callback's variables are file-wide and outlive a test, so they are reset here; otherwise
    // the calls of an earlier test would shift the call at which Listen stops.
    ProgressHeard.clear();
    StopAtCall = 0;
    FSession = OpenFolderSession();
    FKunde = AddTable(FSession, "Kunde", 5,
                      {{"Nr", ctLongInt, 0, KdbColNullable},
                       {"Name", ctString, 20, KdbColNullable},
                       {"Ort", ctString, 20, KdbColNullable},
                       {"Notiz", ctMemo, 0, KdbColNullable}});
    ASSERT_GT(FKunde, 0);
    // The update and delete modes of the import look records up through the cursor's index, so the
    // tests for them need this one on Nr.
    ASSERT_EQ(KdbCreateIndex(FKunde, "NrIdx", "Nr", 0, 0, nullptr), 0) << Message(FSession);
  }

  // Takes the table number out of the relation handle and asks the local session for that table's
  // accessor. The result is dereferenced unchecked, so the table must be open in FSession.
  TKdbAccessor& Accessor(int16_t Relation) {
    return *Local(FSession).GetAccessor(KdbRelationTableNo(Relation));
  }

  // Adds one record for each inner list, with the values given in column order. A list may be
  // shorter than the table: {"1", "A"} sets Nr and Name only. An ASSERT here leaves only this
  // helper, so the calling test goes on after a failure.
  void AddRows(int16_t Relation, const std::vector<std::vector<std::string>>& Rows) {
    TKdbAccessor& accessor = Accessor(Relation);
    for (const auto& row : Rows) {
      ASSERT_EQ(accessor.NewRecord(), 0) << Message(FSession);
      // An empty value leaves the column as the new record has it.
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].empty()) {
          // Accessor columns count from 1, the row's values from 0. The literals in this file are
          // UTF-8, while the accessor takes ANSI text.
          ASSERT_GE(accessor.SetFieldAsString(int32_t(i + 1), Utf8ToAnsi(row[i]), false), 0);
        }
      ASSERT_EQ(accessor.Post(), 0) << Message(FSession);
    }
  }

  // Sets the columns of a new record each: a text, or no value for
  // nullopt; an empty text is stored as an empty text.
  void AddValues(int16_t Relation, const std::vector<std::vector<std::optional<std::string>>>& Rows) {
    TKdbAccessor& accessor = Accessor(Relation);
    for (const auto& row : Rows) {
      ASSERT_EQ(accessor.NewRecord(), 0) << Message(FSession);
      for (size_t i = 0; i < row.size(); ++i) {
        // A null variant is what stores "no value"; an empty string given to SetFieldAsString
        // would store an empty text in a string column, and the round-trip tests depend on that
        // difference.
        TKdbVariant none;
        KdbVarSetNull(none);
        const TKdbResult set = row[i] ? accessor.SetFieldAsString(int32_t(i + 1), Utf8ToAnsi(*row[i]), false)
                                      : accessor.SetFieldAsVariant(int32_t(i + 1), none);
        ASSERT_GE(set, 0) << Message(FSession);
      }
      ASSERT_EQ(accessor.Post(), 0) << Message(FSession);
    }
  }

  // Every record of the table in record order, its columns joined by "|";
  // with MarkNull a column without value written "-".
  std::vector<std::string> Rows(int16_t Relation, bool MarkNull = false) {
    // Moves the table's accessor from First to the end, so its position and access path are
    // changed afterwards. A Kunde record with only Nr 1 and Name A comes out as "1|A||", one
    // separator between each pair of columns even where they are empty.
    TKdbAccessor& accessor = Accessor(Relation);
    // Record order is set explicitly, so that the expected lists do not depend on an index that
    // may have been used on the table before.
    accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    std::vector<std::string> rows;
    const int32_t columns = Local(FSession).GetRelation(KdbRelationTableNo(Relation))->GetColumnCount();
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string row;
      for (int32_t column = 1; column <= columns; ++column) {
        std::string text;
        // A result of 0 is taken as "no value here", which is what MarkNull writes as "-"; an
        // empty text gives another result and stays empty between its separators.
        const TKdbResult read = accessor.GetFieldAsString(column, text);
        row += (column > 1 ? "|" : "") + (MarkNull && read == 0 ? std::string("-") : AnsiToUtf8(text));
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> NullRows(int16_t Relation) { return Rows(Relation, true); }

  // Opens a cursor on the relation and sets its index; with the empty default the import modes
  // find no record by key. The checks are EXPECT and not ASSERT because ASSERT cannot be used in a
  // function that returns a value.
  int16_t Cursor(int16_t Relation, const char* Index = "") {
    const TKdbResult cursor = KdbOpenCursor(Relation, "Test");
    EXPECT_GT(cursor, 0);
    EXPECT_EQ(KdbSetIndex(int16_t(cursor), Index, 0), 0);
    return int16_t(cursor);
  }

  // The summary the last failed driver left as the error's source text.
  std::string Summary() {
    // The buffer is zeroed and one element longer than the length passed, so the text ends in a
    // zero whatever is written into the 255 before it.
    char16_t buffer[256] = {};
    KdbGetErrorSource(FSession, buffer, 255);
    return WideToUtf8(buffer);
  }

  // The path of Name in the test folder. An empty Name gives the folder itself, which the tests
  // use to list what an export left there.
  std::string File(const std::string& Name) { return FDir / Name; }

  int16_t FSession = 0;
  // The handle that AddTable gave for Kunde. A test that closes the table and opens it with other
  // rights has to go on with a new handle made from the new table number.
  int16_t FKunde = 0;
};

// A column list has one entry for each table column, in table order. In an export the entry is the
// column's place in the output, in an import the file column that fills it; 0, or a list that ends
// early, leaves the column out. This one takes all columns of Kunde in their own order.
const TColumnList AllFour{1, 2, 3, 4};

// The names row does not count as a record: the file has one line and the result is still 0. The
// name is passed without an extension and the file appears as leer.txt.
TEST_F(ExportImportTest, AnExportOfAnEmptyCursorWritesTheNamesRowAndGivesZero) {
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportText(cursor, File("leer").c_str(), '"', ';', 1, KdbCharSetAnsi, AllFour, "", Listen), 0);
  EXPECT_EQ(ReadFileBytes(File("leer.txt")), "\"Nr\";\"Name\";\"Ort\";\"Notiz\"\r\n");
  ASSERT_FALSE(ProgressHeard.empty());
  // The callback is called even when there is nothing to export, first with 0 done of 0.
  EXPECT_EQ(ProgressHeard.front(), std::make_pair(0, 0));
}

// Quotes surround values, but an empty value is written with nothing at all, so the second line
// ends in a bare separator. In the second export {2, 0, 1} puts Nr in second place, drops Name and
// puts Ort first, which gives "Bonn,1". The non-ASCII letters are single ANSI bytes in the file.
TEST_F(ExportImportTest, EveryColumnOfTheMapIsExportedTheFirstToo) {
  AddRows(FKunde, {{"1", "Meier", "Bonn", "erste Zeile"}, {"22", "Öztürk", "Köln", ""}});
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportText(cursor, File("k.txt").c_str(), '"', ';', 0, KdbCharSetAnsi, AllFour, "", nullptr), 2);
  EXPECT_EQ(ReadFileBytes(File("k.txt")), "\"1\";\"Meier\";\"Bonn\";\"erste Zeile\"\r\n\"22\";\"\xD6zt\xFCrk\";\"K\xF6ln\";\r\n");
  // A map that leaves the second column out and puts the third first.
  EXPECT_EQ(KdbExportText(cursor, File("m.txt").c_str(), 0, ',', 0, KdbCharSetAnsi, {2, 0, 1}, "", nullptr), 2);
  EXPECT_EQ(ReadFileBytes(File("m.txt")), "Bonn,1\r\nK\xF6ln,22\r\n");
}

// A stopped export returns 0, the same as an export without records; only the session's last
// error, KdbErrorCancelled, tells the two apart. The file that stood there before must keep its
// bytes, whether the stop came at the first call or later.
TEST_F(ExportImportTest, AProgressAnswerOfOneStopsAndLeavesTheOldFile) {
  AddRows(FKunde, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
  WriteFileBytes(File("p.txt"), "alt\r\n");
  for (const size_t stopAt : {size_t(1), size_t(3)}) {
    SCOPED_TRACE(stopAt);
    // Without this the calls of the first run would still be counted, and the stop at 3 would not
    // come at the third call of its own run.
    ProgressHeard.clear();
    StopAtCall = stopAt;
    const int16_t cursor = Cursor(FKunde);
    EXPECT_EQ(KdbExportText(cursor, File("p.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1}, "", Listen), 0);
    int16_t number = 0;
    char text[256] = {};
    KdbGetLastError(FSession, &number, text, 255);
    EXPECT_EQ(number, KdbErrorCancelled);
    EXPECT_EQ(ReadFileBytes(File("p.txt")), "alt\r\n");
    // The stop must not leave the cancel flag set in the session, which goes on to serve the next
    // run.
    EXPECT_FALSE(Local(FSession).CancelFlag());
    KdbCloseCursor(cursor);
  }
  // Nothing is left beside it; a run to the end replaces it.
  StopAtCall = 0;
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportText(cursor, File("p.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1}, "", Listen), 5);
  EXPECT_EQ(ReadFileBytes(File("p.txt")), "1\r\n2\r\n3\r\n4\r\n5\r\n");
  KdbCloseCursor(cursor);
  // Exports in progress are written beside the target under a name that contains "~kdb", so a name
  // of that kind found here would be a leftover.
  for (const auto& entry : std::filesystem::directory_iterator(File("")))
    EXPECT_EQ(entry.path().filename().string().find("~kdb"), std::string::npos) << entry.path();
}

// The files of the table Name in the test folder, with their bytes, and
// whether anything is left beside them.
std::map<std::string, std::string> TableFiles(const std::string& Folder, const std::string& Name) {
  // Picks the files whose name begins with Name, which is what rfind from position 0 tests, and
  // also those with a "~" anywhere, since the working files of a table export begin with "~" and
  // not with the table's name. Two such maps are equal only if the names and the bytes agree, so
  // comparing them also shows leftovers.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Name, 0) == 0 || name.find('~') != std::string::npos) files[name] = ReadFileBytes(entry.path());
  }
  return files;
}

TEST_F(ExportImportTest, AKestrelDBExportReplacesTheOldTableOnlyAfterTheLastRow) {
  TKdbLocalSession& session = Local(FSession);
  AddRows(FKunde, {{"1", "Meier"}, {"2", "Huber"}, {"3", "Wolf"}});
  int16_t cursor = Cursor(FKunde);
  ASSERT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, "", nullptr), 3) << Message(FSession);
  KdbCloseCursor(cursor);
  const auto old = TableFiles(File(""), "Alt");
  ASSERT_TRUE(old.count("Alt.dat"));
  // The fourth record makes a new export differ from the old one, so that an unchanged Alt proves
  // that nothing was replaced.
  AddRows(FKunde, {{"4", "Lang"}});

  // A stop at the first or a later row, and a failing filter.
  for (const size_t stopAt : {size_t(1), size_t(3), size_t(0)}) {
    SCOPED_TRACE(stopAt);
    StopAtCall = stopAt;
    cursor = Cursor(FKunde);
    // The case with stopAt 0 ends by an error instead of a stop: the condition reads a table other
    // than the cursor's, which the export refuses, and Listen never answers 1 there.
    const std::string filter = stopAt == 0 ? "$Stadt.Name = 'Bonn'" : "";
    EXPECT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, filter.c_str(), Listen),
              stopAt == 0 ? KdbErrExportFailed : 0);
    KdbCloseCursor(cursor);
    EXPECT_EQ(TableFiles(File(""), "Alt"), old);
  }

  // A run to the end puts the new table in the old one's place.
  StopAtCall = 0;
  cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, "", nullptr), 4) << Message(FSession);
  KdbCloseCursor(cursor);
  for (const auto& [name, bytes] : TableFiles(File(""), "Alt")) EXPECT_EQ(name.find('~'), std::string::npos) << name;
  // Opens the exported file as a table of the same session. Rows expects a relation handle, so one
  // is made from the session and the new table number.
  const int32_t copy = session.OpenTable(File("Alt.dat"), u"", KdbOpenEverything, false, false, false);
  ASSERT_GT(copy, 0) << Message(FSession);
  EXPECT_EQ(Rows(int16_t(KdbMakeRelationHandle(FSession, copy))),
            (std::vector<std::string>{"1|Meier||", "2|Huber||", "3|Wolf||", "4|Lang||"}));
}

// The filter sees the cursor's own columns by name. Of the three records two have Bonn as Ort, so
// the result is 2 and the file has just these, in record order.
TEST_F(ExportImportTest, TheFilterChoosesTheRowsAndMayReadOnlyTheCursorsTable) {
  AddRows(FKunde, {{"1", "A", "Bonn"}, {"2", "B", "Köln"}, {"3", "C", "Bonn"}});
  const int16_t other = AddTable(FSession, "Stadt", 5, {{"Name", ctString, 20, KdbColNullable}});
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportText(cursor, File("f.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1, 2}, "$Ort = 'Bonn'", nullptr),
            2);
  EXPECT_EQ(ReadFileBytes(File("f.txt")), "1;A\r\n3;C\r\n");
  // An empty filter holds for every record.
  EXPECT_EQ(KdbExportText(cursor, File("g.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1}, "", nullptr), 3);

  ASSERT_GT(other, 0);
  // Stadt exists and is open in the same session, so the refusal is about reading another table at
  // all and not about an unknown name. The error text quotes the condition, and the summary
  // reports 0 exported records.
  EXPECT_EQ(KdbExportText(cursor, File("h.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1}, "$Stadt.Name = 'Bonn'",
                          nullptr),
            KdbErrExportFailed);
  int16_t number = 0;
  char text[256] = {};
  KdbGetLastError(FSession, &number, text, 255);
  EXPECT_EQ(number, KdbErrorInvalidCondition);
  EXPECT_NE(std::string(text).find("$Stadt.Name = 'Bonn'"), std::string::npos) << text;
  EXPECT_EQ(Summary(), "Erfolgreich exportiert: 0");
}

TEST_F(ExportImportTest, AnImportIntoAReadOnlyTableGivesMinus30) {
  WriteFileBytes(File("r.txt"), "1;A\r\n");
  TKdbLocalSession& session = Local(FSession);
  // The table is closed first so that it can be opened again with fewer rights; the handle FKunde
  // is not used for the cursor after that.
  ASSERT_EQ(session.CloseRelation(KdbRelationTableNo(FKunde), false, true), 0);
  const int32_t table = session.OpenTable("Kunde", u"", 0xFEF0, false, false, true);
  ASSERT_GT(table, 0);
  const int16_t cursor = Cursor(int16_t(KdbMakeRelationHandle(FSession, table)));
  // Starts at a value that is no count, so the check for 0 further down shows that the import
  // itself wrote it.
  int32_t failures = -1;
  EXPECT_EQ(KdbImportText(cursor, File("r.txt").c_str(), KdbImportAppend, 0, ';', 0, KdbCharSetAnsi, {1, 2}, "", 0,
                          0, nullptr, &failures),
            KdbErrReadOnly);
  int16_t number = 0;
  KdbGetLastError(FSession, &number, nullptr, 0);
  EXPECT_EQ(number, KdbErrorNoPermission);
  EXPECT_EQ(failures, 0);
}

// The second line has "x" for the integer column Nr. The import ends there: the record of line one
// stays, the one of line three is never added, and failures is 1. The summary names the file with
// its extension, the number of records imported before and the refused value.
TEST_F(ExportImportTest, AValueTheColumnRefusesStopsTheImportThere) {
  WriteFileBytes(File("bad.txt"), "1;A\r\nx;B\r\n3;C\r\n");
  const int16_t cursor = Cursor(FKunde);
  int32_t failures = 0;
  EXPECT_EQ(KdbImportText(cursor, File("bad").c_str(), KdbImportAppend, 0, ';', 0, KdbCharSetAnsi, {1, 2}, "", 0, 0,
                          nullptr, &failures),
            KdbErrImportFailed);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(Rows(FKunde), (std::vector<std::string>{"1|A||"}));
  const std::string summary = Summary();
  EXPECT_NE(summary.find(File("bad.txt")), std::string::npos) << summary;
  EXPECT_NE(summary.find("Erfolgreich importiert: 1, Feld: x"), std::string::npos) << summary;
}

// The records 1 to 4 meet a file with the keys 3, 4 and 5, so every mode sees keys that exist and
// one that does not. The list {1, 2} fills only Nr and Name; updated records therefore keep their
// Ort and Notiz, while added ones have none.
TEST_F(ExportImportTest, TheFiveImportModesOnAFourRowTable) {
  WriteFileBytes(File("drei.txt"), "3;neu3\r\n4;neu4\r\n5;neu5\r\n");
  WriteFileBytes(File("leer.txt"), "");
  struct Case {
    const char* Name;
    uint8_t Mode;
    const char* Index;
    const char* File;
    TKdbResult Result;
    std::vector<std::string> Rows;
  };
  const std::vector<std::string> before{"1|alt1|O1|N1", "2|alt2|O2|N2", "3|alt3|O3|N3", "4|alt4|O4|N4"};
  // Update changes 3 and 4 and passes over 5, which gives 2 without counting a failure; without an
  // index it finds nothing and gives 0. Append or update also adds 5 and gives 3. Copy empties the
  // table first, even when the file has no line. Delete removes 3 and 4 and ignores 5.
  const Case cases[] = {
      {"append", KdbImportAppend, "", "drei.txt", 3,
       {"1|alt1|O1|N1", "2|alt2|O2|N2", "3|alt3|O3|N3", "4|alt4|O4|N4", "3|neu3||", "4|neu4||", "5|neu5||"}},
      {"update", KdbImportUpdate, "NrIdx", "drei.txt", 2,
       {"1|alt1|O1|N1", "2|alt2|O2|N2", "3|neu3|O3|N3", "4|neu4|O4|N4"}},
      {"update in record order", KdbImportUpdate, "", "drei.txt", 0, before},
      {"append or update", KdbImportAppendUpdate, "NrIdx", "drei.txt", 3,
       {"1|alt1|O1|N1", "2|alt2|O2|N2", "3|neu3|O3|N3", "4|neu4|O4|N4", "5|neu5||"}},
      {"copy", KdbImportCopy, "", "drei.txt", 3, {"3|neu3||", "4|neu4||", "5|neu5||"}},
      {"copy of an empty file", KdbImportCopy, "", "leer.txt", 0, {}},
      {"delete", KdbImportDelete, "NrIdx", "drei.txt", 2, {"1|alt1|O1|N1", "2|alt2|O2|N2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same four records, because the cases before it have changed or
    // emptied the table.
    ASSERT_EQ(Local(FSession).GetRelation(KdbRelationTableNo(FKunde))->EmptyTable(), 0);
    AddRows(FKunde, {{"1", "alt1", "O1", "N1"}, {"2", "alt2", "O2", "N2"}, {"3", "alt3", "O3", "N3"},
                     {"4", "alt4", "O4", "N4"}});
    const int16_t cursor = Cursor(FKunde, c.Index);
    int32_t failures = -1;
    EXPECT_EQ(KdbImportText(cursor, File(c.File).c_str(), c.Mode, 0, ';', 0, KdbCharSetAnsi, {1, 2}, "", 0, 0,
                            nullptr, &failures),
              c.Result)
        << Message(FSession);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Rows(FKunde), c.Rows);
    KdbCloseCursor(cursor);
  }
}

// The file has key 2, which is in the table, and key 3, which is not. Update passes over 3 and
// gives 1, so it must not ask for the insert right beforehand. Append or update would have to add
// 3 and fails with KdbErrorNoPermission, reported as KdbErrImportFailed.
TEST_F(ExportImportTest, UpdateAndDeleteNeedNoInsertRight) {
  AddRows(FKunde, {{"1", "alt1", "O1", "N1"}, {"2", "alt2", "O2", "N2"}});
  WriteFileBytes(File("u.txt"), "2;neu2\r\n3;neu3\r\n");
  TKdbLocalSession& session = Local(FSession);
  ASSERT_EQ(session.CloseRelation(KdbRelationTableNo(FKunde), false, true), 0);
  // The modify and the index rights, without the insert right.
  const int32_t table = session.OpenTable("Kunde", u"", 0xF8F0 | KdbOpenModify | KdbOpenIndexRights, false, false, true);
  ASSERT_GT(table, 0) << Message(FSession);
  const auto relation = int16_t(KdbMakeRelationHandle(FSession, table));
  const int16_t cursor = Cursor(relation, "NrIdx");
  int32_t failures = -1;
  EXPECT_EQ(KdbImportText(cursor, File("u.txt").c_str(), KdbImportUpdate, 0, ';', 0, KdbCharSetAnsi, {1, 2}, "", 0, 0,
                          nullptr, &failures),
            1)
      << Message(FSession);
  EXPECT_EQ(Rows(relation), (std::vector<std::string>{"1|alt1|O1|N1", "2|neu2|O2|N2"}));
  EXPECT_EQ(KdbImportText(cursor, File("u.txt").c_str(), KdbImportAppendUpdate, 0, ';', 0, KdbCharSetAnsi, {1, 2}, "",
                          0, 0, nullptr, &failures),
            KdbErrImportFailed);
  int16_t number = 0;
  KdbGetLastError(FSession, &number, nullptr, 0);
  EXPECT_EQ(number, KdbErrorNoPermission);
}

// The condition is tested on the record as the import has filled it, not on the file's line: {1,
// 0, 2} puts the second file column into Ort, which the filter then reads by its table name. The
// line with the other town is dropped without an error, and the result counts only the two records
// kept.
TEST_F(ExportImportTest, AnImportFilterTestsTheNewRecord) {
  WriteFileBytes(File("o.txt"), "1;Bonn\r\n2;Köln\r\n3;Bonn\r\n");
  const int16_t cursor = Cursor(FKunde);
  int32_t failures = 0;
  EXPECT_EQ(KdbImportText(cursor, File("o.txt").c_str(), KdbImportAppend, 0, ';', 0, KdbCharSetAnsi, {1, 0, 2},
                          "$Ort = 'Bonn'", 0, 0, nullptr, &failures),
            2);
  EXPECT_EQ(Rows(FKunde), (std::vector<std::string>{"1||Bonn|", "3||Bonn|"}));
}

TEST_F(ExportImportTest, RecordIdsComeFromAKestrelDBSourceOnlyWithTheFlag) {
  TKdbLocalSession& session = Local(FSession);
  const int16_t source = AddTable(FSession, "Quelle", 5, {{"Id", ctRecordId, 1}, {"Name", ctString, 20, KdbColNullable}});
  ASSERT_GT(source, 0);
  // The Id is left empty so that the table gives it: 1 to 4 for a to d.
  AddRows(source, {{"", "a"}, {"", "b"}, {"", "c"}, {"", "d"}});
  // Ids 3 and 2 remain: the copies show whether they were taken.
  TKdbAccessor& accessor = Accessor(source);
  accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  // Deleting the first record twice leaves Id 3 before Id 2, as if the last record moved into the
  // gap each time: 1 2 3 4, then 4 2 3, then 3 2. Ids that neither start at 1 nor ascend cannot be
  // mistaken for newly given ones.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(accessor.First(), 0);
    ASSERT_GE(accessor.DeleteRecord(), 0);
  }
  ASSERT_EQ(Rows(source), (std::vector<std::string>{"3|c", "2|b"}));

  // An export makes a new table whose ids are its own.
  const int16_t cursor = Cursor(source);
  EXPECT_EQ(KdbExportKdbTable(cursor, File("Kopie").c_str(), {1, 2}, "", nullptr), 2) << Message(FSession);
  KdbCloseCursor(cursor);
  // The source is closed here and then read by the import through its path, as a table file, not
  // through a handle of this session.
  ASSERT_EQ(session.CloseRelation(KdbRelationTableNo(source), false, true), 0);
  const int32_t copy = session.OpenTable(File("Kopie.dat"), u"", KdbOpenEverything, false, false, false);
  ASSERT_GT(copy, 0) << Message(FSession);
  EXPECT_EQ(Rows(int16_t(KdbMakeRelationHandle(FSession, copy))), (std::vector<std::string>{"1|c", "2|b"}));

  struct Case {
    uint8_t WithIds;
    std::vector<std::string> Rows;
  };
  // Without the flag the target numbers the records itself, 1 and 2, although the Id column is in
  // the column list; with the flag the ids 3 and 2 arrive as they are in the source.
  for (const Case& c : {Case{0, {"1|c", "2|b"}}, Case{1, {"3|c", "2|b"}}}) {
    SCOPED_TRACE(int(c.WithIds));
    const std::string name = "Ziel" + std::to_string(c.WithIds);
    const int16_t target = AddTable(FSession, name, 5, {{"Id", ctRecordId, 1}, {"Name", ctString, 20, KdbColNullable}});
    ASSERT_GT(target, 0);
    const int16_t into = Cursor(target);
    int32_t failures = -1;
    EXPECT_EQ(KdbImportKdbTable(into, Folder("db/Quelle").c_str(), "", 0, KdbImportAppend, {1, 2}, "", 0, c.WithIds,
                                nullptr, &failures),
              2)
        << Message(FSession);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Rows(target), c.Rows);
    KdbCloseCursor(into);
  }
}

// The same name "k" is given to each call and becomes k.dbf, k.dat and k.xml, so the exports do
// not overwrite one another.
TEST_F(ExportImportTest, DBaseAndKestrelDBFilesGetTheirExtension) {
  AddRows(FKunde, {{"1", "Meier", "Bonn", "Notiz"}});
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportDBase(cursor, File("k").c_str(), KdbCharSetAnsi, AllFour, "", nullptr), 1) << Message(FSession);
  EXPECT_FALSE(ReadFileBytes(File("k.dbf")).empty());
  EXPECT_EQ(KdbExportKdbTable(cursor, File("k").c_str(), AllFour, "", nullptr), 1) << Message(FSession);
  EXPECT_FALSE(ReadFileBytes(File("k.dat")).empty());
  EXPECT_EQ(KdbExportXml(cursor, File("k").c_str(), AllFour, "", nullptr), 1) << Message(FSession);
  EXPECT_NE(ReadFileBytes(File("k.xml")).find("Meier"), std::string::npos);

  // The dBase file reads back into the table.
  int32_t failures = -1;
  // The import adds to the very table that was exported, so the record is there twice afterwards;
  // the equal Notiz shows that the memo text came back too.
  EXPECT_EQ(KdbImportDBase(cursor, File("k").c_str(), KdbImportAppend, KdbCharSetAnsi, AllFour, "", 0, 0, nullptr,
                           &failures),
            1)
      << Message(FSession);
  EXPECT_EQ(Rows(FKunde), (std::vector<std::string>{"1|Meier|Bonn|Notiz", "1|Meier|Bonn|Notiz"}));
}

// A dBase export of a table with a memo column writes two files, k.dbf and k.dbt. They belong
// together, so a stop has to leave both as they were and a full run has to replace both.
TEST_F(ExportImportTest, AStoppedDBaseExportLeavesTheOldFileAndItsMemo) {
  AddRows(FKunde, {{"1", "Meier", "Bonn", "alte Notiz"}});
  int16_t cursor = Cursor(FKunde);
  ASSERT_EQ(KdbExportDBase(cursor, File("k.dbf").c_str(), KdbCharSetAnsi, AllFour, "", nullptr), 1);
  KdbCloseCursor(cursor);
  const std::string dbf = ReadFileBytes(File("k.dbf")), dbt = ReadFileBytes(File("k.dbt"));
  // Makes sure that the old note really is in the memo file; otherwise the later comparison of its
  // bytes would say little.
  ASSERT_NE(dbt.find("alte Notiz"), std::string::npos);
  AddRows(FKunde, {{"2", "Adler", "Ulm", "neue Notiz"}, {"3", "Zorn", "Ulm", "dritte"}});
  ProgressHeard.clear();
  StopAtCall = 2;
  cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportDBase(cursor, File("k.dbf").c_str(), KdbCharSetAnsi, AllFour, "", Listen), 0);
  EXPECT_EQ(ReadFileBytes(File("k.dbf")), dbf);
  EXPECT_EQ(ReadFileBytes(File("k.dbt")), dbt);
  for (const auto& entry : std::filesystem::directory_iterator(File("")))
    EXPECT_EQ(entry.path().filename().string().find("~kdb"), std::string::npos) << entry.path();
  // To the end, both are replaced.
  StopAtCall = 0;
  // The same cursor is used again after the stopped run, and the export still gives all three
  // records. Listen is passed once more, but with StopAtCall at 0 it only listens.
  EXPECT_EQ(KdbExportDBase(cursor, File("k.dbf").c_str(), KdbCharSetAnsi, AllFour, "", Listen), 3);
  EXPECT_NE(ReadFileBytes(File("k.dbt")).find("dritte"), std::string::npos);
  KdbCloseCursor(cursor);
}

// A process id that no process holds any more, and one of a process that
// waits until Stop kills it.
int32_t GonePid() {
  // The child ends at once and waitpid collects it. Without that wait it would remain as a zombie,
  // and its process id would still count as taken. _exit keeps the child from running the exit
  // handlers it inherited from the test program.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return int32_t(child);
}
// Owns one child process for as long as the object lives, so a test has to keep the object until
// its last check on that process id.
struct TLiveChild {
  // The member initializer forks before the constructor's body runs, so both processes enter the
  // body. There the child, which sees 0, waits in pause and leaves only by _exit or a signal; it
  // never returns into the test and so never runs the rest of it.
  pid_t Pid = fork();
  TLiveChild() {
    if (Pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~TLiveChild() {
    kill(Pid, SIGKILL);
    // Collects the killed child, so that no zombie stays behind in the test program.
    waitpid(Pid, nullptr, 0);
  }
};

// A text or dBase export works under the target's name with "~kdb" and its process id before the
// extension. A later export to the same target removes such files if that process no longer runs,
// including the memo file of a dBase export. The file with a live process id may still be in use
// and stays.
TEST_F(ExportImportTest, AnExportRemovesWhatKilledExportsOfItsFileLeftBesideIt) {
  AddRows(FKunde, {{"1", "Meier", "Bonn", "Notiz"}});
  const TLiveChild live;
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(live.Pid);
  for (const std::string& name : {"p~kdb" + gone + ".txt", "p~kdb" + alive + ".txt", "k~kdb" + gone + ".dbf",
                                 "k~kdb" + gone + ".dbt", "q~kdb" + gone + ".txt"})
    WriteFileBytes(File(name), "halb");
  const int16_t cursor = Cursor(FKunde);
  EXPECT_EQ(KdbExportText(cursor, File("p.txt").c_str(), 0, ';', 0, KdbCharSetAnsi, {1}, "", nullptr), 1);
  EXPECT_EQ(KdbExportDBase(cursor, File("k.dbf").c_str(), KdbCharSetAnsi, AllFour, "", nullptr), 1);
  KdbCloseCursor(cursor);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(File("")))
    if (entry.path().filename().string().find("~kdb") != std::string::npos) left.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with the list.
  std::sort(left.begin(), left.end());
  // A running export's file and another target's stay.
  EXPECT_EQ(left, (std::vector<std::string>{"p~kdb" + alive + ".txt", "q~kdb" + gone + ".txt"}));
}

// A table export writes the new table as "~Alt~kdb" with the process id, renames the old one to
// "~Alt~old~kdb" with the id, then renames the new one into place. The test builds by hand what a
// kill leaves after the first rename and after the second, and lets the next export to Alt clear
// it up.
TEST_F(ExportImportTest, AKilledKestrelDBExportsTablesAreDroppedOrPutBack) {
  TKdbLocalSession& session = Local(FSession);
  AddRows(FKunde, {{"1", "Meier"}, {"2", "Huber"}});
  const std::string gone = std::to_string(GonePid());
  int16_t cursor = Cursor(FKunde);
  ASSERT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, "", nullptr), 2) << Message(FSession);
  const auto old = TableFiles(File(""), "Alt");
  // Killed between its two renames: the old table aside, a new one written
  // beside, nothing in the old one's place.
  ASSERT_GE(session.RenameTable(File("Alt.dat"), File("~Alt~old~kdb" + gone + ".dat"), u""), 0) << Message(FSession);
  ASSERT_EQ(KdbExportKdbTable(cursor, File("~Alt~kdb" + gone).c_str(), AllFour, "", nullptr), 2);
  // An export stopped at its first row leaves the old table back in place.
  StopAtCall = 1;
  EXPECT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, "", Listen), 0);
  KdbCloseCursor(cursor);
  // The old names and bytes are there again, and since TableFiles also collects names with "~",
  // the equality shows that the half-finished tables are gone.
  EXPECT_EQ(TableFiles(File(""), "Alt"), old);

  // Killed after both renames: the old table aside beside the new one.
  cursor = Cursor(FKunde);
  // Here Alt is in place as well, so the table set aside is out of date and must be dropped, not
  // put back.
  ASSERT_EQ(KdbExportKdbTable(cursor, File("~Alt~old~kdb" + gone).c_str(), AllFour, "", nullptr), 2);
  AddRows(FKunde, {{"3", "Wolf"}});
  StopAtCall = 0;
  EXPECT_EQ(KdbExportKdbTable(cursor, File("Alt").c_str(), AllFour, "", nullptr), 3) << Message(FSession);
  KdbCloseCursor(cursor);
  for (const auto& [name, bytes] : TableFiles(File(""), "Alt")) EXPECT_EQ(name.find('~'), std::string::npos) << name;
}

// A string column of 300 characters is longer than a dBase character field can be. The export
// fails as a whole with an error in the session, and no lang.dbf with content is left.
TEST_F(ExportImportTest, AStructureDBaseCannotTakeFailsTheExport) {
  const int16_t table = AddTable(FSession, "Lang", 5, {{"Text", ctString, 300, KdbColNullable}});
  ASSERT_GT(table, 0);
  const int16_t cursor = Cursor(table);
  EXPECT_EQ(KdbExportDBase(cursor, File("lang").c_str(), KdbCharSetAnsi, {1}, "", nullptr), KdbErrExportFailed);
  int16_t number = 0;
  KdbGetLastError(FSession, &number, nullptr, 0);
  EXPECT_GT(number, 0);
  EXPECT_TRUE(ReadFileBytes(File("lang.dbf")).empty());
}

// The width 38 is the text form of a GUID: 32 hexadecimal digits, 4 hyphens and 2 braces. The
// record sets only Nr, and the search text stops at the opening quote of Id, so the test asks for
// the attribute but not for its value.
TEST_F(ExportImportTest, AnXmlExportGivesAGuidColumnAsAStringOf38) {
  const int16_t table =
      AddTable(FSession, "Kennung", 5, {{"Nr", ctLongInt, 0, KdbColNullable}, {"Id", ctGuid, 0, KdbColNullable}});
  ASSERT_GT(table, 0);
  AddRows(table, {{"1"}});
  const int16_t cursor = Cursor(table);
  EXPECT_EQ(KdbExportXml(cursor, File("g").c_str(), {1, 2}, "", nullptr), 1) << Message(FSession);
  const std::string packet = ReadFileBytes(File("g.xml"));
  EXPECT_NE(packet.find("<FIELD attrname=\"Id\" fieldtype=\"string\" WIDTH=\"38\" />"), std::string::npos)
      << packet;
  EXPECT_NE(packet.find("<ROW RowState=\"4\" Nr=\"1\" Id=\""), std::string::npos) << packet;
}

// Two ways to fail at opening: a dBase file that exists but has a header the reader does not
// accept, and a text file that is not there. Both end in KdbErrImportFailed, and the message has
// the full path with the extension that the call added to the name.
TEST_F(ExportImportTest, AFileThatCannotBeOpenedFailsTheImportNamingIt) {
  std::string header(64, '\0');
  header[0] = '\x30';
  WriteFileBytes(File("alt.dbf"), header);
  const int16_t cursor = Cursor(FKunde);
  int32_t failures = -1;
  EXPECT_EQ(KdbImportDBase(cursor, File("alt").c_str(), KdbImportAppend, KdbCharSetAnsi, AllFour, "", 0, 0, nullptr,
                           &failures),
            KdbErrImportFailed);
  char text[256] = {};
  KdbGetLastError(FSession, nullptr, text, 255);
  EXPECT_NE(std::string(text).find("Cannot open dBase file \"" + File("alt.dbf") + "\"."), std::string::npos) << text;
  EXPECT_EQ(KdbImportText(cursor, File("fehlt").c_str(), KdbImportAppend, 0, ';', 0, KdbCharSetAnsi, AllFour, "", 0,
                          0, nullptr, &failures),
            KdbErrImportFailed);
  EXPECT_NE(Summary().find(File("fehlt.txt")), std::string::npos) << Summary();
}

// The four export formats, each with the external table that reads it
// back (none for the XML packet, which is only written).
enum class TFormat { Text, DBase, Kdb, Xml };

// Used only in the trace texts, so that a failure inside a loop tells which format it belongs to.
std::string FormatName(TFormat Format) {
  switch (Format) {
    case TFormat::Text: return "text";
    case TFormat::DBase: return "dBase";
    case TFormat::Kdb: return "KestrelDB";
    default: return "XML";
  }
}

// Puts the calls for the formats behind one Export and one Import, so that a test can loop over
// TFormat. Reader gives the external table for a file, and ReadBack and FileColumnNames use it to
// look at the file without the import.
class ExportColumnsTest : public ExportImportTest {
protected:
  TKdbResult Export(TFormat Format, int16_t Cursor, const std::string& Name, const TColumnList& Columns) {
    const std::string file = File(Name);
    switch (Format) {
      case TFormat::Text:
        // Quote, separator and names row have to match what Import and Reader use for the text
        // format; a change here must be made there too.
        return KdbExportText(Cursor, file.c_str(), '"', ';', 1, KdbCharSetAnsi, Columns, "", nullptr);
      case TFormat::DBase: return KdbExportDBase(Cursor, file.c_str(), KdbCharSetAnsi, Columns, "", nullptr);
      case TFormat::Kdb: return KdbExportKdbTable(Cursor, file.c_str(), Columns, "", nullptr);
      default: return KdbExportXml(Cursor, file.c_str(), Columns, "", nullptr);
    }
  }

  TKdbResult Import(TFormat Format, int16_t Cursor, const std::string& Name, const TColumnList& Columns) {
    const std::string file = File(Name);
    int32_t failures = -1;
    switch (Format) {
      case TFormat::Text:
        return KdbImportText(Cursor, file.c_str(), KdbImportAppend, '"', ';', 1, KdbCharSetAnsi, Columns, "", 0,
                             0, nullptr, &failures);
      case TFormat::DBase:
        return KdbImportDBase(Cursor, file.c_str(), KdbImportAppend, KdbCharSetAnsi, Columns, "", 0, 0, nullptr,
                              &failures);
      // Takes the KestrelDB format. XML would also end up here, and as there is no import for it,
      // the tests leave that format out before they call Import.
      default:
        return KdbImportKdbTable(Cursor, file.c_str(), "", 0, KdbImportAppend, Columns, "", 0, 0, nullptr,
                                 &failures);
    }
  }

  // The external table that reads the file Name of Format.
  std::unique_ptr<TExternalTable> Reader(TFormat Format, const std::string& Name) {
    std::unique_ptr<TExternalTable> table;
    if (Format == TFormat::Text) {
      // The text settings are made on the concrete type before the pointer moves into the base
      // pointer, which has to carry on with the common calls only.
      auto text = std::make_unique<TPlainTextTable>();
      text->SetNamesInFirstRow(true);
      text->SetSeparator(';');
      table = std::move(text);
    } else if (Format == TFormat::DBase) {
      table = std::make_unique<TDBaseTable>(*Local(FSession).Services().DirFileSystem());
    } else {
      table = std::make_unique<TExtKdbTable>(int16_t(Local(FSession).GetSessionNo()));
    }
    // The name goes in without an extension, as in Export. The table is returned closed; each
    // caller opens and closes it.
    table->SetFileName(File(Name));
    table->SetWritingMode(0);
    return table;
  }

  // The file's column names in upper case with the values of its rows.
  std::map<std::string, std::vector<std::string>> ReadBack(TFormat Format, const std::string& Name) {
    std::unique_ptr<TExternalTable> table = Reader(Format, Name);
    table->Open();
    const TExtRows rows = ReadExtRows(*table);
    std::map<std::string, std::vector<std::string>> columns;
    for (int32_t i = 0; i < table->GetColumnCount(); ++i) {
      // Looking the name up creates its entry, so a column appears in the map even if the file has
      // no rows. Upper case makes the names comparable between formats that keep the case and
      // those that do not.
      std::vector<std::string>& values = columns[UpperCase(table->GetColumnName(i))];
      for (const auto& row : rows) values.push_back(AnsiToUtf8(WideToAnsi(row[size_t(i)])));
    }
    table->Close();
    return columns;
  }

  // The import map that fills each column of Relation from the file's
  // column of the same name (Names in the file's order).
  TColumnList ByName(int16_t Relation, const std::vector<std::string>& Names) {
    TKdbRelation* relation = Local(FSession).GetRelation(KdbRelationTableNo(Relation));
    // Starts with 0 for every column, which stays where the file has no column of that name. File
    // names Nr, Geboren and Betrag give {1, 0, 2, 3} for a table with Nr, Name, Geboren and
    // Betrag; the values count from 1 as the import expects.
    TColumnList map(size_t(relation->GetColumnCount()), 0);
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column)
      for (size_t i = 0; i < Names.size(); ++i)
        if (SameText(Names[i], relation->GetColumnName(column))) map[size_t(column - 1)] = int16_t(i + 1);
    return map;
  }

  // The names come from the file itself, because the delimited text leaves columns out and
  // reorders them, so a column's position there may differ from the table's.
  std::vector<std::string> FileColumnNames(TFormat Format, const std::string& Name) {
    std::unique_ptr<TExternalTable> table = Reader(Format, Name);
    table->Open();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table->GetColumnCount(); ++i) names.push_back(table->GetColumnName(i));
    table->Close();
    return names;
  }
};

// A list that leaves out, reorders or repeats columns: each exported value
// stays under its own column's name in every format, read back through the
// file's external table and through the import; a column left out holds no
// value (the delimited text leaves it out altogether).
TEST_F(ExportColumnsTest, ListsThatLeaveOutReorderOrRepeatColumnsKeepEachValueUnderItsName) {
  const std::vector<TAccessColumn> columns{{"Nr", ctLongInt, 0, KdbColNullable},
                                           {"Name", ctString, 20, KdbColNullable},
                                           {"Geboren", ctDate, 0, KdbColNullable},
                                           {"Betrag", ctFloat, 2, KdbColNullable}};
  const int16_t person = AddTable(FSession, "Person", 5, columns);
  const int16_t target = AddTable(FSession, "Ziel", 5, columns);
  ASSERT_GT(person, 0);
  ASSERT_GT(target, 0);
  AddRows(person, {{"7", "Müller", "03.11.1975", "12.5"}});
  // The values as they read back, under upper-case names: Betrag goes in as 12.5 and comes out as
  // 12.50, since the column has two decimals.
  const std::map<std::string, std::string> values{
      {"NR", "7"}, {"NAME", "Müller"}, {"GEBOREN", "03.11.1975"}, {"BETRAG", "12.50"}};
  struct Case {
    const char* Name;
    TColumnList Columns;
    std::string Text;     // the delimited text, names row first
    std::string XmlRow;   // the ROW line of the packet
  };
  const std::string all = "    <ROW RowState=\"4\" Nr=\"7\" Name=\"M\xC3\xBCller\" Geboren=\"19751103\" Betrag=\"12.50\" />";
  // {4, 3, 2, 1} turns the text's column order round, while the XML row keeps the table's order.
  // In {1, 1, 2, 2} columns share a place and then follow in table order, so none is lost. A
  // column left out is not in the text at all but is an empty attribute in the XML row.
  const Case cases[] = {
      {"leaves out", {1, 0, 2, 3}, "\"Nr\";\"Geboren\";\"Betrag\"\r\n\"7\";\"03.11.1975\";\"12.50\"\r\n",
       "    <ROW RowState=\"4\" Nr=\"7\" Name=\"\" Geboren=\"19751103\" Betrag=\"12.50\" />"},
      {"reorders", {4, 3, 2, 1},
       "\"Betrag\";\"Geboren\";\"Name\";\"Nr\"\r\n\"12.50\";\"03.11.1975\";\"M\xFCller\";\"7\"\r\n", all},
      {"repeats", {1, 1, 2, 2},
       "\"Nr\";\"Name\";\"Geboren\";\"Betrag\"\r\n\"7\";\"M\xFCller\";\"03.11.1975\";\"12.50\"\r\n", all},
  };
  const int16_t cursor = Cursor(person);
  int n = 0;
  for (const Case& c : cases) {
    for (const TFormat format : {TFormat::Text, TFormat::DBase, TFormat::Kdb, TFormat::Xml}) {
      SCOPED_TRACE(std::string(c.Name) + " " + FormatName(format));
      // Each of the twelve runs, three lists times four formats, writes a file name of its own, so
      // no run can read what another one wrote.
      const std::string name = "p" + std::to_string(++n);
      ASSERT_EQ(Export(format, cursor, name, c.Columns), 1) << Message(FSession);
      if (format == TFormat::Xml) {
        const std::string packet = ReadFileBytes(File(name + ".xml"));
        EXPECT_NE(packet.find(c.XmlRow + "\r\n"), std::string::npos) << packet;
        continue;
      }
      if (format == TFormat::Text) {
        EXPECT_EQ(ReadFileBytes(File(name + ".txt")), c.Text);
      }
      // Through the external table: every column under its name.
      std::map<std::string, std::vector<std::string>> expected;
      for (size_t i = 0; i < columns.size(); ++i) {
        const std::string column = UpperCase(columns[i].Name);
        const bool exported = c.Columns[i] > 0;
        if (exported) expected[column] = {values.at(column)};
        else if (format != TFormat::Text) expected[column] = {""};
      }
      EXPECT_EQ(ReadBack(format, name), expected);
      // Through the import, each column from the file's column of its name.
      ASSERT_EQ(Local(FSession).GetRelation(KdbRelationTableNo(target))->EmptyTable(), 0);
      const int16_t into = Cursor(target);
      EXPECT_EQ(Import(format, into, name, ByName(target, FileColumnNames(format, name))), 1) << Message(FSession);
      // What the target must hold after the import, independent of the format: for the list that
      // leaves Name out this is "7||03.11.1975|12.50".
      std::string row;
      for (size_t i = 0; i < columns.size(); ++i)
        row += (i > 0 ? "|" : "") + (c.Columns[i] > 0 ? values.at(UpperCase(columns[i].Name)) : std::string());
      EXPECT_EQ(Rows(target), std::vector<std::string>{row});
      KdbCloseCursor(into);
    }
  }
}

// No value and an empty text travel apart where the file tells them apart
// (a KestrelDB table); elsewhere an empty value is an empty text in a text
// column and no value in any other, quoted ("") or not.
TEST_F(ExportColumnsTest, EmptyTextsAndMissingValuesOfEachTypeSurviveTheRoundTrip) {
  const std::vector<TAccessColumn> columns{{"S", ctString, 10, KdbColNullable},
                                           {"W", ctWideString, 10, KdbColNullable},
                                           {"M", ctMemo, 0, KdbColNullable},
                                           {"N", ctLongInt, 0, KdbColNullable},
                                           {"F", ctFloat, 2, KdbColNullable},
                                           {"D", ctDate, 0, KdbColNullable},
                                           {"E", ctEnum, 0, KdbColNullable, "rot,gr\xFCn"},
                                           {"B", ctBoolean, 0, KdbColNullable},
                                           {"T", ctTime, 3, KdbColNullable}};
  const int16_t source = AddTable(FSession, "Werte", 5, columns);
  ASSERT_GT(source, 0);
  using V = std::optional<std::string>;
  // Three records: no value anywhere, empty texts in the three text columns only, and a value in
  // every column, among them 0 and False, which must not be taken for no value.
  AddValues(source, {{V(), V(), V(), V(), V(), V(), V(), V(), V()},
                     {V(""), V(""), V(""), V(), V(), V(), V(), V(), V()},
                     {V("a"), V("b"), V("m"), V("0"), V("2.5"), V("03.11.2009"), V("grün"), V("False"), V("12:34:00")}});
  const std::string none = "-|-|-|-|-|-|-|-|-";
  // The memo was set to an empty text as well but reads as no value, so only the first two columns
  // are empty here and the rest are "-".
  const std::string empty = "||-|-|-|-|-|-|-";
  const std::string values = "a|b|m|0|2.50|03.11.2009|grün|False|12:34:00.000";
  ASSERT_EQ(NullRows(source), (std::vector<std::string>{none, empty, values}));
  struct Case {
    TFormat Format;
    std::vector<std::string> Rows;
  };
  // The text file cannot tell no value from an empty text, so its first record comes back like the
  // second one; the KestrelDB table returns all three as they were.
  const Case cases[] = {
      {TFormat::Kdb, {none, empty, values}},
      {TFormat::Text, {empty, empty, values}},
      // A dBase logical field knows no missing value: it reads "False".
      {TFormat::DBase, {"||-|-|-|-|-|False|-", "||-|-|-|-|-|False|-", values}},
  };
  const int16_t cursor = Cursor(source);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.Format));
    const std::string name = "w" + std::to_string(++n);
    // Every format imports into a new table, so the rows compared below come from that format
    // alone.
    const int16_t target = AddTable(FSession, "Ziel" + std::to_string(n), 5, columns);
    ASSERT_GT(target, 0);
    ASSERT_EQ(Export(c.Format, cursor, name, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 3) << Message(FSession);
    const int16_t into = Cursor(target);
    EXPECT_EQ(Import(c.Format, into, name, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 3) << Message(FSession);
    EXPECT_EQ(NullRows(target), c.Rows);
    KdbCloseCursor(into);
  }

  // A file written by hand: quoted empty values, then unquoted ones.
  WriteFileBytes(File("q.txt"),
                 "S;W;M;N;F;D;E;B;T\r\n\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n;;;;;;;;\r\n");
  const int16_t target = AddTable(FSession, "Hand", 5, columns);
  ASSERT_GT(target, 0);
  const int16_t into = Cursor(target);
  EXPECT_EQ(Import(TFormat::Text, into, "q", {1, 2, 3, 4, 5, 6, 7, 8, 9}), 2) << Message(FSession);
  // The quoted and the unquoted line must give the same record: quotes around nothing do not turn
  // a number, date or memo into a value.
  EXPECT_EQ(NullRows(target), (std::vector<std::string>{empty, empty}));
}

// Each call has to check the cursor before anything else shows in its result: a handle without a
// session gives KdbErrInvalidCursor, and one of a remote session KdbErrNotSupported, as these
// calls work on local sessions only.
TEST_F(ExportImportTest, RemoteAndInvalidCursorsAreRefusedByEveryCall) {
  std::unique_ptr<TKdbSession> remote = std::make_unique<TKdbRemoteSession>("db@server");
  const int32_t number = SessionList().Add(remote);
  ASSERT_GT(number, 0);
  const std::string path = File("x");
  const char* file = path.c_str();
  struct Case {
    int16_t Cursor;
    TKdbResult Result;
  };
  // A handle carries the session number above its low byte. 0 and 200 therefore have session
  // number 0, while a remote session with number 2 gives 2 * 256 + 3 = 515; no cursor has to be
  // open there, because the kind of session decides the result.
  for (const Case& c : {Case{0, KdbErrInvalidCursor}, Case{200, KdbErrInvalidCursor},
                        Case{int16_t(number * 256 + 3), KdbErrNotSupported}}) {
    SCOPED_TRACE(c.Cursor);
    const int16_t cursor = c.Cursor;
    int32_t failures = 0;
    EXPECT_EQ(KdbExportKdbTable(cursor, file, AllFour, "", nullptr), c.Result);
    EXPECT_EQ(KdbExportText(cursor, file, 0, ';', 0, 0, AllFour, "", nullptr), c.Result);
    EXPECT_EQ(KdbExportDBase(cursor, file, 0, AllFour, "", nullptr), c.Result);
    EXPECT_EQ(KdbExportXml(cursor, file, AllFour, "", nullptr), c.Result);
    EXPECT_EQ(KdbImportKdbTable(cursor, file, "", 0, 0, AllFour, "", 0, 0, nullptr, &failures), c.Result);
    EXPECT_EQ(KdbImportText(cursor, file, 0, 0, ';', 0, 0, AllFour, "", 0, 0, nullptr, &failures), c.Result);
    EXPECT_EQ(KdbImportDBase(cursor, file, 0, 0, AllFour, "", 0, 0, nullptr, &failures), c.Result);
  }
}

}  // namespace
