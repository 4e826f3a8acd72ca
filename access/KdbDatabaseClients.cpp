// What the database unit does with datasets: the progress dataset's
// handler, record-moved reports and the automatic database name; see
// KdbDatabase.h.
#include "access/KdbDatabase.h"

namespace KdbDataSet {

int16_t ProgressCallback(int32_t, int32_t) { return 0; }

void TKdbDatabase::RecordMovedTo(TKdbCursorHandle, int32_t, int32_t) {}

void TKdbDatabase::PassNameToOwnerDataSets() {}

}  // namespace KdbDataSet
