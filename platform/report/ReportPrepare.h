// Preparing a report: its bands are run over the report datasets and laid
// out into prepared pages (PreparedReport.h).
//
// Per design page, on every sheet: the overlay first, the page header
// (not on the first sheet when its OnFirstPage is off), on the first sheet
// the report title, the column header at the top of each column, the page
// footer at the bottom.  Then the master data band runs over its dataset
// (the report's DataSet when its format text is empty, printed once when it
// has none), each record followed by the detail run and each detail record
// by the subdetail run; headers and footers enclose every non-empty run,
// group headers and footers of the master band follow the changes of their
// conditions in row order.  A child band follows its parent every time.
// The summary comes after the last data.
//
// Every band is laid out once, when it prints, and its bracketed texts go
// to the value event then.  Footers show the last row printed before them:
// only moving on shows that a group, a run or a sheet has ended, so the run
// steps back a row to lay a group footer or the page footer out, and onto
// the last row at the end of a run.  A band whose design height does not
// fit ends the sheet before its texts are asked for, so the page footer
// carries over what the rows on its sheet counted; a band that only grows
// past the sheet's end has been asked for by then.
//
// A view stands in its band as AlignInBand says: left, right, centre or the
// band's width across; at the band's top or bottom; "rest" from its own top
// down to the band's bottom.  Bottom and rest take the band's height as its
// other views stretch it.
//
// A subreport view prints the data bands of the page it names (title,
// headers, data, groups, footers, summary) inside its own left and width
// from its top, beside the band's other subreports; what follows the band
// goes on below the longest.  Pages that subreports name do not print on
// their own.  A rich-text view lays out its runs and paragraphs the way a
// text view lays out its lines: inside its inset, growing or cut.
//
// A band that does not fit goes to the next column or sheet; a Breaked
// band is split between text lines instead, and a band that already starts
// on an empty sheet is printed there, cut at the bottom, so no run repeats
// a page forever.  More than rpMaxPages sheets end the run as an error.
//
// A data band of several band columns prints its records side by side in
// rows of cells; the column footer stands at the bottom of every page
// column, above the page footer.  Cross-tab bands stand upright: the views
// in their data band's span print once per record of its dataset, across
// (ReportPrepareColumns.cpp, ReportPrepareCross.cpp).
//
// Bracketed texts "[...]" go to the report's value event, except TOTALPAGES:
// the page count of the first pass in the second, 0 in the first.  The
// event sees the sheet's number in the report's CurrentPage.  An error (a
// missing dataset, a dataset that raises, or one the value event sets)
// stops the run at the next band; the end-document event still comes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/Variants.h"
#include "platform/report/PreparedReport.h"

class TRpReport;

constexpr int32_t rpMaxPages = 100000;

// Prepares Report into Pages, twice when the report's DoublePass is set:
// the first pass then only counts the pages, with the report's Measuring
// set.
// False when the run ended with the report's error flag set; the report's
// ErrorText then holds "Object " + name, CR and the message, or the
// message alone.
bool PrepareReport(TRpReport& Report, TRpPreparedReport& Pages);

// A value as a view prints it: Kind 0 in the German defaults (decimal
// comma, dd.mm.yyyy), 1 a number with FormatText decimals, 2 a date and
// time in the FormatDateTime pattern FormatText, 3 a Boolean from "true
// text;false text".  Empty and Null print "".
std::u16string RpFormatValue(const TVariant& Value, int32_t Kind, const std::string& FormatText);
