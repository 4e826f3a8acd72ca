// The default forms of a table: the entry form that a new project form
// starts with, and the table view (one page, or titles and cells for a
// grid).  Both are built from a description of the table's columns, so the
// form model needs no data-access layer; the caller fills it from its
// field definitions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class THldMask;

// The engine's column data types, in their numbering (values from 20 on
// are unknown).
enum class THldColumnType : uint8_t {
  Unknown, String, Integer, SmallInt, Float, Byte, Boolean, Date, Memo, Enum, AutoInc,
  Link, Blob, Time, Relation, DateTime, WideString, WideMemo, LargeInt, Guid,
};

// One column: its name, data type code (taken modulo 128), precision and,
// for an enumeration, its value names separated by commas.
struct THldColumnDef {
  std::string Name;
  uint8_t DataType = 0;
  int32_t Precision = 0;
  std::string EnumValues;
};
using THldColumnDefs = std::vector<THldColumnDef>;

// The element type code that shows a column of that type; 0 when none does.
int16_t ElementTypeForDataType(uint8_t DataType);

// Fills a form without pages with one label and one data element per
// column, at most 100 columns; AsGrid puts the labels on page 0 and the
// elements on page 1 and leaves out relation columns.  Columns nullptr: one
// empty page of 1000 x 600.  A column type without element kind raises
// "Unbekannter Typ für Maskenelement 0." with the form partly filled.
void CreateTableViewForm(THldMask& Form, const THldColumnDefs* Columns, bool AsGrid);
// Fills a form without pages with the default entry form: 3 columns a row
// on one page up to 27 columns, 4 a row from 28, and a page control of 48
// columns a page above 48.
void CreateDefaultEntryForm(THldMask& Form, const THldColumnDefs* Columns);
