// The routine API: all that a built-in routine sees of the evaluator.  A
// routine reads its arguments through typed readers, leaves its value in
// the result it is handed, reports a failure, and reaches the session
// (accessors, context, variables, services, the host's hooks) through the
// members below.
//
// This header is the solver's public face for the routines.  The solver
// implements it, so it lives in language/solver/, but it includes only the
// code, values, foundation and engine forward declarations, never
// KdbCoreSolver.h.  The routine files (language/routines/) include it and
// never KdbCoreSolver.h, KdbSolver.h or the coder: they see an API, not the
// interpreter, as Lua's libraries see lua.h and lauxlib.h and not the VM.
//
// Argument lists.  A list is "(" its arguments separated by "," ")".  A
// regular list is read whole in one call, ReadArgs({TableArg(t),
// IntArg(n), TextArg(s, u"")}); a routine whose list depends on what it
// finds reads it in pieces with ReadArgList, Accept and Expect.  Every
// reader moves past what it read; a failure sets the error and answers
// false, and the routine then returns at once.
//
// Registering: a routine file lists its routines in a table of
// TKdbRoutineEntry rows (a named code of RoutineCodes.h and the body) and
// hands it to RegisterBuiltinRoutines at start-up (BuiltinRoutines.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbError.h"
#include "foundation/KdbVariant.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/KdbHostHooks.h"
#include "language/values/KdbRoutineError.h"

class IKdbSolverServices;
class TKdbAccessor;
class TKdbDbContext;
class TKdbLocalSession;
class TKdbServices;
class TKdbVariables;

// One argument of a list, made by the ...Arg functions below: what to read
// and the variable that takes it.
struct TKdbArg {
  enum class TKind : uint8_t { Int, Real, Text, TextView, Char, Date, Time, Stamp, Table, Value, Array, ArrayOrValue };
  TKind Kind;
  bool Optional = false;
  union {
    int64_t* Int;
    double* Real;
    std::u16string* Text;
    std::u16string_view* View;
    char16_t* Char;
    TKdbTicks* Ticks;
    TKdbTimeStamp* Stamp;
    int16_t* Table;
    TKdbVariant* Value;
    int32_t* VariableNo;
  } Target;
  int64_t IntDefault = 0;  // also a Char's default
  double RealDefault = 0;
  std::u16string_view TextDefault = {};
  int32_t Type = 0;  // a Value's type
  std::u16string* Buffer = nullptr;  // a TextView's own copy
};

// A required Integer.
inline TKdbArg IntArg(int64_t& Value) { return {TKdbArg::TKind::Int, false, {.Int = &Value}}; }
// An Integer that may be left out: Default when no "," follows.
inline TKdbArg IntArg(int64_t& Value, int64_t Default) {
  return {TKdbArg::TKind::Int, true, {.Int = &Value}, Default};
}
// A required Real.
inline TKdbArg RealArg(double& Value) { return {TKdbArg::TKind::Real, false, {.Real = &Value}}; }
// A Real that may be left out where the list closes: Default then.
inline TKdbArg RealArg(double& Value, double Default) {
  return {TKdbArg::TKind::Real, true, {.Real = &Value}, 0, Default};
}
// A required String.
inline TKdbArg TextArg(std::u16string& Value) { return {TKdbArg::TKind::Text, false, {.Text = &Value}}; }
// A String that may be left out where the list closes: Default then.
inline TKdbArg TextArg(std::u16string& Value, std::u16string_view Default) {
  return {TKdbArg::TKind::Text, true, {.Text = &Value}, 0, 0, Default};
}
// A String that the routine only reads, seen in place: a String variable
// given alone is not copied, any other value is read into Buffer.  The
// view holds while the routine runs, until it reads or evaluates anything
// more; a variable that a later argument of the same list could change is
// copied into Buffer before that argument is read.
inline TKdbArg TextViewArg(std::u16string_view& View, std::u16string& Buffer) {
  return {TKdbArg::TKind::TextView, false, {.View = &View}, 0, 0, {}, 0, &Buffer};
}
// The same, left out where the list closes: Default then.
inline TKdbArg TextViewArg(std::u16string_view& View, std::u16string& Buffer, std::u16string_view Default) {
  return {TKdbArg::TKind::TextView, true, {.View = &View}, 0, 0, Default, 0, &Buffer};
}
// The first character of a String (0 for an empty one) that may be left
// out where the list closes: Default then.
inline TKdbArg CharArg(char16_t& Value, char16_t Default) {
  return {TKdbArg::TKind::Char, true, {.Char = &Value}, Default};
}
// A required Date as a day number; days before 1 January of year 1 too.
inline TKdbArg DateArg(int64_t& DayNo) { return {TKdbArg::TKind::Date, false, {.Int = &DayNo}}; }
// A required Time.
inline TKdbArg TimeArg(TKdbTicks& Value) { return {TKdbArg::TKind::Time, false, {.Ticks = &Value}}; }
// A required DateTime; days before 1 January of year 1 too.
inline TKdbArg StampArg(TKdbTimeStamp& Value) { return {TKdbArg::TKind::Stamp, false, {.Stamp = &Value}}; }
// A required table number; while executing, one outside 1 to 254 gives
// error 58 ("#n").
inline TKdbArg TableArg(int16_t& Value) { return {TKdbArg::TKind::Table, false, {.Table = &Value}}; }
// A required value converted to Type (KdbVtDefinition takes any value);
// a type that does not fit gives error 44.
inline TKdbArg ValueArg(TKdbVariant& Value, int32_t Type) {
  return {TKdbArg::TKind::Value, false, {.Value = &Value}, 0, 0, {}, Type};
}
// A required array variable: its resolved number; anything else gives
// error 51.
inline TKdbArg ArrayArg(int32_t& VariableNo) { return {TKdbArg::TKind::Array, false, {.VariableNo = &VariableNo}}; }
// An array variable, or any other argument, which is read past as a value:
// VariableNo is then 0.
inline TKdbArg ArrayOrValueArg(int32_t& VariableNo) {
  return {TKdbArg::TKind::ArrayOrValue, false, {.VariableNo = &VariableNo}};
}

// The punctuation of an argument list.
enum class TKdbPunct : uint8_t { Open, Comma, Close };
// Where ReadArgList begins: with the "(" of a new list, with the "," of a
// list under way, or here, its separator read already.
enum class TKdbArgStart : uint8_t { Open, Comma, Here };
// What the argument at the position is, for routines that read several
// forms.
enum class TKdbArgForm : uint8_t {
  LinkChain,  // a field reached over links
  Variable,   // a program variable or array
  FieldList,  // the column list Fields(...)
  Other
};

// A field argument: a field reference or a link chain.  A link chain
// positions the default accessor of its last table on the linked record;
// that accessor's position is given back when the argument goes.
struct TKdbFieldArg {
  int16_t Table = 0;
  int16_t Column = 0;
  int32_t Type = -1;  // the column type; -1 for no column
  TKdbAccessor* Linked = nullptr;
  bool NoLinkedRecord = false;

  TKdbFieldArg() = default;
  TKdbFieldArg(int16_t ATable, int16_t AColumn, int32_t AType) : Table(ATable), Column(AColumn), Type(AType) {}
  TKdbFieldArg(const TKdbFieldArg&) = delete;
  TKdbFieldArg& operator=(const TKdbFieldArg&) = delete;
  ~TKdbFieldArg();
};

// A routine's value: a non-null Integer, Real or String.
inline void SetIntResult(TKdbVariant& Result, int64_t Value) { KdbVarSetInt(Result, false, Value); }
inline void SetRealResult(TKdbVariant& Result, double Value) { KdbVarSetReal(Result, false, Value); }
inline void SetTextResult(TKdbVariant& Result, std::u16string Value) {
  KdbVarSetString(Result, std::move(Value), false);
}
// Result made an empty non-null String whose text the routine then writes;
// a String result keeps the room its text had.
inline std::u16string& TextResultBuffer(TKdbVariant& Result) {
  if (Result.VType != KdbVtString) KdbVarSetString(Result, {}, false);
  Result.Text.clear();
  return Result.Text;
}

class TKdbRoutineApi {
public:
  // --- Argument lists ---------------------------------------------------------------
  // Reads Args in order, each after its "," (the first after "(", after ","
  // or at once, as Start says), then with Close the closing ")".  False
  // with the error of the first that failed; the rest is left unread.
  virtual bool ReadArgList(TKdbArgStart Start, std::initializer_list<TKdbArg> Args, bool Close) = 0;
  // "(" Args ")": a whole list.
  bool ReadArgs(std::initializer_list<TKdbArg> Args) { return ReadArgList(TKdbArgStart::Open, Args, true); }
  // "(" Args: the first arguments of a list that goes on.
  bool ReadFirstArgs(std::initializer_list<TKdbArg> Args) { return ReadArgList(TKdbArgStart::Open, Args, false); }
  // "," Args ")": the rest of a list.
  bool ReadMoreArgs(std::initializer_list<TKdbArg> Args) { return ReadArgList(TKdbArgStart::Comma, Args, true); }
  // True and past it when Punct is next; false, with nothing read and no
  // error, otherwise.
  virtual bool Accept(TKdbPunct Punct) = 0;
  // Accept, else false with error 177 (too few arguments) for "(" and ","
  // and 56 (")" expected) for ")"; ")" fails at once while an error is set.
  virtual bool Expect(TKdbPunct Punct) = 0;
  // The list of a routine without parameters: "()" or nothing.
  bool ReadNoArgs() { return !Accept(TKdbPunct::Open) || Expect(TKdbPunct::Close); }
  // The form of the argument at the position; nothing is read.
  virtual TKdbArgForm PeekArgForm() = 0;
  // When the argument at the position is a field reference to a column of
  // a table of the session: the column type, with Table and Column; else
  // -1.  Nothing is read.
  virtual int32_t PeekField(int16_t& Table, int16_t& Column) = 0;
  // Reads a link chain or a field reference into Field; for anything else
  // Field.Type stays -1 and nothing is read.  False with the error when a
  // chain fails (58 when no accessor holds its last table).
  virtual bool ReadFieldArg(TKdbFieldArg& Field) = 0;
  // When an array variable is given whole at the position (no index after
  // it): true, its number, and the position past it; else false with
  // nothing read.
  virtual bool AcceptWholeArray(int32_t& VariableNo) = 0;
  // When a plain variable alone is the last argument of the list at the
  // position (")" follows it): its value, seen in place, and the position
  // past the ")"; else nil with nothing read.  The value holds while the
  // routine runs, until it reads or evaluates anything more.
  virtual const TKdbVariant* AcceptLastVariable() = 0;

  // --- The pass and the result ------------------------------------------------------
  // The execution pass (mode 3) with the run flag: routines act only then.
  virtual bool IsExecuting() = 0;
  // The execution pass with or without the run flag.
  virtual bool IsExecutionPass() = 0;
  // A condition being validated: nothing may change.
  virtual bool IsValidating() = 0;
  // The session's strict typing.
  virtual bool StrictTyping() = 0;
  // The expression's value changes under the program: never a constant
  // (in a checking pass without an error, the error code becomes -1).
  virtual void MarkVolatile() = 0;
  // The expression depends on the table at Level of the context's order.
  virtual void EnterLevel(uint16_t Level) = 0;
  // For a routine that acts on files, records or marks: Result takes
  // Placeholder, the expression is volatile, and true when executing.
  bool ActVolatile(TKdbVariant& Result, int64_t Placeholder) {
    SetIntResult(Result, Placeholder);
    MarkVolatile();
    return IsExecuting();
  }
  // Sets error Code (an engine message number) with Detail; false, so that
  // readers can "return Fail(...)".
  virtual bool Fail(int32_t Code, std::u16string Detail) = 0;
  // The failure of an engine call that stored its error in the session's
  // services; false.
  virtual bool FailStoredByEngine() = 0;
  // The detail of a status a routine returns as its value, no error set.
  virtual void SetErrorDetail(std::u16string Detail) = 0;
  // A plain routine's failure becomes the error; true when there was none.
  bool TakeRoutineError(const TKdbRoutineError& Error) { return Error.Code == 0 || Fail(Error.Code, Error.Detail); }
  // A negative engine result becomes the error; true for any other.
  bool TakeEngineResult(TKdbResult Result) { return Result >= 0 || Fail(int32_t(-Result), u""); }
  // "#n", the detail of a number.
  static std::u16string NumberDetail(int64_t N);
  // Compiles Text as an expression for the context's current table and
  // evaluates it in this pass into Value.  False with the error and the
  // coder's text as its detail when either fails; 187 without a session
  // or a core coder.
  virtual bool EvaluateText(const std::u16string& Text, TKdbVariant& Value) = 0;

  // --- The session --------------------------------------------------------------------
  // The accessor of a table number in the current context, else the
  // session's default one; nil when there is none.
  virtual TKdbAccessor* GetAccessor(int16_t Table) = 0;
  // The current context, else the session's own; nil without one.
  virtual TKdbDbContext* GetContext() = 0;
  // The local session; nil without one.
  virtual TKdbLocalSession* LocalSession() = 0;
  // The session's services (its settings, identity and stored errors).
  virtual TKdbServices& Services() = 0;
  // The session's program variables and arrays.
  virtual TKdbVariables& Variables() = 0;
  // The solver's seam for the plain routines that take it (Str, RealVal),
  // type checks and conversions, and new objects.
  virtual IKdbSolverServices& SolverServices() = 0;
  // What the routines reach outside the engine through; the host fills it.
  virtual TKdbHostHooks& HostHooks() = 0;
  // The text Note keeps for the session.
  virtual std::u16string& NoteText() = 0;

protected:
  ~TKdbRoutineApi() = default;
};
