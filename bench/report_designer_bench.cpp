// The report designer on a page of 500 framed text views, on the offscreen
// platform.  One drag step (the mouse moves a selected view: hit test,
// move, the design page drawn into an image) against drawing the same
// frames and texts with a plain QPainter into an image of the same size;
// run in one process, the ratio should stay at or below 2.  Also the
// snapshot that BeforeChange keeps of that page, and Undo.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <memory>

#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/designer/RpDesigner.h"

namespace {

constexpr int Columns = 10;
constexpr int Rows = 50;

// A4 with margins of 36 and 500 views of 68 x 18, framed all round.
struct TBenchPage {
  TBenchPage() {
    page = report.AddPage();
    page->MarginLeft = page->MarginTop = page->MarginRight = page->MarginBottom = 36;
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Columns; ++c) {
        auto* view = page->Add<TRpTextView>();
        view->Name = "Text" + std::to_string(r * Columns + c + 1);
        view->Left = 36 + c * 68;
        view->Top = 36 + r * 20;
        view->Width = 66;
        view->Height = 18;
        view->FrameTyp = frbAll;
        view->Font.Name = "DejaVu Sans";
        view->Font.Size = 8;
        view->SetMemoText("[Nr]");
      }
  }
  TRpReport report;
  TRpPage* page = nullptr;
};

void SendMouse(QWidget* Page, QEvent::Type Type, QPoint At) {
  const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(Type, QPointF(At), Page->mapToGlobal(QPointF(At)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(Page, &event);
}

void BM_DesignerDragStep(benchmark::State& State) {
  TBenchPage bench;
  TRpDesigner designer(nullptr);
  designer.SetReport(&bench.report);
  TRpDesignerSettings settings;
  settings.DisableUndo = true;  // the step, not the snapshot
  designer.SetSettings(settings);
  QWidget* page = designer.DesignPage();
  QImage image(page->size(), QImage::Format_RGB32);
  const QPoint start(40 + 5 * 68, 40 + 25 * 20);
  SendMouse(page, QEvent::MouseButtonPress, start);
  int step = 0;
  for (auto _ : State) {
    // Back and forth over the grid, so each step moves the view.
    SendMouse(page, QEvent::MouseMove, start + QPoint(8 + (step++ % 2) * 8, 8));
    QPainter painter(&image);
    page->render(&painter);
  }
  SendMouse(page, QEvent::MouseButtonRelease, start);
}

void BM_PlainPainterFrames(benchmark::State& State) {
  TBenchPage bench;
  const QSize size(bench.page->SheetWidth() + 1, bench.page->SheetHeight() + 1);
  QImage image(size, QImage::Format_RGB32);
  const QFont font = RpQFont(static_cast<TRpTextView*>(bench.page->Object(0))->Font);
  for (auto _ : State) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    for (int i = 0; i < bench.page->ObjectCount(); ++i) {
      const TRpView* view = bench.page->Object(i);
      const QRect r(view->Left, view->Top, view->Width, view->Height);
      painter.setPen(Qt::black);
      painter.drawRect(r);
      painter.drawText(r.adjusted(2, 1, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       QStringLiteral("[Nr]"));
    }
  }
}

void BM_DesignerSnapshot(benchmark::State& State) {
  TBenchPage bench;
  TRpDesigner designer(nullptr);
  designer.SetReport(&bench.report);
  for (auto _ : State) {
    designer.BeforeChange();
    if (designer.UndoCount() >= rpUndoDepth) {
      State.PauseTiming();
      designer.SetReport(&bench.report);
      State.ResumeTiming();
    }
  }
}

void BM_DesignerUndo(benchmark::State& State) {
  TBenchPage bench;
  TRpDesigner designer(nullptr);
  designer.SetReport(&bench.report);
  for (auto _ : State) {
    State.PauseTiming();
    designer.BeforeChange();
    State.ResumeTiming();
    designer.Undo();
  }
}

BENCHMARK(BM_DesignerDragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPainterFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerUndo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(argc, argv, nullptr, [](const KdbBench::TRatioReporter& Reporter) {
    Reporter.PrintRatio("report_designer_bench: drag step / plain drawing (at most 2)", "BM_DesignerDragStep",
                        "BM_PlainPainterFrames");
  });
}
