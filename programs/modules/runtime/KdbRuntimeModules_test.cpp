#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/KdbLanguageModules.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/values/KdbVars.h"

class ModuleCompileTest : public CompilerTest {
protected:
  void Write(const std::string& Name, const std::vector<std::string>& Lines) {
    std::ofstream out(FDir / Name, std::ios::binary);
    for (const std::string& line : Lines) out << line << "\r\n";
  }
  int32_t CompileMain(const std::vector<std::string>& Source, bool Job = false) {
    return FCompiler->CompileDirect(Lines(Source), FDir / (Job ? "main.job" : "main.mod"), Job, {}, {});
  }
  static size_t Count(const std::string& Text, const std::string& Part) {
    size_t n = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
    return n;
  }
  int16_t State(const std::string& Name) {
    TKdbVariables& vars = *FCompiler->Variables();
    const int16_t module = vars.FindModule(Name);
    return module == 0 ? -1 : vars.GetModule(module)->State;
  }
};

// A cycle of uses ends with 166; the first error names the module that
// was being compiled again, without a line.
TEST_F(ModuleCompileTest, ModulesThatUseEachOtherGive166NamingTheFirst) {
  Write("A.mod", {"uses B", "dim a: Integer"});
  Write("B.mod", {"uses A", "dim b: Integer"});
  EXPECT_EQ(CompileMain({"uses A"}), KdbErrorModuleUsesItself);
  std::string file;
  int32_t line = -1, column = -1;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorModuleUsesItself);
  EXPECT_EQ(std::filesystem::path(file).filename().string(), "A.mod");
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);
}

// A module used twice is compiled once; its names are visible to the
// module that uses it, and its code comes before the user's.
TEST_F(ModuleCompileTest, AModuleUsedTwiceIsCompiledOnceAndItsNamesAreVisible) {
  Write("Lib.mod", {"dim Zahl: Integer", "Zahl := 5"});
  ASSERT_EQ(CompileMain({"uses Lib", "uses Lib;", "dim n: Integer", "n := Zahl"}), 0)
      << FSession->Services().GetErrorMessage();
  const std::string listing = Listing();
  EXPECT_EQ(Count(listing, "\"Zahl:=5\""), 1u) << listing;
  EXPECT_LT(listing.find("\"Zahl:=5\""), listing.find("\"n:=Zahl\"")) << listing;
  EXPECT_EQ(Count(listing, ", 2"), 1u) << listing;  // one final end
  EXPECT_EQ(State("Lib.mod"), KdbModuleCompiled);
}

// A module found in no folder is the reader's error naming the module;
// one found in a search path is compiled from there.
TEST_F(ModuleCompileTest, AModuleIsLookedForInTheSearchPaths) {
  EXPECT_NE(CompileMain({"uses Fehlt"}), 0);
  EXPECT_NE(FSession->Services().GetErrorMessage().find("Fehlt"), std::string::npos)
      << FSession->Services().GetErrorMessage();

  std::filesystem::create_directory(FDir / "lib");
  {
    std::ofstream out(FDir / "lib/Weit.mod", std::ios::binary);
    out << "dim w: Integer\r\n";
  }
  EXPECT_EQ(FCompiler->CompileDirect(Lines({"uses Weit", "w := 1"}), FDir / "main.mod", false,
                                     {FDir / "lib"}, {}),
            0)
      << FSession->Services().GetErrorMessage();
}

// The statement's own errors, found before anything is compiled.
TEST_F(ModuleCompileTest, BadUsesLinesAreRefused) {
  Write("Lib.mod", {"dim Zahl: Integer"});
  const struct {
    std::vector<std::string> Source;
    bool Job;
    int32_t Error;
  } cases[] = {
      {{"uses"}, false, KdbErrorSyntax},
      {{"uses Lib 3"}, false, KdbErrorExpected},
      {{"uses Lib = x"}, false, KdbErrorExpected},
      {{".report", ".data", ".uses Lib"}, true, KdbErrorCommandInSection},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompileMain(c.Source, c.Job), c.Error) << c.Source.back();
    EXPECT_EQ(State("Lib.mod"), -1) << c.Source.back();
  }
}

// Module lists: quoted items, a failure resets the program, a program
// file that cannot be written.
TEST_F(ModuleCompileTest, ModuleListsCompileIntoOneProgram) {
  Write("Eins.mod", {"dim e: Integer", "e := 1"});
  Write("Zwei, mit Komma.mod", {"uses Eins", "dim z: Integer", "z := e"});
  Write("Kaputt.mod", {"dim k: Integer", "k := "});
  const std::string eins = FDir / "Eins.mod";
  const std::string zwei = FDir / "Zwei, mit Komma.mod";
  const std::string program = FDir / "alles.prg";
  ASSERT_EQ(FCompiler->CompileModules({eins, "\"" + zwei + "\""}, {}, false, program, {}, {}), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_TRUE(std::filesystem::exists(program));
  EXPECT_EQ(State("Eins.mod"), KdbModuleCompiled);
  EXPECT_EQ(State("Zwei, mit Komma.mod"), KdbModuleCompiled);
  EXPECT_EQ(Count(Listing(), "\"e:=1\""), 1u);

  EXPECT_EQ(FCompiler->CompileModules({eins, FDir / "Kaputt.mod"}, {}, false, program, {}, {}), -61);
  EXPECT_EQ(FCompiler->Variables()->GetModuleCount(), 0);
  EXPECT_EQ(FCompiler->CodePos(), 1);

  EXPECT_EQ(FCompiler->CompileModules({eins}, {}, false, FDir / "kein/ordner/x.prg", {}, {}), -54);
}

// One compiler per session, made on first use, until the language modules
// are reset.
TEST_F(ModuleCompileTest, EachSessionHasOneCompilerUntilTheReset) {
  const int16_t no = FSession->GetSessionNo();
  TKdbCompiler* first = KdbSessionCompiler(no);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SessionNo(), no);
  EXPECT_EQ(KdbSessionCompiler(no), first);
  TKdbCompiler* other = KdbSessionCompiler(no + 3);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->SessionNo(), no + 3);
  EXPECT_EQ(KdbSessionCompiler(0), nullptr);
  ResetKdbLanguageModules();
  RegisterKdbLanguageModules();
  TKdbCompiler* again = KdbSessionCompiler(no);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->SessionNo(), no);
  ResetKdbCompilers();
}
