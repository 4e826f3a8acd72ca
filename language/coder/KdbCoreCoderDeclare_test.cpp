/*
 * Checks that "name = value" makes a variable of the value's type and that faulty declarations
 * give 0 and an error. Declare compiles against table 1 and drops the table set. A literal gets
 * its type directly; other values go to FCompileTime, whose Answer a test sets beforehand. The
 * tests that declare variables begin a module first, and the last one looks up names without a
 * module.
 */
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

class CoreCoderDeclareTest : public CoreCoderTest {
protected:
  void SetUp() override {
    CoreCoderTest::SetUp();
    // The table must get number 1, which Declare passes on.
    ASSERT_EQ(AddTable("Kunde", {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}), 1);
  }

  int32_t Declare(const std::u16string& Text, int32_t& Error) {
    TKdbByteSet set{};
    return Coder().DeclareVariable(1, Text, Error, set);
  }
};

TEST_F(CoreCoderDeclareTest, ADeclarationMakesAVariableOfTheValuesType) {
  BeginTestModule();
  int32_t error = 0;
  TKdbEasyProc* proc = Vars().AddProcedure("P", error);
  ASSERT_NE(proc, nullptr);
  // Compiling the procedure: its locals lie above the compile frame.
  Vars().BeginProcedureCompile(Vars().CurrentModule());
  Vars().ActivateCompileFrame();
  // The procedure just added is the last one, so the count is its number. Setting it back to 0
  // below makes t a variable outside the procedure.
  Coder().SetCurrentProcedure(Vars().GetProcedureCount());
  const int32_t k = Declare(u"k = 0", error);
  Coder().SetCurrentProcedure(0);
  EXPECT_EQ(error, 0);
  ASSERT_NE(k, 0);
  EXPECT_NE(k & KdbFrameRelative, 0);
  EXPECT_EQ(Vars().GetVariableType(k), KdbVtInteger);
  EXPECT_TRUE(Vars().IsNameDeclared(Vars().GetProcedureCount(), "k"));
  const int32_t t = Declare(u"t = 'x'", error);
  EXPECT_EQ(Vars().GetVariableType(t), KdbVtString);

  EXPECT_EQ(Declare(u"u 0", error), 0);
  EXPECT_EQ(error, KdbErrorEqualsMissing);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorEqualsMissing);
  // The equals sign is there, so this error comes from compiling the value.
  EXPECT_EQ(Declare(u"u = %", error), 0);
  EXPECT_EQ(error, KdbErrorNotAllowedHere);
}

TEST_F(CoreCoderDeclareTest, AValueThatNeedsEvaluationAsksTheSolverOnce) {
  BeginTestModule();
  KdbVarSetReal(FCompileTime.Answer, false, 2.5);
  int32_t error = 0;
  const int32_t r = Declare(u"r = 5 / 2", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Vars().GetVariableType(r), KdbVtReal);
  // The division is more than one literal, so it is handed over whole, once.
  ASSERT_EQ(FCompileTime.Items.size(), 1u);
  EXPECT_EQ(ToHex(FCompileTime.Items[0]), "44 05 2F 44 02");

  // With a cleared answer the value has no type: n falls back to integer, while strict typing
  // refuses m.
  KdbVarClear(FCompileTime.Answer);
  EXPECT_NE(Declare(u"n = 5 / 2", error), 0);
  EXPECT_EQ(Vars().GetVariableType(Vars().FindVariable("n")), KdbVtInteger);
  FCompileTime.StrictTyping = true;
  EXPECT_EQ(Declare(u"m = 5 / 2", error), 0);
  EXPECT_EQ(error, KdbErrorNoValue);
  FCompileTime.StrictTyping = false;
}

TEST_F(CoreCoderDeclareTest, TheProgramHoldsAtMost8192Variables) {
  BeginTestModule();
  int32_t error = 0;
  auto declareMany = [&](int32_t Count) {
    for (int32_t i = 1; i <= Count; ++i)
      if (Declare(u"v" + AnsiToWide(std::to_string(i)) + u" = 1", error) == 0) return i;
    return 0;
  };
  // One slot is taken beforehand, so 8191 declarations fit and the one numbered 8192 fails. After
  // Reset all 8192 fit and w is one too many.
  EXPECT_EQ(declareMany(8192), 8192);  // slot 1 holds "T-Eingabe"
  EXPECT_EQ(error, KdbErrorTooManyVariables);
  Vars().Reset();
  EXPECT_EQ(declareMany(8192), 0);
  EXPECT_EQ(Declare(u"w = 1", error), 0);
  EXPECT_EQ(error, KdbErrorTooManyVariables);
  EXPECT_EQ(FSession->Services().GetErrorMessage(), "Zu viele Variablen");
}

TEST_F(CoreCoderDeclareTest, SessionWideVariablesAreFoundWithoutAModule) {
  // The number is stored low byte first: 01 20 is hex 2001, or 8193, just above the 8192 program
  // variables.
  EXPECT_EQ(CompileHex("Fehler"), "FF 01 20");
  EXPECT_EQ(CompileHex("heute"), "FF 02 20");
}

}  // namespace
