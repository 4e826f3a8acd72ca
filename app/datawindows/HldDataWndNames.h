// Names the data window derives from a table's: its plain name and the
// names of its standard and record-id indexes.
#pragma once

#include <string>

namespace KdbDataSet {
class TKdbTable;
}  // namespace KdbDataSet

// From this table level on index names carry no extension.
constexpr int32_t NamedIndexLevel = 4;

// A table name without folder and extension, as a base name compares.
std::string PlainTableName(const std::string& Name);
// The index over record ids: named after the table below level 4,
// "sys_Inr" from level 4 on.
std::string RecordIdIndexName(KdbDataSet::TKdbTable& Table);
// The table's standard index: named after the table with ".id" below level
// 4, its primary index from level 4 on (empty when it has none).
std::string StandardIndexName(KdbDataSet::TKdbTable& Table);
