// Fuzz target: a compiled program file as the program loader reads it, in
// the world of fuzz_evaluator (FuzzEvaluatorWorld.h).  When the bytes load,
// the code from its start, every section of every module and every
// procedure run as a dry run: the solver's run flag is off, so it only
// checks, and no routine, procedure call or statement reaches a file, a
// table or a device while every opcode of the interpreter runs.  The
// tables must be unchanged afterwards, and the program is unloaded again.
//
// A run ends after a budget of opcodes, through the session's abort hook;
// a program that turns user break off (dot command NB) and loops for good
// is a timeout, not a fault.
//
// Input: the bytes of the program file.  Seeds: the programs of the
// interpreter's tests, compiled by the module compiler.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/LineList.h"
#include "fuzz/FuzzEvaluatorWorld.h"
#include "fuzz/FuzzSupport.h"
#include "language/modules/compiler/KdbCompiler.h"
#include "language/values/KdbVars.h"

using namespace kdbfuzz;

namespace {

constexpr int64_t OpcodeBudget = 20000;
int64_t Steps = 0;

TEvaluatorWorld& World() { return EvaluatorWorld("fuzz_program_file"); }

TKdbCompiler& Compiler() {
  static TKdbCompiler* compiler = [] {
    TEvaluatorWorld& w = World();
    w.Session->SetAbortHook([] { return ++Steps > OpcodeBudget; });
    return new TKdbCompiler(int16_t(w.Session->GetSessionNo()));
  }();
  return *compiler;
}

int32_t EntryPoint(const TKdbModuleSettings& Settings, size_t Section) {
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b) value |= uint32_t(Settings[Section * 4 + b]) << (8 * b);
  return int32_t(value);
}

void DryRun(TKdbCompiler& C, int32_t Start) {
  if (Start < 1) return;
  Steps = 0;
  ResetWorld(World(), 1);
  TKdbVariant result;
  C.RunByteCode(0, Start, result, TKdbByteSet{});
  C.ClearError();
}

// The programs of the interpreter's tests: modules, a job and a class.
const std::vector<std::vector<std::string>> SeedModules = {
    {"dim n, i, k: Integer", "k := 5", "for i := 1 to k", "n := n + 1", "k := 3", "next"},
    {"dim x: Integer", "procedure D(y: Integer): Integer", "return y * 2", "endproc", "x := D(21)"},
    {"dim x: Integer", "procedure P: Integer", "do 5 + 1", "return", "endproc", "x := P()"},
    {"dim n, e: Integer", "try", "n := 7 Div 0", "except", "e := Error.Number", "end", "n := 1"},
    {"dim n: Integer", "procedure Q", "n := 1", "exit", "n := 2", "endproc", "Q", "n := n + 10"},
    {"dim n, m: Integer", ".EC 1", "n := 7 Div 0", "if 7 Div 0 > 1", "m := 2", "end"},
    {"dim n: Integer", "procedure R: Integer", "n := n + 1", "return R", "endproc", "n := R"},
    {"dim n: Integer", "while n < 4", "n := n + 1", "end", "repeat", "n := n - 1", "until n = 0"},
};
const std::vector<std::string> SeedJob = {".dim n: Integer", ".do n := 3", ".while n > 0", "Zeile $n",
                                          ".do n := n - 1", ".end", "Ende"};
const std::vector<std::string> SeedReport = {".report", ".prolog", "Kundenliste", ".data", "$Name", ".epilog", "Ende"};
const std::vector<std::string> SeedClass = {"class", "dim Stand: Integer", "dim Name: String",
                                            "procedure Erhoehe(um: Integer): Integer", "Stand := Stand + um",
                                            "return Stand", "endproc"};
const std::vector<std::string> SeedClassUser = {"dim z: Zaehler", "dim s: Integer", "z := CreateObject('Zaehler')",
                                                "z.Erhoehe(1)", "s := z.Stand", "z.Name := 'x'"};

TLineList Lines(const std::vector<std::string>& Texts) {
  TLineList list;
  TLineListBuilder builder(list);
  for (const std::string& text : Texts) builder.Add(text, LineHardBreak);
  return list;
}

const TFuzzPreparation Preparation([] { Compiler(); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TKdbCompiler& c = Compiler();
  const std::string file = FreshDir("program") + "/input.prg";
  WriteWholeFile(file, std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (c.LoadProgram(file) != 0) return 0;
  DryRun(c, c.Code().empty() ? 0 : 1);
  if (TKdbVariables* vars = c.Variables()) {
    for (int16_t m = 1; m <= vars->GetModuleCount(); ++m)
      for (size_t s = 0; s < KdbSectionCount; ++s) DryRun(c, EntryPoint(vars->GetModule(m)->Settings, s));
    for (int32_t p = 1; p <= vars->GetProcedureCount(); ++p) DryRun(c, vars->GetProcedure(p)->CodePos());
  }
  c.UnloadProgram();
  CheckTablesUnchanged(World());
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  TKdbCompiler& c = Compiler();
  const std::string folder = FreshDir("seeds");
  int32_t n = 0;
  const auto seed = [&](const std::string& Program) {
    const std::string bytes = ReadWholeFile(Program);
    if (!bytes.empty()) WriteSeed(Dir, "program" + std::to_string(++n), bytes);
  };
  for (const auto& source : SeedModules) {
    const std::string program = folder + "/m.prg";
    if (c.CompileDirect(Lines(source), folder + "/m.mod", false, {}, program) == 0) seed(program);
  }
  for (const auto* job : {&SeedJob, &SeedReport}) {
    const std::string program = folder + "/j.dbj";
    if (c.CompileDirect(Lines(*job), folder + "/j.job", true, {}, program) == 0) seed(program);
  }
  const auto write = [&](const std::string& Name, const std::vector<std::string>& Source) {
    std::ofstream out(folder + "/" + Name, std::ios::binary);
    for (const std::string& line : Source) out << line << "\r\n";
    return folder + "/" + Name;
  };
  const std::vector<std::string> modules = {write("Zaehler.mod", SeedClass), write("haupt.mod", SeedClassUser)};
  const std::string program = folder + "/klasse.prg";
  c.SetDebugInfo(1);
  if (c.CompileModules(modules, {}, true, program, {}, {}) == 0) seed(program);
  c.SetDebugInfo(0);
  c.ResetProgram();
}
