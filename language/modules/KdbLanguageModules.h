// The start-up of the language modules: a program calls
// RegisterKdbLanguageModules once, after RegisterKdbLanguageCore; it puts
// the default output slots in force.  Tests take it back with
// ResetKdbLanguageModules, which takes back every installed slot.
#pragma once

void RegisterKdbLanguageModules();
void ResetKdbLanguageModules();
