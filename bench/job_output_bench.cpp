// A job's output through the printer renderer onto the PDF printer, on the
// offscreen platform.  A job of 200 pages of 60 text lines and a rule each:
//   BM_JobRecordedThenPrinted  recorded (the default), then PrintPages;
//   BM_JobDirect               the same calls drawn straight onto the
//                              printer (RecordPages off);
// the ratio recorded / direct should stay at or below 1.3.  Then the
// memory a recorded page of that job holds, and the preview control
// showing one recorded page at zoom 100 (painting it included).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/report/ui/PreviewControl.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Printers.h"

namespace {

constexpr int kPages = 200;
constexpr int kLines = 60;

std::string PdfFile() { return QDir::tempPath().toStdString() + "/job_output_bench.pdf"; }

// The PDF printer at 300 dpi, writing PdfFile().
void UsePdfPrinter() {
  const std::vector<std::string> names = Printer().Printers();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == TPrinter::PdfPrinterName) Printer().SetPrinterIndex(static_cast<int32_t>(i));
  }
  Printer().SetResolution(300);
  Printer().FileName = PdfFile();
}

// A listing as a job writes it, in tenths of a millimetre.
void DrawJob(TcvRenderer& Renderer) {
  Renderer.MapMode = drmLowMetric;
  Renderer.BeginDoc();
  for (int page = 1; page <= kPages; ++page) {
    Renderer.BeginPage();
    Renderer.SetFontName(u"DejaVu Sans");
    Renderer.SetFontSize(9);
    for (int line = 0; line < kLines; ++line) {
      const int y = 200 + line * 44;
      Renderer.MoveTo(200, y);
      Renderer.TextOut(u"Zeile " + std::u16string(1, u'0' + line % 10) + u" der Seite");
      Renderer.MoveTo(900, y);
      Renderer.TextOut(u"Betrag 1.234,56 EUR  Kunde Mustermann GmbH, Hauptstraße 12");
    }
    Renderer.MoveTo(200, 2900);
    Renderer.LineTo(1900, 2900);
    Renderer.EndPage();
  }
  Renderer.EndDoc();
}

void BM_JobRecordedThenPrinted(benchmark::State& State) {
  UsePdfPrinter();
  for (auto _ : State) {
    TcvPrinterRenderer renderer;
    DrawJob(renderer);
    renderer.PrintPages();
  }
  State.counters["pages"] = kPages;
}
BENCHMARK(BM_JobRecordedThenPrinted)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_JobDirect(benchmark::State& State) {
  UsePdfPrinter();
  for (auto _ : State) {
    TcvPrinterRenderer renderer;
    renderer.RecordPages = false;
    DrawJob(renderer);
  }
  State.counters["pages"] = kPages;
}
BENCHMARK(BM_JobDirect)->Unit(benchmark::kMillisecond)->MinTime(3);

// Recording alone, with the bytes a recorded page holds.
void BM_JobRecordedMemory(benchmark::State& State) {
  UsePdfPrinter();
  size_t bytes = 0;
  for (auto _ : State) {
    TcvPrinterRenderer renderer;
    DrawJob(renderer);
    bytes = 0;
    for (int page = 1; page <= renderer.GetPageCount(); ++page) bytes += renderer.GetPage(page).MemorySize();
  }
  State.counters["bytes_per_page"] = double(bytes) / kPages;
}
BENCHMARK(BM_JobRecordedMemory)->Unit(benchmark::kMillisecond)->MinTime(1);

// The preview shows the next page at zoom 100 and paints it (grab).
void BM_PreviewPageAtZoom100(benchmark::State& State) {
  UsePdfPrinter();
  TcvPrinterRenderer renderer;
  DrawJob(renderer);
  TcvPreviewControl preview;
  preview.resize(1000, 800);
  preview.SetRenderer(&renderer);
  preview.SetZoom(100);
  preview.show();
  int32_t page = 1;
  for (auto _ : State) {
    page = page % kPages + 1;
    preview.ShowPage(page);
    const QImage image = preview.PageBox()->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PreviewPageAtZoom100)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(argc, argv, nullptr, [](const KdbBench::TRatioReporter& Reporter) {
    Reporter.PrintRatio("job_output_bench: recorded then printed / direct (at most 1.3)",
                        "BM_JobRecordedThenPrinted", "BM_JobDirect");
    QFile::remove(QString::fromStdString(PdfFile()));
  });
}
