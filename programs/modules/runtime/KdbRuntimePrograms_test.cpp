#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "programs/modules/compiler/KdbModuleCodeWalk.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/ModuleCorpus.h"
#include "language/routines/KdbEasyFile.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"

class ProgramLoadTest : public CompilerTest {
protected:
  static std::string ReadBytes(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteBytes(const std::string& Name, const std::string& Bytes) {
    std::ofstream out(Name, std::ios::binary);
    out << Bytes;
  }
  // Compiles Source as module Name and writes its program file; the code.
  std::string Program(const std::string& Name, const std::vector<std::string>& Source) {
    const std::string file = FDir / (Name + ".prg");
    EXPECT_EQ(FCompiler->CompileDirect(Lines(Source), FDir / (Name + ".mod"), false, {}, file), 0)
        << FSession->Services().GetErrorMessage();
    return std::string(FCompiler->Code());
  }
  std::string Code() const { return std::string(FCompiler->Code()); }
};

// Loads nest: each hides the program before it until its unload.
TEST_F(ProgramLoadTest, LoadsNestAndUnloadsBringThePreviousProgramBack) {
  const std::string first = Program("eins", {"procedure P", "endproc", "dim a: Integer", "a := 1"});
  const std::string second = Program("zwei", {"dim b: Integer", "b := 2", "b := b + 1"});
  ASSERT_NE(first, second);
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "eins.prg"), 0);
  EXPECT_EQ(Code(), first);
  EXPECT_GT(FCompiler->Variables()->FindModule("eins.mod"), 0);
  EXPECT_EQ(FCompiler->Variables()->GetProcedureCount(), 1);
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "zwei.prg"), 0);
  EXPECT_EQ(Code(), second);
  EXPECT_EQ(FCompiler->Variables()->FindModule("eins.mod"), 0);
  FCompiler->UnloadProgram();
  EXPECT_EQ(Code(), first);
  EXPECT_GT(FCompiler->Variables()->FindModule("eins.mod"), 0);
  EXPECT_EQ(FCompiler->Variables()->GetProcedureCount(), 1);
  FCompiler->UnloadProgram();
  EXPECT_EQ(Code(), second);  // the compiled one, as before the first load
  FCompiler->UnloadProgram();  // nothing loaded: nothing happens
  EXPECT_EQ(Code(), second);
}

// The marks of bodies that are one number expression are made again for
// a loaded program (its file holds none) and for the one an unload brings
// back.
TEST_F(ProgramLoadTest, LoadedProceduresOfOneNumberExpressionAreMarked) {
  Program("eins", {"procedure F(x: Integer): Integer", "return x * 2 + 1", "endproc", "procedure G(x: Integer): Integer",
                   "x := x + 1", "return x", "endproc"});
  Program("zwei", {"procedure H(y: Real): Real", "return y * 0.5", "endproc"});
  TKdbVariables& vars = *FCompiler->Variables();
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "eins.prg"), 0);
  ASSERT_EQ(vars.GetProcedureCount(), 2);
  const std::string body = vars.GetProcedure(1)->NumberBody();
  EXPECT_FALSE(body.empty());
  EXPECT_TRUE(vars.GetProcedure(2)->NumberBody().empty());
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "zwei.prg"), 0);
  ASSERT_EQ(vars.GetProcedureCount(), 1);
  EXPECT_FALSE(vars.GetProcedure(1)->NumberBody().empty());
  EXPECT_NE(vars.GetProcedure(1)->NumberBody(), body);
  FCompiler->UnloadProgram();
  ASSERT_EQ(vars.GetProcedureCount(), 2);
  EXPECT_EQ(vars.GetProcedure(1)->NumberBody(), body);
  EXPECT_TRUE(vars.GetProcedure(2)->NumberBody().empty());
  FCompiler->UnloadProgram();
}

// A file that does not load changes nothing: wrong format, cut short,
// entries outside its code, missing.
TEST_F(ProgramLoadTest, AProgramThatDoesNotLoadChangesNothing) {
  Program("gut", {"dim g: Integer", "g := 7"});
  const std::string bytes = Program("proc", {"dim a: Integer", "a := 1", "procedure P", "a := 2", "endproc"});
  const int32_t codeSize = int32_t(FCompiler->Code().size());
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "gut.prg"), 0);
  const std::string loaded = Code();

  std::string fileBytes = ReadBytes(FDir / "proc.prg");
  ASSERT_GT(fileBytes.size(), size_t(codeSize + 4));
  std::string format = fileBytes;
  format[0] = 32;
  std::string cut = fileBytes.substr(0, fileBytes.size() - 3);
  // Code of one byte: the procedure's entry lies behind it.
  std::string shortCode = fileBytes.substr(0, fileBytes.size() - size_t(codeSize) - 4) +
                          std::string("\x01\x00\x00\x00\x02", 5);
  const struct {
    const char* Name;
    std::string Bytes;
    int32_t Result;
  } cases[] = {
      {"format", format, -KdbErrorProgramVersion},
      {"cut", cut, -KdbErrorReadFile},
      {"entry", shortCode, -KdbErrorReadFile},
      {"header", fileBytes.substr(0, 1), -KdbErrorReadFile},
  };
  for (const auto& c : cases) {
    const std::string name = FDir / (std::string(c.Name) + ".prg");
    WriteBytes(name, c.Bytes);
    EXPECT_EQ(FCompiler->LoadProgram(name), c.Result) << c.Name;
    EXPECT_EQ(Code(), loaded) << c.Name;
    EXPECT_GT(FCompiler->Variables()->FindModule("gut.mod"), 0) << c.Name;
  }
  EXPECT_EQ(FCompiler->LoadProgram(FDir / "fehlt.prg"), -KdbErrorReadFile);
  EXPECT_EQ(FCompiler->LoadProgram(""), -KdbErrorReadFile);
  EXPECT_EQ(Code(), loaded);
  FCompiler->UnloadProgram();
  EXPECT_EQ(Code(), bytes);
}

// A damaged file whose condition compares a variable without a value: the
// record of a plain variable says it is a reference, which nothing binds,
// so it reads as an empty value.  The run ends with the type error, and
// the host goes on with the next program.
TEST_F(ProgramLoadTest, AConditionOverAValueThatIsNotThereIsATypeError) {
  Program("gut", {"dim g: Integer", "g := 7", "if g = 7", "g := 8", "end"});
  Program("leer", {"dim Zz: Integer", "dim n: Integer", "if Zz = 1", "n := 2", "end"});
  std::string bytes = ReadBytes(FDir / "leer.prg");
  // The variable's record: kind 1 (scalar), flags, the name, type Integer.
  const std::string record("\x01\x00\x00\x02\x00\x00\x00Zz\x01\x00", 11);
  const size_t at = bytes.find(record);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = 1;  // a reference
  WriteBytes(FDir / "kaputt.prg", bytes);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(FCompiler->LoadProgram(FDir / "kaputt.prg"), 0);
    TKdbVariant result;
    FSolver->RunFlag = true;
    EXPECT_NE(FCompiler->RunByteCode(0, 1, result, TKdbByteSet{}), 0);
    EXPECT_EQ(FCompiler->ErrorCode(), KdbErrorTypeMismatch) << FCompiler->ErrorText();
    FCompiler->ClearError();
    FCompiler->UnloadProgram();
    ASSERT_EQ(FCompiler->LoadProgram(FDir / "gut.prg"), 0);
    EXPECT_EQ(FCompiler->RunByteCode(0, 1, result, TKdbByteSet{}), 0) << FCompiler->ErrorText();
    FCompiler->UnloadProgram();
  }
}

// The text files of the runtime stay open until the last loaded program
// is unloaded.
TEST_F(ProgramLoadTest, UnloadingTheLastProgramClosesTheTextFiles) {
  Program("eins", {"dim a: Integer", "a := 1"});
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "eins.prg"), 0);
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "eins.prg"), 0);
  const int32_t free = CountFreeTextHandles();
  ASSERT_GT(OpenTextFile(FDir / "aus.txt", EasyFileAnsi, EasyFileCreate), 0);
  EXPECT_EQ(CountFreeTextHandles(), free - 1);
  FCompiler->UnloadProgram();
  EXPECT_EQ(CountFreeTextHandles(), free - 1);
  FCompiler->UnloadProgram();
  EXPECT_EQ(CountFreeTextHandles(), free);
}

// A declared library procedure is called from a module's statement, also
// after a round trip through the program file.
TEST_F(ProgramLoadTest, ALibraryProcedureIsCalledAfterALoad) {
  Program("extern", {"dllproc AddI4(a: Integer; b: Integer): Integer LIBRARY \"" KDB_EXTERNAL_TEST_LIBRARY "\";",
                     "dim x: Integer", "x := AddI4(2, 40)"});
  FCompiler->ResetProgram();
  ASSERT_EQ(FCompiler->LoadProgram(FDir / "extern.prg"), 0);
  TKdbVariant result;
  FSolver->RunFlag = true;
  ASSERT_EQ(FCompiler->RunByteCode(0, 1, result, TKdbByteSet{}), 0) << FCompiler->ErrorText();
  std::string name;
  uint16_t type = 0;
  int32_t x = 0;
  for (int32_t n = 1; n <= Variables().GetVariableCount(); ++n)
    if (Variables().GetVariableInfo(n, name, type) && name == "x") x = n;
  ASSERT_NE(x, 0);
  TKdbVariant value;
  Variables().GetVariable(x)->GetValue(value);
  EXPECT_EQ(FormatValue(value), "I 42");
  FCompiler->UnloadProgram();
}

// Every program of the corpus, compiled with and without line markers,
// loads from its file and runs; a job prints the same either way.
class ProgramCorpusTest : public ModuleCorpusTest {
protected:
  // Loads ProgramFile and runs Module of it into a text file: the run's
  // result; Text the file.
  int32_t LoadAndRun(const std::string& ProgramFile, const std::string& Module, std::string& Text) {
    const int32_t loaded = FCompiler->LoadProgram(ProgramFile);
    if (loaded != 0) return loaded;
    const std::string output = FDir / "ausgabe.txt";
    auto context = HostContext(1);
    const int32_t result = FCompiler->RunJob(Module, output, false, context.get(), 0);
    Text = ReadFile(output);
    FCompiler->UnloadProgram();
    return result;
  }
};

TEST_F(ProgramCorpusTest, EveryProgramLoadsAndRunsWithAndWithoutLineMarkers) {
  for (const TCorpusProgram& program : ModuleCorpus()) {
    std::string printed[2];
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(std::string(program.Name) + (debug ? " with line markers" : ""));
      const std::string file = FDir / (debug ? "debug.prg" : "plain.prg");
      ASSERT_EQ(CompileCorpusProgram(*FCompiler, program, FDir.Path(), debug, file), 0) << FCompiler->ErrorText();
      FCompiler->ResetProgram();
      EXPECT_EQ(LoadAndRun(file, program.Modules.back().FileName, printed[debug]), 0)
          << FCompiler->ErrorCode() << " '" << FCompiler->ErrorText() << "'";
    }
    EXPECT_EQ(printed[0], printed[1]) << program.Name;
  }
}

// A module list whose last module ends with a procedure or a block ends
// its code with a jump to just behind it: the run ends there, after the
// code was compiled and after a load.
TEST_F(ProgramCorpusTest, AJumpToTheEndOfTheCodeEndsTheRun) {
  for (const char* name : {"a procedure library compiled last", "a block at the end of the last module"}) {
    SCOPED_TRACE(name);
    const auto& corpus = ModuleCorpus();
    const auto program = std::find_if(corpus.begin(), corpus.end(),
                                      [&](const TCorpusProgram& P) { return std::string(P.Name) == name; });
    ASSERT_NE(program, corpus.end());
    const std::string file = FDir / "ende.prg";
    ASSERT_EQ(CompileCorpusProgram(*FCompiler, *program, FDir.Path(), false, file), 0) << FCompiler->ErrorText();
    TKdbVariant result;
    FSolver->RunFlag = true;
    EXPECT_EQ(FCompiler->RunByteCode(0, 1, result, TKdbByteSet{}), 0) << FCompiler->ErrorText();
    ASSERT_EQ(FCompiler->LoadProgram(file), 0);
    EXPECT_EQ(FCompiler->RunByteCode(0, 1, result, TKdbByteSet{}), 0) << FCompiler->ErrorText();
    FCompiler->UnloadProgram();
  }
}

// A sub-report record behind a procedure is checked at the load like any
// other: a damaged one gives the read error, and the program before stays.
TEST_F(ProgramCorpusTest, ADamagedRecordBehindAProcedureIsARefusedFile) {
  const TCorpusProgram program = {
      "damaged",
      {{"schaden.mod",
        {"dim n: Integer", "procedure P", "n := 1", "endproc", "sub Kunde.Nr > 1", "n := n + 1", "endsub"}}}};
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "with line markers" : "plain");
    const std::string file = FDir / "schaden.prg";
    ASSERT_EQ(CompileCorpusProgram(*FCompiler, program, FDir.Path(), debug, file), 0) << FCompiler->ErrorText();
    const std::string code(FCompiler->Code());
    int32_t record = 0;
    TKdbModuleCodeWalk walk(code);
    TKdbModuleInstruction item;
    while (walk.Next(item))
      if (item.Opcode == KdbMopSubReport) record = item.Pos + 1;
    ASSERT_GT(record, 0);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t codeStart = bytes.size() - code.size();
    ASSERT_EQ(bytes.substr(codeStart), code);
    // The end position far behind the code.
    bytes.replace(codeStart + size_t(record - 1 + KdbSubEndPos), 4, "\xFF\xFF\xFF\x7F", 4);
    const std::string damaged = FDir / "kaputt.prg";
    std::ofstream(damaged, std::ios::binary) << bytes;
    EXPECT_EQ(FCompiler->LoadProgram(file), 0);
    const std::string loaded(FCompiler->Code());
    EXPECT_EQ(FCompiler->LoadProgram(damaged), -KdbErrorReadFile);
    EXPECT_EQ(FCompiler->Code(), loaded);
    FCompiler->UnloadProgram();
  }
}
