/*
 * Checks the painting of prepared pages and the writing of PDF files by looking at what comes out.
 * Each drawing test builds a small report with the fixtures, turns it into pages with
 * PrepareReport and then takes one of two ways. ExportToPdf writes a file into a temporary folder,
 * which is read back as words, page sizes and a page image. Draw paints a page on an image at a
 * known scale, where Dark and DarkRuns look at single pixels. Positions are stated in report
 * pixels and converted to points or device pixels for the comparison.
 */
#include "platform/report/ReportDraw.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPictures.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

// A point is 1/72 inch and a report pixel 1/91.44 inch, so a sheet 756 pixels wide is 756 * 72 /
// 91.44 = 595.3 points.
double PixelPoints(double Pixels) { return Pixels * 72.0 / rpPixelsPerInch; }

// An image of Page at Scale device pixels per report pixel.
QImage Draw(const TRpPreparedReport& Report, int32_t Page, int Scale) {
  // Page is an index from 0 here, while the PDF helpers below count pages from 1.
  const TRpPreparedPage& page = Report.Pages[Page];
  QImage image(page.Width * Scale, page.Height * Scale, QImage::Format_RGB32);
  // RpDrawPage scales by the device's resolution, so the image must carry one that makes a report
  // pixel exactly Scale device pixels: 4 * 91.44 / 0.0254 gives 14400 dots per metre. It has to be
  // set before the painter is made.
  const int dotsPerMeter = static_cast<int>(std::lround(Scale * rpPixelsPerInch / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  RpDrawPage(painter, Report, Page);
  return image;
}

// Half grey is the border, so the faint edge pixels of a smoothed line count as white.
bool Dark(const QImage& Image, int X, int Y) { return qGray(Image.pixel(X, Y)) < 128; }

// The dark runs along row Y from X1 to X2.
int DarkRuns(const QImage& Image, int Y, int X1, int X2) {
  // A run counts where white turns to dark, so one that is already dark at X1 counts too. X2
  // itself is not looked at.
  int runs = 0;
  bool inside = false;
  for (int x = X1; x < X2; ++x) {
    const bool dark = Dark(Image, x, Y);
    if (dark && !inside) ++runs;
    inside = dark;
  }
  return runs;
}

// Takes 100 rows over four pages through the whole path and checks the PDF's sheet size, row order
// and spacing, page numbers and frame.
TEST(ReportDrawTest, ListReportAsPdf) {
  TRpListReport report(100);
  // Frames and a double line under the title make page 1 worth a look.
  report.Report.DoublePass = true;
  for (TRpBand* band : {report.Header, report.Footer}) {
    // The views start 2 pixels below the band's top and end 2 above its bottom. They have no text,
    // so they add frames but no words to the PDF.
    TRpTextView* frame = report.AddText(band, 36, 2, 684, band->Height - 4, "");
    frame->FrameTyp = frbAll;
  }
  // The view ends at 500 + 200 = 700; with the text kept 2 pixels inside it, the total's right
  // edge is expected at 698 below.
  report.AddText(report.Footer, 500, 0, 200, 30, "Seite [Seite] von [TOTALPAGES]")->Alignment = rpAlignRight;
  TRpTextView* line = report.AddText(report.Title, 36, 40, 684, 8, "");
  line->FrameTyp = frbTop;
  line->FrameStyle = fsDouble;
  TRpTextView* cell = report.AddText(report.Master, 400, 0, 200, 30, "[Nr]");
  cell->FrameTyp = frbBottom;
  cell->FormatKind = dfNumber;
  cell->FormatText = "2";
  cell->Alignment = rpAlignRight | rpAlignVCenter;
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 4);
  TTempDir folder;
  const std::string file = folder / "liste.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));

  ASSERT_EQ(PdfPageCount(file), 4);
  for (int page = 1; page <= 4; ++page) {
    double width = 0, height = 0;
    ASSERT_TRUE(PdfPageSize(file, page, width, height));
    EXPECT_NEAR(width, 595, 1);
    EXPECT_NEAR(height, 842, 1);
  }
  // The rows in order, one band height apart on each page.
  const std::vector<TPdfWord> words = PdfWords(file);
  // The number expected after the next "Zeile". It runs on over the page breaks, so a row lost or
  // doubled there shows up at once, and it must end at 101.
  int32_t expected = 1;
  const TPdfWord* previous = nullptr;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].Text != "Zeile") continue;
    EXPECT_EQ(words[i + 1].Text, std::to_string(expected));
    EXPECT_NEAR(words[i].XMin, PixelPoints(38), 0.5);
    // The distance is compared within a page alone, as the first row of a page starts again at the
    // top.
    if (previous && previous->Page == words[i].Page) {
      EXPECT_NEAR(words[i].YMin - previous->YMin, PixelPoints(30), 0.3);
    }
    previous = &words[i];
    ++expected;
  }
  EXPECT_EQ(expected, 101);
  int32_t footers = 0;
  for (size_t i = 0; i + 3 < words.size(); ++i) {
    // The title or a row could hold one of these words too, so both fixed words of the footer must
    // stand in their places.
    if (words[i].Text == "Seite" && words[i + 2].Text == "von") {
      ++footers;
      EXPECT_EQ(words[i + 1].Text, std::to_string(words[i].Page));
      EXPECT_EQ(words[i + 3].Text, "4");
      EXPECT_NEAR(words[i + 3].XMax, PixelPoints(698), 1);
    }
  }
  EXPECT_EQ(footers, 4);

  // At 72 dots per inch an image pixel is one point, so PixelPoints gives image coordinates
  // directly.
  const QImage image = PdfPageImage(file, 1, 72);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 595);
  // With the variable set, the page is also saved for a look by eye; the checks do not depend on
  // it.
  if (const char* look = std::getenv("KDB_LOOK_DIR")) image.save(QString::fromLocal8Bit(look) + "/report_page1.png");
  // The header's frame: dark along its top edge from left to right.
  const int top = static_cast<int>(std::lround(PixelPoints(38)));
  int dark = 0;
  for (int x = static_cast<int>(PixelPoints(40)); x < static_cast<int>(PixelPoints(716)); ++x) {
    // The thin line may fall on a neighbouring row when the page is turned into pixels, so one row
    // either way counts as well.
    dark += Dark(image, x, top) || Dark(image, x, top - 1) || Dark(image, x, top + 1);
  }
  EXPECT_GT(dark, static_cast<int>(PixelPoints(670)));
}

// The same numbers are checked in the prepared item and in the PDF, which tells a layout error
// from a drawing error. The middle is 100 + 300 / 2 = 250.
TEST(ReportDrawTest, CentredBottomTextAgreesWithPdftotext) {
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 100);
  TRpTextView* view = report.AddText(title, 100, 20, 300, 60, "Mitte");
  view->Alignment = rpAlignCenter | rpAlignBottom;
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  ASSERT_EQ(out.Pages[0].Items.size(), 1u);
  const TRpPreparedItem& item = out.Pages[0].Items[0];
  // Centred in the view less 2 pixels each side, its line ending one pixel
  // above the view's bottom (36 + 20 + 60).
  EXPECT_NEAR((item.Rect.Left + item.Rect.Right) / 2, 250, 0.001);
  EXPECT_NEAR(item.Rect.Bottom, 115, 0.001);

  TTempDir folder;
  const std::string file = folder / "mitte.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));
  const std::vector<TPdfWord> words = PdfWords(file);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NEAR((words[0].XMin + words[0].XMax) / 2, PixelPoints(250), 1);
  EXPECT_NEAR(words[0].YMax, PixelPoints(115), 1);
}

TEST(ReportDrawTest, FramesAndPicturesOnAnImage) {
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 300);
  report.AddDoubleFrame(title);
  report.AddPicture(title, 400, 100, 100, 100)->Picture = TRpTestReport::BlackPicture(200, 100, "PNG");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  // Four device pixels per report pixel keep the two lines of the double frame apart, so that they
  // can be counted.
  const QImage image = Draw(out, 0, 4);
  // Two lines on each side of the double frame (view 100..300 x 46..86).
  EXPECT_EQ(DarkRuns(image, 66 * 4, 96 * 4, 110 * 4), 2);
  EXPECT_EQ(DarkRuns(image, 66 * 4, 290 * 4, 304 * 4), 2);
  int downTop = 0, downBottom = 0;
  bool inside = false;
  // Column 200 is the middle of the view; the scans go down across its top edge at 46 and then its
  // bottom edge at 86.
  for (int y = 42 * 4; y < 56 * 4; ++y) {
    const bool dark = Dark(image, 200 * 4, y);
    downTop += dark && !inside;
    inside = dark;
  }
  inside = false;
  for (int y = 76 * 4; y < 90 * 4; ++y) {
    const bool dark = Dark(image, 200 * 4, y);
    downBottom += dark && !inside;
    inside = dark;
  }
  EXPECT_EQ(downTop, 2);
  EXPECT_EQ(downBottom, 2);
  // The picture fills 100 x 50 in the middle of its 100 x 100 view
  // (x 400..500, y 136..236): dark at 161..211, white above and below.
  EXPECT_TRUE(Dark(image, 450 * 4, 186 * 4));
  EXPECT_TRUE(Dark(image, 401 * 4, 162 * 4));
  EXPECT_FALSE(Dark(image, 450 * 4, 158 * 4));
  EXPECT_FALSE(Dark(image, 450 * 4, 214 * 4));
}

// The reader set reads every picture, for its size once per set of bytes
// while preparing and again while drawing; bytes it refuses draw nothing.
TEST(ReportDrawTest, PicturesAreReadThroughTheReaderSet) {
  // The lambda holds this count by reference, so it must not stay set as the reader once the test
  // has returned.
  int32_t reads = 0;
  RpSetPictureReader([&](std::string_view Bytes) {
    ++reads;
    if (Bytes != "schwarz") return QImage();
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
  });
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 300);
  const std::string black = "schwarz", refused = "weiss";
  report.AddPicture(title, 100, 100, 100, 100)->Picture.assign(black.begin(), black.end());
  report.AddPicture(title, 300, 100, 100, 100)->Picture.assign(refused.begin(), refused.end());
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  // Two different sets of bytes, each read once for its size.
  EXPECT_EQ(reads, 2);
  const QImage image = Draw(out, 0, 1);
  // Drawing adds one read for the black picture and none for the refused one.
  EXPECT_EQ(reads, 3);
  RpSetPictureReader({});
  // 100 x 50 in the middle of the first view; the second view stays white.
  EXPECT_TRUE(Dark(image, 150, 186));
  EXPECT_FALSE(Dark(image, 150, 158));
  EXPECT_FALSE(Dark(image, 350, 186));
}

// No page and a missing folder both give false, while a page without items is still a page and
// makes a file. At 3.6 pixels per millimetre 756 x 1069 is an A4 sheet.
TEST(ReportDrawTest, NothingToWrite) {
  TTempDir folder;
  TRpPreparedReport empty;
  EXPECT_FALSE(ExportToPdf(empty, folder / "leer.pdf"));
  TRpPreparedReport one;
  one.Pages.push_back({756, 1069, {}});
  EXPECT_FALSE(ExportToPdf(one, folder / "fehlt/ordner/x.pdf"));
  EXPECT_TRUE(ExportToPdf(one, folder / "x.pdf"));
  EXPECT_EQ(PdfPageCount(folder / "x.pdf"), 1);
}

// The old file has one page and the new one two, so the page count tells which of them is on the
// disk. The read-only attribute makes the first attempt fail; once it is taken off, the same
// export goes through.
TEST(ReportDrawTest, AFailedExportKeepsTheOldFileWhole) {
  TTempDir folder;
  const std::string file = folder / "x.pdf";
  TRpPreparedReport one;
  one.Pages.push_back({756, 1069, {}});
  TRpPreparedReport two = one;
  two.Pages.push_back({756, 1069, {}});
  ASSERT_TRUE(ExportToPdf(one, file));
  ASSERT_TRUE(SysSetFileAttributes(file, faReadOnly));
  EXPECT_FALSE(ExportToPdf(two, file));
  EXPECT_EQ(PdfPageCount(file), 1);
  ASSERT_TRUE(SysSetFileAttributes(file, 0));
  EXPECT_TRUE(ExportToPdf(two, file));
  EXPECT_EQ(PdfPageCount(file), 2);
}

}  // namespace
