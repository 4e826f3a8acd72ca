// A read-only dataset over the result of an SQL query on an ODBC
// connection.
//
// Opening runs the query and fetches every row into memory, so the record
// count is known and the dataset can move both ways; the statement is freed
// right after.  The field types come from the column descriptions
// (SQLDescribeCol): character columns become string fields (wide columns
// wide string fields), long character columns memo fields, integer columns
// small, integer or large-integer fields, approximate and decimal numbers
// float fields, bit columns Boolean fields, date, time and time-stamp
// columns the date-time fields, GUIDs GUID fields and binary columns blob
// fields.  Texts come from the driver as UTF-8; string and memo fields keep
// them as Windows-1252, wide fields as UTF-16.  Every change raises EDatabaseError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

class TOdbcConnection;

class TOdbcQuery : public TDataSet {
public:
  explicit TOdbcQuery(TComponent* AOwner = nullptr);
  ~TOdbcQuery() override;

  TOdbcConnection* Connection() const { return FConnection; }
  // Only while closed; a connection that is freed is forgotten.
  void SetConnection(TOdbcConnection* Value);
  const std::string& SQL() const { return FSQL; }
  // Only while closed.
  void SetSQL(const std::string& Value);

  bool GetFieldData(TField* Field, void* Buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::SetFieldData;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  void SetRecNo(int32_t Value) override;

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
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
  bool GetCanModify() override { return false; }
  void Notification(TComponent* AComponent, TOperation Operation) override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;

private:
  struct TColumn {
    std::string Name;
    int16_t SqlType;
    TFieldType DataType;
    int32_t Size;
  };
  // A fetched row: per column a has-value byte and the value in the
  // field's native format at FOffsets; blob columns keep their bytes aside,
  // with a has-value byte each (an empty text is a value, NULL is none).
  struct TRow {
    std::vector<uint8_t> Data;
    std::vector<std::string> Blobs;
    std::vector<uint8_t> BlobHasValue;
  };

  // Runs the query and reads the columns (and, unless InfoOnly, every row).
  void RunQuery(bool InfoOnly);
  // One run of the statement; false when a text was longer than its
  // column, with the widths the columns need in Widths.
  bool RunQueryOnce(bool InfoOnly, std::vector<int32_t>& Widths);
  [[noreturn]] void CheckWritable() const;
  int32_t BufferRow(TRecordBuffer Buffer) const;
  // Rows the filter accepts among the first Rows.
  int32_t AcceptedRows(int32_t Rows);
  void SetBufferRow(TRecordBuffer Buffer, int32_t Row);
  // The fetched row a record buffer shows, nil for none.
  const TRow* RowOf(TRecordBuffer Buffer) const;

  TOdbcConnection* FConnection = nullptr;
  std::string FSQL;
  std::vector<TColumn> FColumns;
  std::vector<TRow> FRows;
  bool FCursorOpen = false;
  int32_t FCursor = -1;  // row index; -1 before the first, Count after the last
  std::vector<int32_t> FOffsets;    // by field number - 1; -1 for a blob column
  std::vector<int32_t> FBlobIndex;  // by field number - 1; -1 for other columns
  int32_t FRecordSize = 0;  // bytes of TRow::Data
};
