// Report files written by hand, field by field, for the tests and the fuzz
// seeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/forms/model/tests/support/FormFileBytes.h"

// "WKDBRP" and the version.
std::string ReportFileHead(int16_t Version);

// The header of a legacy file up to the form body: the sheet, portrait,
// margins 100 everywhere, one column, the sort order and selection, no
// background (flag 0 and an empty text), white, no variables.
void AppendLegacyHeader(TFormBytes& B, int32_t Width, int32_t Height, std::string_view SortOrder,
                        std::string_view Selection);

// A legacy report (version 43) on an A4 portrait sheet with margins 100:
// one text format ("Courier New", bold, 12 points) and five pages:
//   1 page header, 2 master data, 3 a page of height 0, 4 a group over
//   "Ort", 5 page footer.
// The master page (1000 x 400) holds, in this order:
//   input "Name" on field "Name", frame code 6, centred;
//   input "Ort" on field "Kunde.Ort", frame code 0, right-aligned;
//   label "Preis" with text "Preis [EUR]", frame 7, colour FF000000;
//   line "Linie" of 278 x 333 (100 x 120 pixels), horizontal, top;
//   a format element;
//   logo "Logo" with an embedded 2 x 2 bitmap, picture mode 1;
//   picture field "Bild" on "Foto", picture mode 2;
//   expression "Summe" of "Betrag * 2";
//   reference "Verweis" of "Kunde.Name", action kind 1;
//   formatted text "Text" of "Zeile 1\r\n" and "Zeile 2";
//   frame "Rahmen", frame code 8;
//   memo "Notiz" on field "Notiz".
std::string LegacyReportFile();

// A file of Version (44 to 59) holding Stream after the head; from 56 on
// with the sort order and the selection before it.
std::string StreamReportFile(int16_t Version, std::string_view SortOrder, std::string_view Selection,
                             std::string_view Stream);
