// The main window's element windows: registering, showing and activating
// 50 windows with tool and status bars, against as many plain widgets with
// the same bars in a plain QMdiArea (at most 2x).  And the configuration
// file: writing and reading 1,000 records against 100 (at most 12x).
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/forms/HldStandardForm.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldUIConfiguration.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "bench/support/BenchQtMain.h"

namespace {

// Times two window systems doing the same work, and the growth of a configuration's round trip
// through bytes. Both window benchmarks share WindowCount and run alike: a main window shown once
// outside the loop, then per iteration 50 children made, shown and activated, with their closing
// kept off the clock. The configuration benchmark needs no window and writes to a string in
// memory, not to disk. main points the XDG folders at a scratch folder before handing over to the
// benchmark runner.
constexpr int WindowCount = 50;

// An element window with a tool bar of one button and a status bar of one
// panel, as the plain side has.
class TBenchElementWindow : public THldStandardForm {
public:
  // Both bars are made with this window as their owner; the raw pointers below only refer to them,
  // and no destructor here deletes them.
  explicit TBenchElementWindow(TComponent* AOwner) : THldStandardForm(AOwner) {
    Bar = new TToolBar(this);
    auto* action = new TAction(this);
    action->SetCaption("Test");
    Bar->AddButton(action);
    Status = new TStatusBar(this);
    Status->AddPanel(80);
    resize(300, 200);
  }
  QWidget* GetStatusBar() override { return Status; }
  QWidget* GetToolBar() override { return Bar; }

  TToolBar* Bar;
  TStatusBar* Status;
};

// processEvents alone does not carry out deleteLater requests, so these are sent explicitly first;
// otherwise closed windows could pile up from one iteration to the next.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void BM_ShellWindows(benchmark::State& State) {
  THldFrame frame(nullptr);
  frame.CommandLine.clear();
  SetMainForm(&frame);
  frame.SetWindowState(TWindowState::wsNormal);
  // The same 1000 x 700 as the plain side, so that both lay out their children in windows of equal
  // size.
  frame.SetBounds(0, 0, 1000, 700);
  frame.Show();
  for (auto _ : State) {
    for (int i = 0; i < WindowCount; ++i) {
      auto* window = new TBenchElementWindow(nullptr);
      // Names run from Kunde.F0 to Kunde.F49, distinct within an iteration and used again in the
      // next, after the earlier windows were closed.
      window->ElementName = "Kunde.F" + std::to_string(i);
      window->WindowKind = wkModule;
      window->SetCaption(window->ElementName);
      frame.ShowElementWindow(window);
    }
    for (THldStandardForm* window : frame.ElementWindows()) frame.ActivateWindow(window);
    State.PauseTiming();
    frame.CloseAllWindows();
    Settle();
    State.ResumeTiming();
  }
  // The frame is a local, so it is withdrawn as main form before its destructor runs.
  SetMainForm(nullptr);
}
BENCHMARK(BM_ShellWindows)->Unit(benchmark::kMillisecond);

void BM_PlainMdiWindows(benchmark::State& State) {
  QMainWindow main;
  auto* area = new QMdiArea(&main);
  main.setCentralWidget(area);
  main.resize(1000, 700);
  main.show();
  for (auto _ : State) {
    for (int i = 0; i < WindowCount; ++i) {
      auto* widget = new QWidget;
      auto* layout = new QVBoxLayout(widget);
      auto* bar = new QToolBar(widget);
      bar->addAction("Test");
      layout->addWidget(bar);
      auto* status = new QStatusBar(widget);
      status->showMessage("Fenster");
      layout->addWidget(status);
      widget->setWindowTitle(QString("Kunde.F%1").arg(i));
      area->addSubWindow(widget)->show();
    }
    for (QMdiSubWindow* window : area->subWindowList()) area->setActiveSubWindow(window);
    State.PauseTiming();
    area->closeAllSubWindows();
    // subWindowList returns a list of its own, so deleting during the walk is sound. Deleting a
    // window also drops a deferred delete still posted for it.
    for (QMdiSubWindow* window : area->subWindowList()) delete window;
    Settle();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_PlainMdiWindows)->Unit(benchmark::kMillisecond);

void BM_ConfigurationFile(benchmark::State& State) {
  THldUIConfiguration configuration;
  for (int64_t i = 0; i < State.range(0); ++i) {
    auto item = THldUIConfiguration::CreateItem(4, false);
    item->Name = "Kunde.Formular" + std::to_string(i);
    item->Kind = 4;
    auto& data = dynamic_cast<THldDataWindowConfiguration&>(*item);
    data.GridFormats.Name = item->Name;
    data.GridFormats.Grids.push_back({"Grid1", {{"Nr", "Nummer", "", 60}, {"Name", "Name", "", 140}}});
    data.SortOrder = "Nr";
    // data refers into the item, so the item is handed over only after its last field is set.
    configuration.MoveToFront(std::move(item));
  }
  for (auto _ : State) {
    const std::string bytes = WriteConfigurationFile(configuration);
    // A fresh target in each iteration, so that reading never meets records of the previous one.
    THldUIConfiguration read;
    ReadConfigurationFile(bytes, read);
    benchmark::DoNotOptimize(read.Count());
  }
}
// Ten times the records: linear cost gives a ratio near 10, quadratic cost one near 100.
BENCHMARK(BM_ConfigurationFile)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir scratch;
  // Set before any Qt application exists here, replacing values already present; scratch outlives
  // the run and removes its folder when main returns.
  setenv("XDG_DATA_HOME", (scratch.path() + "/data").toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toLocal8Bit().constData(), 1);
  return RunQtBenchmarks(argc, argv);
}
