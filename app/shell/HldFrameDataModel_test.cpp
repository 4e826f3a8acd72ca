// The data model window's requests (renaming a table, the links) and the
// main window's side of the window: its set-up and its updates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "access/KdbTableComponent.h"
#include "app/forms/HldDataModelWindowApi.h"
#include "app/forms/HldInputDialog.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using DataModelTest = LanguageTest;

// A data model window that records what the main window gives and asks.
class TRecordingDataModel : public TTestElementWindow, public IHldDataModelWindow {
public:
  using TTestElementWindow::TTestElementWindow;
  void SetDatabase(KdbDataSet::TKdbDatabase* Value) override { Database = Value; }
  void SetTables(const std::vector<KdbDataSet::TKdbTable*>* Value) override { Tables = Value; }
  void SetHooks(const THldDataModelHooks& Value) override { Hooks = Value; }
  void UpdateTables() override {
    // Counts 0 until SetTables has been called, so an early update does not follow a null pointer.
    Calls.push_back("update " + std::to_string(Tables ? Tables->size() : 0));
  }
  void RefreshTable(const std::string& BaseName) override { Calls.push_back("refresh " + BaseName); }

  KdbDataSet::TKdbDatabase* Database = nullptr;
  const std::vector<KdbDataSet::TKdbTable*>* Tables = nullptr;
  // Keeps the hooks so that a test can call them as a real window would.
  THldDataModelHooks Hooks;
  std::vector<std::string> Calls;
};

// Answers the next input dialog with Text; Prompt receives its label.
void AnswerRename(const char* Text, std::string* Prompt) {
  // The dialog blocks its caller, so this must be set up before the rename starts. The timer then
  // fires inside the dialog's own event loop. Text and Prompt are captured as pointers and must
  // live until the dialog is answered.
  QTimer::singleShot(0, [=] {
    auto* dialog = dynamic_cast<THldInputDialog*>(QApplication::activeModalWidget());
    // The timer can fire before the dialog is the active modal widget; it then sets itself up
    // again and looks once more.
    if (dialog == nullptr) return AnswerRename(Text, Prompt);
    *Prompt = dialog->windowTitle().toStdString() + ": " + dialog->EditInput->text().toStdString();
    // Replaces the preset name, which has already been read into Prompt.
    dialog->EditInput->setText(QString::fromUtf8(Text));
    dialog->accept();
  });
}

TEST_F(DataModelTest, RenamingATableRenamesTheFamilyAndRegistersTheModelAgain) {
  Frame->RegisterObjectModel();
  std::string prompt;
  AnswerRename("Kunden", &prompt);
  // The upper-case name must still find the table "Kunde". The prompt then offers the family's own
  // spelling, not the one passed in.
  Frame->DataModelRenameTable("KUNDE");
  EXPECT_EQ(prompt, "Tabelle umbenennen: Kunde");
  THldProjectFamily& family = *Project->GetFamily(0);
  EXPECT_EQ(family.Name(), "Kunden");
  // The folder stays and only the file part changes.
  EXPECT_EQ(family.FileName(), Folder() + "/Kunden.dat");
  EXPECT_TRUE(Frame->ProjectModified());
  KdbDataSet::TKdbTable* table = Frame->FamilyTable(family);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Active());
  EXPECT_TRUE(Frame->ObjectModelRegistered());
  // Evaluates through the new family name, which works only if the model was registered again
  // after the rename.
  EXPECT_EQ(Value("Projekt.Kunden.Modul.CompleteName"), "Kunden.Modul");
}

TEST_F(DataModelTest, AFailedRenameOpensTheTableAgainAndSaysWhy) {
  // A table already bears the name that the dialog will be given, and this makes the rename fail.
  MakeTable("Belegt", {{"Nr", ctLongInt, 0, KdbColNullable}}, {}, {}, 3);
  Frame->RegisterObjectModel();
  std::string prompt;
  AnswerRename("Belegt", &prompt);
  Boxes.Answer(IDOK);
  Frame->DataModelRenameTable("Kunde");
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  // Finding the text at position 0 tests the beginning only, because the table's own error message
  // follows it.
  EXPECT_EQ(Boxes.Shown()[0].rfind("Fehler: Tabelle 'Kunde' kann nicht umbenannt werden.\r\n", 0), 0u)
      << Boxes.Shown()[0];
  THldProjectFamily& family = *Project->GetFamily(0);
  EXPECT_EQ(family.Name(), "Kunde");
  ASSERT_NE(Frame->FamilyTable(family), nullptr);
  EXPECT_TRUE(Frame->FamilyTable(family)->Active());
  // The model must be registered again on the failure path too, still under the old name.
  EXPECT_EQ(Value("Projekt.Kunde.Modul.CompleteName"), "Kunde.Modul");
}

TEST_F(DataModelTest, RelationTablesAreNotRenamedAndLinksMarkTheProject) {
  // The table is closed before it is given another name.
  Frame->FamilyTable(*Project->GetFamily(0))->Close();
  Frame->FamilyTable(*Project->GetFamily(0))->SetTableName("Verweis.REL");
  Project->GetFamily(0)->SetName("Verweis");
  Boxes.Answer(IDOK);
  // No dialog answer is prepared, because the refusal comes before the dialog opens.
  Frame->DataModelRenameTable("VERWEIS.REL");
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Eine Relationstabelle darf nicht umbenannt "
                                                    "werden. Stattdessen ist der Name des Relationsfeldes zu ändern."});
  // Links are stored as the text given, and storing them marks the project as modified.
  Frame->DataModelLinksChanged("Kunde.Nr=Auftrag.Kunde");
  EXPECT_EQ(Project->TableLinks, "Kunde.Nr=Auftrag.Kunde");
  EXPECT_TRUE(Frame->ProjectModified());
}

TEST_F(DataModelTest, TheDataModelWindowGetsTheProjectsTablesAndFollowsTheirChanges) {
  TRecordingDataModel* model = nullptr;
  THldShellRegistry::Instance().RegisterElementWindow(wkDataModel, false, [&](TComponent* Owner) -> THldStandardForm* {
    // The factory also leaves the new window in the local pointer, so the test can inspect what
    // the frame handed over.
    return model = new TRecordingDataModel(Owner);
  });
  ASSERT_NE(Frame->ShowProjectElement("Datenmodell", wkDataModel, false), nullptr);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Caption(), "Datenmodell");
  EXPECT_EQ(model->Database, Frame->ProjectDb());
  // Compares addresses: the window must get the frame's own list and not one with equal contents.
  EXPECT_EQ(model->Tables, &Frame->FamilyTables());
  // Its hooks are the main window's.
  model->Hooks.LinksChanged("$Auftrag[KundeNr]=$Kunde[Nr]");
  EXPECT_EQ(Project->TableLinks, "$Auftrag[KundeNr]=$Kunde[Nr]");

  // A changed structure refreshes the box; a removed family updates the
  // boxes while its table still exists.
  THldShellRegistry::Instance().TableDesigner = [](KdbDataSet::TKdbTable&, bool, std::string&) { return true; };
  // The designer set above returns true, which counts as a change. The refresh passes on the name
  // as it was given, hence "KUNDE" in the expected calls.
  Frame->DataModelEditStructure("KUNDE");
  Frame->NodeRemoved("Kunde", 2);
  // The expected count is read after the removal. It matches only if the list already had its
  // final size when UpdateTables was called.
  EXPECT_EQ(model->Calls, (std::vector<std::string>{"refresh KUNDE",
                                                    "update " + std::to_string(Frame->FamilyTables().size())}));
}

}  // namespace
