// The registration of the glue between the group dispatchers and the single
// routines, called by the language core's start-up.  A glue routine reads
// its arguments through the routine API (RoutineApi.h), calls the plain
// routine and leaves the value in the result.
#pragma once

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
