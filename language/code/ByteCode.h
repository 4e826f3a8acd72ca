// The byte code of KestrelPL: the opcodes, the layout of their operands and
// the routines that read and write code items.
//
// A code is a byte string of any length with positions counted from 1.  It
// is an infix token stream: every item starts with one opcode byte, its
// operands follow without alignment, little-endian (16-bit operands
// unsigned, reals IEEE 754 binary64).  Texts are UTF-16LE behind a 16-bit
// count of code units; names and nested codes are short strings (a length
// byte and that many bytes).  A code does not carry its own length: readers
// stop at the end of the string.
//
// Codes come back from compiled programs on disk, so no reader trusts a count
// or length it finds: every reader checks that the bytes it needs lie inside
// the code and otherwise fails with message KdbErrorIncomplete ("Ausdruck
// nicht vollständig"), leaving the position where it was.  Writers refuse
// what the layout cannot hold (a nested code of more than 255 bytes behind
// its 8-bit length, a text of more than 65,535 units) with message
// KdbErrorExpressionTooLong, so no code is ever stored wrongly.
//
// Readers and writers return 0 or the engine message number of the failure
// (positive, as the solver keeps its error code).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbErrorCodes.h"

// A code: bytes, not text.
using TKdbCode = std::string;
// The tables a code reads: member n at bit (n mod 8) of byte (n div 8);
// members 1 to 254 are the session's table numbers, member 0 marks a code
// that reads a statistic function.
using TKdbCodeTableSet = std::array<uint8_t, 32>;

// Every opcode is declared here and nowhere else; a name that shares its
// byte with another is written as that name.

// Operators and punctuation (no operands).
constexpr uint8_t ocPrintPunctuation = 33;  // !
constexpr uint8_t ocOpen = 40;              // (
constexpr uint8_t ocClose = 41;             // )
constexpr uint8_t ocMultiply = 42;          // *
constexpr uint8_t ocPlus = 43;              // +
constexpr uint8_t ocComma = 44;             // , (AND between conditions)
constexpr uint8_t ocMinus = 45;             // -
constexpr uint8_t ocMember = 46;            // .
constexpr uint8_t ocDivide = 47;            // /
constexpr uint8_t ocPrintWidth = 58;        // :
constexpr uint8_t ocRoundTo = 59;           // ;
constexpr uint8_t ocPrintFlag = 70;         // F
constexpr uint8_t ocHorizontalLine = 73;    // I  print layout HL
constexpr uint8_t ocVerticalLine = 74;      // J  print layout VL
constexpr uint8_t ocEndVerticalLine = 75;   // K  print layout EVL
constexpr uint8_t ocVerticalLineAt = 76;    // L  print layout VX
constexpr uint8_t ocCenterForm = 88;        // X
constexpr uint8_t ocLeftForm = 89;          // Y
constexpr uint8_t ocRightForm = 90;         // Z
constexpr uint8_t ocOpenIndex = 91;         // [
constexpr uint8_t ocOr = 92;                // backslash
constexpr uint8_t ocCloseIndex = 93;        // ]
constexpr uint8_t ocOpenBrace = 123;        // {
constexpr uint8_t ocCloseBrace = 125;       // }
constexpr uint8_t ocNot = 126;              // ~
constexpr uint8_t ocFrom = 127;
constexpr uint8_t ocLess = 128;
constexpr uint8_t ocLessEqual = 129;  // also the upper bound of a range test
constexpr uint8_t ocEqual = 130;
constexpr uint8_t ocNotEqual = 131;
constexpr uint8_t ocGreaterEqual = 132;
constexpr uint8_t ocGreater = 133;
constexpr uint8_t ocHas = 134;
constexpr uint8_t ocLike = 135;
constexpr uint8_t ocSimilar = 136;
constexpr uint8_t ocIn = 138;
// A comparison without operator: the operand's own truth decides.
constexpr uint8_t ocNoOperator = 139;
constexpr uint8_t ocMod = 153;
constexpr uint8_t ocDiv = 154;
constexpr uint8_t ocAssign = 253;

// Literals.
constexpr uint8_t ocNull = 63;      // ?
constexpr uint8_t ocReal = 64;      // @ 8-byte real
constexpr uint8_t ocString = 65;    // A u16 count, UTF-16 units
constexpr uint8_t ocInt64 = 66;     // B 8-byte signed integer
constexpr uint8_t ocWord = 67;      // C u16: 256 to 65535
constexpr uint8_t ocByte = 68;      // D u8: 0 to 255
constexpr uint8_t ocTableNo = 69;   // E u8 table number
constexpr uint8_t ocHostName = 72;  // H short string
constexpr uint8_t ocTime = 94;      // ^ 8-byte ticks
constexpr uint8_t ocDate = 95;      // _ 4-byte packed date
constexpr uint8_t ocDateTime = 96;  // ` packed date, milliseconds
// A print layout ends with the date literal's byte.
constexpr uint8_t ocPrintSuffix = ocDate;

// References.
constexpr uint8_t ocVariableAlias = 181;
constexpr uint8_t ocProperty = 182;
constexpr uint8_t ocMethod = 183;
constexpr uint8_t ocLateMember = 184;
constexpr uint8_t ocField = 185;
constexpr uint8_t ocCast = 186;
constexpr uint8_t ocProcedure = 223;
constexpr uint8_t ocList = 224;
constexpr uint8_t ocExternalCall = 231;
constexpr uint8_t ocGlobalFunction = 232;
// What the evaluator makes of a member item (182, 183) by what it does.
constexpr uint8_t ocPropertyRead = 233;
constexpr uint8_t ocPropertyWrite = 234;
constexpr uint8_t ocMethodCall = 235;
// The first byte of a user aggregate's name: 236, the class id, the
// argument code.
constexpr uint8_t ocUserAggregate = 236;
constexpr uint8_t ocArray = 251;
constexpr uint8_t ocFieldPath = 254;
constexpr uint8_t ocVariable = 255;

// Built-in calls: a group byte and a code byte.
constexpr uint8_t ocGroupDateTime = 200;
constexpr uint8_t ocGroupString = 201;
constexpr uint8_t ocGroupMath = 202;
constexpr uint8_t ocGroupTable = 203;
constexpr uint8_t ocGroupTextFile = 204;
constexpr uint8_t ocGroupSearch = 206;
constexpr uint8_t ocGroupMisc = 207;
constexpr uint8_t ocGroupTextAttribute = 209;
constexpr uint8_t ocPrint = 210;
constexpr uint8_t ocAllFields = 211;
constexpr uint8_t ocChoice = 213;
// The compiler's scan of a Choice: 214, the selector and the alternatives;
// its value is the offsets that item 213 carries.
constexpr uint8_t ocChoiceScan = 214;
constexpr uint8_t ocLoop = 215;
constexpr uint8_t ocSel = 216;
constexpr uint8_t ocLoopRecs = 217;
constexpr uint8_t ocExists = 218;
constexpr uint8_t ocCountRecs = 219;
constexpr uint8_t ocExecMacro = 220;
constexpr uint8_t ocFields = 221;
constexpr uint8_t ocSumRecs = 222;
constexpr uint8_t ocSumMarker = 71;  // G
constexpr uint8_t ocAggregate = 227;

// Short-circuit skips.
constexpr uint8_t ocLoopCodeLength = 250;
constexpr uint8_t ocSkip = 252;

// The deepest nesting that the evaluator and the code printer follow in one
// code.  Each bracket, NOT, sign, list, call argument or assigned value
// around an operand is a level; a code whose innermost operand lies this
// many levels deep fails with KdbErrorExpressionTooLong (60), one level
// less is read.  The compiler accepts 100 levels of brackets, two levels
// each with a sign or NOT before them, so real programs stay below it.
// Measured stack per level: up to 2.1 KB in Debug and Release builds (the
// argument of a method call; a bracket 0.9 KB), 6.3 KB under the
// sanitizers.  The deepest nesting thus takes about 0.55 MB of the smallest
// stack an evaluation runs on, the threads library's 2 MB default when no
// stack limit is set (1.6 MB of the 8 MB stacks the sanitized tests run
// on).  The count starts anew in each evaluation; the stack probe
// (platform/os/KdbStackProbe.h) stays as the guard of evaluations nested in
// one another (procedures, calculated fields, Val).
constexpr int32_t KdbMaxCodeNesting = 256;

// One step of a field path (opcode 254).
struct TKdbCodeColumnRef {
  uint8_t Table = 0;
  uint16_t Column = 0;
  friend bool operator==(const TKdbCodeColumnRef&, const TKdbCodeColumnRef&) = default;
};

// Readers --------------------------------------------------------------------
//
// Each reads the item at Pos and moves Pos past it.  A positive status,
// unlike TKdbResult: 0, or on failure the message number itself (not
// negated), with Pos unchanged and Value cleared.

// The fixed-size readers are inline: the interpreter and the evaluator
// read an operand with them at nearly every step.
namespace KdbCodeReading {
// The sizeof(T) bytes at the 1-based Pos, little-endian; T{} with
// KdbErrorIncomplete, Pos unchanged, when they leave the code.
template <class T>
inline int32_t ReadFixed(std::string_view Code, int32_t& Pos, T& Value) {
  constexpr int32_t size = int32_t(sizeof(T));
  if (Pos < 1 || int64_t(Pos) - 1 + size > int64_t(Code.size())) {
    Value = T{};
    return KdbErrorIncomplete;
  }
  const char* at = Code.data() + (Pos - 1);
  uint64_t bits = 0;
  for (int32_t i = 0; i < size; ++i) bits |= uint64_t(uint8_t(at[i])) << (8 * i);
  if constexpr (std::is_same_v<T, double>)
    Value = std::bit_cast<double>(bits);
  else
    Value = T(bits);
  Pos += size;
  return 0;
}
}  // namespace KdbCodeReading

inline int32_t ReadCodeByte(std::string_view Code, int32_t& Pos, uint8_t& Value) {
  return KdbCodeReading::ReadFixed(Code, Pos, Value);
}
inline int32_t ReadCodeWord(std::string_view Code, int32_t& Pos, uint16_t& Value) {
  return KdbCodeReading::ReadFixed(Code, Pos, Value);
}
inline int32_t ReadCodeInt32(std::string_view Code, int32_t& Pos, int32_t& Value) {
  return KdbCodeReading::ReadFixed(Code, Pos, Value);
}
inline int32_t ReadCodeInt64(std::string_view Code, int32_t& Pos, int64_t& Value) {
  return KdbCodeReading::ReadFixed(Code, Pos, Value);
}
inline int32_t ReadCodeReal(std::string_view Code, int32_t& Pos, double& Value) {
  return KdbCodeReading::ReadFixed(Code, Pos, Value);
}
// The packed date and the milliseconds of opcode 96.
int32_t ReadCodeTimeStamp(std::string_view Code, int32_t& Pos, TKdbTimeStamp& Value);
// The integer literal (D, C or B) that starts at Pos, opcode included.
// KdbErrorNumberExpected when the byte there is no integer opcode;
// KdbErrorIncomplete when Pos is the last byte of the code or beyond, or
// the operand is cut short.
int32_t ReadCodeInteger(std::string_view Code, int32_t& Pos, int64_t& Value);
// The u16 count and the UTF-16 units.
int32_t ReadCodeWideString(std::string_view Code, int32_t& Pos, std::u16string& Value);
// The length byte and the bytes (names, nested codes).
int32_t ReadCodeShortString(std::string_view Code, int32_t& Pos, std::string& Value);
// The 4-byte length and the bytes of a list (opcode 224); a negative
// length is damage and gives KdbErrorIncomplete.
int32_t ReadCodeBlock(std::string_view Code, int32_t& Pos, std::string& Value);
// With Pos at opcode 185: its table byte and column word.
int32_t ReadCodeFieldRef(std::string_view Code, int32_t& Pos, uint8_t& Table, uint16_t& Column);
// With Pos at opcode 254: the count n and the n + 1 steps.
int32_t ReadCodeColumnRefs(std::string_view Code, int32_t& Pos, std::vector<TKdbCodeColumnRef>& Refs);
// The 32 bytes of a table set.
int32_t ReadCodeTableSet(std::string_view Code, int32_t& Pos, TKdbCodeTableSet& Value);

// Writers --------------------------------------------------------------------
//
// Each appends its item to Code.  Those that can fail append nothing then
// and, like the readers, give the positive message number, else 0.

void AppendCodeByte(TKdbCode& Code, uint8_t Value);
void AppendCodeWord(TKdbCode& Code, uint16_t Value);
void AppendCodeInt32(TKdbCode& Code, int32_t Value);
void AppendCodeInt64(TKdbCode& Code, int64_t Value);
void AppendCodeReal(TKdbCode& Code, double Value);
void AppendCodeTimeStamp(TKdbCode& Code, const TKdbTimeStamp& Value);
void AppendCodeTableSet(TKdbCode& Code, const TKdbCodeTableSet& Value);
// The smallest integer literal that holds Value: D for 0 to 255, C for 256
// to 65535, else B with 8 bytes.
void AppendCodeInteger(TKdbCode& Code, int64_t Value);
// Count and units, without an opcode; KdbErrorExpressionTooLong beyond
// 65,535 units.
int32_t AppendCodeWideString(TKdbCode& Code, std::u16string_view Value);
// Length byte and bytes, without an opcode; KdbErrorExpressionTooLong
// beyond 255 bytes.
int32_t AppendCodeShortString(TKdbCode& Code, std::string_view Value);
// The 4-byte length of Nested and Nested itself; KdbErrorExpressionTooLong
// beyond 2^31 - 1 bytes.
int32_t AppendCodeBlock(TKdbCode& Code, std::string_view Nested);
// Overwrites the 4 bytes at Pos (the length of a list once its end is
// known); KdbErrorIncomplete when they do not lie inside the code.
int32_t PutCodeInt32(TKdbCode& Code, int32_t Pos, int32_t Value);
// Opcode 185, the table byte and the column word.
void AppendCodeFieldRef(TKdbCode& Code, uint8_t Table, uint16_t Column);
// Opcode 254, the count and the steps; KdbErrorExpressionTooLong for no
// step or more than 256.
int32_t AppendCodeColumnRefs(TKdbCode& Code, const std::vector<TKdbCodeColumnRef>& Refs);
