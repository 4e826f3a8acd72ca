/*
 * Gives tests a small customer table, a window over it and ways to read back what the window shows
 * and the table stores. SetUp makes the table, Open builds the window into FWindow, and the
 * fixture's short helpers pass FWindow to the free functions, so Open must come before them. A
 * test that needs expressions calls UseScripting before Open, because a window receives the host
 * only while it is being set up. Texts are stored in the engine's code page and returned as UTF-8.
 */
#include "app/datawindows/tests/support/DataWindowFixture.h"

#include <QAction>
#include <QApplication>

#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWndStatusBar.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldEdit.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"

void DataWindowTest::SetUp() {
  DataSetTest::SetUp();
  // A fatal assertion in the base only returns from the base's SetUp; without this check the table
  // would be built on a failed start.
  if (HasFatalFailure()) return;
  InitializeHldControls();
  InstallHldDataRoutines();
  // Texts go into the table in the engine's code page.
  auto a = [](const char* Text) { return Utf8ToAnsi(Text); };
  MakeTable("Kunde",
            {{"Nr", ctLongInt, 0, KdbColNullable},
             {"Name", ctString, 30, KdbColNullable},
             {"Ort", ctString, 30, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", a("Bäckerei Huber")}, {"Ort", a("München")}},
             {{"Nr", "2"}, {"Name", a("Schmidt & Söhne")}, {"Ort", "Hamburg"}},
             {{"Nr", "3"}, {"Name", "Weber"}, {"Ort", a("Köln")}},
             {{"Nr", "4"}, {"Name", "Fischer"}, {"Ort", "Berlin"}},
             {{"Nr", "5"}, {"Name", "Wagner"}, {"Ort", "Bremen"}}},
            {{true, "Nummer", "Nr"}});
  // "Db" is also the name that NewTable and UseScripting connect by; the three must agree.
  FDatabase = &Database("Db");
}

void DataWindowTest::TearDown() {
  // The window goes first because it holds a plain pointer to the scripting host. StopDataViews
  // runs only when a host exists, as StartDataViews is called by UseScripting alone.
  FWindow.reset();
  if (FScripting != nullptr) {
    FScripting.reset();
    StopDataViews();
  }
  DataSetTest::TearDown();
}

std::unique_ptr<KdbDataSet::TKdbTable> DataWindowTest::NewTable(const std::string& Name) {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Db");
  table->SetTableName(Name);
  return table;
}

std::string DataWindowTest::WriteForm(THldMask& Form, const std::string& FileName) {
  const std::string path = Folder() + "/" + FileName;
  SaveFormFile(Form, path);
  return path;
}

std::string DataWindowTest::WriteDefaultForm(const std::string& FileName) {
  // Repeats the names and types of the columns made in SetUp; a column added there appears in the
  // default form only when it is added here too.
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                            {"Name", uint8_t(THldColumnType::String), 0, ""},
                            {"Ort", uint8_t(THldColumnType::String), 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  return WriteForm(form, FileName);
}

THldDataWindow& DataWindowTest::Open(const std::string& FormFile, const std::string& Table) {
  // A second call replaces the window, so a reference returned by an earlier call is no longer
  // valid.
  FWindow = std::make_unique<THldDataWindow>(nullptr);
  FWindow->ElementName = Table;
  FWindow->WindowKind = 4;
  FWindow->SetTable(NewTable(Table));
  FWindow->SetRights(hrAppend | hrEdit | hrDelete);
  if (FScripting != nullptr) FWindow->SetScripting(FScripting.get());
  // Without a FormFile the default form of Kunde is written, whatever Table says.
  FWindow->LoadForm(FormFile.empty() ? WriteDefaultForm() : FormFile);
  FWindow->OpenTables();
  FWindow->PrepareDataSet("");
  FWindow->Show();
  FWindow->AfterOpen();
  return *FWindow;
}

void DataWindowTest::UseScripting() {
  StartDataViews();
  // The database has to be open before the scripting host is opened on it.
  FDatabase->Open();
  FScripting = std::make_unique<TKdbEasyScripting>();
  FScripting->SetDatabaseName("Db");
  FScripting->SetSearchPaths(Folder());
  FScripting->Open();
  RegisterControlClasses(*FScripting);
  RegisterDataWindowClass(*FScripting);
}

std::vector<std::string> WindowPanels(THldDataWindow& Window) {
  std::vector<std::string> texts;
  THldDataWndStatusBar* bar = Window.StatusBar();
  for (int32_t i = 0; i < bar->PanelCount(); ++i) texts.push_back(AnsiToUtf8(bar->PanelText(i)));
  return texts;
}

TComponent* WindowControl(THldDataWindow& Window, const std::string& Field) {
  // Controls without a mask control are skipped; the name must match exactly, and the first match
  // wins.
  for (TComponent* control : Window.FormControls())
    if (MaskControlOf(control) != nullptr && MaskControlOf(control)->GetDataField() == Field) return control;
  return nullptr;
}

QWidget* WindowEditor(THldDataWindow& Window, const std::string& Field) {
  // Looks at THldDBEdit controls only, so a field bound to another kind of control gives null here
  // although WindowControl finds it.
  for (TComponent* control : Window.FormControls())
    if (auto* edit = dynamic_cast<THldDBEdit*>(control); edit != nullptr && edit->GetDataField() == Field)
      return edit->LineEdit();
  return nullptr;
}

std::string WindowFieldText(THldDataWindow& Window, const std::string& Field) {
  for (TComponent* control : Window.FormControls())
    if (auto* edit = dynamic_cast<THldDBEdit*>(control); edit != nullptr && edit->GetDataField() == Field)
      return AnsiToUtf8(edit->Text());
  // Tells a missing edit apart from one whose text is empty.
  return "<none>";
}

void RunWindowAction(THldDataWindow& Window, const std::string& Action) {
  TAction* action = Window.ActionByName(Action);
  // Captions are tried only when no action has that name, so a name wins over an equal caption.
  // The comparison includes the "&" of the caption.
  for (int32_t i = 0; action == nullptr && i < Window.ActionList()->ActionCount(); ++i)
    if (AnsiToUtf8(Window.ActionList()->Actions(i)->Caption()) == Action) action = Window.ActionList()->Actions(i);
  // Ends this function only; the calling test runs on unless it checks for the failure.
  ASSERT_NE(action, nullptr) << Action;
  // As a menu item or a shortcut runs it: through the exception guard.
  action->QtAction()->trigger();
}

std::vector<std::string> DataWindowTest::Panels() { return WindowPanels(*FWindow); }

std::string DataWindowTest::FieldText(const std::string& Field) { return WindowFieldText(*FWindow, Field); }

void DataWindowTest::Run(const std::string& Action) { RunWindowAction(*FWindow, Action); }

std::vector<std::string> DataWindowTest::StoredColumn(const std::string& Column, const std::string& Table) {
  auto table = NewTable(Table);
  table->Open();
  std::vector<std::string> values;
  // An empty table is at Eof right after First and gives an empty list.
  for (table->First(); !table->Eof(); table->Next()) values.push_back(AnsiToUtf8(table->FieldByName(Column)->AsString()));
  return values;
}

QWidget* DataWindowTest::EditorOf(const std::string& Field) { return WindowEditor(*FWindow, Field); }
