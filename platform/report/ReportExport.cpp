/*
 * Turns prepared pages into the bytes of a text or an HTML document and writes them to a file. The
 * two RpPreparedReportTo functions go through the pages in order and let AppendPageText or
 * AppendPageHtml add each one to a growing string. The ExportTo functions pass the finished string
 * to WriteWhole, so the target is not touched before all bytes exist. Item texts are UTF-16, while
 * font names and the title are Windows-1252; for HTML both are turned into UTF-8 before they are
 * escaped.
 */
#include "platform/report/ReportExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/report/ReportLayout.h"

namespace {

// A cell is thus 91.44 / 10 = 9.144 report pixels wide and 91.44 / 6 = 15.24 high.
constexpr double kColumnsPerInch = 10;
constexpr double kLinesPerInch = 6;
// CSS pixels are 1/96 inch.
constexpr double kCssPerPixel = 96.0 / rpPixelsPerInch;

// The grid cell of a report-pixel position; a hair's breadth below a cell
// border still counts as the next cell, as the layout's sums may give.
int32_t Cell(double Pixels, double PerInch) {
  // A top edge at 30.48 gives 30.48 * 6 / 91.44 = 2, the third line, even if the sum came out as
  // 1.9999999. Positions left of or above the sheet go to cell 0.
  return std::max<int32_t>(0, static_cast<int32_t>(std::floor(Pixels * PerInch / rpPixelsPerInch + 1e-6)));
}

struct TCellText {
  int32_t Row = 0;
  int32_t Column = 0;
  std::u16string Text;
};

// Output can only grow at its end, so the texts are first gathered with their cells, sorted from
// top to bottom and left to right, and then written line by line.
void AppendPageText(const TRpPreparedPage& Page, std::u16string& Out) {
  std::vector<TCellText> cells;
  for (const TRpPreparedItem& item : Page.Items) {
    if (item.Kind != TRpItemKind::ikText || item.Text.empty()) continue;
    cells.push_back({Cell(item.Rect.Top, kLinesPerInch), Cell(item.Rect.Left, kColumnsPerInch), item.Text});
  }
  // The sort is stable so that texts in the same cell keep the order they have on the page.
  std::stable_sort(cells.begin(), cells.end(), [](const TCellText& A, const TCellText& B) {
    return A.Row != B.Row ? A.Row < B.Row : A.Column < B.Column;
  });
  int32_t row = 0;
  std::u16string line;
  // Closes the current line, even an empty one, and moves row on, so row is always the grid line
  // being filled.
  auto endLine = [&] {
    while (!line.empty() && line.back() == u' ') line.pop_back();
    Out += line;
    Out += u"\r\n";
    line.clear();
    ++row;
  };
  // Rows without text come out as empty lines. The sort ensures that a cell's row is never above
  // the current one.
  for (const TCellText& cell : cells) {
    while (row < cell.Row) endLine();
    size_t column = static_cast<size_t>(cell.Column);
    // With "1000001" from column 4 the line is 11 long, so a text meant for column 10 starts at
    // 12, one blank after it. A text meant for column 11 just follows on without a blank.
    if (column < line.size()) column = line.size() + 1;
    if (line.size() < column) line.resize(column, u' ');
    // Line breaks inside a text would break the grid.
    for (char16_t ch : cell.Text) line += ch == u'\r' || ch == u'\n' || ch == u'\f' ? u' ' : ch;
  }
  // The page stops after its last text and is not filled up with empty lines; a page without text
  // is a form feed alone.
  if (!line.empty()) endLine();
  Out += u'\f';
}

// Bytes outside ASCII pass unchanged, so the UTF-8 sequences stay whole.
void AppendEscaped(std::string& Out, std::string_view Utf8) {
  for (char ch : Utf8) {
    switch (ch) {
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '&': Out += "&amp;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&#39;"; break;
      default: Out += ch; break;
    }
  }
}

// One report pixel is 96 / 91.44 = 1.05 CSS pixels; a sheet width of 756 gives "793.70px".
std::string Px(double Pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fpx", Pixels * kCssPerPixel);
  return text;
}

std::string CssColor(TColor Color) {
  if ((Color & 0xFF000000) != 0) return "#ffffff";  // system colours: the window's white
  char text[8];
  // Red is in the lowest byte and blue in the third, the reverse of CSS reading order: 0x0080FF
  // becomes #ff8000. The buffer holds exactly the sign, six digits and the end mark.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(Color & 0xFF), unsigned((Color >> 8) & 0xFF),
                unsigned((Color >> 16) & 0xFF));
  return text;
}

// CSS borders know no pattern of mixed dashes and dots, so 2 to 4 all become dotted. 0 and values
// not listed give a solid line.
const char* CssLineStyle(uint8_t Style) {
  switch (Style) {
    case 1: return "dashed";
    case 2:
    case 3:
    case 4: return "dotted";
    default: return "solid";
  }
}

// CSS drops a declaration with a negative width or height, so such a size becomes 0 instead.
std::string Box(const TRpRectF& R) {
  return "left:" + Px(R.Left) + ";top:" + Px(R.Top) + ";width:" + Px(std::max(0.0, R.Width())) +
         ";height:" + Px(std::max(0.0, R.Height()));
}

std::string FontStyle(const TFont& Font) {
  std::string css = "font-family:'";
  AppendEscaped(css, AnsiToUtf8(Font.Name));
  css += "';font-size:" + std::to_string(Font.Size) + "pt";
  if (Font.Style.Contains(TFontStyle::fsBold)) css += ";font-weight:bold";
  if (Font.Style.Contains(TFontStyle::fsItalic)) css += ";font-style:italic";
  const bool under = Font.Style.Contains(TFontStyle::fsUnderline), strike = Font.Style.Contains(TFontStyle::fsStrikeOut);
  // Both decorations must go into one declaration, because a second text-decoration would replace
  // the first.
  if (under || strike) {
    css += ";text-decoration:";
    css += under && strike ? "underline line-through" : under ? "underline" : "line-through";
  }
  return css + ";color:" + CssColor(Font.Color);
}

// The blocks are written in the order of the items. Browsers paint them in that order, so a fill
// stays behind a text that comes after it.
void AppendPageHtml(const TRpPreparedReport& Report, const TRpPreparedPage& Page, std::string& Out) {
  Out += "<div class=\"page\" style=\"width:" + Px(Page.Width) + ";height:" + Px(Page.Height) + "\">\n";
  const std::vector<TFont>& fonts = Report.Fonts();
  for (const TRpPreparedItem& item : Page.Items) {
    switch (item.Kind) {
      case TRpItemKind::ikFill:
        Out += "<div style=\"" + Box(item.Rect) + ";background:" + CssColor(item.Color) + "\"></div>\n";
        break;
      case TRpItemKind::ikLine: {
        // Lines are horizontal or vertical: a block with one border.
        const bool across = item.Rect.Top == item.Rect.Bottom;
        // The ends may come in either order: a line from 700 to 36 becomes a box at 36 that is 664
        // wide. Its other side is 0, and the border alone is seen.
        TRpRectF r{std::min(item.Rect.Left, item.Rect.Right), std::min(item.Rect.Top, item.Rect.Bottom),
                   std::max(item.Rect.Left, item.Rect.Right), std::max(item.Rect.Top, item.Rect.Bottom)};
        const std::string border = Px(item.PenWidth) + " " + CssLineStyle(item.PenStyle) + " " + CssColor(item.Color);
        Out += "<div style=\"" + Box(r) + (across ? ";border-top:" : ";border-left:") + border + "\"></div>\n";
        break;
      }
      case TRpItemKind::ikText: {
        if (item.Text.empty()) break;
        Out += "<div style=\"" + Box(item.Rect);
        // An index outside the font list leaves out the font style; the text is still shown, in
        // the browser's own font.
        if (item.Font >= 0 && item.Font < static_cast<int32_t>(fonts.size())) {
          Out += ';';
          Out += FontStyle(fonts[item.Font]);
        }
        Out += "\">";
        AppendEscaped(Out, WideToUtf8(item.Text));
        Out += "</div>\n";
        break;
      }
      case TRpItemKind::ikPicture: break;
    }
  }
  Out += "</div>\n";
}

void WriteWhole(const std::string& FileName, std::string_view Bytes) {
  if (!SysReplaceFileContents(FileName, Bytes)) {
    // The error is fetched before the message is put together, as later system calls could replace
    // it.
    const int32_t error = SysGetLastError();
    throw EInOutError("Die Datei " + FileName + " kann nicht geschrieben werden: " + SysErrorMessage(error), error);
  }
}

}  // namespace

// The grid is laid out in UTF-16, where a character such as ä fills one cell, and converted at the
// end. Both code pages use one byte per character, so the columns still line up.
std::string RpPreparedReportToText(const TRpPreparedReport& Report, TRpTextEncoding Encoding) {
  std::u16string text;
  for (const TRpPreparedPage& page : Report.Pages) AppendPageText(page, text);
  return Encoding == TRpTextEncoding::Dos ? WideToOem(text) : WideToAnsi(text);
}

std::string RpPreparedReportToHtml(const TRpPreparedReport& Report, const std::string& Title) {
  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
  AppendEscaped(html, AnsiToUtf8(Title));
  // The sheet's relative position makes the left and top of its blocks count from the sheet's
  // corner. white-space: pre keeps runs of blanks and stops the browser from wrapping lines that
  // the layout has already broken.
  html +=
      "</title>\n<style>\n"
      "body { background: #808080; margin: 0; padding: 8px; }\n"
      "div.page { position: relative; background: #ffffff; margin: 0 auto 8px auto; overflow: hidden; }\n"
      "div.page div { position: absolute; white-space: pre; line-height: 1; }\n"
      "</style>\n</head>\n<body>\n";
  for (const TRpPreparedPage& page : Report.Pages) AppendPageHtml(Report, page, html);
  html += "</body>\n</html>\n";
  return html;
}

void ExportToText(const TRpPreparedReport& Report, const std::string& FileName, TRpTextEncoding Encoding) {
  WriteWhole(FileName, RpPreparedReportToText(Report, Encoding));
}

void ExportToHtml(const TRpPreparedReport& Report, const std::string& FileName, const std::string& Title) {
  WriteWhole(FileName, RpPreparedReportToHtml(Report, Title));
}
