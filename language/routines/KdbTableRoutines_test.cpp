/*
 * Runs the table routines as short program texts against a small table and compares the text of
 * each result: a type letter with the value, or "error" with its number and message. The fixture
 * builds Kunde anew before each test and opens it as table 1, with four records and the position
 * on record 1. Tests then check the engine's own state beside the text, such as record number,
 * lock counts or file size, since a routine may answer correctly and still move or lock something.
 * Rows of a case table run in order on one session, so a later row can rest on what an earlier one
 * left behind.
 */
#include "language/routines/KdbTableRoutines.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"

namespace {

class TableRoutinesTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
  }
  // The session's own accessor of table 1, so a test can move or read the very position the
  // routines work on.
  TKdbAccessor& Kunde() const { return *FSession->GetAccessor(1); }
  // A second session over the same database with Kunde open.
  TKdbLocalSession& OtherSession() {
    // This session gives up the lock it keeps on Kunde before the other one opens the table, so
    // that the lock tests start with the table free.
    ReleaseKeptLock(*FSession, *SessionTable(*FSession, 1));
    TKdbLocalSession& other = NewSession();
    other.SetLocation(FSession->Location());
    EXPECT_EQ(other.OpenDatabase(), 0);
    EXPECT_EQ(other.OpenTable("Kunde", u"", 15, false, false, false), 1) << other.Services().GetErrorMessage();
    return other;
  }
};

// Looking ahead returns a record number and leaves the position alone: NextRec gives 2 while RecNo
// stays 1. Moving returns 1 on success and 0 when there is no further record, where ReadNext stays
// on record 4. MoveBegin goes before the first record, seen as RecNo -1, so the next ReadNext
// lands on record 1; MoveEnd followed by ReadPrev lands on record 4 in the same way.
TEST_F(TableRoutinesTest, MovingAndLookingAhead) {
  struct Case {
    std::vector<const char*> Steps;
    const char* Last;
    const char* Expected;
    int32_t RecNo;  // afterwards
  } cases[] = {
      {{}, "NextRec(1)", "I 2", 1},
      {{}, "PrevRec(1)", "I 0", 1},
      {{}, "LastRec(1)", "I 4", 1},
      {{"ReadNext(1)", "ReadNext(1)", "ReadNext(1)"}, "ReadNext(1)", "I 0", 4},
      {{"ReadNext(1)", "ReadNext(1)"}, "MoveBegin(1)", "I 0", -1},
      {{"ReadNext(1)", "ReadNext(1)", "MoveBegin(1)"}, "ReadNext(1)", "I 1", 1},
      {{"MoveEnd(1)"}, "ReadPrev(1)", "I 1", 4},
      {{"ReadNext(1)"}, "FirstRec(1)", "I 1", 2},
  };
  for (const Case& c : cases) {
    // Each row starts from record 1 again, because the row before it may have moved the accessor.
    ASSERT_EQ(Kunde().First(), 0);
    for (const char* step : c.Steps) RunText(step);
    EXPECT_EQ(RunText(c.Last), c.Expected) << c.Last;
    EXPECT_EQ(Kunde().RecNo(), c.RecNo) << c.Last;
  }
}

TEST_F(TableRoutinesTest, FindRecNeedsTheNamedIndex) {
  EXPECT_EQ(RunText("FindRec(1, 'Miller', 'Name')"), "error 6 Index \"Name\" nicht vorhanden");
  // Kunde has no system indexes: its first index takes slot 0, which is
  // no failure.
  ASSERT_EQ(RunText("GenIndex(1, 'Name', 'Name')"), "I 0");
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"FindRec(1, 'Miller', 'name')", "I 2"},     // Schulz is the first key not below
      {"FindRec(1, 'Miller', 'Name', 1)", "I 0"},  // no equal key
      {"FindRec(1, 'Meier', 'Name', 1)", "I 1"},
      {"FindRec(1, 'Zz', 'Name')", "I 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
  // The searches above found records 1 and 2 or nothing, yet the position has not moved.
  EXPECT_EQ(Kunde().RecNo(), 1);
  EXPECT_EQ(RunText("IndName(1, 0)"), "S Name");
  EXPECT_EQ(RunText("IndDef(1, 0)"), "S Name:20");
  EXPECT_EQ(RunText("IndDef(1, 0, 1)"), "S Name");
  // Access answers with the number of the order now in force: 0 for the index in slot 0, -2 for
  // the marks. A result of 0 is therefore a valid index, and an unknown name raises an error
  // instead.
  EXPECT_EQ(RunText("Access(1, 'Name')"), "I 0");
  EXPECT_EQ(RunText("IndNo(1)"), "I 0");
  EXPECT_EQ(RunText("Access(1, 'Markierung')"), "I -2");
  EXPECT_EQ(RunText("Access(1, 'Nirgends')"),
            "error 36 \"Nirgends\" ist kein gültiger Zugriff für die Tabelle");
}

TEST_F(TableRoutinesTest, StructureTexts) {
  // The capacity takes three characters, so a string of 20 reads "S", a blank and "20"; the F
  // column shows two blanks, "0" and then ",N" because it has a null indicator. SetRecord refuses
  // a table as its own target with the same error as a table number that is not open.
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"GetType(1, 2)", "S S"},
      {"GetType(1, 2, 5)", "S S 20"},
      {"GetType(1, 4, 5)", "S F  0,N"},
      {"GetType(1, 1, 5)", "S G"},
      {"Label(1, 5)", "error 14 \"#5\" ist kein Datenfeld"},
      {"GetField(1, 3)", "S Bonn"},
      {"LabelNo(1, 'ort')", "I 3"},
      {"SetRecord(1, 1)", "error 58 Tabellenname oder -nummer ist ungültig"},
      {"FileSize(255)", "error 58 Tabellenname oder -nummer ist ungültig"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
}

TEST_F(TableRoutinesTest, SetAutoWithoutRecordIdGivesZero) {
  EXPECT_EQ(RunText("SetAuto(1, 0)"), "I 0");
  EXPECT_EQ(RunText("SetAuto(1, 50)"), "I 0");
}

TEST_F(TableRoutinesTest, SetAutoKeepsTheCounterInItsRange) {
  ASSERT_EQ(AddTable("Ids", 5, {{"Id", ctRecordId, 4, 0, ""}}, {{true, "", "Id"}}), 2);
  const char* const outOfRange = "error 43 Der Wert ist außerhalb des erlaubten Bereichs";
  // An argument of 0 reads the counter without changing it, and CurrentRecordId is one below it:
  // 69 after setting 70. The read after the three refused values must still give 70. 2147483647 is
  // the largest value taken, one more is refused.
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"SetAuto(2, 70)", "I 0"},
      {"SetAuto(2, 0)", "I 70"},
      {"CurrentRecordId(2)", "I 69"},
      // 2^32 + 5 once became 5.
      {"SetAuto(2, 4294967301)", outOfRange},
      {"SetAuto(2, -1)", outOfRange},
      {"SetAuto(2, 2147483648)", outOfRange},
      {"SetAuto(2, 0)", "I 70"},
      {"SetAuto(2, 2147483647)", "I 0"},
      {"SetAuto(2, 0)", "I 2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
    // The write lock must be given back after refused values too, or the table would stay locked
    // for other sessions.
    EXPECT_EQ(FSession->GetRelation(2)->GetWriteLockCount(), 0) << c.Text;
  }
}

// A second TransOn is refused with -183 while a transaction runs. RollBack brings the deleted
// record back, so the size goes from 3 to 4 again. After TransOff the deletion stands: a later
// RollBack still returns 0 but the size remains 3.
TEST_F(TableRoutinesTest, TransactionsAreTheSessions) {
  EXPECT_EQ(RunText("TransOn(1)"), "I 0");
  EXPECT_EQ(RunText("TransOn(1)"), "I -183");
  ASSERT_EQ(Kunde().DeleteRecord(), 0);
  EXPECT_EQ(RunText("FileSize(1)"), "I 3");
  EXPECT_EQ(RunText("RollBack(1)"), "I 0");
  EXPECT_EQ(RunText("FileSize(1)"), "I 4");
  EXPECT_EQ(RunText("TransOn(1)"), "I 0");
  ASSERT_EQ(Kunde().DeleteRecord(), 0);
  EXPECT_EQ(RunText("TransOff(1)"), "I 0");
  EXPECT_EQ(RunText("RollBack(1)"), "I 0");
  EXPECT_EQ(RunText("FileSize(1)"), "I 3");
}

TEST_F(TableRoutinesTest, ACheckingPassChangesNoTable) {
  for (const char* text : {"ClearDat(1)", "ReadNext(1)", "MoveEnd(1)", "SetField(1, 2, 'x')", "TransOn(1)",
                           "GenIndex(1, 'Ort', 'Ort')", "Lock(1, 1)"}) {
    // The second argument 0 asks for the checking pass, where only the type letter of the result
    // is compared, as the value means nothing there.
    EXPECT_EQ(RunText(text, 0).substr(0, 1), text[0] == 'L' ? "I" : "I") << text;
  }
  EXPECT_EQ(RunText("FileSize(1)"), "I 4");
  EXPECT_EQ(Kunde().RecNo(), 1);
  EXPECT_EQ(RunText("GetField(1, 2)"), "S Meier");
  // An empty name shows that the checked GenIndex left slot 0 free.
  EXPECT_EQ(RunText("IndName(1, 0)"), "S ");
  EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 0);
  EXPECT_EQ(RunText("TransOn(1)"), "I 0");  // none was started
}

TEST_F(TableRoutinesTest, LocksHeldByAnotherSession) {
  TKdbLocalSession& other = OtherSession();
  ASSERT_EQ(other.GetRelation(1)->TryBeginWrite(), 0);
  // A short wait keeps the refused Lock calls below from holding up the test.
  FSession->Services().SetLockWaitTime(1);
  EXPECT_EQ(RunText("Lock(1, 1, 1)"), "I 0");
  EXPECT_EQ(RunText("Lock(1, 0, 1)"), "I 0");
  // The read wait form counts only when the read lock was taken.
  EXPECT_EQ(RunText("Lock(1, 0, 0)"), "I 0");
  EXPECT_EQ(FSession->GetRelation(1)->GetReadLockCount(), 0);
  // The write is ended first and the lock the other session keeps is released after it; then the
  // same Lock(1, 0, 0) that gave 0 gives 1 and raises the read lock count.
  ASSERT_EQ(other.GetRelation(1)->EndWrite(), 0);
  ReleaseKeptLock(other, *SessionTable(other, 1));
  EXPECT_EQ(RunText("Lock(1, 0, 0)"), "I 1");
  EXPECT_EQ(FSession->GetRelation(1)->GetReadLockCount(), 1);
  EXPECT_EQ(RunText("Unlock(1)"), "I 1");
  EXPECT_EQ(RunText("Unlock(1)"), "I 1");  // nothing held
  EXPECT_EQ(FSession->GetRelation(1)->GetReadLockCount(), 0);
  EXPECT_EQ(RunText("Lock(1, 1, 1)"), "I 1");
  EXPECT_EQ(RunText("Unlock(1, 1)"), "I 1");
  EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 0);
}

// A key search that cannot lock the table fails; it does not answer "not found".
TEST_F(TableRoutinesTest, FindRecFailsWhenItCannotLock) {
  // The index has to exist before the other session locks the table; otherwise FindRec would fail
  // for the missing index and not for the lock.
  ASSERT_EQ(RunText("GenIndex(1, 'Name', 'Name')"), "I 0");
  TKdbLocalSession& other = OtherSession();
  ASSERT_EQ(other.GetRelation(1)->TryBeginWrite(), 0);
  FSession->Services().SetLockWaitTime(1);
  EXPECT_EQ(RunText("FindRec(1, 'Meier', 'Name')"), "error 9999 Tabelle ist von einer anderen Sitzung gesperrt");
  ASSERT_EQ(other.GetRelation(1)->EndWrite(), 0);
  ReleaseKeptLock(other, *SessionTable(other, 1));
  EXPECT_EQ(RunText("FindRec(1, 'Meier', 'Name')"), "I 1");
}

TEST_F(TableRoutinesTest, SetRecordCopiesTheSameNamedColumns) {
  // Name is the first column here but the second in Kunde, so a copy by position instead of by
  // name would show up in the result.
  ASSERT_EQ(AddTable("Copy", 5, {{"Name", ctString, 20, 0, ""}, {"Nr", ctLongInt, 0, 0, ""}}), 2);
  EXPECT_EQ(RunText("SetRecord(1, 2)"), "type 0");
  EXPECT_EQ(RunText("GetField(2, 1) + '/' + GetField(2, 2)"), "S Meier/1");
}

}  // namespace

namespace {

TEST_F(TableRoutinesTest, NamesFoldersAndIndexes) {
  const std::string folder = FSession->Location() + "/";
  // The rows build on each other: the index made in slot 0 is chosen, limited to the key Bonn,
  // rebuilt and deleted. Within Bonn the index orders by Name, so FirstRec gives record 3 and
  // LastRec record 1, although the record numbers run the other way.
  const struct {
    const char* Text;
    std::string Expected;
  } cases[] = {
      {"DbDir(1)", "S " + folder},
      {"DbName(1)", "S Kunde.dat"},
      {"CurrentRecordId(1)", "I 0"},
      {"NetUsers(1)", "I 1"},
      {"GenIndex(1, 'Ort, Name', 'OrtName')", "I 0"},
      {"Access(1, 'OrtName')", "I 0"},
      {"SetFilter(1, 'Bonn')", "I 0"},
      {"FirstRec(1)", "I 3"},
      {"LastRec(1)", "I 1"},
      {"Access(1, 'Nummer')", "I -1"},
      {"RegenInd(1, 0)", "I 0"},
      {"RegenAll(1)", "I 0"},
      {"DelIndex(1, 0)", "I 0"},
      {"IndName(1, 0)", "S "},
      {"SortMark(1, 'Name')", "I 1"},
      {"EditOn(1)", "I 1"},
      {"EditOff(1)", "I 0"},
      {"SetField(1, 2, 'Maier')", "I 0"},
      {"GetField(1, 2)", "S Maier"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
  // DbName and RecNo answer an execution pass that is no program run.
  FSolver->RunFlag = false;
  EXPECT_EQ(RunText("DbName(1)"), "S Kunde.dat");
  EXPECT_EQ(RunText("FileSize(1)"), "I 0");
  EXPECT_EQ(RunText("RecNo(9)"), "I 1");
}

TEST_F(TableRoutinesTest, RecordsIntoAndOutOfRealArrays) {
  const int32_t real = DeclareArray("R", KdbVtReal, {9});
  DeclareArray("I", KdbVtInteger, {9});
  // GetRec reports a wrong element type (44) or a table that is not open (25) as a returned
  // number, but an argument that is no array raises an error.
  EXPECT_EQ(RunText("GetRec(1, I)"), "I 44");
  EXPECT_EQ(RunText("GetRec(1, R)"), "I 0");
  EXPECT_EQ(RunText("GetRec(9, R)"), "I 25");
  EXPECT_EQ(RunText("GetRec(1, 5)"), "error 51 Array-Variable erwartet");
  // Moves on to record 2, whose name is Schulz, so that reading Meier after PutRec proves the
  // values came from the array filled at record 1.
  ASSERT_EQ(Kunde().Next(), 0);
  EXPECT_EQ(RunText("PutRec(1, R)"), "I 0");
  EXPECT_EQ(RunText("GetField(1, 2)"), "S Meier");
  EXPECT_GT(Variables().GetArrayDataSize(real), 0);
}

TEST_F(TableRoutinesTest, NewTableAndDbaseRoundTrip) {
  EXPECT_EQ(RunText("NewTable(1, 'Leer')"), "I 0");
  EXPECT_TRUE(FSession->TableFileExists(FSession->ExpandTablePath("Leer")));
  const std::string dbf = FDir / "kunde.dbf";
  EXPECT_EQ(RunText("DatToDbf(1, '" + dbf + "')"), "I 0");
  EXPECT_EQ(RunText("DbfToDat('" + dbf + "', 'Wieder')"), "I 0");
  // The converted table is not open yet; it gets its number here, and FindTable then looks that
  // number up by name. Four records show that none was lost on the way through the dBase file.
  ASSERT_GT(FSession->OpenTable("Wieder", u"", 15, false, false, false), 0);
  EXPECT_EQ(RunText("FileSize(FindTable('Wieder'))"), "I 4");
}

}  // namespace
