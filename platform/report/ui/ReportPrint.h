// Printing prepared report pages on a printer of the printer layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"
#include "platform/report/PreparedReport.h"

class TPrinter;

KDB_DECLARE_EXCEPTION(ERpPageRange, Exception);

// The page numbers (from 1) a page-number text chooses among Count pages,
// in the order written: numbers and ranges "5-7" separated by commas,
// blanks around them ignored; empty: every page.  Numbers past Count are
// left out.  Anything else (a zero, a range running backwards, another
// character) raises ERpPageRange "Ungültige Seitenangabe \"%s\".".
std::vector<int32_t> RpParsePageNumbers(const std::string& Text, int32_t Count);

// Prints the chosen pages of Report on Printer as one document titled
// Title: the whole sheet as drawing area, each page in its sheet's size
// and orientation.  Where the printer makes no copies itself (the PDF
// printer) the pages are drawn Copies times, one set after another when
// Collate is set, else each page Copies times in a row.  The page-number
// text is checked before anything is printed.  False when the printer's
// file dialog was cancelled or nothing was chosen.
bool RpPrintPreparedReport(const TRpPreparedReport& Report, TPrinter& Printer, const std::string& PageNumbers,
                           int32_t Copies, bool Collate, const std::u16string& Title = u"");
