// The stored table's integrity check of its memo, blob and index files.
//
// Not yet here: the check itself; until then it refuses with engine error
// 187.
#include "engine/KdbTable.h"

TKdbResult TKdbTable::CheckIntegrity(int32_t) {
  ReportError(187, "CheckIntegrity");
  return -187;
}
