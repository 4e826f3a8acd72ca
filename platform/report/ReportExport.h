// Prepared pages as text and HTML files.
//
// Text: a grid of 10 characters and 6 lines per inch.  Each text item goes
// to the cell of its top left corner; an item that would overlap the one
// before it on its line moves right to one blank after it.  Trailing blanks
// are dropped, lines end with CR LF and each page with a form feed.  Lines,
// fills and pictures are left out.  Windows text is Windows-1252, DOS text
// code page 850.
//
// HTML: UTF-8, one block per sheet in its size, in it every text, line and
// fill as an absolutely placed block; pictures are left out.
//
// Both files are written as one step (a temporary file beside the target,
// synced and renamed over it): a failure keeps the old file and leaves no
// temporary one.
#pragma once

#include <string>

#include "platform/report/PreparedReport.h"

enum class TRpTextEncoding { Windows, Dos };

// The bytes of the exports.
std::string RpPreparedReportToText(const TRpPreparedReport& Report, TRpTextEncoding Encoding);
std::string RpPreparedReportToHtml(const TRpPreparedReport& Report, const std::string& Title);

// Raise EInOutError "Die Datei %s kann nicht geschrieben werden: " and the
// system's message when the file cannot be written.
void ExportToText(const TRpPreparedReport& Report, const std::string& FileName, TRpTextEncoding Encoding);
// Title: the document's title (Windows-1252), may be empty.
void ExportToHtml(const TRpPreparedReport& Report, const std::string& FileName, const std::string& Title);
