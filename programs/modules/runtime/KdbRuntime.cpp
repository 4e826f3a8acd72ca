// The interpreter of module byte code: one activation of RunByteCode per
// procedure call, section and sub-report body, all sharing the compiler's
// code buffer, db context, print-out and error state.
//
// Every operand is read with the bounds-checked readers of the core: code
// that does not fit (a damaged or hostile program file) ends the run with
// 82, as an undefined opcode does.
#include "programs/modules/compiler/KdbCompiler.h"

#include <array>
#include <exception>
#include <memory>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/KdbVariant.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "programs/modules/compiler/KdbDecodedStatements.h"
#include "programs/modules/printout/KdbPrintFormat.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/runtime/KdbRuntimeLimits.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/KdbStackProbe.h"

namespace {

// Exception frames one activation can hold; one more ends the run with 99.
constexpr int32_t KdbMaxTryFrames = 53;
constexpr int32_t KdbErrorNoRoom = 99;

}  // namespace

// What one activation of RunByteCode holds.
struct TKdbActivation {
  int16_t Object = 0;
  int32_t Pos = 1;
  int32_t Skip = 0;
  std::string Text;
  TKdbVariant Value;
  TKdbVariant* Caller = nullptr;
  bool Condition = false;
  // Only the first Depth are ever read: left unset, as a call makes one.
  std::array<int32_t, KdbMaxTryFrames> Frames;
  int32_t Depth = 0;
  // The activation's buffer for string operands evaluated as code, taken
  // at its first use (TKdbInterpreter::Operand): most calls need none.
  std::string* Operand = nullptr;
  int32_t RunDepth = 0;
  // The session's solver, found once for the activation.
  TKdbCoreSolver* Solver = nullptr;
};

// How an opcode lets the loop go on.
enum class TKdbStep : uint8_t { Next, End, Leave };

struct TKdbInterpreter {
  using THandler = TKdbStep (*)(TKdbCompiler&, TKdbActivation&);

  static std::string_view Code(const TKdbCompiler& C) { return C.Code(); }

  // A malformed operand: 82 with an empty text, the run left at once.
  static TKdbStep BadCode(TKdbCompiler& C) {
    C.Fail(KdbErrorBadCode);
    return TKdbStep::Leave;
  }

  static bool ReadWord(TKdbCompiler& C, TKdbActivation& A, uint16_t& Value) {
    int32_t pos = A.Pos;
    if (ReadCodeWord(Code(C), pos, Value) != 0) return false;
    A.Skip = 2;
    return true;
  }
  static bool ReadInt32(TKdbCompiler& C, TKdbActivation& A, int32_t& Value) {
    int32_t pos = A.Pos;
    if (ReadCodeInt32(Code(C), pos, Value) != 0) return false;
    A.Skip = 4;
    return true;
  }
  // A string operand at the position, in place; false when it leaves the
  // code.
  static bool OperandView(const TKdbCompiler& C, int32_t Pos, std::string_view& Value, int32_t& Size) {
    const std::string_view code = Code(C);
    uint16_t length = 0;
    int32_t pos = Pos;
    if (ReadCodeWord(code, pos, length) != 0) return false;
    const auto n = int32_t(int16_t(length));
    if (n < 0 || int64_t(pos) - 1 + n > int64_t(code.size())) return false;
    Value = code.substr(size_t(pos - 1), size_t(n));
    Size = n + 2;
    return true;
  }
  // A string operand at Pos: an int16 length and the bytes; false when it
  // leaves the code.
  static bool ReadStringAt(const TKdbCompiler& C, int32_t Pos, std::string& Value, int32_t& Size) {
    std::string_view view;
    if (!OperandView(C, Pos, view, Size)) return false;
    Value.assign(view);
    return true;
  }
  static bool ReadString(TKdbCompiler& C, TKdbActivation& A, std::string& Value) {
    int32_t size = 0;
    if (!ReadStringAt(C, A.Pos, Value, size)) return false;
    A.Skip = size;
    return true;
  }
  // A jump target lies inside the code, or just behind it, where the run
  // ends (the end of a block or a procedure at the end of a module list).
  static std::string& Operand(TKdbCompiler& C, TKdbActivation& A) {
    if (A.Operand == nullptr) A.Operand = &C.OperandBuffer(A.RunDepth);
    return *A.Operand;
  }
  static bool ValidTarget(const TKdbCompiler& C, int64_t Target) {
    return Target >= 1 && Target <= int64_t(Code(C).size()) + 1;
  }

  // --- Handlers ---------------------------------------------------------------

  static TKdbStep Undefined(TKdbCompiler& C, TKdbActivation&) { return BadCode(C); }

  // Access order, key range, append, replace, compiled conditions and
  // sort-by orders on the text register (KdbRuntimeWalks.cpp).
  static TKdbStep RecordOpcode(TKdbCompiler& C, TKdbActivation& A) {
    C.RunRecordOpcode(uint8_t(Code(C)[size_t(A.Pos - 2)]), A.Text);
    return TKdbStep::Next;
  }

  static TKdbStep Jump(TKdbCompiler& C, TKdbActivation& A) {
    int32_t distance = 0;
    if (!ReadInt32(C, A, distance) || !ValidTarget(C, int64_t(A.Pos) + distance)) return BadCode(C);
    A.Skip = distance;
    // A jump back closes a loop (for, while): its rounds may run from
    // their decoded forms alone.
    if (distance < 0 && C.DecodedStatements && C.FDebugState == 0 && C.FError == 0) RunDecodedRounds(C, A, false);
    return TKdbStep::Next;
  }

  // The steps of the loop whose jump back stands at Pos - 1, from Start
  // on, and for a repeat loop (Repeat: the jump back is taken while its
  // condition is false) the exit when it is true: false when one is no
  // decoded statement or condition, no line marker, no jump ahead to a
  // step of the round and no conditional jump to behind the loop.
  static bool DecodedRoundSteps(TKdbCompiler& C, int32_t Start, int32_t Pos, bool Repeat,
                                std::vector<TDecodedRoundStep>& Steps) {
    const std::string_view code = Code(C);
    const int32_t exit = Pos + 4;
    Steps.clear();
    for (int32_t p = Start; p < Pos - 1;) {
      TDecodedRoundStep step;
      step.Pos = p;
      std::string_view view;
      int32_t size = 0;
      switch (uint8_t(code[size_t(p - 1)])) {
        case KdbMopStatement:
          step.Kind = TDecodedRoundStep::Statement;
          if (!OperandView(C, p + 1, view, size) ||
              (step.Decoded = C.FDecodedStatements->Statement(p + 1, view)) == nullptr)
            return false;
          break;
        case KdbMopCondition:
          step.Kind = TDecodedRoundStep::Condition;
          if (!OperandView(C, p + 1, view, size) ||
              (step.Compared = C.FDecodedStatements->Condition(p + 1, view)) == nullptr)
            return false;
          break;
        case KdbMopJumpIfFalse:
        case KdbMopJump: {
          const bool conditional = uint8_t(code[size_t(p - 1)]) == KdbMopJumpIfFalse;
          int32_t at = p + 1;
          int32_t distance = 0;
          if (ReadCodeInt32(code, at, distance) != 0) return false;
          const int32_t target = p + 1 + distance;
          if (conditional && target == exit) {
            step.Kind = TDecodedRoundStep::ExitIfFalse;
          } else {
            // Ahead inside the round; resolved to its step below.
            if (target <= p || target > Pos - 1) return false;
            step.Kind = conditional ? TDecodedRoundStep::JumpIfFalse : TDecodedRoundStep::Jump;
            step.JumpTo = target;
          }
          size = 4;
          break;
        }
        case KdbMopLineMarker: {
          step.Kind = TDecodedRoundStep::LineMarker;
          int32_t at = p + 1;
          uint16_t module = 0;
          uint16_t line = 0;
          TKdbVariables* vars = C.Variables();
          if (ReadCodeWord(code, at, module) != 0 || ReadCodeWord(code, at, line) != 0 ||
              (module != 0 && (!vars || int32_t(module) > vars->GetModuleCount())))
            return false;
          step.Module = int16_t(module);
          step.Line = int16_t(line);
          size = 4;
          break;
        }
        default:
          return false;
      }
      Steps.push_back(step);
      p += 1 + size;
    }
    if (Repeat) {
      TDecodedRoundStep until;
      until.Kind = TDecodedRoundStep::ExitIfTrue;
      until.Pos = Pos - 1;
      Steps.push_back(until);
    }
    const int32_t count = int32_t(Steps.size());
    for (TDecodedRoundStep& step : Steps) {
      if (step.Kind != TDecodedRoundStep::JumpIfFalse && step.Kind != TDecodedRoundStep::Jump) continue;
      int32_t index = 0;
      while (index < count && Steps[size_t(index)].Pos != step.JumpTo) ++index;
      // The jump back itself: the round's end, or the repeat's test.
      if (index == count && step.JumpTo != Pos - 1) return false;
      step.JumpTo = index;
    }
    return !Steps.empty();
  }

  // What RunDecodedRounds asks before a round where its watch says so.
  struct TRoundGuard {
    TKdbCompiler* C = nullptr;
    TKdbLocalSession* Session = nullptr;
  };
  // What the interpreter asks before every opcode (cancel, stop, the
  // debugger, a break), asked once a round: false, with a break taken,
  // where the round must not run.
  static bool RoundMayRun(void* Context) {
    TRoundGuard& guard = *static_cast<TRoundGuard*>(Context);
    TKdbCompiler& C = *guard.C;
    TKdbLocalSession* session = guard.Session;
    if (!session->StopCheckNeeded() && (C.FStopFlag | C.FDebugState) == 0) return true;
    if (session->CancelFlag() || C.FStopFlag != 0 || C.FDebugState != 0) return false;
    if (session->UserBreakPermitted() && session->AbortRequested()) {
      if (!session->CancelFlag() && C.FStopFlag == 0 && C.FDebugState == 0) C.TakeStop(*session);
      return false;
    }
    return true;
  }

  // Runs rounds of the loop whose jump back was just read while each of
  // its steps runs from its decoded form, as the handlers would run them;
  // leaves the activation where the loop goes on: behind it when its
  // condition fails, at a step the forms leave to its handler, or at the
  // loop's start when the host asks for a stop, a break or the debugger.
  static void RunDecodedRounds(TKdbCompiler& C, TKdbActivation& A, bool Repeat) {
    const int32_t start = A.Pos + A.Skip;
    TKdbDecodedStatements& decoded = *C.FDecodedStatements;
    const std::string_view loop = Code(C).substr(size_t(start - 1), size_t(A.Pos + 4 - start));
    if (decoded.RoundsRefused(A.Pos, loop)) return;
    std::vector<TDecodedRoundStep>& steps = decoded.RoundSteps();
    if (!DecodedRoundSteps(C, start, A.Pos, Repeat, steps)) {
      decoded.RefuseRounds(A.Pos, loop);
      return;
    }
    TRoundGuard guard{&C, C.Session()};
    TKdbCoreSolver::TRoundWatch watch{guard.Session, &C.FStopFlag, &C.FDebugState};
    const int32_t at = A.Solver->RunDecodedRounds(steps, A.Condition, A.Value, C.FCurrentModule, C.FCurrentLine,
                                                  watch, &RoundMayRun, &guard);
    if (at == -2) return;
    if (at == -1) {
      A.Pos = start;
    } else if (at == int32_t(steps.size())) {
      A.Pos = A.Pos + 4;
    } else {
      // A loop that leaves a step to its handler before its first round
      // is through is not tried again (a call of a procedure the forms
      // cannot run, a number of another type).
      if (watch.Rounds <= 1) decoded.RefuseRounds(A.Pos, loop);
      A.Pos = steps[size_t(at)].Pos;
    }
    A.Skip = 0;
  }

  static TKdbStep JumpIfFalse(TKdbCompiler& C, TKdbActivation& A) {
    int32_t distance = 0;
    if (!ReadInt32(C, A, distance) || !ValidTarget(C, int64_t(A.Pos) + distance)) return BadCode(C);
    A.Skip = A.Condition ? 4 : distance;
    // A jump back taken closes a repeat loop.
    if (distance < 0 && !A.Condition && C.DecodedStatements && C.FDebugState == 0 && C.FError == 0)
      RunDecodedRounds(C, A, true);
    return TKdbStep::Next;
  }

  static TKdbStep End(TKdbCompiler&, TKdbActivation&) { return TKdbStep::End; }

  // A program variable, or a local of the running procedure (a number
  // relative to its frame).
  static bool ValidVariable(TKdbCompiler& C, uint16_t Number) {
    TKdbVariables* vars = C.Variables();
    return vars && Number >= 1 && vars->GetVariable(Number) != nullptr;
  }

  static TKdbStep Store(TKdbCompiler& C, TKdbActivation& A) {
    uint16_t number = 0;
    if (!ReadWord(C, A, number) || !ValidVariable(C, number)) return BadCode(C);
    int32_t error = C.FError;
    A.Solver->StoreResult(number, A.Value, error);
    if (error != C.FError) {
      if (error <= 0)
        C.ClearError();
      else
        C.Fail(error, C.FErrorText);
    }
    return TKdbStep::Next;
  }

  static TKdbStep Define(TKdbCompiler& C, TKdbActivation& A) {
    uint16_t number = 0;
    if (!ReadWord(C, A, number) || !ValidVariable(C, number)) return BadCode(C);
    // A host-defined slot keeps the text of its definition.
    TKdbVariant text;
    text.VType = KdbVtString;
    text.Text = A.Value.VType == KdbVtString ? A.Value.Text : std::u16string();
    int32_t error = 0;
    C.Solver()->StoreResult(number, text, error);
    if (error > 0) C.Fail(error);
    return TKdbStep::Next;
  }

  static TKdbStep Condition(TKdbCompiler& C, TKdbActivation& A) {
    std::string_view view;
    int32_t size = 0;
    if (!OperandView(C, A.Pos, view, size)) return BadCode(C);
    A.Skip = size;
    if (C.DecodedStatements) {
      if (TDecodedCondition* form = C.FDecodedStatements->Condition(A.Pos, view)) {
        if (const int32_t holds = A.Solver->RunDecodedCondition(*form); holds >= 0) {
          A.Condition = holds == 1;
          return TKdbStep::Next;
        }
      }
    }
    // A fresh copy each time: the condition evaluator inserts its skips
    // into the code it reads.
    std::string& code = Operand(C, A);
    code.assign(view);
    TKdbCoreSolver& solver = *A.Solver;
    int32_t pair = 0;
    int32_t error = 0;
    A.Condition = solver.EvaluateConditionIn(ObjectClass(C, A.Object), code, C.DbContext(), pair, error,
                                             KdbModeExecute);
    if (error > 0) TakeSolverError(C, error);
    return TKdbStep::Next;
  }

  static int32_t ObjectClass(TKdbCompiler& C, int16_t Object) {
    return Object != 0 ? C.Solver()->GetObjectClassId(Object) : 0;
  }

  static void TakeSolverError(TKdbCompiler& C, int32_t Error) {
    const TKdbServices& services = C.Services();
    C.Fail(Error, services.ErrorCode() == Error ? services.ErrorArg() : std::string());
  }

  // Statement code in run mode from position 1 in the compiler's context.
  // ByReader: the code has no decoded form (TKdbCoreSolver::EvaluateIn).
  // Tree: the code's form with calls, read in the reader's place.
  static int32_t Evaluate(TKdbCompiler& C, TKdbCoreSolver& Solver, int16_t Object, const TKdbCode& Code,
                          TKdbVariant& Result, bool ByReader = false, const TDecodedLoopBody* Tree = nullptr) {
    int32_t position = 1;
    uint16_t level = 0;
    const uint16_t error =
        Solver.EvaluateIn(Object, Code, position, KdbModeExecute, C.DbContext(), Result, level, ByReader, Tree);
    if (error != 0 && error != KdbEvaluateVolatile) TakeSolverError(C, error);
    return C.FError;
  }

  static TKdbStep Statement(TKdbCompiler& C, TKdbActivation& A) {
    std::string_view view;
    int32_t size = 0;
    if (!OperandView(C, A.Pos, view, size)) return BadCode(C);
    A.Skip = size;
    // A sum of numbers calls nothing the debugger could step into.
    bool byReader = false;
    const TDecodedLoopBody* tree = nullptr;
    if (C.DecodedStatements) {
      TDecodedStatement* form = C.FDecodedStatements->Statement(A.Pos, view, &byReader);
      // A sum of more than one call runs from its nodes alone (below).
      if (form && form->Calls <= 1 && A.Solver->RunDecodedStatement(*form, A.Value)) return TKdbStep::Next;
      if (form && form->ReaderTree) tree = &form->Form;
    }
    // Step over: what the statement calls runs to its breakpoints only.
    const bool stepOver = C.FDebugState == 3;
    if (stepOver) C.FDebugState = 1;
    if (tree != nullptr) {
      // The calls may load or compile code, which drops the forms: held,
      // the form and its copy of the code stay while the reader reads.
      TKdbDecodedStatements& decoded = *C.FDecodedStatements;
      const TKdbCode* code = decoded.HeldCode(A.Pos);
      if (code == nullptr) code = &Operand(C, A).assign(view);
      decoded.Hold();
      Evaluate(C, *A.Solver, A.Object, *code, A.Value, byReader, tree);
      decoded.Release();
    } else {
      std::string& code = Operand(C, A);
      code.assign(view);
      Evaluate(C, *A.Solver, A.Object, code, A.Value, byReader);
    }
    if (stepOver && C.FDebugState == 1) C.FDebugState = 3;
    return TKdbStep::Next;
  }

  static TKdbStep TextExpression(TKdbCompiler& C, TKdbActivation& A) {
    std::string& code = Operand(C, A);
    if (!ReadString(C, A, code)) return BadCode(C);
    Evaluate(C, *A.Solver, A.Object, code, A.Value);
    if (C.FError > 0) return TKdbStep::Next;
    if (A.Value.VType != KdbVtString) {
      C.Fail(KdbErrorTypeMismatch,
             WideToAnsi(EasyTypeName(uint16_t(A.Value.VType))) + "->" + WideToAnsi(EasyTypeName(KdbVtString)));
      return TKdbStep::Next;
    }
    A.Text = WideToAnsi(A.Value.Text);
    return TKdbStep::Next;
  }

  static TKdbStep SubReport(TKdbCompiler& C, TKdbActivation& A) {
    // The record (129 bytes and the condition) must lie in the code and
    // end behind itself.
    TKdbSubReportRecord record;
    if (!DecodeSubReportRecord(Code(C), A.Pos, record)) return BadCode(C);
    int32_t position = A.Pos;
    C.RunSubReport(position, record);
    A.Skip = record.EndPos - A.Pos;
    return TKdbStep::Next;
  }

  static TKdbStep Text(TKdbCompiler& C, TKdbActivation& A) {
    if (!ReadString(C, A, A.Text)) return BadCode(C);
    return TKdbStep::Next;
  }

  static TKdbStep DeclareText(TKdbCompiler& C, TKdbActivation& A) {
    // The text is used whole: it may have been computed at run time.
    TKdbByteSet tables{};
    int32_t error = 0;
    C.Coder()->DeclareVariable(C.DbContext()->CurrentTable(), AnsiToWide(A.Text), error, tables);
    if (error > 0) C.Fail(error, A.Text);
    return TKdbStep::Next;
  }

  static bool Cancelled(TKdbCompiler& C) {
    TKdbLocalSession* session = C.Session();
    return (session && session->CancelFlag()) || C.FStopFlag != 0;
  }

  static TKdbStep PrintLine(TKdbCompiler& C, TKdbActivation& A) {
    int32_t index = 0;
    if (!ReadInt32(C, A, index) || index < 0 || size_t(index) >= C.FHeldLines.size()) return BadCode(C);
    C.ConditionalPageBreak(1);
    if (Cancelled(C)) return TKdbStep::Leave;
    if (C.FPrintOut->OutputDepth() > 0) C.FPrintOut->PrintText(AnsiToWide(C.FHeldLines[size_t(index)]));
    return TKdbStep::Next;
  }

  static TKdbStep Print(TKdbCompiler& C, TKdbActivation& A) {
    C.ConditionalPageBreak(1);
    if (Cancelled(C)) return TKdbStep::Leave;
    if (C.FPrintOut->OutputDepth() > 0) {
      TKdbPrintFormat format(*C.FPrintOut, *C.Solver());
      if (const int32_t error = format.PrintFormatted(A.Text, C.DbContext(), false); error > 0) C.Fail(error);
    }
    return TKdbStep::Next;
  }

  static TKdbStep ExecText(TKdbCompiler& C, TKdbActivation& A) {
    C.ExecuteStatements(A.Text, A.Value);
    return TKdbStep::Next;
  }

  static TKdbStep Table(TKdbCompiler& C, TKdbActivation& A) {
    uint8_t table = 0;
    int32_t pos = A.Pos;
    if (ReadCodeByte(Code(C), pos, table) != 0 || table == 0) return BadCode(C);
    A.Skip = 1;
    C.DbContext()->SetCurrentTable(table);
    return TKdbStep::Next;
  }

  static TKdbStep DotCommands(TKdbCompiler& C, TKdbActivation& A) {
    int32_t position = 1;
    if (const int32_t error = C.ApplyDotCommands(nullptr, nullptr, false, position, A.Text); error > 0)
      if (C.FError == 0) C.Fail(error);
    return TKdbStep::Next;
  }

  static TKdbStep Relation(TKdbCompiler& C, TKdbActivation& A) {
    if (const int32_t result = C.SetRelations(A.Text, true); result < 0 && C.FError == 0) C.Fail(-result);
    return TKdbStep::Next;
  }

  static TKdbStep Selection(TKdbCompiler& C, TKdbActivation& A) {
    // Kept whole: a text computed at run time may pass 255 characters.
    C.FSelectionText = A.Text;
    return TKdbStep::Next;
  }

  static TKdbStep Exit(TKdbCompiler& C, TKdbActivation&) {
    C.FStopFlag = 1;
    return TKdbStep::End;
  }

  static TKdbStep Value(TKdbCompiler& C, TKdbActivation& A) {
    std::string text;
    if (!ReadString(C, A, text)) return BadCode(C);
    KdbVarClear(A.Value);
    A.Value.VType = KdbVtString;
    A.Value.Text = AnsiToWide(text);
    return TKdbStep::Next;
  }

  static TKdbStep Font(TKdbCompiler& C, TKdbActivation& A) {
    std::string text;
    if (!ReadString(C, A, text)) return BadCode(C);
    switch (C.FPrintOut->DefineFont(AnsiToWide(text))) {
      case 0: break;
      case 1: C.Fail(KdbErrorNoRoom); break;
      default: C.Fail(KdbErrorExpected, "="); break;
    }
    return TKdbStep::Next;
  }

  static TKdbStep SetFont(TKdbCompiler& C, TKdbActivation& A) {
    std::string name;
    if (!ReadString(C, A, name)) return BadCode(C);
    C.FPrintOut->SelectStyle(AnsiToWide(name), true);
    return TKdbStep::Next;
  }

  static TKdbStep EndLine(TKdbCompiler& C, TKdbActivation&) {
    C.EndPrintLine();
    return TKdbStep::Next;
  }

  static TKdbStep Return(TKdbCompiler&, TKdbActivation& A) {
    if (!A.Caller) return TKdbStep::End;
    // A number goes as KdbVarCopy would put it, without resetting the
    // caller's value first.
    const TKdbVariant& value = A.Value;
    if ((value.VType == KdbVtInteger || value.VType == KdbVtReal) &&
        SetPlainNumber(*A.Caller, value.VType, value.VInteger, value.VReal))
      return TKdbStep::End;
    KdbVarCopy(*A.Caller, A.Value);
    return TKdbStep::End;
  }

  static TKdbStep LineMarker(TKdbCompiler& C, TKdbActivation& A) {
    uint16_t module = 0;
    uint16_t line = 0;
    int32_t pos = A.Pos;
    if (ReadCodeWord(Code(C), pos, module) != 0 || ReadCodeWord(Code(C), pos, line) != 0) return BadCode(C);
    A.Skip = 4;
    // The activation's solver holds the session's variables.
    if (module != 0 && int32_t(module) > A.Solver->Variables().GetModuleCount()) return BadCode(C);
    C.FCurrentModule = int16_t(module);
    C.FCurrentLine = int16_t(line);
    if (C.FDebugState != 0) C.DebugHook();
    return C.FDebugState == 5 ? TKdbStep::Leave : TKdbStep::Next;
  }

  static TKdbStep Try(TKdbCompiler& C, TKdbActivation& A) {
    int32_t distance = 0;
    if (!ReadInt32(C, A, distance) || !ValidTarget(C, int64_t(A.Pos) + distance)) return BadCode(C);
    if (A.Depth >= KdbMaxTryFrames) {
      C.Fail(KdbErrorNoRoom);
      return TKdbStep::Leave;
    }
    A.Frames[size_t(A.Depth++)] = A.Pos + distance;
    return TKdbStep::Next;
  }

  static TKdbStep EndTry(TKdbCompiler&, TKdbActivation& A) {
    if (A.Depth > 0) --A.Depth;
    return TKdbStep::Next;
  }

  static TKdbStep Aggregates(TKdbCompiler& C, TKdbActivation& A) {
    TKdbVariables* vars = C.Variables();
    std::vector<int32_t> active;
    int32_t pos = A.Pos;
    for (;;) {
      std::string name;
      int32_t size = 0;
      if (!ReadStringAt(C, pos, name, size)) return BadCode(C);
      pos += size;
      if (name.empty()) break;
      // Bytes 2 and 3 hold the aggregate variable's number.
      if (name.size() < 3) return BadCode(C);
      const int32_t number = uint8_t(name[1]) | (uint8_t(name[2]) << 8);
      if (!vars || number < 1 || number > vars->GetVariableCount()) return BadCode(C);
      active.push_back(number);
    }
    A.Skip = pos - A.Pos;
    for (int32_t i = 1; i <= vars->GetVariableCount(); ++i)
      if (auto* statistic = dynamic_cast<TKdbStatisticFunction*>(vars->GetVariableAt(i))) statistic->SetActive(false);
    for (const int32_t number : active)
      if (auto* statistic = dynamic_cast<TKdbStatisticFunction*>(vars->GetVariableAt(number)))
        statistic->SetActive(true);
    return TKdbStep::Next;
  }

  // The handlers by opcode.
  static const std::array<THandler, 256>& Table() {
    static const std::array<THandler, 256> table = [] {
      std::array<THandler, 256> t{};
      t.fill(&Undefined);
      for (const uint8_t opcode : {KdbMopAccess, KdbMopFilter, KdbMopAppend, KdbMopReplace, KdbMopCompileCondition,
                                   KdbMopSortBy})
        t[opcode] = &RecordOpcode;
      t[KdbMopJump] = &Jump;
      t[KdbMopJumpIfFalse] = &JumpIfFalse;
      t[KdbMopEnd] = &End;
      t[KdbMopStore] = &Store;
      t[KdbMopDefine] = &Define;
      t[KdbMopCondition] = &Condition;
      t[KdbMopStatement] = &Statement;
      t[KdbMopTextExpression] = &TextExpression;
      t[KdbMopSubReport] = &SubReport;
      t[KdbMopText] = &Text;
      t[KdbMopDeclareText] = &DeclareText;
      t[KdbMopPrintLine] = &PrintLine;
      t[KdbMopPrint] = &Print;
      t[KdbMopExecText] = &ExecText;
      t[KdbMopTable] = &Table;
      t[KdbMopDotCommands] = &DotCommands;
      t[KdbMopRelation] = &Relation;
      t[KdbMopSelection] = &Selection;
      t[KdbMopExit] = &Exit;
      t[KdbMopValue] = &Value;
      t[KdbMopFont] = &Font;
      t[KdbMopSetFont] = &SetFont;
      t[KdbMopEndLine] = &EndLine;
      t[KdbMopReturn] = &Return;
      t[KdbMopLineMarker] = &LineMarker;
      t[KdbMopTry] = &Try;
      t[KdbMopEndTry] = &EndTry;
      t[KdbMopAggregates] = &Aggregates;
      return t;
    }();
    return table;
  }

  static int32_t Run(TKdbCompiler& C, int16_t Object, int32_t Start, TKdbVariant& Result) {
    return Run(C, C.Session(), C.Solver(), Object, Start, Result);
  }

  // As above with the session and its solver the caller found already (a
  // procedure's call, which needs them around the run too).
  static int32_t Run(TKdbCompiler& C, TKdbLocalSession* session, TKdbCoreSolver* solver, int16_t Object, int32_t Start,
                     TKdbVariant& Result) {
    if (!session || !solver) return -KdbErrorNotSupported;
    if (KdbStackHeadroom() < KdbActivationHeadroom) {
      C.Fail(KdbErrorNoRoom);
      return -KdbErrorNoRoom;
    }
    const int16_t savedModule = C.FCurrentModule;
    const int16_t savedLine = C.FCurrentLine;
    C.FStopFlag = 0;
    C.ClearError();
    TKdbActivation a;
    a.Object = Object;
    a.Pos = Start;
    a.Caller = &Result;
    a.RunDepth = C.FRunDepth;
    a.Solver = solver;
    if (!C.FDecodedStatements) C.FDecodedStatements = std::make_unique<TKdbDecodedStatements>();
    const auto& table = Table();
    bool leave = false;
    while (!C.FStopFlag) {
      // Taken afresh: a program text run from here grows the buffer.
      const std::string_view code = Code(C);
      if (session->StopCheckNeeded() &&
          (session->CancelFlag() || (session->UserBreakPermitted() && session->AbortRequested()))) {
        C.TakeStop(*session);
        leave = true;
        break;
      }
      const int64_t pos = int64_t(a.Pos) + a.Skip;
      a.Skip = 0;
      // The code of a module list ends without an opcode 2.
      if (pos == int64_t(code.size()) + 1) break;
      if (pos < 1 || pos > int64_t(code.size())) {
        C.Fail(KdbErrorBadCode);
        leave = true;
        break;
      }
      a.Pos = int32_t(pos);
      const auto opcode = uint8_t(code[size_t(pos - 1)]);
      ++a.Pos;
      const TKdbStep step = table[opcode](C, a);
      if (step == TKdbStep::End) break;
      if (step == TKdbStep::Leave) {
        leave = true;
        break;
      }
      // A debugger stop ends every activation without an error, also one
      // whose call was cut short by it.
      if (C.FDebugState == 5) {
        C.ClearError();
        leave = true;
        break;
      }
      if (C.FError <= 0) continue;
      if (solver->ReportErrors) {
        const int64_t next = int64_t(a.Pos) + a.Skip;
        if (next >= 1 && next <= int64_t(code.size()) && uint8_t(code[size_t(next - 1)]) == KdbMopStore) continue;
        break;
      }
      if (a.Depth == 0) break;
      solver->RaiseLanguageError(C.FError, AnsiToWide(C.FErrorText));
      C.ClearError();
      a.Skip = a.Frames[size_t(--a.Depth)] - a.Pos;
      session->SetCancelFlag(false);
    }
    if (!leave && C.FError > 0) {
      if (C.FDebugInfo && !session->CancelFlag())
        C.ReportError(C.FError, C.FErrorText, C.Services().ErrorPos(), C.FCurrentLine, C.Services().ErrorSource(),
                      C.GetCurrentModuleName());
      session->SetCancelFlag(true);
    }
    C.FCurrentModule = savedModule;
    C.FCurrentLine = savedLine;
    return -int32_t(C.FError);
  }
};

int32_t TKdbCompiler::RunByteCode(int16_t Object, int32_t Start, TKdbVariant& Result, const TKdbByteSet& TableSet) {
  ++FRunDepth;
  const int32_t result = TKdbInterpreter::Run(*this, Object, Start, Result);
  --FRunDepth;
  if (result == 0 && TableSet != TKdbByteSet{})
    if (TKdbCoreSolver* solver = Solver()) solver->UpdateAggregates(TableSet);
  return result;
}

int32_t TKdbCompiler::CallProcedure(int16_t Object, TKdbDbContext* Context, TKdbVariant& Result, int32_t Procedure) {
  TKdbLocalSession* session = Session();
  TKdbCoreSolver* solver = SolverOf(session);
  const bool pastGuard = solver && solver->CallPastGuard();
  // The solver's variables are the session's: taken from it, they are not
  // looked up again on every call.
  TKdbVariables* vars = solver ? &solver->Variables() : Variables();
  TKdbEasyProc* procedure = vars ? vars->GetProcedure(Procedure) : nullptr;
  if (!procedure || procedure->CodePos() < 1 || procedure->CodePos() >= FCodePos) return -KdbErrorBadCode;
  if (!solver) return -KdbErrorNotSupported;
  // A call whose guard was found false starts where the guard's jump
  // when false goes, as the run would after its comparison, with the
  // condition false; only where the opcodes passed over would ask nothing
  // of the host (no debugger) and the body is still the one marked.
  int32_t start = procedure->CodePos();
  if (int32_t end = 0; pastGuard && DecodedStatements && FDebugState == 0 && !procedure->GuardedBody().empty() &&
                       MarkedBodyChecked(Procedure, *procedure, &end) && end > 0) {
    start = end;
    ++CallsPastGuard;
  }
  TKdbDbContext* saved = solver->SwapContext(Context);
  // RunByteCode without a table set, the session and solver in hand.
  ++FRunDepth;
  const int32_t result = TKdbInterpreter::Run(*this, session, solver, Object, start, Result);
  --FRunDepth;
  // exit ends only the procedure.
  FStopFlag = 0;
  solver->SwapContext(saved);
  return result;
}

namespace {

// The expression of the statement at Pos when a return follows it at
// once: what an activation started at Pos evaluates and hands back, and
// all it does.  Empty for any other code there.
std::string_view ReturnedExpressionAt(std::string_view Code, int32_t Pos) {
  if (Pos < 1 || size_t(Pos) > Code.size() || uint8_t(Code[size_t(Pos - 1)]) != KdbMopStatement) return {};
  int32_t pos = Pos + 1;
  uint16_t length = 0;
  if (ReadCodeWord(Code, pos, length) != 0) return {};
  const auto n = int32_t(int16_t(length));
  if (n <= 0 || int64_t(pos) + n > int64_t(Code.size())) return {};
  if (uint8_t(Code[size_t(pos - 1 + n)]) != KdbMopReturn) return {};
  return Code.substr(size_t(pos - 1), size_t(n));
}

// The comparison and the returned expression of a body that begins with
// `if` over a comparison whose branch returns an expression at once (a
// condition, a jump when false, a statement and a return at Pos); false
// for any other code there.
bool GuardedReturnAt(std::string_view Code, int32_t Pos, std::string_view& Guard, std::string_view& Body,
                     int32_t* BranchEnd = nullptr) {
  if (Pos < 1 || size_t(Pos) > Code.size() || uint8_t(Code[size_t(Pos - 1)]) != KdbMopCondition) return false;
  int32_t pos = Pos + 1;
  uint16_t length = 0;
  if (ReadCodeWord(Code, pos, length) != 0) return false;
  const auto n = int32_t(int16_t(length));
  if (n <= 0 || int64_t(pos) + n > int64_t(Code.size())) return false;
  Guard = Code.substr(size_t(pos - 1), size_t(n));
  pos += n;
  if (uint8_t(Code[size_t(pos - 1)]) != KdbMopJumpIfFalse) return false;
  int32_t distance = 0;
  const int64_t operand = ++pos;
  // A jump the interpreter would refuse as damaged is left to it.
  if (ReadCodeInt32(Code, pos, distance) != 0 || operand + distance < 1 ||
      operand + distance > int64_t(Code.size()) + 1)
    return false;
  Body = ReturnedExpressionAt(Code, pos);
  if (BranchEnd != nullptr) *BranchEnd = int32_t(operand + distance);
  return !Body.empty();
}

// Where the jump when false of the guarded body at Pos goes, ahead of it;
// 0 where no guarded body stands there.
int32_t GuardedBranchEnd(std::string_view Code, int32_t Pos) {
  std::string_view guard;
  std::string_view body;
  int32_t end = 0;
  return GuardedReturnAt(Code, Pos, guard, body, &end) && end > Pos + int32_t(guard.size()) + 4 ? end : 0;
}

// Whether the code at the procedure's start is still the body it was
// marked for.
bool MarkedBodyStands(std::string_view Code, const TKdbEasyProc& Procedure, const TDecodedProcedure* Pure) {
  bool marked = false;
  if (const TDecodedProcedure* pure = Pure) {
    if (Code.substr(size_t(Procedure.CodePos() - 1), pure->Code.size()) != std::string_view(pure->Code))
      return false;
    marked = true;
  }
  if (!Procedure.NumberBody().empty())
    return ReturnedExpressionAt(Code, Procedure.CodePos()) == std::string_view(Procedure.NumberBody());
  std::string_view guard;
  std::string_view body;
  if (Procedure.GuardedBody().empty()) return marked;
  return GuardedReturnAt(Code, Procedure.CodePos(), guard, body) && guard == std::string_view(Procedure.GuardCode()) &&
         body == std::string_view(Procedure.GuardedBody());
}

// A body of comparisons, jumps ahead, sums and returns over the
// procedure's own number locals (see TDecodedProcedure), with the
// interpreter's opcodes; null for any other.
std::shared_ptr<const TDecodedProcedure> PureBodyOf(std::string_view Code, const TKdbEasyProc& Procedure,
                                                    int32_t Modules) {
  const TKdbLocalVarDefs& definitions = Procedure.LocalDefs();
  if (Procedure.ParamCount() > int32_t(definitions.size()) ||
      (Procedure.ResultType() != KdbVtInteger && Procedure.ResultType() != KdbVtReal))
    return nullptr;
  std::vector<uint16_t> types;
  for (const TKdbLocalVarDef& definition : definitions) {
    if (definition.Kind != KdbVarKindScalar || (definition.Flags & KdbVarFlagReference) != 0) return nullptr;
    types.push_back(definition.LanguageType);
  }
  const TPureOpcodes opcodes{KdbMopStatement, KdbMopCondition, KdbMopJumpIfFalse, KdbMopJump,
                             KdbMopReturn,    KdbMopEnd,       KdbMopLineMarker,  Modules};
  return DecodePureBody(Code, Procedure.CodePos(), Procedure.ParamCount(), types, opcodes);
}

bool IsNumberType(int32_t Type) { return Type == KdbVtInteger || Type == KdbVtReal; }

// A form a marked body may run from: steps over numbers that call nothing
// and read no array, its frame-relative numbers (from 1 on) parameters.
bool PlainNumberForm(const TDecodedLoopBody& Form, size_t Parameters) {
  if (!Form.Items.empty() || Form.Steps.empty() || !Form.Arrays.empty()) return false;
  for (const TDecodedStep& step : Form.Steps)
    if (step.Kind == TDecodedStep::Call || step.Kind == TDecodedStep::Element) return false;
  for (const uint16_t number : Form.Scalars)
    if (number >= KdbFrameRelative && ((number & 0x7FFF) < 1 || (number & 0x7FFF) > Parameters)) return false;
  return true;
}

// The stack the frames between the solver's question and an activation's
// own check may take: with less room than the activation wants and this,
// the activation decides.
constexpr size_t NumberBodyStackMargin = 64 * 1024;

}  // namespace

namespace {

// The procedure's number body or guarded body, where its code at its start
// is one.
void MarkNumberForms(std::string_view Code, TKdbEasyProc& Procedure) {
  Procedure.SetNumberBody({});
  Procedure.SetGuardedBody({}, {});
  const TKdbLocalVarDefs& definitions = Procedure.LocalDefs();
  if (Procedure.ParamCount() != int32_t(definitions.size()) || !IsNumberType(Procedure.ResultType())) return;
  for (const TKdbLocalVarDef& definition : definitions)
    if (definition.Kind != KdbVarKindScalar || (definition.Flags & KdbVarFlagReference) != 0 ||
        !IsNumberType(definition.LanguageType))
      return;
  std::string_view guard;
  std::string_view expression = ReturnedExpressionAt(Code, Procedure.CodePos());
  const bool guarded = expression.empty() && GuardedReturnAt(Code, Procedure.CodePos(), guard, expression);
  if (expression.empty()) return;
  const TKdbCode code(expression);
  TDecodedLoopBody form;
  if (!DecodeNumberCode(code, form) || !PlainNumberForm(form, definitions.size())) return;
  if (!guarded) {
    Procedure.SetNumberBody(code);
    return;
  }
  const TKdbCode test(guard);
  TDecodedCondition comparison;
  if (!DecodeNumberComparison(test, comparison) || !PlainNumberForm(comparison.Left.Form, definitions.size()) ||
      !PlainNumberForm(comparison.Right.Form, definitions.size()))
    return;
  Procedure.SetGuardedBody(test, code);
}

}  // namespace

void TKdbCompiler::MarkNumberBody(TKdbEasyProc& Procedure) {
  MarkNumberForms(Code(), Procedure);
  TKdbCoreSolver* solver = Solver();
  TKdbVariables* vars = Variables();
  if (!solver || !vars) return;
  // The pure body goes with the procedure's number under its body's stamp.
  for (int32_t p = 1; p <= vars->GetProcedureCount(); ++p)
    if (vars->GetProcedure(p) == &Procedure)
      solver->SetPureBody(p, Procedure.NumberBodyStamp(), PureBodyOf(Code(), Procedure, vars->GetModuleCount()));
}

void TKdbCompiler::MarkNumberBodies() {
  TKdbVariables* vars = Variables();
  if (!vars) return;
  for (int32_t p = 1; p <= vars->GetProcedureCount(); ++p)
    if (TKdbEasyProc* procedure = vars->GetProcedure(p)) MarkNumberBody(*procedure);
}

bool TKdbCompiler::MarkedBodyChecked(int32_t Number, const TKdbEasyProc& Procedure, int32_t* BranchEnd) {
  // Found standing once, a body stands until the code changes (in place,
  // grown or dropped) or the body is marked anew.
  const std::string_view code = Code();
  const uint32_t stamp = FDecodedStatements ? FDecodedStatements->Stamp() : 0;
  if (stamp != 0 && Number >= 0 && size_t(Number) < FCheckedBodies.size()) {
    const TCheckedBody& checked = FCheckedBodies[size_t(Number)];
    if (checked.BodyStamp == Procedure.NumberBodyStamp() && checked.CodeStamp == stamp &&
        checked.Data == code.data() && checked.Size == code.size()) {
      if (BranchEnd != nullptr) *BranchEnd = checked.BranchEnd;
      return true;
    }
  }
  TKdbCoreSolver* solver = Solver();
  if (!MarkedBodyStands(code, Procedure, solver ? solver->PureBody(Number, Procedure) : nullptr)) return false;
  const int32_t end = Procedure.GuardedBody().empty() ? 0 : GuardedBranchEnd(code, Procedure.CodePos());
  if (BranchEnd != nullptr) *BranchEnd = end;
  if (stamp != 0 && Number >= 0 && Number <= KdbMaxProcedures) {
    if (size_t(Number) >= FCheckedBodies.size()) FCheckedBodies.resize(size_t(Number) + 1);
    FCheckedBodies[size_t(Number)] = {Procedure.NumberBodyStamp(), stamp, code.data(), code.size(), end};
  }
  return true;
}

bool TKdbCompiler::NumberBodyMayRun(int32_t Procedure, bool Again) {
  TKdbLocalSession* session = FNumberBodySession;
  if (!Again) {
    session = FNumberBodySession = Session();
    TKdbVariables* vars = Variables();
    // What an activation would clear or act on first: a pending error, a
    // stop, the debugger, no context to evaluate in.
    if (!session || !vars || FError != 0 || !FErrorText.empty() || FErrorReported != 0 || FStopFlag != 0 ||
        FDebugState != 0 || !DbContext())
      return false;
    const TKdbEasyProc* procedure = vars->GetProcedure(Procedure);
    if (!procedure || procedure->CodePos() < 1 || procedure->CodePos() >= FCodePos ||
        !MarkedBodyChecked(Procedure, *procedure) ||
        KdbStackHeadroom() < KdbActivationHeadroom + NumberBodyStackMargin)
      return false;
    // Until the host runs again only the session's flags can change what
    // the quick re-check answers: the solver reads its flag in place.
    if (FHookedSolver != nullptr) FHookedSolver->SetNumberBodyWatch(session);
  }
  if (!session || (FStopFlag | FDebugState) != 0) return false;
  if (!session->StopCheckNeeded()) return true;
  if (session->CancelFlag()) return false;
  // A break asked for now is taken as the activation takes it: the flag
  // set, for the activation the host then runs to leave at once.
  if (session->UserBreakPermitted() && session->AbortRequested()) {
    TakeStop(*session);
    return false;
  }
  return true;
}

int32_t TKdbCompiler::EvaluateCode(int16_t Object, const TKdbCode& Code, TKdbVariant& Result) {
  return TKdbInterpreter::Evaluate(*this, *Solver(), Object, Code, Result);
}

int32_t TKdbCompiler::ExecuteStatements(const std::string& Text, TKdbVariant& Result) {
  TKdbCoreCoder& coder = *Coder();
  TKdbByteSet tables{};
  TKdbCode code;
  const TKdbResult compiled =
      coder.CompileCondition(0, DbContext()->CurrentTable(), AnsiToWide(Text), tables, code);
  if (compiled < 0) {
    Fail(-compiled, Text);
    return FError;
  }
  TKdbCoreSolver& solver = *Solver();
  int32_t position = 1;
  while (position <= int32_t(code.size()) && FError <= 0) {
    uint16_t level = 0;
    const uint16_t error = solver.EvaluateIn(0, code, position, KdbModeExecute, DbContext(), Result, level);
    if (error != 0 && error != KdbEvaluateVolatile) {
      TKdbInterpreter::TakeSolverError(*this, error);
      break;
    }
    if (position > int32_t(code.size())) break;
    if (uint8_t(code[size_t(position - 1)]) != uint8_t(';')) {
      Fail(KdbErrorExpected, ";");
      break;
    }
    ++position;
  }
  if (solver.ReportErrors) ClearError();
  return FError;
}

int32_t TKdbCompiler::RunJob(const std::string& ModuleFile, const std::string& OutputFile, bool Debug,
                             TKdbDbContext* Context, int32_t OutputMode) {
  TKdbCoreSolver* solver = Solver();
  if (!solver) return -KdbErrorNotSupported;
  ResetRunState(true);
  // An exception leaves the engine stack as it was here.
  TKdbStack& stack = Services().Stack();
  TKdbStackNode* mark = stack.Mark();
  // The given context is the compiler's for the run.
  struct TBorrowed {
    TKdbCompiler& C;
    TKdbDbContext* Context;
    std::unique_ptr<TKdbDbContext> Own;
    ~TBorrowed() {
      if (!Context) return;
      std::unique_ptr<TKdbDbContext> lent = C.ReleaseContext();
      if (lent.get() == Context) (void)lent.release();
      C.SetContext(std::move(Own));
    }
  } borrowed{*this, Context && Context != DbContext() ? Context : nullptr, nullptr};
  if (borrowed.Context) {
    borrowed.Own = ReleaseContext();
    SetContext(std::unique_ptr<TKdbDbContext>(borrowed.Context));
  }
  TKdbDbContext* saved = solver->SwapContext(DbContext());
  if (Debug) FDebugRequest = 1;
  FUserBreak = false;
  int32_t result = 0;
  const int16_t module = FCurrentModule;
  const int16_t line = FCurrentLine;
  try {
    // A module the program does not hold runs nothing: the run says so.
    const std::string name = FileNameOnly(ModuleFile);
    if (TKdbVariables* vars = Variables(); !vars || vars->FindModule(name) == 0) {
      Fail(KdbErrorModuleNotFound, name);
      result = -KdbErrorModuleNotFound;
    } else {
      result = RunPrintJob(ModuleFile, OutputFile, OutputMode);
    }
    if (result == 0 && FError == 0 && FUserBreak) {
      Fail(KdbErrorCancelled);
      result = -KdbErrorCancelled;
    }
  } catch (const std::exception& e) {
    stack.PopTo(mark);
    const auto* own = dynamic_cast<const Exception*>(&e);
    const std::string message = own ? WideToAnsi(own->Message()) : std::string(e.what());
    const int16_t failedLine = FCurrentLine;
    const std::string failedModule = GetCurrentModuleName();
    FCurrentModule = module;
    FCurrentLine = line;
    ReportError(KdbErrorException, message, 0, failedLine, std::string(), failedModule);
    result = -KdbErrorException;
  }
  if (solver == Solver()) solver->SwapContext(saved);
  EndRunState(true);
  return result;
}

void TKdbCompiler::TakeStop(TKdbLocalSession& Session) {
  if (!Session.CancelFlag() && !Session.AbortFlag()) FUserBreak = true;
  Session.SetAbortFlag(true);
}

void TKdbCompiler::AbortProgram() {
  Fail(KdbErrorCancelled);
  if (TKdbLocalSession* session = Session()) session->SetCancelFlag(true);
}
