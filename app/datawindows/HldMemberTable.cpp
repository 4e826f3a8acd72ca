/*
 * Turns rows of text into fixed-size member records, numbered in row order.
 */
#include "app/datawindows/HldMemberTable.h"

#include <algorithm>
#include <cstring>
#include <string>

// Clearing the field first and copying at most Size - 1 bytes keeps a zero at the end: "abcdef" in
// a field of 4 becomes "abc". Size must be at least 1, or Size - 1 would wrap around.
void SetMemberField(char* Field, size_t Size, std::string_view Text) {
  std::memset(Field, 0, Size);
  std::memcpy(Field, Text.data(), std::min(Text.size(), Size - 1));
}

std::vector<TMemberDefinition> BuildMemberTable(std::span<const THldMemberRow> Rows, uint16_t FirstNumber) {
  std::vector<TMemberDefinition> table(Rows.size());
  for (size_t i = 0; i < table.size(); ++i) {
    TMemberDefinition& d = table[i];
    const THldMemberRow& row = Rows[i];
    d = TMemberDefinition{};
    // With a first number of 100 the third row gets 102. The numbers have 16 bits, so a table must
    // end by 65535 or it starts again at 0.
    d.Number = static_cast<uint16_t>(FirstNumber + i);
    // The row's texts must not be null, since their length is measured here.
    SetMemberField(d.Name, row.Name);
    SetMemberField(d.Alias, row.Alias);
    SetMemberField(d.Params, row.Params);
    d.RequiredCount = row.Required;
    SetMemberField(d.ResultType, row.Result);
    SetMemberField(d.Description, row.Description);
  }
  return table;
}
