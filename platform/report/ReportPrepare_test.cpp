#include "platform/report/ReportPrepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>


#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/report/ReportLayout.h"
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

struct TListReport : TRpListReport {
  using TRpListReport::TRpListReport;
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

// Rows with Ort A, A, B, B, B, C, A and Nr 1 to 7; the value event answers
// from the current row, adds the row's Nr to a sum when the master band asks
// for "Plus" and starts the sum anew when a group header asks for "Neu".
// Past the last row it answers nothing, as a source without a current row.
struct TGroupSums : TRpTestReport {
  TGroupSums() : Table(AddTable("Orte")) {
    int32_t nr = 0;
    for (const char* ort : {"A", "A", "B", "B", "B", "C", "A"}) {
      Table.Data.AppendRecord({TVariant(++nr), TVariant(ort), TVariant(std::string(40, 'x'))});
    }
    auto base = Report.OnGetValue;
    Report.OnGetValue = [this, base](const std::string& Name, TVariant& Value, bool& Assigned) {
      ++Calls[Name];
      if (Table.Data.Eof()) return;
      if (Name == "Neu") {
        Sum = 0;
      } else if (Name == "Summe") {
        Value = TVariant(Sum);
        Assigned = true;
      } else if (Name == "Plus") {
        Sum += Table.Data.FieldByName("Nr")->AsInteger();
      } else {
        base(Name, Value, Assigned);
      }
    };
  }
  TTable& Table;
  int32_t Sum = 0;
  std::map<std::string, int32_t> Calls;
};

// Group headers follow the changes in row order; each group's footer, its
// child band and the run's footer show the last row before them.
TEST(ReportPrepareTest, GroupsFollowChangesInRowOrderAndFootersShowTheirLastRow) {
  for (const bool twoPasses : {false, true}) {
    SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
    TGroupSums report;
    report.Report.DoublePass = twoPasses;
    TRpBand* header = report.AddBand(btGroupHeader, "Gruppe", 20, "Ort [Ort][Neu]");
    header->FormatText = "[Ort]";
    report.AddBand(btMasterData, "Daten", 20, "[Nr][Plus]");
    TRpBand* footer = report.AddBand(btGroupFooter, "GruppenEnde", 20, "Ende [Ort] [Summe]");
    footer->ChildBand = "Kind";
    report.AddBand(btChild, "Kind", 20, "Kind [Nr]");
    report.AddBand(btMasterFooter, "Fuss", 20, "Letzte [Nr] [Ort]");
    TRpPreparedReport out;
    ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"Ort A", "1", "2", "Ende A 3", "Kind 2", "Ort B", "3", "4", "5",
                                                    "Ende B 12", "Kind 5", "Ort C", "6", "Ende C 6", "Kind 6",
                                                    "Ort A", "7", "Ende A 7", "Kind 7", "Letzte 7 A"}));
    // Each group's footer is asked for once per pass, when it prints.
    EXPECT_EQ(report.Calls["Summe"], 4 * (twoPasses ? 2 : 1));
  }
}

TEST(ReportPrepareTest, NestedGroupsCloseInnerFirst) {
  TRpTestReport report;
  auto& table = report.AddTable("Orte");
  int32_t nr = 0;
  for (auto [land, ort] : {std::pair{"D", "A"}, {"D", "A"}, {"D", "B"}, {"F", "B"}, {"F", "C"}}) {
    table.Data.AppendRecord({TVariant(++nr), TVariant(ort), TVariant(land)});
  }
  report.AddBand(btGroupHeader, "Land", 20, "Land [Text]")->FormatText = "[Text]";
  report.AddBand(btGroupHeader, "Ort", 20, "Ort [Ort]")->FormatText = "[Ort]";
  report.AddBand(btMasterData, "Daten", 20, "[Nr]");
  report.AddBand(btGroupFooter, "OrtEnde", 20, "Ende Ort");
  report.AddBand(btGroupFooter, "LandEnde", 20, "Ende Land");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  // Ort B under D and under F are two groups: the outer change reopens it.
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"Land D", "Ort A", "1", "2", "Ende Ort", "Ort B", "3", "Ende Ort",
                                                  "Ende Land", "Land F", "Ort B", "4", "Ende Ort", "Ort C", "5",
                                                  "Ende Ort", "Ende Land"}));
}

TEST(ReportPrepareTest, DetailRunsFollowTheirMasterAndEncloseNonEmptyRuns) {
  TRpCustomerItems report(3, {1, 1, 3, 3, 3});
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
// Every "wort" of the texts left of x 400, in order, with page and lines.
struct TWordRun {
  int32_t Words = 0;
  bool InOrder = true;
  std::set<int32_t> Pages;
};

TWordRun CollectWords(const TRpPreparedReport& Out, double Top, double Bottom) {
  TWordRun run;
  for (int32_t p = 0; p < Out.PageCount(); ++p) {
    for (const TRpPreparedItem& item : Out.Pages[p].Items) {
      const std::string text = WideToUtf8(item.Text);
      if (item.Kind != TRpItemKind::ikText || text.rfind("wort", 0) != 0) continue;
      EXPECT_GE(item.Rect.Top, Top) << "page " << p + 1;
      EXPECT_LE(item.Rect.Bottom, Bottom + 0.001) << "page " << p + 1;
      run.Pages.insert(p + 1);
      for (size_t at = text.find("wort"); at != std::string::npos; at = text.find("wort", at + 1)) {
        if (text[at + 4] - '0' != run.Words % 10) run.InOrder = false;
        ++run.Words;
      }
    }
  }
  return run;
}

TEST(ReportPrepareTest, TallBandsEndTheirRun) {
  struct Case {
    const char* What;
    int32_t Rows;
    int32_t BandHeight;  // the master band's design height
    int32_t Words;       // of row 1's stretched text
    bool Breaked;
    int32_t MinPages, MaxPages;
    bool AllWords;
  } cases[] = {
      // Each row starts a page of its own and is cut there; the summary
      // needs one more page.
      {"2000 px band", 3, 2000, 0, false, 4, 4, false},
      {"2000 px band, Breaked", 2, 2000, 0, true, 4, 6, false},
      {"50000-word memo", 2, 30, 50000, false, 2, 2, false},
      {"50000-word memo, Breaked", 2, 30, 50000, true, 100, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TListReport report(c.Rows);
    report.Master->Height = c.BandHeight;
    report.Master->Stretched = true;
    report.Master->Breaked = c.Breaked;
    TRpTextView* memo = report.AddText(report.Master, 36, 0, 300, 30, "[Text]");
    memo->Stretched = true;
    if (c.Words) SetText(report.Table, 1, Words(c.Words));
    ASSERT_TRUE(PrepareReport(report.Report, report.Out)) << report.Report.ErrorText;
    EXPECT_GE(report.Out.PageCount(), c.MinPages);
    EXPECT_LE(report.Out.PageCount(), c.MaxPages);
    const TWordRun run = CollectWords(report.Out, 76, 1003);
    EXPECT_TRUE(run.InOrder);
    if (c.AllWords) {
      EXPECT_EQ(run.Words, c.Words);
      // Split between lines: every page between the first and the last
      // holds part of the memo.
      EXPECT_EQ(static_cast<int32_t>(run.Pages.size()), *run.Pages.rbegin() - *run.Pages.begin() + 1);
    } else if (c.Words) {
      EXPECT_GT(run.Words, 100);
      EXPECT_LT(run.Words, c.Words);
      EXPECT_EQ(run.Pages.size(), 1u);
    }
    // Every row prints once, then the summary ends the run.
    const std::vector<std::string> texts = Texts(report.Out);
    EXPECT_EQ(CountPrefix(texts, "Zeile"), c.Rows);
    EXPECT_EQ(texts.back(), "Fuss");
    EXPECT_EQ(Find(Printed(report.Out), "Summe")->Page, report.Out.PageCount());
  }
}

// A run footer that no longer fits on the sheet of the last row, plain or
// stretched by the last row's text, goes to the next sheet with that row's
// values.
TEST(ReportPrepareTest, AFooterMovedToTheNextSheetKeepsItsRow) {
  struct Case {
    int32_t Rows;
    bool Stretched;
    int32_t FooterPage;
  } cases[] = {{28, false, 1}, {29, false, 2}, {28, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Rows << " rows, stretched " << c.Stretched);
    TListReport report(c.Rows);
    TRpBand* footer = report.AddBand(btMasterFooter, "Ende", 30, "Letzte [Nr]");
    footer->Stretched = true;
    report.AddText(footer, 400, 0, 100, 30, "[Text]")->Stretched = c.Stretched;
    SetText(report.Table, c.Rows, Words(30));
    ASSERT_TRUE(PrepareReport(report.Report, report.Out)) << report.Report.ErrorText;
    const std::vector<TPrinted> lines = Printed(report.Out);
    const TPrinted* last = Find(lines, "Letzte " + std::to_string(c.Rows));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Page, c.FooterPage);
    EXPECT_DOUBLE_EQ(last->Y, c.FooterPage == 1 ? 126 + 30 * c.Rows : 76);
    const TWordRun run = CollectWords(report.Out, 76, 1003);
    EXPECT_EQ(run.Pages, std::set<int32_t>{c.FooterPage});
    if (c.Stretched) {
      EXPECT_EQ(run.Words, 30);
    } else {
      EXPECT_GT(run.Words, 0);
    }
  }
}

// The list report whose value event counts the rows whose band asks for
// "Zaehle" and sums their Nr, as a handler of the language does: while the
// first of two passes only measures, it counts nothing.
struct TCountingList : TListReport {
  explicit TCountingList(int32_t Rows) : TListReport(Rows) {
    auto base = Report.OnGetValue;
    Report.OnGetValue = [this, base](const std::string& Name, TVariant& Value, bool& Assigned) {
      ++Calls[Name];
      if (Name == "Zaehle") {
        if (!Report.Measuring) {
          ++Count;
          Sum += Table.Data.FieldByName("Nr")->AsInteger();
        }
      } else if (Name == "Anzahl" || Name == "Summe") {
        Value = TVariant(Name == "Anzahl" ? Count : Sum);
        Assigned = true;
      } else {
        base(Name, Value, Assigned);
      }
    };
    AddText(Master, 400, 0, 100, 30, "[Zaehle]");
  }
  int32_t Count = 0, Sum = 0;
  std::map<std::string, int32_t> Calls;
};

// The highest N of the texts "Zeile N" on a page; 0 without one.
int32_t LastRow(const TRpPreparedReport& Out, int32_t Page) {
  int32_t last = 0;
  for (const std::string& text : Texts(Out, Page)) {
    if (text.rfind("Zeile ", 0) == 0) last = std::max(last, std::stoi(text.substr(6)));
  }
  return last;
}

// A page footer shows the last row printed on its sheet and what the rows
// printed so far counted: a row that no longer fits is asked for on the
// next sheet only.
TEST(ReportPrepareTest, PageFootersShowTheLastRowOfTheirSheet) {
  struct Case {
    const char* What;
    bool TwoPasses;
    bool Stretched;
    bool Breaked;
  } cases[] = {
      {"fixed band", false, false, false},
      {"fixed band, two passes", true, false, false},
      {"stretched band", false, true, false},
      {"stretched band split between lines, two passes", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TCountingList report(100);
    report.Report.DoublePass = c.TwoPasses;
    report.Master->Stretched = c.Stretched;
    report.Master->Breaked = c.Breaked;
    report.AddText(report.Footer, 360, 0, 360, 30, Utf8ToAnsi("bis [Nr]: [Anzahl] Zeilen, Übertrag [Summe]"));
    ASSERT_TRUE(PrepareReport(report.Report, report.Out)) << report.Report.ErrorText;
    ASSERT_EQ(report.Out.PageCount(), 4);
    const int32_t rowsPerPage[] = {29, 30, 30, 11};
    for (int32_t p = 1; p <= 4; ++p) {
      SCOPED_TRACE(::testing::Message() << "page " << p);
      const std::vector<std::string> texts = Texts(report.Out, p);
      EXPECT_EQ(CountPrefix(texts, "Zeile"), rowsPerPage[p - 1]);
      const int32_t n = LastRow(report.Out, p);
      const std::string footer = "bis " + std::to_string(n) + ": " + std::to_string(n) + " Zeilen, Übertrag " +
                                 std::to_string(n * (n + 1) / 2);
      EXPECT_NE(std::find(texts.begin(), texts.end(), footer), texts.end()) << footer;
    }
    EXPECT_EQ(LastRow(report.Out, 4), 100);
    EXPECT_EQ(report.Count, 100);
    EXPECT_EQ(report.Calls["Zaehle"], c.TwoPasses ? 200 : 100);
    EXPECT_FALSE(report.Report.Measuring);
  }
}

// Detail rows over several sheets: the page footer shows the customer and
// the item printed last on its sheet, also when the next customer's band is
// what no longer fits.
TEST(ReportPrepareTest, PageFootersShowTheLastDetailRowOfTheirSheet) {
  // 31 items of customer 1 fill sheet 1 under its band; 40 of customer 2;
  // customer 3 has none.
  std::vector<int32_t> items(31, 1);
  items.resize(71, 2);
  TRpCustomerItems report(3, items);
  report.AddBand(btPageFooter, "Fuss", 30, "bis [Kunde]/[Posten]");
  report.AddBand(btMasterData, "Kunde", 30, "Kunde [Kunde]")->FormatText = "FR_Kunden";
  report.AddBand(btDetailData, "Posten", 30, "Posten [Posten]")->FormatText = "FR_Posten";
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  // 32 bands a sheet: customer 1 and its items; customer 2 and items 32 to
  // 62; items 63 to 71 and customer 3.
  ASSERT_EQ(out.PageCount(), 3);
  const std::vector<std::string> expected[] = {
      {"Kunde 1", "Posten 31", "bis 1/31"}, {"Kunde 2", "Posten 62", "bis 2/62"}, {"Posten 71", "Kunde 3"}};
  for (int32_t p = 1; p <= 3; ++p) {
    SCOPED_TRACE(::testing::Message() << "page " << p);
    const std::vector<std::string> texts = Texts(out, p);
    for (const std::string& text : expected[p - 1]) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
  }
}

// Each text is asked for once each time it prints: a footer when it prints,
// not after every row, and in two passes the first only measures.
TEST(ReportPrepareTest, FooterTextsAreAskedForOncePerPrint) {
  for (const bool twoPasses : {false, true}) {
    SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
    TCountingList report(5);
    report.Report.DoublePass = twoPasses;
    report.AddBand(btMasterFooter, "Ende", 30, "Anzahl Kunden: [Anzahl]");
    ASSERT_TRUE(PrepareReport(report.Report, report.Out)) << report.Report.ErrorText;
    const std::vector<std::string> texts = Texts(report.Out);
    EXPECT_EQ(CountPrefix(texts, "Anzahl Kunden"), 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Anzahl Kunden: 5"), texts.end());
    EXPECT_EQ(report.Count, 5);
    const int32_t passes = twoPasses ? 2 : 1;
    EXPECT_EQ(report.Calls["Anzahl"], passes);
    EXPECT_EQ(report.Calls["Zaehle"], 5 * passes);
    EXPECT_EQ(report.Calls["Nr"], 5 * passes);
  }
}

// The rectangle of the first fill in Color on a page.
TRpRectF FillOf(const TRpPreparedPage& Page, TColor Color) {
  for (const TRpPreparedItem& item : Page.Items) {
    if (item.Kind == TRpItemKind::ikFill && item.Color == Color) return item.Rect;
  }
  ADD_FAILURE() << "no fill in colour " << Color;
  return {};
}

TEST(ReportPrepareTest, ViewsTakeTheirPlaceInTheBand) {
  // A title band at x 36, 684 wide, 60 high on the sheet's top margin; the
  // view stands at x 100, 10 below the band's top, 200 x 20.  In the grown
  // band a stretched text beside it makes the band 'grown' high.
  struct Case {
    int32_t Align;
    TRpRectF Box;  // left, top, right, bottom; top and bottom from the band's top
    bool ToBottom;  // the bottom is the band's
  } cases[] = {
      {aibNone, {100, 10, 300, 30}, false},   {aibLeft, {36, 10, 236, 30}, false},
      {aibRight, {520, 10, 720, 30}, false},  {aibCenter, {278, 10, 478, 30}, false},
      {aibWidth, {36, 10, 720, 30}, false},   {aibBottom, {100, 40, 300, 60}, true},
      {aibTop, {100, 0, 300, 20}, false},     {aibRest, {100, 10, 300, 60}, true},
  };
  for (const bool grown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "align " << c.Align << (grown ? ", grown band" : ""));
      TRpTestReport report;
      TRpBand* band = report.AddBand(btReportTitle, "Titel", 60);
      band->Stretched = grown;
      report.AddText(band, 36, 0, 50, 10, "")->FillColor = clRed;
      TRpTextView* view = report.AddText(band, 100, 10, 200, 20, "");
      view->FillColor = clYellow;
      view->AlignInBand = c.Align;
      TRpTextView* tall = report.AddText(band, 600, 0, 100, 60, grown ? Words(100) : "");
      tall->Stretched = true;
      tall->FillColor = clBlue;
      TRpPreparedReport out;
      ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
      const double bottom = FillOf(out.Pages[0], clBlue).Bottom - 36;
      EXPECT_EQ(bottom > 60, grown);
      const double shift = c.ToBottom ? bottom - 60 : 0;
      EXPECT_EQ(FillOf(out.Pages[0], clYellow),
                (TRpRectF{c.Box.Left, 36 + c.Box.Top + (c.Align == aibRest ? 0 : shift), c.Box.Right,
                          36 + c.Box.Bottom + shift}));
      // The view keeps its place in paint order.
      std::vector<TColor> fills;
      for (const TRpPreparedItem& item : out.Pages[0].Items) {
        if (item.Kind == TRpItemKind::ikFill) fills.push_back(item.Color);
      }
      EXPECT_EQ(fills, (std::vector<TColor>{clRed, clYellow, clBlue}));
    }
  }
  // Lines: across the band's width, and down the rest of its height.
  TRpTestReport report;
  TRpBand* band = report.AddBand(btReportTitle, "Titel", 60);
  for (const bool across : {true, false}) {
    auto* line = report.Page->Add<TRpLineView>();
    line->Parent = band;
    line->Left = 100;
    line->Top = band->Top + 20;
    line->Width = line->Height = 10;
    line->FrameTyp = across ? frbTop : frbLeft;
    line->AlignInBand = across ? aibWidth : aibRest;
  }
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  ASSERT_EQ(out.Pages[0].Items.size(), 2u);
  EXPECT_EQ(out.Pages[0].Items[0].Rect, (TRpRectF{36, 56, 720, 56}));
  EXPECT_EQ(out.Pages[0].Items[1].Rect, (TRpRectF{100, 56, 100, 96}));
}

TEST(ReportPrepareTest, BreakedBandSplitsBetweenLines) {
  TListReport report(2);
  report.Master->Stretched = true;
  report.Master->Breaked = true;
  TRpTextView* memo = report.AddText(report.Master, 36, 0, 300, 30, "[Text]");
  memo->Stretched = true;
  memo->FrameTyp = frbLeft | frbRight;
  SetText(report.Table, 2, Words(600));
  ASSERT_TRUE(PrepareReport(report.Report, report.Out));
  const TWordRun run = CollectWords(report.Out, 76, 1003);
  EXPECT_EQ(run.Words, 600);
  EXPECT_TRUE(run.InOrder);
  // Row 2 starts on page 1 right below row 1 and goes on at the top of
  // page 2: one line height apart on each page.
  ASSERT_EQ(run.Pages, (std::set<int32_t>{1, 2}));
  const std::vector<TPrinted> lines = Printed(report.Out);
  TRpTextLayout layout;
  const double lineHeight = layout.Metrics(memo->Font).LineHeight;
  double previous = -1;
  int32_t previousPage = 0;
  for (const TPrinted& line : lines) {
    if (line.Text.rfind("wort", 0) != 0) continue;
    if (previousPage == 0) {
      EXPECT_DOUBLE_EQ(line.Y, 156);
    } else if (line.Page != previousPage) {
      EXPECT_DOUBLE_EQ(line.Y + 1, 76);  // the rest of the view goes on at the top
    } else {
      EXPECT_NEAR(line.Y - previous, lineHeight, 0.001);
    }
    previous = line.Y;
    previousPage = line.Page;
  }
  // The frame's sides are split with it and end above the footer.
  for (const TRpPreparedItem& item : report.Out.Pages[0].Items) {
    if (item.Kind == TRpItemKind::ikLine) {
      EXPECT_LE(std::max(item.Rect.Top, item.Rect.Bottom), 1003.001);
    }
  }
}

TEST(ReportPrepareTest, PageColumnsFillTopToBottomThenAcross) {
  TListReport report(100);
  report.Page->Columns = 2;
  report.Page->ColumnGap = 18;
  ASSERT_TRUE(PrepareReport(report.Report, report.Out));
  std::vector<TRpPreparedItem> rows;
  for (const TRpPreparedItem& item : report.Out.Pages[0].Items) {
    if (item.Kind == TRpItemKind::ikText && WideToUtf8(item.Text).rfind("Zeile", 0) == 0) rows.push_back(item);
  }
  // 29 rows in each column below the title; column 2 is 333 + 18 pixels to
  // the right.
  ASSERT_EQ(rows.size(), 58u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WideToUtf8(rows[i].Text), "Zeile " + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(rows[i].Rect.Left, i < 29 ? 38 : 38 + 351);
    EXPECT_DOUBLE_EQ(rows[i].Rect.Top - 1, 126 + 30 * double(i % 29));
  }
  EXPECT_EQ(report.Out.PageCount(), 2);
}

TEST(ReportPrepareTest, BracketsGoToTheValueEvent) {
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 200);
  report.AddText(title, 36, 0, 600, 20, "[A] und [B]");
  report.AddText(title, 36, 20, 600, 20, "[Werte[2]] ist [x");
  report.AddText(title, 36, 40, 600, 20, "<[Nichts]>");
  TRpTextView* number = report.AddText(title, 36, 60, 600, 20, "[Pi] [Pi]");
  number->FormatKind = dfNumber;
  number->FormatText = "2";
  report.AddText(title, 36, 80, 600, 20, "[Pi] [Tag] [Zeit]");
  TRpTextView* yes = report.AddText(title, 36, 100, 600, 20, "[Ja]");
  yes->FormatKind = dfBoolean;
  yes->FormatText = "Ja;Nein";
  TRpTextView* day = report.AddText(title, 36, 120, 600, 20, "[Tag]");
  day->FormatKind = dfDateTime;
  day->FormatText = "d. mmmm yyyy";
  std::vector<std::string> names;
  report.Report.OnGetValue = [&](const std::string& Name, TVariant& Value, bool& Assigned) {
    names.push_back(Name);
    const std::map<std::string, TVariant> values = {
        {"A", TVariant(1)},          {"B", TVariant(2)},
        {"Werte[2]", TVariant("w")}, {"Pi", TVariant(3.14159)},
        {"Ja", TVariant(true)},      {"Tag", TVariant::FromDateTime(EncodeDate(2024, 3, 5))},
        {"Zeit", TVariant::FromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0))}};
    auto found = values.find(Name);
    if (found == values.end()) return;  // unassigned
    Value = found->second;
    Assigned = true;
  };
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"1 und 2", "w ist [x", "<>", "3,14 3,14",
                                                  "3,14159 05.03.2024 05.03.2024 14:30:00", "Ja", "5. März 2024"}));
  EXPECT_EQ(names[2], "Werte[2]");
  EXPECT_EQ(names[3], "Nichts");
}

TEST(ReportPrepareTest, DisplayFormats) {
  const TDateTime day = EncodeDate(2024, 12, 24);
  struct Case {
    TVariant Value;
    int32_t Kind;
    std::string Format;
    std::string Expected;
  } cases[] = {
      {TVariant(3.14159), dfNumber, "2", "3,14"},
      {TVariant(2.5), dfNumber, "0", "2"},
      {TVariant(-0.001), dfNumber, "2", "0,00"},
      {TVariant(1234567.891), dfNumber, "1", "1234567,9"},
      {TVariant(7), dfNumber, "3", "7,000"},
      {TVariant("abc"), dfNumber, "2", "abc"},
      {TVariant::FromDateTime(day), dfDateTime, "dd.mm.yyyy", "24.12.2024"},
      {TVariant::FromDateTime(day + 0.5), dfDateTime, "hh:nn", "12:00"},
      {TVariant(true), dfBoolean, "Ja;Nein", "Ja"},
      {TVariant(false), dfBoolean, "Ja;Nein", "Nein"},
      {TVariant(0), dfBoolean, "wahr;falsch", "falsch"},
      {TVariant(2.5), dfDefault, "", "2,5"},
      {TVariant(42), dfDefault, "", "42"},
      {TVariant::FromDateTime(day), dfDefault, "", "24.12.2024"},
      {TVariant("Text"), dfDefault, "", "Text"},
      {TVariant(1.5), dfNumber, "99999999999999999999", "1,500000000000000"},
      {TVariant(1e300), dfDateTime, "dd.mm.yyyy", "1E300"},
      {TVariant::Null(), dfNumber, "2", ""},
      {TVariant(), dfDefault, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUtf8(RpFormatValue(c.Value, c.Kind, c.Format)), c.Expected)
        << VarToStr(c.Value) << " kind " << c.Kind << " \"" << c.Format << "\"";
  }
}

TEST(ReportPrepareTest, ErrorsEndTheRunAsFailure) {
  {
    // A band over a dataset the report lacks.
    TListReport report(5);
    report.Master->Name = "Band2";
    report.Master->FormatText = "FR_Fehlt";
    int32_t endDocs = 0;
    report.Report.OnEndDoc = [&] {
      ++endDocs;
      EXPECT_TRUE(report.Report.ErrorFlag);
    };
    EXPECT_FALSE(PrepareReport(report.Report, report.Out));
    EXPECT_EQ(endDocs, 1);
    EXPECT_TRUE(report.Report.ErrorFlag);
    EXPECT_EQ(report.Report.ErrorText, "Object Band2\rDatenquelle \"FR_Fehlt\" nicht gefunden");
  }
  {
    // A value handler that stops the run on row 3, in the second pass too.
    for (const bool twoPasses : {false, true}) {
      TListReport report(50);
      report.Report.DoublePass = twoPasses;
      auto base = report.Report.OnGetValue;
      report.Report.OnGetValue = [&](const std::string& Name, TVariant& Value, bool& Assigned) {
        base(Name, Value, Assigned);
        if (Name == "Nr" && Value.AsInteger() == 3) report.Report.SetError("Object Memo1\rFehler in Zeile 3");
      };
      int32_t endDocs = 0;
      report.Report.OnEndDoc = [&] { ++endDocs; };
      EXPECT_FALSE(PrepareReport(report.Report, report.Out));
      EXPECT_EQ(endDocs, 1);
      EXPECT_EQ(report.Report.ErrorText, "Object Memo1\rFehler in Zeile 3");
      // The run stopped in its first pass, which keeps only the page count
      // when a second pass is to follow.
      EXPECT_EQ(report.Out.PageCount(), 1);
      if (!twoPasses) {
        const std::vector<std::string> texts = Texts(report.Out);
        EXPECT_EQ(CountPrefix(texts, "Zeile"), 3);
        EXPECT_EQ(CountPrefix(texts, "Summe"), 0);
      }
    }
  }
  {
    // The error flag of an earlier run is cleared.
    TListReport report(1);
    report.Report.SetError("alt");
    EXPECT_TRUE(PrepareReport(report.Report, report.Out));
    EXPECT_FALSE(report.Report.ErrorFlag);
  }
}

TEST(ReportPrepareTest, TooManyPagesEndTheRun) {
  TRpTestReport report;
  TMemoryDataSet data;
  data.AddColumn("Nr", ftInteger);
  data.Open();
  for (int32_t i = 0; i <= rpMaxPages; ++i) data.AppendRecord({TVariant(i)});
  TDataSource source;
  source.SetDataSet(&data);
  report.Report.SetDataSet(report.Report.AddDataSet("FR_Zeilen", &source));
  TRpBand* master = report.AddBand(btMasterData, "Band1", 1);
  master->FormNewPage = true;
  TRpPreparedReport out;
  EXPECT_FALSE(PrepareReport(report.Report, out));
  EXPECT_EQ(report.Report.ErrorText, "Der Bericht hat mehr als 100000 Seiten.");
  EXPECT_EQ(out.PageCount(), rpMaxPages);
}

TEST(ReportPrepareTest, FramesFillsPicturesAndLines) {
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 300);
  TRpTextView* framed = report.AddDoubleFrame(title);
  framed->FillColor = clYellow;
  auto picture = [&](int32_t Left, int32_t Width, int32_t Height) {
    return report.AddPicture(title, Left, 100, Width, Height);
  };
  TRpPictureView* fitted = picture(100, 100, 100);
  fitted->Picture = TRpTestReport::BlackPicture(200, 100, "BMP");
  fitted->PictureKind = rpPictureBitmap;
  fitted->KeepAspect = true;
  TRpPictureView* original = picture(300, 100, 100);
  original->Picture = fitted->Picture;
  original->Stretched = false;
  TRpPictureView* empty = picture(500, 100, 100);
  empty->KeepAspect = true;
  TRpPictureView* broken = picture(600, 100, 100);
  broken->Picture = {'B', 'M', 1, 2, 3};
  auto* line = report.Page->Add<TRpLineView>();
  line->Parent = title;
  line->Left = 100;
  line->Top = title->Top + 250;
  line->Width = 300;
  line->FrameStyle = fsDash;
  // A frame's bottom line on the band's bottom edge is kept.
  report.AddText(title, 100, 260, 200, 40, "")->FrameTyp = frbBottom;

  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  std::vector<TRpPreparedItem> fills, lines, pictures;
  for (const TRpPreparedItem& item : out.Pages[0].Items) {
    (item.Kind == TRpItemKind::ikFill ? fills : item.Kind == TRpItemKind::ikLine ? lines : pictures).push_back(item);
  }
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].Rect, (TRpRectF{100, 46, 300, 86}));
  EXPECT_EQ(fills[0].Color, clYellow);
  // Two solid lines on each side of the double frame, then the dashed line.
  ASSERT_EQ(lines.size(), 10u);
  std::multiset<std::string> sides;
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i].PenWidth, 2);
    EXPECT_EQ(lines[i].PenStyle, rpLineSolid);
    const TRpRectF& r = lines[i].Rect;
    sides.insert(r.Top == r.Bottom ? "h" + std::to_string(int(r.Top)) : "v" + std::to_string(int(r.Left)));
  }
  EXPECT_EQ(sides, (std::multiset<std::string>{"h46", "h50", "h86", "h82", "v100", "v104", "v300", "v296"}));
  EXPECT_EQ(lines[8].Rect, (TRpRectF{100, 286, 400, 286}));
  EXPECT_EQ(lines[8].PenStyle, fsDash);
  EXPECT_EQ(lines[9].Rect, (TRpRectF{100, 336, 300, 336}));
  // 200 x 100 fitted into 100 x 100 keeps its aspect: 100 x 50, centred;
  // at its own size it is cut by its view; empty and broken pictures draw
  // nothing.
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].Rect, (TRpRectF{100, 161, 200, 211}));
  EXPECT_EQ(pictures[1].Rect, (TRpRectF{300, 136, 500, 236}));
  EXPECT_EQ(pictures[1].Clip, (TRpRectF{300, 136, 400, 236}));
}
TEST(ReportPrepareTest, OverlayColumnHeaderChildBandsAndABandWithoutData) {
  TRpTestReport report;
  report.Page->Columns = 2;
  report.Page->ColumnGap = 18;
  report.AddBand(btOverlay, "Ueber", 20, "Overlay");
  report.AddBand(btColumnHeader, "Spalten", 20, "Spalte");
  TRpBand* master = report.AddBand(btMasterData, "Daten", 300, "Daten");
  master->ChildBand = "Kind";
  TRpBand* child = report.AddBand(btChild, "Kind", 300, "Kind");
  child->ChildBand = "Enkel";
  report.AddBand(btChild, "Enkel", 100, "Enkel")->ChildBand = "Kind";  // a cycle ends
  TRpPreparedReport out;
  // No dataset: the master band prints once, with its child bands.
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  const std::vector<std::string> texts = Texts(out);
  EXPECT_EQ(CountPrefix(texts, "Daten"), 1);
  EXPECT_EQ(CountPrefix(texts, "Overlay"), out.PageCount());
  for (int32_t p = 1; p <= out.PageCount(); ++p) EXPECT_EQ(Texts(out, p).front(), "Overlay");
  // Daten, Kind (column 1), then Enkel, Kind, Enkel ... down the columns;
  // each column starts with its header.
  const std::vector<std::string> page1 = Texts(out, 1);
  ASSERT_GE(page1.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(page1.begin(), page1.begin() + 6),
            (std::vector<std::string>{"Overlay", "Spalte", "Daten", "Kind", "Enkel", "Spalte"}));
  EXPECT_GT(CountPrefix(texts, "Kind"), 2);
  EXPECT_LT(CountPrefix(texts, "Kind"), 40);
}

TEST(ReportPrepareTest, AColumnHeaderTallerThanTheColumnIsCut) {
  TListReport report(40);
  report.Page->Columns = 2;
  report.AddBand(btColumnHeader, "Spalten", 2000, "Spalte");
  // The header fills the column: the rows have no room left on any sheet
  // and are cut to nothing instead of asking for sheet after sheet.
  EXPECT_TRUE(PrepareReport(report.Report, report.Out));
  EXPECT_EQ(report.Out.PageCount(), 1);
  EXPECT_EQ(CountPrefix(Texts(report.Out), "Spalte"), 1);
  EXPECT_EQ(CountPrefix(Texts(report.Out), "Zeile"), 0);
}

TEST(ReportPrepareTest, ADataSetThatRaisesEndsTheRun) {
  TRpListReport report(5);
  report.Table.Data.Close();
  TRpPreparedReport out;
  EXPECT_FALSE(PrepareReport(report.Report, out));
  EXPECT_EQ(report.Report.ErrorText.rfind("Object Band3\r", 0), 0u) << report.Report.ErrorText;
  EXPECT_GT(report.Report.ErrorText.size(), 13u);
  // A value handler that raises names its view.
  TRpListReport raising(5);
  raising.Report.OnGetValue = [](const std::string&, TVariant&, bool&) { throw Exception(std::string("kaputt")); };
  EXPECT_FALSE(PrepareReport(raising.Report, out));
  EXPECT_EQ(raising.Report.ErrorText, "Object Band3Text6\rkaputt");
}

TEST(ReportPrepareTest, AddInPicturesComeFromTheLoadHook) {
  TRpTestReport report;
  auto& table = report.AddTable("Bilder");
  TRpTestReport::FillRows(table, 2);
  TRpBand* master = report.AddBand(btMasterData, "Daten", 60);
  TRpPictureView* view = report.AddPicture(master, 36, 0, 50, 50);
  view->ObjectType = rpObjectAddIn;
  view->Memo = {"[Bild]"};
  const std::vector<uint8_t> bytes = TRpTestReport::BlackPicture(10, 10, "PNG");
  int32_t loads = 0;
  report.Report.OnLoadAddIn = [&](TRpPictureView& View) {
    ++loads;
    // Row 1 has a picture, row 2 none.
    if (table.Data.FieldByName("Nr")->AsInteger() == 1) {
      View.Picture = bytes;
    } else {
      View.Picture.clear();
    }
  };
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out));
  EXPECT_EQ(loads, 2);
  int32_t pictures = 0;
  for (const TRpPreparedItem& item : out.Pages[0].Items) pictures += item.Kind == TRpItemKind::ikPicture;
  EXPECT_EQ(pictures, 1);
}
}  // namespace
