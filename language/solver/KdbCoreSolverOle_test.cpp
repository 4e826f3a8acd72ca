/*
 * Late-bound member calls are evaluated from hand-built byte code against a test automation object
 * held in the variable o. Member writes the variable, the member opcodes and the name, and its
 * tail adds brackets, a put value or a further member. Eval runs that code; the tests then compare
 * the error and value it gives with what the object recorded of its last call. Tests for a missing
 * object overwrite o first, since the code reads the variable when it runs.
 */
#include <gtest/gtest.h>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/solver/tests/support/TestAutomationObject.h"

namespace {

using W = TCodeWriter;

class CoreSolverOleTest : public CoreSolverTest {
protected:
  void SetUp() override {
    CoreSolverTest::SetUp();
    // The test and the variable share this one object, so its recorded calls can be read after the
    // evaluation.
    FObject = std::make_shared<TTestObject>();
    FVariable = FVars->DeclareVariable("o", false, KdbVtOleObject);
    TKdbVariant value;
    KdbVarSetOleObject(value, FObject, false);
    FVars->SetVariable(FVariable, value);
  }

  // o.<Member>, then what Tail writes.
  TKdbCode Member(const std::u16string& Name, const TKdbCode& Tail = {}) {
    W code;
    // The name has to follow ocLateMember directly, because CallLateMember reads it before it
    // looks for a bracket or an assignment.
    code.Var(uint16_t(FVariable)).Op(ocMember).Op(ocLateMember);
    AppendCodeWideString(code.Bytes, Name);
    return code.Code(Tail);
  }

  std::shared_ptr<TTestObject> FObject;
  int32_t FVariable = 0;
};

TEST_F(CoreSolverOleTest, UnknownMemberIsNamed) {
  const TEvaluation e = Eval(Member(u"Foo"));
  EXPECT_EQ(e.Error, KdbErrorMemberNotFound);
  EXPECT_EQ(FSolver->ErrorText, u"Foo");
}

// The member is looked up before its arguments are evaluated: an unknown
// member or a missing object is the error, whatever the arguments give.
TEST_F(CoreSolverOleTest, TheMemberIsFoundBeforeItsArgumentsAreEvaluated) {
  const TKdbCode divideByZero = W().Op(ocOpen).Int(1).Op(ocDivide).Int(0).Op(ocClose);
  TEvaluation e = Eval(Member(u"Foo", divideByZero));
  EXPECT_EQ(e.Error, KdbErrorMemberNotFound);
  EXPECT_EQ(FSolver->ErrorText, u"Foo");
  // Name exists, so the lookup passes and 1 / 0 is evaluated; its failure returns before the
  // invoke, which leaves Calls at 0.
  e = Eval(Member(u"Name", W().Op(ocAssign).Int(1).Op(ocDivide).Int(0)));
  EXPECT_EQ(e.Error, KdbErrorDivisionByZero);
  EXPECT_EQ(FObject->Calls, 0);
  TKdbVariant none;
  KdbVarSetNull(none);
  FVars->SetVariable(FVariable, none);
  EXPECT_EQ(Eval(Member(u"Foo", divideByZero)).Error, KdbErrorInvalidObject);
}

TEST_F(CoreSolverOleTest, PutIsOneArgumentWithTheNamedPutId) {
  const TEvaluation e = Eval(Member(u"Name", W().Op(ocAssign).Str(u"neu")));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(FObject->Name, u"neu");
  EXPECT_EQ(FObject->LastFlags, DispatchPropertyPut);
  // The put value joins the same list as bracketed arguments, so without brackets it is the only
  // one.
  ASSERT_EQ(FObject->LastArgs.size(), 1u);
  EXPECT_EQ(FObject->LastNamed, std::vector<int32_t>{DispIdPropertyPut});
}

TEST_F(CoreSolverOleTest, CallsWithAndWithoutBrackets) {
  // Without brackets: a get or method call with no arguments.
  TEvaluation e = Eval(Member(u"Name"));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.Text, u"start");
  EXPECT_TRUE(FObject->LastArgs.empty());
  EXPECT_TRUE(FObject->LastNamed.empty());
  // The plus stands after the closing bracket and applies to the call's result: 2 + 40 gives 42,
  // and 1 more gives 43.
  e = Eval(Member(u"Add", W().Op(ocOpen).Int(2).Op(ocComma).Int(40).Op(ocClose).Op(ocPlus).Int(1)));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 43);
  // Invoke takes the arguments last first.
  ASSERT_EQ(FObject->LastArgs.size(), 2u);
  EXPECT_EQ(FObject->LastArgs[0].Int, 40);
}

TEST_F(CoreSolverOleTest, ResultsOfNothingNullAndObjects) {
  EXPECT_EQ(Eval(Member(u"Nothing")).Value.VType, KdbVtEmpty);
  const TEvaluation null = Eval(Member(u"NullResult"));
  EXPECT_EQ(null.Error, KdbErrorUnknownVariableType);
  EXPECT_EQ(FSolver->ErrorText, u"OLE type 1");
  // A returned object is called again.
  W chain = W().Op(ocMember).Op(ocLateMember);
  AppendCodeWideString(chain.Bytes, u"Name");
  // The tail starts with ocMember again, so Name is looked up on the object that Child returned,
  // not on o.
  const TEvaluation child = Eval(Member(u"Child", chain));
  ASSERT_EQ(child.Error, 0);
  EXPECT_EQ(child.Value.Text, u"start");
}

TEST_F(CoreSolverOleTest, CheckingPassTouchesNoObject) {
  // The 0 asks for a checking pass, in which the put value is still read but not stored in the
  // object.
  const TEvaluation e = Eval(Member(u"Name", W().Op(ocAssign).Str(u"neu")), 0);
  EXPECT_NE(e.Error, KdbErrorMemberNotFound);
  EXPECT_EQ(e.Value.VType, KdbVtOleObject);
  EXPECT_EQ(FObject->Calls, 0);
  EXPECT_EQ(FObject->Name, u"start");
}

TEST_F(CoreSolverOleTest, NoInterfaceGives133) {
  TKdbVariant none;
  // The variable keeps its object type here but holds no object; a null value, which has no object
  // type, ends in the same error.
  KdbVarSetOleObject(none, nullptr, false);
  FVars->SetVariable(FVariable, none);
  EXPECT_EQ(Eval(Member(u"Name")).Error, KdbErrorInvalidObject);
}

TEST_F(CoreSolverOleTest, NullObjectGives133) {
  TKdbVariant none;
  KdbVarSetNull(none);
  FVars->SetVariable(FVariable, none);
  EXPECT_EQ(Eval(Member(u"Name")).Error, KdbErrorInvalidObject);
}

}  // namespace
