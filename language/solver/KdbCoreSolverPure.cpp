// The evaluator's pure calls (see TPureProgram in DecodedLoopBody.h): a
// pure body laid out as a program over a frame of registers at its first
// call, and its runs.  Apart from KdbCoreSolverFactor.cpp, whose loops GCC
// inlines within that file's own budget.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "language/code/ByteCode.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/KdbCoreSolverNumbers.h"
#include "language/values/KdbEasyUnit.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/os/KdbStackProbe.h"

namespace {

// A comparison's TPureOp::Mask: bit answer set where Operator holds for
// that answer (1 less, 2 equal, 3 greater); 0 for no comparison.
uint8_t ComparisonMask(uint8_t Operator) {
  switch (Operator) {
    case ocLess: return 0b0010;
    case ocLessEqual: return 0b0110;
    case ocEqual: return 0b0100;
    case ocNotEqual: return 0b1010;
    case ocGreaterEqual: return 0b1100;
    case ocGreater: return 0b1000;
    default: return 0;
  }
}

// The same comparison with its sides swapped.
uint8_t SwappedMask(uint8_t Mask) {
  // Equal keeps its place while less and greater trade theirs. For ocLessEqual, 0b0110 keeps
  // 0b0100 and moves 0b0010 up to 0b1000, which gives 0b1100, the mask of ocGreaterEqual.
  // ocNotEqual, 0b1010, comes out as itself.
  return uint8_t((Mask & 0b0100) | ((Mask & 0b0010) << 2) | ((Mask & 0b1000) >> 2));
}

// Lays a pure body out as a TPureProgram (see DecodedLoopBody.h).
class TPureProgramMaker {
public:
  // Out must already hold Number, Parameters, Locals, Reals, ResultReal and a Frame of at least
  // Locals: Make reads them while it lays out operations and only adds to Ops and raises Frame.
  TPureProgramMaker(const TKdbVariables& Variables, TPureProgram& Out) : FVariables(Variables), FOut(Out) {}

  // False where the program cannot be made (too many registers, a node of
  // another kind); steps that could only fail are made Fail.
  bool Make(const TDecodedProcedure& Body) {
    const int32_t count = static_cast<int32_t>(Body.Steps.size());
    // The extra entry at the end stands for the place after the last step, so that a jump there
    // has an operation to land on.
    std::vector<int32_t> first(size_t(count) + 1, 0);  // each step's first operation
    std::vector<bool> reached(size_t(count) + 1, false);  // a jump goes there
    // Gathered before any step is laid out, because whether a condition may be merged with the
    // jump after it depends on jumps from anywhere in the body, later steps included.
    for (const TPureStep& step : Body.Steps)
      if (step.Kind == TPureStep::Jump || step.Kind == TPureStep::JumpIfFalse) reached[size_t(step.Index)] = true;
    // A forward jump's step has no operation yet when the jump is emitted, so targets are noted
    // here as steps and turned into operation indexes once all steps are laid out.
    std::vector<std::pair<size_t, int32_t>> jumps;  // an operation, the step it jumps to
    TOperand last{};
    for (int32_t at = 0; at < count; ++at) {
      first[size_t(at)] = static_cast<int32_t>(FOut.Ops.size());
      const TPureStep& step = Body.Steps[size_t(at)];
      // Registers above the locals are scratch for one step. Only the value in last outlives its
      // step, and a Return that follows directly reads it before anything can overwrite it.
      FTop = FOut.Locals;
      switch (step.Kind) {
        case TPureStep::Statement: {
          const TDecodedLoopBody& sum = Body.Sums[size_t(step.Index)];
          if (!Sum(sum, sum.Root, last)) return false;
          if (step.Target >= 0 && !Store(last, step.Target)) return false;
          break;
        }
        case TPureStep::Condition: {
          const TDecodedLoopBody& left = Body.Sums[size_t(step.Index)];
          // A condition owns two neighbouring sums, the left side at Index and the right side just
          // after it. The right is laid out while the left's scratch register is still taken, so
          // it cannot overwrite it.
          const TDecodedLoopBody& right = Body.Sums[size_t(step.Index) + 1];
          TOperand a{};
          TOperand b{};
          if (!Sum(left, left.Root, a) || !Sum(right, right.Root, b)) return false;
          uint8_t mask = ComparisonMask(step.Operator);
          // An unequal pair of types is not refused here: the program is still made, and only a
          // run that reaches this condition gives up.
          if (mask == 0 || a.Real != b.Real) {
            Emit({TPureOp::Fail});
            break;
          }
          // A comparison has a literal form for its right side only. So 3 < x is laid out as x >
          // 3, with the mask turned to match.
          if (a.Literal && !b.Literal) {
            std::swap(a, b);
            mask = SwappedMask(mask);
          }
          // Still a literal here only when both sides are: the left one then goes into a register
          // and the right one stays in the operation.
          if (a.Literal && !Place(a, Take())) return false;
          TPureOp op{b.Literal ? (a.Real ? TPureOp::CompareRK : TPureOp::CompareIK)
                               : (a.Real ? TPureOp::CompareR : TPureOp::CompareI)};
          op.Mask = mask;
          op.A = a.Register;
          op.B = b.Register;
          op.Value = b.Value;
          // Followed by the jump on it, which no other jump reaches: one
          // operation.
          if (at + 1 < count && Body.Steps[size_t(at) + 1].Kind == TPureStep::JumpIfFalse &&
              !reached[size_t(at) + 1]) {
            // The index is taken before Emit, so it is that of the comparison itself, whose Target
            // then serves as the jump's. The jump step is skipped by raising at; its entry in
            // first points past the comparison.
            jumps.emplace_back(FOut.Ops.size(), Body.Steps[size_t(at) + 1].Index);
            Emit(op);
            first[size_t(++at)] = static_cast<int32_t>(FOut.Ops.size());
          } else {
            Emit(op);
          }
          break;
        }
        case TPureStep::JumpIfFalse:
        case TPureStep::Jump:
          jumps.emplace_back(FOut.Ops.size(), step.Index);
          Emit({step.Kind == TPureStep::Jump ? TPureOp::Jump : TPureOp::JumpIfFalse});
          break;
        case TPureStep::Return: {
          // The statement just before gave the value (no jump lands here).
          if (last.Real != FOut.ResultReal) {
            Emit({TPureOp::Fail});
            break;
          }
          // Return reads a register only, so a literal result is first loaded into one.
          if (last.Literal && !Place(last, Take())) return false;
          TPureOp op{TPureOp::Return};
          op.A = last.Register;
          Emit(op);
          break;
        }
      }
    }
    first[size_t(count)] = static_cast<int32_t>(FOut.Ops.size());
    // A run that passes the last step without a Return ends here and gives up instead of reading
    // beyond Ops.
    Emit({TPureOp::Fail});
    for (const auto& [op, step] : jumps) FOut.Ops[op].Target = first[size_t(step)];
    // Checked once at the end: Frame counts every register that was asked for, even where Take had
    // to cap the number it handed out, so a program with capped registers is dropped here.
    return FOut.Frame <= TPureProgram::MaxFrame;
  }

private:
  // A literal, or the register holding the value.
  struct TOperand {
    // Value counts only while Literal is set, Register only while it is not; Place turns the first
    // state into the second.
    bool Literal = false;
    bool Real = false;
    uint16_t Register = 0;
    TPureValue Value{};
  };

  // The type picks which member of the value is filled. Registers carry no type at run time: each
  // operation reads the member its code implies, so the types settled while laying out must be
  // right.
  static TOperand LiteralOf(const TDecodedNumber& Number) {
    TOperand out;
    out.Literal = true;
    out.Real = Number.IsReal;
    if (Number.IsReal)
      out.Value.Real = Number.Real;
    else
      out.Value.Integer = Number.Integer;
    return out;
  }
  void Emit(const TPureOp& Op) { FOut.Ops.push_back(Op); }
  // Op with the next free register as its destination, which holds the
  // value of type Real then.
  TOperand EmitToNext(TPureOp Op, bool Real) {
    // Callers first set FTop back to where their sum began, so the destination may be the register
    // of an operand. That works because an operation reads its operands before it writes Dst.
    Op.Dst = Take();
    Emit(Op);
    TOperand out;
    out.Register = Op.Dst;
    out.Real = Real;
    return out;
  }
  uint16_t Take() {
    // Frame keeps the highest count ever reached, while FTop falls back as scratch registers are
    // given up. The cap keeps the number within the narrow register type.
    const int32_t r = FTop++;
    FOut.Frame = std::max(FOut.Frame, FTop);
    return static_cast<uint16_t>(std::min(r, TPureProgram::MaxFrame));
  }
  // Bit Local of Reals tells a real local from an integer one; parameters are the first locals and
  // share these bits.
  bool LocalReal(int32_t Local) const { return ((FOut.Reals >> Local) & 1) != 0; }
  // Operand into register Register, where it is not there already.
  bool Place(TOperand& Operand, uint16_t Register) {
    if (Operand.Literal) {
      TPureOp op{TPureOp::Const};
      op.Dst = Register;
      op.Value = Operand.Value;
      Emit(op);
    } else if (Operand.Register != Register) {
      TPureOp op{TPureOp::Move};
      op.Dst = Register;
      op.A = Operand.Register;
      Emit(op);
    }
    Operand.Literal = false;
    Operand.Register = Register;
    return true;
  }
  // A statement's value into local Local, which it then stands for.
  bool Store(TOperand& Value, int32_t Local) {
    const auto local = static_cast<uint16_t>(Local);
    if (Value.Real != LocalReal(Local)) {
      // A store that would convert is the general way's.
      Emit({TPureOp::Fail});
      return true;
    }
    // A value just computed into a register in between goes straight into
    // the local.
    if (!Value.Literal && Value.Register >= FOut.Locals && !FOut.Ops.empty()) {
      TPureOp& lastOp = FOut.Ops.back();
      if (lastOp.Code != TPureOp::Fail && lastOp.Code != TPureOp::Call && lastOp.Dst == Value.Register) {
        lastOp.Dst = local;
        Value.Register = local;
        return true;
      }
    }
    return Place(Value, local);
  }
  // Lays out the operations for the sum under Node and tells in Out where its value is. A literal
  // or a local takes no register and no operation; any other value ends up in the register that
  // was free at entry, with FTop one above it. Binary, Negate and Call rely on this to reuse
  // registers. False gives up the whole program.
  bool Sum(const TDecodedLoopBody& Form, int32_t Node, TOperand& Out) {
    const TDecodedNode& node = Form.Nodes[size_t(Node)];
    const int32_t top = FTop;
    Out = TOperand{};
    switch (node.Kind) {
      case TDecodedNode::Integer:
        Out = LiteralOf({false, node.IntValue, 0});
        return true;
      case TDecodedNode::Real:
        Out = LiteralOf({true, 0, node.RealValue});
        return true;
      case TDecodedNode::Variable: {
        if (node.Number >= KdbFrameRelative) {
          // The low 15 bits number the locals from 1, so 3 means register 2. The locals are the
          // first registers of the frame and are read in place.
          const int32_t local = (node.Number & 0x7FFF) - 1;
          if (local < 0 || local >= FOut.Locals) return false;
          Out.Register = static_cast<uint16_t>(local);
          Out.Real = LocalReal(local);
          return true;
        }
        // The type the variable holds now, checked at each read.
        const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, node.Number));
        const TKdbVariant* held = scalar != nullptr ? scalar->Value() : nullptr;
        TPureOp op{TPureOp::Global};
        // The operation still gets a destination when it is Fail, so the sum around it can be laid
        // out as usual.
        if (held == nullptr || (held->VType != KdbVtInteger && held->VType != KdbVtReal)) op.Code = TPureOp::Fail;
        op.Real = held != nullptr && held->VType == KdbVtReal;
        op.Number = node.Number;
        Out = EmitToNext(op, op.Real);
        return true;
      }
      case TDecodedNode::Negate: {
        TOperand value{};
        if (!Sum(Form, node.Left, value)) return false;
        // Operand and result share the register at top: the literal 5 is loaded there and negated
        // in place.
        FTop = top;
        if (value.Literal && !Place(value, Take())) return false;
        FTop = top;
        TPureOp op{value.Real ? TPureOp::NegR : TPureOp::NegI};
        op.A = value.Register;
        Out = EmitToNext(op, value.Real);
        return true;
      }
      case TDecodedNode::Binary: {
        TOperand a{};
        TOperand b{};
        if (!Sum(Form, node.Left, a) || !Sum(Form, node.Right, b)) return false;
        Out.Real = a.Real;
        int32_t place = -1;
        // The index found here picks from the two tables below, so FusedOperators and both tables
        // must keep the same order.
        for (size_t i = 0; i < FusedOperators.size(); ++i)
          if (FusedOperators[i] == node.Op) place = static_cast<int32_t>(i);
        // Reals have only the first three operators; the remainder and the division of reals, like
        // a sum of mixed types, are left to the general way through Fail.
        if (a.Real != b.Real || place < 0 || (a.Real && place > 2)) {
          FTop = top;
          Emit({TPureOp::Fail});
          Out.Register = Take();
          return true;
        }
        // Only the right side may be a literal, and only plus and times may change sides: 2 + x
        // becomes x + 2, but in 2 - x the 2 is loaded into a register.
        if (a.Literal && (node.Op == ocPlus || node.Op == ocMultiply)) std::swap(a, b);
        if (a.Literal && !Place(a, Take())) return false;
        static constexpr TPureOp::TCode integers[] = {TPureOp::AddI, TPureOp::SubI, TPureOp::MulI, TPureOp::ModI,
                                                      TPureOp::DivI};
        static constexpr TPureOp::TCode reals[] = {TPureOp::AddR, TPureOp::SubR, TPureOp::MulR};
        TPureOp op{a.Real ? reals[place] : integers[place]};
        // The forms with a literal follow those without, in the same order.
        if (b.Literal) op.Code = TPureOp::TCode(op.Code + (a.Real ? 3 : 5));
        op.A = a.Register;
        op.B = b.Register;
        op.Value = b.Value;
        FTop = top;
        Out = EmitToNext(op, a.Real);
        return true;
      }
      case TDecodedNode::Call: {
        const int32_t count = node.Right;
        if (count > TDecodedProcedure::MaxPureLocals) return false;
        // The callee's frame begins at this register, so its arguments are laid down where its
        // first locals will be. With top at 4, two arguments go to registers 4 and 5, which the
        // callee sees as 0 and 1.
        const auto base = static_cast<uint16_t>(top);
        uint32_t reals = 0;
        for (int32_t i = 0; i < count; ++i) {
          FTop = top + i;
          TOperand argument{};
          if (!Sum(Form, Form.CallArguments[size_t(node.Left + i)], argument)) return false;
          if (argument.Real) reals |= 1u << i;
          // Sum may have used registers from here up or none at all. Setting FTop back makes r
          // exactly top + i, and Place then adds an operation only where the value is not there
          // yet.
          FTop = top + i;
          const uint16_t r = Take();
          if (!Place(argument, r)) return false;
        }
        const TKdbEasyProc* procedure = FVariables.GetProcedure(node.Number);
        // A procedure that is not found counts as type 0, which turns the call into Fail below.
        const int32_t result = procedure != nullptr ? procedure->ResultType() : 0;
        TPureOp op{TPureOp::Call};
        // The procedure's own parameters and value are known here.
        if ((result != KdbVtInteger && result != KdbVtReal) ||
            (node.Number == FOut.Number &&
             (count != FOut.Parameters || reals != (FOut.Reals & ((1u << count) - 1)))))
          op.Code = TPureOp::Fail;
        op.Dst = base;
        op.Number = node.Number;
        op.Count = static_cast<uint8_t>(count);
        op.Reals = reals;
        op.Real = result == KdbVtReal;
        Emit(op);
        // The result takes the place of the first argument, and the registers of the others are
        // free again.
        FTop = top;
        Out.Register = Take();
        Out.Real = op.Real;
        return true;
      }
      default:
        return false;
    }
  }

  const TKdbVariables& FVariables;
  TPureProgram& FOut;
  int32_t FTop = 0;  // the first free register
};

}  // namespace

std::unique_ptr<TPureProgram> TKdbCoreSolver::MakePureProgram(const TDecodedProcedure& Body, uint16_t Number,
                                                              bool ResultReal) const {
  auto out = std::make_unique<TPureProgram>();
  out->Number = Number;
  out->Parameters = Body.Parameters;
  out->Locals = Body.Locals;
  out->Reals = Body.Reals;
  // The locals take registers even where no scratch is needed, so the count starts from them.
  out->Frame = Body.Locals;
  out->ResultReal = ResultReal;
  TPureProgramMaker maker(FVariables, *out);
  if (!maker.Make(Body)) return nullptr;
  return out;
}

[[gnu::always_inline]] inline bool TKdbCoreSolver::NumberBodyMayRunStill(int32_t Procedure) {
  // Without a guard there is nobody to ask. With a watch that needs no stop check the guard is
  // spared too, which matters because every frame of a recursion passes here.
  if (FNumberBodyGuard == nullptr || (FNumberBodyWatch != nullptr && !FNumberBodyWatch->StopCheckNeeded()))
    return true;
  return FNumberBodyGuard(FNumberBodyHost, Procedure, true);
}

// Gives the program of a procedure, laid out on first use, or null where the call must go the
// general way. Besides the outermost call, RunPureFrame asks it for each call of another
// procedure.
const TPureProgram* TKdbCoreSolver::PureProgram(uint16_t Number) {
  const TKdbEasyProc* procedure = FVariables.GetProcedure(Number);
  if (procedure == nullptr || Number < 1 || size_t(Number) >= FPureBodies.size()) return nullptr;
  TPureEntry& entry = FPureBodies[size_t(Number)];
  // The stamp must still match that of the procedure, or the decoded body belongs to an earlier
  // state of it.
  if (entry.Body == nullptr || entry.Stamp != procedure->NumberBodyStamp()) return nullptr;
  if (!entry.Made) {
    entry.Program = MakePureProgram(*entry.Body, Number, procedure->ResultType() == KdbVtReal);
    // Set even when no program could be made, so that a body which does not fit is not laid out
    // again at each call.
    entry.Made = true;
  }
  if (entry.Program == nullptr) return nullptr;
  // The host is asked in full once for each procedure of the run, then for
  // what changes by itself (a stop, a break).
  for (int32_t i = 0; i < FPureCheckedCount; ++i)
    if (FPureChecked[size_t(i)] == Number) return entry.Program.get();
  // The list has a fixed size. Once it is full a further procedure is refused rather than run
  // without being asked for.
  if (FPureCheckedCount == int32_t(FPureChecked.size()) || !NumberBodyMayRun(Number, false)) return nullptr;
  FPureChecked[size_t(FPureCheckedCount++)] = Number;
  return entry.Program.get();
}

// Runs one call on registers that begin at Frame, where the caller has already put the arguments.
// It returns false wherever the general way must take over; by then only registers and the run's
// own counts have changed, no program variable, so the call can be started again from its
// beginning. Result is written at Return only.
bool TKdbCoreSolver::RunPureFrame(const TPureProgram& Program, TPureValue* Frame, TPureValue& Result) {
  // Each level would take a frame of the procedure's locals and more stack
  // than this: deeper recursions are left to the general way, which bounds
  // them.  A level takes little of the machine's stack, which is probed at
  // every eighth.  A failure leaves the counts to the outermost call.
  if (FPureDepth >= MaxPureDepth || FPureVariables + Program.Locals > FPureRoom ||
      ((FPureDepth & 7) == 0 && KdbStackIsLow()) || !NumberBodyMayRunStill(Program.Number))
    return false;
  // The registers are shared by all calls and still hold values of earlier ones, so locals beyond
  // the parameters must be cleared at each entry.
  for (int32_t i = Program.Parameters; i < Program.Locals; ++i) Frame[i].Integer = 0;  // 0 and 0.0 alike
  ++FPureDepth;
  FPureVariables += Program.Locals;
  const TPureOp* op = Program.Ops.data();
  bool holds = false;
  const auto compare = [&](const auto A, const auto B) {
    // The answer is the bit number in Mask. Comparing 3 with 5 gives 1, and 0b0110 shifted right
    // by 1 has its lowest bit set, so less-or-equal holds.
    const int32_t answer = A < B ? 1 : (B < A ? 3 : 2);
    holds = ((op->Mask >> answer) & 1) != 0;
    FPureCompared = true;
    // A merged comparison jumps when it does not hold. One without a target goes on, and holds
    // keeps the answer for a later JumpIfFalse.
    op = !holds && op->Target >= 0 ? Program.Ops.data() + op->Target : op + 1;
  };
  const auto finite = [&](const double X) {
    // An overflow to infinity or a NaN ends the run before anything is stored.
    if (!std::isfinite(X)) return false;
    Frame[op->Dst].Real = X;
    ++op;
    return true;
  };
  for (;;) {
    TPureValue* const r = Frame;
    switch (op->Code) {
      case TPureOp::Fail:
        return false;
      case TPureOp::Const:
        r[op->Dst] = op->Value;
        ++op;
        break;
      case TPureOp::Move:
        r[op->Dst] = r[op->A];
        ++op;
        break;
      case TPureOp::Global: {
        const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, op->Number));
        const TKdbVariant* held = scalar != nullptr ? scalar->Value() : nullptr;
        // The type was fixed when the program was made; if the variable holds another one by now,
        // the operations after this would read the wrong member.
        if (held == nullptr || held->VType != (op->Real ? KdbVtReal : KdbVtInteger)) return false;
        if (op->Real)
          r[op->Dst].Real = held->VReal;
        else
          r[op->Dst].Integer = held->VInteger;
        ++op;
        break;
      }
      case TPureOp::AddI:
        // The builtin reports a result beyond 64 bits instead of wrapping round; the run then
        // gives up.
        if (__builtin_add_overflow(r[op->A].Integer, r[op->B].Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::SubI:
        if (__builtin_sub_overflow(r[op->A].Integer, r[op->B].Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::MulI:
        if (__builtin_mul_overflow(r[op->A].Integer, r[op->B].Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::ModI:
      case TPureOp::DivI:
      case TPureOp::ModIK:
      case TPureOp::DivIK: {
        const bool literal = op->Code == TPureOp::ModIK || op->Code == TPureOp::DivIK;
        const int64_t a = r[op->A].Integer;
        const int64_t b = literal ? op->Value.Integer : r[op->B].Integer;
        // Both cases are undefined in C++: a zero divisor, and the smallest integer by -1, whose
        // quotient does not fit. Other quotients are cut towards zero, so -7 / 2 is -3 and -7 % 2
        // is -1.
        if (b == 0 || (b == -1 && a == std::numeric_limits<int64_t>::min())) return false;
        r[op->Dst].Integer = op->Code == TPureOp::ModI || op->Code == TPureOp::ModIK ? a % b : a / b;
        ++op;
        break;
      }
      case TPureOp::AddIK:
        if (__builtin_add_overflow(r[op->A].Integer, op->Value.Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::SubIK:
        if (__builtin_sub_overflow(r[op->A].Integer, op->Value.Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::MulIK:
        if (__builtin_mul_overflow(r[op->A].Integer, op->Value.Integer, &r[op->Dst].Integer)) return false;
        ++op;
        break;
      case TPureOp::AddR:
        if (!finite(r[op->A].Real + r[op->B].Real)) return false;
        break;
      case TPureOp::SubR:
        if (!finite(r[op->A].Real - r[op->B].Real)) return false;
        break;
      case TPureOp::MulR:
        if (!finite(r[op->A].Real * r[op->B].Real)) return false;
        break;
      case TPureOp::AddRK:
        if (!finite(r[op->A].Real + op->Value.Real)) return false;
        break;
      case TPureOp::SubRK:
        if (!finite(r[op->A].Real - op->Value.Real)) return false;
        break;
      case TPureOp::MulRK:
        if (!finite(r[op->A].Real * op->Value.Real)) return false;
        break;
      case TPureOp::NegI:
        // The smallest 64-bit integer has no positive counterpart.
        if (r[op->A].Integer == std::numeric_limits<int64_t>::min()) return false;
        r[op->Dst].Integer = -r[op->A].Integer;
        ++op;
        break;
      case TPureOp::NegR:
        r[op->Dst].Real = -r[op->A].Real;
        ++op;
        break;
      case TPureOp::CompareI:
        compare(r[op->A].Integer, r[op->B].Integer);
        break;
      case TPureOp::CompareIK:
        compare(r[op->A].Integer, op->Value.Integer);
        break;
      case TPureOp::CompareR:
        compare(r[op->A].Real, r[op->B].Real);
        break;
      case TPureOp::CompareRK:
        compare(r[op->A].Real, op->Value.Real);
        break;
      case TPureOp::JumpIfFalse:
        op = holds ? op + 1 : Program.Ops.data() + op->Target;
        break;
      case TPureOp::Jump:
        op = Program.Ops.data() + op->Target;
        break;
      case TPureOp::Call: {
        // A call of the procedure itself was checked when the program was
        // made; another's parameters and value are checked here.
        const TPureProgram* callee = op->Number == Program.Number ? &Program : PureProgram(op->Number);
        if (callee == nullptr ||
            (callee != &Program &&
             (callee->Parameters != op->Count || (callee->Reals & ((1u << op->Count) - 1)) != op->Reals ||
              callee->ResultReal != op->Real)))
          return false;
        // Result is the callee's own register 0 here, which is harmless because the callee writes
        // it only as its last act.
        if (!RunPureFrame(*callee, r + op->Dst, r[op->Dst])) return false;
        ++op;
        break;
      }
      case TPureOp::Return:
        Result = r[op->A];
        --FPureDepth;
        FPureVariables -= Program.Locals;
        return true;
    }
  }
}

bool TKdbCoreSolver::RunOutermostPureCall(uint16_t Number, const TDecodedNumber* Arguments, int32_t Count,
                                          TKdbVariant& Result) {
  // A run that failed leaves its depth and counts raised, so all of them start afresh here.
  FPureCheckedCount = 0;
  FPureCompared = false;
  FPureDepth = 0;
  FPureVariables = 0;
  FPureRoom = KdbMaxProgramVariables - FVariables.GetLastVariableNo();
  const TPureProgram* program = PureProgram(Number);
  // Parameters by value of the argument's own type, as CallProcedureWith
  // takes them.
  if (program == nullptr || program->Parameters != Count) return false;
  for (int32_t i = 0; i < Count; ++i)
    if (Arguments[i].IsReal != (((program->Reals >> i) & 1) != 0)) return false;
  // Each frame begins inside its caller's, at most MaxFrame registers on.
  if (FPureRegisters == nullptr)
    FPureRegisters = std::make_unique<TPureValue[]>(size_t(MaxPureDepth + 1) * TPureProgram::MaxFrame);
  TPureValue* frame = FPureRegisters.get();
  for (int32_t i = 0; i < Count; ++i) {
    if (Arguments[i].IsReal)
      frame[i].Real = Arguments[i].Real;
    else
      frame[i].Integer = Arguments[i].Integer;
  }
  TPureValue value{};
  // Result is still untouched at this point, so the caller can go the general way.
  if (!RunPureFrame(*program, frame, value)) return false;
  ++PureCalls;
  // As a comparison of numbers leaves the level in the body's run.
  if (FPureCompared) FConditionLevel = 0;
  SetResultNumber(Result, program->ResultReal ? TDecodedNumber{true, 0, value.Real}
                                              : TDecodedNumber{false, value.Integer, 0});
  return true;
}

