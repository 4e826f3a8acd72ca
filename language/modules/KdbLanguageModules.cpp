#include "language/modules/KdbLanguageModules.h"

#include "language/modules/printout/PrintSlots.h"

void RegisterKdbLanguageModules() { InstallPrintSlots({}); }

void ResetKdbLanguageModules() { ClearPrintSlots(); }
