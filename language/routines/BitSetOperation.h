// The operations on bit-set arrays (element type 10) that BitAnd,
// BitAndNot, BitOr and the slot routines of the marks share: two bit sets
// combined, or one saved into or loaded from the process-wide slots.
#pragma once

#include <cstdint>

#include "language/code/RoutineCodes.h"

class TKdbVariables;

// Operation codes.  The combinations are those of the routines BitAnd,
// BitAndNot and BitOr under their routine codes; the slot operations and
// Count, which no name compiles to, follow them.
constexpr int32_t BitSetAnd = static_cast<int32_t>(TKdbMiscCode::BitAnd);
constexpr int32_t BitSetAndNot = static_cast<int32_t>(TKdbMiscCode::BitAndNot);
constexpr int32_t BitSetOr = static_cast<int32_t>(TKdbMiscCode::BitOr);
constexpr int32_t BitSetSaveSlot = 76;
constexpr int32_t BitSetLoadSlot = 77;
constexpr int32_t BitSetCount = 78;

// First is the number of a bit-set array.  And, AndNot and Or combine it
// with the bit set whose number is Argument, over the bytes both have;
// SaveSlot and LoadSlot copy it into or from slot (Argument and 15); Count
// changes nothing.  The number of set bits of First afterwards, or -44 when
// First (or the second array) is not a bit set.
int32_t BitSetOperation(TKdbVariables& Variables, int32_t Operation, int32_t First, int32_t Argument);
