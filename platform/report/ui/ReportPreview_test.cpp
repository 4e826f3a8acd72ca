/*
 * Checks the preview's geometry, its painting and its current page on a real widget of fixed size.
 * Expected positions come from the screen's dpi and from Gap rather than from fixed pixel counts,
 * so the tests do not depend on one screen. SheetRect answers in viewport pixels, so its results
 * shift with each scroll and are read again after each move.
 */
#include "platform/report/ui/ReportPreview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "platform/report/ReportLayout.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kLineY = 200;  // report pixels from the sheet's top

// Count A4 sheets, each with a black line across at kLineY.
TRpPreparedReport Sheets(int32_t Count) {
  TRpPreparedReport report;
  for (int32_t i = 0; i < Count; ++i) {
    TRpPreparedPage& page = report.Pages.emplace_back();
    page.Width = 756;
    page.Height = 1069;
    TRpPreparedItem& line = page.Items.emplace_back();
    line.Kind = TRpItemKind::ikLine;
    line.Rect = {50, kLineY, 700, kLineY};
    line.PenWidth = 2;
  }
  return report;
}

class ReportPreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    FPreview.resize(1000, 800);
    FPreview.show();
  }
  // Declared before the preview, so it is destroyed after it; the preview keeps a pointer to the
  // report and does not own it.
  TRpPreparedReport FReport = Sheets(5);
  TRpPreview FPreview;
};

TEST_F(ReportPreviewTest, AtZoom100ASheetHasItsRealSizeAndItsLinesStandOnTheirRows) {
  FPreview.SetReport(&FReport);
  const QRect sheet = FPreview.SheetRect(1);
  const double perPixel = PixelsPerInch() / rpPixelsPerInch;
  // 210 by 297 mm is A4. Two pixels of tolerance cover the rounding of the report size and of the
  // sheet.
  EXPECT_NEAR(sheet.width(), 210 / 25.4 * PixelsPerInch(), 2);
  EXPECT_NEAR(sheet.height(), 297 / 25.4 * PixelsPerInch(), 2);
  EXPECT_EQ(sheet.top(), TRpPreview::Gap);

  const QImage image = FPreview.viewport()->grab().toImage();
  const int row = sheet.top() + static_cast<int>(std::lround(kLineY * perPixel));
  // The middle of the sheet, about 378 of 756 report pixels, lies on the line, which runs from 50
  // to 700.
  const int x = sheet.left() + sheet.width() / 2;
  auto dark = [&](int Y) { return qGray(image.pixel(x, Y)) < 128; };
  // The pen may land a row off through rounding, so the neighbouring rows count too; six rows
  // higher the sheet must be clear.
  EXPECT_TRUE(dark(row) || dark(row - 1) || dark(row + 1)) << row;
  EXPECT_FALSE(dark(row - 6));
  EXPECT_EQ(qGray(image.pixel(x, row + 40)), 255);  // the white sheet
  EXPECT_LT(qGray(image.pixel(2, 2)), 200);          // grey around it
}

TEST_F(ReportPreviewTest, PageWidthFillsTheViewportAndPagesMoveTheCurrentPage) {
  FPreview.SetReport(&FReport);
  std::vector<int32_t> changes;
  // Set after SetReport, so the first change to page 1 is not recorded and the list starts with 2.
  FPreview.OnPageChanged = [&](int32_t Page) { changes.push_back(Page); };
  FPreview.ZoomPageWidth();
  const QRect sheet = FPreview.SheetRect(1);
  EXPECT_NEAR(sheet.width() + 2 * TRpPreview::Gap, FPreview.viewport()->width(), 2);
  EXPECT_EQ(FPreview.Page(), 1);
  FPreview.Next();
  EXPECT_EQ(FPreview.Page(), 2);
  EXPECT_EQ(FPreview.SheetRect(2).top(), TRpPreview::Gap);
  FPreview.Last();
  EXPECT_EQ(FPreview.Page(), 5);
  FPreview.Prior();
  EXPECT_EQ(FPreview.Page(), 4);
  FPreview.First();
  EXPECT_EQ(FPreview.Page(), 1);
  // Each move is told once, and zooming with page 1 staying current tells nothing.
  EXPECT_EQ(changes, (std::vector<int32_t>{2, 5, 4, 1}));
  // Scrolling makes the first sheet seen at the top current.
  FPreview.verticalScrollBar()->setValue(FPreview.SheetRect(3).top() + 5);
  EXPECT_EQ(FPreview.Page(), 3);
}

TEST_F(ReportPreviewTest, TwoPagesStandSideBySide) {
  FPreview.SetReport(&FReport);
  FPreview.SetZoom(50);
  FPreview.SetTwoPages(true);
  const QRect left = FPreview.SheetRect(1), right = FPreview.SheetRect(2);
  EXPECT_EQ(left.top(), right.top());
  // QRect::right() is left + width - 1, hence the 1 added before the gap.
  EXPECT_EQ(right.left(), left.right() + 1 + TRpPreview::Gap);
  EXPECT_GT(FPreview.SheetRect(3).top(), left.bottom());
  // One step is a whole row here, from page 1 to page 3.
  FPreview.Next();
  EXPECT_EQ(FPreview.Page(), 3);
  FPreview.ZoomWholePage();
  // Zooming keeps page 3 current and scrolls its row back to the top, so its bottom can be held
  // against the viewport's height.
  EXPECT_LE(FPreview.SheetRect(3).bottom(), FPreview.viewport()->height());
}

}  // namespace
