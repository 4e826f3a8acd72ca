// Statement handles, compiling, program variables, built-in names, counted
// arrays, wide buffers and the text scramble (see KdbStatementCalls.h).
#include "access/KdbStatementCalls.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "access/KdbRemoteSession.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbCrypt.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "language/code/BuiltinNames.h"
#include "language/code/ByteCode.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

// The room of KdbCheckExpression's scratch buffer.
constexpr int32_t CheckBufferSize = 255;
// The evaluation mode of a checking pass.
constexpr uint8_t CheckingPass = 0;
// The count in front of the code of a counted buffer.
constexpr int32_t CountSize = 4;
// KdbSetVariable's answer for a name that is no program variable.
constexpr TKdbResult NoSuchVariable = -1;

TKdbCoreCoder& CoderOf(TKdbLocalSession& Session) {
  auto* coder = dynamic_cast<TKdbCoreCoder*>(Session.GetCoder());
  if (coder == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
  return *coder;
}

TKdbCoreSolver& SolverOf(TKdbLocalSession& Session) {
  auto* solver = dynamic_cast<TKdbCoreSolver*>(Session.GetSolver());
  if (solver == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
  return *solver;
}

TKdbVariables& VariablesOf(TKdbLocalSession& Session) {
  auto* variables = dynamic_cast<TKdbVariables*>(&Session.Services().Variables());
  if (variables == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
  return *variables;
}

// A solver object of the language class Kind for the time of a check; none
// for kind 0.
class TCheckObject {
public:
  TCheckObject(TKdbCoreSolver& Solver, int16_t Kind)
      : FSolver(Solver), FHandle(Kind != 0 ? Solver.NewObject(Kind) : 0) {}
  ~TCheckObject() { FSolver.FreeObject(FHandle); }
  TCheckObject(const TCheckObject&) = delete;
  TCheckObject& operator=(const TCheckObject&) = delete;
  int16_t Handle() const { return static_cast<int16_t>(FHandle); }

private:
  TKdbCoreSolver& FSolver;
  int32_t FHandle;
};

// A flag of the solver set for a scope, its value before given back.
class TFlagScope {
public:
  TFlagScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& FFlag;
  bool FSaved;
};

// Writes Code behind its count into Buffer; false, and nothing written,
// when Size cannot hold both.
bool StoreCounted(uint8_t* Buffer, int32_t Size, const TKdbCode& Code) {
  if (Buffer == nullptr || Size < CountSize || Code.size() > static_cast<size_t>(Size - CountSize)) return false;
  TcvMemory::WriteInt32(Buffer, 0, static_cast<int32_t>(Code.size()));
  TcvMemory::CopyFromStr(Code, 0, Buffer, CountSize, Code.size());
  return true;
}

// Steps common to expressions and conditions: the error state cleared, the
// cursors checked and the text compiled for their tables (the first the
// own table), or for the session's open tables without cursors.  0 with
// the code, the error position (from 1) of a text that does not compile, or
// -101 for a handle that is no local cursor of the session.
TKdbResult CompileForCursors(TKdbLocalSession& Session, int16_t Kind, const TKdbTableHdlList& Cursors,
                             const char16_t* Text, TKdbCode& Code) {
  TKdbServices& services = Session.Services();
  services.ClearError();
  TKdbByteSet tables{};
  int16_t ownTable = 0;
  for (const int16_t handle : Cursors) {
    TKdbCursor* cursor = KdbLocalCursor(handle);
    // A cursor of another session would put that session's table numbers
    // into this session's table set.
    if (cursor == nullptr || &cursor->Session() != &Session) return KdbErrInvalidCursor;
    if (ownTable == 0) ownTable = cursor->Handle();
    ByteSetInclude(tables, cursor->Handle());
  }
  if (Cursors.empty()) tables = Session.GetOpenRelationSet();
  int32_t position = 1;
  TKdbByteSet used{};
  if (CoderOf(Session).Compile(Kind, ownTable, position, KdbWideText(Text), used, Code, tables) == 0) return 0;
  // Positions count from 1, so that an error at the first character never
  // reads as success.
  return std::max<int32_t>(services.ErrorPos(), 1);
}

// Checks each part of a compiled expression list once in a checking pass:
// parts follow one another separated by ";".  0, or -7 with the failure in
// the session's error state.
TKdbResult CheckExpressionParts(TKdbLocalSession& Session, int16_t Kind, const TKdbCode& Code) {
  TKdbCoreSolver& solver = SolverOf(Session);
  const TCheckObject self(solver, Kind);
  const int32_t end = static_cast<int32_t>(Code.size());
  int32_t position = 1;
  while (position <= end) {
    TKdbVariant value;
    uint16_t level = 0;
    // A checking pass reads no data, stores nothing and runs no procedure,
    // routine or file operation.
    const uint16_t error = solver.Evaluate(self.Handle(), Code, position, CheckingPass, value, level);
    if (error != 0 && error != KdbEvaluateVolatile) return KdbCursorBadAssignments;
    if (position > end) break;
    if (static_cast<uint8_t>(Code[static_cast<size_t>(position - 1)]) != ocRoundTo) {
      CoderOf(Session).ReportCodeError(KdbErrorExpected, ";", 1, position, Code, Kind);
      return KdbCursorBadAssignments;
    }
    ++position;
  }
  return 0;
}

TKdbResult CompileExpressionLocal(TKdbLocalSession& Session, int16_t Kind, const TKdbTableHdlList& Cursors,
                                  uint8_t* Buffer, const char16_t* Expression, int32_t BufferSize) {
  TKdbCode code;
  const TKdbResult compiled = CompileForCursors(Session, Kind, Cursors, Expression, code);
  if (compiled != 0) return compiled;
  const TKdbResult checked = CheckExpressionParts(Session, Kind, code);
  if (checked != 0) return checked;
  return StoreCounted(Buffer, BufferSize, code) ? 0 : KdbErrBufferTooSmall;
}

TKdbResult CompileConditionLocal(TKdbLocalSession& Session, const TKdbTableHdlList& Cursors, int16_t Kind,
                                 uint8_t* Buffer, const char16_t* Condition, int32_t BufferSize) {
  TKdbCode code;
  const TKdbResult compiled = CompileForCursors(Session, Kind, Cursors, Condition, code);
  if (compiled != 0) return compiled;
  TKdbCoreSolver& solver = SolverOf(Session);
  {
    const TCheckObject self(solver, Kind);
    // A text that compiles may still give no truth value ('abc', {Nr} + 1).
    const TFlagScope truth(solver.TruthRequired, true);
    uint16_t level = 0;
    if (solver.ValidateConditionFor(self.Handle(), level, code, CheckingPass) < 0) return KdbCursorBadCondition;
  }
  return StoreCounted(Buffer, BufferSize, code) ? 0 : KdbErrBufferTooSmall;
}

// Value in the type of the program variable Number, converted as an
// assignment converts it; EKdbEngine 44 for a value that does not fit.
void FitToVariable(TKdbCoreSolver& Solver, TKdbVariables& Variables, int32_t Number, TKdbVariant& Value) {
  const uint16_t type = Variables.GetVariableType(Number);
  if (type == Value.VType || type == KdbVarTypeUntyped || !Variables.IsValidVariable(Number)) return;
  if (Value.VType == KdbVtEmpty) {
    KdbVarInitAsType(Value, TKdbValueType(type));
    return;
  }
  if (!Solver.IsTypeCompatible(type, Value.VType, Solver.IsStrictTyping()))
    RaiseKdbEngineError(KdbErrorTypeMismatch, EasyTypeName(Value.VType) + u"->" + EasyTypeName(type));
  TKdbVariant converted;
  const TKdbResult cast = Solver.CastValue(converted, Value, false, type);
  if (cast < 0) RaiseKdbEngineError(-cast, EasyTypeName(Value.VType) + u"->" + EasyTypeName(type));
  Value = std::move(converted);
}

TKdbResult SetVariableLocal(TKdbLocalSession& Session, const char* Name, const char* Expression) {
  TKdbVariables& variables = VariablesOf(Session);
  const int32_t number = variables.FindVariable(KdbText(Name));
  if (number == 0) return NoSuchVariable;
  if (variables.IsConstant(number)) RaiseKdbEngineError(KdbErrorAssignToConstant, AnsiToWide(KdbText(Name)));
  TKdbCode code;
  TKdbByteSet used{};
  int32_t position = 1;
  const TKdbResult compiled = CoderOf(Session).Compile(0, static_cast<int16_t>(Session.LinkModel().PrimaryTable()),
                                                       position, AnsiToWide(KdbText(Expression)), used, code,
                                                       Session.GetOpenRelationSet());
  if (compiled < 0) return compiled;
  TKdbCoreSolver& solver = SolverOf(Session);
  // The value is wanted: the code runs in the execution pass.
  const TFlagScope run(solver.RunFlag, true);
  TKdbVariant value;
  uint16_t level = 0;
  const TKdbResult evaluated = solver.EvaluateGuarded(code, KdbModeExecute, value, level);
  if (evaluated < 0) return evaluated;
  FitToVariable(solver, variables, number, value);
  return variables.SetVariable(number, value);
}

// Routes a call by its session handle: Local runs in the entry frame of
// the local session, Remote is given the remote session; -105 for neither.
template <class TLocal, class TRemote>
TKdbResult RouteSession(TKdbSessionHandle Session, TLocal&& Local, TRemote&& Remote) {
  switch (KdbSessionHandleKind(Session)) {
    case KdbHandleLocal: {
      TKdbLocalSession& session = *KdbLocalSessionOf(Session);
      return KdbRunLocal(session, [&] { return Local(session); });
    }
    case KdbHandleRemote:
      return Remote(*KdbRemoteSessionOf(Session));
    default:
      return KdbErrInvalidSession;
  }
}

}  // namespace

TKdbResult KdbCloseStatement(TKdbStatementHandle Statement) {
  switch (KdbStatementHandleKind(Statement)) {
    case KdbHandleLocal:
      KdbFreeStatement(Statement);
      return 0;
    case KdbHandleRemote:
      return KdbStatementRemoteSession(Statement)->CloseStatement(Statement);
    default:
      return KdbErrInvalidStatement;
  }
}

TKdbResult KdbCompileExpression(TKdbSessionHandle Session, int16_t Kind, const TKdbTableHdlList& Cursors,
                                uint8_t* Buffer, const char16_t* Expression, int32_t BufferSize) {
  return RouteSession(
      Session,
      [&](TKdbLocalSession& Local) {
        return CompileExpressionLocal(Local, Kind, Cursors, Buffer, Expression, BufferSize);
      },
      [&](TKdbRemoteSession& Remote) {
        return Remote.CompileExpression(Session, Kind, Cursors, Buffer, Expression, BufferSize);
      });
}

TKdbResult KdbCompileCursorExpression(TKdbCursorHandle Cursor, uint8_t* Buffer, const char16_t* Expression,
                                      int32_t BufferSize) {
  switch (KdbCursorHandleKind(Cursor)) {
    case KdbHandleLocal:
      return KdbCompileExpression(static_cast<TKdbSessionHandle>(KdbCursorSessionNo(Cursor)), 0,
                                  TKdbTableHdlList{Cursor}, Buffer, Expression, BufferSize);
    case KdbHandleRemote:
      return KdbCursorRemoteSession(Cursor)->CompileCursorExpression(Cursor, Buffer, Expression, BufferSize);
    default:
      return KdbErrInvalidCursor;
  }
}

TKdbResult KdbCheckExpression(TKdbCursorHandle Cursor, const char16_t* Expression) {
  uint8_t scratch[CheckBufferSize + 1] = {};
  return KdbCompileCursorExpression(Cursor, scratch, Expression, CheckBufferSize);
}

TKdbResult KdbCompileCondition(TKdbSessionHandle Session, const TKdbTableHdlList& Cursors, int16_t Kind,
                               uint8_t* Buffer, const char16_t* Condition, int32_t BufferSize) {
  return RouteSession(
      Session,
      [&](TKdbLocalSession& Local) {
        return CompileConditionLocal(Local, Cursors, Kind, Buffer, Condition, BufferSize);
      },
      [&](TKdbRemoteSession& Remote) {
        return Remote.CompileCondition(Session, Cursors, Kind, Buffer, Condition, BufferSize);
      });
}

TKdbResult KdbSetVariable(TKdbSessionHandle Session, const char* Name, const char* Expression) {
  return RouteSession(
      Session, [&](TKdbLocalSession& Local) { return SetVariableLocal(Local, Name, Expression); },
      [](TKdbRemoteSession&) { return KdbErrNotSupported; });
}

TKdbResult KdbSetPageNumber(TKdbSessionHandle Session, int32_t Page) {
  return RouteSession(
      Session,
      [&](TKdbLocalSession& Local) -> TKdbResult {
        VariablesOf(Local).SetSystemVariable(KdbSysVarPage, Page);
        return 0;
      },
      [](TKdbRemoteSession&) { return KdbErrNotSupported; });
}

int32_t KdbGetBuiltinCount(uint8_t Group) { return CountBuiltinsOfGroup(Group); }

TKdbResult KdbGetBuiltinName(uint8_t Group, int32_t N, char* Buffer, int16_t MaxLen, int32_t* Kind) {
  uint8_t code = 0;
  const TKdbResWord entry = GetBuiltinOfGroup(Group, N, code);
  KdbCopyText(Buffer, MaxLen, entry.Name);
  if (Kind != nullptr) *Kind = entry.Name.empty() ? 0 : code;
  return 0;
}

int32_t KdbGetArrayLength(const void* Array) { return GetCountedArrayLength(Array); }

TKdbResult KdbSetArrayLength(void*& Array, int32_t ElementType, int32_t Count) {
  const bool stored = ElementType == UskDouble || ElementType == UskText || ElementType == UskInt64;
  const uint16_t kind = static_cast<uint16_t>(stored ? ElementType : UskEmpty);
  if (Count < 0 || !stored) {
    // The texts of a WideString array are freed with it.
    if (kind == UskText) SetCountedArray(Array, kind, 0);
    FreeCountedArray(Array);
    return 0;
  }
  return SetCountedArray(Array, kind, Count) < 0 ? KdbCursorNoHandle : 0;
}

TKdbResult KdbSetWideString(char16_t*& Buffer, const char16_t* Text) {
  try {
    SetWideBuffer(Buffer, KdbWideText(Text), 0);
  } catch (const std::bad_alloc&) {
    return KdbCursorNoHandle;
  }
  return 0;
}

void KdbScrambleText(char* Text) {
  if (Text == nullptr) return;
  std::string text(Text);
  ReverseComplementStr(text);
  std::copy(text.begin(), text.end(), Text);
}
