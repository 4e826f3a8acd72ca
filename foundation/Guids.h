// GUID helpers: the null GUID and the order of Guid keys in indexes.
#pragma once

#include "platform/classlib/Guid.h"

// The GUID of 16 zero bytes.
TGUID GetNullGuid();

// -1, 0 or 1, comparing unsigned: the 32-bit group at byte 0, the 16-bit
// groups at bytes 4 and 6, bytes 8 and 9 as one little-endian 16-bit number,
// then the single bytes 15 down to 10.  This is the order of Guid keys.
int CompareGuids(const TGUID& A, const TGUID& B);
