// One pause of the debugger in the main window: DebugPaused with 500
// variables of the paused procedure, its line shown in a module window of
// 20,000 lines, against a plain QTreeWidget filled with the same 500 rows
// and a marker set on that line of a plain QsciScintilla holding the same
// text, scrolled into view.  At most 1.5x.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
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
#include "language/host/KdbLanguageHost.h"
#include "language/host/scripting/KdbEasyModule.h"
#include "language/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

constexpr int32_t VariableCount = 500;
constexpr int32_t LineCount = 20000;
// The line the run pauses at (from 1), near the end of the module.
constexpr int32_t PauseLine = LineCount - 4;

// Every box answered OK, its text on the error output.
class TPrintedBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    std::fprintf(stderr, "%s\n", WideToUtf8(Request.Text).c_str());
    return IDOK;
  }
};

// Kunden.mod made into one procedure of 500 variables, comment lines and
// two statements at its end: 20,000 lines in Windows-1252 with CR LF.
std::string ModuleText() {
  std::string text = "module\r\n\r\nprocedure Anhalten\r\n";
  int32_t line = 4;
  for (int32_t v = 1; v <= VariableCount; ++v, ++line) text += "  dim v" + std::to_string(v) + ": Integer\r\n";
  for (; line < PauseLine; ++line) text += "  ..Zeile " + std::to_string(line) + ": Gr\xF6\xDF" "e pr\xFC" "fen\r\n";
  text += "  v1 := 1\r\n  v2 := 2\r\nendproc\r\n";
  return text;
}

THldFrame* Frame = nullptr;
THldModuleForm* Window = nullptr;
std::string Text;

void Settle() { QApplication::processEvents(); }

void BM_DebugPaused(benchmark::State& State) {
  TKdbEasyScripting& host = *Frame->Scripting();
  bool measured = false;
  host.OnDebugMessageLoop = [&] {
    // The run stops first at its first line, then at the breakpoint.
    if (host.CurrentLineNo() != PauseLine) return host.DebugContinue();
    if (!measured) {
      measured = true;
      for (auto _ : State) {
        Frame->DebugPaused();
        Settle();
      }
      if (Window->Editor()->MemoEditor->ExecutionLine() != PauseLine - 1)
        State.SkipWithError("the execution line is not shown");
      if (Frame->LocalVariablesListView()->topLevelItemCount() != VariableCount)
        State.SkipWithError("the variables are not listed");
    }
    host.DebugStop();
  };
  Frame->RunModuleProcedure("Kunde", *Window->Module(), false, true, 0, "Anhalten");
  if (!measured) State.SkipWithError("the run did not pause");
}
BENCHMARK(BM_DebugPaused)->Unit(benchmark::kMillisecond);

void BM_PlainTreeAndMarker(benchmark::State& State) {
  QWidget window;
  window.resize(1000, 700);
  auto* editor = new QsciScintilla(&window);
  editor->setGeometry(0, 0, 1000, 500);
  editor->setText(AnsiToQString(Text));
  const int marker = editor->markerDefine(QsciScintilla::RightArrow);
  auto* tree = new QTreeWidget(&window);
  tree->setGeometry(0, 500, 1000, 200);
  tree->setHeaderLabels({"Name", "Wert"});
  tree->setColumnWidth(0, 200);
  tree->setColumnWidth(1, 400);
  window.show();
  Settle();
  for (auto _ : State) {
    editor->markerDeleteAll(marker);
    editor->markerAdd(PauseLine - 1, marker);
    editor->ensureLineVisible(PauseLine - 1);
    tree->clear();
    for (int32_t v = VariableCount; v >= 1; --v)
      new QTreeWidgetItem(tree, {QStringLiteral("v%1").arg(v), QStringLiteral("0")});
    Settle();
  }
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
  Window->Editor()->ToggleBreakpoint(PauseLine);
  Settle();

  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("DebugPaused / plain tree and marker", "BM_DebugPaused", "BM_PlainTreeAndMarker");
  benchmark::Shutdown();
  Frame->CloseProject();
  SetMainForm(nullptr);
  frame.reset();
  SetMessageBoxService(nullptr);
  return 0;
}
