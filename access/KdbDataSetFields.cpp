// Blob values, field classes and relation values of TKdbDataSet: the blob
// cache entries read from and written to the engine, the links to external
// files, the link fields' record ids, the relation values loaded from and
// written to the relation tables.
#include "access/KdbDataSetFields.h"

#include <algorithm>
#include <cstring>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbBlobStream.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDataSetValues.h"
#include "access/KdbDatabase.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbRelations.h"
#include "foundation/EasyTypes.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"

namespace KdbDataSet {

namespace {

// The folder of a file name; empty without one.
std::string FolderOf(const std::string& FileName) {
  // Both separators count, and the last one wins: "a/b\c.dat" gives "a/b".
  const size_t delimiter = FileName.find_last_of("/\\");
  return delimiter == std::string::npos ? std::string() : FileName.substr(0, delimiter);
}

// The folder that names of linked files are relative to.
std::string LinkedFileFolder(TKdbDataSet& DataSet) {
  // Without a database object the dataset's DatabaseName is itself taken as the folder. A
  // single-file database has its file as location, so the file name is cut off; otherwise the
  // location is already the folder. LinkBlobFile and ReadBlob both come here, so a name is
  // shortened and expanded against the same folder.
  TKdbDatabase* database = DataSet.GetDatabase();
  if (!database) return DataSet.DatabaseName();
  if (database->DatabaseType() == TKdbDatabaseType::dbtSingleFile) return FolderOf(database->Location());
  return database->Location();
}

}  // namespace

// ---------------------------------------------------------------------------
// Field classes

TFieldClass TKdbDataSet::GetFieldClass(TFieldType DataType) {
  // The result is a factory function for the field, not an object. One class can serve several
  // engine column types; which one a field stands for is asked later through FieldDataTypeKdb.
  switch (DataType) {
    case ftString: return &NewField<TKdbStringField>;
    case ftBlob: return &NewField<TKdbBlobField>;
    case ftWideString: return &NewField<TKdbWideStringField>;
    case ftLargeint: return &NewField<TKdbLargeIntField>;
    default: return TDataSet::GetFieldClass(DataType);
  }
}

void TKdbDataSet::ApplyColumnDecimals() {
  for (int32_t I = 0; I < FieldCount(); ++I) {
    auto* Field = dynamic_cast<TFloatField*>(Fields()[I]);
    // A field number of 0 or less belongs to no table column, so there is no precision to take
    // over. Columns of a type other than dtFloat keep the decimals they have.
    if (!Field || Field->FieldNo() <= 0) continue;
    const TKdbFieldDef* Def = FieldDefOfField(*this, *Field);
    if (Def && Def->DataTypeKdb() == dtFloat) Field->SetDecimals(Def->Precision());
  }
}

// The text of a link field is the linked record's display text, so converting it to a number as
// the base class does would not give the id. The const_cast only satisfies the signature:
// GetLinkRecordId just reads the record buffer.
int32_t TKdbStringField::GetAsInteger() const {
  if (FieldDataTypeKdb(*this) == dtLink)
    return KdbDataSetOfField(*this)->GetLinkRecordId(const_cast<TKdbStringField*>(this));
  return TStringField::GetAsInteger();
}

void TKdbStringField::SetAsInteger(int32_t Value) {
  if (FieldDataTypeKdb(*this) == dtLink) {
    KdbDataSetOfField(*this)->SetLinkRecordId(this, Value);
    return;
  }
  TStringField::SetAsInteger(Value);
}

// Goes through the wide setter, so an empty single-byte text is stored as an empty value as well.
void TKdbWideStringField::SetAsString(const std::string& Value) { SetAsWideString(AnsiToWide(Value)); }

void TKdbWideStringField::SetAsWideString(const std::u16string& Value) {
  if (!Value.empty()) {
    TWideStringField::SetAsWideString(Value);
    return;
  }
  // A zero unit: the empty text as a value.
  const char16_t empty[1] = {u'\0'};
  SetData(empty);
}

void TKdbLargeIntField::SetVarValue(const TVariant& Value) { SetAsLargeInt(Value.AsInt64()); }

bool TKdbBlobField::IsWideMemo() const { return FieldDataTypeKdb(*this) == dtWideMemo; }

// A wide memo's bytes are UTF-16 units; the base class would hand them out as if each byte were a
// character.
std::string TKdbBlobField::GetAsString() const {
  if (IsWideMemo()) return WideToAnsi(GetAsWideString());
  return TBlobField::GetAsString();
}

void TKdbBlobField::SetAsString(const std::string& Value) {
  if (IsWideMemo()) {
    SetAsWideString(AnsiToWide(Value));
    return;
  }
  TBlobField::SetAsString(Value);
}

// An odd count leaves a last byte that makes a unit of its own.
std::u16string TKdbBlobField::GetAsWideString() const { return BytesToUtf16(ReadBytes()); }

void TKdbBlobField::SetAsWideString(const std::u16string& Value) { WriteBytes(Utf16ToBytes(Value)); }

// Null is asked first, since an empty text could not be told from it afterwards. A wide memo
// answers a wide variant, so characters outside the ANSI code page are kept.
TVariant TKdbBlobField::GetAsVariant() const {
  if (IsNull()) return TVariant::Null();
  if (IsWideMemo()) return TVariant(GetAsWideString());
  return TVariant(GetAsString());
}

void TKdbBlobField::SetVarValue(const TVariant& Value) {
  // The variant's type decides here, not the column's: a wide text of two characters becomes four
  // bytes in a plain Blob too.
  if (Value.VarType() == varOleStr) SetAsWideString(Value.AsWideString());
  else TBlobField::SetVarValue(Value);
}

// ---------------------------------------------------------------------------
// Blob data

std::unique_ptr<TStream> TKdbDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && !IsFieldWriteState(State())) DatabaseError("Dataset not in edit or insert mode", this);
  auto* blobField = dynamic_cast<TBlobField*>(Field);
  // A field that is not a blob gives no stream, so callers have to test the result.
  if (!blobField) return nullptr;
  return std::make_unique<TKdbBlobStream>(blobField, Mode);
}

std::vector<uint8_t> TKdbDataSet::GetBlobData(TField* Field, TRecordBuffer Buffer) {
  // An entry may exist without its bytes having been read, so Loaded is tested as well.
  if (TKdbBlobEntry* entry = FindBlobEntry(Field, Buffer); entry && entry->Loaded) return entry->Bytes;
  std::vector<uint8_t> bytes = ReadBlob(Field, Buffer);
  // The entry is fetched only after the read, so a read that raises leaves nothing marked as
  // loaded. Modified is not touched: reading is no change.
  TKdbBlobEntry& entry = BlobEntry(Field, Buffer);
  entry.Bytes = bytes;
  entry.Loaded = true;
  return bytes;
}

// Replaces the cached bytes without setting Modified; a caller that changes the value marks it
// itself, as LinkBlobFile does.
void TKdbDataSet::SetBlobData(TField* Field, TRecordBuffer Buffer, const std::vector<uint8_t>& Value) {
  TKdbBlobEntry& entry = BlobEntry(Field, Buffer);
  entry.Bytes = Value;
  entry.Loaded = true;
}

void TKdbDataSet::WriteBlobData(TField* Field, TRecordBuffer Buffer, int32_t Count, const void* Source,
                                int64_t Position) {
  // The value ends after the written block, and a gap before it is filled with zeros. With 12
  // bytes held, 2 bytes at position 6 leave 8, while 1 byte at position 15 gives 16. The stored
  // value is not fetched from the engine first.
  TKdbBlobEntry& entry = BlobEntry(Field, Buffer);
  const int64_t count = std::max(Count, 0);
  const int64_t position = std::max<int64_t>(Position, 0);
  entry.Bytes.resize(static_cast<size_t>(position + count));
  // With a count of 0 the source may be null, which memcpy does not allow even for no bytes.
  if (count > 0) std::memcpy(entry.Bytes.data() + position, Source, static_cast<size_t>(count));
  entry.Loaded = true;
}

bool TKdbDataSet::IsBlobModified(TField* Field, TRecordBuffer Buffer) {
  const TKdbBlobEntry* entry = FindBlobEntry(Field, Buffer);
  return entry && entry->Modified;
}

std::vector<uint8_t> TKdbDataSet::ReadBlob(TField* Field, TRecordBuffer Buffer) {
  // Moves the cursor to the buffer's record, reads the bytes and lets the guard below move it
  // back. A ctBlob column yields two header bytes before its data, other columns yield their data
  // alone.
  const auto fieldNo = static_cast<int16_t>(Field->FieldNo());
  const TKdbResult columnType = KdbGetFieldType(FCursor, fieldNo);
  // The cursor returns to where it stood, with the edge state the fetches
  // rely on, also when a read fails.
  struct TReturn {
    TKdbCursorHandle Cursor;
    TKdbResult RecNo;
    // A reference to the member beside a copy of its value from before the move; the destructor
    // writes the copy back through the reference.
    uint8_t& EdgeState;
    uint8_t SavedEdgeState;
    ~TReturn() {
      if (KdbGetRecordNumber(Cursor) != RecNo) KdbGotoRecordNumber(Cursor, RecNo);
      EdgeState = SavedEdgeState;
    }
  } back{FCursor, KdbGetRecordNumber(FCursor), FEdgeState, FEdgeState};
  GotoRecordOfBuffer(GetBufferRecordNumber(Buffer));

  uint16_t header = 0;
  const TKdbResult size = KdbOpenBlob(FCursor, fieldNo, -1, &header);
  if (size < 0) RaiseEngineError(SessionHandle(), "Auslesen eines Blobs", size);
  std::vector<uint8_t> bytes;
  // An empty value has no bytes at all, not even the two of the header.
  if (size == 0) return bytes;
  if (columnType != ctBlob) {
    bytes.resize(static_cast<size_t>(size));
    const TKdbResult read = KdbReadBlob(FCursor, bytes.data(), size);
    if (read < 0) RaiseEngineError(SessionHandle(), "Auslesen eines Memos", read);
    // The engine may deliver fewer bytes than announced; the rest would otherwise remain as zeros
    // at the end of the value.
    bytes.resize(static_cast<size_t>(std::min(read, size)));
    return bytes;
  }
  bytes.resize(static_cast<size_t>(size) + 2);
  // The header is stored low byte first, whatever the machine's byte order: 12 becomes 12, 0.
  bytes[0] = static_cast<uint8_t>(header & 0xFF);
  bytes[1] = static_cast<uint8_t>(header >> 8);
  const TKdbResult read = KdbReadBlob(FCursor, bytes.data() + 2, size);
  if (read < 0) RaiseEngineError(SessionHandle(), "Auslesen eines Blobs", read);
  bytes.resize(static_cast<size_t>(std::min(read, size)) + 2);
  // An odd header marks a linked file: the stored data is then its name, and the file's content is
  // appended behind it.
  if (header % 2 != 0) AppendLinkedBlobFile(bytes, LinkedFileFolder(*this));
  return bytes;
}

void TKdbDataSet::LinkBlobFile(TField* Field, const std::string& FileName) {
  if (FileName.empty()) DatabaseError("Blob file name to link must not be empty");
  // A browsing buffer is never written: its change could not be posted.
  TRecordBuffer buffer = IsFieldWriteState(State()) ? GetActiveRecordBuffer() : nullptr;
  if (!buffer) DatabaseError("Dataset not in edit or insert mode", this);
  // Relative to the folder that reading expands it against again.
  const std::string relative = MakeRelativePath(LinkedFileFolder(*this), FileName);
  // The kind and the relative name go into the cache entry; they reach the engine when the record
  // is posted.
  SetBlobData(Field, buffer, MakeLinkedBlobBytes(GetMediaFileType(FileName), relative));
  BlobEntry(Field, buffer).Modified = true;
  if (auto* blobField = dynamic_cast<TBlobField*>(Field)) blobField->SetModified(true);
  // Sent last, so whoever reads the field in response already finds the new link.
  DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

std::string TKdbDataSet::GetLinkedBlobFileName(TField* Field) {
  TRecordBuffer buffer = GetActiveRecordBuffer();
  if (!buffer) return {};
  const std::vector<uint8_t> bytes = GetBlobData(Field, buffer);
  // Two header bytes and two length bytes come before the name, so 4 bytes or fewer cannot hold
  // one. An even first byte means the data is embedded.
  if (bytes.size() <= 4 || bytes[0] % 2 == 0) return {};
  return ReadBlobLayout(bytes).FileName;
}

// ---------------------------------------------------------------------------
// Link fields

int32_t TKdbDataSet::GetLinkRecordId(TField* Field) {
  TRecordBuffer buffer = GetActiveRecordBuffer();
  const TKdbFieldDef* def = FieldDefOfField(*this, *Field);
  if (!buffer || !def) return 0;
  // 0 stands for every case without an id: no active record, no column, or a column from which no
  // number can be read.
  int32_t id = 0;
  if (!FieldGetLongInt(TKdbConstBytes(buffer, static_cast<size_t>(FRecordSize)), ColumnPlaceOf(*def, FTableLevel), id))
    return 0;
  return id;
}

void TKdbDataSet::SetLinkRecordId(TField* Field, int32_t RecordId) {
  if (!IsFieldWriteState(State())) DatabaseError("Dataset not in edit or insert mode", this);
  TRecordBuffer buffer = GetActiveRecordBuffer();
  const TKdbFieldDef* def = FieldDefOfField(*this, *Field);
  if (!buffer || !def) return;
  // The id goes straight into the record buffer and is not looked up in the linked table here.
  FieldPutLongInt(TKdbBytes(buffer, static_cast<size_t>(FRecordSize)), ColumnPlaceOf(*def, FTableLevel), RecordId,
                  false);
  DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// ---------------------------------------------------------------------------
// Relation values

TRelations& TKdbDataSet::GetRelations(TField* Field, TRecordBuffer Buffer) {
  std::shared_ptr<TRelations>& place = RelationsPlace(Field, Buffer);
  // Loaded once per field and buffer; later calls get the same object, so changes not yet written
  // are kept.
  if (place) return *place;
  auto relations = std::make_shared<TRelations>();
  const TKdbResult cursor = KdbOpenRelationCursor(FCursor, Buffer, Field->FieldName().c_str());
  // A relation table that cannot be opened leaves the value empty.
  if (cursor > 0) {
    const auto relationCursor = static_cast<TKdbCursorHandle>(cursor);
    // A pair begins with the owner's id and the linked record's id.
    std::vector<uint8_t> record(static_cast<size_t>(std::max<TKdbResult>(KdbGetRecordSize(relationCursor), 8)));
    for (TKdbResult moved = KdbFirst(relationCursor); moved >= 0; moved = KdbMoveBy(relationCursor, 1)) {
      if (KdbGetRecord(relationCursor, record.data(), static_cast<int32_t>(record.size())) < 0) break;
      int32_t id;
      std::memcpy(&id, record.data() + 4, sizeof(id));
      TKdbResult found;
      relations->Add(id, id, LinkDisplayText(relationCursor, 2, id, found));
    }
    KdbCloseCursor(relationCursor);
  }
  // The place may have moved while the engine was asked.
  std::shared_ptr<TRelations>& slot = RelationsPlace(Field, Buffer);
  slot = std::move(relations);
  return *slot;
}

void TKdbDataSet::CollectRelationLinks() {
  // Cleared first, so changes gathered for a post that was refused do not reach the next record.
  FRelationLinkChanges.clear();
  TRecordBuffer buffer = GetActiveRecordBuffer();
  if (!buffer) return;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TField* field = Fields().Fields(i);
    if (field->FieldNo() <= 0 || FieldDataTypeKdb(*field) != dtRelation) continue;
    // Looks without loading: a relation value that was never asked for cannot have changes.
    const TRelations* relations = FindRelations(field, buffer);
    if (!relations) continue;
    for (const TRelationLinkChange& change : relations->PendingChanges())
      FRelationLinkChanges.push_back({field, change.Index, change.StoredRecordId, change.NewRecordId});
  }
}

void TKdbDataSet::WriteRelationLinks() {
  std::vector<TKdbRelationLinkChange> changes;
  // The list is emptied before anything is written, so an error halfway does not leave changes
  // that a later post would write for another record.
  changes.swap(FRelationLinkChanges);
  TRecordBuffer buffer = GetActiveRecordBuffer();
  if (changes.empty() || !buffer) return;
  // The owner id of the pairs: the record's RecordId, from the buffer the
  // engine has just stored.
  int32_t ownerId = 0;
  for (int32_t i = 0; i < FieldDefsKdb().Count(); ++i) {
    const TKdbFieldDef* def = FieldDefsKdb().Items(i);
    if (def->DataTypeKdb() == dtAutoInc)
      FieldGetLongInt(TKdbConstBytes(buffer, static_cast<size_t>(FRecordSize)), ColumnPlaceOf(*def, FTableLevel),
                      ownerId);
  }
  size_t next = 0;
  // Each pass opens one relation cursor and uses up the run of changes of one field. This relies
  // on CollectRelationLinks adding them field by field: changes for A, A, B need two cursors.
  while (next < changes.size()) {
    TField* field = changes[next].Field;
    const auto fail = [&](TKdbResult Code) {
      RaiseEngineErrorFmt(SessionHandle(), "Writing the relation links of field \"%s\"", {field->DisplayName()}, Code);
    };
    const TKdbResult opened = KdbOpenRelationCursor(FCursor, buffer, field->FieldName().c_str());
    // 0 is neither a cursor nor an error code, so a general engine error is reported for it.
    if (opened <= 0) fail(opened < 0 ? opened : KdbErrEngine);
    const auto relationCursor = static_cast<TKdbCursorHandle>(opened);
    TRelations* relations = FindRelations(field, buffer);
    for (; next < changes.size() && changes[next].Field == field; ++next) {
      const TKdbRelationLinkChange& change = changes[next];
      const TKdbResult updated = KdbUpdateRelationLink(relationCursor, ownerId, change.StoredId, change.NewId);
      if (updated < 0) {
        // Closed before failing, because fail raises and the close after the loop would not be
        // reached.
        KdbCloseCursor(relationCursor);
        fail(updated);
      }
      // Marked as stored only after the engine accepted it, so a change that fails stays pending.
      if (relations) relations->CommitChange(change.Index);
    }
    KdbCloseCursor(relationCursor);
  }
}

}  // namespace KdbDataSet
