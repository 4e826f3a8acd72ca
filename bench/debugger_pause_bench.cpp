// The debugger's pause in the main window against a plain QTreeWidget and
// a marker on a plain QsciScintilla (at most 1.5x), in a module window of
// 20,000 lines with 500 variables in the paused procedure.
//
// BM_DebugSteps / BM_PlainSteps is the pair for the limit: the program runs
// a loop that stops at two breakpoints some 19,000 lines apart, every
// variable changing between them, so each timed pause stands on another
// line than the one before (the view scrolls) and shows 500 new values.
// Our side times DebugPaused and the events after it at each stop (the
// program's run between the stops is not timed); the plain side, per
// iteration, fills its tree anew with that stop's 500 rows, moves its
// marker to that stop's line and scrolls it into view.
//
// BM_DebugPaused / BM_PlainTreeAndMarker, for information, repeat one pause
// on the same line with the same values.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "access/KdbTableComponent.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/StudioParts.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchStudio.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

constexpr int32_t VariableCount = 500;
constexpr int32_t LineCount = 20000;
// The loop's two stops (lines from 1): the first lines of the two blocks
// that change every variable, one near the top, one near the end.
constexpr int32_t TopStop = VariableCount + 5;
constexpr int32_t EndStop = LineCount - VariableCount - 2;
// The identical pause repeats the stop near the end.
constexpr int32_t PauseLine = EndStop;

// Every box answered OK, its text on the error output.
class TPrintedBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    std::fprintf(stderr, "%s\n", WideToUtf8(Request.Text).c_str());
    return IDOK;
  }
};

// Kunden.mod made into one procedure of 500 variables: an endless loop of
// two blocks, each adding to every variable vN its N, with comment lines
// between them.  20,000 lines in Windows-1252 with CR LF.
std::string ModuleText() {
  std::string text = "module\r\n\r\nprocedure Anhalten\r\n";
  int32_t line = 4;
  for (int32_t v = 1; v <= VariableCount; ++v, ++line) text += "  dim v" + std::to_string(v) + ": Integer\r\n";
  text += "  while 1 = 1\r\n";
  ++line;
  auto block = [&] {
    for (int32_t v = 1; v <= VariableCount; ++v, ++line)
      text += "    v" + std::to_string(v) + " := v" + std::to_string(v) + " + " + std::to_string(v) + "\r\n";
  };
  block();
  for (; line < EndStop; ++line) text += "    ..Zeile " + std::to_string(line) + ": Gr\xF6\xDF" "e pr\xFC" "fen\r\n";
  block();
  text += "  end\r\nendproc\r\n";
  return text;
}

THldFrame* Frame = nullptr;
THldModuleForm* Window = nullptr;
std::string Text;

void Settle() { QApplication::processEvents(); }

// One pause as the frame handles it, with the events it leaves.
__attribute__((noinline)) void MeasuredPause() {
  Frame->DebugPaused();
  Settle();
}

// The execution line on Line (from 1) and the 500 rows listed, the newest
// variable first; with Value its value too.
bool PauseShown(int32_t Line, int64_t Value = -1) {
  const QTreeWidget* list = Frame->LocalVariablesListView();
  return Window->Editor()->MemoEditor->ExecutionLine() == Line - 1 && list->topLevelItemCount() == VariableCount &&
         (Value < 0 || (list->topLevelItem(0)->text(0) == QStringLiteral("v%1").arg(VariableCount) &&
                        list->topLevelItem(0)->text(1) == QString::number(Value)));
}

// Runs Anhalten under the debugger; AtStop is called at each breakpoint
// pause after the frame's own handler and answers whether to go on.
// Other pauses (the first line) continue.
void RunToStops(benchmark::State& State, const std::function<bool()>& AtStop) {
  TKdbEasyScripting& host = *Frame->Scripting();
  const auto framesOwn = host.OnDebugMessageLoop;
  bool stopped = false;
  host.OnDebugMessageLoop = [&] {
    const int32_t line = host.CurrentLineNo();
    if ((line == TopStop || line == EndStop) && !AtStop()) {
      stopped = true;
      return host.DebugStop();
    }
    host.DebugContinue();
  };
  Frame->RunModuleProcedure("Kunde", *Window->Module(), false, true, 0, "Anhalten");
  host.OnDebugMessageLoop = framesOwn;
  if (!stopped) State.SkipWithError("the run did not pause");
}

// The stop's line (from 1) and values at the Round-th timed stop (from 1).
int32_t StopLine(int64_t Round) { return Round % 2 == 1 ? EndStop : TopStop; }
int64_t StopValue(int64_t Round, int32_t Variable) { return Round * Variable; }

void BM_DebugSteps(benchmark::State& State) {
  TKdbEasyScripting& host = *Frame->Scripting();
  const auto framesOwn = host.OnDebugPaused;
  // The first stop of a run is shown untimed: each timed pause then
  // follows one on the other line with other values.
  int32_t stops = 0;
  int64_t round = 0;
  bool timing = false, done = false;
  host.OnDebugPaused = [&] {
    const int32_t line = host.CurrentLineNo();
    if ((line != TopStop && line != EndStop) || stops++ == 0) {
      Frame->DebugPaused();
      return Settle();
    }
    if (timing) State.ResumeTiming();
    if (!State.KeepRunning()) {
      done = true;
      return;
    }
    timing = true;
    MeasuredPause();
    State.PauseTiming();
    ++round;
    if (line != StopLine(round) || !PauseShown(line, StopValue(round, VariableCount))) {
      State.SkipWithError("the pause is not shown");
      done = true;
    }
  };
  RunToStops(State, [&] { return !done; });
  host.OnDebugPaused = framesOwn;
}
BENCHMARK(BM_DebugSteps)->Unit(benchmark::kMillisecond);

QWidget* PlainWindow = nullptr;
QsciScintilla* PlainEditor = nullptr;
QTreeWidget* PlainTree = nullptr;
int PlainMarker = 0;

void MakePlainWindow() {
  PlainWindow = new QWidget;
  PlainWindow->resize(1000, 700);
  PlainEditor = new QsciScintilla(PlainWindow);
  PlainEditor->setGeometry(0, 0, 1000, 500);
  PlainEditor->setText(AnsiToQString(Text));
  PlainMarker = PlainEditor->markerDefine(QsciScintilla::RightArrow);
  PlainTree = new QTreeWidget(PlainWindow);
  PlainTree->setGeometry(0, 500, 1000, 200);
  PlainTree->setHeaderLabels({"Name", "Wert"});
  PlainTree->setColumnWidth(0, 200);
  PlainTree->setColumnWidth(1, 400);
  PlainWindow->show();
  Settle();
}

// The plain side's pause: the marker on Line (from 1), scrolled to, and
// the tree filled anew, the newest variable first.
__attribute__((noinline)) void PlainPause(int32_t Line, int64_t Round) {
  PlainEditor->markerDeleteAll(PlainMarker);
  PlainEditor->markerAdd(Line - 1, PlainMarker);
  PlainEditor->ensureLineVisible(Line - 1);
  PlainTree->clear();
  for (int32_t v = VariableCount; v >= 1; --v)
    new QTreeWidgetItem(PlainTree, {QStringLiteral("v%1").arg(v), Round < 0 ? QStringLiteral("0") : QString::number(StopValue(Round, v))});
  Settle();
}

void BM_PlainSteps(benchmark::State& State) {
  MakePlainWindow();
  int64_t round = 0;
  for (auto _ : State) {
    // The same clock calls per round as on our side.
    State.PauseTiming();
    ++round;
    State.ResumeTiming();
    PlainPause(StopLine(round), round);
  }
  delete PlainWindow;
}
BENCHMARK(BM_PlainSteps)->Unit(benchmark::kMillisecond);

void BM_DebugPaused(benchmark::State& State) {
  bool measured = false;
  RunToStops(State, [&] {
    if (Frame->Scripting()->CurrentLineNo() != PauseLine) return true;
    if (!measured) {
      measured = true;
      for (auto _ : State) MeasuredPause();
      if (!PauseShown(PauseLine)) State.SkipWithError("the pause is not shown");
    }
    return false;
  });
}
BENCHMARK(BM_DebugPaused)->Unit(benchmark::kMillisecond);

void BM_PlainTreeAndMarker(benchmark::State& State) {
  MakePlainWindow();
  for (auto _ : State) PlainPause(PauseLine, -1);
  delete PlainWindow;
}
BENCHMARK(BM_PlainTreeAndMarker)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir scratch;
  const std::string folder = scratch.path().toStdString() + "/";
  KdbBench::KeepStudioSettingsIn(folder);
  QApplication application(argc, argv);
  TPrintedBoxes boxes;
  SetMessageBoxService(&boxes);
  if (!KdbBench::MakeStudioSample(folder, "debugger_pause_bench")) return 1;
  Text = ModuleText();
  const std::string moduleFile = folder + "Kunden/Kunden.mod";
  std::ofstream(moduleFile, std::ios::binary) << Text;

  auto frame = std::make_unique<THldFrame>(nullptr);
  Frame = frame.get();
  Frame->CommandLine.clear();
  SetMainForm(Frame);
  if (!Frame->OpenProject(folder + "Kunden/Kunden.kdb", "", 0) || !Frame->CompileApplication(true)) {
    std::fprintf(stderr, "debugger_pause_bench: the sample did not open or compile\n");
    return 1;
  }
  Frame->Scripting()->LoadProgram(Frame->GetProgramFileName());
  Frame->resize(1000, 700);
  Frame->show();
  Window = new THldModuleForm(nullptr);
  Window->ElementName = "Kunde.Kunden";
  Window->ModuleName = "Kunden";
  Window->SetFileName(moduleFile);
  Window->SetScripting(Frame->Scripting());
  KdbDataSet::TKdbTable* table = CloneTableComponent(nullptr, Frame->FamilyTables().at(0));
  Window->SetPrimaryTable(table);
  Window->Module()->AddTableHandle(table->Cursor());
  Window->LoadSource();
  Frame->ShowElementWindow(Window);
  Frame->ActivateWindow(Window);
  Window->Editor()->ToggleBreakpoint(TopStop);
  Window->Editor()->ToggleBreakpoint(EndStop);
  Settle();

  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("Debugger steps / plain tree and marker", "BM_DebugSteps", "BM_PlainSteps");
  reporter.PrintRatio("One pause repeated / plain (information)", "BM_DebugPaused", "BM_PlainTreeAndMarker");
  benchmark::Shutdown();
  Frame->CloseProject();
  SetMainForm(nullptr);
  frame.reset();
  SetMessageBoxService(nullptr);
  return 0;
}
