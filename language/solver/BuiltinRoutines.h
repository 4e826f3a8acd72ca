// The table of built-in routines behind the group dispatchers: for each
// group opcode (200 to 209) and routine code, the routine that reads its
// arguments from the solver's code and leaves its value in the result.
// Each routine file registers its routines here; a code without a routine
// is one that the dispatcher passes over without effect.
#pragma once

#include <cstdint>

#include "foundation/KdbVariant.h"

class TKdbCoreSolver;

// Runs with the solver's position behind the routine code; leaves it
// behind the routine's closing parenthesis, any error in the solver.
using TKdbBuiltinRoutine = void (*)(TKdbCoreSolver& Solver, TKdbVariant& Result);

// Installs Routine for Group and Code, replacing what was there; nil
// removes it.  Group must lie in 200 to 209.
void RegisterBuiltinRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Routine);
// The routine of Group and Code; nil when there is none.
TKdbBuiltinRoutine FindBuiltinRoutine(uint8_t Group, uint8_t Code);
// Removes every routine (tests).
void ResetBuiltinRoutines();
