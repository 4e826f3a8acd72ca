// The table window against a plain QTableView over the same table, on the
// offscreen platform.  Prints the ratio and the heap figures at the end.
//
// Page Down: a table of 100,000 records (Nr, Name of 30 characters, Betrag
// with two decimals, Datum) in a table window opened with the standard
// layout and shown, walked with Page Down from the first row to the last,
// each page painted.  The plain side is a QTableView with the grid's
// columns, widths, font and row height over a QAbstractTableModel that
// positions one engine cursor by sequence number.  Ratio: at most 1.2.
// The heap in use before and after the walk is printed with the grid side.
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <memory>
#include <vector>

#include "access/KdbDatabase.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldTableWnd.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "bench/support/BenchGridTable.h"
#include "bench/support/BenchRatioReporter.h"
#include "language/core/KdbLanguageCore.h"

namespace {

using namespace KdbBench;

constexpr int32_t Width = 800, Height = 600;

std::unique_ptr<THldTableWindow> OpenWindow() {
  auto window = std::make_unique<THldTableWindow>(nullptr);
  window->ElementName = "Daten";
  window->WindowKind = 3;
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName("Daten");
  window->SetTable(std::move(table));
  window->SetRights(hrAppend | hrEdit | hrDelete);
  window->OpenTables();
  window->SetUserMode(0);
  window->ApplyConfiguration(nullptr);
  window->PrepareDataSet("");
  window->resize(Width, Height);
  window->Show();
  window->AfterOpen();
  QApplication::processEvents();
  return window;
}

void BM_PageDownTableWindow(benchmark::State& State) {
  std::unique_ptr<THldTableWindow> window = OpenWindow();
  THldGridDBTableView& view = window->Grid()->View();
  const int32_t last = view.model()->rowCount() - 1;
  size_t before = 0, after = 0;
  for (auto _ : State) {
    State.PauseTiming();
    window->Table()->First();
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
  State.counters["heap_before_kb"] = double(before) / 1024;
  State.counters["heap_after_kb"] = double(after) / 1024;
  State.counters["rows_shown"] = view.VisibleRowCount();
}
BENCHMARK(BM_PageDownTableWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageDownPlain(benchmark::State& State) {
  // The window's grid gives the columns, widths, font and row height.
  std::vector<TGridColumn> columns;
  std::vector<std::string> names;
  QFont font;
  int rowHeight = 0;
  QSize size;
  {
    std::unique_ptr<THldTableWindow> window = OpenWindow();
    THldGridDBTableView& grid = window->Grid()->View();
    for (int32_t c = 0; c < grid.ColumnCount(); ++c)
      names.push_back(grid.model()->headerData(c, Qt::Horizontal).toString().toStdString());
    for (int32_t c = 0; c < grid.ColumnCount(); ++c) columns.push_back({names[size_t(c)].c_str(), grid.ColumnWidth(c)});
    font = grid.font();
    rowHeight = grid.verticalHeader()->defaultSectionSize();
    size = grid.size();
  }
  PagePlainView(State, columns, font, rowHeight, size);
}
BENCHMARK(BM_PageDownPlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TGridBenchStart start(false);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratio = [&](const char* A, const char* B) {
    return reporter.CpuTimes.count(A) && reporter.CpuTimes.count(B) ? reporter.CpuTimes.at(A) / reporter.CpuTimes.at(B)
                                                                    : 0.0;
  };
  std::printf("CPU time: Page Down: table window / plain view = %.2f (at most 1.2)\n",
              ratio("BM_PageDownTableWindow", "BM_PageDownPlain"));
  return 0;
}
