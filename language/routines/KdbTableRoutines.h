// The table and record routines of group 203: moving through a table and
// looking ahead, searching an index, the table's structure, its access
// order and key range, indexes, locks, the session's transaction and
// copying records.  The marks and full-text routines of the group are in
// KdbMarkRoutines; the record routines ReadRec to PostRec are the
// evaluator's.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"

class TKdbRelation;

// Registers the routines with the built-in routine table.
void RegisterTableRoutines();

// The type letter of a column with, from Level 2, its capacity, decimals or
// precision right-aligned in three characters and, from Level 5, ",N" for
// a column with a null indicator.
std::u16string ColumnTypeText(TKdbRelation& Relation, int32_t Column, int64_t Level);
// "Markierung" for -2, "Nummer" for -1, the name of the index of a slot
// between the relation's first and last index number, else empty.
std::u16string IndexNameText(TKdbRelation& Relation, int64_t IndexNo);
// The record number of the first key of Index not below the text Searched
// (values separated by ","), the position of no accessor changing; with
// Exact only an equal key counts.  0 when none; -1 for a key the text
// cannot make (the engine has reported it).
TKdbResult FindRecordByKey(TKdbRelation& Relation, int32_t Index, const std::u16string& Searched, bool Exact);
