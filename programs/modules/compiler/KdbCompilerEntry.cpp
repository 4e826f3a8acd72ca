// The compile entry points: a source file or lines in memory compiled as
// one module or job, each in a db context of its own over the session's
// tables, with the compiled program written beside the source when asked.
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "programs/modules/compiler/KdbContextSwap.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"

// CompileSource calls this before AddModule, so the old program, run state and variables are gone
// before the new module is registered. Missing variables are tolerated here, though CompileSource
// has refused that case already.
void TKdbCompiler::BeginCompile() {
  ResetProgram();
  ResetRunState(false);
  if (TKdbVariables* vars = Variables()) vars->Reset();
}

int32_t TKdbCompiler::CompileFile(const std::string& FileName, int16_t PrimaryTable) {
  TLineList lines;
  if (const int32_t error = LoadSourceLines(FileName, lines); error != 0) {
    ReportError(error, FileName, 0, 0, {}, FileName);
    return error;
  }
  const bool job = IsJobFile(FileName);
  return CompileSource(lines, FileName, job, PrimaryTable, "Compiler_Context", ProgramFileName(FileName, job));
}

int32_t TKdbCompiler::CompileDirect(const TLineList& Lines, const std::string& FileName, bool Job,
                                    const std::vector<std::string>& SearchPaths, const std::string& ProgramFile) {
  FSearchPaths = SearchPaths;
  TKdbLocalSession* session = Session();
  // Without a session the table is 0, and CompileSource then refuses the call.
  const int32_t current = session ? session->Context().CurrentTable() : 0;
  return CompileSource(Lines, FileName, Job, current, "CompileDirect", ProgramFile);
}

int32_t TKdbCompiler::CompileSource(const TLineList& Lines, const std::string& FileName, bool Job,
                                    int32_t CurrentTable, const std::string& ContextName,
                                    const std::string& ProgramFile) {
  TKdbLocalSession* session = Session();
  if (!session || !Solver() || !Variables()) {
    ReportError(KdbErrorNotSupported, "Compiler", 0, 0, {}, FileName);
    return KdbErrorNotSupported;
  }
  // The coder and solver are new after each open of a database.
  InstallCallbacks();
  BeginCompile();
  ClearError();
  FFirstError = TKdbFirstError();
  FFileName = FileName;
  FModuleMode = Job ? 0 : 1;

  TKdbVariables& vars = *Variables();
  int32_t error = 0;
  // Module number 0 means failure; the reason comes back in error.
  const int16_t module = vars.AddModule(FileNameOnly(FileName), FileName, {}, {}, Job ? 2 : 0, error);
  if (module == 0) {
    ReportError(error, FileName, 0, 0, {}, FileName);
    return error;
  }
  {
    // The braces end the swap's life before the program file is written.
    TKdbContextSwap swap(*this, *session, CurrentTable, ContextName);
    vars.BeginModule(module);
    FCurrentModule = module;
    error = CompileLines(0, Lines, true, false, FileName);
    TKdbModuleSettings settings{};
    // Each entry point takes four bytes, lowest first: 300 at index 1 puts 2C 01 00 00 into
    // settings[4] to settings[7]. This and EndModule run after a failed compile too.
    for (size_t i = 0; i < FEntryPoints.size(); ++i)
      for (size_t b = 0; b < 4; ++b) settings[i * 4 + b] = uint8_t(uint32_t(FEntryPoints[i]) >> (8 * b));
    vars.EndModule(FPrintOut->ReportBlock(), settings, FPrintOut->PageSettings());
  }
  if (error != 0 || ProgramFile.empty()) return error;
  // The caller sees KdbErrorWriteFile whatever WriteProgramFile returned.
  if (const int32_t written = WriteProgramFile(ProgramFile); written != 0) {
    ReportError(KdbErrorWriteFile, ProgramFile, 0, 0, {}, FileName);
    return KdbErrorWriteFile;
  }
  return 0;
}
