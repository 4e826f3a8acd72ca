/*
 * Exercises a THldDataWindow directly, through actions, setters and hooks instead of key presses,
 * and reads back what its panels, fields and table show. The first test spells out the opening
 * order: table, form, opening the tables, preparing, showing, then the work after opening; tests
 * that need a filled window get there through Open(). Actions are started by name, and message
 * boxes take answers queued beforehand in FBoxes. The window lives in the fixture's FWindow, so it
 * outlasts a test's locals unless it is reset first.
 */
#include "app/datawindows/HldDataWnd.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/Actions.h"

namespace {

using TStrings = std::vector<std::string>;

TEST_F(DataWindowTest, OpeningShowsTheFirstRecordAndItsPanels) {
  std::vector<std::string> hooks;
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  FWindow->SetTable(NewTable());
  // The fields exist before the form loads and the table opens.
  ASSERT_NE(FWindow->Table()->Fields().FindField("Ort"), nullptr);
  EXPECT_FALSE(FWindow->Table()->Active());
  // Both hooks append to one list, so the check below covers the order between syncs and actions
  // as well as their number. A sync for a module other than the form's own would log "sync other"
  // and fail it.
  FWindow->Hooks().OnSyncTables = [&](IHldDataWindow&, TKdbEasyModule* Module) {
    hooks.push_back(Module == FWindow->FormModule() ? "sync" : "sync other");
  };
  FWindow->Hooks().OnRunAction = [&](IHldDataWindow&, TKdbEasyModule*, bool, bool, int32_t, const std::string& Text) {
    hooks.push_back("run " + Text);
  };
  FWindow->LoadForm(WriteDefaultForm());
  // The hook receives this name as Text, which gives the "run Beim_Oeffnen" entry.
  FWindow->FormModel().OnOpen = "Beim_Oeffnen";
  FWindow->OpenTables();
  FWindow->PrepareDataSet("");
  FWindow->Show();
  FWindow->AfterOpen();
  // Preparing hands the tables over, and so do the formulas refreshed
  // before the form's open action runs and after it, with the records
  // read again.
  EXPECT_EQ(hooks, (TStrings{"sync", "sync", "run Beim_Oeffnen", "sync"}));
  EXPECT_EQ(FieldText("Nr"), "1");
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
  EXPECT_EQ(FieldText("Ort"), "München");
  EXPECT_EQ(Panels(), (TStrings{"", "Sequenznummer 1", "Satznummer 1", "Datensätze 5", "Alle"}));
  EXPECT_EQ(FWindow->ValueCache().size(), 3u);
  EXPECT_EQ(FWindow->FormModule()->PrimaryTable(), FWindow->Table());
  EXPECT_EQ(FWindow->DataSource()->DataSet(), FWindow->Table());
  // With AutoEdit off, typing in a field does not by itself put the table into edit mode.
  EXPECT_FALSE(FWindow->DataSource()->AutoEdit());
  // Record-number order, then the primary key Nummer over Nr.
  ASSERT_EQ(FWindow->SortOrderComboBox()->count(), 2);
  EXPECT_EQ(FWindow->SortOrderComboBox()->itemText(0).toStdString(), "[Unsortiert]");
  EXPECT_EQ(FWindow->SortOrderComboBox()->itemText(1).toStdString(), "Nr");
  EXPECT_EQ(FWindow->SortOrderComboBox()->currentIndex(), 0);
}

// The steps build on each other, so their order matters. Record 2 is marked, the cursor goes to 5
// and back to 4, and the previous marker is then 2, past the unmarked 3. With the marked records
// alone, record 2 is first in sequence but keeps record number 2; showing all again stays on it,
// now with sequence number 2.
TEST_F(DataWindowTest, ActionsMoveMarkAndFilterThroughTheController) {
  Open();
  struct Step {
    const char* Action;
    TStrings Panels;
  } steps[] = {
      {"ActSearchNext", {"", "Sequenznummer 2", "Satznummer 2", "Datensätze 5", "Alle"}},
      {"ActSearchSwitchMark", {"*", "Sequenznummer 2", "Satznummer 2", "Datensätze 5", "Alle"}},
      {"ActSearchLast", {"", "Sequenznummer 5", "Satznummer 5", "Datensätze 5", "Alle"}},
      {"ActSearchPrevious", {"", "Sequenznummer 4", "Satznummer 4", "Datensätze 5", "Alle"}},
      {"ActSearchPrevMarker", {"*", "Sequenznummer 2", "Satznummer 2", "Datensätze 5", "Alle"}},
      {"ActSearchFirst", {"", "Sequenznummer 1", "Satznummer 1", "Datensätze 5", "Alle"}},
      // The marked records as the order are still the marked ones.
      {"ActViewMarkedOnly", {"*", "Sequenznummer 1", "Satznummer 2", "Datensätze 1", "Auswahl"}},
      {"ActViewAllRecords", {"*", "Sequenznummer 2", "Satznummer 2", "Datensätze 5", "Alle"}},
  };
  for (const Step& step : steps) {
    Run(step.Action);
    EXPECT_EQ(Panels(), step.Panels) << step.Action;
  }
  // The fields must have followed the cursor too, not just the panels: record 2 is current after
  // the last step.
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");
}

TEST_F(DataWindowTest, DeletingAsksFirst) {
  Open();
  Run("ActSearchNext");
  // The answer has to be queued before the action runs, because the box is answered while the
  // action is still in progress.
  FBoxes.Answer(IDCANCEL);
  Run("ActEditDeleteRecord");
  EXPECT_EQ(Panels()[3], "Datensätze 5");
  FBoxes.Answer(IDOK);
  Run("ActEditDeleteRecord");
  EXPECT_EQ(Panels()[3], "Datensätze 4");
  // The cancelled attempt showed a box as well, so the confirmed one is at index 1.
  ASSERT_EQ(FBoxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[1].Text),
            "Der aktuelle Datensatz wird gelöscht und ist nicht mehr wiederherstellbar.");
}

TEST_F(DataWindowTest, RightsEnableTheirActions) {
  struct Case {
    uint8_t Rights;
    bool Append, Edit, Delete;
  } cases[] = {
      {0, false, false, false},
      {hrAppend, true, false, false},
      {hrEdit, false, true, false},
      {hrDelete, false, false, true},
      {hrAppend | hrEdit | hrDelete, true, true, true},
  };
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  // One window serves all cases, so SetRights must also withdraw what the case before granted:
  // going from hrAppend to hrEdit has to disable the append actions again.
  for (const Case& c : cases) {
    FWindow->SetRights(c.Rights);
    auto enabled = [&](const char* Name) { return FWindow->ActionByName(Name)->Enabled(); };
    EXPECT_EQ(enabled("ActEditAppendRecords"), c.Append) << int(c.Rights);
    EXPECT_EQ(enabled("ActEditAppendLinkedRecords"), c.Append) << int(c.Rights);
    EXPECT_EQ(enabled("ActEditCloneRecord"), c.Append) << int(c.Rights);
    EXPECT_EQ(enabled("ActEditEditRecords"), c.Edit) << int(c.Rights);
    EXPECT_EQ(enabled("ActEditDeleteRecord"), c.Delete) << int(c.Rights);
    EXPECT_EQ(enabled("ActEditDeleteMarkedRecords"), c.Delete) << int(c.Rights);
  }
}

TEST_F(DataWindowTest, TheModuleGetsEachTableOnceOnItsRecord) {
  MakeTable("Artikel", {{"Nr", ctLongInt, 0, KdbColNullable}}, {{{"Nr", "7"}}});
  Open();
  auto other = NewTable("Artikel");
  other->Open();
  auto sameName = NewTable("Kunde");
  sameName->Open();
  // The window is handed a second cursor on Kunde and one on Artikel, besides its own Kunde table.
  // Of these three, two handles remain: its own cursor first, then Artikel's; the second Kunde is
  // left out.
  FWindow->SetOpenTables({sameName.get(), other.get()});
  Run("ActSearchLast");
  FWindow->SyncModuleTables();
  const auto& handles = FWindow->FormModule()->TableHandles();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0], FWindow->Table()->Cursor());
  EXPECT_EQ(handles[1], other->Cursor());
  EXPECT_TRUE(FWindow->UsesTable(static_cast<KdbDataSet::TKdbTable*>(FWindow->Table())));
  EXPECT_FALSE(FWindow->UsesTable(other.get()));
  EXPECT_FALSE(FWindow->UsesTable(nullptr));
  // The window was given raw pointers to tables owned by this test's locals, so it has to go
  // before they do.
  FWindow.reset();
}

TEST_F(DataWindowTest, ClosingIsRefusedWhileAModalModeRuns) {
  Open();
  FWindow->SetModalState(1);
  FBoxes.Answer(IDOK);
  FWindow->Close();
  // An active table is the sign that the close was refused; the last close below leaves it
  // inactive.
  EXPECT_TRUE(FWindow->Table()->Active());
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Information");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text).rfind("Schließen Sie modale Formulare", 0), 0u);
  // Modal state is cleared first, so that the next refusal comes from AllowClose alone.
  FWindow->SetModalState(0);
  FWindow->SetAllowClose(false);
  FWindow->UserMode = true;
  FWindow->Close();
  EXPECT_TRUE(FWindow->Table()->Active());
  FWindow->SetAllowClose(true);
  std::string closeAction;
  FWindow->FormModel().OnClose = "Beim_Schliessen";
  FWindow->Hooks().OnRunAction = [&](IHldDataWindow&, TKdbEasyModule*, bool, bool, int32_t, const std::string& Text) {
    closeAction = Text;
  };
  FWindow->Close();
  EXPECT_EQ(closeAction, "Beim_Schliessen");
  EXPECT_FALSE(FWindow->Table()->Active());
}

TEST_F(DataWindowTest, AnEmbeddedWindowIsAChildOfItsHost) {
  TForm host(nullptr);
  host.resize(600, 400);
  // No form or table is loaded: parent, position and design state are what construction alone
  // gives.
  auto* window = new THldDataWindow(nullptr, &host);
  EXPECT_EQ(window->parentWidget(), &host);
  EXPECT_EQ(window->pos(), QPoint(10, 10));
  EXPECT_TRUE(window->InDesignState());
  // Deleted while the host still lives; Qt then takes the child off its parent, so the host does
  // not delete it a second time.
  delete window;
}

}  // namespace
