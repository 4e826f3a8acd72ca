// The start-up of the language host: a program calls RegisterKdbLanguageHost
// once, after RegisterKdbLanguageModules; it registers the built-in
// language modules and the host's own services.  Tests take it back with
// ResetKdbLanguageHost.
#pragma once

void RegisterKdbLanguageHost();
void ResetKdbLanguageHost();
