// The export and import drivers and their seven calls of the flat engine
// interface: rows moved between a cursor of the local engine and an external
// table (a KestrelDB table, delimited text, dBase, an XML data packet).
//
// The column map: entry i (from 0) belongs to cursor column i + 1.  For an
// export it holds the number (from 1) of the external column that receives
// the value, for an import the number of the external column that fills the
// column; 0 or less leaves the column out (untouched by an import).  The
// four export calls define the file's columns themselves and write each
// exported column into the file column of its own name: a delimited-text
// file holds the exported columns in the order of their entries (equal
// entries in cursor order), the other formats every column in cursor order,
// those left out without values.
//
// Import modes: 0 append, 1 update, 2 append or update, 3 copy (the table
// emptied first), 4 delete.  Update and delete find the existing record by
// the key of the cursor's index; in record order there is none.
//
// Results: an export gives the number of rows written or -204, an import
// the number of records imported or -205, -30 (no write right) or -101.
// A progress answer of 1 stops either; a stopped transfer is no failure
// (engine message 114 recorded), unless an all-or-nothing import undid it:
// then -205.
// The detail of a failure is the engine message in the session's error
// state, with a summary ("Erfolgreich exportiert: n", "Erfolgreich
// importiert: n, Feld: v") as its source text.  A remote cursor gives -107.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/KdbEngineInterface.h"

class TExternalTable;

// The column map of import and export.
using TColumnList = std::vector<int16_t>;

// Import modes.
constexpr uint8_t KdbImportAppend = 0;
constexpr uint8_t KdbImportUpdate = 1;
constexpr uint8_t KdbImportAppendUpdate = 2;
constexpr uint8_t KdbImportCopy = 3;
constexpr uint8_t KdbImportDelete = 4;
// Character sets of text and dBase files; UTF-8 for text files only.
constexpr uint8_t KdbCharSetAnsi = 0;
constexpr uint8_t KdbCharSetOem = 1;
constexpr uint8_t KdbCharSetUtf8 = 2;

// The option byte of the imports: all or nothing.  The first refused row
// ends the writing; the rest of the file is still read and checked; then
// everything the import wrote is undone, as after a stop by the progress
// callback.  Append deletes its own records, newest first, and puts the
// RecordId counter back; the other modes run in a session transaction
// (refused with 183 while one runs) that is rolled back.
constexpr uint8_t KdbImportAllOrNothing = 1;

// A row an import refused.  Line: the file line the row starts on (from 1,
// a names row counted), else the row's number.  Texts in UTF-8; Column and
// Value empty for a row that could not be read.
struct TKdbImportProblem {
  int32_t Line = 0;
  std::string Column;
  std::string Value;
  std::string Reason;
};

// What an import tells beyond its result.
struct TKdbImportReport {
  static constexpr size_t MaxProblems = 1000;
  // The first MaxProblems refused rows; ProblemCount counts them all.
  std::vector<TKdbImportProblem> Problems;
  int32_t ProblemCount = 0;
  // The progress callback answered 1.
  bool Cancelled = false;
  // Nothing the import wrote is left (all or nothing after a refusal or a
  // stop).
  bool Undone = false;
};

// --- The calls -----------------------------------------------------------------
TKdbResult KdbExportKdbTable(TKdbCursorHandle Cursor, const char* FileName, const TColumnList& Columns,
                             const char* Filter, TKdbProgressCallback Progress);
TKdbResult KdbExportText(TKdbCursorHandle Cursor, const char* FileName, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         TKdbProgressCallback Progress);
TKdbResult KdbExportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t CharSet, const TColumnList& Columns,
                          const char* Filter, TKdbProgressCallback Progress);
TKdbResult KdbExportXml(TKdbCursorHandle Cursor, const char* FileName, const TColumnList& Columns, const char* Filter,
                        TKdbProgressCallback Progress);
// KeyText and Unused are not used.
TKdbResult KdbImportKdbTable(TKdbCursorHandle Cursor, const char* FileName, const char* KeyText, int32_t Unused,
                             uint8_t Mode, const TColumnList& Columns, const char* Filter, uint8_t Option,
                             uint8_t WithRecordIds, TKdbProgressCallback Progress, int32_t* Failures,
                             TKdbImportReport* Report = nullptr);
TKdbResult KdbImportText(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         uint8_t Option, uint8_t WithRecordIds, TKdbProgressCallback Progress, int32_t* Failures,
                             TKdbImportReport* Report = nullptr);
TKdbResult KdbImportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, uint8_t CharSet,
                          const TColumnList& Columns, const char* Filter, uint8_t Option, uint8_t WithRecordIds,
                          TKdbProgressCallback Progress, int32_t* Failures,
                             TKdbImportReport* Report = nullptr);

// --- The drivers ---------------------------------------------------------------
// Each runs inside the entry frame of the cursor's session and catches what
// the external table raises.  Filter is ANSI text; empty holds for every
// record.
TKdbResult ExportRows(TKdbCursorHandle Cursor, TExternalTable& Table, const TColumnList& Columns,
                      TKdbProgressCallback Progress, const std::string& Filter);
TKdbResult ImportRows(TKdbCursorHandle Cursor, TExternalTable& Table, uint8_t Mode, int32_t& Failures,
                      TKdbProgressCallback Progress, bool WithRecordIds, const std::string& Filter,
                      const TColumnList& Columns,
                      uint8_t Option = 0, TKdbImportReport* Report = nullptr);
// Fills the external table's current row from the cursor's record: 0, or
// the negative result of a failing read.
TKdbResult ExportCurrentRow(TKdbCursorHandle Cursor, TExternalTable& Table, const TColumnList& Columns);
