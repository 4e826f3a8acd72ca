// The texts of new project elements: the form module a form's events need,
// and the job, module, report and form written by the "new" commands.
#pragma once

#include <string>

class THldProject;

// ---- Form modules ----

// ---- New elements ----
