// Breakpoints and the debugger hook that line markers call.
//
// While paused the hook hands control to the host's debugger callback,
// whose requests (plain byte stores) end the pause.  Without a callback
// nothing can bring a request, so there is no pause: the run goes on as
// after DebugContinue, also when the callback is cleared during a pause.
#include <algorithm>

#include "programs/modules/compiler/KdbCompiler.h"
#include "language/values/KdbVars.h"
#include "platform/os/Clock.h"

namespace {

constexpr int32_t KdbErrorModuleUnknown = 20;
constexpr uint32_t KdbPauseStep = 10;  // milliseconds between callbacks while paused

// The module number of FileName (without folder), 0 when unknown.
int16_t FindModuleByFile(TKdbVariables* Vars, const std::string& FileName) {
  if (!Vars) return 0;
  const size_t slash = FileName.find_last_of("/\\");
  return Vars->FindModule(slash == std::string::npos ? FileName : FileName.substr(slash + 1));
}

}  // namespace

int32_t TKdbCompiler::AddBreakpoint(const std::string& ModuleFile, int32_t Line) {
  const int16_t module = FindModuleByFile(Variables(), ModuleFile);
  if (module <= 0) {
    FErrorText = ModuleFile;
    return -KdbErrorModuleUnknown;
  }
  FBreakPoints.push_back({module, Line, 0});
  return 0;
}

int32_t TKdbCompiler::RemoveBreakpoint(const std::string& ModuleFile, int32_t Line) {
  const int16_t module = FindModuleByFile(Variables(), ModuleFile);
  if (module <= 0) {
    Fail(KdbErrorModuleUnknown, ModuleFile);
    return -KdbErrorModuleUnknown;
  }
  const auto it = std::find_if(FBreakPoints.begin(), FBreakPoints.end(),
                               [&](const TBreakPoint& B) { return B.Module == module && B.Line == Line; });
  if (it != FBreakPoints.end()) FBreakPoints.erase(it);
  return 0;
}

std::vector<int32_t> TKdbCompiler::GetBreakpointLines(const std::string& ModuleFile) const {
  std::vector<int32_t> lines;
  const int16_t module = FindModuleByFile(Variables(), ModuleFile);
  if (module <= 0) return lines;
  for (const TBreakPoint& b : FBreakPoints)
    if (b.Module == module) lines.push_back(b.Line);
  return lines;
}

int32_t TKdbCompiler::DebugBreak() { FDebugRequest = 1; return 0; }
int32_t TKdbCompiler::DebugStepInto() { FDebugRequest = 2; return 0; }
int32_t TKdbCompiler::DebugStepOver() { FDebugRequest = 3; return 0; }
int32_t TKdbCompiler::DebugStop() { FDebugRequest = 4; return 0; }
int32_t TKdbCompiler::DebugContinue() { FDebugRequest = 5; return 0; }

std::string TKdbCompiler::GetCurrentModuleName() const {
  TKdbVariables* vars = Variables();
  const TKdbEasyUnit* unit = vars && FCurrentModule > 0 ? vars->GetModule(FCurrentModule) : nullptr;
  return unit ? unit->FileName : std::string("<unknown module>");
}

void TKdbCompiler::DebugHook() {
  if (FDebugRequest == 1) {
    FDebugState = 4;
    FDebugRequest = 0;
  }
  if (FDebugState == 3) FDebugState = 4;
  const bool atBreakpoint =
      FDebugState == 1 && std::any_of(FBreakPoints.begin(), FBreakPoints.end(), [this](const TBreakPoint& B) {
        return B.Module == FCurrentModule && B.Line == FCurrentLine;
      });
  if (FDebugState != 4 && !atBreakpoint) return;
  if (!FDebuggerCallback) {
    FDebugState = 1;
    return;
  }
  FDebugState = 2;
  FDebuggerCallback(true);
  while (FDebugState == 2) {
    switch (FDebugRequest) {
      case 1:
      case 2: FDebugState = 4; break;
      case 3: FDebugState = 3; break;
      case 4: FDebugState = 5; break;
      case 5: FDebugState = 1; break;
      default: break;
    }
    FDebugRequest = 0;
    if (FDebugState != 2) break;
    // The host may have cleared its callback in its own handler.
    if (!FDebuggerCallback) {
      FDebugState = 1;
      break;
    }
    FDebuggerCallback(false);
    if (FDebugState == 2 && FDebugRequest == 0) TimeSource().Sleep(KdbPauseStep);
  }
}
