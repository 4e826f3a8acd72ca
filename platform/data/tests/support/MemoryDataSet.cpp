// The in-memory dataset of the tests; see MemoryDataSet.h.
#include "platform/data/tests/support/MemoryDataSet.h"

#include <algorithm>
#include <cstring>

namespace {

// Four bytes of id plus one of flag. The trailer starts at FRecordSize + CalcFieldsSize(), so the
// flag is at that offset plus 4; the accessors below repeat this sum and must change together with
// it.
constexpr int32_t TrailerSize = 5;  // row id, bookmark flag

}  // namespace

// A stream over the bytes of one blob column of one record buffer.
class TMemoryDataSet::TBlobStream : public TStream {
public:
  TBlobStream(TMemoryDataSet* DataSet, TField* Field, std::string* Bytes, bool Writing)
      : FDataSet(DataSet), FField(Field), FBytes(Bytes), FWriting(Writing) {
    // Opening for writing empties the blob at once, before the first Write.
    if (Writing && FBytes) FBytes->clear();
  }
  // The change is announced once, when the stream goes, however many writes there were. The
  // dataset and the field must therefore outlive the stream.
  ~TBlobStream() override {
    if (!FWriting || !FModified) return;
    if (auto* Blob = dynamic_cast<TBlobField*>(FField)) Blob->SetModified(true);
    FDataSet->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(FField));
  }

  int32_t Read(void* Buffer, int32_t Count) override {
    if (!FBytes || Count <= 0 || FPosition >= static_cast<int64_t>(FBytes->size())) return 0;
    // With 10 bytes, the position at 8 and Count 5, this moves 2; the next call returns 0.
    const int32_t Moved = static_cast<int32_t>(
        std::min<int64_t>(Count, static_cast<int64_t>(FBytes->size()) - FPosition));
    std::memcpy(Buffer, FBytes->data() + FPosition, static_cast<size_t>(Moved));
    FPosition += Moved;
    return Moved;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (!FBytes || !FWriting || Count <= 0) return 0;
    const size_t End = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
    // After a seek past the end the gap is filled with zeros: size 3, position 5 and Count 2 give
    // a size of 7, with bytes 3 and 4 zero.
    if (FBytes->size() < End) FBytes->resize(End);
    std::memcpy(FBytes->data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = static_cast<int64_t>(End);
    FModified = true;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t Size = FBytes ? static_cast<int64_t>(FBytes->size()) : 0;
    int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent) Base = FPosition;
    if (Origin == TSeekOrigin::soEnd) Base = Size;
    // Held at zero from below but not at the size from above; Read then returns 0 and Write
    // extends the bytes.
    FPosition = std::max<int64_t>(0, Base + Offset);
    return FPosition;
  }
  void SetSize(int64_t NewSize) override {
    if (!FBytes || !FWriting || NewSize < 0) return;
    FBytes->resize(static_cast<size_t>(NewSize));
    FModified = true;
  }

private:
  TMemoryDataSet* FDataSet;
  TField* FField;
  // Points into FBufferBlobs, so it is valid as long as the record buffer it belongs to; null when
  // BlobOf finds no blob for the field.
  std::string* FBytes;
  bool FWriting;
  bool FModified = false;
  int64_t FPosition = 0;
};

TMemoryDataSet::TMemoryDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TMemoryDataSet::~TMemoryDataSet() {
  Destroying();
  // Closed here and not left to the base destructor, where calls to InternalClose and
  // FreeRecordBuffer would no longer reach this class.
  Close();
}

void TMemoryDataSet::AddColumn(const std::string& Name, TFieldType DataType, int32_t Size, bool Required) {
  CheckInactive();
  FColumns.push_back({Name, DataType, Size, Required});
  // Makes the next Update build the definitions again with the new column in them.
  FieldDefs().SetUpdated(false);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TMemoryDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    ++InfoQueries;
    FCursorOpen = true;
  }
  TDataSet::OpenCursor(InfoQuery);
}

void TMemoryDataSet::InternalInitFieldDefs() {
  // Cleared first, so that a repeated call does not double the definitions. Their order is that of
  // FColumns, which the lookups by field number - 1 rely on.
  FieldDefs().Clear();
  for (const TColumn& Column : FColumns) FieldDefs().Add(Column.Name, Column.DataType, Column.Size, Column.Required);
}

void TMemoryDataSet::InternalOpen() {
  FCursorOpen = true;
  // The definitions are brought up to date first, because default fields are created from them,
  // and fields must exist before they are bound.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);

  // The row layout follows the columns; rows kept from an earlier open
  // have the same layout since the columns change only while closed.
  FOffsets.clear();
  FBlobIndex.clear();
  FBlobCount = 0;
  FRecordSize = 0;
  // Two columns of 4-byte values with a blob between them give FOffsets 0, -1, 5 and FBlobIndex
  // -1, 0, -1, with FRecordSize 10: each plain column takes its has-value byte and its data.
  for (const TColumn& Column : FColumns) {
    // A throwaway field without an owner, made to ask its class whether it is a blob and how many
    // bytes a value takes.
    std::unique_ptr<TField> Probe = DefaultFieldClass(Column.DataType)(nullptr);
    // A GUID column declared without a size keeps the size its field class starts with.
    if (Column.DataType != ftGuid || Column.Size != 0) Probe->SetSize(Column.Size);
    if (Probe->IsBlob()) {
      FOffsets.push_back(-1);
      FBlobIndex.push_back(FBlobCount++);
    } else {
      FOffsets.push_back(FRecordSize);
      FBlobIndex.push_back(-1);
      FRecordSize += 1 + Probe->DataSize();
    }
  }
  // Record buffers are allocated with this size, so it must be settled before AllocRecordBuffer
  // runs.
  FBufferSize = FRecordSize + CalcFieldsSize() + TrailerSize;
  // A bookmark is the int32_t row id.
  FBookmarkSize = 4;
  FCursor = -1;
  // Before the first row, so that the first gmNext lands on row 0.
  FEdge = 1;
}

void TMemoryDataSet::InternalClose() {
  // Fields are unbound before they are destroyed. FRows and FNextId are left alone, so the rows
  // are there again at the next open.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCursorOpen = false;
}

// ---------------------------------------------------------------------------
// Buffers

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto* Buffer = new uint8_t[static_cast<size_t>(FBufferSize)]();
  // Blob bytes cannot lie in the flat buffer, so they are kept in a map under the buffer's
  // address, one string for each blob column.
  FBufferBlobs[Buffer].resize(static_cast<size_t>(FBlobCount));
  return Buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // Without this, a later buffer given the same address would start with the old one's blobs.
  FBufferBlobs.erase(Buffer);
  delete[] Buffer;
  Buffer = nullptr;
}

int32_t TMemoryDataSet::BufferId(TRecordBuffer Buffer) const {
  int32_t Id;
  // Copied by bytes, since the trailer's offset need not be aligned for an int32_t.
  std::memcpy(&Id, Buffer + FRecordSize + CalcFieldsSize(), 4);
  return Id;
}

void TMemoryDataSet::SetBufferId(TRecordBuffer Buffer, int32_t Id) {
  std::memcpy(Buffer + FRecordSize + CalcFieldsSize(), &Id, 4);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  // The bookmark is the id and not a position, so it still finds its row after others are inserted
  // or deleted before it.
  std::memcpy(Data, Buffer + FRecordSize + CalcFieldsSize(), 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FRecordSize + CalcFieldsSize(), Data, 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FRecordSize + CalcFieldsSize() + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FRecordSize + CalcFieldsSize() + 4] = static_cast<uint8_t>(Value);
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Clears just the calculated part; the row's bytes before it and the trailer after it stay.
  std::fill_n(Buffer + FRecordSize, CalcFieldsSize(), 0);
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  // Zero has-value bytes make the plain columns null, and id 0 matches no row, since FNextId
  // starts at 1.
  std::fill_n(Buffer, FBufferSize, 0);
  for (std::string& Blob : FBufferBlobs[Buffer]) Blob.clear();
}

void TMemoryDataSet::FillBuffer(TRecordBuffer Buffer) {
  // FCursor must be a valid row index here; GetRecord sees to that before it calls.
  const TRow& Row = FRows[static_cast<size_t>(FCursor)];
  std::copy(Row.Data.begin(), Row.Data.end(), Buffer);
  FBufferBlobs[Buffer] = Row.Blobs;
  SetBufferId(Buffer, Row.Id);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfCurrent);
  // Counted before the filter is asked, so rows the filter rejects count as fetched too.
  ++FetchCount;
  // Comes last, because a calculation may read the row's own fields from this buffer.
  GetCalcFields(Buffer);
}

// ---------------------------------------------------------------------------
// The cursor

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool) {
  const int32_t Count = RowCount();
  // Each round moves one row and fetches it, until the filter accepts one or an edge is reached.
  // gmCurrent cannot move on, so a rejected row ends in grError there.
  for (;;) {
    TGetResult Result = TGetResult::grOK;
    switch (Mode) {
      case TGetMode::gmCurrent:
        if (FEdge != 0 || FCursor < 0 || FCursor >= Count)
          Result = FEdge == 1 ? TGetResult::grBOF : TGetResult::grEOF;
        break;
      case TGetMode::gmNext:
        // On an edge FCursor may hold an old index, so FEdge is looked at first. An empty table
        // goes straight to the edge.
        if (FEdge == 2 || (FEdge == 0 && FCursor + 1 >= Count) || Count == 0) {
          FEdge = 2;
          Result = TGetResult::grEOF;
        } else {
          FCursor = FEdge == 1 ? 0 : FCursor + 1;
          FEdge = 0;
        }
        break;
      case TGetMode::gmPrior:
        if (FEdge == 1 || (FEdge == 0 && FCursor <= 0) || Count == 0) {
          FEdge = 1;
          Result = TGetResult::grBOF;
        } else {
          // With three rows and the cursor after the last, repeated gmPrior calls visit 2, 1 and
          // 0, then return grBOF with FEdge 1.
          FCursor = FEdge == 2 ? Count - 1 : FCursor - 1;
          FEdge = 0;
        }
        break;
    }
    if (Result != TGetResult::grOK) return Result;
    FillBuffer(Buffer);
    if (AcceptRecord(Buffer)) return TGetResult::grOK;
    if (Mode == TGetMode::gmCurrent) return TGetResult::grError;
  }
}

int32_t TMemoryDataSet::RowIndex(int32_t Id) const {
  // A linear search, as ids stand in no particular order once rows have been inserted between
  // others.
  for (size_t I = 0; I < FRows.size(); ++I)
    if (FRows[I].Id == Id) return static_cast<int32_t>(I);
  return -1;
}

void TMemoryDataSet::InternalGotoBookmark(const void* Bookmark) {
  int32_t Id;
  std::memcpy(&Id, Bookmark, 4);
  const int32_t Index = RowIndex(Id);
  // A bookmark of a deleted row raises, while InternalSetToRecord leaves the cursor where it was.
  if (Index < 0) DatabaseError("Record not found", this);
  FCursor = Index;
  FEdge = 0;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  const int32_t Index = RowIndex(BufferId(Buffer));
  if (Index < 0) return;
  FCursor = Index;
  FEdge = 0;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& Bookmark) {
  // The size is checked before four bytes are read from it.
  if (Bookmark.size() != 4) return false;
  int32_t Id;
  std::memcpy(&Id, Bookmark.data(), 4);
  return RowIndex(Id) >= 0;
}

int32_t TMemoryDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.size() != 4 || Bookmark2.size() != 4) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  int32_t Id1, Id2;
  std::memcpy(&Id1, Bookmark1.data(), 4);
  std::memcpy(&Id2, Bookmark2.data(), 4);
  const int32_t Index1 = RowIndex(Id1), Index2 = RowIndex(Id2);
  // Compares places and not ids: a row with id 9 inserted at the top comes before the row with id
  // 1. An id that is not found has index -1 and sorts first.
  return Index1 < Index2 ? -1 : Index1 > Index2 ? 1 : 0;
}

int32_t TMemoryDataSet::AcceptedUpTo(int32_t Index) {
  // Without a working filter the count is simply the 1-based position.
  if (!Filtered() || !OnFilterRecord()) return Index + 1;
  std::vector<uint8_t> Temp(static_cast<size_t>(FBufferSize));
  TRecordBuffer Buffer = Temp.data();
  // Sized like a real buffer's entry, so that BlobOf can index it while the filter handler runs.
  FBufferBlobs[Buffer].resize(static_cast<size_t>(FBlobCount));
  // The loop walks with the dataset's own cursor, which must be put back afterwards. With Index 4
  // and rows 1 and 3 rejected, the result is 3.
  const int32_t SavedCursor = FCursor;
  int32_t Accepted = 0;
  for (FCursor = 0; FCursor <= Index && FCursor < RowCount(); ++FCursor) {
    std::copy(FRows[static_cast<size_t>(FCursor)].Data.begin(), FRows[static_cast<size_t>(FCursor)].Data.end(), Buffer);
    if (AcceptRecord(Buffer)) ++Accepted;
  }
  FCursor = SavedCursor;
  FBufferBlobs.erase(Buffer);
  return Accepted;
}

int32_t TMemoryDataSet::GetRecordCount() {
  CheckActive();
  // An empty table passes -1 and gets 0.
  return AcceptedUpTo(RowCount() - 1);
}

int32_t TMemoryDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer Buffer = StateBuffer();
  // A record being inserted has no number yet.
  if (!Buffer || State() == TDataSetState::dsInsert) return -1;
  const int32_t Index = RowIndex(BufferId(Buffer));
  return Index < 0 ? -1 : AcceptedUpTo(Index);
}

void TMemoryDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  // A number out of range is ignored before any scroll event is raised.
  if (Value < 1 || Value > RowCount()) return;
  DoBeforeScroll();
  FCursor = Value - 1;
  FEdge = 0;
  Resync(rmCenter);
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Field values

std::string* TMemoryDataSet::BlobOf(TRecordBuffer Buffer, TField* Field) {
  // Calculated fields have no field number above zero and so no blob here. The pointer returned is
  // into the buffer's own entry and is lost when the buffer is freed.
  if (!Buffer || Field->FieldNo() <= 0 || Field->FieldNo() > static_cast<int32_t>(FBlobIndex.size())) return nullptr;
  const int32_t Index = FBlobIndex[static_cast<size_t>(Field->FieldNo() - 1)];
  if (Index < 0) return nullptr;
  return &FBufferBlobs[Buffer][static_cast<size_t>(Index)];
}

bool TMemoryDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer Record = StateBuffer();
  if (!Record) return false;
  if (Field->FieldNo() <= 0) return GetCalcFieldData(Field, Record + FRecordSize, Buffer);
  if (Field->FieldNo() > static_cast<int32_t>(FOffsets.size())) return false;
  if (Field->IsBlob()) {
    std::string* Blob = BlobOf(Record, Field);
    // An empty blob counts as null. Buffer is not filled; the bytes are read through
    // CreateBlobStream.
    return Blob && !Blob->empty();
  }
  const uint8_t* Slot = Record + FOffsets[static_cast<size_t>(Field->FieldNo() - 1)];
  if (Slot[0] == 0) return false;
  // A null Buffer just asks whether there is a value.
  if (Buffer) std::memcpy(Buffer, Slot + 1, static_cast<size_t>(Field->DataSize()));
  return true;
}

void TMemoryDataSet::SetFieldData(TField* Field, const void* Buffer) {
  CheckFieldWrite(Field, Buffer);
  TRecordBuffer Record = StateBuffer();
  if (!Record) DatabaseError("Dataset not in edit or insert mode", this);
  if (Field->FieldNo() <= 0) {
    SetCalcFieldData(Field, Record + FRecordSize, Buffer);
  } else if (Field->FieldNo() <= static_cast<int32_t>(FOffsets.size()) && !Field->IsBlob()) {
    uint8_t* Slot = Record + FOffsets[static_cast<size_t>(Field->FieldNo() - 1)];
    // A null Buffer clears the column, and its old bytes are zeroed as well.
    Slot[0] = Buffer ? 1 : 0;
    if (Buffer)
      std::memcpy(Slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    else
      std::fill_n(Slot + 1, Field->DataSize(), 0);
  } else if (std::string* Blob = BlobOf(Record, Field); Blob && !Buffer) {
    Blob->clear();
  }
  // No change event is sent for values set while calculating, filtering or in dsNewValue.
  const TDataSetState S = State();
  if (S != TDataSetState::dsCalcFields && S != TDataSetState::dsFilter && S != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  const bool Writing = Mode != bmRead;
  if (Writing && State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert)
    DatabaseError("Dataset not in edit or insert mode", this);
  // The stream works on the record buffer's bytes. They reach FRows when the record is posted, so
  // a cancelled edit leaves the stored row as it was.
  return std::make_unique<TBlobStream>(this, Field, BlobOf(StateBuffer(), Field), Writing);
}

// ---------------------------------------------------------------------------
// Changes

void TMemoryDataSet::FailWhen(int32_t& Failures, const char* What) {
  if (Failures <= 0) return;
  // Counted down before raising: PostFailures = 2 makes two posts fail and lets the third through.
  --Failures;
  DatabaseError(What, this);
}

void TMemoryDataSet::InternalEdit() {
  FailWhen(EditFailures, "Edit failed");
  if (RowIndex(BufferId(ActiveBuffer())) < 0) DatabaseError("Record not found", this);
}

void TMemoryDataSet::StoreNewRow(TRecordBuffer Buffer, bool Append) {
  TRow Row;
  // Ids are not given out twice, so a bookmark of a deleted row cannot match a newer one.
  Row.Id = FNextId++;
  // Stores the row's bytes without the calculated fields and the trailer.
  Row.Data.assign(Buffer, Buffer + FRecordSize);
  Row.Blobs = FBufferBlobs[Buffer];
  int32_t Index = RowCount();
  if (!Append && GetBookmarkFlag(Buffer) == TBookmarkFlag::bfInserted) {
    // Inserted before the record that was active when the insert began.
    const int32_t Before = RowIndex(BufferId(Buffer));
    // With ids 1, 2, 3 and the buffer holding id 2, the new row goes to index 1: 1, 4, 2, 3. If
    // that row is gone, the new one goes to the end.
    if (Before >= 0) Index = Before;
  } else if (!Append && GetBookmarkFlag(Buffer) == TBookmarkFlag::bfBOF) {
    Index = 0;
  }
  FRows.insert(FRows.begin() + Index, std::move(Row));
  FCursor = Index;
  FEdge = 0;
  // Must follow the search above, which needs the id the buffer held until now.
  SetBufferId(Buffer, FRows[static_cast<size_t>(Index)].Id);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfCurrent);
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  // Shares its counter with InternalPost, and fails before anything is stored.
  FailWhen(PostFailures, "Post failed");
  StoreNewRow(Buffer, Append);
}

void TMemoryDataSet::InternalPost() {
  FailWhen(PostFailures, "Post failed");
  TRecordBuffer Buffer = ActiveBuffer();
  if (State() == TDataSetState::dsInsert) {
    StoreNewRow(Buffer, GetBookmarkFlag(Buffer) == TBookmarkFlag::bfEOF);
    return;
  }
  const int32_t Index = RowIndex(BufferId(Buffer));
  if (Index < 0) DatabaseError("Record not found", this);
  TRow& Row = FRows[static_cast<size_t>(Index)];
  // The row keeps its id and place, so bookmarks to it stay valid.
  Row.Data.assign(Buffer, Buffer + FRecordSize);
  Row.Blobs = FBufferBlobs[Buffer];
  FCursor = Index;
  FEdge = 0;
}

void TMemoryDataSet::InternalDelete() {
  FailWhen(DeleteFailures, "Delete failed");
  const int32_t Index = RowIndex(BufferId(ActiveBuffer()));
  if (Index < 0) DatabaseError("Record not found", this);
  FRows.erase(FRows.begin() + Index);
  if (FRows.empty()) {
    FEdge = 2;
    FCursor = -1;
  } else {
    // The row that moved up takes the place, or the new last row does: deleting index 2 of three
    // gives min(2, 1) = 1.
    FCursor = std::min(Index, RowCount() - 1);
    FEdge = 0;
  }
}
