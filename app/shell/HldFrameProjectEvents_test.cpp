// The main window's answers to the project window, end to end on the
// sample in design mode: opening and designing nodes, running a module's
// procedure, renaming and removing with open windows, new tables through
// the designer, and the project search shown from a module window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldProjectSearchDlg.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "foundation/Paths.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// Opens the sample in a frame whose dialogs and designer are replaced by doubles. They note their
// calls in Asked and answer from Procedure and DesignerOk, so a test steers them by setting these
// fields before it acts.
class ProjectEventsTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    // A failed ASSERT in the base's SetUp returns from that function only, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    // The real parts are registered first. The assignments below then replace single entries, and
    // in the other order the real ones could take the doubles' place.
    RegisterStudioParts();
    RegisterProjectSearchDialog();
    THldShellRegistry& registry = THldShellRegistry::Instance();
    // The form editor is a window of our own.
    registry.RegisterElementWindow(wkForm, true, [](TComponent* Owner) -> THldStandardForm* {
      return new TTestElementWindow(Owner, false);
    });
    // An empty Procedure plays a cancelled dialog with 2; otherwise the answer is 6, run without
    // debugging. The number of names is noted so that tests can see what the module offered.
    registry.Dialogs.Procedures = [this](const std::vector<std::string>& Names, std::string& Chosen) {
      Asked.push_back("Procedures " + std::to_string(Names.size()));
      Chosen = Procedure;
      return Chosen.empty() ? 2 : 6;
    };
    // Answering false stops a job after its target was asked for, so nothing is printed.
    registry.Dialogs.PrintTarget = [this](THldPrintTarget& Target) {
      Asked.push_back("PrintTarget " + Target.DocumentName);
      return false;
    };
    // Gives a password even when it answers false, so a test can tell whether the frame takes it
    // over only after OK. No file is written in either case.
    registry.TableDesigner = [this](KdbDataSet::TKdbTable& Table, bool, std::string& Password) {
      Asked.push_back("TableDesigner " + ExtractFileNameNoExt(Table.TableName()));
      Password = "geheim";
      return DesignerOk;
    };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    Window = dynamic_cast<THldProjectWindow*>(Frame->ProjectWindow());
    ASSERT_NE(Window, nullptr);
  }
  // Goes through the tree's own double-click handler, so the window's hooks are tested along with
  // the frame. With Ctrl the node is designed and not opened.
  void DoubleClick(const std::string& Name, int32_t Kind, bool Ctrl = false) {
    TProjectTreeNode* node = Window->FindNode(Name, Kind);
    ASSERT_NE(node, nullptr) << Name;
    Window->ProjectTree()->setCurrentItem(node);
    Window->TreeDoubleClick(Ctrl);
  }
  std::string CustomerCity() {
    KdbDataSet::TKdbTable& customers = *Frame->FamilyTables().at(0);
    // The procedure may have written through another table object, so the records are read again
    // before the first one is looked at.
    customers.Refresh();
    customers.First();
    return AnsiToUtf8(customers.FieldByName("Ort")->AsString());
  }

  THldProjectWindow* Window = nullptr;
  std::vector<std::string> Asked;
  std::string Procedure = "Umziehen";
  bool DesignerOk = false;
};

TEST_F(ProjectEventsTest, DoubleClicksOpenFormsRunModulesAndAskForJobTargets) {
  DoubleClick("Kunde.Kunde", wkForm);
  THldStandardForm* data = Frame->FindElementWindow("Kunde.Kunde", wkForm, false);
  ASSERT_NE(data, nullptr) << testing::PrintToString(Boxes.Shown());
  DoubleClick("Kunde.Kunde", wkForm);
  // The second double-click found the window already there: still one window. Only the editor,
  // opened with Ctrl, makes it two.
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
  DoubleClick("Kunde.Kunde", wkForm, true);
  ASSERT_NE(Frame->FindElementWindow("Kunde.Kunde", wkForm, true), nullptr);
  EXPECT_EQ(Frame->ElementWindowCount(), 2);

  DoubleClick("Kunde.Kunden", wkModule);
  // The city shows that "Umziehen" really ran and changed the data, not just that the dialog was
  // asked.
  EXPECT_EQ(CustomerCity(), "Hamburg");
  DoubleClick("Kunde.Kundenliste", wkJob);
  // Opening and designing the form asked nothing, so exactly the module's two procedures and the
  // job's print target are noted, in the order of the double-clicks.
  EXPECT_EQ(Asked, (std::vector<std::string>{"Procedures 2", "PrintTarget Kundenliste"}));
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());

  // The form's module has no file.
  Boxes.Answer(IDOK);
  // Called directly, since the message does not depend on the tree. The box's answer has to be
  // queued before the call that shows it.
  Frame->RunFormModuleProcedure("Kunde.Kunde");
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{
                               "Information: Im Modul zu Formular \"Kunde\" sind noch keine Prozeduren enthalten."});

  Asked.clear();
  // The name is in lower case on purpose: the node is found all the same, and selecting it opens
  // it, which offers the procedures again.
  Frame->SelectProjectNode("kunde.kunden", wkModule);
  EXPECT_EQ(Window->GetSelectedNode(), Window->FindNode("Kunde.Kunden", wkModule));
  EXPECT_EQ(Asked, std::vector<std::string>{"Procedures 2"});
  // Caught by hand because the text matters too, which EXPECT_THROW would not show.
  try {
    Frame->SelectProjectNode("x", wkForm);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(WideToAnsi(E.Message()), "Element \"x\" of required type not found.");
  }
}

TEST_F(ProjectEventsTest, RenamedFormsTakeTheirWindowsAndLayoutsAlongAndRefusingWindowsKeepThem) {
  DoubleClick("Kunde.Kunde", wkForm);
  DoubleClick("Kunde.Kunde", wkForm, true);
  // One record for the data window and one for the editor, so that the rename has to find both by
  // their design flag.
  for (const bool design : {false, true}) {
    auto record = THldUIConfiguration::CreateItem(wkForm, design);
    record->Name = "Kunde.Kunde";
    record->Kind = wkForm;
    record->Design = design ? 1 : 0;
    Frame->Configuration().MoveToFront(std::move(record));
  }
  // RenameNode takes the last part of the name only; the family stays in front, so "Eingabe"
  // becomes "Kunde.Eingabe".
  ASSERT_TRUE(Window->RenameNode(Window->FindNode("Kunde.Kunde", wkForm), "Eingabe"));
  THldStandardForm* data = Frame->FindElementWindow("Kunde.Eingabe", wkForm, false);
  THldStandardForm* editor = Frame->FindElementWindow("Kunde.Eingabe", wkForm, true);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(data->Caption(), "Kunde.Eingabe");
  EXPECT_EQ(editor->Caption(), "Kunde.Eingabe [Entwurf]");
  for (const bool design : {false, true}) {
    EXPECT_NE(Frame->Configuration().Find("Kunde.Eingabe", wkForm, design), nullptr);
    // The old name must be gone as well: the records were renamed and not copied.
    EXPECT_EQ(Frame->Configuration().Find("Kunde.Kunde", wkForm, design), nullptr);
  }

  // A window that refuses to close keeps its form in the project.
  data->OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = false; };
  Boxes.Answer(IDOK);
  // The refusal travels from the window's close query through CanRemoveNode to the project window,
  // which then leaves the node in place and tells the user.
  EXPECT_FALSE(Window->RemoveNode("Kunde.Eingabe", wkForm));
  EXPECT_NE(Frame->Project()->FindElementByCompleteName("Kunde.Eingabe"), nullptr);
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{
                               "Information: Projektelement 'Kunde.Eingabe' kann nicht aus dem Projekt entfernt "
                               "werden."});
  data->OnCloseQuery = nullptr;
  // With the handler gone the same call succeeds. It closes both windows, so the count falls to 0,
  // and drops the layout record.
  EXPECT_TRUE(Window->RemoveNode("Kunde.Eingabe", wkForm));
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
  EXPECT_EQ(Frame->Configuration().Find("Kunde.Eingabe", wkForm, false), nullptr);
}

// The form editor's own data window, which is no element window of the
// main window, takes the new name, caption and form class too.
TEST_F(ProjectEventsTest, ARenamedFormsEditorRenamesTheDataWindowItHolds) {
  // Replaces the fixture's plain test window by the real form editor, because only that one holds
  // a data window in its edit area.
  THldShellRegistry::Instance().RegisterElementWindow(
      wkForm, true, [](TComponent* Owner) -> THldStandardForm* { return new THldFormEditorForm(Owner); });
  DoubleClick("Kunde.Kunde", wkForm, true);
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->FindElementWindow("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  ASSERT_NE(editor->DataWindow(), nullptr);
  // The class name is made from the complete name, with an underscore in place of the dot, so it
  // has to change with a rename.
  EXPECT_EQ(editor->DataWindow()->ClassName(), "FormClass_Kunde_Kunde");
  ASSERT_TRUE(Window->RenameNode(Window->FindNode("Kunde.Kunde", wkForm), "Eingabe"));
  // It must be the same editor as before: the window was renamed in place and not closed and
  // opened anew.
  ASSERT_EQ(Frame->FindElementWindow("Kunde.Eingabe", wkForm, true), editor);
  EXPECT_EQ(editor->Caption(), "Kunde.Eingabe [Entwurf]");
  EXPECT_EQ(editor->DataWindow()->ElementName, "Kunde.Eingabe");
  EXPECT_EQ(editor->DataWindow()->Caption(), "Kunde.Eingabe [Entwurf]");
  EXPECT_EQ(editor->DataWindow()->ClassName(), "FormClass_Kunde_Eingabe");
}

TEST_F(ProjectEventsTest, NewTablesGoThroughTheDesignerAndATableThatDoesNotOpenIsMarked) {
  const std::string file = Scratch() + "Kunden/Daten/Neu.dat";
  const size_t tables = Frame->FamilyTables().size();
  // DesignerOk is still false, so this is the cancelled designer: no family, no additional table
  // and no file may remain.
  Window->AddTable(file, true);
  EXPECT_EQ(Frame->Project()->FindFamily("Neu"), nullptr);
  EXPECT_EQ(Frame->FamilyTables().size(), tables);
  EXPECT_FALSE(SysFileExists(file));

  // OK, but the designer double writes no table: the family comes, marked.
  DesignerOk = true;
  Boxes.Answer(IDOK);
  Window->AddTable(file, true);
  THldProjectFamily* family = Frame->Project()->FindFamily("Neu");
  ASSERT_NE(family, nullptr);
  // The password was stored after the designer's OK and before the table was opened, so it
  // survives the failure to open.
  EXPECT_EQ(family->GetTablePassword(), "geheim");
  // The table stays in the list although it did not open, because the family was accepted before
  // the attempt.
  EXPECT_EQ(Frame->FamilyTables().size(), tables + 1);
  EXPECT_TRUE(Frame->ObjectModelRegistered());
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  // Only the caption is compared; the rest of the text comes from the failed open and is not the
  // matter of this test.
  EXPECT_EQ(Boxes.Shown()[0].substr(0, 7), "Fehler:");
  TProjectTreeNode* node = nullptr;
  // Searched by the beginning of the text, because the mark for an unavailable table is appended
  // to the family's name.
  for (int i = 0; i < Window->ProjectTree()->topLevelItem(0)->childCount(); ++i)
    if (Window->ProjectTree()->topLevelItem(0)->child(i)->text(0).startsWith("Neu"))
      node = static_cast<TProjectTreeNode*>(Window->ProjectTree()->topLevelItem(0)->child(i));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(0), "Neu (nicht verfügbar)");
  // Two entries, since the cancelled attempt asked the designer as well.
  EXPECT_EQ(Asked, (std::vector<std::string>{"TableDesigner Neu", "TableDesigner Neu"}));
}

TEST_F(ProjectEventsTest, AFamilyWhoseTableDoesNotOpenIsMarkedWhenTheProjectOpens) {
  // SetUp has opened the project already. It is closed first so that the table's file is no longer
  // in use when it is renamed.
  ASSERT_TRUE(Frame->CloseProject());
  const std::string table = Scratch() + "Kunden/Daten/Auftrag.dat";
  std::filesystem::rename(table, table + ".weg");
  Boxes.Answer(IDOK);
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  ASSERT_EQ(Boxes.Shown().size(), 1u) << testing::PrintToString(Boxes.Shown());
  // The project opens in spite of the lost file, with one message. The mark falls on the family
  // concerned, and "Kunde" keeps its plain name.
  EXPECT_EQ(Window->ProjectTree()->topLevelItem(0)->child(2)->text(0), "Auftrag (nicht verfügbar)");
  EXPECT_EQ(Window->ProjectTree()->topLevelItem(0)->child(1)->text(0), "Kunde");
}

TEST_F(ProjectEventsTest, ATableThatCannotTakeItsNewFileOpensAgainUnderItsOldOne) {
  KdbDataSet::TKdbTable& customers = *Frame->FamilyTables().at(0);
  const std::string old = customers.TableName();
  // Starts as true, so the false below can only come from the failed opening.
  bool allowed = true;
  Boxes.Answer(IDOK);
  // Calls the hook's handler directly with 2, the family kind. The new file lies in a folder this
  // test does not create, so the table cannot open there.
  Frame->BeforeRenameNode("Kunde", Scratch() + "fehlt/Anders.dat", 2, allowed);
  EXPECT_FALSE(allowed);
  EXPECT_EQ(customers.TableName(), old);
  // The name alone would not do: the table must also be open again, or the family would be left
  // without its data.
  EXPECT_TRUE(customers.Active());
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0].substr(0, 7), "Fehler:");
}

TEST_F(ProjectEventsTest, TheSearchOfAModuleWindowSelectsItsMatchAndForgetsAClosedProject) {
  Frame->StartUp();
  DoubleClick("Kunde.Kunden", wkModule, true);
  // The dialog is made at the first search.
  EXPECT_EQ(Frame->ProjectSearch(), nullptr);
  THldStandardForm* module = Frame->FindElementWindow("Kunde.Kunden", wkModule, true);
  ASSERT_NE(module, nullptr);
  // The cast to a reference throws when the window is no module form, which fails the test at this
  // place.
  dynamic_cast<THldModuleForm&>(*module).OnSearchInProject();
  auto* search = dynamic_cast<THldProjectSearchDialog*>(Frame->ProjectSearch());
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->isVisible());
  EXPECT_EQ(search->Project, Frame->Project());
  search->SearchTextEdit->setText("Kunde.Kunde");
  ASSERT_TRUE(search->SearchButtonClick()) << testing::PrintToString(Boxes.Shown());
  TSourceMemo* memo = SourceEditorOf(module)->MemoEditor;
  ASSERT_NE(memo, nullptr);
  // The search selects its match in the module window's own memo and not in a copy of the text.
  EXPECT_EQ(QString::fromStdU16String(memo->SelectedText()), "Kunde.Kunde");

  ASSERT_TRUE(Frame->CloseProject()) << testing::PrintToString(Boxes.Shown());
  // The dialog lives on after the project is closed, so it must have let go of the pointer. The
  // search below then finds nothing instead of reaching into a freed project.
  EXPECT_EQ(search->Project, nullptr);
  Boxes.Clear();
  Boxes.Answer(IDOK);
  EXPECT_FALSE(search->SearchButtonClick());
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Text nicht gefunden."});
}

// Lines typed at the top of an open module move its match: the search
// reads the module as its window shows it, also what was never saved.
TEST_F(ProjectEventsTest, TheSearchReadsAnOpenModuleAsItsWindowShowsIt) {
  Frame->StartUp();
  DoubleClick("Kunde.Kunden", wkModule, true);
  THldStandardForm* module = Frame->FindElementWindow("Kunde.Kunden", wkModule, true);
  ASSERT_NE(module, nullptr);
  TSourceEditorFrm& editor = *SourceEditorOf(module);
  TSourceMemo& memo = *editor.MemoEditor;
  const std::u16string saved = memo.Text();
  const size_t at = saved.find(u"Hamburg");
  ASSERT_NE(at, std::u16string::npos);
  // The memo counts lines from 0, so the number of line feeds before the match is its line.
  const int32_t line = int32_t(std::count(saved.begin(), saved.begin() + std::ptrdiff_t(at), u'\n'));
  memo.SetCaret(0, 0);
  // Two line ends go in at the top, so a match on line n has to turn up on line n + 2. A search in
  // the saved file would still report n.
  memo.ReplaceSelection(u"..Eins\r\n..Zwei\r\n");
  ASSERT_TRUE(editor.IsModified());

  dynamic_cast<THldModuleForm&>(*module).OnSearchInProject();
  auto* search = dynamic_cast<THldProjectSearchDialog*>(Frame->ProjectSearch());
  ASSERT_NE(search, nullptr);
  // Gives the line where the selection starts and the selected text in one string, such as "1
  // Zugvogel", so that one comparison covers both.
  const auto selected = [&] {
    int32_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    memo.GetSelection(l1, c1, l2, c2);
    return std::to_string(l1) + " " + QString::fromStdU16String(memo.SelectedText()).toStdString();
  };
  search->SearchTextEdit->setText("Hamburg");
  ASSERT_TRUE(search->SearchButtonClick()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(selected(), std::to_string(line + 2) + " Hamburg");

  // Typed after the dialog was made and used once, behind the two dots of the second line. It is
  // found only if the text is read anew for each search.
  memo.SetCaret(1, 2);
  memo.ReplaceSelection(u" Zugvogel");
  search->SearchTextEdit->setText("Zugvogel");
  ASSERT_TRUE(search->SearchButtonClick()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(selected(), "1 Zugvogel");
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  // Takes the modified mark away, so that the typed lines no longer count as a change to be saved
  // when the test ends.
  editor.SetModified(false);
}

// Closes the main window by its close box inside the event loop; true when
// that ended the program.
bool CloseBoxEndsTheProgram(THldFrame& Frame) {
  // Both timers hang on this object. When the function returns, a timer still pending dies with it
  // and cannot touch the local variables any more.
  QObject scope;
  bool ended = true;
  // Closing runs inside the loop. If it ends the loop, the inner timer does not get its turn and
  // ended stays true; if the loop goes on, the timer sets it to false and leaves the loop itself.
  QTimer::singleShot(0, &scope, [&] {
    Frame.close();
    QTimer::singleShot(0, &scope, [&] {
      ended = false;
      QCoreApplication::exit(0);
    });
  });
  QCoreApplication::exec();
  return ended;
}

// A renamed element, then the main window closed: "Abbrechen" keeps the
// window with its project and change, whether the close box or "Beenden"
// asked; "Nein" ends the program and leaves the file as it was, "Ja" saves
// and ends it.
TEST_F(ProjectEventsTest, ClosingTheMainWindowAsksForTheChangedProjectAndCancelKeepsIt) {
  // The file's bytes before any change, to compare with after "Abbrechen" and after "Nein".
  const std::string before = ReadFile(Sample);
  // The texts of the boxes are compared as UTF-8, so the umlauts are written as two bytes here.
  const std::string question = "Best\xC3\xA4tigen: \xC3\x84nderungen am Projekt speichern?";
  Frame->Show();
  ASSERT_TRUE(Window->RenameNode(Window->FindNode("Kunde.Kunde", wkForm), "Eingabe"));
  ASSERT_TRUE(Frame->ProjectModified());
  // Both ways must ask the same question once. The change outlives the first round, so the second
  // starts from the same state without another rename.
  for (const char* way : {"close box", "Beenden"}) {
    Boxes.Clear();
    Boxes.Answer(IDCANCEL);
    if (std::string(way) == "close box")
      EXPECT_FALSE(CloseBoxEndsTheProgram(*Frame)) << way;
    else
      Frame->FrameAction("ActFileExit")->Execute();
    EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{question}) << way;
    EXPECT_TRUE(Frame->isVisible()) << way;
    ASSERT_NE(Frame->Project(), nullptr) << way;
    EXPECT_NE(Frame->Project()->FindElementByCompleteName("Kunde.Eingabe"), nullptr) << way;
    EXPECT_TRUE(Frame->ProjectModified()) << way;
  }
  EXPECT_EQ(ReadFile(Sample), before);

  Boxes.Clear();
  Boxes.Answer(IDNO);
  EXPECT_TRUE(CloseBoxEndsTheProgram(*Frame));
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{question});
  EXPECT_FALSE(Frame->isVisible());
  // "Nein" closes the project along with the window, so the last part has to open it again.
  EXPECT_EQ(Frame->Project(), nullptr);
  EXPECT_EQ(ReadFile(Sample), before);

  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  Frame->Show();
  // The form still has its old name in the file, because "Nein" saved nothing; the same rename
  // therefore works once more.
  ASSERT_TRUE(Window->RenameNode(Window->FindNode("Kunde.Kunde", wkForm), "Eingabe"));
  Boxes.Clear();
  Boxes.Answer(IDYES);
  EXPECT_TRUE(CloseBoxEndsTheProgram(*Frame));
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{question});
  EXPECT_FALSE(Frame->isVisible());
  // Read into a fresh project straight from the file, so the new name is proved to be on disk and
  // not just in the frame's memory.
  THldProject saved;
  saved.FileName = Sample;
  saved.LoadFromFile();
  EXPECT_NE(saved.FindElementByCompleteName("Kunde.Eingabe"), nullptr);
}

}  // namespace
