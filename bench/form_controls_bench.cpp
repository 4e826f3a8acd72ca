// Building and drawing a page of form controls against plain Qt widgets,
// on the offscreen platform.
//
// The page is read from a form file: 250 labels, 250 edits and a page
// control of two pages on a 1600 x 4000 pixel page, four columns of label
// and edit.  Our side builds every control through the factory and
// ReadProperties; the plain side creates as many QLabels and QLineEdits
// (and a QTabWidget of two pages) with the same geometry and texts.  The
// building may take at most 3 times, the drawing 1.5 times as long as the
// plain side's.
//
// The input page: 50 controls of each input kind (date-time picker, check
// box, combo box, radio group, lookup edit, relation edit) read from a form
// file against QDateTimeEdit, QCheckBox, QComboBox, a QGroupBox of three
// QRadioButtons, a QLineEdit with a QToolButton and a QPlainTextEdit of the
// same geometry and texts: building at most 3 times, drawing at most 1.5
// times the plain side.  The record moves: 10 controls of each kind bound
// to a table of 1,000 records, First to Last with a drawing after each
// move, against the same plain widgets set from the field texts, at most
// 1.5 times.  The factory makes every control, choosing its class by the
// element; the program stops when a class of the six kinds is missing, so
// that both sides always hold all six.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchScratchDatabase.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/NamedDefs.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Controls.h"

namespace {

constexpr int32_t Rows = 125;
constexpr int32_t RowHeight = 32;  // pixels: 125 rows fill 4000
constexpr int32_t PageWidth = 1600, PageHeight = 4000;

// Form units are 1/240 inch; the benchmark runs at 96 pixels per inch.
int16_t Units(int32_t Pixels) { return static_cast<int16_t>(Pixels * 240 / 96); }

struct TCell {
  int32_t X, Y, W, H;
};
TCell LabelCell(int32_t I) { return {10 + (I / Rows) * 800, (I % Rows) * RowHeight + 4, 180, 16}; }
TCell EditCell(int32_t I) { return {200 + (I / Rows) * 800, (I % Rows) * RowHeight + 2, 300, 21}; }
const TCell PageControlCell{520, 20, 260, 200};

std::string Caption(int32_t I) { return "Beschriftung " + std::to_string(I); }

// The form file of the page.
std::string PageFormFile() {
  THldMask form;
  auto page = std::make_unique<THldMaskPage>();
  page->Width = Units(PageWidth);
  page->Height = Units(PageHeight);
  auto place = [](THldMaskElement& E, const TCell& C) {
    E.Left = Units(C.X), E.Top = Units(C.Y), E.Right = Units(C.X + C.W), E.Bottom = Units(C.Y + C.H);
  };
  for (int32_t i = 0; i < 250; ++i) {
    auto label = std::make_unique<THldLabelElement>();
    label->Name = "L" + std::to_string(i);
    label->Caption = Caption(i);
    label->FrameType = 0;
    place(*label, LabelCell(i));
    page->AddElement(std::move(label));
    auto edit = std::make_unique<THldInputField>();
    edit->Name = "E" + std::to_string(i);
    place(*edit, EditCell(i));
    page->AddElement(std::move(edit));
  }
  auto pages = std::make_unique<THldPageControlElement>();
  pages->Name = "Reiter";
  place(*pages, PageControlCell);
  for (const char* caption : {"Erste", "Zweite"}) {
    auto inner = std::make_unique<THldMaskPage>();
    inner->Caption = caption;
    pages->Pages.push_back(std::move(inner));
  }
  page->AddElement(std::move(pages));
  form.AddPage(std::move(page));
  return SaveFormToBytes(form, "/b/");
}

const std::string& FormFile() {
  static const std::string File = PageFormFile();
  return File;
}

// Our page: the form file read, every element made by the factory into a
// panel.  Elements whose class is not registered are left out.
std::unique_ptr<TPanel> BuildOurs() {
  THldMask form;
  const std::string& file = FormFile();
  LoadFormFromBytes(form, {reinterpret_cast<const uint8_t*>(file.data()), file.size()}, "/b/Form.frm", "/b/");
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->resize(PageWidth, PageHeight);
  THldMaskPage* page = form.GetPage(0);
  for (int32_t i = 0; i < page->GetElementCount(); ++i) {
    THldMaskElement* element = page->GetElement(i);
    if (element->ElementType == -3 && !IsMaskControlClassRegistered("THldLabel")) continue;
    if (element->ElementType == -16 && !IsMaskControlClassRegistered("THldPageControl")) continue;
    CreateMaskControl(*element, panel.get(), panel.get(), nullptr);
  }
  return panel;
}

std::unique_ptr<QWidget> BuildPlain() {
  auto page = std::make_unique<QWidget>();
  page->resize(PageWidth, PageHeight);
  for (int32_t i = 0; i < 250; ++i) {
    TCell l = LabelCell(i), e = EditCell(i);
    auto* label = new QLabel(QString::fromStdString(Caption(i)), page.get());
    label->setGeometry(l.X, l.Y, l.W, l.H);
    auto* edit = new QLineEdit(page.get());
    edit->setGeometry(e.X, e.Y, e.W, e.H);
  }
  auto* tabs = new QTabWidget(page.get());
  tabs->addTab(new QWidget, "Erste");
  tabs->addTab(new QWidget, "Zweite");
  tabs->setGeometry(PageControlCell.X, PageControlCell.Y, PageControlCell.W, PageControlCell.H);
  return page;
}

// Times Build; the page is freed outside the timing.
template <typename TBuild>
void TimeBuild(benchmark::State& State, TBuild Build) {
  for (auto _ : State) {
    auto page = Build();
    benchmark::DoNotOptimize(page.get());
    State.PauseTiming();
    page.reset();
    State.ResumeTiming();
  }
}

// Times drawing the page Build makes, shown, into a page-sized image.
template <typename TBuild>
void TimeRender(benchmark::State& State, TBuild Build) {
  auto page = Build();
  page->show();
  QImage image(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
  // Once untimed: the image's memory is touched and the widgets laid out.
  page->render(&image);
  for (auto _ : State) {
    page->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_BuildOurs(benchmark::State& State) { TimeBuild(State, BuildOurs); }
BENCHMARK(BM_BuildOurs)->Unit(benchmark::kMillisecond);

void BM_BuildPlain(benchmark::State& State) { TimeBuild(State, BuildPlain); }
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond);

void BM_RenderOurs(benchmark::State& State) { TimeRender(State, BuildOurs); }
BENCHMARK(BM_RenderOurs)->Unit(benchmark::kMillisecond);

void BM_RenderPlain(benchmark::State& State) { TimeRender(State, BuildPlain); }
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The input controls

enum TInputKind { ikPicker, ikCheckBox, ikComboBox, ikRadioGroup, ikLookup, ikRelation, ikKinds };
const char* const KindClasses[ikKinds] = {"THldDateTimePicker", "THldCheckBox",          "THldComboBox",
                                          "THldRadioGroup",     "THldDBLookupTableEdit", "THldDBRelationEdit"};
const char* const BoundKindClasses[ikKinds] = {"THldDBDateTimePicker", "THldDBCheckBox",        "THldDBComboBox",
                                               "THldDBRadioGroup",     "THldDBLookupTableEdit", "THldDBRelationEdit"};
// The column each kind is bound to in the record moves.
const char* const KindFields[ikKinds] = {"Erfasst", "Eilig", "Status", "Status", "Kunde", "Empfaenger"};
const char* const States[] = {"offen", "geliefert", "bezahlt"};

// Cell I of kind K: a column per kind, the rows 80 pixels apart.
TCell InputCell(int32_t Kind, int32_t I) {
  const int32_t heights[ikKinds] = {21, 21, 21, 70, 21, 60};
  return {10 + Kind * 265, 4 + I * 80, 250, heights[Kind]};
}

std::string InputText(int32_t I) { return "Eintrag " + std::to_string(I); }

// The element of kind Kind at cell I, bound to its column when Bound.
std::unique_ptr<THldMaskElement> InputElement(int32_t Kind, int32_t I, bool Bound) {
  std::unique_ptr<THldInputField> element;
  switch (Kind) {
    case ikPicker: element = std::make_unique<THldDateTimePickerField>(); break;
    case ikCheckBox: {
      auto box = std::make_unique<THldYesNoField>();
      box->Caption = InputText(I);
      element = std::move(box);
      break;
    }
    case ikComboBox:
    case ikRadioGroup: {
      auto choice = std::make_unique<THldSelectionField>();
      choice->Style = Kind == ikComboBox ? 5 : 4;
      choice->Values = {"offen", "geliefert", "bezahlt"};
      choice->ValueList = "offen\r\ngeliefert\r\nbezahlt";
      element = std::move(choice);
      break;
    }
    case ikLookup: element = std::make_unique<THldLinkField>(); break;
    default: element = std::make_unique<THldRelationField>(); element->LineCount = 3; break;
  }
  element->Name = "K" + std::to_string(Kind) + "_" + std::to_string(I);
  if (Bound) element->DataField = KindFields[Kind];
  const TCell c = InputCell(Kind, I);
  element->Left = Units(c.X), element->Top = Units(c.Y), element->Right = Units(c.X + c.W);
  element->Bottom = Units(c.Y + c.H);
  return element;
}

// The form file of the input page: 50 of each kind.
const std::string& InputFormFile() {
  static const std::string File = [] {
    THldMask form;
    auto page = std::make_unique<THldMaskPage>();
    page->Width = Units(PageWidth);
    page->Height = Units(PageHeight);
    for (int32_t kind = 0; kind < ikKinds; ++kind)
      for (int32_t i = 0; i < 50; ++i) page->AddElement(InputElement(kind, i, false));
    form.AddPage(std::move(page));
    return SaveFormToBytes(form, "/b/");
  }();
  return File;
}

std::unique_ptr<TPanel> BuildInputsOurs() {
  THldMask form;
  const std::string& file = InputFormFile();
  LoadFormFromBytes(form, {reinterpret_cast<const uint8_t*>(file.data()), file.size()}, "/b/Form.frm", "/b/");
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->resize(PageWidth, PageHeight);
  THldMaskPage* page = form.GetPage(0);
  for (int32_t i = 0; i < page->GetElementCount(); ++i) CreateMaskControl(*page->GetElement(i), panel.get(), panel.get(), nullptr);
  return panel;
}

// The plain widgets of the kinds at their cells, Count of each; Widgets
// gets them by kind.
struct TPlainInputs {
  std::unique_ptr<QWidget> Page;
  std::vector<QDateTimeEdit*> Pickers;
  std::vector<QCheckBox*> Boxes;
  std::vector<QComboBox*> Combos;
  std::vector<std::vector<QRadioButton*>> Radios;
  std::vector<QLineEdit*> Lookups;
  std::vector<QPlainTextEdit*> Relations;
};

TPlainInputs MakePlainInputs(int32_t Count) {
  TPlainInputs plain;
  plain.Page = std::make_unique<QWidget>();
  plain.Page->resize(PageWidth, PageHeight);
  QWidget* page = plain.Page.get();
  for (int32_t kind = 0; kind < ikKinds; ++kind) {
    for (int32_t i = 0; i < Count; ++i) {
      const TCell c = InputCell(kind, i);
      const QRect r(c.X, c.Y, c.W, c.H);
      switch (kind) {
        case ikPicker:
          plain.Pickers.push_back(new QDateTimeEdit(page));
          plain.Pickers.back()->setCalendarPopup(true);
          plain.Pickers.back()->setGeometry(r);
          break;
        case ikCheckBox:
          plain.Boxes.push_back(new QCheckBox(QString::fromStdString(InputText(i)), page));
          plain.Boxes.back()->setGeometry(r);
          break;
        case ikComboBox:
          plain.Combos.push_back(new QComboBox(page));
          for (const char* state : States) plain.Combos.back()->addItem(state);
          plain.Combos.back()->setGeometry(r);
          break;
        case ikRadioGroup: {
          auto* group = new QGroupBox(page);
          group->setGeometry(r);
          plain.Radios.emplace_back();
          for (int32_t b = 0; b < 3; ++b) {
            plain.Radios.back().push_back(new QRadioButton(States[b], group));
            plain.Radios.back().back()->setGeometry(8 + b * 80, 20, 78, 20);
          }
          break;
        }
        case ikLookup: {
          plain.Lookups.push_back(new QLineEdit(page));
          plain.Lookups.back()->setGeometry(r);
          auto* button = new QToolButton(plain.Lookups.back());
          button->setText("...");
          button->setGeometry(c.W - c.H, 0, c.H, c.H);
          break;
        }
        default:
          plain.Relations.push_back(new QPlainTextEdit(page));
          plain.Relations.back()->setGeometry(r);
          break;
      }
    }
  }
  return plain;
}

std::unique_ptr<QWidget> BuildInputsPlain() { return std::move(MakePlainInputs(50).Page); }

void BM_InputPageBuildOurs(benchmark::State& State) { TimeBuild(State, BuildInputsOurs); }
BENCHMARK(BM_InputPageBuildOurs)->Unit(benchmark::kMillisecond);

void BM_InputPageBuildPlain(benchmark::State& State) { TimeBuild(State, BuildInputsPlain); }
BENCHMARK(BM_InputPageBuildPlain)->Unit(benchmark::kMillisecond);

void BM_InputPageRenderOurs(benchmark::State& State) { TimeRender(State, BuildInputsOurs); }
BENCHMARK(BM_InputPageRenderOurs)->Unit(benchmark::kMillisecond);

void BM_InputPageRenderPlain(benchmark::State& State) { TimeRender(State, BuildInputsPlain); }
BENCHMARK(BM_InputPageRenderPlain)->Unit(benchmark::kMillisecond);

// --- Record moves over a table of 1,000 orders --------------------------------

constexpr int32_t Orders = 1000;
constexpr int32_t MoveRows = 10;
std::string Folder;

// Kunde (five customers, shown by name) and Auftrag with a time stamp, a
// flag, a status, the link to a customer and an empty relation to them.
void MakeOrderTables() {
  const int16_t handle = KdbBench::OpenScratchDatabase("/tmp/kdb_fcbench_XXXXXX", Folder);
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  auto fill = [&](const char* Table, const TKdbFieldSpecList& Fields, int32_t Count,
                  const std::function<std::string(int32_t, int32_t)>& Text) {
    if (session->CreateTable(Table, "", nullptr, true, nullptr, nullptr, nullptr, Fields, 0, 5, u"", 0) < 0) std::abort();
    const int32_t table = session->OpenTable(Table, u"", KdbOpenEverything, false, false, false);
    TKdbAccessor& accessor = *session->GetAccessor(table);
    for (int32_t r = 1; r <= Count; ++r) {
      accessor.NewRecord();
      for (int32_t c = 0; c < int32_t(Fields.size()); ++c)
        if (const std::string text = Text(r, c); !text.empty()) accessor.SetFieldAsString(c + 1, text, false);
      if (accessor.Post() < 0) std::abort();
    }
    session->CloseRelation(table, false, true);
  };
  fill("Kunde", {MakeFieldSpec(0, "Id", ctRecordId, 1, 0, "$Name"), MakeFieldSpec(0, "Name", ctString, 30)}, 5,
       [](int32_t R, int32_t C) { return C == 1 ? "Kunde " + std::to_string(R) : std::string(); });
  fill("Auftrag",
       {MakeFieldSpec(0, "Id", ctRecordId, 1), MakeFieldSpec(0, "Nr", ctLongInt, 0),
        MakeFieldSpec(0, "Erfasst", ctTimeStamp, 0), MakeFieldSpec(0, "Eilig", ctBoolean, 0),
        MakeFieldSpec(0, "Status", ctEnum, 0, 0, "offen,geliefert,bezahlt"),
        MakeFieldSpec(0, "Kunde", ctLink, 0, 0, "Kunde"), MakeFieldSpec(0, "Empfaenger", ctRelation, 0, 0, "Kunde")},
       Orders, [](int32_t R, int32_t C) -> std::string {
         switch (C) {
           case 1: return std::to_string(R);
           case 2: return std::to_string(1 + R % 28) + ".03.2025 1" + std::to_string(R % 10) + ":30:00";
           case 3: return R % 3 == 0 ? "True" : "False";
           case 4: return States[R % 3];
           case 5: return std::to_string(1 + R % 5);
           default: return "";
         }
       });
  KdbCloseSession(handle);
}

std::unique_ptr<KdbDataSet::TKdbTable> OpenOrders() {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName("Auftrag");
  table->Open();
  return table;
}

// First to Last one record at a time, Page drawn after each move.
template <typename TShow>
void TimeMoves(benchmark::State& State, KdbDataSet::TKdbTable& Table, QWidget& Page, TShow Show) {
  Page.resize(PageWidth, InputCell(0, MoveRows).Y);
  Page.show();
  QImage image(Page.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    for (Table.First();; Table.Next()) {
      Show();
      Page.render(&image);
      if (Table.Eof()) break;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_RecordMovesOurs(benchmark::State& State) {
  auto table = OpenOrders();
  TDataSource source;
  source.SetDataSet(table.get());
  auto panel = std::make_unique<TPanel>(nullptr);
  for (int32_t kind = 0; kind < ikKinds; ++kind)
    for (int32_t i = 0; i < MoveRows; ++i)
      CreateMaskControl(*InputElement(kind, i, true), panel.get(), panel.get(), &source);
  TimeMoves(State, *table, *panel, [] {});
  panel.reset();
  source.SetDataSet(nullptr);
}
BENCHMARK(BM_RecordMovesOurs)->Unit(benchmark::kMillisecond);

void BM_RecordMovesPlain(benchmark::State& State) {
  auto table = OpenOrders();
  TPlainInputs plain = MakePlainInputs(MoveRows);
  TField* fields[ikKinds];
  for (int32_t kind = 0; kind < ikKinds; ++kind) fields[kind] = table->FieldByName(KindFields[kind]);
  const auto text = [&](int32_t Kind) { return QString::fromStdString(AnsiToUtf8(fields[Kind]->AsString())); };
  TimeMoves(State, *table, *plain.Page, [&] {
    const QDateTime stamp = QDateTime::fromString(text(ikPicker), "dd.MM.yyyy HH:mm:ss");
    for (QDateTimeEdit* picker : plain.Pickers) picker->setDateTime(stamp);
    const bool checked = fields[ikCheckBox]->AsBoolean();
    for (QCheckBox* box : plain.Boxes) box->setChecked(checked);
    const QString state = text(ikComboBox);
    for (QComboBox* combo : plain.Combos) combo->setCurrentText(state);
    for (auto& buttons : plain.Radios)
      for (QRadioButton* button : buttons) button->setChecked(button->text() == state);
    const QString customer = text(ikLookup);
    for (QLineEdit* lookup : plain.Lookups) lookup->setText(customer);
    const QString receivers = text(ikRelation).replace('/', '\n');
    for (QPlainTextEdit* relation : plain.Relations) relation->setPlainText(receivers);
  });
}
BENCHMARK(BM_RecordMovesPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  InitializeHldControls();
  SetScaleFactors(96, 240, 96, 240);
  for (int32_t kind = 0; kind < ikKinds; ++kind)
    for (const char* name : {KindClasses[kind], BoundKindClasses[kind]})
      if (!IsMaskControlClassRegistered(name)) {
        std::fprintf(stderr, "form_controls_bench: the control class %s is not registered\n", name);
        return 1;
      }
  MakeOrderTables();
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Bank");
  database.SetLocation(Folder);
  database.Open();
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: page build ours / plain = %.2f (at most 3), drawing = %.2f (at most 1.5); input page build = "
                "%.2f (at most 3), drawing = %.2f (at most 1.5); record moves = %.2f (at most 1.5)\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time", ratio("BM_BuildOurs", "BM_BuildPlain"),
                ratio("BM_RenderOurs", "BM_RenderPlain"), ratio("BM_InputPageBuildOurs", "BM_InputPageBuildPlain"),
                ratio("BM_InputPageRenderOurs", "BM_InputPageRenderPlain"),
                ratio("BM_RecordMovesOurs", "BM_RecordMovesPlain"));
  }
  database.Close();
  FinalizeHldControls();
  ResetKdbAccess();
  std::system(("rm -rf '" + Folder + "'").c_str());
  return 0;
}
