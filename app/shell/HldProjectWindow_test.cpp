// The project window: its tree, actions, commands and inspector, on the
// sample in a real main window and on small projects made here.
#include "app/shell/HldProjectWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include "access/KdbDatabase.h"
#include "access/tests/support/FileBytes.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProjectInspection.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Messages.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

namespace fs = std::filesystem;

// Writes each event of the window as a line (UTF-8); the answers of the
// questions are scripted.
struct TRecorder {
  // The handlers capture this, so the recorder must stay where it is for as long as the window can
  // raise events. Assigning them replaces whatever handlers the window had. Each line holds the
  // event's name and its arguments in the order of the call, which lets a test compare a whole
  // sequence at once.
  explicit TRecorder(THldProjectWindow& Window) {
    // A local of the constructor that the handlers use after it has returned, so they capture it
    // by value; a reference would dangle.
    auto kind = [](int32_t Kind) { return std::to_string(Kind); };
    Window.OnProjectChanging = [this, kind](THldProjectWindow*, const std::string& Name, int32_t Kind) {
      Calls.push_back("OnProjectChanging(" + AnsiToUtf8(Name) + ", " + kind(Kind) + ")");
    };
    Window.OnProjectChanged = [this, kind](THldProjectWindow*, const std::string& Name, int32_t Kind) {
      Calls.push_back("OnProjectChanged(" + AnsiToUtf8(Name) + ", " + kind(Kind) + ")");
    };
    Window.OnCanRemoveElement = [this, kind](THldProjectWindow*, const std::string& Name, bool& Allowed,
                                             int32_t Kind) {
      Calls.push_back("OnCanRemoveElement(" + AnsiToUtf8(Name) + ", " + kind(Kind) + ")");
      // Matches by name alone, whatever the kind: with Refused set to "Kunde" both the table Kunde
      // (3) and the form Kunde (4) are refused. With Refused empty every named element may go.
      Allowed = Refused != Name;
    };
    Window.OnRemoveElement = [this, kind](THldProjectWindow*, const std::string& Name, int32_t Kind) {
      Calls.push_back("OnRemoveElement(" + AnsiToUtf8(Name) + ", " + kind(Kind) + ")");
    };
    Window.OnElementRenamed = [this, kind](THldProjectWindow*, const std::string& Old, const std::string& New,
                                           int32_t Kind) {
      Calls.push_back("OnElementRenamed(" + AnsiToUtf8(Old) + ", " + AnsiToUtf8(New) + ", " + kind(Kind) + ")");
    };
    Window.OnChangeFileName = [this, kind](THldProjectWindow*, const std::string& Name, bool& Allowed,
                                           const std::string& File, int32_t Kind) {
      // File is appended as it comes, while the name is converted from Windows-1252 to UTF-8, so
      // an expected line must hold the path's own bytes.
      Calls.push_back("OnChangeFileName(" + AnsiToUtf8(Name) + ", " + File + ", " + kind(Kind) + ")");
      Allowed = AllowFileName;
    };
    Window.OnAddTable = [this](THldProjectWindow*, THldProjectFamily& Family, bool& Accepted, bool Create) {
      Calls.push_back("OnAddTable(" + Family.FileName() + ", " + (Create ? "true" : "false") + ")");
      // Accepts every table, so adding one goes on to the change events and the new family node.
      Accepted = true;
    };
    // Leaves Table null on purpose: NewForm(false) then finds no table to take fields from and
    // must show its box.
    Window.OnGetTable = [this](THldProjectWindow*, const std::string& File,
                               std::unique_ptr<KdbDataSet::TKdbTable>&) { Calls.push_back("OnGetTable(" + File + ")"); };
    Window.OnOpen = [this](THldProjectWindow*) { Calls.push_back("OnOpen"); };
    Window.OnDesign = [this](THldProjectWindow*) { Calls.push_back("OnDesign"); };
  }
  // Hands over the lines recorded so far and leaves the list empty, so each check sees only what
  // happened since the last Take. Called without using the result, it drops the events of a
  // preparing step.
  std::vector<std::string> Take() { return std::exchange(Calls, {}); }
  std::vector<std::string> Calls;
  std::string Refused;
  bool AllowFileName = true;
};

// The direct children only, in tree order and as UTF-8. Under a family the table node comes first,
// so an element's position here is one more than its index in the model.
std::vector<std::string> ChildTexts(QTreeWidgetItem* Item) {
  std::vector<std::string> texts;
  for (int i = 0; i < Item->childCount(); ++i) texts.push_back(Item->child(i)->text(0).toStdString());
  return texts;
}

// The order in the model, to be held against the order in the tree. The names stay Windows-1252,
// so literals compared with them have to be ASCII or converted.
std::vector<std::string> FamilyNames(const THldProject& Project) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Project.GetFamilyCount(); ++i) names.push_back(Project.GetFamily(i)->Name());
  return names;
}

// The inspector's rows as "name=value" (UTF-8).
std::vector<std::string> Rows(const TInspector& Inspector) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < Inspector.RowCount(); ++i)
    rows.push_back(AnsiToUtf8(Inspector.RowName(i)) + "=" + AnsiToUtf8(Inspector.RowValue(i)));
  return rows;
}

// --- On the sample in the main window ---

using ProjectWindowStartTest = ProjectFixture;

// Started with the sample in design mode, the tree and the inspector's grid
// are laid out when the main window shows, not before: the project panel
// is hidden while the hidden main window is laid out for the opening.
TEST_F(ProjectWindowStartTest, TheViewsAreLaidOutWhenTheMainWindowShows) {
  // Registered before the frame is made, so that Frame->ProjectWindow() is a THldProjectWindow and
  // the cast below succeeds.
  RegisterProjectWindow();
  MakeProjectFrame();
  Frame->CommandLine = {Sample};
  auto* window = dynamic_cast<THldProjectWindow*>(Frame->ProjectWindow());
  ASSERT_NE(window, nullptr);
  QTableWidget* grid = window->ObjectInspector()->Grid();
  QWidget* tree = window->ProjectTree();
  // The sizes each view is given, and how many came while the main window
  // was hidden.
  struct TResizes : QObject {
    explicit TResizes(QWidget& Window) : FWindow(Window) {}
    std::map<QObject*, std::vector<QSize>> Sizes;
    int Hidden = 0;
    // Only watches: it returns false on every path, so the views still get their resize events and
    // lay themselves out as usual.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      if (Event->type() != QEvent::Resize) return false;
      Sizes[Watched].push_back(static_cast<QResizeEvent*>(Event)->size());
      // Asks the main window and not the watched view, since the rule under test is about layouts
      // done while the main window is hidden.
      if (!FWindow.isVisible()) ++Hidden;
      return false;
    }
    QWidget& FWindow;
  } resizes(*Frame);
  // Installed before StartUp, or the sizes given while the project opens would go unseen.
  tree->installEventFilter(&resizes);
  grid->installEventFilter(&resizes);
  Frame->StartUp();
  QCoreApplication::processEvents();
  // The count ends here, so nothing the checks below set off can add to it.
  tree->removeEventFilter(&resizes);
  grid->removeEventFilter(&resizes);
  ASSERT_NE(Frame->Project(), nullptr);
  ASSERT_TRUE(tree->isVisible());
  EXPECT_EQ(resizes.Hidden, 0);
  for (QWidget* view : {tree, static_cast<QWidget*>(grid)}) {
    // Exactly one resize for each view: two would mean a layout done for nothing, none that the
    // view never got its size. As an ASSERT it also keeps back() on the next line from running on
    // an empty list.
    ASSERT_EQ(resizes.Sizes[view].size(), 1u) << view->objectName().toStdString();
    EXPECT_EQ(resizes.Sizes[view].back(), view->size());
    EXPECT_EQ(view->width(), Frame->ProjectTreePanel->width());
  }
  // The names take what they need beside the values, as fitted at the
  // width shown.
  EXPECT_EQ(window->ObjectInspector()->RowName(0), "Applikationstyp");
  // Through the base class, because QTableView makes sizeHintForColumn protected while
  // QAbstractItemView has it public.
  const QAbstractItemView& view = *grid;
  const int names = std::max(view.sizeHintForColumn(0), grid->horizontalHeader()->sectionSizeHint(0));
  // The name column gets the width it needs, but at most half the viewport. In a viewport of 200
  // pixels, names needing 70 get 70 and names needing 130 get 100.
  EXPECT_EQ(grid->columnWidth(0), std::min(names, grid->viewport()->width() / 2));
  // The value column takes all the rest, so neither a gap nor a horizontal overflow remains.
  EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1), grid->viewport()->width());
}


// Opens the sample in a real main window and then listens to the project window's events. A test
// here works on the frame's own project, so its changes can be saved and read back.
class ProjectWindowSampleTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    // An ASSERT that fails in the base SetUp leaves only that function; without this check the
    // set-up would go on with a fixture that is half made.
    if (HasFatalFailure()) return;
    RegisterProjectWindow();
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    Window = dynamic_cast<THldProjectWindow*>(Frame->ProjectWindow());
    ASSERT_NE(Window, nullptr);
    Window->SetDatabase(Frame->ProjectDb());
    // Attached after the project is open, so the lists hold nothing from the opening.
    Recorder = std::make_unique<TRecorder>(*Window);
  }
  // Takes the name as UTF-8, as the literals here are written, and converts it to the Windows-1252
  // of the model.
  TProjectTreeNode* Node(const std::string& Name, int32_t Kind) { return Window->FindNode(Utf8ToAnsi(Name), Kind); }

  THldProjectWindow* Window = nullptr;
  std::unique_ptr<TRecorder> Recorder;
  TScriptedFileDialogs Dialogs;
};

// One long session in which each step works on the result of the one before: the module added to
// Auftrag shows up in the removal, and the form moved to Kunde outlives its old family. Steps
// cannot be reordered or dropped without changing the later lists.
TEST_F(ProjectWindowSampleTest, TheSampleIsShownRenamedExtendedMovedReducedAndSaved) {
  QTreeWidget& tree = *Window->ProjectTree();
  TInspector& inspector = *Window->ObjectInspector();
  THldProject& project = *Frame->Project();

  // The root selected and expanded one level; the families collapsed.
  TProjectTreeNode* root = Window->GetSelectedNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), "Kunden");
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Datenmodell", "Kunde", "Auftrag"}));
  EXPECT_FALSE(root->child(1)->isExpanded());
  EXPECT_EQ(Window->StatusBar()->text(), "Projekt");
  const std::vector<std::string> projectRows = Rows(inspector);
  ASSERT_GE(projectRows.size(), 3u);
  // The first 17 characters are the 15 of the row's name, the equals sign and the first letter of
  // the value, so the rest of the value is left open.
  EXPECT_EQ(projectRows[0].substr(0, 17), "Applikationstyp=M");
  for (const char* expected : {"Titel=Kunden", "Autoren=", "Hilfe=Keine", "Symbol="})
    EXPECT_NE(std::find(projectRows.begin(), projectRows.end(), expected), projectRows.end()) << expected;
  // FindRow goes by the property's name and gives -1 when the inspector does not show it. RowName
  // gives the German text instead, as with FileName and "Pfad" below.
  EXPECT_EQ(inspector.FindRow("Tag"), -1);
  ASSERT_GE(inspector.FindRow("FileName"), 0);
  EXPECT_TRUE(inspector.RowReadOnly(inspector.FindRow("FileName")));
  EXPECT_EQ(inspector.RowName(inspector.FindRow("FileName")), "Pfad");
  // Sorted by the shown German names and not by the property names. The strict comparison also
  // rules out two rows with the same name.
  for (int32_t i = 1; i < inspector.RowCount(); ++i) EXPECT_LT(inspector.RowName(i - 1), inspector.RowName(i));

  // The form Kunde.
  TProjectTreeNode* form = Node("Kunde.Kunde", pnkForm);
  ASSERT_NE(form, nullptr);
  tree.setCurrentItem(form);
  EXPECT_EQ(Window->StatusBar()->text(), "Formular");
  EXPECT_EQ(inspector.RowName(inspector.FindRow("Rights")), "Rechte");
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("Rights")), "[frAppend,frEdit,frDelete]");
  EXPECT_EQ(inspector.RowName(inspector.FindRow("Usage")), "Verwendung");
  EXPECT_EQ(inspector.FindRow("CompleteName"), -1);

  // Renaming in place.
  Boxes.Answer(IDOK);
  // Refused because the family Kunde already has an element Kunden. The next name is not taken,
  // but it holds a blank, which the name rule for elements does not allow; both cases give the
  // same text.
  EXPECT_FALSE(Window->RenameNode(form, "Kunden"));
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Window->RenameNode(form, "Kunden Liste"));
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Information: Name \"Kunden\" für Projektelement ist ungültig oder bereits vergeben.",
                               "Information: Name \"Kunden Liste\" für Projektelement ist ungültig oder bereits "
                               "vergeben."}));
  Boxes.Clear();
  // A refused rename raises no event at all, not even OnProjectChanging.
  EXPECT_TRUE(Recorder->Take().empty());
  // Only the case changes. Names are compared without regard to case, so this passes only because
  // an element's own name does not count as taken.
  EXPECT_TRUE(Window->RenameNode(form, "KUNDE"));
  Recorder->Take();
  // Cleared so that the Modified check below proves the in-place edit and not the rename just
  // done.
  Window->SetModified(false);
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_F2);
  // The line edit is a child of the tree only while a node is being edited, so finding one shows
  // that F2 started the edit.
  auto* editor = tree.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Eingabe");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  // The changing event carries the old complete name and the changed event the new one;
  // OnElementRenamed comes last with both. A listener that finds the element by name must use the
  // name that fits the moment.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnProjectChanging(Kunde.KUNDE, 4)",
                                                         "OnProjectChanged(Kunde.Eingabe, 4)",
                                                         "OnElementRenamed(Kunde.KUNDE, Kunde.Eingabe, 4)"}));
  EXPECT_TRUE(Window->Modified());
  EXPECT_NE(project.FindElementByCompleteName("Kunde.Eingabe"), nullptr);

  // A new module for Auftrag.
  const std::string folder = Scratch() + "Kunden/";
  // The selection decides which family gets the new element, so it has to be set before the
  // command runs.
  tree.setCurrentItem(Node("Auftrag", pnkFamily));
  Dialogs.Answer(folder + "Auftrag-Modul.mod");
  Window->ActNewModule->trigger();
  // The literal is split after \xFC because a hex escape takes in every hex digit that follows:
  // the "f" of "fung" would become part of the number. The "r" after the first \xFC is no hex
  // digit and needs no split.
  EXPECT_EQ(ReadFileBytes(folder + "Auftrag-Modul.mod"),
            "..Modul f\xFCr Tabelle Auftrag\r\n.SV 1\r\n..Strenge Typ-Pr\xFC" "fung bei Zuweisung an Variable\r\n");
  EXPECT_EQ(Window->GetSelectedNode(), Node("Auftrag.Auftrag-Modul", pnkModule));
  // OnDesign follows the change events, so the module is already in the project and selected when
  // a listener opens it.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnProjectChanging(Auftrag.Auftrag-Modul, 5)",
                                                         "OnProjectChanged(Auftrag.Auftrag-Modul, 5)", "OnDesign"}));
  ASSERT_EQ(Dialogs.Calls().size(), 1u);
  // The request holds the name offered to the user, which is without a folder; the path chosen
  // came from the scripted answer.
  EXPECT_EQ(Dialogs.Calls()[0].Request.FileName, "Auftrag-Modul.mod");

  // The form Auftrag dragged onto the family Kunde.
  TProjectTreeNode* order = Node("Auftrag.Auftrag", pnkForm);
  TProjectTreeNode* customers = Node("Kunde", pnkFamily);
  // First as a question only, then for real. The single pair of events below shows that the
  // question changes nothing and reports nothing.
  ASSERT_TRUE(Window->MoveNode(order, customers, true));
  ASSERT_TRUE(Window->MoveNode(order, customers, false));
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnProjectChanging(Auftrag.Auftrag, 4)",
                                                         "OnProjectChanged(Kunde.Auftrag, 4)"}));
  // The same node goes over to the new parent and is not made anew, so the pointer order stays
  // valid. Its form module comes along as its child.
  EXPECT_EQ(order->parent(), customers);
  EXPECT_EQ(order->childCount(), 1);
  EXPECT_EQ(THldProjectWindow::NodeKind(order->child(0)), pnkFormModule);
  // After the move the node has to point at the element now held by Kunde; a stale Item would let
  // the inspector and later commands work on the wrong object.
  EXPECT_EQ(order->Item, project.FindElementByCompleteName("Kunde.Auftrag"));
  EXPECT_EQ(project.FindElementByCompleteName("Auftrag.Auftrag"), nullptr);

  // Removing the family Auftrag.
  tree.setCurrentItem(Node("Auftrag", pnkFamily));
  Boxes.Answer(IDYES);
  Window->ActDelete->trigger();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Bestätigen: Projektelement 'Auftrag' aus dem Projekt entfernen?"}));
  // All questions come before the first removal, so a refusal can still stop everything. The
  // family is asked about as kind 2, but its removal is reported for its table as kind 3. The form
  // Auftrag is missing because it now belongs to Kunde, and the module added above is there.
  EXPECT_EQ(Recorder->Take(),
            (std::vector<std::string>{"OnCanRemoveElement(Auftrag, 2)", "OnCanRemoveElement(Auftragsliste, 7)",
                                      "OnCanRemoveElement(Auftrag-Modul, 5)", "OnRemoveElement(Auftragsliste, 7)",
                                      "OnRemoveElement(Auftrag-Modul, 5)", "OnRemoveElement(Auftrag, 3)",
                                      "OnProjectChanging(Auftrag, 2)", "OnProjectChanged(Auftrag, 2)"}));
  EXPECT_EQ(Node("Auftrag", pnkFamily), nullptr);
  EXPECT_EQ(FamilyNames(project), (std::vector<std::string>{"Kunde"}));
  Boxes.Clear();

  // Saved and opened again.
  ASSERT_TRUE(Frame->SaveAll()) << testing::PrintToString(Boxes.Shown());
  ASSERT_TRUE(Frame->CloseProject()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Window->ProjectTree()->topLevelItem(0)->text(0), "Kein Projekt geladen");
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(ChildTexts(Window->ProjectTree()->topLevelItem(0)), (std::vector<std::string>{"Datenmodell", "Kunde"}));
  // The table comes first, then the elements in the model's order. Auftrag is last because it was
  // dropped on the family itself and not on one of its elements.
  EXPECT_EQ(ChildTexts(Node("Kunde", pnkFamily)),
            (std::vector<std::string>{"Kunde", "Eingabe", "Kunden", "Kundenliste", "Auftrag"}));
}

// --- On projects made here ---

class ProjectWindowTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The process number keeps test programs that run at the same time out of each other's folder.
    Folder = (fs::temp_directory_path() / ("kdb_projectwindow_" + std::to_string(getpid()))).string() + "/";
    fs::create_directories(Folder);
    Project.FileName = Folder + "Kunden.kdb";
    Project.Name = "Kunden";
    Window = std::make_unique<THldProjectWindow>();
    Recorder = std::make_unique<TRecorder>(*Window);
  }
  void TearDown() override {
    Window.reset();
    // Removing entries needs write permission on their folder, so the owner's rights are restored
    // before remove_all. A subfolder made read-only by a test has to be restored by that test.
    fs::permissions(Folder, fs::perms::owner_all);
    fs::remove_all(Folder);
    UiFixture::TearDown();
  }
  // A family of Name whose elements are forms, modules, jobs and reports
  // by the kind letters ("f", "m", "j", "r").
  THldProjectFamily& AddFamily(const std::string& Name, const std::vector<std::pair<char, std::string>>& Elements = {}) {
    // The family is built completely before the project gets it. Only the four kind letters are
    // valid: any other leaves element null, and SetName would then be called through a null
    // pointer.
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(Name);
    family->SetFileName(Folder + Name + ".dat");
    for (const auto& [kind, name] : Elements) {
      std::unique_ptr<THldProjectElement> element;
      // The extension of a report, which is why the "r" branch is the only one that does not set
      // it.
      const char* ext = ".ber";
      if (kind == 'f') element = std::make_unique<THldProjectForm>(family.get()), ext = ".frm";
      if (kind == 'm') element = std::make_unique<THldProjectModule>(family.get()), ext = ".mod";
      if (kind == 'j') element = std::make_unique<THldProjectJob>(family.get()), ext = ".job";
      if (kind == 'r') element = std::make_unique<THldProjectReport>(family.get());
      element->SetName(name);
      element->SetFileName(Folder + name + ext);
      family->AddElement(std::move(element));
    }
    // Taken before the move: the unique_ptr hands over ownership, but the family stays at its
    // address, so the reference is good for as long as the project keeps the family.
    THldProjectFamily& added = *family;
    Project.AddFamily(std::move(family));
    return added;
  }
  std::string WriteFile(const std::string& Name, const std::string& Text = "x") {
    // Binary mode and the string's full length, so zero bytes and line ends reach the disk as
    // given. The temporary stream closes at the end of the statement, so the file is complete when
    // the path is returned.
    std::ofstream(Folder + Name, std::ios::binary) << Text;
    return Folder + Name;
  }
  // The tree is built from the project at this moment, so families have to be added before it to
  // get nodes.
  void Show() { Window->SetProject(&Project); }
  TProjectTreeNode* Node(const std::string& Name, int32_t Kind) { return Window->FindNode(Name, Kind); }
  // A failed ASSERT leaves only this helper: the test goes on with the old selection and is
  // reported as failed.
  void Select(const std::string& Name, int32_t Kind) {
    TProjectTreeNode* node = Node(Name, Kind);
    ASSERT_NE(node, nullptr) << Name;
    Window->ProjectTree()->setCurrentItem(node);
  }
  std::vector<std::string> EnabledActions() {
    std::vector<std::string> names;
    for (QAction* action : Window->Actions())
      if (action->isEnabled()) names.push_back(action->text().toStdString());
    return names;
  }
  std::vector<std::string> FamilyNodes() {
    return ChildTexts(Window->ProjectTree()->topLevelItem(0));
  }

  std::string Folder;
  // Declared before the window and so destroyed after it, because the window keeps a plain pointer
  // to the project.
  THldProject Project;
  std::unique_ptr<THldProjectWindow> Window;
  std::unique_ptr<TRecorder> Recorder;
  TScriptedFileDialogs Dialogs;
};

TEST_F(ProjectWindowTest, NodesKindsNamesAndAvailability) {
  AddFamily("Kunde", {{'f', "Kunde"}, {'m', "Kunden"}, {'j', "Liste"}, {'r', "Bericht"}});
  Show();
  // The name is found without regard to case, but the kind has to match: the same name asked for
  // as a module gives null.
  TProjectTreeNode* form = Node("kunde.KUNDE", pnkForm);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Node("kunde.KUNDE", pnkModule), nullptr);
  // A form's own module has no name of its own; its complete name is that of the form followed by
  // a dot with nothing after it.
  EXPECT_EQ(THldProjectWindow::GetNodeCompleteName(form->child(0)), "Kunde.Kunde.");
  EXPECT_EQ(THldProjectWindow::NodeKind(form->child(0)), pnkFormModule);
  EXPECT_EQ(THldProjectWindow::FamilyNodeOf(static_cast<TProjectTreeNode*>(form->child(0))), Node("Kunde", pnkFamily));
  // A plain tree item and no TProjectTreeNode. NodeKind must notice that and throw instead of
  // reading a Kind that is not there.
  QTreeWidgetItem foreign;
  try {
    THldProjectWindow::NodeKind(&foreign);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Unable to determine node type of HLD project node: Invalid node class");
  }
  // Availability counts characters: the umlaut is one.
  TProjectTreeNode* family = Node("Kunde", pnkFamily);
  family->SetText(Utf8ToAnsi("Kündigung"));
  family->SetAvailable(false);
  // The repeated call must not append the text a second time.
  family->SetAvailable(false);
  EXPECT_EQ(family->text(0), QStringLiteral("Kündigung (nicht verfügbar)"));
  EXPECT_FALSE(family->Available);
  // Takes off exactly the appended text. Counted in UTF-8 bytes the umlauts would make it longer,
  // and letters of the name would go with it.
  family->SetAvailable(true);
  EXPECT_EQ(family->text(0), QStringLiteral("Kündigung"));
  // Hints and status texts by kind.
  std::string hint;
  QRect area;
  // visualItemRect is empty for an item under a collapsed parent, so the form's centre could not
  // be hit without this.
  Window->ProjectTree()->expandAll();
  ASSERT_TRUE(Window->ShowTreeHint(Window->ProjectTree()->visualItemRect(form).center(), hint, area));
  EXPECT_EQ(hint, "Formular");
  EXPECT_EQ(area, Window->ProjectTree()->visualItemRect(form));
  EXPECT_EQ(std::string(NodeHintText(pnkModule)), "Quelltexte für Makros");
}

TEST_F(ProjectWindowTest, ActionsFollowProjectLockAndSelection) {
  Window->SetProject(nullptr);
  ASSERT_EQ(Window->ProjectTree()->topLevelItemCount(), 1);
  EXPECT_EQ(Window->ProjectTree()->topLevelItem(0)->text(0), "Kein Projekt geladen");
  EXPECT_EQ(Window->ObjectInspector()->RowCount(), 0);
  EXPECT_TRUE(EnabledActions().empty()) << testing::PrintToString(EnabledActions());

  AddFamily("Kunde", {{'f', "Kunde"}});
  Show();
  Select("Kunde.Kunde", pnkForm);
  EXPECT_TRUE(Window->ActDelete->isEnabled());
  EXPECT_TRUE(Window->ActNewModule->isEnabled());
  // DebugLock is a plain field and setting it updates nothing, so UpdateActions has to be called
  // before the enabling can be checked.
  Window->DebugLock = true;
  Window->UpdateActions();
  for (QAction* action : {Window->ActDelete, Window->ActFileDelete, Window->ActDesign, Window->ActNewForm,
                          Window->ActNewTable, Window->ActAddReport, Window->ActProjectPasswords})
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  EXPECT_TRUE(Window->ActOpen->isEnabled());
  // The lock also stops in-place editing, not only the actions; opening stays possible.
  EXPECT_FALSE(Window->CanEditNode(Window->GetSelectedNode()));
  // No UpdateActions is needed here, because the selection change in the next step refreshes the
  // actions.
  Window->DebugLock = false;

  // Family nodes: open by Enter or double click although the action is off;
  // Ctrl with a double click designs.
  Select("Kunde", pnkFamily);
  EXPECT_FALSE(Window->ActOpen->isEnabled());
  EXPECT_FALSE(Window->ActFileDelete->isEnabled());
  Window->ProjectTree()->setFocus();
  QTest::keyClick(Window->ProjectTree(), Qt::Key_Return);
  Window->TreeDoubleClick(false);
  Window->TreeDoubleClick(true);
  // Enter and the plain double click each give OnOpen although ActOpen is disabled on a family, so
  // they do not depend on that action being enabled. Only the double click with Ctrl gives
  // OnDesign.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnOpen", "OnOpen", "OnDesign"}));
  // F2 starts no edit on the data model, a family or a table.
  for (auto [name, kind] : {std::pair<std::string, int32_t>{"Datenmodell", pnkDataModel}, {"Kunde", pnkFamily},
                            {"Kunde", pnkTable}}) {
    Select(name, kind);
    QTest::keyClick(Window->ProjectTree(), Qt::Key_F2);
    EXPECT_EQ(Window->ProjectTree()->findChild<QLineEdit*>(), nullptr) << name;
  }
  // Table is the last node of the loop above, so its text is the one left in the status line.
  EXPECT_EQ(Window->StatusBar()->text(), "Tabelle");
}

// The context menu is made when it first opens; its commands run before
// that, and it holds every action with its picture and enabling.
TEST_F(ProjectWindowTest, TheContextMenuIsMadeAtItsFirstUseWithEveryAction) {
  AddFamily("Kunde", {{'f', "Kunde"}});
  Show();
  Select("Kunde.Kunde", pnkForm);
  // No menu holds the remove command yet.
  EXPECT_TRUE(Window->ActDelete->associatedObjects().isEmpty());
  Window->ActTreeFullExpand->trigger();
  // The command works without the menu, and the check after it shows that running it did not
  // create the menu either.
  EXPECT_TRUE(Node("Kunde", pnkFamily)->isExpanded());
  EXPECT_TRUE(Window->ActDelete->associatedObjects().isEmpty());

  QMenu* menu = Window->PopupMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Window->PopupMenu(), menu);
  std::vector<QAction*> shown;
  // A std::function and not auto, since the lambda calls itself for each submenu; it has to be
  // captured by reference to do so.
  const std::function<void(QMenu*)> collect = [&](QMenu* Menu) {
    for (QAction* action : Menu->actions())
      if (action->menu() != nullptr)
        collect(action->menu());
      else if (!action->isSeparator())
        shown.push_back(action);
  };
  collect(menu);
  std::vector<QAction*> all = Window->Actions();
  // Both lists are sorted by address because the order in the menu does not matter here. Comparing
  // vectors and not sets also catches an action that appears in the menu twice.
  std::sort(all.begin(), all.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, all);
  // An icon is expected on every action except the two new form commands and the project
  // passwords.
  for (QAction* action : all)
    EXPECT_EQ(action->icon().isNull(), action == Window->ActNewForm || action == Window->ActNewFormEmtpy ||
                                           action == Window->ActProjectPasswords)
        << action->text().toStdString();
  Window->DebugLock = true;
  // Stands in for opening the menu without showing it. The lock was set without UpdateActions, so
  // the disabled command proves that the menu refreshes the actions each time it is about to show.
  emit menu->aboutToShow();
  EXPECT_FALSE(Window->ActDelete->isEnabled());
  Window->DebugLock = false;
}

// The tool bar's pictures are drawn once in the process: a later window
// shows the same pictures as a fresh drawing.
TEST_F(ProjectWindowTest, EveryWindowsToolBarShowsTheDrawnPictures) {
  THldProjectWindow later;
  // The second window was made after the first, so it is the one that would show a picture lost or
  // spoilt between the two. The comparison goes through QImage, as QPixmap has no equality
  // operator.
  for (THldProjectWindow* window : {Window.get(), &later})
    for (const auto& [action, picture] : {std::pair{window->ActOpen, 16}, {window->ActDesign, 12},
                                          {window->ActTreeFullExpand, 13}, {window->ActTreeFullCollapse, 14}})
      EXPECT_EQ(action->icon().pixmap(20, 20).toImage(), DrawProjectImage(picture, 20).toImage())
          << action->text().toStdString();
}

// The tree's frame, painted from a kept picture, is a plain tree's frame
// pixel by pixel: shown, narrowed, disabled; with both scroll bars the view
// paints it itself.
TEST_F(ProjectWindowTest, TheTreesFrameIsAPlainTreesFrame) {
  Show();
  Window->resize(260, 500);
  Window->show();
  THldProjectTree* tree = Window->ProjectTree();
  // A child of the same window, so that it inherits the same style, font and palette and only the
  // way of painting can differ.
  QTreeWidget plain(Window.get());
  plain.setHeaderHidden(true);
  plain.show();
  const auto drawn = [](QWidget& View) {
    QImage image(View.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill, pixels that neither view paints could
    // differ by chance.
    image.fill(Qt::transparent);
    // Without DrawChildren the viewport and the scroll bars, which are child widgets, stay out,
    // and what is compared is the frame alone.
    View.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
  };
  const auto compare = [&](const char* Case) {
    // The first round lets the tree take its new size before it is copied; the second, after the
    // copying, lets the plain tree settle before both are drawn.
    QCoreApplication::processEvents();
    plain.resize(tree->size());
    plain.setEnabled(tree->isEnabled());
    plain.setHorizontalScrollBarPolicy(tree->horizontalScrollBarPolicy());
    plain.setVerticalScrollBarPolicy(tree->verticalScrollBarPolicy());
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn(*tree), drawn(plain)) << Case;
  };
  compare("shown");
  Window->resize(120, 300);
  compare("narrowed");
  tree->setEnabled(false);
  compare("disabled");
  tree->setEnabled(true);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  compare("both scroll bars");
}

TEST_F(ProjectWindowTest, AddingFilesNamesThemUniquely) {
  AddFamily("Kunde", {{'m', "Kunden"}});
  Show();
  Select("Kunde", pnkFamily);
  const std::string form = WriteFile("Kunden.frm");
  Window->AddElementFile(form);
  // The file is called Kunden, but the family already has a module of that name. Names are unique
  // in a family across all kinds, so the form becomes Kunden_1.
  EXPECT_NE(Node("Kunde.Kunden_1", pnkForm), nullptr);
  EXPECT_EQ(Window->GetSelectedNode(), Node("Kunde.Kunden_1", pnkForm));
  EXPECT_TRUE(Window->Modified());
  Boxes.Answer(IDOK);
  // The same file again is refused because of its path, not its name: the box names the element
  // that already uses it, and the count stays at 2.
  Window->AddElementFile(form);
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_NE(Boxes.Shown()[0].find("ist bereits als Kunde.Kunden_1 im Projekt enthalten"), std::string::npos);
  EXPECT_EQ(Project.GetFamily(0)->GetElementCount(), 2);
  Boxes.Clear();

  // An unknown file type through the add command: the error box, nothing added.
  Dialogs.Answer(WriteFile("x.txt"));
  Boxes.Answer(IDOK);
  Window->ActAddForm->trigger();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Fehler: Unknown file type for HLD project element"}));
  EXPECT_EQ(Project.GetFamily(0)->GetElementCount(), 2);
}

TEST_F(ProjectWindowTest, NewElementsAskForUniqueNamesAndWriteTheirFiles) {
  AddFamily("Kunde", {{'f', "Kunde"}});
  Show();
  Select("Kunde", pnkFamily);
  // A name the project has is asked again; an existing file is asked about.
  const std::string existing = WriteFile("Schon.frm", "old");
  // Two file names and two box answers, used up in order: Kunde is taken, OK closes that box and
  // the dialog comes back; Schon.frm is free as a name but exists on disk, and No ends the
  // command.
  Dialogs.Answer(Folder + "Kunde.frm");
  Dialogs.Answer(existing);
  Boxes.Answer(IDOK);
  Boxes.Answer(IDNO);
  Window->NewForm(true);
  EXPECT_EQ(ReadFileBytes(existing), "old");
  ASSERT_EQ(Boxes.Shown().size(), 2u);
  EXPECT_EQ(Boxes.Shown()[0].rfind("Information: Es existiert bereits ein Projektelement mit diesem Namen.", 0), 0u);
  EXPECT_EQ(Boxes.Shown()[1].rfind("Bestätigen:", 0), 0u);
  Boxes.Clear();
  // A form with fields without a table: no file.
  Dialogs.Answer(Folder + "Neu.frm");
  Boxes.Answer(IDOK);
  Window->NewForm(false);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Die Tabelle Kunde.dat kann nicht geöffnet werden."}));
  EXPECT_FALSE(fs::exists(Folder + "Neu.frm"));
  // OnGetTable is the only event: the command stops before OnProjectChanging. The listener gets
  // the bare file name, although the family was given the full path.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnGetTable(Kunde.dat)"}));
  Boxes.Clear();
  // A template that cannot be written: the file error, nothing added, nothing left.
  fs::create_directories(Folder + "ro");
  fs::permissions(Folder + "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Some users, root above all, can write in spite of the permission bits. The case cannot be
  // produced for them and is left out.
  if (access((Folder + "ro").c_str(), W_OK) != 0) {
    Dialogs.Answer(Folder + "ro/Neu.job");
    Boxes.Answer(IDOK);
    Window->ActNewJob->trigger();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].substr(0, 7), "Fehler:");
    // Not even an empty or partly written file may stay behind when writing the template fails.
    EXPECT_TRUE(fs::is_empty(Folder + "ro"));
    EXPECT_EQ(Project.GetFamily(0)->GetElementCount(), 1);
  }
  // Given back here and not in TearDown, which restores only the outer folder.
  fs::permissions(Folder + "ro", fs::perms::owner_all);
  EXPECT_TRUE(Recorder->Take().empty());
  // A new report.
  Dialogs.Answer(Folder + "Kunde-Bericht.ber");
  Window->NewReport();
  // The length is given because the last of the eight bytes is zero; built from the bare literal,
  // the string would stop before it.
  EXPECT_EQ(ReadFileBytes(Folder + "Kunde-Bericht.ber"), std::string("WKDBRP\x3B\x00", 8));
  EXPECT_NE(Node("Kunde.Kunde-Bericht", pnkReport), nullptr);
}

// A new element's file that exists already is replaced only when the
// user says so; No leaves the file and the project as they were.
TEST_F(ProjectWindowTest, ANewElementsExistingFileIsReplacedOnlyOnYes) {
  AddFamily("Kunde", {{'f', "Kunde"}});
  Show();
  struct Case {
    QAction* Action;
    const char* Name;
    const char* Ext;
    int32_t Kind;
  };
  // One case for each kind of element that can be made new. The form is the empty one, as a form
  // with fields would need a table, which the recorder does not supply.
  const Case cases[] = {{Window->ActNewReport, "Liste", ".ber", pnkReport},
                        {Window->ActNewJob, "Lauf", ".job", pnkJob},
                        {Window->ActNewModule, "Modul", ".mod", pnkModule},
                        {Window->ActNewFormEmtpy, "Maske", ".frm", pnkForm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Selected again on every pass, because a new element takes the selection when it is added.
    Select("Kunde", pnkFamily);
    const std::string file = WriteFile(std::string(c.Name) + c.Ext, "alt");
    Dialogs.Answer(file);
    Boxes.Answer(IDNO);
    c.Action->trigger();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0], "Bestätigen: " + file + " existiert bereits.\nWollen Sie es ersetzen?");
    EXPECT_EQ(ReadFileBytes(file), "alt");
    // After No the element must be missing from the project as well as the file being unchanged:
    // the question comes before either is touched.
    EXPECT_EQ(Node(std::string("Kunde.") + c.Name, c.Kind), nullptr);
    Boxes.Clear();
    // The same file a second time, now with Yes: the first refusal has left nothing behind that
    // would block the name.
    Dialogs.Answer(file);
    Boxes.Answer(IDYES);
    c.Action->trigger();
    EXPECT_NE(ReadFileBytes(file), "alt");
    EXPECT_NE(Node(std::string("Kunde.") + c.Name, c.Kind), nullptr);
    Boxes.Clear();
  }
}

TEST_F(ProjectWindowTest, RemovingAsksAndReports) {
  AddFamily("Kunde", {{'f', "Kunde"}, {'m', "Modul"}});
  Show();
  Window->ProjectTree()->expandAll();
  // Data model, project and form module cannot be removed.
  for (auto [name, kind] : {std::pair<std::string, int32_t>{"Datenmodell", pnkDataModel}, {"Kunden", pnkProject},
                            {"Kunde.Kunde.", pnkFormModule}}) {
    // The form module is found by its form's name with the closing dot.
    Select(name, kind);
    Boxes.Answer(IDOK);
    Window->ActDeleteExecute();
  }
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Das Datenmodell kann nicht entfernt werden",
                                                      "Information: Das Projekt kann nicht entfernt werden",
                                                      "Information: Formulargebundene Module können nicht entfernt "
                                                      "werden"}));
  Boxes.Clear();
  // Deleting a module's file; then a file that cannot be deleted.
  const std::string module = WriteFile("Modul.mod");
  Select("Kunde.Modul", pnkModule);
  Boxes.Answer(IDYES);
  Window->ActFileDelete->trigger();
  EXPECT_FALSE(fs::exists(module));
  EXPECT_EQ(Node("Kunde.Modul", pnkModule), nullptr);
  Boxes.Clear();
  // A folder with something in it under the name of the form's file: deleting it fails for every
  // user, which a read-only file would not ensure.
  fs::create_directories(Folder + "Kunde.frm/inner");
  Select("Kunde.Kunde", pnkForm);
  Boxes.Answer(IDYES);
  Boxes.Answer(IDOK);
  Window->ActFileDeleteExecute();
  ASSERT_EQ(Boxes.Shown().size(), 2u);
  EXPECT_EQ(Boxes.Shown()[1], "Fehler: Die Datei '" + Folder + "Kunde.frm' kann nicht gelöscht werden.");
  // The form leaves the project even though its file could not be deleted. The box tells the user
  // that the file is still there.
  EXPECT_EQ(Project.GetFamily(0)->GetElementCount(), 0);
  Boxes.Clear();
  Recorder->Take();
}

TEST_F(ProjectWindowTest, AFamilyIsNotRemovedWhileAWindowRefusesAndUnavailableFamiliesAreMadeAvailable) {
  AddFamily("Kunde", {{'f', "Kunde"}, {'j', "Liste"}});
  Show();
  Recorder->Refused = "Kunde";
  Select("Kunde", pnkTable);
  // Yes answers the question whether to remove; OK closes the message that it cannot be done.
  Boxes.Answer(IDYES);
  Boxes.Answer(IDOK);
  Window->ActDeleteExecute();
  EXPECT_EQ(Boxes.Shown().back(), "Information: Projektelement 'Kunde' kann nicht aus dem Projekt entfernt werden.");
  // The refusal matches by name, so it meets both the table (3) and the form (4). The job Liste is
  // no longer asked about, and no removal or change is reported.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnCanRemoveElement(Kunde, 3)", "OnCanRemoveElement(Kunde, 4)"}));
  EXPECT_EQ(Project.GetFamilyCount(), 1);
  Boxes.Clear();
  Recorder->Refused.clear();
  TProjectTreeNode* family = Node("Kunde", pnkFamily);
  family->SetAvailable(false);
  Window->ProjectTree()->setCurrentItem(family);
  Boxes.Answer(IDYES);
  Window->ActDeleteExecute();
  // The question shows the node's text with its addition, while the event below carries the plain
  // name. Code that looks a family up must therefore not use the node's text.
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Bestätigen: Projektelement 'Kunde (nicht verfügbar)' aus dem Projekt entfernen?"}));
  EXPECT_EQ(Project.GetFamilyCount(), 0);
  EXPECT_EQ(Recorder->Take().back(), "OnProjectChanged(Kunde, 2)");
}

TEST_F(ProjectWindowTest, FamiliesMoveWhereTheModelPutsThem) {
  for (const char* name : {"A", "B", "C"}) AddFamily(name);
  Show();
  // The dragged family takes the target's place, so the direction matters: A from 0 onto C at 2
  // lands behind C, giving B, C, A; A from 2 onto B at 0 lands before B, giving A, B, C.
  ASSERT_TRUE(Window->MoveNode(Node("A", pnkFamily), Node("C", pnkFamily), false));
  EXPECT_EQ(FamilyNames(Project), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(FamilyNodes(), (std::vector<std::string>{"Datenmodell", "B", "C", "A"}));
  ASSERT_TRUE(Window->MoveNode(Node("A", pnkFamily), Node("B", pnkFamily), false));
  EXPECT_EQ(FamilyNames(Project), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_TRUE(Window->MoveNode(Node("C", pnkFamily), Node("A", pnkFamily), false));
  EXPECT_EQ(FamilyNames(Project), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(FamilyNodes(), (std::vector<std::string>{"Datenmodell", "C", "A", "B"}));
  // The selected family is the one the node shows.
  Select("A", pnkTable);
  // The order is now C, A, B, so A has index 1. A lookup by the order of adding would give the
  // wrong family.
  EXPECT_EQ(Window->SelectedFamily(), Project.GetFamily(1));
  // Reordering families raises no change events, unlike moving an element.
  EXPECT_TRUE(Recorder->Take().empty());
  EXPECT_FALSE(Window->MoveNode(Node("A", pnkFamily), Node("A", pnkFamily), true));
  // A table cannot be dragged on its own; it goes where its family goes.
  EXPECT_FALSE(Window->MoveNode(Node("A", pnkTable), Node("B", pnkFamily), true));
}

TEST_F(ProjectWindowTest, ElementsMoveOnlyWhereTheirNameIsFree) {
  AddFamily("K", {{'f', "Kunde"}, {'j', "Liste"}, {'r', "Bericht"}});
  AddFamily("A", {{'f', "Auftrag"}, {'j', "Liste"}});
  Show();
  // A name the target family has: refused.
  EXPECT_FALSE(Window->MoveNode(Node("K.Liste", pnkJob), Node("A", pnkFamily), true));
  // Dropping on an element means its family too, so the taken name is refused here just as on the
  // family node.
  EXPECT_FALSE(Window->MoveNode(Node("K.Liste", pnkJob), Node("A.Auftrag", pnkForm), true));
  // Reordering within a family.
  ASSERT_TRUE(Window->MoveNode(Node("K.Bericht", pnkReport), Node("K.Kunde", pnkForm), false));
  EXPECT_EQ(ChildTexts(Node("K", pnkFamily)), (std::vector<std::string>{"K", "Bericht", "Kunde", "Liste"}));
  EXPECT_EQ(Project.GetFamily(0)->GetElement(0)->Name(), "Bericht");
  // A form with its module before a form of another family.
  ASSERT_TRUE(Window->MoveNode(Node("K.Kunde", pnkForm), Node("A.Auftrag", pnkForm), false));
  EXPECT_EQ(ChildTexts(Node("A", pnkFamily)), (std::vector<std::string>{"A", "Kunde", "Auftrag", "Liste"}));
  EXPECT_EQ(Project.GetFamily(1)->GetElement(0)->Name(), "Kunde");
  EXPECT_EQ(Node("A.Kunde", pnkForm)->child(0)->childCount(), 0);
  // The node of the form's module must point at the module of the form as it now stands in the
  // other family, or an editor opened from it would change the wrong object.
  EXPECT_EQ(static_cast<TProjectTreeNode*>(Node("A.Kunde", pnkForm)->child(0))->Item,
            static_cast<THldProjectForm*>(Project.GetFamily(1)->GetElement(0))->GetFormModule());
  // Within a family both events carry the same name; between families the first has the old
  // complete name and the second the new one. The refused moves above left no line.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnProjectChanging(K.Bericht, 7)", "OnProjectChanged(K.Bericht, 7)",
                                                         "OnProjectChanging(K.Kunde, 4)", "OnProjectChanged(A.Kunde, 4)"}));
}

TEST_F(ProjectWindowTest, RenamingChecksTheNameRule) {
  AddFamily(Utf8ToAnsi("Künde"), {{'f', "Kunde"}, {'m', "Modul"}});
  Show();
  TProjectTreeNode* form = Node(Utf8ToAnsi("Künde.Kunde"), pnkForm);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Window->RenameNode(form, Utf8ToAnsi("Übersicht")));
  EXPECT_EQ(Project.GetFamily(0)->GetElement(0)->Name(), Utf8ToAnsi("Übersicht"));
  // A character outside Windows-1252 fails the rule.
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Window->RenameNode(form, QStringToAnsi(QStringLiteral("Kunde\u0416"))));
  // The project's own name may hold blanks, which an element's name may not.
  EXPECT_TRUE(Window->RenameNode(Node("Kunden", pnkProject), "Ein Projekt mit Blanks"));
  EXPECT_EQ(Project.Name, "Ein Projekt mit Blanks");
}

TEST_F(ProjectWindowTest, PasswordsAndTheirMessages) {
  Show();
  THldProjectPasswords answer;
  // Takes the place of the dialog: it copies the prepared answer and returns true as if the user
  // had confirmed. It refers to the local answer, and the registry lives on after the test, so the
  // registry has to be reset at the end.
  THldShellRegistry::Instance().Dialogs.ProjectPasswords = [&answer](THldProjectPasswords& Passwords) {
    Passwords.AdminPassword = answer.AdminPassword;
    Passwords.MasterPassword = answer.MasterPassword;
    Passwords.MasterKey = answer.MasterKey;
    return true;
  };
  Project.SetMasterPassword("geheim", 7);
  answer = {false, "geheim", 7, ""};
  Window->EditProjectPasswords();
  // Confirming the dialog marks the project as modified even when the passwords are the same as
  // before; only the messages depend on a change.
  EXPECT_TRUE(Window->Modified());
  EXPECT_TRUE(Boxes.Shown().empty());
  answer = {false, "geheim", 7, "x"};
  Boxes.Answer(IDOK);
  Window->EditProjectPasswords();
  // The administrator password is already "x", so this round reports only the master password.
  // Each message belongs to a change and not to the state.
  answer = {false, "", 0, "x"};
  Boxes.Answer(IDOK);
  Window->EditProjectPasswords();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Das Projekt ist nun durch das Administrator-Passwort gesperrt.",
                                                      "Information: Das Master-Passwort wurde aufgehoben."}));
  EXPECT_EQ(Project.GetAdminPassword(), "x");
  EXPECT_EQ(Project.GetMasterPassword(), "");
  THldShellRegistry::Reset();
}

TEST_F(ProjectWindowTest, NewTableChecksTheProjectBeforeTheDisk) {
  AddFamily("Kunde");
  Show();
  const std::string table = WriteFile("Kunde.dat", "keep");
  // The refused name brings the dialog up again, so a second answer must be waiting.
  Dialogs.Answer(table);
  Dialogs.Answer("");
  Boxes.Answer(IDOK);
  Window->NewTable();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Eine Tabelle mit diesem Namen ist bereits im Projekt "
                                                      "enthalten: '" + table + "'"}));
  EXPECT_EQ(ReadFileBytes(table), "keep");
  Boxes.Clear();
  Dialogs.Answer(Folder + "Neu.dat");
  Window->NewTable();
  // These events name the table by its full path, not by the family's name, and OnAddTable comes
  // first so that a listener can accept or refuse before the project changes.
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnAddTable(" + Folder + "Neu.dat, true)",
                                                         "OnProjectChanging(" + Folder + "Neu.dat, 2)",
                                                         "OnProjectChanged(" + Folder + "Neu.dat, 2)"}));
  EXPECT_EQ(FamilyNodes(), (std::vector<std::string>{"Datenmodell", "Kunde", "Neu"}));
  EXPECT_EQ(Window->GetSelectedNode(), Node("Neu", pnkFamily));
}

TEST_F(ProjectWindowTest, ALargeProjectBuildsAndFindsItsNodes) {
  for (int32_t f = 0; f < 250; ++f) {
    std::vector<std::pair<char, std::string>> elements;
    // The letter goes round with e: 0 and 4 give forms, 1 and 5 modules, 2 and 6 jobs, 3 and 7
    // reports. That is why Öl7 is looked up as a report and Öl4 as a form below.
    for (int32_t e = 0; e < 8; ++e) elements.push_back({"fmjr"[e % 4], Utf8ToAnsi("Öl") + std::to_string(e)});
    AddFamily(Utf8ToAnsi("Tabelle_ä") + std::to_string(f), elements);
  }
  Show();
  // The 250 families and the data model.
  EXPECT_EQ(Window->ProjectTree()->topLevelItem(0)->childCount(), 251);
  // Ignoring case has to cover the umlauts of Windows-1252 as well, here Ä for ä and ö for Ö;
  // folding only A to Z would not find the node.
  EXPECT_NE(Node(Utf8ToAnsi("TABELLE_Ä249.öl7"), pnkReport), nullptr);
  Select(Utf8ToAnsi("Tabelle_ä125.Öl4"), pnkForm);
  EXPECT_EQ(Window->SelectedFamily(), Project.GetFamily(125));
}

// --- The inspector ---

TEST_F(ProjectWindowTest, ProjectValuesAreCheckedAsTyped) {
  Show();
  TInspector& inspector = *Window->ObjectInspector();
  // Selects the row first, since EnterValue works on the selected one, and takes the same path as
  // a value typed by the user.
  auto type = [&](const char* Property, const std::string& Text) {
    inspector.SelectRow(inspector.FindRow(Property));
    inspector.EnterValue(Text);
  };
  // Text that is no number gives 0, and so does 40000, which is above the 32767 an int16_t can
  // hold and must not wrap to a negative version. The 7 before the last 0 shows that a typed 0 is
  // really stored.
  const std::pair<const char*, int16_t> versions[] = {{"abc", 0}, {"40000", 0}, {"7", 7}, {"0", 0}};
  for (const auto& [text, value] : versions) {
    type("Version", text);
    EXPECT_EQ(Project.Version, value) << text;
  }
  type("Revision", "0");
  EXPECT_EQ(Project.Revision, 0);
  Project.SetHelpLevel(THelpLevel::hlContext);
  // With a blank at the end the text matches no value; the old one stays and is not replaced by a
  // default.
  type("HelpLevel", "Standard ");
  EXPECT_EQ(Project.HelpLevel(), THelpLevel::hlContext);
  type("ApplicationType", "Einfensteranwendung");
  EXPECT_EQ(Project.ApplicationType(), TApplicationType::atSDI);
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("ApplicationType")), "Einfensteranwendung");
  // Icons: empty silently, a 32 x 32 16-colour icon taken, a renamed PNG refused.
  Project.IconFile = "old.ico";
  type("IconFile", "");
  EXPECT_EQ(Project.IconFile, "");
  // The length is given because the literal begins with zero bytes, which would otherwise end it
  // at once.
  const std::string icon = WriteFile("a.ico", std::string("\0\0\1\0\1\0\x20\x20\x10\0", 10) + std::string(40, '\0'));
  type("IconFile", icon);
  EXPECT_EQ(Project.IconFile, icon);
  const std::string png = WriteFile("b.ico", "\x89PNG\r\n\x1A\n0000000000000000");
  Boxes.Answer(IDOK);
  type("IconFile", png);
  // A refused icon that was typed in empties the field and does not bring the old one back.
  // Refused through the button, the old icon stays, as the next test shows.
  EXPECT_EQ(Project.IconFile, "");
  // A folder cannot be read: refused the same way.
  fs::create_directories(Folder + "c.ico");
  Boxes.Answer(IDOK);
  type("IconFile", Folder + "c.ico");
  ASSERT_EQ(Boxes.Shown().size(), 2u);
  EXPECT_EQ(Boxes.Shown()[0], "Information: Das Icon '" + png +
                                  "' existiert nicht oder weist nicht das unterstützte Format (32x32 Pixel/16 Farben) auf.");
  EXPECT_TRUE(Window->Modified());
  // A text that reads "@@Nicht anzeigen" opens no editor.
  Project.Description = "@@Nicht anzeigen";
  bool opened = false;
  THldShellRegistry::Instance().Dialogs.TextEditor = [&opened](std::string&) { return opened = true; };
  auto answers = InspectableOf(Project);
  bool passOn = false;
  EXPECT_FALSE(answers->EditProperty("Description", passOn));
  // False with passOn set means that the object did not edit the value itself; after a real edit
  // below, the result is true and passOn is cleared.
  EXPECT_TRUE(passOn);
  EXPECT_FALSE(opened);
  Project.Description = "Text";
  EXPECT_TRUE(answers->EditProperty("Description", passOn));
  EXPECT_TRUE(opened);
  EXPECT_FALSE(passOn);
  // The editor set above refers to a local variable of this test and must not stay in the
  // registry.
  THldShellRegistry::Reset();
}

// An icon file chosen through the inspector's button that cannot be read
// is refused with a box; nothing is raised out of the inspector.
TEST_F(ProjectWindowTest, AnUnreadableIconChosenInTheInspectorIsRefusedWithABox) {
  Show();
  const std::string icon = WriteFile("a.ico", std::string("\0\0\1\0\1\0\x20\x20\x10\0", 10) + std::string(40, '\0'));
  Project.IconFile = icon;
  // A link whose target does not exist: the name is there in the folder, but opening it fails, for
  // every user.
  fs::create_symlink(Folder + "fehlt.ico", Folder + "weg.ico");
  TInspector& inspector = *Window->ObjectInspector();
  inspector.SelectRow(inspector.FindRow("IconFile"));
  QToolButton* button = nullptr;
  for (QToolButton* b : inspector.findChildren<QToolButton*>())
    if (b->text() == "..." && b->isVisibleTo(&inspector)) button = b;
  ASSERT_NE(button, nullptr);
  Dialogs.Answer(Folder + "weg.ico");
  Boxes.Answer(IDOK);
  // The click runs the whole path from the button through the file dialog to the box. An exception
  // that left it would end the test here.
  button->click();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Das ausgewählte Icon '" + Folder +
                                                     "weg.ico' weist nicht das unterstützte Format (32x32 Pixel/16 "
                                                     "Farben) auf."}));
  EXPECT_EQ(Project.IconFile, icon);
}

TEST_F(ProjectWindowTest, FamilyValuesFileNamesButtonsAndTheFocusReport) {
  THldProjectFamily& family = AddFamily("Kunde", {{'f', "Kunde"}});
  family.SetFileName("/anderswo/Kunde.dat");
  family.SetRights(TTableRights{TTableRight::trAppend, TTableRight::trEdit});
  family.SetPosition(TTablePosition::tpLocal);
  Show();
  Select("Kunde", pnkTable);
  TInspector& inspector = *Window->ObjectInspector();
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("Rights")), "[Neueingabe,Editieren]");
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("Position")), "Lokal");
  inspector.SelectRow(inspector.FindRow("Position"));
  Boxes.Answer(IDOK);
  inspector.EnterValue("Projekt");
  EXPECT_EQ(family.Position(), TTablePosition::tpProject);
  // The change of position also moves the file name: /anderswo/Kunde.dat becomes Kunde.dat in the
  // project's folder. The file itself does not have to exist for that.
  EXPECT_EQ(family.FileName(), Folder + "Kunde.dat");
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), "Die Tabelle wird beim nächsten Öffnen im Projektverzeichnis gesucht");
  Boxes.Clear();
  // A file name refused by the main window.
  Recorder->AllowFileName = false;
  Dialogs.Answer(Folder + "Anders.dat");
  Boxes.Answer(IDOK);
  // The main window is asked before the name is changed, so a refusal leaves the family as it was.
  // The event has kind 2, the family, although the table node is selected.
  Window->InspectorCallEditor("FileName");
  EXPECT_EQ(WideToUtf8(Boxes.Boxes().at(0).Text), "Die Änderung kann nicht durchgeführt werden.");
  EXPECT_EQ(family.FileName(), Folder + "Kunde.dat");
  EXPECT_EQ(Recorder->Take(), (std::vector<std::string>{"OnChangeFileName(Kunde, " + Folder + "Anders.dat, 2)"}));
  // Button numbers beyond 3 count as none.
  EXPECT_EQ(THldProjectWindow::InspectorButtonType(family, "FileName"), 3);
  EXPECT_EQ(THldProjectWindow::InspectorButtonType(family, "Position"), 1);
  EXPECT_EQ(THldProjectWindow::InspectorButtonType(Project, "Authors"), 3);
  EXPECT_EQ(THldProjectWindow::InspectorButtonType(Project, "Version"), 0);
  // Renaming through the inspector to a taken name keeps the old one.
  Project.GetFamily(0)->AddElement(std::make_unique<THldProjectJob>(Project.GetFamily(0)));
  Project.GetFamily(0)->GetElement(1)->SetName("Liste");
  Select("Kunde.Kunde", pnkForm);
  inspector.SelectRow(inspector.FindRow("Name"));
  Boxes.Clear();
  Boxes.Answer(IDOK);
  inspector.EnterValue("Liste");
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Information: Name \"Liste\" für Projektelement ist ungültig oder bereits vergeben."}));
  EXPECT_EQ(Project.GetFamily(0)->GetElement(0)->Name(), "Kunde");
  // The inspector's row has to go back to the old name too, or it would show one that the project
  // does not have.
  EXPECT_EQ(inspector.RowValue(inspector.FindRow("Name")), "Kunde");
  // The focus report: once, after the focus went elsewhere.
  int32_t reports = 0;
  struct TCounter : QObject {
    int32_t* Count;
    explicit TCounter(int32_t* C) : Count(C) {}
    bool event(QEvent* Event) override {
      // The number alone is not enough: the event's type is checked first, because the cast is
      // valid only for a TMessageEvent.
      if (Event->type() == TMessageEvent::EventType() && static_cast<TMessageEvent*>(Event)->Message.Msg == WM_USER + 4)
        ++*Count;
      return QObject::event(Event);
    }
  } counter(&reports);
  QWidget editor;
  Window->MessageTarget = &counter;
  // This widget is never shown and so cannot have the focus, which makes it look as if the user
  // had left the editor.
  Window->FocusHandle = &editor;
  inspector.Refresh();
  // The first Refresh reports and clears FocusHandle; the second finds it null and stays silent,
  // so the count is 1.
  inspector.Refresh();
  QApplication::processEvents();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(Window->FocusHandle, nullptr);
}

// --- Over a real database ---

using ProjectWindowDatabaseTest = LanguageTest;

// A table of the project is refused before anything looks at the disk: its
// file stays.
TEST_F(ProjectWindowDatabaseTest, ANewTableNamedLikeAProjectTableLeavesItsFilesAlone) {
  const std::string table = Folder() + "/Zweite.dat";
  // A copy of a real table, so that a command that got as far as opening or creating the file
  // could do so, and the comparison of the bytes would show it.
  fs::copy_file(Folder() + "/Kunde.dat", table);
  AddFamily("Zweite", {}).SetFileName(table);
  THldProjectWindow window;
  TRecorder recorder(window);
  window.SetProject(Project);
  window.SetDatabase(Frame->ProjectDb());
  TScriptedFileDialogs dialogs;
  const std::string bytes = ReadFileBytes(table);
  dialogs.Answer(table);
  // The answer for the dialog that comes back after the refusal; with it the command goes through
  // to the end in the same call.
  dialogs.Answer(Folder() + "/Neu.dat");
  Boxes.Answer(IDOK);
  window.NewTable();
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Information: Eine Tabelle mit diesem Namen ist bereits im Projekt enthalten: '" +
                               table + "'"}));
  EXPECT_EQ(ReadFileBytes(table), bytes);
  // The first event is already the one for Neu.dat: the refused name was never offered to the
  // listener.
  EXPECT_EQ(recorder.Take().front(), "OnAddTable(" + Folder() + "/Neu.dat, true)");
  // Only Neu has come in. Zweite is in the project once, from the call to AddFamily above.
  EXPECT_EQ(Project->GetFamilyCount(), 3);
}

}  // namespace
