// The hooks the compiler installs in the session's core coder and core
// solver: "@" names from the print-out's styles, the module names of
// ExecMacro, fonts, dot commands and settings, and formatted print items.
// The coder and solver live only while a database is open, so the hooks
// are installed again after each open.
#include "programs/modules/compiler/KdbCompiler.h"

#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/printout/KdbPrintFormat.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"

void TKdbCompiler::InstallCallbacks() {
  TKdbCoreCoder* coder = Coder();
  TKdbCoreSolver* solver = Solver();
  if (!coder || !solver) return;
  coder->HostNameCheck = [this](const std::string& Name) { return HostNameKnown(Name); };
  coder->ModuleNameCheck = [this](const std::string& Name) { return UseModuleNames(Name) != 0; };
  coder->EndOfMacro = [this] { RestoreModuleNames(); };
  solver->EnterModule = [this](const std::u16string& Module) { return UseModuleNames(WideToAnsi(Module)) != 0; };
  solver->LeaveModule = [this] { RestoreModuleNames(); };
  solver->HostHooks.InitFont = [this](const std::u16string& Definition) {
    return FPrintOut->DefineFont(Definition);
  };
  solver->HostHooks.SetParam = [this](const std::u16string& Text, int32_t) {
    int32_t pos = 1;
    return ApplyDotCommands(nullptr, nullptr, false, pos, WideToAnsi(Text));
  };
  solver->HostHooks.GetParam = [this](const std::u16string& Text) { return GetDotSetting(WideToAnsi(Text)); };
  solver->SetPrintHook([this, solver](const std::string& Text, TKdbDbContext* Context) {
    TKdbPrintFormat format(*FPrintOut, *solver);
    return format.PrintFormatted(Text, Context, false);
  });
  solver->SetProcedureHook([this](int16_t Self, TKdbDbContext* Context, TKdbVariant& Result, int32_t Procedure) {
    return CallProcedure(Self, Context, Result, Procedure);
  });
  solver->SetNumberBodyGuard(
      [](void* Host, int32_t Procedure, bool Again) {
        return static_cast<TKdbCompiler*>(Host)->NumberBodyMayRun(Procedure, Again);
      },
      this);
  InstallProgramHooks(*solver);
  FPrintOut->AttachSolver();
  FHookedSolver = solver;
}
