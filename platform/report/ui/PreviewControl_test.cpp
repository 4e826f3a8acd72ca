/*
 * Checks the preview control without opening a window: its starting state and zoom rules, the
 * sizes it derives from a renderer's sheet, and the page moves, with the page box grabbed as an
 * image. A small renderer with a freely chosen sheet covers the size arithmetic, while the last
 * test records real pages at 300 dpi on the global printer. Sizes go from the sheet to a third of
 * it and then to the zoom, dropping fractions on the way.
 */
#include "platform/report/ui/PreviewControl.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

// A printer renderer whose sheet has the size a test chooses.
class TSizedRenderer : public TcvPrinterRenderer {
public:
  // Tests change this after SetRenderer; the fits and zooms that follow ask GetPageSize again.
  TcvExtent Sheet{2400, 3300};
  TcvExtent GetPageSize(int32_t) override { return Sheet; }
};

std::string ControlError(const std::exception& E) { return E.what(); }

}  // namespace

TEST(PreviewControlTest, ANewControlShowsPageOneAtFiftyAndTheZoomFollowsItsRules) {
  TcvPreviewControl control;
  EXPECT_EQ(control.Zoom(), 50);
  EXPECT_EQ(control.PageNo(), 1);
  EXPECT_EQ(control.Margin(), 20);
  EXPECT_EQ(control.ShadowOffset(), 5);
  // Without a renderer the sheet is 400 x 600: 400 / 3 = 133 and 133 * 100 / 200 = 66; 600 gives
  // 200, then 100.
  EXPECT_EQ(control.PageBox()->size(), QSize(66, 100));
  EXPECT_EQ(control.PageBox()->pos(), QPoint(20, 20));
  EXPECT_EQ(control.Shadow()->geometry(), QRect(25, 25, 66, 100));
  EXPECT_EQ(control.ScrollRange(), QSize(106, 140));
  EXPECT_EQ(control.PageCount(), 0);
  const struct {
    int32_t Set, Zoom;
  } zooms[] = {{0, 1}, {-5, 1}, {120, 120}, {25, 25}};
  for (const auto& z : zooms) {
    control.SetZoom(z.Set);
    EXPECT_EQ(control.Zoom(), z.Zoom) << z.Set;
  }
  for (void (TcvPreviewControl::*move)() :
       {&TcvPreviewControl::FirstPage, &TcvPreviewControl::PriorPage, &TcvPreviewControl::NextPage,
        &TcvPreviewControl::LastPage}) {
    try {
      (control.*move)();
      ADD_FAILURE();
    } catch (const Exception& E) {
      EXPECT_EQ(ControlError(E), "Need renderer to perform this operation.");
    }
  }
}

TEST(PreviewControlTest, TheSheetSizesThePageBoxAndTheFitsKeepSaneZooms) {
  // Declared before the control so that it outlives it; the control does not own its renderer.
  TSizedRenderer renderer;
  TcvPreviewControl control;
  control.SetRenderer(&renderer);
  EXPECT_EQ(control.PageBox()->size(), QSize(400, 550));
  EXPECT_EQ(control.ScrollRange(), QSize(440, 590));
  control.resize(500, 700);
  control.FitToHeight();
  // At zoom 100 the sheet is 3300 / 3 = 1100 high; 700 - 100 = 600 are free, and 600 * 100 / 1100
  // gives 54.
  EXPECT_EQ(control.Zoom(), 54);
  control.FitToWidth();
  EXPECT_EQ(control.Zoom(), 50);
  // A control of 100 pixels or less still shows the page.
  control.resize(80, 90);
  control.FitToHeight();
  EXPECT_EQ(control.Zoom(), 1);
  // A sheet without size keeps the zoom.
  control.SetZoom(75);
  renderer.Sheet = {0, -3};
  control.resize(500, 700);
  control.FitToHeight();
  control.FitToWidth();
  EXPECT_EQ(control.Zoom(), 75);
  // Box sizes do not overflow at large sheets and zooms.
  renderer.Sheet = {2000000000, 2000000000};
  // A third of the sheet times this zoom is about 1.3e18, far beyond 32 bits; a wrapped width
  // could come out negative.
  control.SetZoom(2000000000);
  EXPECT_GT(control.PageBox()->width(), 0);
}

TEST(PreviewControlTest, PagesMoveWithinTheRecordedOnesAndARecordedLineShowsScaled) {
  TListedPrinters pdfOnly;
  Printer().SetResolution(300);
  TcvPrinterRenderer renderer;
  renderer.BeginDoc();
  for (int page = 0; page < 2; ++page) {
    renderer.BeginPage();
    if (page == 0) {
      // A line 600 pixels down: at zoom 100 a third, 200 down, grey where
      // it is thinner than a pixel.
      renderer.MoveTo(300, 600);
      renderer.LineTo(1500, 600);
    }
    renderer.EndPage();
  }
  renderer.EndDoc();
  TcvPreviewControl control;
  control.resize(900, 1300);
  control.SetRenderer(&renderer);
  control.SetZoom(100);
  EXPECT_EQ(control.PageCount(), 2);
  EXPECT_TRUE(control.BOD());
  control.PriorPage();
  EXPECT_EQ(control.PageNo(), 1);
  control.LastPage();
  EXPECT_TRUE(control.EOD());
  control.FirstPage();

  const QImage shown = control.PageBox()->grab().toImage();
  ASSERT_EQ(shown.width(), Printer().PageWidth() / 3);
  auto dark = [&](int X, int Y) { return qGray(shown.pixel(X, Y)) < 250; };
  // In the preview the line spans about x 100 to 500, so 250 and 450 lie on it and 50 lies left of
  // it.
  EXPECT_TRUE(dark(250, 200));
  EXPECT_TRUE(dark(450, 200));
  EXPECT_FALSE(dark(250, 215));
  EXPECT_FALSE(dark(50, 200));

  control.NextPage();
  control.NextPage();
  EXPECT_EQ(control.PageNo(), 3);
  const QImage past = control.PageBox()->grab().toImage();
  EXPECT_EQ(past.pixel(250, 200), qRgb(255, 255, 255));
}
