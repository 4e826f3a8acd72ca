// The main window's actions: their enabling by state, the keys an element
// window takes over, the tilings, "Entwerfen" and the new project.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMdiArea>
#include <filesystem>

#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldNewProjectDlg.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/Keys.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"

namespace {

// A project window whose commands are recorded.
class TCommandProjectWindow : public TTestProjectWindow {
public:
  using TTestProjectWindow::TTestProjectWindow;
  // One kind at a time is allowed. The initial -1 matches no kind, so the commands for new
  // elements start disabled.
  bool CanNew(int32_t Kind) const override { return Kind == Allowed; }
  // Writes the kind as a number, with " empty" added for the empty variant, so a test can compare
  // whole calls as text.
  void NewElement(int32_t Kind, bool Empty) override { Calls.push_back("New " + std::to_string(Kind) + (Empty ? " empty" : "")); }
  int32_t SelectedKind() override { return Kind; }
  std::string SelectedName() override { return Name; }
  int32_t Allowed = -1;
  // With -1 nothing counts as selected and "Entwerfen" returns at once; a test sets Kind and Name
  // together.
  int32_t Kind = -1;
  std::string Name;
  std::vector<std::string> Calls;
};

class TModifiedWindow : public TTestElementWindow {
public:
  using TTestElementWindow::TTestElementWindow;
  // Permanently modified, so that whether saving is enabled depends on DesignFlag and the mode
  // alone.
  bool IsModified() override { return true; }
};

class HldFrameActionsTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Registered before the frame is made, so that the frame gets the recording window and not
    // another one.
    THldShellRegistry::Instance().ProjectWindow = [this](TComponent* Owner) {
      auto window = std::make_unique<TCommandProjectWindow>(Owner);
      // Tree only borrows the window. Its ownership goes to the caller with the returned pointer,
      // so Tree may be used only while that window lives.
      Tree = window.get();
      return std::unique_ptr<IHldProjectWindow>(std::move(window));
    };
    Frame = MakeFrame();
    Frame->Show();
  }
  bool Enabled(const char* Name) {
    // The enabled state changes only in the update handlers; without this call the test would read
    // the state from before its last step.
    Frame->FrameActions->UpdateActions();
    TAction* action = Frame->FrameAction(Name);
    EXPECT_NE(action, nullptr) << Name;
    // The expectation above does not stop the test, so a missing action has to be caught here
    // before it is used.
    return action && action->Enabled();
  }
  TTestFrame* Frame = nullptr;
  TCommandProjectWindow* Tree = nullptr;
};

// The cases run on one frame and each builds on the ones before: the panel case needs the project,
// and the last case switches a frame that still has its modified window to user mode. Their order
// is part of the test.
TEST_F(HldFrameActionsTest, EnablingFollowsTheState) {
  struct TCase {
    const char* State;
    std::function<void()> Enter;
    std::vector<std::pair<const char*, bool>> Expected;
  };
  const TCase cases[] = {
      {"no project", [] {},
       {{"ActFileNewProject", true}, {"ActFileOpenProject", true}, {"ActFileSave", false}, {"ActFileSaveAll", true},
        {"ActFileApplicationCompile", false}, {"ActFileApplicationTest", false},
        {"ActWindowProjectNavigatorToggle", false}, {"ActWindowClose", false}, {"ActWindowCloseAll", false},
        {"ActFileAddToProject", false}, {"ActFileRenameElement", false}, {"ActWindowArrange", false}}},
      {"design mode with a project", [this] { GiveProject(Frame); },
       {{"ActFileApplicationCompile", true}, {"ActFileApplicationTest", true},
        {"ActFileApplicationCreateExecutable", true}, {"ActWindowProjectNavigatorToggle", true},
        {"ActFileAddToProject", false}, {"ActFileSave", false}}},
      {"panel shown", [this] { Frame->ShowProjectPanel(true); },
       {{"ActFileAddToProject", true}, {"ActFileRemoveFromProject", true}}},
      {"CanNew of forms", [this] { Tree->Allowed = wkForm; },
       {{"ActFileNewForm", true}, {"ActFileNewFormEmpty", true}, {"ActFileNewTable", false},
        {"ActFileNewModule", false}, {"ActFileNewJob", false}, {"ActFileNewReport", false}}},
      {"a modified design window", [this] {
         auto* window = new TModifiedWindow(nullptr);
         window->ElementName = "Kunde.Modul";
         window->WindowKind = wkModule;
         // Together with the forced modification this satisfies the first half of the save rule.
         // In the user mode case the same window no longer enables saving.
         window->DesignFlag = 1;
         Frame->ShowElementWindow(window);
       },
       {{"ActFileSave", true}, {"ActWindowClose", true}, {"ActWindowCloseAll", true}, {"ActWindowArrange", false}}},
      {"user mode", [this] { Frame->SetUserMode(umStored); },
       {{"ActFileApplicationCompile", false}, {"ActFileApplicationTest", true}, {"ActFileOpenProject", false},
        {"ActFileSaveAll", false}, {"ActFileSave", false}}},
  };
  for (const TCase& c : cases) {
    c.Enter();
    for (const auto& [name, enabled] : c.Expected) EXPECT_EQ(Enabled(name), enabled) << c.State << ": " << name;
  }
  // The recorded 4 is the value of wkForm, and "empty" tells this command from ActFileNewForm,
  // which passes the same kind.
  Frame->FrameAction("ActFileNewFormEmpty")->Execute();
  EXPECT_EQ(Tree->Calls, std::vector<std::string>{"New 4 empty"});
}

TEST_F(HldFrameActionsTest, TheAlignCaptionNamesTheOtherSide) {
  // Starts from a known side, so the expected captions do not depend on the stored setting. The
  // panel is then shown, because the align action is enabled only while it is visible.
  Frame->SetProjectPanelAlign(false);
  Frame->ShowProjectPanel(true);
  Frame->FrameActions->UpdateActions();
  EXPECT_EQ(Frame->ActWindowProjectNavigatorAlign->Caption(), "Projektfenster rechts &anordnen");
  // One execution moves the panel to the right, after which the caption has to offer the left.
  Frame->ActWindowProjectNavigatorAlign->Execute();
  EXPECT_EQ(Frame->ActWindowProjectNavigatorAlign->Caption(), "Projektfenster links &anordnen");
}

// Uses the real module form, because it binds keys of its own that collide with the main window's.
TEST_F(HldFrameActionsTest, AModuleWindowTakesItsKeysWhileCurrent) {
  GiveProject(Frame);
  THldShellRegistry::Instance().RegisterElementWindow(
      wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  Frame->Project()->FindElementByCompleteName("Kunde.Modul")->SetFileName(WriteFile("Modul.mod", "module\r\n"));
  QAction* compile = Frame->FrameAction("ActFileApplicationCompile")->QtAction();
  // 0x78 is the virtual key code of F9, so this is the shortcut the compile action gets in
  // CreateActions.
  const QKeySequence ctrlF9 = ShortCutToKeySequence(TShortCut(scCtrl | 0x78));
  EXPECT_EQ(compile->shortcuts(), QList<QKeySequence>{ctrlF9});
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Modul", wkModule, true);
  ASSERT_NE(window, nullptr);
  // Ctrl+F9 is the action's only key, so giving it up leaves an empty list.
  EXPECT_TRUE(compile->shortcuts().isEmpty());
  // A key only the main window binds stays its own.
  EXPECT_FALSE(Frame->FrameAction("ActFileSaveAll")->QtAction()->shortcuts().isEmpty());
  Frame->CloseWindow(window);
  // Closing the window must bring the key back, which works because the TAction still stores it.
  EXPECT_EQ(compile->shortcuts(), QList<QKeySequence>{ctrlF9});
}

TEST_F(HldFrameActionsTest, TilingInColumnsOrRows) {
  GiveProject(Frame);
  // Three windows divide the area evenly: 900 / 3 gives columns 300 wide, and 600 / 3 gives rows
  // 200 high.
  for (const char* name : {"Kunde.A", "Kunde.B", "Kunde.C"}) ShowTestWindow(Frame, name);
  // A frame line would make the viewport smaller than the fixed size and spoil the division.
  Frame->MDIArea()->setFrameShape(QFrame::NoFrame);
  Frame->MDIArea()->setFixedSize(900, 600);
  QApplication::processEvents();
  // Stops here if the size did not take effect, as the numbers below would then mean nothing.
  ASSERT_EQ(Frame->MDIArea()->viewport()->size(), QSize(900, 600));
  // The tiling commands are enabled only when there are child windows, so the states are refreshed
  // after opening them.
  Frame->FrameActions->UpdateActions();
  Frame->FrameAction("ActWindowTileVertical")->Execute();
  for (TForm* form : Frame->MDIChildren()) EXPECT_EQ(form->MDIFrame()->width(), 300);
  Frame->FrameAction("ActWindowTileHorizontal")->Execute();
  for (TForm* form : Frame->MDIChildren()) EXPECT_EQ(form->MDIFrame()->height(), 200);
}

TEST_F(HldFrameActionsTest, EntwerfenOpensTheSelectedElementForDesigning) {
  GiveProject(Frame);
  // A module avoids the table branch, which would lead to the structure editor instead of an
  // element window.
  Tree->Kind = wkModule;
  Tree->Name = "Kunde.Modul";
  Frame->FrameAction("ActEditEdit")->Execute();
  THldStandardForm* window = Frame->GetActiveElementWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ElementName, "Kunde.Modul");
  // Shows that the element was opened for designing and not merely displayed.
  EXPECT_EQ(window->DesignFlag, 1);
}

TEST_F(HldFrameActionsTest, HelpByModeAndWindow) {
  GiveProject(Frame);
  std::vector<std::string> fragments;
  HelpRouter::SetHelpFile(Scratch() + "hilfe.html");
  // Records the fragment of each address instead of opening it. Returning true reports the opening
  // as done.
  HelpRouter::SetUrlOpener([&](const QUrl& Url) {
    fragments.push_back(Url.fragment().toStdString());
    return true;
  });
  THldShellRegistry::Instance().RegisterElementWindow(
      wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  Frame->Project()->FindElementByCompleteName("Kunde.Modul")->SetFileName(WriteFile("Modul.mod", "module\r\nMessage\r\n"));
  auto* module = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Modul", wkModule, true));
  ASSERT_NE(module, nullptr);
  module->Editor()->MemoEditor->SetCaret(1, 3);
  Frame->ActHelpContentsExecute();
  module->Editor()->MemoEditor->SetCaret(0, 6);
  // With no text there is no word at the cursor, and the contents open with an empty fragment.
  module->Editor()->MemoEditor->SetText(u"");
  Frame->ActHelpContentsExecute();
  // The text was changed above; resetting the flag leaves the close nothing to ask about.
  module->Editor()->SetModified(false);
  Frame->CloseWindow(module);
  // User mode with context help: the data window's topic.
  Frame->SetUserMode(umStored);
  Frame->Project()->SetHelpLevel(THelpLevel::hlContext);
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false), nullptr);
  Frame->ActHelpContentsExecute();
  // At this level the call opens nothing, which is why four calls leave just three fragments.
  Frame->Project()->SetHelpLevel(THelpLevel::hlNone);
  Frame->ActHelpContentsExecute();
  // The router's settings outlive the test, while the opener holds a reference to the local list,
  // so both settings are put back.
  HelpRouter::SetUrlOpener({});
  HelpRouter::SetHelpFile("");
  EXPECT_EQ(fragments, (std::vector<std::string>{"Message", "", "ctxFrmKunde.Kunde"}));
}

// A main window whose project refuses to close.
class TStubbornFrame : public TTestFrame {
public:
  using TTestFrame::TTestFrame;
  // Refuses without touching the project, which makes the new project command take its early
  // return.
  bool CloseProject() override { return false; }
};

TEST_F(HldFrameActionsTest, ARefusedCloseEndsTheNewProject) {
  auto* frame = new TStubbornFrame(nullptr);
  // The frame was made without an owner, so the test itself has to delete it.
  std::unique_ptr<TStubbornFrame> owner(frame);
  GiveProject(frame);
  THldShellRegistry::Instance().Dialogs.NewProject = [](THldNewProjectChoice&) { return true; };
  TScriptedFileDialogs files;
  // The answers for the file dialog and the message box are laid down beforehand, because the
  // command runs through both before it returns.
  files.Answer(Scratch() + "Neu.kdb");
  Boxes.Answer(IDOK);
  frame->ActFileNewProjectExecute();
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Projekt  'Kunden' kann nicht geschlossen werden."});
  // The refusal comes before any file is written, so the chosen name must not exist afterwards.
  EXPECT_FALSE(SysFileExists(Scratch() + "Neu.kdb"));
}

TEST_F(HldFrameActionsTest, TheNewProjectDialogWantsAnExistingDatabase) {
  // The database field and its button belong to the third choice and stay disabled until that is
  // selected.
  THldNewProjectDialog dialog;
  EXPECT_TRUE(dialog.SeparateFilesButton->isChecked());
  EXPECT_FALSE(dialog.DatabaseEdit->isEnabled());
  EXPECT_FALSE(dialog.BrowseButton->isEnabled());
  dialog.ExistingButton->setChecked(true);
  EXPECT_TRUE(dialog.DatabaseEdit->isEnabled());
  EXPECT_TRUE(dialog.BrowseButton->isEnabled());
  dialog.DatabaseEdit->setText(QString::fromStdString(Scratch() + "fehlt.kdbd"));
  // The dialog is shown so that its visibility after accept() can prove that it stayed open.
  dialog.show();
  Boxes.Answer(IDOK);
  dialog.accept();
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Bitte w\xC3\xA4hlen Sie eine vorhandene Datenbank aus."});
  EXPECT_TRUE(dialog.isVisible());
  // The content is no database at all: the dialog is satisfied with a file that exists.
  dialog.DatabaseEdit->setText(QString::fromStdString(WriteFile("Alles.kdbd", "x")));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Choice().Kind, THldNewProjectChoice::Existing);
  EXPECT_EQ(dialog.Choice().Database, Scratch() + "Alles.kdbd");
}

// Covers the extension in both cases, and a single-file database, which has to come back
// unchanged.
TEST(HldNewProjectLocation, ATableFileStandsForItsFolder) {
  EXPECT_EQ(THldFrame::NewProjectDatabaseLocation("/d/db/Kunde.dat"), "/d/db");
  EXPECT_EQ(THldFrame::NewProjectDatabaseLocation("/d/db/Kunde.DAT"), "/d/db");
  EXPECT_EQ(THldFrame::NewProjectDatabaseLocation("/d/Alles.kdbd"), "/d/Alles.kdbd");
}

class HldNewProjectTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    // A fatal failure in the base SetUp ends only that function, so it must be checked before
    // anything here builds on it.
    if (HasFatalFailure()) return;
    // Wanted is copied when the dialog is asked for, so a test can change it between two projects
    // on the same frame.
    THldShellRegistry::Instance().Dialogs.NewProject = [this](THldNewProjectChoice& Choice) {
      Choice = Wanted;
      return true;
    };
    MakeProjectFrame();
  }
  // Loads the file into a project of its own, so the checks see what was written and not what the
  // frame holds in memory.
  std::unique_ptr<THldProject> ReadProject(const std::string& File) {
    auto project = std::make_unique<THldProject>();
    project->FileName = File;
    project->LoadFromFile();
    return project;
  }
  THldNewProjectChoice Wanted;
  TScriptedFileDialogs Files;
};

// Three projects are created in a row on one frame, so from the second on the command also has to
// close the one before.
TEST_F(HldNewProjectTest, TheThreeChoicesGiveTheirDatabases) {
  // The folder has to exist before the project file is saved into it.
  std::filesystem::create_directories(Scratch() + "neu");
  Files.Answer(Scratch() + "neu/Getrennt.kdb");
  Frame->FrameAction("ActFileNewProject")->Execute();
  EXPECT_EQ(Frame->ProjectFileName(), Scratch() + "neu/Getrennt.kdb");
  // The folder was passed on without its final "/", yet the project read back has one.
  EXPECT_EQ(ReadProject(Scratch() + "neu/Getrennt.kdb")->GetDatabaseLocation(), Scratch() + "neu/");

  Wanted.Kind = THldNewProjectChoice::OneFile;
  // Typed without an extension: the project gets .kdb and its database .kdbd from the same base
  // name.
  Files.Answer(Scratch() + "neu/Eins");
  Frame->FrameAction("ActFileNewProject")->Execute();
  EXPECT_TRUE(SysFileExists(Scratch() + "neu/Eins.kdbd"));
  EXPECT_EQ(ReadProject(Scratch() + "neu/Eins.kdb")->GetDatabaseLocation(), Scratch() + "neu/Eins.kdbd");
  EXPECT_EQ(Frame->ProjectFileName(), Scratch() + "neu/Eins.kdb");

  // A table file of the sample chosen: its folder's tables become families.
  Wanted.Kind = THldNewProjectChoice::Existing;
  Wanted.Database = Scratch() + "Kunden/Daten/Kunde.dat";
  Files.Answer(Scratch() + "neu/Alt.kdb");
  Frame->FrameAction("ActFileNewProject")->Execute();
  std::unique_ptr<THldProject> imported = ReadProject(Scratch() + "neu/Alt.kdb");
  EXPECT_EQ(imported->GetDatabaseLocation(), Scratch() + "Kunden/Daten/");
  // More than one family is required first, as the loop would pass without checking anything on an
  // empty project.
  ASSERT_GT(imported->GetFamilyCount(), 1);
  for (int32_t i = 0; i < imported->GetFamilyCount(); ++i) {
    const THldProjectFamily& family = *imported->GetFamily(i);
    EXPECT_EQ(family.Rights().Value(), 15) << family.Name();
    EXPECT_EQ(family.FileName().find(".rel"), std::string::npos) << family.FileName();
  }
  // The family's name is the table file's name without folder and extension.
  EXPECT_NE(imported->FindFamily("Kunde"), nullptr);
  EXPECT_EQ(Frame->ProjectFileName(), Scratch() + "neu/Alt.kdb");
  // None of the three runs may have shown a message, which also rules out a caught exception.
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

TEST_F(HldNewProjectTest, AProjectFileThatCannotBeWrittenIsShown) {
  // The folder "fehlt" is never created, so saving the project file fails.
  Files.Answer(Scratch() + "fehlt/Neu.kdb");
  // Two answers are needed because two boxes follow each other: the reason from
  // CreateProjectFiles, then the command's own message.
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  Frame->FrameAction("ActFileNewProject")->Execute();
  ASSERT_EQ(Boxes.Shown().size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests the fixed
  // beginning and leaves the exception's text open.
  EXPECT_EQ(Boxes.Shown()[0].rfind("Fehler: Die Projektdatei kann nicht gespeichert werden.\r\n", 0), 0u)
      << Boxes.Shown()[0];
  EXPECT_EQ(Boxes.Shown()[1], "Information: Projekt '" + Scratch() + "fehlt/Neu.kdb' kann nicht erzeugt werden.");
  // After the failure the frame must not open anything and stays without a project.
  EXPECT_EQ(Frame->Project(), nullptr);
}

}  // namespace
