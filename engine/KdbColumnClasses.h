// The classes of column types by which values may move between columns:
// copying records into a restructured table, pairing columns by name and
// copying fields between accessors decide by them.
#pragma once

#include <cstdint>

constexpr int32_t KdbClassRelation = 0;
constexpr int32_t KdbClassInteger = 1;
constexpr int32_t KdbClassFloat = 2;
constexpr int32_t KdbClassText = 3;
constexpr int32_t KdbClassTime = 4;
constexpr int32_t KdbClassDate = 5;
constexpr int32_t KdbClassTimeStamp = 6;
constexpr int32_t KdbClassBlob = 11;
// The answer for a type code outside the column types.
constexpr int32_t KdbClassNone = -1;

// The class of a column type code.
int32_t KdbColumnTypeClass(int32_t Type);
