/*
 * Turns a page-number text into a list of pages and draws them on a printer as one document. The
 * text is parsed before the printer is touched, so a bad one raises with no document begun. Copies
 * are either left to the printer or written out in the drawing order, not both. Each sheet's paper
 * and orientation are set before its page is opened.
 */
#include "platform/report/ui/ReportPrint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/ui/Printers.h"

namespace {

// Quotes the whole text, not only the part that failed. \xFC is the letter ü in Windows-1252.
[[noreturn]] void RaiseInvalid(const std::string& Text) {
  throw ERpPageRange(Format("Ung\xFCltige Seitenangabe \"%s\".", {Text}));
}

std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  // Nothing but blanks: substr would throw on npos.
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

// A page number of the text: digits only, 1 or more.
int64_t Number(const std::string& Part, const std::string& Text) {
  const std::string digits = Trimmed(Part);
  // Nine digits at most keep the value within int32_t, which the caller casts to. Signs, inner
  // blanks and tabs are refused as well.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    RaiseInvalid(Text);
  }
  const int64_t value = std::stoll(digits);
  if (value < 1) RaiseInvalid(Text);
  return value;
}

// Report pixels to tenths of a millimetre.
int32_t Tenths(int32_t Pixels) { return static_cast<int32_t>(std::lround(Pixels / 0.36)); }

void SetSheet(TPrinter& Printer, const TRpPreparedPage& Page) {
  const int32_t width = Tenths(Page.Width), height = Tenths(Page.Height);
  Printer.SetPaper(PaperCodeOfSize(width, height), width, height);
  // A square sheet counts as portrait.
  Printer.SetOrientation(width > height ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait);
}

}  // namespace

std::vector<int32_t> RpParsePageNumbers(const std::string& Text, int32_t Count) {
  std::vector<int32_t> pages;
  if (Trimmed(Text).empty()) {
    for (int32_t page = 1; page <= Count; ++page) pages.push_back(page);
    return pages;
  }
  size_t start = 0;
  // With <= a text ending in a comma gets one more, empty part, which Number refuses: "1," raises.
  while (start <= Text.size()) {
    const size_t comma = Text.find(',', start);
    const std::string part = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = part.find('-');
    // Without a dash, substr(0, npos) is the whole part. Only the first dash splits, so in "5-7-9"
    // the rest "7-9" is no number and raises.
    const int64_t first = Number(part.substr(0, dash), Text);
    const int64_t last = dash == std::string::npos ? first : Number(part.substr(dash + 1), Text);
    if (last < first) RaiseInvalid(Text);
    // Stopping at Count drops the pages past the end, so "5-12" with 6 pages gives 5 and 6. Pages
    // named twice are kept twice.
    for (int64_t page = first; page <= std::min<int64_t>(last, Count); ++page) pages.push_back(int32_t(page));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pages;
}

bool RpPrintPreparedReport(const TRpPreparedReport& Report, TPrinter& Printer, const std::string& PageNumbers,
                           int32_t Copies, bool Collate, const std::u16string& Title) {
  const std::vector<int32_t> chosen = RpParsePageNumbers(PageNumbers, Report.PageCount());
  // Also guards order.front() below, which needs at least one page.
  if (chosen.empty()) return false;
  // With 0 copies the order would come out empty.
  Copies = std::max<int32_t>(Copies, 1);
  // The order the pages are drawn in.
  std::vector<int32_t> order;
  const int32_t sets = Printer.MakesCopies() ? 1 : Copies;
  // Pages 1 and 2 in two sets are drawn 1, 2, 1, 2 when collated, else 1, 1, 2, 2.
  if (Collate) {
    for (int32_t set = 0; set < sets; ++set) order.insert(order.end(), chosen.begin(), chosen.end());
  } else {
    for (int32_t page : chosen) order.insert(order.end(), size_t(sets), page);
  }
  Printer.Title = Title;
  Printer.Copies = Printer.MakesCopies() ? Copies : 1;
  Printer.Collate = Collate;
  Printer.SetFullPage(true);
  // The first sheet is set before BeginDoc, which opens the first page; that is why the loop calls
  // NewPage only from the second on.
  SetSheet(Printer, Report.Pages[size_t(order.front() - 1)]);
  if (!Printer.BeginDoc()) return false;
  try {
    for (size_t i = 0; i < order.size(); ++i) {
      const TRpPreparedPage& page = Report.Pages[size_t(order[i] - 1)];
      if (i > 0) {
        SetSheet(Printer, page);
        Printer.NewPage();
      }
      RpDrawPage(*Printer.Canvas(), Report, order[i] - 1);
    }
  } catch (...) {
    // Ends the begun document before the error goes on to the caller.
    Printer.Abort();
    throw;
  }
  Printer.EndDoc();
  return true;
}
