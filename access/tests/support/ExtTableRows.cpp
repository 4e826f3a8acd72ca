/*
 * Copies rows between an external table and lists of UTF-16 texts by moving the table's own
 * position, so a read ends at Eof, and value j of a row belongs to column j.
 */
#include "access/tests/support/ExtTableRows.h"

#include "access/KdbExtTable.h"

TExtRows ReadExtRows(TExternalTable& Table, const std::function<void()>& AtRow) {
  TExtRows rows;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    if (AtRow) AtRow();
    std::vector<std::u16string> row;
    for (int32_t i = 0; i < Table.GetColumnCount(); ++i) row.push_back(Table.GetValue(i));
    rows.push_back(row);
  }
  return rows;
}

void WriteExtRows(TExternalTable& Table, const TExtRows& Rows) {
  for (const auto& row : Rows) {
    Table.Append();
    for (size_t i = 0; i < row.size(); ++i) Table.SetValue(int32_t(i), row[i]);
    Table.Post();
  }
}
