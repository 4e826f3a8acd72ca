// The memo's reading half against Qt's HTML: a 1 MB RTF memo (25,000 runs
// of 40 characters switching bold and italic, a paragraph every 10 runs,
// umlauts as \'hh, some \u) read into a detached document and handed to a
// shown QTextEdit until laid out, against QTextEdit::setHtml of the same
// runs; writing that document as RTF against QTextDocument::toHtml.  Reads
// at most 1.5 times the HTML side, writing at most 1.5 times toHtml.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <string>

#include "bench/support/BenchRatioReporter.h"
#include "platform/ui/RtfDocument.h"

namespace {

struct TMemoTexts {
  std::string Rtf;
  QString Html;
};

const TMemoTexts& Texts() {
  static const TMemoTexts texts = [] {
    TMemoTexts t;
    t.Rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n\\pard\\f0\\fs20 ";
    t.Html = "<html><body style=\"font-family:Arial; font-size:10pt\"><p>";
    for (int run = 0; run < 25000; ++run) {
      const bool bold = run % 2 == 0;
      const bool italic = run % 4 >= 2;
      // 40 characters: umlauts as \'hh, every 16th run a Cyrillic letter
      // as \u.
      const bool unicode = run % 16 == 0;
      t.Rtf += bold ? "\\b" : "\\b0";
      t.Rtf += italic ? "\\i " : "\\i0 ";
      t.Rtf += "Kunde Gr\\'f6\\'dfe Stra\\'dfe M\\'fcller Nr ";
      t.Rtf += unicode ? "\\u1046?" : "x";
      t.Rtf += " 1234567890 ";
      QString text = QString::fromUtf8("Kunde Größe Straße Müller Nr ") + (unicode ? QString(QChar(0x416)) : "x") +
                     " 1234567890 ";
      t.Html += (bold ? "<b>" : "") + QString(italic ? "<i>" : "") + text + (italic ? "</i>" : "") +
                (bold ? "</b>" : "");
      if (run % 10 == 9) {
        t.Rtf += "\\par\r\n";
        t.Html += "</p><p>";
      }
    }
    t.Rtf += "}";
    t.Html += "</p></body></html>";
    return t;
  }();
  return texts;
}

void WaitForLayout(QTextEdit& Edit) {
  Edit.document()->documentLayout()->documentSize();
  QApplication::processEvents();
}

void BM_ReadRtfIntoShownEdit(benchmark::State& State) {
  QTextEdit edit;
  edit.resize(600, 400);
  edit.show();
  for (auto _ : State) {
    auto* document = new QTextDocument(&edit);
    ReadRtfDocument(Texts().Rtf, *document);
    // The editor frees its own first document; those given to it stay
    // children of the edit.
    QTextDocument* old = edit.document();
    const bool given = old->parent() == &edit;
    edit.setDocument(document);
    if (given) delete old;
    WaitForLayout(edit);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Texts().Rtf.size()));
}

void BM_SetHtmlIntoShownEdit(benchmark::State& State) {
  QTextEdit edit;
  edit.resize(600, 400);
  edit.show();
  for (auto _ : State) {
    edit.setHtml(Texts().Html);
    WaitForLayout(edit);
  }
}

void BM_WriteRtf(benchmark::State& State) {
  QTextDocument document;
  ReadRtfDocument(Texts().Rtf, document);
  for (auto _ : State) benchmark::DoNotOptimize(WriteRtfDocument(document));
}

void BM_ToHtml(benchmark::State& State) {
  QTextDocument document;
  ReadRtfDocument(Texts().Rtf, document);
  for (auto _ : State) benchmark::DoNotOptimize(document.toHtml());
}

BENCHMARK(BM_ReadRtfIntoShownEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetHtmlIntoShownEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHtml)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Real time and CPU time: on a busy machine the CPU time is the steadier.
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: read RTF / setHtml = %.2f (at most 1.5); write RTF / toHtml = %.2f (at most 1.5)\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time",
                ratio("BM_ReadRtfIntoShownEdit", "BM_SetHtmlIntoShownEdit"), ratio("BM_WriteRtf", "BM_ToHtml"));
  }
  return 0;
}
