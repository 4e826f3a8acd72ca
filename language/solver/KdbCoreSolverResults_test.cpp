/*
 * Checks how the core solver judges and converts value types, stores assigned values, records
 * errors and turns exceptions into error codes. Each test builds its code with W, runs it through
 * the fixture's Eval or straight through FSolver, and then reads back the variables and the error
 * state. Steps within a test build on the state the earlier ones left, such as the typing mode or
 * a variable's changed type, so their order matters.
 */
#include <gtest/gtest.h>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/values/tests/support/TestValues.h"

namespace {

using W = TCodeWriter;

TEST_F(CoreSolverTest, TypeCompatibility) {
  struct Case {
    int32_t Target;
    int32_t Source;
    bool Strict;
    bool Expected;
  };
  // The relation has a direction: under strict typing an Object target takes 1000, but a 1000
  // target refuses an Object. Strict typing also narrows it: a Date takes an Integer only while
  // Strict is false.
  const Case cases[] = {
      {KdbVtInteger, KdbVtDateTime, false, false}, {KdbVtReal, KdbVtDateTime, false, true},
      {KdbVtInteger, KdbVtReal, true, false},      {KdbVtInteger, KdbVtReal, false, true},
      {KdbVtInteger, 10, true, true},              {KdbVtString, KdbVtInteger, false, false},
      {KdbVtDate, KdbVtInteger, false, true},      {KdbVtDate, KdbVtInteger, true, false},
      {KdbVtDateTime, KdbVtDate, true, true},      {KdbVtInteger, KdbVtNull, true, true},
      {0, KdbVtNull, false, false},                {KdbVtDefinition, KdbVtString, true, true},
      {KdbVtObject, 1000, true, true},             {1000, KdbVtObject, true, false},
      {KdbVtOleObject, KdbVtOleObject, true, true}, {9, 11, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FSolver->IsTypeCompatible(c.Target, c.Source, c.Strict), c.Expected)
        << c.Target << " <- " << c.Source << (c.Strict ? " strict" : "");
  // This form takes no strict flag and follows the loose answer: Integer with Real passes,
  // although the table refuses a Real for an Integer under strict typing.
  EXPECT_TRUE(FSolver->AreTypesCompatible(KdbVtInteger, KdbVtReal));
  EXPECT_FALSE(FSolver->AreTypesCompatible(KdbVtString, KdbVtReal));
}

TEST_F(CoreSolverTest, StoringResultsFollowsTheTypeRules) {
  const int32_t n = NewVariable("n", KdbVtInteger, 1);
  FSolver->SetStrictTyping(true);
  TEvaluation e = Eval(W().Var(n).Op(ocAssign).Real(2.6));
  EXPECT_EQ(e.Error, KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"Real->Integer");
  // A refused store must leave the old value in place.
  EXPECT_EQ(ValueOf(n).VInteger, 1);
  FSolver->SetStrictTyping(false);
  e = Eval(W().Var(n).Op(ocAssign).Real(2.6));
  ASSERT_EQ(e.Error, 0);
  // Without strict typing the variable takes on the value's type, so 2.6 is kept whole and not
  // rounded into an Integer.
  EXPECT_EQ(FVars->GetVariableType(n), KdbVtReal);
  EXPECT_EQ(ValueOf(n).VReal, 2.6);
  // A String makes an Integer variable a String variable.
  e = Eval(W().Var(n).Op(ocAssign).Str(u"abc"));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(FVars->GetVariableType(n), KdbVtString);
  EXPECT_EQ(ValueOf(n).Text, u"abc");
  // An Integer converts into a Real variable.
  const int32_t r = NewVariable("r", KdbVtReal);
  e = Eval(W().Var(r).Op(ocAssign).Int(4));
  // Here the variable's type wins over the value's, the reverse of what happened to n: 4 is stored
  // as 4.0.
  EXPECT_EQ(ValueOf(r).VType, KdbVtReal);
  EXPECT_EQ(ValueOf(r).VReal, 4.0);
}

TEST_F(CoreSolverTest, ReportingErrorsFillsTheErrorObject) {
  FSolver->ReportError(50, u"abc");
  EXPECT_EQ(ErrorNumber(), 50);
  EXPECT_EQ(ErrorMessage(), u"Unbekannter Bezeichner \"abc\"");
  TKdbVariant fehler;
  FVars->GetGlobalVariable(KdbSysVarError)->GetValue(fehler);
  EXPECT_EQ(fehler.VInteger, 50);
  // Number 0 clears the error number and its message, but not the variable that holds the last
  // error.
  FSolver->ReportError(0, u"");
  EXPECT_EQ(ErrorNumber(), 0);
  EXPECT_EQ(ErrorMessage(), u"");
  FVars->GetGlobalVariable(KdbSysVarError)->GetValue(fehler);
  EXPECT_EQ(fehler.VInteger, 50) << "Fehler stays";
  // 9999: the services hold the real error.
  FServices->SetError(KdbErrorTooFewArguments, "");
  FSolver->ReportError(KdbErrorAlreadyReported, u"");
  EXPECT_EQ(ErrorNumber(), KdbErrorTooFewArguments);
  // A raised language error's text is the message itself.
  FSolver->RaiseLanguageError(KdbErrorUnknownName, u"own text");
  EXPECT_EQ(ErrorNumber(), KdbErrorUnknownName);
  EXPECT_EQ(ErrorMessage(), u"own text");
  // The same number and text as in the raise above, but ReportError sets the text into the
  // number's message.
  FSolver->ReportError(KdbErrorUnknownName, u"own text");
  EXPECT_EQ(ErrorMessage(), u"Unbekannter Bezeichner \"own text\"");
  // 9999: the services' stored text as it stands.
  FServices->SetError(KdbErrorUnknownName, "abc");
  FSolver->RaiseLanguageError(KdbErrorAlreadyReported, u"");
  EXPECT_EQ(ErrorNumber(), KdbErrorUnknownName);
  EXPECT_EQ(ErrorMessage(), u"abc");
}

TEST_F(CoreSolverTest, ReportAtOnceLetsTheNextStatementRun) {
  const int32_t n = NewVariable("n", KdbVtInteger, 1);
  const int32_t m = NewVariable("m", KdbVtInteger, 1);
  FSolver->SetReportErrors(true);
  FSolver->SetStrictTyping(true);
  // n := 'x'; m := 2 as one list of statements.
  TKdbCode list = W().Var(n).Op(ocAssign).Str(u"x");
  uint16_t level = 0;
  // With errors reported at once, Execute returns 0 even though the assignment failed; the failure
  // shows only in ErrorNumber.
  EXPECT_EQ(FSolver->Execute(level, list), 0);
  EXPECT_EQ(ErrorNumber(), KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->Execute(level, W().Var(m).Op(ocAssign).Int(2)), 0);
  EXPECT_EQ(ValueOf(m).VInteger, 2);
  EXPECT_EQ(ValueOf(n).VInteger, 1);
}

TEST_F(CoreSolverTest, IntegerOperandsAndDirectives) {
  const int32_t n = NewVariable("n", KdbVtInteger, 12);
  struct Case {
    TKdbCode Code;
    int32_t Value;
    int32_t Error;
  };
  // Failures give the value 0 together with an error, so the error alone tells them from a real 0.
  // Empty code and a word cut short both count as incomplete.
  const Case cases[] = {
      {W().Int(200), 200, 0},
      {W().Int(70000), 70000, 0},
      {W().Var(n), 12, 0},
      {W().Str(u"x"), 0, KdbErrorNumberExpected},
      {W(), 0, KdbErrorIncomplete},
      {W().Op(ocWord).Op(1), 0, KdbErrorIncomplete},
  };
  for (const Case& c : cases) {
    // Code positions count from 1, and the reader gets the position as a variable, so each case
    // starts afresh.
    int32_t pos = 1;
    int32_t error = 0;
    EXPECT_EQ(FSolver->ReadIntegerOperand(c.Code, pos, error), c.Value);
    EXPECT_EQ(error, c.Error);
  }
  int32_t pos = 1;
  // The result is one more than the number after the colon, 4 giving 5, which leaves 0 to mean
  // that no directive was found. Only a directive that was found moves the position.
  EXPECT_EQ(FSolver->ReadCodeDirective(pos, W().Op(':').Int(4)), 5);
  EXPECT_EQ(pos, 4);
  pos = 1;
  EXPECT_EQ(FSolver->ReadCodeDirective(pos, W().Int(4)), 0);
  EXPECT_EQ(pos, 1);
}

TEST_F(CoreSolverTest, ExceptionsOfCalledLayersBecomeTheError) {
  class TThrowing : public TKdbCoreSolver {
  public:
    using TKdbCoreSolver::TKdbCoreSolver;
    int32_t Kind = 0;

  protected:
    void EvaluateBuiltin(uint8_t, TKdbVariant&) override {
      // Kind 0 relies on this call throwing; if it returned, control would reach the last throw
      // and the result would be KdbErrorException.
      if (Kind == 0) RaiseKdbEngineError(KdbErrorRecordNotFound, u"x");
      if (Kind == 1) throw std::bad_alloc();
      throw Exception(std::u16string(u"boom"));
    }
  } solver(*FServices, *FVars);
  // Indexed by Kind, in the order the override tests it.
  const int32_t expected[] = {KdbErrorRecordNotFound, KdbErrorNoMemory, KdbErrorException};
  for (int32_t kind = 0; kind < 3; ++kind) {
    solver.Kind = kind;
    int32_t position = 1;
    uint16_t level = 0;
    TKdbVariant result;
    // The built-in is the right operand of a sum, so the exception arrives while the expression is
    // half evaluated.
    TKdbCode code = W().Int(1).Op(ocPlus).Op(ocGroupMisc).Op(1);
    EXPECT_EQ(solver.Evaluate(0, code, position, 3, result, level), expected[kind]);
  }
  // The text comes from the last round, kind 2, so that kind has to stay last.
  EXPECT_EQ(solver.ErrorText, u"boom");
}

TEST_F(CoreSolverTest, GuardedEvaluationGivesZeroOrTheNegatedError) {
  TKdbVariant value;
  uint16_t level = 0;
  EXPECT_EQ(FSolver->EvaluateGuarded(W().Op(ocAllFields), 0, value, level), 0) << "volatile is no failure";
  EXPECT_EQ(level, 1);
  // A failure comes back as the negated error number, which keeps it apart from the 0 of a
  // success.
  EXPECT_EQ(FSolver->EvaluateGuarded(W().Int(1).Op(ocDiv).Int(0), 3, value, level), -KdbErrorDivisionByZero);
  // A formula variable takes the type of its checking pass.
  const int32_t f = FVars->DeclareHostVariable("f", {});
  EXPECT_EQ(FVars->DefineHostVariable(f, W().Op(ocAllFields)), 0);
  EXPECT_EQ(FVars->GetVariableType(f), KdbVtString);
}

}  // namespace
