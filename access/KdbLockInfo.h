// What a table's lock file says of the sessions using it (their edited
// records, the table lock), as TKdbTable::GetTableUsage and KdbGetLockInfo
// give it.
#pragma once

#include "storage/KdbLockFile.h"
