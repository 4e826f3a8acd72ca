// The update rules of aggregates that KestrelPL's statistic functions and
// SQL's aggregate calls share.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/KdbVariant.h"

// Compares A with B: 3 when A is greater, 1 when less (2 equal, 0
// incomparable).
using TKdbAggregateCompare = std::function<int16_t(const TKdbVariant& A, const TKdbVariant& B)>;

// MaxN (Max true) and MinN: List keeps the two most extreme values so far;
// Value becomes the next one, the third, and HasValue turns true with it.
void UpdateExtremeN(const TKdbAggregateCompare& Compare, bool Max, const TKdbVariant& V, TKdbVariant& Value,
                    bool& HasValue, std::vector<TKdbVariant>& List);
