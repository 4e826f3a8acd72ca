// The form editor over 500 controls (250 labels, 250 edits), on the
// offscreen platform; every pair runs in the same program and its ratio is
// printed at the end.
//
// Designer drag: 500 controls made by the form controls' factory in a
// 1600 x 1400 root held by an active designer, all selected; the mouse
// drags one of them in 20 steps of (+3, +2), snap off, and the root is
// drawn into an image after each step.  Plain: 500 QLabels and QLineEdits
// of the same geometry moved by the same offsets and drawn the same way.
// The drags run back and forth so that the controls stay where they are
// over the iterations.  At most 2.
//
// The editor works on a form of the same 500 controls, the edits bound to
// a table of 20 columns:
// - Opening: the data window made in the edit area, LoadForm, OpenTables,
//   SetDataWindow, shown with the designer active, against the data
//   window opening the same form on the same table (LoadForm, OpenTables,
//   PrepareDataSet, show, AfterOpen).  At most 1.5.
// - Editor drag: the drag above in the editor, all 500 selected, the
//   hosted window drawn after each step, ending with the drop's change
//   (undo copy and model rebuild), against the plain drag.  At most 2.
// - Paste: the 500 elements as clipboard text pasted into the empty form
//   as one change, against the data window making the same 500 elements'
//   controls (CreateFormControls) on the same window.  At most 2.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldEditAreaFrm.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldElementClipboard.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/NamedDefs.h"
#include "language/core/KdbLanguageCore.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/data/Fields.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/designer/ControlDesigner.h"

namespace {

constexpr int RootWidth = 1600, RootHeight = 1400;
constexpr int Pairs = 250, Rows = 50, Steps = 20;
const QPoint Step(3, 2);

struct TCell {
  int X, Y, W, H;
};
TCell LabelCell(int I) { return {10 + (I / Rows) * 300, (I % Rows) * 26 + 4, 100, 16}; }
TCell EditCell(int I) { return {115 + (I / Rows) * 300, (I % Rows) * 26 + 2, 180, 21}; }

// Form units are 1/240 inch; the benchmark runs at 96 pixels per inch.
int16_t Units(int Pixels) { return static_cast<int16_t>(Pixels * 240 / 96); }

template <typename E>
void Place(E& Element, const TCell& C) {
  Element.Left = Units(C.X), Element.Top = Units(C.Y);
  Element.Right = Units(C.X + C.W), Element.Bottom = Units(C.Y + C.H);
}

std::unique_ptr<TPanel> BuildOurs() {
  auto root = std::make_unique<TPanel>(nullptr);
  root->resize(RootWidth, RootHeight);
  for (int i = 0; i < Pairs; ++i) {
    THldLabelElement label;
    label.Name = "L" + std::to_string(i);
    label.Caption = "Beschriftung " + std::to_string(i);
    label.FrameType = 0;
    Place(label, LabelCell(i));
    CreateMaskControl(label, root.get(), root.get(), nullptr);
    THldInputField edit;
    edit.Name = "E" + std::to_string(i);
    Place(edit, EditCell(i));
    CreateMaskControl(edit, root.get(), root.get(), nullptr);
  }
  return root;
}

std::unique_ptr<QWidget> BuildPlain() {
  auto root = std::make_unique<QWidget>();
  root->resize(RootWidth, RootHeight);
  for (int i = 0; i < Pairs; ++i) {
    const TCell l = LabelCell(i), e = EditCell(i);
    auto* label = new QLabel(QString::fromStdString("Beschriftung " + std::to_string(i)), root.get());
    label->setGeometry(l.X, l.Y, l.W, l.H);
    auto* edit = new QLineEdit(root.get());
    edit->setGeometry(e.X, e.Y, e.W, e.H);
  }
  return root;
}

void SendMouse(QWidget* Widget, QEvent::Type Type, QPoint Global) {
  const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(Type, Widget->mapFromGlobal(QPointF(Global)), QPointF(Global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(Widget, &event);
}

// The mouse drags Handle in Steps steps of Step (back with Direction -1),
// Drawn rendered into Image after each step.
void Drag(QWidget* Handle, QWidget& Drawn, QImage& Image, int Direction) {
  const QPoint start = Handle->mapToGlobal(QPoint(10, 10));
  SendMouse(Handle, QEvent::MouseButtonPress, start);
  for (int s = 1; s <= Steps; ++s) {
    SendMouse(Handle, QEvent::MouseMove, start + Step * s * Direction);
    Drawn.render(&Image);
  }
  SendMouse(Handle, QEvent::MouseButtonRelease, start + Step * Steps * Direction);
}

// Times drags of Controls, all selected, by the second of them, Drawn
// rendered after each step.  One drag untimed first, to see that it moved
// every control and that Changed holds.
void TimeDrags(benchmark::State& State, const std::vector<QWidget*>& Controls, QWidget& Drawn,
               const std::function<bool()>& Changed) {
  QWidget* handle = Controls[1];
  QImage image(Drawn.size(), QImage::Format_ARGB32_Premultiplied);
  Drawn.render(&image);
  const QPoint first = Controls.front()->pos(), last = Controls.back()->pos();
  Drag(handle, Drawn, image, 1);
  if (Controls.front()->pos() != first + Step * Steps || Controls.back()->pos() != last + Step * Steps ||
      !Changed()) {
    State.SkipWithError("the drag did not move the controls as one change");
    return;
  }
  Drag(handle, Drawn, image, -1);
  int direction = 1;
  for (auto _ : State) {
    Drag(handle, Drawn, image, direction);
    benchmark::DoNotOptimize(image.constBits());
    direction = -direction;
  }
}

void BM_DesignerDragOurs(benchmark::State& State) {
  auto root = BuildOurs();
  root->show();
  TControlDesigner designer;
  designer.IsDesignable = [](QWidget* W) { return ComponentOf(W) != nullptr; };
  designer.SetRoot(root.get());
  designer.SetFixed(root.get(), true);
  designer.SetActive(true);
  std::vector<QWidget*> controls;
  for (QObject* child : root->children())
    if (ComponentOf(child)) controls.push_back(static_cast<QWidget*>(child));
  for (QWidget* control : controls) designer.AddToSelection(control);
  if (designer.SelectionCount() != 2 * Pairs) {
    State.SkipWithError("the factory did not make every control");
    return;
  }
  TimeDrags(State, controls, *root, [] { return true; });
}
BENCHMARK(BM_DesignerDragOurs)->Unit(benchmark::kMillisecond);

void BM_DesignerDragPlain(benchmark::State& State) {
  auto root = BuildPlain();
  root->show();
  std::vector<QWidget*> controls;
  for (QObject* child : root->children()) controls.push_back(static_cast<QWidget*>(child));
  std::vector<QPoint> starts(controls.size());
  QImage image(RootWidth, RootHeight, QImage::Format_ARGB32_Premultiplied);
  root->render(&image);
  int direction = 1;
  for (auto _ : State) {
    for (size_t i = 0; i < controls.size(); ++i) starts[i] = controls[i]->pos();
    for (int s = 1; s <= Steps; ++s) {
      for (size_t i = 0; i < controls.size(); ++i) controls[i]->move(starts[i] + Step * s * direction);
      root->render(&image);
    }
    benchmark::DoNotOptimize(image.constBits());
    direction = -direction;
  }
}
BENCHMARK(BM_DesignerDragPlain)->Unit(benchmark::kMillisecond);

// --- The form editor ---------------------------------------------------------

constexpr int32_t Columns = 20, Records = 50;

std::string Folder;
TKdbEasyScripting* Scripting = nullptr;
std::string ColumnName(int32_t C) { return C == 0 ? "Nr" : "Spalte" + std::to_string(C); }

// The table "Daten" in a new folder database: Nr and 19 text columns.
void MakeTable() {
  char pattern[] = "/tmp/kdb_fdbench_XXXXXX";
  Folder = mkdtemp(pattern);
  const auto handle = int16_t(KdbOpenSession(Folder.c_str()));
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  if (session == nullptr) std::abort();
  session->CreateDatabase(0, Folder, u"", 0, false);
  session->SetLocation(Folder);
  if (session->OpenDatabase() < 0) std::abort();
  TKdbFieldSpecList fields;
  for (int32_t c = 0; c < Columns; ++c)
    fields.push_back(MakeFieldSpec(0, ColumnName(c), c == 0 ? ctLongInt : ctString, c == 0 ? 0 : 30));
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Nr", true, "Nr"));
  if (session->CreateTable("Daten", "", nullptr, true, &keys, nullptr, nullptr, fields, 0, 5, u"", 0) < 0) std::abort();
  const int32_t table = session->OpenTable("Daten", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session->GetAccessor(table);
  for (int32_t r = 1; r <= Records; ++r) {
    accessor.NewRecord();
    for (int32_t c = 0; c < Columns; ++c)
      accessor.SetFieldAsString(c + 1, c == 0 ? std::to_string(r) : "Wert " + std::to_string(r) + "/" + std::to_string(c),
                                false);
    if (accessor.Post() < 0) std::abort();
  }
  session->CloseRelation(table, false, true);
  KdbCloseSession(handle);
}

// The 500 elements of the benchmark's form, at the cells of the drag.
std::vector<std::unique_ptr<THldMaskElement>> FormElements() {
  std::vector<std::unique_ptr<THldMaskElement>> elements;
  for (int i = 0; i < Pairs; ++i) {
    auto label = std::make_unique<THldLabelElement>();
    label->Name = "L" + std::to_string(i);
    label->Caption = "Beschriftung " + std::to_string(i);
    label->FrameType = 0;
    Place(*label, LabelCell(i));
    elements.push_back(std::move(label));
    auto edit = std::make_unique<THldInputField>();
    edit->Name = "E" + std::to_string(i);
    edit->DataField = ColumnName(i % Columns);
    Place(*edit, EditCell(i));
    elements.push_back(std::move(edit));
  }
  return elements;
}

// A form of one page of the root's size, with the 500 elements or none.
std::string WriteForm(const std::string& Name, bool WithElements) {
  THldMask form;
  auto page = std::make_unique<THldMaskPage>();
  page->Width = Units(RootWidth);
  page->Height = Units(RootHeight);
  if (WithElements)
    for (auto& element : FormElements()) page->AddElement(std::move(element));
  form.AddPage(std::move(page));
  const std::string path = Folder + "/" + Name + ".frm";
  SaveFormFile(form, path);
  return path;
}

std::unique_ptr<KdbDataSet::TKdbTable> NewTable() {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName("Daten");
  return table;
}

// Sets up Window as the shell does before loading a form.
void PrepareWindow(THldDataWindow& Window) {
  Window.ElementName = "Daten";
  Window.WindowKind = 4;
  Window.SetTable(NewTable());
  Window.SetRights(hrAppend | hrEdit | hrDelete);
  Window.SetScripting(Scripting);
}

// The form's editor as the shell opens it: the data window made in design
// state in the edit area, loaded and opened, hosted and shown.
std::unique_ptr<THldFormEditorForm> OpenEditor(const std::string& FormFile) {
  auto editor = std::make_unique<THldFormEditorForm>(nullptr);
  auto* window = new THldDataWindow(nullptr, editor->EditArea()->Canvas());
  PrepareWindow(*window);
  window->LoadForm(FormFile);
  window->OpenTables();
  editor->SetDataWindow(window);
  editor->resize(1000, 800);
  editor->show();
  return editor;
}

// The window's form controls.
int32_t CountControls(THldDataWindow& Window) {
  int32_t count = 0;
  Window.ForEachControl([&](TComponent* Control, bool&) { count += dynamic_cast<IHldMaskControl*>(Control) != nullptr; });
  return count;
}

void FreeDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void BM_EditorOpen(benchmark::State& State) {
  const std::string form = WriteForm("Breit", true);
  for (auto _ : State) {
    auto editor = OpenEditor(form);
    State.PauseTiming();
    if (!editor->Designer()->Active() || CountControls(*editor->DataWindow()) < 2 * Pairs) {
      State.SkipWithError("the editor did not open the form");
      return;
    }
    editor.reset();
    FreeDeferred();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond);

void BM_EditorOpenDataWindow(benchmark::State& State) {
  const std::string form = WriteForm("Breit", true);
  for (auto _ : State) {
    auto window = std::make_unique<THldDataWindow>(nullptr);
    PrepareWindow(*window);
    window->LoadForm(form);
    window->OpenTables();
    window->PrepareDataSet("");
    window->Show();
    window->AfterOpen();
    benchmark::DoNotOptimize(window.get());
    State.PauseTiming();
    window->Close();
    window.reset();
    FreeDeferred();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_EditorOpenDataWindow)->Unit(benchmark::kMillisecond);

void BM_EditorDrag(benchmark::State& State) {
  auto editor = OpenEditor(WriteForm("Breit", true));
  THldDataWindow& window = *editor->DataWindow();
  TControlDesigner& designer = *editor->Designer();
  designer.SnapToGrid = false;
  editor->SelectAll();
  std::vector<QWidget*> controls;
  for (int i = 0; i < designer.SelectionCount(); ++i) controls.push_back(designer.Selection(i));
  if (controls.size() != size_t(2 * Pairs)) {
    State.SkipWithError("select all did not take every control");
    return;
  }
  TimeDrags(State, controls, window, [&] { return editor->IsModified() && editor->HasUndo(); });
}
BENCHMARK(BM_EditorDrag)->Unit(benchmark::kMillisecond);

void BM_EditorPaste(benchmark::State& State) {
  auto editor = OpenEditor(WriteForm("Leer", false));
  std::vector<THldClipboardElement> items;
  for (auto& element : FormElements()) items.push_back({std::move(element), {}});
  const std::string text = WriteElementClipboard(items);
  const int32_t before = CountControls(*editor->DataWindow());
  for (auto _ : State) {
    const std::vector<TComponent*> pasted = editor->PasteElementText(text);
    State.PauseTiming();
    if (pasted.size() != size_t(2 * Pairs) || !editor->HasUndo()) {
      State.SkipWithError("the paste did not make every control");
      return;
    }
    editor->Undo();
    FreeDeferred();
    if (CountControls(*editor->DataWindow()) != before) {
      State.SkipWithError("undo did not take the paste back");
      return;
    }
    State.ResumeTiming();
  }
}
BENCHMARK(BM_EditorPaste)->Unit(benchmark::kMillisecond);

void BM_EditorPasteCreateFormControls(benchmark::State& State) {
  auto editor = OpenEditor(WriteForm("Leer", false));
  THldDataWindow& window = *editor->DataWindow();
  THldMask full, empty;
  LoadFormFile(full, WriteForm("Breit", true));
  empty.CopyFrom(window.FormModel());
  for (auto _ : State) {
    State.PauseTiming();
    window.FormModel().CopyFrom(full);
    State.ResumeTiming();
    window.CreateFormControls();
    State.PauseTiming();
    if (CountControls(window) < 2 * Pairs) {
      State.SkipWithError("the window did not make every control");
      return;
    }
    window.FormModel().CopyFrom(empty);
    window.CreateFormControls();
    FreeDeferred();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_EditorPasteCreateFormControls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<KdbDataSet::TKdbDatabase> database;
  std::unique_ptr<TKdbEasyScripting> scripting;
  return RunQtBenchmarks(
      argc, argv,
      [&] {
        RegisterKdbLanguageCore();
        RegisterKdbAccess();
        RegisterKdbLanguageModules();
        RegisterKdbLanguageHost();
        InitializeHldControls();
        InstallHldDataRoutines();
        InitializeDataWindows();
        SetScaleFactors(96, 240, 96, 240);
        MakeTable();
        database = std::make_unique<KdbDataSet::TKdbDatabase>();
        database->SetDatabaseName("Bank");
        database->SetLocation(Folder);
        database->Open();
        scripting = std::make_unique<TKdbEasyScripting>();
        scripting->SetDatabaseName("Bank");
        scripting->SetSearchPaths(Folder);
        scripting->Open();
        RegisterControlClasses(*scripting);
        RegisterDataWindowClass(*scripting);
        Scripting = scripting.get();
      },
      [&](const KdbBench::TRatioReporter& Reporter) {
        Reporter.PrintRatio("drag under the designer / plain widgets (at most 2)", "BM_DesignerDragOurs",
                            "BM_DesignerDragPlain");
        Reporter.PrintRatio("opening in the editor / data window (at most 1.5)", "BM_EditorOpen",
                            "BM_EditorOpenDataWindow");
        Reporter.PrintRatio("drag in the editor / plain widgets (at most 2)", "BM_EditorDrag", "BM_DesignerDragPlain");
        Reporter.PrintRatio("paste of 500 elements / CreateFormControls (at most 2)", "BM_EditorPaste",
                            "BM_EditorPasteCreateFormControls");
        Scripting = nullptr;
        scripting->Close();
        scripting.reset();
        database->Close();
        database.reset();
        FinalizeDataWindows();
        ResetKdbAccess();
        FinalizeHldControls();
        std::filesystem::remove_all(Folder);
      });
}
