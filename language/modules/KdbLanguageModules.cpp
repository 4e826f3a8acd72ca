#include "language/modules/KdbLanguageModules.h"

void RegisterKdbLanguageModules() {}

void ResetKdbLanguageModules() {}
