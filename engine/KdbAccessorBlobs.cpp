// The record accessor's memo, blob and wide-memo values: their pending
// entries in the blob data and their transfer in pieces.
//
// A transfer works on one value at a time.  While the current record is the
// one being inserted or edited, its pending entry is the value; otherwise
// the stored value is read into a transfer entry of its own, which the end
// of the transfer drops, so a read never disturbs the pending values of an
// insert the accessor has moved away from.  Offsets and counts come from
// clients: reads copy only bytes within the value, writes only within the
// size set for writing, and negative numbers are refused.
#include <algorithm>
#include <cstring>

#include "engine/KdbAccessor.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"

namespace {

// A Blob's Data begins with this many bytes of type word, low byte first. Read offsets start after
// it, while sizes set for writing and write offsets count it.
constexpr int32_t BlobTypeWordSize = 2;

// The value's length in bytes as a transfer sees it: a Blob's without its
// type word.
int32_t TransferLength(const TKdbBlobData& Entry, int16_t Type, uint16_t& TypeWord) {
  // Memos, wide memos and a Blob too short for a type word all report type word 0.
  TypeWord = 0;
  switch (Type) {
    case ctMemo:
      return int32_t(Entry.Data.size());
    case ctBlob:
      // With fewer than two bytes there is no type word to take off, and the subtraction below
      // would give a negative length, which callers would take for an error.
      if (Entry.Data.size() < size_t(BlobTypeWordSize)) return 0;
      // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended. Bytes 0x34 0x12
      // give 0x1234, and a Data of 10 bytes then counts as length 8.
      TypeWord = uint16_t(uint8_t(Entry.Data[0]) | uint8_t(Entry.Data[1]) << 8);
      return int32_t(Entry.Data.size()) - BlobTypeWordSize;
    case ctWideMemo:
      return int32_t(2 * Entry.WideData.size());
    default:
      return 0;
  }
}

// The stored length in bytes: a Blob's with its type word.
int32_t StoredLength(const TKdbBlobData& Entry, int16_t Type) {
  return Type == ctWideMemo ? int32_t(2 * Entry.WideData.size()) : int32_t(Entry.Data.size());
}

uint8_t WideByte(const std::u16string& Text, size_t I) { return uint8_t(Text[I / 2] >> (8 * (I % 2))); }

// Replaces one half of a unit and keeps the other, so a value can arrive in pieces that split a
// unit. With the unit 0x1234, I = 1 and Byte = 0xAB, the shift is 8, the mask leaves 0x0034 and
// the result is 0xAB34.
void SetWideByte(std::u16string& Text, size_t I, uint8_t Byte) {
  const int shift = int(8 * (I % 2));
  Text[I / 2] = char16_t((Text[I / 2] & ~(0xFF << shift)) | (Byte << shift));
}

// Run on the current record under the relation's read lock: its result,
// or the refusal of the lock or the failure of reading the record.
template <class TRun>
TKdbResult OnStoredRecord(TKdbAccessor& Accessor, TKdbRelation& Relation, TRun Run) {
  // Held until Run has returned, so the record and the memo or blob contents it points to are read
  // under the same lock.
  TKdbRelationLock lock(Relation, false);
  if (lock.Result() < 0) return lock.Result();
  TKdbResult read = 0;
  const TKdbBytes record = Accessor.GetRecordBuffer(&read);
  if (read < 0) return read;
  return Run(record);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

int32_t TKdbAccessor::FindBlobData(int32_t Column) const {
  // Column 0 must not match, because a FieldNo of 0 marks a free slot.
  for (size_t i = 0; i < FBlobData.size(); ++i)
    if (FBlobData[i].FieldNo == Column && Column > 0) return int32_t(i);
  return -1;
}

// Returns the column's existing entry with its contents untouched, else the first free slot, else
// a new one at the end. Adding one may move the list, so references to entries must not be kept
// across this call.
int32_t TKdbAccessor::AllocBlobData(int32_t Column) {
  if (const int32_t found = FindBlobData(Column); found >= 0) return found;
  for (size_t i = 0; i < FBlobData.size(); ++i) {
    if (FBlobData[i].FieldNo > 0) continue;
    FBlobData[i] = TKdbBlobData{Column, {}, {}};
    return int32_t(i);
  }
  FBlobData.push_back(TKdbBlobData{Column, {}, {}});
  return int32_t(FBlobData.size() - 1);
}

// FBlobRecNo is the record the pending values belong to. In browse state, values set at record 5
// are dropped once the accessor stands at record 7, or a write there would take them along. An
// insert or edit keeps its values.
void TKdbAccessor::DropStrayBlobData() {
  if (FState == KdbStateBrowse && FBlobRecNo != FRecNo) ClearBlobDataList(FBlobData);
  FBlobRecNo = FRecNo;
}

bool TKdbAccessor::HasBlobData(int32_t Column) const { return IsEditedRecord() && FindBlobData(Column) >= 0; }

// Looks the entry up again on each call, so no pointer into the list is held between two pieces of
// a transfer. A null result means that no transfer is open or that its pending entry is gone.
TKdbBlobData* TKdbAccessor::TransferEntry() {
  if (FBlobColumn <= 0) return nullptr;
  if (FBlobLoaded) return &FTransfer;
  const int32_t i = FindBlobData(FBlobColumn);
  return i >= 0 ? &FBlobData[size_t(i)] : nullptr;
}

// ---------------------------------------------------------------------------
// Reading

TKdbResult TKdbAccessor::OpenBlob(int32_t Column, int32_t MaxLength, uint16_t& TypeWord) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TypeWord = 0;
  const int16_t type = relation->GetColumnType(Column);
  // A pending entry hides the stored value even when it is empty. A memo cleared during an edit
  // therefore answers 0 here, and the stored text is not read.
  if (const int32_t i = FindBlobData(Column); i >= 0 && IsEditedRecord()) {
    const int32_t length = TransferLength(FBlobData[size_t(i)], type, TypeWord);
    if (length > 0) {
      FBlobColumn = int16_t(Column);
      FBlobWritten = false;
      FBlobLoaded = false;
    }
    return length;
  }
  if (!IsBlobColumnType(type)) return Fail(KdbErrorBlobExpected);
  TKdbBlobData entry{Column, {}, {}};
  const TKdbResult read = OnStoredRecord(*this, *relation, [&](TKdbBytes Record) -> TKdbResult {
    // MaxLength limits the memo read only; the other two kinds are read whole. All three fill the
    // local entry, so a failed read leaves FTransfer as it was.
    const TKdbResult got = type == ctMemo   ? relation->GetMemoText(Record, Column, entry.Data, false, MaxLength)
                           : type == ctBlob ? relation->GetBlobAsString(Record, Column, entry.Data)
                                            : relation->GetWideMemoText(Record, Column, entry.WideData);
    // A value the memo or blob file cannot give is recorded like every
    // other refused read.
    return got < 0 ? Fail(-got, relation->Name()) : got;
  });
  if (read < 0) return read;
  const int32_t length = TransferLength(entry, type, TypeWord);
  if (length <= 0) return length;
  FTransfer = std::move(entry);
  FBlobColumn = int16_t(Column);
  // With this cleared, WriteBlobData refuses to write for as long as the transfer is a read.
  FBlobWritten = false;
  FBlobLoaded = true;
  return length;
}

TKdbResult TKdbAccessor::ReadBlobData(int32_t Offset, int32_t Count, TKdbBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (Offset < 0 || Count < 0 || size_t(Count) > Buffer.size()) return Fail(KdbErrorInvalidParameter, "Count");
  const TKdbBlobData* entry = TransferEntry();
  if (!entry) return Fail(KdbErrorBlobExpected);
  const int16_t type = relation->GetColumnType(FBlobColumn);
  uint16_t typeWord = 0;
  const int64_t length = TransferLength(*entry, type, typeWord);
  // An offset at or past the end gives 0 bytes rather than an error. With length 10 and Count 5,
  // offset 8 copies 2 bytes, and offset 12 gives -2, which becomes 0.
  const int64_t copied = std::clamp<int64_t>(length - Offset, 0, Count);
  if (type == ctWideMemo) {
    // Going byte by byte lets a piece begin or end in the middle of a unit.
    for (int64_t i = 0; i < copied; ++i) Buffer[size_t(i)] = WideByte(entry->WideData, size_t(Offset + i));
  } else {
    // Offset 0 of a Blob is byte 2 of its Data, just after the type word, which the client has
    // already had from OpenBlob.
    const size_t start = size_t(Offset) + (type == ctBlob ? BlobTypeWordSize : 0);
    if (copied > 0) std::memcpy(Buffer.data(), entry->Data.data() + start, size_t(copied));
  }
  return TKdbResult(copied);
}

// Ends a read of either kind. Only the separate transfer entry is emptied; a pending entry that
// was being read stays in FBlobData.
void TKdbAccessor::ReleaseBlobRead() {
  if (FBlobLoaded) FTransfer = TKdbBlobData{};
  FBlobLoaded = false;
  FBlobColumn = 0;
}

// ---------------------------------------------------------------------------
// Writing

TKdbResult TKdbAccessor::SetBlobSize(int32_t Column, int32_t ByteCount) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (ByteCount < 0) return Fail(KdbErrorInvalidParameter, "Size");
  const int16_t type = relation->GetColumnType(Column);
  if (!IsBlobColumnType(type)) return Fail(KdbErrorBlobExpected);
  // A read still open gives up its transfer entry first, because TransferEntry would otherwise go
  // on answering with that one instead of the pending entry.
  if (FBlobLoaded) ReleaseBlobRead();
  // This must come before the allocation, since clearing the list afterwards would take the new
  // entry with it.
  DropStrayBlobData();
  TKdbBlobData& entry = FBlobData[size_t(AllocBlobData(Column))];
  // An odd count is rounded down to whole units: 7 bytes give 3 units, and writes then end at byte
  // 6. Shrinking or growing keeps the bytes that still fit, and added ones are zero.
  if (type == ctWideMemo) entry.WideData.resize(size_t(ByteCount / 2));
  else entry.Data.resize(size_t(ByteCount));
  FBlobColumn = int16_t(Column);
  FBlobWritten = true;
  FBlobLoaded = false;
  return 0;
}

TKdbResult TKdbAccessor::WriteBlobData(int32_t Offset, int32_t Count, TKdbConstBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (Offset < 0 || Count < 0 || size_t(Count) > Buffer.size()) return Fail(KdbErrorInvalidParameter, "Count");
  // Only SetBlobSize sets FBlobWritten, so a write without a size set before it is refused.
  TKdbBlobData* entry = FBlobWritten ? TransferEntry() : nullptr;
  if (!entry) return Fail(KdbErrorBlobExpected);
  const int16_t type = relation->GetColumnType(FBlobColumn);
  // The sum is made in 64 bits because a large offset plus a count could overflow 32. A write
  // never grows the value. For a Blob, offset 0 is the type word, unlike in ReadBlobData.
  if (int64_t(Offset) + Count > StoredLength(*entry, type)) return Fail(KdbErrorInvalidParameter, "Offset");
  if (type == ctWideMemo) {
    for (int32_t i = 0; i < Count; ++i) SetWideByte(entry->WideData, size_t(Offset + i), Buffer[size_t(i)]);
  } else if (Count > 0) {
    std::memcpy(entry->Data.data() + Offset, Buffer.data(), size_t(Count));
  }
  return Count;
}

// Closes the transfer only. The value stays pending in FBlobData until the record is written or
// the values are cleared.
void TKdbAccessor::EndBlobWrite() {
  FBlobColumn = 0;
  FBlobWritten = false;
}

// ---------------------------------------------------------------------------
// Whole values

TKdbResult TKdbAccessor::GetMemo(int32_t Column, std::string& Text, int32_t MaxLength) {
  Text.clear();
  uint16_t typeWord = 0;
  const TKdbResult opened = OpenBlob(Column, MaxLength, typeWord);
  if (opened <= 0) return opened;
  // Cannot be null here: a positive result of OpenBlob means it has just set the column and has
  // either the transfer entry or a pending one.
  const TKdbBlobData& entry = *TransferEntry();
  // A Blob is handed over with its type word, although the length from OpenBlob leaves that out. A
  // Blob of nothing but its type word has length 0 and has already returned as empty.
  Text = GetRelation()->GetColumnType(Column) == ctWideMemo ? WideToAnsi(entry.WideData) : entry.Data;
  // The limit is applied again after conversion, as OpenBlob passes it on for stored memos only. A
  // negative limit means none.
  if (MaxLength >= 0 && Text.size() > size_t(MaxLength)) Text.resize(size_t(MaxLength));
  ReleaseBlobRead();
  return 0;
}

TKdbResult TKdbAccessor::GetBlob(int32_t Column, std::string& Data, int32_t MaxLength) {
  return GetMemo(Column, Data, MaxLength);
}

TKdbResult TKdbAccessor::GetWideMemo(int32_t Column, std::u16string& Text, int32_t MaxLength) {
  Text.clear();
  uint16_t typeWord = 0;
  // The limit counts UTF-16 units here, not stored bytes, so the value is read whole and cut after
  // the conversion.
  const TKdbResult opened = OpenBlob(Column, -1, typeWord);
  if (opened <= 0) return opened;
  const TKdbBlobData& entry = *TransferEntry();
  Text = GetRelation()->GetColumnType(Column) == ctWideMemo ? entry.WideData : AnsiToWide(entry.Data);
  if (MaxLength >= 0 && Text.size() > size_t(MaxLength)) Text.resize(size_t(MaxLength));
  ReleaseBlobRead();
  return 0;
}

TKdbResult TKdbAccessor::SetMemo(int32_t Column, std::string_view Text) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (relation->GetColumnType(Column) == ctWideMemo) return SetWideMemo(Column, AnsiToWide(Text));
  if (Text.size() > size_t(INT32_MAX)) return Fail(KdbErrorInvalidParameter, "Size");
  const int32_t size = int32_t(Text.size());
  if (const TKdbResult sized = SetBlobSize(Column, size); sized < 0) return sized;
  const TKdbResult written =
      WriteBlobData(0, size, TKdbConstBytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
  // Done after a failed write too, so that no transfer stays open.
  EndBlobWrite();
  return written < 0 ? written : 0;
}

// Data must begin with the type word, in the form GetBlob returns it.
TKdbResult TKdbAccessor::SetBlob(int32_t Column, std::string_view Data) { return SetMemo(Column, Data); }

TKdbResult TKdbAccessor::SetWideMemo(int32_t Column, std::u16string_view Text) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const int16_t type = relation->GetColumnType(Column);
  if (type != ctWideMemo) {
    if (!IsBlobColumnType(type)) return Fail(KdbErrorBlobExpected);
    // SetMemo and SetWideMemo hand over to each other only for column types they do not store
    // themselves, so the calls cannot go round in a circle.
    return SetMemo(Column, WideToAnsi(Text));
  }
  if (FBlobLoaded) ReleaseBlobRead();
  DropStrayBlobData();
  // Stored in one step without opening a transfer, so there is nothing to end. An empty Text still
  // leaves an entry, which makes the column read as empty.
  FBlobData[size_t(AllocBlobData(Column))].WideData = Text;
  return 0;
}

// ---------------------------------------------------------------------------
// Sizes and types

TKdbResult TKdbAccessor::GetBlobSize(int32_t Column) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const int16_t type = relation->GetColumnType(Column);
  if (IsEditedRecord() && !IsBlobColumnType(type)) return -KdbErrorUnknownColumnType;
  // Counts the type word: a pending Blob of 10 bytes answers 10 here and 8 from OpenBlob.
  if (const int32_t i = FindBlobData(Column); i >= 0 && IsEditedRecord()) return StoredLength(FBlobData[size_t(i)], type);
  if (!IsBlobColumnType(type)) return Fail(KdbErrorBlobExpected);
  return OnStoredRecord(*this, *relation, [&](TKdbBytes Record) -> TKdbResult {
    const int32_t size = relation->GetBlobSizeOf(Record, Column);
    return size < 0 ? Fail(-size, relation->GetColumnName(Column)) : size;
  });
}

TKdbResult TKdbAccessor::GetBlobType(int32_t Column) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const int16_t type = relation->GetColumnType(Column);
  if (const int32_t i = FindBlobData(Column); i >= 0 && IsEditedRecord()) {
    uint16_t typeWord = 0;
    // Called for the type word alone; the length is not used. Pending memos and wide memos answer
    // 0.
    if (type == ctBlob) TransferLength(FBlobData[size_t(i)], type, typeWord);
    return typeWord;
  }
  if (!IsBlobColumnType(type)) return Fail(KdbErrorBlobExpected);
  return OnStoredRecord(*this, *relation,
                        [&](TKdbBytes Record) -> TKdbResult { return relation->GetBlobHeaderOf(Record, Column); });
}
