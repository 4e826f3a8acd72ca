// The decoder of NLoop bodies (see DecodedLoopBody.h).  It follows the
// reader's descent (sums, products, factors) over the bytes and refuses
// every byte the decoded form does not cover.
#include "language/solver/DecodedLoopBody.h"

#include <algorithm>
#include <cstring>

#include <functional>
#include <string_view>
#include <utility>

#include "language/solver/BuiltinRoutines.h"
#include "language/values/KdbVars.h"

namespace {

// Deeper sums are left to the reader, which counts and bounds the levels.
constexpr int32_t MaxDecodedDepth = 32;

class TDecoder {
public:
  // Calls are refused unless AllowCalls is given, as DecodeLoopBody does and
  // DecodeNumberComparison does not.
  TDecoder(const TKdbCode& Code, TDecodedLoopBody& Out, bool AllowCalls = false)
      : FCode(Code), FOut(Out), FAllowCalls(AllowCalls) {}

  // A sum may end at a comparison operator (the left side of a condition).
  void StopAtComparison(bool Value) { FStopAtComparison = Value; }
  // The calls decoded since the last ResetCalls.
  int32_t Calls() const { return FCalls; }
  // DecodeLoopBody resets the count before each item, so that Calls() speaks of that item alone.
  void ResetCalls() { FCalls = 0; }

  // Builds a left-leaning tree: for a - b + c the first round makes Node a - b, the second makes
  // it the left operand of + c. The byte at which the sum ended is left unread at Pos, and each
  // caller checks that it is the one its own context needs.
  bool Sum(int32_t& Pos, int32_t Depth, int32_t& Node) {
    if (!Product(Pos, Depth, Node)) return false;
    while (Peek(Pos) == ocPlus || Peek(Pos) == ocMinus) {
      const uint8_t op = Peek(Pos++);
      int32_t right = -1;
      if (!Product(Pos, Depth, right)) return false;
      Node = Binary(op, Node, right);
    }
    return true;
  }

private:
  // Answers -1 off either end of the code, which equals no opcode, so callers may compare without
  // checking the range first. The cast to uint8_t keeps opcodes above 127 from turning negative
  // where char is signed.
  int Peek(int32_t Pos) const {
    return Pos >= 1 && Pos <= static_cast<int32_t>(FCode.size()) ? static_cast<uint8_t>(FCode[Pos - 1]) : -1;
  }
  // Hands out an index and not a reference, because the next push_back may move the vector.
  int32_t Add(TDecodedNode Node) {
    FOut.Nodes.push_back(Node);
    return static_cast<int32_t>(FOut.Nodes.size()) - 1;
  }
  // The node ends where its right operand ends with that operand's closing brackets included
  // (Outer, not End). EmitSteps relies on this to find the operator that follows a left operand.
  int32_t Binary(uint8_t Op, int32_t Left, int32_t Right) {
    TDecodedNode node;
    node.Kind = TDecodedNode::Binary;
    node.Op = Op;
    node.Left = Left;
    node.Right = Right;
    node.End = node.Outer = FOut.Nodes[size_t(Right)].Outer;
    return Add(node);
  }
  // Multiplication, mod and div share one level and group from the left, so a * b div c is (a * b)
  // div c.
  bool Product(int32_t& Pos, int32_t Depth, int32_t& Node) {
    if (!Factor(Pos, Depth, Node)) return false;
    while (Peek(Pos) == ocMultiply || Peek(Pos) == ocMod || Peek(Pos) == ocDiv) {
      const uint8_t op = Peek(Pos++);
      int32_t right = -1;
      if (!Factor(Pos, Depth, right)) return false;
      Node = Binary(op, Node, right);
    }
    // A division, a cast, a rounding or anything else after a product is
    // the reader's.
    const int next = Peek(Pos);
    // A zero byte ends a loop body and a negative value is the end of the code. The comparison
    // test takes the operators as one unbroken range from ocLess to ocGreater, and it applies just
    // to the left side of a condition.
    return next == ocPlus || next == ocMinus || next == ocClose || next == ocCloseIndex || next == ocComma ||
           next == 0 || next < 0 || (FStopAtComparison && next >= ocLess && next <= ocGreater);
  }
  // Depth grows by one for each bracket, sign, index, or argument list entered, not for operators
  // in a row, so a long flat sum stays at its level while nesting is cut off at MaxDecodedDepth.
  // The check comes before the recursion and so bounds the stack used here.
  bool Factor(int32_t& Pos, int32_t Depth, int32_t& Node) {
    if (Depth >= MaxDecodedDepth) return false;
    const int opcode = Peek(Pos);
    if (opcode < 0) return false;
    TDecodedNode node;
    node.Start = Pos++;
    switch (opcode) {
      case ocOpen:
        if (!Sum(Pos, Depth + 1, Node) || Peek(Pos) != ocClose) return false;
        ++Pos;
        // Brackets make no node of their own. They move Outer alone: for (v) with the bracket at
        // 1, the variable at 2 to 4 and the closing bracket at 5, the variable's End stays 5 and
        // its Outer becomes 6.
        FOut.Nodes[size_t(Node)].Outer = Pos;
        return true;
      case ocPlus:
        // A unary plus leaves no node, so the tree cannot tell +a from a. The flag is the one
        // trace of it, and DecodeStatementCode and PureSum read it to decline forms that would
        // lose the sign.
        FOut.UnaryPlus = true;
        return Factor(Pos, Depth + 1, Node);
      // The sign binds to the next factor alone, so -a * b becomes (-a) * b.
      case ocMinus:
        node.Kind = TDecodedNode::Negate;
        if (!Factor(Pos, Depth + 1, node.Left)) return false;
        break;
      case ocByte: {
        uint8_t value = 0;
        if (ReadCodeByte(FCode, Pos, value) != 0) return false;
        node.IntValue = value;
        break;
      }
      case ocWord: {
        uint16_t value = 0;
        if (ReadCodeWord(FCode, Pos, value) != 0) return false;
        node.IntValue = value;
        break;
      }
      case ocInt64:
        if (ReadCodeInt64(FCode, Pos, node.IntValue) != 0) return false;
        break;
      case ocReal:
        node.Kind = TDecodedNode::Real;
        if (ReadCodeReal(FCode, Pos, node.RealValue) != 0) return false;
        break;
      case ocVariable:
        node.Kind = TDecodedNode::Variable;
        // A variable followed by an assignment opcode is an assignment within the sum. Its side
        // effect has no node here, so the whole sum is refused.
        if (ReadCodeWord(FCode, Pos, node.Number) != 0 || Peek(Pos) == ocAssign) return false;
        node.Slot = SlotOf(FOut.Scalars, node.Number);
        break;
      case ocArray:
        node.Kind = TDecodedNode::Element;
        if (!Element(Pos, Depth, node.Number, node.Left, node.Slot) || Peek(Pos) == ocAssign) return false;
        break;
      case ocProcedure:
        if (!Call(Pos, Depth, node)) return false;
        break;
      // Any other opcode is tried as a routine group. One that is no group has no integer pair
      // function in the table, and Pair refuses it.
      default:
        if (!Pair(static_cast<uint8_t>(opcode), Pos, Depth, node)) return false;
        break;
    }
    node.End = node.Outer = Pos;
    Node = Add(node);
    return true;
  }

  // After the opcode 223: the procedure's number and its arguments, when
  // calls are decoded.
  bool Call(int32_t& Pos, int32_t Depth, TDecodedNode& Node) {
    // The arguments are gathered in a local array because a call nested in one of them appends its
    // own to CallArguments meanwhile. Appending afterwards keeps each call's arguments side by
    // side: for f(g(x), y), g gets entry 0 and f gets entries 1 and 2.
    constexpr int32_t MaxArguments = 32;
    if (!FAllowCalls) return false;
    Node.Kind = TDecodedNode::Call;
    if (ReadCodeWord(FCode, Pos, Node.Number) != 0 || Node.Number == 0) return false;
    int32_t arguments[MaxArguments];
    int32_t count = 0;
    // Without an opening bracket this is a call with no arguments, and Pos stays behind the
    // number.
    if (Peek(Pos) == ocOpen) {
      do {
        ++Pos;
        // The count is tested before the argument is decoded, so a 33rd argument is refused before
        // it could be written behind the array.
        if (count == MaxArguments || !Sum(Pos, Depth + 1, arguments[count])) return false;
        ++count;
      } while (Peek(Pos) == ocComma);
      if (Peek(Pos) != ocClose) return false;
      ++Pos;
    }
    Node.Left = static_cast<int32_t>(FOut.CallArguments.size());
    Node.Right = count;
    FOut.CallArguments.insert(FOut.CallArguments.end(), arguments, arguments + count);
    // A call node uses Left and Right for its range in CallArguments and IntValue for the position
    // behind the call, which EmitSteps copies to the step's End.
    Node.IntValue = Pos;
    // Nested calls are counted as well, so f(g(x)) counts 2.
    ++FCalls;
    return true;
  }

  // After a group opcode: a routine code with an integer pair function and
  // both arguments given.
  bool Pair(uint8_t Group, int32_t& Pos, int32_t Depth, TDecodedNode& Node) {
    // Number holds the group and Op the routine code; the function itself is not stored. The table
    // is asked here just to learn whether the routine has such a function at the time of decoding.
    Node.Kind = TDecodedNode::Pair;
    Node.Number = Group;
    if (ReadCodeByte(FCode, Pos, Node.Op) != 0 || FindIntegerPairFunction(Group, Node.Op) == nullptr ||
        Peek(Pos) != ocOpen)
      return false;
    ++Pos;
    if (!Sum(Pos, Depth + 1, Node.Left) || Peek(Pos) != ocComma) return false;
    ++Pos;
    if (!Sum(Pos, Depth + 1, Node.Right) || Peek(Pos) != ocClose) return false;
    ++Pos;
    return true;
  }

public:
  // Slots are given in the order in which numbers are first seen, and a repeated number gets its
  // old slot: with {7, 12}, number 12 gives 1 and number 9 is added as 2. New numbers go to the
  // end, so slots already stored in nodes and items stay valid, also when InlineNumberBodies cuts
  // off the tail.
  static uint16_t SlotOf(std::vector<uint16_t>& Numbers, uint16_t Number) {
    for (size_t i = 0; i < Numbers.size(); ++i)
      if (Numbers[i] == Number) return static_cast<uint16_t>(i);
    Numbers.push_back(Number);
    return static_cast<uint16_t>(Numbers.size() - 1);
  }
  uint16_t ScalarSlot(uint16_t Number) { return SlotOf(FOut.Scalars, Number); }

  // After the opcode 251: the number, one dimension and its index.
  bool Element(int32_t& Pos, int32_t Depth, uint16_t& Number, int32_t& Index, uint16_t& Slot) {
    // Serves both an element read in a sum and the target of a loop item. The array gets its slot
    // before its index is decoded, so in a[b[i]] the slot of a comes before that of b if both are
    // new.
    uint8_t dimensions = 0;
    if (ReadCodeWord(FCode, Pos, Number) != 0 || ReadCodeByte(FCode, Pos, dimensions) != 0 || dimensions != 1 ||
        Peek(Pos) != ocOpenIndex)
      return false;
    Slot = SlotOf(FOut.Arrays, Number);
    ++Pos;
    if (!Sum(Pos, Depth + 1, Index) || Peek(Pos) != ocCloseIndex) return false;
    ++Pos;
    return true;
  }

private:
  const TKdbCode& FCode;
  TDecodedLoopBody& FOut;
  bool FAllowCalls;
  bool FStopAtComparison = false;
  int32_t FCalls = 0;
};

// Appends the steps of Node; false when they would hold more than
// MaxDecodedStack numbers at once.
bool EmitSteps(const TDecodedLoopBody& Body, int32_t Node, int32_t Depth, std::vector<TDecodedStep>& Steps) {
  // Writes the tree in postfix order, where Depth is how many numbers already wait on the stack.
  // For a + b * c the steps are a at depth 0, b at 1, c at 2, then * and +. Steps may be a member
  // of the same Body: just Steps grows here, so the references into Nodes hold. On false the steps
  // added so far remain, and the caller drops them.
  const TDecodedNode& node = Body.Nodes[size_t(Node)];
  TDecodedStep step;
  step.Slot = node.Slot;
  step.Op = node.Op;
  step.End = node.End;
  switch (node.Kind) {
    case TDecodedNode::Integer:
    case TDecodedNode::Real:
    case TDecodedNode::Variable:
      if (Depth + 1 > MaxDecodedStack) return false;
      step.Kind = node.Kind == TDecodedNode::Integer ? TDecodedStep::Integer
                  : node.Kind == TDecodedNode::Real  ? TDecodedStep::Real
                                                     : TDecodedStep::Variable;
      step.IntValue = node.IntValue;
      step.RealValue = node.RealValue;
      break;
    case TDecodedNode::Element:
    case TDecodedNode::Negate:
      if (!EmitSteps(Body, node.Left, Depth, Steps)) return false;
      step.Kind = node.Kind == TDecodedNode::Element ? TDecodedStep::Element : TDecodedStep::Negate;
      break;
    case TDecodedNode::Pair:
      // The left value stays on the stack while the right one is computed, hence Depth + 1 for the
      // right side.
      if (!EmitSteps(Body, node.Left, Depth, Steps) || !EmitSteps(Body, node.Right, Depth + 1, Steps)) return false;
      step.Kind = TDecodedStep::Pair;
      // A pair step has no variable slot, so its Slot carries the group; Op already holds the
      // routine code.
      step.Slot = node.Number;
      break;
    case TDecodedNode::Call:
      for (int32_t i = 0; i < node.Right; ++i)
        if (!EmitSteps(Body, Body.CallArguments[size_t(node.Left + i)], Depth + i, Steps)) return false;
      // Needed for a call without arguments, where the loop above checked nothing but the result
      // still takes a place on the stack.
      if (Depth + 1 > MaxDecodedStack) return false;
      step.Kind = TDecodedStep::Call;
      // The argument count fits in the byte because TDecoder::Call accepts at most 32.
      step.Op = static_cast<uint8_t>(node.Right);
      step.Slot = node.Number;
      step.End = static_cast<int32_t>(node.IntValue);
      break;
    default: {
      const TDecodedNode& right = Body.Nodes[size_t(node.Right)];
      // The operator stands where the left operand's brackets end, and OpEnd is the position
      // behind it: with a at 1 to 3 and + at 4, Outer is 4 and OpEnd is 5.
      step.OpEnd = Body.Nodes[size_t(node.Left)].Outer + 1;
      if (!EmitSteps(Body, node.Left, Depth, Steps)) return false;
      // A literal on the right is folded into the operator's step, so a + 1 is two steps and needs
      // one place on the stack, not two. PlaceCall also depends on this to accept literals after a
      // call.
      if (right.Kind == TDecodedNode::Integer || right.Kind == TDecodedNode::Real) {
        step.Kind = right.Kind == TDecodedNode::Integer ? TDecodedStep::BinaryInteger : TDecodedStep::BinaryReal;
        step.IntValue = right.IntValue;
        step.RealValue = right.RealValue;
        break;
      }
      if (!EmitSteps(Body, node.Right, Depth + 1, Steps)) return false;
      step.Kind = TDecodedStep::Binary;
      break;
    }
  }
  Steps.push_back(step);
  return true;
}

// Variables, signs and operators suit either type, so a + b gives Integers, a + 1.5 gives Reals
// and a * 1.5 + 1 gives Mixed. An element, a pair or a call rules out Reals but not Integers; a
// call is then turned down by FuseSteps. An empty range gives Integers, which PlainItem expects of
// no index it has to look at.
TDecodedStepsKind StepsKind(const TDecodedLoopBody& Body, int32_t From, int32_t To) {
  bool integers = true;
  bool reals = true;
  for (int32_t i = From; i < To; ++i) {
    switch (Body.Steps[size_t(i)].Kind) {
      case TDecodedStep::Real:
      case TDecodedStep::BinaryReal:
        integers = false;
        break;
      case TDecodedStep::Variable:
      case TDecodedStep::Negate:
      case TDecodedStep::Binary:
        break;
      default:
        reals = false;
        break;
    }
  }
  return integers ? TDecodedStepsKind::Integers : reals ? TDecodedStepsKind::Reals : TDecodedStepsKind::Mixed;
}

// The place of Op in FusedOperators; -1 for another operator.
int FusedOperator(uint8_t Op) {
  for (size_t i = 0; i < FusedOperators.size(); ++i)
    if (FusedOperators[i] == Op) return static_cast<int>(i);
  return -1;
}

// Appends the steps [From, To) of one type, fused, to Body.Fused; false
// (with Fused as it was) where a step does not fuse.  Each number on the
// stack remembers where its steps begin, so that an operator whose left
// operand is one plain variable reads it itself: reading a variable
// changes nothing, and no step of one type changes a variable, so it may
// be read after the right operand.
bool FuseSteps(TDecodedLoopBody& Body, int32_t From, int32_t To) {
  std::vector<TFusedStep>& fused = Body.Fused;
  // Steps of earlier items stay in front of this mark; a failure cuts back to it, and no step
  // before it is ever merged with a new one.
  const size_t first = fused.size();
  std::vector<size_t> starts;  // where each number's steps begin in fused
  auto fail = [&] {
    fused.resize(first);
    return false;
  };
  // True when the number on top of the stack is made by exactly one fused step and that step has
  // Code. It may then be rewritten in place without touching another number.
  auto last = [&](uint8_t Code) {
    return fused.size() > first && !starts.empty() && starts.back() == fused.size() - 1 && fused.back().Code == Code;
  };
  for (int32_t i = From; i < To; ++i) {
    const TDecodedStep& step = Body.Steps[size_t(i)];
    TFusedStep out;
    out.Slot = step.Slot;
    out.IntValue = step.IntValue;
    out.RealValue = step.RealValue;
    const int op = FusedOperator(step.Op);
    switch (step.Kind) {
      case TDecodedStep::Integer:
      case TDecodedStep::Real:
      case TDecodedStep::Variable:
        out.Code = step.Kind == TDecodedStep::Variable ? TFusedStep::Var : TFusedStep::Const;
        starts.push_back(fused.size());
        fused.push_back(out);
        // A leaf has recorded its start and been stored already, so it skips the push at the end
        // of the loop, as do the cases that rewrite the step before them.
        continue;
      case TDecodedStep::Negate:
        out.Code = TFusedStep::Negate;
        break;
      case TDecodedStep::Element:
        // For a[i] the step that read i becomes the whole access: Right takes the slot of i and
        // Slot that of the array. One number replaces another, so starts does not change.
        if (last(TFusedStep::Var)) {
          fused.back().Right = fused.back().Slot;
          fused.back().Slot = step.Slot;
          fused.back().Code = TFusedStep::ElementOfVar;
          continue;
        }
        out.Code = TFusedStep::Element;
        break;
      case TDecodedStep::Pair:
        out.Code = TFusedStep::Pair;
        out.Op = step.Op;
        out.Right = step.Slot;
        // Two numbers become one. The entry left on top is the left argument's, which is where the
        // steps of the result begin.
        starts.pop_back();
        break;
      case TDecodedStep::BinaryInteger:
      case TDecodedStep::BinaryReal:
        if (op < 0) return fail();
        // For a + 1 the step reading a takes over the operator and the literal. On any other left
        // operand the operator gets a step of its own that works on the top number.
        if (last(TFusedStep::Var)) {
          TFusedStep& left = fused.back();
          left.Code = static_cast<uint8_t>(TFusedStep::VarOpConst + op);
          left.IntValue = step.IntValue;
          left.RealValue = step.RealValue;
          continue;
        }
        out.Code = static_cast<uint8_t>(TFusedStep::OpConst + op);
        break;
      case TDecodedStep::Binary: {
        if (op < 0 || starts.size() < 2) return fail();
        if (last(TFusedStep::Var)) {
          // The right operand a plain variable.
          const uint16_t right = fused.back().Slot;
          // The right variable is taken off first so that last() can look at the left operand. a -
          // b becomes a single VarOpVar with a in Slot and b in Right, while a * 2 - b becomes
          // VarOpConst followed by OpVar.
          fused.pop_back();
          starts.pop_back();
          if (last(TFusedStep::Var)) {
            fused.back().Code = static_cast<uint8_t>(TFusedStep::VarOpVar + op);
            fused.back().Right = right;
            continue;
          }
          out.Code = static_cast<uint8_t>(TFusedStep::OpVar + op);
          out.Slot = right;
          break;
        }
        const size_t rightStart = starts.back();
        starts.pop_back();
        const size_t leftStart = starts.back();
        // The left operand is one step long when the right one starts just behind it. For a - b *
        // c the fused steps a, b * c become b * c, a -, where VarOp still takes the variable as
        // its left side. After the erase leftStart marks the first step of the right operand, so
        // the entry in starts remains correct for the result.
        if (leftStart + 1 == rightStart && fused[leftStart].Code == TFusedStep::Var) {
          // The left operand a plain variable, read after the right one.
          out.Slot = fused[leftStart].Slot;
          fused.erase(fused.begin() + static_cast<std::ptrdiff_t>(leftStart));
          out.Code = static_cast<uint8_t>(TFusedStep::VarOp + op);
          break;
        }
        out.Code = static_cast<uint8_t>(TFusedStep::Binary + op);
        break;
      }
      // A call step ends here, so a range with a call in it does not fuse until InlineNumberBodies
      // has replaced the call.
      default:
        return fail();
    }
    fused.push_back(out);
  }
  // A complete sum leaves exactly one number; any other count means that the range was not one.
  if (starts.size() != 1) return fail();
  return true;
}

// The fused form of the steps [From, To) of Kind into [FusedFrom,
// FusedTo); Kind becomes Mixed where they do not fuse.
void FuseItemSteps(TDecodedLoopBody& Body, int32_t From, int32_t To, TDecodedStepsKind& Kind, int32_t& FusedFrom,
                   int32_t& FusedTo) {
  // Both ends start equal, so steps that are not fused have an empty range. A missing index also
  // stays empty but keeps its kind and does not become Mixed.
  FusedFrom = FusedTo = static_cast<int32_t>(Body.Fused.size());
  if (Kind == TDecodedStepsKind::Mixed || From == To) return;
  if (!FuseSteps(Body, From, To)) {
    Kind = TDecodedStepsKind::Mixed;
    return;
  }
  FusedTo = static_cast<int32_t>(Body.Fused.size());
}

// The steps of the index come first and those of the sum directly behind, as two half-open ranges
// in Body.Steps that meet at RootFrom. Item.Root must be a valid node. Fusing may still turn
// either kind to Mixed, which leaves the plain steps in place.
bool EmitItemSteps(TDecodedLoopBody& Body, TDecodedItem& Item) {
  Item.IndexFrom = static_cast<int32_t>(Body.Steps.size());
  if (Item.Index >= 0 && !EmitSteps(Body, Item.Index, 0, Body.Steps)) return false;
  Item.IndexTo = Item.RootFrom = static_cast<int32_t>(Body.Steps.size());
  if (!EmitSteps(Body, Item.Root, 0, Body.Steps)) return false;
  Item.RootTo = static_cast<int32_t>(Body.Steps.size());
  Item.IndexKind = StepsKind(Body, Item.IndexFrom, Item.IndexTo);
  Item.RootKind = StepsKind(Body, Item.RootFrom, Item.RootTo);
  FuseItemSteps(Body, Item.IndexFrom, Item.IndexTo, Item.IndexKind, Item.IndexFusedFrom, Item.IndexFusedTo);
  FuseItemSteps(Body, Item.RootFrom, Item.RootTo, Item.RootKind, Item.RootFusedFrom, Item.RootFusedTo);
  return true;
}

// After "v :=": "v + operand" up to the item's end, with v the item's
// variable and the operand a text literal or a variable; Pos is then the
// item's end.
bool DecodeAppend(const TKdbCode& Code, int32_t ZeroPos, int32_t& Pos, TDecodedItem& Item, TDecoder& Decoder,
                  TDecodedLoopBody& Out) {
  // Bytes from ZeroPos on read as -1, so the pattern cannot match into what follows the loop body.
  // Positions advance in a local copy, and the caller's Pos changes on success alone.
  auto at = [&](int32_t P) { return P < ZeroPos ? static_cast<uint8_t>(Code[P - 1]) : -1; };
  int32_t pos = Pos;
  uint16_t number = 0;
  if (at(pos++) != ocVariable || ReadCodeWord(Code, pos, number) != 0 || number != Item.Target ||
      pos >= ZeroPos || at(pos++) != ocPlus || pos >= ZeroPos)
    return false;
  const int opcode = at(pos++);
  int32_t text = -1;
  uint16_t operand = 0;
  if (opcode == ocString) {
    std::u16string value;
    if (ReadCodeWideString(Code, pos, value) != 0) return false;
    text = static_cast<int32_t>(Out.Texts.size());
    Out.Texts.push_back(std::move(value));
  } else if (opcode != ocVariable || ReadCodeWord(Code, pos, operand) != 0) {
    return false;
  }
  // The operand must be the last thing in the item: v := v + a + b is refused here and left to the
  // sum. A text stored just above is taken out again so that Texts holds no entry without an item.
  if (pos > ZeroPos || (pos != ZeroPos && at(pos) != ocComma)) {
    if (text >= 0) Out.Texts.pop_back();
    return false;
  }
  Item.Append = true;
  Item.Text = text;
  // With a variable as operand the caller decodes the same bytes as a sum too, so the item may
  // carry both an append and a Root.
  if (text < 0) Item.Operand = Decoder.ScalarSlot(operand);
  Pos = pos;
  return true;
}

// An item with a call: one call, assigned to a variable, and after the
// call only steps that read nothing (operators, literals folded into them),
// so that nothing after the call reads a value the call may have changed.
bool PlaceCall(const TDecodedLoopBody& Body, TDecodedItem& Item, int32_t Calls) {
  // Reads before the call keep their order, so v := a + f(b) passes. v := f(b) + a is refused
  // because a is read after the call, while f(b) + 1 passes because its literal is folded into the
  // operator. CallStep is an index into Body.Steps, not relative to the item.
  if (Calls != 1 || Item.Index >= 0 || Item.Append || Item.Root < 0) return false;
  for (int32_t i = Item.RootFrom; i < Item.RootTo; ++i) {
    const TDecodedStep::TKind kind = Body.Steps[size_t(i)].Kind;
    if (kind == TDecodedStep::Call) {
      Item.CallStep = i;
    } else if (Item.CallStep >= 0 && kind != TDecodedStep::Negate && kind != TDecodedStep::Binary &&
               kind != TDecodedStep::BinaryInteger && kind != TDecodedStep::BinaryReal) {
      return false;
    }
  }
  return Item.CallStep >= 0;
}

// An item RunBoundRounds runs: fused steps of one type (for a call item,
// those with the body inlined) assigned to a variable or an element.
bool PlainItem(const TDecodedItem& Item, const TDecodedLoopBody& Body) {
  // A call item is judged by its inlined entry alone, since its own steps contain the call and
  // cannot fuse. For other items an array index must run on Integers.
  if (Item.CallStep >= 0)
    return Item.Inlined >= 0 && Body.Inlined[size_t(Item.Inlined)].Kind != TDecodedStepsKind::Mixed;
  return !Item.Append && Item.Root >= 0 && Item.RootKind != TDecodedStepsKind::Mixed &&
         (Item.Index < 0 || Item.IndexKind == TDecodedStepsKind::Integers);
}

}  // namespace

// Body is the position of the comma in front of the first item, and ZeroPos that of the zero byte
// closing the body. Each round reads a comma, a variable or element, an assignment and its value,
// and adds one item with its steps. One item that does not fit refuses the whole body, and Out is
// then partly filled and not to be run.
bool DecodeLoopBody(const TKdbCode& Code, int32_t Body, int32_t ZeroPos, TDecodedLoopBody& Out) {
  Out = TDecodedLoopBody{};
  Out.CodeSize = Code.size();
  if (ZeroPos < 1 || ZeroPos > static_cast<int32_t>(Code.size()) || Code[ZeroPos - 1] != 0) return false;
  TDecoder decoder(Code, Out, true);
  int32_t pos = Body;
  while (pos < ZeroPos) {
    if (static_cast<uint8_t>(Code[pos - 1]) != ocComma) return false;
    decoder.ResetCalls();
    TDecodedItem item;
    item.Start = ++pos;
    // The shortest target is an opcode and a two-byte number, which must lie in front of ZeroPos.
    if (pos + 3 > ZeroPos) return false;
    const auto opcode = static_cast<uint8_t>(Code[pos++ - 1]);
    if (opcode == ocVariable) {
      if (ReadCodeWord(Code, pos, item.Target) != 0) return false;
      item.Slot = decoder.ScalarSlot(item.Target);
    } else if (opcode != ocArray || !decoder.Element(pos, 1, item.Target, item.Index, item.Slot)) {
      return false;
    }
    if (pos >= ZeroPos || static_cast<uint8_t>(Code[pos - 1]) != ocAssign) return false;
    ++pos;
    int32_t appendEnd = pos;
    // The append form is tried from the same position before the sum, and pos itself is not moved.
    // appendEnd is used just when the append has a text literal, the case in which the sum fails.
    if (item.Index < 0 && !DecodeAppend(Code, ZeroPos, appendEnd, item, decoder, Out)) appendEnd = 0;
    // Marks where this item's nodes begin, so that those of a sum broken off at a text literal can
    // be removed.
    const size_t nodes = Out.Nodes.size();
    if (decoder.Sum(pos, 1, item.Root) && (pos == ZeroPos || static_cast<uint8_t>(Code[pos - 1]) == ocComma)) {
      if (!EmitItemSteps(Out, item)) return false;
    } else if (item.Text >= 0) {
      // A text literal: no sum, the append alone.
      Out.Nodes.resize(nodes);
      item.Root = -1;
      pos = appendEnd;
    } else {
      return false;
    }
    if (decoder.Calls() > 0 && !PlaceCall(Out, item, decoder.Calls())) return false;
    item.End = pos;
    Out.Items.push_back(item);
  }
  // Call items keep the body from being plain at this stage; InlineNumberBodies works the flag out
  // again once calls have been replaced.
  Out.Plain = true;
  for (const TDecodedItem& item : Out.Items)
    if (item.CallStep >= 0 || !PlainItem(item, Out)) Out.Plain = false;
  // Also refuses an item whose bytes ran beyond ZeroPos, and a body without items.
  return pos == ZeroPos && !Out.Items.empty();
}

namespace {

// Node of Body again with the call node Call replaced by Replacement;
// the nodes on the way are copied, the others shared.
int32_t ReplaceNode(TDecodedLoopBody& Body, int32_t Node, int32_t Call, int32_t Replacement) {
  // The original tree is left as it was, so item.Root still describes the item with its call. For
  // f(b) + 1 a new + node is added that has the replacement on its left and shares the old node of
  // 1.
  if (Node == Call) return Replacement;
  // Copied because the recursive calls may append to Nodes and move it.
  TDecodedNode node = Body.Nodes[size_t(Node)];
  int32_t left = node.Left, right = node.Right;
  switch (node.Kind) {
    case TDecodedNode::Negate:
      left = ReplaceNode(Body, node.Left, Call, Replacement);
      break;
    case TDecodedNode::Binary:
    case TDecodedNode::Pair:
      left = ReplaceNode(Body, node.Left, Call, Replacement);
      right = ReplaceNode(Body, node.Right, Call, Replacement);
      break;
    default:
      return Node;
  }
  if (left == node.Left && right == node.Right) return Node;
  node.Left = left;
  node.Right = right;
  Body.Nodes.push_back(node);
  return static_cast<int32_t>(Body.Nodes.size()) - 1;
}

// The call node under Node; -1 without one.
int32_t FindCall(const TDecodedLoopBody& Body, int32_t Node) {
  // Looks through signs, operators and pairs, left side first. It goes neither into an element's
  // index nor into a call's arguments: for f(g(x)) the answer is f, and for a[f(x)] it is -1.
  const TDecodedNode& node = Body.Nodes[size_t(Node)];
  switch (node.Kind) {
    case TDecodedNode::Call:
      return Node;
    case TDecodedNode::Negate:
      return FindCall(Body, node.Left);
    case TDecodedNode::Binary:
    case TDecodedNode::Pair: {
      const int32_t left = FindCall(Body, node.Left);
      return left >= 0 ? left : FindCall(Body, node.Right);
    }
    default:
      return -1;
  }
}

// The nodes of Form (a marked body) from Node on copied into Body, each
// parameter (frame-relative 1 to Count) as its argument node; -1 where
// the body holds what is not inlined.
int32_t CopyBodyNode(const TDecodedLoopBody& Form, int32_t Node, TDecodedLoopBody& Body, const int32_t* Arguments,
                     int32_t Count, std::vector<bool>& Read) {
  TDecodedNode node = Form.Nodes[size_t(Node)];
  switch (node.Kind) {
    case TDecodedNode::Integer:
    case TDecodedNode::Real:
      break;
    case TDecodedNode::Variable:
      if (node.Number >= KdbFrameRelative) {
        // The low 15 bits count parameters from 1, so parameter 2 gives Arguments[1]. The
        // argument's node is shared, not copied, and its steps are emitted once for each place
        // where the body reads it. A number beyond the arguments given, such as a further local,
        // stops the inlining.
        const int32_t parameter = (node.Number & 0x7FFF) - 1;
        if (parameter < 0 || parameter >= Count) return -1;
        Read[size_t(parameter)] = true;
        return Arguments[parameter];
      }
      // The slot in Form points into Form.Scalars, so a program variable needs a new one in
      // Body.Scalars.
      node.Slot = TDecoder::SlotOf(Body.Scalars, node.Number);
      break;
    case TDecodedNode::Negate:
      node.Left = CopyBodyNode(Form, node.Left, Body, Arguments, Count, Read);
      if (node.Left < 0) return -1;
      break;
    case TDecodedNode::Binary:
    case TDecodedNode::Pair:
      node.Left = CopyBodyNode(Form, node.Left, Body, Arguments, Count, Read);
      node.Right = node.Left < 0 ? -1 : CopyBodyNode(Form, node.Right, Body, Arguments, Count, Read);
      if (node.Right < 0) return -1;
      break;
    // Elements and calls in the body are not carried over. Nodes copied before such a refusal
    // remain until InlineNumberBodies trims them.
    default:
      return -1;
  }
  Body.Nodes.push_back(node);
  return static_cast<int32_t>(Body.Nodes.size()) - 1;
}

}  // namespace

// For each call item, puts the called body's sum in place of the call, with the argument nodes for
// its parameters, and fuses the result: v := f(a, b + 1) with the body p * q runs as a * (b + 1).
// Items that cannot be inlined are left as they were and still make their call. Items already
// inlined are skipped, so it may run again on the same Body. BodyOf may answer nil to keep a
// procedure from being inlined.
void InlineNumberBodies(TDecodedLoopBody& Body, const std::function<const TKdbCode*(uint16_t Procedure)>& BodyOf,
                        TDecodedCodeCache* Forms) {
  TDecodedLoopBody decoded;
  for (TDecodedItem& item : Body.Items) {
    if (item.CallStep < 0 || item.Inlined >= 0) continue;
    const int32_t call = FindCall(Body, item.Root);
    if (call < 0) continue;
    // Copied because CopyBodyNode appends to Body.Nodes, which would leave a reference dangling.
    const TDecodedNode callNode = Body.Nodes[size_t(call)];
    const TKdbCode* code = BodyOf(callNode.Number);
    if (code == nullptr) continue;
    const TDecodedLoopBody* found = Forms != nullptr ? Forms->Find(*code)
                                    : DecodeNumberCode(*code, decoded) ? &decoded
                                                                       : nullptr;
    // The body has to be a sum alone; one that assigns to a variable has an item and is left to
    // the call.
    if (found == nullptr || !found->Items.empty() || found->Root < 0) continue;
    const TDecodedLoopBody& form = *found;
    // The sizes before the attempt. Everything it adds goes to the ends of these four vectors, so
    // cutting them back undoes it and leaves earlier indices and slots valid.
    const size_t nodes = Body.Nodes.size(), scalars = Body.Scalars.size(), steps = Body.Steps.size(),
                 fused = Body.Fused.size();
    std::vector<bool> read(size_t(callNode.Right), false);
    const std::vector<int32_t> arguments(Body.CallArguments.begin() + callNode.Left,
                                         Body.CallArguments.begin() + callNode.Left + callNode.Right);
    const int32_t inlined = CopyBodyNode(form, form.Root, Body, arguments.data(), callNode.Right, read);
    bool done = false;
    TInlinedCall entry;
    // Every argument is read, as the call reads each: its type is then
    // the one its steps run on.
    if (inlined >= 0 && std::find(read.begin(), read.end(), false) == read.end()) {
      const int32_t root = ReplaceNode(Body, item.Root, call, inlined);
      if (EmitSteps(Body, root, 0, Body.Steps)) {
        entry.Kind = StepsKind(Body, int32_t(steps), int32_t(Body.Steps.size()));
        FuseItemSteps(Body, int32_t(steps), int32_t(Body.Steps.size()), entry.Kind, entry.FusedFrom, entry.FusedTo);
        done = entry.Kind != TDecodedStepsKind::Mixed;
      }
    }
    if (!done) {
      Body.Nodes.resize(nodes);
      Body.Scalars.resize(scalars);
      Body.Steps.resize(steps);
      Body.Fused.resize(fused);
      continue;
    }
    // The steps of the whole item are in Fused; those in Steps are not used.
    Body.Steps.resize(steps);
    entry.Procedure = callNode.Number;
    entry.Count = callNode.Right;
    entry.Code = *code;
    item.Inlined = static_cast<int32_t>(Body.Inlined.size());
    Body.Inlined.push_back(std::move(entry));
  }
  // Worked out afresh over the whole body, since one remaining call is enough to make it not
  // plain.
  Body.Plain = !Body.Items.empty();
  for (const TDecodedItem& item : Body.Items)
    if (!PlainItem(item, Body)) Body.Plain = false;
}

namespace {

// The steps of Out.Root, fused where they run on one type; none when they
// would hold too many numbers.
void EmitRootSteps(TDecodedLoopBody& Out) {
  // Out.Steps and Out.Fused must be empty on entry: the steps are taken to start at 0, and the
  // fused range is dropped because it is then all of Out.Fused. Empty steps afterwards tell the
  // caller that the stack would not hold the sum.
  if (EmitSteps(Out, Out.Root, 0, Out.Steps)) {
    Out.RootKind = StepsKind(Out, 0, static_cast<int32_t>(Out.Steps.size()));
    int32_t from = 0, to = 0;
    FuseItemSteps(Out, 0, static_cast<int32_t>(Out.Steps.size()), Out.RootKind, from, to);
  } else
    Out.Steps.clear();
}

}  // namespace

// Takes a sum alone or v := sum, and the code must be used up to its last byte. The vectors are
// cleared one by one and so keep their memory when Out is reused, as the cache does with its
// scratch form. True does not promise steps: callers that run them must check that Steps is not
// empty.
bool DecodeNumberCode(const TKdbCode& Code, TDecodedLoopBody& Out, bool AllowCalls) {
  Out.Nodes.clear();
  Out.Items.clear();
  Out.Scalars.clear();
  Out.Arrays.clear();
  Out.Steps.clear();
  Out.Fused.clear();
  Out.Texts.clear();
  Out.CallArguments.clear();
  Out.Root = -1;
  Out.UnaryPlus = false;
  Out.CodeSize = Code.size();
  if (Code.empty()) return false;
  TDecoder decoder(Code, Out, AllowCalls);
  int32_t pos = 1;
  // "v := sum": the one item names the variable.
  uint16_t target = 0;
  // An assignment needs a variable opcode, a two-byte number and the assignment opcode, and more
  // than four bytes leave at least one for the sum. Without the assignment the variable is the
  // sum's first operand, so decoding starts again at position 1.
  if (static_cast<uint8_t>(Code[0]) == ocVariable && Code.size() > 4 && ReadCodeWord(Code, ++pos, target) == 0 &&
      static_cast<uint8_t>(Code[pos - 1]) == ocAssign) {
    TDecodedItem item;
    item.Start = 1;
    item.End = static_cast<int32_t>(Code.size()) + 1;
    item.Target = target;
    item.Slot = decoder.ScalarSlot(target);
    Out.Items.push_back(item);
    ++pos;
  } else {
    pos = 1;
  }
  if (!decoder.Sum(pos, 1, Out.Root) || pos != static_cast<int32_t>(Code.size()) + 1) return false;
  EmitRootSteps(Out);
  return true;
}

namespace {

// Scalars holds the assigned variable as well as those read, so a frame-relative target counts
// too.
bool HasFrameRelative(const TDecodedLoopBody& Form) {
  for (const uint16_t number : Form.Scalars)
    if (number >= KdbFrameRelative) return true;
  return false;
}

void ClearForm(TDecodedLoopBody& Out, size_t CodeSize) {
  Out = TDecodedLoopBody{};
  Out.CodeSize = CodeSize;
}

}  // namespace

namespace {

// Whether every call under Node stands in sums alone, with arguments that
// call nothing.
bool CallsInSumsAlone(const TDecodedLoopBody& Body, int32_t Node) {
  // f(1) + g(2) * 3 passes; -f(1), a call within a pair and f(g(1)) do not. FindCall does not look
  // into array indices, so the caller must have refused arrays already.
  const TDecodedNode& node = Body.Nodes[size_t(Node)];
  switch (node.Kind) {
    case TDecodedNode::Binary:
      return CallsInSumsAlone(Body, node.Left) && CallsInSumsAlone(Body, node.Right);
    case TDecodedNode::Call:
      for (int32_t i = 0; i < node.Right; ++i)
        if (FindCall(Body, Body.CallArguments[size_t(node.Left + i)]) >= 0) return false;
      return true;
    default:
      return FindCall(Body, Node) < 0;
  }
}

}  // namespace

namespace {

// What TDecodedStatement::Lone says of the decoded sum.
TDecodedStatement::TLone LoneSum(const TDecodedStatement& Statement) {
  const TDecodedLoopBody& form = Statement.Form;
  // The whole sum has to be one fused step on Integers, so a real literal is not lone. CallStep
  // and the fused steps must be set before this is asked.
  if (Statement.CallStep >= 0 || !form.Items.empty() || !form.Inlined.empty() || !form.Arrays.empty() ||
      form.Fused.size() != 1 || form.RootKind != TDecodedStepsKind::Integers)
    return TDecodedStatement::NotLone;
  const TFusedStep& step = form.Fused.front();
  if (step.Code == TFusedStep::Const) return TDecodedStatement::LoneLiteral;
  if (step.Code == TFusedStep::Var && step.Slot < form.Scalars.size()) return TDecodedStatement::LoneVariable;
  return TDecodedStatement::NotLone;
}

}  // namespace

bool DecodeStatementCode(const TKdbCode& Code, TDecodedStatement& Out) {
  // The fields are reset before anything can fail, so a reused Out does not keep the call data of
  // the statement before. Arrays are refused, and so is more than one call unless the sum has the
  // shape of a ReaderTree.
  Out.Binding = TDecodedBinding{};
  Out.InlineStamp = 0;
  Out.InlineUsable = false;
  Out.CallStep = -1;
  Out.Calls = 0;
  Out.ReaderTree = false;
  Out.Lone = TDecodedStatement::NotLone;
  if (!DecodeNumberCode(Code, Out.Form, true) || Out.Form.Steps.empty() || !Out.Form.Arrays.empty()) return false;
  for (size_t i = 0; i < Out.Form.Steps.size(); ++i) {
    if (Out.Form.Steps[i].Kind != TDecodedStep::Call) continue;
    // CallStep is the first call in the order of execution: in f(g(x)) it is g.
    if (Out.CallStep < 0) Out.CallStep = static_cast<int32_t>(i);
    ++Out.Calls;
  }
  Out.ReaderTree = Out.Calls > 0 && Out.Form.Items.empty() && !Out.Form.UnaryPlus &&
                   CallsInSumsAlone(Out.Form, Out.Form.Root);
  if (Out.Calls > 1 && !Out.ReaderTree) return false;
  Out.FrameRelative = HasFrameRelative(Out.Form);
  Out.Lone = LoneSum(Out);
  return true;
}

bool InlineStatementCall(const TDecodedStatement& Statement, const TKdbCode& Body, TDecodedLoopBody& Out,
                         TDecodedCodeCache* Forms) {
  // Works on a copy of the statement's form, so Statement itself is not changed and stays usable
  // when the inlining fails. Exactly one call is required because an item carries a single
  // CallStep.
  if (Statement.Calls != 1 || Statement.CallStep < 0 || Statement.Form.Root < 0) return false;
  Out = Statement.Form;
  Out.Inlined.clear();
  // The statement as one item of a loop body: its target (none for a sum
  // alone) and its sum.
  TDecodedItem item = Out.Items.empty() ? TDecodedItem{} : Out.Items.front();
  item.Root = Out.Root;
  item.CallStep = Statement.CallStep;
  item.Inlined = -1;
  Out.Items.assign(1, item);
  // The procedure number is ignored: the caller has to pass the body that belongs to the
  // statement's call.
  InlineNumberBodies(Out, [&Body](uint16_t) { return &Body; }, Forms);
  // Inlined was emptied above, so success gives the item entry 0 and failure leaves it at -1.
  return Out.Items.front().Inlined == 0;
}

// Splits the code at its comparison operator into two forms, each with its own nodes and slots,
// while positions in both count from the start of the whole condition. Neither side may hold a
// call or an array.
bool DecodeNumberComparison(const TKdbCode& Code, TDecodedCondition& Out) {
  Out.Left.Binding = TDecodedBinding{};
  Out.Right.Binding = TDecodedBinding{};
  Out.Left.Lone = Out.Right.Lone = TDecodedStatement::NotLone;
  ClearForm(Out.Left.Form, Code.size());
  ClearForm(Out.Right.Form, Code.size());
  // The condition evaluator reads a bracket or a NOT at the start as one
  // of its own items, not as the start of a sum.
  if (Code.empty() || static_cast<uint8_t>(Code[0]) == ocOpen || static_cast<uint8_t>(Code[0]) == ocNot) return false;
  int32_t pos = 1;
  TDecoder left(Code, Out.Left.Form);
  left.StopAtComparison(true);
  if (!left.Sum(pos, 1, Out.Left.Form.Root) || pos > static_cast<int32_t>(Code.size())) return false;
  Out.Operator = static_cast<uint8_t>(Code[size_t(pos - 1)]);
  // A sum may also end at a comma or another closing byte, which is no comparison.
  if (Out.Operator < ocLess || Out.Operator > ocGreater) return false;
  ++pos;
  // This decoder does not stop at comparisons, so a second one, as in a < b < c, is refused.
  TDecoder right(Code, Out.Right.Form);
  if (!right.Sum(pos, 1, Out.Right.Form.Root) || pos != static_cast<int32_t>(Code.size()) + 1) return false;
  for (TDecodedStatement* side : {&Out.Left, &Out.Right}) {
    EmitRootSteps(side->Form);
    if (side->Form.Steps.empty() || !side->Form.Arrays.empty()) return false;
    side->FrameRelative = HasFrameRelative(side->Form);
    side->Lone = LoneSum(*side);
  }
  return true;
}

namespace {

// The same bytes; short codes are compared eight bytes at a time, without
// a call.
bool SameCode(const TKdbCode& A, const TKdbCode& B) {
  const size_t size = A.size();
  if (size != B.size()) return false;
  if (size > 32) return A == B;
  const char* a = A.data();
  const char* b = B.data();
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    // memcpy reads the eight bytes whatever their alignment. A code of 20 bytes takes two such
    // rounds, and the loop below compares the last four one by one.
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// Each code belongs to one pair of entries chosen by its hash. Codes that do not decode are
// remembered as well, so asking again costs no second decoding. The form returned lies inside its
// entry and is good until a later Find replaces that entry.
const TDecodedLoopBody* TDecodedCodeCache::Find(const TKdbCode& Code) {
  // The code found last is most often the one asked for again (a
  // procedure's body called in a loop): its bytes are compared unhashed.
  TEntry& last = FEntries[FLast];
  if (last.Decoded && SameCode(last.Code, Code)) return &last.Form;
  const uint64_t hash = std::hash<std::string_view>{}(std::string_view(Code));
  // Clearing the lowest bit gives the even member of the pair: a remainder of 7 leads to entries 6
  // and 7. EntryCount has to be even, or pair + 1 could lie behind the last entry.
  const size_t pair = (hash % EntryCount) & ~size_t(1);
  for (size_t i = pair; i < pair + 2; ++i) {
    TEntry& entry = FEntries[i];
    if (!entry.Used || entry.Hash != hash) continue;
    // A code that failed to decode keeps no bytes, so its entry is recognised by hash and length;
    // a decoded one must match byte for byte.
    if (entry.Decoded ? entry.Code == Code : entry.Form.CodeSize == Code.size()) {
      FLast = i;
      entry.Stamp = ++FClock;
      return entry.Decoded ? &entry.Form : nullptr;
    }
  }
  // An unused entry of the pair, else the one found longer ago; the one
  // found last (whose finds by its bytes leave its stamp) stays.
  TEntry& other = FEntries[pair + 1];
  if (FLast == pair || FLast == pair + 1)
    FLast = FLast == pair ? pair + 1 : pair;
  else
    FLast = FEntries[pair].Used && (!other.Used || other.Stamp < FEntries[pair].Stamp) ? pair + 1 : pair;
  TEntry& entry = FEntries[FLast];
  entry.Stamp = ++FClock;
  entry.Used = true;
  entry.Hash = hash;
  // Decoding goes into the scratch form, which is swapped in on success; the vectors of the
  // replaced form then serve the next decoding.
  entry.Decoded = DecodeNumberCode(Code, FScratch);
  if (!entry.Decoded) {
    entry.Code.clear();
    entry.Form.CodeSize = Code.size();
    return nullptr;
  }
  entry.Code = Code;
  std::swap(entry.Form, FScratch);
  // The binding was made for the form that stood here before, so it must not be taken for this
  // one's.
  entry.Binding.Stale = true;
  return &entry.Form;
}

namespace {

// Whether the sum at Node reads only literals, the procedure's locals
// (frame-relative 1 to Locals) and program variables, and calls.
bool PureNode(const TDecodedLoopBody& Form, int32_t Node, int32_t Locals) {
  const TDecodedNode& node = Form.Nodes[size_t(Node)];
  switch (node.Kind) {
    case TDecodedNode::Integer:
    case TDecodedNode::Real:
      return true;
    case TDecodedNode::Variable:
      // Any program variable may be read, but a frame-relative number has to name one of the
      // declared locals. Elements and pairs fall through to the default and are refused.
      return node.Number < KdbFrameRelative || ((node.Number & 0x7FFF) >= 1 && (node.Number & 0x7FFF) <= Locals);
    case TDecodedNode::Negate:
      return PureNode(Form, node.Left, Locals);
    case TDecodedNode::Binary:
      return PureNode(Form, node.Left, Locals) && PureNode(Form, node.Right, Locals);
    case TDecodedNode::Call:
      for (int32_t i = 0; i < node.Right; ++i)
        if (!PureNode(Form, Form.CallArguments[size_t(node.Left + i)], Locals)) return false;
      return true;
    default:
      return false;
  }
}

bool PureSum(const TDecodedLoopBody& Form, int32_t Locals) {
  return Form.Root >= 0 && !Form.UnaryPlus && Form.Arrays.empty() && PureNode(Form, Form.Root, Locals);
}

}  // namespace

// Decodes the body at CodePos up to its end opcode in one pass, one TPureStep per instruction, and
// then turns jump positions into step numbers. Anything outside the covered instructions gives
// nil, with no partial result. LocalTypes lists the parameters first, so Parameters may not exceed
// its size.
std::shared_ptr<const TDecodedProcedure> DecodePureBody(std::string_view Code, int32_t CodePos, int32_t Parameters,
                                                        const std::vector<uint16_t>& LocalTypes,
                                                        const TPureOpcodes& Opcodes) {
  const int32_t locals = static_cast<int32_t>(LocalTypes.size());
  if (CodePos < 1 || Parameters < 0 || Parameters > locals || locals > TDecodedProcedure::MaxPureLocals) return nullptr;
  auto out = std::make_shared<TDecodedProcedure>();
  out->Parameters = Parameters;
  out->Locals = locals;
  // Each local must be an Integer or a Real, and a Real sets its bit: Integer, Real, Real gives 6.
  // MaxPureLocals must not be larger than the number of bits in Reals.
  for (int32_t i = 0; i < locals; ++i) {
    if (LocalTypes[size_t(i)] == KdbVtReal)
      out->Reals |= 1u << i;
    else if (LocalTypes[size_t(i)] != KdbVtInteger)
      return nullptr;
  }
  std::vector<int32_t> positions;  // each step's position
  std::vector<int32_t> targets;    // each step's jump target; 0 none
  std::vector<std::pair<int32_t, int32_t>> markers;  // a marker's position, the step behind it
  const int32_t size = static_cast<int32_t>(Code.size());
  int32_t pos = CodePos;
  int32_t end = 0;
  while (end == 0) {
    if (pos < 1 || pos > size) return nullptr;
    const auto opcode = static_cast<uint8_t>(Code[size_t(pos - 1)]);
    TPureStep step;
    int32_t target = 0;
    positions.push_back(pos);
    if (opcode == Opcodes.Statement || opcode == Opcodes.Condition) {
      int32_t at = pos + 1;
      uint16_t length = 0;
      if (ReadCodeWord(Code, at, length) != 0) return nullptr;
      // The length is read as signed, so values from 32768 up become negative and are refused
      // along with zero. The sum is done in 64 bits so that it cannot overflow.
      const auto n = int32_t(int16_t(length));
      if (n <= 0 || int64_t(at) - 1 + n > int64_t(size)) return nullptr;
      const TKdbCode code(Code.substr(size_t(at - 1), size_t(n)));
      if (opcode == Opcodes.Statement) {
        TDecodedStatement statement;
        if (!DecodeStatementCode(code, statement) || !PureSum(statement.Form, locals)) return nullptr;
        if (!statement.Form.Items.empty()) {
          const uint16_t number = statement.Form.Items.front().Target;
          // A statement may assign to a local alone; assigning to a program variable would be an
          // effect outside the procedure. Frame-relative 2 becomes Target 1.
          if (number < KdbFrameRelative || (number & 0x7FFF) < 1 || (number & 0x7FFF) > locals) return nullptr;
          step.Target = (number & 0x7FFF) - 1;
        }
        step.Kind = TPureStep::Statement;
        step.Index = static_cast<int32_t>(out->Sums.size());
        out->Sums.push_back(std::move(statement.Form));
      } else {
        TDecodedCondition condition;
        if (!DecodeNumberComparison(code, condition) || !PureSum(condition.Left.Form, locals) ||
            !PureSum(condition.Right.Form, locals))
          return nullptr;
        step.Kind = TPureStep::Condition;
        step.Operator = condition.Operator;
        // A condition takes two neighbouring entries of Sums: the left side at Index, the right
        // side at Index + 1.
        step.Index = static_cast<int32_t>(out->Sums.size());
        out->Sums.push_back(std::move(condition.Left.Form));
        out->Sums.push_back(std::move(condition.Right.Form));
      }
      pos = at + n;
    } else if (opcode == Opcodes.JumpIfFalse || opcode == Opcodes.Jump) {
      int32_t at = pos + 1;
      int32_t distance = 0;
      if (ReadCodeInt32(Code, at, distance) != 0) return nullptr;
      // Ahead only: a round of a loop is the host's to watch.
      target = pos + 1 + distance;
      if (distance <= 4 || target > size) return nullptr;
      step.Kind = opcode == Opcodes.Jump ? TPureStep::Jump : TPureStep::JumpIfFalse;
      pos = at;
    } else if (opcode == Opcodes.Return) {
      // The value returned is the statement's just before.
      if (out->Steps.empty() || out->Steps.back().Kind != TPureStep::Statement) return nullptr;
      step.Kind = TPureStep::Return;
      ++pos;
    } else if (opcode == Opcodes.LineMarker) {
      int32_t at = pos + 1;
      uint16_t module = 0;
      uint16_t line = 0;
      if (ReadCodeWord(Code, at, module) != 0 || ReadCodeWord(Code, at, line) != 0 ||
          int32_t(module) > Opcodes.Modules)
        return nullptr;
      // A jump onto the marker goes to the step behind it.
      positions.pop_back();
      markers.emplace_back(pos, static_cast<int32_t>(out->Steps.size()));
      pos = at;
      continue;
    } else if (opcode == Opcodes.End) {
      int32_t at = pos + 1;
      uint16_t length = 1;
      // The end opcode must be followed by a zero word; length starts at 1 so that it counts as
      // zero only when actually read.
      if (ReadCodeWord(Code, at, length) != 0 || length != 0) return nullptr;
      positions.pop_back();
      end = pos;
      // Keeps the bytes from CodePos through that zero word: with CodePos 5 and the end opcode at
      // 20, at is 23 and 18 bytes are copied.
      out->Code = TKdbCode(Code.substr(size_t(CodePos - 1), size_t(at - CodePos)));
      break;
    } else {
      return nullptr;
    }
    // Steps, targets and positions grow together, one entry each, which the resolving loop below
    // depends on.
    out->Steps.push_back(step);
    targets.push_back(target);
  }
  const int32_t count = static_cast<int32_t>(out->Steps.size());
  for (int32_t i = 0; i < count; ++i) {
    if (targets[size_t(i)] == 0) continue;
    const int32_t to = targets[size_t(i)];
    const auto found = std::find(positions.begin(), positions.end(), to);
    const auto marker = std::find_if(markers.begin(), markers.end(), [to](const auto& M) { return M.first == to; });
    // A target is a step's position, a marker's or the end's, the last giving count, one behind
    // the final step. A position inside an instruction is in none of them and refuses the body.
    const int32_t index = found != positions.end()   ? static_cast<int32_t>(found - positions.begin())
                          : marker != markers.end() ? marker->second
                          : to == end               ? count
                                                    : -1;
    // A jump onto a return would return what another statement left.
    if (index < 0 || (index < count && out->Steps[size_t(index)].Kind == TPureStep::Return)) return nullptr;
    // For a jump Index is the number of the step to go on with; for statements and conditions it
    // stays an index into Sums.
    out->Steps[size_t(i)].Index = index;
  }
  return out;
}
