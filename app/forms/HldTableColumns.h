// The column description that the default forms are built from, and the
// one-line type text of a column, taken from a dataset's engine field
// definitions.
#pragma once

#include <cstdint>
#include <string>

#include "app/forms/model/HldDefaultForms.h"

namespace KdbDataSet {
class TKdbFieldDef;
class TKdbFieldDefs;
}

// Name, engine data type, precision and, for an enumeration, its value
// names of every definition, in their order.
THldColumnDefs HldColumnsOfFieldDefs(KdbDataSet::TKdbFieldDefs& FieldDefs);

// The type text of the column numbered FieldNo ("Zeichenkette mit 30
// Zeichen U"); the number is not part of it.  Windows-1252.
std::string ColumnTypeDescription(int32_t FieldNo, const KdbDataSet::TKdbFieldDef& FieldDef);
