#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

std::string ReadFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class CompileEntryTest : public CompilerTest {
protected:
  int32_t CompileModule(const std::vector<std::string>& Source) {
    return FCompiler->CompileDirect(Lines(Source), "test.mod", false, {}, {});
  }
  int32_t CompileJob(const std::vector<std::string>& Source) {
    return FCompiler->CompileDirect(Lines(Source), "test.job", true, {}, {});
  }
};

// A job of one text line made a program: the text printed, the line ended,
// the run ended; the statements before the first section are none, the
// prolog is the whole code.
TEST_F(CompileEntryTest, AOneLineJobIsExactlyItsPrintCode) {
  ASSERT_EQ(CompileJob({"Hallo"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(ModuleCodeHex(FCompiler->Code()),
            "09 0D 00 41 05 00 48 00 61 00 6C 00 6C 00 6F 00 0C 1B 02");
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionProlog), 1);
  EXPECT_EQ(FCompiler->EntryPoint(KdbSectionReport), 0);
}

// With debug information every line that holds a statement starts with a
// line marker naming the module and the line.
TEST_F(CompileEntryTest, DebugInformationMarksEveryStatementLine) {
  FCompiler->SetDebugInfo(1);
  ASSERT_EQ(CompileModule({"dim a: Integer", "", ".. nur ein Kommentar", "a := 1"}), 0)
      << FSession->Services().GetErrorMessage();
  const int16_t module = FCompiler->Variables()->FindModule("test.mod");
  const std::string m = std::to_string(module);
  EXPECT_EQ(Listing(), "34 " + m + " 1, 34 " + m + " 4, 6 \"a:=1\", 2");
}

TEST_F(CompileEntryTest, EndprocDirectlyFollowedByASemicolonIsRecognised) {
  EXPECT_EQ(CompileModule({"procedure P", "endproc;"}), 0) << FSession->Services().GetErrorMessage();
}

// Lines of at most 255 characters: one wrapped at a blank is refused, one
// cut without a blank is compiled as a line of its own.
TEST_F(CompileEntryTest, AWrappedLineIsRefusedAndACutLineStandsAlone) {
  TLineList wrapped;
  {
    TLineListBuilder builder(wrapped);
    builder.Add("dim a: Integer", LineHardBreak);
    builder.Add("a := 1 " + std::string(248, ' '), LineSoftBreak);
    builder.Add("+ 1", LineHardBreak);
  }
  EXPECT_EQ(FCompiler->CompileDirect(wrapped, "test.mod", false, {}, {}), KdbErrorTextTooLong);
  std::string file;
  int32_t line = 0, column = 0;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorTextTooLong);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 256);

  TLineList cut;
  {
    TLineListBuilder builder(cut);
    builder.Add(std::string(255, 'x'), LineCut);
    builder.Add("yy", LineHardBreak);
  }
  ASSERT_EQ(FCompiler->CompileDirect(cut, "test.job", true, {}, {}), 0) << FSession->Services().GetErrorMessage();
  const std::string listing = Listing();
  // The cut part prints as a line of its own, without a line break.
  const std::string tail = ", 12, 9 \"' '\", 12, 9 \"'yy'\", 12, 27, 2";
  EXPECT_EQ(listing.rfind("9 \"'xxx", 0), 0u) << listing;
  ASSERT_GE(listing.size(), tail.size());
  EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
}

// The first error's offset counts every line before it with its line break.
TEST_F(CompileEntryTest, AnErrorRecordsItsOffsetInTheSource) {
  EXPECT_EQ(CompileModule({"if 12 > 01", ".." + std::string(18, 'k'), "end x"}), KdbErrorNotAllowedHere);
  EXPECT_EQ(FCompiler->FirstError().Line, 3);
  EXPECT_EQ(FCompiler->FirstError().Column, 5);
  EXPECT_EQ(FCompiler->FirstError().Offset, 39);
  EXPECT_EQ(FCompiler->FirstError().ModuleFile, "test.mod");
  EXPECT_EQ(FSession->Services().ErrorSource(), "end x");
}

// CompileFile writes the program beside the source, in lower case: a job
// as name.dbj, a module as name.prg.
TEST_F(CompileEntryTest, CompileFileWritesTheProgramBesideTheSource) {
  struct Case {
    std::string Source;
    std::string Text;
    std::string Program;
  };
  const Case cases[] = {
      {"Liste.JOB", "Hallo\r\n", "Liste.dbj"},
      {"Bericht.txt", "Hallo\r\n", "Bericht.dbj"},
      {"Modul.mod", "dim a: Integer\r\na := 1\r\n", "Modul.prg"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SaveLineText(FDir / c.Source, c.Text), 0);
    ASSERT_EQ(FCompiler->CompileFile(FDir / c.Source, 0), 0) << c.Source << FSession->Services().GetErrorMessage();
    const std::string bytes = ReadFileBytes(FDir / c.Program);
    ASSERT_GE(bytes.size(), 2u) << c.Program;
    EXPECT_EQ(ModuleCodeHex(bytes.substr(0, 2)), "21 00");
    // The file ends with the code size and the code.
    const std::string code(FCompiler->Code());
    ASSERT_GE(bytes.size(), code.size() + 4);
    EXPECT_EQ(bytes.substr(bytes.size() - code.size()), code) << c.Program;
  }
  EXPECT_EQ(FCompiler->CompileFile(FDir / "fehlt.mod", 0), KdbErrorFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(FDir / "fehlt.prg"));
}

// --- Hooks --------------------------------------------------------------------------

class CompilerHooksTest : public CompileEntryTest {
protected:
  // Compiles Text with the session's coder: 0 or the negated error.
  int32_t CoderCompile(const std::string& Text) {
    TKdbByteSet tables{};
    TKdbCode code;
    int32_t pos = 1;
    return Coder().Compile(0, 0, pos, Utf8ToWide(Text), tables, code, FSession->GetOpenRelationSet());
  }
};

TEST_F(CompilerHooksTest, AtNamesAreThePrintOutsStyles) {
  FCompiler->InstallCallbacks();
  EXPECT_EQ(CoderCompile("@h1"), -KdbErrorUnknownName);
  FCompiler->PrintOut().ResetFonts();
  EXPECT_EQ(CoderCompile("@h1"), 0);
  EXPECT_EQ(CoderCompile("@zz"), -KdbErrorUnknownName);
}

// ExecMacro's module is the only one visible for its argument; an "@" name
// never moves the search list.
TEST_F(CompilerHooksTest, ExecMacroNamesAModuleAndGivesTheSearchListBack) {
  FCompiler->InstallCallbacks();
  TKdbVariables& vars = *FCompiler->Variables();
  int32_t error = 0;
  const int16_t first = vars.AddModule("a.mod", "a.mod", {}, {}, 0, error);
  vars.AddModule("b.mod", "b.mod", {}, {}, 0, error);
  vars.AddUsedModule(first);
  EXPECT_EQ(CoderCompile("ExecMacro(b.mod, 1)"), 0);
  EXPECT_EQ(vars.UsedModules(), TKdbModuleList{first});
  EXPECT_EQ(CoderCompile("ExecMacro(c.mod, 1)"), -KdbErrorModuleNotFound);
  EXPECT_EQ(CoderCompile("@b.mod"), -KdbErrorUnknownName);
  EXPECT_EQ(vars.UsedModules(), TKdbModuleList{first});
}

TEST_F(CompilerHooksTest, FontsAndDotSettingsReachTheCompiler) {
  FCompiler->InstallCallbacks();
  TKdbCoreSolver& solver = *FSolver;
  ASSERT_TRUE(solver.HostHooks.InitFont);
  EXPECT_EQ(solver.HostHooks.InitFont(u"xx=Arial,10,b"), 0);
  ASSERT_NE(FCompiler->PrintOut().FindStyle(u"xx"), nullptr);
  EXPECT_EQ(FCompiler->PrintOut().FindStyle(u"xx")->FontSize, 10);
  ASSERT_TRUE(solver.HostHooks.SetParam && solver.HostHooks.GetParam);
  EXPECT_EQ(solver.HostHooks.SetParam(u".MT 3", 1), 0);
  EXPECT_EQ(solver.HostHooks.GetParam(u"MT"), 3);
}

// The coder and solver are made anew when a database opens; a compile
// installs the hooks in the new ones.
TEST_F(CompilerHooksTest, ACompileAfterReopeningInstallsTheHooksAgain) {
  ASSERT_EQ(CompileJob({"Hallo"}), 0);
  ASSERT_TRUE(Coder().HostNameCheck);
  FSession->CloseDatabase();
  ASSERT_EQ(FSession->OpenDatabase(), 0) << FSession->Services().GetErrorMessage();
  ASSERT_FALSE(Coder().HostNameCheck);
  ASSERT_EQ(CompileJob({"Hallo"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_TRUE(Coder().HostNameCheck);
  EXPECT_TRUE(Coder().ModuleNameCheck);
  // The print-out's position routines reach the new solver too.
  auto* solver = dynamic_cast<TKdbCoreSolver*>(FSession->Services().Solver());
  ASSERT_NE(solver, nullptr);
  EXPECT_TRUE(solver->HostHooks.WhereX);
  EXPECT_TRUE(solver->HostHooks.GotoXY);
}

// External procedures are stored with their native types and library name;
// the library's handle is written as 0.
TEST_F(CompileEntryTest, AProgramFileKeepsTheExternalProcedures) {
  ASSERT_EQ(FCompiler->CompileFile(FDir / "Extern.mod", 0), KdbErrorFileNotFound);
  ASSERT_EQ(SaveLineText(FDir / "Extern.mod", "dllproc F(x: Integer): Integer LIBRARY 'lib.so';\r\n"), 0);
  ASSERT_EQ(FCompiler->CompileFile(FDir / "Extern.mod", 0), 0) << FSession->Services().GetErrorMessage();
  const std::string bytes = ReadFileBytes(FDir / "Extern.prg");
  const std::string code(FCompiler->Code());
  const std::string externals = std::string("\x01\x00\x00\x00" "\x01\x00" "F" "\x01\x00", 9) +       // names
                                std::string("\x01\x00\x00\x00" "\x01\x00" "F" "\x02\x00", 9) +       // procedure
                                std::string("\x00\x01\x00" "\x00\x01\x00" "\x01\x00", 8) +           // signature
                                std::string("\x03\x03" "\x00\x00\x00\x00", 6) +                      // I4, I4, library 0
                                std::string("\x01\x00\x00\x00" "\x06\x00" "lib.so" "\x00\x00\x00\x00", 16);
  const std::string tail = externals + std::string(1, char(code.size())) + std::string(3, '\0') + code;
  ASSERT_LT(code.size(), 128u);
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(ModuleCodeHex(bytes.substr(bytes.size() - tail.size())), ModuleCodeHex(tail));
}
