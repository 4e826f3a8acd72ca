// Opcodes of the module byte code, the statement layer around the core's
// expression code.
//
// Encoding: one opcode byte followed by fixed operands.  Code positions are
// 1-based offsets into the compiler's code buffer; integers are
// little-endian.  A string operand is an int16 length n and n bytes (n = 0
// the empty string).  A jump operand is an int32 distance counted from the
// operand's own position: target = operand position + distance.
//
// One table holds the operand layout of every opcode, so that the emitter,
// the interpreter, the program loader's check and the disassembler read the
// same numbering; KdbModuleCodeWalk.h steps through code by it.
#pragma once

#include <cstdint>

constexpr uint8_t KdbMopJump = 0;              // int32 distance
constexpr uint8_t KdbMopJumpIfFalse = 1;       // int32 distance, taken when the last condition was false
constexpr uint8_t KdbMopEnd = 2;               // end of this run; see KdbProcedureEndSize
constexpr uint8_t KdbMopStore = 3;             // int16 variable: result value into the variable
constexpr uint8_t KdbMopDefine = 4;            // int16 variable: host-defined, definition from the result
constexpr uint8_t KdbMopCondition = 5;         // string: condition code
constexpr uint8_t KdbMopStatement = 6;         // string: statement code into the result value
constexpr uint8_t KdbMopTextExpression = 7;    // string: expression code into the text register
constexpr uint8_t KdbMopSubReport = 8;         // sub-report record of 129 + n bytes
constexpr uint8_t KdbMopText = 9;              // string into the text register
constexpr uint8_t KdbMopDeclareText = 10;      // declare a variable from the text register
constexpr uint8_t KdbMopPrintLine = 11;        // int32 index of a held source line
constexpr uint8_t KdbMopPrint = 12;            // print the text register as print-item code
constexpr uint8_t KdbMopExecText = 13;         // compile and run the text register as statements
constexpr uint8_t KdbMopAccess = 16;           // access order named by the text register
constexpr uint8_t KdbMopFilter = 17;           // key range from the text register
constexpr uint8_t KdbMopTable = 18;            // byte table number: make it current
constexpr uint8_t KdbMopDotCommands = 19;      // dot commands in the text register
constexpr uint8_t KdbMopRelation = 20;         // table links named by the text register
constexpr uint8_t KdbMopSelection = 21;        // the text register becomes the selection text
constexpr uint8_t KdbMopAppend = 22;           // append a record as the text register's code says
constexpr uint8_t KdbMopReplace = 23;          // change the current record likewise
constexpr uint8_t KdbMopCompileCondition = 25; // compile the text register as condition code
constexpr uint8_t KdbMopExit = 26;             // set the stop flag and end
constexpr uint8_t KdbMopEndLine = 27;          // end the current print line
constexpr uint8_t KdbMopValue = 28;            // string: the result value becomes it
constexpr uint8_t KdbMopFont = 31;             // string: font definition
constexpr uint8_t KdbMopSetFont = 32;          // string: font name
constexpr uint8_t KdbMopReturn = 33;           // result value to the caller and end
constexpr uint8_t KdbMopLineMarker = 34;       // int16 module, int16 line
constexpr uint8_t KdbMopSortBy = 35;           // index matching the definition in the text register
constexpr uint8_t KdbMopTry = 36;              // int32 distance to the handler
constexpr uint8_t KdbMopEndTry = 37;           // pop the innermost exception frame
constexpr uint8_t KdbMopAggregates = 38;       // strings ended by the empty string
constexpr uint8_t KdbMopLast = 38;

// Operand layouts.
enum class TKdbMopOperands : uint8_t {
  Undefined,   // not an opcode: running it ends with error 82
  None,
  Jump,        // int32 distance
  Variable,    // int16
  String,      // int16 length and bytes
  SubReport,   // record of 129 + n bytes
  LineIndex,   // int32
  TableByte,   // byte
  LineMarker,  // int16 module, int16 line
  StringList,  // strings up to the empty one
};

struct TKdbMopInfo {
  const char* Name;  // for listings
  TKdbMopOperands Operands;
};

// The layout of Opcode; Undefined for 14, 15, 24, 29, 30 and above 38.
constexpr TKdbMopInfo KdbModuleOpcodeInfo(uint8_t Opcode) {
  constexpr TKdbMopInfo Undefined{"?", TKdbMopOperands::Undefined};
  constexpr TKdbMopInfo Table[KdbMopLast + 1] = {
      {"jump", TKdbMopOperands::Jump},          {"jumpfalse", TKdbMopOperands::Jump},
      {"end", TKdbMopOperands::None},           {"store", TKdbMopOperands::Variable},
      {"define", TKdbMopOperands::Variable},    {"condition", TKdbMopOperands::String},
      {"statement", TKdbMopOperands::String},   {"textexpr", TKdbMopOperands::String},
      {"subreport", TKdbMopOperands::SubReport}, {"text", TKdbMopOperands::String},
      {"declare", TKdbMopOperands::None},       {"printline", TKdbMopOperands::LineIndex},
      {"print", TKdbMopOperands::None},         {"exectext", TKdbMopOperands::None},
      Undefined,                                Undefined,
      {"access", TKdbMopOperands::None},        {"filter", TKdbMopOperands::None},
      {"table", TKdbMopOperands::TableByte},    {"dot", TKdbMopOperands::None},
      {"relation", TKdbMopOperands::None},      {"selection", TKdbMopOperands::None},
      {"append", TKdbMopOperands::None},        {"replace", TKdbMopOperands::None},
      Undefined,                                {"compilecond", TKdbMopOperands::None},
      {"exit", TKdbMopOperands::None},          {"endline", TKdbMopOperands::None},
      {"value", TKdbMopOperands::String},       Undefined,
      Undefined,                                {"font", TKdbMopOperands::String},
      {"setfont", TKdbMopOperands::String},     {"return", TKdbMopOperands::None},
      {"line", TKdbMopOperands::LineMarker},    {"sortby", TKdbMopOperands::None},
      {"try", TKdbMopOperands::Jump},           {"endtry", TKdbMopOperands::None},
      {"aggregates", TKdbMopOperands::StringList},
  };
  return Opcode <= KdbMopLast ? Table[Opcode] : Undefined;
}

// A procedure's code ends with opcode 2 and an empty string (two zero
// bytes), and the jump over its body lands behind them: the one place where
// opcode 2 has an operand.
constexpr int32_t KdbProcedureEndSize = 3;

// The sub-report record behind opcode 8: offsets from its first byte.
constexpr int32_t KdbSubBodyTables = 0;        // 32-byte set of the tables used in the body
constexpr int32_t KdbSubConditionTables = 32;  // 32-byte set of the condition's tables
constexpr int32_t KdbSubEndPos = 64;           // int32 code position behind the sub-report
constexpr int32_t KdbSubTable = 68;            // int16 table of the body, 0 for none or several
constexpr int32_t KdbSubTopLevel = 70;         // byte
constexpr int32_t KdbSubSorted = 71;           // byte
constexpr int32_t KdbSubRunTime = 72;          // byte: the condition is expression code
constexpr int32_t KdbSubSelection = 73;        // byte: the condition is the selection text
constexpr int32_t KdbSubKeyLength = 74;        // int16
constexpr int32_t KdbSubIndexDef = 76;         // 50 bytes: up to 10 entries of 5 bytes
constexpr int32_t KdbSubIndexDefSize = 50;
constexpr int32_t KdbSubCondition = 126;       // short string: length byte and n bytes
// The record with an empty condition; a condition of n bytes adds n.
constexpr int32_t KdbSubRecordSize = 129;
constexpr int32_t KdbSubMaxCondition = 255;

// Section kinds, indexes of the section entry points.
constexpr uint8_t KdbSectionNone = 0;
constexpr uint8_t KdbSectionReport = 1;  // the statements before the first section
constexpr uint8_t KdbSectionProlog = 2;
constexpr uint8_t KdbSectionHeader = 3;
constexpr uint8_t KdbSectionFooter = 4;
constexpr uint8_t KdbSectionGroupHeader = 5;
constexpr uint8_t KdbSectionGroupFooter = 6;
constexpr uint8_t KdbSectionData = 7;
constexpr uint8_t KdbSectionEpilog = 8;
constexpr int32_t KdbSectionCount = 9;

// Program files.
constexpr uint8_t KdbProgramFormat = 33;
constexpr int32_t KdbProgramFileLimit = 2000000;
