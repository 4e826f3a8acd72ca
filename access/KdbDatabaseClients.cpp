// What the database unit does with datasets: the progress dataset's
// handler, record-moved reports and the automatic database name; see
// KdbDatabase.h.
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"

namespace KdbDataSet {

// The 1 passed to KdbRunCallbackHandler is the answer for a handler that throws, so a failed
// handler stops the operation just as Stop does. Without a dataset or a handler the answer is 0
// and the operation runs on.
int16_t ProgressCallback(int32_t Done, int32_t Total) {
  TKdbDataSet* dataSet = ProgressDataSet();
  if (!dataSet || !dataSet->OnProgress) return 0;
  return KdbRunCallbackHandler<int16_t>(1, [&]() -> int16_t {
    bool stop = false;
    dataSet->OnProgress(dataSet, KdbPercentDone(Done, Total), stop);
    return stop ? 1 : 0;
  });
}

void TKdbDatabase::RecordMovedTo(TKdbCursorHandle Cursor, int32_t NewRecNo, int32_t OldRecNo) {
  for (int32_t i = 0; i < DataSetCount(); ++i) {
    auto* dataSet = dynamic_cast<TKdbDataSet*>(DataSets(i));
    if (dataSet && dataSet->Cursor() == Cursor) {
      dataSet->RecordMoved(NewRecNo, OldRecNo);
      // One report goes to one dataset, and the client list is not read again after RecordMoved.
      return;
    }
  }
}

void TKdbDatabase::PassNameToOwnerDataSets() {
  TComponent* owner = Owner();
  if (!owner) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* dataSet = dynamic_cast<TKdbDataSet*>(owner->Components(i));
    // A name that differs only in case keeps its spelling: with FDatabaseName "Db_4", a dataset on
    // "DB_4" is left alone.
    if (dataSet && !SameText(dataSet->DatabaseName(), FDatabaseName)) dataSet->SetDatabaseName(FDatabaseName);
  }
}

}  // namespace KdbDataSet
