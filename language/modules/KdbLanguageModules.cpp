#include "language/modules/KdbLanguageModules.h"

#include "language/modules/printout/KdbPrintFiles.h"
#include "language/modules/printout/KdbPrintOut.h"
#include "language/modules/printout/PrintSlots.h"
#include "language/modules/runtime/KdbCompilerList.h"

void RegisterKdbLanguageModules() {
  InstallPrintSlots({});
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
  FreeCompilersWithTheirSessions(true);
}

void ResetKdbLanguageModules() {
  FreeCompilersWithTheirSessions(false);
  ResetKdbCompilers();
  ClearPrintSlots();
  TKdbPrintOut::SetFileCreator(nullptr);
}
