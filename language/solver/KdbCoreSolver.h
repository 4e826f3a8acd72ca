// The evaluator of KestrelPL byte code: one per session.  It reads the
// infix token stream of a code from left to right and computes while it
// reads (expression, term, factor), without building a tree.
//
// Passes: evaluation mode 3 with the run flag on executes; every other
// combination is a checking pass, which reads and type-checks the code and
// yields placeholder values of the right type without touching data,
// variables, files or the outside world.
//
// Errors never leave the evaluator as exceptions.  A reader sets the error
// code (a positive engine message number) and the detail text (ErrorText)
// and returns; every loop stops at a positive code, so the descent unwinds
// to Evaluate, which reports the error and returns it.  Exceptions of the
// layers it calls are caught in Evaluate and become the error.  The error
// code -1 marks, in a checking pass only, a value that depends on data.
//
// Every operand reader checks the end of the code: a code cut inside an
// item gives 41, a byte that cannot start a value 45.  Nesting is bounded:
// every factor and every NOT or bracket of a condition counts a level, and
// a code nested KdbMaxCodeNesting levels deep fails with 60; a probe of the
// real stack headroom at the first level of every evaluation and at every
// eighth level below it guards evaluations nested in one another.
//
// Evaluate saves and restores the evaluator state, so evaluations nest
// (a calculated column read inside an expression, a condition inside a
// built-in) and leave the outer evaluation as it was.
//
// The built-in routines see the solver only through its routine API
// (RoutineApi.h), which the solver's TKdbCoreRoutineApi answers; the
// dispatchers of the routine groups hand it to every routine they run.
//
// The session's coder is made before its solver.  The solver offers it
// what compiling needs of the evaluator (IKdbCompileTimeServices, in
// KdbCoreSolverCompileTime.cpp) and reports its own run-time errors through
// the coder's printer, so that a message shows the code as text with the
// place of the error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"
#include "language/code/ByteCode.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreRoutineApi.h"
#include "language/solver/KdbHostHooks.h"
#include "language/solver/KdbSolver.h"

class TKdbVariables;
class TKdbVariable;
class TKdbLocalSession;
class TKdbRelation;
class TUserStackBuilder;
struct TUserStack;
struct TDecodedLoopBody;
class TKdbArrayVariable;
struct TDecodedItem;
enum class TDecodedStepsKind : uint8_t;
struct TDecodedBinding;
struct TDecodedStep;
struct TFusedStep;
struct TDecodedNumber;
class TDecodedCodeCache;
struct TDecodedStatement;
struct TDecodedNode;
struct TDecodedCondition;
struct TDecodedRoundStep;
struct TGuardedBodyForms;
struct TDecodedProcedure;

// The execution pass.
constexpr uint8_t KdbModeExecute = 3;
// The error code that marks, in a checking pass, a value known only when
// executing, and Evaluate's answer for it.
constexpr int32_t KdbErrorCodeVolatile = -1;
constexpr uint16_t KdbEvaluateVolatile = 65535;
static_assert(KdbEvaluateVolatile == uint16_t(KdbErrorCodeVolatile));
// Index of the session-wide variable "Error" (an Exception object).
constexpr int32_t KdbSysVarErrorObject = 10;

// Reports an evaluation error with its code position: the error code, its
// detail, the code, the start position, the position reached, the report
// mode and the class id of the self object.  The session's coder installs
// its printer here; without one the error goes to the session's services.
using TKdbCodeErrorReport = std::function<void(int32_t Code, const std::u16string& Detail, const TKdbCode& Code_,
                                               int32_t Start, int32_t Reached, uint8_t Mode, uint16_t ClassId)>;
// Writes the text of a Print item (opcode 210) in the given context; its
// result becomes the error code.
using TKdbPrintHook = std::function<int32_t(const std::string& Text, TKdbDbContext* Context)>;
// Runs a declared procedure for the object Self in Context; Result receives
// its result.  0 or a negated engine message number.
using TKdbProcedureHook =
    std::function<int32_t(int16_t Self, TKdbDbContext* Context, TKdbVariant& Result, int32_t Procedure)>;
// Asked before a procedure whose body the host marked as one number
// expression (TKdbEasyProc::NumberBody) runs without the host: true where
// the host would run that body now with nothing but its value as outcome.
// Again: asked for the same procedure after a true answer with nothing
// run since but decoded steps, so that only what changes by itself (a
// break asked for) needs asking.
// A plain function of the host (Host: the pointer given with it), asked at
// every call that may run a marked body.
using TKdbNumberBodyGuard = bool (*)(void* Host, int32_t Procedure, bool Again);

class TKdbCoreSolver : public TKdbSolver, public IKdbCompileTimeServices {
public:
  TKdbCoreSolver(TKdbServices& Services, TKdbVariables& Variables);
  ~TKdbCoreSolver() override;

  // --- Entry points -----------------------------------------------------------
  // Evaluates Code from Position (1-based; afterwards past the expression)
  // in Mode for the object Self into Result.  Returns 0, 65535 for -1 (a
  // value that depends on data, checking passes only) or the engine message
  // number of the error, which is reported.  Level: the highest position in
  // the context's table order of a table the code read.
  virtual uint16_t Evaluate(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode,
                            TKdbVariant& Result, uint16_t& Level);
  // From position 1 for no object: 0 (also for a value known only when
  // executing) or the negated error (-99, unreported, when the stack is
  // nearly used up).
  TKdbResult EvaluateGuarded(const TKdbCode& Code, uint8_t Mode, TKdbVariant& Result, uint16_t& Level) override;
  // Evaluate with Context current for the call; Result starts empty.
  // With ByReader the code is known to have no decoded form (its host
  // found none for it), and the reader runs at once.  Tree: the code's
  // statement form with calls (TDecodedStatement::ReaderTree), read from
  // its nodes in the reader's place in the execution pass.
  uint16_t EvaluateIn(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode, TKdbDbContext* Context,
                      TKdbVariant& Result, uint16_t& Level, bool ByReader = false,
                      const TDecodedLoopBody* Tree = nullptr);
  // A statement its host decoded once (DecodeStatementCode), run as
  // Evaluate would run its code from position 1 in the execution pass:
  // true with Result set where that gives a number without an error;
  // false, with nothing changed, where the code must be read.
  bool RunDecodedStatement(TDecodedStatement& Statement, TKdbVariant& Result);
  // A condition its host decoded once (DecodeNumberComparison), as the
  // condition evaluator answers it in the execution pass: 1 true, 0
  // false; -1, with nothing changed, where the code must be read.
  int32_t RunDecodedCondition(TDecodedCondition& Condition);
  // What the host watches between the rounds of a loop: while Session
  // needs no stop check and both bytes are 0 (the host's stop flag and
  // debugger state), every round may run and Proceed is not asked.
  // Rounds counts the rounds begun.
  struct TRoundWatch {
    const TKdbLocalSession* Session = nullptr;
    const uint8_t* Stop = nullptr;
    const uint8_t* Debug = nullptr;
    int32_t Rounds = 0;
  };
  // Runs rounds of a loop whose every step is decoded (TDecodedRoundStep),
  // Proceed asked before each round with Context where Watch says so: as
  // the host's handlers would run them one by one, into Condition, Result,
  // Module and Line.
  // Returns the step where the host goes on: -1 for the round's start
  // (Proceed refused), Steps.size() behind the loop (its exit taken), else
  // the step to hand to its handler, nothing of it done; -2, before any
  // round, where none may run from decoded forms now (a checking pass).
  int32_t RunDecodedRounds(std::vector<TDecodedRoundStep>& Steps, bool& Condition, TKdbVariant& Result,
                           int16_t& Module, int16_t& Line, TRoundWatch& Watch, bool (*Proceed)(void*),
                           void* Context);
  // Mode 3 from position 1: the evaluator's error code (0, -1 or positive).
  int32_t EvaluateCode(uint16_t& Level, const TKdbCode& Code, TKdbVariant& Result);
  // Runs a statement (execution pass) into a scratch value: 0, or the
  // negated error.
  TKdbResult Execute(uint16_t& Level, const TKdbCode& Code);
  // EvaluateCode with the record buffer of TableNo's accessor replaced by
  // Record for the call; the accessor's buffer and position stay as they
  // were, also on failure.  0 or a positive error code.
  int32_t EvaluateOnRecord(int16_t TableNo, const uint8_t* Record, TKdbVariant& Result, const TKdbCode& Code,
                           uint16_t& Level) override;

  // Conditions (KdbCoreSolverConditions.cpp).  Position receives the
  // level pair (first byte in bits 0-7, second in bits 8-15).
  bool AnalyseCondition(int32_t ClassId, TKdbCode& Code, int32_t& Position, int32_t& ErrorCode,
                        uint8_t Mode) override;
  // With the validation flag set: 0 or the negated error; Level the
  // highest level an operand touched.
  TKdbResult ValidateCondition(uint16_t& Level, TKdbCode& Code, uint8_t Mode) override;
  // ValidateCondition for the object Self (0 none), whose members the code
  // of its class reads.
  TKdbResult ValidateConditionFor(int16_t Self, uint16_t& Level, TKdbCode& Code, uint8_t Mode);
  // AnalyseCondition with Context current for the call.
  bool EvaluateConditionIn(int32_t ClassId, TKdbCode& Code, TKdbDbContext* Context, int32_t& Pair,
                           int32_t& ErrorCode, uint8_t Mode);
  // EvaluateConditionIn for the object Self (0 none), whose members the
  // code of its class reads.
  bool EvaluateConditionFor(int16_t Self, TKdbCode& Code, TKdbDbContext* Context, int32_t& Pair,
                            int32_t& ErrorCode, uint8_t Mode);

  // --- Assignment lists -------------------------------------------------------
  // Appends a record of the list's table (in Context, when given) with the
  // list's columns; the table joins TableSet.  A failed assignment leaves
  // the new record pending.  Error: 0 or an engine message number.
  void ExecuteInsert(const TKdbCode& Code, bool CheckOnly, int32_t& Error, TKdbByteSet& TableSet,
                     TKdbDbContext* Context);
  // Edits the current record of the list's table and posts it; a failure
  // cancels the edit.
  void ExecuteUpdate(const TKdbCode& Code, bool CheckOnly, int32_t& Error, TKdbDbContext* Context) override;
  // The items of a list on the record being inserted or edited; a failure
  // is reported with its position and left in Error.
  void ExecuteAssignments(const TKdbCode& Code, bool Insert, int32_t& Error, bool CheckOnly) override;
  // Follows a field path (Count + 1 steps of a table byte and a 16-bit
  // column): positions the default accessor of each table reached on the
  // linked record and names the last step's table and column.  0, -19 when
  // a link finds no record, -1 when a step names no table with RecordIds,
  // or a failure of the accessor.  With 0 and -19 the last table's default
  // accessor has its position saved; the caller gives it back.
  TKdbResult ReadFieldValue(const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column,
                            int16_t& Table) override;
  // Sets Column of record Record of the table's default accessor at once
  // (edit and post); the position stays.  0 or a negated engine message.
  TKdbResult WriteLinkedField(int16_t Table, int16_t Column, int32_t Record, const TKdbVariant& Value);

  // --- Compiling (KdbCoreSolverCompileTime.cpp) -------------------------------
  // A checking pass (mode 0, run flag and report-errors off) over Code from
  // position 1, for a temporary object of ClassId when it is not 0; it
  // stores nothing.  0 (also for a value known only when executing) or the
  // negated error, which is not reported: the coder reports it with the
  // source text; its detail is left in the session coder's ErrorText.
  TKdbResult EvaluateAtCompileTime(int32_t ClassId, const TKdbCode& Code, TKdbVariant& Result) override;
  // The same pass over Code read as a condition, whole, as a run reads it
  // (a bracketed comparison, joined comparisons): 0 or the negated error.
  TKdbResult CheckConditionAtCompileTime(int32_t ClassId, const TKdbCode& Code);
  bool HasStackRoom() override;
  int32_t FindExternalCall(const std::string& Name) override;
  std::string GetExternalCallName(int32_t Number) override;
  int32_t NewAggregateObject(int32_t ClassId) override;
  bool IsStrictTyping() override { return StrictTyping; }
  TKdbResult EvaluateIndexExpression(int16_t TableNo, const TKdbCode& Code, TKdbVariant& Value) override;

private:
  // The session's core coder; nil when the session has another coder.
  TKdbCoreCoder* SessionCoder() const;
  // Offers the session's coder the compile-time services when it has none
  // yet, and installs its printer as the report of run-time errors; the
  // destructor takes the services back.
  void AttachToCoder();
  void DetachFromCoder();

public:
  // --- Context ----------------------------------------------------------------
  // Final and inline for the context an evaluation has found already.
  TKdbDbContext* GetContext() final {
    if (FContext) return FContext;
    if (FEvaluations > 0 && FSessionContextFound) return FSessionContext;
    return FindSessionContext();
  }
  TKdbDbContext* SwapContext(TKdbDbContext* Context) override;
  TKdbAccessor* GetAccessor(int16_t TableNo) override;
  // The 1-based position of TableNo in the current context's table order;
  // the table count + 1 when absent.
  int32_t ContextTableNo(int32_t TableNo);
  // The range quality: after a condition analysis with index selection on,
  // the score of the key range it set.
  int32_t GetRangeQuality() override { return FRangeQuality; }
  void ClearRangeQuality() override { FRangeQuality = 0; }

  // --- State ------------------------------------------------------------------
  bool IsExecuting() const { return RunFlag && FMode == KdbModeExecute; }
  // In a checking pass without an error: the error code becomes -1.
  void MarkVolatile();
  int32_t ErrorCode() const { return FErrorCode; }
  // Sets the error code and detail; returns false so that readers can
  // "return Fail(...)".
  bool Fail(int32_t Code, std::u16string Detail);
  bool Fail(int32_t Code);
  bool HasError() const { return FErrorCode > 0; }
  // "#n", the detail of a number.
  static std::u16string NumberDetail(int64_t N);
  uint8_t Mode() const { return FMode; }
  int32_t Position() const { return FPos; }
  const TKdbCode& Code() const { return *FCode; }
  uint16_t Level() const { return FLevel; }
  int16_t SelfObject() const { return FSelf; }
  void EnterLevel(uint16_t Level) {
    if (Level > FLevel) FLevel = Level;
  }

  // --- Code readers -----------------------------------------------------------
  // Each reads at the position and moves past what it read; a code that
  // ends inside the item gives error 41 and false.
  // Inline: the reader takes an operand with them at nearly every item.
  bool ReadByte(uint8_t& Value) {
    const int32_t result = ReadCodeByte(*FCode, FPos, Value);
    return result == 0 || !CodeFailed(result);
  }
  bool ReadWord(uint16_t& Value) {
    const int32_t result = ReadCodeWord(*FCode, FPos, Value);
    return result == 0 || !CodeFailed(result);
  }
  bool ReadInt64(int64_t& Value);
  bool ReadWideText(std::u16string& Value);
  bool PeekChar(uint8_t C) const { return !AtEnd() && static_cast<uint8_t>((*FCode)[FPos - 1]) == C; }
  bool AcceptChar(uint8_t C) {
    if (!PeekChar(C)) return false;
    ++FPos;
    return true;
  }
  // Error 56 with C as the detail when C is not next.
  bool ExpectChar(uint8_t C) { return AcceptChar(C) || FailExpected(C); }
  // ExpectChar(")") unless an error is set.
  bool ExpectClose();
  // Error 177 when C is not next.
  bool ExpectArgument(uint8_t C);
  // The operator taken when the next byte is one of the four; else 0.
  uint8_t MatchOperator(uint8_t A, uint8_t B, uint8_t C = 0, uint8_t D = 0) {
    if (AtEnd() || FErrorCode > 0) return 0;
    const auto op = static_cast<uint8_t>((*FCode)[FPos - 1]);
    if (op == 0 || (op != A && op != B && op != C && op != D)) return 0;
    ++FPos;
    return op;
  }

  // --- Argument readers -------------------------------------------------------
  // The next expression converted to Type (254 takes any type).
  bool ReadArgument(int32_t Type, TKdbVariant& Value);
  // The readers below read the argument after Separator; NoSeparator when
  // it was read already (the argument is then required).
  static constexpr uint8_t NoSeparator = 0;
  bool ReadTypedArg(TKdbVariant& Value, uint8_t Separator, bool Required, int32_t Type);
  bool ReadIntArg(int64_t& Value, uint8_t Separator, int64_t Default, bool Required);
  bool ReadRealArg(double& Value, uint8_t Separator, double Default, bool Optional);
  bool ReadStringArg(std::u16string& Value, uint8_t Separator, std::u16string_view Default, bool Optional);
  bool ReadCharArg(char16_t& Value, uint8_t Separator, char16_t Default, bool Optional);
  bool ReadTimeArg(TKdbTicks& Value, uint8_t Separator, TKdbTicks Default, bool Optional);
  bool ReadDateArg(int64_t& Value, uint8_t Separator, int64_t Default, bool AllowEarly, bool Optional);
  // An omitted optional argument is 1 January of year 1 at midnight.
  bool ReadDateTimeArg(TKdbTimeStamp& Value, uint8_t Separator, bool AllowEarly, bool Required);
  // While executing, numbers outside 1 to 254 give 58 ("#n").
  bool ReadTableArg(int16_t& Value, uint8_t Separator, int16_t Default, bool Required);
  // The column type of a field reference (185) at the position, with its
  // table and column; -1 for anything else.
  int32_t GetFieldArgType(bool Advance, int16_t& Table, int16_t& Column);
  // An array variable argument after Separator: a global array (251 with
  // its number and dimension count) or a frame-relative one (255).
  // VariableNo gets its resolved number, or 0 when the argument is no array
  // variable (it is then read past as an expression).  False with the error
  // set when the separator is missing or the code is damaged.
  bool ReadArrayVarArg(uint8_t Separator, int32_t& VariableNo);
  // Follows the link chain (254) at the position: Table and Column of its
  // last step, and Found as ReadFieldValue gives it (with 0 and -19 the
  // last table's default accessor has its position saved; the caller gives
  // it back).  False with the error set for a damaged code.
  bool FollowFieldPath(TKdbResult& Found, int16_t& Table, int16_t& Column);
  // The placeholder of a checking pass for a value of Type.
  static void SetSampleValue(int32_t Type, TKdbVariant& Value);

  // --- Results and errors -----------------------------------------------------
  bool IsTypeCompatible(int32_t Target, int32_t Source, bool Strict) override;
  bool AreTypesCompatible(int32_t A, int32_t B);
  // Stores Value into program variable VariableNo (see the rules in the
  // source); Error is the pending error code, which may be cleared.
  void StoreResult(int32_t VariableNo, const TKdbVariant& Value, int32_t& Error);
  // Target takes Source's value; -44 under strict typing when they differ
  // in kind or type.
  TKdbResult CheckAssignTypes(TKdbVariable& Target, TKdbVariable& Source);
  // Fills the Error object and "Fehler" for Code (0 clears the object).
  void ReportError(int32_t Code, const std::string& Argument) override;
  void ReportError(int32_t Code, const std::u16string& Detail);
  // As ReportError, but Text is the Error object's message itself, not a
  // detail put into the message of Code; for 9999 the services' stored
  // error text is that message.
  void RaiseLanguageError(int32_t Code, const std::u16string& Text);
  // An integer literal or an integer variable at Pos; errors into Error.
  int32_t ReadIntegerOperand(const TKdbCode& Code, int32_t& Pos, int32_t& Error);
  int32_t ReadCodeDirective(int32_t& Pos, const TKdbCode& Code) override;
  // 0 at the end of the code, 1 at a field reference, else 2.
  int32_t PeekArgumentKind() const;
  // The column type of the field reference at the position; -1 when fewer
  // than four bytes remain or the reference names no column.
  int32_t PeekFieldRefType();
  bool ReadFieldRef(int16_t& Table, int16_t& Column);

  // --- Member calls -----------------------------------------------------------
  // Member code's member of its class's static object (member 0 for a
  // code whose remainder is 109); the handle goes into entry 1.
  int32_t CallClassMember(int16_t MemberCode, TUserStack& Stack, bool Mode);
  // A method call or property write / a property read of the object of
  // Handle; -133 for an invalid handle.
  int32_t InvokeObjectMember(int32_t Handle, int32_t MemberNo, bool Mode, TUserStack& Stack);
  int32_t ReadObjectMember(int32_t Handle, int32_t MemberNo, bool Mode, TUserStack& Stack);
  // Member 0 of the object (its text), at most 255 characters.
  std::u16string ObjectToText(int32_t Handle);

  int16_t CompareVariants(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags) override;

  // --- Hooks and flags --------------------------------------------------------
  void SetCodeErrorReport(TKdbCodeErrorReport Report) { FCodeErrorReport = std::move(Report); }
  const TKdbCodeErrorReport& CodeErrorReport() const { return FCodeErrorReport; }
  void SetPrintHook(TKdbPrintHook Hook) { FPrintHook = std::move(Hook); }
  void SetProcedureHook(TKdbProcedureHook Hook) { FProcedureHook = std::move(Hook); }
  // The body of procedure Number its host decoded as one that computes
  // numbers alone (TDecodedProcedure), under the procedure's body stamp
  // (TKdbEasyProc::NumberBodyStamp) when it was decoded; null: none.
  void SetPureBody(int32_t Number, uint64_t Stamp, std::shared_ptr<const TDecodedProcedure> Body);
  // The body set for Number, where Procedure's stamp is still the one it
  // was set under; else null.
  const TDecodedProcedure* PureBody(int32_t Number, const class TKdbEasyProc& Procedure) const;
  // Read by the procedure hook before anything else: whether the call it
  // runs found the guard of its procedure's guarded body false over the
  // parameters' values, so that the body's first comparison is known not
  // to hold (its branch may be passed over).
  bool CallPastGuard() const { return FCallPastGuard; }
  // Without a guard a marked body always may run without the host.
  void SetNumberBodyGuard(TKdbNumberBodyGuard Guard, void* Host) {
    FNumberBodyGuard = Guard;
    FNumberBodyHost = Host;
    FNumberBodyWatch = nullptr;
  }
  // Set by the guard's host when it let a body run after asking in full:
  // until the host runs again, its quick re-check can answer otherwise
  // only where this session asks for a stop check (a cancel, a break),
  // so the evaluator reads that flag itself and asks the guard only then.
  void SetNumberBodyWatch(const TKdbLocalSession* Session) { FNumberBodyWatch = Session; }
  // What the routines reach outside the engine through (print position,
  // program text, HTML, sound); the host fills them.
  TKdbHostHooks HostHooks;
  // The text kept by Note (at most 255 characters).
  std::u16string NoteText;
  TKdbServices& Services() const { return FServices; }
  TKdbVariables& Variables() const { return FVariables; }
  // The local session of the solver's session number; nil without one.
  TKdbLocalSession* LocalSession() const;

  bool RunFlag = false;
  // NLoop bodies of number assignments and whole codes of one number sum
  // run from their decoded form (see DecodedLoopBody.h); off, every round
  // and every code is read.
  bool DecodedLoops = true;
  // Calls of pure bodies run over frames of numbers (RunPureFrame); off,
  // such calls take the other paths.
  bool PureBodies = true;
  // Loops whose rounds began in the quick rounds of steps on one type
  // (RunDecodedRounds), counted for tests and profiles.
  int64_t QuickLoopRuns = 0;
  // Quick rounds run from a program over registers (RunRoundProgram);
  // off, they run step by step.  Counted by each run of such rounds.
  bool RoundPrograms = true;
  int64_t RoundProgramRuns = 0;
  // Calls answered by a guarded body (RunGuardedBody), counted likewise.
  int64_t GuardedBodyRuns = 0;
  // Statements of routine calls run from their form (RunRoutineStatement).
  int64_t RoutineStatementRuns = 0;
  // Statements of rounds whose call ran as its marked body inlined, counted
  // once per run of rounds likewise.
  int64_t InlinedRoundCalls = 0;
  // Calls run pure (RunOutermostPureCall), the calls inside them not
  // counted.
  int64_t PureCalls = 0;
  bool ValidationFlag = false;
  // While set, a condition item without a comparison must give a truth
  // value: one operand (no arithmetic at its top) of type Integer, or of no
  // known type; anything else fails with KdbErrorLogicalOperandMissing.
  bool TruthRequired = false;

protected:
  // Built-in groups and constructs of other parts of the language (200 to
  // 209, 213, 214, 216 to 222, 227): the base hands the routine groups,
  // Choice, ExecMacro and the table-set functions to DispatchRoutineGroup;
  // the others give error 187 naming the opcode.
  virtual void EvaluateBuiltin(uint8_t Opcode, TKdbVariant& Result);

public:
  // --- Built-in routine groups (KdbCoreSolverRoutines.cpp) ---------------------
  // What the built-in routines see of this solver.
  TKdbRoutineApi& RoutineApi() { return FRoutineApi; }
  // Each reads the routine code at the position and runs its registered
  // routine; an unknown code changes nothing and sets no error.
  void CallDateTimeRoutine(TKdbVariant& Result);
  void CallRealRoutine(TKdbVariant& Result);
  void CallIntegerRoutine(TKdbVariant& Result);
  void CallIndexRoutine(TKdbVariant& Result);
  void CallTableRoutine(TKdbVariant& Result);
  void CallTextFileRoutine(TKdbVariant& Result);
  void CallSearchRoutine(TKdbVariant& Result);
  void CallMiscRoutine(TKdbVariant& Result);
  void CallTextAttributeRoutine(TKdbVariant& Result);
  // Group 201, the evaluator's string and system routines.
  void CallStringRoutine(TKdbVariant& Result);
  // Routes groups 200 to 204, 206, 207 and 209 to their dispatcher
  // and the items of Choice, ExecMacro and the table-set functions to
  // theirs; false for any other opcode.
  bool DispatchRoutineGroup(uint8_t Opcode, TKdbVariant& Result);

  // --- Aggregates and record loops (KdbCoreSolverAggregates.cpp) ---------------
  // Updates the aggregates over TableSet for the current record: 0 or the
  // negated error of the first that failed.  Nothing while an update runs.
  TKdbResult UpdateAggregates(const TKdbByteSet& TableSet);
  TKdbResult ComputeAggregates(const TKdbByteSet& TableSet);
  // Group: 0 or the group count whose Sum-like aggregates over all tables
  // are reset; All: only ZSum and ZCount over all tables.
  void ResetAggregates(int32_t Group, const TKdbByteSet& TableSet, bool All);
  // Link (217), Exists (218), CountRecs (219) or SumRecs (222) over the
  // current table of the context: 0 or the negated error.
  TKdbResult LoopRecords(uint8_t Opcode, TKdbCode& Code, TKdbVariant& Result);

  // --- Table-set functions and Choice (KdbCoreSolverTableSets.cpp) -------------
  void CallTableSetFunction(uint8_t Opcode, TKdbVariant& Result);
  // Sel: 0 or the negated error; Result 1 when the condition holds, else 0.
  TKdbResult SelectCondition(TKdbVariant& Result, TKdbCode& Code);
  // Link, Exists, CountRecs or SumRecs over the combinations of records that
  // the SQL engine's plan joins from the current record over Tables: 0 or
  // the negated error (187 without the SQL engine).
  TKdbResult LoopTableSet(uint8_t Opcode, TKdbVariant& Result, TKdbCode& Code, const TKdbByteSet& Tables);
  void EvaluateChoice(TKdbVariant& Result);
  void ScanChoiceAlternatives(TKdbVariant& Result);
  void ExecMacro(TKdbVariant& Result);
  // The host's module entry (true when the module exists and was entered)
  // and exit, called in pairs by ExecMacro.
  std::function<bool(const std::u16string& Module)> EnterModule;
  std::function<void()> LeaveModule;

protected:

  void ReadExpression(TKdbVariant& Result);
  void ReadTerm(TKdbVariant& Result);
  void ReadFactor(TKdbVariant& Result);
  // What each reads after its first operand, with Result holding it: the
  // members and the substring of a factor, the further factors of a term,
  // the further terms of a sum and its suffixes.
  void ContinueFactor(TKdbVariant& Result);
  void ContinueTerm(TKdbVariant& Result);
  void ContinueExpression(TKdbVariant& Result);
  // Result op Right as a sum (+, -) and as a product (*, /, Mod, Div)
  // combine them, errors included.
  void CombineSum(uint8_t Op, TKdbVariant& Result, const TKdbVariant& Right);
  void CombineProduct(uint8_t Op, TKdbVariant& Result, const TKdbVariant& Right);

private:
  friend class TConditionEvaluator;
  // One level of the descent into the code, counted while it lasts.
  struct TNestingLevel {
    int32_t& Count;
    explicit TNestingLevel(int32_t& Nesting) : Count(++Nesting) {}
    ~TNestingLevel() { --Count; }
    TNestingLevel(const TNestingLevel&) = delete;
    TNestingLevel& operator=(const TNestingLevel&) = delete;
  };
  // Past KdbMaxCodeNesting, or short of stack: fails with 60 and answers true.
  bool NestedTooDeeply();
  friend class TKdbCoreRoutineApi;
  void RunRoutine(uint8_t Group, TKdbVariant& Result);
  // A whole code that is one number sum, executed from its decoded form:
  // true with Result set where the reader would give that number with no
  // error and no level; false, with nothing changed, for the reader.
  bool EvaluateDecodedCode(const TKdbCode& Code, TKdbVariant& Result);
  // The sum of a statement decoded by its host, over slots bound anew only
  // where the variables may have moved; false where the reader decides.
  bool RunDecodedSum(TDecodedStatement& Statement, TDecodedNumber& Value);
  // The steps of a sum with a call of a procedure whose body is marked,
  // that body run from its decoded form in the call's place.
  bool RunDecodedCallSum(TDecodedStatement& Statement, TDecodedNumber& Value);
  // Whether the statement's one call is of a procedure with a marked body,
  // which RunDecodedCallSum may run.
  bool MarkedCallSum(const TDecodedStatement& Statement);
  // Binds a host's decoded statement where its variables may have moved.
  void BindDecodedStatement(TDecodedStatement& Statement);
  // Fills in what RunDecodedRounds runs in place.
  void PrepareRoundStep(TDecodedRoundStep& Step);
  // RunDecodedStatement and RunDecodedCondition where the stack was
  // probed already at this depth (the rounds of a loop).
  bool RunStatementForm(TDecodedStatement& Statement, TKdbVariant& Result);
  // A statement of built-in routine calls (DecodedRoutineCalls.h) from its
  // form, into Result; false, with nothing changed, for the reader.
  bool RunRoutineStatement(TDecodedStatement& Statement, TKdbVariant& Result);
  int32_t RunConditionForm(TDecodedCondition& Condition);
  // A String argument that is a plain String variable alone, its text read
  // from the variable in place of the reader's copies of its value: true
  // and past it; false, with nothing read, where the reader must read it.
  bool ReadTextVariableArg(std::u16string& Value);
  // The value of the plain scalar variable that is the argument at the
  // position alone (its number, then "," or ")") and in End the position
  // behind it; nil, with nothing read, where the reader must read it.
  const TKdbVariant* PlainVariableArg(int32_t& End);
  // Evaluate's run of the reader.
  [[gnu::noinline]] uint16_t EvaluateByReader(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode,
                                              TKdbVariant& Result, uint16_t& Level,
                                              const TDecodedLoopBody* Tree = nullptr);
  // A sum with calls read from its decoded nodes as ReadExpression reads
  // its code (see TDecodedStatement): a node ends as a number, as a value
  // in Box, or failed where the reader fails.
  enum class TTreeOutcome : uint8_t { Number, Boxed, Failed };
  void ReadDecodedTree(const TDecodedLoopBody& Body, TKdbVariant& Result);
  TTreeOutcome ReadTreeNode(const TDecodedLoopBody& Body, int32_t Node, TDecodedNumber& Number, TKdbVariant& Box);
  TTreeOutcome ReadTreeCall(const TDecodedLoopBody& Body, const TDecodedNode& Node, TDecodedNumber& Number,
                            TKdbVariant& Box);
  // The factor at Node's first byte, read by the reader into Box.
  TTreeOutcome ReadTreeFactor(const TDecodedNode& Node, TKdbVariant& Box);
  // A sum or product whose left operand is not a number, or whose
  // numbers do not combine as numbers: as the reader combines values.
  [[gnu::noinline]] TTreeOutcome ReadTreeBoxedBinary(const TDecodedLoopBody& Body, const TDecodedNode& Node,
                                                     TKdbVariant& Box);
  // Left op Right as the reader combines the values of Node's operands.
  TTreeOutcome CombineTreeOperands(const TDecodedLoopBody& Body, const TDecodedNode& Node, TKdbVariant& Left,
                                   const TKdbVariant& Right);
  [[gnu::noinline]] TTreeOutcome CombineTreeValues(const TDecodedLoopBody& Body, const TDecodedNode& Node,
                                                   const TDecodedNumber& Left, const TDecodedNumber* Right,
                                                   TKdbVariant& Box);
  void BindDecoded(const TDecodedLoopBody& Body, uint16_t Counter, TDecodedBinding& Binding);
  // Whether binding Body's scalars (no arrays, no loop variable) anew would
  // give Binding as it stands.
  bool DecodedScalarsStillBound(const TDecodedLoopBody& Body, const TDecodedBinding& Binding);
  void StoreLoopCounter(uint16_t Variable, int64_t K, TKdbVariant& Counter, TDecodedBinding* Binding);
  // From: the item to begin with, Previous the value the item before
  // left; the round's first item when nil.
  void RunDecodedBody(const TDecodedLoopBody& Body, TDecodedBinding* Binding, const TDecodedItem* From = nullptr,
                      const TDecodedNumber* Previous = nullptr);
  // Rounds of a plain body in one go (see RunBoundRounds).
  bool BoundRoundsReady(const TDecodedLoopBody& Body, const TDecodedBinding& Binding) const;
  // Whether the inlined steps of Call may stand for the call now.
  bool InlinedCallReady(const struct TInlinedCall& Call);
  // Calls of pure bodies (TDecodedProcedure): procedure Number over Count
  // arguments of its parameters' types, its body run over a frame of
  // numbers, nested calls likewise; false, with nothing changed, where the
  // general way must run the call (a step that would fail or convert, a
  // call of another body, the host asking for the call, too deep).
  bool RunOutermostPureCall(uint16_t Number, const TDecodedNumber* Arguments, int32_t Count, TKdbVariant& Result);
  // The program of procedure Number's pure body (made at its first use),
  // the host asked in full once in the run; nil where there is none or
  // the host refuses.
  const struct TPureProgram* PureProgram(uint16_t Number);
  // Program's run over Frame, whose parameters hold the arguments: its
  // value in Result; false where the general way must run the call.
  bool RunPureFrame(const struct TPureProgram& Program, union TPureValue* Frame, union TPureValue& Result);
  std::unique_ptr<struct TPureProgram> MakePureProgram(const TDecodedProcedure& Body, uint16_t Number,
                                                       bool ResultReal) const;
  // The guard's quick re-check while the host has not run since it was
  // asked in full (see SetNumberBodyWatch).
  bool NumberBodyMayRunStill(int32_t Procedure);
  // CallProcedureWith past its checks of the arguments.
  bool CallProcedureFramed(uint16_t Number, class TKdbEasyProc& Procedure, const TDecodedNumber* Arguments,
                           int32_t Count, TKdbVariant& Result);
  // PrepareRoundStep of a statement whose one call is of a marked body:
  // true where its steps with the body inlined stand for it in the rounds.
  bool PrepareInlinedRoundStep(TDecodedRoundStep& Step);
  int64_t RunBoundRounds(const TDecodedLoopBody& Body, TDecodedBinding& Binding, int32_t BodyPos, int64_t K,
                         int64_t Rounds);
  // Previous: the value the item before Item left, as the reader's
  // scratch value would hold it (a factor that fails leaves it standing);
  // nil at a round's first item.
  // PreviousText: instead of Previous, the text the item before left.
  void RunDecodedItems(const TDecodedLoopBody& Body, const TDecodedItem* Item, const TDecodedItem* End,
                       const TDecodedNumber* Previous, const TKdbVariant* PreviousText);
  // Text: the target's value after an append, else nil.
  bool RunBoundItem(const TDecodedLoopBody& Body, const TDecodedBinding& Binding, const TDecodedItem& Item,
                    TDecodedNumber& Value, const TKdbVariant*& Text);
  bool RunBoundAppend(const TDecodedLoopBody& Body, const TDecodedBinding& Binding, const TDecodedItem& Item);
  // The fused steps of Kind on their one type first (every operand an
  // Integer, or a Real), else the steps by RunSteps.
  bool RunItemSteps(TDecodedStepsKind Kind, const TDecodedBinding& Binding, const TFusedStep* Fused,
                    const TFusedStep* FusedEnd, const TDecodedStep* Step, const TDecodedStep* End,
                    TDecodedNumber& Value);
  bool RunSteps(const TDecodedBinding& Binding, const TDecodedStep* Step, const TDecodedStep* End,
                TDecodedNumber& Value);
  // The steps on Stack, whose top entry is Top; false where the reader
  // must decide.
  bool RunStepsOn(const TDecodedBinding& Binding, const TDecodedStep* Step, const TDecodedStep* End,
                  TDecodedNumber* Stack, int32_t& Top);
  enum class TCallItemOutcome : uint8_t { NotRun, Number, Done };
  TCallItemOutcome RunBoundCallItem(const TDecodedLoopBody& Body, const TDecodedBinding& Binding,
                                    const TDecodedItem& Item, TDecodedNumber& Value);
  bool StoreCallItemNumber(const TDecodedItem& Item, const TDecodedBinding& Binding, const TDecodedNumber& Number);
  // After an item that left the reader short of its end (ContinueItem).
  void ContinueItem(TKdbVariant& Item);
  // Each variable found by its number.
  bool EvaluateDecoded(const TDecodedLoopBody& Body, int32_t Node, TDecodedNumber& Value);
  bool DecodedElementTarget(const TDecodedLoopBody& Body, const TDecodedItem& Item, TKdbArrayVariable*& Array,
                            int32_t& Index, TDecodedNumber& Value);
  bool AtEnd() const { return FPos < 1 || FPos > static_cast<int32_t>(FCode->size()); }
  bool CodeFailed(int32_t Result);
  // ExpectChar's failure: error 56 with C as the detail; false.
  bool FailExpected(uint8_t C);
  void ReadExpressionTail(TKdbVariant& Result);
  void ReadRoundingSuffix(TKdbVariant& Result);
  void ReadOpcode(uint8_t Opcode, TKdbVariant& Result);
  void ReadLiteral(uint8_t Opcode, TKdbVariant& Result);
  void Negate(TKdbVariant& Result);
  void ReadSubstring(TKdbVariant& Result);
  void ReadVariable(TKdbVariant& Result);
  void ReadArrayElement(TKdbVariant& Result);
  void ReadLoop(TKdbVariant& Result);
  void ReadField(TKdbVariant& Result);
  void ReadFieldPath(TKdbVariant& Result);
  void ReadLoopBody();
  // The items from the position on, with Item holding what the item before
  // left.
  void ReadLoopBody(TKdbVariant& Item);
  void ReportAssignmentError();
  // Member calls, procedure calls and late-bound members (182 to 184, 223,
  // 231, 232).
  void ReadCallItem(uint8_t Opcode, TKdbVariant& Result);
  bool GetCallAttributes(uint8_t Opcode, uint16_t Number, const TKdbVariant& Value, TMemberAttributes& Attributes);
  void CallMemberItem(uint8_t Opcode, TKdbVariant& Result);
  void PushArgument(const TEasyMemberParam& Parameter, bool Present, TUserStackBuilder& Builder);
  void PushArrayArgument(const TEasyMemberParam& Parameter, TUserStackBuilder& Builder);
  void CopyBackArguments(const TEasyMemberSignature& Signature, TUserStackBuilder& Builder);
  void StoreArray(uint32_t Variable, size_t Count, const std::function<void(size_t, TKdbVariant&)>& Element);
  void CallProcedureItem(TKdbVariant& Result);
  // Runs a procedure whose frame is made and whose arguments are bound;
  // with Fresh, Result is a value as newly made, which needs no clearing.
  // PastGuard: the procedure's guarded body was found not to hold for the
  // arguments (CallPastGuard).
  void RunProcedure(int16_t Self, uint16_t Number, class TKdbEasyProc& Procedure, TKdbVariant& Result,
                    bool Fresh = false, bool PastGuard = false);
  // Calls procedure Number with Count numbers as its arguments, as item
  // 223 would with arguments of those values: true when the procedure ran
  // (Result its value, a failure set); false, with nothing changed, where
  // the call is the reader's (no such procedure or hook, parameters that
  // are no plain scalars of the arguments' types, no frame).  Result is a
  // value as newly made.
  bool CallProcedureWith(uint16_t Number, const TDecodedNumber* Arguments, int32_t Count, TKdbVariant& Result);
  // A procedure whose host marked its body as one number expression
  // (TKdbEasyProc::NumberBody), its Count parameters plain scalars of the
  // arguments' types: the body's decoded steps run over the arguments and
  // the program variables.  True with Result its value; false, with
  // nothing changed, where the frame and the host must run it (a body the
  // decoded form does not cover, another local read, a step left to the
  // reader, no room for the frame the call makes, a low stack).
  bool RunNumberBody(const class TKdbEasyProc& Procedure, const TDecodedNumber* Arguments, int32_t Count,
                     TKdbVariant& Result);
  // RunNumberBody's run of the body's decoded Form, once the room for the
  // call is known: the call's number in Value, as a value of its type.
  // Kept: the statement whose call this is, which keeps Form's binding.
  bool RunNumberBodyForm(const TDecodedLoopBody& Form, const TDecodedNumber* Arguments, int32_t Count,
                         TDecodedNumber& Value, struct TDecodedStatement* Kept = nullptr);
  // Procedure Number, whose host marked a guarded body (TKdbEasyProc::
  // GuardedBody), under RunNumberBody's terms: true with Result the
  // guarded expression's value where the guard holds for the arguments and
  // the number body guard lets it run; false, with nothing changed, where
  // the frame and the host must run it.
  // GuardFalse: set where the guard was compared and does not hold.
  bool RunGuardedBody(uint16_t Number, const class TKdbEasyProc& Procedure, const TDecodedNumber* Arguments,
                      int32_t Count, TKdbVariant& Result, bool& GuardFalse);
  // Item 184: a member of the automation object in Result bound late by
  // its name, with its arguments and a ":=" value (KdbCoreSolverOle.cpp).
  void CallLateMember(TKdbVariant& Result);
  int16_t AssignmentTable(const TKdbCode& Code, int32_t& Start, int32_t& End);
  // The accessor of a list's table; nil with Error 58 when there is none.
  TKdbAccessor* ListAccessor(const TKdbCode& Code, int16_t& Table, int32_t& Error);
  void RunAssignmentItems(int16_t Table, int32_t End, bool Insert, bool CheckOnly);
  bool ReadAssignmentTarget(int16_t Table, bool CheckOnly, int16_t& TargetTable, int16_t& Column,
                            int32_t& LinkedRecord);
  bool CheckAssignmentItem(TKdbRelation& Relation, TKdbAccessor& Accessor, int16_t Column, const TKdbVariant& Value,
                           bool Insert, bool Linked, bool CheckOnly);
  bool BindProcedureArguments(class TKdbEasyProc& Procedure);
  // A by-value argument of Type (Integer or Real) that is a plain scalar
  // or an Integer literal, or two of them joined by + or -, read from its
  // bytes into Value as the reader would read it, up to the ',' or ')'
  // behind it; false, with nothing read, for any other argument or where
  // the reader would fail or convert (overflow, another type, too deep).
  bool ReadPlainNumberArgument(int32_t Type, TDecodedNumber& Value);
  // Such a number stored into the parameter VariableNo as StoreResult
  // stores it; a plain scalar of its type holding a plain value takes it
  // in place, without a value in between.
  void StorePlainArgument(int32_t VariableNo, const TDecodedNumber& Value);
  // One operand of such an argument at Pos, moved past it.
  bool PlainNumberOperand(int32_t& Pos, TDecodedNumber& Value) const;
  void ReportEvaluationError(int32_t Start);
  void InitFactorResult(TKdbVariant& Result);
  // The Exception object behind "Error"; nil when there is none.
  class TErrorEasyObject* ErrorObject();
  // Fehler and the Error object; Text is a detail of the message of Code,
  // or with IsMessage the message itself.  Code 9999 takes the services'
  // error and its argument.
  void ReportTo(int32_t Code, const std::u16string& Text, bool IsMessage);
  // The session's context, noted while an evaluation runs.
  TKdbDbContext* FindSessionContext();

  TKdbServices& FServices;
  TKdbVariables& FVariables;
  TKdbDbContext* FContext = nullptr;
  // The session's context as an evaluation found it first: the session
  // owns this solver and stays while one of its evaluations runs, so the
  // look-up in the session list (under its lock) is made once per
  // outermost evaluation.  FEvaluations counts the evaluations running.
  TKdbDbContext* FSessionContext = nullptr;
  bool FSessionContextFound = false;
  int32_t FEvaluations = 0;
  int32_t FErrorCode = 0;
  uint8_t FMode = 0;
  uint16_t FLevel = 0;
  int16_t FSelf = 0;
  const TKdbCode* FCode;
  int32_t FPos = 1;
  uint8_t FRangeQuality = 0;
  uint16_t FConditionLevel = 0;
  bool FCallPastGuard = false;  // CallPastGuard, for the hook being called
  TKdbCodeErrorReport FCodeErrorReport;
  TKdbPrintHook FPrintHook;
  TKdbProcedureHook FProcedureHook;
  TKdbNumberBodyGuard FNumberBodyGuard = nullptr;
  void* FNumberBodyHost = nullptr;
  const TKdbLocalSession* FNumberBodyWatch = nullptr;
  bool NumberBodyMayRun(int32_t Procedure, bool Again) {
    return FNumberBodyGuard == nullptr || FNumberBodyGuard(FNumberBodyHost, Procedure, Again);
  }
  // While RunDecodedRounds runs: the procedure whose marked body the guard
  // let run in these rounds (0 none yet), asked again only for a cancel or
  // a break, and run without probing the stack again, as the rounds stay
  // at one depth.  -1 outside the rounds.
  int32_t FRoundsGuarded = -1;
  // Set when an item's value failed in Evaluate, which reported it.
  bool FItemReported = false;
  // The element a decoded loop body read last (kept for its buffer).
  TKdbVariant FDecodedElement;
  // The decoded whole codes (made at the first use).
  std::unique_ptr<TDecodedCodeCache> FDecodedCodes;
  // RunNumberBody's slots and the parameters' values it binds them to.
  std::unique_ptr<TDecodedBinding> FNumberBodyBinding;
  std::unique_ptr<std::unordered_map<uint64_t, TGuardedBodyForms>> FGuardedBodies;
  // The forms found last, and their body's stamp.
  TGuardedBodyForms* FGuardedLast = nullptr;
  uint64_t FGuardedLastStamp = 0;
  std::vector<TKdbVariant> FNumberBodyArguments;
  // The levels of the current evaluation's descent (TNestingLevel).
  int32_t FNesting = 0;
  // A run of pure calls: its depth, the locals its frames would declare
  // and the room for them, the procedures the host was asked for in full,
  // whether a comparison ran.  FPureOff: the general way runs a call whose
  // pure run failed, and the calls inside it are not run pure again.
  static constexpr int32_t MaxPureDepth = 200;
  int32_t FPureDepth = 0;
  int32_t FPureVariables = 0;
  int32_t FPureRoom = 0;
  struct TPureEntry {
    uint64_t Stamp = 0;
    std::shared_ptr<const TDecodedProcedure> Body;
    std::shared_ptr<const struct TPureProgram> Program;  // made from Body at its first call
    bool Made = false;
  };
  // The registers of the frames of a run of pure calls, each frame
  // beginning inside its caller's (made at the first run).
  std::unique_ptr<union TPureValue[]> FPureRegisters;
  std::vector<TPureEntry> FPureBodies;  // by procedure number
  std::array<uint16_t, 8> FPureChecked{};
  int32_t FPureCheckedCount = 0;
  bool FPureCompared = false;
  int32_t FPureOff = 0;
  TKdbCoreRoutineApi FRoutineApi{*this};
};
