/*
 * Runs the table, mark, field and SQL members of ":System" against a real session in which Kunde
 * is relation 1. Members are called directly by number through CallSystem, or from program text
 * through RunLines and RunText. A direct call leaves its result in the fixture's block, so
 * IntResult and TextResult must be read before the next one. The tests then look at the session,
 * the program's context or the files themselves to see that the effect matches the answer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "programs/host/system/SystemEasyObject.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/tests/support/SystemFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "platform/classlib/CodePages.h"

namespace {

using namespace std::string_literals;

// Adds the Kunde table to the module fixture, with helpers that look at accessors the way the
// members do.
class SystemTablesTest : public SystemModuleTest {
protected:
  void SetUp() override {
    SystemModuleTest::SetUp();
    // A failed ASSERT in the base only leaves the base's SetUp, so it must be asked for here
    // before the session is used.
    if (HasFatalFailure()) return;
    MakeKunde();
  }
  // Makes the table Name and closes it again, so that it is only a file.
  void MakeClosedTable(const std::string& Name) {
    // The memo column gives the table a memo file, which the CheckMemos test needs.
    const int32_t handle = AddTable(Name, 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Text", ctMemo, 0, 0, ""}});
    ASSERT_GT(handle, 0);
    ASSERT_EQ(FSession->CloseRelation(handle, true, true), 0);
  }
  TKdbDbContext& Program() const { return *FCompiler->DbContext(); }
  // Answers "none" instead of null, so that tests can compare a missing accessor like any other
  // name.
  std::string AccessorName(int32_t Handle) const {
    TKdbAccessor* accessor = Program().GetAccessor(Handle);
    return accessor ? accessor->Name() : "none";
  }
  // The accessor the members read table Handle through.
  TKdbAccessor& Reader(int32_t Handle) const {
    // Makes the same choice as TableAccessor. Marks or a position set on another accessor would
    // not be seen by the members.
    TKdbAccessor* accessor = Program().GetAccessor(Handle);
    return accessor ? *accessor : *FSession->GetAccessor(Handle);
  }
};

TEST_F(SystemTablesTest, TablesOpenedByNameJoinTheProgramsContext) {
  MakeClosedTable("Auftrag");
  // The first open goes through compiled program text, the second calls the member directly and
  // fails because the table is already open.
  ASSERT_EQ(RunLines({"OpenDB('" + FSession->Location() + "/Auftrag.dat', '', 0, 15)"}), 0) << Message();
  ASSERT_EQ(CallSystem(smOpenDB, {Utf8ToWide(FSession->Location() + "/Auftrag.dat"), u""s, int64_t(0), int64_t(15)}),
            SystemStatusFailed)
      << "already open";
  // RunLines hands back only a status, so the handle is looked up by name.
  const int32_t handle = FSession->FindRelationNo("Auftrag");
  ASSERT_GT(handle, 1);
  EXPECT_EQ(AccessorName(handle), "OpenDB_Cursor");

  ASSERT_EQ(CallSystem(smCloseDB, {int64_t(handle)}), 0);
  EXPECT_EQ(IntResult(), 0);
  EXPECT_EQ(AccessorName(handle), "none");
  EXPECT_FALSE(FSession->GetRelation(handle));

  ASSERT_EQ(CallSystem(smOpenDB, {u"Auftrag"s, u""s, int64_t(0), int64_t(15)}), 0);
  // The handle freed by CloseDB is given out again, so an accessor left behind in the context
  // would now point at the wrong opening of the table.
  EXPECT_EQ(IntResult(), handle);
  EXPECT_EQ(CallSystem(smOpenDB, {u"Fehlt"s, u""s, int64_t(0), int64_t(15)}), SystemStatusFailed);
  EXPECT_EQ(SystemText(), FSession->Services().GetErrorMessage());
  EXPECT_NE(SystemText(), "");
  // No relation has number 77; the detail text then is "#" and the number.
  EXPECT_EQ(CallSystem(smCloseDB, {int64_t(77)}), SystemStatusNoTable);
  EXPECT_EQ(SystemText(), "#77");

  // Closing all closes what at most one listener uses: Kunde, not the
  // table the program reads through its own accessor.
  ASSERT_EQ(CallSystem(smCloseDB, {int64_t(-1)}), 0);
  EXPECT_FALSE(FSession->GetRelation(1));
  EXPECT_TRUE(FSession->GetRelation(handle));
}

TEST_F(SystemTablesTest, OpenDBRefusesThe254thRelation) {
  TKdbRelation& base = *FSession->GetRelation(1);
  // Fills the session up to the limit with virtual relations over Kunde, which need no table files
  // of their own.
  for (int32_t i = 0; FSession->GetRelationCount() < 253; ++i)
    ASSERT_GT(FSession->OpenVirtualRelation("V" + std::to_string(i), base), 0) << i;
  // The session itself still takes another relation here and closes it again; the limit belongs to
  // OpenDB alone.
  MakeClosedTable("Auftrag");
  EXPECT_EQ(CallSystem(smOpenDB, {u"Auftrag"s, u""s, int64_t(0), int64_t(15)}), SystemStatusTooManyTables);
  // 0 means that no relation of this name is open.
  EXPECT_EQ(FSession->FindRelationNo("Auftrag"), 0);
}

TEST_F(SystemTablesTest, SqlStatementsRunOnTheSession) {
  ASSERT_EQ(CallSystem(smOpenSQL, {u"SELECT Name FROM Kunde"s}), 0) << SystemText();
  const int32_t result = int32_t(IntResult());
  ASSERT_GT(result, 1);
  EXPECT_EQ(AccessorName(result), "OpenSql_Result");
  TKdbAccessor& rows = *Program().GetAccessor(result);
  EXPECT_EQ(rows.GetRecordCount(), 4);
  std::u16string name;
  ASSERT_EQ(rows.First(), 0);
  rows.GetFieldAsWideString(1, name);
  EXPECT_EQ(name, u"Meier");

  // A misspelt statement gives the result 0 here, while the failing ExecSQL below gives -1.
  ASSERT_EQ(CallSystem(smOpenSQL, {u"SELEKT Name"s}), SystemStatusFailed);
  EXPECT_EQ(IntResult(), 0);
  EXPECT_NE(SystemText(), "");
  EXPECT_EQ(SystemText(), FSession->Services().GetErrorMessage());

  // The quotes around Bonn are doubled because the statement is itself a text in the program line.
  ASSERT_EQ(RunLines({"ExecSQL('UPDATE Kunde SET Bonus = 1 WHERE Ort = ''Bonn''')"}), 0) << Message();
  ASSERT_EQ(CallSystem(smExecSQL, {u"UPDATE Kunde SET Bonus = 2 WHERE Ort = 'Bonn'"s}), 0) << SystemText();
  EXPECT_EQ(IntResult(), 2);
  ASSERT_EQ(CallSystem(smExecSQL, {u"UPDATE Fehlt SET X = 1"s}), SystemStatusFailed);
  EXPECT_EQ(IntResult(), -1);
  EXPECT_EQ(RunText("StrAdd('1', '1')"), "S 2");

  // A result set is closed like a table, and its accessor goes with it.
  ASSERT_EQ(CallSystem(smCloseDB, {int64_t(result)}), 0) << SystemText();
  EXPECT_EQ(AccessorName(result), "none");
}

TEST_F(SystemTablesTest, DatabaseChecksAndDroppedTables) {
  ASSERT_EQ(CallSystem(smCheckDatabase, {}), 0) << SystemText();
  const int32_t results = int32_t(IntResult());
  ASSERT_GT(results, 1);
  EXPECT_EQ(AccessorName(results), "CheckDB_Cursor");

  MakeClosedTable("Weg");
  const std::string file = FSession->Location() + "/Weg.dat";
  ASSERT_EQ(access(file.c_str(), F_OK), 0);
  ASSERT_EQ(CallSystem(smDelTable, {u"Weg"s, u""s, int64_t(0)}), 0) << SystemText();
  EXPECT_EQ(IntResult(), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // The table is gone by now, so the second drop fails and the engine's negative code arrives as a
  // positive result.
  EXPECT_EQ(CallSystem(smDelTable, {u"Weg"s, u""s, int64_t(0)}), SystemStatusFailed);
  EXPECT_GT(IntResult(), 0);
  EXPECT_NE(SystemText(), "");
}

TEST_F(SystemTablesTest, MarksRightsAndMemos) {
  TKdbAccessor& kunde = Reader(1);
  kunde.Marks().Add(3);
  kunde.Marks().Add(7);
  EXPECT_EQ(RunText("FirstMark(1)"), "I 3");
  EXPECT_EQ(RunText("NextMark(1, 3)"), "I 7");
  EXPECT_EQ(RunText("NextMark(1, 7)"), "I 0");
  // Record 5 carries no mark, so there is no place to go on from, although 7 lies behind it.
  EXPECT_EQ(RunText("NextMark(1, 5)"), "I 0");
  kunde.Marks().Clear();
  EXPECT_EQ(RunText("FirstMark(1)"), "I 0");
  EXPECT_EQ(CallSystem(smFirstMark, {int64_t(9)}), SystemStatusNoTable);

  MakeClosedTable("Rechte");
  // Opened with bits 1 and 8 only, which leaves E and L as the missing rights.
  ASSERT_EQ(CallSystem(smOpenDB, {u"Rechte"s, u""s, int64_t(0), int64_t(1 | 8)}), 0) << SystemText();
  const int64_t limited = IntResult();
  ASSERT_EQ(CallSystem(smFileMode, {limited}), 0);
  EXPECT_EQ(TextResult(), "EL");
  ASSERT_EQ(CallSystem(smFileMode, {int64_t(1)}), 0);
  // Kunde lacks none of the four rights, so no letter is left.
  EXPECT_EQ(TextResult(), "");

  ASSERT_EQ(CallSystem(smCheckMemos, {limited}), 0);
  EXPECT_EQ(IntResult(), 0) << "a sound memo file";
  EXPECT_EQ(CallSystem(smCheckMemos, {int64_t(200)}), SystemStatusNoTable);
  EXPECT_EQ(SystemText(), "#200");
}

TEST_F(SystemTablesTest, FieldsOfTheCurrentRecord) {
  TKdbAccessor& kunde = Reader(1);
  // IncField has no record argument; it works on the record this accessor stands on.
  ASSERT_EQ(kunde.GotoRecord(1), 0);
  // Column 1 is an integer going from 1 to 2, column 4 a real going from 10 to 11, so both number
  // branches are run.
  ASSERT_EQ(RunLines({"IncField(1, 1)", "IncField(1, 4)"}), 0) << Message();
  TKdbVariant value;
  ASSERT_EQ(kunde.GotoRecord(1), 0);
  ASSERT_GE(kunde.GetFieldAsVariant(1, value), 0);
  EXPECT_EQ(value.VType, KdbVtInteger);
  EXPECT_EQ(value.VInteger, 2);
  ASSERT_GE(kunde.GetFieldAsVariant(4, value), 0);
  EXPECT_EQ(value.VReal, 11.0);
  // Written to the table, not only to the buffer.
  TKdbAccessor other(uint16_t(FSession->GetSessionNo()), "Test_Other", 1);
  ASSERT_EQ(other.GotoRecord(1), 0);
  ASSERT_GE(other.GetFieldAsVariant(1, value), 0);
  EXPECT_EQ(value.VInteger, 2);
  // A text stays.
  ASSERT_EQ(CallSystem(smIncField, {int64_t(1), int64_t(2)}), 0);

  ASSERT_EQ(kunde.GotoRecord(4), 0);
  struct Case {
    int64_t Column, Result;
  };
  // In record 4 the integer is not zero, the text is not empty and the real is zero.
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{4, 0}}) {
    ASSERT_EQ(CallSystem(smTestField, {int64_t(1), c.Column}), 0);
    EXPECT_EQ(IntResult(), c.Result) << c.Column;
  }
  // Now the integer is set to 0, text 2 is emptied and text 3 filled, so that columns 1 and 2 turn
  // to 0 while 3 gives 1.
  ASSERT_EQ(kunde.ModifyRecord(), 0);
  KdbVarSetString(value, u"", false);
  ASSERT_EQ(kunde.SetFieldAsVariant(2, value), 0);
  KdbVarSetString(value, u"x", false);
  ASSERT_EQ(kunde.SetFieldAsVariant(3, value), 0);
  KdbVarSetInt(value, false, 0);
  ASSERT_EQ(kunde.SetFieldAsVariant(1, value), 0);
  ASSERT_EQ(kunde.Post(), 0);
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 1}}) {
    ASSERT_EQ(CallSystem(smTestField, {int64_t(1), c.Column}), 0);
    EXPECT_EQ(IntResult(), c.Result) << c.Column;
  }
  // Missing arguments are passed as zeros, so this asks for table 0.
  EXPECT_EQ(CallSystem(smTestField, {}), SystemStatusNoTable);
}

}  // namespace
