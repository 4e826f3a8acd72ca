// Program texts run in place (ExecText) and program files compiled from a
// running program (CompileProgramFile); both give the running program back
// whole afterwards.
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

void TKdbCompiler::InstallProgramHooks(TKdbCoreSolver& Solver) {
  Solver.HostHooks.Compile = [this](const std::u16string& FileName) {
    return CompileProgramFile(WideToAnsi(FileName));
  };
  Solver.HostHooks.RunProgram = [this](const std::vector<std::string>& Texts) {
    TLineList lines;
    {
      TLineListBuilder builder(lines);
      for (const std::string& text : Texts) builder.Add(text, LineHardBreak);
    }
    return ExecText(lines);
  };
}

int32_t TKdbCompiler::ExecText(const TLineList& Lines) {
  TKdbLocalSession* session = Session();
  TKdbVariables* vars = Variables();
  if (!session || !vars || !Solver()) return KdbErrorNotSupported;
  // The text is compiled behind the running program's code, whose
  // procedures it may call, and dropped again; the running code, its
  // tables and the compile state come back on every path.
  const int32_t start = FCodePos;
  const bool savedBreak = session->UserBreakPermitted();
  const int16_t savedModule = FCurrentModule;
  const std::string savedFile = FFileName;
  const uint8_t savedModuleMode = FModuleMode;
  const auto savedEntries = FEntryPoints;
  const TKdbModuleList outer = vars->UsedModules();
  vars->PushCompileState(true);
  ResetRunState(true);
  int32_t error = 0;
  const int16_t module = vars->AddModule("ExecText", "ExecText", {}, {}, KdbModuleKindModule, error);
  if (module != 0) {
    vars->BeginModule(module);
    // The program's names stay visible behind the text's own.
    for (const int16_t used : outer) vars->InsertUsedModule(used);
    FCurrentModule = module;
    FFileName = "ExecText";
    FModuleMode = 1;
    error = CompileLines(0, Lines, false, false, "ExecText");
    vars->EndModule(FPrintOut->ReportBlock(), TKdbModuleSettings{}, FPrintOut->PageSettings());
    if (error == 0) {
      TKdbVariant result;
      const int32_t run = RunByteCode(0, start, result, TKdbByteSet{});
      error = run < 0 ? -run : run;
    }
  }
  EndRunState(true);
  vars->PopCompileState();
  TruncateCode(start);
  FCurrentModule = savedModule;
  FFileName = savedFile;
  FModuleMode = savedModuleMode;
  FEntryPoints = savedEntries;
  session->SetUserBreakPermitted(savedBreak);
  return error;
}

int32_t TKdbCompiler::CompileProgramFile(const std::string& FileName) {
  TKdbLocalSession* session = Session();
  TKdbVariables* vars = Variables();
  TKdbCoreSolver* solver = Solver();
  if (!session || !vars || !solver) return -KdbErrorNotSupported;
  // The nested compile resets the program: the running one's tables and
  // external procedures are kept aside.
  vars->PushVariables();
  vars->PushModules();
  auto* calls = dynamic_cast<TExternalCalls*>(&Services().ExternalCalls());
  TKdbStack& stack = Services().Stack();
  if (calls) calls->SaveToStack(stack);
  int32_t error = 0;
  {
    TKdbCompiler nested(FSessionNo);
    error = nested.CompileFile(FileName, session->Context().CurrentTable());
  }
  if (calls) {
    calls->Clear();
    calls->RestoreFromStack(stack);
  }
  vars->ClearProcedures();
  vars->PopModules();
  vars->PopVariables();
  // The nested compiler's hooks went with it: this compiler's come back.
  InstallCallbacks();
  return -error;
}
