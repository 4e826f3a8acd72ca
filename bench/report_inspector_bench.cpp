// The report designer's selection shown in the object inspector, on the
// offscreen platform: 100 text views selected at once, their wrappers made
// anew and given to the inspector at once; and the wrappers alone.  Selecting
// and showing should stay at or below 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportWrappers.h"
#include "app/forms/HldInspectorHost.h"
#include "bench/support/BenchQtMain.h"
#include "platform/ui/designer/Inspector.h"

namespace {

constexpr int Views = 100;

// A page of 100 text views, 10 by 10, in a designer.
struct TBenchDesigner {
  TBenchDesigner() : designer(nullptr) {
    TRpPage* page = report.AddPage();
    for (int i = 0; i < Views; ++i) {
      auto* view = page->Add<TRpTextView>();
      view->Name = "Text" + std::to_string(i + 1);
      view->Left = 36 + (i % 10) * 68;
      view->Top = 36 + (i / 10) * 20;
      view->Width = 66;
      view->Height = 18;
      view->SetMemoText("[Nr]");
    }
    designer.SetReport(&report);
    ConnectInspectorHost(inspector);
  }
  // Shows the designer's wrappers in the inspector, all at once.
  void ShowInInspector() {
    designer.OnSelectionShown = [this] {
      std::vector<TObject*> wrappers;
      for (int32_t i = 0; i < designer.InspectableCount(); ++i) wrappers.push_back(designer.Inspectable(i));
      inspector.SetInstances(wrappers);
    };
  }
  TRpReport report;
  TcvReportDesigner designer;
  TInspector inspector;
};

void BM_SelectHundredViewsIntoTheInspector(benchmark::State& State) {
  TBenchDesigner bench;
  bench.ShowInInspector();
  for (auto _ : State) {
    bench.designer.SelectAll();
    if (bench.inspector.InstanceCount() != Views) State.SkipWithError("not every view shown");
  }
}

void BM_SelectHundredViewsWrappersOnly(benchmark::State& State) {
  TBenchDesigner bench;
  for (auto _ : State) {
    bench.designer.SelectAll();
    benchmark::DoNotOptimize(bench.designer.InspectableCount());
  }
}

BENCHMARK(BM_SelectHundredViewsIntoTheInspector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectHundredViewsWrappersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
