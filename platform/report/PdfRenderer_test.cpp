/*
 * Tests the PDF renderer by writing real files into temporary folders and reading them back as
 * words with positions, as page images and as raw contents. Positions are given in the renderer's
 * device units and turned into points by Points before they are compared with what the reader
 * finds. The tests cover layout, picture kinds, calls without a document, the whole-or-nothing
 * write and the pen and font state.
 */
#include "platform/report/PdfRenderer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/tests/support/PdfReader.h"

namespace {

// Device units of the renderer in points.
double Points(int32_t Units, int32_t Resolution) { return Units * 72.0 / Resolution; }

// Returns the first word with exactly this text, or null. The pointer leads into Words, so the
// vector must outlive it unchanged.
const TPdfWord* FindWord(const std::vector<TPdfWord>& Words, const std::string& Text) {
  auto it = std::find_if(Words.begin(), Words.end(), [&](const TPdfWord& W) { return W.Text == Text; });
  return it == Words.end() ? nullptr : &*it;
}

// Encodes a black square of 8 by 8 pixels in memory, so the picture tests need no files of their
// own.
std::string PictureBytes(const char* Format) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, Format);
  return bytes.toStdString();
}

TEST(PdfRendererTest, PagesTextAndRulesLandWhereTheMetricsSay) {
  TTempDir folder;
  const std::string file = folder / "out.pdf";
  TcvPdfRenderer renderer(file, 300);
  const TcvExtent resolution = renderer.GetResolution();
  ASSERT_EQ(resolution, (TcvExtent{300, 300}));
  // 210 / 25.4 * 300 is 2480.3; the tolerance of 2 covers the rounding of the sheet to whole
  // units.
  const TcvExtent page = renderer.GetMappedPageSize(1);
  // A4 is 210 by 297 mm.
  EXPECT_NEAR(page.X, 210 / 25.4 * 300, 2);
  EXPECT_NEAR(page.Y, 297 / 25.4 * 300, 2);

  // In points at 300 dots per inch these are 60, 72 and 432.
  const int32_t left = 250, top = 300, cellEnd = 1800;
  renderer.BeginDoc();
  renderer.BeginPage();
  renderer.SetFontName(u"DejaVu Sans");
  renderer.SetFontSize(14);
  renderer.SetFontStyle(cvFontBold);
  renderer.MoveTo(left, top);
  renderer.TextOut(u"Kundenliste");
  // Measured while the bold 14 point font is still set; after the change to 10 points the height
  // would be too small for the title.
  const int32_t titleHeight = renderer.TextExtent(u"Kundenliste", 11).Y;

  renderer.SetFontSize(10);
  renderer.SetFontStyle(0);
  const int32_t lineHeight = renderer.TextExtent(u"Hg", 2).Y;
  const int32_t bodyTop = top + titleHeight;
  const char16_t* lines[] = {u"Alpha", u"Beta", u"Gamma"};
  for (int i = 0; i < 3; ++i) {
    renderer.MoveTo(left, bodyTop + i * lineHeight);
    renderer.TextOut(lines[i]);
  }
  const TcvExtent number = renderer.TextExtent(u"1234,56", 7);
  // Right-aligns the number: the pen starts one text width before cellEnd, so the text should end
  // there, as the XMax check expects.
  renderer.MoveTo(cellEnd - number.X, bodyTop);
  renderer.TextOut(u"1234,56");
  // Half a line below the end of the third text line, clear of the letters.
  const int32_t ruleY = bodyTop + 3 * lineHeight + lineHeight / 2;
  renderer.MoveTo(left, ruleY);
  renderer.LineTo(cellEnd, ruleY);
  renderer.EndPage();
  // The first page has ended, so this starts page two. The EndPage before EndDoc adds no third
  // one.
  renderer.BeginPage();
  renderer.MoveTo(left, top);
  renderer.TextOut(u"Zweite");
  renderer.EndPage();
  renderer.EndDoc();
  EXPECT_EQ(renderer.PageCount(), 2);

  EXPECT_EQ(PdfPageCount(file), 2);
  const std::vector<TPdfWord> words = PdfWords(file);
  std::vector<std::string> texts;
  for (const TPdfWord& word : words) texts.push_back(word.Text);
  // The number stands after "Gamma", in the order of drawing, although it shares its row with
  // "Alpha".
  EXPECT_EQ(texts, (std::vector<std::string>{"Kundenliste", "Alpha", "Beta", "Gamma", "1234,56", "Zweite"}));

  const TPdfWord* title = FindWord(words, "Kundenliste");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Page, 1);
  // One point is a little over four device units at this resolution.
  EXPECT_NEAR(title->XMin, Points(left, 300), 1.0);
  EXPECT_NEAR(title->YMin, Points(top, 300), 1.0);
  for (int i = 0; i < 3; ++i) {
    const TPdfWord* word = FindWord(words, i == 0 ? "Alpha" : i == 1 ? "Beta" : "Gamma");
    ASSERT_NE(word, nullptr);
    EXPECT_NEAR(word->XMin, Points(left, 300), 1.0);
    EXPECT_NEAR(word->YMin, Points(bodyTop + i * lineHeight, 300), 1.0) << word->Text;
  }
  const TPdfWord* amount = FindWord(words, "1234,56");
  ASSERT_NE(amount, nullptr);
  EXPECT_NEAR(amount->XMax, Points(cellEnd, 300), 1.0);
  const TPdfWord* second = FindWord(words, "Zweite");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Page, 2);
  EXPECT_NEAR(second->YMin, Points(top, 300), 1.0);

  EXPECT_TRUE(PdfHasBoldFont(file)) << ::testing::PrintToString(PdfFontNames(file));

  // At 72 dots per inch one pixel is one point, so results of Points serve directly as pixel
  // coordinates.
  const QImage image = PdfPageImage(file, 1, 72);
  ASSERT_FALSE(image.isNull());
  const int row = static_cast<int>(std::lround(Points(ruleY, 300)));
  // Counts the dark pixels of one row from 62 to 429, two pixels inside each end of the rule, so
  // blurred ends do not matter.
  auto darkAcross = [&](int Row) {
    int dark = 0;
    for (int x = static_cast<int>(Points(left, 300)) + 2; x < static_cast<int>(Points(cellEnd, 300)) - 2; ++x) {
      if (qGray(image.pixel(x, Row)) < 128) ++dark;
    }
    return dark;
  };
  const int span = static_cast<int>(Points(cellEnd - left, 300)) - 4;
  // Rounding may put the thin rule on a neighbouring row, so the best of three counts. The span is
  // 372 - 4 = 368 pixels, of which at least 331 must be dark.
  EXPECT_GE(std::max({darkAcross(row - 1), darkAcross(row), darkAcross(row + 1)}), span * 9 / 10);
  // The rows between title and rule hold no line of their own.
  EXPECT_LT(darkAcross(row - 6), span / 2);
}

TEST(PdfRendererTest, PicturesOfKnownKindsDrawAndOthersDoNot) {
  TTempDir folder;
  TcvPdfRenderer renderer(folder / "pictures.pdf");
  // No BeginPage follows: the page that BeginDoc starts takes the pictures.
  renderer.BeginDoc();
  // Each picture drawn moves the pen by 300 both ways, so the three good ones lie on a diagonal
  // starting at 600, 900 and 1200.
  renderer.MoveTo(600, 600);
  // Qt writes no GIF: one black pixel, two colours, by hand.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                        35);
  const std::string bitmap = PictureBytes("BMP"), jpeg = PictureBytes("JPEG");
  // Twenty bytes end inside the bitmap's headers, so decoding must fail.
  const std::string damaged = bitmap.substr(0, 20);
  struct Case {
    const std::string* Bytes;
    int32_t Kind;
    bool Drawn;
  } cases[] = {{&bitmap, cvPictureBitmap, true}, {&gif, cvPictureGif, true},   {&jpeg, cvPictureJpeg, true},
               {&bitmap, 2, false},              {&bitmap, 3, false},          {&bitmap, cvPictureMetafile, false},
               {&damaged, cvPictureBitmap, false}, {&jpeg, cvPictureBitmap, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(renderer.DrawGraphic(reinterpret_cast<const uint8_t*>(c.Bytes->data()), c.Bytes->size(), c.Kind, 300,
                                   300),
              c.Drawn)
        << "kind " << c.Kind << ", " << c.Bytes->size() << " bytes";
  }
  renderer.EndDoc();

  // The black picture shows at its place: 600 units = 144 points.
  const QImage image = PdfPageImage(folder / "pictures.pdf", 1, 72);
  ASSERT_FALSE(image.isNull());
  // The first picture is 300 units or 72 points wide, so 36 points in is its middle. The next
  // check looks 20 points outside its corner, where the paper must be white.
  EXPECT_LT(qGray(image.pixel(144 + 36, 144 + 36)), 64);
  EXPECT_GT(qGray(image.pixel(144 - 20, 144 - 20)), 192);
}

TEST(PdfRendererTest, AFileThatCannotBeMadeRaisesAndDrawingOutsideADocumentDoesNothing) {
  TTempDir folder;
  // The folder "missing" is not created, which is what BeginDoc must notice.
  TcvPdfRenderer renderer(folder / "missing/out.pdf");
  EXPECT_THROW(renderer.BeginDoc(), EInOutError);
  renderer.MoveTo(10, 10);
  renderer.TextOut(u"nothing");
  renderer.LineTo(100, 100);
  renderer.EndPage();
  // As BeginDoc failed, no document is open, and EndDoc must return without raising.
  renderer.EndDoc();
  EXPECT_GT(renderer.TextExtent(u"abc", 3).X, renderer.TextExtent(u"abc", 1).X);
  // A count of 0 measures nothing, and one beyond the end measures the whole text.
  EXPECT_EQ(renderer.TextExtent(u"abc", 0).X, 0);
  EXPECT_EQ(renderer.TextExtent(u"abc", 99).X, renderer.TextExtent(u"abc", 3).X);
}

TEST(PdfRendererTest, TheFileAppearsWholeAtEndDocOrNotAtAllAndAFailedWriteKeepsTheOldOne) {
  TTempDir folder;
  const std::string file = folder / "out.pdf";
  {
    TcvPdfRenderer renderer(file);
    renderer.BeginDoc();
    renderer.BeginPage();
    renderer.TextOut(u"halb");
    // Freed without EndDoc: no file, not half of one.
  }
  // An empty folder also shows that no temporary file was left.
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());

  {
    std::ofstream old(file, std::ios::binary);
    old << "alt";
  }
  // The read-only mark makes replacing the file fail, while the folder itself is there, so
  // BeginDoc still succeeds.
  ASSERT_TRUE(SysSetFileAttributes(file, faReadOnly));
  TcvPdfRenderer renderer(file);
  renderer.BeginDoc();
  renderer.BeginPage();
  renderer.TextOut(u"neu");
  renderer.EndPage();
  EXPECT_THROW(renderer.EndDoc(), EInOutError);
  EXPECT_EQ(FileContents(file), "alt");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.pdf"});

  ASSERT_TRUE(SysSetFileAttributes(file, 0));
  // The same renderer is used again after the failure; this works because EndDoc makes a fresh
  // writer before it tries to write.
  renderer.BeginDoc();
  renderer.BeginPage();
  renderer.TextOut(u"neu");
  renderer.EndPage();
  renderer.EndDoc();
  EXPECT_EQ(PdfPageCount(file), 1);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.pdf"});
}

TEST(PdfRendererTest, ThePenFollowsTextAndPicturesAndTheFontIsReportedBack) {
  TTempDir folder;
  TcvPdfRenderer renderer(folder / "pen.pdf");
  // Set before BeginDoc on purpose: the font must be kept and used for the document that follows.
  renderer.SetFontName(u"DejaVu Sans");
  renderer.SetFontSize(12);
  renderer.SetFontStyle(cvFontBold | cvFontStrikeOut);
  EXPECT_EQ(renderer.GetFontName(), u"DejaVu Sans");
  EXPECT_EQ(renderer.GetFontSize(), 12);
  EXPECT_EQ(renderer.GetFontStyle(), cvFontBold | cvFontStrikeOut);
  renderer.BeginDoc();
  renderer.BeginPage();
  renderer.MoveTo(100, 200);
  renderer.TextOut(u"Kunde");
  const TcvExtent width = renderer.TextExtent(u"Kunde", -1);
  // The pen is rounded to the nearest unit but the extent is rounded up, so they may differ by
  // one.
  EXPECT_NEAR(renderer.GetPenPos().X, 100 + width.X, 1);
  EXPECT_EQ(renderer.GetPenPos().Y, 200);
  const std::string bitmap = PictureBytes("BMP");
  renderer.MoveTo(300, 400);
  ASSERT_TRUE(renderer.DrawGraphic(reinterpret_cast<const uint8_t*>(bitmap.data()), bitmap.size(), cvPictureBitmap,
                                   50, 60));
  EXPECT_EQ(renderer.GetPenPos(), (TcvExtent{350, 460}));
  renderer.EndPage();
  renderer.EndDoc();
  EXPECT_EQ(renderer.GetPageSize(1), renderer.GetMappedPageSize(1));
}

}  // namespace
