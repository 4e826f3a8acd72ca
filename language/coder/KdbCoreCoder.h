// The session's KestrelPL compiler: text into byte code (ByteCode.h).
//
// Three parts share this class:
//   KdbCoreCoder.cpp         the object, error reports, the seam's entry
//                            points (Compile, CompileCondition, SameCondition)
//   KdbCoreCoderText.cpp     the text compiler: one left-to-right pass over
//                            the characters, every token written as its
//                            opcode in source order (the solver applies the
//                            precedence)
//   KdbCoreCoderNames.cpp    how a name of the text compiler is resolved:
//                            members, built-ins, variables, procedures,
//                            fields and field paths, tables, enum values
//   KdbCoreCoderArgs.cpp     the bracketed arguments the text compiler
//                            compiles as nested codes (Print, Sel, NLoop,
//                            aggregates ...)
//   KdbCoreCoderParser.cpp   the token parser of the module compiler: the
//                            same code by recursive descent over the
//                            scanner's tokens, with short-circuit skips
//   KdbCoreCoderDeclare.cpp  declarations "name = value"
//   KdbCoreCoderPrinter.cpp  code back to text for error reports
//   KdbCoreCoderIndex.cpp    index definitions from text
//
// Results are 0 or a negated engine message number; while compiling, the
// failure is kept in FError (positive) with its argument in ErrorText and
// the position where compiling stopped in Position.
//
// Some constructs are evaluated once while they are compiled (NLoop, Choice,
// the type of an aggregate's argument, the value of a declaration).  That is
// the core solver's work, reached through IKdbCompileTimeServices; until the
// solver installs it those constructs are refused with 187, never compiled
// wrongly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"
#include "language/coder/KdbCoder.h"

class TKdbLocalSession;
class TKdbRelation;
class TKdbVariables;

// What the coder asks of the core solver while it compiles.
class IKdbCompileTimeServices {
public:
  virtual ~IKdbCompileTimeServices() = default;
  // Evaluates a finished item once as a checking pass (mode 0, run flag
  // off; nothing is stored into program variables), with a temporary
  // object of ClassId when it is not 0.  0 or a negated message number.
  virtual TKdbResult EvaluateAtCompileTime(int32_t ClassId, const TKdbCode& Code, TKdbVariant& Result) = 0;
  // False when the stack has no room left for one more nested descent.
  virtual bool HasStackRoom() = 0;
  // The number of a declared external procedure, -1 when none.
  virtual int32_t FindExternalCall(const std::string& Name) = 0;
  // The name of a declared external procedure; empty when none.
  virtual std::string GetExternalCallName(int32_t Number) = 0;
  // A new object of ClassId that lives as long as the solver (the object a
  // user aggregate runs for); its handle, 0 when none was made.
  virtual int32_t NewAggregateObject(int32_t ClassId) = 0;
  // Whether the evaluator runs under strict typing now; names and
  // declarations compile by its rules then.
  virtual bool IsStrictTyping() = 0;
  // 0, or the operand + 1 of a ":" directive at Pos (Pos moved behind it).
  virtual int32_t ReadCodeDirective(int32_t& Pos, const TKdbCode& Code) = 0;
  // Evaluates the compiled expression of an index over table TableNo, for
  // its type; a table being opened is read through a scratch accessor.  0
  // or a negated message number.
  virtual TKdbResult EvaluateIndexExpression(int16_t TableNo, const TKdbCode& Code, TKdbVariant& Value) = 0;
};

// A declaration "name = value" as ParseVarDeclaration reads it.
struct TSourceVarRec {
  std::string Name;
  TKdbCode Code;             // the value's code
  int32_t Position = 0;      // where the value's text begins
  uint16_t LanguageType = 0;
  uint16_t ExistingNo = 0;   // a variable of that name, 0 when new
  TKdbByteSet TableSet{};
  int16_t CompileError = 0;  // engine message, 0 none
  int16_t EvalError = 0;
  TKdbVariant Value;
};

class TKdbCoreCoder : public TKdbCoder {
public:
  explicit TKdbCoreCoder(TKdbServices& Services);
  ~TKdbCoreCoder() override;
  TKdbCoreCoder(const TKdbCoreCoder&) = delete;
  TKdbCoreCoder& operator=(const TKdbCoreCoder&) = delete;

  // The solver's side of compiling (not owned; null removes it).
  void SetCompileTimeServices(IKdbCompileTimeServices* Services) { FCompileTime = Services; }
  IKdbCompileTimeServices* CompileTimeServices() const { return FCompileTime; }

  // --- Compiling passes -------------------------------------------------------
  void ReportError(int32_t Code, const std::u16string& Text, int32_t Position,
                   const std::u16string& SourceText) override;
  int32_t FindExternalCall(const std::string& Name) override;
  int32_t ParseCondition() override;
  int32_t ParseExpression() override;
  int32_t ParseVariable() override;
  uint16_t GetResultClassId() override;
  // "(" expression { "," expression } ")" of a member call at a current
  // token "("; empty brackets write nothing.
  int32_t ParseArguments();

  // --- The seam -----------------------------------------------------------------
  TKdbResult Compile(int32_t ClassId, int16_t TableNo, int32_t& Pos, const std::u16string& Text,
                     TKdbByteSet& OutTableSet, TKdbCode& OutCode, const TKdbByteSet& OpenTables) override;
  TKdbResult CompileCondition(int32_t ClassId, int16_t TableNo, const std::u16string& Text,
                              TKdbByteSet& OutTableSet, TKdbCode& OutCode) override;
  bool SameCondition(int16_t TableNo, const std::u16string& TextA, const std::u16string& TextB) override;
  // Index definitions (KdbCoreCoderIndex.cpp).
  TKdbResult ParseIndexDefinition(const std::u16string& Text, int16_t TableNo, TKdbParsedIndexDef& Entries,
                                  const TKdbByteSet& OpenTables) override;
  TKdbResult BuildIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                  TKdbKeyPartArray& Definition) override;
  TKdbResult BuildOldIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                     TKdbKeyPartList& Definition) override;

  // --- Declarations ---------------------------------------------------------------
  void ParseVarDeclaration(int16_t TableNo, const std::u16string& Text, TSourceVarRec& Rec);
  // The new variable's number (the existing one's when the name is known),
  // 0 with Error set on failure; the value's tables join TableSet.
  int32_t DeclareVariable(int16_t TableNo, const std::u16string& Text, int32_t& Error, TKdbByteSet& TableSet);

  // --- Code printer -----------------------------------------------------------------
  // The code from StartPos on as text of at most 255 characters; MappedPos
  // is the length printed when the reading reached MapPos (the final length
  // when MapPos lies beyond the end).
  void CodeToText(int32_t ClassId, const TKdbCode& Code, std::string& Text, int32_t& MappedPos, int32_t MapPos,
                  int32_t StartPos = 1);
  // Records error Code with Argument, the code printed up to Pos as the
  // source and the matching position in it.
  void ReportCodeError(int32_t Code, const std::string& Argument, int32_t Mode, int32_t Pos, const TKdbCode& CodeText,
                       int32_t ClassId);
  bool IsExternalCall(int32_t Number);

  // --- State --------------------------------------------------------------------------
  // Declarations and statistic functions become local to this procedure.
  void SetCurrentProcedure(int32_t Proc) { FCurrentProc = Proc; }
  int32_t CurrentProcedure() const { return FCurrentProc; }
  void SetIncludeDefinitionSets(bool On) { FIncludeDefSets = On; }
  void SetEnumCarry(bool On) { FEnumCarry = On; }
  void SetImplicitComparisonOff(bool On) { FImplicitComparisonOff = On; }
  // The class whose members the module compiler's entries (ParseCondition,
  // ParseExpression, ParseVariable) see by name; 0 none.
  void SetParseClass(int32_t ClassId) { FParseClass = ClassId; }
  int32_t ParseClass() const { return FParseClass; }
  // The host's check of "@" names; unset, every "@" name is refused.
  std::function<bool(const std::string& Name)> HostNameCheck;
  // The host's check of an ExecMacro module name, which makes the module's
  // names visible for the argument, and its call after the argument that
  // undoes it; unset, every module is refused.
  std::function<bool(const std::string& Name)> ModuleNameCheck;
  std::function<void()> EndOfMacro;
  const TKdbByteSet& LinkTableSet() const { return FLinkTableSet; }
  uint16_t CurrentType() const { return FCurrentType; }

  TKdbServices& Services() const { return FServices; }

private:
  // --- Session --------------------------------------------------------------------
  TKdbLocalSession* Session() const;
  TKdbVariables* Variables() const;
  TKdbRelation* Relation(int32_t TableNo) const;
  bool StrictMode() const;
  const TKdbByteSet& SessionOpenTables() const;

  // --- Text compiler (KdbCoreCoderText.cpp) ----------------------------------------
  // Compiles Source from Position to End (exclusive) into Code; false with
  // FError set on failure.
  bool CompileRange(int32_t End);
  bool CompileToken();
  // "<" or ">" (Alone), with "=" after it (WithEqual), or with the
  // Opposite after it (not equal).
  bool CompileComparison(char16_t Next, uint8_t Alone, uint8_t WithEqual, char16_t Opposite);
  bool CompileNumber();
  // The shortest literal of a number text (dates and times too) appended to
  // Out; 0 or the conversion's message number.
  static int32_t EmitNumberText(std::u16string_view Text, TKdbCode& Out);
  bool CompileStringLiteral();
  bool CompilePrintWidth(char16_t Kind);
  bool CompileDateLiteral();
  bool CompileOpenParenthesis();
  bool CompileOpenBracket();
  // A nested code of the text between Position and End, with the same
  // class, current table and open tables; Position moves to End.
  bool CompileNested(int32_t End, TKdbCode& Nested, TKdbByteSet& NestedSet);
  // The position of the ")" (or "]") that closes the group opening at
  // Open; 0 with FError 41 when it is missing.
  int32_t FindClosing(int32_t Open);
  std::u16string ReadName();
  bool Fail(int32_t Error, const std::u16string& Argument);
  bool Fail(int32_t Error, const std::string& Argument);

  // --- Names (KdbCoreCoderNames.cpp) --------------------------------------------------
  bool CompileName(const std::u16string& Name);
  bool CompileDollarName();
  bool CompileHostName();
  // Each: 1 accepted (code written), 0 not its kind, -1 failed (FError).
  int32_t TryMember(const std::u16string& Name);
  int32_t TryLateMember(const std::u16string& Name);
  int32_t TryGlobalFunction(const std::u16string& Name);
  int32_t TryBuiltin(const std::u16string& Name);
  int32_t TryVariable(const std::u16string& Name);
  // Writes 255 (or 251 with the dimension count) for a found variable and
  // takes its tables and its object type.
  void EmitVariableRef(int32_t Number);
  int32_t TryProcedure(const std::u16string& Name);
  int32_t TryUserAggregate(const std::u16string& Name);
  int32_t TryEnumOfLastColumn(const std::u16string& Name);
  int32_t TryEnumOfAnyTable(const std::u16string& Name);
  // Fields: CurrentOnly limits a name without "." to the current table.
  int32_t TryField(const std::u16string& Name, bool CurrentOnly);
  int32_t TryTable(const std::u16string& Name);
  // The open table of that name; 0 when none.
  int32_t FindOpenTable(const std::string& Name) const;
  void MovePositionToDot(const std::u16string& Name);
  void SetTypeFromMember(const TMemberAttributes& Attributes);

  // --- Arguments (KdbCoreCoderArgs.cpp) -----------------------------------------------
  bool CompileSpecialArgument(uint8_t Group, uint8_t Code, const std::u16string& Name);
  bool CompileMemberArguments();

  // --- Token parser (KdbCoreCoderParser.cpp) ------------------------------------------
  using TOperandParser = int32_t (TKdbCoreCoder::*)(int32_t Depth);
  int32_t ParseConditionAt(int32_t Depth);
  int32_t ParseJoined(uint8_t Op, TOperandParser Operand, int32_t Depth);
  // "(" condition or expression ")", one level deeper.
  int32_t ParseGroup(bool Condition, int32_t Depth);
  // Expressions separated by "," up to the token Close, which is left
  // current; Missing is the argument of 56 for any other token.
  int32_t ParseList(uint8_t Close, const std::u16string& Missing, int32_t Depth);
  // "(" list ")" of a call.  A call of a procedure or member may have
  // empty brackets (EmptyAllowed), for which nothing is written: its
  // arguments are then all left out.
  int32_t ParseCall(const std::u16string& Missing, int32_t Depth, bool EmptyAllowed = false);
  int32_t ParseAndList(int32_t Depth);
  int32_t ParseNotItem(int32_t Depth);
  int32_t ParseComparison(int32_t Depth);
  int32_t ParseExpressionAt(int32_t Depth);
  int32_t ParseTerm(int32_t Depth);
  int32_t ParseFactor(int32_t Depth);
  int32_t ParsePropertyValue(int32_t Depth);
  int32_t ParseArgumentsAt(int32_t Depth);
  int32_t ParseMemberArguments(int32_t Depth) { return ParseCall(u",", Depth, true); }
  int32_t ParseName(int32_t Depth);
  int32_t ParseBuiltin(uint8_t Group, uint8_t CodeByte, int32_t Depth);
  int32_t ParseTableScan(uint8_t CodeByte, int32_t Depth);
  int32_t ParseChoice(int32_t Depth);
  int32_t ParseAggregate(uint8_t CodeByte, int32_t Depth);
  int32_t ParseVariableAt(int32_t Depth, bool AllowAssign = true);
  int32_t ParseTableOrField(bool Quoted);
  int32_t ParseMemberChain(int32_t Depth);
  int32_t ParseFailure(int32_t Error, const std::u16string& Argument);
  // Closes the skip word reserved at SkipPos over the code after it.
  int32_t FillSkip(size_t SkipPos);

  // --- Aggregates shared by both compilers ---------------------------------------------
  // Replaces what stands from Start on in Code by the statistic function of
  // aggregate Code with count Count over ArgCode; false with FError set.
  bool EmitStatistic(size_t Start, uint8_t AggCode, uint8_t Count, const TKdbCode& ArgCode,
                     const TKdbByteSet& ArgSet);
  // The result type of aggregate AggCode over ArgType, 0 with FError 139.
  uint16_t CheckAggregateType(uint8_t AggCode, uint16_t ArgType);
  // The text compiler's count of an aggregate: the source from Position to
  // the "]" at Close holds a whole number; false with FError 55 (no
  // number) or 25 (a negative one).
  bool ReadAggregateCount(int32_t Close, uint8_t& Count);

  // --- Printer (KdbCoreCoderPrinter.cpp) -----------------------------------------------
  struct TPrintState;
  void PrintRange(TPrintState& State, std::string_view Code, int64_t MapPos, int32_t Depth);

  TKdbServices& FServices;
  IKdbCompileTimeServices* FCompileTime = nullptr;
  int32_t FCurrentProc = 0;
  bool FIncludeDefSets = true;
  bool FEnumCarry = false;
  bool FImplicitComparisonOff = true;
  bool FEnumOpen = false;
  int16_t FEnumTable = 0;
  int16_t FEnumColumn = 0;
  uint16_t FCurrentType = 0;
  TKdbByteSet FLinkTableSet{};
  // The compile in progress.
  int32_t FClassId = 0;
  int32_t FParseClass = 0;
  TKdbByteSet FOpenTables{};
  int32_t FError = 0;
  // The end of the bracket group already checked to balance.
  int32_t FBalancedUntil = 0;
  int32_t FNestedDepth = 0;
  // The end (exclusive) of the range being compiled.
  int32_t FRangeEnd = 1;
  // Where the name being resolved begins.
  int32_t FNameStart = 1;
};

// The coder of a session, for the language core's registration.
std::unique_ptr<IKdbCoderServices> CreateKdbCoreCoder(TKdbServices& Services);
