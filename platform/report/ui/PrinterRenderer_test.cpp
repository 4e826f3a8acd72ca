/*
 * Checks the printer renderer against the PDF printer, both through its recorded items and through
 * the files it prints. The fixture sets up the global printer with known offsets, so that expected
 * pixels can be worked out by hand. One shared job is drawn directly and through recorded pages,
 * and the words of the two PDFs are compared by text, page and position. Other tests cover the
 * page brackets, the map modes and the fitting of pictures.
 */
#include "platform/report/ui/PrinterRenderer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cmath>
#include <string>

#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

// The PDF printer at 600 dpi with a border of 5 mm: Qt keeps page margins
// in whole points, so the offsets are 14 points, 117 pixels.
class PrinterRendererTest : public ::testing::Test {
protected:
  // The members are built before this body runs, so the folder exists when the file name is made
  // from it.
  PrinterRendererTest() {
    Printer().SetResolution(600);
    Printer().SetPdfBorder(5);
    Printer().FileName = Folder / "druck.pdf";
  }
  TListedPrinters FPdfOnly;
  TTempDir Folder;
};

// Returns an encoded file rather than pixels, as DrawGraphic expects. The buffer must be open for
// writing before the image is saved to it.
std::string Bmp(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

std::string Message(const std::exception& E) { return E.what(); }

// Two pages of texts and a line, as a job draws them.
void DrawJob(TcvRenderer& Renderer) {
  // Takes the base class and leaves RecordPages to the caller, so direct and recorded runs make
  // exactly the same calls.
  Renderer.BeginDoc();
  for (int page = 1; page <= 2; ++page) {
    Renderer.BeginPage();
    // Set again on each page, because BeginPage goes back to the default name and size.
    Renderer.SetFontName(u"DejaVu Sans");
    Renderer.SetFontSize(12);
    Renderer.MoveTo(600, 600);
    Renderer.TextOut(page == 1 ? u"Erste" : u"Zweite");
    // No MoveTo in between: this text starts where the last one ended, which tests that TextOut
    // advances the pen.
    Renderer.TextOut(u"Seite");
    Renderer.MoveTo(1200, 1800);
    Renderer.TextOut(u"Mitte");
    Renderer.MoveTo(600, 2400);
    Renderer.LineTo(3000, 2400);
    Renderer.EndPage();
  }
  Renderer.EndDoc();
}

}  // namespace

TEST_F(PrinterRendererTest, RecordingKeepsThePagesAndPrintsNothingAndChecksItsBrackets) {
  ASSERT_EQ(Printer().PhysicalOffsetX(), 117);
  ASSERT_EQ(Printer().PhysicalOffsetY(), 117);
  TcvPrinterRenderer renderer;
  EXPECT_TRUE(renderer.RecordPages);
  DrawJob(renderer);
  ASSERT_EQ(renderer.GetPageCount(), 2);
  EXPECT_EQ(renderer.GetPage(1).Text(renderer.GetPage(1).Items[0]), u"Erste");
  EXPECT_EQ(renderer.GetPage(2).Text(renderer.GetPage(2).Items[0]), u"Zweite");
  EXPECT_EQ(renderer.GetPage(1).Width, Printer().PageWidth());
  EXPECT_THROW(renderer.GetPage(3), EListError);
  // A file name is set on the printer, yet recording a whole job must not create the file.
  EXPECT_TRUE(FolderEntries(Folder.Path()).empty());

  renderer.BeginDoc();
  EXPECT_EQ(renderer.GetPageCount(), 0);
  try {
    renderer.EndPage();
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(Message(E), "Must call BeginPage before a call to EndPage.");
  }
  renderer.BeginPage();
  renderer.MoveTo(10, 10);
  renderer.TextOut(u"offen");
  try {
    renderer.BeginPage();
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(Message(E), "Must call EndPage between two calls of BeginPage.");
  }
  // The refused BeginPage left the page open, so this text joins the first one and the page ends
  // with two items.
  renderer.TextOut(u"weiter");
  renderer.EndPage();
  ASSERT_EQ(renderer.GetPageCount(), 1);
  EXPECT_EQ(renderer.GetPage(1).Items.size(), 2u);
}

TEST_F(PrinterRendererTest, CoordinatesCountFromTheSheetInBothMapModes) {
  TcvPrinterRenderer renderer;
  renderer.BeginDoc();
  const struct {
    TcvRenderMapMode Mode;
    int32_t X, Y;
    int32_t DeviceX, DeviceY;
  } cases[] = {{drmPixel, 0, 0, -117, -117}, {drmLowMetric, 254, 254, 483, 483}, {drmLowMetric, 1, 1, -115, -115}};
  // With an offset of 117, 254 units are 600 pixels and land at 483; 1 unit is 2 pixels and lands
  // at -115. In drmPixel, 0 lands at -117.
  for (const auto& c : cases) {
    // Must come before BeginPage, which takes the factors for the page.
    renderer.MapMode = c.Mode;
    renderer.BeginPage();
    renderer.MoveTo(c.X, c.Y);
    // MoveTo records nothing by itself; the line makes the converted start visible as an item.
    renderer.LineTo(c.X, c.Y + 254);
    renderer.EndPage();
    const TcvPageItem& line = renderer.GetPage(renderer.GetPageCount()).Items.at(0);
    EXPECT_EQ(line.X, c.DeviceX) << c.Mode;
    EXPECT_EQ(line.Y, c.DeviceY) << c.Mode;
    // Back to logical: (device + 117) * 254 / 600, truncated.
    EXPECT_EQ(renderer.GetPenPos().Y, renderer.YToLogical(renderer.YToDevice(c.Y + 254))) << c.Mode;
  }
  // 600 pixels per inch at 254 units: 1 unit is 2.36 pixels, truncated.
  EXPECT_EQ(renderer.WidthToDevice(1), 2);
  EXPECT_EQ(renderer.GetResolution(), (TcvExtent{600, 600}));
  // The printable width plus the left offset, so the right edge is measured from the sheet's
  // corner.
  EXPECT_EQ(renderer.GetMappedPageSize(1).X, (Printer().PageWidth() + 117) * 254 / 600);
}

TEST_F(PrinterRendererTest, PicturesKeepTheirAspectAndTheEmptyOneMovesThePenOnly) {
  TcvPrinterRenderer renderer;
  renderer.BeginDoc();
  renderer.BeginPage();
  const struct {
    int Width, Height;
    int32_t DrawnWidth, DrawnHeight;
  } cases[] = {{200, 100, 100, 50}, {100, 200, 50, 100}, {300, 300, 100, 100}};
  // The three shapes are wider than the box, taller than it and square, so each side gets to be
  // the limiting one.
  for (const auto& c : cases) {
    const std::string bytes = Bmp(c.Width, c.Height);
    renderer.MoveTo(1000, 1000);
    EXPECT_TRUE(renderer.DrawGraphic(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cvPictureBitmap,
                                     100, 100));
    EXPECT_EQ(renderer.GetPenPos(), (TcvExtent{1000 + c.DrawnWidth, 1000 + c.DrawnHeight})) << c.Width;
  }
  const std::string broken = "BMnot a picture";
  // No bytes at all, and bytes that begin like a bitmap but cannot be decoded, must behave alike.
  for (const std::string& bytes : {std::string(), broken}) {
    renderer.MoveTo(2000, 2000);
    EXPECT_FALSE(renderer.DrawGraphic(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cvPictureBitmap,
                                      100, 40));
    // The pen passes the whole 100 x 40 box, as there is no fitted size to go by.
    EXPECT_EQ(renderer.GetPenPos(), (TcvExtent{2100, 2040}));
  }
  renderer.EndPage();
  const TcvRecordedPage& page = renderer.GetPage(1);
  // Three pictures were drawn; the two unreadable ones left no item behind.
  ASSERT_EQ(page.Items.size(), 3u);
  EXPECT_EQ(page.Items[0].X2, 100);
  EXPECT_EQ(page.Items[0].Y2, 50);
  EXPECT_EQ(page.Items[1].X2, 50);
  EXPECT_EQ(page.Items[1].Y2, 100);
}

TEST_F(PrinterRendererTest, DirectPrintingStartsNoExtraPageAndRecordedPagesPrintWhereDirectOnesGo) {
  TcvPrinterRenderer direct;
  // Has to be set before BeginDoc, which in direct mode starts the printer's document.
  direct.RecordPages = false;
  direct.Title = u"Direkt";
  Printer().FileName = Folder / "direkt.pdf";
  DrawJob(direct);
  ASSERT_EQ(PdfPageCount(Folder / "direkt.pdf"), 2);

  TcvPrinterRenderer recorded;
  recorded.Title = u"Aufgezeichnet";
  DrawJob(recorded);
  // The name can wait until after the job is drawn, since recording does not touch the printer's
  // file; PrintPages does.
  Printer().FileName = Folder / "aufgezeichnet.pdf";
  recorded.PrintPages();
  recorded.PrintPages();  // the pages stay for another print
  ASSERT_EQ(PdfPageCount(Folder / "aufgezeichnet.pdf"), 2);

  const std::vector<TPdfWord> want = PdfWords(Folder / "direkt.pdf");
  const std::vector<TPdfWord> got = PdfWords(Folder / "aufgezeichnet.pdf");
  // Texts that adjoin read as one word.
  ASSERT_EQ(want.size(), 4u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Text, want[i].Text);
    EXPECT_EQ(got[i].Page, want[i].Page);
    // The tolerance is one point, about 8 pixels at 600 dpi.
    EXPECT_NEAR(got[i].XMin, want[i].XMin, 1.0) << want[i].Text;
    EXPECT_NEAR(got[i].YMin, want[i].YMin, 1.0) << want[i].Text;
  }
  // 1200 pixels at 600 dpi from the sheet's corner: 144 points.
  EXPECT_EQ(want[0].Text, "ErsteSeite");
  EXPECT_EQ(want[1].Text, "Mitte");
  // The text was placed at x 1200, so a match shows that the physical offset is taken off once and
  // not twice.
  EXPECT_NEAR(want[1].XMin, 144.0, 1.0);
}
