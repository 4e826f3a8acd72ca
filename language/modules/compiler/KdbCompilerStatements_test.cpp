/*
 * Compiles short module sources and compares the resulting byte code, as a readable listing, with
 * the expected one. The fixture's Compile sets up a fresh module, its variables and a database
 * context before it hands the lines to the compiler. The table-driven test then checks where each
 * kind of block places its conditions, statements and jumps.
 */
#include "language/modules/compiler/KdbCompiler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/modules/printout/KdbPrintOut.h"
#include "language/modules/tests/support/CompilerFixture.h"
#include "language/modules/tests/support/ModuleDisassembler.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

class StatementTest : public CompilerTest {
protected:
  // Compiles Source as a module (or a job) of its own, with the Integer
  // variables a, i, k and n declared in it; the error code.
  int32_t Compile(const std::vector<std::string>& Source, bool Job = false, bool Persistent = true) {
    // The order matters: the module must be begun before its variables are declared, and the
    // context must be in place before the lines are compiled.
    FCompiler->BeginCompile();
    FCompiler->InstallCallbacks();
    TKdbVariables& vars = Variables();
    int32_t error = 0;
    const std::string name = Job ? "test.job" : "test.mod";
    const int16_t module = vars.AddModule(name, FFolder + name, "", "", Job ? 2 : 0, error);
    EXPECT_GT(module, 0);
    vars.BeginModule(module);
    for (const char* variable : {"a", "i", "k", "n"}) EXPECT_GT(vars.DeclareVariable(variable, false, 1), 0);
    auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
    // The accessors are created before the move below, which leaves this pointer empty.
    context->CreateAccessors(FSession->Context().CurrentTable(), "Compiler");
    FCompiler->SetContext(std::move(context));
    // The two codes differ: a job is added to the variables with 2 but compiled in mode 0, a
    // module with 0 and in mode 1.
    FCompiler->SetModuleMode(Job ? 0 : 1);
    FSource = Lines(Utf8Lines(Source));
    return FCompiler->CompileLines(0, FSource, Persistent, false, FFolder + name);
  }
  // Test sources are UTF-8 literals, while the compiler is given ANSI text.
  static std::vector<std::string> Utf8Lines(const std::vector<std::string>& Source) {
    std::vector<std::string> out;
    for (const std::string& line : Source) out.push_back(Utf8ToAnsi(line));
    return out;
  }
  // The first error as "code 'argument' line:column".
  std::string Error() const {
    // The file name is required by the call but left out of the text, as each test compiles a
    // single source.
    std::string file;
    int32_t line = 0, column = 0;
    const int16_t code = FCompiler->GetCompileError(file, line, column);
    return std::to_string(code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(line) + ":" +
           std::to_string(column);
  }
  void WriteFile(const std::string& Name, const std::vector<std::string>& Lines) {
    // Binary mode keeps the written line ends as they are; text mode on Windows would add a second
    // carriage return.
    std::ofstream out(FFolder + Name, std::ios::binary);
    for (const std::string& line : Lines) out << line << "\r\n";
  }

  // Names are appended directly, so the folder must end with a slash.
  std::string FFolder = "./";
  TLineList FSource;
};

}  // namespace

// --- Byte code of blocks ---------------------------------------------------------------

TEST_F(StatementTest, BlocksCompileToTheirJumps) {
  struct Case {
    std::vector<std::string> Source;
    std::string Listing;
  };
  // Labels mark jump targets. In the for loop the step stands at L1, ahead of the condition, and
  // the first pass jumps over it to L2; the end of the body goes back to L1. "next" and "next i"
  // give the same code. With finally, the normal path and the except path meet at L2, so its
  // statements follow both. Comments and blank lines leave no code.
  const Case cases[] = {
      {{"if a > 1", "a := 1", "elsif a > 0", "a := 2", "else", "a := 3", "end"},
       "5 \"a>1\", 1 ->L1, 6 \"a:=1\", 0 ->L3, L1:, 5 \"a>0\", 1 ->L2, 6 \"a:=2\", 0 ->L3, L2:, "
       "6 \"a:=3\", L3:, 2"},
      {{"if a > 1", "a := 1", "end"}, "5 \"a>1\", 1 ->L1, 6 \"a:=1\", L1:, 2"},
      {{"while a < 3", "a := a + 1", "end"}, "L1:, 5 \"a<3\", 1 ->L2, 6 \"a:=a + 1\", 0 ->L1, L2:, 2"},
      {{"repeat", "a := a + 1", "until a > 2"}, "L1:, 6 \"a:=a + 1\", 5 \"a>2\", 1 ->L1, 2"},
      {{"for i := 1 to k", "n := n + 1", "next"},
       "6 \"i:=1\", 0 ->L2, L1:, 6 \"i:=i + 1\", L2:, 5 \"i<=k\", 1 ->L3, 6 \"n:=n + 1\", 0 ->L1, L3:, 2"},
      {{"for i := 1 to k", "n := n + 1", "next i"},
       "6 \"i:=1\", 0 ->L2, L1:, 6 \"i:=i + 1\", L2:, 5 \"i<=k\", 1 ->L3, 6 \"n:=n + 1\", 0 ->L1, L3:, 2"},
      {{"try", "a := 1", "except", "a := 2", "finally", "a := 3", "end"},
       "36 ->L1, 6 \"a:=1\", 37, 0 ->L2, L1:, 6 \"a:=2\", L2:, 6 \"a:=3\", 2"},
      {{"try", "a := 1", "except", "a := 2", "end"}, "36 ->L1, 6 \"a:=1\", 37, 0 ->L2, L1:, 6 \"a:=2\", L2:, 2"},
      {{"a := 1; a := 2", "do a := 3", "exit"}, "6 \"a:=1\", 6 \"a:=2\", 6 \"a:=3\", 26, 2"},
      {{"  .. a comment", "", "a := 1 .. and one behind"}, "6 \"a:=1\", 2"},
  };
  for (const Case& c : cases) {
    // A source that does not compile ends the test with its error, since its listing would mean
    // nothing.
    ASSERT_EQ(Compile(c.Source), 0) << c.Source[0] << ": " << Error();
    EXPECT_EQ(Listing(), c.Listing) << c.Source[0];
  }
}
