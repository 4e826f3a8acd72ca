/*
 * Hands start-up and reset of the host to the system modules.
 */
#include "programs/host/KdbLanguageHost.h"

#include "programs/host/system/SystemModules.h"

void RegisterKdbLanguageHost() { RegisterSystemModules(); }

void ResetKdbLanguageHost() { ResetSystemModules(); }
