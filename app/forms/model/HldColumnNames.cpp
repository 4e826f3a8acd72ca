/*
 * Builds the German type text from a name table indexed by type code. Both functions first reduce
 * the code in the same way; the description then adds what the type calls for and marks columns
 * that are not required.
 */
#include "app/forms/model/HldColumnNames.h"

#include <array>

namespace HldColumnNames {

namespace {

// Names by type code; code 0 and codes past the table are unknown.
constexpr std::array<const char*, 20> kTypeNames = {
    "Unbekannt", "Zeichenkette", "Integer", "SmallInt", "Float",     "Byte",    "JaNein",
    "Datum",     "Memo",         "Auswahl", "AutoNummer", "Kopplung", "Blob",   "Zeit",
    "Relation",  "DatumZeit",    "Unicode", "UnicodeMemo", "LargeInt", "GUID"};

constexpr int32_t kString = 1;
constexpr int32_t kEnum = 9;
constexpr int32_t kLink = 11;
constexpr int32_t kRelation = 14;

// The result is 0 to 127, never negative: 0x89 gives 9, and -1 gives 127, which lies past the
// table.
int32_t BaseCode(int32_t Code) { return int32_t(uint8_t(Code) & 0x7F); }

}  // namespace

std::string ColumnTypeName(int32_t Code) {
  const int32_t code = BaseCode(Code);
  return code < int32_t(kTypeNames.size()) ? kTypeNames[size_t(code)] : kTypeNames[0];
}

std::string ColumnTypeDescription(const THldColumnDescription& Column) {
  const int32_t code = BaseCode(Column.DataType);
  std::string text = ColumnTypeName(code);
  switch (code) {
    case kString:
      text += " mit " + std::to_string(Column.Size) + " Zeichen";
      break;
    case kEnum:
      text += " aus " + Column.TypeText;
      break;
    case kLink:
    case kRelation:
      // A target starting with "@" is the column's own table.
      if (Column.TypeText.empty())
        text += " zu unbekannt";
      else if (Column.TypeText[0] == '@')
        text += " rekursiv";
      else
        text += " zu " + Column.TypeText;
      break;
    default:
      break;
  }
  // The space after "aus" and the one here both stay when an optional enumeration has no values:
  // "Auswahl aus  U".
  if (!Column.Required) text += " U";
  return text;
}

}  // namespace HldColumnNames
