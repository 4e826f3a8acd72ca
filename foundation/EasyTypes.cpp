/*
 * Translates engine column types to language type codes through a table, language types back to a
 * storing column type through a switch, and type codes to display names. The two mappings are not
 * inverses: several column types share one language type, and the way back picks a single column
 * type for it. Names of class ids come from one global IEasyClassNames pointer, which is not owned
 * here, so its object must stay alive until it is replaced or removed.
 */
#include "foundation/EasyTypes.h"

#include "platform/classlib/CodePages.h"

namespace {

// Indexed by column type + 1, so that column type -1 has a slot.
constexpr uint16_t kColumnEasyTypes[] = {
    KdbVtNull,      // -1 no column
    KdbVtString,    // Char
    KdbVtString,    // String
    KdbVtInteger,   // SmallInt
    KdbVtReal,      // Float
    KdbVtInteger,   // Byte
    KdbVtInteger,   // Boolean
    KdbVtDate,      // Date
    KdbVtString,    // Memo
    KdbVtInteger,   // Enum
    KdbVtInteger,   // RecordId
    KdbVtInteger,   // Link
    KdbVtBlob,      // Blob
    KdbVtEmpty,     // Relation
    KdbVtTime,      // Time
    KdbVtInteger,   // Direct
    KdbVtEmpty,     // HLine
    KdbVtInteger,   // LongInt
    KdbVtDateTime,  // TimeStamp
    KdbVtString,    // WideString
    KdbVtString,    // WideMemo
    KdbVtInteger,   // HugeInt
    KdbVtString,    // Guid
};
// One slot for -1 and one each for 0 to 21 make 23. Raising ctLastColumnType without adding a row
// stops the build here instead of reading past the table.
static_assert(sizeof(kColumnEasyTypes) / sizeof(kColumnEasyTypes[0]) == ctLastColumnType + 2);

IEasyClassNames* GEasyClassNames = nullptr;

}  // namespace

uint16_t ColumnTypeToEasyType(int32_t ColumnType) {
  if (ColumnType < -1 || ColumnType > ctLastColumnType) return KdbVtEmpty;
  // ctBlob, 11, reads slot 12, which holds KdbVtBlob.
  return kColumnEasyTypes[ColumnType + 1];
}

// A Byte column reads as Integer, and Integer goes back to ctHugeInt, not to ctByte.
int16_t EasyTypeToColumnType(uint16_t TypeCode) {
  switch (TypeCode) {
    case KdbVtInteger:
      return ctHugeInt;
    case KdbVtReal:
      return ctFloat;
    case KdbVtString:
      return ctWideString;
    case KdbVtTime:
      return ctTime;
    case KdbVtDate:
      return ctDate;
    case KdbVtDateTime:
      return ctTimeStamp;
    default:
      return -1;
  }
}

void SetEasyClassNames(IEasyClassNames* Names) { GEasyClassNames = Names; }

std::u16string EasyTypeName(uint16_t TypeCode) {
  switch (TypeCode) {
    case KdbVtInteger:
      return u"Integer";
    case KdbVtReal:
      return u"Real";
    case KdbVtString:
      return u"String";
    case KdbVtTime:
      return u"Time";
    case KdbVtDate:
      return u"Date";
    case KdbVtDateTime:
      return u"DateTime";
    case KdbVtObject:
      return u"Object";
    case KdbVtOleObject:
      return u"OleObject";
    case KdbVtNull:
      return u"Nothing";
    default:
      break;
  }
  std::string name;
  // With no source installed, or an id the source does not know, control falls through to the
  // unknown name.
  if (TypeCode >= KdbVtFirstClassId && GEasyClassNames != nullptr && GEasyClassNames->GetEasyClassName(TypeCode, name))
    return AnsiToWide(name);
  return u"<Unknown type>";
}
