/*
 * Exercises the printer layer with a printer list supplied by the test and a save dialog answered
 * by script. The printing tests set a target in a temporary folder, run BeginDoc to EndDoc or
 * Abort, and then judge the result from outside, by the folder's entries, the file's bytes or what
 * pdfinfo reads. No test calls Refresh, so the list has to be in place before the TPrinter is
 * made.
 */
#include "platform/ui/Printers.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// What pdfinfo says: the page count and the first page's size in points.
struct TPdfInfo {
  // Stays -1 when pdfinfo cannot be started or reports no page count, so a comparison with a real
  // count fails.
  int Pages = -1;
  double Width = 0, Height = 0;
};

// Tries both patterns on every output line. sscanf stores a number only after the text before it
// has matched, so other lines leave the fields alone, and a blank in the pattern takes any run of
// blanks.
TPdfInfo ReadPdfInfo(const std::string& File) {
  TPdfInfo info;
  FILE* pipe = popen(("pdfinfo '" + File + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return info;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::sscanf(line, "Pages: %d", &info.Pages);
    std::sscanf(line, "Page size: %lf x %lf", &info.Width, &info.Height);
  }
  pclose(pipe);
  return info;
}

class PrintersTest : public UiFixture {};

TEST_F(PrintersTest, TheListEndsWithThePdfPrinterAndTheDefaultWhichStandsForTheCupsDefault) {
  {
    // The indexes are 0 Buero, 1 Lager, 2 PDF-Datei and 3 Standarddrucker, which a new printer
    // chooses. Index 3 answers as Lager, the entry flagged as default, though Lager is not first.
    TListedPrinters cups({{"Buero", "2. Stock", false, {9}}, {"Lager", "Halle", true, {8, 9}}});
    TPrinter printer;
    EXPECT_EQ(printer.Printers(), (std::vector<std::string>{"Buero", "Lager", "PDF-Datei", "Standarddrucker"}));
    EXPECT_EQ(printer.PrinterIndex(), 3);
    EXPECT_EQ(printer.DeviceName(), "Lager");
    EXPECT_EQ(printer.Location(), "Halle");
    EXPECT_FALSE(printer.IsPdf());
    EXPECT_EQ(printer.PaperCodes(), (std::vector<int32_t>{8, 9}));
    printer.SetPrinterIndex(0);
    EXPECT_EQ(printer.DeviceName(), "Buero");
    EXPECT_EQ(printer.Location(), "2. Stock");
    printer.SetPrinterIndex(2);
    EXPECT_TRUE(printer.IsPdf());
    EXPECT_EQ(printer.PaperCodes().size(), PaperSizes().size());
    EXPECT_FALSE(printer.MakesCopies());
    EXPECT_THROW(printer.SetPrinterIndex(4), EPrinter);
    EXPECT_THROW(printer.SetPrinterIndex(-1), EPrinter);
  }
  // With no entry flagged as default, the same last place in the list stands for the PDF printer.
  TListedPrinters none({{"Buero", "", false, {9}}});
  TPrinter printer;
  EXPECT_EQ(printer.DeviceName(), "PDF-Datei");
  EXPECT_TRUE(printer.IsPdf());
}

TEST_F(PrintersTest, PaperCodesNameSheetsEitherWayRound) {
  // Sizes match exactly: 2500 by 3530 is code 33, but one millimetre more gives 12. A square or an
  // empty size falls to 256.
  const struct {
    int32_t Width, Height, Code;
  } cases[] = {{2100, 2970, 9}, {2970, 2100, 9}, {3530, 2500, 33}, {2500, 3540, 12},
               {1760, 1250, 35}, {1250, 1760, 35}, {2000, 2000, 256}, {0, 0, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(PaperCodeOfSize(c.Width, c.Height), c.Code) << c.Width << " x " << c.Height;
  }
  EXPECT_EQ(PageSizeOfPaper(9, 0, 0).id(), QPageSize::A4);
  EXPECT_EQ(PageSizeOfPaper(8, 0, 0).id(), QPageSize::A3);
  // The shorter side becomes the width: 1234 by 987 tenths comes back as 98.7 by 123.4 mm.
  const QSizeF user = PageSizeOfPaper(256, 1234, 987).size(QPageSize::Millimeter);
  EXPECT_NEAR(user.width(), 98.7, 0.1);
  EXPECT_NEAR(user.height(), 123.4, 0.1);
  EXPECT_EQ(std::u16string(PaperOfCode(9)->Name), u"A4");
  EXPECT_EQ(PaperOfCode(256), nullptr);
}

TEST_F(PrintersTest, ThePdfPrinterWritesItsPagesInPaperAndOrientation) {
  TListedPrinters pdfOnly;
  TTempDir folder;
  TPrinter printer;
  ASSERT_TRUE(printer.IsPdf());
  printer.FileName = folder / "quer.pdf";
  printer.SetPaper(9);
  printer.SetOrientation(TPrinterOrientation::poLandscape);
  // A4 across at the printer's resolution (Qt keeps A4 in whole points).
  EXPECT_NEAR(printer.PageWidth(), 297 / 25.4 * printer.PixelsPerInchX(), 8);
  EXPECT_NEAR(printer.PageHeight(), 210 / 25.4 * printer.PixelsPerInchY(), 8);
  EXPECT_EQ(printer.PhysicalOffsetX(), 0);
  ASSERT_TRUE(printer.BeginDoc());
  EXPECT_EQ(printer.PageNumber(), 1);
  printer.Canvas()->drawLine(0, 0, 100, 100);
  printer.NewPage();
  EXPECT_EQ(printer.PageNumber(), 2);
  // The file appears under its own name only now, so pdfinfo has to run after this.
  printer.EndDoc();
  EXPECT_EQ(printer.Canvas(), nullptr);
  const TPdfInfo info = ReadPdfInfo(folder / "quer.pdf");
  EXPECT_EQ(info.Pages, 2);
  // In points, 297 / 25.4 * 72 is about 842 and 210 / 25.4 * 72 about 595, so the width is the
  // long side.
  EXPECT_NEAR(info.Width, 842, 1);
  EXPECT_NEAR(info.Height, 595, 1);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"quer.pdf"});
}

TEST_F(PrintersTest, AnAbortedOrFailedPdfKeepsTheOldFileAndLeavesNoTemporaryOne) {
  TListedPrinters pdfOnly;
  TTempDir folder;
  const std::string file = folder / "liste.pdf";
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // printing starts.
  std::ofstream(file) << "alt";
  TPrinter printer;
  printer.FileName = file;
  ASSERT_TRUE(printer.BeginDoc());
  printer.Canvas()->drawLine(0, 0, 100, 100);
  printer.Abort();
  EXPECT_TRUE(printer.Aborted());
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"liste.pdf"});

  // A read-only target does not stop BeginDoc; the failure comes when EndDoc puts the file in
  // place.
  ASSERT_TRUE(SysSetFileAttributes(file, faReadOnly));
  ASSERT_TRUE(printer.BeginDoc());
  EXPECT_THROW(printer.EndDoc(), EPrinter);
  EXPECT_EQ(FileContents(file), "alt");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"liste.pdf"});
}

TEST_F(PrintersTest, ThePdfPrinterWithoutAFileAsksForOneAndACancelPrintsNothing) {
  TListedPrinters pdfOnly;
  TTempDir folder;
  TScriptedFileDialogs dialogs;
  TPrinter printer;
  // The empty answer plays the cancelled dialog. FileName stays empty, so the next BeginDoc asks
  // again, which makes the two calls counted below.
  dialogs.Answer("");
  EXPECT_FALSE(printer.BeginDoc());
  EXPECT_FALSE(printer.Printing());
  // The answer is a Windows-1252 name; the file gets its UTF-8 name.
  dialogs.Answer(folder / "\xDC" "bersicht");
  ASSERT_TRUE(printer.BeginDoc());
  printer.EndDoc();
  // The answer had no extension, yet the file ends in .pdf. The literal is split because "b" and
  // "e" are hex digits and would be read as part of the escape.
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"\xC3\x9C" "bersicht.pdf"});
  // BeginDoc already opens page one, so a document with nothing drawn still has one page.
  EXPECT_EQ(ReadPdfInfo(folder / "\xC3\x9C" "bersicht.pdf").Pages, 1);
  ASSERT_EQ(dialogs.Calls().size(), 2u);
  EXPECT_TRUE(dialogs.Calls()[0].Saving);
  EXPECT_EQ(dialogs.Calls()[0].Request.DefaultExt, "pdf");
}

TEST_F(PrintersTest, TheGlobalPrinterLivesUntilReset) {
  TListedPrinters pdfOnly;
  TPrinter* first = &Printer();
  EXPECT_EQ(&Printer(), first);
  ResetPrinter();
  EXPECT_TRUE(Printer().IsPdf());
  // Frees the shared printer while this list is still installed, so none is left for a later test.
  ResetPrinter();
}

}  // namespace
