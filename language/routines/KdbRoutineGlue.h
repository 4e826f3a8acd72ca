// What the glue between the group dispatchers and the single routines
// shares: the registration of each group's routines (called by the
// language core's start-up) and the small steps every glue routine takes.
// A glue routine reads its arguments from the code with the solver's
// readers, calls the plain routine and leaves the value in the result.
#pragma once

#include <string>

#include "foundation/KdbVariant.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbRoutineError.h"

// Group 200 and Today, Now of group 207.
void RegisterDateTimeRoutines();
// Group 202, Round, TestBit and the bit operations of group 207.
void RegisterNumericRoutines();
// Group 206, the texts of group 207, group 209.
void RegisterTextRoutines();
// Group 204 and NHandles of group 207.
void RegisterTextFileRoutines();
// Group 201, the evaluator's string and system routines.
void RegisterStringRoutines();
// The record routines of group 203 (ReadRec, WriteRec, DelRec, ModifyRec,
// NewRec, PostRec).
void RegisterRecordRoutines();
// Each of the above, as the language core's start-up calls them.
void RegisterRoutineGlue();

// Moves a routine's failure into the solver; false when there was one.
inline bool TakeRoutineError(TKdbCoreSolver& Solver, const TKdbRoutineError& Error) {
  if (Error.Code == 0) return true;
  return Solver.Fail(Error.Code, Error.Detail);
}

inline void SetIntResult(TKdbVariant& Result, int64_t Value) { KdbVarSetInt(Result, false, Value); }
inline void SetRealResult(TKdbVariant& Result, double Value) { KdbVarSetReal(Result, false, Value); }
inline void SetTextResult(TKdbVariant& Result, std::u16string Value) {
  KdbVarSetString(Result, std::move(Value), false);
}

// One required argument after "(" and the closing ")".
inline bool ReadOnlyInt(TKdbCoreSolver& Solver, int64_t& Value) {
  return Solver.ReadIntArg(Value, ocOpen, 0, true) && Solver.ExpectClose();
}
inline bool ReadOnlyReal(TKdbCoreSolver& Solver, double& Value) {
  return Solver.ReadRealArg(Value, ocOpen, 0.0, false) && Solver.ExpectClose();
}
inline bool ReadOnlyString(TKdbCoreSolver& Solver, std::u16string& Value) {
  return Solver.ReadStringArg(Value, ocOpen, {}, false) && Solver.ExpectClose();
}
