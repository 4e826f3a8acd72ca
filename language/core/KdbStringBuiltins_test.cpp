/*
 * Checks the string routines by evaluating their source texts in a session, both executing and in
 * the checking pass, which Eval runs when its second argument is 0. A temporary file, an
 * environment variable and two hooks make it visible whether a routine reached outside the solver.
 * The environment variable and the key hook outlive the session, so the tests take them back
 * themselves.
 */
#include "language/core/KdbStringBuiltins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/FileUtils.h"
#include "foundation/KdbErrorCodes.h"
#include "language/core/tests/support/RoutineSessionFixture.h"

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
  // Even a text that does not compile leaves a Real 0 beside the error.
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
  ASSERT_EQ(setenv("KDB_ROUTINE_TEST", "wert", 1), 0);
  int compiled = 0;
  // The hook answers with the number of calls so far: the count must still be 0 after the checking
  // pass, and the first executed Compile then gives 1.
  FSolver->CompileHook = [&](const std::u16string&) { return ++compiled; };
  const std::string quoted = "'" + file + "'";
  EXPECT_EQ(Eval("GetEnv('KDB_ROUTINE_TEST')", 0).Value.Text, u"");
  EXPECT_EQ(Eval("IsFile(" + quoted + ")", 0).Value.VInteger, 0);
  EXPECT_EQ(Eval("DelFile(" + quoted + ")", 0).Value.VInteger, 0);
  EXPECT_EQ(Eval("Compile('modul')", 0).Value.VInteger, 0);
  EXPECT_TRUE(IsPlainFile(file));
  EXPECT_EQ(compiled, 0);
  EXPECT_EQ(Eval("GetSize(" + quoted + ")", 0).Value.VInteger, 7);
  // Executing, each does its work.
  EXPECT_EQ(TextOf("GetEnv('KDB_ROUTINE_TEST')"), u"wert");
  EXPECT_EQ(IntOf("IsFile(" + quoted + ")"), 1);
  EXPECT_EQ(IntOf("Compile('modul')"), 1);
  // The checking pass answers 0 as well, so it is the missing file afterwards that proves the
  // deletion.
  EXPECT_EQ(IntOf("DelFile(" + quoted + ")"), 0);
  EXPECT_FALSE(IsPlainFile(file));
  EXPECT_EQ(IntOf("GetSize(" + quoted + ")"), -1);
  unsetenv("KDB_ROUTINE_TEST");
}

TEST_F(StringRoutinesTest, TextRoutines) {
  // After the M only the r leaves a digit, 6, and zeros fill the code up to four characters.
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
  // The hook would give q for this filter; the empty text shows that a checking pass does not ask
  // it.
  EXPECT_EQ(Eval("TestKeys('')", 0).Value.Text, u"");
  SetTestKeysHook(nullptr);
}

}  // namespace
