// Draws prepared report pages with QPainter, the painting stack under the
// page renderers, and writes them to PDF files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/report/PreparedReport.h"

class QPainter;

// Draws page Page of Report with Painter: the sheet's top left corner at
// the device's origin, report pixels scaled by the device's resolution.
// Nothing for a page number out of range.
void RpDrawPage(QPainter& Painter, const TRpPreparedReport& Report, int32_t Page);

// Writes every prepared page as one PDF page in the sheet's size.  False
// when there is no page or the file cannot be made.
bool ExportToPdf(const TRpPreparedReport& Report, const std::string& FileName);
