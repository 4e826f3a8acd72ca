// Band columns, column footers and cross-tabs, prepared and read back from
// their PDF.  The positions are worked out by hand from the test report:
// A4 of 756 x 1069 pixels, margins 36, bands 684 wide at x 36, texts 2
// pixels inside their views.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

double ToPoints(double Pixels) { return Pixels * 72.0 / rpPixelsPerInch; }

struct TPlacedText {
  int32_t Page;  // from 1
  std::string Text;
  double X, Y;  // the top left of the text
};

std::vector<TPlacedText> PlacedTexts(const TRpPreparedReport& Out) {
  std::vector<TPlacedText> texts;
  for (int32_t p = 0; p < Out.PageCount(); ++p) {
    for (const TRpPreparedItem& item : Out.Pages[p].Items) {
      if (item.Kind == TRpItemKind::ikText) {
        texts.push_back({p + 1, WideToUtf8(item.Text), item.Rect.Left, item.Rect.Top});
      }
    }
  }
  return texts;
}

const TPlacedText* FindPlaced(const std::vector<TPlacedText>& Texts, const std::string& Text) {
  for (const TPlacedText& text : Texts) {
    if (text.Text == Text) return &text;
  }
  return nullptr;
}

// The PDF's words "Prefix" followed by their second word, e.g. "Nr" "5"
// as "Nr 5", with the first word's box.
std::vector<TPdfWord> PdfPairs(const std::string& File, const std::string& Prefix) {
  const std::vector<TPdfWord> words = PdfWords(File);
  std::vector<TPdfWord> pairs;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].Text != Prefix) continue;
    pairs.push_back(words[i]);
    pairs.back().Text += " " + words[i + 1].Text;
  }
  return pairs;
}

// With KDB_LOOK_DIR set, page Page of File is saved there as Name.png for
// a look.
void SaveForLook(const std::string& File, int Page, const char* Name) {
  if (const char* look = std::getenv("KDB_LOOK_DIR")) {
    PdfPageImage(File, Page, 72).save(QString::fromLocal8Bit(look) + "/" + Name + ".png");
  }
}

const TPdfWord* FindPdfWord(const std::vector<TPdfWord>& Words, const std::string& Text) {
  for (const TPdfWord& word : Words) {
    if (word.Text == Text) return &word;
  }
  return nullptr;
}

}  // namespace

TEST(ReportColumnsTest, DataBandColumnsFillRowsOfCellsAcross) {
  struct Case {
    int32_t Columns, Gap, Width;
    double Step;  // from one cell to the next
  } cases[] = {
      {3, 18, 0, 234},   // (684 - 2 x 18) / 3 = 216 wide
      {3, 10, 150, 160},  // the band's own column width
      {2, 0, 0, 342},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Columns << " columns, gap " << c.Gap << ", width " << c.Width);
    TRpTestReport report;
    TRpTestReport::TTable& table = report.AddTable("Daten");
    // Record 2 is three lines high: its row grows to hold it.
    for (int32_t nr = 1; nr <= 7; ++nr) {
      table.Data.AppendRecord({TVariant(nr), TVariant(""), TVariant(nr == 2 ? "a\r\nb\r\nc" : "")});
    }
    table.Data.First();
    TRpBand* master = report.AddBand(btMasterData, "Daten", 40);
    master->Columns = c.Columns;
    master->ColumnGap = c.Gap;
    master->ColumnWidth = c.Width;
    master->Stretched = true;
    report.AddText(master, 36, 0, 140, 20, "Nr [Nr]");
    report.AddText(master, 36, 20, 140, 20, "[Text]")->Stretched = true;
    report.AddBand(btReportSummary, "Ende", 20, "Ende");
    TRpPreparedReport out;
    ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
    TRpTextLayout layout;
    TFont font;
    font.Name = "DejaVu Sans";
    font.Size = 10;
    const double tall = 20 + std::ceil(3 * layout.Metrics(font).LineHeight + 2 - 1e-6);
    const std::vector<TPlacedText> texts = PlacedTexts(out);
    double rowTop = 36;
    for (int32_t nr = 1; nr <= 7; ++nr) {
      const int32_t cell = (nr - 1) % c.Columns;
      if (nr > 1 && cell == 0) rowTop += nr - 1 <= c.Columns ? tall : 40;
      const TPlacedText* text = FindPlaced(texts, "Nr " + std::to_string(nr));
      ASSERT_NE(text, nullptr) << nr;
      EXPECT_DOUBLE_EQ(text->X, 38 + cell * c.Step) << nr;
      EXPECT_DOUBLE_EQ(text->Y, rowTop + 1) << nr;
    }
    // The summary follows the last row, which holds a single cell.
    const TPlacedText* end = FindPlaced(texts, "Ende");
    ASSERT_NE(end, nullptr);
    EXPECT_DOUBLE_EQ(end->Y, rowTop + 40 + 1);
  }
}

TEST(ReportColumnsTest, DataBandColumnsInPdf) {
  TRpTestReport report;
  TRpTestReport::FillRows(report.AddTable("Daten"), 7);
  TRpBand* master = report.AddBand(btMasterData, "Daten", 30);
  master->Columns = 3;
  master->ColumnGap = 18;
  report.AddText(master, 36, 0, 216, 30, "Nr [Nr]")->FrameTyp = frbAll;
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  TTempDir folder;
  const std::string file = folder / "spalten.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));
  SaveForLook(file, 1, "band_columns");

  // Cells 216 wide at x 36, 270 and 504; rows of 3, 3 and 1, 30 apart.
  const std::vector<TPdfWord> cells = PdfPairs(file, "Nr");
  ASSERT_EQ(cells.size(), 7u);
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cells[i].Text, "Nr " + std::to_string(i + 1));
    EXPECT_NEAR(cells[i].XMin, ToPoints(38 + 234 * double(i % 3)), 0.5);
    EXPECT_NEAR(cells[i].YMin - cells[0].YMin, ToPoints(30 * double(i / 3)), 0.3);
  }
  // The frames: three cells' worth of lines in the first row, one in the
  // last.
  int32_t frames = 0;
  for (const TRpPreparedItem& item : out.Pages[0].Items) frames += item.Kind == TRpItemKind::ikLine;
  EXPECT_EQ(frames, 7 * 4);
}

TEST(ReportColumnsTest, ARowEndsWhereAnotherBandPrintsAndItsChildFollowsTheRow) {
  TRpTestReport report;
  TRpTestReport::TTable& table = report.AddTable("Daten");
  for (int32_t nr = 1; nr <= 5; ++nr) table.Data.AppendRecord({TVariant(nr), TVariant(nr < 5 ? "A" : "B"), TVariant("")});
  table.Data.First();
  report.AddBand(btGroupHeader, "Gruppe", 20, "Ort [Ort]")->FormatText = "[Ort]";
  TRpBand* master = report.AddBand(btMasterData, "Daten", 30, "Nr [Nr]");
  master->Columns = 3;
  master->ChildBand = "Kind";
  report.AddBand(btChild, "Kind", 10, "Kind");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  std::vector<std::string> order;
  for (const TPlacedText& text : PlacedTexts(out)) order.push_back(text.Text);
  EXPECT_EQ(order, (std::vector<std::string>{"Ort A", "Nr 1", "Nr 2", "Nr 3", "Kind", "Nr 4", "Kind", "Ort B",
                                             "Nr 5", "Kind"}));
  const std::vector<TPlacedText> texts = PlacedTexts(out);
  // Group header 20, row 30, child 10, row 30, child 10.
  EXPECT_DOUBLE_EQ(FindPlaced(texts, "Nr 4")->Y, 36 + 20 + 30 + 10 + 1);
  EXPECT_DOUBLE_EQ(FindPlaced(texts, "Nr 4")->X, 38);
  EXPECT_DOUBLE_EQ(FindPlaced(texts, "Ort B")->Y, 36 + 20 + 30 + 10 + 30 + 10 + 1);
}

TEST(ReportColumnsTest, ColumnFootersStandAtTheBottomOfEveryPageColumn) {
  TRpListReport report(100);
  report.Page->Columns = 2;
  report.Page->ColumnGap = 18;
  report.AddBand(btColumnFooter, "Spaltenfuss", 30, "Spaltenfuss [Nr]");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 2);
  // The page footer stands at 1033 - 30 = 1003, the column footer above it
  // at 973.  Sheet 1 holds (973 - 126) / 30 = 28 rows a column, sheet 2
  // (973 - 76) / 30 = 29; each footer shows its column's last row.
  const std::vector<TPlacedText> texts = PlacedTexts(out);
  const struct {
    int32_t Page;
    double X;
    const char* Text;
  } footers[] = {{1, 38, "Spaltenfuss 28"}, {1, 389, "Spaltenfuss 56"}, {2, 38, "Spaltenfuss 85"},
                 {2, 389, "Spaltenfuss 100"}};
  for (const auto& f : footers) {
    const TPlacedText* text = FindPlaced(texts, f.Text);
    ASSERT_NE(text, nullptr) << f.Text;
    EXPECT_EQ(text->Page, f.Page) << f.Text;
    EXPECT_DOUBLE_EQ(text->X, f.X) << f.Text;
    EXPECT_DOUBLE_EQ(text->Y, 974) << f.Text;
  }
  int32_t columnFooters = 0;
  for (const TPlacedText& text : texts) {
    columnFooters += text.Text.rfind("Spaltenfuss", 0) == 0;
    if (text.Text.rfind("Zeile", 0) == 0) {
      EXPECT_LE(text.Y + 29, 973) << text.Text;
    }
  }
  EXPECT_EQ(columnFooters, 4);
  EXPECT_DOUBLE_EQ(FindPlaced(texts, "Zeile 86")->Y, 77);
  EXPECT_DOUBLE_EQ(FindPlaced(texts, "Zeile 86")->X, 389);

  TTempDir folder;
  const std::string file = folder / "spaltenfuss.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));
  SaveForLook(file, 2, "column_footers");
  const std::vector<TPdfWord> words = PdfWords(file);
  const std::vector<TPdfWord> found = PdfPairs(file, "Spaltenfuss");
  ASSERT_EQ(found.size(), 4u);
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].Text);
    EXPECT_EQ(found[i].Text, footers[i].Text);
    EXPECT_EQ(found[i].Page, footers[i].Page);
    EXPECT_NEAR(found[i].XMin, ToPoints(footers[i].X), 0.5);
    // One band height above the page footer, below every row.
    for (const TPdfWord& word : words) {
      if (word.Page != found[i].Page) continue;
      if (word.Text == "Fuss") {
        EXPECT_NEAR(word.YMin - found[i].YMin, ToPoints(30), 0.3);
      } else if (word.Text == "Zeile") {
        EXPECT_LT(word.YMin, found[i].YMin);
      }
    }
  }
}

TEST(ReportColumnsTest, RowsOfCellsFillPageColumnsAndTheirFootersShowTheLastCell) {
  TRpListReport report(60);
  report.Page->Columns = 2;
  report.Page->ColumnGap = 18;
  report.Master->Columns = 2;
  report.Master->ColumnWidth = 160;
  report.Master->ColumnGap = 10;
  report.AddBand(btColumnFooter, "Spaltenfuss", 30, "Spaltenfuss [Nr]");
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 1);
  // 28 rows of two cells in the first page column, rows 57 to 60 in the
  // second, each cell 170 right of the one before.
  const std::vector<TPlacedText> texts = PlacedTexts(out);
  const struct {
    const char* Text;
    double X, Y;
  } expected[] = {{"Zeile 1", 38, 127},   {"Zeile 2", 208, 127},         {"Zeile 56", 208, 127 + 27 * 30},
                  {"Zeile 57", 389, 127}, {"Zeile 60", 559, 127 + 30},   {"Summe", 389, 127 + 60},
                  {"Spaltenfuss 56", 38, 974}, {"Spaltenfuss 60", 389, 974}};
  for (const auto& e : expected) {
    const TPlacedText* text = FindPlaced(texts, e.Text);
    ASSERT_NE(text, nullptr) << e.Text;
    EXPECT_DOUBLE_EQ(text->X, e.X) << e.Text;
    EXPECT_DOUBLE_EQ(text->Y, e.Y) << e.Text;
  }
}

namespace {

// Two master rows over Daten and, across, the months of Monate: a cross
// header at x 100, the cross data band 100 wide at x 200 and the cross
// footer at x 300.  The master band holds "Zeile [Nr]" left of them, "Kopf"
// in the header's span, "M[Monat]" in the data span and "Summe" in the
// footer's; the title holds "T[Monat]" in the data span.
struct TCrossReport : TRpTestReport {
  explicit TCrossReport(int32_t Months) : Daten(AddTable("Daten")), Monate(AddTable("Monate")) {
    FillRows(Daten, 2);
    FillRows(Monate, Months);
    auto upright = [this](int32_t Type, const std::string& Name, int32_t Left) {
      auto* band = Page->Add<TRpBand>();
      band->BandType = Type;
      band->Name = Name;
      band->Left = Left;
      band->Top = 36;
      band->Width = 100;
      band->Height = 997;
      return band;
    };
    upright(btCrossHeader, "KreuzKopf", 100);
    Cross = upright(btCrossData, "Kreuz", 200);
    Cross->FormatText = "FR_Monate";
    upright(btCrossFooter, "KreuzFuss", 300);
    TRpBand* title = AddBand(btReportTitle, "Titel", 20);
    AddText(title, 200, 0, 100, 20, "T[Monat]");
    TRpBand* master = AddBand(btMasterData, "Daten", 30, "Zeile [Nr]");
    static_cast<TRpView*>(Page->Object(Page->ObjectCount() - 1))->Width = 60;
    AddText(master, 100, 0, 100, 30, "Kopf");
    AddText(master, 200, 0, 100, 30, "M[Monat]");
    AddText(master, 300, 0, 100, 30, "Summe");
    auto rows = Report.OnGetValue;
    Report.OnGetValue = [this, rows](const std::string& Name, TVariant& Value, bool& Assigned) {
      if (Name != "Monat") return rows(Name, Value, Assigned);
      Value = Monate.Data.FieldByName("Nr")->AsVariant();
      Assigned = true;
    };
  }
  TTable& Daten;
  TTable& Monate;
  TRpBand* Cross = nullptr;
};

}  // namespace

TEST(ReportCrossTest, DataSpanRepeatsPerRecordUpToTheRightMargin) {
  struct Case {
    int32_t Months;
    int32_t Printed;   // copies that end before the margin at 720
    double SummaryX;  // -1: past the margin
  } cases[] = {
      {6, 5, -1},  // the sixth at 700 would end at 800; the footer at 800
      {3, 3, 502},
      {0, 0, 202},  // the footer follows the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Months << " months");
    TCrossReport report(c.Months);
    TRpPreparedReport out;
    ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
    const std::vector<TPlacedText> texts = PlacedTexts(out);
    std::vector<std::string> row;
    for (const TPlacedText& text : texts) {
      if (std::abs(text.Y - (36 + 20 + 1)) < 0.001) row.push_back(text.Text);
    }
    std::vector<std::string> expected{"Zeile 1", "Kopf"};
    for (int32_t m = 1; m <= c.Printed; ++m) expected.push_back("M" + std::to_string(m));
    if (c.SummaryX > 0) expected.push_back("Summe");
    EXPECT_EQ(row, expected);
    for (int32_t m = 1; m <= c.Printed; ++m) {
      const TPlacedText* title = FindPlaced(texts, "T" + std::to_string(m));
      ASSERT_NE(title, nullptr);
      EXPECT_DOUBLE_EQ(title->X, 202 + 100 * (m - 1));
    }
    EXPECT_EQ(FindPlaced(texts, "T" + std::to_string(c.Printed + 1)), nullptr);
    int32_t summaries = 0;
    for (const TPlacedText& text : texts) {
      if (text.Text != "Summe") continue;
      ++summaries;
      EXPECT_DOUBLE_EQ(text.X, c.SummaryX);
    }
    EXPECT_EQ(summaries, c.SummaryX > 0 ? 2 : 0);
    EXPECT_NE(FindPlaced(texts, "Zeile 2"), nullptr);
  }
}

TEST(ReportCrossTest, MonthsInPdfOnBothRows) {
  TCrossReport report(6);
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  TTempDir folder;
  const std::string file = folder / "kreuz.pdf";
  ASSERT_TRUE(ExportToPdf(out, file));
  SaveForLook(file, 1, "cross_tab");
  const std::vector<TPdfWord> words = PdfWords(file);
  std::vector<double> rows;
  for (const TPdfWord& word : words) {
    if (word.Text == "Zeile") rows.push_back(word.YMin);
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(rows[1] - rows[0], ToPoints(30), 0.3);
  // Month m of each row at x 200 + 100 (m - 1), on the row's line.
  int32_t months = 0;
  for (const TPdfWord& word : words) {
    if (word.Text.size() != 2 || word.Text[0] != 'M') continue;
    const int m = word.Text[1] - '0';
    EXPECT_GE(m, 1);
    EXPECT_LE(m, 5);
    EXPECT_NEAR(word.XMin, ToPoints(202 + 100 * (m - 1)), 0.5) << word.Text;
    EXPECT_NEAR(word.YMin, rows[months / 5], 0.3) << word.Text;
    ++months;
  }
  EXPECT_EQ(months, 10);
  EXPECT_EQ(FindPdfWord(words, "M6"), nullptr);
}

TEST(ReportCrossTest, AMissingCrossDataSetEndsTheRun) {
  TCrossReport report(3);
  report.Cross->FormatText = "FR_Fehlt";
  TRpPreparedReport out;
  EXPECT_FALSE(PrepareReport(report.Report, out));
  EXPECT_EQ(report.Report.ErrorText, "Object Kreuz\rDatenquelle \"FR_Fehlt\" nicht gefunden");
}
