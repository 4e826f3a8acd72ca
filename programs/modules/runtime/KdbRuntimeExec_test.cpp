/*
 * Checks program texts that run on top of a compiled program, and program files compiled while
 * that program is in place. The tests compile a main module with CompileDirect, then go through
 * the solver's RunProgram and Compile hooks, as a running program would. Afterwards they compare
 * variables, procedure counts and the code itself with what was there before. The steps of a test
 * build on each other, because the variables keep their values from one text to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"

class ExecTextTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    RegisterRoutineGlue();  // Compile and InitFont among them
  }
  // Each string becomes one source line of a single text, so a procedure declared in one item can
  // be called in a later item of the same call.
  int32_t RunLines(const std::vector<std::string>& Texts) { return FSolver->HostHooks.RunProgram(Texts); }
};

// Program texts run over the running program's names; a program file
// compiled meanwhile leaves its procedures, code and hooks in place.
TEST_F(ExecTextTest, TextsRunOverTheProgramWhichOutlivesANestedCompile) {
  ASSERT_EQ(FCompiler->CompileDirect(Lines({"dim n: Integer", "procedure D(y: Integer): Integer", "return y * 2",
                                            "endproc", "n := 1"}),
                                     FDir / "main.mod", false, {}, {}),
            0)
      << FSession->Services().GetErrorMessage();
  // A copy of its own is needed for the comparisons, since a text's code is appended behind the
  // program's and cut off again.
  const std::string code(FCompiler->Code());
  ASSERT_TRUE(FSolver->HostHooks.RunProgram);
  EXPECT_EQ(RunLines({"n := n + 42"}), 0) << FSession->Services().GetErrorMessage();
  // The value is 42 and not 43: CompileDirect has compiled "n := 1" here but not run it, so n
  // still was 0.
  EXPECT_EQ(RunText("n"), "I 42");
  EXPECT_EQ(std::string(FCompiler->Code()), code);

  {
    std::ofstream out(FDir / "neben.mod", std::ios::binary);
    out << "dim m: Integer\r\nprocedure Q\r\nendproc\r\nm := 3\r\n";
  }
  ASSERT_TRUE(FSolver->HostHooks.Compile);
  const std::string neben = FDir / "neben.mod";
  EXPECT_EQ(FSolver->HostHooks.Compile(std::u16string(neben.begin(), neben.end())), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_TRUE(std::filesystem::exists(FDir / "neben.prg"));
  EXPECT_EQ(std::string(FCompiler->Code()), code);
  // Only D counts. The Q of neben.mod belonged to the nested compile and must not stay in the
  // running program's table.
  EXPECT_EQ(FCompiler->Variables()->GetProcedureCount(), 1);
  EXPECT_EQ(RunLines({"n := n * 2"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(RunText("n"), "I 84");

  EXPECT_EQ(FSolver->HostHooks.Compile(u"/kein/ordner/x.mod"), -KdbErrorFileNotFound);
  // An unfinished statement fails in the compile, before anything runs. The comparison after it
  // shows that the partial code is removed on this path too.
  EXPECT_NE(RunLines({"n := "}), 0);
  EXPECT_EQ(std::string(FCompiler->Code()), code);
}

// A text sees the running program's procedures, also when the program
// runs it from inside one of them; its own code and names go afterwards.
TEST_F(ExecTextTest, TextsCallTheRunningProgramsProcedures) {
  {
    std::ofstream out(FDir / "text.txt", std::ios::binary);
    out << "n := D(n) + 1\r\n";
  }
  ASSERT_EQ(FCompiler->CompileDirect(Lines({"dim n: Integer", "procedure D(y: Integer): Integer", "return y * 2",
                                            "endproc", "procedure Lauf", "ExecProg('" + (FDir / "text.txt") + "')",
                                            "n := n + 100", "endproc"}),
                                     FDir / "main.mod", false, {}, {}),
            0)
      << FSession->Services().GetErrorMessage();
  const std::string code(FCompiler->Code());
  // The count covers D and Lauf, and it must be the same once a text with its own procedure has
  // ended.
  const int32_t procedures = FCompiler->Variables()->GetProcedureCount();
  EXPECT_EQ(RunLines({"n := D(21)"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(RunText("n"), "I 42");
  EXPECT_EQ(RunLines({"Lauf"}), 0) << FSession->Services().GetErrorMessage();
  // Lauf starts with n = 42; the text file makes it 2 * 42 + 1 = 85, and the statement behind
  // ExecProg adds 100. So Lauf went on in its own code after the nested text was dropped.
  EXPECT_EQ(RunText("n"), "I 185");
  // A procedure a text declares lives as long as the text.
  EXPECT_EQ(RunLines({"procedure Q: Integer", "return 7", "endproc", "n := Q"}), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(RunText("n"), "I 7");
  EXPECT_EQ(FCompiler->Variables()->GetProcedureCount(), procedures);
  EXPECT_EQ(FCompiler->Variables()->FindModule("ExecText"), 0);
  // The same statement worked while Q was declared in its text; now the name is unknown and the
  // compile must fail.
  EXPECT_NE(RunLines({"n := Q"}), 0);
  EXPECT_EQ(std::string(FCompiler->Code()), code);
}

// A program file compiled from a running program leaves its external
// procedures, procedures and the hooks (fonts among them) in place.
TEST_F(ExecTextTest, ARunningProgramKeepsItsCallsAcrossACompile) {
  ASSERT_EQ(FCompiler->CompileDirect(
                Lines({"dllproc AddI4(a: Integer; b: Integer): Integer LIBRARY \"" KDB_EXTERNAL_TEST_LIBRARY "\";",
                       "dim x, y, f: Integer", "procedure D(v: Integer): Integer", "return v * 2", "endproc"}),
                FDir / "main.mod", false, {}, {}),
            0)
      << FSession->Services().GetErrorMessage();
  {
    std::ofstream out(FDir / "neben.mod", std::ios::binary);
    out << "dllproc Negative: Integer LIBRARY \"" KDB_EXTERNAL_TEST_LIBRARY "\";\r\n"
        << "procedure Q\r\nendproc\r\n";
  }
  // Every line is a separate run. AddI4 is called before and after the compile of neben.mod, whose
  // own external procedure Negative must not take its place.
  for (const std::string& line : {std::string("x := AddI4(1, 1)"), "f := Compile('" + (FDir / "neben.mod") + "')", std::string("x := AddI4(2, 40)"),
                                  std::string("y := D(21)"), std::string("InitFont('Klein = Arial, 8')")})
    EXPECT_EQ(RunLines({line}), 0) << line << ": " << FSession->Services().GetErrorMessage();
  // The first call left 2 in x, so 42 can only come from the call made after the nested compile.
  EXPECT_EQ(RunText("x"), "I 42");
  EXPECT_EQ(RunText("y"), "I 42");
  EXPECT_EQ(RunText("f"), "I 0");
  // The style must arrive in this compiler's printout, which shows that InitFont no longer reaches
  // hooks of the nested compiler, gone by then.
  EXPECT_NE(FCompiler->PrintOut().FindStyle(u"Klein"), nullptr);
}
