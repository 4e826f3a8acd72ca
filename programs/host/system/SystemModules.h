// Registration of the built-in language modules ":System" and ":Comm" in
// the program's class registry.
#pragma once

// Registers both classes unless classes of their names are registered
// already (and "Exception", which a member of ":System" returns).
void RegisterSystemModules();
// Closes every channel of ":Comm" and removes both classes.
void ResetSystemModules();
