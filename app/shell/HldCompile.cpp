// Compiling the project's modules, jobs and form modules into its program.
#include "app/shell/HldFrame.h"

#include "foundation/Paths.h"

std::string THldFrame::GetProgramFileName() const {
  if (FProjectFileName.empty()) return std::string();
  std::string folder, base, ext;
  SplitShortFileName(FProjectFileName, folder, base, ext);
  return MakeFileName(folder, FProjectFileName, ".prg");
}

std::string THldFrame::GetModuleSearchPaths() const { return std::string(); }

// Nothing compiles here yet: the caller is told it failed.
bool THldFrame::CompileApplication(bool) { return false; }
