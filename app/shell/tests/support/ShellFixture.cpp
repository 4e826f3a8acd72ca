/*
 * Puts test doubles in place of the element, data and project windows and runs the main window
 * against a scratch folder. SetUp points the XDG variables into that folder and fills the registry
 * with factories, from which a frame made afterwards gets its windows. GiveProject builds a small
 * project and hands it to a frame, and MakeShownFrame does this before showing one. TearDown lets
 * the base fixture finish first and only then takes away the registry entries, the variables and
 * the folder.
 */
#include "app/shell/tests/support/ShellFixture.h"

#include <QApplication>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "access/KdbTableComponent.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/os/FileNames.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"

TTestElementWindow::TTestElementWindow(TComponent* AOwner, bool WithBars) : THldStandardForm(AOwner) {
  // Without bars Bar and Status stay null, and GetToolBar and GetStatusBar answer null.
  if (!WithBars) return;
  Bar = new TToolBar(this);
  auto* action = new TAction(this);
  action->SetCaption("Test");
  Bar->AddButton(action);
  Status = new TStatusBar(this);
  Status->AddPanel(80);
  resize(300, 200);
}

QWidget* TTestElementWindow::GetStatusBar() { return Status; }
QWidget* TTestElementWindow::GetToolBar() { return Bar; }

TTestDataForm::TTestDataForm(TComponent* AOwner) : THldStandardForm(AOwner) {}

void TTestDataForm::OpenTables() {
  TTestDataWindow::OpenTables();
  if (OpenTable && Table()) Table()->Open();
}

bool TTestDataForm::UsesTable(KdbDataSet::TKdbTable* Table) {
  // The parameter hides the method Table(), hence the qualified call. A null Table never matches,
  // not even when the window has no primary table.
  return Table != nullptr && static_cast<KdbDataSet::TKdbDataSet*>(Table) == TTestDataWindow::Table();
}

TTestProjectWindow::TTestProjectWindow(TComponent*) : FWidget(new QWidget), FInspector(new TInspector) {}

// FWidget is a QPointer: if a parent widget has already destroyed it, it reads null and the delete
// does nothing.
TTestProjectWindow::~TTestProjectWindow() { delete FWidget.data(); }

// The hue moves on by 33 degrees and wraps at 360: index 1 gives 33, index 11 gives 363 % 360 = 3.
// The first 120 indexes all differ in hue, so a test can tell an image by its colour.
QColor TTestProjectWindow::ImageColor(int32_t Index) { return QColor::fromHsv((Index * 33) % 360, 200, 220); }

bool TTestProjectWindow::HasNode(const std::string& CompleteName, int32_t Kind) {
  if (Project == nullptr) return false;
  // A table is looked up as its family. For the other kinds the name alone decides; the element's
  // own kind is not compared.
  if (Kind == wkTable) return Project->FindFamily(CompleteName) != nullptr;
  return Project->FindElementByCompleteName(CompleteName) != nullptr;
}

QIcon TTestProjectWindow::Image(int32_t Index) const {
  if (Index < 0) return QIcon();
  QPixmap square(16, 16);
  square.fill(ImageColor(Index));
  return QIcon(square);
}

bool TTestFrame::OpenProject(const std::string& FileName, const std::string&, uint32_t) {
  // FileName is recorded but not read here: each call gives the frame a new project without
  // families, and the password and key are ignored.
  Opened.push_back(FileName);
  auto project = std::make_unique<THldProject>();
  project->FileName = FileName;
  project->Name = "Kunden";
  SetProject(std::move(project));
  return true;
}

void SetVariable(const char* Name, const std::string& Value, bool& Had, std::string& Old) {
  const char* old = std::getenv(Name);
  Had = old != nullptr;
  // Copied before setenv, which may invalidate the pointer from getenv. Old stays untouched when
  // the variable was not set, so Had must be kept with it.
  if (Had) Old = old;
  setenv(Name, Value.c_str(), 1);
}
void RestoreVariable(const char* Name, bool Had, const std::string& Old) {
  if (Had)
    setenv(Name, Old.c_str(), 1);
  else
    unsetenv(Name);
}

void ShellFixture::SetUp() {
  UiFixture::SetUp();
  std::string pattern = SysGetTempPath() + "kdb_shell_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  FScratch = pattern + "/";
  // Has to precede the making of a frame, whose settings file lies below the data folder (see
  // SettingsFile).
  SetVariable("XDG_DATA_HOME", FScratch + "data", FHadData, FOldData);
  SetVariable("XDG_CONFIG_HOME", FScratch + "config", FHadConfig, FOldConfig);
  THldShellRegistry::Reset();
  THldShellRegistry& registry = THldShellRegistry::Instance();
  // wkForm is left out because its two modes get different windows, registered below.
  for (int32_t kind : {wkDataModel, wkModule, wkJob, wkReport, wkFormModule, wkTable})
    for (bool design : {false, true})
      registry.RegisterElementWindow(kind, design,
                                     [](TComponent* Owner) -> THldStandardForm* { return new TTestElementWindow(Owner); });
  registry.RegisterElementWindow(wkForm, true,
                                 [](TComponent* Owner) -> THldStandardForm* { return new TTestElementWindow(Owner); });
  // Forms and table windows are data windows.
  for (int32_t kind : {wkForm, wkTable})
    registry.RegisterElementWindow(kind, false, [this](TComponent* Owner) -> THldStandardForm* {
      auto* form = new TTestDataForm(Owner);
      // The list does not own the windows and keeps its entry when one is freed. The hook runs
      // after the entry is added and before the caller gets the window.
      DataForms.push_back(form);
      if (OnDataForm) OnDataForm(*form);
      return form;
    });
}

void ShellFixture::TearDown() {
  // Goes first so that the main form is freed while its registry, settings path and files still
  // exist.
  UiFixture::TearDown();
  THldShellRegistry::Reset();
  RestoreVariable("XDG_DATA_HOME", FHadData, FOldData);
  RestoreVariable("XDG_CONFIG_HOME", FHadConfig, FOldConfig);
  std::error_code error;
  std::filesystem::remove_all(FScratch, error);
}

std::string ShellFixture::WriteFile(const std::string& Name, const std::string& Text) {
  // An absolute name is taken as it is, which lets WriteSettings pass the full path of
  // SettingsFile. Missing folders are created.
  const std::string path = Name.starts_with("/") ? Name : FScratch + Name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << Text;
  return path;
}

std::string ShellFixture::ReadFile(const std::string& Path) const {
  // A file that cannot be opened reads as empty text, the same as an empty file.
  std::ifstream file(Path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ShellFixture::SettingsFile() const {
  std::string program = SysProgramFileName();
  // "/build/shell_tests" becomes "shell_tests"; a name without a slash stays whole, as npos + 1 is
  // 0.
  program = program.substr(program.rfind('/') + 1);
  return FScratch + "data/Corvane/KestrelDB Studio/" + program + ".ini";
}

void ShellFixture::WriteSettings(const std::string& Text) { WriteFile(SettingsFile(), Text); }

TTestFrame* ShellFixture::MakeFrame() {
  auto* frame = new TTestFrame(nullptr);
  frame->CommandLine.clear();
  SetMainForm(frame);
  return frame;
}

TTestFrame* ShellFixture::MakeShownFrame() {
  TTestFrame* frame = MakeFrame();
  GiveProject(frame);
  frame->Show();
  return frame;
}

THldProject* ShellFixture::GiveProject(THldFrame* Frame) {
  auto project = std::make_unique<THldProject>();
  project->FileName = FScratch + "Kunden.kdb";
  project->Name = "Kunden";
  auto family = std::make_unique<THldProjectFamily>(project.get());
  family->SetName("Kunde");
  // The table file is only named, not created; of this project only the two form files are written
  // to disk.
  family->SetFileName(FScratch + "Kunde.dat");
  // Elements are built with a plain pointer to their family. It stays valid when the family moves
  // into the project, since only the owning pointer moves.
  auto form = std::make_unique<THldProjectForm>(family.get());
  form->SetName("Kunde");
  form->SetFileName(WriteFile("Kunde.frm", "form"));
  family->AddElement(std::move(form));
  auto list = std::make_unique<THldProjectForm>(family.get());
  list->SetName("Liste");
  list->SetFileName(WriteFile("Liste.frm", "form"));
  family->AddElement(std::move(list));
  auto module = std::make_unique<THldProjectModule>(family.get());
  module->SetName("Modul");
  family->AddElement(std::move(module));
  auto job = std::make_unique<THldProjectJob>(family.get());
  job->SetName("Druck");
  family->AddElement(std::move(job));
  auto report = std::make_unique<THldProjectReport>(family.get());
  report->SetName("Bericht");
  family->AddElement(std::move(report));
  project->AddFamily(std::move(family));
  // Taken before the move, which empties project. The frame owns the object from then on, so the
  // caller must not free it.
  THldProject* result = project.get();
  Frame->SetProject(std::move(project));
  return result;
}

TTestElementWindow* ShellFixture::ShowTestWindow(THldFrame* Frame, const std::string& Name, int32_t Kind,
                                                 bool Design) {
  // Made directly, not through the registry; name, kind and mode are filled in before the frame is
  // handed the window.
  auto* window = new TTestElementWindow(nullptr);
  window->ElementName = Name;
  window->WindowKind = Kind;
  window->DesignFlag = Design ? 1 : 0;
  window->SetCaption(Name);
  Frame->ShowElementWindow(window);
  return window;
}
