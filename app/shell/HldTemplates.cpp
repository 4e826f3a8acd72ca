#include "app/shell/HldTemplates.h"

// ---- Form modules ----

// ---- New elements ----
