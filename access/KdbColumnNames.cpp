// The column-name rule and the conversion into a valid column name.
#include "access/KdbColumnNames.h"

namespace {

constexpr size_t KMaxNameLength = 39;

// The letters of the rule: A-Z, a-z and the German umlauts (Windows-1252).
bool IsNameLetter(uint8_t C) {
  if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z')) return true;
  switch (C) {
    case 0xC4:  // Ä
    case 0xD6:  // Ö
    case 0xDC:  // Ü
    case 0xE4:  // ä
    case 0xF6:  // ö
    case 0xFC:  // ü
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsInvalidNameStart(char C) { return !IsNameLetter(uint8_t(C)); }

bool IsInvalidNameChar(char C) {
  const uint8_t c = uint8_t(C);
  return !(IsNameLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == 0xDF /* ß */);
}

int32_t CheckColumnName(std::string_view Name) {
  if (Name.empty() || Name.size() > KMaxNameLength) return 1;
  if (IsInvalidNameStart(Name[0])) return 2;
  for (char c : Name)
    if (IsInvalidNameChar(c)) return 2;
  return 0;
}

std::string MakeValidColumnName(std::string_view Text) {
  std::string name;
  if (Text.empty()) return name;
  name += IsInvalidNameStart(Text[0]) ? 'A' : Text[0];
  for (char c : Text.substr(1)) {
    if (!IsInvalidNameChar(c)) name += c;
    else if (c == ' ') name += '_';
  }
  return name;
}
