// What the main window answers data windows: choosing records in a nested
// modal window, a record found by its id, and closing the windows of a
// table before it is restructured.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "access/KdbDatabase.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// Each test starts with the main window shown and the data window of "Kunde.Kunde" open in it.
// That window is DataForms[0] and plays the caller, so a window made by the call under test is
// found at the back of DataForms, and a size of 2 means that one was added.
class HldFrameServicesTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeShownFrame();
    // A failed ASSERT leaves SetUp at once, before DataForms.at(0) could throw on an empty list,
    // and gtest then skips the test body.
    ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
    Caller = DataForms.at(0);
  }
  // A closed table component over Name, as a data window hands it over.
  KdbDataSet::TKdbTable& Source(const std::string& Name) {
    // The assignment frees the component made by the previous call, so a reference returned
    // earlier must not be used after Source is called again.
    FSource = std::make_unique<KdbDataSet::TKdbTable>(nullptr);
    FSource->SetTableName(Name);
    return *FSource;
  }
  // Empties the usage set of the forms in family "Kunde", so that a search for a form by its usage
  // finds none and the frame has to fall back on the table window. Other elements of the family
  // are left as they are.
  void NoFormForLinkedRecords() {
    THldProjectFamily* family = Frame->Project()->FindFamily("Kunde");
    for (int32_t i = 0; i < family->GetElementCount(); ++i)
      if (auto* form = dynamic_cast<THldProjectForm*>(family->GetElement(i))) form->SetUsage({});
  }

  TTestFrame* Frame = nullptr;
  TTestDataForm* Caller = nullptr;
  std::unique_ptr<KdbDataSet::TKdbTable> FSource;
};

// Runs the same choice without and with marking beforehand. The calls that the window recorded are
// compared from the end, so what it was told while being opened may vary as long as the closing
// sequence is right.
TEST_F(HldFrameServicesTest, SelectingRunsTheWindowInTableViewAndHandsBackItsChoice) {
  struct Case {
    bool PreMark;
    std::vector<std::string> Tail;
  } cases[] = {
      {false, {"SetFormView 0", "AfterOpen", "ExecModal Bitte 2"}},
      {true, {"SetFormView 0", "AfterOpen", "GotoRecord -1", "GotoRecord -6", "ExecModal Bitte 3"}},
  };
  // Plays the user for each data window made from here on: the modal result is 1 and the records 5
  // and 6 are selected. It has to be set before SelectRecords, which makes the window and runs it
  // within one call.
  OnDataForm = [](TTestDataForm& Form) {
    Form.TTestDataWindow::ModalResult = 1;
    Form.Selection = {5, 6};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.PreMark);
    // The list goes in with record 3 and must come out as {5, 6}, which shows that the choice
    // replaces the old content and is not added to it.
    THldSelectionList list{3};
    EXPECT_EQ(Frame->SelectRecords("Kunde.Liste", list, c.PreMark, "", &Source(Scratch() + "Kunde.dat"), "Bitte"), 1);
    EXPECT_EQ(list, (THldSelectionList{5, 6}));
    const std::vector<std::string>& calls = DataForms.back()->Calls;
    // The check guards the subtraction below: with fewer calls than Tail has entries, end() - size
    // would point before the first element.
    ASSERT_GE(calls.size(), c.Tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - c.Tail.size(), calls.end()), c.Tail);
    // The chooser is gone, the caller in front again.
    EXPECT_EQ(Frame->ElementWindowCount(), 1);
    EXPECT_EQ(Frame->GetActiveElementWindow(), Caller);
  }
}

// Both calls return 0, so the result cannot tell them apart; the number of data windows does. The
// first call adds the table window to the caller and makes 2, the second leaves it at 2 and shows
// an error box instead.
TEST_F(HldFrameServicesTest, SelectingWithoutAFormFallsBackToTheTableWindowOnlyInDesignMode) {
  NoFormForLinkedRecords();
  THldSelectionList list;
  EXPECT_EQ(Frame->SelectRecords("", list, false, "", &Source(Scratch() + "Kunde.dat"), "Bitte"), 0);
  ASSERT_EQ(DataForms.size(), 2u);
  EXPECT_EQ(DataForms.back()->Caption(), "KUNDE");
  EXPECT_EQ(DataForms.back()->Calls.back(), "ExecModal Bitte 2");

  Frame->SetUserMode(umStored);
  // The answer is given beforehand because the box appears and is answered inside SelectRecords.
  Boxes.Answer(IDOK);
  EXPECT_EQ(Frame->SelectRecords("", list, false, "", &Source(Scratch() + "Kunde.dat"), "Bitte"), 0);
  EXPECT_EQ(DataForms.size(), 2u);
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0],
            "Fehler: Kein geeignetes Formular f\xC3\xBCr Tabelle 'Kunde' gefunden. \r\n(Das Standard-Tabellenfenster "
            "ist im User-Modus nicht verf\xC3\xBCgbar)");
  EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Error);
}

// The request names the table "Kunde" without folder or extension. The window must get the
// family's full path as its first call, and the hook for opening a table must be set.
TEST_F(HldFrameServicesTest, TheLinkedRecordsTableWindowWorksOnTheFamilysTable) {
  NoFormForLinkedRecords();
  THldLinkedRecordsRequest request;
  request.TableName = "Kunde";
  request.Mode = 1;
  THldSelectionList list;
  Frame->ShowLinkedRecords(*Caller, nullptr, list, request);
  ASSERT_EQ(DataForms.size(), 2u);
  const std::vector<std::string>& calls = DataForms.back()->Calls;
  EXPECT_EQ(DataForms.back()->Caption(), "KUNDE");
  EXPECT_EQ(calls.at(0), "SetTable " + Scratch() + "Kunde.dat");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OpenTables"), calls.end());
  EXPECT_TRUE(DataForms.back()->Hooks().OnOpenTable != nullptr);
}

// The element name keeps the spelling of the call, "kunde", while the caption is "KUNDE". The
// second call uses other letter case and must still return the same window, so the number of data
// windows stays at 2.
TEST_F(HldFrameServicesTest, ATableWindowFromTheProjectWorksOnTheFamilysTable) {
  THldStandardForm* window = Frame->ShowProjectElement("kunde", wkTable, false);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(DataForms.size(), 2u);
  EXPECT_EQ(window, DataForms.back());
  EXPECT_EQ(window->Caption(), "KUNDE");
  EXPECT_EQ(window->ElementName, "kunde");
  EXPECT_EQ(window->WindowKind, wkTable);
  const std::vector<std::string>& calls = DataForms.back()->Calls;
  EXPECT_EQ(calls.at(0), "SetTable " + Scratch() + "Kunde.dat");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OpenTables"), calls.end());
  EXPECT_EQ(calls.back(), "AfterOpen");
  // Found again, not opened twice.
  EXPECT_EQ(Frame->ShowProjectElement("KUNDE", wkTable, false), window);
  EXPECT_EQ(DataForms.size(), 2u);
}

// The selection is started from inside a message box: MessageBox calls Show, and the first Show
// runs Select. SelectRecords then must not open a window but show a second box, whose text ends up
// in Texts[1].
TEST_F(HldFrameServicesTest, SelectingUnderAModalBoxOnlyExplains) {
  struct TNestedBoxes : IMessageBoxService {
    std::function<int32_t()> Select;
    std::vector<std::u16string> Texts;
    // Starts at a value SelectRecords is not expected to return, so the 0 checked at the end
    // proves that Select did run.
    int32_t Result = -1;
    int32_t Show(const TMessageBoxRequest& Request) override {
      Texts.push_back(Request.Text);
      // Limited to the first box, since the explanation comes through Show as well and would
      // otherwise start another selection, and so on without end.
      if (Texts.size() == 1) Result = Select();
      return IDOK;
    }
  } nested;
  KdbDataSet::TKdbTable& table = Source(Scratch() + "Kunde.dat");
  nested.Select = [&] {
    THldSelectionList list;
    return Frame->SelectRecords("Kunde.Liste", list, false, "", &table, "");
  };
  IMessageBoxService* previous = SetMessageBoxService(&nested);
  MessageBox(u"aussen", u"x", MB_OK);
  // The old service is put back before the first ASSERT, which may leave the test early. nested
  // lives on the stack, so the service pointer must not outlast this function.
  SetMessageBoxService(previous);
  ASSERT_EQ(nested.Texts.size(), 2u);
  EXPECT_EQ(nested.Texts[1],
            u"Das Datenfenster kann nicht angezeigt werden. \r\nDas Verschachteln modaler Fenster ist nicht m\u00f6glich.");
  EXPECT_EQ(nested.Result, 0);
  EXPECT_EQ(DataForms.size(), 1u);
}

// The engine under the project database: the family's table "Kunde.dat"
// lies in the scratch folder, which is the database's folder.
class HldFrameTablesTest : public HldFrameServicesTest {
protected:
  // AccessTest is itself a test fixture. Overriding TestBody makes it a class that can be a plain
  // member, and the using lines open its members to the fixture around it.
  struct TEngine : AccessTest {
    void TestBody() override {}
    using AccessTest::SetUp;
    using AccessTest::TearDown;
    using AccessTest::Message;
  };
  // The engine has to run before the main window opens its project, and TearDown goes the opposite
  // way. The table file is created here, so the tests find "Kunde.dat" on disk.
  void SetUp() override {
    FEngine.SetUp();
    HldFrameServicesTest::SetUp();
    KdbDataSet::TKdbDatabase& db = *Frame->ProjectDb();
    std::string folder = Scratch();
    // Scratch() ends with a separator, as its use in front of file names shows; the database
    // location is given without it.
    folder.pop_back();
    db.SetLocation(folder);
    db.CreateDatabase();
    db.Open();
    TKdbTableSpec definition;
    definition.SetTableName("Kunde.dat");
    definition.SetLevel(3);
    const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Nr", ctRecordId, 1), MakeFieldSpec(1, "Name", ctString, 20)};
    // The count 2 has to agree with the entries of fields. On failure the engine's own message for
    // the session is added to the report.
    ASSERT_EQ(KdbCreateTable(db.SessionHandle(), &definition, u"", 2, fields, 0, {}, 0, {}, 0, {}), 0)
        << FEngine.Message(db.SessionHandle());
    db.CloseTables();
  }
  void TearDown() override {
    HldFrameServicesTest::TearDown();
    FEngine.TearDown();
  }
  // Another window over the family's table, its table open.
  TTestDataForm* OpenWindowWithTable(const std::string& Form) {
    // The handler is in force just while this one window is made and is taken away again, so
    // windows made later do not open their tables by accident.
    OnDataForm = [](TTestDataForm& Window) { Window.OpenTable = true; };
    Frame->OpenProjectElement(Form, 4, false);
    OnDataForm = nullptr;
    return DataForms.back();
  }
  TEngine FEngine;
};

// Four windows are open: the caller, the list, a second window of "Kunde.Kunde" and the module
// window. Cancel must leave 4. OK closes the two whose tables are open, which leaves 2. The table
// name is given in lower and in upper case to show that case does not matter.
TEST_F(HldFrameTablesTest, ClosingTheWindowsOfATableAsksOnceAndCancelKeepsThemAll) {
  TTestDataForm* list = OpenWindowWithTable("Kunde.Liste");
  TTestDataForm* second = OpenWindowWithTable("Kunde.Kunde");
  ASSERT_TRUE(list->Table()->Active() && second->Table()->Active());
  ShowTestWindow(Frame, "Kunde.Modul");
  // The literal is split after \x9F because a hex escape takes in each hex digit that follows, and
  // the "e" of "en" is one.
  const std::string question = ApplicationTitle() +
                               ": Zum Restrukturieren m\xC3\xBCssen alle Fenster der Tabelle geschlossen sein. "
                               "Fenster schlie\xC3\x9F" "en?";
  Boxes.Answer(IDCANCEL);
  EXPECT_FALSE(Frame->CloseWindowsOfTable("kunde"));
  EXPECT_EQ(Frame->ElementWindowCount(), 4);
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{question});
  EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Question);

  // Without clearing, the first question would still be listed and the comparison below would find
  // two.
  Boxes.Clear();
  Boxes.Answer(IDOK);
  EXPECT_TRUE(Frame->CloseWindowsOfTable("KUNDE"));
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{question});
  // The caller's table is closed and the module window uses none.
  EXPECT_EQ(Frame->ElementWindowCount(), 2);
  EXPECT_NE(Frame->FindElementWindow("Kunde.Modul", 5, false), nullptr);
  EXPECT_EQ(Frame->FindElementWindow("Kunde.Liste", 4, false), nullptr);
  // Another table's windows are left alone without a question.
  EXPECT_TRUE(Frame->CloseWindowsOfTable("Auftrag"));
  // Still the one question from the call before, so "Auftrag" was answered without a box.
  EXPECT_EQ(Boxes.Boxes().size(), 1u);
}

// A request with RecordIds set carries the value of "Nr" and not a record number, so the window
// must be moved to the record number that belongs to this id. The id 99 belongs to no record and
// must not move the window.
TEST_F(HldFrameTablesTest, ALinkedRecordIdIsFoundThroughTheRecordIdIndex) {
  // Three records, the first deleted: the ids no longer follow the numbers
  // everywhere.
  KdbDataSet::TKdbTable rows(nullptr);
  rows.SetDatabaseName("ProjectDb");
  rows.SetTableName(Scratch() + "Kunde.dat");
  rows.Open();
  for (const char* name : {"Adam", "Berta", "Carl"}) {
    rows.Append();
    rows.FieldByName("Name")->SetAsString(name);
    rows.Post();
  }
  rows.First();
  rows.Delete();
  int32_t carl = 0, carlsId = 0;
  // Number and id are read back from the table and not assumed, so the test does not depend on how
  // the engine numbers records after a deletion.
  for (rows.First(); !rows.Eof(); rows.Next())
    if (rows.FieldByName("Name")->AsString() == "Carl") {
      carl = rows.RecNo();
      carlsId = rows.FieldByName("Nr")->AsInteger();
    }
  rows.Close();
  // carl keeps its 0 when the loop did not meet "Carl", and the cases below would then have
  // nothing to compare with.
  ASSERT_GT(carl, 0);

  struct Case {
    int32_t Id;
    std::string Expected;
  } cases[] = {{carlsId, "GotoRecord " + std::to_string(carl)}, {99, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    OnDataForm = [](TTestDataForm& Window) { Window.OpenTable = true; };
    THldLinkedRecordsRequest request;
    request.FormName = "Kunde.Liste";
    request.RecordIds = true;
    request.RecordNumber = c.Id;
    THldSelectionList list;
    Frame->ShowLinkedRecords(*Caller, nullptr, list, request);
    OnDataForm = nullptr;
    // Ends up as the last GotoRecord call of the window, or stays empty if there was none, which
    // is what the case with id 99 expects.
    std::string moved;
    for (const std::string& call : DataForms.back()->Calls)
      if (call.rfind("GotoRecord", 0) == 0) moved = call;
    EXPECT_EQ(moved, c.Expected);
  }
}

}  // namespace
