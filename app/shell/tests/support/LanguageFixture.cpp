/*
 * Sets up a main window with an open project, a table of three rows and a running script host, so
 * that tests can run statements of the language and look at the results. SetUp builds from the
 * outside in: environment, registry, table, frame, project, scripting. TearDown goes the other
 * way. Run and Value share one module, created on first use and bound to the first table opened.
 * Data windows are replaced by doubles that record their calls in the fixture.
 */
#include "app/shell/tests/support/LanguageFixture.h"

#include <QPlainTextEdit>
#include <cstdlib>
#include <fstream>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiStrings.h"

namespace {
// A data window double that leaves its class name and calls behind.
class TLoggedDataForm : public TTestDataForm {
public:
  // Both vectors belong to the fixture and are held by reference, so they must outlive the form.
  TLoggedDataForm(TComponent* Owner, std::vector<TTestDataForm*>& Live, std::vector<std::string>& Log)
      : TTestDataForm(Owner), FLive(Live), FLog(Log) {
    FLive.push_back(this);
  }
  ~TLoggedDataForm() override {
    // A form of class X with the calls A and B leaves "X: A B". Calls belongs to the base class
    // and still exists while this destructor runs.
    std::string line = ClassName() + ":";
    for (const std::string& call : Calls) line += " " + call;
    FLog.push_back(line);
    // Taken out of the live list here, so that the list holds no pointer to a freed form.
    std::erase(FLive, this);
  }

private:
  std::vector<TTestDataForm*>& FLive;
  std::vector<std::string>& FLog;
};

}  // namespace

LanguageTest::LanguageTest() = default;
LanguageTest::~LanguageTest() = default;

void LanguageTest::SetUp() {
  DataSetTest::SetUp();
  // A fatal failure in the base SetUp returns from that function alone, so it has to be asked for
  // here.
  if (HasFatalFailure()) return;
  // Data and settings go to folders of the test instead of the user's own; the old values are kept
  // for TearDown.
  SetVariable("XDG_DATA_HOME", Folder("data"), FHadData, FOldData);
  SetVariable("XDG_CONFIG_HOME", Folder("config"), FHadConfig, FOldConfig);
  RegisterKdbLanguageHost();
  // The registry is shared by the whole process, so what earlier code registered is dropped before
  // the doubles go in.
  THldShellRegistry::Reset();
  THldShellRegistry::Instance().RegisterElementWindow(wkForm, false, [this](TComponent* Owner) -> THldStandardForm* {
    return new TLoggedDataForm(Owner, DataForms, FreedForms);
  });
  THldShellRegistry::Instance().RegisterFormClass = [this](TKdbEasyScripting&, const std::string& ClassName,
                                                           const std::string&, const std::string& FileName) {
    RegisteredForms.push_back(ClassName + ": " + FileName);
    return 0;
  };
  // By number the names run Meier, Adler, Zander, by name Adler, Meier, Zander, so a test can tell
  // which index is in use.
  MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Meier"}}, {{"Nr", "2"}, {"Name", "Adler"}}, {{"Nr", "3"}, {"Name", "Zander"}}},
            {{true, "", "Nr"}, {false, "Kunde_Name", "Name"}}, 3);
  Frame = new THldFrame(nullptr);
  SetMainForm(Frame);
  Frame->ProjectDb()->SetLocation(Folder());
  Frame->ProjectDb()->Open();
  auto project = std::make_unique<THldProject>();
  project->FileName = Folder() + "/Kunden.kdb";
  project->Name = "Kunden";
  // The frame takes ownership in SetProject; Project stays as a plain pointer for AddFamily, which
  // therefore has to come later.
  Project = project.get();
  Frame->SetProject(std::move(project));
  AddFamily("Kunde", {{'f', "Kunde"}, {'f', "Liste"}, {'m', "Modul"}, {'r', "1Test"}, {'j', "Druck"},
                      {'r', "Bericht"}});
  OpenTable("Kunde");
  Frame->Scripting()->SetSearchPaths(Folder());
  Frame->Scripting()->Open();
}

void LanguageTest::TearDown() {
  // The module uses the frame's scripting and a cursor of a table the frame owns, so it goes
  // before the frame.
  FModule.reset();
  // Frame is null when SetUp stopped early.
  if (Frame) {
    Frame->UnregisterObjectModel();
    // As unloading a project does.
    Frame->Scripting()->Close();
    SetMainForm(nullptr);
    delete Frame;
  }
  // The registered functions captured this fixture and must not stay behind in the shared
  // registry.
  THldShellRegistry::Reset();
  RestoreVariable("XDG_DATA_HOME", FHadData, FOldData);
  RestoreVariable("XDG_CONFIG_HOME", FHadConfig, FOldConfig);
  DataSetTest::TearDown();
}

THldProjectFamily& LanguageTest::AddFamily(const std::string& Name,
                                           const std::vector<std::pair<char, std::string>>& Elements) {
  auto family = std::make_unique<THldProjectFamily>(Project);
  family->SetName(Name);
  family->SetFileName(Folder() + "/" + Name + ".dat");
  for (const auto& [kind, element] : Elements) {
    std::unique_ptr<THldProjectElement> e;
    std::string extension;
    switch (kind) {
      case 'f': e = std::make_unique<THldProjectForm>(family.get()), extension = ".frm"; break;
      case 'm': e = std::make_unique<THldProjectModule>(family.get()), extension = ".mod"; break;
      case 'j': e = std::make_unique<THldProjectJob>(family.get()), extension = ".dbj"; break;
      // 'r' lands here, and so does any letter not listed above.
      default: e = std::make_unique<THldProjectReport>(family.get()), extension = ".rep"; break;
    }
    e->SetName(element);
    // This sets a name and writes no file; a test that needs the contents can use
    // WriteProjectFile.
    e->SetFileName(Folder() + "/" + element + extension);
    family->AddElement(std::move(e));
  }
  // The reference is taken before the pointer is moved away; the family itself stays at its
  // address.
  THldProjectFamily& result = *family;
  Project->AddFamily(std::move(family));
  return result;
}

KdbDataSet::TKdbTable& LanguageTest::OpenTable(const std::string& Table) {
  // The frame owns the table and frees it, so callers must not delete it.
  auto* table = new KdbDataSet::TKdbTable(Frame);
  table->SetDatabaseName("ProjectDb");
  table->SetTableName(Table);
  table->Open();
  // The first table opened becomes the cursor of Module, and later ones leave that unchanged.
  if (FFirstTable == nullptr) FFirstTable = table;
  return *table;
}

// Needs an open table on the first call, which SetUp provides. Later calls return the same module,
// so its state carries over from one Run to the next within a test.
TKdbEasyModule& LanguageTest::Module() {
  if (!FModule) {
    FModule = std::make_unique<TKdbEasyModule>();
    FModule->SetScripting(Frame->Scripting());
    // Statements run with the family's table as their cursor.
    FModule->AddTableHandle(FFirstTable->Cursor());
  }
  return *FModule;
}

int32_t LanguageTest::Run(const std::string& Statements) { return Module().Execute(0, Utf8ToWide(Statements)); }

std::string LanguageTest::Value(const std::string& Expression) {
  TVariant value;
  Module().Evaluate(0, Utf8ToWide(Expression), value);
  return WideToUtf8(value.AsWideString());
}

std::vector<std::string> LanguageTest::Messages() const {
  std::vector<std::string> lines;
  const QString text = Frame->HintsEdit->toPlainText();
  // Splitting an empty text would give one empty line, so no messages are returned as an empty
  // list.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  return lines;
}

std::string LanguageTest::WriteProjectFile(const std::string& Name, const std::string& Text) {
  const std::string path = Folder() + "/" + Name;
  // Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
  // so the file is complete when its path is returned.
  std::ofstream(path, std::ios::binary) << Text;
  return path;
}
