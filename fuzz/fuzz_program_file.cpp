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
// Input: the bytes of the program file.  Seeds: the programs of the module
// corpus of the compiler's tests (ModuleCorpus.h), compiled by the module
// compiler.
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "fuzz/FuzzEvaluatorWorld.h"
#include "fuzz/FuzzSupport.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/tests/support/ModuleCorpus.h"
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

KDB_FUZZ_PREPARATION([] { Compiler(); });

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
  // The programs the compiler's tests hold to the opcode table, with and
  // without line markers; those whose tables this world lacks are left out.
  for (const TCorpusProgram& program : ModuleCorpus())
    for (const bool debug : {false, true}) {
      const std::string file = folder + "/p.prg";
      if (CompileCorpusProgram(c, program, folder, debug, file) != 0) continue;
      const std::string bytes = ReadWholeFile(file);
      if (!bytes.empty()) WriteSeed(Dir, "program" + std::to_string(++n), bytes);
    }
  c.SetDebugInfo(0);
  c.ResetProgram();
}
