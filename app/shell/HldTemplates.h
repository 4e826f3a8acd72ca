// The texts of new project elements: the form module a form's events need,
// and the job, module, report and form written by the "new" commands.
#pragma once

#include <string>

class THldProject;

// ---- Form modules ----

class THldProjectForm;

// The text of a new form module of the form FormName: three lines in
// Windows-1252, each ended by CR LF.
std::string FormModuleText(const std::string& FormName);
// Gives Form's module the default name ("Modul_" + form name) when it has
// none and, unless its file name ends in ".mod", the default file beside
// the form file ("Modul_" + the form file's name, ".mod"); writes that file
// from FormModuleText when it is missing.  True when the module's name or
// file changed or the file was written: the project then counts as
// modified.  Raises EInOutError when the file cannot be written.
bool EnsureFormModule(THldProjectForm& Form);

// ---- New elements ----
