/*
 * Starts and resets the language host by way of its system modules.
 */
#include "language/host/KdbLanguageHost.h"

#include "language/host/system/SystemModules.h"

void RegisterKdbLanguageHost() { RegisterSystemModules(); }

void ResetKdbLanguageHost() { ResetSystemModules(); }
