// The texts of new project elements: the form module a form's events need,
// and the job, module, report and form written by the "new" commands.
#pragma once

#include <string>
#include <vector>

class THldProject;

// ---- Form modules ----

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
