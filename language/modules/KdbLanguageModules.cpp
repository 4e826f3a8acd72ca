/*
 * Puts the default print slots and the print file creator in force. The reset deals with the
 * compilers first, then takes back both settings.
 */
#include "language/modules/KdbLanguageModules.h"

#include "language/modules/printout/KdbPrintFiles.h"
#include "language/modules/printout/KdbPrintOut.h"
#include "language/modules/printout/PrintSlots.h"
#include "language/modules/runtime/KdbCompilerList.h"

void RegisterKdbLanguageModules() {
  InstallPrintSlots({});
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
}

void ResetKdbLanguageModules() {
  ResetKdbCompilers();
  ClearPrintSlots();
  TKdbPrintOut::SetFileCreator(nullptr);
}
