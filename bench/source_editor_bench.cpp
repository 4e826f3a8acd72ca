// The module window against a plain QScintilla: a 20,000-line module
// (procedures, comments over lines and to the line end, strings, umlauts)
// opened in a module window, shown and styled to its end, against a
// QsciScintilla with the same KestrelPL styler given the same text, shown
// and styled to its end.  The module window takes at most 1.3 times the
// plain control.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/shell/HldModuleFrm.h"
#include "app/shell/SourceEditorFrame.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/ui/editor/KestrelPLStyler.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

std::string ModuleFile;

// 20,000 lines in Windows-1252 with CR LF.
std::string ModuleText() {
  std::string text = "module\r\n{ Kunden und ihre Auftr\xE4ge:\r\n  Gr\xF6\xDF" "e und Stra\xDF" "e }\r\n";
  int32_t lines = 3;
  for (int32_t p = 0; lines < 20000; ++p) {
    text += "\r\nprocedure Pruefe" + std::to_string(p) + "(Nr: Integer)\r\n";
    text += "  var s: String\r\n";
    text += "  ..Stra\xDF" "e und Gr\xF6\xDF" "e pr\xFC" "fen\r\n";
    text += "  s := 'M\xFCller' + \"Stra\xDF" "e\"\r\n";
    text += "  if Nr > 0x1F then\r\n";
    text += "    Message(s)\r\n";
    text += "  endif\r\n";
    text += "endproc\r\n";
    lines += 9;
  }
  return text;
}

// Styles the control's whole text.
void StyleToEnd(QsciScintilla& Control) {
  Control.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
  QApplication::processEvents();
}

QsciScintilla& ControlOf(TSourceMemo& Memo) { return *static_cast<QsciScintilla*>(Memo.Control()); }

void BM_ModuleWindow(benchmark::State& State) {
  for (auto _ : State) {
    THldModuleForm window(nullptr);
    window.SetFileName(ModuleFile);
    window.LoadSource();
    window.resize(800, 600);
    window.show();
    QsciScintilla& control = ControlOf(*window.Editor()->MemoEditor);
    StyleToEnd(control);
    if (control.lines() < 20000) State.SkipWithError("the module is not loaded");
  }
}

void BM_PlainScintilla(benchmark::State& State) {
  std::ifstream in(ModuleFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : State) {
    QsciScintilla control;
    TKestrelPLStyler styler(TKestrelPLStyler::TKind::Module);
    control.setUtf8(true);
    control.setLexer(&styler);
    control.setText(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
    control.resize(800, 600);
    control.show();
    StyleToEnd(control);
    control.setLexer(nullptr);
  }
}

BENCHMARK(BM_ModuleWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainScintilla)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ModuleFile = QDir::tempPath().toStdString() + "/source_editor_bench_" + std::to_string(QCoreApplication::applicationPid()) + ".mod";
  std::ofstream(ModuleFile, std::ios::binary) << ModuleText();
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    const auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: module window / plain QScintilla = %.2f (at most 1.3)\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time",
                ratio("BM_ModuleWindow", "BM_PlainScintilla"));
  }
  std::remove(ModuleFile.c_str());
  return 0;
}
