#include "language/host/KdbLanguageHost.h"

void RegisterKdbLanguageHost() {}

void ResetKdbLanguageHost() {}
