// A dataset over one named table of a database component, for the tests of
// the dataset component: it opens the table with the database's
// OpenTableWithLinks and a cursor on it.
#pragma once

#include <string>

#include "access/KdbDataSet.h"

class TTestDataSet : public KdbDataSet::TKdbDataSet {
public:
  explicit TTestDataSet(TComponent* AOwner = nullptr) : TKdbDataSet(AOwner) {}
  ~TTestDataSet() override;

  // The table to open (UTF-8) and its key.
  std::string TableName;
  std::u16string Password;
  // The access rights the table is opened with (read, write, ids, index).
  uint8_t Access = 0x0F;
  // The index the cursor is ordered by, which GetCurrentIndexName
  // answers; empty: record order and the base's answer.
  std::string IndexName;

  // The relation handle of the open table; 0 while closed.
  TKdbRelationHandle Relation() const { return FRelation; }
  // The buffer field access uses, and the record number stored in it.
  TRecordBuffer StateRecordBuffer() { return GetActiveRecordBuffer(); }
  int32_t RecordNumberOf(TRecordBuffer Buffer) const { return GetBufferRecordNumber(Buffer); }
  uint8_t EdgeState() const { return FEdgeState; }
  TBookmarkFlag BookmarkFlagOf(TRecordBuffer Buffer) { return GetBookmarkFlag(Buffer); }
  bool DeletedMarkOf(TRecordBuffer Buffer) const { return GetDeletedMark(Buffer); }
  using TDataSet::Buffer;
  using TDataSet::BuffersFilled;
  using TDataSet::GetRecordSize;

  void OpenEngineCursor() override;
  void GetCurrentIndexName(std::string& Name) override;

protected:
  void InternalClose() override;

private:
  TKdbRelationHandle FRelation = 0;
};
