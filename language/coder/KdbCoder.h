// The base of the KestrelPL compiler: the state every compiling pass
// shares, the token scanner, the writers of code items, the look-ups of
// language classes and members, and the parse wrappers that report their
// failures.  The compiling passes are the abstract operations below; the
// core coder implements them.
//
// Positions count from 1.  Scanner and parse results are 0 or a negated
// engine message number whose "%s" is ErrorText; SkipBalanced alone returns
// a positive 41.
//
// Token codes of the scanner: 0 the end of the text, 2 a name, 3 a name
// written as $name or {any text}, 4 a number (digits, ".", ":" and "_", so
// dates and times too), 65 a text literal; operators and punctuation carry
// their byte-code operator code (ByteCode.h): "<>", "><" and "#" are 131,
// ":=" is 253, "&" and the words AND/UND are 44, and so on.  ".." makes the
// rest of the text a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/LanguageServices.h"
#include "foundation/MemberAttributes.h"
#include "language/code/ByteCode.h"
#include "platform/classlib/SysUtils.h"

constexpr uint8_t tkEnd = 0;
constexpr uint8_t tkName = 2;
constexpr uint8_t tkQuotedName = 3;
constexpr uint8_t tkNumber = 4;
constexpr uint8_t tkString = 65;

class TKdbCoder : public TObject, public IKdbCoderServices {
public:
  // --- Compiling passes (the core coder's) ------------------------------------
  // Records an error with its argument (at most 255 characters), the
  // position and the source text.
  virtual void ReportError(int32_t Code, const std::u16string& Text, int32_t Position,
                           const std::u16string& SourceText) = 0;
  // The number of a declared external procedure; -1 when none.
  virtual int32_t FindExternalCall(const std::string& Name) = 0;
  // Each compiles at the current token; 0 or a negated message number.
  virtual int32_t ParseCondition() = 0;
  virtual int32_t ParseExpression() = 0;
  virtual int32_t ParseVariable() = 0;
  // The class id of the type of the last compiled item.
  virtual uint16_t GetResultClassId() = 0;

  // The class id of a registered class name; 0 when none.
  int32_t FindClassId(const std::string& Name) override;

  // --- Scanning ---------------------------------------------------------------
  // Starts on Text at StartPosition: empties Code and TableSet, sets
  // CurrentTable and scans the first token.
  int32_t BeginScan(int16_t Table, int32_t StartPosition, const std::u16string& Text);
  // The next token into Token, TokenText and TokenStart: 0,
  // -KdbErrorNotAllowedHere for a character that starts no token, a "^" at
  // the end or a "{" without "}", -KdbErrorIncomplete for a text literal
  // without its closing quote.
  int32_t NextToken();
  // The literal quoted by the quote character at Pos ('' inside '...' is one
  // quote); Pos moves past it.  -KdbErrorIncomplete when the text ends first;
  // Pos stays and ErrorText is the text from the quote on.
  int32_t ScanStringLiteral(std::u16string_view Text, int32_t& Pos, std::u16string& Literal);
  // Moves Pos past the bracketed group that starts there; quotes, brackets
  // and braces nest (at most 100 deep), "^" hides the next character.  0, or
  // 41 with ErrorText the expected closing character and Pos at the
  // offending character or past the end.
  int32_t SkipBalanced(std::string_view Text, int32_t& Pos);
  int32_t SkipBalancedW(std::u16string_view Text, int32_t& Pos);

  // --- Parse wrappers ---------------------------------------------------------
  // Each reports its failure through ReportError and returns it.
  int32_t ParseConditionChecked();
  int32_t ParseExpressionChecked();
  // A variable, ":=" (-KdbErrorExpected without it) and an expression.
  int32_t ParseAssignment();

  // --- Writing code -------------------------------------------------------------
  static void EmitByte(TKdbCode& Code, uint8_t Value);
  static void EmitByteWord(TKdbCode& Code, uint8_t Value, uint16_t Word);
  static void EmitInt64(TKdbCode& Code, int64_t Value);
  static void EmitReal(TKdbCode& Code, double Value);
  // "D" and a byte below 256, else "C" and the word.
  static void EmitSmallInt(TKdbCode& Code, uint16_t Value);
  // Count and units without an opcode; 60 (and nothing written) beyond
  // 65,535 units.
  static int32_t EmitWideString(TKdbCode& Code, std::u16string_view Text);
  static void EmitTableSet(TKdbCode& Code, const TKdbCodeTableSet& Set);
  // The literal of a value by its type; other types write nothing.  0, 60
  // for a text too long for a literal, 43 for a date outside the calendar.
  static int32_t EmitConstant(TKdbCode& Code, const TKdbVariant& Value);

  // --- Classes and members ------------------------------------------------------
  // The class registry's answers of EasyClasses.h, for the coder's callers.
  // The class id of the class's parent; 0 when it has none.
  static uint16_t GetParentClassId(uint16_t ClassId);
  // True for Object (32) and for a registered class.
  static bool IsValidClassId(uint16_t ClassId);
  // True when AncestorId is Object or a parent, grandparent ... of ClassId
  // (not ClassId itself).
  static bool InheritsFromClass(uint16_t ClassId, uint16_t AncestorId);
  // The member code of the first member named Name (or so aliased) of a
  // global-function class (name beginning with ":"); -1 when none.
  static int16_t FindMemberCode(std::string_view Name);
  // The member number, inherited members included, of a member named Name
  // (or so aliased, ASCII letters without case); the farthest ancestor's
  // wins.  0 when none.
  static int32_t FindMemberIndex(uint16_t ClassId, std::string_view Name);
  static bool IsValidMemberCode(int16_t Code);
  static bool HasMember(uint16_t ClassId, int32_t MemberNo);
  // The own member of a member code; false for an invalid code.
  static bool GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes);
  static bool GetClassMember(uint16_t ClassId, int32_t MemberNo, TMemberAttributes& Attributes);
  // The typed built-in function of that group and code; empty when none.
  static TMemberAttributes GetBuiltinAttributes(uint8_t Group, uint8_t Code);
  // The class id of a class with a member "Reset" and a method "Calculate"
  // that returns a type from 1 to 6; 0 otherwise.
  static uint16_t FindAggregateClass(std::string_view ClassName);

  // The language type of a declared type name, without regard to case:
  // Integer 1, Real and Number 2, Time 4, Date 5, DateTime 6, String 3,
  // Object 7, OleObject 8, Bit 10; else the class id of a registered class
  // of that name; else 0.
  static uint16_t EasyTypeFromName(std::string_view Name);

  std::u16string Source;
  int32_t Position = 1;
  uint8_t Token = tkEnd;
  std::u16string TokenText;
  int32_t TokenStart = 1;
  std::u16string ErrorText;
  TKdbCode Code;
  TKdbCodeTableSet TableSet{};
  int16_t CurrentTable = 0;

private:
  int32_t ScanToken(char16_t Ch);
  int32_t ScanOperator(uint8_t TokenCode, int32_t Length);
  int32_t Refuse(const std::u16string& Text);
  int32_t Checked(int32_t Result);
};
