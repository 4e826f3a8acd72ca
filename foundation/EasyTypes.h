// The type codes of KestrelPL values and their link to the engine's column
// types, shared by the storage layers and the language core.
//
// A language type code is the type tag of an engine value: the built-in
// types below 1000, and from 1000 up the class id of a registered language
// class.  The names of registered classes live in the language core's class
// registry; the engine reaches them through IEasyClassNames, which the
// registry installs when it is created.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbVariant.h"

// Language type codes are the tags of engine values (KdbVt...), and one
// more: a type name that only declarations use.
constexpr uint16_t EasyTypeBit = 10;

// Engine column type codes.
constexpr int16_t ctChar = 0;
constexpr int16_t ctString = 1;
constexpr int16_t ctSmallInt = 2;
constexpr int16_t ctFloat = 3;
constexpr int16_t ctByte = 4;
constexpr int16_t ctBoolean = 5;
constexpr int16_t ctDate = 6;
constexpr int16_t ctMemo = 7;
constexpr int16_t ctEnum = 8;
constexpr int16_t ctRecordId = 9;
constexpr int16_t ctLink = 10;
constexpr int16_t ctBlob = 11;
constexpr int16_t ctRelation = 12;
constexpr int16_t ctTime = 13;
constexpr int16_t ctDirect = 14;
constexpr int16_t ctHLine = 15;
constexpr int16_t ctLongInt = 16;
constexpr int16_t ctTimeStamp = 17;
constexpr int16_t ctWideString = 18;
constexpr int16_t ctWideMemo = 19;
constexpr int16_t ctHugeInt = 20;
constexpr int16_t ctGuid = 21;
constexpr int16_t ctLastColumnType = ctGuid;

// Columns whose values live in the table's memo or blob file.
constexpr bool IsBlobColumnType(int32_t Type) { return Type == ctMemo || Type == ctBlob || Type == ctWideMemo; }

// The language type of a column type; column type -1 (no column) gives Null.
// A code outside -1 to 21 has no language type and gives KdbVtEmpty.
uint16_t ColumnTypeToEasyType(int32_t ColumnType);
// The column type that stores a value of a language type: Integer HugeInt,
// Real Float, String WideString, Time, Date and DateTime their own; -1 for
// every other type.
int16_t EasyTypeToColumnType(uint16_t TypeCode);

// Answers the names of registered language classes.
class IEasyClassNames {
public:
  virtual ~IEasyClassNames() = default;
  // True with Name set when a class is registered under ClassId.
  virtual bool GetEasyClassName(uint16_t ClassId, std::string& Name) = 0;
};

// Installs the source of class names (nullptr removes it).
void SetEasyClassNames(IEasyClassNames* Names);

// The display name of a language type: "Integer", "Real", "String", "Time",
// "Date", "DateTime", "Object", "OleObject", "Nothing" (Null), the class
// name of a registered class id, else "<Unknown type>".
std::u16string EasyTypeName(uint16_t TypeCode);
