// The start-up of the language modules: a program calls
// RegisterKdbLanguageModules once, after RegisterKdbLanguageCore; tests
// take it back with ResetKdbLanguageModules.
#pragma once

void RegisterKdbLanguageModules();
void ResetKdbLanguageModules();
