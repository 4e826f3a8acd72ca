// Preparing reports and writing their pages to PDF.
//
// BM_Prepare: a master band of five text views over n rows, page header and
// footer, two passes, the value event answering from the table.
// BM_PdfPreparedVsDirect: pages of 200 framed texts written through the
// prepared pages (ExportToPdf) and drawn directly with QPainter on
// QPdfWriter, in the same run; "ratio" is prepared / direct.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/BenchQtMain.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

// Two measurements share one five-column report: how fast rows become prepared pages, and how the
// export of such pages compares with painting the same sheets by hand. BM_Prepare runs the report
// as FiveColumnReport builds it; BM_PdfPreparedVsDirect first reshapes it so that exactly 40 rows
// fill a sheet. The PDF side prepares once, ahead of its timed loop, so its figures hold the
// writing alone.
constexpr int32_t kColumns = 5;

// The list report with five framed text views in its master band.
std::unique_ptr<TRpListReport> FiveColumnReport(int32_t Rows) {
  auto report = std::make_unique<TRpListReport>(Rows);
  // The footer prints [TOTALPAGES], a number known only once the whole report has been laid out,
  // hence the second pass.
  report->Report.DoublePass = true;
  report->AddText(report->Footer, 500, 0, 200, 30, "Seite [Seite] von [TOTALPAGES]");
  const char* texts[kColumns] = {"Nr [Nr]", "[Nr] Stück", "Ort [Nr]", "[Text]", "Zeile [Nr] von 10000"};
  for (int32_t c = 0; c < kColumns; ++c) {
    // Left edges fall at 36, 172, 308, 444 and 580, so neighbouring frames touch and the row ends
    // at 716.
    TRpTextView* view = report->AddText(report->Master, 36 + c * 136, 0, 136, 30, texts[c]);
    view->FrameTyp = frbAll;
  }
  return report;
}

void BM_Prepare(benchmark::State& State) {
  auto report = FiveColumnReport(static_cast<int32_t>(State.range(0)));
  int32_t pages = 0;
  for (auto _ : State) {
    // A new result for each iteration, so no pages carry over from the one before.
    TRpPreparedReport out;
    if (!PrepareReport(report->Report, out)) State.SkipWithError("preparing failed");
    pages = out.PageCount();
    benchmark::DoNotOptimize(out);
  }
  State.counters["pages"] = pages;
  // kIsRate divides by the measured time, so the counter is given the rows of all iterations
  // together.
  State.counters["rows_per_s"] = benchmark::Counter(double(State.range(0)) * State.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Prepare)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);

// Pages of 40 rows of five framed texts: 200 texts a page.
void BM_PdfPreparedVsDirect(benchmark::State& State) {
  const int32_t pages = static_cast<int32_t>(State.range(0));
  auto report = FiveColumnReport(40 * pages);
  report->Header->Height = 0;
  report->Title->Height = 0;
  report->Footer->Height = 0;
  report->Summary->Height = 0;
  report->Master->Height = 23;
  // Of the 1069 px, 36 go to the top and 113 to this margin, leaving 920 = 40 * 23.
  report->Page->MarginBottom = 1069 - 36 - 40 * 23;  // 40 rows a page
  for (int32_t i = 0; i < report->Page->ObjectCount(); ++i) {
    TRpView* view = report->Page->Object(i);
    // Emptying the memos outside the master band keeps title, header and footer texts out of the
    // export, as the direct side does not draw them.
    if (view->Parent != report->Master) view->Memo.clear();
    if (view->Parent == report->Master) view->Height = 23;
  }
  TRpPreparedReport out;
  // The page count is checked as well, because the direct side draws exactly this many sheets and
  // a different split would spoil the ratio.
  if (!PrepareReport(report->Report, out) || out.PageCount() != pages) {
    State.SkipWithError("preparing failed");
    return;
  }
  const std::string preparedFile = "/tmp/report_prepare_bench_prepared.pdf";
  const std::string directFile = "/tmp/report_prepare_bench_direct.pdf";
  TFont font;
  font.Name = "DejaVu Sans";
  font.Size = 10;
  TRpTextLayout layout;
  const TRpFontMetrics metrics = layout.Metrics(font);

  double prepared = 0, direct = 0;
  for (auto _ : State) {
    auto start = std::chrono::steady_clock::now();
    if (!ExportToPdf(out, preparedFile)) State.SkipWithError("export failed");
    auto middle = std::chrono::steady_clock::now();
    {
      // The same texts and frames, drawn straight from the rows.
      QPdfWriter writer(QString::fromStdString(directFile));
      writer.setResolution(600);
      writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
      QPainter painter(&writer);
      const double s = 600 / rpPixelsPerInch;
      painter.setFont(RpQFont(font));
      // The pen is one report pixel wide at the writer's resolution.
      painter.setPen(QPen(Qt::black, s));
      int32_t nr = 0;
      for (int32_t page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        for (int32_t row = 0; row < 40; ++row) {
          ++nr;
          const double y = 36 + row * 23;
          // The fourth text stays null, so that cell gets a frame but no drawText call.
          const QString texts[kColumns] = {QString("Nr %1").arg(nr), QString("%1 Stück").arg(nr),
                                           QString("Ort %1").arg(nr), QString(),
                                           QString("Zeile %1 von 10000").arg(nr)};
          for (int32_t c = 0; c < kColumns; ++c) {
            const double x = 36 + c * 136;
            // drawText takes the baseline, not the top edge, so the ascent is added to the row's
            // top.
            if (!texts[c].isEmpty()) painter.drawText(QPointF((x + 2) * s, (y + 1 + metrics.Ascent) * s), texts[c]);
            painter.drawRect(QRectF(x * s, y * s, 136 * s, 23 * s));
          }
        }
      }
    }
    // Painter and writer went out of scope just above, so finishing the PDF file counts as direct
    // time.
    auto end = std::chrono::steady_clock::now();
    prepared += std::chrono::duration<double>(middle - start).count();
    direct += std::chrono::duration<double>(end - middle).count();
  }
  State.counters["prepared_ms_per_page"] = prepared * 1000 / State.iterations() / pages;
  State.counters["direct_ms_per_page"] = direct * 1000 / State.iterations() / pages;
  State.counters["ratio"] = direct > 0 ? prepared / direct : 0;
  std::remove(preparedFile.c_str());
  std::remove(directFile.c_str());
}
BENCHMARK(BM_PdfPreparedVsDirect)->Arg(20)->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
