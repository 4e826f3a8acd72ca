// The start-up of the language modules: a program calls
// RegisterKdbLanguageModules once, after RegisterKdbLanguageCore; it puts
// the default output slots in force and lets print-outs write text and HTML
// files.  Tests take it back with ResetKdbLanguageModules, which takes back
// every installed slot and the print files and frees the sessions' compilers.
#pragma once

void RegisterKdbLanguageModules();
void ResetKdbLanguageModules();
