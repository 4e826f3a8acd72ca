/*
 * Sets the print hooks shared by all sessions and clears them again, freeing the compilers first,
 * while the slots are still installed.
 */
#include "programs/modules/KdbLanguageModules.h"

#include "programs/modules/printout/KdbPrintFiles.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"
#include "programs/modules/runtime/KdbCompilerList.h"

void RegisterKdbLanguageModules() {
  InstallPrintSlots({});
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
}

void ResetKdbLanguageModules() {
  ResetKdbCompilers();
  ClearPrintSlots();
  TKdbPrintOut::SetFileCreator(nullptr);
}
