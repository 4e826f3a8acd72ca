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
    return CompileList(Lines(Utf8Lines(Source)), Job, Persistent);
  }
  int32_t CompileList(TLineList List, bool Job = false, bool Persistent = true) {
    FCompiler->BeginCompile();
    FCompiler->InstallCallbacks();
    TKdbVariables& vars = Variables();
    int32_t error = 0;
    const std::string name = Job ? "test.job" : "test.mod";
    const int16_t module = vars.AddModule(name, FDir / name, "", "", Job ? 2 : 0, error);
    EXPECT_GT(module, 0);
    vars.BeginModule(module);
    for (const char* variable : {"a", "i", "k", "n"}) EXPECT_GT(vars.DeclareVariable(variable, false, 1), 0);
    auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
    context->CreateAccessors(FSession->Context().CurrentTable(), "Compiler");
    FCompiler->SetContext(std::move(context));
    FCompiler->SetModuleMode(Job ? 0 : 1);
    FSource = std::move(List);
    return FCompiler->CompileLines(0, FSource, Persistent, false, FDir / name);
  }
  static std::vector<std::string> Utf8Lines(const std::vector<std::string>& Source) {
    std::vector<std::string> out;
    for (const std::string& line : Source) out.push_back(Utf8ToAnsi(line));
    return out;
  }
  // The first error as "code 'argument' line:column".
  std::string Error() const {
    std::string file;
    int32_t line = 0, column = 0;
    const int16_t code = FCompiler->GetCompileError(file, line, column);
    return std::to_string(code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(line) + ":" +
           std::to_string(column);
  }
  void WriteFile(const std::string& Name, const std::vector<std::string>& Lines) {
    std::ofstream out(FDir / Name, std::ios::binary);
    for (const std::string& line : Lines) out << line << "\r\n";
  }

  TLineList FSource;
};

}  // namespace

// --- Byte code of blocks ---------------------------------------------------------------

TEST_F(StatementTest, BlocksCompileToTheirJumps) {
  struct Case {
    std::vector<std::string> Source;
    std::string Listing;
  };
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
    ASSERT_EQ(Compile(c.Source), 0) << c.Source[0] << ": " << Error();
    EXPECT_EQ(Listing(), c.Listing) << c.Source[0];
  }
}

// --- Errors ------------------------------------------------------------------------------

TEST_F(StatementTest, ErrorsNameTheirPlace) {
  struct Case {
    bool Job;
    std::vector<std::string> Source;
    std::string Error;  // code 'argument' line:column
  };
  const Case cases[] = {
      {false, {"if a > 1", "end x"}, "45 'x' 2:5"},
      {false, {"if a > 1", "a := 1", "end;  .. fine"}, "0 '' 0:0"},
      {false, {"for i := 1 to k", "next i, what ever"}, "0 '' 0:0"},
      {false, {"try", "a := 1", "end"}, "82 'end' 3:4"},
      {true, {"?a > 1 Text"}, "56 '/' 1:12"},
      {true, {"?a > 1/   "}, "25 '   ' 1:8"},
      {true, {".report", ".report"}, "86 '' 2:8"},
      {false, {"end"}, "82 'end' 1:4"},
      {false, {"if a > 1", "else", "elsif a > 2"}, "82 'elsif' 3:7"},
      {false, {"repeat", "next"}, "82 'next' 2:5"},
      {false, {"while a > 1", "until a > 2"}, "82 'until' 2:7"},
      {false, {"if a > 1"}, "97 'if..end' 1:1"},
      {false, {"if a > 1", "else"}, "97 '..else..end' 2:1"},
      {false, {"while a > 1"}, "97 'while..end' 1:1"},
      {false, {"repeat"}, "97 'repeat..until' 1:1"},
      {false, {"for i := 1 to 3"}, "97 'for..next' 1:1"},
      {false, {"try"}, "97 'try..except' 1:1"},
      {false, {"try", "except"}, "97 '..except..end' 2:1"},
      {false, {"try", "except", "finally"}, "97 '..finally..end' 3:1"},
      {false, {"a := 1", "sub a > 1", "a := 2"}, "92 '' 2:1"},
      {false, {"endsub"}, "82 'endsub' 1:7"},
      {false, {"setfont zz"}, "50 'zz' 1:9"},
      {false, {"font h9 Arial"}, "56 '=' 1:6"},
      {false, {"primärdatei Nirgends"}, "88 'Nirgends' 1:13"},
      {true, {".X 1"}, "82 'X' 1:5"},
      {true, {".QQ 1"}, "82 'QQ' 1:6"},
      {true, {"Wert $(a"}, "41 '' 1:6"},
      {true, {"Wert $"}, "41 '' 1:6"},
      {false, {"a := 1 a := 2"}, "56 ';' 1:8"},
      {false, {"uses Lib"}, "82 'uses' 1:6"},
      {false, {"class"}, "82 'class' 1:6"},
      {false, {"a := 1", "module"}, "86 '' 2:7"},
      {true, {".prolog", ".header", ".prolog"}, "86 '' 3:8"},
      {true, {".if a > 1", ".prolog"}, "97 'if..end' 2:8"},
      {false, {"prolog"}, "86 '' 1:7"},
      {true, {".data", ".filter 1/2"}, "93 '' 2:9"},
      {true, {".group"}, "25 '' 1:7"},
  };
  for (const Case& c : cases) {
    Compile(c.Source, c.Job);
    EXPECT_EQ(Error(), c.Error) << c.Source.back();
  }
}

TEST_F(StatementTest, AnOverlongLineIsRefusedAndACutOneCompilesAlone) {
  TLineList lines;
  TLineListBuilder builder(lines);
  builder.Add("a := 1", LineHardBreak);
  builder.Add(std::string(200, ' ') + "a := 2", LineSoftBreak);
  builder.Add("rest", LineHardBreak);
  EXPECT_EQ(CompileList(std::move(lines)), KdbErrorTextTooLong);
  EXPECT_EQ(Error(), "75 '' 2:207");

  // A job line cut without a blank prints as a line of its own, joined
  // to the next by a blank and without a line break.
  TLineList cut;
  TLineListBuilder cutBuilder(cut);
  cutBuilder.Add("xyz", LineCut);
  cutBuilder.Add("yz", LineHardBreak);
  ASSERT_EQ(CompileList(std::move(cut), true), 0) << Error();
  EXPECT_EQ(Listing(), "9 \"'xyz'\", 12, 9 \"' '\", 12, 9 \"'yz'\", 12, 27, 2");
}

// --- Text lines, dot lines and the statements of jobs -------------------------------------

TEST_F(StatementTest, AJobOfOneTextLineIsExactlyItsPrintCode) {
  ASSERT_EQ(Compile({"Hallo"}, true), 0) << Error();
  EXPECT_EQ(ModuleCodeHex(FCompiler->Code()), "09 0D 00 41 05 00 48 00 61 00 6C 00 6C 00 6F 00 0C 1B 02");
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionProlog), 1);
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionReport), 0);
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionData), 0);
}

TEST_F(StatementTest, StatementsCompileToTheirListings) {
  MakeKunde();
  struct Case {
    bool Job;
    std::vector<std::string> Source;
    std::string Listing;
  };
  const Case cases[] = {
      {true, {"Preis: 5$$"}, "9 \"'Preis: 5$'\", 12, 27, 2"},
      {true, {"Wert: $(a + 1)!"}, "9 \"'Wert: 'a + 1'!'\", 12, 27, 2"},
      {true, {"Wert: $a"}, "9 \"'Wert: 'a\", 12, 27, 2"},
      {true, {"?a > 1/Hallo"}, "5 \"a>1\", 1 ->L1, 9 \"'Hallo'\", 12, 27, L1:, 2"},
      {true, {".MT 3, PO 2"}, "9 '.MT 3, PO 2', 19, 2"},
      {true, {".AB 1", "xy", ".AB 0"}, "9 '.AB 1', 19, 9 \"'xy'\", 12, 9 \"' '\", 12, 27, 9 '.AB 0', 19, 2"},
      {true, {".prolog", ".sortby Name", ".sortby !Name"}, "2, 9 'Name', 35, 9 'Name', 35, 2"},
      {false, {"primärdatei Kunde"}, "18 1, 2"},
      {false, {"filter 1/2", "setaccess Nummer", "selection Kunde.Nr > 2"},
       "9 '1/2', 17, 9 'Nummer', 16, 9 'Kunde.Nr > 2', 21, 2"},
      {false, {"do _'a := 1'", "filter _'1/' + '2'"}, "7 \"'a := 1'\", 13, 7 \"'1/' + '2'\", 17, 2"},
      {false, {"font h9 = Arial, 10, b", "setfont h9", "setfont h1"}, "31 'h9 = Arial, 10, b', 32 'h9', 32 'h1', 2"},
      {false, {"aggregates a, k"}, "38 \"a\" \"k\", 2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(c.Source, c.Job), 0) << c.Source[0] << ": " << Error();
    EXPECT_EQ(Listing(), c.Listing) << c.Source[0];
  }
}

TEST_F(StatementTest, TransientLinesAndLineMarkers) {
  ASSERT_EQ(Compile({"Hallo", "Wert $a"}, true, false), 0) << Error();
  EXPECT_EQ(Listing(), "11 #0, 27, 9 \"'Wert 'a\", 12, 27, 2");
  ASSERT_EQ(FCompiler->HeldLines().size(), 1u);
  EXPECT_EQ(FCompiler->HeldLines()[0], "Hallo");

  FCompiler->SetDebugInfo(1);
  ASSERT_EQ(Compile({"a := 1", "", ".. comment", "  a := 2"}), 0) << Error();
  EXPECT_EQ(Listing(), "34 0 1, 6 \"a:=1\", 34 0 4, 6 \"a:=2\", 2");
  FCompiler->SetDebugInfo(0);
}
