#include "foundation/EasyTypes.h"

#include "platform/classlib/CodePages.h"

namespace {

// Indexed by column type + 1, so that column type -1 has a slot.
constexpr uint16_t kColumnEasyTypes[] = {
    etNull,                                             // -1 no column
    etString, etString, etInteger, etReal, etInteger,   // Char String SmallInt Float Byte
    etInteger, etDate, etString, etInteger, etInteger,  // Boolean Date Memo Enum RecordId
    etInteger, etBlob, etNone, etTime, etInteger,       // Link Blob Relation Time Direct
    etNone, etInteger, etDateTime, etString, etString,  // HLine LongInt TimeStamp WideString WideMemo
    etInteger, etString,                                // HugeInt Guid
};
static_assert(sizeof(kColumnEasyTypes) / sizeof(kColumnEasyTypes[0]) == ctLastColumnType + 2);

IEasyClassNames* GEasyClassNames = nullptr;

}  // namespace

uint16_t ColumnTypeToEasyType(int32_t ColumnType) {
  if (ColumnType < -1 || ColumnType > ctLastColumnType) return etNone;
  return kColumnEasyTypes[ColumnType + 1];
}

int16_t EasyTypeToColumnType(uint16_t TypeCode) {
  switch (TypeCode) {
    case etInteger:
      return ctHugeInt;
    case etReal:
      return ctFloat;
    case etString:
      return ctWideString;
    case etTime:
      return ctTime;
    case etDate:
      return ctDate;
    case etDateTime:
      return ctTimeStamp;
    default:
      return -1;
  }
}

void SetEasyClassNames(IEasyClassNames* Names) { GEasyClassNames = Names; }

std::u16string EasyTypeName(uint16_t TypeCode) {
  switch (TypeCode) {
    case etInteger:
      return u"Integer";
    case etReal:
      return u"Real";
    case etString:
      return u"String";
    case etTime:
      return u"Time";
    case etDate:
      return u"Date";
    case etDateTime:
      return u"DateTime";
    case etObject:
      return u"Object";
    case etOleObject:
      return u"OleObject";
    case etNull:
      return u"Nothing";
    default:
      break;
  }
  std::string name;
  if (TypeCode >= etFirstClass && GEasyClassNames != nullptr && GEasyClassNames->GetEasyClassName(TypeCode, name))
    return AnsiToWide(name);
  return u"<Unknown type>";
}
