// The German display names of the column data types and the one-line type
// text of a column, as the designers, the table boxes and the database
// explorer show them.  Type codes are the dataset components' data types
// (1 String ... 19 Guid).  Not the engine's own type names, which messages
// use ("Int16", "DateTime"): those live beside the column definitions.
#pragma once

#include <cstdint>
#include <string>

namespace HldColumnNames {

// What the type text needs of a column.  TypeText: an enumeration's values,
// or the table that a link or relation column points to (Windows-1252).
struct THldColumnDescription {
  int32_t DataType = 0;
  int32_t Size = 0;
  std::string TypeText;
  bool Required = false;
};

// Display name of a type code, its top bit ignored; "Unbekannt" for a code
// that names no type.
std::string ColumnTypeName(int32_t Code);
// The type text: the name, with the size of a string, the values of an
// enumeration or the target of a link or relation, and " U" when the column
// is not required.
std::string ColumnTypeDescription(const THldColumnDescription& Column);

}  // namespace HldColumnNames
