// The program, array and object routines of group 207: array bounds,
// sorting, resizing and searching arrays, the note text, an expression's
// value, program control (Halt, ExecProg), the print position, the
// session's identity and folders, and creating and testing objects.
#pragma once

// Registers the routines with the built-in routine table.
void RegisterProgramRoutines();
