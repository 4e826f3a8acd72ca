// Whether a column value can pass between the records of two relations as
// the bytes it is stored as (see CopyColumnValue in KdbFieldCodec.h).
#pragma once

#include <cstdint>

class TKdbColumnDef;

// Whether a value of SourceDef at SourceLevel is stored as TargetDef at
// TargetLevel stores it: equal types and data sizes, and the same stored
// form at both levels (texts and reals change theirs at level 2).
bool ColumnCopiesAsBytes(const TKdbColumnDef& SourceDef, int16_t SourceLevel, const TKdbColumnDef& TargetDef,
                         int16_t TargetLevel);
