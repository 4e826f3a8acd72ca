// The data grid against a plain QTableView over the same table, on the
// offscreen platform.  Prints the ratios and the memory figures at the end.
//
// Page Down: a table of 100,000 records (Nr, Name of 30 characters, Betrag
// with two decimals, Datum, Eilig) in an 800 x 600 grid made by the factory
// from a sub-form element, walked with Page Down from the first row to the
// last, each page painted.  The plain side is a QTableView of the same size,
// columns, widths and font over a QAbstractTableModel that positions one
// engine cursor by sequence number once per row and reads the field texts
// through the cursor's accessor.  Ratio: at most 1.2.
//
// Memory: the dataset's record buffers after the walk (the visible rows and
// one), and the heap in use before and after it (within 1 MB).
//
// Walk: Page Downs with jumps to both ends, three times; the heap after
// each walk (the second and third within 1 MB of the first).
//
// Marks: SelectMarkedRecords with 10,000 of the records marked, against
// walking the same marks with KdbNextMarked alone.  Ratio: at most 2.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "bench/support/BenchGridTable.h"
#include "bench/support/BenchRatioReporter.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/NamedDefs.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/UiStrings.h"

namespace {

constexpr int32_t Marks = 10000;
constexpr int32_t Width = 800, Height = 600;

constexpr KdbBench::TGridColumn Columns[] = {{"Nr", 60}, {"Name", 240}, {"Betrag", 100}, {"Datum", 90}, {"Eilig", 50}};
constexpr int32_t ColumnCount = 5;

using namespace KdbBench;

std::unique_ptr<KdbDataSet::TKdbTable> NewTable() { return NewGridTable(); }

// The grid's element: a title and an edit control per column.
std::unique_ptr<THldConnectionField> GridElement() {
  auto element = std::make_unique<THldConnectionField>();
  element->Name = "Daten";
  element->Right = int16_t(Width * 5 / 2);
  element->Bottom = int16_t(Height * 5 / 2);
  element->SubForm = std::make_unique<THldMask>();
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  for (const KdbBench::TGridColumn& column : Columns) {
    auto title = std::make_unique<THldLabelElement>();
    title->Caption = column.Name;
    title->Right = int16_t(column.Width * 5 / 2);
    title->Bottom = 50;
    std::unique_ptr<THldMaskField> edit;
    const std::string name = column.Name;
    if (name == "Datum") {
      edit = std::make_unique<THldDateTimePickerField>();
    } else if (name == "Eilig") {
      edit = std::make_unique<THldYesNoField>();
    } else {
      auto input = std::make_unique<THldInputField>();
      if (name == "Betrag") {
        input->LineCount = 2;
        input->Alignment = 2;
        title->Alignment = 2;
      }
      edit = std::move(input);
    }
    edit->DataField = column.Name;
    element->SubForm->GetPage(0)->AddElement(std::move(title));
    element->SubForm->GetPage(1)->AddElement(std::move(edit));
  }
  return element;
}

struct TGridSide {
  std::unique_ptr<KdbDataSet::TKdbTable> Table = NewTable();
  TDataSource Source;
  std::unique_ptr<THldDataGrid> Grid;

  TGridSide() {
    Grid.reset(dynamic_cast<THldDataGrid*>(CreateMaskControl(*GridElement(), nullptr, nullptr, nullptr)));
    if (Grid == nullptr) std::abort();
    Grid->resize(Width, Height);
    Source.SetDataSet(Table.get());
    Grid->SetDataSource(&Source);
    Grid->RealizeColumns();
    Grid->show();
    QApplication::processEvents();
  }
  ~TGridSide() {
    Grid.reset();
    Source.SetDataSet(nullptr);
  }
};

// --- Page Down ---------------------------------------------------------------

void BM_PageDownGrid(benchmark::State& State) {
  TGridSide side;
  THldGridDBTableView& view = side.Grid->View();
  const int32_t last = view.model()->rowCount() - 1;
  size_t before = 0, after = 0;
  for (auto _ : State) {
    State.PauseTiming();
    side.Table->First();
    view.viewport()->repaint();
    before = HeapInUse();
    State.ResumeTiming();
    while (view.FocusedRow() < last) {
      PageDown(view);
      view.viewport()->repaint();
    }
    State.PauseTiming();
    after = HeapInUse();
    State.ResumeTiming();
  }
  State.counters["buffers"] = side.Table->BufferCount();
  State.counters["rows_shown"] = view.VisibleRowCount();
  State.counters["heap_before_kb"] = double(before) / 1024;
  State.counters["heap_after_kb"] = double(after) / 1024;
}
BENCHMARK(BM_PageDownGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

// The walk of a user through the table: 400 Page Downs, Ctrl+End,
// Ctrl+Home and 50 Page Downs, each page painted; walked three times, the
// heap in use after each walk.  The grid keeps only the rows shown: the
// heap after the second and third walks stays within 1 MB of the first.
void BM_PageWalkHeap(benchmark::State& State) {
  TGridSide side;
  THldGridDBTableView& view = side.Grid->View();
  auto key = [&view](Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(&view, &press);
    // As the event loop does between two keys: the posted events (left
    // alone they pile up in Qt's queue, a few KB a page), then the closed
    // cell editors.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view.viewport()->repaint();
  };
  size_t heap[3] = {};
  for (auto _ : State) {
    side.Table->First();
    for (size_t& after : heap) {
      for (int32_t i = 0; i < 400; ++i) key(Qt::Key_PageDown, Qt::NoModifier);
      key(Qt::Key_End, Qt::ControlModifier);
      key(Qt::Key_Home, Qt::ControlModifier);
      for (int32_t i = 0; i < 50; ++i) key(Qt::Key_PageDown, Qt::NoModifier);
      after = HeapInUse();
    }
  }
  State.counters["heap_walk1_kb"] = double(heap[0]) / 1024;
  State.counters["heap_walk2_kb"] = double(heap[1]) / 1024;
  State.counters["heap_walk3_kb"] = double(heap[2]) / 1024;
}
BENCHMARK(BM_PageWalkHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageDownPlain(benchmark::State& State) {
  // The grid gives the font and the row height.
  QFont font;
  int rowHeight = 0;
  {
    TGridSide side;
    font = side.Grid->View().font();
    rowHeight = side.Grid->View().verticalHeader()->defaultSectionSize();
  }
  PagePlainView(State, std::span<const TGridColumn>(Columns, ColumnCount), font, rowHeight, QSize(Width, Height));
}
BENCHMARK(BM_PageDownPlain)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Marks -------------------------------------------------------------------

void MarkEveryTenth(KdbDataSet::TKdbTable& Table) {
  std::vector<int32_t> numbers;
  const int32_t records = KdbBench::GridRecordCount();
  for (int32_t n = 1; n <= records && int32_t(numbers.size()) < Marks; n += std::max(records / Marks, 1))
    numbers.push_back(n);
  if (KdbMarkRecords(Table.Cursor(), numbers.data(), int32_t(numbers.size())) < 0) std::abort();
}

void BM_SelectMarkedGrid(benchmark::State& State) {
  TGridSide side;
  MarkEveryTenth(*side.Table);
  for (auto _ : State) side.Grid->SelectMarkedRecords();
  if (side.Grid->View().SelectedRecords().size() != size_t(Marks)) std::abort();
}
BENCHMARK(BM_SelectMarkedGrid)->Unit(benchmark::kMillisecond);

void BM_SelectMarkedWalk(benchmark::State& State) {
  auto table = NewTable();
  MarkEveryTenth(*table);
  const TKdbCursorHandle cursor = table->Cursor();
  for (auto _ : State) {
    int32_t count = 0;
    for (TKdbResult found = KdbNextMarked(cursor, 1, 1); found == 1; found = KdbNextMarked(cursor, 1, 0)) {
      benchmark::DoNotOptimize(KdbGetRecordNumber(cursor));
      ++count;
    }
    if (count != Marks) std::abort();
  }
}
BENCHMARK(BM_SelectMarkedWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TGridBenchStart start(true);
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // CPU time: on a busy machine the steadier of the two.
  auto ratio = [&](const char* A, const char* B) {
    return reporter.CpuTimes.count(A) && reporter.CpuTimes.count(B) ? reporter.CpuTimes.at(A) / reporter.CpuTimes.at(B)
                                                                    : 0.0;
  };
  std::printf("CPU time: Page Down: grid / plain view = %.2f (at most 1.2); "
              "marks: SelectMarkedRecords / KdbNextMarked walk = %.2f (at most 2)\n",
              ratio("BM_PageDownGrid", "BM_PageDownPlain"), ratio("BM_SelectMarkedGrid", "BM_SelectMarkedWalk"));
  return 0;
}
