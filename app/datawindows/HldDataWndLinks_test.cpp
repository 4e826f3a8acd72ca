// Linked records: lookups through a nested window that the host opens,
// the entry of linked records, and what the user is told when there is
// nothing to link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldNestedWindows.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldMask.h"
#include "foundation/EasyTypes.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"

namespace {

using TStrings = std::vector<std::string>;

// Orders (Auftrag) link to firms by record id.  The first firm was deleted
// and "Weber GmbH" added afterwards, so that record ids and record numbers
// part ways.  The firms' primary key is Name and Ort.
class DataWindowLinksTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the tables would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    MakeTable("Firma",
              {{"Id", ctRecordId, 1}, {"Name", ctString, 30, KdbColNullable}, {"Ort", ctString, 30, KdbColNullable}},
              {{{"Name", "Huber"}, {"Ort", "Ulm"}},
               {{"Name", "Schmidt"}, {"Ort", "Bonn"}},
               {{"Name", "Fischer"}, {"Ort", "Berlin"}}},
              {{true, "NameOrt", "Name,Ort"}});
    // Kunde holds record ids of Firma, so Firma is made first. The values 2 and 3 are meant for
    // Schmidt and Fischer, whose ids outlive the deletion of Huber below.
    MakeTable("Auftrag",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, KdbColNullable},
               {"Kunde", ctLink, 0, KdbColNullable, "Firma"}},
              {{{"Nr", "101"}, {"Kunde", "2"}}, {{"Nr", "102"}, {"Kunde", "3"}}});
    auto firms = NewTable("Firma");
    firms->Open();
    firms->First();
    firms->Delete();
    firms->Append();
    firms->FieldByName("Name")->SetAsString("Weber GmbH");
    // Table text is ANSI while the literals here are UTF-8, so text with umlauts is converted on
    // the way in and back again before it is compared.
    firms->FieldByName("Ort")->SetAsString(Utf8ToAnsi("Köln"));
    firms->Post();
    firms->Close();
    UseScripting();
  }

  // A window over Table with the default entry form of its Nr column and
  // its column Linked of that type.
  void OpenWithForm(const std::string& Table, const std::string& Linked, THldColumnType Type) {
    THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""}, {Linked, uint8_t(Type), 0, ""}};
    THldMask form;
    CreateDefaultEntryForm(form, &columns);
    // The form is written to a file first because the window is opened from that file. FWindow is
    // used only after this call.
    Open(WriteForm(form, Table + ".frm"), Table);
    // Qt gives keyboard focus to a widget only in the active window, and the lookup edit test
    // relies on setFocus.
    QApplication::setActiveWindow(FWindow.get());
    // The window asks its host for linked tables through this hook. The caller receives a table of
    // its own, separate from the one the window shows.
    FWindow->Hooks().OnOpenTable = [this](IHldDataWindow&, const std::string& Name) { return NewTable(Name); };
  }
  void OpenAuftrag() { OpenWithForm("Auftrag", "Kunde", THldColumnType::Link); }

  // The nested window as a user answers it: it goes to the firm of that
  // name and confirms, or cancels when Name is empty.
  void ChooseFirm(const std::string& Name) {
    // Stands in for the modal window, so Coupling returns without waiting for input. A result of 1
    // means confirmed and 0 cancelled; a name that matches no firm also ends as a cancel.
    FWindow->Hooks().OnSelectInWindow = [this, Name](IHldDataWindow&, const std::string& Form,
                                                     THldSelectionList& List, int32_t Mode, const std::string& Key,
                                                     KdbDataSet::TKdbTable* Table, const std::string& Caption) {
      // Recorded before the cancel check, so a cancelled request can be examined too. The parts
      // are mode, form, key and caption, in that order.
      FRequests.push_back(std::to_string(Mode) + "|" + Form + "|" + AnsiToUtf8(Key) + "|" + AnsiToUtf8(Caption));
      if (Name.empty()) return 0;
      for (Table->First(); !Table->Eof(); Table->Next())
        if (AnsiToUtf8(Table->FieldByName("Name")->AsString()) == Name) {
          FChosenId = KdbGetRecordId(Table->Cursor());
          FChosenNumber = Table->GetRecordNumber();
          // The answer is a record number, not an id. Turning it into the id that the link column
          // stores is left to the window, and that is what the test checks.
          List = {FChosenNumber};
          return 1;
        }
      return 0;
    };
  }
  // Reads through a table of its own, which stands on the first order after opening. It therefore
  // sees what has been posted, not an edit still pending in the window.
  int32_t StoredLink() {
    auto orders = NewTable("Auftrag");
    orders->Open();
    return orders->FieldByName("Kunde")->AsInteger();
  }

  TStrings FRequests;
  // Written only on a confirmed choice, so after a cancel it still names the firm chosen before.
  int32_t FChosenId = 0;
  int32_t FChosenNumber = 0;
};

TEST_F(DataWindowLinksTest, ChoosingALinkedRecordStoresItsRecordId) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  ChooseFirm("Weber GmbH");
  // The empty second argument leaves the caption to the window, which words it from the column
  // name. The form name is passed without its extension and reaches the hook as Firmen.frm.
  FWindow->Coupling("Kunde", {}, "Firmen");
  ASSERT_EQ(FRequests.size(), 1u);
  EXPECT_EQ(FRequests[0].rfind("0|Firmen.frm|", 0), 0u) << FRequests[0];
  EXPECT_TRUE(FRequests[0].ends_with("|Datensatz für 'Kunde' selektieren oder neu eingeben und übernehmen"))
      << FRequests[0];
  ASSERT_GT(FChosenId, 0);
  // If the id and the number were equal, storing the wrong one would go unnoticed in the
  // comparison below.
  ASSERT_NE(FChosenId, FChosenNumber);
  // The command is a toggle: the first run entered edit mode, and this one leaves it and posts the
  // record, which StoredLink needs.
  Run("ActEditEditRecords");
  EXPECT_EQ(StoredLink(), FChosenId);
  // A cancelled nested window changes nothing.
  Run("ActEditEditRecords");
  ChooseFirm("");
  FWindow->Coupling("Kunde", Utf8ToAnsi("Kunde wählen"), {});
  EXPECT_TRUE(FRequests.back().ends_with("|Kunde wählen")) << FRequests.back();
  Run("ActEditEditRecords");
  EXPECT_EQ(StoredLink(), FChosenId);
}

// A lookup edit's text names a key of the linked table's primary index,
// one value per column: the nested window starts on the nearest record.
TEST_F(DataWindowLinksTest, ALookupEditStartsOnTheNearestKeyOfItsText) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  auto* edit = dynamic_cast<THldLookupTableEdit*>(FWindow->FindControlByName("KundeEdit"));
  ASSERT_NE(edit, nullptr);
  std::string startedOn;
  // Returning 0 cancels, so the edit's link is not changed between the cases; the hook merely
  // notes where the prepared table stands.
  FWindow->Hooks().OnSelectInWindow = [&](IHldDataWindow&, const std::string&, THldSelectionList&, int32_t,
                                          const std::string&, KdbDataSet::TKdbTable* Table, const std::string&) {
    startedOn = AnsiToUtf8(Table->FieldByName("Name")->AsString());
    return 0;
  };
  // In key order the firms are Fischer, Schmidt, Weber GmbH, and the nearest record is the first
  // one not below the key. "Weber" sorts just before "Weber GmbH" and lands there; "Sch" gives
  // only part of the first column and falls between Fischer and Schmidt, so it lands on Schmidt.
  struct Case {
    const char* Text;
    const char* Expected;
  } cases[] = {{"Weber,Köln", "Weber GmbH"}, {"Schmidt,Bonn", "Schmidt"}, {"Sch", "Schmidt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    edit->setFocus();
    // Lets the focus change be handled before the text is replaced and looked up.
    QApplication::processEvents();
    edit->SetText(Utf8ToAnsi(c.Text));
    edit->Lookup();
    EXPECT_EQ(startedOn, c.Expected);
  }
}

TEST_F(DataWindowLinksTest, ATableTheHostCannotOpenMakesTheLookupDoNothing) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  // Has to follow OpenAuftrag, which installs a hook that does open tables.
  FWindow->Hooks().OnOpenTable = [](IHldDataWindow&, const std::string&) {
    return std::unique_ptr<KdbDataSet::TKdbTable>();
  };
  ChooseFirm("Weber GmbH");
  FWindow->Coupling("Kunde", {}, {});
  // With no table to choose from, the selection hook is not even called.
  EXPECT_TRUE(FRequests.empty());
}

// A project links to several firms.  The lookup starts with the linked
// firms marked and writes the chosen firms' keys, which name them again.
TEST_F(DataWindowLinksTest, ARelationLookupWritesTheKeysOfTheChosenRecords) {
  MakeTable("Projekt",
            {{"Id", ctRecordId, 1},
             {"Nr", ctLongInt, 0, KdbColNullable},
             {"Firmen", ctRelation, 0, KdbColNullable, "Firma"}},
            {{{"Nr", "1"}}});
  {
    // The inner block destroys this table before the window opens the same one.
    auto projects = NewTable("Projekt");
    projects->Open();
    projects->Edit();
    projects->FieldByName("Firmen")->SetAsString("Schmidt,Bonn");
    projects->Post();
  }
  OpenWithForm("Projekt", "Firmen", THldColumnType::Relation);
  Run("ActEditEditRecords");
  THldSelectionList markedAtStart;
  std::string startIndex;
  FWindow->Hooks().OnSelectInWindow = [&](IHldDataWindow&, const std::string&, THldSelectionList& List, int32_t Mode,
                                          const std::string&, KdbDataSet::TKdbTable* Table, const std::string&) {
    EXPECT_EQ(Mode, 1);
    startIndex = Table->IndexName();
    // List works both ways: it arrives with the linked firms marked and leaves with the chosen
    // ones. The copy must be taken before it is cleared.
    markedAtStart = List;
    List.clear();
    // Choosing all firms but Schmidt, the one linked at the start, shows that the choice replaces
    // the old links instead of adding to them.
    for (Table->First(); !Table->Eof(); Table->Next())
      if (AnsiToUtf8(Table->FieldByName("Name")->AsString()) != "Schmidt") List.push_back(Table->GetRecordNumber());
    return 1;
  };
  FWindow->Coupling("Firmen", {}, {});
  EXPECT_EQ(startIndex, "");
  ASSERT_EQ(markedAtStart.size(), 1u);
  Run("ActEditEditRecords");
  auto projects = NewTable("Projekt");
  projects->Open();
  // A comma and a blank join the key columns of one firm, and a slash separates the firms.
  EXPECT_EQ(AnsiToUtf8(projects->FieldByName("Firmen")->AsString()), "Fischer, Berlin/Weber GmbH, Köln");
}

TEST_F(DataWindowLinksTest, LinkedRecordsAreEnteredOneOrSeveralAtATime) {
  OpenAuftrag();
  std::vector<int32_t> modes;
  FWindow->Hooks().OnOpenLinkedWindow =
      [&](IHldDataWindow&, TDataSource* Master, THldSelectionList& List, bool AskForIds, bool Flag,
          const std::string&, const std::string&, const std::string& Form, const std::string& Caption, int32_t Mode,
          int32_t, const std::string&, const std::string&, const std::string& Table) {
        EXPECT_EQ(Master, FWindow->DataSource());
        EXPECT_FALSE(AskForIds);
        EXPECT_TRUE(Flag);
        EXPECT_EQ(Form, "Posten");
        EXPECT_EQ(Caption, "Neue Posten");
        EXPECT_EQ(Table, "Posten");
        modes.push_back(Mode);
        // The value 7 is a filler. Only the length matters, since the script functions return the
        // number of records entered: 1 for mode 8 and 3 for mode 9.
        List.assign(Mode == 8 ? 1 : 3, 7);
      };
  TVariant one, several;
  FWindow->FormModule()->Evaluate(static_cast<int16_t>(FWindow->EasyObject()),
                                  u"AppendLinkedRec('Posten', 'Neue Posten', 'Posten')", one);
  FWindow->FormModule()->Evaluate(static_cast<int16_t>(FWindow->EasyObject()),
                                  u"AppendLinkedRecs('Posten', 'Neue Posten', 'Posten')", several);
  EXPECT_EQ(modes, (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(one.AsInteger(), 1);
  EXPECT_EQ(several.AsInteger(), 3);
}

TEST_F(DataWindowLinksTest, TheUserIsToldWhenThereIsNothingToLink) {
  Open();  // Kunde: no table links to it
  // The answer is queued before the command runs, because the message box appears while Run is
  // still executing.
  FBoxes.Answer(IDOK);
  Run("ActEditAppendLinkedRecords");
  EXPECT_EQ(FBoxes.Shown(), TStrings{"Information: Es sind keine geeigneten verknüpften Tabellen vorhanden."});
  FBoxes.Clear();
  FBoxes.Answer(IDOK);
  // The window has not been put into edit or append mode, so this command stops at a different
  // message from the one above.
  Run("ActEditAddLinkedRecords");
  EXPECT_EQ(FBoxes.Shown(),
            TStrings{"Information: Um diesen Befehl ausführen zu können, muss der Editier- oder Neueingabemodus "
                     "aktiviert sein.\r\nDer Eingabe-Cursor musss sich außerdem in einem Link- oder Relationsfeld "
                     "befinden."});
}

// The standard nested window: a window over the prepared table whose
// confirmed choice comes back as record numbers.
TEST_F(DataWindowLinksTest, TheNestedWindowHandsBackTheChosenRecord) {
  OpenAuftrag();
  InstallNestedWindows(FWindow->Hooks());
  auto firms = NewTable("Firma");
  firms->Open();
  // Standing on the last record rather than the first shows that the nested window takes over the
  // position of the table it is given.
  firms->Last();
  const int32_t last = firms->GetRecordNumber();
  for (const char* action : {"ActModalOk", "ActModalCancel"}) {
    SCOPED_TRACE(action);
    THldDataWindow* nested = nullptr;
    // OnSelectInWindow does not return until the nested window is answered, so the answer is
    // scheduled beforehand and runs inside that window's message loop. The locals captured by
    // reference stay alive for that time.
    QTimer::singleShot(0, [&] {
      // The nested window is recognised as the data window other than the host whose modal state
      // is 1, meaning its mode is running and not yet answered.
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<THldDataWindow*>(widget); window != nullptr && window != FWindow.get() &&
                                                                  window->ModalState() == 1)
          nested = window;
      ASSERT_NE(nested, nullptr);
      EXPECT_EQ(nested->Table()->GetRecordNumber(), last);
      if (std::string(action) == "ActModalOk")
        nested->ModalOkExecute();
      else
        nested->ModalCancelExecute();
    });
    THldSelectionList list;
    const int32_t result = FWindow->Hooks().OnSelectInWindow(*FWindow, {}, list, 0, {}, firms.get(), "Firma");
    EXPECT_NE(nested, nullptr);
    // ModalCancelExecute sets the result code 2, but the hook's caller gets 0 for a cancel.
    EXPECT_EQ(result, std::string(action) == "ActModalOk" ? 1 : 0);
    EXPECT_EQ(list, std::string(action) == "ActModalOk" ? THldSelectionList{last} : THldSelectionList{});
  }
}

}  // namespace
