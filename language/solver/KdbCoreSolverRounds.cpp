// The quick rounds of a loop run from a program over registers (see
// RoundProgram.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbVariant.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/RoundProgram.h"

namespace {

// An operation of a round's program.  Operands and results are registers;
// a statement's operations write registers of their own, its last one the
// assigned variable's, so that a statement that fails part way has
// changed no variable.  The Integer operations fail where the value
// arithmetic overflows or divides by zero, the Real ones where the result
// is not finite (as a sum's value is checked: +, -, * and negation keep an
// infinity or a NaN one).
struct TRoundOp {
  enum TCode : uint8_t {
    AddI, SubI, MulI, ModI, DivI,       // Dst := A op B
    AddIK, SubIK, MulIK, ModIK, DivIK,  // Dst := A op K
    AddR, SubR, MulR,
    AddRK, SubRK, MulRK,
    NegI, NegR,
    Const,  // Dst := K
    Move,   // Dst := A (an Integer)
    MoveR,  // Dst := A, a finite Real
    // The test: leave the loop where A compared with K answers so.
    LeaveLess, LeaveLessEqual, LeaveEqual, LeaveNotEqual, LeaveGreaterEqual, LeaveGreater,
    End,  // the round's end
    CodeCount
  };
  // No initializers: a program's room is left as it is until it is laid
  // out; an operation made by its code alone holds zeros.
  TCode Code;
  uint8_t Dst;
  uint8_t A;
  uint8_t B;
  int32_t Statement;  // the statement it belongs to; -1 the test, the end
  TPureValue K;

  // An operation of Code alone, its other members zeros.
  static TRoundOp Of(TCode Code) {
    TRoundOp op{};
    op.Code = Code;
    return op;
  }
};

constexpr int32_t MaxRoundOps = 96;
constexpr int32_t MaxRoundRegisters = 64;
// The variables' registers come first, the statements' own after them.
constexpr int32_t MaxRoundVariables = 24;

// The program of a round and the variables its registers stand for (the
// first Variables registers).
struct TRoundProgram {
  std::array<TRoundOp, MaxRoundOps> Ops;
  int32_t OpCount = 0;
  std::array<TKdbVariant*, MaxRoundRegisters> Variables;
  std::array<bool, MaxRoundRegisters> Real;      // by register
  std::array<bool, MaxRoundRegisters> Written;   // a variable a statement assigns
  int32_t VariableCount = 0;
  int32_t RegisterCount = MaxRoundVariables;
  // By statement: its last operation and the register of its value.
  std::array<int32_t, MaxQuickRoundSteps> Last;
  std::array<uint8_t, MaxQuickRoundSteps> Value;
  std::array<bool, MaxQuickRoundSteps> ValueReal;
  int32_t TestOp = -1;
};

class TRoundProgramMaker {
public:
  explicit TRoundProgramMaker(TRoundProgram& Out) : FOut(Out) {}

  bool Make(const TQuickStatement* Statements, int32_t Before, int32_t Total, const TQuickLoopTest& Test) {
    for (int32_t s = 0; s < Total; ++s) {
      if (s == Before && !TestOp(Test)) return false;
      if (!Statement(Statements[s], s)) return false;
    }
    if (Before == Total && !TestOp(Test)) return false;
    return Emit(TRoundOp::Of(TRoundOp::End));
  }

private:
  // A value on the stack of the fused steps: a register or a literal.
  struct TOperand {
    bool Literal = false;
    int32_t Register = 0;
    TPureValue Value{};
  };

  bool Emit(const TRoundOp& Op) {
    if (FOut.OpCount == MaxRoundOps) return false;
    TRoundOp& op = FOut.Ops[size_t(FOut.OpCount++)];
    op = Op;
    op.Statement = FStatement;
    return true;
  }
  bool Take(bool Real, int32_t& Register) {
    if (FOut.RegisterCount == MaxRoundRegisters) return false;
    Register = FOut.RegisterCount++;
    FOut.Real[size_t(Register)] = Real;
    FOut.Written[size_t(Register)] = false;
    return true;
  }
  // The register of a variable's value, of the type Real says; false where
  // it is none or is read as the other type elsewhere.
  bool Variable(const TKdbVariant* Value, bool Real, int32_t& Register) {
    if (Value == nullptr) return false;
    for (int32_t r = 0; r < FOut.VariableCount; ++r)
      if (FOut.Variables[size_t(r)] == Value) {
        Register = r;
        return FOut.Real[size_t(r)] == Real;
      }
    if (FOut.VariableCount == MaxRoundVariables) return false;
    Register = FOut.VariableCount++;
    FOut.Variables[size_t(Register)] = const_cast<TKdbVariant*>(Value);
    FOut.Real[size_t(Register)] = Real;
    FOut.Written[size_t(Register)] = false;
    return true;
  }
  bool Scalar(const TDecodedBinding& Binding, uint16_t Slot, bool Real, int32_t& Register) {
    return Slot < Binding.Scalars.size() && Variable(Binding.Scalars[Slot].Value, Real, Register);
  }
  // Operand in a register.
  bool Place(TOperand& Operand, bool Real) {
    if (!Operand.Literal) return true;
    int32_t r = 0;
    if (!Take(Real, r)) return false;
    TRoundOp op = TRoundOp::Of(TRoundOp::Const);
    op.Dst = uint8_t(r);
    op.K = Operand.Value;
    if (!Emit(op)) return false;
    Operand = {false, r, {}};
    return true;
  }
  // Dst := A op B (B a literal where it is one); the result on the stack.
  bool Binary(int32_t Place, bool Real, TOperand A, const TOperand& B, TOperand& Out) {
    if (Real && Place > 2) return false;
    if (!this->Place(A, Real)) return false;
    static constexpr TRoundOp::TCode integers[] = {TRoundOp::AddI, TRoundOp::SubI, TRoundOp::MulI, TRoundOp::ModI,
                                                   TRoundOp::DivI};
    static constexpr TRoundOp::TCode reals[] = {TRoundOp::AddR, TRoundOp::SubR, TRoundOp::MulR};
    TRoundOp op = TRoundOp::Of(Real ? reals[Place] : integers[Place]);
    if (B.Literal) {
      op.Code = TRoundOp::TCode(op.Code + (Real ? 3 : 5));
      op.K = B.Value;
    }
    int32_t r = 0;
    if (!Take(Real, r)) return false;
    op.Dst = uint8_t(r);
    op.A = uint8_t(A.Register);
    op.B = uint8_t(B.Register);
    if (!Emit(op)) return false;
    Out = {false, r, {}};
    return true;
  }
  static TOperand Literal(const TFusedStep& Step, bool Real) {
    TOperand out;
    out.Literal = true;
    if (Real)
      out.Value.Real = Step.RealValue;
    else
      out.Value.Integer = Step.IntValue;
    return out;
  }

  // The statement's fused steps (or its one step) into operations.
  bool Statement(const TQuickStatement& S, int32_t Index) {
    FStatement = Index;
    const bool real = S.Form == QuickRealSteps;
    TOperand value;
    if (S.Form == QuickOneStep) {
      TOperand from;
      if (!Variable(S.From, false, from.Register) || S.Code > 2) return false;
      TOperand literal;
      literal.Literal = true;
      literal.Value.Integer = S.Literal;
      if (!Binary(S.Code, false, from, literal, value)) return false;
    } else if (!Steps(S, real, value)) {
      return false;
    }
    if (S.Target != nullptr) {
      int32_t target = 0;
      if (!Variable(S.Target, real, target)) return false;
      FOut.Written[size_t(target)] = true;
      // The value just computed goes straight into the variable.
      TRoundOp* last = FOut.OpCount > 0 ? &FOut.Ops[size_t(FOut.OpCount - 1)] : nullptr;
      if (!value.Literal && value.Register >= MaxRoundVariables && last != nullptr && last->Statement == Index &&
          last->Dst == value.Register && last->Code != TRoundOp::End) {
        last->Dst = uint8_t(target);
      } else if (value.Literal) {
        if (real && !std::isfinite(value.Value.Real)) return false;
        TRoundOp op = TRoundOp::Of(TRoundOp::Const);
        op.Dst = uint8_t(target);
        op.K = value.Value;
        if (!Emit(op)) return false;
      } else {
        TRoundOp op = TRoundOp::Of(real ? TRoundOp::MoveR : TRoundOp::Move);
        op.Dst = uint8_t(target);
        op.A = uint8_t(value.Register);
        if (!Emit(op)) return false;
      }
      value = {false, target, {}};
    } else if (value.Literal || value.Register < MaxRoundVariables) {
      // Its value kept apart, as it was when the statement ran; a Real's
      // checked as a sum's is.
      if (value.Literal && real && !std::isfinite(value.Value.Real)) return false;
      if (!value.Literal) {
        int32_t r = 0;
        if (!Take(real, r)) return false;
        TRoundOp op = TRoundOp::Of(real ? TRoundOp::MoveR : TRoundOp::Move);
        op.Dst = uint8_t(r);
        op.A = uint8_t(value.Register);
        if (!Emit(op)) return false;
        value = {false, r, {}};
      } else if (!Place(value, real)) {
        return false;
      }
    }
    FOut.Last[size_t(Index)] = FOut.OpCount - 1;
    FOut.Value[size_t(Index)] = uint8_t(value.Register);
    FOut.ValueReal[size_t(Index)] = real;
    return FOut.OpCount > 0 && FOut.Ops[size_t(FOut.OpCount - 1)].Statement == Index;
  }

  bool Steps(const TQuickStatement& S, bool Real, TOperand& Value) {
    if (S.Binding == nullptr) return false;
    const TDecodedBinding& binding = *S.Binding;
    std::array<TOperand, MaxDecodedStack> stack;
    int32_t depth = 0;
    const auto push = [&](const TOperand& Operand) {
      if (depth == MaxDecodedStack) return false;
      stack[size_t(depth++)] = Operand;
      return true;
    };
    for (const TFusedStep* step = S.Steps; step != S.StepsEnd; ++step) {
      const int32_t shape = step->Code < TFusedStep::VarOpConst ? step->Code : step->Code & ~7;
      const int32_t place = step->Code < TFusedStep::VarOpConst ? 0 : step->Code & 7;
      if (shape >= TFusedStep::VarOpConst && place >= int32_t(FusedOperators.size())) return false;
      TOperand a;
      TOperand b;
      TOperand out;
      switch (shape) {
        case TFusedStep::Const:
          if (!push(Literal(*step, Real))) return false;
          break;
        case TFusedStep::Var:
          if (!Scalar(binding, step->Slot, Real, a.Register) || !push(a)) return false;
          break;
        case TFusedStep::Negate: {
          if (depth == 0 || !Place(stack[size_t(depth - 1)], Real)) return false;
          TRoundOp op = TRoundOp::Of(Real ? TRoundOp::NegR : TRoundOp::NegI);
          int32_t r = 0;
          if (!Take(Real, r)) return false;
          op.Dst = uint8_t(r);
          op.A = uint8_t(stack[size_t(depth - 1)].Register);
          if (!Emit(op)) return false;
          stack[size_t(depth - 1)] = {false, r, {}};
          break;
        }
        case TFusedStep::VarOpConst:
          if (!Scalar(binding, step->Slot, Real, a.Register) || !Binary(place, Real, a, Literal(*step, Real), out) ||
              !push(out))
            return false;
          break;
        case TFusedStep::VarOpVar:
          if (!Scalar(binding, step->Slot, Real, a.Register) || !Scalar(binding, step->Right, Real, b.Register) ||
              !Binary(place, Real, a, b, out) || !push(out))
            return false;
          break;
        case TFusedStep::OpConst:
          if (depth == 0 || !Binary(place, Real, stack[size_t(depth - 1)], Literal(*step, Real), out)) return false;
          stack[size_t(depth - 1)] = out;
          break;
        case TFusedStep::OpVar:
          if (depth == 0 || !Scalar(binding, step->Slot, Real, b.Register) ||
              !Binary(place, Real, stack[size_t(depth - 1)], b, out))
            return false;
          stack[size_t(depth - 1)] = out;
          break;
        case TFusedStep::VarOp:
          // The top as the right operand, in a register.
          if (depth == 0 || !Scalar(binding, step->Slot, Real, a.Register) ||
              !Place(stack[size_t(depth - 1)], Real) || !Binary(place, Real, a, stack[size_t(depth - 1)], out))
            return false;
          stack[size_t(depth - 1)] = out;
          break;
        case TFusedStep::Binary:
          if (depth < 2 || !Binary(place, Real, stack[size_t(depth - 2)], stack[size_t(depth - 1)], out))
            return false;
          stack[size_t(--depth - 1)] = out;
          break;
        default:  // elements and routines: the caller's own rounds
          return false;
      }
    }
    if (depth != 1) return false;
    Value = stack[0];
    return true;
  }

  bool TestOp(const TQuickLoopTest& Test) {
    FStatement = -1;
    // The answers that leave the loop.
    uint8_t leave = 0;
    for (int32_t answer = 1; answer <= 3; ++answer)
      if ((((Test.Holding >> answer) & 1) != 0) == Test.LeaveWhen) leave |= uint8_t(1 << answer);
    TRoundOp op{};
    switch (leave) {
      case 0b0010: op.Code = TRoundOp::LeaveLess; break;
      case 0b0110: op.Code = TRoundOp::LeaveLessEqual; break;
      case 0b0100: op.Code = TRoundOp::LeaveEqual; break;
      case 0b1010: op.Code = TRoundOp::LeaveNotEqual; break;
      case 0b1100: op.Code = TRoundOp::LeaveGreaterEqual; break;
      case 0b1000: op.Code = TRoundOp::LeaveGreater; break;
      default: return false;  // always or never: the caller's rounds
    }
    int32_t r = 0;
    if (!Variable(Test.Tested, false, r)) return false;
    op.A = uint8_t(r);
    op.K.Integer = Test.Bound;
    FOut.TestOp = FOut.OpCount;
    return Emit(op);
  }

  TRoundProgram& FOut;
  int32_t FStatement = -1;
};

// How the run of the operations stopped.
enum class TRoundExit : uint8_t { Failed, Left, Ask };

// Runs rounds of Program over the registers R from the first operation on
// (the first round's host check done) until one stops them; At is the
// operation where they stopped (Ask: the round's end before it).
[[gnu::noinline]] TRoundExit RunRoundOps(const TRoundOp* Ops, TPureValue* R, const TKdbLocalSession& Session,
                                         const uint8_t* Stop, const uint8_t* Debug, int64_t& Rounds,
                                         const TRoundOp*& At) {
  static void* const labels[] = {
      &&AddI,  &&SubI,  &&MulI,  &&ModI,  &&DivI,  &&AddIK, &&SubIK, &&MulIK, &&ModIK, &&DivIK,
      &&AddR,  &&SubR,  &&MulR,  &&AddRK, &&SubRK, &&MulRK, &&NegI,  &&NegR,  &&Const, &&Move,
      &&MoveR, &&LeaveLess, &&LeaveLessEqual, &&LeaveEqual, &&LeaveNotEqual, &&LeaveGreaterEqual,
      &&LeaveGreater, &&End};
  static_assert(sizeof(labels) / sizeof(labels[0]) == TRoundOp::CodeCount);
  const TRoundOp* op = Ops;
  int64_t rounds = Rounds;
  TRoundExit exit;
#define KDB_NEXT     \
  ++op;              \
  goto* labels[op->Code]
#define KDB_INTEGER_OP(Label, Builtin, Right)                              \
  Label : {                                                                \
    int64_t x;                                                             \
    if (Builtin(R[op->A].Integer, Right, &x)) goto failed;                 \
    R[op->Dst].Integer = x;                                                \
    KDB_NEXT;                                                              \
  }
#define KDB_DIVIDE_OP(Label, Operator, Right)                                                   \
  Label : {                                                                                      \
    const int64_t a = R[op->A].Integer;                                                          \
    const int64_t b = Right;                                                                     \
    if (b == 0 || (b == -1 && a == std::numeric_limits<int64_t>::min())) goto failed;           \
    R[op->Dst].Integer = a Operator b;                                                           \
    KDB_NEXT;                                                                                    \
  }
#define KDB_REAL_OP(Label, Operator, Right)      \
  Label : {                                      \
    const double x = R[op->A].Real Operator Right; \
    if (!std::isfinite(x)) goto failed;          \
    R[op->Dst].Real = x;                         \
    KDB_NEXT;                                    \
  }
#define KDB_LEAVE_OP(Label, Operator)                           \
  Label:                                                        \
  if (R[op->A].Integer Operator op->K.Integer) goto left;       \
  KDB_NEXT;
  goto* labels[op->Code];
  KDB_INTEGER_OP(AddI, __builtin_add_overflow, R[op->B].Integer)
  KDB_INTEGER_OP(SubI, __builtin_sub_overflow, R[op->B].Integer)
  KDB_INTEGER_OP(MulI, __builtin_mul_overflow, R[op->B].Integer)
  KDB_DIVIDE_OP(ModI, %, R[op->B].Integer)
  KDB_DIVIDE_OP(DivI, /, R[op->B].Integer)
  KDB_INTEGER_OP(AddIK, __builtin_add_overflow, op->K.Integer)
  KDB_INTEGER_OP(SubIK, __builtin_sub_overflow, op->K.Integer)
  KDB_INTEGER_OP(MulIK, __builtin_mul_overflow, op->K.Integer)
  KDB_DIVIDE_OP(ModIK, %, op->K.Integer)
  KDB_DIVIDE_OP(DivIK, /, op->K.Integer)
  KDB_REAL_OP(AddR, +, R[op->B].Real)
  KDB_REAL_OP(SubR, -, R[op->B].Real)
  KDB_REAL_OP(MulR, *, R[op->B].Real)
  KDB_REAL_OP(AddRK, +, op->K.Real)
  KDB_REAL_OP(SubRK, -, op->K.Real)
  KDB_REAL_OP(MulRK, *, op->K.Real)
NegI:
  if (R[op->A].Integer == std::numeric_limits<int64_t>::min()) goto failed;
  R[op->Dst].Integer = -R[op->A].Integer;
  KDB_NEXT;
NegR : {
  const double x = -R[op->A].Real;
  if (!std::isfinite(x)) goto failed;
  R[op->Dst].Real = x;
  KDB_NEXT;
}
Const:
  R[op->Dst] = op->K;
  KDB_NEXT;
Move:
  R[op->Dst] = R[op->A];
  KDB_NEXT;
MoveR:
  if (!std::isfinite(R[op->A].Real)) goto failed;
  R[op->Dst] = R[op->A];
  KDB_NEXT;
  KDB_LEAVE_OP(LeaveLess, <)
  KDB_LEAVE_OP(LeaveLessEqual, <=)
  KDB_LEAVE_OP(LeaveEqual, ==)
  KDB_LEAVE_OP(LeaveNotEqual, !=)
  KDB_LEAVE_OP(LeaveGreaterEqual, >=)
  KDB_LEAVE_OP(LeaveGreater, >)
End:
  // The next round, counted, where the host need not be asked first.
  ++rounds;
  if (Session.StopCheckNeeded() || (*Stop | *Debug) != 0) {
    exit = TRoundExit::Ask;
    goto out;
  }
  op = Ops;
  goto* labels[op->Code];
#undef KDB_LEAVE_OP
#undef KDB_REAL_OP
#undef KDB_DIVIDE_OP
#undef KDB_INTEGER_OP
#undef KDB_NEXT
failed:
  exit = TRoundExit::Failed;
  goto out;
left:
  exit = TRoundExit::Left;
out:
  Rounds = rounds;
  At = op;
  return exit;
}

// The counting round of a for loop, a counter's step by a literal, its
// test and one step of another variable by a literal, run as RunRoundOps
// runs its program with both numbers held in machine registers, so that a
// round waits for no store of the round before.
bool CountingRound(const TRoundOp* Ops) {
  const TRoundOp& step = Ops[0];
  const TRoundOp& test = Ops[1];
  const TRoundOp& body = Ops[2];
  const auto addsOrSubtracts = [](const TRoundOp& Op) {
    return (Op.Code == TRoundOp::AddIK || Op.Code == TRoundOp::SubIK) && Op.A == Op.Dst &&
           Op.A < MaxRoundVariables;
  };
  return addsOrSubtracts(step) && test.Code >= TRoundOp::LeaveLess && test.Code <= TRoundOp::LeaveGreater &&
         test.A == step.A && addsOrSubtracts(body) && body.A != step.A && Ops[3].Code == TRoundOp::End;
}

[[gnu::noinline]] TRoundExit RunCountingRounds(const TRoundOp* Ops, TPureValue* R, const TKdbLocalSession& Session,
                                               const uint8_t* Stop, const uint8_t* Debug, int64_t& Rounds,
                                               const TRoundOp*& At) {
  const TRoundOp& step = Ops[0];
  const TRoundOp& test = Ops[1];
  const TRoundOp& body = Ops[2];
  // The answers of the comparison (1 <, 2 =, 3 >) that leave, by bit.
  static constexpr uint8_t leaving[] = {0b0010, 0b0110, 0b0100, 0b1010, 0b1100, 0b1000};
  const uint8_t leave = leaving[test.Code - TRoundOp::LeaveLess];
  const int64_t k = step.K.Integer;
  const int64_t bound = test.K.Integer;
  const int64_t m = body.K.Integer;
  const bool stepAdds = step.Code == TRoundOp::AddIK;
  const bool bodyAdds = body.Code == TRoundOp::AddIK;
  int64_t counter = R[step.A].Integer;
  int64_t number = R[body.A].Integer;
  int64_t rounds = Rounds;
  TRoundExit exit;
  for (;;) {
    int64_t x;
    if (stepAdds ? __builtin_add_overflow(counter, k, &x) : __builtin_sub_overflow(counter, k, &x)) {
      At = &step;
      exit = TRoundExit::Failed;
      break;
    }
    counter = x;
    const int answer = counter < bound ? 1 : (bound < counter ? 3 : 2);
    if (((leave >> answer) & 1) != 0) {
      At = &test;
      exit = TRoundExit::Left;
      break;
    }
    if (bodyAdds ? __builtin_add_overflow(number, m, &x) : __builtin_sub_overflow(number, m, &x)) {
      At = &body;
      exit = TRoundExit::Failed;
      break;
    }
    number = x;
    ++rounds;
    if (Session.StopCheckNeeded() || (*Stop | *Debug) != 0) {
      At = &Ops[3];
      exit = TRoundExit::Ask;
      break;
    }
  }
  R[step.A].Integer = counter;
  R[body.A].Integer = number;
  Rounds = rounds;
  return exit;
}

}  // namespace

int32_t RunRoundProgram(const TQuickStatement* Statements, int32_t Before, int32_t Total, const TQuickLoopTest& Test,
                        const TKdbLocalSession* Session, const uint8_t* Stop, const uint8_t* Debug,
                        TQuickLoopState& State) {
  if (Session == nullptr || Total > MaxQuickRoundSteps) return NoRoundProgram;
  TRoundProgram program;
  if (!TRoundProgramMaker(program).Make(Statements, Before, Total, Test)) return NoRoundProgram;
  // Each variable holds a number of the type its register stands for;
  // else the caller's rounds meet the step that fails.
  std::array<TPureValue, MaxRoundRegisters> registers;
  for (int32_t r = 0; r < program.VariableCount; ++r) {
    const TKdbVariant& value = *program.Variables[size_t(r)];
    const bool real = program.Real[size_t(r)];
    if (value.VType != (real ? KdbVtReal : KdbVtInteger)) return NoRoundProgram;
    if (real)
      registers[size_t(r)].Real = value.VReal;
    else
      registers[size_t(r)].Integer = value.VInteger;
  }
  // The rounds' types do not change while they run: only the program's
  // statements store into the variables, each a number of the type the
  // variable holds.
  const int64_t entered = State.Rounds + (State.Asked ? 0 : 1);  // with the first round's count
  int64_t rounds = State.Rounds;
  const TRoundOp* at = program.Ops.data();
  TRoundExit exit = TRoundExit::Ask;
  if (QuickRoundMayRun(State.Asked, rounds, Session, Stop, Debug))
    exit = program.OpCount == 4 && CountingRound(program.Ops.data())
               ? RunCountingRounds(program.Ops.data(), registers.data(), *Session, Stop, Debug, rounds, at)
               : RunRoundOps(program.Ops.data(), registers.data(), *Session, Stop, Debug, rounds, at);
  for (int32_t r = 0; r < program.VariableCount; ++r) {
    if (!program.Written[size_t(r)]) continue;
    TKdbVariant& value = *program.Variables[size_t(r)];
    if (program.Real[size_t(r)])
      value.VReal = registers[size_t(r)].Real;
    else
      value.VInteger = registers[size_t(r)].Integer;
  }
  // Each round's end counts the next: the rounds that ran whole, and where
  // the one after them stopped (a host to ask: at its start).
  const int64_t whole = rounds - entered;
  const int32_t stopped = exit == TRoundExit::Ask ? 0 : int32_t(at - program.Ops.data());
  int32_t last = -1;  // the statement that ran last
  for (int32_t s = 0; s < Total; ++s)
    if (program.Last[size_t(s)] < stopped) last = s;
  if (last < 0 && whole > 0) last = Total - 1;
  if (last >= 0) {
    const TPureValue value = registers[program.Value[size_t(last)]];
    if (program.ValueReal[size_t(last)]) {
      State.Other.IsReal = true;
      State.Other.Real = value.Real;
    } else {
      State.Last = value.Integer;
      State.Other.IsReal = false;
    }
    State.Pending = true;
  }
  const bool tested = exit == TRoundExit::Left || whole > 0 || stopped > program.TestOp;
  if (tested) {
    State.Compared = true;
    State.Holds = exit == TRoundExit::Left ? Test.LeaveWhen : !Test.LeaveWhen;
  }
  State.Rounds = rounds;
  switch (exit) {
    case TRoundExit::Failed: return Statements[at->Statement].At;
    case TRoundExit::Left: return Test.Count;
    case TRoundExit::Ask: break;
  }
  return -3;
}
