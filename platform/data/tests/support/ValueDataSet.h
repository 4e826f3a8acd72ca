// A dataset double for field tests: it keeps one value per field in the
// field's native buffer format, as a record buffer would, and validates each
// write as a dataset does.  It is never opened; fields only need its value
// exchange and its blob streams.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

class TValueDataSet : public TDataSet {
public:
  using TDataSet::TDataSet;

  // Absent: the field is empty.
  std::map<const TField*, std::vector<uint8_t>> Values;
  // A blob field is empty while its bytes are.
  std::map<const TField*, std::string> Blobs;
  // Calls of InternalInitFieldDefs, and the definitions it then adds.
  int32_t InitFieldDefsCalls = 0;
  std::vector<std::pair<std::string, TFieldType>> Columns;

  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) override;
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
  // Streams over Blobs[Field]; a write sets the field's Modified.
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

protected:
  TRecordBuffer AllocRecordBuffer() override { return nullptr; }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
  TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return TGetResult::grEOF; }
  void InternalOpen() override {}
  void InternalClose() override {}
  bool IsCursorOpen() const override { return true; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const void*) override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  uint32_t GetRecordSize() override { return 0; }
  void GetBookmarkData(TRecordBuffer, void*) override {}
  void SetBookmarkData(TRecordBuffer, const void*) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return TBookmarkFlag::bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
};
