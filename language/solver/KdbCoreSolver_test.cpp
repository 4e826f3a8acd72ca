/*
 * Builds opcode sequences with the code writer, runs them through the evaluator and compares
 * error, value, level and end position with what is expected. Modes 0 and 1 are checking passes,
 * which must store nothing and forgive errors that depend on values, such as a division by zero;
 * mode 3 executes. The tests share the fixture's solver and variables, so within a test a later
 * evaluation sees what an earlier one stored, and ErrorText is cleared where its old content could
 * mislead. Two tests derive their own solver and override the builtin hook, to evaluate from
 * inside an evaluation or to read an argument directly.
 */
#include "language/solver/KdbCoreSolver.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

#include "foundation/KdbErrorCodes.h"
#include "language/code/tests/support/OpcodeDeclarations.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/values/ValueArithmetic.h"
#include "language/values/tests/support/TestValues.h"

namespace {

using W = TCodeWriter;

// Levels times Open, then Inner, then Levels times Close.
TKdbCode Nested(const TKdbCode& Open, const TKdbCode& Inner, const TKdbCode& Close, int32_t Levels) {
  // Close may be empty, as for signs and assignments, which open a level without a byte to end it.
  // Two levels of brackets around 1 give ((1)).
  TKdbCode code;
  for (int32_t i = 0; i < Levels; ++i) code += Open;
  code += Inner;
  for (int32_t i = 0; i < Levels; ++i) code += Close;
  return code;
}

// Each case gives the code, the mode, the error and its detail text. An empty Detail means that
// the text is not compared, not that it must be empty. For a refused opcode the detail is the byte
// itself as a character: 205 is U+00CD, 208 is U+00D0.
TEST_F(CoreSolverTest, ArithmeticErrorsAndTheirDetails) {
  struct Case {
    const char* Name;
    TKdbCode Code;
    uint8_t Mode;
    int32_t Error;
    std::u16string Detail;
  };
  const Case cases[] = {
      {"ends after +", W().Int(1).Op(ocPlus), 3, KdbErrorIncomplete, u""},
      {"minus on String", W().Op(ocMinus).Str(u"a"), 3, KdbErrorOperatorMismatch, u"- & String"},
      {"minus on null", W().Op(ocMinus).Op(ocNull), 3, KdbErrorOperatorMismatch, u"- & Nothing"},
      {"Div 0 checking", W().Int(7).Op(ocDiv).Int(0), 0, 0, u""},
      {"Div 0 executing", W().Int(7).Op(ocDiv).Int(0), 3, KdbErrorDivisionByZero, u""},
      {"most negative negated", W().Op(ocMinus).Int64(std::numeric_limits<int64_t>::min()), 3,
       KdbErrorOutOfRange, u""},
      {"opcode 205", W().Op(205).Op(1), 3, KdbErrorNotAllowedHere, u"\u00CD"},
      {"opcode 208", W().Op(208).Op(1), 3, KdbErrorNotAllowedHere, u"\u00D0"},
      {"missing )", W().Op(ocOpen).Int(1), 3, KdbErrorExpected, u")"},
      {"empty code", W(), 3, KdbErrorIncomplete, u""},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a detail left by the case before cannot satisfy the comparison.
    FSolver->ErrorText.clear();
    TEvaluation e = Eval(c.Code, c.Mode);
    EXPECT_EQ(e.Error, c.Error) << c.Name;
    if (c.Error != 0 && !c.Detail.empty()) {
      EXPECT_EQ(FSolver->ErrorText, c.Detail) << c.Name;
    }
  }
  // The minus of the most negative Integer is exact in the code bytes.
  const TKdbCode minus("\x2D\x42\x00\x00\x00\x00\x00\x00\x00\x80", 10);
  // The length 10 is passed along because the code contains zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(Eval(minus).Error, KdbErrorOutOfRange);
}

// A checking pass clears the overflow and the division by zero of a term
// but keeps the type the operation gives: a quotient is a Real.
TEST_F(CoreSolverTest, ACheckingPassKeepsTheTypeOfAFailedTerm) {
  // Only the type is compared, as a failed term has no meaningful value. Note that 10 / 0 is Real
  // although both operands are Integer, while Div and Mod stay Integer, and that an overflowing
  // Integer product does not turn into a Real.
  struct Case {
    const char* Name;
    TKdbCode Code;
    TKdbValueType Type;
  };
  const Case cases[] = {
      {"10 / 0", W().Int(10).Op(ocDivide).Int(0), KdbVtReal},
      {"10 / 0.0", W().Int(10).Op(ocDivide).Real(0.0), KdbVtReal},
      {"7 Div 0", W().Int(7).Op(ocDiv).Int(0), KdbVtInteger},
      {"7 Mod 0", W().Int(7).Op(ocMod).Int(0), KdbVtInteger},
      {"2 * 1e308", W().Int(2).Op(ocMultiply).Real(1e308), KdbVtReal},
      {"max * 2", W().Int64(std::numeric_limits<int64_t>::max()).Op(ocMultiply).Int(2), KdbVtInteger},
  };
  for (const Case& c : cases) {
    const TEvaluation e = Eval(c.Code, 0);
    EXPECT_EQ(e.Error, 0) << c.Name;
    EXPECT_EQ(e.Value.VType, c.Type) << c.Name;
  }
}

// Sums and products of numbers, at and beyond the limits of their types,
// give exactly what the value arithmetic gives for the same operands: the
// same type and value, or the same error.
TEST_F(CoreSolverTest, NumbersCombineAsTheValueArithmeticCombinesThem) {
  // The limits are operands themselves, so the pairs include least Div -1, whose quotient 2^63
  // does not fit an Integer, and most + 7, which runs over the top.
  constexpr int64_t most = std::numeric_limits<int64_t>::max();
  constexpr int64_t least = std::numeric_limits<int64_t>::min();
  struct TOperand {
    TKdbCode Code;
    bool IsReal;
    int64_t I;
    double R;
  };
  const TOperand operands[] = {
      {W().Int64(7), false, 7, 0},       {W().Int64(-3), false, -3, 0},   {W().Int64(0), false, 0, 0},
      {W().Int64(-1), false, -1, 0},     {W().Int64(most), false, most, 0}, {W().Int64(least), false, least, 0},
      {W().Real(2.5), true, 0, 2.5},     {W().Real(-0.75), true, 0, -0.75}, {W().Real(1e308), true, 0, 1e308},
      {W().Real(0.0), true, 0, 0.0},
  };
  // Ten operands on either side and five operators give 500 combinations. The Real quotient,
  // ocDivide, is not among them.
  const uint8_t ops[] = {ocPlus, ocMinus, ocMultiply, ocMod, ocDiv};
  auto value = [](const TOperand& O) {
    TKdbVariant v;
    // The variants are built directly and not by evaluating the code, so the expected side does
    // not depend on the solver under test.
    if (O.IsReal)
      KdbVarSetReal(v, false, O.R);
    else
      KdbVarSetInt(v, false, O.I);
    return v;
  };
  // Left := Left op Right by the value arithmetic.
  auto apply = [](TKdbValueArithmetic& A, uint8_t Op, TKdbVariant& Left, const TKdbVariant& Right) {
    // Sums and differences change Left in place. The other three take a separate target, for which
    // Left is passed again, so each operation leaves its result in Left.
    switch (Op) {
      case ocPlus: return A.AddValues(Left, Right);
      case ocMinus: return A.SubtractValues(Left, Right);
      case ocMultiply: return A.MultiplyValues(Left, Right, Left);
      case ocMod: return A.Modulo(Left, Right, Left);
      default: return A.IntDivide(Left, Right, Left);
    }
  };
  for (const TOperand& left : operands) {
    for (const TOperand& right : operands) {
      for (const uint8_t op : ops) {
        TKdbValueArithmetic arithmetic;
        TKdbVariant expected = value(left);
        const TKdbVariant r = value(right);
        // expected starts as the left operand and holds the result after this call. A failure
        // comes back as a negative number, the evaluator's error with its sign changed.
        TKdbResult result = apply(arithmetic, op, expected, r);
        const TKdbCode code = W().Code(left.Code).Op(op).Code(right.Code);
        const TEvaluation e = Eval(code);
        const std::string name = std::to_string(left.IsReal ? left.R : double(left.I)) + " op " +
                                 std::to_string(op) + " " + std::to_string(right.IsReal ? right.R : double(right.I));
        ASSERT_EQ(e.Error, -result) << name;
        // After a failure there is no value to compare, and no left operand for the repeated
        // operation.
        if (result < 0) continue;
        ASSERT_EQ(e.Value.VType, expected.VType) << name;
        if (expected.VType == KdbVtReal) {
          // Exact equality is meant: both sides have to compute the same double, not merely a
          // close one.
          EXPECT_EQ(e.Value.VReal, expected.VReal) << name;
        } else {
          EXPECT_EQ(e.Value.VInteger, expected.VInteger) << name;
        }
        // Repeated, the operation takes its left operand from the first.
        const TEvaluation twice = Eval(W().Code(code).Op(op).Code(right.Code));
        // A copy takes the second step, (left op right) op right, so expected keeps the first
        // result. For 7 and -3 under minus the steps give 10 and then 13.
        TKdbVariant again;
        KdbVarCopy(again, expected);
        result = apply(arithmetic, op, again, r);
        ASSERT_EQ(twice.Error, -result) << name << " twice";
        if (result == 0) {
          // Both values go through the conversion to a floating-point number, so one comparison
          // serves Integer and Real results.
          EXPECT_EQ(KdbVarToFloat(twice.Value), KdbVarToFloat(again)) << name << " twice";
        }
      }
    }
  }
}

// Every byte the evaluator takes, at the start of a value or behind an
// operand of an expression or a condition, is a declared opcode; any other
// is refused naming the byte or left where it is.
TEST_F(CoreSolverTest, EveryByteTheEvaluatorTakesIsADeclaredOpcode) {
  // The declared opcodes are taken from the declarations, so a byte the evaluator accepts without
  // being declared there fails this test.
  const std::set<uint8_t> declared = DeclaredOpcodes();
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    if (declared.count(byte)) continue;
    const std::u16string named(1, char16_t(byte));
    FSolver->ErrorText.clear();
    // At the start of a value an undeclared byte cannot be skipped: it is refused, and the detail
    // holds just that byte as a character.
    const TEvaluation start = Eval(W().Op(byte), 0);
    EXPECT_TRUE(start.Error == KdbErrorNotAllowedHere && FSolver->ErrorText == named) << "value starting " << b;
    // Behind a complete operand the same byte is no error. Evaluation ends in front of it, and
    // since positions count from 1 that is the operand's size plus 1.
    for (const TKdbCode& operand : {TKdbCode(W().Int(1)), TKdbCode(W().Str(u"a"))}) {
      const TEvaluation behind = Eval(W().Code(operand).Op(byte), 0);
      EXPECT_EQ(behind.Error, 0) << "behind an operand: " << b;
      EXPECT_EQ(behind.Position, int32_t(operand.size()) + 1) << "behind an operand: " << b;
    }
    // Behind a comparison's operand: left for the caller (who expects an
    // OR there), or refused as an operator once its right operand is read.
    auto analyse = [&](TKdbCode Condition) {
      // The detail is cleared within the helper, so ErrorText read right after a call belongs to
      // that call.
      int32_t pair = 0;
      int32_t error = 0;
      FSolver->ErrorText.clear();
      FSolver->AnalyseCondition(0, Condition, pair, error, 2);
      return error;
    };
    // In both lines the helper has to run before ErrorText is looked at, which the order of &&
    // guarantees. The first code ends at the byte, the second gives it a right operand; either
    // outcome is enough.
    const bool left = analyse(W().Int(1).Op(byte)) == KdbErrorExpected && FSolver->ErrorText == u"or";
    const bool refused = analyse(W().Int(1).Op(byte).Int(1)) == KdbErrorNotAllowedHere && FSolver->ErrorText == named;
    EXPECT_TRUE(left || refused) << "condition operator " << b;
  }
}

// Strictly from left to right the first sum would give 19, so 13 shows that the product binds
// tighter.
TEST_F(CoreSolverTest, SumsProductsAndPrecedence) {
  // 2 + 3 * 4 - 1 = 13; 7 Mod 4 * 2 = 6
  TEvaluation e = Eval(W().Int(2).Op(ocPlus).Int(3).Op(ocMultiply).Int(4).Op(ocMinus).Int(1));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VType, KdbVtInteger);
  EXPECT_EQ(e.Value.VInteger, 13);
  // Mod and the product follow each other here with the Mod in brackets: 7 Mod 4 is 3, times 2 is
  // 6. The position 11 is one past the ten bytes of the code.
  e = Eval(W().Op(ocOpen).Int(7).Op(ocMod).Int(4).Op(ocClose).Op(ocMultiply).Int(2));
  EXPECT_EQ(e.Value.VInteger, 6);
  EXPECT_EQ(e.Position, 11);
}

// A single index takes one character, an index with a count that many from there: 2 and 3 on
// "abcdef" give "bcd". A start behind the end gives an empty text and a count that is too large
// stops at the end; neither is an error.
TEST_F(CoreSolverTest, SubstringSuffix) {
  struct Case {
    TKdbCode Suffix;
    std::u16string Expected;
  };
  const Case cases[] = {
      {W().Op(ocOpenIndex).Int(2).Op(ocCloseIndex), u"b"},
      {W().Op(ocOpenIndex).Int(2).Op(ocComma).Int(3).Op(ocCloseIndex), u"bcd"},
      {W().Op(ocOpenIndex).Int(9).Op(ocCloseIndex), u""},
      {W().Op(ocOpenIndex).Int(4).Op(ocComma).Int(9).Op(ocCloseIndex), u"def"},
  };
  for (const Case& c : cases) {
    TEvaluation e = Eval(W().Str(u"abcdef").Code(c.Suffix));
    ASSERT_EQ(e.Error, 0);
    EXPECT_EQ(e.Value.Text, c.Expected);
  }
}

// Asking for 15 places gives the value rounded to 10. An Integer keeps its value but the suffix is
// still consumed. A String in place of the number of places leaves both the value and the suffix
// alone, so the position stays at 10, right behind the Real.
TEST_F(CoreSolverTest, RoundingSuffix) {
  struct Case {
    TKdbCode Code;
    TKdbValueType Type;
    double Expected;
    int32_t Position;  // after the evaluation
  };
  const TKdbCode real = W().Real(1.23456789012345678);
  const Case cases[] = {
      {W().Real(2.345678).Op(ocRoundTo).Int(2), KdbVtReal, 2.35, 13},
      {W().Code(real).Op(ocRoundTo).Int(15), KdbVtReal, 1.2345678901, 13},
      {W().Int(1234).Op(ocRoundTo).Int(2), KdbVtInteger, 1234, 7},
      {W().Real(2.5).Op(ocRoundTo).Str(u"x"), KdbVtReal, 2.5, 10},
  };
  for (const Case& c : cases) {
    TEvaluation e = Eval(c.Code);
    ASSERT_EQ(e.Error, 0);
    ASSERT_EQ(e.Value.VType, c.Type);
    // Integer results are widened so that one comparison covers both types; the type itself was
    // checked before.
    EXPECT_DOUBLE_EQ(c.Type == KdbVtReal ? e.Value.VReal : double(e.Value.VInteger), c.Expected);
    EXPECT_EQ(e.Position, c.Position);
  }
}

TEST_F(CoreSolverTest, NLoopRunsItsBodyPerRound) {
  // k starts at 77, a value the loop never gives it, so a changed k shows that the loop wrote to
  // it.
  const int32_t k = NewVariable("k", KdbVtInteger, 77);
  const int32_t c = NewVariable("c", KdbVtInteger, 0);
  const int32_t s = NewVariable("s", KdbVtInteger, 0);
  // NLoop(k, N, c := c + 1, s := s + k)
  auto loop = [&](int64_t Bound) {
    return TKdbCode(W().Loop(k, W().Int(Bound)
                                    .Op(ocComma)
                                    .Var(c)
                                    .Op(ocAssign)
                                    .Var(c)
                                    .Op(ocPlus)
                                    .Int(1)
                                    .Op(ocComma)
                                    .Var(s)
                                    .Op(ocAssign)
                                    .Var(s)
                                    .Op(ocPlus)
                                    .Var(k)));
  };
  // The bound is included and counting starts at 0: rounds 0, 1 and 2 make c 3 and s 0 + 1 + 2 =
  // 3. The loop's own value is its bound, and k keeps the last round's number.
  TEvaluation e = Eval(loop(2));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 2);
  EXPECT_EQ(ValueOf(c).VInteger, 3);
  EXPECT_EQ(ValueOf(s).VInteger, 3);
  EXPECT_EQ(ValueOf(k).VInteger, 2);
  EXPECT_EQ(e.Position, static_cast<int32_t>(loop(2).size()) + 1);

  // A bound below 0 runs no round: c is still 3 from the loop before, and the value is the bound
  // -1.
  e = Eval(loop(-1));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, -1);
  EXPECT_EQ(ValueOf(c).VInteger, 3);

  // A checking pass reads the body once and changes nothing.
  TKdbVariant start = Make(VInt(77));
  // Puts 77 back into k, so that a checking pass that wrote to it would be noticed.
  FVars->SetVariable(k, start);
  for (uint8_t mode : {0, 1}) {
    e = Eval(loop(2), mode);
    ASSERT_EQ(e.Error, 0);
    EXPECT_EQ(ValueOf(k).VInteger, 77);
    EXPECT_EQ(ValueOf(c).VInteger, 3);
  }
  // Missing loop variable.
  TKdbCode bad = loop(2);
  // The fourth byte is where the loop expects its variable. An ocByte there has to be refused.
  bad[3] = static_cast<char>(ocByte);
  EXPECT_EQ(Eval(bad).Error, KdbErrorVariableExpected);
}

// Only the executing case changes the variable. The assignment yields 2 in each mode, so the code
// around it can be checked as if the value had been stored.
TEST_F(CoreSolverTest, CheckingPassesStoreNothing) {
  struct Case {
    uint8_t Mode;
    bool RunFlag;
    int64_t Expected;
  };
  const Case cases[] = {{0, true, 1}, {1, true, 1}, {3, true, 2}};
  for (const Case& c : cases) {
    // Each case gets its own variable, named after its mode, because the case that stores also
    // changes the variable's type.
    const int32_t s = NewVariable("s" + std::to_string(c.Mode) + (c.RunFlag ? "r" : ""), KdbVtInteger, 1);
    FSolver->RunFlag = c.RunFlag;
    // s := s + 1; and s := 'text' would make it a String variable
    TEvaluation e = Eval(W().Var(s).Op(ocAssign).Var(s).Op(ocPlus).Int(1), c.Mode);
    EXPECT_EQ(e.Error, 0);
    EXPECT_EQ(e.Value.VInteger, 2) << "the assignment yields its value";
    // Storing a String turns the Integer variable into a String variable. In a checking pass both
    // the type and the value 1 must survive.
    e = Eval(W().Var(s).Op(ocAssign).Str(u"x"), c.Mode);
    TKdbVariant value = ValueOf(s);
    EXPECT_EQ(value.VType, c.Mode == 3 && c.RunFlag ? KdbVtString : KdbVtInteger) << int(c.Mode);
    if (value.VType == KdbVtInteger) {
      EXPECT_EQ(value.VInteger, c.Expected) << int(c.Mode);
    }
  }
}

// Element 2 is set to 41 and read back with 1 added. The same element in a checking pass gives the
// sample value 9999 and not the stored 41.
TEST_F(CoreSolverTest, ArrayElementsAndSamples) {
  const int32_t a = NewIntArray("a", 5);
  TEvaluation e = Eval(W().Array(a, 1).Op(ocOpenIndex).Int(2).Op(ocCloseIndex).Op(ocAssign).Int(41));
  ASSERT_EQ(e.Error, 0);
  e = Eval(W().Array(a, 1).Op(ocOpenIndex).Int(2).Op(ocCloseIndex).Op(ocPlus).Int(1));
  EXPECT_EQ(e.Value.VInteger, 42);
  e = Eval(W().Array(a, 1).Op(ocOpenIndex).Int(2).Op(ocCloseIndex), 1);
  EXPECT_EQ(e.Value.VInteger, 9999);
  // The array was made with 5, so index 9 is refused while executing, unlike the substring index,
  // which gives an empty text.
  e = Eval(W().Array(a, 1).Op(ocOpenIndex).Int(9).Op(ocCloseIndex));
  EXPECT_EQ(e.Error, KdbErrorValueNotAllowed);
  // An array element keeps its type, unlike a plain variable, which takes the type of the assigned
  // value. The detail names the assigned type first.
  e = Eval(W().Array(a, 1).Op(ocOpenIndex).Int(1).Op(ocCloseIndex).Op(ocAssign).Str(u"x"));
  EXPECT_EQ(e.Error, KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> Integer");

  struct Sample {
    int32_t Type;
    TTestValue Expected;
  };
  const Sample samples[] = {{KdbVtInteger, VInt(9999)}, {KdbVtReal, VReal(99999999.99999999)},
                            {KdbVtString, VStr("<DEFAULT>")}, {KdbVtDate, VDate(999999)}};
  // The value fields are compared for every type, so a sample must also leave the fields it does
  // not use as a freshly made value has them.
  for (const Sample& s : samples) {
    TKdbVariant v;
    TKdbCoreSolver::SetSampleValue(s.Type, v);
    TKdbVariant expected = Make(s.Expected);
    EXPECT_EQ(v.VType, expected.VType);
    EXPECT_EQ(v.VInteger, expected.VInteger);
    EXPECT_EQ(v.VReal, expected.VReal);
    EXPECT_EQ(v.Text, expected.Text);
    EXPECT_EQ(v.VDayNo, expected.VDayNo);
  }
}

// An expression over a level 0 variable keeps level 0 and, even in a checking pass, is computed
// with the real value: 5 * 2 = 10.
TEST_F(CoreSolverTest, VariablesOfLevelZeroAreConstant) {
  const int32_t n = NewVariable("n", KdbVtInteger, 5);
  TEvaluation e = Eval(W().Var(n).Op(ocMultiply).Int(2), 1);
  EXPECT_EQ(e.Error, 0);
  EXPECT_EQ(e.Level, 0);
  EXPECT_EQ(e.Value.VInteger, 10);
  // A table literal enters the level (position in an empty order: 1) and a
  // list or the all-fields marker make a checking pass volatile.
  e = Eval(W().Op(ocAllFields), 1);
  // The volatile status comes back through the error result, so a caller has to tell it apart from
  // a real failure.
  EXPECT_EQ(e.Error, KdbEvaluateVolatile);
  EXPECT_EQ(e.Level, 1);
}

// With reporting on, the failing assignment is dropped, s keeps 5 and the evaluation itself
// succeeds. The error is then found in the recorded error number and in the system variable.
TEST_F(CoreSolverTest, FailedAssignmentIsReportedAndEvaluationGoesOn) {
  const int32_t s = NewVariable("s", KdbVtInteger, 5);
  FSolver->SetReportErrors(true);
  TEvaluation e = Eval(W().Var(s).Op(ocAssign).Int(7).Op(ocDiv).Int(0));
  EXPECT_EQ(e.Error, 0);
  EXPECT_EQ(ValueOf(s).VInteger, 5);
  EXPECT_EQ(ErrorNumber(), KdbErrorDivisionByZero);
  TKdbVariant fehler;
  FVars->GetGlobalVariable(KdbSysVarError)->GetValue(fehler);
  EXPECT_EQ(fehler.VInteger, KdbErrorDivisionByZero);
  // With reporting off the same code returns the error to the caller. The constant below relies on
  // this setting too, as its error is expected as the result.
  FSolver->SetReportErrors(false);
  e = Eval(W().Var(s).Op(ocAssign).Int(7).Op(ocDiv).Int(0));
  EXPECT_EQ(e.Error, KdbErrorDivisionByZero);
  // A constant takes nothing.
  const int32_t c = FVars->DeclareConstant("c", Make(VInt(1)));
  EXPECT_EQ(Eval(W().Var(c).Op(ocAssign).Int(2)).Error, KdbErrorAssignToConstant);
}

// A solver whose built-in 207 runs a nested evaluation and whose built-in
// 209 reads a table argument.
class TNestingSolver : public TKdbCoreSolver {
public:
  using TKdbCoreSolver::TKdbCoreSolver;
  TKdbCode Inner;
  // Evaluate returns an unsigned number, so -2 cannot come from it; any other value shows that the
  // nested evaluation ran.
  int32_t InnerError = -2;
  int16_t Table = 0;

protected:
  // The routine code has to be read first, as it stands between the group opcode and the
  // arguments. What follows depends on the group: the text attribute group reads a table argument,
  // any other evaluates Inner.
  void EvaluateBuiltin(uint8_t Opcode, TKdbVariant& Result) override {
    uint8_t code = 0;
    ReadByte(code);
    if (Opcode == ocGroupTextAttribute) {
      ReadTableArg(Table, ocOpen, 0, true);
      // The bracket is asked for only if the argument was read, so the first error is the one that
      // stays.
      if (!HasError()) ExpectClose();
      KdbVarSetInt(Result, false, Table);
      return;
    }
    TKdbVariant inner;
    int32_t position = 1;
    uint16_t level = 0;
    // Runs on this same solver object while its outer evaluation is under way, with its own
    // position, level and result. The mode is always executing, whatever the outer one's is.
    InnerError = Evaluate(0, Inner, position, KdbModeExecute, inner, level);
    // Copied after a failure as well; the outer expression then goes on with whatever the inner
    // one left.
    KdbVarCopy(Result, inner);
  }
};

TEST_F(CoreSolverTest, NestedEvaluationLeavesTheOuterStateAsItWas) {
  TNestingSolver solver(*FServices, *FVars);
  solver.RunFlag = true;
  solver.Inner = W().Int(1).Op(ocDiv).Int(0);
  // 2 + builtin * 3 ; 1 evaluated in mode 3: the inner error is the inner's.
  TKdbCode outer = W().Int(2).Op(ocPlus).Op(ocGroupMisc).Op(1).Op(ocMultiply).Int(3);
  solver.Inner = W().Int(4);
  int32_t position = 1;
  uint16_t level = 0;
  TKdbVariant result;
  EXPECT_EQ(solver.Evaluate(0, outer, position, 3, result, level), 0);
  // The product is taken first: 2 + 4 * 3 = 14. The pending 2 and the outer position therefore
  // survived the nested evaluation.
  EXPECT_EQ(result.VInteger, 14);
  EXPECT_EQ(position, static_cast<int32_t>(outer.size()) + 1);
  // An inner failure stays inside: the outer goes on with the null the
  // inner left, in its own mode (1: 7 Div 0 is no error there).
  solver.Inner = W().Int(1).Op(ocDiv).Int(0);
  // The added 7 Div 0 tests the mode: had the inner executing mode stayed in force, this term
  // would fail instead of being forgiven.
  TKdbCode checked = W().Code(outer).Op(ocPlus).Int(7).Op(ocDiv).Int(0);
  position = 1;
  EXPECT_EQ(solver.Evaluate(0, checked, position, 1, result, level), 0);
  EXPECT_EQ(solver.InnerError, KdbErrorDivisionByZero);
  EXPECT_EQ(position, static_cast<int32_t>(checked.size()) + 1);
  EXPECT_EQ(level, 0);
  // A table argument outside 1 to 254 while executing.
  TKdbCode table = W().Op(ocGroupTextAttribute).Op(1).Op(ocOpen).Int(300).Op(ocClose);
  position = 1;
  EXPECT_EQ(solver.Evaluate(0, table, position, 3, result, level), KdbErrorInvalidTable);
  EXPECT_EQ(solver.ErrorText, u"#300");
  position = 1;
  // The same code passes in mode 1, since the range of the table number is tested only while
  // executing.
  EXPECT_EQ(solver.Evaluate(0, table, position, 1, result, level), 0);
}

// Each bracket, sign and assigned value is a level: an expression nested as
// deep as the bound fails with 60, one level less is evaluated, in every
// build.
TEST_F(CoreSolverTest, DeepNestingFailsWithTooLong) {
  // The variable serves the assignment case, v := v := ... := 1, in which each assigned value is
  // one level deeper.
  const int32_t v = NewVariable("v", KdbVtInteger);
  struct Case {
    const char* Name;
    TKdbCode Open;
    TKdbCode Close;
    uint8_t Mode;
    int64_t Deepest;  // the value one level below the bound
  };
  // The deepest value of the minus case depends on parity: an even number of signs leaves 1, an
  // odd number gives -1. The other two hand the innermost 1 through unchanged.
  const Case cases[] = {
      {"bracket", W().Op(ocOpen), W().Op(ocClose), KdbModeExecute, 1},
      {"minus", W().Op(ocMinus), W(), 0, (KdbMaxCodeNesting - 1) % 2 == 0 ? 1 : -1},
      {"assignment", W().Var(uint16_t(v)).Op(ocAssign), W(), KdbModeExecute, 1},
  };
  for (const Case& c : cases) {
    // The 100000 levels stand for damaged or absurd input: it has to end with the error and not
    // exhaust the stack. The other two counts pin the bound from both sides.
    for (const int32_t levels : {100000, KdbMaxCodeNesting, KdbMaxCodeNesting - 1}) {
      const TEvaluation e = Eval(Nested(c.Open, W().Int(1), c.Close, levels), c.Mode);
      if (levels >= KdbMaxCodeNesting) {
        EXPECT_EQ(e.Error, KdbErrorExpressionTooLong) << c.Name << " " << levels;
      } else {
        EXPECT_EQ(e.Error, 0) << c.Name;
        EXPECT_EQ(e.Value.VInteger, c.Deepest) << c.Name;
      }
    }
  }
}

// An evaluation nested in another counts its own levels, and the outer
// goes on with its count as it was.
TEST_F(CoreSolverTest, NestedEvaluationCountsItsOwnLevels) {
  TNestingSolver solver(*FServices, *FVars);
  solver.RunFlag = true;
  // Inner and outer each go to the deepest level allowed. A count shared between them would pass
  // the bound and fail.
  const int32_t deepest = KdbMaxCodeNesting - 1;
  solver.Inner = Nested(W().Op(ocOpen), W().Int(5), W().Op(ocClose), deepest);
  const TKdbCode outer = Nested(W().Op(ocOpen), W().Op(ocGroupMisc).Op(1), W().Op(ocClose), deepest);
  // The second code puts the same deep expression behind a plus. It gives 5 + 5 = 10 only if the
  // level count is back where it was after the first half, nested evaluation included.
  for (const TKdbCode& code : {outer, TKdbCode(W().Code(outer).Op(ocPlus).Code(outer))}) {
    int32_t position = 1;
    uint16_t level = 0;
    TKdbVariant result;
    EXPECT_EQ(solver.Evaluate(0, code, position, KdbModeExecute, result, level), 0);
    EXPECT_EQ(solver.InnerError, 0);
    EXPECT_EQ(result.VInteger, code.size() == outer.size() ? 5 : 10);
  }
}

TEST_F(CoreSolverTest, OmittedDateTimeArgumentIsFirstOfJanuaryYearOne) {
  class TReader : public TKdbCoreSolver {
  public:
    using TKdbCoreSolver::TKdbCoreSolver;
    TKdbTimeStamp Stamp;

  protected:
    void EvaluateBuiltin(uint8_t, TKdbVariant& Result) override {
      uint8_t code = 0;
      ReadByte(code);
      // Set to a value the default does not have, so the check below proves that reading the
      // omitted argument wrote the date.
      Stamp.Date = -1;
      ReadDateTimeArg(Stamp, ocOpen, false, false);
      KdbVarSetInt(Result, false, 0);
    }
  } reader(*FServices, *FVars);
  int32_t position = 1;
  uint16_t level = 0;
  TKdbVariant result;
  // The code ends right after the routine code, without even an opening bracket, and the pass is a
  // checking one.
  ASSERT_EQ(reader.Evaluate(0, W().Op(ocGroupDateTime).Op(1), position, 1, result, level), 0);
  EXPECT_EQ(reader.Stamp.Date, 545);
  EXPECT_EQ(reader.Stamp.Time, 0);
  EXPECT_EQ(KdbDateToDayNo(reader.Stamp.Date), 367);
}

// Every prefix of valid codes, and the codes with bytes changed at random,
// give a value or an error in checking passes, never a crash.
TEST_F(CoreSolverTest, DamagedCodesNeverCrash) {
  const int32_t s = NewVariable("s", KdbVtInteger, 1);
  const int32_t a = NewIntArray("a", 3);
  const TKdbCode codes[] = {
      W().Int(2).Op(ocPlus).Int(300).Op(ocMultiply).Real(1.5).Op(ocRoundTo).Int(2),
      W().Str(u"abcdef").Op(ocOpenIndex).Int(2).Op(ocComma).Int(3).Op(ocCloseIndex),
      W().Loop(s, W().Int(3).Op(ocComma).Var(s).Op(ocAssign).Var(s).Op(ocPlus).Int(1)),
      W().Array(a, 1).Op(ocOpenIndex).Int(1).Op(ocCloseIndex).Op(ocAssign).Op(ocMinus).Int64(5),
      W().Op(ocOpen).Var(s).Op(ocDiv).Int(2).Op(ocClose).Op(ocCast).Op(2).Op(0),
      W().Op(ocDateTime).Op(0x21).Op(2).Op(0).Op(0).Op(0).Op(0).Op(0).Op(0).Op(ocMinus).Op(ocDate).Op(0x21)
          .Op(2).Op(0).Op(0),
  };
  for (const TKdbCode& code : codes) {
    // Cuts the code at each length, from empty to complete. Only returning counts here, so the
    // result is ignored.
    for (size_t n = 0; n <= code.size(); ++n) {
      TEvaluation e = Eval(code.substr(0, n), 0);
      (void)e;
    }
  }
  // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
  // round can be repeated from the seed and round in the message.
  const uint32_t seed = 20261212;
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    // Works on a copy, so each round damages an intact code. The six codes take turns, 500 rounds
    // each, with one to three bytes overwritten.
    TKdbCode code = codes[round % std::size(codes)];
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) code[random() % code.size()] = static_cast<char>(random() % 256);
    // Mode 0 already stores nothing; the flag is cleared as well, since a damaged code may hold
    // any opcode.
    FSolver->RunFlag = false;
    TEvaluation e = Eval(code, 0);
    ASSERT_TRUE(e.Error >= 0) << "seed " << seed << " round " << round;
  }
  // After all the damaged assignments and loops s still has its first value: none of them stored
  // anything in it.
  EXPECT_EQ(ValueOf(s).VInteger, 1);
}

}  // namespace
