// The report stream: a report's pages, bands and views as bytes, after the
// two strings of a report file.
//
// Layout (little-endian): the signature "KDBRPT", the 16-bit stream version
// 1, then one report record.  A record is a 16-bit tag, a 32-bit payload
// length and the payload.  The report record holds property records and page
// records, a page record property records and object records, an object
// record property records.  ReportStreamTags.h holds the one table of tags:
// each tag's value type and the records it may stand in.  A reader skips a
// tag it does not know by its length; a known tag in a record it does not
// belong to, a length or count beyond its record, a value out of range or
// bytes after the report record make the stream damaged.
//
// Texts are Windows-1252 with a 32-bit length.  The writer writes every
// property of every object in table order, so a report gives one sequence
// of bytes.  Runtime state (the modified and error flags, the datasets,
// the events) is not stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/classlib/SysUtils.h"

class TRpReport;
class TStream;

KDB_DECLARE_EXCEPTION(EReportStreamError, Exception);

constexpr uint16_t RpStreamVersion = 1;

// The report's stream.  Raises EReportStreamError when a record would exceed
// 4 GB.
std::string SaveReportToBytes(const TRpReport& Report);
// Reads a whole stream into Report: its pages and two-pass flag are
// replaced and its modified flag cleared.  Raises EReportStreamError
// "Unbekanntes Berichtsformat." for a missing signature or a newer version,
// "Berichtsdaten sind beschädigt." for damaged data; the report is then
// unchanged.
void LoadReportFromBytes(TRpReport& Report, std::span<const uint8_t> Bytes);

// The same on a stream: writes at its position; reads from its position to
// its end.
void SaveReportToStream(const TRpReport& Report, TStream& Stream);
void LoadReportFromStream(TRpReport& Report, TStream& Stream);
