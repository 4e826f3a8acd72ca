// The token codes of the SQL scanner and the fixed vocabulary tables:
// keywords, token-kind and operator names for messages, data types and
// their column types, encryption methods and the SQL function table.
//
// The codes run in nearly alphabetical order of their names; the parser
// compares them and messages show them through SqlTokenName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TSqlToken : uint8_t {
  stAction, stAdd, stAll, stAlter, stAnd, stAny, stAs, stAsc, stAsterisk, stAt,
  stBetween, stBoth, stBy, stCascade, stCase, stCheck, stColumn, stComma, stConstraint, stContains,
  stContaining, stCorresponding, stCreate, stDat, stDataType, stDefault, stDelete, stDesc, stDictionary, stDistinct,
  stDiv, stSlash, stDot, stDrop, stElse, stEncryption, stEnd, stEndOfStatement, stEqual, stGreaterEqual,
  stLessEqual, stEscape, stExcept, stExclamation, stExists, stFalse, stFor, stForeign, stFrom, stFull,
  stFulltextIndex, stGroup, stGreater, stHas, stHaving, stIdentifier, stIn, stIndex, stInner, stInsert,
  stIntersect, stInto, stIs, stJoin, stKey, stLanguage, stLeading, stLeftParen, stLeft, stLess,
  stLevel, stLike, stMinus, stMod, stModify, stNo, stNot, stNotEqual, stNull, stNumber,
  stOn, stOr, stOrder, stOuter, stParameter, stPassword, stBar, stPlus, stPrecision, stPrimary,
  stRaster, stName, stReferences, stRename, stRight, stRightParen, stSelect, stSemicolon, stSet, stSome,
  stStep, stString, stTable, stThen, stTo, stTop, stTrailing, stTrue, stUnion, stUnique,
  stUpdate, stValues, stWhen, stWhere
};
constexpr int32_t SqlTokenCount = 114;

struct TSqlKeyword {
  const char* Text;  // upper case
  TSqlToken Token;
};
constexpr int32_t SqlKeywordCount = 93;
extern const TSqlKeyword SqlKeywordTable[SqlKeywordCount];

struct TSqlDataType {
  const char* Name;
  uint8_t SqlType;
};
constexpr int32_t SqlDataTypeCount = 24;
extern const TSqlDataType SqlDataTypeTable[SqlDataTypeCount];

// SQL type codes of the data-type table.
constexpr uint8_t sqlInteger = 1, sqlSmallInt = 2, sqlByte = 3, sqlDecimal = 4, sqlChar = 5, sqlVarChar = 6,
                  sqlTime = 7, sqlDate = 8, sqlTimeStamp = 9, sqlBoolean = 10, sqlAutoInc = 11,
                  sqlLongVarChar = 12, sqlLongVarBinary = 13, sqlWChar = 14, sqlVarWChar = 15,
                  sqlLongVarWChar = 16, sqlBigInt = 17, sqlLink = 18, sqlRelation = 19, sqlEnum = 20,
                  sqlGuid = 21;
constexpr int32_t SqlTypeCodeCount = 22;

// The keyword code of Word (ASCII letters compared in upper case); false when
// it is no keyword.  A wide word is looked up as its single-byte text.
bool LookupSqlKeyword(std::string_view Word, TSqlToken& Token);
bool LookupSqlKeyword(std::u16string_view Word, TSqlToken& Token);
// The display text of a token for messages; every code has one.
std::string SqlTokenName(int32_t Token);
// The SQL type code of a data-type name (any case); 0 for any other name.
uint8_t LookupSqlDataType(std::string_view Name);
uint8_t LookupSqlDataType(std::u16string_view Name);
// The first data-type name with that code; "" for none.
std::string SqlDataTypeName(int32_t SqlType);
// The engine column type of an SQL type code; 255 for 0 and codes outside
// the table.
uint8_t SqlTypeToColumnType(int32_t SqlType);
// The encryption method of a name (collating compare); -1 for none.
int32_t LookupSqlEncryption(std::string_view Name);

// The SQL function table: name, function code and the exact argument count
// of the codes without their own syntax (0: no parentheses).
struct TSqlFunctionEntry {
  const char* Name;
  int16_t Code;
  int16_t ArgCount;
};
constexpr int32_t SqlFunctionCount = 35;
extern const TSqlFunctionEntry SqlFunctionTable[SqlFunctionCount];
// The function code of a name (any case, first match); 0 when absent.
int16_t LookupSqlFunction(std::string_view Name);
int16_t LookupSqlFunction(std::u16string_view Name);
// The table index of a function code; -1 when absent.
int32_t FindSqlFunction(int16_t Code);
