#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

// A text as printed: its sheet (from 1), where its view stands (a text is
// inset 2 pixels across and 1 down) and the text.
struct TAt {
  int32_t Page;
  double X, Y;
  std::string Text;
  bool operator==(const TAt&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TAt& At) {
  return Out << At.Page << ":(" << At.X << "," << At.Y << ")" << At.Text;
}

std::vector<TAt> PrintedAt(const TRpPreparedReport& Out) {
  std::vector<TAt> texts;
  for (int32_t p = 0; p < Out.PageCount(); ++p) {
    for (const TRpPreparedItem& item : Out.Pages[p].Items) {
      if (item.Kind == TRpItemKind::ikText) {
        texts.push_back({p + 1, item.Rect.Left - 2, item.Rect.Top - 1, WideToUtf8(item.Text)});
      }
    }
  }
  return texts;
}

double PointsOfPixels(double Pixels) { return Pixels * 72.0 / rpPixelsPerInch; }

// Customers with their items beside them: the customer band (30 high)
// holds a subreport at x 400, 300 wide, over the item page, whose master
// band (20 high) runs over the items.
struct TItemsBeside : TRpCustomerItems {
  TItemsBeside(int32_t Customers, const std::vector<int32_t>& ItemCustomers)
      : TRpCustomerItems(Customers, ItemCustomers) {
    Customer = AddBand(btMasterData, "Kunde", 30, "Kunde [Kunde]");
    Customer->FormatText = "FR_Kunden";
    Sub = AddSubReport(Customer, 400, 0, 300, 20, 1);
    Sub->Name = "Unterbericht1";
    AddPage();
    TRpBand* items = AddBand(btMasterData, "Posten", 20, "Posten [Posten]");
    items->FormatText = "FR_Posten";
  }
  TRpBand* Customer;
  TRpSubReportView* Sub;
};

TEST(ReportSubreportTest, ItemsPrintBesideTheirCustomerAndTheBandGrows) {
  // Customers 1, 2 and 3 with 2, 0 and 3 items.
  TItemsBeside report(3, {1, 1, 3, 3, 3});
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  // The item page is not printed on its own.
  ASSERT_EQ(out.PageCount(), 1);
  EXPECT_EQ(PrintedAt(out), (std::vector<TAt>{{1, 36, 36, "Kunde 1"},
                                            {1, 400, 36, "Posten 1"},
                                            {1, 400, 56, "Posten 2"},
                                            {1, 36, 76, "Kunde 2"},
                                            {1, 36, 106, "Kunde 3"},
                                            {1, 400, 106, "Posten 3"},
                                            {1, 400, 126, "Posten 4"},
                                            {1, 400, 146, "Posten 5"}}));

  TTempDir folder;
  const std::string file = folder / "unterbericht.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));
  ASSERT_EQ(PdfPageCount(file), 1);
  int32_t items = 0;
  for (const TPdfWord& word : PdfWords(file)) {
    if (word.Text != "Posten") continue;
    ++items;
    EXPECT_NEAR(word.XMin, PointsOfPixels(402), 1);
  }
  EXPECT_EQ(items, 5);
  if (const char* look = std::getenv("KDB_LOOK_DIR")) {
    PdfPageImage(file, 1, 72).save(QString::fromLocal8Bit(look) + "/subreport_page1.png");
  }
}

TEST(ReportSubreportTest, SubreportsNestInsideTheLeftOfTheirOwn) {
  // Beside each item, 164 pixels right of its band's left, a subreport of a
  // title 30 high: inside the item subreport at 400 that is 564.
  TItemsBeside report(2, {1, 1});
  report.AddSubReport(report.Page->FindBand("Posten"), 200, 0, 100, 20, 2);
  report.AddPage();
  report.AddBand(btReportTitle, "Mehr", 30, "Mehr");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 1);
  EXPECT_EQ(PrintedAt(out), (std::vector<TAt>{{1, 36, 36, "Kunde 1"},
                                              {1, 400, 36, "Posten 1"},
                                              {1, 564, 36, "Mehr"},
                                              {1, 400, 66, "Posten 2"},
                                              {1, 564, 66, "Mehr"},
                                              {1, 36, 96, "Kunde 2"}}));
}

TEST(ReportSubreportTest, AMasterBandWithoutDataSetPrintsOnceInsideARunOverTheMainDataSet) {
  TItemsBeside report(3, {});
  report.Page->FindBand("Posten")->FormatText.clear();
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  std::vector<std::string> texts;
  for (const TAt& at : PrintedAt(out)) texts.push_back(at.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Kunde 1", "Posten", "Kunde 2", "Posten", "Kunde 3", "Posten"}));
}

TEST(ReportSubreportTest, ASubreportPastTheSheetGoesOnBelowTheNextHeader) {
  // Customer 1 has 50 items, customer 2 one.  Beside the items a second
  // subreport at x 600 shows a page of a title only.
  std::vector<int32_t> owners(50, 1);
  owners.push_back(2);
  TItemsBeside report(2, owners);
  report.Page = report.Report.Page(0);
  report.AddBand(btPageHeader, "Kopf", 40, "Kopf");
  report.AddBand(btPageFooter, "Fuss", 30, "Fuss");
  report.AddSubReport(report.Customer, 600, 0, 100, 20, 2);
  report.AddPage();
  report.AddBand(btReportTitle, "Titel", 20, "Titel B");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 2);
  const std::vector<TAt> printed = PrintedAt(out);
  auto at = [&](const std::string& Text, int32_t Nth = 0) -> TAt {
    for (const TAt& a : printed) {
      if (a.Text == Text && Nth-- == 0) return a;
    }
    return {};
  };
  // Below the header (36 + 40) to above the footer (1069 - 36 - 30): 46
  // items of 20 on the first sheet, the rest below the second's header.
  EXPECT_EQ(at("Kunde 1"), (TAt{1, 36, 76, "Kunde 1"}));
  EXPECT_EQ(at("Posten 1"), (TAt{1, 400, 76, "Posten 1"}));
  EXPECT_EQ(at("Posten 46"), (TAt{1, 400, 976, "Posten 46"}));
  EXPECT_EQ(at("Posten 47"), (TAt{2, 400, 76, "Posten 47"}));
  EXPECT_EQ(at("Posten 50"), (TAt{2, 400, 136, "Posten 50"}));
  EXPECT_EQ(at("Titel B"), (TAt{1, 600, 76, "Titel B"}));
  // The next customer below the longest subreport, its subreports beside it.
  EXPECT_EQ(at("Kunde 2"), (TAt{2, 36, 156, "Kunde 2"}));
  EXPECT_EQ(at("Posten 51"), (TAt{2, 400, 156, "Posten 51"}));
  EXPECT_EQ(at("Titel B", 1), (TAt{2, 600, 156, "Titel B"}));
  for (int32_t page : {1, 2}) {
    EXPECT_EQ(at("Kopf", page - 1), (TAt{page, 36, 36, "Kopf"}));
    EXPECT_EQ(at("Fuss", page - 1), (TAt{page, 36, 1003, "Fuss"}));
  }
}

TEST(ReportSubreportTest, ASubreportLeadingBackToItsPageEndsTheRun) {
  const std::string message = "Object Unterbericht1\r" + Utf8ToAnsi("Der Unterbericht verweist auf eine Seite, die ihn enthält.");
  {
    // Naming its own page.
    TItemsBeside report(1, {1});
    report.Sub->SubPage = 0;
    TRpPreparedReport out;
    EXPECT_FALSE(PrepareReport(report.Report, out));
    EXPECT_EQ(report.Report.ErrorText, message);
  }
  {
    // Through a subreport on the page it names.
    TItemsBeside report(1, {1});
    report.AddSubReport(report.Report.Page(1)->FindBand("Posten"), 400, 0, 100, 20, 0);
    TRpPreparedReport out;
    EXPECT_FALSE(PrepareReport(report.Report, out));
    EXPECT_EQ(report.Report.ErrorText, message);
  }
}

}  // namespace
