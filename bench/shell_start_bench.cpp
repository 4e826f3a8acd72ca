// Starting the main window and opening a project.
//
// The main window from its making to shown with the sample open (design
// mode, events processed), then closed and freed, against a plain
// QMainWindow with an MDI area, a menu and a status bar shown and freed:
// at most 3x.  Opening a project of 250 families (one table each) and
// 2,000 elements (two each of forms, modules, jobs and reports per family)
// against the same file read by THldProject::LoadFromFile and the work the
// opening cannot avoid done straight: the database "ProjectDb" connected,
// the 250 table components opened, the same classes, objects and form
// classes registered through the scripting host, the program loaded: at
// most 1.5x.  The reader alone runs beside them.
//
// Beside the plain window: the widgets the design mode shows, built straight
// with Qt's own classes (menus, two tool bars, a tree, an 11-row grid, a tab
// bar, an MDI area, a tab of seven message lines, splitters and a status
// bar), no project and no engine: how far Qt alone stands from the plain
// window.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/StudioParts.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchStudio.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "language/values/MemberDefinitions.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

namespace fs = std::filesystem;

constexpr int FamilyCount = 250;

// Every question answered with Answer, every other box OK.
class TYesBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    if (Print) std::fprintf(stderr, "%s\n", WideToUtf8(Request.Text).c_str());
    return Request.Buttons == TMsgButtons::YesNo || Request.Buttons == TMsgButtons::YesNoCancel ? Answer : IDOK;
  }
  // Making the large project prints what it is told.
  bool Print = true;
  int32_t Answer = IDYES;
};

std::string Sample, Big;
// The scratch folder with a trailing "/", and the boxes of the run.
std::string Folder;
TYesBoxes* Boxes = nullptr;

void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void WriteText(const std::string& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

// The project of 250 families beside the sample: the sample's customer
// table, form and report copied for each family, two modules and two jobs
// of one procedure each.  False when it could not be made.
bool MakeBigProject(const std::string& Folder) {
  const std::string sampleFolder = fs::path(Sample).parent_path().string() + "/";
  fs::create_directories(Folder + "Daten");
  THldProject project;
  project.FileName = Folder + "Gross.kdb";
  project.Name = "Gross";
  project.SetDatabaseLocation(Folder + "Daten/");
  for (int i = 0; i < FamilyCount; ++i) {
    const std::string name = "F" + std::to_string(i);
    for (const auto& file : fs::directory_iterator(sampleFolder + "Daten"))
      if (file.path().stem() == "Kunde")
        fs::copy_file(file.path(), Folder + "Daten/" + name + file.path().extension().string());
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(name);
    family->SetFileName(Folder + "Daten/" + name + ".dat");
    for (const char* part : {"A", "B"}) {
      const std::string base = Folder + name + part;
      fs::copy_file(sampleFolder + "Kunde.frm", base + ".frm");
      auto form = std::make_unique<THldProjectForm>(family.get());
      form->SetName(std::string("Formular") + part);
      form->SetFileName(base + ".frm");
      form->SetFlags(0xFEFF);
      family->AddElement(std::move(form));
      WriteText(base + ".mod", "module\r\nprocedure M" + name + part + "\r\nendproc\r\n");
      auto module = std::make_unique<THldProjectModule>(family.get());
      module->SetName(std::string("Modul") + part);
      module->SetFileName(base + ".mod");
      family->AddElement(std::move(module));
      WriteText(base + ".job", "module\r\nprocedure J" + name + part + "\r\nendproc\r\n");
      auto job = std::make_unique<THldProjectJob>(family.get());
      job->SetName(std::string("Job") + part);
      job->SetFileName(base + ".job");
      family->AddElement(std::move(job));
      fs::copy_file(sampleFolder + "Auftragsliste.ber", base + ".ber");
      auto report = std::make_unique<THldProjectReport>(family.get());
      report->SetName(std::string("Bericht") + part);
      report->SetFileName(base + ".ber");
      family->AddElement(std::move(report));
    }
    project.AddFamily(std::move(family));
  }
  project.SaveToFile();
  // The program of each family's first module, compiled through the main
  // window's scripting component: the compiler refuses a program of all
  // 1,000 modules and jobs, and one of the 500 modules too.
  THldFrame frame(nullptr);
  frame.CommandLine.clear();
  if (!frame.OpenProject(project.FileName, "", 0)) return false;
  TKdbEasyScripting& host = *frame.Scripting();
  host.ClearModules();
  for (int i = 0; i < FamilyCount; ++i)
    host.AddModule("F" + std::to_string(i), "", Folder + "F" + std::to_string(i) + "A.mod");
  host.CompileProgram(frame.GetProgramFileName());
  frame.CloseProject();
  return true;
}

void BM_FrameWithTheSample(benchmark::State& State) {
  for (auto _ : State) {
    auto frame = std::make_unique<THldFrame>(nullptr);
    frame->CommandLine = {Sample};
    SetMainForm(frame.get());
    frame->StartUp();
    Settle();
    if (frame->Project() == nullptr || !frame->isVisible()) State.SkipWithError("the sample did not open");
    frame->Close();
    Settle();
    SetMainForm(nullptr);
    frame.reset();
    Settle();
  }
}
BENCHMARK(BM_FrameWithTheSample)->Unit(benchmark::kMillisecond);

// Main shown at 1000 x 700 with its events processed, then closed and freed.
void ShowCloseAndFree(std::unique_ptr<QMainWindow> Main) {
  Main->resize(1000, 700);
  Main->show();
  Settle();
  Main->close();
  Settle();
  Main.reset();
  Settle();
}

void BM_PlainMainWindow(benchmark::State& State) {
  for (auto _ : State) {
    auto main = std::make_unique<QMainWindow>();
    main->setCentralWidget(new QMdiArea);
    QMenu* menu = main->menuBar()->addMenu("&Datei");
    menu->addAction("&Öffnen");
    menu->addAction("&Beenden");
    main->statusBar()->showMessage("Bereit");
    ShowCloseAndFree(std::move(main));
  }
}
BENCHMARK(BM_PlainMainWindow)->Unit(benchmark::kMillisecond);

// The style's pictures made once, as the main window keeps its own.
QIcon StyleIcon(int Index) {
  static QIcon icons[8];
  if (icons[Index].isNull())
    icons[Index] = QApplication::style()->standardIcon(QStyle::StandardPixmap(QStyle::SP_DirOpenIcon + Index));
  return icons[Index];
}

void BM_QtWidgetsOfTheDesignMode(benchmark::State& State) {
  for (auto _ : State) {
    auto main = std::make_unique<QMainWindow>();
    for (const char* title : {"&Datei", "&Fenster", "&Hilfe"}) {
      QMenu* menu = main->menuBar()->addMenu(title);
      for (int i = 0; i < 8; ++i) menu->addAction(QString("Eintrag %1").arg(i));
    }
    QToolBar* bar = main->addToolBar("Standard");
    for (int i = 0; i < 7; ++i) bar->addAction(StyleIcon(i % 5), QString("B%1").arg(i));
    auto* outer = new QSplitter(Qt::Horizontal);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* treeBar = new QToolBar;
    for (int i = 0; i < 4; ++i) treeBar->addAction(StyleIcon(5), QString("T%1").arg(i));
    leftLayout->addWidget(treeBar);
    auto* leftSplit = new QSplitter(Qt::Vertical);
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree, {"Kunden"});
    root->setIcon(0, StyleIcon(6));
    new QTreeWidgetItem(root, {"Datenmodell"});
    new QTreeWidgetItem(new QTreeWidgetItem(root, {"Kunde"}), {"Kunde"});
    new QTreeWidgetItem(new QTreeWidgetItem(root, {"Auftrag"}), {"Auftrag"});
    tree->expandItem(root);
    leftSplit->addWidget(tree);
    auto* inspector = new QWidget;
    auto* inspectorLayout = new QVBoxLayout(inspector);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QTableWidget(11, 2);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    const char* names[] = {"Applikationstyp", "Autoren", "Beschreibung", "Copyright", "Edition", "Hilfe",
                           "Password ...",    "Pfad",    "Revision",     "Symbol",    "Titel"};
    for (int row = 0; row < 11; ++row) {
      grid->setItem(row, 0, new QTableWidgetItem(names[row]));
      grid->setItem(row, 1, new QTableWidgetItem(row == 10 ? "Kunden" : ""));
    }
    inspectorLayout->addWidget(grid);
    auto* pages = new QTabBar;
    pages->addTab("Projekt");
    inspectorLayout->addWidget(pages);
    leftSplit->addWidget(inspector);
    leftLayout->addWidget(leftSplit);
    outer->addWidget(left);
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(new QMdiArea);
    auto* messages = new QTabWidget;
    auto* list = new QListWidget;
    for (const char* line : {"Projektdatei geöffnet:  /x/Kunden.kdb", "Datenbank geöffnet:  /x/Daten",
                             "Registriere Objektmodell...", "Objektmodell registriert", "Programm geladen:  /x/Kunden.prg",
                             "Laden der Konfigurationsdatei...", "Konfigurationsdatei geladen."})
      list->addItem(line);
    messages->addTab(list, "Hinweise");
    right->addWidget(messages);
    outer->addWidget(right);
    main->setCentralWidget(outer);
    main->statusBar()->showMessage("Bereit");
    main->setWindowTitle("KestrelDB Studio 4 - Kunden");
    ShowCloseAndFree(std::move(main));
  }
}
BENCHMARK(BM_QtWidgetsOfTheDesignMode)->Unit(benchmark::kMillisecond);

// The large project, made by the first benchmark that needs it: the
// others run without waiting for it.
bool MakeBigOnce() {
  static const bool made = [] {
    Big = Folder + "Gross/Gross.kdb";
    // The questions while it is made are answered No: the program is made
    // from the modules alone.
    Boxes->Answer = IDNO;
    Boxes->Print = true;
    const bool done = MakeBigProject(Folder + "Gross/");
    Boxes->Answer = IDYES;
    Boxes->Print = false;
    if (!done) std::fprintf(stderr, "shell_start_bench: the large project could not be made\n");
    return done;
  }();
  return made;
}

void BM_OpenBigProject(benchmark::State& State) {
  if (!MakeBigOnce()) return State.SkipWithError("the large project could not be made");
  THldFrame frame(nullptr);
  frame.CommandLine.clear();
  SetMainForm(&frame);
  for (auto _ : State) {
    if (!frame.OpenProject(Big, "", 0)) State.SkipWithError("the project did not open");
    State.PauseTiming();
    frame.CloseProject();
    Settle();
    State.ResumeTiming();
  }
  SetMainForm(nullptr);
}
BENCHMARK(BM_OpenBigProject)->Unit(benchmark::kMillisecond);

TMemberDefinition Member(int Number, const std::string& Name, const char* Type) {
  TMemberDefinition member{};
  member.Number = uint16_t(Number);
  std::snprintf(member.Name, sizeof member.Name, "%s", Name.c_str());
  std::snprintf(member.ResultType, sizeof member.ResultType, "%s", Type);
  return member;
}

// What the opening cannot avoid, done straight.
void BM_StraightOpening(benchmark::State& State) {
  if (!MakeBigOnce()) return State.SkipWithError("the large project could not be made");
  const TEasyCallEvent none = [](int16_t, int16_t, bool, TUserStack&, int16_t& Error) { Error = 0; };
  const auto& registerFormClass = THldShellRegistry::Instance().RegisterFormClass;
  for (auto _ : State) {
    TComponent owner(nullptr);
    THldProject project;
    project.FileName = Big;
    project.LoadFromFile();
    auto* database = new KdbDataSet::TKdbDatabase(&owner);
    database->SetName("ProjectDb");
    database->SetDatabaseName("ProjectDb");
    database->SetLocation(project.GetDatabaseLocation());
    database->Open();
    std::vector<KdbDataSet::TKdbTable*> tables;
    for (int32_t i = 0; i < project.GetFamilyCount(); ++i) {
      auto* table = new KdbDataSet::TKdbTable(&owner);
      table->SetDatabaseName("ProjectDb");
      table->SetTableName(project.GetFamily(i)->FileName());
      table->Open();
      tables.push_back(table);
    }
    auto* scripting = new TKdbEasyScripting(&owner);
    scripting->SetDatabaseName("ProjectDb");
    scripting->SetSearchPaths(project.ProjectFolder());
    scripting->Open();
    const TMemberDefinition elementMembers[] = {Member(1, "FileName", "String"), Member(2, "CompleteName", "String")};
    scripting->RegisterClass("ProjectElement", "", elementMembers);
    std::vector<TMemberDefinition> projectMembers;
    for (int32_t f = 0; f < project.GetFamilyCount(); ++f) {
      THldProjectFamily& family = *project.GetFamily(f);
      std::vector<TMemberDefinition> members;
      for (int32_t e = 0; e < family.GetElementCount(); ++e) {
        THldProjectElement* element = family.GetElement(e);
        scripting->RegisterObject("ProjectElement", none);
        members.push_back(Member(e + 1, element->Name(), "ProjectElement"));
        if (auto* form = dynamic_cast<THldProjectForm*>(element))
          registerFormClass(*scripting, "FormClass_" + family.Name() + "_" + form->Name(), form->Name(),
                            form->FileName());
      }
      TIndexDefs& indexes = tables[size_t(f)]->IndexDefs();
      for (int32_t i = 0; i < indexes.Count(); ++i) {
        scripting->RegisterObject("ProjectElement", none);
        members.push_back(Member(50 + i, "Index" + std::to_string(i), "ProjectElement"));
      }
      const std::string className = "FamilyClass_" + family.Name();
      scripting->RegisterClass(className, "", members);
      scripting->RegisterObject(className, none);
      projectMembers.push_back(Member(f + 1, family.Name(), className.c_str()));
    }
    scripting->RegisterClass("Project", "", projectMembers);
    scripting->RegisterObject("Project", none);
    scripting->LoadProgram(project.ProjectFolder() + "Gross.prg");
    State.PauseTiming();
    scripting->Close();
    Settle();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_StraightOpening)->Unit(benchmark::kMillisecond);

void BM_ReadProjectFile(benchmark::State& State) {
  if (!MakeBigOnce()) return State.SkipWithError("the large project could not be made");
  for (auto _ : State) {
    THldProject project;
    project.FileName = Big;
    project.LoadFromFile();
    benchmark::DoNotOptimize(project.GetFamilyCount());
  }
}
BENCHMARK(BM_ReadProjectFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir scratch;
  const std::string folder = scratch.path().toStdString() + "/";
  KdbBench::KeepStudioSettingsIn(folder);
  QApplication application(argc, argv);
  TYesBoxes boxes;
  SetMessageBoxService(&boxes);
  Sample = folder + "Kunden/Kunden.kdb";
  if (!KdbBench::MakeStudioSample(folder, "shell_start_bench")) return 1;
  Folder = folder;
  Boxes = &boxes;
  boxes.Print = false;
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("main window with the sample / plain main window (limit 3)", "BM_FrameWithTheSample",
                      "BM_PlainMainWindow");
  reporter.PrintRatio("Qt's widgets of the design mode alone / plain main window", "BM_QtWidgetsOfTheDesignMode",
                      "BM_PlainMainWindow");
  reporter.PrintRatio("main window with the sample / Qt's widgets of the design mode", "BM_FrameWithTheSample",
                      "BM_QtWidgetsOfTheDesignMode");
  reporter.PrintRatio("opening the large project / straight opening (limit 1.5)", "BM_OpenBigProject",
                      "BM_StraightOpening");
  reporter.PrintRatio("reading the large project / straight opening", "BM_ReadProjectFile", "BM_StraightOpening");
  benchmark::Shutdown();
  SetMessageBoxService(nullptr);
  return 0;
}
