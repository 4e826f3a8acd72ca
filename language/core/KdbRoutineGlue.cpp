/*
 * Registers the date, number, text, file, string and record routines together.
 */
#include "language/core/KdbRoutineGlue.h"

void RegisterRoutineGlue() {
  RegisterDateTimeRoutines();
  RegisterNumericRoutines();
  RegisterTextRoutines();
  RegisterTextFileRoutines();
  RegisterStringRoutines();
  RegisterRecordRoutines();
}
