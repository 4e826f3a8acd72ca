#include "app/datawindows/HldMemberTable.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/classlib/CodePages.h"

void SetMemberField(char* Field, size_t Size, std::string_view Ansi) {
  std::memset(Field, 0, Size);
  std::memcpy(Field, Ansi.data(), std::min(Ansi.size(), Size - 1));
}

std::vector<TMemberDefinition> BuildMemberTable(std::span<const THldMemberRow> Rows, uint16_t FirstNumber) {
  std::vector<TMemberDefinition> table(Rows.size());
  for (size_t i = 0; i < table.size(); ++i) {
    TMemberDefinition& d = table[i];
    const THldMemberRow& row = Rows[i];
    d = TMemberDefinition{};
    d.Number = static_cast<uint16_t>(FirstNumber + i);
    SetMemberField(d.Name, Utf8ToAnsi(row.Name));
    SetMemberField(d.Alias, Utf8ToAnsi(row.Alias));
    SetMemberField(d.Params, Utf8ToAnsi(row.Params));
    d.RequiredCount = row.Required;
    SetMemberField(d.ResultType, Utf8ToAnsi(row.Result));
    SetMemberField(d.Description, Utf8ToAnsi(row.Description));
  }
  return table;
}
