// Fuzz target: the module compiler over source text.  A session over a
// folder database in the target's private folder holds one small table
// (Kunde, with an index on Name); the real language core compiles the
// expressions inside the statements and checks them in checking passes.
//
// Input: a selector byte, then the source (single-byte text, split into
// lines of at most 255 characters as a source file is).  Selector bit 0:
// a job instead of a module; bit 1: debug information; bit 2: tag
// conversion on (a leading ".HT 1" line).  Every input must give either a
// program, whose code the disassembler walks to its end without a cut
// operand or an undefined opcode, or a compile error with its place; the
// program file is written too.
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/SessionList.h"
#include "fuzz/FuzzSession.h"
#include "fuzz/FuzzSupport.h"
#include "language/coder/tests/support/SessionCore.h"
#include "language/core/KdbLanguageCore.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/os/Clock.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

using namespace kdbfuzz;

namespace {

struct TCompilerWorld {
  TTableClock Clock;
  TTestLanguageCore TableCore;
  TSessionCore* Core = nullptr;
  TKdbLocalSession* Session = nullptr;
  std::unique_ptr<TKdbCompiler> Compiler;
  std::string Folder;
};

[[noreturn]] void SetUpFailed(const std::string& What, TKdbLocalSession* Session = nullptr) {
  std::string text = "fuzz_module_source set-up: " + What;
  if (Session) text += ": " + Session->Services().GetErrorMessage();
  Finding(text);
}

TCompilerWorld& SourceWorld() {
  static TCompilerWorld* world = [] {
    auto* w = new TCompilerWorld;
    SetTimeSource(&w->Clock);
    TKdbLocalSession& session = OpenRealCoreDatabase("fuzz_module_source", w->Core);
    const std::string location = session.Location();
    w->Session = &session;
    w->Core->Tables = &w->TableCore;
    {
      TTableEnvironment env(w->TableCore, location, 1);
      w->Core->Tables = nullptr;
      if (env.Create("Kunde.dat", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Name", ctString, 20, 0, ""}},
                     {{false, "Name", "Name"}}, "", {}, 1) != 0)
        SetUpFailed("create Kunde: " + env.Services.GetErrorMessage());
    }
    if (session.OpenTable("Kunde", u"", 15, false, false, false) != 1) SetUpFailed("open Kunde", &session);
    session.Context().SetCurrentTable(1);
    w->Folder = FreshDir("source");
    w->Compiler = std::make_unique<TKdbCompiler>(session.GetSessionNo());
    std::atexit([] {
      SourceWorld().Compiler.reset();
      ResetSessionList();
      ResetRelationList();
      ResetPageManager();
    });
    return w;
  }();
  return *world;
}

KDB_FUZZ_PREPARATION([] { SourceWorld(); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TCompilerWorld& w = SourceWorld();
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const bool job = (selector & 1) != 0;
  std::string source(input.Rest());
  if (selector & 4) source = ".HT 1\r\n" + source;
  const TLineList lines = StrToLineList(source);

  w.Session->Services().ClearError();
  w.Session->SetAbortFlag(false);
  TKdbCompiler& compiler = *w.Compiler;
  compiler.SetDebugInfo((selector & 2) ? 1 : 0);
  const std::string file = w.Folder + (job ? "/fuzz.job" : "/fuzz.mod");
  const std::string program = w.Folder + (job ? "/fuzz.dbj" : "/fuzz.prg");
  const int32_t result = compiler.CompileDirect(lines, file, job, {}, program);

  std::string module;
  int32_t line = 0, column = 0;
  const int16_t first = compiler.GetCompileError(module, line, column);
  if (result != 0) {
    if (first == 0) Finding("a failed compile without a first error");
    return 0;
  }
  const std::vector<std::string> listing = DisassembleModuleCode(compiler.Code(), compiler.Coder());
  for (const std::string& entry : listing)
    if (entry.find("<cut>") != std::string::npos || entry.rfind("??", 0) == 0)
      Finding("compiled code the disassembler cannot walk: " + entry);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  // Selector, then the source; the compiler tests' sources.
  const struct {
    const char* Name;
    char Selector;
    const char* Source;
  } seeds[] = {
      {"hallo", 1, "Hallo"},
      {"if", 0, "dim a: Integer\r\nif a > 1\r\na := 1\r\nelsif a > 0\r\na := 2\r\nelse\r\na := 3\r\nend"},
      {"while", 2, "dim a: Integer\r\nwhile a < 3\r\na := a + 1\r\nend\r\nrepeat\r\na := a + 1\r\nuntil a > 2"},
      {"for", 0, "dim i, k, n: Integer\r\nfor i := 1 to k\r\nn := n + 1\r\nnext"},
      {"try", 0, "dim a: Integer\r\ntry\r\na := 1\r\nexcept\r\na := 2\r\nfinally\r\na := 3\r\nend"},
      {"procedure", 0, "procedure D(x: Integer): Integer\r\nreturn x * 2\r\nendproc"},
      {"declare", 0,
       "procedure P(a, b: Integer; var r: Real[3])\r\nendproc\r\ndim m: Bit[99, 9]\r\nconst c = 1;\r\n"
       "dllproc F(x: Integer as I4): Integer LIBRARY 'lib.so';"},
      {"report", 3,
       ".report\r\n.prolog\r\nKopf $Name\r\n.data\r\nWert: $(Nr + 1) $$\r\n.sub Nr > 1\r\n$Name\r\n.endsub Name\r\n"
       ".epilog\r\nEnde"},
      {"group", 1, ".report\r\n.footer\r\n<h1>Fuss</h1>\r\n.group Name\r\n<b>Gruppe</b> $Name\r\n.data\r\n$Nr"},
      {"dots", 5, ".MT 2, PO 3, MR 4, MB 5, FF 1, GP 1, HE 0, DE 0, RW 2\r\n.AB 1\r\n<i>x</i> $(Nr + 1)\r\n.QQ 1"},
      {"tables", 0, "prim\xE4rdatei Kunde\r\nrelation Kunde\r\nsortby Name\r\nfilter A/Z\r\nselection Nr > 1"},
      {"inline", 1, "?Nr > 1\r\n?Nr > 1 / Gross"},
      {"unbalanced", 1, "Wert: $(Nr"},
      {"include", 1, ".include fuzz"},
      {"blocks", 0, "if 1 > 0\r\nend x"},
  };
  for (const auto& seed : seeds)
    WriteSeed(Dir, seed.Name, std::string(1, seed.Selector) + seed.Source);
}
