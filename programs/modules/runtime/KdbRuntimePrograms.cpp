// Compiled programs loaded over the running one and unloaded again.  A
// load hides the previous program (code, tables, external procedures)
// until the matching unload; a file that fails to load changes nothing.
#include <atomic>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/RamFile.h"
#include "foundation/RamFileStream.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "language/routines/KdbEasyFile.h"
#include "language/solver/ExternalCalls.h"
#include "language/values/KdbVars.h"

namespace {

// Loaded programs of every session: the text-file slots they share are
// process-wide.
std::atomic<int32_t> LoadedProgramCount{0};

// Gives null when the session's external calls are not a TExternalCalls; callers then skip the
// external procedure steps.
TExternalCalls* ExternalCallsOf(TKdbServices& Services) {
  return dynamic_cast<TExternalCalls*>(&Services.ExternalCalls());
}

// Reads a section's entry as four bytes, lowest first: 10 01 00 00 in hex gives 272. A set top bit
// makes the result negative, which LoadedTablesFit refuses.
int32_t EntryPointOf(const TKdbModuleSettings& Settings, size_t Section) {
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b) value |= uint32_t(Settings[Section * 4 + b]) << (8 * b);
  return int32_t(value);
}

}  // namespace

void TKdbCompiler::CloseTextFiles() { ResetTextFiles(); }

// Checks the positions read from a file against the code just loaded, so that a damaged file is
// refused at the load and not during a run.
bool TKdbCompiler::LoadedTablesFit() const {
  TKdbVariables* vars = Variables();
  if (!vars) return false;
  // FCodePos is one-based and stands just behind the code, so 21 means 20 bytes and 1 means none.
  const int32_t size = FCodePos - 1;
  const int32_t modules = vars->GetModuleCount();
  for (int32_t m = 1; m <= modules; ++m) {
    const TKdbEasyUnit* unit = vars->GetModule(m);
    for (size_t s = 0; s < KdbSectionCount; ++s) {
      const int32_t entry = EntryPointOf(unit->Settings, s);
      // Zero passes here, while a procedure below must start at 1 or later.
      if (entry < 0 || entry > size) return false;
    }
  }
  for (int32_t p = 1; p <= vars->GetProcedureCount(); ++p) {
    const TKdbEasyProc* proc = vars->GetProcedure(p);
    if (proc->Module() < 1 || proc->Module() > modules) return false;
    if (proc->CodePos() < 1 || proc->CodePos() > size) return false;
  }
  return SubReportRecordsFit(Code());
}

// Returns 0 or a negated error code. The old state is put aside first and the file read into the
// emptied members, so every failure after that point must go through the rollback below.
int32_t TKdbCompiler::LoadProgram(const std::string& FileName) {
  TKdbLocalSession* session = Session();
  TKdbVariables* vars = Variables();
  if (!session || !vars || !Solver()) return -KdbErrorNotSupported;
  InstallCallbacks();
  if (FileName.empty()) return -KdbErrorReadFile;
  TRamFile file;
  SetRamFileStatus(0);
  RamFileOpen(file, FileName);
  if (RamFileStatus() != 0 || !file.Open) {
    SetRamFileStatus(0);
    return -KdbErrorReadFile;
  }

  ResetRunState(true);
  // Variables go on before modules, so both ways back pop modules first.
  vars->PushVariables();
  vars->PushModules();
  TExternalCalls* calls = ExternalCallsOf(Services());
  TKdbStack& stack = Services().Stack();
  if (calls) {
    calls->SaveToStack(stack);
    calls->Clear();
  }
  // The moved-from members are cleared below because a move leaves their content unspecified.
  TLoadedProgram saved{FileName,  std::move(FCode), FCapacity, FCodePos, FDebugInfo, session->UserBreakPermitted(),
                       std::move(FProgramClasses)};
  FProgramClasses.clear();
  DropDecodedStatements();
  FCode.clear();
  FCapacity = 0;
  FCodePos = 1;

  int32_t error = 0;
  const uint8_t format = RamFileReadByte(file);
  if (RamFileStatus() != 0) error = KdbErrorReadFile;
  else if (format != KdbProgramFormat) error = KdbErrorProgramVersion;
  if (error == 0) {
    FDebugInfo = RamFileReadByte(file);
    // The tables are read in file order, and the first failure stops the reading.
    if (vars->LoadModules(file) != 0 || vars->LoadVariables(file) != 0 || vars->LoadProcedures(file) != 0)
      error = KdbErrorReadFile;
  }
  if (error == 0 && calls) {
    // An exception becomes an error code here so that the rollback still runs.
    try {
      TRamFileStream stream(file);
      calls->LoadFromStream(stream);
    } catch (const std::exception&) {
      error = KdbErrorReadFile;
    }
  }
  if (error == 0) {
    const int32_t size = RamFileReadInt32(file);
    // The size is checked before the buffer is allocated: with 10 bytes left in the file, a size
    // of 11 is refused.
    if (RamFileStatus() != 0 || size < 0 || size > KdbCodeMaxCapacity || size > file.Size - file.Offset) {
      error = KdbErrorReadFile;
    } else {
      FCode.assign(size_t(size), 0);
      if (size > 0) RamFileRead(file, FCode.data(), size);
      FCapacity = size;
      // Must be set before LoadedTablesFit, which takes the code size from it.
      FCodePos = size + 1;
      if (RamFileStatus() != 0 || !LoadedTablesFit()) error = KdbErrorReadFile;
    }
  }
  RamFileClose(file, false);
  SetRamFileStatus(0);
  if (error == 0 && !RegisterModuleClasses()) error = FError;

  if (error != 0) {
    // Has to run while FProgramClasses still holds the failed program's classes, before the saved
    // list replaces them.
    UnregisterProgramClasses();
    FProgramClasses = std::move(saved.Classes);
    DropDecodedStatements();
    FCode = std::move(saved.Code);
    FCapacity = saved.Capacity;
    FCodePos = saved.CodePos;
    FDebugInfo = saved.DebugInfo;
    session->SetUserBreakPermitted(saved.UserBreak);
    if (calls) {
      calls->Clear();
      calls->RestoreFromStack(stack);
    }
    vars->PopModules();
    vars->PopVariables();
    EndRunState(true);
    return -error;
  }
  MarkNumberBodies();
  // Counted only after success, so each count matches one entry that UnloadProgram will take off.
  ++LoadedProgramCount;
  FLoadedPrograms.push_back(std::move(saved));
  return 0;
}

void TKdbCompiler::UnloadProgram() {
  if (FLoadedPrograms.empty()) return;
  TLoadedProgram saved = std::move(FLoadedPrograms.back());
  FLoadedPrograms.pop_back();
  // The count spans sessions, so another session's loaded program keeps the files open.
  if (--LoadedProgramCount == 0) CloseTextFiles();
  TKdbLocalSession* session = Session();
  TKdbVariables* vars = Variables();
  TExternalCalls* calls = session ? ExternalCallsOf(Services()) : nullptr;
  if (calls) {
    calls->UnloadDlls();
    calls->Clear();
  }
  // ResetProgram would forget the hidden program's tables: only the loaded
  // code, classes and tables go.
  UnregisterProgramClasses();
  FProgramClasses = std::move(saved.Classes);
  FreeCode();
  FCode = std::move(saved.Code);
  FCapacity = saved.Capacity;
  FCodePos = saved.CodePos;
  FDebugInfo = saved.DebugInfo;
  // A pending error moves to the services by number, without its text, before the compiler's own
  // is cleared.
  if (FError != 0) {
    Services().SetError(FError, std::string());
    ClearError();
  }
  if (calls) calls->RestoreFromStack(Services().Stack());
  if (vars) {
    vars->ClearProcedures();
    vars->PopModules();
    vars->PopVariables();
  }
  // Needs the restored code and procedure tables, so it follows the pops.
  MarkNumberBodies();
  // Ends the run state that LoadProgram began with ResetRunState.
  EndRunState(true);
  if (session) session->SetUserBreakPermitted(saved.UserBreak);
}
