// The stored table's calculated columns and record ids.
//
// Not yet here: computing calculated columns, new-record defaults and the
// record-id operations; until then they refuse with engine error 187.
#include "engine/KdbTable.h"

TKdbResult TKdbTable::ComputeColumns(TKdbBytes, uint8_t Kinds) {
  if (!HasCalculationKind(Kinds)) return 0;
  ReportError(187, "ComputeColumns");
  return -187;
}

void TKdbTable::InitRecord(TKdbBytes) { ReportError(187, "InitRecord"); }

TKdbResult TKdbTable::AssignRecordId(TKdbBytes) {
  ReportError(187, "AssignRecordId");
  return -187;
}

TKdbResult TKdbTable::ReleaseRecordId(int32_t) {
  ReportError(187, "ReleaseRecordId");
  return -187;
}

TKdbResult TKdbTable::AdjustRecordIdCounter(TKdbConstBytes) {
  ReportError(187, "AdjustRecordIdCounter");
  return -187;
}

TKdbResult TKdbTable::GetRecordIdText(int32_t, std::u16string& Text) {
  Text.clear();
  ReportError(187, "GetRecordIdText");
  return -187;
}
