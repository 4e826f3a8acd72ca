// Report stream fixtures for the tests and the fuzz seeds: a stream written
// by hand from the layout, the report it holds, and a report that sets
// every object kind and property away from its default.
#pragma once

#include <string>
#include <string_view>

class TRpReport;

// Hex digits as bytes; blanks are skipped.
std::string RpHexBytes(std::string_view Digits);

// One A4 portrait page with margins of 36 px, a master band "Band1" and a
// text view "Memo1" on it showing "[Straße]", written byte by byte.
std::string OneBandReportBytes();
// The same report built through the model.
void BuildOneBandReport(TRpReport& Report);

// Two pages with a band, text, picture, line, rich-text and subreport view,
// every property set to a value other than its default.
void BuildEveryKindReport(TRpReport& Report);
