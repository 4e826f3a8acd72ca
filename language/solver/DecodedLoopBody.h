// The body of an NLoop decoded once per loop run, for the rounds that
// follow.  Only bodies made wholly of assignments of number expressions to
// program variables are decoded:
//   item   = "," (variable | element) ":=" sum
//   sum    = product {("+" | "-") product}
//   product = factor {("*" | Mod | Div) factor}
//   factor = literal number | variable | element | "(" sum ")"
//            | ("+" | "-") factor | pair "(" sum "," sum ")"
//   pair   = a routine of two Integers with a function of its own
//            (FindIntegerPairFunction), found again at each call
//   call   = a declared procedure ["(" sum {"," sum} ")"], in loop bodies
//            only: one per item, assigned to a variable, with nothing but
//            operators and literals read after it
//   element = array of one dimension "[" sum "]"
// An item "v := v + operand" of a variable v and a text literal or a
// variable as operand is decoded as an append too: while v and the operand
// hold texts, a round joins the operand to v where it is held.
// A whole code of one such sum, or of one assignment of such a sum to a
// variable, is decoded too (DecodeNumberCode).
// Each item keeps the byte positions it came from.  Each variable and array
// number gets a slot, so that a loop run binds each one once (see
// TDecodedBinding in the solver).  A round evaluates an
// item from its decoded form only while every operand is an Integer or a
// Real of a plain variable or an array element, every index lies inside
// its array and no step overflows or divides by zero; any
// other item is read from the code as before, which gives every error,
// detail and position as the reader gives it.  Reading a plain variable has
// no side effect, so handing an item over to the reader repeats nothing.
// A body of number items alone (Plain) runs its rounds in one go while its
// slots stay bound and each item's steps run on their one type.
// A call is the one step that cannot be repeated: its item is handed over
// only before the procedure runs; after it, the steps that follow are
// finished as the reader finishes them (RunBoundCallItem).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "language/code/ByteCode.h"

struct TKdbVariant;
class TKdbArrayValue;
struct TDecodedRoutineForm;

// A number of a decoded form while it is computed.
struct TDecodedNumber {
  bool IsReal;
  int64_t Integer;
  double Real;
};

struct TDecodedNode {
  enum TKind : uint8_t { Integer, Real, Variable, Element, Negate, Binary, Pair, Call };
  TKind Kind = Integer;
  uint8_t Op = 0;        // Binary: the operator's opcode; Pair: the routine code
  uint16_t Number = 0;   // Variable, Element: the number the code gives; Pair: the group;
                         // Call: the procedure
  uint16_t Slot = 0;     // Variable: in Scalars; Element: in Arrays
  int32_t Left = -1;     // Negate, Binary: operand nodes; Element: index; Call: the
  int32_t Right = -1;    // first argument in CallArguments (Left) and the count (Right)
  int64_t IntValue = 0;  // Call: the position after the call
  double RealValue = 0;
  int32_t End = 0;       // the position after the factor or sum
  int32_t Outer = 0;     // End, or after the brackets around it
  int32_t Start = 0;     // a factor's first byte (no bracket, no sum)
};

// The nodes of an item again as steps on a stack of numbers, operands
// first, for the rounds of a loop run whose slots are bound: a literal
// right operand is folded into its operator's step.
struct TDecodedStep {
  enum TKind : uint8_t { Integer, Real, Variable, Element, Negate, Binary, BinaryInteger, BinaryReal, Pair, Call };
  TKind Kind = Integer;
  uint8_t Op = 0;     // the operator's opcode; Pair: the routine code; Call: the argument count
  uint16_t Slot = 0;  // Variable, Element; Pair: the group; Call: the procedure
  // Where the reader stands when the step fails: after its operand (End)
  // or, for an operator whose left value is none, after the operator
  // (OpEnd); a call's End is the position after the call.
  int32_t End = 0;
  int32_t OpEnd = 0;
  int64_t IntValue = 0;
  double RealValue = 0;
};
// The most numbers the steps of an item hold at once.
constexpr int32_t MaxDecodedStack = 64;

// Steps that hold no Real literal may run on Integers alone; steps of
// Real literals, variables and operators alone may run on Reals alone.
enum class TDecodedStepsKind : uint8_t { Mixed, Integers, Reals };

// The steps of a sum on one type again, for the run on that type alone:
// an operator is one step with the operands that are literals or plain
// variables, so that "v + k * 3" takes two steps, not five.  Code is a
// shape, plus for the shapes from VarOpConst on the operator's place in
// FusedOperators.
struct TFusedStep {
  enum TShape : uint8_t {
    Const,         // push the literal
    Var,           // push the variable Slot
    Negate,
    Element,       // top := array Slot [top]
    ElementOfVar,  // push array Slot [variable Right]
    Pair,          // top := routine Op of group Right (below, top)
    VarOpConst = 8,   // push variable Slot op literal
    VarOpVar = 16,    // push variable Slot op variable Right
    OpConst = 24,     // top := top op literal
    OpVar = 32,       // top := top op variable Slot
    VarOp = 40,       // top := variable Slot op top
    Binary = 48,      // top := below op top
  };
  uint8_t Code = Const;
  uint8_t Op = 0;
  uint16_t Slot = 0;
  uint16_t Right = 0;
  int64_t IntValue = 0;
  double RealValue = 0;
};
// The operators a fused step takes, by their place.
constexpr std::array<uint8_t, 5> FusedOperators = {ocPlus, ocMinus, ocMultiply, ocMod, ocDiv};

struct TDecodedItem {
  int32_t Start = 0;   // position of the item's first byte (after the ",")
  int32_t End = 0;     // position after the item
  uint16_t Target = 0; // the assigned variable's or array's number
  uint16_t Slot = 0;   // the target's slot in Scalars or Arrays
  int32_t Index = -1;  // an element's index node; -1 for a variable
  int32_t Root = -1;   // the sum's node
  // The steps of the index and of the sum in Steps: [From, To).
  int32_t IndexFrom = 0, IndexTo = 0, RootFrom = 0, RootTo = 0;
  // What the index's and the sum's steps may run on alone.
  TDecodedStepsKind IndexKind = TDecodedStepsKind::Mixed;
  TDecodedStepsKind RootKind = TDecodedStepsKind::Mixed;
  // The same steps fused, in Fused: [From, To); empty for Mixed.
  int32_t IndexFusedFrom = 0, IndexFusedTo = 0, RootFusedFrom = 0, RootFusedTo = 0;
  // "v := v + operand": the operand's text in Texts, or -1 for the
  // variable in the slot Operand.  Root is -1 for a text literal.
  bool Append = false;
  int32_t Text = -1;
  uint16_t Operand = 0;
  // The call step of an item with a call, in Steps; -1 without one.
  int32_t CallStep = -1;
  // An item with a call whose procedure's body is a marked number
  // expression: its place in TDecodedLoopBody::Inlined; -1 else.
  int32_t Inlined = -1;
};

// The steps of a call item with the marked body of its procedure in the
// call's place, each parameter read as its argument: fused steps on one
// type, which run only while the procedure's parameters are of that type
// and its body is still Code.  The item's other forms stay, for the rounds
// these steps do not serve.
struct TInlinedCall {
  uint16_t Procedure = 0;
  int32_t Count = 0;  // the arguments
  TKdbCode Code;      // the body as marked when inlined
  TDecodedStepsKind Kind = TDecodedStepsKind::Mixed;  // Integers or Reals
  int32_t FusedFrom = 0, FusedTo = 0;                 // in Fused
};

struct TDecodedLoopBody {
  std::vector<TDecodedNode> Nodes;
  std::vector<TDecodedItem> Items;
  // The distinct numbers of the scalars and arrays, by slot.
  std::vector<uint16_t> Scalars;
  std::vector<uint16_t> Arrays;
  std::vector<TDecodedStep> Steps;  // DecodeLoopBody: the items' steps
  std::vector<TFusedStep> Fused;    // the steps of one type, fused
  std::vector<std::u16string> Texts;  // the appends' text literals
  std::vector<int32_t> CallArguments; // the argument nodes of the calls
  int32_t Root = -1;    // DecodeNumberCode: the sum's node
  // DecodeNumberCode: what the sum's steps (all of Steps, none when they
  // would hold too many numbers) may run on alone.
  TDecodedStepsKind RootKind = TDecodedStepsKind::Mixed;
  size_t CodeSize = 0;  // the code's size when decoded
  // DecodeLoopBody: every item assigns fused steps of one type to a
  // variable or an element (no call, no append); InlineNumberBodies: or
  // is a call item with inlined steps.
  bool Plain = false;
  std::vector<TInlinedCall> Inlined;
  bool UnaryPlus = false;  // a "+" before a factor was passed over
};

// Decodes the items from Body (the position of the first ",") up to the
// loop's closing zero byte at ZeroPos; false when the body holds anything
// else.
bool DecodeLoopBody(const TKdbCode& Code, int32_t Body, int32_t ZeroPos, TDecodedLoopBody& Out);
// Inlines into each call item of Body the marked body BodyOf gives for
// its procedure (nil: none), where the body reads every parameter and
// the item's steps with it run on one type; Plain is decided anew.  The
// bodies' forms come from Forms where given.
void InlineNumberBodies(TDecodedLoopBody& Body, const std::function<const TKdbCode*(uint16_t Procedure)>& BodyOf,
                        class TDecodedCodeCache* Forms = nullptr);
// Decodes a whole code that is one sum, from position 1 to its end, into
// Out.Root; a code "v := sum" gives the sum and one item naming v.  False
// for any other code.
// With AllowCalls, calls of declared procedures are decoded as in loop
// bodies.
bool DecodeNumberCode(const TKdbCode& Code, TDecodedLoopBody& Out, bool AllowCalls = false);

// What a loop run binds of a decoded body: each slot's value, found once
// and found again after anything but the decoded form ran (the reader,
// a store that converts), since only that can change the variables.
struct TDecodedScalar {
  TKdbVariant* Value = nullptr;  // nil: not a plain scalar with a value
  uint16_t Type = 0;             // the variable's type
  bool Writable = false;         // no constant
};
struct TDecodedArray {
  TKdbArrayValue* Value = nullptr;  // nil: no Integer or Real array of one dimension
  uint16_t Type = 0;                // its element type, the variable's type too
};
struct TDecodedBinding {
  std::vector<TDecodedScalar> Scalars;
  std::vector<TDecodedArray> Arrays;
  TKdbVariant* Counter = nullptr;  // the loop variable's Integer value
  bool Stale = true;
  uint32_t Version = 0;  // the variables' layout version when bound
  // Every inlined call's procedure found as inlined and its guard passed.
  bool InlinedReady = false;
};

// A statement of a loaded program decoded once and kept by its host
// beside the code (by its position), with the slots its last run bound:
// a whole code of one sum, or one assignment of such a sum to a variable,
// whose steps run on a stack (no arrays).  The sum may hold one call of a
// procedure, which runs from its decoded form only where its host marked
// its body as one number expression, which reads and changes nothing but
// numbers; any other call is left to the reader.
// A whole sum with calls (ReaderTree) is read from its nodes in the
// reader's place instead (TKdbCoreSolver::EvaluateIn with the form): each
// call runs with its arguments' numbers straight in its parameters, and
// whatever is no plain number is read, combined or failed by the reader's
// own routines at the node where the reader would meet it.  Calls stand
// only in sums there, each with arguments that call nothing.
struct TDecodedStatement {
  TDecodedLoopBody Form;
  TDecodedBinding Binding;
  int32_t CallStep = -1;  // the first call's step in Form.Steps; -1 without one
  int32_t Calls = 0;      // the calls in the sum
  bool ReaderTree = false;
  // The called procedure's marked body decoded, under the body's stamp
  // (TKdbEasyProc::NumberBodyStamp; 0 none yet); BodyUsable: it runs
  // from that form.
  TDecodedLoopBody Body;
  uint64_t BodyStamp = 0;
  bool BodyUsable = false;
  // The procedure's parameters under that stamp, looked at once and not
  // at every call: how many (all scalars by value of a number type, as
  // many as its definitions) and which are Real (bit i: parameter i).
  int32_t BodyParameterCount = -1;
  uint32_t BodyParameterReals = 0;
  // Body's slots bound for the call (TKdbCoreSolver::RunNumberBodyForm),
  // kept while the room of the parameters' values, the parameters' types
  // (bit i: parameter i Real) and the variables' layout stay as bound.
  TDecodedBinding BodyBinding;
  const void* BodyParameters = nullptr;
  uint32_t BodyReals = 0;
  uint32_t BodyVersion = 0;
  bool BodyBound = false;
  bool FrameRelative = false;  // some scalar is a local of the running frame
  bool Bound = false;          // every slot found at the last binding
  // The sum alone, without an assignment or a call: one Integer literal
  // (LoneLiteral) or one variable (LoneVariable), read without a binding.
  enum TLone : uint8_t { NotLone, LoneLiteral, LoneVariable };
  TLone Lone = NotLone;
  // A statement of built-in routine calls (DecodedRoutineCalls.h): Form
  // holds its variables alone; nil for a sum of numbers.
  std::shared_ptr<TDecodedRoutineForm> Routines;
  // For a loop's rounds: the sum with the marked body of its one call in
  // the call's place (InlineStatementCall), made under the body's stamp
  // InlineStamp (0 none yet); InlineUsable: made.  Its own slots, bound
  // apart from the statement's.
  TDecodedLoopBody Inline;
  TDecodedBinding InlineBinding;
  uint64_t InlineStamp = 0;
  bool InlineUsable = false;
};
// A condition that is one comparison (<, <=, =, <>, >=, >) of two such
// sums, the first not beginning with a bracket.
struct TDecodedCondition {
  TDecodedStatement Left;
  TDecodedStatement Right;
  uint8_t Operator = 0;
};
// One step of a loop's round as its host lists it for
// TKdbCoreSolver::RunDecodedRounds: a decoded statement, a decoded
// condition, the exit when the condition is false (or, closing a repeat
// loop, true), a jump ahead to another step of the round (when the
// condition is false, or always), or a line marker.
// The solver fills the rest when it prepares the rounds: where a
// statement's or a condition's sums run on one type over bound slots,
// their fused steps and the assigned variable, so that a round runs them
// in place.
struct TDecodedRoundStep {
  enum TKind : uint8_t { Statement, Condition, ExitIfFalse, ExitIfTrue, JumpIfFalse, Jump, LineMarker };
  TKind Kind = Statement;
  int32_t Pos = 0;  // where the host's handler takes the step over
  int32_t JumpTo = 0;  // a jump's step; the step count for the round's end
  TDecodedStatement* Decoded = nullptr;
  TDecodedCondition* Compared = nullptr;
  int16_t Module = 0;
  int16_t Line = 0;
  // Filled by the solver.
  TDecodedStepsKind Typed = TDecodedStepsKind::Mixed;  // Mixed: the general run
  uint8_t Operator = 0;
  const TFusedStep* From = nullptr;
  const TFusedStep* To = nullptr;
  const TFusedStep* RightFrom = nullptr;
  const TFusedStep* RightTo = nullptr;
  TKdbVariant* Target = nullptr;  // a statement's assigned variable; nil none
  // The slots a typed statement's steps read: its own, or those of its
  // sum with the call's body inlined.
  const TDecodedBinding* Binding = nullptr;
  // Integers: a statement's sum of the one step "variable + - * literal",
  // or a condition comparing a variable with a literal: the variable's
  // value, read without going through the steps.
  const TKdbVariant* Single = nullptr;
};

// False for any other code.
bool DecodeStatementCode(const TKdbCode& Code, TDecodedStatement& Out);
// Statement's sum, whose one call is of a procedure whose marked body is
// Body, with that body in the call's place (as InlineNumberBodies puts it
// into a loop body's item) into Out: one item (the statement's target, or
// none assigned), its call in Out.Inlined.front().  False where it is not
// inlined.
bool InlineStatementCall(const TDecodedStatement& Statement, const TKdbCode& Body, TDecodedLoopBody& Out,
                         class TDecodedCodeCache* Forms = nullptr);
bool DecodeNumberComparison(const TKdbCode& Code, TDecodedCondition& Out);

// A procedure's body its host found to compute numbers alone: from the
// procedure's start to its end, comparisons and jumps ahead on them, sums
// assigned to the procedure's own locals or returned, over its locals (the
// parameters first, then the other locals, each an Integer or a Real by
// value) and program variables it only reads, and calls in those sums,
// which the evaluator runs only where they are of such bodies too.  Such
// a call changes nothing but its value: the evaluator may run it over a
// frame of numbers of its own (TKdbCoreSolver::RunPureFrame, from a TPureProgram made of it), and where
// anything there would fail, convert or ask the host, run the call anew
// the general way, which then meets the same outcome.
struct TPureStep {
  enum TKind : uint8_t { Statement, Condition, JumpIfFalse, Jump, Return };
  TKind Kind = Statement;
  // Statement: its sum in Sums; Condition: its sides in Sums (Index and
  // Index + 1); a jump: the step it goes to (Steps' size: the end).
  int32_t Index = 0;
  int32_t Target = -1;    // Statement: the local assigned (from 0); -1 none
  uint8_t Operator = 0;   // Condition: the comparison
};
struct TDecodedProcedure {
  TKdbCode Code;  // the bytes from the procedure's start to behind its end
  std::vector<TPureStep> Steps;
  std::vector<TDecodedLoopBody> Sums;  // DecodeNumberCode's forms (Root)
  int32_t Parameters = 0;
  int32_t Locals = 0;   // the parameters and the others, at most MaxPureLocals
  uint32_t Reals = 0;   // bit i: local i is a Real
  static constexpr int32_t MaxPureLocals = 16;
};
// The pure body of Code from the procedure's start CodePos (1-based), its
// locals' types as LocalTypes gives them (each a scalar by value; the first
// Parameters of them the parameters); null
// where the code holds anything else.  Opcodes: the module interpreter's
// (a statement and a condition each a length word and the code, a jump
// an int32 distance from behind its opcode, the end two zero bytes).
// Line markers (LineMarker, a module word and a line word) of modules
// up to Modules are passed over: a marker does nothing while no debugger
// runs, which the host's guard asks before a pure body runs.
struct TPureOpcodes {
  uint8_t Statement, Condition, JumpIfFalse, Jump, Return, End, LineMarker;
  int32_t Modules = 0;
};
std::shared_ptr<const TDecodedProcedure> DecodePureBody(std::string_view Code, int32_t CodePos, int32_t Parameters,
                                                        const std::vector<uint16_t>& LocalTypes,
                                                        const TPureOpcodes& Opcodes);

// A pure body compiled once more for its runs (by the solver, at its
// first call): each sum's tree laid out as operations on a frame of
// registers, the procedure's locals first (the parameters among them,
// where the caller computed its arguments), then the values in between, so
// that a literal or a local is read where it stands and a call's frame
// begins at its first argument.  Each register's type is known when the
// program is made: a local's by its declaration, a literal's by its kind,
// an operator's by its operands, a program variable's and a call's value
// by what the operation expects of it, which it checks when it runs.  An
// operation that could only fail (operands of two types, a store that
// would convert, an operator the numbers do not have) is made Fail.
union TPureValue {
  int64_t Integer;
  double Real;
};
struct TPureOp {
  enum TCode : uint8_t {
    Fail,     // the general way's
    Const,    // Dst := Value
    Move,     // Dst := A
    Global,   // Dst := program variable Number, which must hold a number of the type Real names
    AddI, SubI, MulI, ModI, DivI,       // Dst := A op B on Integers
    AddIK, SubIK, MulIK, ModIK, DivIK,  // Dst := A op Value
    AddR, SubR, MulR, AddRK, SubRK, MulRK,  // the same on Reals, finite results only
    NegI, NegR,                         // Dst := -A
    CompareI, CompareIK, CompareR, CompareRK,  // the condition A ? B (Value); Mask as below
    JumpIfFalse, Jump,  // to operation Target
    Call,    // Dst := procedure Number over the Count registers from Dst
    Return,  // the value A
  };
  TCode Code = Fail;
  // A comparison's answer (1 less, 2 equal, 3 greater) holds where bit
  // answer is set; with Target >= 0 the jump when it does not hold.
  uint8_t Mask = 0;
  uint8_t Count = 0;
  bool Real = false;  // Global, Call: the type expected
  uint16_t Dst = 0, A = 0, B = 0;
  uint16_t Number = 0;
  int32_t Target = -1;
  uint32_t Reals = 0;  // Call: the arguments' types (bit i: Real)
  TPureValue Value{};
};
struct TPureProgram {
  std::vector<TPureOp> Ops;  // ending in Fail: the end reached without a value
  uint16_t Number = 0;       // the procedure
  int32_t Parameters = 0;
  int32_t Locals = 0;
  uint32_t Reals = 0;        // bit i: local i is a Real
  int32_t Frame = 0;         // the registers it takes
  bool ResultReal = false;   // every value returned is of this type
  static constexpr int32_t MaxFrame = 64;
};

// The decoded forms of whole codes that are one sum, found by the code's
// bytes: a code that changes (a skip item inserted, a code compiled anew)
// is another entry, and the forms hold numbers only, which each
// evaluation resolves in its own frame.  A code that is no sum is
// remembered by its hash and size alone; a collision there only leaves a
// code to the reader.  A code may take either entry of the pair its hash
// names, so that two codes run by turns (a loop's statements) do not
// evict each other; the one used longer ago gives way.
// The decoded forms of guarded bodies (TKdbEasyProc::GuardedBody), by the
// body's stamp, which no other body shares.
// The sides of the guard and the body keep their slots bound as a
// statement keeps a called body's (TKdbCoreSolver::RunNumberBodyForm).
struct TGuardedBodyForms {
  bool Usable = false;
  TDecodedCondition Guard;
  TDecodedStatement Body;
};
using TGuardedBodies = std::unordered_map<uint64_t, TGuardedBodyForms>;

class TDecodedCodeCache {
public:
  // The form of Code; nil when it is no sum.
  const TDecodedLoopBody* Find(const TKdbCode& Code);
  static constexpr size_t EntryCount = 64;

private:
  struct TEntry {
    bool Used = false;
    bool Decoded = false;
    uint64_t Hash = 0;
    uint64_t Stamp = 0;  // when last found or made
    TKdbCode Code;  // a decoded code's bytes
    TDecodedLoopBody Form;
    // Its slots as bound last, so that codes run by turns keep theirs.
    TDecodedBinding Binding;
  };
  std::array<TEntry, EntryCount> FEntries;
  size_t FLast = 0;  // the entry found last
  uint64_t FClock = 0;
  TDecodedLoopBody FScratch;

public:
  // The slots of the code found last, as bound for its last evaluation.
  TDecodedBinding& Binding() { return FEntries[FLast].Binding; }
};
