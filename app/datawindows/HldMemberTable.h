// Language member tables written as rows of texts, turned into the member
// records the scripting host registers.  Texts are UTF-8 throughout: the
// host reads the records' texts as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "language/values/MemberDefinitions.h"

// One method of a table: no property flag.  Empty texts for none.
struct THldMemberRow {
  const char* Name;
  const char* Alias;
  const char* Params;
  uint16_t Required;
  const char* Result;
  const char* Description;
};

// The records of Rows numbered from FirstNumber.
std::vector<TMemberDefinition> BuildMemberTable(std::span<const THldMemberRow> Rows, uint16_t FirstNumber);

// Copies Text into a zero-ended record field of Size bytes, cut to fit.
void SetMemberField(char* Field, size_t Size, std::string_view Text);
template <size_t N>
void SetMemberField(char (&Field)[N], std::string_view Text) {
  SetMemberField(Field, N, Text);
}
