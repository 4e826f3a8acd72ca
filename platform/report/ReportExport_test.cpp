/*
 * Checks the text and HTML exports on one small report put together by hand in TwoRows, without
 * the layout or the preparing step. The text is compared byte for byte in both code pages. The
 * HTML is read by libxml2's XML parser, so it must be well formed, and its texts are collected
 * from the tree. The last test makes writing fail and looks at what is left in the folder.
 */
#include "platform/report/ReportExport.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportLayout.h"

namespace {

// Report pixels of a text cell: 1/10 inch across, 1/6 inch down.
constexpr double kCellWidth = rpPixelsPerInch / 10;
constexpr double kCellHeight = rpPixelsPerInch / 6;

// Column and Row count text cells and may be fractions: column 10.4 and row 5.4 still belong to
// cells 10 and 5. The rectangle's right and bottom play no part in the text export.
void AddText(TRpPreparedPage& Page, int32_t Font, double Column, double Row, std::u16string Text) {
  TRpPreparedItem& item = Page.Items.emplace_back();
  item.Kind = TRpItemKind::ikText;
  item.Rect = {Column * kCellWidth, Row * kCellHeight, Column * kCellWidth + 50, Row * kCellHeight + 12};
  item.Font = Font;
  item.Baseline = 9;
  item.Text = std::move(Text);
}

// Two rows under their heads, a frame line, and a second page.
TRpPreparedReport TwoRows() {
  TRpPreparedReport report;
  TFont bold;
  bold.Style = TFontStyles{TFontStyle::fsBold};
  const int32_t head = report.AddFont(bold), body = report.AddFont(TFont());
  TRpPreparedPage& page = report.Pages.emplace_back();
  page.Width = 756;
  page.Height = 1069;
  AddText(page, head, 4, 1, u"Nr");
  AddText(page, head, 10, 1, u"Name");
  TRpPreparedItem& rule = page.Items.emplace_back();
  rule.Kind = TRpItemKind::ikLine;
  // Top equals Bottom, which makes it a horizontal line and leads to the "border-top:" looked for
  // in the HTML.
  rule.Rect = {36, 2 * kCellHeight, 700, 2 * kCellHeight};
  // Out of paint order: the row below first, and a text that runs into the
  // next one, which then keeps one blank away.
  AddText(page, body, 4, 5, u"2");
  AddText(page, body, 10.4, 3, u"Bär");
  AddText(page, body, 4, 3, u"1000001");
  AddText(page, body, 10.2, 5.4, u"Meier <&> Co  ");
  // Adding a page may move the others in memory, so the reference page must not be used from here
  // on.
  TRpPreparedPage& second = report.Pages.emplace_back(TRpPreparedPage{756, 1069, {}});
  AddText(second, body, 0, 0, u"Ende");
  return report;
}

// "1000001" fills columns 4 to 10, so "Bär" moves from 10 to 12. The rule leaves no trace, and the
// blanks after "Co" are gone.
TEST(ReportExportTest, TextPutsEachItemInTheCellOfItsCornerInTheChosenCodePage) {
  const std::string expected =
      "\r\n"
      "    Nr    Name\r\n"
      "\r\n"
      "    1000001 B\xE4r\r\n"
      "\r\n"
      "    2     Meier <&> Co\r\n"
      "\f"
      "Ende\r\n"
      "\f";
  EXPECT_EQ(RpPreparedReportToText(TwoRows(), TRpTextEncoding::Windows), expected);
  std::string dos = expected;
  // The ä is the one character whose byte differs between the two code pages.
  dos[dos.find('\xE4')] = '\x84';
  EXPECT_EQ(RpPreparedReportToText(TwoRows(), TRpTextEncoding::Dos), dos);

  TTempDir folder;
  ExportToText(TwoRows(), folder / "liste.txt", TRpTextEncoding::Windows);
  EXPECT_EQ(FileContents(folder / "liste.txt"), expected);
}

// The texts of the element's subtree, depth first.
void CollectTexts(xmlNode* Node, std::vector<std::string>& Texts) {
  for (xmlNode* n = Node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE && n->content) {
      const std::string text = reinterpret_cast<const char*>(n->content);
      // The line breaks between the blocks are text nodes too; nodes of nothing but blanks and
      // line breaks are left out.
      if (text.find_first_not_of(" \n") != std::string::npos) Texts.push_back(text);
    }
    // The style sheet is text to the parser but not part of the page.
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "style") != 0) CollectTexts(n->children, Texts);
  }
}

TEST(ReportExportTest, HtmlParsesAndShowsEveryTextEscapedInUtf8) {
  const std::string html = RpPreparedReportToHtml(TwoRows(), "Liste <1>");
  xmlDoc* doc = xmlReadMemory(html.data(), static_cast<int>(html.size()), "liste.html", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr) << html;
  std::vector<std::string> texts;
  CollectTexts(xmlDocGetRootElement(doc), texts);
  xmlFreeDoc(doc);
  // Unlike the text export, HTML keeps the order of the items, so "2" comes before "Bär", and it
  // keeps the blanks after "Co".
  EXPECT_EQ(texts, (std::vector<std::string>{"Liste <1>", "Nr", "Name", "2", "B\xC3\xA4r", "1000001",
                                             "Meier <&> Co  ", "Ende"}));
  EXPECT_NE(html.find("font-weight:bold"), std::string::npos);
  EXPECT_NE(html.find("border-top:"), std::string::npos);
}

// A read-only target and a missing folder must both raise. After the failures on the read-only
// file the folder may hold that file alone, with its old contents.
TEST(ReportExportTest, AFailedExportKeepsTheOldFileAndLeavesNoTemporaryOne) {
  TTempDir folder;
  const std::string file = folder / "liste.html";
  std::ofstream(file) << "alt";
  ASSERT_TRUE(SysSetFileAttributes(file, faReadOnly));
  EXPECT_THROW(ExportToHtml(TwoRows(), file, ""), EInOutError);
  EXPECT_THROW(ExportToText(TwoRows(), file, TRpTextEncoding::Dos), EInOutError);
  EXPECT_EQ(FileContents(file), "alt");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"liste.html"});
  EXPECT_THROW(ExportToText(TwoRows(), folder / "fehlt/liste.txt", TRpTextEncoding::Windows), EInOutError);
}

}  // namespace
