/*
 * Prepares small reports with one rich-text view apiece and checks what reaches the sheets: text,
 * position, font, colour and page. A test builds a report in memory, runs PrepareReport, flattens
 * the sheets' text items with TextItems and looks single runs up by their text. The rich-text
 * reader is shared state outside the report, so the fixture has to set it before a report is
 * prepared and clear it afterwards. Expected positions are pixels on the sheet: the margin of 36,
 * plus the view's place in its band, plus the inset of the text.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportRichText.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

namespace {

// Html wraps its sample in this style, so the tests know which font name, size and line height to
// expect where a run sets none of its own.
constexpr const char* kFace = "font-family:'DejaVu Sans'; font-size:10pt";

// The text items of a prepared report, sheet by sheet.
struct TRichItem {
  // Counted from 1, unlike the index into Pages.
  int32_t Page;
  TRpPreparedItem Item;
  std::string Text;
};

// The items are copied in sheet order and, within a sheet, in the order they were emitted, which
// the tests rely on when they index or join them. Items of other kinds are left out.
std::vector<TRichItem> TextItems(const TRpPreparedReport& Out) {
  std::vector<TRichItem> items;
  for (int32_t p = 0; p < Out.PageCount(); ++p) {
    for (const TRpPreparedItem& item : Out.Pages[p].Items) {
      if (item.Kind == TRpItemKind::ikText) items.push_back({p + 1, item, WideToUtf8(item.Text)});
    }
  }
  return items;
}

// Matches the text of a whole item, not a part of it, and gives the first match or null. The
// pointer leads into Items and is valid only while that vector lives unchanged.
const TRichItem* FindItem(const std::vector<TRichItem>& Items, const std::string& Text) {
  for (const TRichItem& item : Items) {
    if (item.Text == Text) return &item;
  }
  return nullptr;
}

// The "{\rtf1" head makes the preparation take the text for rich text and hand it to the reader;
// without it a memo field's value would be set as plain text.
std::string Html(const std::string& Body) { return "{\\rtf1 <span style=\"" + std::string(kFace) + "\">" + Body + "</span>}"; }

class ReportRichTextTest : public ::testing::Test {
protected:
  // The reader holds for the whole process, so TearDown puts an empty one back and no later test
  // inherits it.
  void SetUp() override { RpSetHtmlRichTextReader(); }
  void TearDown() override { RpSetRichTextReader({}); }
};

// The brackets are expanded after the reader has built the document, so the value of [Nr] takes
// the plain format of its opening bracket, not the bold of the run before it. That gives three
// runs: plain, bold, plain.
TEST_F(ReportRichTextTest, RunsKeepTheirFontsOnOneLineAndBracketsGoToTheValueEvent) {
  TRpTestReport report;
  TRpTestReport::FillRows(report.AddTable("Daten"), 1);
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 100);
  report.AddRichText(title, 100, 10, 400, 60, Html("Hallo <b>fett</b> [Nr]"));
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  const std::vector<TRichItem> items = TextItems(out);
  ASSERT_EQ(items.size(), 3u);
  // Joined before comparing, so the test does not fix which run carries the blank before the
  // value.
  EXPECT_EQ(items[0].Text + items[1].Text + items[2].Text, "Hallo fett 1");
  EXPECT_EQ(items[1].Text, "fett");
  // Inset 2 across and 1 down in the view at (100, 36 + 10); the runs
  // adjoin on one baseline.
  EXPECT_DOUBLE_EQ(items[0].Item.Rect.Left, 102);
  EXPECT_DOUBLE_EQ(items[0].Item.Rect.Top, 47);
  for (size_t i = 1; i < items.size(); ++i) {
    EXPECT_NEAR(items[i].Item.Rect.Left, items[i - 1].Item.Rect.Right, 1e-9);
    // Baseline counts from the item's own top, so the sum compares places on the sheet even where
    // two fonts differ in height.
    EXPECT_NEAR(items[i].Item.Rect.Top + items[i].Item.Baseline, items[0].Item.Rect.Top + items[0].Item.Baseline, 1e-9);
  }
  const TFont& bold = out.Fonts()[items[1].Item.Font];
  EXPECT_TRUE(bold.Style.Contains(TFontStyle::fsBold));
  EXPECT_EQ(bold.Name, "DejaVu Sans");
  EXPECT_EQ(bold.Size, 10);
  EXPECT_FALSE(out.Fonts()[items[0].Item.Font].Style.Contains(TFontStyle::fsBold));
}

TEST_F(ReportRichTextTest, ParagraphsAlignAndRunsTakeColourSizeAndStyle) {
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 200);
  report.AddRichText(title, 100, 0, 400, 150,
                     Html("<div align=\"right\">rechts</div><div align=\"center\">mitte</div>"
                          "<div><span style=\"color:#ff0000; font-size:20pt\"><i><u>rot</u></i></span></div>"
                          "<div align=\"justify\">Blocksatz aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk "
                          "llll mmmm nnnn oooo pppp Ende</div>"));
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  const std::vector<TRichItem> items = TextItems(out);
  const TRichItem* right = FindItem(items, "rechts");
  const TRichItem* centre = FindItem(items, "mitte");
  const TRichItem* red = FindItem(items, "rot");
  ASSERT_TRUE(right && centre && red);
  // Inside the view less 2 pixels each side: 102 to 498.
  EXPECT_NEAR(right->Item.Rect.Right, 498, 1e-6);
  // The middle of the text area: (102 + 498) / 2 = 300.
  EXPECT_NEAR((centre->Item.Rect.Left + centre->Item.Rect.Right) / 2, 300, 1e-6);
  EXPECT_NEAR(red->Item.Rect.Left, 102, 1e-6);
  // One paragraph a line, each as high as its font's line.
  TRpTextLayout layout;
  TFont face;
  face.Name = "DejaVu Sans";
  // The face keeps TFont's default size, so this holds only while that default has the line height
  // of the 10pt in kFace.
  EXPECT_NEAR(centre->Item.Rect.Top - right->Item.Rect.Top, layout.Metrics(face).LineHeight, 1e-6);
  // A justified line but the last reaches the right; the last does not.
  const TRichItem* justified = FindItem(items, "Blocksatz");
  const TRichItem* last = FindItem(items, "Ende");
  ASSERT_TRUE(justified && last);
  EXPECT_NEAR(justified->Item.Rect.Left, 102, 1e-6);
  // The right edge of the line is the greatest one among the items sharing the top of "Blocksatz";
  // a line may consist of several items.
  double lineEnd = 0;
  for (const TRichItem& item : items) {
    if (item.Item.Rect.Top == justified->Item.Rect.Top) lineEnd = std::max(lineEnd, item.Item.Rect.Right);
  }
  EXPECT_NEAR(lineEnd, 498, 1e-6);
  EXPECT_GT(last->Item.Rect.Top, justified->Item.Rect.Top);
  EXPECT_LT(last->Item.Rect.Right, 480);
  // Writes the prepared page as PDF and PNG for viewing by eye, only when the variable names a
  // directory; the checks do not depend on it.
  if (const char* look = std::getenv("KDB_LOOK_DIR")) {
    const std::string file = std::string(look) + "/richtext_paragraphs.pdf";
    ASSERT_TRUE(ExportToPdf(out, file));
    PdfPageImage(file, 1, 150).copy(0, 0, 1100, 500).save(QString::fromLocal8Bit(look) + "/richtext_paragraphs.png");
  }
  const TFont& font = out.Fonts()[red->Item.Font];
  // TColor keeps red in its lowest byte, so the HTML colour #ff0000 becomes 0x0000FF.
  EXPECT_EQ(font.Color, TColor(0x0000FF));
  EXPECT_EQ(red->Item.Color, TColor(0x0000FF));
  EXPECT_EQ(font.Size, 20);
  EXPECT_TRUE(font.Style.Contains(TFontStyle::fsItalic));
  EXPECT_TRUE(font.Style.Contains(TFontStyle::fsUnderline));
  EXPECT_FALSE(font.Style.Contains(TFontStyle::fsBold));
}

TEST_F(ReportRichTextTest, TextGrowsWhenStretchedIsCutOtherwiseAndSplitsInABreakedBand) {
  std::string words;
  for (int i = 1; i <= 40; ++i) words += "Wort" + std::to_string(i) + " ";
  for (const bool stretched : {true, false}) {
    SCOPED_TRACE(stretched);
    TRpTestReport report;
    TRpBand* title = report.AddBand(btReportTitle, "Titel", 20);
    // The band may grow in both passes; only the view's own flag differs, so that flag alone
    // decides between growing and cutting.
    title->Stretched = true;
    report.AddRichText(title, 36, 0, 200, 20, Html(words))->Stretched = stretched;
    report.AddBand(btReportSummary, "Summe", 20, "Ende");
    TRpPreparedReport out;
    ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
    const std::vector<TRichItem> items = TextItems(out);
    std::string printed;
    double bottom = 0;
    for (const TRichItem& item : items) {
      if (item.Text == "Ende") continue;
      // One blank after each item rebuilds the source text whether an item holds one word or a
      // line without its trailing blank.
      printed += item.Text + " ";
      bottom = std::max(bottom, item.Item.Rect.Bottom);
    }
    const TRichItem* end = FindItem(items, "Ende");
    ASSERT_NE(end, nullptr);
    if (stretched) {
      // Every word, on lines 200 pixels wide, the next band below them.
      EXPECT_EQ(printed, words);
      EXPECT_GT(bottom, 36 + 20);
      EXPECT_GE(end->Item.Rect.Top, bottom);
    } else {
      // The first line only, the next band where the view ends.
      EXPECT_EQ(printed.rfind("Wort1 Wort2 ", 0), 0u) << printed;
      EXPECT_LT(printed.size(), words.size());
      // The band keeps its height of 20, and the summary's text starts 1 below its view's top: 57.
      EXPECT_DOUBLE_EQ(end->Item.Rect.Top, 36 + 20 + 1);
    }
  }

  // 80 paragraphs in a band that splits: all of them once, in order, on
  // two sheets, none past the bottom margin.
  std::string lines;
  for (int i = 1; i <= 80; ++i) lines += "<div>Zeile" + std::to_string(i) + "</div>";
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 20);
  // Stretched lets the band grow to the height of its 80 lines, Breaked lets it divide between
  // sheets.
  title->Stretched = title->Breaked = true;
  report.AddRichText(title, 36, 0, 300, 20, Html(lines));
  TRpPreparedReport out;
  ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
  ASSERT_EQ(out.PageCount(), 2);
  const std::vector<TRichItem> items = TextItems(out);
  ASSERT_EQ(items.size(), 80u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].Text, "Zeile" + std::to_string(i + 1));
    EXPECT_LE(items[i].Item.Rect.Bottom, 1069 - 36 + 1e-6);
  }
  EXPECT_EQ(items.front().Page, 1);
  EXPECT_EQ(items.back().Page, 2);
  EXPECT_GE(items.back().Item.Rect.Top, 36);
}

// A memo text that is one pair of brackets replaces the view's own RTF by the value inside, so
// "nicht dies" must never print. A value with the RTF head goes through the reader, any other
// becomes plain text, and brackets inside either are expanded afterwards.
TEST_F(ReportRichTextTest, AMemoFieldGivesTheTextAndAMissingReaderEndsTheRun) {
  const struct {
    std::string Field;
    std::vector<std::string> Printed;
  } cases[] = {
      {Html("<b>Nr [Nr]</b>"), {"Nr 1"}},
      {"Nr [Nr] und [Ort]", {"Nr 1 und Bonn"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    TRpTestReport report;
    TRpTestReport::TTable& table = report.AddTable("Daten");
    // The record answers [Nr], [Ort] and [Text] in this order.
    table.Data.AppendRecord({TVariant(1), TVariant("Bonn"), TVariant(c.Field)});
    TRpBand* master = report.AddBand(btMasterData, "Daten", 40);
    report.AddRichText(master, 36, 0, 300, 40, Html("nicht dies"))->SetMemoText("[Text]");
    TRpPreparedReport out;
    ASSERT_TRUE(PrepareReport(report.Report, out)) << report.Report.ErrorText;
    std::vector<std::string> printed;
    for (const TRichItem& item : TextItems(out)) printed.push_back(item.Text);
    EXPECT_EQ(printed, c.Printed);
  }

  // With no reader set, RTF that is not empty cannot be read: the run ends and PrepareReport
  // returns false.
  RpSetRichTextReader({});
  TRpTestReport report;
  TRpBand* title = report.AddBand(btReportTitle, "Titel", 40);
  report.AddRichText(title, 36, 0, 300, 40, "{\\rtf1 x}")->Name = "Formatiert";
  TRpPreparedReport out;
  EXPECT_FALSE(PrepareReport(report.Report, out));
  // The message starts with the name of the view that failed and is in the ANSI code page, hence
  // the conversion of the expected text.
  EXPECT_EQ(report.Report.ErrorText, "Object Formatiert\r" + Utf8ToAnsi("Kein Leser für Rich Text eingerichtet."));
}

}  // namespace
