#include "app/datawindows/HldDataController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbStatementCalls.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

using TTableComponent = KdbDataSet::TKdbTable;

namespace {

// The window a controller serves, writing down each refresh step.
class TRecordingWindow : public TComponent, public IHldControllerWindow {
public:
  TRecordingWindow() : TComponent(nullptr) {}
  void DisableTableControls() override { Steps.push_back("off"); }
  void EnableTableControls() override { Steps.push_back("on"); }
  void RebuildGrids() override { Steps.push_back("rebuild"); }
  void RefreshGrids() override { Steps.push_back("refresh"); }
  void SyncGridSelection(KdbDataSet::TKdbDataSet*) override { Steps.push_back("selection"); }
  void SyncGridCurrentMark(KdbDataSet::TKdbDataSet*) override { Steps.push_back("current mark"); }
  void UpdateMarkAction() override { Steps.push_back("mark action"); }
  void UpdateStatusBar() override { Steps.push_back("status"); }
  void RefreshFormulas() override { Steps.push_back("formulas"); }
  void ClearLastSearch() override { Steps.push_back("clear search"); }
  void ShowSortOrderItem(int32_t Item) override { Steps.push_back("sort box " + std::to_string(Item)); }
  std::vector<std::string> Steps;
};

// A member call as the language makes it: entry 0 the result, 1 the
// object, then the arguments.
struct TMemberCall {
  TUserStackBuilder Stack;
  int16_t Status = 99;
  // A text result needs a text slot that the block frees.
  explicit TMemberCall(bool TextResult = false) {
    if (TextResult)
      Stack.PushString(u"");
    else
      Stack.PushEmpty();
    Stack.PushInt64(1);
  }
  int64_t Result() { return Stack.Entries().Int64(0); }
};

// Artikel: Nr 1 to 6 in record order, Name "F", "B", "E", "A", "D", "C"
// (so the index ByName orders them 4, 2, 6, 5, 3, 1).
class DataControllerTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<TDataSetRow> rows;
    const char* names[] = {"F", "B", "E", "A", "D", "C"};
    for (int i = 0; i < 6; ++i) rows.push_back({{"Nr", std::to_string(i + 1)}, {"Name", names[i]}});
    MakeTable("Artikel", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}}, rows,
              {{false, "ByName", "Name"}});
    FTable = &Table("Artikel");
    FTable->Open();
    FController.DataSet = FTable;
    FController.SetControl(&FWindow);
  }

  // Runs Member with the arguments; the call for its result and status.
  template <typename... TArgs>
  void Call(TMemberCall& Call, int32_t Member, TArgs... Args) {
    (Push(Call, Args), ...);
    FController.EasyMemberCall(Member, Call.Status, Call.Stack.Entries(), true);
  }
  static void Push(TMemberCall& Call, int64_t Value) { Call.Stack.PushInt64(Value); }
  static void Push(TMemberCall& Call, const char16_t* Text) { Call.Stack.PushString(Text); }
  int32_t RecordNo() { return FTable->GetRecordNumber(); }
  int32_t Marks() { return KdbGetMarkCount(FTable->Cursor()); }

  TScriptedMessageBoxes FBoxes;
  TRecordingWindow FWindow;
  TTableComponent* FTable = nullptr;
  THldDataController FController;
};

TEST_F(DataControllerTest, MembersAreNumberedFrom1201WithTheirGermanNames) {
  ASSERT_EQ(THldDataController::GetMemberCount(), 21);
  EXPECT_EQ(THldDataController::GetMemberDefinition(1).Number, 1201);
  EXPECT_STREQ(THldDataController::GetMemberDefinition(10).Name, "NextRecord");
  EXPECT_EQ(std::string(THldDataController::GetMemberDefinition(10).Alias), "NächsterDatensatz");
  EXPECT_EQ(THldDataController::GetMemberDefinition(21).Number, 1221);
  EXPECT_EQ(THldDataController::GetMemberDefinition(21).RequiredCount, 1);
  // The language takes the table as a class of its own.
  EXPECT_GE(FHost->RegisterClass("Steuerung", "", THldDataController::MemberDefinitions()), 1000);
}

TEST_F(DataControllerTest, MovingAndShowRec) {
  struct Case {
    int32_t Member;
    int64_t Argument;  // -100: none
    int32_t RecordBefore;
    int64_t Result;
    int32_t RecordAfter;
  } cases[] = {
      {1204, 3, 1, 3, 3},        // ShowRec to a record number
      {1204, 0, 3, -1, 3},       // 0 moves nothing
      {1204, -1, 3, 1, 1},       // first: its record number
      {1204, -4, 1, 6, 6},       // last
      {1204, -3, 6, -3, 6},      // next at the end: the sequence stays
      {1204, -2, 6, 5, 5},       // prior
      {1204, 99, 2, -1, 2},      // no such record
      {1210, -100, 2, 0, 3},     // NextRecord
      {1209, -100, 3, 0, 2},     // PrevRecord
      {1211, -100, 2, 0, 6},     // BottomOfTable
      {1208, -100, 6, 0, 1},     // TopOfTable
      {1218, -100, 4, 4, 4},     // CurrentRecNo
      {1201, -100, 4, 6, 4},     // RowNum
  };
  for (const Case& c : cases) {
    FTable->SetRecordNumber(c.RecordBefore);
    TMemberCall call;
    if (c.Argument == -100)
      Call(call, c.Member);
    else
      Call(call, c.Member, c.Argument);
    EXPECT_EQ(call.Status, 0) << c.Member << " " << c.Argument;
    EXPECT_EQ(call.Result(), c.Result) << c.Member << " " << c.Argument;
    EXPECT_EQ(RecordNo(), c.RecordAfter) << c.Member << " " << c.Argument;
  }
}

TEST_F(DataControllerTest, MarksThroughTheLanguage) {
  FTable->SetRecordNumber(2);
  struct Case {
    int32_t Member;
    int32_t Record;
    int64_t Result;  // of IsStar afterwards
    int32_t Marks;
  } cases[] = {
      {1214, 2, 1, 1},  // PutStar
      {1214, 2, 1, 1},  // PutStar on a marked record changes nothing
      {1214, 4, 1, 2},
      {1215, 5, 0, 2},  // RemoveStar on an unmarked record changes nothing
      {1215, 4, 0, 1},
  };
  for (const Case& c : cases) {
    FTable->SetRecordNumber(c.Record);
    TMemberCall call;
    Call(call, c.Member);
    EXPECT_EQ(call.Status, 0);
    TMemberCall isStar;
    Call(isStar, 1216);
    EXPECT_EQ(isStar.Result(), c.Result) << c.Member << " on " << c.Record;
    EXPECT_EQ(Marks(), c.Marks) << c.Member << " on " << c.Record;
  }
  EXPECT_EQ(FWindow.Steps.back(), "current mark");

  // PutStars replaces the marks by the array's records; GetStars reads them.
  const int64_t stars[] = {5, 3, 0x100000006};  // the low 32 bits count
  TMemberCall put;
  put.Stack.PushInt64Array(stars, 3);
  FController.EasyMemberCall(1203, put.Status, put.Stack.Entries(), true);
  EXPECT_EQ(put.Status, 0);
  TMemberCall starNum;
  Call(starNum, 1217);
  EXPECT_EQ(starNum.Result(), 3);

  TMemberCall get;
  get.Stack.PushInt64ArrayVar(1, nullptr, 0);
  FController.EasyMemberCall(1202, get.Status, get.Stack.Entries(), true);
  EXPECT_EQ(get.Status, 0);
  EXPECT_EQ(get.Result(), 3);
  const void* array = get.Stack.Entries().Pointer(2);
  ASSERT_EQ(KdbGetArrayLength(array), 3);
  std::vector<int64_t> read(static_cast<const int64_t*>(array), static_cast<const int64_t*>(array) + 3);
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<int64_t>{3, 5, 6}));

  // NextStar and PrevStar walk the marks in the table's order.
  FTable->SetRecordNumber(1);
  TMemberCall next;
  Call(next, 1213);
  EXPECT_EQ(RecordNo(), 3);
  TMemberCall next2;
  Call(next2, 1213);
  EXPECT_EQ(RecordNo(), 5);
  TMemberCall prev;
  Call(prev, 1212);
  EXPECT_EQ(RecordNo(), 3);

  // An empty array removes every mark.
  TMemberCall none;
  none.Stack.PushInt64Array(nullptr, 0);
  FController.EasyMemberCall(1203, none.Status, none.Stack.Entries(), true);
  EXPECT_EQ(Marks(), 0);
}

TEST_F(DataControllerTest, DeletingAsksUnlessTheProgramSaysNot) {
  // DeleteRecord(1) deletes without asking and stands on the next record.
  FTable->SetRecordNumber(2);
  TMemberCall quiet;
  Call(quiet, 1220, int64_t(1));
  EXPECT_EQ(FTable->RecordCount(), 5);
  EXPECT_EQ(FTable->RecNo(), 2);
  EXPECT_TRUE(FBoxes.Boxes().empty());

  // DeleteRecord(0) and (2) ask; Cancel keeps the record.
  for (int64_t validation : {0, 2}) {
    FBoxes.Answer(IDCANCEL);
    TMemberCall asked;
    Call(asked, 1220, validation);
    EXPECT_EQ(FTable->RecordCount(), 5);
  }
  ASSERT_EQ(FBoxes.Shown().size(), 2u);
  EXPECT_EQ(FBoxes.Shown()[0],
            "Bestätigen: Der aktuelle Datensatz wird gelöscht und ist nicht mehr wiederherstellbar.");

  // Deleting while a new record is entered only drops the new record.
  FTable->Append();
  FController.DeleteRecord(false);
  EXPECT_EQ(FTable->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FTable->RecordCount(), 5);

  // DeleteStars(0, 0) asks with the count; DeleteStars(5, 1) does not.
  const int32_t marks[] = {1, 4};
  KdbMarkRecords(FTable->Cursor(), marks, 2);
  FBoxes.Clear();
  FBoxes.Answer(IDCANCEL);
  TMemberCall askedStars;
  Call(askedStars, 1206, int64_t(0), int64_t(0));
  EXPECT_EQ(askedStars.Status, 0);
  ASSERT_EQ(FBoxes.Shown().size(), 1u);
  EXPECT_EQ(FBoxes.Shown()[0],
            "Bestätigen: Es sind 2 Datensätze markiert.\r\nWerden diese Datensätze gelöscht, sind sie nicht mehr "
            "wiederherstellbar.");
  EXPECT_EQ(FTable->RecordCount(), 5);
  TMemberCall stars;
  Call(stars, 1206, int64_t(5), int64_t(1));
  EXPECT_EQ(stars.Status, 0);
  EXPECT_EQ(FTable->RecordCount(), 3);
  EXPECT_EQ(Marks(), 0);
}

TEST_F(DataControllerTest, DeletingTheMarkedRecordsLeavesTheWindowOnTheRecordAtTheSamePlace) {
  // Records 2, 3 and 6 marked; standing on 3, the third in the order.
  const int32_t marks[] = {2, 3, 6};
  KdbMarkRecords(FTable->Cursor(), marks, 3);
  FTable->SetRecordNumber(3);
  EXPECT_EQ(FController.DeleteMarked(false, false), 0);
  EXPECT_EQ(FTable->RecordCount(), 3);
  EXPECT_EQ(FTable->FieldByName("Nr")->AsString(), "5");
  // Standing on the last record, which goes: the window stands on the last.
  FTable->Last();
  const std::string beforeLast = [&] {
    FTable->Prior();
    std::string nr = FTable->FieldByName("Nr")->AsString();
    FTable->Next();
    return nr;
  }();
  FController.ToggleMark();
  EXPECT_EQ(FController.DeleteMarked(false, false), 0);
  EXPECT_EQ(FTable->RecordCount(), 2);
  EXPECT_EQ(FTable->RecNo(), 2);
  EXPECT_EQ(FTable->FieldByName("Nr")->AsString(), beforeLast);
}

TEST_F(DataControllerTest, SortOrders) {
  const int32_t marks[] = {2, 5};
  KdbMarkRecords(FTable->Cursor(), marks, 2);
  struct Case {
    const char16_t* Name;
    int64_t Mode;
    int64_t Order;  // the result: -1 record order, -2 marks, else the index
    const char* Box;
  } cases[] = {
      {u"markierung", 0, -2, ""},       // the marks, the mode ignored
      {u"ByName", 0, 0, "sort box 1"},  // all records first
      {u"NUMMER", 1, -1, "sort box 0"},
      {u"ByName", 2, -2, "sort box 1"},  // the marked records shown, the index kept for later
  };
  for (const Case& c : cases) {
    FWindow.Steps.clear();
    TMemberCall call;
    Call(call, 1207, c.Name, c.Mode);
    EXPECT_EQ(call.Status, 0) << WideToUtf8(c.Name);
    EXPECT_EQ(call.Result(), c.Order) << WideToUtf8(c.Name);
    if (*c.Box) {
      EXPECT_EQ(FWindow.Steps.back(), c.Box);
    }
  }
  // An index the table does not have is no engine failure: it passes on.
  TMemberCall unknown;
  EXPECT_THROW(Call(unknown, 1207, u"Fehlt", int64_t(1)), EDatabaseError);
}

TEST_F(DataControllerTest, BySelection) {
  // Action 1, prompt 0: marks the matches and asks whether to show only them.
  FBoxes.Answer(IDYES);
  TMemberCall asked;
  Call(asked, 1221, u"Nr > 3", int64_t(1), int64_t(0));
  EXPECT_EQ(asked.Status, 0);
  EXPECT_EQ(asked.Result(), 3);
  ASSERT_EQ(FBoxes.Shown().size(), 1u);
  EXPECT_EQ(FBoxes.Shown()[0],
            "Bestätigen: Es wurden 3 Datensätze gefunden. Wollen Sie die Ansicht entsprechend einschränken?");
  EXPECT_EQ(KdbGetCurrentIndex(FTable->Cursor()), KdbCurrentIndexMarkList);
  EXPECT_EQ(FTable->RecordCount(), 3);
  FController.ShowAllRecords();
  EXPECT_EQ(FTable->RecordCount(), 6);

  // Action 2, prompt 2: adds to the marks and only refreshes.
  TMemberCall added;
  Call(added, 1221, u"Nr = 1", int64_t(2), int64_t(2));
  EXPECT_EQ(added.Result(), 1);
  EXPECT_EQ(Marks(), 4);
  EXPECT_EQ(FTable->RecordCount(), 6);

  // No match: 0 and no box.
  TMemberCall none;
  Call(none, 1221, u"Nr > 100", int64_t(1), int64_t(0));
  EXPECT_EQ(none.Result(), 0);
  EXPECT_EQ(FBoxes.Shown().size(), 1u);

  // Action 0 goes to the first match.
  TMemberCall go;
  Call(go, 1221, u"Name = 'E'", int64_t(0), int64_t(0));
  EXPECT_EQ(go.Result(), 1);
  EXPECT_EQ(RecordNo(), 3);

  // A condition that does not compile: the engine's code, no text.
  TMemberCall bad;
  Call(bad, 1221, u"Nr >", int64_t(1), int64_t(0));
  EXPECT_LT(bad.Status, 0);
  EXPECT_EQ(bad.Result(), -1);
}

TEST_F(DataControllerTest, FailuresAndTheExecuteFlag) {
  // Without the execute flag nothing happens.
  FTable->SetRecordNumber(2);
  TMemberCall idle;
  FController.EasyMemberCall(1210, idle.Status, idle.Stack.Entries(), false);
  EXPECT_EQ(idle.Status, 0);
  EXPECT_EQ(RecordNo(), 2);
  // An unknown member leaves the status alone.
  TMemberCall other;
  Call(other, 1300);
  EXPECT_EQ(other.Status, 99);

  // A failed NextRecord keeps its text for member 0, which gives it once.
  FTable->Close();
  TMemberCall next;
  Call(next, 1210);
  EXPECT_EQ(next.Status, -135);
  TMemberCall first(true);
  Call(first, 0);
  EXPECT_NE(WideToUtf8(first.Stack.Entries().Text(0)), "");
  TMemberCall second(true);
  Call(second, 0);
  EXPECT_EQ(WideToUtf8(second.Stack.Entries().Text(0)), "");
  // TopOfTable fails without a text.
  TMemberCall top;
  Call(top, 1208);
  EXPECT_EQ(top.Status, -135);
  TMemberCall none(true);
  Call(none, 0);
  EXPECT_EQ(WideToUtf8(none.Stack.Entries().Text(0)), "");
  // DeleteRecord fails with -1.
  TMemberCall del;
  Call(del, 1220, int64_t(1));
  EXPECT_EQ(del.Status, -1);
}

TEST_F(DataControllerTest, PriorDuringAnUnchangedInsertStaysOnTheRecordItCameFrom) {
  // Appending starts at the end: the window comes from the last record.
  FController.GotoRecord(-7);
  EXPECT_EQ(FTable->State(), TDataSetState::dsInsert);
  FController.GotoRecord(-2);
  EXPECT_EQ(FTable->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FTable->RecordCount(), 6);
  EXPECT_EQ(RecordNo(), 6);
  // A new record with a value is stored, and the window goes to the one before it.
  FController.GotoRecord(-7);
  FTable->FieldByName("Nr")->SetAsString("7");
  FController.GotoRecord(-2);
  EXPECT_EQ(FTable->RecordCount(), 7);
  EXPECT_EQ(RecordNo(), 6);
}

TEST_F(DataControllerTest, ShowRecOnAnEmptyTableAnswersItsArgument) {
  MakeTable("Leer", {{"Nr", ctLongInt, 0, KdbColNullable}});
  TTableComponent& empty = Table("Leer");
  empty.Open();
  FController.DataSet = &empty;
  TMemberCall first;
  Call(first, 1204, int64_t(-1));
  EXPECT_EQ(first.Result(), -1);
  TMemberCall isStar;
  empty.Append();
  Call(isStar, 1216);
  EXPECT_EQ(isStar.Result(), 0);
  empty.Cancel();
}

}  // namespace
