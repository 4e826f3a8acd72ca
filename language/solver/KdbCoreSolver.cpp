// The core solver's entry points, its code and argument readers and its
// view of the database context.  The descent itself is in
// KdbCoreSolverFactor.cpp, results and errors in KdbCoreSolverResults.cpp.
#include "language/solver/KdbCoreSolver.h"

#include <new>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/DecodedLoopBody.h"
#include "platform/os/KdbStackProbe.h"
#include "language/values/KdbVars.h"
#include "language/values/ValueCompare.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// FCode starts here instead of at null, because AtEnd and Code() dereference it unchecked. With no
// evaluation begun, AtEnd finds size 0 and answers true, so PeekChar and MatchOperator refuse
// without touching a byte.
const TKdbCode EmptyCode;

// The state Evaluate saves and puts back, so that nested evaluations leave
// the outer one as it was.
struct TSavedEvaluation {
  // EvaluateByReader fills this struct by position in a braced list, so the order of the fields
  // must match that list.
  uint8_t Mode;
  int32_t Pos;
  int32_t ErrorCode;
  const TKdbCode* Code;
  uint16_t Level;
  int16_t Self;
  int32_t Nesting;
};

}  // namespace

TKdbCoreSolver::TKdbCoreSolver(TKdbServices& Services, TKdbVariables& Variables)
    : TKdbSolver(static_cast<uint16_t>(Services.SessionNo())),
      FServices(Services),
      FVariables(Variables),
      FCode(&EmptyCode) {
  // Done in the body, when the members that the coder may call back into are already made.
  AttachToCoder();
}

TKdbCoreSolver::~TKdbCoreSolver() { DetachFromCoder(); }

TKdbLocalSession* TKdbCoreSolver::LocalSession() const { return GetLocalSession(Session); }

// ---------------------------------------------------------------------------
// Entry points

uint16_t TKdbCoreSolver::Evaluate(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode,
                                  TKdbVariant& Result, uint16_t& Level) {
  // The decoded form stands for a whole code in the execution pass, hence the tests for position
  // 1, mode 3 and the run flag. When it declines, nothing has changed and the reader starts
  // afresh.
  if (Position == 1 && Mode == KdbModeExecute && RunFlag && DecodedLoops && EvaluateDecodedCode(Code, Result)) {
    // One past the last byte, where the reader would end: a code of 5 bytes leaves Position at 6.
    Position = static_cast<int32_t>(Code.size()) + 1;
    Level = 0;
    return 0;
  }
  return EvaluateByReader(Self, Code, Position, Mode, Result, Level);
}

// Apart from Evaluate, so that a code served by its decoded form does not
// pay for what the reader's run sets up.
uint16_t TKdbCoreSolver::EvaluateByReader(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode,
                                          TKdbVariant& Result, uint16_t& Level, const TDecodedLoopBody* Tree) {
  const TSavedEvaluation saved{FMode, FPos, FErrorCode, FCode, FLevel, FSelf, FNesting};
  // Only the outermost evaluation, which finds the count at 0, forgets the noted session context.
  // Nested ones go on using what it found.
  if (FEvaluations++ == 0) FSessionContextFound = false;
  struct TLeave {
    int32_t& Evaluations;
    // As a destructor this also counts down when an exception of a type not caught below passes
    // through. A count left too high would keep a stale session context in use.
    ~TLeave() { --Evaluations; }
  } leave{FEvaluations};
  FMode = Mode;
  // A nested evaluation counts its levels from 0 again, so its depth limit does not depend on how
  // deep the outer code stands.
  FNesting = 0;
  FSelf = Self;
  FPos = Position;
  FCode = &Code;
  FErrorCode = 0;
  FLevel = 0;
  try {
    if (Tree != nullptr)
      ReadDecodedTree(*Tree, Result);
    else
      ReadExpression(Result);
  } catch (const EKdbEngine& E) {
    // The evaluator treats only positive codes as errors, so an exception carrying 0 or a negative
    // code is given KdbErrorException. Otherwise the failure would pass for success or for a
    // volatile value.
    Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, E.Description);
  } catch (const std::bad_alloc&) {
    // Must stand before the handler of std::exception, its base class, which would otherwise take
    // it and lose the memory error's own code.
    Fail(KdbErrorNoMemory, u"");
  } catch (const Exception& E) {
    Fail(KdbErrorException, E.Message());
  } catch (const std::exception& E) {
    Fail(KdbErrorException, AnsiToWide(E.what()));
  }
  // Reported before the state is put back, since the report reads FErrorCode, FCode, FPos and
  // FSelf of this evaluation. The volatile mark -1 is not positive and goes unreported.
  if (FErrorCode > 0) ReportEvaluationError(Position);
  Position = FPos;
  Level = FLevel;
  // Taken out first, because the restoring below overwrites FErrorCode with the outer evaluation's
  // code.
  const int32_t error = FErrorCode;
  FMode = saved.Mode;
  FPos = saved.Pos;
  FErrorCode = saved.ErrorCode;
  FCode = saved.Code;
  FLevel = saved.Level;
  FSelf = saved.Self;
  FNesting = saved.Nesting;
  // The cast turns the volatile mark -1 into 65535, which is KdbEvaluateVolatile.
  return static_cast<uint16_t>(error);
}

void TKdbCoreSolver::ReportEvaluationError(int32_t Start) {
  // An invalid or absent self object is reported as class 0 instead of being asked for its class.
  const uint16_t classId = IsValidObject(FSelf) ? GetObjectClassId(FSelf) : 0;
  if (FCodeErrorReport) {
    FCodeErrorReport(FErrorCode, ErrorText, *FCode, Start, FPos, 1, classId);
    return;
  }
  FServices.SetError(FErrorCode, WideToAnsi(ErrorText));
}

TKdbResult TKdbCoreSolver::EvaluateGuarded(const TKdbCode& Code, uint8_t Mode, TKdbVariant& Result,
                                           uint16_t& Level) {
  // Left before Evaluate runs, so Result and Level keep what the caller put there.
  if (KdbStackIsLow()) return -KdbErrorNoMemory;
  int32_t position = 1;
  const uint16_t error = Evaluate(0, Code, position, Mode, Result, Level);
  // A value known only when executing is no failure: its level says so.
  return error == KdbEvaluateVolatile ? 0 : -static_cast<int32_t>(error);
}

uint16_t TKdbCoreSolver::EvaluateIn(int16_t Self, const TKdbCode& Code, int32_t& Position, uint8_t Mode,
                                    TKdbDbContext* Context, TKdbVariant& Result, uint16_t& Level, bool ByReader,
                                    const TDecodedLoopBody* Tree) {
  KdbVarClear(Result);
  // A null Context is allowed: GetContext then falls back to the session's own. The previous
  // context is put back by a plain statement, which relies on the evaluation returning its errors
  // as codes.
  TKdbDbContext* previous = SwapContext(Context);
  const uint16_t error = ByReader || Tree != nullptr ? EvaluateByReader(Self, Code, Position, Mode, Result, Level, Tree)
                                                     : Evaluate(Self, Code, Position, Mode, Result, Level);
  SwapContext(previous);
  return error;
}

int32_t TKdbCoreSolver::EvaluateCode(uint16_t& Level, const TKdbCode& Code, TKdbVariant& Result) {
  int32_t position = 1;
  // Narrowing to 16 signed bits brings 65535 back to -1, while a message number such as 56 stays
  // 56.
  return static_cast<int16_t>(Evaluate(0, Code, position, KdbModeExecute, Result, Level));
}

TKdbResult TKdbCoreSolver::Execute(uint16_t& Level, const TKdbCode& Code) {
  TKdbVariant scratch;
  int32_t position = 1;
  // A statement runs in the execution pass: a checking pass stores nothing.
  const int32_t error = static_cast<int16_t>(Evaluate(0, Code, position, KdbModeExecute, scratch, Level));
  // Both 0 and the volatile mark count as success; an error 56 comes back as -56.
  return error <= 0 ? 0 : -error;
}

int32_t TKdbCoreSolver::EvaluateOnRecord(int16_t TableNo, const uint8_t* Record, TKdbVariant& Result,
                                         const TKdbCode& Code, uint16_t& Level) {
  TKdbAccessor* accessor = GetAccessor(TableNo);
  if (accessor == nullptr || Record == nullptr) {
    Fail(KdbErrorInvalidTable, NumberDetail(TableNo));
    return KdbErrorInvalidTable;
  }
  // The length comes from the accessor, not the caller: Record must point to at least that many
  // readable bytes.
  const size_t size = accessor->GetRecordBuffer().size();
  // The caller's record goes into a copy, so that nothing the evaluation
  // does can reach the caller's bytes, and the accessor's own buffer is put
  // back on every path.
  std::vector<uint8_t> copy(Record, Record + size);
  TKdbBytes own = accessor->SwapRecordBuffer(TKdbBytes(copy.data(), copy.size()));
  // Declared after copy and so destroyed before it: the accessor has its own buffer back by the
  // time the copy's bytes are freed.
  struct TRestore {
    TKdbAccessor* Accessor;
    TKdbBytes Own;
    ~TRestore() { Accessor->SetRecordBuffer(Own); }
  } restore{accessor, own};
  return EvaluateCode(Level, Code, Result);
}

// ---------------------------------------------------------------------------
// Parts built on the evaluator

void TKdbCoreSolver::EvaluateBuiltin(uint8_t Opcode, TKdbVariant& Result) {
  // An opcode that no routine group takes fails with its number as the detail, "#213" for 213. The
  // position then moves past the end, so that no reader takes the operands of the unknown item for
  // code.
  if (DispatchRoutineGroup(Opcode, Result)) return;
  Fail(KdbErrorNotSupported, NumberDetail(Opcode));
  FPos = static_cast<int32_t>(FCode->size()) + 1;
}

// ---------------------------------------------------------------------------
// Context

TKdbDbContext* TKdbCoreSolver::FindSessionContext() {
  TKdbLocalSession* session = LocalSession();
  TKdbDbContext* context = session ? &session->Context() : nullptr;
  // Noted only while an evaluation runs, since the session could go between evaluations. A null
  // answer is noted as well, so a missing session is not searched for at every call.
  if (FEvaluations > 0) {
    FSessionContext = context;
    FSessionContextFound = true;
  }
  return context;
}

TKdbDbContext* TKdbCoreSolver::SwapContext(TKdbDbContext* Context) {
  TKdbDbContext* previous = FContext;
  FContext = Context;
  return previous;
}

// The current context's accessor wins over the session's, which serves only tables the context has
// none for. Numbers outside 1 to 254 give null without a look-up.
TKdbAccessor* TKdbCoreSolver::GetAccessor(int16_t TableNo) {
  if (TableNo < 1 || TableNo > 254) return nullptr;
  if (TKdbDbContext* context = GetContext())
    if (TKdbAccessor* accessor = context->GetAccessor(TableNo)) return accessor;
  TKdbLocalSession* session = LocalSession();
  return session ? session->GetAccessor(TableNo) : nullptr;
}

int32_t TKdbCoreSolver::ContextTableNo(int32_t TableNo) {
  TKdbDbContext* context = GetContext();
  // Without a context the answer is 1, as if the table stood first.
  return context ? IndexOfContextTable(*context, TableNo) + 1 : 1;
}

void TKdbCoreSolver::MarkVolatile() {
  // Leaves an error already set alone. It looks at the mode only, unlike IsExecuting, so a mode 3
  // pass with the run flag off gets no mark.
  if (FMode != KdbModeExecute && FErrorCode == 0) FErrorCode = KdbErrorCodeVolatile;
}

// The latest failure wins: code and detail replace whatever was set before.
bool TKdbCoreSolver::Fail(int32_t Code, std::u16string Detail) {
  FErrorCode = Code;
  ErrorText = std::move(Detail);
  return false;
}

std::u16string TKdbCoreSolver::NumberDetail(int64_t N) { return TKdbRoutineApi::NumberDetail(N); }

// Leaves ErrorText untouched, so a detail stored there earlier goes out with the new code.
bool TKdbCoreSolver::Fail(int32_t Code) {
  FErrorCode = Code;
  return false;
}

int16_t TKdbCoreSolver::CompareVariants(const TKdbVariant& Left, const TKdbVariant& Right,
                                        TKdbCollateFlags Flags) {
  return CompareValues(Left, Right, Flags, FServices, ErrorText);
}

// ---------------------------------------------------------------------------
// Code readers

bool TKdbCoreSolver::CodeFailed(int32_t Result) {
  // True means failure, which is why the readers return its negation. The empty detail replaces
  // one left by an earlier error.
  if (Result == 0) return false;
  Fail(Result, u"");
  return true;
}

bool TKdbCoreSolver::ReadInt64(int64_t& Value) { return !CodeFailed(ReadCodeInt64(*FCode, FPos, Value)); }

bool TKdbCoreSolver::ReadWideText(std::u16string& Value) {
  return !CodeFailed(ReadCodeWideString(*FCode, FPos, Value));
}

bool TKdbCoreSolver::FailExpected(uint8_t C) { return Fail(KdbErrorExpected, std::u16string(1, char16_t(C))); }

// Keeps an earlier error from being replaced by the complaint about a missing bracket. The
// volatile mark is not positive, so the bracket is still read.
bool TKdbCoreSolver::ExpectClose() { return FErrorCode > 0 ? false : ExpectChar(ocClose); }

// Differs from ExpectChar in the error: a missing separator means that the list ended too early,
// not that a particular character was expected.
bool TKdbCoreSolver::ExpectArgument(uint8_t C) {
  if (AcceptChar(C)) return true;
  return Fail(KdbErrorTooFewArguments);
}

// ---------------------------------------------------------------------------
// Argument readers

bool TKdbCoreSolver::ReadArgument(int32_t Type, TKdbVariant& Value) {
  // A volatile mark left by the expression does not stop the reader here; the placeholder value is
  // checked and converted like a real one.
  ReadExpression(Value);
  if (FErrorCode > 0) return false;
  if (Type == KdbVtDefinition) return true;
  if (!IsTypeCompatible(Type, Value.VType, StrictTyping))
    return Fail(KdbErrorTypeMismatch, EasyTypeName(Value.VType) + u"->" + EasyTypeName(uint16_t(Type)));
  // A number, text, time or date of the type asked for stays as it is.
  if (Value.VType == Type && Type >= KdbVtInteger && Type <= KdbVtDateTime) return true;
  // Value is source and target at once. The cast returns a negated message number, and Fail wants
  // the positive one.
  const TKdbResult cast = CastValue(Value, Value, StrictTyping, Type);
  if (cast < 0) return Fail(-cast);
  return true;
}

bool TKdbCoreSolver::ReadTypedArg(TKdbVariant& Value, uint8_t Separator, bool Required, int32_t Type) {
  // A missing separator alone counts as omission here, whatever follows, and nothing is consumed.
  // ReadOptional is stricter and wants the list to close. So an optional Integer before a String
  // "x" without a comma is skipped, and the String then fails for want of its separator.
  if (Separator != NoSeparator && !AcceptChar(Separator)) {
    if (Required) return Fail(KdbErrorTooFewArguments);
    KdbVarInitAsType(Value, TKdbValueType(Type));
    return true;
  }
  return ReadArgument(Type, Value);
}

bool TKdbCoreSolver::ReadIntArg(int64_t& Value, uint8_t Separator, int64_t Default, bool Required) {
  if (Separator != NoSeparator && !AcceptChar(Separator)) {
    if (Required) return Fail(KdbErrorTooFewArguments);
    Value = Default;
    return true;
  }
  TKdbVariant value;
  if (!ReadArgument(KdbVtInteger, value)) return false;
  // Value is 0 where the argument did not end up as an Integer.
  Value = value.VType == KdbVtInteger ? value.VInteger : 0;
  return true;
}

namespace {

// The readers whose separator is required unless the argument is optional
// and the list closes there.
template <class TRead>
bool ReadOptional(TKdbCoreSolver& Solver, uint8_t Separator, bool Optional, TRead&& Read, auto&& UseDefault) {
  if (Separator == TKdbCoreSolver::NoSeparator) return Read();
  // The default applies only where ")" comes next; at any other byte, or at the end of the code,
  // the missing separator is an error. The test for Separator matters only when the separator is
  // itself ")". The bracket is not consumed, so the caller can still expect it.
  if (Optional && !Solver.PeekChar(Separator) && Solver.PeekChar(ocClose)) {
    UseDefault();
    return true;
  }
  if (!Solver.ExpectArgument(Separator)) return false;
  return Read();
}

}  // namespace

bool TKdbCoreSolver::ReadRealArg(double& Value, uint8_t Separator, double Default, bool Optional) {
  return ReadOptional(
      *this, Separator, Optional,
      [&] {
        TKdbVariant value;
        if (!ReadArgument(KdbVtReal, value)) return false;
        Value = value.VType == KdbVtReal ? value.VReal : 0.0;
        return true;
      },
      [&] { Value = Default; });
}

bool TKdbCoreSolver::ReadStringArg(std::u16string& Value, uint8_t Separator, std::u16string_view Default,
                                   bool Optional) {
  return ReadOptional(
      *this, Separator, Optional,
      [&] {
        // Tries the plain String variable first; a refusal has read nothing, so the general reader
        // starts at the same position.
        if (ReadTextVariableArg(Value)) return true;
        TKdbVariant value;
        if (!ReadArgument(KdbVtString, value)) return false;
        // The argument's value is our own copy: taken over, not copied again.
        if (value.VType == KdbVtString)
          Value = std::move(value.Text);
        else
          Value.clear();
        return true;
      },
      [&] { Value = Default; });
}

bool TKdbCoreSolver::ReadCharArg(char16_t& Value, uint8_t Separator, char16_t Default, bool Optional) {
  std::u16string text;
  // The default is passed as a view of one character on the parameter, which lives until the call
  // returns. Of a longer text only the first character counts, "abc" giving "a", and an empty text
  // gives 0.
  if (!ReadStringArg(text, Separator, std::u16string_view(&Default, 1), Optional)) return false;
  Value = text.empty() ? 0 : text[0];
  return true;
}

bool TKdbCoreSolver::ReadTimeArg(TKdbTicks& Value, uint8_t Separator, TKdbTicks Default, bool Optional) {
  return ReadOptional(
      *this, Separator, Optional,
      [&] {
        TKdbVariant value;
        if (!ReadArgument(KdbVtTime, value)) return false;
        Value = value.VType == KdbVtTime ? value.VTicks : 0;
        return true;
      },
      [&] { Value = Default; });
}

namespace {
// 1 January of year 1: as a day number and as a packed date.
constexpr int64_t FirstDayNo = 367;
// Must name the same day as FirstDayNo: ReadDateArg compares day numbers, ReadDateTimeArg packed
// dates.
constexpr TKdbDate FirstPackedDate = 545;
}  // namespace

bool TKdbCoreSolver::ReadDateArg(int64_t& Value, uint8_t Separator, int64_t Default, bool AllowEarly,
                                 bool Optional) {
  return ReadOptional(
      *this, Separator, Optional,
      [&] {
        TKdbVariant value;
        if (!ReadArgument(KdbVtDate, value)) return false;
        Value = value.VType == KdbVtDate ? value.VDayNo : 0;
        // Day number 366 fails, and Value is still set to 367, so the caller holds a usable date.
        // A value that is no Date became 0 above and fails here too unless AllowEarly is set. An
        // omitted argument's default is not checked.
        if (!AllowEarly && Value < FirstDayNo) {
          Value = FirstDayNo;
          return Fail(KdbErrorNoDate);
        }
        return true;
      },
      [&] { Value = Default; });
}

bool TKdbCoreSolver::ReadDateTimeArg(TKdbTimeStamp& Value, uint8_t Separator, bool AllowEarly, bool Required) {
  if (Separator != NoSeparator && !AcceptChar(Separator)) {
    if (Required) return Fail(KdbErrorTooFewArguments);
    Value = TKdbTimeStamp{};
    Value.Date = FirstPackedDate;
    return true;
  }
  TKdbVariant value;
  if (!ReadArgument(KdbVtDateTime, value)) return false;
  Value = value.VType == KdbVtDateTime ? value.VTimeStamp : TKdbTimeStamp{};
  // Only a real DateTime value is tested; any other leaves the empty stamp without an error,
  // unlike ReadDateArg.
  if (!AllowEarly && value.VType == KdbVtDateTime && Value.Date < FirstPackedDate) {
    Value.Date = FirstPackedDate;
    return Fail(KdbErrorNoDate);
  }
  return true;
}

bool TKdbCoreSolver::ReadTableArg(int16_t& Value, uint8_t Separator, int16_t Default, bool Required) {
  int64_t number = 0;
  if (!ReadIntArg(number, Separator, Default, Required)) return false;
  // Tested only while executing: a checking pass works with placeholders, and the Integer sample
  // 9999 would be refused as a table number.
  if (IsExecuting() && (number < 1 || number > 254))
    return Fail(KdbErrorInvalidTable, NumberDetail(number));
  Value = static_cast<int16_t>(number);
  return true;
}

bool TKdbCoreSolver::ReadArrayVarArg(uint8_t Separator, int32_t& VariableNo) {
  VariableNo = 0;
  if (Separator != NoSeparator && !ExpectArgument(Separator)) return false;
  // Kept so that an argument that turns out not to be a whole array can be read again from its
  // first byte.
  const int32_t start = FPos;
  uint16_t number = 0;
  if (AcceptChar(ocArray)) {
    uint8_t dimensions = 0;
    if (!ReadWord(number) || !ReadByte(dimensions)) return false;
    // An opening index bracket means a single element, not the array itself, so the code falls
    // through to the expression reader.
    if (!PeekChar(ocOpenIndex)) {
      VariableNo = FVariables.IsArrayVariable(number) ? number : 0;
      if (VariableNo != 0) return true;
    }
  } else if (AcceptChar(ocVariable)) {
    if (!ReadWord(number)) return false;
    const int32_t resolved = FVariables.ResolveVariableNo(number);
    // The variable must be the whole argument, with "," or ")" behind it. Otherwise it merely
    // begins an expression.
    if (FVariables.IsArrayVariable(resolved) && (PeekChar(ocComma) || PeekChar(ocClose))) {
      VariableNo = resolved;
      return true;
    }
  }
  // Anything else is an expression that names no array.
  FPos = start;
  // The value is thrown away. Reading it moves the position past the argument and brings out its
  // errors, while VariableNo stays 0 to say that no array was named.
  TKdbVariant value;
  return ReadArgument(KdbVtDefinition, value);
}

void TKdbCoreSolver::SetSampleValue(int32_t Type, TKdbVariant& Value) {
  switch (Type) {
    case KdbVtInteger:
    case 10:
      KdbVarSetInt(Value, false, 9999);
      break;
    case KdbVtReal:
      KdbVarSetReal(Value, false, 99999999.99999999);
      break;
    case KdbVtString:
      KdbVarSetString(Value, u"<DEFAULT>", false);
      break;
    case KdbVtTime:
      KdbVarSetTime(Value, 999999999);
      break;
    case KdbVtDate:
      KdbVarSetDate(Value, 999999);
      break;
    case KdbVtDateTime: {
      TKdbTimeStamp stamp;
      stamp.Date = 999999;
      stamp.Time = 999999;
      KdbVarSetDateTime(Value, stamp);
      break;
    }
    default:
      // Object types get handle 0, which refers to no object. A type with no case here leaves
      // Value as it was.
      if (Type == KdbVtObject || Type >= KdbVtFirstClassId)
        KdbVarSetObject(Value, TKdbValueType(Type), 0, false);
      break;
  }
}
