/*
 * Feeds short module and job sources to the compiler and compares the byte code, or the first
 * recorded error, with an expected string. Compile converts the text and passes it to CompileList,
 * which sets up a module with its variables and context before it calls CompileLines. Listing(),
 * Error(), the entry points and the report settings then read what that run left in the compiler,
 * so each check has to come before the next compile. In the expected listings the numbers are
 * opcodes, an arrow is a jump and an L mark is its target. Tests that read table fields call
 * MakeKunde first, because the compiler has to resolve names such as Kunde.Nr.
 */
#include "programs/modules/compiler/KdbCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// GoogleTest builds a new fixture object for each test, but the compiles within one test share its
// compiler and session. Settings made between them, such as debug info or search paths, therefore
// stay in force until the test resets them.
class StatementTest : public CompilerTest {
protected:
  // Compiles Source as a module (or a job) of its own, with the Integer
  // variables a, i, k and n declared in it; the error code.
  int32_t Compile(const std::vector<std::string>& Source, bool Job = false, bool Persistent = true) {
    return CompileList(Lines(Utf8Lines(Source)), Job, Persistent);
  }
  // Takes a ready line list, for tests that need control over how lines are broken. Job changes
  // three things together: the module name, the kind passed to AddModule (2 instead of 0) and the
  // module mode (0 instead of 1).
  int32_t CompileList(TLineList List, bool Job = false, bool Persistent = true) {
    FCompiler->BeginCompile();
    FCompiler->InstallCallbacks();
    TKdbVariables& vars = Variables();
    int32_t error = 0;
    const std::string name = Job ? "test.job" : "test.mod";
    const int16_t module = vars.AddModule(name, FDir / name, "", "", Job ? 2 : 0, error);
    EXPECT_GT(module, 0);
    // The module has to be open before the variables are declared, since the sources refer to a,
    // i, k and n without declaring them.
    vars.BeginModule(module);
    for (const char* variable : {"a", "i", "k", "n"}) EXPECT_GT(vars.DeclareVariable(variable, false, 1), 0);
    auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
    // The accessors are created while the context is still owned here; the move in the next step
    // hands it to the compiler and leaves this pointer empty.
    context->CreateAccessors(FSession->Context().CurrentTable(), "Compiler");
    FCompiler->SetContext(std::move(context));
    FCompiler->SetModuleMode(Job ? 0 : 1);
    // The list is kept in the fixture rather than in the parameter, so the lines outlive this call
    // and last until the next compile replaces them.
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
    // Without an error the result is "0 '' 0:0", which the tables below use for sources that must
    // compile.
    std::string file;
    int32_t line = 0, column = 0;
    const int16_t code = FCompiler->GetCompileError(file, line, column);
    return std::to_string(code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(line) + ":" +
           std::to_string(column);
  }
  void WriteFile(const std::string& Name, const std::vector<std::string>& Lines) {
    // Binary mode keeps the explicit CR LF as written on every platform. The text is not converted
    // to ANSI as in Compile, so non-ASCII lines would reach the compiler as UTF-8.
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
  // Opcode 5 evaluates a condition and 1 jumps when it is false, which is why "until a > 2" can
  // jump back to L1 with the same pair that leaves a while loop. A for loop places its increment
  // before its test and enters by a jump over it: i is set to 1, control goes to L2, and only
  // later rounds pass L1, where i grows. In a try block 36 names the handler, 37 ends the guarded
  // part, and both paths meet at L2, where the finally lines follow.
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
    // A failed compile ends the whole test, because the listing would then say nothing useful.
    // Error() after the stream operator runs only on failure, hence after Compile has recorded its
    // result.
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
  // Columns count from 1. A refused command is reported behind its word and the blank that
  // follows: "end" gives column 4, "elsif a > 2" gives 7. A missing symbol is reported where it
  // was expected, so "?a > 1 Text", with 11 characters, gives 12. A block left open is reported at
  // its latest branch: "if" alone gives 1:1, but with an "else" in the second line it gives 2:1
  // and the argument '..else..end'.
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
      {false, {"uses Lib"}, "37 'Lib' 0:0"},
      {false, {"a := 1", "class"}, "86 '' 2:6"},
      {false, {"a := 1", "module"}, "86 '' 2:7"},
      {true, {".prolog", ".header", ".prolog"}, "86 '' 3:8"},
      {true, {".if a > 1", ".prolog"}, "97 'if..end' 2:8"},
      {false, {"prolog"}, "86 '' 1:7"},
      {true, {".data", ".filter 1/2"}, "93 '' 2:9"},
      {true, {".group"}, "25 '' 1:7"},
      {false, {"procedure P", "endproc;"}, "0 '' 0:0"},
      {false, {"procedure P", "a := 1"}, "102 '' 2:1"},
      {true, {".prolog", ".sortby Nix"}, "9999 '' 2:9"},
      {true, {".data", ".sub a > 1", "x", ".epilog"}, "92 '' 2:1"},
      {true, {".sub a > 1"}, "86 '' 1:6"},
  };
  for (const Case& c : cases) {
    // The return value is not checked here, since the table mixes failing sources with some that
    // compile; the string from Error() covers both.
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
  // Opcode 27 is the line break and appears once, after the last piece. The blank between the
  // pieces is printed as a text of its own.
  EXPECT_EQ(Listing(), "9 \"'xyz'\", 12, 9 \"' '\", 12, 9 \"'yz'\", 12, 27, 2");
}

// --- Text lines, dot lines and the statements of jobs -------------------------------------

TEST_F(StatementTest, AJobOfOneTextLineIsExactlyItsPrintCode) {
  ASSERT_EQ(Compile({"Hallo"}, true), 0) << Error();
  // Opcode 09 is followed by a two-byte length, low byte first: 0D 00 is 13, made up of one type
  // byte, two bytes for the character count 5 and ten bytes for the five characters. The opcodes
  // 0C, 1B and 02 are the 12, 27 and 2 of the listings.
  EXPECT_EQ(ModuleCodeHex(FCompiler->Code()), "09 0D 00 41 05 00 48 00 61 00 6C 00 6C 00 6F 00 0C 1B 02");
  // Entry points count from 1, so that 0 can mean that a section is absent. Plain text that reads
  // no table lands in the prolog.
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
  // In job text "$$" prints one dollar sign, a "$" before a blank or a digit stays as it is, and
  // "$a" or "$(a + 1)" inserts a value. A line "?condition/text" jumps over both the text and its
  // line break. Arguments of commands such as filter are stored as literal text (opcode 9),
  // whereas a leading "_" makes them an expression evaluated at run time (opcode 7).
  const Case cases[] = {
      {true, {"Preis: 5$$"}, "9 \"'Preis: 5$'\", 12, 27, 2"},
      {true, {"Preis: 5$ oder 6$7"}, "9 \"'Preis: 5$ oder 6$7'\", 12, 27, 2"},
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
  // With Persistent false a purely literal line stays out of the code: opcode 11 refers to it by
  // its index in HeldLines. "Wert $a" needs a value at run time and is compiled as usual.
  EXPECT_EQ(Listing(), "11 #0, 27, 9 \"'Wert 'a\", 12, 27, 2");
  ASSERT_EQ(FCompiler->HeldLines().size(), 1u);
  EXPECT_EQ(FCompiler->HeldLines()[0], "Hallo");

  FCompiler->SetDebugInfo(1);
  ASSERT_EQ(Compile({"a := 1", "", ".. comment", "  a := 2"}), 0) << Error();
  // Each marker, opcode 34, ends in the source line of the statement that follows. The empty line
  // and the comment get none, so the numbers go from 1 to 4.
  EXPECT_EQ(Listing(), "34 0 1, 6 \"a:=1\", 34 0 4, 6 \"a:=2\", 2");
  FCompiler->SetDebugInfo(0);
}

// --- Sections and sub-reports -------------------------------------------------------------

TEST_F(StatementTest, SectionsRecordTheirEntryPoints) {
  MakeKunde();
  ASSERT_EQ(Compile({".report", "R", ".prolog", "P", ".header", "H", ".footer", "F", "G", ".data", "$(Kunde.Name)",
                     ".epilog", "E"},
                    true),
            0)
      << Error();
  const auto& e = FCompiler->EntryPoints();
  // Maps code positions to labels, so that the listing shows S1, S2 and so on where each section
  // starts. Absent sections have entry 0 and are left out, as 0 is no valid position.
  std::map<int32_t, std::string> marks;
  for (int32_t s = KdbSectionReport; s < KdbSectionCount; ++s)
    if (e[size_t(s)] != 0) marks[e[size_t(s)]] = "S" + std::to_string(s);
  // Each section ends in its own opcode 2. Only the data section is wrapped in a sub-report
  // record, whose end mark L1 stands before that closing opcode, so the loop over the table
  // returns into the section.
  EXPECT_EQ(ModuleListing(FCompiler->Code(), &Coder(), marks),
            "S1:, 9 \"'R'\", 12, 27, 2, S2:, 9 \"'P'\", 12, 27, 2, S3:, 9 \"'H'\", 12, 27, 2, S4:, 9 \"'F'\", 12, 27, "
            "9 \"'G'\", 12, 27, 2, S7:, 8 {body=1 cond=- end->L1 table=1 top=1 sorted=0 runtime=1 sel=1 key=0}, "
            "9 \"$Kunde.Name\", 12, 27, L1:, 2, S8:, 9 \"'E'\", 12, 27, 2");
  EXPECT_EQ(e[KdbSectionGroupHeader], 0);
  // Two text lines of the footer, each one font measure high.
  EXPECT_EQ(ReadReportSetting(FCompiler->PrintOut().ReportBlock(), TKdbReportField::FooterHeight),
            2 * FCompiler->PrintOut().FontMeasure());
  EXPECT_EQ(ReadReportSetting(FCompiler->PrintOut().ReportBlock(), TKdbReportField::Report), 1);

  // A job ending in its data section: the record ends at the final opcode 2.
  ASSERT_EQ(Compile({".data", "$(Kunde.Name)"}, true), 0) << Error();
  // The leading 2 is the empty part in front of .data, closed like any other section.
  EXPECT_EQ(Listing(), "2, 8 {body=1 cond=- end->L1 table=1 top=1 sorted=0 runtime=1 sel=1 key=0}, "
                       "9 \"$Kunde.Name\", 12, 27, L1:, 2");
}

TEST_F(StatementTest, SubReportsKeepTheirRecords) {
  MakeKunde();
  ASSERT_EQ(Compile({"a := 1", "sub Kunde.Nr > 1", "a := Kunde.Nr", "endsub", "a := 2"}), 0) << Error();
  EXPECT_EQ(Listing(), "6 \"a:=1\", 8 {body=1 cond=1 end->L1 table=1 top=1 sorted=0 runtime=0 sel=0 key=0 "
                       "\"$Kunde.Nr>1\"}, 6 \"a:=$Kunde.Nr\", 2, L1:, 6 \"a:=2\", 2");
  // The record: 129 bytes and the condition, ending in two zero bytes.
  const std::string_view code = FCompiler->Code();
  // The search finds the first byte with the value of the sub-report opcode. That works because
  // the statement before it, a:=1, holds no such byte; a different first statement could break it.
  // The record starts one byte further on.
  const size_t record = code.find(char(KdbMopSubReport)) + 1;
  // The byte at this offset is the length of the condition, whose bytes follow it. Two zero bytes
  // and then the next opcode come after them, hence the offsets +1 and +3 below.
  const auto condition = uint8_t(code[record + KdbSubCondition]);
  ASSERT_GT(condition, 0);
  EXPECT_EQ(code.substr(record + KdbSubCondition + 1 + condition, 2), std::string(2, '\0'));
  EXPECT_EQ(uint8_t(code[record + KdbSubCondition + 3 + condition]), KdbMopStatement);

  // Sorted, nested, and with a run-time condition.
  ASSERT_EQ(Compile({"sub _'Kunde.Nr > ' + Str(a)", "sub Kunde.Ort = 'Bonn'", "a := Kunde.Nr", "endsub Name", "endsub"}), 0)
      << Error();
  // The nested sub-report's tables stay its own.
  EXPECT_EQ(Listing(), "8 {body=- cond=- end->L2 table=0 top=1 sorted=0 runtime=1 sel=0 key=0 \"'Kunde.Nr > ' + "
                       "Str (a)\"}, 8 {body=1 cond=1 end->L1 table=1 top=0 sorted=1 runtime=0 sel=0 key=21 "
                       "\"$Kunde.Ort='Bonn'\"}, 6 \"a:=$Kunde.Nr\", 2, L1:, 2, L2:, 2");
}

TEST_F(StatementTest, ASubReportConditionLongerThanItsRecordIsRefused) {
  MakeKunde();
  // A text literal takes two bytes a character in the code.
  const std::string literal(130, 'x');
  EXPECT_EQ(Compile({"a := 1", "sub Kunde.Name = '" + literal + "'", "endsub"}), KdbErrorExpressionTooLong);
  EXPECT_EQ(Error(), "60 '' 2:5");
  EXPECT_EQ(Compile({"sub Kunde.Name = '" + std::string(100, 'x') + "'", "endsub"}), 0) << Error();
}

TEST_F(StatementTest, AJobReadingATableRunsAsALoopOverItsRecords) {
  MakeKunde();
  ASSERT_EQ(Compile({"Name: $(Kunde.Name)", "Ende"}, true), 0) << Error();
  // The source names no section, yet the table access turns the whole job into a data section.
  // Even the line "Ende", which reads no field, lies inside the loop and prints once per record.
  EXPECT_EQ(Listing(), "8 {body=1 cond=- end->L1 table=1 top=1 sorted=0 runtime=1 sel=1 key=0}, "
                       "9 \"'Name: '$Kunde.Name\", 12, 27, 9 \"'Ende'\", 12, 27, L1:, 2");
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionData), 1);
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionReport), 0);
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionProlog), 0);
  // The code string counts from 0, unlike the entry points: index 0 holds the sub-report opcode,
  // the record follows, and the first text opcode comes directly after it.
  EXPECT_EQ(uint8_t(FCompiler->Code()[KdbSubRecordSize + 1]), KdbMopText);
}

TEST_F(StatementTest, TheGroupVariableIsEvaluatedOnEachRecord) {
  MakeKunde();
  ASSERT_EQ(Compile({".group Kunde.Ort", "$(Kunde.Name)"}, true), 0) << Error();
  TKdbVariables& vars = Variables();
  // The compiler creates this variable itself for the .group line, and the report block stores its
  // number.
  const int32_t number = vars.FindVariable("G_Neu");
  ASSERT_GT(number, 0);
  EXPECT_EQ(ReadReportSetting(FCompiler->PrintOut().ReportBlock(), TKdbReportField::GroupVariable), number);
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  FSolver->RunFlag = true;
  std::vector<std::string> values;
  for (int32_t record : {1, 2}) {
    // The accessor is moved by hand and nothing is compiled or assigned in between, so a change in
    // the value can come only from evaluating the group expression again on the current record.
    ASSERT_EQ(accessor.GotoRecord(record), 0);
    TKdbVariant value;
    uint16_t level = 0;
    ASSERT_EQ(vars.ReadVariable(number, KdbModeExecute, level, value), 0);
    values.push_back(FormatValue(value));
  }
  FSolver->RunFlag = false;
  EXPECT_EQ(values, (std::vector<std::string>{"S Bonn", "S K\xC3\xB6ln"}));
}

// --- Include ----------------------------------------------------------------------------------

TEST_F(StatementTest, IncludedFilesCompileInPlace) {
  // A chain of ten files, each including the next.
  for (int32_t i = 1; i <= 10; ++i)
    WriteFile("kette" + std::to_string(i) + ".mod",
              {"a := " + std::to_string(i), i < 10 ? "include kette" + std::to_string(i + 1) : ".. end"});
  ASSERT_EQ(Compile({"include kette1", "a := 0"}), 0) << Error();
  // The final a:=0 shows that compiling goes on in the outer source once the whole chain has been
  // read.
  EXPECT_EQ(Listing(), "6 \"a:=1\", 6 \"a:=2\", 6 \"a:=3\", 6 \"a:=4\", 6 \"a:=5\", 6 \"a:=6\", 6 \"a:=7\", "
                       "6 \"a:=8\", 6 \"a:=9\", 6 \"a:=10\", 6 \"a:=0\", 2");

  // Found in a search path, with its extension given.
  const std::string folder = FDir / "lib";
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  {
    std::ofstream out(folder + "/teil.inc", std::ios::binary);
    out << "a := 5\r\n";
  }
  FCompiler->SearchPaths() = {folder};
  ASSERT_EQ(Compile({"include teil.inc"}), 0) << Error();
  EXPECT_EQ(Listing(), "6 \"a:=5\", 2");
  FCompiler->SearchPaths().clear();

  EXPECT_EQ(Compile({"a := 1", "include fehlt"}), KdbErrorFileNotFound);
  // When the file is not found, the error names the full path with the added extension, and the
  // column points at the file name behind "include ".
  EXPECT_EQ(Error(), "37 '" + (FDir / "fehlt.mod") + "' 2:9");
}

TEST_F(StatementTest, AnErrorInsideAnIncludeNamesTheIncludedFile) {
  WriteFile("innen.mod", {"a := 1", "end"});
  EXPECT_EQ(Compile({"a := 0", "include innen"}), KdbErrorCommandNotAllowed);
  std::string file;
  int32_t line = 0, column = 0;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorCommandNotAllowed);
  EXPECT_EQ(file, FDir / "innen.mod");
  EXPECT_EQ(line, 2);

  // A file that includes itself stops at the depth limit, at its include
  // line, instead of exhausting the stack.
  WriteFile("selbst.mod", {"a := 1", "include selbst"});
  // The chain of ten files in the previous test has to compile, so the depth limit must stay above
  // ten levels.
  EXPECT_EQ(Compile({"include selbst"}), KdbErrorNoMemory);
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorNoMemory);
  EXPECT_EQ(file, FDir / "selbst.mod");
  EXPECT_EQ(line, 2);

  // Sections do not belong in included lines.
  WriteFile("teil.job", {".prolog"});
  EXPECT_EQ(Compile({".include teil.job"}, true), KdbErrorReportSections);
}

TEST_F(StatementTest, TheLoopOfAJobMovesItsProceduresEntries) {
  MakeKunde();
  // The table is first read in the last line, when the procedure already has its code. The loop
  // record still has to stand in front of everything, so the procedure's entry and the jump around
  // its body move back by the size of the record and its opcode.
  ASSERT_EQ(Compile({".report", ".procedure Doppelt(x: Integer): Integer", ".return x * 2", ".endproc",
                     "$(Doppelt(Kunde.Nr))"},
                    true),
            0)
      << Error();
  TKdbVariables& vars = Variables();
  const TKdbEasyProc* proc = vars.GetProcedure(vars.FindProcedure("Doppelt"));
  ASSERT_NE(proc, nullptr);
  // Positions count from 1; then come the one-byte sub-report opcode, its record, and the five
  // bytes of the jump that keeps normal flow out of the procedure body.
  EXPECT_EQ(proc->CodePos(), 1 + 1 + KdbSubRecordSize + 5);
  EXPECT_EQ(ModuleListing(FCompiler->Code(), &Coder(), {{proc->CodePos(), "P"}}),
            "8 {body=1 cond=- end->L2 table=1 top=1 sorted=0 runtime=1 sel=1 key=0}, 0 ->L1, P:, "
            "6 \"<unknown Variable> * 2\", 33, 2 \"\", L1:, 9 \"Doppelt($Kunde.Nr)\", 12, 27, L2:, 2");
}

TEST_F(StatementTest, ALineGrownPastItsLimitByTagsIsRefused) {
  std::string line;
  // Each round adds 3 + 43 + 4 = 50 characters, so the line has 250. That length is still
  // accepted, as the compile without .HT shows; with .HT 1 the same line grows too long when its
  // tags are translated.
  for (int32_t i = 0; i < 5; ++i) line += "<b>" + std::string(43, 'x') + "</b>";
  ASSERT_EQ(line.size(), 250u);
  EXPECT_EQ(Compile({".HT 1", line}, true), KdbErrorTextTooLong);
  // Compares only the code, the empty argument and the line, leaving the column open.
  EXPECT_EQ(Error().substr(0, 7), "75 '' 2");
  ASSERT_EQ(Compile({line}, true), 0) << Error();
  EXPECT_EQ(Listing(), "9 \"'" + line + "'\", 12, 27, 2");
}

TEST_F(StatementTest, AFailedCompileInsideAProcedureGivesItsFrameBack) {
  TKdbVariables& vars = Variables();
  // The two sources leave the procedure in different ways: this one at a refused command, the next
  // by running out of lines before endproc. Either way no frame (-1) and no current procedure (0)
  // may remain, or later code would be compiled as part of P.
  EXPECT_EQ(Compile({"procedure P(x: Integer)", "end"}), KdbErrorCommandNotAllowed);
  EXPECT_EQ(vars.CompileFrameBase(), -1);
  EXPECT_EQ(Coder().CurrentProcedure(), 0);
  EXPECT_EQ(Compile({"procedure P(x: Integer)", "a := x"}), KdbErrorEndprocExpected);
  EXPECT_EQ(vars.CompileFrameBase(), -1);
  EXPECT_EQ(Coder().CurrentProcedure(), 0);
}

// Random sources from pieces of statements: every one compiles or fails
// with a recorded error, and what compiles disassembles whole.
TEST_F(StatementTest, RandomSourcesCompileOrFailWithAPlace) {
  MakeKunde();
  const std::vector<std::string> pieces = {
      "if a > 1", "elsif a > 0", "else", "end", "while a < 3", "repeat", "until a > 2", "for i := 1 to k", "next",
      "try", "except", "finally", "a := a + 1", "a := 1; n := 2", "?a > 1/x", "sub Kunde.Nr > 1", "endsub",
      "endsub Name", "exit", ".prolog", ".data", ".epilog", ".group Kunde.Ort", ".footer", "Text $(a) $$", "$",
      "$(a", "procedure P(x: Integer)", "endproc", "return", ".MT 2", ".AB 1", ".AB 0", "", "..", "end x",
      "do a := 2", "aggregates a", "setfont n1", "font q = Arial, 9, i", "include nirgends", "?", "!a = 1",
      "filter 1/2", "selection Kunde.Nr > 1", "sortby Name", "primärdatei Kunde", "a :=", "((", "'offen",
  };
  // A fixed seed makes each failing round repeatable, and the messages print both numbers. mt19937
  // gives the same sequence everywhere, and plain remainders avoid the library distributions,
  // whose results differ between implementations. Changing the list of pieces or the order of the
  // draws changes the sources that follow.
  const uint32_t seed = 20261213;
  std::mt19937 random(seed);
  for (int32_t round = 0; round < 300; ++round) {
    const bool job = random() % 2 == 0;
    std::vector<std::string> source;
    // Gives 0 to 7 lines, so an empty source is tested too.
    const size_t count = random() % 8;
    for (size_t i = 0; i < count; ++i) {
      std::string line = pieces[random() % pieces.size()];
      // In a job a line without a dot is plain text. Adding one to about half of these lines lets
      // the module statements among the pieces also run as job commands. Empty lines are excluded
      // before their first character is read.
      if (job && !line.empty() && line[0] != '.' && line[0] != '?' && line[0] != '!' && random() % 2 == 0)
        line = "." + line;
      source.push_back(line);
    }
    const int32_t result = Compile(source, job, random() % 2 == 0);
    std::string file;
    int32_t line = 0, column = 0;
    const int16_t first = FCompiler->GetCompileError(file, line, column);
    if (result == 0) {
      EXPECT_EQ(first, 0) << "seed " << seed << " round " << round;
      const std::string listing = Listing();
      EXPECT_EQ(listing.find("<cut>"), std::string::npos) << "seed " << seed << " round " << round << ": " << listing;
      EXPECT_EQ(listing.find("??"), std::string::npos) << "seed " << seed << " round " << round << ": " << listing;
    } else {
      // The code returned by the compile and the first recorded error have to agree, so a failure
      // that records nothing is caught here.
      EXPECT_EQ(first, result) << "seed " << seed << " round " << round;
    }
  }
}
