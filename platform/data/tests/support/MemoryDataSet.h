// A dataset over rows kept in memory, for the tests of the data-access layer
// and of whatever reads "another dataset of the class library".
//
// The table's columns are given with AddColumn before the first open; they
// become the field definitions, also through an information query of a
// closed dataset.  A row holds each column as a has-value byte followed by
// the value in the field's native buffer format, blob columns as bytes
// beside it.  A record buffer is the row's bytes, the calculated fields, the
// 4-byte row id (the bookmark) and the bookmark flag.  The cursor stands on
// a row or before the first or after the last, as an engine cursor does.
//
// Hooks for tests: PostFailures, EditFailures and DeleteFailures make that
// many calls of the step raise EDatabaseError; FetchCount counts the
// records fetched, InfoQueries the cursors opened only for their field
// definitions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/FieldDefs.h"

class TMemoryDataSet : public TDataSet {
public:
  explicit TMemoryDataSet(TComponent* AOwner = nullptr);
  ~TMemoryDataSet() override;

  // A column of the table; only while closed.
  void AddColumn(const std::string& Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  int32_t PostFailures = 0;
  int32_t EditFailures = 0;
  int32_t DeleteFailures = 0;
  int32_t FetchCount = 0;
  int32_t InfoQueries = 0;

  bool GetFieldData(TField* Field, void* Buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::SetFieldData;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  void SetRecNo(int32_t Value) override;
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void OpenCursor(bool InfoQuery) override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override { FEdge = 1; }
  void InternalLast() override { FEdge = 2; }
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  uint32_t GetRecordSize() override { return static_cast<uint32_t>(FRecordSize); }
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  bool GetCanModify() override { return !FReadOnly; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;

private:
  struct TColumn {
    std::string Name;
    TFieldType DataType;
    int32_t Size;
    bool Required;
  };
  struct TRow {
    int32_t Id = 0;
    std::vector<uint8_t> Data;
    std::vector<std::string> Blobs;
  };
  class TBlobStream;

  int32_t RowIndex(int32_t Id) const;
  int32_t BufferId(TRecordBuffer Buffer) const;
  void SetBufferId(TRecordBuffer Buffer, int32_t Id);
  void FillBuffer(TRecordBuffer Buffer);
  void StoreNewRow(TRecordBuffer Buffer, bool Append);
  void FailWhen(int32_t& Failures, const char* What);
  // Counts the rows the filter accepts up to (and with) Index.
  int32_t AcceptedUpTo(int32_t Index);
  std::string* BlobOf(TRecordBuffer Buffer, TField* Field);

  std::vector<TColumn> FColumns;
  std::vector<TRow> FRows;
  int32_t FNextId = 1;
  int32_t FCursor = -1;
  uint8_t FEdge = 1;  // 0 on a row, 1 before the first, 2 after the last
  bool FCursorOpen = false;
  bool FReadOnly = false;
  // Column offsets in a row, by field number - 1; -1 for blob columns,
  // whose place among the blobs is in FBlobIndex.
  std::vector<int32_t> FOffsets;
  std::vector<int32_t> FBlobIndex;
  int32_t FBlobCount = 0;
  int32_t FRecordSize = 0;
  int32_t FBufferSize = 0;
  std::map<TRecordBuffer, std::vector<std::string>> FBufferBlobs;
};
