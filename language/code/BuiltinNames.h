// The built-in names of KestrelPL: operator words, print-layout keywords,
// the table-scanning built-ins, the built-in routines of every group and the
// aggregates, each with the group and code byte the coder writes for it.
//
// The table holds 297 names sorted by the engine's case-insensitive
// collating order (umlauts with their base letters), so names are found by
// binary search.  Entries are numbered 1 to 297 in that order; where
// several names share one group and code, the first in table order is the
// one the code printer shows.  Kind 1 entries are functions with a typed
// signature (parameter text in declaration syntax, result type name); the
// class registry builds their member attributes and the SQL parser accepts
// only them.  Texts are Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language/code/ByteCode.h"

constexpr int32_t KdbBuiltinCount = 297;
// Names longer than this are never built-ins.
constexpr size_t KdbBuiltinNameMax = 15;

// Kinds of built-in names.
constexpr int32_t bkKeyword = 0;    // plain synonyms and keywords
constexpr int32_t bkFunction = 1;   // function with a typed signature
constexpr int32_t bkOperator = 2;   // operators and most aggregates
constexpr int32_t bkProcedure = 3;  // procedures and special forms

// Groups of built-in names; group 0 writes the code byte alone.
constexpr uint8_t bgOperator = 0;
constexpr uint8_t bgAggregate = ocAggregate;

// RequiredArgs of a name whose every argument may be left out, since 0
// already stands for "all required".
constexpr uint16_t KdbBuiltinNoneRequired = 0xFFFF;

// Language marks.
constexpr uint8_t blGerman = 1;
constexpr uint8_t blOther = 2;

struct TKdbResWord {
  std::string Name;
  uint8_t Code = 0;
  uint8_t Group = 0;
  uint8_t LanguageMark = 0;
  uint8_t Reserved = 0;
  int32_t Kind = 0;
  // Declaration syntax, e.g. "Table: Integer; Access: string"; empty for none.
  std::string ParamText;
  // The arguments that must be given when later ones may be left out; 0
  // when every parameter is required, KdbBuiltinNoneRequired when none is.
  uint16_t RequiredArgs = 0;
  std::string ResultType;
  std::string Description;
};
using TKdbResWords = std::vector<TKdbResWord>;

// True and the group and code of Name (case ignored, collating compare).
bool FindBuiltinByName(std::string_view Name, uint8_t& Group, uint8_t& Code);
// The number of the first entry of that group and code, -1 when none.
int32_t FindBuiltinByCode(uint8_t Group, uint8_t Code);
// The name of that first entry; empty when none.
std::string GetBuiltinNameByCode(uint8_t Group, uint8_t Code);
int32_t CountBuiltinsOfGroup(uint8_t Group);
// The N-th entry (from 1) of the group and its code; a record with an empty
// name when the group has fewer entries.
TKdbResWord GetBuiltinOfGroup(uint8_t Group, int32_t N, uint8_t& Code);

// Entry numbers 1 to 297; any other number gives 0 or an empty text.
//
// The parameters in the parameter text: its "," and ";" plus one, 0 when
// it is empty.
int32_t GetBuiltinParamCount(int32_t Entry);
// The required arguments when that count is not 0, else the parameters;
// 0 for a name that needs none.
int32_t GetBuiltinArgCount(int32_t Entry);
// "(" parameters ")" when there are any, then ": " and the result type
// when there is one; "*Weder Parameter noch Rückgabewert*" for neither.
std::string GetBuiltinSignature(int32_t Entry);
int32_t GetBuiltinKind(int32_t Entry);
std::string GetBuiltinName(int32_t Entry);
std::string GetBuiltinDescription(int32_t Entry);
constexpr int32_t GetBuiltinCount() { return KdbBuiltinCount; }
// The whole table, in table order.
void CopyBuiltinTable(TKdbResWords& Table);

// "NULL", then the names of the column types 0 to 21 in code order.
constexpr int32_t KdbDataTypeNameCount = 23;
extern const char* const KdbDataTypeNames[KdbDataTypeNameCount];
