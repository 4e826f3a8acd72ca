#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"

namespace {

using HldFrameProjectTest = ProjectFixture;

TEST_F(HldFrameProjectTest, OpensTheSampleAndReportsEachStep) {
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  const std::string folder = Scratch() + "Kunden/";
  const std::vector<std::string> expected{"Projektdatei geöffnet:  " + Sample,
                                          "Datenbank geöffnet:  " + folder + "Daten/",
                                          "Registriere Objektmodell...",
                                          "Objektmodell registriert",
                                          "Programm geladen:  " + folder + "Kunden.prg",
                                          "Laden der Konfigurationsdatei...",
                                          "Konfigurationsdatei geladen."};
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(Frame->Caption(), "KestrelDB Studio 4 - Kunden");
  ASSERT_EQ(Frame->FamilyTables().size(), 2u);
  for (KdbDataSet::TKdbTable* table : Frame->FamilyTables()) EXPECT_TRUE(table->Active()) << table->TableName();
  EXPECT_EQ(Frame->ProjectFolder(), folder);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());

  EXPECT_TRUE(Frame->CloseProject());
  EXPECT_EQ(Frame->Project(), nullptr);
  EXPECT_TRUE(Frame->FamilyTables().empty());
  EXPECT_FALSE(Frame->ProjectDb()->Connected());
}

// A project in a folder whose name holds umlauts opens under its
// Windows-1252 name with both its tables, each opened once.
TEST_F(HldFrameProjectTest, ASampleInAFolderBeyondAsciiOpensWithItsTables) {
  const std::string folder = Scratch() + "M\xC3\xBCller & S\xC3\xB6hne/Kunden/";
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path().parent_path());
  std::filesystem::rename(Scratch() + "Kunden", folder);
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Utf8ToAnsi(folder + "Kunden.kdb"), "", 0)) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  ASSERT_EQ(Frame->FamilyTables().size(), 2u);
  for (KdbDataSet::TKdbTable* table : Frame->FamilyTables()) EXPECT_TRUE(table->Active()) << table->TableName();
  EXPECT_EQ(Frame->ProjectFolder(), Utf8ToAnsi(folder));
  EXPECT_EQ(Messages().at(1), "Datenbank ge\xC3\xB6" "ffnet:  " + folder + "Daten/");
  EXPECT_TRUE(Frame->CloseProject());
}

// The opening of a hidden window (the start) lets no events through
// before its work and leaves an empty message list as it is; a shown
// window's opening shows the emptied list first.  Both end alike.
TEST_F(HldFrameProjectTest, AHiddenAndAShownWindowOpenAlike) {
  MakeProjectFrame();
  struct Seen {
    std::vector<std::string> Messages;
    std::string Caption;
    int32_t Families = 0;
    bool Modified = true;
  };
  const auto open = [&] {
    EXPECT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    return Seen{Messages(), Frame->Caption(), int32_t(Frame->FamilyTables().size()), Frame->ProjectModified()};
  };
  ASSERT_FALSE(Frame->isVisible());
  const Seen hidden = open();
  ASSERT_TRUE(Frame->CloseProject());
  Frame->Show();
  ASSERT_TRUE(Frame->isVisible());
  Frame->AddMessage("Vorher");
  ASSERT_EQ(Messages(), std::vector<std::string>{"Vorher"});
  const Seen shown = open();
  EXPECT_EQ(hidden.Messages, shown.Messages);
  EXPECT_EQ(hidden.Caption, shown.Caption);
  EXPECT_EQ(hidden.Families, 2);
  EXPECT_EQ(shown.Families, 2);
  EXPECT_FALSE(hidden.Modified);
  EXPECT_FALSE(shown.Modified);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Frame->CloseProject());
}

// Every refused opening leaves the project's files as they were.
TEST_F(HldFrameProjectTest, RefusedOpeningsTellWhyAndChangeNothing) {
  struct Case {
    const char* Name;
    std::function<void()> Damage;
    std::string Box;
  };
  const std::string cut = Scratch() + "cut.kdb";
  const std::vector<Case> cases{
      {"cut file",
       [&] {
         const std::string bytes = ReadFile(Sample);
         WriteFile(Sample, bytes.substr(0, bytes.size() / 2));
       },
       "Fehler: Projekt kann nicht geöffnet werden:  " + Sample + " - Die Projektdatei Kunden.kdb ist beschädigt."},
      {"overlong file", [&] { WriteFile(Sample, ReadFile(Sample) + std::string(40, 'x')); },
       "Fehler: Projekt kann nicht geöffnet werden:  " + Sample + " - Die Projektdatei Kunden.kdb ist beschädigt."},
      {"version 17",
       [&] {
         std::string bytes = ReadFile(Sample);
         bytes[6] = 17;
         bytes[7] = 0;
         WriteFile(Sample, bytes);
       },
       "Fehler: Projekt kann nicht geöffnet werden:  " + Sample +
           " - Diese Projektdatei hat ein altes Format. Bitte öffnen und speichern Sie das Projekt mit HLD 3 und "
           "laden es dann erneut in KestrelDB Studio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string original = ReadFile(Sample);
    c.Damage();
    const std::string damaged = ReadFile(Sample);
    MakeProjectFrame();
    Boxes.Clear();
    Boxes.Answer(IDOK);
    EXPECT_FALSE(Frame->OpenProject(Sample, "", 0));
    EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{c.Box});
    EXPECT_EQ(Frame->Project(), nullptr);
    EXPECT_EQ(Frame->Caption(), "KestrelDB Studio 4");
    EXPECT_EQ(ReadFile(Sample), damaged);
    delete Frame;
    Frame = nullptr;
    WriteFile(Sample, original);
  }
}

TEST_F(HldFrameProjectTest, AMissingFileIsNamed) {
  MakeProjectFrame();
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->OpenProject("/d/x.kdb", "", 0));
  EXPECT_EQ(Boxes.Shown(),
            std::vector<std::string>{"Fehler: Projekt kann nicht geöffnet werden:  /d/x.kdb - Projektdatei existiert nicht"});
  EXPECT_EQ(Frame->Project(), nullptr);
}

TEST_F(HldFrameProjectTest, AGoneDatabaseFolderEndsTheOpening) {
  std::filesystem::rename(Scratch() + "Kunden/Daten", Scratch() + "Kunden/Weg");
  MakeProjectFrame();
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->OpenProject(Sample, "", 0));
  ASSERT_EQ(Boxes.Shown().size(), 1u) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Boxes.Shown()[0].starts_with("Fehler: Beim Öffnen der Datenbank " + Scratch() +
                                           "Kunden/Daten/ ist ein Fehler aufgetreten.\r\nOpening database"))
      << Boxes.Shown()[0];
  EXPECT_EQ(Frame->Project(), nullptr);
  EXPECT_FALSE(Frame->ProjectDb()->Connected());
}

TEST_F(HldFrameProjectTest, MasterPasswordGivenExactlyOrTypedIgnoringCase) {
  ChangeProject([](THldProject& Project) { Project.SetMasterPassword("abc", 7); });
  std::vector<std::string> comments;
  std::vector<THldPasswordRequest> typed;
  THldShellRegistry::Instance().Dialogs.PasswordInput = [&](THldPasswordRequest& Request) {
    comments.push_back(Request.Comment);
    if (typed.empty()) return false;
    Request.Password = typed.front().Password;
    Request.Key = typed.front().Key;
    typed.erase(typed.begin());
    return true;
  };
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "abc", 7)) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(comments.empty());
  EXPECT_EQ(Frame->Project()->MasterKey(), 7u);
  ASSERT_TRUE(Frame->CloseProject());

  // A wrong password asks again; the typed one counts ignoring case.
  typed = {{"", "xyz", "1"}, {"", "ABC", "7"}};
  ASSERT_TRUE(Frame->OpenProject(Sample, "ABC", 0));
  EXPECT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0], "Das Projekt ist gesch\xFCtzt. Bitte geben Sie Master-Passwort und Schl\xFCssel ein.");
  EXPECT_EQ(Frame->Project()->MasterKey(), 7u);
  ASSERT_TRUE(Frame->CloseProject());

  comments.clear();
  Boxes.Clear();
  EXPECT_FALSE(Frame->OpenProject(Sample, "", 0));
  EXPECT_EQ(comments.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Frame->Project(), nullptr);
}

// The administrator password not confirmed: a finished application, which
// without its program cannot start and ends the program.
TEST_F(HldFrameProjectTest, UnconfirmedAdministratorOpensAFinishedApplication) {
  std::filesystem::remove(Scratch() + "Kunden/Kunden.prg");
  ChangeProject([](THldProject& Project) { Project.SetAdminPassword("chef"); });
  THldShellRegistry::Instance().Dialogs.AdministratorPassword = [](std::string& Password) {
    Password = "falsch";
    return true;
  };
  MakeProjectFrame();
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->OpenProject(Sample, "", 0));
  EXPECT_EQ(Frame->UserMode(), umStored);
  EXPECT_TRUE(Frame->FixedUserMode());
  EXPECT_EQ(Boxes.Shown(),
            std::vector<std::string>{"Fehler: Die vorliegende Programmversion ist unvollständig und kann daher nicht "
                                     "gestartet werden. Bitte wenden Sie sich an den Hersteller der Software."});
  EXPECT_EQ(Frame->Project(), nullptr);
}

TEST_F(HldFrameProjectTest, AMissingFormIsReportedAndKeptOnNo) {
  const std::string form = Scratch() + "Kunden/Kunde.frm";
  std::filesystem::remove(form);
  Boxes.Answer(IDNO);
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0));
  EXPECT_EQ(Messages().at(0), "Datei '" + form + "' für Projektelement 'Kunde' konnte nicht gefunden werden!");
  EXPECT_NE(Frame->Project()->FindElementByCompleteName("Kunde.Kunde"), nullptr);
}

TEST_F(HldFrameProjectTest, ReadOnlyTablesAreAskedAbout) {
  const std::vector<std::string> tables = TableFiles();
  ASSERT_EQ(tables.size(), 2u);
  struct Case {
    const char* Name;
    std::vector<int32_t> Answers;
    size_t Questions;
    bool Cleared;
  };
  const std::vector<Case> cases{{"yes", {IDYES, IDYES}, 2, true},
                                {"no", {IDNO, IDNO}, 2, false},
                                {"yes to all", {10}, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& table : tables) ASSERT_TRUE(SysSetFileAttributes(table, faReadOnly));
    std::vector<std::string> questions;
    std::vector<int32_t> answers = c.Answers;
    THldShellRegistry::Instance().Dialogs.YesNoAll = [&](const std::string& Text) {
      questions.push_back(Text);
      const int32_t answer = answers.empty() ? IDCANCEL : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    EXPECT_EQ(questions.size(), c.Questions);
    EXPECT_EQ(questions.at(0), Utf8ToAnsi("Tabelle 'Kunde.dat' ist schreibgeschützt - Schreibschutz jetzt entfernen?"));
    for (size_t i = 0; i < tables.size(); ++i) {
      EXPECT_EQ(ReadOnly(tables[i]), !c.Cleared) << tables[i];
      EXPECT_EQ(Frame->FamilyTables()[i]->ReadOnly(), !c.Cleared);
      EXPECT_TRUE(Frame->FamilyTables()[i]->Active());
    }
    delete Frame;
    Frame = nullptr;
    for (const std::string& table : tables) SysSetFileAttributes(table, 0);
  }
}

// Once the session takes no more tables, the later families are not
// tried: the message list names them and one box says why, not one each.
TEST_F(HldFrameProjectTest, FamiliesBeyondWhatTheSessionHoldsAreNamedUnderOneBox) {
  const std::string data = Scratch() + "Kunden/Daten/";
  ChangeProject([&](THldProject& Project) {
    for (int32_t i = Project.GetFamilyCount(); i < 300; ++i) {
      const std::string name = "T" + std::to_string(i);
      for (const auto& file : std::filesystem::directory_iterator(data))
        if (file.path().stem() == "Kunde")
          std::filesystem::copy_file(file.path(), data + name + file.path().extension().string());
      auto family = std::make_unique<THldProjectFamily>();
      family->SetName(name);
      family->SetFileName(data + name + ".dat");
      Project.AddFamily(std::move(family));
    }
  });
  MakeProjectFrame();
  Boxes.Answer(IDOK);
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0));
  const std::vector<KdbDataSet::TKdbTable*>& tables = Frame->FamilyTables();
  ASSERT_EQ(tables.size(), 300u);
  const size_t open = size_t(std::find_if(tables.begin(), tables.end(), [](auto* t) { return !t->Active(); }) -
                             tables.begin());
  ASSERT_GT(open, 200u);
  ASSERT_LT(open, 255u);
  for (size_t i = open; i < tables.size(); ++i) EXPECT_FALSE(tables[i]->Active()) << i;
  ASSERT_EQ(Boxes.Shown().size(), 1u) << testing::PrintToString(Boxes.Shown());
  const std::string box = Boxes.Shown()[0];
  EXPECT_TRUE(box.starts_with("Fehler: Beim Öffnen der Tabelle T" + std::to_string(open) +
                              ".dat ist ein Fehler aufgetreten.\r\n"))
      << box;
  EXPECT_TRUE(box.ends_with("\r\nDie Tabellen dieser und aller weiteren Familien werden nicht geöffnet.")) << box;
  std::vector<std::string> named;
  for (const std::string& line : Messages())
    if (line.starts_with("Tabelle nicht geöffnet:  ")) named.push_back(line.substr(26));
  std::vector<std::string> expected;
  for (size_t i = open; i < 300; ++i) expected.push_back("T" + std::to_string(i));
  EXPECT_EQ(named, expected);
  EXPECT_TRUE(Frame->CloseProject());
}

// Every file below Folder with its bytes.
std::map<std::string, std::string> FolderImage(const std::string& Folder) {
  std::map<std::string, std::string> image;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    image[entry.path().string()] =
        entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(file), {}) : "folder";
  }
  return image;
}

// A user who may read the project folder but not write it: the project
// opens with its tables as far as the engine lets them open, saving and
// compiling fail with their boxes, the program goes on to its end, and
// not one file changes.
TEST_F(HldFrameProjectTest, AReadOnlyProjectFolderOpensAndNothingOnDiskChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  const std::string folder = Scratch() + "Kunden/";
  const std::string module = WriteFile("Kunden/Start.mod", "module\r\nprocedure Nichts\r\nendproc\r\n");
  ChangeProject([&](THldProject& Project) {
    THldProjectFamily* family = Project.GetFamily(0);
    auto element = std::make_unique<THldProjectModule>(family);
    element->SetName("Start");
    element->SetFileName(module);
    family->AddElement(std::move(element));
  });
  // The other user may pass through the scratch folder and keeps its
  // settings in a folder of its own.
  ASSERT_EQ(chmod(Scratch().c_str(), 0755), 0);
  const std::string home = Scratch() + "nobody/";
  std::filesystem::create_directory(home);
  ASSERT_EQ(chmod(home.c_str(), 0777), 0);
  const std::map<std::string, std::string> before = FolderImage(folder);

  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("HOME", QString::fromStdString(home));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "config"));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home + "data"));
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home));
  run.setProcessEnvironment(environment);
  run.setChildProcessModifier([] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
  });
  // The build folder may be closed to other users: the helper runs as a
  // copy in the user's own folder.
  const std::string helper = home + "shell_open_helper";
  std::filesystem::copy_file(KDB_HELPER_DIR "/shell_open_helper", helper);
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  run.start(QString::fromStdString(helper), {QString::fromStdString(Sample)});
  ASSERT_TRUE(run.waitForStarted()) << run.errorString().toStdString();
  // A box waits for nobody here: the limit only ends a run that hangs.
  ASSERT_TRUE(run.waitForFinished(180000)) << "still running";
  const std::string out = run.readAllStandardOutput().toStdString();
  EXPECT_EQ(run.exitCode(), 0) << out << run.readAllStandardError().toStdString();
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) split.push_back(line);
    return split;
  }();
  const auto has = [&](const std::string& Line) { return std::find(lines.begin(), lines.end(), Line) != lines.end(); };
  EXPECT_TRUE(has("Geöffnet: 1")) << out;
  // The engine opens a table it may not write read-only, unless it cannot
  // keep its lock file beside it; then the table stays closed with its box.
  for (const std::string& table : TableFiles())
    EXPECT_TRUE(has("Tabelle " + table + ": nur lesbar") ||
                (has("Tabelle " + table + ": zu") &&
                 out.find("Fehler: Beim Öffnen der Tabelle " + std::filesystem::path(table).filename().string() +
                          " ist ein Fehler aufgetreten.") != std::string::npos))
        << out;
  EXPECT_TRUE(has("Speichern: 0")) << out;
  EXPECT_TRUE(has("Compilieren: 0")) << out;
  EXPECT_TRUE(has("Schließen: 1")) << out;
  EXPECT_TRUE(has("Ende")) << out;
  EXPECT_NE(out.find("Fehler: Die Projektdatei kann nicht gespeichert werden.\r\n"), std::string::npos) << out;
  EXPECT_EQ(FolderImage(folder), before);
}

// The description of Frame's open project changed: closing asks, Yes
// writes the file.
void ExpectChangesSavedOnYes(THldFrame& Frame, TScriptedMessageBoxes& Boxes, const std::string& Sample) {
  Frame.Project()->Description = "Kunden und Auftr\xE4ge";
  Frame.SetProjectModified(true);
  Boxes.Answer(IDYES);
  ASSERT_TRUE(Frame.CloseProject());
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Bestätigen: Änderungen am Projekt speichern?"});
  THldProject project;
  project.FileName = Sample;
  project.LoadFromFile();
  EXPECT_EQ(project.Description, "Kunden und Auftr\xE4ge");
}

TEST_F(HldFrameProjectTest, ChangesAreSavedOnClosingWhenTheUserSaysYes) {
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0));
  ExpectChangesSavedOnYes(*Frame, Boxes, Sample);
}

// A user-mode project that cannot run once closed the main window while
// opening, and the start-up showed it again without a project.
TEST_F(HldFrameProjectTest, AProjectThatCannotRunEndsTheProgramUnshown) {
  std::filesystem::remove(Scratch() + "Kunden/Kunden.prg");
  MakeProjectFrame();
  Frame->CommandLine = {Sample, "/P"};
  Boxes.Answer(IDOK);
  Frame->StartUp();
  EXPECT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Frame->Project(), nullptr);
  EXPECT_FALSE(Frame->isVisible());
}

// A box of the opening came before the main window showed: Qt ends the
// program when its last window closes, so a design-mode project compiled on
// opening ended the design environment.  The question here is a real
// window that shows and closes; the program must run on.
TEST_F(HldFrameProjectTest, AClosedBoxOfTheOpeningDoesNotEndTheProgram) {
  class TWindowBoxes : public IMessageBoxService {
  public:
    TWindowBoxes() : FPrevious(SetMessageBoxService(this)) {}
    ~TWindowBoxes() override { SetMessageBoxService(FPrevious); }
    int32_t Show(const TMessageBoxRequest& Request) override {
      Texts.push_back(WideToUtf8(Request.Text));
      QDialog box;
      box.show();
      QTimer::singleShot(0, &box, &QDialog::accept);
      box.exec();
      return IDYES;
    }
    std::vector<std::string> Texts;

  private:
    IMessageBoxService* FPrevious;
  };
  std::filesystem::remove(Scratch() + "Kunden/Kunden.prg");
  MakeProjectFrame();
  Frame->CommandLine = {Sample};
  TWindowBoxes boxes;
  // The timers go with this scope, whatever the loop did.
  QObject scope;
  bool ranOn = false;
  QTimer::singleShot(0, &scope, [&] { Frame->StartUp(); });
  QTimer::singleShot(300, &scope, [&] {
    ranOn = true;
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Das Projekt wurde noch nicht compiliert - jetzt compilieren?"});
  EXPECT_TRUE(ranOn) << "the program ended after the box";
  EXPECT_NE(Frame->Project(), nullptr);
  EXPECT_TRUE(Frame->isVisible());
  EXPECT_TRUE(std::filesystem::exists(Scratch() + "Kunden/Kunden.prg"));
}

// A file of a newer version was once written back as version 20 without
// what the newer program stored after the database record.
TEST_F(HldFrameProjectTest, ANewerProjectFileIsNeverWrittenBack) {
  std::string bytes = ReadFile(Sample);
  bytes[6] = 21;
  WriteFile(Sample, bytes);
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->SaveProjectFile());
  EXPECT_EQ(Boxes.Shown(),
            std::vector<std::string>{"Fehler: Die Projektdatei kann nicht gespeichert werden.\r\nSie wurde mit einer "
                                     "neueren Version erstellt."});
  EXPECT_EQ(ReadFile(Sample), bytes);
}

TEST_F(HldFrameProjectTest, LongLinkTextsAreSavedWhole) {
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0));
  std::string links;
  while (links.size() < 300) links += "$Auftrag[KundeNr]=$Kunde[Nr]\r";
  links.pop_back();
  ASSERT_EQ(KdbSetTableLinks(Frame->ProjectDb()->SessionHandle(), AnsiToWide(links).c_str()), 0);
  ASSERT_TRUE(Frame->SaveProjectFile()) << testing::PrintToString(Boxes.Shown());
  THldProject project;
  project.FileName = Sample;
  project.LoadFromFile();
  EXPECT_EQ(project.TableLinks.size(), links.size());
}

// The sample as its users see it, with the design environment's own parts:
// started with "/P", its module opens the Kunde form; a procedure run by
// name changes a customer; the layout outlives the main window; in design
// mode a changed description is saved on closing.
class SampleApplicationTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterStudioParts();
  }

  THldDataWindow* CustomerWindow() const {
    return dynamic_cast<THldDataWindow*>(Frame->FindElementWindow("Kunde.Kunde", wkForm, false));
  }

  int32_t CustomerWindowCount() const {
    int32_t count = 0;
    for (TForm* child : Frame->MDIChildren()) count += dynamic_cast<THldDataWindow*>(child) != nullptr;
    return count;
  }

  void StartFrame(std::vector<std::string> CommandLine) {
    MakeProjectFrame();
    Frame->CommandLine = std::move(CommandLine);
    Frame->StartUp();
  }
};

TEST_F(SampleApplicationTest, RunsAsAnApplicationAndKeepsItsLayout) {
  const std::string folder = Scratch() + "Kunden/";
  StartFrame({Sample, "/P"});
  ASSERT_NE(Frame->Project(), nullptr) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Projektdatei geöffnet:  " + Sample,
                                                  "Datenbank geöffnet:  " + folder + "Daten/",
                                                  "Registriere Objektmodell...", "Objektmodell registriert",
                                                  "Programm geladen:  " + folder + "Kunden.prg",
                                                  "Laden der Konfigurationsdatei...", "Konfigurationsdatei geladen."}));
  EXPECT_EQ(Frame->Caption(), "Kunden");
  THldDataWindow* window = CustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(WindowFieldText(*window, "Nr"), "1");
  EXPECT_EQ(WindowFieldText(*window, "Name"), "Bäckerei Huber");
  EXPECT_EQ(WindowFieldText(*window, "Ort"), "München");
  EXPECT_GE(window->Left(), 0);
  EXPECT_GE(window->Top(), 0);

  Frame->RunProcedureByName("Umziehen");
  KdbDataSet::TKdbTable& customers = *Frame->FamilyTables().at(0);
  customers.Refresh();
  customers.First();
  EXPECT_EQ(AnsiToUtf8(customers.FieldByName("Ort")->AsString()), "Hamburg");

  // A window narrower than its form would come back as wide as the form.
  Frame->SetWindowState(TWindowState::wsNormal);
  Frame->SetBounds(20, 10, 780, 580);
  window->SetBounds(30, 40, 720, 260);
  ASSERT_EQ(window->Bounds(), QRect(30, 40, 720, 260));
  const QRect mainBounds = Frame->Bounds();
  const std::string layout = Frame->ConfigurationFileName();
  ASSERT_TRUE(PostMessage(Frame, WM_CLOSE));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Frame->Project(), nullptr);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(SysFileExists(layout)) << layout;
  delete Frame;
  Frame = nullptr;
  EXPECT_TRUE(SysFileExists(SettingsFile()));

  StartFrame({Sample, "/P"});
  window = CustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(CustomerWindowCount(), 1);
  EXPECT_EQ(window->Bounds(), QRect(30, 40, 720, 260));
  EXPECT_EQ(Frame->ActiveMDIChild(), window);
  EXPECT_EQ(WindowFieldText(*window, "Ort"), "Hamburg");
  EXPECT_EQ(Frame->Bounds(), mainBounds);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  delete Frame;
  Frame = nullptr;

  StartFrame({Sample});
  ASSERT_NE(Frame->Project(), nullptr);
  EXPECT_EQ(Frame->Caption(), "KestrelDB Studio 4 - Kunden");
  ExpectChangesSavedOnYes(*Frame, Boxes, Sample);
}

// A procedure run from the window's menu "Ausführen" that changes the
// window's record: the form shows the record as the procedure left it.
TEST_F(SampleApplicationTest, AProcedureRunFromTheWindowsMenuShowsItsChangeInTheForm) {
  StartFrame({Sample, "/P"});
  THldDataWindow* window = CustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  ASSERT_EQ(WindowFieldText(*window, "Ort"), "München");
  TMenuItem entry(nullptr);
  entry.SetCaption("Umziehen");
  window->ActRunMacroListExecute(&entry);
  EXPECT_EQ(WindowFieldText(*window, "Ort"), "Hamburg");
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

// A data window's commands reach the application through the main window:
// its action runs the family module's procedure, an entry of its job list
// runs that element (its print target asked for first), and its printer
// set-up opens the printer's set-up dialog.
TEST_F(SampleApplicationTest, ADataWindowsCommandsRunThroughTheMainWindow) {
  StartFrame({Sample, "/P"});
  THldDataWindow* window = CustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());

  window->RunAction("Umziehen", false, 0);
  KdbDataSet::TKdbTable& customers = *Frame->FamilyTables().at(0);
  customers.Refresh();
  customers.First();
  EXPECT_EQ(AnsiToUtf8(customers.FieldByName("Ort")->AsString()), "Hamburg");

  std::vector<std::string> asked;
  THldShellRegistry::Instance().Dialogs.PrintTarget = [&](THldPrintTarget& Target) {
    asked.push_back(Target.DocumentName);
    return false;
  };
  TMenuItem entry(nullptr);
  entry.SetCaption("Auftragsliste");
  window->ActPrintJobListExecute(&entry);
  EXPECT_EQ(asked, std::vector<std::string>{"Auftragsliste"});

  struct TSetupDouble : IPrintSetupService {
    bool Execute(TPrinter&) override {
      ++Calls;
      return false;
    }
    int32_t Calls = 0;
  } setup;
  IPrintSetupService* previous = SetPrintSetupService(&setup);
  window->ActionByName("ActFileSetupPrinter")->Execute();
  SetPrintSetupService(previous);
  EXPECT_EQ(setup.Calls, 1);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

// The language's MasterPassword shows the passwords dialog for the master
// password alone; the new password and key go to the project and its
// tables, and the next opening wants them and opens the tables with them.
TEST_F(HldFrameProjectTest, TheLanguagesMasterPasswordGivesTheProjectANewOne) {
  std::vector<bool> masterOnly;
  THldShellRegistry& registry = THldShellRegistry::Instance();
  registry.Dialogs.ProjectPasswords = [&](THldProjectPasswords& Passwords) {
    masterOnly.push_back(Passwords.MasterOnly);
    Passwords.MasterPassword = "Geheim";
    Passwords.MasterKey = 4711;
    return true;
  };
  std::vector<std::string> asked;
  registry.Dialogs.PasswordInput = [&](THldPasswordRequest& Request) {
    asked.push_back(Request.Comment);
    Request.Password = "Geheim";
    Request.Key = "4711";
    return true;
  };
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  std::vector<uint32_t> keys;
  for (int32_t i = 0; i < Frame->Project()->GetFamilyCount(); ++i)
    keys.push_back(Frame->Project()->GetFamily(i)->GetTableKey(Frame->Project()->MasterKey()));
  // A statement of a module over the customers, as a program runs it.
  TKdbEasyModule module(nullptr);
  module.SetScripting(Frame->Scripting());
  module.AddTableHandle(Frame->FamilyTables().at(0)->Cursor());
  Boxes.Answer(IDOK);
  EXPECT_EQ(module.Execute(0, u"MasterPassword"), 0);
  EXPECT_EQ(masterOnly, std::vector<bool>{true});
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Das Master-Passwort wurde ge\xC3\xA4ndert."});
  EXPECT_TRUE(Frame->ProjectModified());
  Boxes.Clear();
  Boxes.Answer(IDYES);
  ASSERT_TRUE(Frame->CloseProject());
  EXPECT_TRUE(asked.empty());

  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(Frame->Project()->GetMasterPassword(), "Geheim");
  EXPECT_EQ(Frame->Project()->MasterKey(), 4711u);
  ASSERT_EQ(Frame->FamilyTables().size(), 2u);
  for (KdbDataSet::TKdbTable* table : Frame->FamilyTables()) EXPECT_TRUE(table->Active()) << table->TableName();
  std::vector<uint32_t> kept;
  for (int32_t i = 0; i < Frame->Project()->GetFamilyCount(); ++i)
    kept.push_back(Frame->Project()->GetFamily(i)->GetTableKey(4711));
  EXPECT_EQ(kept, keys);
  EXPECT_TRUE(Frame->CloseProject());
}

}  // namespace
