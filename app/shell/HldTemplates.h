// The texts of new project elements: the form module a form's events need,
// and the job, module, report and form written by the "new" commands.
#pragma once

#include <string>
#include <vector>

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

struct THldColumnDef;

// Each writes its file whole through a temporary file in the same folder
// and a rename, replacing an existing file; a failure raises EInOutError
// naming the file and leaves no temporary file.  Text files are
// Windows-1252 lines, each ended by CR LF.

// The job template for FamilyName, or a copy of "new.job"
// when the program's folder holds one.
void WriteNewJob(const std::string& FileName, const std::string& FamilyName);
// A module of FamilyName's table with strict typing on.
void WriteNewModule(const std::string& FileName, const std::string& FamilyName);
// A new, empty report: the magic and the current version.
void WriteNewReport(const std::string& FileName);
// The default entry form of Columns; an empty form for null.
void WriteNewForm(const std::string& FileName, const std::vector<THldColumnDef>* Columns);
