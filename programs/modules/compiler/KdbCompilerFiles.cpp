// Reading sources and writing compiled program files.
//
// A program file: the format byte 33 and the debug flag, the module,
// variable and procedure tables of the session's variables, the external
// procedures, then the code size and the code.  It is built whole in a RAM
// file (at most 2,000,000 bytes) and written on close.
#include <cctype>

#include "foundation/KdbErrorCodes.h"
#include "foundation/RamFile.h"
#include "foundation/RamFileStream.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "language/solver/ExternalCalls.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/SysUtils.h"

int32_t TKdbCompiler::LoadSourceLines(const std::string& FileName, TLineList& Lines, int32_t Flag) {
  return LoadLineList(FileName, Lines, Flag, KdbMaxSourceLine);
}

namespace {

std::string LowerExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = FileName.substr(dot);
  for (char& ch : ext) ch = char(std::tolower(uint8_t(ch)));
  return ext;
}

}  // namespace

bool TKdbCompiler::IsJobFile(const std::string& FileName) {
  const std::string ext = LowerExtension(FileName);
  return ext == ".job" || ext == ".txt";
}

std::string TKdbCompiler::ProgramFileName(const std::string& SourceFile, bool Job) {
  const size_t slash = SourceFile.find_last_of("/\\");
  const size_t dot = SourceFile.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? SourceFile.substr(0, dot) : SourceFile) + (Job ? ".dbj" : ".prg");
}

int32_t TKdbCompiler::SaveProgram(TRamFile& F) {
  TKdbVariables* vars = Variables();
  if (!vars) return KdbErrorNotSupported;
  RamFileWriteByte(F, KdbProgramFormat);
  RamFileWriteByte(F, FDebugInfo);
  if (const int32_t status = RamFileStatus(); status != 0) return status;
  if (const int32_t error = vars->SaveModules(F); error != 0) return error;
  if (const int32_t error = vars->SaveVariables(F); error != 0) return error;
  if (const int32_t error = vars->SaveProcedures(F); error != 0) return error;
  try {
    TRamFileStream stream(F);
    if (auto* calls = dynamic_cast<TExternalCalls*>(&Services().ExternalCalls())) calls->SaveToStream(stream);
  } catch (const Exception&) {
    return KdbErrorWriteFile;
  }
  if (const int32_t status = RamFileStatus(); status != 0) return status;
  RamFileWriteInt32(F, FCodePos - 1);
  if (FCodePos > 1) RamFileWrite(F, FCode.data(), FCodePos - 1);
  return RamFileStatus();
}

int32_t TKdbCompiler::WriteProgramFile(const std::string& FileName) {
  TRamFile file;
  RamFileCreate(file, FileName);
  if (const int32_t status = RamFileStatus(); status != 0) return status;
  const int32_t error = SaveProgram(file);
  RamFileClose(file, error == 0);
  return error != 0 ? error : RamFileStatus();
}
