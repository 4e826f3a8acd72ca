// NLoop bodies run from their decoded form against the same bodies read
// from the code round by round: generated loops of assignments, each run
// as a checking pass and executed, with and without strict typing and
// reported errors, must give the same result, error, error detail,
// position and level, and leave every program variable the same.
#include "language/solver/DecodedLoopBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/RoutineApi.h"
#include "language/values/KdbArrayVariable.h"
#include "language/solver/tests/support/CoreSolverFixture.h"

namespace {

using W = TCodeWriter;

// Routines of two Integers in the table: Mixed with a function of its own,
// Shifted with a second argument that may be left out (and a function),
// Plain without one, so that only the reader calls it.
int64_t MixedPair(int64_t A, int64_t B) { return int64_t(uint64_t(A) * 3 ^ uint64_t(B)); }
int64_t ShiftedPair(int64_t A, int64_t B) { return int64_t(uint64_t(A) << (uint64_t(B) & 63)); }
template <int64_t (*Function)(int64_t, int64_t), bool SecondRequired>
void PairRoutine(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t a = 0;
  int64_t b = 1;
  if (!Api.ReadArgs({IntArg(a), SecondRequired ? IntArg(b) : IntArg(b, 1)})) return;
  KdbVarSetInt(Result, false, Function(a, b));
}
constexpr uint8_t MixedCode = 1, ShiftedCode = 2, PlainCode = 3;

std::string ToHexText(const TKdbCode& Code) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (const char c : Code) {
    hex += digits[uint8_t(c) >> 4];
    hex += digits[uint8_t(c) & 15];
    hex += ' ';
  }
  return hex;
}

class DecodedLoopBodyTest : public CoreSolverTest {
protected:
  void SetUp() override {
    CoreSolverTest::SetUp();
    FK = NewVariable("k", KdbVtInteger);
    FInts = {NewVariable("i1", KdbVtInteger), NewVariable("i2", KdbVtInteger)};
    FReal = FVars->DeclareVariable("r", false, KdbVtReal);
    FReal2 = FVars->DeclareVariable("r2", false, KdbVtReal);
    FText = FVars->DeclareVariable("t", false, KdbVtString);
    FText2 = FVars->DeclareVariable("u", false, KdbVtString);
    TKdbVariant seven;
    KdbVarSetInt(seven, false, 7);
    FConstant = FVars->DeclareConstant("c", seven);
    ASSERT_GT(FConstant, 0);
    // An array takes no counter: its loop stores nothing and fails.
    TKdbArrayBounds bounds{};
    bounds[0] = 3;
    TKdbArrayDescriptor descriptor;
    ASSERT_EQ(MakeArrayDescriptor(KdbVtInteger, 1, bounds, descriptor), 0);
    FArray = FVars->DeclareArrayVariable("a", false, descriptor, KdbVtInteger);
    ASSERT_GT(FArray, 0);
    RegisterBuiltinRoutine(ocGroupMisc, MixedCode, PairRoutine<MixedPair, true>);
    RegisterBuiltinRoutine(ocGroupMisc, ShiftedCode, PairRoutine<ShiftedPair, false>);
    RegisterBuiltinRoutine(ocGroupMisc, PlainCode, PairRoutine<MixedPair, true>);
    RegisterIntegerPairFunction(ocGroupMisc, MixedCode, PairRoutine<MixedPair, true>, MixedPair);
    RegisterIntegerPairFunction(ocGroupMisc, ShiftedCode, PairRoutine<ShiftedPair, false>, ShiftedPair);
  }
  void TearDown() override {
    ResetBuiltinRoutines();
    CoreSolverTest::TearDown();
  }

  // Procedures of a module, run by a hook as the module host would run
  // them (frame-relative numbers: 1 the first parameter, then the locals):
  //   Twice(x: Integer): Integer    x * 2 + 1, evaluated as a code
  //   Half(y: Real): Real           y * 0.5, evaluated as a code
  //   Bump(x: Integer): Integer     i1 := i1 + x, a global changed
  //   Odd(x: Integer)               by x Mod 5: x, a text, nothing, null,
  //                                 or error 58
  //   Ref(var x: Integer): Integer  by reference: the reader's alone
  //   Rec(n: Integer): Integer      n outside 1 to 3: n; else
  //                                 NLoop(k, 1, a := a + Rec(n - 1)) over
  //                                 its locals k and a, and a
  //   Seven: Integer                no parameters
  // Every run is noted with its procedure and first argument.
  void DeclareProcedures() {
    int32_t error = 0;
    FVars->BeginModule(FVars->AddModule("Main.mod", "", "", "", 0, error));
    auto add = [&](const char* Name, std::vector<std::pair<const char*, uint16_t>> Locals, int16_t Parameters,
                   uint8_t Flags = 0) {
      TKdbEasyProc* procedure = FVars->AddProcedure(Name, error);
      ASSERT_NE(procedure, nullptr);
      for (const auto& [name, type] : Locals)
        FVars->AddProcLocalVar(FVars->GetProcedureCount(), name, {}, {}, Flags, KdbVarKindScalar, type);
      procedure->SetParamCount(Parameters);
      procedure->SetResultType(KdbVtInteger);
    };
    add("Twice", {{"x", KdbVtInteger}}, 1);
    add("Half", {{"y", KdbVtReal}}, 1);
    add("Bump", {{"x", KdbVtInteger}}, 1);
    add("Odd", {{"x", KdbVtInteger}}, 1);
    add("Ref", {{"x", KdbVtInteger}}, 1, KdbVarFlagReference);
    add("Rec", {{"n", KdbVtInteger}, {"k", KdbVtInteger}, {"a", KdbVtInteger}}, 1);
    add("Seven", {}, 0);
    constexpr uint16_t first = KdbFrameRelative | 1;
    FBodies = {W().Var(first).Op(ocMultiply).Int(2).Op(ocPlus).Int(1), W().Var(first).Op(ocMultiply).Real(0.5),
               W().Var(uint16_t(FInts[0])).Op(ocAssign).Var(uint16_t(FInts[0])).Op(ocPlus).Var(first)};
    TCodeWriter rec;
    rec.Int(1).Op(ocComma).Var(KdbFrameRelative | 3).Op(ocAssign).Var(KdbFrameRelative | 3).Op(ocPlus);
    rec.Code(CallCode(RecProcedure, {W().Var(first).Op(ocMinus).Int(1)}));
    FRecBody = W().Loop(KdbFrameRelative | 2, rec);
    FSolver->SetProcedureHook([this](int16_t, TKdbDbContext*, TKdbVariant& Result, int32_t Procedure) {
      TKdbVariant x;
      uint16_t level = 0;
      if (Procedure != SevenProcedure) FVars->ReadVariable(KdbFrameRelative | 1, KdbModeExecute, level, x);
      // A body the host marked may run without the host: its runs are not
      // noted, as the two paths need not run it alike.
      if (!FVars->GetProcedure(Procedure)->NumberBody().empty())
        FMarkedRuns += std::to_string(Procedure) + ":" + KdbVarToStr(x) + " ";
      else
        FCalls += std::to_string(Procedure) + ":" + KdbVarToStr(x) + " ";
      int32_t error = 0;
      switch (Procedure) {
        case OddProcedure:
          switch (x.VInteger % 5) {
            case 0: KdbVarSetInt(Result, false, x.VInteger); break;
            case 1: KdbVarSetString(Result, u"t", false); break;
            case 2: break;
            case 3: KdbVarSetNull(Result); break;
            default: return -KdbErrorInvalidTable;
          }
          return 0;
        case RefProcedure:
          KdbVarSetInt(x, false, int64_t(uint64_t(x.VInteger) + 1));
          FVars->SetVariable(KdbFrameRelative | 1, x);
          KdbVarSetInt(Result, false, x.VInteger);
          return 0;
        case RecProcedure:
          if (x.VInteger < 1 || x.VInteger > 3) {
            KdbVarSetInt(Result, false, x.VInteger);
            return 0;
          }
          error = FSolver->EvaluateCode(level, FRecBody, Result);
          if (error <= 0) FVars->ReadVariable(KdbFrameRelative | 3, KdbModeExecute, level, Result);
          break;
        case SevenProcedure:
          KdbVarSetInt(Result, false, 7);
          return 0;
        default:
          error = FSolver->EvaluateCode(level, FBodies[size_t(Procedure - 1)], Result);
          break;
      }
      return error > 0 ? -error : 0;
    });
  }
  // The host marks the bodies of Twice and Half as number expressions.
  void MarkNumberBodies() {
    FVars->GetProcedure(1)->SetNumberBody(FBodies[0]);
    FVars->GetProcedure(2)->SetNumberBody(FBodies[1]);
  }
  static constexpr int32_t OddProcedure = 4, RefProcedure = 5, RecProcedure = 6, SevenProcedure = 7;
  static TKdbCode CallCode(int32_t Procedure, const std::vector<TKdbCode>& Arguments) {
    TCodeWriter call = W().Op(ocProcedure);
    AppendCodeWord(call.Bytes, uint16_t(Procedure));
    for (size_t i = 0; i < Arguments.size(); ++i) call.Op(i == 0 ? ocOpen : ocComma).Code(Arguments[i]);
    if (!Arguments.empty()) call.Op(ocClose);
    return call;
  }
  // A call of one of the procedures, now and then with one argument too
  // many or too few.
  TKdbCode ProcedureCall(int Depth) {
    const int32_t procedure = 1 + int32_t(Pick(7));
    size_t count = procedure == SevenProcedure ? 0 : 1;
    if (Pick(12) == 0) count = count == 0 ? 1 : Pick(2) * 2;
    std::vector<TKdbCode> arguments;
    for (size_t i = 0; i < count; ++i)
      arguments.push_back(procedure == RefProcedure && Pick(4) != 0 ? W().Var(uint16_t(FInts[Pick(2)]))
                          : procedure == RecProcedure && Pick(2) == 0 ? W().Int(Pick(5))
                                                                      : Expression(Depth - 1));
    return CallCode(procedure, arguments);
  }
  // "v := ... call ..." in the shapes the decoded form takes: the call
  // after other operands, before literal operators, in brackets, negated.
  TKdbCode CallItem() {
    const std::vector<int32_t> targets = {FInts[0], FInts[1], FInts[1], FReal, FText, FConstant};
    const auto target = uint16_t(targets[Pick(uint32_t(targets.size()))]);
    TKdbCode value = ProcedureCall(2);
    static const uint8_t ops[] = {ocPlus, ocMinus, ocMultiply, ocMod, ocDiv};
    switch (Pick(6)) {
      case 0: value = W().Code(Expression(2)).Op(ops[Pick(5)]).Code(value); break;
      case 1: value = W().Code(value).Op(ops[Pick(5)]).Code(Literal()); break;
      case 2: value = W().Op(ocMinus).Code(value); break;
      case 3:
        value = W().Code(Operand()).Op(ops[Pick(5)]).Op(ocOpen).Code(value).Op(ocClose).Op(ops[Pick(5)]).Code(Literal());
        break;
      case 4: value = W().Code(Operand()).Op(ocPlus).Code(Operand()).Op(ops[Pick(5)]).Code(value); break;
      default: break;
    }
    return W().Var(target).Op(ocAssign).Code(value);
  }

  TKdbCode Literal() {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    if (FNumbers == TNumbers::Reals || (FNumbers == TNumbers::Any && Pick(3) == 0)) {
      // Reals at the edges: sums that overflow to an infinity, and
      // infinities that meet a zero.
      const double reals[] = {2.5, -0.75, 1e308, -1.7e308, 0.0, 1.000001, 1e-300, 3.0};
      return W().Real(reals[Pick(8)]);
    }
    switch (FNumbers == TNumbers::Integers ? Pick(7) + (Pick(3) == 0 ? 5 : 0) : Pick(12)) {
      case 0: return W().Int(0);
      case 1: return W().Int(Pick(300));
      case 2: return W().Int(int64_t(Pick(70000)));
      case 3: return W().Int64(-3);
      case 4: return W().Int64(most - Pick(3));
      case 5: return W().Int64(least + Pick(2));
      case 6: return W().Int64(-1);
      case 7: return FNumbers == TNumbers::Integers ? W().Int(7) : W().Real(2.5);
      case 8: return W().Real(-0.75);
      case 9: return W().Real(1e308);
      case 10: return W().Real(0.0);
      default: return W().Int(3);
    }
  }
  // A call of a routine of two Integers; now and then one argument only.
  TKdbCode PairCall(int Depth) {
    const uint8_t codes[] = {MixedCode, ShiftedCode, PlainCode};
    TCodeWriter call = W().Op(ocGroupMisc).Op(codes[Pick(3)]).Op(ocOpen).Code(Expression(Depth - 1));
    if (Pick(8) != 0) call.Op(ocComma).Code(Expression(Depth - 1));
    return call.Op(ocClose);
  }
  TKdbCode Operand() {
    if (FNumbers != TNumbers::Off) return NumberOperand();
    switch (Pick(6)) {
      case 0: return W().Var(uint16_t(FK));
      case 1: return W().Var(uint16_t(FInts[Pick(2)]));
      case 2: return W().Var(uint16_t(FReal));
      case 3: return Pick(4) == 0 ? W().Var(uint16_t(FText)) : W().Var(uint16_t(FConstant));
      case 4:
        if (Pick(2) == 0) return Element();
        return Literal();
      default: return Literal();
    }
  }
  // An operand of FNumbers' type: a variable, an element or a literal.
  TKdbCode NumberOperand() {
    const bool reals = FNumbers == TNumbers::Reals || (FNumbers == TNumbers::Any && Pick(2) == 0);
    switch (Pick(5)) {
      case 0:
        if (reals) return W().Var(uint16_t(FReal));
        return W().Var(uint16_t(FK));
      case 1:
        if (reals) return W().Var(uint16_t(FReal2));
        return W().Var(uint16_t(FInts[Pick(2)]));
      case 2:
        if (!reals) return Element();
        return W().Var(uint16_t(FReal));
      default: return Literal();
    }
  }
  // An element of the array; its index now and then outside it.
  TKdbCode Element() {
    const TKdbCode index = Pick(3) == 0 ? Literal() : Pick(2) ? W().Var(uint16_t(FK)) : W().Int(Pick(4));
    return W().Array(uint16_t(FArray), 1).Op(ocOpenIndex).Code(index).Op(ocCloseIndex);
  }
  TKdbCode Expression(int Depth) {
    if (Depth <= 0 || Pick(3) == 0) return Operand();
    switch (Pick(6)) {
      case 0: return W().Op(ocOpen).Code(Expression(Depth - 1)).Op(ocClose);
      case 1: return W().Op(Pick(2) ? ocMinus : ocPlus).Code(Expression(Depth - 1));
      case 2:
        if (FWithCalls && Pick(2) == 0) return ProcedureCall(Depth);
        if (Pick(2) == 0) return PairCall(Depth);
        [[fallthrough]];
      default: {
        static const uint8_t ops[] = {ocPlus, ocMinus, ocMultiply, ocMod, ocDiv, ocPlus, ocMultiply, ocDivide};
        const uint8_t op = ops[Pick(FNumbers == TNumbers::Off ? 8 : 7)];
        // An operand first: "v op (sum)", "v op w" and "v + w * x" put a
        // variable on the left of an operator.
        switch (Pick(4)) {
          case 0: return W().Code(Operand()).Op(op).Op(ocOpen).Code(Expression(Depth - 1)).Op(ocClose);
          case 1: return W().Code(Operand()).Op(op).Code(Operand());
          case 2: return W().Code(Operand()).Op(ocPlus).Code(Operand()).Op(ops[2 + Pick(3)]).Code(Operand());
          default: return W().Code(Expression(Depth - 1)).Op(op).Code(Operand());
        }
      }
    }
  }
  // "v := v + operand", joined in place while both are texts; now and
  // then of other targets and operands, or of another variable first.
  TKdbCode Append() {
    const std::vector<int32_t> targets = {FText, FText, FText, FText2, FInts[0], FReal, FConstant};
    const auto target = uint16_t(targets[Pick(uint32_t(targets.size()))]);
    TKdbCode operand;
    switch (Pick(8)) {
      case 0: operand = W().Var(uint16_t(FText)); break;
      case 1: operand = W().Var(uint16_t(FText2)); break;
      case 2: operand = W().Var(uint16_t(FInts[Pick(2)])); break;
      case 3: operand = Pick(2) ? W().Var(uint16_t(FReal)) : W().Var(uint16_t(FConstant)); break;
      case 4: operand = W().Str(u""); break;
      case 5: operand = W().Str(u"x\u00fc\u20ac"); break;
      default: operand = W().Str(u"ab"); break;
    }
    const uint16_t first = Pick(10) == 0 ? uint16_t(FText2) : target;
    return W().Var(target).Op(ocAssign).Var(first).Op(ocPlus).Code(operand);
  }
  TKdbCode Item() {
    if (FNumbers != TNumbers::Off) return NumberItem();
    if (FWithCalls && Pick(2) == 0) return CallItem();
    if (Pick(6) == 0) return Append();
    uint16_t target = uint16_t(FInts[Pick(2)]);
    switch (Pick(8)) {
      case 0: target = uint16_t(FReal); break;
      case 1: target = uint16_t(FText); break;
      case 2: target = uint16_t(FConstant); break;
      default: break;
    }
    TKdbCode item = Pick(5) == 0 ? W().Code(Element()).Op(ocAssign).Code(Expression(3))
                                 : W().Var(target).Op(ocAssign).Code(Expression(3));
    // Now and then an item the decoded form does not cover.
    if (Pick(20) == 0) item = W().Code(item).Op(ocPlus).Str(u"x");
    return item;
  }
  // An assignment of a sum of FNumbers' type to a variable or element of
  // that type (now and then of the other, or to the loop variable).
  TKdbCode NumberItem() {
    const bool reals = FNumbers == TNumbers::Reals || (FNumbers == TNumbers::Any && Pick(2) == 0);
    TCodeWriter target;
    switch (Pick(reals ? 3 : 5)) {
      case 0: target = W().Var(uint16_t(Pick(8) == 0 ? FK : reals ? FReal : FInts[0])); break;
      case 1: target = W().Var(uint16_t(reals ? FReal2 : FInts[1])); break;
      case 2:
        target = W().Var(uint16_t(Pick(6) == 0 ? (reals ? FInts[0] : FReal) : reals ? FReal : FInts[1]));
        break;
      default: target = W().Code(Element()); break;
    }
    return target.Op(ocAssign).Code(Expression(3));
  }
  TKdbCode Loop() {
    for (;;) {
      TCodeWriter inner;
      inner.Int(Pick(6) == 0 ? 0 : Pick(5));
      if (Pick(10) == 0) inner = W().Int64(-1);
      const int items = 1 + int(Pick(3));
      for (int i = 0; i < items; ++i) inner.Op(ocComma).Code(Item());
      // Now and then a loop variable that does not take the counter.
      int32_t counter = FK;
      if (Pick(10) == 0) counter = std::vector<int32_t>{FText, FConstant, FArray, FReal}[Pick(4)];
      if (inner.Bytes.size() + 4 < 250) return W().Loop(uint16_t(counter), inner);
    }
  }

  void SetStart() {
    TKdbVariant v;
    // A store without strict typing gives a variable the value's type:
    // number loops start each case from the declared types.
    if (FNumbers != TNumbers::Off)
      for (const int32_t n : {FK, FInts[0], FInts[1], FReal, FReal2})
        FVars->GetVariable(n)->SetType(n == FReal || n == FReal2 ? KdbVtReal : KdbVtInteger);
    for (int32_t n : FInts) {
      const int64_t starts[] = {0, 5, -9, std::numeric_limits<int64_t>::max() - 1, 123456};
      KdbVarSetInt(v, false, starts[Pick(5)]);
      FVars->SetVariable(n, v);
    }
    KdbVarSetReal(v, false, Pick(2) ? 1.5 : -1e300);
    FVars->SetVariable(FReal, v);
    const double reals[] = {0.25, -1e300, 1e308, 0.0};
    KdbVarSetReal(v, false, reals[Pick(4)]);
    FVars->SetVariable(FReal2, v);
    KdbVarSetString(v, u"ab", false);
    FVars->SetVariable(FText, v);
    KdbVarSetString(v, Pick(3) ? u"cd" : u"", false);
    FVars->SetVariable(FText2, v);
    KdbVarSetInt(v, false, 0);
    FVars->SetVariable(FK, v);
    // A procedure may change the constant through a by-reference parameter.
    KdbVarSetInt(v, false, 7);
    FVars->SetVariable(FConstant, v);
    TKdbArrayVariable* array = FVars->GetArrayVariable(FArray);
    for (int32_t i = 0; i <= 3; ++i) {
      KdbVarSetInt(v, false, int64_t(Pick(1000)) - 500);
      TKdbArrayIndexes at{};
      at[0] = i;
      ASSERT_EQ(array->SetElement(at, v), 0);
    }
  }
  struct TOutcome {
    TEvaluation E;
    std::u16string Detail;
    std::vector<TKdbVariant> Values;
    std::string Calls;
  };
  TOutcome Run(const TKdbCode& Code, uint8_t Mode, bool Decoded) {
    FSolver->DecodedLoops = Decoded;
    FSolver->ErrorText.clear();
    FCalls.clear();
    TOutcome o;
    o.E = Eval(Code, Mode);
    o.Calls = FCalls;
    o.Detail = FSolver->ErrorText;
    for (int32_t n : {FK, FInts[0], FInts[1], FReal, FReal2, FText, FText2}) o.Values.push_back(ValueOf(n));
    for (int32_t i = 0; i <= 3; ++i) {
      TKdbArrayIndexes at{};
      at[0] = i;
      o.Values.emplace_back();
      FVars->GetArrayVariable(FArray)->GetElement(at, o.Values.back());
    }
    return o;
  }
  // Run from the start values that the random seed Start sets.
  TOutcome RunFrom(uint32_t Start, const TKdbCode& Code, uint8_t Mode, bool Decoded) {
    FRandom.seed(Start);
    SetStart();
    return Run(Code, Mode, Decoded);
  }
  // The decoded outcome is the reader's: result, error, detail, position,
  // level and every variable.
  static void ExpectSameOutcome(const TOutcome& Decoded, const TOutcome& Read, const std::string& Where) {
    ASSERT_EQ(Decoded.E.Error, Read.E.Error) << Where;
    ASSERT_EQ(Decoded.E.Position, Read.E.Position) << Where;
    ASSERT_EQ(Decoded.E.Level, Read.E.Level) << Where;
    ASSERT_TRUE(Same(Decoded.E.Value, Read.E.Value)) << Where;
    ASSERT_EQ(Decoded.Detail, Read.Detail) << Where;
    ASSERT_EQ(Decoded.Calls, Read.Calls) << Where;
    for (size_t v = 0; v < Read.Values.size(); ++v)
      ASSERT_TRUE(Same(Decoded.Values[v], Read.Values[v]))
          << Where << ", variable " << v << ": " << KdbVarToStr(Decoded.Values[v]) << " against "
          << KdbVarToStr(Read.Values[v]);
  }
  static bool Same(const TKdbVariant& A, const TKdbVariant& B) {
    return A.VType == B.VType && A.VInteger == B.VInteger && A.VReal == B.VReal && A.Text == B.Text;
  }
  // The body of a generated loop decoded: its items start behind the
  // loop variable, its "," and the bound.
  static bool DecodeGenerated(const TKdbCode& Code, TDecodedLoopBody& Body) {
    int32_t pos = 8;
    int64_t bound = 0;
    EXPECT_EQ(ReadCodeInteger(Code, pos, bound), 0);
    return DecodeLoopBody(Code, pos, int32_t(Code.size()), Body);
  }
  // Code run by the reader and from the decoded form, as a checking pass
  // and executed, with the typing and error setting given.
  void CompareRuns(const TKdbCode& Code, bool Strict, bool ReportErrors, const std::string& Where) {
    for (const uint8_t mode : {uint8_t(0), KdbModeExecute}) {
      FSolver->StrictTyping = Strict;
      FSolver->SetReportErrors(ReportErrors);
      const uint32_t start = uint32_t(FRandom());
      const TOutcome read = RunFrom(start, Code, mode, false);
      const TOutcome decoded = RunFrom(start, Code, mode, true);
      const std::string where = Where + ", mode " + std::to_string(mode) + ", strict " + std::to_string(Strict) +
                                ", report " + std::to_string(ReportErrors);
      ExpectSameOutcome(decoded, read, where + ", code " + ToHexText(Code));
      if (HasFatalFailure()) return;
      EXPECT_EQ(FVars->FrameBase(), -1) << where;
    }
  }
  // Generated loops with calls of the procedures, each run by the reader and
  // from the decoded form, as a checking pass and executed.
  void CompareDecodedCalls(std::initializer_list<uint32_t> Seeds, int Cases, int& Decodable, int& Inlined) {
    for (const uint32_t seed : Seeds) {
      FRandom.seed(seed);
      for (int i = 0; i < Cases; ++i) {
        const TKdbCode code = Loop();
        TDecodedLoopBody body;
        if (DecodeGenerated(code, body)) {
          for (const TDecodedItem& item : body.Items) Decodable += item.CallStep >= 0;
          InlineNumberBodies(body, [this](uint16_t Procedure) -> const TKdbCode* {
            const TKdbEasyProc* procedure = FVars->GetProcedure(Procedure);
            return procedure != nullptr && !procedure->NumberBody().empty() ? &procedure->NumberBody() : nullptr;
          });
          Inlined += body.Plain && !body.Inlined.empty();
        }
        const bool strict = Pick(4) == 0;
        const bool reportErrors = Pick(4) == 0;
        CompareRuns(code, strict, reportErrors, "seed " + std::to_string(seed) + ", case " + std::to_string(i));
        if (HasFatalFailure()) return;
      }
    }
    FSolver->StrictTyping = false;
    FSolver->SetReportErrors(false);
  }
  uint32_t Pick(uint32_t N) { return std::uniform_int_distribution<uint32_t>(0, N - 1)(FRandom); }

  std::mt19937 FRandom;
  bool FWithCalls = false;
  // Loops of number items only, of one type or of both.
  enum class TNumbers : uint8_t { Off, Any, Integers, Reals };
  TNumbers FNumbers = TNumbers::Off;
  std::vector<TKdbCode> FBodies;
  TKdbCode FRecBody;
  std::string FCalls;  // the procedures run, in order
  std::string FMarkedRuns;  // the runs of marked bodies by the host
  int32_t FK = 0;
  std::vector<int32_t> FInts;
  int32_t FReal = 0;
  int32_t FReal2 = 0;
  int32_t FText = 0;
  int32_t FText2 = 0;
  int32_t FConstant = 0;
  int32_t FArray = 0;
};

TEST_F(DecodedLoopBodyTest, DecodedLoopsGiveWhatTheReaderGives) {
  int decodable = 0;
  constexpr int Cases = 3000;
  for (const uint32_t seed : {4040u, 1u, 2u, 3u, 77u}) {
    FRandom.seed(seed);
    for (int i = 0; i < Cases; ++i) {
      const TKdbCode code = Loop();
      TDecodedLoopBody body;
      if (DecodeGenerated(code, body)) ++decodable;
      const bool strict = Pick(4) == 0;
      const bool reportErrors = Pick(5) == 0;
      CompareRuns(code, strict, reportErrors, "seed " + std::to_string(seed) + ", case " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  }
  FSolver->StrictTyping = false;
  FSolver->SetReportErrors(false);
  // Most generated bodies are decoded, so the comparison covers the form.
  EXPECT_GT(decodable, 5 * Cases / 2);
}

// Loops of number items alone, of Integers, of Reals or of both: the
// rounds that run from the bound slots in one go, with Integers at the
// edge of overflow, Reals that overflow to an infinity, elements outside
// the array and the loop variable assigned.
TEST_F(DecodedLoopBodyTest, NumberLoopsGiveWhatTheReaderGives) {
  int plain = 0;
  constexpr int Cases = 1500;
  for (const uint32_t seed : {4043u, 11u}) {
    FRandom.seed(seed);
    for (int i = 0; i < Cases; ++i) {
      FNumbers = std::vector<TNumbers>{TNumbers::Any, TNumbers::Integers, TNumbers::Reals}[Pick(3)];
      const TKdbCode code = Loop();
      TDecodedLoopBody body;
      if (DecodeGenerated(code, body) && body.Plain) ++plain;
      const bool strict = Pick(4) == 0;
      CompareRuns(code, strict, false, "seed " + std::to_string(seed) + ", case " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  }
  FNumbers = TNumbers::Off;
  FSolver->StrictTyping = false;
  // Many bodies run their rounds in one go.
  EXPECT_GT(plain, Cases / 2);
}

// Loops whose items call procedures: the procedures run in the same order
// with the same arguments, and everything else is as the reader leaves
// it, also where a procedure fails, gives no number, changes a variable
// the item read before it, or calls itself from a loop of its own.
// Calls of procedures the host runs, then the same with the bodies of
// Twice and Half marked as number expressions, which the decoded form runs
// without a frame or the host where it can.
TEST_F(DecodedLoopBodyTest, DecodedCallsGiveWhatTheReaderGives) {
  DeclareProcedures();
  FWithCalls = true;
  constexpr int Cases = 1500;
  for (const bool marked : {false, true}) {
    if (marked) MarkNumberBodies();
    int decodable = 0;
    int inlined = 0;
    if (marked)
      CompareDecodedCalls({4044u, 13u}, Cases, decodable, inlined);
    else
      CompareDecodedCalls({4042u, 9u}, Cases, decodable, inlined);
    if (HasFatalFailure()) return;
    // Many items with a call are decoded, so the comparison covers them;
    // with the marks, loops whose calls run the bodies in their place too.
    EXPECT_GT(decodable, Cases / 2) << marked;
    EXPECT_EQ(inlined > Cases / 50, marked) << inlined;
  }
}

// A marked body runs over the arguments without the host; where one of
// its steps fails (an overflow), the host runs the procedure and the
// failure is the reader's.
TEST_F(DecodedLoopBodyTest, AMarkedBodyRunsWithoutTheHostUntilAStepFails) {
  DeclareProcedures();
  MarkNumberBodies();
  constexpr uint16_t twice = 1, half = 2;
  // A round's first call item is the one the decoded form calls itself.
  TCodeWriter sum;
  sum.Int(99).Op(ocComma).Var(uint16_t(FInts[0])).Op(ocAssign).Var(uint16_t(FInts[0])).Op(ocPlus);
  sum.Code(CallCode(twice, {W().Var(uint16_t(FK))}));
  TCodeWriter halves;
  halves.Int(99).Op(ocComma).Var(uint16_t(FReal)).Op(ocAssign).Code(CallCode(half, {W().Var(uint16_t(FReal))}));
  TKdbVariant v;
  KdbVarSetInt(v, false, 0);
  FVars->SetVariable(FInts[0], v);
  KdbVarSetReal(v, false, 1024.0);
  FVars->SetVariable(FReal, v);
  FMarkedRuns.clear();
  EXPECT_EQ(Run(W().Loop(uint16_t(FK), sum), KdbModeExecute, true).E.Error, 0);
  const TOutcome decoded = Run(W().Loop(uint16_t(FK), halves), KdbModeExecute, true);
  EXPECT_EQ(decoded.E.Error, 0);
  EXPECT_EQ(decoded.Values[1].VInteger, 100 * 100);  // the sum of 2k + 1 for k = 0 to 99
  EXPECT_EQ(decoded.Values[3].VReal, 1024.0 / std::pow(2.0, 100));
  EXPECT_EQ(FMarkedRuns, "");
  EXPECT_EQ(FVars->FrameBase(), -1);

  // 2 * x overflows at the fourth round: the host runs that call.
  for (const bool decodedPath : {true, false}) {
    KdbVarSetInt(v, false, 0);
    FVars->SetVariable(FInts[0], v);
    KdbVarSetInt(v, false, 0);
    FVars->SetVariable(FK, v);
    TCodeWriter big;
    big.Int(5).Op(ocComma).Var(uint16_t(FInts[0])).Op(ocAssign);
    big.Code(CallCode(twice, {W().Int64(std::numeric_limits<int64_t>::max() / 2 - 2).Op(ocPlus).Var(uint16_t(FK))}));
    FMarkedRuns.clear();
    const TOutcome outcome = Run(W().Loop(uint16_t(FK), big), KdbModeExecute, decodedPath);
    EXPECT_GT(outcome.E.Error, 0);
    if (decodedPath) {
      EXPECT_EQ(FMarkedRuns, "1:" + std::to_string(std::numeric_limits<int64_t>::max() / 2 + 1) + " ");
    }
  }
}

// A procedure that calls itself from a loop without end fails when the
// frames use up the variables or the stack, with the reader's error, and
// leaves no frame behind.
TEST_F(DecodedLoopBodyTest, EndlessRecursionThroughDecodedCallsFailsAsTheReaderFails) {
  DeclareProcedures();
  // Twice's body calls Twice again: NLoop(k, 0, s := s + Twice(x)).
  TCodeWriter inner;
  inner.Int(0).Op(ocComma).Var(KdbFrameRelative | 1).Op(ocAssign).Var(KdbFrameRelative | 1).Op(ocPlus);
  inner.Code(CallCode(1, {W().Var(KdbFrameRelative | 1)}));
  FBodies[0] = W().Loop(uint16_t(FK), inner);
  TCodeWriter outer;
  outer.Int(0).Op(ocComma).Var(uint16_t(FInts[0])).Op(ocAssign).Var(uint16_t(FInts[0])).Op(ocPlus);
  outer.Code(CallCode(1, {W().Int(3)}));
  const TKdbCode code = W().Loop(uint16_t(FK), outer);
  const TOutcome read = RunFrom(1, code, KdbModeExecute, false);
  const TOutcome decoded = RunFrom(1, code, KdbModeExecute, true);
  EXPECT_TRUE(read.E.Error == KdbErrorExpressionTooLong || read.E.Error == KdbErrorNoMemory ||
              read.E.Error == KdbErrorTooManyVariables)
      << read.E.Error;
  EXPECT_EQ(decoded.E.Error, read.E.Error);
  EXPECT_EQ(decoded.E.Position, read.E.Position);
  for (size_t v = 0; v < read.Values.size(); ++v) EXPECT_TRUE(Same(decoded.Values[v], read.Values[v])) << v;
  EXPECT_EQ(FVars->FrameBase(), -1);
}

// A call whose frame finds no free variable slot fails as the reader's
// does (53), and undoing the frame leaves every variable of the caller.
TEST_F(DecodedLoopBodyTest, ACallWithoutRoomForItsFrameFailsAndKeepsTheVariables) {
  DeclareProcedures();
  // Room for Rec's first local only.
  while (FVars->GetLastVariableNo() < KdbMaxProgramVariables - 1)
    ASSERT_GT(FVars->DeclareVariable("filler", false, KdbVtInteger), 0);
  const int32_t highest = FVars->GetLastVariableNo();
  TCodeWriter inner;
  inner.Int(1).Op(ocComma).Var(uint16_t(FInts[0])).Op(ocAssign).Var(uint16_t(FInts[0])).Op(ocPlus);
  inner.Code(CallCode(RecProcedure, {W().Int(2)}));
  const TKdbCode code = W().Loop(uint16_t(FK), inner);
  const TOutcome read = RunFrom(1, code, KdbModeExecute, false);
  EXPECT_EQ(read.E.Error, KdbErrorTooManyVariables);
  EXPECT_EQ(FVars->GetLastVariableNo(), highest);
  const TOutcome decoded = RunFrom(1, code, KdbModeExecute, true);
  ExpectSameOutcome(decoded, read, "code " + ToHexText(code));
  EXPECT_EQ(FVars->GetLastVariableNo(), highest);
  EXPECT_NE(FVars->GetVariableAt(FK), nullptr);
  EXPECT_EQ(FVars->FrameBase(), -1);
}

// Whole codes of one sum are evaluated from their decoded form: the same
// outcome as the reader's for generated sums, assignments and loops.
TEST_F(DecodedLoopBodyTest, DecodedCodesGiveWhatTheReaderGives) {
  int decodable = 0;
  constexpr int Cases = 3000;
  for (const uint32_t seed : {4041u, 5u}) {
    FRandom.seed(seed);
    for (int i = 0; i < Cases; ++i) {
      TKdbCode code;
      switch (Pick(6)) {
        case 0: code = Item(); break;
        case 1: code = Loop(); break;
        default: code = Expression(4); break;
      }
      TDecodedLoopBody form;
      if (DecodeNumberCode(code, form)) ++decodable;
      for (const uint8_t mode : {uint8_t(0), KdbModeExecute}) {
        FSolver->StrictTyping = Pick(4) == 0;
        FSolver->SetReportErrors(Pick(5) == 0);
        const uint32_t start = uint32_t(FRandom());
        const TOutcome read = RunFrom(start, code, mode, false);
        // Twice: the second finds the form made by the first.
        const TOutcome first = RunFrom(start, code, mode, true);
        const TOutcome decoded = RunFrom(start, code, mode, true);
        const std::string where = "seed " + std::to_string(seed) + ", case " + std::to_string(i) + ", mode " +
                                  std::to_string(mode) + ", code " + ToHexText(code);
        for (const TOutcome* o : {&first, &decoded}) {
          ExpectSameOutcome(*o, read, where);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  FSolver->StrictTyping = false;
  FSolver->SetReportErrors(false);
  EXPECT_GT(decodable, Cases / 2);
}

// A decoded call computes the routine's function only while the table runs
// the routine that function stands for: a routine registered anew over it
// is called, also from a form decoded before.
TEST_F(DecodedLoopBodyTest, APairFunctionServesOnlyItsOwnRoutine) {
  const int32_t n = NewVariable("n", KdbVtInteger, 4);
  const TKdbCode code =
      W().Op(ocGroupMisc).Op(MixedCode).Op(ocOpen).Var(uint16_t(n)).Op(ocComma).Int(5).Op(ocClose).Op(ocPlus).Int(1);
  TDecodedLoopBody form;
  ASSERT_TRUE(DecodeNumberCode(code, form));
  EXPECT_EQ(Eval(code).Value.VInteger, (4 * 3 ^ 5) + 1);
  RegisterBuiltinRoutine(ocGroupMisc, MixedCode, PairRoutine<ShiftedPair, true>);
  EXPECT_EQ(FindIntegerPairFunction(ocGroupMisc, MixedCode), nullptr);
  EXPECT_EQ(Eval(code).Value.VInteger, (4 << 5) + 1);
  EXPECT_FALSE(DecodeNumberCode(code, form));
}

// The reader's scratch value keeps the item before's value, and a factor
// that fails leaves it standing (an empty one adds error 161 there): after
// items run from their bound slots an item read from the code meets the
// same value.
TEST_F(DecodedLoopBodyTest, AnItemReadAfterBoundItemsMeetsTheValueBefore) {
  // The second target a Real, then an Integer: the latter's rounds run
  // in one go until the element outside the array.
  for (const int32_t second : {FReal, FInts[1]}) {
    TCodeWriter inner;
    inner.Int(2).Op(ocComma).Var(uint16_t(FInts[0])).Op(ocAssign).Int(5);
    inner.Op(ocComma).Var(uint16_t(second)).Op(ocAssign);
    inner.Array(uint16_t(FArray), 1).Op(ocOpenIndex).Int64(-1).Op(ocCloseIndex).Op(ocMultiply).Int(2);
    const TKdbCode code = W().Loop(uint16_t(FK), inner);
    FSolver->SetReportErrors(true);
    const TOutcome read = RunFrom(1, code, KdbModeExecute, false);
    const TOutcome decoded = RunFrom(1, code, KdbModeExecute, true);
    FSolver->SetReportErrors(false);
    EXPECT_EQ(read.E.Error, 0);
    ExpectSameOutcome(decoded, read, "code " + ToHexText(code));
  }
}

// A text joined to a text variable is decoded as an append and gives the
// reader's text.
TEST_F(DecodedLoopBodyTest, ATextIsAppendedWhereItIsHeld) {
  TCodeWriter inner;
  inner.Int(3).Op(ocComma).Var(uint16_t(FText)).Op(ocAssign).Var(uint16_t(FText)).Op(ocPlus).Str(u"xy");
  inner.Op(ocComma).Var(uint16_t(FText)).Op(ocAssign).Var(uint16_t(FText)).Op(ocPlus).Var(uint16_t(FText2));
  const TKdbCode code = W().Loop(uint16_t(FK), inner);
  TDecodedLoopBody body;
  ASSERT_TRUE(DecodeGenerated(code, body));
  ASSERT_EQ(body.Items.size(), 2u);
  EXPECT_TRUE(body.Items[0].Append && body.Items[1].Append);
  EXPECT_EQ(body.Items[0].Root, -1);
  const TOutcome read = RunFrom(1, code, KdbModeExecute, false);
  const TOutcome decoded = RunFrom(1, code, KdbModeExecute, true);
  const size_t joined = 2 + ValueOf(FText2).Text.size();
  EXPECT_EQ(read.Values[5].Text.size(), 2 + 4 * joined);
  EXPECT_EQ(read.Values[5].Text.substr(0, 4), u"abxy");
  ExpectSameOutcome(decoded, read, "code " + ToHexText(code));
}

// A code changed in place is decoded anew, not taken for the form of its
// old bytes.
TEST_F(DecodedLoopBodyTest, AChangedCodeIsDecodedAnew) {
  const int32_t n = NewVariable("n", KdbVtInteger, 4);
  TKdbCode code = W().Var(uint16_t(n)).Op(ocMultiply).Int(3);
  EXPECT_EQ(Eval(code).Value.VInteger, 12);
  code.back() = 5;
  EXPECT_EQ(Eval(code).Value.VInteger, 20);
  code += W().Op(ocPlus).Str(u"x").Bytes;
  const TEvaluation failed = Eval(code);
  EXPECT_GT(failed.Error, 0);
}

// A whole "v := sum" is decoded with v as its one item; a store the form
// does not cover (another type, a constant) is left to the reader.
TEST_F(DecodedLoopBodyTest, AWholeAssignmentStoresAsTheReaderStores) {
  const int32_t n = NewVariable("n", KdbVtInteger, 4);
  const int32_t x = NewVariable("x", KdbVtReal, 0);
  const TKdbCode count = W().Var(uint16_t(n)).Op(ocAssign).Var(uint16_t(n)).Op(ocPlus).Int(1);
  TDecodedLoopBody form;
  ASSERT_TRUE(DecodeNumberCode(count, form));
  ASSERT_EQ(form.Items.size(), 1u);
  EXPECT_EQ(form.Items[0].Target, n);
  EXPECT_FALSE(DecodeNumberCode(W().Var(uint16_t(n)).Op(ocAssign).Str(u"x"), form));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Eval(count).Value.VInteger, 5 + i);
  EXPECT_EQ(ValueOf(n).VInteger, 7);
  // An Integer sum stored into the Real variable is converted by the store.
  const TEvaluation converted = Eval(W().Var(uint16_t(x)).Op(ocAssign).Var(uint16_t(n)).Op(ocPlus).Int(1));
  EXPECT_EQ(converted.Error, 0);
  EXPECT_EQ(ValueOf(x).VType, KdbVtReal);
  EXPECT_EQ(ValueOf(x).VReal, 8.0);
  // An overflow fails where the reader fails and stores nothing.
  TKdbVariant largest;
  KdbVarSetInt(largest, false, std::numeric_limits<int64_t>::max());
  ASSERT_EQ(FVars->SetVariable(n, largest), 0);
  EXPECT_EQ(Eval(count).Error, KdbErrorOutOfRange);
  EXPECT_EQ(ValueOf(n).VInteger, std::numeric_limits<int64_t>::max());
}

// Two codes whose hashes name the same pair of entries, run by turns, keep
// their forms: neither is decoded again over the other.
TEST_F(DecodedLoopBodyTest, CodesOfOneEntryPairKeepTheirForms) {
  const auto pairOf = [](const TKdbCode& Code) {
    return (std::hash<std::string_view>{}(std::string_view(Code)) % TDecodedCodeCache::EntryCount) / 2;
  };
  const TKdbCode first = W().Var(uint16_t(FK)).Op(ocPlus).Int(1);
  TKdbCode second;
  for (int64_t n = 300; n < 100000 && second.empty(); ++n) {
    const TKdbCode code = W().Var(uint16_t(FK)).Op(ocMinus).Int(n);
    if (pairOf(code) == pairOf(first) && code.size() != first.size()) second = code;
  }
  ASSERT_FALSE(second.empty());
  TDecodedCodeCache cache;
  const TDecodedLoopBody* a = cache.Find(first);
  const TDecodedLoopBody* b = cache.Find(second);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(cache.Find(first), a);
  EXPECT_EQ(a->CodeSize, first.size());
  EXPECT_EQ(cache.Find(second), b);
  EXPECT_EQ(b->CodeSize, second.size());
}

}  // namespace
