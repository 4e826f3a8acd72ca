/*
 * Checks the calls that compile, load and inspect programs under a session number, and the errors
 * they leave behind. Sources go into the fixture's folder, are compiled to a .prg file or straight
 * from text, and the outcome is read back through the count, name, position and last-error calls.
 * What is read back is held by the session's compiler, which the first routed call makes and which
 * goes when it is freed or the session closes. Tests that look up named variables or procedures
 * therefore compile first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/values/KdbVars.h"

namespace {

using CompileCallsTest = LanguageCallsTest;

// The module that stops at "end x" in its second line, fifth column.
const std::vector<std::string> BadModule = {"if 1 = 1", "end x"};

// Line and Column start at -1 because the call reports 0 for "no error", so an output it failed to
// write stays visible.
struct TErrorPosition {
  int32_t Code = 0;
  std::string Module;
  int32_t Line = -1;
  int32_t Column = -1;
};

TErrorPosition ErrorPosition(int16_t Session) {
  TErrorPosition p;
  char buffer[300] = {};
  // The length passed leaves out the closing zero: 299 characters and the zero fill the 300 bytes.
  p.Code = KdbGetErrorPosition(Session, &p.Line, &p.Column, buffer, 299);
  p.Module = buffer;
  return p;
}

TEST_F(CompileCallsTest, TheFirstCallOfASessionMakesOnlyItsCompiler) {
  std::vector<int16_t> sessions{FSession};
  for (int i = 2; i <= 5; ++i) sessions.push_back(OpenFolderSession("db" + std::to_string(i)));
  // The checks below use the literal numbers 1 to 5, so they hold only if the sessions were
  // numbered in sequence.
  ASSERT_EQ(sessions.back(), 5);
  EXPECT_EQ(KdbCompilerListSize(), 0);
  EXPECT_GE(KdbGetVariableCount(5), 0);
  // The size follows the highest session number, not the number of compilers: it is 5 although
  // slots 1 to 4 are still null.
  EXPECT_EQ(KdbCompilerListSize(), 5);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(FindKdbSessionCompiler(n), nullptr) << n;
  EXPECT_NE(FindKdbSessionCompiler(5), nullptr);
}

// A number that was not opened, zero and a closed session all give the same code, and the refused
// compile leaves no compiler behind.
TEST_F(CompileCallsTest, SessionsThatAreNotOpenAreRefused) {
  EXPECT_EQ(KdbGetVariableCount(42), KdbErrInvalidSession);
  EXPECT_EQ(KdbDebugBreak(0), KdbErrInvalidSession);
  const int16_t closed = OpenFolderSession("closed");
  ASSERT_EQ(KdbCloseDatabase(closed), 0);
  EXPECT_EQ(KdbCompileText(closed, nullptr, "1", 0, ""), KdbErrInvalidSession);
  EXPECT_EQ(FindKdbSessionCompiler(closed), nullptr);

  // Freeing needs a compiler; a second free finds none.
  EXPECT_EQ(KdbFreeCompiler(FSession), KdbErrInvalidSession);
  // A stored break request is enough to make the compiler, since it is routed like the other
  // language calls; nothing has to be compiled.
  ASSERT_EQ(KdbDebugBreak(FSession), 0);
  ASSERT_NE(FindKdbSessionCompiler(FSession), nullptr);
  EXPECT_EQ(KdbFreeCompiler(FSession), 0);
  EXPECT_EQ(FindKdbSessionCompiler(FSession), nullptr);
  EXPECT_EQ(KdbFreeCompiler(FSession), KdbErrInvalidSession);
}

TEST_F(CompileCallsTest, ASessionsCompilerGoesWithTheSession) {
  const int16_t first = OpenFolderSession("first");
  ASSERT_EQ(KdbCompileText(first, nullptr, "1", 0, ""), 0);
  ASSERT_NE(FindKdbSessionCompiler(first), nullptr);
  ASSERT_EQ(KdbCloseSession(first), 0);
  EXPECT_EQ(FindKdbSessionCompiler(first), nullptr);
  // A later session of that number compiles with its own services.
  const int16_t second = OpenFolderSession("second");
  // The number has to be reused here, or a compiler left over from the first session would go
  // unnoticed.
  ASSERT_EQ(second, first);
  EXPECT_EQ(KdbCompileText(second, nullptr, "1", 0, ""), 0);
  ASSERT_EQ(KdbCloseSession(second), 0);
}

TEST_F(CompileCallsTest, CompileErrorsAreKeptWithTheirPlace) {
  const std::string bad = WriteSource("bad.mod", BadModule);
  EXPECT_EQ(KdbCompileProgram(FSession, bad.c_str(), 0), KdbErrCompile);
  // Places count from 1: in "end x" the x is the fifth character of the second line.
  TErrorPosition p = ErrorPosition(FSession);
  EXPECT_EQ(p.Code, KdbErrorNotAllowedHere);
  EXPECT_NE(p.Module.find("bad.mod"), std::string::npos) << p.Module;
  EXPECT_EQ(p.Line, 2);
  EXPECT_EQ(p.Column, 5);

  const std::string good = WriteSource("good.mod", {"dim a: Integer", "a := 1"});
  EXPECT_EQ(KdbCompileProgram(FSession, good.c_str(), 0), 0);
  // The program file takes the name and folder of its source, with .prg as its extension.
  EXPECT_TRUE(std::filesystem::exists(FDir / "good.prg"));
  // A successful compile clears the error kept from the failed one, down to an empty module name
  // and zeros.
  p = ErrorPosition(FSession);
  EXPECT_EQ(p.Code, 0);
  EXPECT_EQ(p.Module, "");
  EXPECT_EQ(p.Line, 0);
  EXPECT_EQ(p.Column, 0);
}

TEST_F(CompileCallsTest, ModuleListsCompileIntoOneProgramFile) {
  WriteSource("eins.mod", {"procedure Eins", "endproc"});
  WriteSource("zwei.mod", {"procedure Zwei", "endproc"});
  WriteSource("bad.mod", BadModule);
  const std::string program = FDir / "app.prg";
  const std::string folder = FDir.Path();
  EXPECT_EQ(KdbCompileModules(FSession, "eins.mod,zwei.mod", ",", ",", folder.c_str(), program.c_str(), 1), 0)
      << Message(FSession);
  EXPECT_TRUE(std::filesystem::exists(program));
  EXPECT_EQ(KdbCompileModules(FSession, "eins.mod,bad.mod", ",", ",", folder.c_str(), program.c_str(), 1),
            KdbErrCompile);
  // The folder "nowhere" was not made, so the source itself is fine and only creating the output
  // fails, with a code of its own.
  const std::string missing = FDir / "nowhere/app.prg";
  EXPECT_EQ(KdbCompileModules(FSession, "eins.mod", "", "", folder.c_str(), missing.c_str(), 1),
            KdbErrCannotCreateDatabase);
}

// An open expression is accepted only at the end of the text: "a := 1 +" passes as the last line
// but fails once another line follows it.
TEST_F(CompileCallsTest, TextsCutInsideTheirLastStatementCompile) {
  const struct {
    const char* Text;
    TKdbResult Result;
  } cases[] = {
      {"dim a: Integer\r\na := 1 +", 0},   // incomplete, not wrong
      {"dim a: Integer\r\na := 1", 0},
      {"end x\r\ndim a: Integer", KdbErrCompile},
      {"a := 1 +\r\ndim b: Integer", KdbErrCompile},
  };
  for (const auto& c : cases) {
    const TKdbResult result = KdbCompileText(FSession, nullptr, c.Text, 0, "");
    // A 0 in the table stands for success as such, so a positive result passes too.
    if (c.Result == 0)
      EXPECT_GE(result, 0) << c.Text;
    else
      EXPECT_EQ(result, c.Result) << c.Text;
  }
}

TEST_F(CompileCallsTest, LoadingAMissingProgramNamesTheFile) {
  const std::string missing = FDir / "fehlt.prg";
  EXPECT_EQ(KdbLoadProgram(FSession, missing.c_str()), KdbErrRun);
  std::string text;
  // The call itself gives only the general KdbErrRun; the precise code and the file name have to
  // be fetched from the last error.
  EXPECT_EQ(LastError(&text), KdbErrorReadFile);
  EXPECT_NE(text.find("fehlt.prg"), std::string::npos) << text;
}

TEST_F(CompileCallsTest, UnitsAreUsedUntilTheFirstMissingOne) {
  const std::string a = WriteSource("a.mod", {"procedure A", "endproc"});
  ASSERT_EQ(KdbCompileProgram(FSession, a.c_str(), 0), 0);
  ASSERT_EQ(KdbLoadProgram(FSession, (FDir / "a.prg").c_str()), 0);
  // The quotes around b are dropped and .mod is added before the search, which is why the message
  // names b.mod.
  EXPECT_EQ(KdbUseUnits(FSession, "a,\"b\""), KdbErrModule);
  std::string text;
  EXPECT_EQ(LastError(&text), KdbErrorModuleNotFound);
  EXPECT_NE(text.find("b.mod"), std::string::npos) << text;
  TKdbVariables& vars = *FindKdbSessionCompiler(FSession)->Variables();
  // The failure at b does not undo a, which came before it in the list.
  EXPECT_TRUE(vars.IsModuleUsed(vars.FindModule("a.mod")));
  EXPECT_EQ(KdbUseUnits(FSession, "a.mod"), 0);
  // Naming the module with its extension finds the same one, and it is listed once.
  EXPECT_EQ(vars.UsedModules().size(), 1u);
}

TEST_F(CompileCallsTest, ProceduresAreCountedByModuleOrByTheUsedModules) {
  WriteSource("eins.mod", {"procedure Start", "endproc", "procedure Doppelt(x: Integer): Integer", "return x * 2",
                           "endproc", "procedure Ende", "endproc"});
  WriteSource("zwei.mod", {"procedure Zwei", "endproc"});
  const std::string program = FDir / "app.prg";
  ASSERT_EQ(KdbCompileModules(FSession, "eins.mod,zwei.mod", ",", ",", FDir.Path().c_str(), program.c_str(), 1), 0);

  // Doppelt takes a parameter and is left out, so Start and Ende remain and index 2 below is Ende.
  EXPECT_EQ(KdbGetProcedureCount(FSession, "eins"), 2);  // without parameters only
  // Only the file name counts: the folder, which need not exist, and the extension are ignored.
  EXPECT_EQ(KdbGetProcedureCount(FSession, "C:\\irgendwo\\zwei.mod"), 1);
  EXPECT_EQ(KdbGetProcedureCount(FSession, "drei"), KdbErrModule);
  EXPECT_EQ(KdbGetProcedureIndex(FSession, "drei", 1), KdbErrModule);
  const TKdbResult ende = KdbGetProcedureIndex(FSession, "eins", 2);
  ASSERT_GT(ende, 0);
  char name[64] = {};
  EXPECT_EQ(KdbGetProcedureName(FSession, ende, name, 63), 4);
  EXPECT_STREQ(name, "Ende");
  EXPECT_EQ(KdbGetProcedureIndex(FSession, "eins", 3), KdbErrBadIdentifier);
  EXPECT_EQ(KdbGetProcedureIndex(FSession, "eins", 0), KdbErrBadIdentifier);
  EXPECT_EQ(KdbGetProcedureName(FSession, 0, name, 63), KdbErrBadIdentifier);
  // The two modules hold four procedures in all, so valid numbers run from 1 to 4.
  EXPECT_EQ(KdbGetProcedureName(FSession, 5, name, 63), KdbErrBadIdentifier);
  EXPECT_EQ(KdbGetProcedureParams(FSession, 5, name, 63), KdbErrBadIdentifier);

  // Without a name: every procedure of the used modules.
  EXPECT_EQ(KdbUseUnits(FSession, "eins"), 0);
  EXPECT_EQ(KdbGetProcedureCount(FSession, ""), 3);
  EXPECT_EQ(KdbUseUnits(FSession, "eins,zwei"), 0);
  // Null works like the empty name. The three procedures of eins and the one of zwei give 4,
  // parameters or not.
  EXPECT_EQ(KdbGetProcedureCount(FSession, nullptr), 4);
  // Procedures with parameters count here, so index 2 is Doppelt, where the lookup by module name
  // gave Ende.
  const TKdbResult doppelt = KdbGetProcedureIndex(FSession, "", 2);
  ASSERT_GT(doppelt, 0);
  EXPECT_EQ(KdbGetProcedureName(FSession, doppelt, name, 63), 7);
  EXPECT_STREQ(name, "Doppelt");
  EXPECT_GT(KdbGetProcedureParams(FSession, doppelt, name, 63), 0);
  // A buffer too short gets what fits and its zero.
  EXPECT_EQ(KdbGetProcedureName(FSession, doppelt, name, 3), 3);
  EXPECT_STREQ(name, "Dop");
}

TEST_F(CompileCallsTest, VariablesAreListedNewestFirst) {
  // KdbExecute refuses an empty cursor list, so a cursor is needed even though the statements read
  // no field.
  const int16_t cursor = KundenCursor(0);
  ASSERT_GT(cursor, 0);
  ASSERT_GE(KdbCompileText(FSession, nullptr,
                           "dim reihe: Integer[10]\r\ndim text: String\r\ndim zahl: Integer\r\nzahl := 0", 0, ""),
            0)
      << Message(FSession);
  ASSERT_EQ(KdbExecute(FSession, 0, {cursor}, u"zahl := 42; text := \"ab\"", 0), 0) << Message(FSession);
  const TKdbResult count = KdbGetVariableCount(FSession);
  ASSERT_GE(count, 3);
  const struct {
    int32_t N;
    const char* Name;
    // The last one declared has number 1. Strings are shown in quotes, and an array by its item
    // count, which is 11 for a declared 10.
    const char* Value;
  } cases[] = {{1, "zahl", "42"}, {2, "text", "\"ab\""}, {3, "reihe", "11 items"}};
  for (const auto& c : cases) {
    char name[64] = {};
    char value[64] = {};
    EXPECT_EQ(KdbGetVariable(FSession, c.N, name, 63, value, 63), 0) << c.N;
    EXPECT_STREQ(name, c.Name) << c.N;
    EXPECT_STREQ(value, c.Value) << c.N;
  }
  char name[8] = {};
  char value[8] = {};
  EXPECT_EQ(KdbGetVariable(FSession, 0, name, 7, value, 7), KdbErrBadIdentifier);
  // Numbers run from 1 to the count, so 0 and count + 1 are the nearest ones outside.
  EXPECT_EQ(KdbGetVariable(FSession, count + 1, name, 7, value, 7), KdbErrBadIdentifier);
  KdbCloseCursor(cursor);
}

}  // namespace
