/*
 * Runs the six group registrars in turn, so start-up needs one call.
 */
#include "language/routines/KdbRoutineGlue.h"

void RegisterRoutineGlue() {
  RegisterDateTimeRoutines();
  RegisterNumericRoutines();
  RegisterTextRoutines();
  RegisterTextFileRoutines();
  RegisterStringRoutines();
  RegisterRecordRoutines();
}
