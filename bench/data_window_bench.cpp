// The data window against plain Qt over the same table, on the offscreen
// platform.  Prints both ratios at the end.
//
// Next record: a table of 10,000 records with 20 columns and a form with
// a bound edit for each column; the window moves on by GotoRecord(-3).  The
// plain side moves a table component of its own with Next and sets 20
// QLineEdits at the same places to the field texts.  The flat cursor walk
// (move on, read 20 field texts) is measured beside them.  Ratio: at most 1.5.
//
// Opening: a form of 100 labels and 100 bound edits: LoadForm, OpenTables,
// PrepareDataSet, show and AfterOpen, against opening a table component,
// reading the first record and showing 100 QLabels and 100 QLineEdits at
// the same places with the same texts.  Ratio: at most 2.
//
// User-mode rebuild: a form whose own filters hold 60 menu entries (six
// submenus of nine commands), 25 tool-bar buttons and 20 shortcuts;
// SetUserMode(2) builds the menu, bar and shortcuts with BuildUserMenus and
// shows the menu in the window's bar.  The plain side builds the same tree
// directly: a QMenuBar of six QMenus over the same QActions, a QToolBar of
// 25 of them with their icons, and 20 shortcuts.  Ratio: at most 2.
//
// Next record with formulas: the next-record walk with five formula labels
// and five enable conditions on the form, which the window evaluates after
// every move.  The plain side evaluates the same ten texts per record
// through the form module (Evaluate and EvaluateCondition) on the same
// table and sets 25 plain widget texts.  Ratio: at most 1.5.
//
// Condition search: "Mit Bedingung" marking the matches (action 1) over a
// table of 100,000 records through the window's controller, its marks and
// its refresh, against the engine's KdbFindByCondition alone.  Ratio: at
// most 1.2.
//
// Member calls: 100,000 NextRecord statements run by the form module with
// the window's object as context, against 100,000 GotoRecord(-3) called
// directly plus the same statement run on an object whose member does
// nothing.  Ratio: at most 1.3.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWindowActions.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/NamedDefs.h"
#include "language/core/KdbLanguageCore.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "language/values/MemberDefinitions.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "bench/support/BenchRatioReporter.h"

namespace {

constexpr int32_t Records = 10000;
constexpr int32_t Columns = 20;
constexpr int32_t SearchRecords = 100000;
constexpr int32_t MemberCalls = 100000;

std::string Folder;
std::string ColumnName(int32_t C) { return C == 0 ? "Nr" : "Spalte" + std::to_string(C); }

// A session of the flat interface on the folder database, its database open.
int16_t OpenSession(bool Create) {
  const auto handle = int16_t(KdbOpenSession(Folder.c_str()));
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  if (session == nullptr) std::abort();
  if (Create) session->CreateDatabase(0, Folder, u"", 0, false);
  session->SetLocation(Folder);
  if (session->OpenDatabase() < 0) std::abort();
  return handle;
}

// The table "Daten" in a new folder database: Nr and 19 text columns.
void MakeTable() {
  char pattern[] = "/tmp/kdb_dwbench_XXXXXX";
  Folder = mkdtemp(pattern);
  const int16_t handle = OpenSession(true);
  TKdbLocalSession& session = *KdbLocalSessionOf(handle);
  TKdbFieldSpecList fields;
  for (int32_t c = 0; c < Columns; ++c)
    fields.push_back(MakeFieldSpec(0, ColumnName(c), c == 0 ? ctLongInt : ctString, c == 0 ? 0 : 30));
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Nr", true, "Nr"));
  if (session.CreateTable("Daten", "", nullptr, true, &keys, nullptr, nullptr, fields, 0, 5, u"", 0) < 0) std::abort();
  const int32_t table = session.OpenTable("Daten", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session.GetAccessor(table);
  for (int32_t r = 1; r <= Records; ++r) {
    accessor.NewRecord();
    for (int32_t c = 0; c < Columns; ++c)
      accessor.SetFieldAsString(c + 1, c == 0 ? std::to_string(r) : "Wert " + std::to_string(r) + "/" + std::to_string(c),
                                false);
    if (accessor.Post() < 0) std::abort();
  }
  session.CloseRelation(table, false, true);
  KdbCloseSession(handle);
}

// The table "Orte" of 100,000 records: Nr and Ort, every tenth in Bonn.
void MakeSearchTable() {
  const int16_t handle = OpenSession(false);
  TKdbLocalSession& session = *KdbLocalSessionOf(handle);
  TKdbFieldSpecList fields = {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Ort", ctString, 20)};
  if (session.CreateTable("Orte", "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", 0) < 0) std::abort();
  const int32_t table = session.OpenTable("Orte", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session.GetAccessor(table);
  for (int32_t r = 1; r <= SearchRecords; ++r) {
    accessor.NewRecord();
    accessor.SetFieldAsString(1, std::to_string(r), false);
    accessor.SetFieldAsString(2, r % 10 == 0 ? "Bonn" : "Ort " + std::to_string(r % 97), false);
    if (accessor.Post() < 0) std::abort();
  }
  session.CloseRelation(table, false, true);
  KdbCloseSession(handle);
}

std::unique_ptr<KdbDataSet::TKdbTable> NewTable(const std::string& Name = "Daten") {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName(Name);
  return table;
}

TKdbEasyScripting* Scripting = nullptr;

// The default entry form of the table: a label and a bound edit a column.
std::string EntryForm() {
  THldColumnDefs columns;
  for (int32_t c = 0; c < Columns; ++c)
    columns.push_back({ColumnName(c), uint8_t(c == 0 ? THldColumnType::Integer : THldColumnType::String), 30, ""});
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  const std::string path = Folder + "/Eingabe.frm";
  SaveFormFile(form, path);
  return path;
}

// 100 labels and 100 edits, in four columns of label and edit, the edits
// bound to the table's columns in turn.
struct TCell {
  int32_t X, Y, W, H;
};
TCell LabelCell(int32_t I) { return {10 + (I / 25) * 300, (I % 25) * 28 + 4, 90, 16}; }
TCell EditCell(int32_t I) { return {105 + (I / 25) * 300, (I % 25) * 28 + 2, 180, 21}; }
int16_t Units(int32_t Pixels) { return int16_t(Pixels * 240 / 96); }
std::string LabelText(int32_t I) { return "Feld " + std::to_string(I); }

std::string WideForm() {
  THldMask form;
  auto page = std::make_unique<THldMaskPage>();
  page->Width = Units(1220);
  page->Height = Units(720);
  auto place = [](THldMaskElement& E, const TCell& C) {
    E.Left = Units(C.X), E.Top = Units(C.Y), E.Right = Units(C.X + C.W), E.Bottom = Units(C.Y + C.H);
  };
  for (int32_t i = 0; i < 100; ++i) {
    auto label = std::make_unique<THldLabelElement>();
    label->Name.assign(1, 'L').append(std::to_string(i));
    label->Caption = LabelText(i);
    label->FrameType = 0;
    place(*label, LabelCell(i));
    page->AddElement(std::move(label));
    auto edit = std::make_unique<THldInputField>();
    edit->Name.assign(1, 'E').append(std::to_string(i));
    edit->DataField = ColumnName(i % Columns);
    place(*edit, EditCell(i));
    page->AddElement(std::move(edit));
  }
  form.AddPage(std::move(page));
  const std::string path = Folder + "/Breit.frm";
  SaveFormFile(form, path);
  return path;
}

std::unique_ptr<THldDataWindow> OpenWindow(const std::string& FormFile, const std::string& Table = "Daten") {
  auto window = std::make_unique<THldDataWindow>(nullptr);
  window->ElementName = Table;
  window->WindowKind = 4;
  window->SetTable(NewTable(Table));
  window->SetRights(hrAppend | hrEdit | hrDelete);
  window->SetScripting(Scripting);
  window->LoadForm(FormFile);
  window->OpenTables();
  window->PrepareDataSet("");
  window->Show();
  window->AfterOpen();
  return window;
}

// --- Next record -------------------------------------------------------------

// Moves the window on by GotoRecord(-3), back to the start (untimed) at the
// end of the table.
void WalkWindow(benchmark::State& State, THldDataWindow& Window) {
  KdbDataSet::TKdbDataSet& table = *Window.Table();
  for (auto _ : State) {
    Window.GotoRecord(-3);
    if (table.Eof()) {
      State.PauseTiming();
      Window.GotoRecord(-1);
      State.ResumeTiming();
    }
  }
}

void BM_NextRecordWindow(benchmark::State& State) {
  auto window = OpenWindow(EntryForm());
  WalkWindow(State, *window);
}
BENCHMARK(BM_NextRecordWindow)->Iterations(Records)->Unit(benchmark::kMicrosecond);

void BM_NextRecordPlain(benchmark::State& State) {
  // The window's edits give the places.
  auto window = OpenWindow(EntryForm());
  std::vector<QRect> places;
  for (TComponent* control : window->FormControls())
    if (auto* widget = dynamic_cast<QWidget*>(control); widget != nullptr && dynamic_cast<QLabel*>(widget) == nullptr &&
                                                        control->Name().find("Edit") != std::string::npos)
      places.push_back(widget->geometry());
  window.reset();
  QWidget page;
  page.resize(1000, 700);
  std::vector<QLineEdit*> edits;
  for (int32_t c = 0; c < Columns; ++c) {
    edits.push_back(new QLineEdit(&page));
    edits.back()->setGeometry(c < int32_t(places.size()) ? places[size_t(c)] : QRect(10, c * 25, 200, 21));
  }
  page.show();
  auto table = NewTable();
  table->Open();
  std::vector<TField*> fields;
  for (int32_t c = 0; c < Columns; ++c) fields.push_back(table->FieldByName(ColumnName(c)));
  for (auto _ : State) {
    table->Next();
    if (table->Eof()) {
      State.PauseTiming();
      table->First();
      State.ResumeTiming();
    }
    for (int32_t c = 0; c < Columns; ++c) edits[size_t(c)]->setText(AnsiToQString(fields[size_t(c)]->AsString()));
  }
}
BENCHMARK(BM_NextRecordPlain)->Iterations(Records)->Unit(benchmark::kMicrosecond);

void BM_NextRecordFlat(benchmark::State& State) {
  const int16_t session = OpenSession(false);
  const TKdbResult relation = KdbOpenTable(session, u"Daten", u"", KdbOpenEverything, 0, 0);
  const TKdbResult cursor = KdbOpenCursor(relation, "Walk");
  if (cursor <= 0) std::abort();
  KdbFirst(int16_t(cursor));
  TKdbAccessor& accessor = KdbLocalCursor(cursor)->Accessor();
  std::string text;
  for (auto _ : State) {
    if (KdbMoveBy(int16_t(cursor), 1) < 0) KdbFirst(int16_t(cursor));
    for (int32_t c = 1; c <= Columns; ++c) {
      accessor.GetFieldAsString(c, text);
      benchmark::DoNotOptimize(text.data());
    }
  }
  KdbCloseCursor(int16_t(cursor));
  KdbCloseSession(session);
}
BENCHMARK(BM_NextRecordFlat)->Iterations(Records)->Unit(benchmark::kMicrosecond);

// --- Next record with formulas ---------------------------------------------

const char* const Formulas[5] = {"$Nr * 2", "$Spalte1 + \"!\"", "$Nr + 1000", "Length($Spalte2)", "$Nr mod 7"};
const char* const Conditions[5] = {"$Nr > 0", "$Nr mod 2 = 0", "$Spalte3 <> \"\"", "$Nr < 5000", "$Nr mod 3 = 1"};

// The entry form with five formula labels below the edits and an enable
// condition on five of the edits.
std::string FormulaForm() {
  THldColumnDefs columns;
  for (int32_t c = 0; c < Columns; ++c)
    columns.push_back({ColumnName(c), uint8_t(c == 0 ? THldColumnType::Integer : THldColumnType::String), 30, ""});
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  THldMaskPage& page = *form.GetPage(0);
  int32_t conditions = 0;
  for (const auto& element : page.Elements)
    if (auto* field = dynamic_cast<THldMaskField*>(element.get()); field != nullptr && conditions < 5)
      field->EnableCondition = Conditions[conditions++];
  for (int32_t i = 0; i < 5; ++i) {
    auto label = std::make_unique<THldExpressionElement>();
    label->Name = "Formel" + std::to_string(i);
    label->Formula = Formulas[i];
    label->Left = Units(10 + i * 120), label->Top = Units(560), label->Right = Units(120 + i * 120);
    label->Bottom = Units(580);
    page.AddElement(std::move(label));
  }
  const std::string path = Folder + "/Formeln.frm";
  SaveFormFile(form, path);
  return path;
}

void BM_NextRecordFormulasWindow(benchmark::State& State) {
  auto window = OpenWindow(FormulaForm());
  WalkWindow(State, *window);
}
BENCHMARK(BM_NextRecordFormulasWindow)->Iterations(Records)->Unit(benchmark::kMicrosecond);

void BM_NextRecordFormulasPlain(benchmark::State& State) {
  QWidget page;
  page.resize(1000, 700);
  std::vector<QLineEdit*> edits;
  std::vector<QLabel*> labels;
  for (int32_t c = 0; c < Columns; ++c) {
    edits.push_back(new QLineEdit(&page));
    edits.back()->setGeometry(105, c * 25, 180, 21);
  }
  for (int32_t i = 0; i < 5; ++i) {
    labels.push_back(new QLabel(&page));
    labels.back()->setGeometry(10 + i * 120, 560, 110, 20);
  }
  page.show();
  auto table = NewTable();
  TKdbEasyModule module(nullptr);
  module.SetScripting(Scripting);
  module.SetPrimaryTable(table.get());
  table->Open();
  // The expressions read the table through its cursor, as the window's do.
  module.AddTableHandle(table->Cursor());
  std::vector<TField*> fields;
  for (int32_t c = 0; c < Columns; ++c) fields.push_back(table->FieldByName(ColumnName(c)));
  std::vector<std::u16string> formulas, conditions;
  for (int32_t i = 0; i < 5; ++i) {
    formulas.push_back(AnsiToWide(Formulas[i]));
    conditions.push_back(AnsiToWide(Conditions[i]));
  }
  TVariant value;
  for (auto _ : State) {
    table->Next();
    if (table->Eof()) {
      State.PauseTiming();
      table->First();
      State.ResumeTiming();
    }
    for (int32_t c = 0; c < Columns; ++c) edits[size_t(c)]->setText(AnsiToQString(fields[size_t(c)]->AsString()));
    for (int32_t i = 0; i < 5; ++i) {
      module.Evaluate(0, formulas[size_t(i)], value);
      labels[size_t(i)]->setText(AnsiToQString(value.AsString()));
      edits[size_t(i)]->setEnabled(module.EvaluateCondition(0, conditions[size_t(i)]));
    }
  }
}
BENCHMARK(BM_NextRecordFormulasPlain)->Iterations(Records)->Unit(benchmark::kMicrosecond);

// --- Condition search ----------------------------------------------------------

void BM_ConditionSearchWindow(benchmark::State& State) {
  auto window = OpenWindow(EntryForm(), "Orte");
  for (auto _ : State) {
    window->Controller().FindByCondition(u"$Ort = \"Bonn\"", 1, false, 2);
    window->UpdateStatusBar();
  }
}
BENCHMARK(BM_ConditionSearchWindow)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ConditionSearchFlat(benchmark::State& State) {
  auto table = NewTable("Orte");
  table->Open();
  for (auto _ : State) {
    const TKdbResult found = KdbFindByCondition(table->Cursor(), u"$Ort = \"Bonn\"", 1, nullptr);
    if (found < 0) std::abort();
  }
}
BENCHMARK(BM_ConditionSearchFlat)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- Member calls ----------------------------------------------------------------

void BM_MemberCallsWindow(benchmark::State& State) {
  auto window = OpenWindow(EntryForm());
  TKdbEasyModule& module = *window->FormModule();
  const auto object = static_cast<int16_t>(window->EasyObject());
  if (object <= 0) std::abort();
  KdbDataSet::TKdbDataSet& table = *window->Table();
  for (auto _ : State) {
    module.Execute(object, u"NextRecord");
    if (table.Eof()) {
      State.PauseTiming();
      window->GotoRecord(-1);
      State.ResumeTiming();
    }
  }
}
BENCHMARK(BM_MemberCallsWindow)->Iterations(MemberCalls)->Unit(benchmark::kMicrosecond);

void BM_MemberCallsPlain(benchmark::State& State) {
  auto window = OpenWindow(EntryForm());
  KdbDataSet::TKdbDataSet& table = *window->Table();
  const int16_t object = Scripting->RegisterObject("Leer", [](int16_t, int16_t, bool, TUserStack&, int16_t& Error) {
    Error = 0;
  });
  TKdbEasyModule& module = *window->FormModule();
  for (auto _ : State) {
    window->GotoRecord(-3);
    module.Execute(object, u"NextRecord");
    if (table.Eof()) {
      State.PauseTiming();
      window->GotoRecord(-1);
      State.ResumeTiming();
    }
  }
  Scripting->UnregisterObject(object);
}
BENCHMARK(BM_MemberCallsPlain)->Iterations(MemberCalls)->Unit(benchmark::kMicrosecond);

// --- Opening -----------------------------------------------------------------

void BM_OpenWindow(benchmark::State& State) {
  const std::string form = WideForm();
  for (auto _ : State) {
    auto window = OpenWindow(form);
    benchmark::DoNotOptimize(window.get());
    State.PauseTiming();
    window->Close();
    window.reset();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

void BM_OpenPlain(benchmark::State& State) {
  for (auto _ : State) {
    auto table = NewTable();
    table->Open();
    table->First();
    auto page = std::make_unique<QWidget>();
    page->resize(1220, 720);
    for (int32_t i = 0; i < 100; ++i) {
      const TCell l = LabelCell(i), e = EditCell(i);
      auto* label = new QLabel(QString::fromStdString(LabelText(i)), page.get());
      label->setGeometry(l.X, l.Y, l.W, l.H);
      auto* edit = new QLineEdit(AnsiToQString(table->FieldByName(ColumnName(i % Columns))->AsString()), page.get());
      edit->setGeometry(e.X, e.Y, e.W, e.H);
    }
    page->show();
    benchmark::DoNotOptimize(page.get());
    State.PauseTiming();
    page.reset();
    table.reset();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond);

// --- User-mode rebuild -------------------------------------------------------

constexpr int32_t MenuGroups = 6, MenuGroupSize = 9, Buttons = 25, Shortcuts = 20;

// The command ids of the window's actions, in list order.
std::vector<int16_t> CommandIds() {
  std::vector<int16_t> ids;
  for (const THldActionDefinition& definition : DataWindowActionDefinitions())
    if (definition.CommandId > 0) ids.push_back(int16_t(definition.CommandId));
  return ids;
}

std::string FilteredForm() {
  const std::vector<int16_t> ids = CommandIds();
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  form.MenuFilter->UseStandard = false;
  form.ToolbarFilter->UseStandard = false;
  form.AccelFilter->UseStandard = false;
  for (int32_t g = 0; g < MenuGroups; ++g) {
    auto sub = std::make_unique<TSubFilterItem>();
    sub->Caption = "Gruppe " + std::to_string(g + 1);
    sub->SubFilter->UseStandard = false;
    for (int32_t i = 0; i < MenuGroupSize; ++i) {
      auto item = std::make_unique<TFilterItem>();
      item->Code = ids[size_t(g * MenuGroupSize + i) % ids.size()];
      sub->SubFilter->Items.push_back(std::move(item));
    }
    form.MenuFilter->Items.push_back(std::move(sub));
  }
  for (int32_t b = 0; b < Buttons; ++b) {
    auto tool = std::make_unique<TToolDef>();
    tool->Code = ids[size_t(b)];
    form.ToolbarFilter->Items.push_back(std::move(tool));
  }
  for (int32_t k = 0; k < Shortcuts; ++k) {
    auto accel = std::make_unique<TAccelDef>();
    accel->Code = ids[size_t(k)];
    accel->Key = uint16_t(0x70 + k % 12);  // F1 to F12
    accel->ShiftFlags = k < 12 ? AccelFlagShift : uint8_t(8);
    form.AccelFilter->Items.push_back(std::move(accel));
  }
  const std::string path = Folder + "/Filter.frm";
  SaveFormFile(form, path);
  return path;
}

void BM_UserModeRebuildWindow(benchmark::State& State) {
  auto window = OpenWindow(FilteredForm());
  for (auto _ : State) window->SetUserMode(2);
  if (window->UserModeMainMenu()->Items()->Count() != MenuGroups ||
      window->UserModeToolBar()->ButtonCount() != Buttons)
    std::abort();
}
BENCHMARK(BM_UserModeRebuildWindow)->Unit(benchmark::kMicrosecond);

void BM_UserModeRebuildPlain(benchmark::State& State) {
  // The same actions, with the window's images.
  auto window = OpenWindow(FilteredForm());
  const std::vector<int16_t> ids = CommandIds();
  std::vector<QAction*> actions;
  for (int16_t id : ids) actions.push_back(window->ActionList()->FindByTag(id)->QtAction());
  QWidget page;
  QMenuBar bar(&page);
  QToolBar tools(&page);
  page.show();
  std::vector<std::unique_ptr<QMenu>> menus;
  const QIcon icon = window->NoUserModeImageList()->Icon(0);
  for (auto _ : State) {
    bar.clear();
    menus.clear();
    tools.clear();
    for (int32_t g = 0; g < MenuGroups; ++g) {
      menus.push_back(std::make_unique<QMenu>(QString("Gruppe %1").arg(g + 1)));
      for (int32_t i = 0; i < MenuGroupSize; ++i)
        menus.back()->addAction(actions[size_t(g * MenuGroupSize + i) % actions.size()]);
      bar.addAction(menus.back()->menuAction());
    }
    for (int32_t b = 0; b < Buttons; ++b) {
      actions[size_t(b)]->setIcon(icon);
      tools.addAction(actions[size_t(b)]);
    }
    for (int32_t k = 0; k < Shortcuts; ++k)
      actions[size_t(k)]->setShortcut(QKeySequence((k < 12 ? Qt::SHIFT : Qt::CTRL) | Qt::Key(Qt::Key_F1 + k % 12)));
  }
}
BENCHMARK(BM_UserModeRebuildPlain)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  InitializeHldControls();
  InstallHldDataRoutines();
  InitializeDataWindows();
  SetScaleFactors(96, 240, 96, 240);
  MakeTable();
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Bank");
  database.SetLocation(Folder);
  database.Open();
  MakeSearchTable();
  TKdbEasyScripting scripting;
  scripting.SetDatabaseName("Bank");
  scripting.SetSearchPaths(Folder);
  scripting.Open();
  RegisterControlClasses(scripting);
  RegisterDataWindowClass(scripting);
  // The do-nothing object's class has the window's member of that name.
  TMemberDefinition next = THldDataWindow::GetMemberDefinition(48);
  scripting.RegisterClass("Leer", "", std::span<const TMemberDefinition>(&next, 1));
  Scripting = &scripting;
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Real time and CPU time: on a busy machine the CPU time is the steadier.
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: next record: window / plain = %.2f (at most 1.5), flat walk / plain = %.2f; "
                "opening: window / plain = %.2f (at most 2); user-mode rebuild: window / plain = %.2f (at most 2); "
                "next record with formulas: window / plain = %.2f (at most 1.5); condition search: window / flat = "
                "%.2f (at most 1.2); member calls: window / plain = %.2f (at most 1.3)\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time", ratio("BM_NextRecordWindow", "BM_NextRecordPlain"),
                ratio("BM_NextRecordFlat", "BM_NextRecordPlain"), ratio("BM_OpenWindow", "BM_OpenPlain"),
                ratio("BM_UserModeRebuildWindow", "BM_UserModeRebuildPlain"),
                ratio("BM_NextRecordFormulasWindow", "BM_NextRecordFormulasPlain"),
                ratio("BM_ConditionSearchWindow", "BM_ConditionSearchFlat"),
                ratio("BM_MemberCallsWindow", "BM_MemberCallsPlain"));
  }
  Scripting = nullptr;
  scripting.Close();
  database.Close();
  FinalizeDataWindows();
  ResetKdbAccess();
  std::system(("rm -rf '" + Folder + "'").c_str());
  return 0;
}
