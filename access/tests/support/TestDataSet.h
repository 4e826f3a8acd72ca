// The table component with a look into its buffers, for the tests of the
// dataset component: the table is named with SetTableName and opened on a
// database component like any table component.
#pragma once

#include "access/KdbTableComponent.h"

class TTestDataSet : public KdbDataSet::TKdbTable {
public:
  explicit TTestDataSet(TComponent* AOwner = nullptr) : TKdbTable(AOwner) {}

  // The buffer field access uses, and the record number stored in it.
  TRecordBuffer StateRecordBuffer() { return GetActiveRecordBuffer(); }
  int32_t RecordNumberOf(TRecordBuffer Buffer) const { return GetBufferRecordNumber(Buffer); }
  uint8_t EdgeState() const { return FEdgeState; }
  TBookmarkFlag BookmarkFlagOf(TRecordBuffer Buffer) { return GetBookmarkFlag(Buffer); }
  bool DeletedMarkOf(TRecordBuffer Buffer) const { return GetDeletedMark(Buffer); }
  using TDataSet::Buffer;
  using TDataSet::BuffersFilled;
  using TDataSet::GetRecordSize;
};
