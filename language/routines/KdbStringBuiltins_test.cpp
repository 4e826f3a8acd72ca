#include "language/routines/KdbStringBuiltins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/FileUtils.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"
#include "language/routines/KdbRunTimeServices.h"
#include "platform/os/SysError.h"

namespace {

class StringRoutinesTest : public RoutineSessionTest {
protected:
  // A file of Size bytes in the test folder; its name.
  std::string MakeFile(const std::string& Name, size_t Size) {
    const std::string path = FDir / Name;
    std::ofstream(path, std::ios::binary) << std::string(Size, 'x');
    return path;
  }
};

TEST_F(StringRoutinesTest, ValOfEmptyAndFaultyTexts) {
  TTextEvaluation e = Eval("Val('')");
  EXPECT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VType, KdbVtReal);
  EXPECT_EQ(e.Value.VReal, 0.0);
  e = Eval("Val('%')");
  EXPECT_EQ(e.Error, KdbErrorNotAllowedHere);
  EXPECT_EQ(e.Value.VType, KdbVtReal);
  EXPECT_EQ(e.Value.VReal, 0.0);
  // A text that compiles is evaluated against the current table.
  EXPECT_EQ(IntOf("Val('Nr + 40')"), 41);
  EXPECT_EQ(TextOf("ValStr('Name')"), u"Meier");
  EXPECT_EQ(TextOf("ValStr('')"), u"");
}

TEST_F(StringRoutinesTest, CheckingPassTouchesNothingButGetSizeAsks) {
  const std::string file = MakeFile("a.txt", 7);
  // The environment holds UTF-8.
  ASSERT_EQ(setenv("KDB_ROUTINE_TEST", "M\xC3\xBCller", 1), 0);
  int compiled = 0;
  FSolver->HostHooks.Compile = [&](const std::u16string&) { return ++compiled; };
  const std::string quoted = "'" + file + "'";
  EXPECT_EQ(Eval("GetEnv('KDB_ROUTINE_TEST')", 0).Value.Text, u"");
  EXPECT_EQ(Eval("IsFile(" + quoted + ")", 0).Value.VInteger, 0);
  EXPECT_EQ(Eval("DelFile(" + quoted + ")", 0).Value.VInteger, 0);
  EXPECT_EQ(Eval("Compile('modul')", 0).Value.VInteger, 0);
  EXPECT_TRUE(IsPlainFile(file));
  EXPECT_EQ(compiled, 0);
  EXPECT_EQ(Eval("GetSize(" + quoted + ")", 0).Value.VInteger, 7);
  // None of them is a constant.
  EXPECT_EQ(Eval("IsFile(" + quoted + ")", 0).Error, KdbEvaluateVolatile);
  EXPECT_EQ(Eval("Upper('a')", 0).Error, 0);
  // Executing, each does its work.
  EXPECT_EQ(TextOf("GetEnv('KDB_ROUTINE_TEST')"), u"M\u00FCller");
  EXPECT_EQ(IntOf("IsFile(" + quoted + ")"), 1);
  EXPECT_EQ(IntOf("Compile('modul')"), 1);
  EXPECT_EQ(IntOf("DelFile(" + quoted + ")"), 0);
  EXPECT_FALSE(IsPlainFile(file));
  EXPECT_EQ(IntOf("GetSize(" + quoted + ")"), -1);
  unsetenv("KDB_ROUTINE_TEST");
}

TEST_F(StringRoutinesTest, TextRoutines) {
  EXPECT_EQ(TextOf("Soundex('Meier')"), u"M600");
  EXPECT_EQ(TextOf("Soundex('Mayer')"), u"M600");
  EXPECT_EQ(IntOf("Asc('A')"), 65);
  EXPECT_EQ(Eval("RealVal('2.5')").Value.VReal, 2.5);
  // A text that is no number: the error, and the Real 0 instead of null.
  const TTextEvaluation e = Eval("RealVal('abc')");
  EXPECT_EQ(e.Error, KdbErrorNotANumber);
  EXPECT_EQ(e.Value.VType, KdbVtReal);
}

TEST_F(StringRoutinesTest, TestKeysAsksTheHost) {
  EXPECT_EQ(TextOf("TestKeys('')"), u"");
  SetTestKeysHook([](const std::u16string& Filter) { return Filter.empty() ? u"q" : u""; });
  EXPECT_EQ(TextOf("TestKeys('')"), u"q");
  EXPECT_EQ(TextOf("TestKeys('x')"), u"");
  EXPECT_EQ(Eval("TestKeys('')", 0).Value.Text, u"");
  SetTestKeysHook(nullptr);
}

int GCgiTexts = 0;
bool RefuseCgiText(const char*) {
  ++GCgiTexts;
  return FailWith(ERROR_ACCESS_DENIED);
}

TEST_F(StringRoutinesTest, CgiWritersGiveTheOutputsStatusWhenExecuting) {
  SetCgiOutput(RefuseCgiText);
  GCgiTexts = 0;
  EXPECT_EQ(Eval("CgiWriteLn('x')", 0).Value.VInteger, 0);
  EXPECT_EQ(GCgiTexts, 0);
  EXPECT_EQ(IntOf("CgiWriteLn('x')"), 1);
  EXPECT_EQ(GCgiTexts, 2);
  ResetCgiOutput();
}

// The codes without a name in the built-in table, written as byte code.
class StringCodesTest : public CoreSolverTest {
protected:
  void SetUp() override {
    CoreSolverTest::SetUp();
    RegisterStringRoutines();
  }
  void TearDown() override {
    ResetBuiltinRoutines();
    CoreSolverTest::TearDown();
  }
  TEvaluation Call(uint8_t Code, const std::u16string& Text) {
    return Eval(TCodeWriter().Op(ocGroupString).Op(Code).Op(ocOpen).Str(Text).Op(ocClose));
  }
};

TEST_F(StringCodesTest, HtmlAndUnknownCodes) {
  TEvaluation e = Call(31, u"<p>a &amp; b</p>");
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.Text, u"a & b");
  e = Call(36, u"<&>");
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.Text, u"&lt;&amp;&gt;");
  // A code without a routine reads its argument and changes nothing.
  const TKdbCode code = TCodeWriter().Op(ocGroupString).Op(2).Op(ocOpen).Str(u"x").Op(ocClose);
  e = Eval(code);
  EXPECT_EQ(e.Error, 0);
  EXPECT_EQ(e.Position, static_cast<int32_t>(code.size()) + 1);
  // The argument is required.
  EXPECT_EQ(Eval(TCodeWriter().Op(ocGroupString).Op(3).Op(ocPlus)).Error, KdbErrorTooFewArguments);
}

}  // namespace

namespace {

// What a checking pass cannot know (the clock, the environment, the current
// record and what the record routines do to it, the print position) makes
// the expression volatile, so that no caller keeps its value as a
// constant.
TEST_F(StringRoutinesTest, RoutinesThatDependOnTheirMomentAreVolatile) {
  const char* const texts[] = {"GetEnv('HOME')",    "Today",          "Now",
                               "ReadRec(Kunde, 1)", "WriteRec(Kunde, 1)", "DelRec(Kunde)",
                               "ModifyRec(Kunde)",  "NewRec(Kunde)",  "PostRec(Kunde)",
                               "WhereX",            "GotoXY(1, 1)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Eval(text, 0).Error, KdbEvaluateVolatile);
  }
  EXPECT_EQ(Eval("Upper('a')", 0).Error, 0);
}

}  // namespace
