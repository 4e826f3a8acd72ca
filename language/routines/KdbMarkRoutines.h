// The marks and full-text routines: the mark list of a table's accessor
// read and changed one record at a time or from program arrays, sorted,
// filled from a keyword search, and the rank of the current record in the
// accessor's full-text result (group 203, and MarkRel and RelIndex of group
// 207).
#pragma once

#include <cstdint>

class TKdbBookmarkList;
class TKdbRoutineApi;
class TKdbVariables;

// Registers the routines with the built-in routine table.
void RegisterMarkRoutines();

// 0 when the program variable is an array of Integer, Real or bits; 51
// when it is no array; 44 otherwise, with the types wanted as the error
// detail.
int32_t CheckNumericArray(TKdbRoutineApi& Api, int32_t VariableNo);

// Marks the record numbers of a marks array not marked yet: an Integer or
// Real array up to its first 0, a mark set by its bits.
void AddArrayMarks(TKdbVariables& Variables, int32_t VariableNo, TKdbBookmarkList& Marks);
