#include "language/modules/KdbLanguageModules.h"

#include "language/modules/printout/KdbPrintFiles.h"
#include "language/modules/printout/KdbPrintOut.h"
#include "language/modules/printout/PrintSlots.h"

void RegisterKdbLanguageModules() {
  InstallPrintSlots({});
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
}

void ResetKdbLanguageModules() {
  ClearPrintSlots();
  TKdbPrintOut::SetFileCreator(nullptr);
}
