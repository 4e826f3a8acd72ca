// One idle pass over the actions of a window: 150 actions whose update
// handlers set the states they already have.  The pass must stay far below
// a frame (under 50 microseconds) and must not touch Qt: the counter
// "signals" counts the changed() signals of the actions' QActions and
// stays 0.
#include <QAction>
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/BenchQtMain.h"
#include "platform/ui/Actions.h"

namespace {

int SignalCount = 0;

void BM_IdlePass150Actions(benchmark::State& State) {
  TActionList list(nullptr);
  for (int i = 0; i < 150; ++i) {
    auto* action = new TAction(&list);
    action->SetCaption("&Befehl");
    action->SetTag(1000 + i);
    action->SetShortCut(scCtrl | ('A' + i % 26));
    action->SetEnabled(i % 3 != 0);
    action->SetChecked(i % 5 == 0);
    // Menus and tool bars show the actions through their QActions.
    QObject::connect(action->QtAction(), &QAction::changed, [] { ++SignalCount; });
    action->OnUpdate = [i](TObject* Sender) {
      auto* a = static_cast<TAction*>(Sender);
      a->SetEnabled(i % 3 != 0);
      a->SetChecked(i % 5 == 0);
      a->SetVisible(true);
    };
  }
  SignalCount = 0;
  for (auto _ : State) RunIdleActions();
  State.counters["signals"] = SignalCount;
  if (SignalCount != 0) State.SkipWithError("an update that changed nothing emitted Qt signals");
}
BENCHMARK(BM_IdlePass150Actions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
