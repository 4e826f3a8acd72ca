#include "platform/report/ReportPrepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

// A text line as printed: its sheet (from 1), text and the top of its view
// (a text starts one pixel below its view's top).
struct TPrinted {
  int32_t Page;
  std::string Text;
  double Y;
};

std::vector<TPrinted> Printed(const TRpPreparedReport& Out) {
  std::vector<TPrinted> lines;
  for (int32_t p = 0; p < Out.PageCount(); ++p) {
    for (const TRpPreparedItem& item : Out.Pages[p].Items) {
      if (item.Kind == TRpItemKind::ikText) lines.push_back({p + 1, WideToUtf8(item.Text), item.Rect.Top - 1});
    }
  }
  return lines;
}

std::vector<std::string> Texts(const TRpPreparedReport& Out, int32_t Page = 0) {
  std::vector<std::string> texts;
  for (const TPrinted& line : Printed(Out)) {
    if (Page == 0 || line.Page == Page) texts.push_back(line.Text);
  }
  return texts;
}

int32_t CountPrefix(const std::vector<std::string>& Texts, const std::string& Prefix) {
  return static_cast<int32_t>(
      std::count_if(Texts.begin(), Texts.end(), [&](const std::string& T) { return T.rfind(Prefix, 0) == 0; }));
}

const TPrinted* Find(const std::vector<TPrinted>& Lines, const std::string& Text, int32_t Page = 0) {
  for (const TPrinted& line : Lines) {
    if (line.Text == Text && (Page == 0 || line.Page == Page)) return &line;
  }
  return nullptr;
}

// The fixture report: page header 40, title 50, master band 30 over n
// rows, page footer 30, summary 40.
struct TListReport : TRpTestReport {
  explicit TListReport(int32_t Rows) : Table(AddTable("Daten")) {
    FillRows(Table, Rows);
    Header = AddBand(btPageHeader, "Band1", 40, "Kopf");
    Title = AddBand(btReportTitle, "Band2", 50, "Titel");
    Master = AddBand(btMasterData, "Band3", 30, "Zeile [Nr]");
    Footer = AddBand(btPageFooter, "Band4", 30, "Fuss");
    Summary = AddBand(btReportSummary, "Band5", 40, "Summe");
  }
  TTable& Table;
  TRpBand *Header, *Title, *Master, *Footer, *Summary;
  TRpPreparedReport Out;
};

TEST(ReportPrepareTest, MasterListFillsPagesBetweenHeaderAndFooter) {
  struct Case {
    int32_t Rows;
    bool HeaderOnFirstPage;
    std::vector<int32_t> RowsPerPage;
    double TitleY;
    double SummaryY;
  } cases[] = {
      {100, true, {29, 30, 30, 11}, 76, 406},
      {100, false, {30, 30, 30, 10}, 36, 376},
      {0, true, {0}, 76, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Rows << " rows, header on first page " << c.HeaderOnFirstPage);
    TListReport report(c.Rows);
    report.Header->OnFirstPage = c.HeaderOnFirstPage;
    ASSERT_TRUE(PrepareReport(report.Report, report.Out)) << report.Report.ErrorText;
    ASSERT_EQ(report.Out.PageCount(), static_cast<int32_t>(c.RowsPerPage.size()));
    const std::vector<TPrinted> lines = Printed(report.Out);
    for (int32_t p = 1; p <= report.Out.PageCount(); ++p) {
      SCOPED_TRACE(::testing::Message() << "page " << p);
      const std::vector<std::string> texts = Texts(report.Out, p);
      EXPECT_EQ(CountPrefix(texts, "Zeile"), c.RowsPerPage[p - 1]);
      EXPECT_EQ(report.Out.Pages[p - 1].Width, 756);
      EXPECT_EQ(report.Out.Pages[p - 1].Height, 1069);
      const TPrinted* footer = Find(lines, "Fuss", p);
      ASSERT_NE(footer, nullptr);
      EXPECT_DOUBLE_EQ(footer->Y, 1003);
      const TPrinted* header = Find(lines, "Kopf", p);
      EXPECT_EQ(header != nullptr, p > 1 || c.HeaderOnFirstPage);
      if (header) {
        EXPECT_DOUBLE_EQ(header->Y, 36);
      }
    }
    const TPrinted* title = Find(lines, "Titel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Page, 1);
    EXPECT_DOUBLE_EQ(title->Y, c.TitleY);
    const TPrinted* summary = Find(lines, "Summe");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->Page, report.Out.PageCount());
    EXPECT_DOUBLE_EQ(summary->Y, c.SummaryY);
    // The rows in order, one band height apart on a page.
    int32_t expected = 1;
    const TPrinted* previous = nullptr;
    for (const TPrinted& line : lines) {
      if (line.Text.rfind("Zeile", 0) != 0) continue;
      EXPECT_EQ(line.Text, "Zeile " + std::to_string(expected++));
      if (previous && previous->Page == line.Page) {
        EXPECT_DOUBLE_EQ(line.Y - previous->Y, 30);
      }
      previous = &line;
    }
    EXPECT_EQ(expected, c.Rows + 1);
  }
}

TEST(ReportPrepareTest, FormNewPageBreaksOnlyBetweenRowsOfTheRun) {
  TListReport report(3);
  report.Master->FormNewPage = true;
  ASSERT_TRUE(PrepareReport(report.Report, report.Out));
  ASSERT_EQ(report.Out.PageCount(), 3);
  for (int32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(Texts(report.Out, p)[CountPrefix(Texts(report.Out, p), "Kopf") + (p == 1)], "Zeile " + std::to_string(p));
  }
  EXPECT_EQ(Find(Printed(report.Out), "Summe")->Page, 3);
}

TEST(ReportPrepareTest, TotalPagesIsKnownInTheSecondPass) {
  for (const bool twoPasses : {true, false}) {
    TListReport report(100);
    report.Footer->Memo.clear();
    report.AddText(report.Footer, 400, 0, 200, 30, "[Seite] / [TOTALPAGES]");
    report.Report.DoublePass = twoPasses;
    std::vector<int32_t> beginPages;
    int32_t beginDocs = 0, endDocs = 0;
    report.Report.OnBeginDoc = [&] { ++beginDocs; };
    report.Report.OnEndDoc = [&] { ++endDocs; };
    report.Report.OnBeginPage = [&](int32_t Index) { beginPages.push_back(Index); };
    ASSERT_TRUE(PrepareReport(report.Report, report.Out));
    ASSERT_EQ(report.Out.PageCount(), 4);
    for (int32_t p = 1; p <= 4; ++p) {
      const std::vector<std::string> texts = Texts(report.Out, p);
      const std::string expected = std::to_string(p) + " / " + (twoPasses ? "4" : "0");
      EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }
    EXPECT_EQ(beginDocs, 1);
    EXPECT_EQ(endDocs, 1);
    EXPECT_EQ(beginPages.size(), twoPasses ? 8u : 4u);
    EXPECT_EQ(beginPages.back(), 3);
    EXPECT_EQ(report.Report.CurrentPage, 0);
    EXPECT_EQ(report.Report.CurrentPass, 0);
  }
}

TEST(ReportPrepareTest, GroupsFollowChangesInRowOrder) {
  TRpTestReport report;
  auto& table = report.AddTable("Orte");
  int32_t nr = 0;
  for (const char* ort : {"A", "A", "B", "B", "B", "C", "A"}) {
    table.Data.AppendRecord({TVariant(++nr), TVariant(ort), TVariant("")});
  }
  TRpBand* header = report.AddBand(btGroupHeader, "Gruppe", 20, "Ort [Ort]");
  header->FormatText = "[Ort]";
  report.AddBand(btMasterData, "Daten", 20, "[Nr]");
  report.AddBand(btGroupFooter, "GruppenEnde", 20, "Ende");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"Ort A", "1", "2", "Ende", "Ort B", "3", "4", "5", "Ende", "Ort C",
                                                  "6", "Ende", "Ort A", "7", "Ende"}));
}

TEST(ReportPrepareTest, DetailRunsFollowTheirMasterAndEncloseNonEmptyRuns) {
  TRpTestReport report;
  auto& masters = report.AddTable("Kunden");
  TRpTestReport::FillRows(masters, 3);
  auto& details = report.AddTable("Posten");
  int32_t nr = 0;
  for (int32_t master : {1, 1, 3, 3, 3}) {
    details.Data.AppendRecord({TVariant(++nr), TVariant(""), TVariant(std::to_string(master))});
  }
  // The details follow their master through the data-access layer's link.
  details.Data.SetOnFilterRecord([&](TDataSet* Data, bool& Accept) {
    Accept = Data->FieldByName("Text")->AsString() == masters.Data.FieldByName("Nr")->AsString();
  });
  details.Data.SetFiltered(true);
  TMasterDataLink link(&details.Data);
  link.OnMasterChange = [&](TObject*) { details.Data.First(); };
  link.SetDataSource(&masters.Source);
  report.Report.OnGetValue = [&](const std::string& Name, TVariant& Value, bool& Assigned) {
    Value = (Name == "Kunde" ? masters : details).Data.FieldByName("Nr")->AsVariant();
    Assigned = true;
  };

  report.AddBand(btMasterData, "Kunde", 20, "Kunde [Kunde]")->FormatText = "FR_Kunden";
  report.AddBand(btDetailHeader, "PostenKopf", 20, "Posten:");
  report.AddBand(btDetailData, "Posten", 20, "Posten [Posten]")->FormatText = "FR_Posten";
  report.AddBand(btDetailFooter, "PostenFuss", 20, "Ende");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"Kunde 1", "Posten:", "Posten 1", "Posten 2", "Ende", "Kunde 2",
                                                  "Kunde 3", "Posten:", "Posten 3", "Posten 4", "Posten 5", "Ende"}));
}

std::string Words(int32_t Count) {
  std::string text;
  for (int32_t i = 0; i < Count; ++i) text += (i ? " wort" : "wort") + std::to_string(i % 10);
  return text;
}

// Sets the Text column of row Nr.
void SetText(TRpTestReport::TTable& Table, int32_t Nr, const std::string& Text) {
  Table.Data.First();
  Table.Data.MoveBy(Nr - 1);
  ASSERT_EQ(Table.Data.FieldByName("Nr")->AsInteger(), Nr);
  Table.Data.Edit();
  Table.Data.FieldByName("Text")->SetValue(TVariant(Text));
  Table.Data.Post();
}

// The y of the first horizontal line from x Left to Right below Y.
double LineBelow(const TRpPreparedPage& Page, double Left, double Right, double Y) {
  for (const TRpPreparedItem& item : Page.Items) {
    if (item.Kind == TRpItemKind::ikLine && item.Rect.Left == Left && item.Rect.Right == Right &&
        item.Rect.Top == item.Rect.Bottom && item.Rect.Top > Y) {
      return item.Rect.Top;
    }
  }
  return -1;
}

TEST(ReportPrepareTest, StretchedTextGrowsItsViewAndBand) {
  TListReport report(30);
  TRpTextView* view = report.AddText(report.Master, 400, 0, 100, 30, "[Text]");
  view->Font.Size = 6;
  view->Stretched = true;
  view->FrameTyp = frbAll;
  report.Master->Stretched = true;
  SetText(report.Table, 1, Words(300));
  ASSERT_TRUE(PrepareReport(report.Report, report.Out));
  const std::vector<TPrinted> lines = Printed(report.Out);
  const TPrinted* first = Find(lines, "Zeile 1");
  ASSERT_NE(first, nullptr);
  // The frame's bottom line shows how far the view grew; the band grew with
  // it, and the next row starts right below.
  const double frameBottom = LineBelow(report.Out.Pages[0], 400, 500, first->Y);
  const double grown = frameBottom - first->Y;
  EXPECT_GT(grown, 300);
  EXPECT_LT(grown, 1003 - 126);
  EXPECT_DOUBLE_EQ(Find(lines, "Zeile 2")->Y, frameBottom);
  // Every word is printed inside the view.
  int32_t words = 0;
  for (const TRpPreparedItem& item : report.Out.Pages[0].Items) {
    if (item.Kind != TRpItemKind::ikText || item.Rect.Left < 400) continue;
    EXPECT_LE(item.Rect.Right, 498.001);
    EXPECT_LE(item.Rect.Bottom, frameBottom);
    const std::string text = WideToUtf8(item.Text);
    for (size_t at = text.find("wort"); at != std::string::npos; at = text.find("wort", at + 1)) ++words;
  }
  EXPECT_EQ(words, 300);
  // The rows after it fill page 1 to the footer, the next one goes on.
  const int32_t rowsOnPage1 = static_cast<int32_t>((1003 - 126 - grown) / 30) + 1;
  EXPECT_EQ(CountPrefix(Texts(report.Out, 1), "Zeile"), rowsOnPage1);
  EXPECT_DOUBLE_EQ(Find(lines, "Zeile " + std::to_string(rowsOnPage1 + 1))->Y, 76);
}
}  // namespace
