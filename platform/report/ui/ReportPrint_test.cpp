/*
 * Tests the page-number texts by themselves and then whole print runs into a PDF file, which is
 * read back. The words on the pages show which page was drawn where, and the page sizes show that
 * each sheet kept its own format. The last part makes sure that a bad page-number text stops the
 * run before a document begins.
 */
#include "platform/report/ui/ReportPrint.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

// Pages of A4 (the third across), each showing its number as "SeiteN".
TRpPreparedReport NumberedPages(int32_t Count, bool ThirdAcross = false) {
  TRpPreparedReport report;
  const int32_t font = report.AddFont(TFont());
  for (int32_t i = 1; i <= Count; ++i) {
    TRpPreparedPage& page = report.Pages.emplace_back();
    page.Width = ThirdAcross && i == 3 ? 1069 : 756;
    page.Height = ThirdAcross && i == 3 ? 756 : 1069;
    TRpPreparedItem& item = page.Items.emplace_back();
    item.Kind = TRpItemKind::ikText;
    item.Rect = {100, 100, 300, 120};
    item.Baseline = 15;
    item.Font = font;
    // One character for the number, so Count may go up to 9.
    item.Text = u"Seite" + std::u16string(1, char16_t(u'0' + i));
  }
  return report;
}

// Gives each word as "page:word", so "4:Seite1" says that the fourth PDF page shows report page 1;
// one comparison covers order and content.
std::vector<std::string> PageWords(const std::string& File) {
  std::vector<std::string> words;
  for (const TPdfWord& word : PdfWords(File)) words.push_back(std::to_string(word.Page) + ":" + word.Text);
  return words;
}

TEST(ReportPrintTest, PageNumberTextsChooseNumbersAndRangesAndRefuseTheRest) {
  const struct {
    const char* Text;
    int32_t Count;
    std::vector<int32_t> Pages;
  } cases[] = {{"", 3, {1, 2, 3}},        {"  ", 2, {1, 2}},      {"1,3,5-7", 10, {1, 3, 5, 6, 7}},
               {" 2 - 3 ", 5, {2, 3}},     {"5-12", 6, {5, 6}},    {"9", 3, {}},
               {"3,1", 3, {3, 1}}};
  for (const auto& c : cases) EXPECT_EQ(RpParsePageNumbers(c.Text, c.Count), c.Pages) << c.Text;
  // Among them are a zero, a backward range, empty parts and open ranges. "2,x" shows that a good
  // part before the bad one does not save the text.
  for (const char* text : {"x", "0", "3-1", "1,,2", "1-", "-2", "1.5", "2,x"}) {
    try {
      RpParsePageNumbers(text, 10);
      // Reached only when nothing was raised; an exception of another type is not caught here and
      // fails the test too.
      ADD_FAILURE() << text << " was taken";
    } catch (const ERpPageRange& E) {
      EXPECT_EQ(std::string(E.what()), std::string("Ungültige Seitenangabe \"") + text + "\".");
    }
  }
}

TEST(ReportPrintTest, ThePdfPrinterGetsEveryCopyCollatedOrNotAndEachSheetInItsSize) {
  TListedPrinters pdfOnly;
  TTempDir folder;
  const TRpPreparedReport report = NumberedPages(3, true);
  TPrinter& printer = Printer();
  const struct {
    const char* Pages;
    int32_t Copies;
    bool Collate;
    std::vector<std::string> Words;
  } cases[] = {
      {"", 2, true, {"1:Seite1", "2:Seite2", "3:Seite3", "4:Seite1", "5:Seite2", "6:Seite3"}},
      {"", 2, false, {"1:Seite1", "2:Seite1", "3:Seite2", "4:Seite2", "5:Seite3", "6:Seite3"}},
      {"2-3", 1, true, {"1:Seite2", "2:Seite3"}},
  };
  // Each case writes to the same file name, so the words read must come from the latest run, and
  // one PDF is left at the end.
  for (const auto& c : cases) {
    printer.FileName = folder / "druck.pdf";
    ASSERT_TRUE(RpPrintPreparedReport(report, printer, c.Pages, c.Copies, c.Collate));
    EXPECT_EQ(PageWords(printer.FileName), c.Words) << c.Pages << " " << c.Copies << " " << c.Collate;
  }
  double width = 0, height = 0;
  // The file is that of the last case, "2-3": PDF page 1 is report page 2, upright, and PDF page 2
  // is report page 3, across. A4 is 595 by 842 points.
  ASSERT_TRUE(PdfPageSize(folder / "druck.pdf", 1, width, height));
  EXPECT_NEAR(width, 595, 1);
  EXPECT_NEAR(height, 842, 1);
  ASSERT_TRUE(PdfPageSize(folder / "druck.pdf", 2, width, height));
  EXPECT_NEAR(width, 842, 1);
  EXPECT_NEAR(height, 595, 1);

  printer.FileName = folder / "nichts.pdf";
  EXPECT_THROW(RpPrintPreparedReport(report, printer, "x", 1, true), ERpPageRange);
  // The printer was not started, and the listing below shows that nichts.pdf was not created.
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"druck.pdf"});
}

}  // namespace
