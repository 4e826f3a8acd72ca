// The dataset component's cursor, record buffers, caches and navigation; see
// KdbDataSet.h.
#include "access/KdbDataSet.h"

#include <algorithm>
#include <cstring>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "foundation/Memory.h"
#include "foundation/ObjectList.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace KdbDataSet {

namespace {

// Cache tables start with this many slots and grow by as many.
constexpr size_t CacheSlotStep = 100;
constexpr size_t ScratchBufferSize = 512;
// Bytes of a record buffer after the engine record and calculated fields.
constexpr int32_t BufferTailSize = 24;
// Places in the bookmark area, which starts at B + 8.
constexpr int32_t SequenceAt = 0;
constexpr int32_t FlagAt = 4;
// This place is B + 13 in the buffer, which is not a multiple of four when B is one, so code here
// must not read the number through an int pointer.
constexpr int32_t RecordNumberAt = 5;
constexpr int32_t DeletedAt = 9;
// A row of a relations cache has room for this many fields more than asked.
constexpr size_t RelationsRowSpare = 10;

constexpr size_t FieldNameLength = 40;
constexpr int32_t EnumFieldSize = 20;
constexpr int32_t LinkFieldSize = 255;
constexpr int32_t RelationFieldSize = 8192;
constexpr int32_t GuidFieldSize = 38;

// The first free row of Rows, grown by a step when none is free.
template <class TRow>
size_t FreeSlot(std::vector<TRow>& Rows) {
  // An empty row is the only sign of a free slot. The row returned is still empty, so the caller
  // must size it before asking for another slot, or the same index is handed out twice.
  for (size_t I = 0; I < Rows.size(); ++I)
    if (Rows[I].empty()) return I;
  const size_t Slot = Rows.size();
  // With 100 rows all taken, slot 100 is returned and the table becomes 200 rows long. Growing may
  // move the rows, so a reference to a row must not be held across this call.
  Rows.resize(Rows.size() + CacheSlotStep);
  return Slot;
}

// An AutoInc column's display list: the items of the engine's text (","
// or blanks between them, "\"" quoting) joined with ";".
std::string AutoIncDisplayList(const std::string& Text) {
  TStringList Items;
  // The text a,"b c",d yields the three items a, b c and d, and so the result a;b c;d. The quotes
  // are gone from the result.
  Items.SetCommaText(Text);
  std::string Result;
  for (int32_t I = 0; I < Items.Count(); ++I) {
    if (I > 0) Result += ';';
    Result += Items.Get(I);
  }
  return Result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TKdbDataSet::TKdbDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FFieldDefsKdb(std::make_unique<TKdbFieldDefs>(this, &FieldDefs())),
      FForeignKeyDefs(std::make_unique<TKdbForeignKeyDefs>(this)) {
  // These rows start empty and therefore free. Closing the dataset empties the rows but keeps the
  // tables at the length they have reached.
  FBlobCaches.resize(CacheSlotStep);
  FRelationsCaches.resize(CacheSlotStep);
}

TKdbDataSet::~TKdbDataSet() {
  Destroying();
  // Close runs here, while this class's overrides are still in force. In the base destructor,
  // virtual calls would no longer reach InternalClose of this class.
  try {
    Close();
  } catch (...) {  // a destructor lets nothing escape
  }
  // This has its own try block so that the database is left even when Close failed. After a normal
  // close the pointer is already null and the call returns at once.
  try {
    ReleaseDatabase();
  } catch (...) {  // a destructor lets nothing escape
  }
}

void TKdbDataSet::Assign(TPersistent* Source) {
  auto* DataSet = dynamic_cast<TDataSet*>(Source);
  if (!DataSet) {
    TDataSet::Assign(Source);
    return;
  }
  SetFiltered(DataSet->Filtered());
  auto* Other = dynamic_cast<TKdbDataSet*>(Source);
  if (!Other) return;
  SetDatabaseName(Other->DatabaseName());
  FForeignKeyDefs->Assign(Other->FForeignKeyDefs.get());
  OnResolveLink = Other->OnResolveLink;
  OnWriteFieldError = Other->OnWriteFieldError;
  OnProgress = Other->OnProgress;
  LinkInquiry = Other->LinkInquiry;
  SetWordFilter(Other->WordFilter());
}

// ---------------------------------------------------------------------------
// Database

void TKdbDataSet::SetDatabaseName(const std::string& Value) {
  std::string Name = Value;
  if (!Name.empty() && Name.back() == '\\') Name.pop_back();
  if (Name == FDatabaseName) return;
  const bool Loading = (ComponentState() & csLoading) != 0;
  const bool WasActive = Active();
  // While the component is being loaded the name is only stored; neither this close nor the open
  // at the end takes place.
  if (!Loading) Close();
  // Close already releases the database of an open dataset. What can be left here is one that
  // GetDatabase resolved without the dataset being opened, and it belongs to the old name.
  if (FDatabase) ReleaseDatabase();
  FDatabaseName = Name;
  if (WasActive && !Loading) Open();
}

TKdbDatabase* TKdbDataSet::GetDatabase() {
  if (!FDatabase) {
    const int32_t Index = IndexOfDatabaseName(FDatabaseName, nullptr);
    if (Index >= 0) {
      FDatabase = DatabaseAt(Index);
    } else {
      // When no database component carries the name, the name itself serves as the location. The
      // temporary database has no owner, so it lives until ReleaseDatabase deletes it or it frees
      // itself after its last client.
      auto Database = std::make_unique<TKdbDatabase>(nullptr);
      Database->SetDatabaseName(FDatabaseName);
      Database->SetLocation(FDatabaseName);
      Database->SetTemporary(true);
      FDatabase = Database.release();
    }
    // Asks the database to report its destruction, which Notification needs to clear FDatabase
    // before the pointer dangles.
    FDatabase->FreeNotification(this);
  }
  try {
    // This runs on each call, also for a database resolved earlier. If connecting fails, the
    // reference is dropped, so the next call looks the name up again.
    FDatabase->SetConnected(true);
  } catch (...) {
    ReleaseDatabase();
    throw;
  }
  return FDatabase;
}

void TKdbDataSet::ReleaseDatabase() {
  TKdbDatabase* Database = FDatabase;
  const bool Registered = FDatabaseRegistered;
  // The members are cleared before the calls below, so whatever those calls trigger sees a dataset
  // without a database, and a second release returns early.
  FDatabase = nullptr;
  FDatabaseRegistered = false;
  if (!Database) return;
  Database->RemoveFreeNotification(this);
  if (Registered) {
    // A temporary database frees itself when its last dataset leaves.
    Database->UnRegisterClient(this);
  } else if (Database->Temporary() && Database->DataSetCount() == 0) {
    // A temporary database that was resolved but never registered has no last client whose leaving
    // would free it, so it is deleted here, provided that no other dataset uses it.
    delete Database;
  }
}

void TKdbDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDatabase) {
    FDatabase = nullptr;
    FDatabaseRegistered = false;
  }
}

int16_t TKdbDataSet::SessionHandle() const { return FDatabase ? FDatabase->SessionHandle() : 0; }

std::string TKdbDataSet::DatabaseFolder() const {
  // Looks the database up without creating or connecting one, so the folder can be asked for while
  // the dataset is closed. A name that matches no component is returned as the folder itself.
  TKdbDatabase* Database = FDatabase;
  if (!Database) {
    const int32_t Index = IndexOfDatabaseName(FDatabaseName, nullptr);
    if (Index >= 0) Database = DatabaseAt(Index);
  }
  if (Database && !Database->DatabaseName().empty())
    return Database->DatabaseType() == TKdbDatabaseType::dbtSingleFile ? std::string("\\") : Database->Location();
  return FDatabaseName;
}

std::string TKdbDataSet::Version() const {
  // An engine number of 7007 splits into 7007 / 1000 = 7, 7007 % 1000 / 100 = 0 and 7007 % 10 = 7,
  // giving 7.0.7.
  const int32_t Engine = KdbGetEngineVersion();
  return Format("%d.%d.%d/%d.%d.%d", {KdbDataSetVersionMajor, KdbDataSetVersionMinor, KdbDataSetVersionRelease,
                                      Engine / 1000, Engine % 1000 / 100, Engine % 10});
}

void TKdbDataSet::SetFieldDefsKdb(TKdbFieldDefs* Value) { FFieldDefsKdb->Assign(Value); }

// ---------------------------------------------------------------------------
// Opening and closing

void TKdbDataSet::OpenEngineCursor() {}

void TKdbDataSet::OpenCursor(bool InfoQuery) {
  try {
    // A query for the field definitions needs an engine cursor too, because InternalInitFieldDefs
    // reads the columns from FCursor. A normal open gets its cursor in InternalOpen instead.
    if (InfoQuery && !IsCursorOpen()) OpenEngineCursor();
    TDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    // Without a cursor the class library does not close: a temporary
    // database made for this open goes here.
    if (!IsCursorOpen()) ReleaseDatabase();
    throw;
  }
}

void TKdbDataSet::InternalOpen() {
  OpenEngineCursor();
  // A negative engine result is an error code and counts as not modifiable, just as 0 does.
  FCanModify = KdbCanModify(FCursor) > 0;
  KdbSetCursorCallback(FCursor, RecordMovedCallback);
  GetDatabase()->RegisterClient(this);
  // From here on ReleaseDatabase must unregister this dataset instead of deleting a temporary
  // database itself, so the flag is set only once RegisterClient has succeeded.
  FDatabaseRegistered = true;
  FBookmarkSize = 4;
  // Marks the definitions as out of date so that Update reads the columns of the cursor just
  // opened. The fields created and bound below rest on these definitions.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyColumnDecimals();
  FTableLevel = KdbGetTableLevel(FCursor);
  // An error code is negative and would make every position below wrong, so it is replaced by 0.
  FRecordSize = std::max<int32_t>(KdbGetRecordSize(FCursor), 0);
  // The calculated size is taken after the fields are created and bound. With a record of 100
  // bytes and 20 calculated ones, B is 120: the slots lie at 120 and 124, the bookmark area starts
  // at 128, and the buffer has 144 bytes.
  const int32_t B = FRecordSize + CalcFieldsSize();
  FBlobSlotPos = B;
  FRelationsSlotPos = B + 4;
  FBookmarkPos = B + 8;
  FBufferSize = B + BufferTailSize;
  FScratchBuffer.assign(ScratchBufferSize, 0);
  // The new cursor has not been given a filter yet, whatever an earlier one had, so the stored
  // texts are handed over again.
  FFilterApplied = false;
  ApplyFilter(FFilterTextW, FWordFilter, FilterOptions());
}

void TKdbDataSet::InternalClose() {
  // The cursor goes before the database, whose session may end with it.
  FreeKeyBuffers();
  if (FCursor > 0) KdbCloseCursor(FCursor);
  FCursor = 0;
  ReleaseDatabase();
  FScratchBuffer = {};
  // Emptying the rows frees the cached values and marks all slots as free, while the tables keep
  // their length.
  for (auto& Row : FRelationsCaches) Row = {};
  for (auto& Row : FBlobCaches) Row = {};
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TKdbDataSet::InternalInitFieldDefs() {
  FFieldDefsKdb->Clear();
  FieldDefs().Clear();
  const TKdbResult Count = KdbGetFieldCount(FCursor);
  // Engine columns count from 1. If the engine returns an error, Count is negative and the loop
  // leaves both definition lists empty.
  for (int16_t FieldNo = 1; FieldNo <= Count; ++FieldNo) {
    TKdbFieldSpec Column;
    KdbGetFieldDef(FCursor, FieldNo, &Column);
    const TKdbDataType DataType = ColumnTypeToDataType(Column.Type());
    // The size is given as 0 here; the switch below sets it for those types that need one.
    TKdbFieldDef* Def = FFieldDefsKdb->AddFieldDef(Column.Name().substr(0, FieldNameLength), DataType, 0, false);
    Def->SetFieldNo(FieldNo);
    Def->SetEngineFieldNo(FieldNo);
    const uint8_t Flags = Column.Flags();
    const bool Calculated = (Flags & KdbFieldFlagInternalCalc) != 0;
    // The engine flags the columns that may be empty, while the definition wants the opposite, so
    // a column without the flag becomes required.
    const bool Required = (Flags & KdbFieldFlagNullable) == 0;
    Def->SetInternalCalcField(Calculated);
    Def->SetRequired(Required);
    TFieldAttributes Attributes = Calculated ? faReadonly : 0;
    if (Required) Attributes |= faRequired;
    Def->SetRecordOffset(int16_t(Column.RecordOffset()));
    Def->SetRecordWidth(Column.Size());
    Def->SetFlags(Flags);
    // Column.Length means a size for text columns but a precision for float and time columns.
    // Enum, link, relation and GUID columns get fixed sizes from the constants above, whatever
    // length the engine reports.
    switch (DataType) {
      case dtString:
      case dtWideString:
        Def->SetSize(Column.Length());
        break;
      case dtFloat:
      case dtTime:
        Def->SetPrecision(Column.Length());
        break;
      case dtEnum:
        Def->SetTypeText(Column.ExtraText());
        Def->SetSize(EnumFieldSize);
        break;
      case dtAutoInc:
        Def->SetTypeText(AutoIncDisplayList(Column.ExtraText()));
        // The attributes are gathered first and stored after the switch, so that read-only joins
        // the required attribute instead of replacing it.
        Attributes |= faReadonly;
        break;
      case dtLink:
        Def->SetSize(LinkFieldSize);
        Def->SetTypeText(Column.ExtraText());
        break;
      case dtRelation:
        Def->SetSize(RelationFieldSize);
        Def->SetTypeText(Column.ExtraText());
        break;
      case dtGuid:
        Def->SetSize(GuidFieldSize);
        break;
      default:
        break;
    }
    Def->SetAttributes(Attributes);
    Def->SetCalcExpression(Column.CalcText());
  }
}

// Only the result 1 means sequenced; 0 and error codes both lead callers to work with record
// numbers instead.
bool TKdbDataSet::IsSequenced() { return KdbIsSequenced(FCursor) == 1; }

void TKdbDataSet::PSReset() {
  Open();
  First();
}

// ---------------------------------------------------------------------------
// Record buffers

TRecordBuffer TKdbDataSet::AllocRecordBuffer() {
  auto* Buffer = new uint8_t[static_cast<size_t>(FBufferSize)]();
  // The memory is zeroed, but 0 is a valid slot. Without the -1, releasing this buffer would empty
  // row 0, which may belong to another buffer.
  TcvMemory::WriteInt32(Buffer, size_t(FBlobSlotPos), -1);
  TcvMemory::WriteInt32(Buffer, size_t(FRelationsSlotPos), -1);
  return Buffer;
}

void TKdbDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (!Buffer) return;
  // The slot numbers are stored inside the buffer, so both slots must be given back before the
  // memory goes.
  ReleaseBlobSlot(Buffer);
  ReleaseRelationsSlot(Buffer);
  delete[] Buffer;
  Buffer = nullptr;
}

int32_t TKdbDataSet::GetSequenceNumber(TRecordBuffer Buffer) const {
  return TcvMemory::ReadInt32(Buffer, size_t(FBookmarkPos + SequenceAt));
}

void TKdbDataSet::SetSequenceNumber(TRecordBuffer Buffer, int32_t Value) {
  TcvMemory::WriteInt32(Buffer, size_t(FBookmarkPos + SequenceAt), Value);
}

int32_t TKdbDataSet::GetBufferRecordNumber(TRecordBuffer Buffer) const {
  return TcvMemory::ReadInt32(Buffer, size_t(FBookmarkPos + RecordNumberAt));
}

void TKdbDataSet::SetBufferRecordNumber(TRecordBuffer Buffer, int32_t Value) {
  TcvMemory::WriteInt32(Buffer, size_t(FBookmarkPos + RecordNumberAt), Value);
}

bool TKdbDataSet::GetDeletedMark(TRecordBuffer Buffer) const { return Buffer[FBookmarkPos + DeletedAt] != 0; }

void TKdbDataSet::SetDeletedMark(TRecordBuffer Buffer, bool Value) { Buffer[FBookmarkPos + DeletedAt] = Value; }

void TKdbDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  // The bookmark is a plain copy of the record number, and Data may have any alignment, so the
  // bytes are copied rather than assigned.
  std::memcpy(Data, Buffer + FBookmarkPos + RecordNumberAt, 4);
}

void TKdbDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkPos + RecordNumberAt, Data, 4);
}

TBookmarkFlag TKdbDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FBookmarkPos + FlagAt]);
}

void TKdbDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FBookmarkPos + FlagAt] = static_cast<uint8_t>(Value);
}

void TKdbDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::fill_n(Buffer + FRecordSize, CalcFieldsSize(), 0);
}

void TKdbDataSet::ClearBuffer(TRecordBuffer Buffer) {
  // The fill stops before the slot numbers. These are released instead, because zeroing them would
  // leak the rows in use and make the buffer claim row 0.
  std::fill_n(Buffer, FRecordSize + CalcFieldsSize(), 0);
  ReleaseBlobSlot(Buffer);
  ReleaseRelationsSlot(Buffer);
  SetSequenceNumber(Buffer, 0);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfEOF);
  SetBufferRecordNumber(Buffer, 0);
  SetDeletedMark(Buffer, false);
}

void TKdbDataSet::InternalInitRecord(TRecordBuffer Buffer) { ClearBuffer(Buffer); }

void TKdbDataSet::FillBuffer(TRecordBuffer Buffer) {
  // Cached blobs and relation values belong to the record the buffer held before. If they stayed,
  // fields of the new record would show the old values.
  ReleaseBlobSlot(Buffer);
  ReleaseRelationsSlot(Buffer);
  KdbGetRecord(FCursor, Buffer, FRecordSize);
  const int32_t RecordNumber = KdbGetRecordNumber(FCursor);
  SetBufferRecordNumber(Buffer, RecordNumber);
  // The position in the view is left as unknown, and RefreshSequenceNumbers works it out only when
  // somebody asks for it.
  SetSequenceNumber(Buffer, 0);
  TBookmarkFlag Flag = TBookmarkFlag::bfCurrent;
  // A fetch through GetRecord arrives here with edge state 0, since FetchStep clears it on
  // success. The record number then decides: 0 gives bfInserted, any other number bfCurrent.
  if (FEdgeState == 1)
    Flag = TBookmarkFlag::bfBOF;
  else if (FEdgeState == 2)
    Flag = TBookmarkFlag::bfEOF;
  else if (RecordNumber == 0)
    Flag = TBookmarkFlag::bfInserted;
  SetBookmarkFlag(Buffer, Flag);
  SetDeletedMark(Buffer, false);
  // Comes last because calculated fields may be derived from the engine record and the number just
  // stored.
  GetCalcFields(Buffer);
}

TRecordBuffer TKdbDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead: {
      TRecordBuffer Buffer = ActiveBuffer();
      if (Buffer && IsEmpty()) ClearBuffer(Buffer);
      return Buffer;
    }
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      return FKeyBuffers[FKeyBufferIndex];
    case TDataSetState::dsCalcFields:
      // While Lookup reads its result fields, its own buffer takes precedence over the class
      // library's calculation buffer.
      return FLookupBuffer ? FLookupBuffer : CalcBuffer();
    case TDataSetState::dsFilter:
      return FilterBuffer();
    default:
      return nullptr;
  }
}

int32_t TKdbDataSet::GetRecordNumber() {
  if (!Active()) return -1;
  // Tested before IsEmpty, so that a new record in an otherwise empty dataset gives 0 and not -1.
  if (State() == TDataSetState::dsInsert) return 0;
  if (IsEmpty()) return -1;
  return GetBufferRecordNumber(ActiveBuffer());
}

bool TKdbDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  // The engine cursor may stand on another buffered record than the active one, so it is moved
  // before reading. Only the engine record is copied; calculated fields and the buffer tail stay
  // as they are.
  UpdateCursorPos();
  return KdbGetRecord(FCursor, Buffer, FRecordSize) == 0;
}

// ---------------------------------------------------------------------------
// Cache slots

int32_t TKdbDataSet::BlobSlotOf(TRecordBuffer Buffer) const {
  return TcvMemory::ReadInt32(Buffer, size_t(FBlobSlotPos));
}

int32_t TKdbDataSet::RelationsSlotOf(TRecordBuffer Buffer) const {
  return TcvMemory::ReadInt32(Buffer, size_t(FRelationsSlotPos));
}

int32_t TKdbDataSet::AllocBlobSlot(TRecordBuffer Buffer) {
  int32_t Slot = BlobSlotOf(Buffer);
  // A buffer that already owns a row keeps it, so repeated calls for one buffer do not lose cached
  // values.
  if (Slot >= 0 && size_t(Slot) < FBlobCaches.size()) return Slot;
  Slot = int32_t(FreeSlot(FBlobCaches));
  // The row gets at least one entry even when there are no blob fields. A row of length 0 would
  // still look free and could be given to a second buffer.
  FBlobCaches[size_t(Slot)].resize(size_t(std::max(BlobFieldCount(), 1)));
  TcvMemory::WriteInt32(Buffer, size_t(FBlobSlotPos), Slot);
  return Slot;
}

int32_t TKdbDataSet::AllocRelationsSlot(TRecordBuffer Buffer) {
  int32_t Slot = RelationsSlotOf(Buffer);
  if (Slot >= 0 && size_t(Slot) < FRelationsCaches.size()) return Slot;
  Slot = int32_t(FreeSlot(FRelationsCaches));
  FRelationsCaches[size_t(Slot)].resize(RelationsRowSpare);
  TcvMemory::WriteInt32(Buffer, size_t(FRelationsSlotPos), Slot);
  return Slot;
}

void TKdbDataSet::ReleaseBlobSlot(TRecordBuffer Buffer) {
  const int32_t Slot = BlobSlotOf(Buffer);
  if (Slot == -1) return;
  // Assigning an empty row both frees the cached bytes and returns the slot to FreeSlot. Modified
  // entries that were not written are dropped with it.
  if (Slot >= 0 && size_t(Slot) < FBlobCaches.size()) FBlobCaches[size_t(Slot)] = {};
  TcvMemory::WriteInt32(Buffer, size_t(FBlobSlotPos), -1);
}

void TKdbDataSet::ReleaseRelationsSlot(TRecordBuffer Buffer) {
  const int32_t Slot = RelationsSlotOf(Buffer);
  if (Slot == -1) return;
  if (Slot >= 0 && size_t(Slot) < FRelationsCaches.size()) FRelationsCaches[size_t(Slot)] = {};
  TcvMemory::WriteInt32(Buffer, size_t(FRelationsSlotPos), -1);
}

TKdbBlobEntry* TKdbDataSet::FindBlobEntry(TField* Field, TRecordBuffer Buffer) {
  const int32_t Slot = BlobSlotOf(Buffer);
  if (Slot < 0 || size_t(Slot) >= FBlobCaches.size()) return nullptr;
  auto& Row = FBlobCaches[size_t(Slot)];
  // A blob field's Offset is its index in the row, unlike relation fields, which are placed by
  // field number.
  const int32_t Index = Field->Offset();
  if (Index < 0 || size_t(Index) >= Row.size()) return nullptr;
  return &Row[size_t(Index)];
}

TKdbBlobEntry& TKdbDataSet::BlobEntry(TField* Field, TRecordBuffer Buffer) {
  auto& Row = FBlobCaches[size_t(AllocBlobSlot(Buffer))];
  const size_t Index = size_t(std::max(Field->Offset(), 0));
  if (Index >= Row.size()) Row.resize(Index + 1);
  return Row[Index];
}

TRelations* TKdbDataSet::FindRelations(TField* Field, TRecordBuffer Buffer) {
  const int32_t Slot = RelationsSlotOf(Buffer);
  if (Slot < 0 || size_t(Slot) >= FRelationsCaches.size()) return nullptr;
  auto& Row = FRelationsCaches[size_t(Slot)];
  const int32_t Index = Field->FieldNo() - 1;
  if (Index < 0 || size_t(Index) >= Row.size()) return nullptr;
  // The result is null both for a field beyond the row and for a place whose value has not been
  // loaded.
  return Row[size_t(Index)].get();
}

std::shared_ptr<TRelations>& TKdbDataSet::RelationsPlace(TField* Field, TRecordBuffer Buffer) {
  auto& Row = FRelationsCaches[size_t(AllocRelationsSlot(Buffer))];
  const size_t Index = size_t(std::max(Field->FieldNo() - 1, 0));
  // A new row has 10 places, enough for field numbers 1 to 10. Field number 15 has index 14, so
  // the row is widened to 14 + 1 + 10 = 25 places.
  if (Index >= Row.size()) Row.resize(Index + 1 + RelationsRowSpare);
  return Row[Index];
}

// ---------------------------------------------------------------------------
// Fetching and moving

TGetResult TKdbDataSet::FetchStep(TGetMode Mode, TKdbResult& Code) {
  if (Mode == TGetMode::gmCurrent) {
    // A move by 0 checks the present position without leaving it. When there is no record, the
    // edge state tells whether that is reported as the start or the end.
    Code = KdbMoveBy(FCursor, 0);
    if (Code == KdbCursorNoRecord) return FEdgeState == 1 ? TGetResult::grBOF : TGetResult::grEOF;
    if (Code < 0) return TGetResult::grError;
    FEdgeState = 0;
    return TGetResult::grOK;
  }
  // Next and prior mirror each other: from beyond the start (next) or the
  // end (prior) the cursor goes to the first or last record, else it moves
  // one on; running out puts it beyond the other end.
  const bool Forward = Mode == TGetMode::gmNext;
  const uint8_t FromEdge = Forward ? 1 : 2;
  // InternalFirst leaves the cursor on the first record with edge state 1. The next forward fetch
  // must therefore deliver that record through KdbFirst; a move by 1 would skip it.
  if (FEdgeState == FromEdge) {
    Code = Forward ? KdbFirst(FCursor) : KdbLast(FCursor);
    if (Code == 0) return TGetResult::grError;
  } else {
    Code = KdbMoveBy(FCursor, Forward ? 1 : -1);
  }
  if (Code >= 0) {
    FEdgeState = 0;
    return TGetResult::grOK;
  }
  if (Code != KdbCursorNoRecord) return TGetResult::grError;
  // Running out forwards sets 2, so a following gmPrior starts with KdbLast and delivers the last
  // record instead of the one before it.
  FEdgeState = Forward ? 2 : 1;
  return Forward ? TGetResult::grEOF : TGetResult::grBOF;
}

TGetResult TKdbDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  for (;;) {
    TKdbResult Code = 0;
    const TGetResult Result = FetchStep(Mode, Code);
    if (Result == TGetResult::grOK)
      FillBuffer(Buffer);
    else
      ClearBuffer(Buffer);
    if (Result == TGetResult::grError && DoCheck) RaiseEngineError(SessionHandle(), "Fetching record", Code);
    // Without an OnFilterRecord handler the engine's view is taken as it is. The handler is asked
    // only after the buffer is filled, since it judges the record in that buffer.
    if (Result != TGetResult::grOK || !Filtered() || !OnFilterRecord()) return Result;
    if (AcceptRecord(Buffer)) return Result;
    // Next and prior go on to the following record when one is rejected, but gmCurrent would fetch
    // the same record forever, so it gives up. This result raises nothing, even with DoCheck.
    if (Mode == TGetMode::gmCurrent) return TGetResult::grError;
  }
}

void TKdbDataSet::InternalFirst() {
  KdbFirst(FCursor);
  FEdgeState = 1;
}

void TKdbDataSet::InternalLast() {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      KdbLast(FCursor);
      break;
    case TDataSetState::dsInsert:
      // While inserting, the cursor is sent to record number 0, the number that stands for a new
      // record here.
      KdbGotoRecordNumber(FCursor, 0);
      break;
    default:
      break;
  }
  FEdgeState = 2;
}

void TKdbDataSet::GotoRecordOfBuffer(int32_t RecNo) {
  if (KdbGetRecordNumber(FCursor) != RecNo) {
    if (RecNo == 0) {
      KdbGotoRecordNumber(FCursor, 0);
    } else {
      int32_t Distance;
      // The distance assumes that the cursor stands on the record of buffer CurrentRecord: from
      // buffer 2 to active buffer 5 it is 3. With an index at or past 10 filled buffers and active
      // buffer 3 it is 3 - 10 = -7.
      if (CurrentRecord() < 0)
        Distance = ActiveRecord();
      else if (CurrentRecord() >= BuffersFilled())
        Distance = ActiveRecord() - BuffersFilled();
      else
        Distance = ActiveRecord() - CurrentRecord();
      // The assumption may not hold, so the record number is checked after the move, and a wrong
      // landing is corrected by going to the number directly.
      if (KdbMoveBy(FCursor, Distance) < 0 || KdbGetRecordNumber(FCursor) != RecNo)
        KdbGotoRecordNumber(FCursor, RecNo);
    }
  }
  // Also when the cursor already stood there: a fetch that ran out may
  // have left it on the record with the edge state past the end.
  FEdgeState = KdbGetRecordNumber(FCursor) == RecNo ? 0 : 2;
}

void TKdbDataSet::InternalSetToRecord(TRecordBuffer Buffer) { GotoRecordOfBuffer(GetBufferRecordNumber(Buffer)); }

void TKdbDataSet::InternalGotoBookmark(const void* Bookmark) {
  int32_t RecNo = 0;
  std::memcpy(&RecNo, Bookmark, 4);
  const TKdbResult Code = KdbGotoRecordNumber(FCursor, RecNo);
  if (Code < 0) RaiseEngineError(SessionHandle(), "Going to bookmark", Code);
  // Reached only after a successful move; when the engine refuses the bookmark, the edge state
  // stays as it was.
  FEdgeState = 0;
}

void TKdbDataSet::InternalRefresh() { KdbRefresh(FCursor, true); }

bool TKdbDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!IsCursorOpen() || Bookmark.size() != 4) return false;
  const int32_t RecNo = TcvMemory::ReadInt32(Bookmark.data(), 0);
  // Checks only that the number lies between 1 and the record count of the whole table. A record
  // that the present filter hides still passes.
  return RecNo > 0 && RecNo <= KdbGetTableRecordCount(KdbGetCursorRelation(FCursor));
}

int32_t TKdbDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // An empty bookmark sorts after any other, and two empty ones are equal.
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  std::string IndexName;
  GetCurrentIndexName(IndexName);
  const TKdbResult Code =
      KdbCompareRecords(FCursor, IndexName.c_str(), TcvMemory::ReadInt32(Bookmark1.data(), 0),
                        TcvMemory::ReadInt32(Bookmark2.data(), 0));
  if (Code < 0) RaiseEngineError(SessionHandle(), "Comparing bookmarks", Code);
  // The engine answers 0, 1 or 2 for less, equal or greater, which becomes -1, 0 or 1. Negative
  // answers are errors and were raised above.
  return Code - 1;
}

int32_t TKdbDataSet::GetRecordCount() {
  CheckActive();
  if (!Filtered() || !OnFilterRecord()) return KdbGetRecordCount(FCursor);
  // OnFilterRecord decides on top of the engine's view: count by fetching.
  const int32_t RecNo = KdbGetRecordNumber(FCursor);
  const uint8_t Edge = FEdgeState;
  struct TTempBuffer {
    TKdbDataSet* DataSet;
    TRecordBuffer Buffer;
    // Freeing through FreeRecordBuffer also gives back cache slots that a filter handler may have
    // caused to be taken by reading blob or relation fields.
    ~TTempBuffer() { DataSet->FreeRecordBuffer(Buffer); }
  } Temp{this, AllocRecordBuffer()};
  int32_t Count = 0;
  // Makes the first gmNext start at the first record. GetRecord skips rejected records itself, so
  // each grOK counts one accepted record, and an engine error ends the count without raising.
  FEdgeState = 1;
  try {
    while (GetRecord(Temp.Buffer, TGetMode::gmNext, false) == TGetResult::grOK) ++Count;
  } catch (...) {
    KdbGotoRecordNumber(FCursor, RecNo);
    FEdgeState = Edge;
    throw;
  }
  KdbGotoRecordNumber(FCursor, RecNo);
  FEdgeState = Edge;
  return Count;
}

void TKdbDataSet::RefreshSequenceNumbers() {
  bool Unknown = false;
  for (int32_t I = 0; I < BuffersFilled(); ++I)
    if (GetSequenceNumber(Buffer(I)) == 0) Unknown = true;
  // One unknown number is enough to renumber all filled buffers; when all are known, the engine is
  // not asked.
  if (!Unknown) return;
  if (!IsSequenced()) {
    for (int32_t I = 0; I < BuffersFilled(); ++I) SetSequenceNumber(Buffer(I), GetBufferRecordNumber(Buffer(I)));
    return;
  }
  // The engine gives the number of the cursor's record, so the cursor must first stand on the
  // active one. With number 40 and active buffer 2, buffers 0 to 3 get 38, 39, 40 and 41.
  UpdateCursorPos();
  const int32_t Sequence = KdbGetSequenceNo(FCursor);
  for (int32_t I = 0; I < BuffersFilled(); ++I) SetSequenceNumber(Buffer(I), Sequence + I - ActiveRecord());
}

int32_t TKdbDataSet::GetRecNo() {
  CheckActive();
  RefreshSequenceNumbers();
  TRecordBuffer Buffer = GetActiveRecordBuffer();
  return Buffer ? GetSequenceNumber(Buffer) : -1;
}

void TKdbDataSet::SetRecNo(int32_t Value) {
  if (IsSequenced())
    MoveToNumber(Value, KdbSetSequenceNo);
  else
    SetRecordNumber(Value);
}

void TKdbDataSet::SetRecordNumber(int32_t Value) { MoveToNumber(Value, KdbGotoRecordNumber); }

void TKdbDataSet::MoveToNumber(int32_t Value, TKdbResult (*Move)(TKdbCursorHandle, int32_t)) {
  // Ends a pending edit before the cursor moves away from its record.
  CheckBrowseMode();
  DoBeforeScroll();
  const TKdbResult Code = Move(FCursor, Value);
  if (Code < 0) RaiseEngineErrorFmt(SessionHandle(), "Positionieren auf Datensatz Nummer %d", {Value}, Code);
  // Move returns the number it landed on, so a non-negative result other than Value means that the
  // wanted record was not reached.
  if (Code != Value) DatabaseErrorFmt("Datensatz %d nicht gefunden", {Value}, this);
  FEdgeState = 0;
  // The engine cursor alone has moved so far. Resync refills the buffers around it, so it must
  // come after the edge state is cleared and before DoAfterScroll tells others of the new record.
  Resync(rmCenter);
  DoAfterScroll();
}

void TKdbDataSet::RecordMoved(int32_t NewRecNo, int32_t OldRecNo) {
  // There is nothing to correct without a cursor or without buffers, and a negative old number
  // names no record.
  if (OldRecNo < 0 || !IsCursorOpen() || BufferCount() == 0) return;
  const bool Sequenced = IsSequenced();
  // The filled buffers and the spare one after them.
  for (int32_t I = 0; I <= BufferCount(); ++I) {
    TRecordBuffer Buffer = this->Buffer(I);
    const int32_t RecNo = GetBufferRecordNumber(Buffer);
    // When record 20 becomes record 7, the buffer that showed 7 is marked as deleted and the one
    // that showed 20 now carries 7. The else keeps the renumbered buffer from being marked as
    // well.
    if (RecNo == NewRecNo) {
      SetDeletedMark(Buffer, true);
    } else if (RecNo == OldRecNo) {
      SetBufferRecordNumber(Buffer, NewRecNo);
      // Without sequencing the record number doubles as the sequence number, so both must change
      // together.
      if (!Sequenced) SetSequenceNumber(Buffer, NewRecNo);
    }
  }
}

// ---------------------------------------------------------------------------
// Filters

void TKdbDataSet::GetCurrentIndexName(std::string& Name) { Name = Filtered() ? "Markierung" : "Nummer"; }

// ---------------------------------------------------------------------------
// The engine's record-moved callback

void RecordMovedCallback(int16_t Session, int16_t Cursor, int32_t NewRecNo, int32_t OldRecNo) {
  // The engine passes only handles, so the dataset has to be found through the global database
  // list. The lock is held for the whole walk, which keeps the list from changing under the loop.
  TDatabaseListLock Lock;
  TcvSynchronizedObjectList& List = DatabaseList();
  for (int32_t I = 0; I < List.GetCount(); ++I) {
    auto* Database = static_cast<TKdbDatabase*>(List.GetItem(I));
    // The loop does not stop at the first match, so each listed database with this session handle
    // gets the notice and looks for the cursor among its own datasets.
    if (Database->SessionHandle() == Session) Database->RecordMovedTo(Cursor, NewRecNo, OldRecNo);
  }
}

}  // namespace KdbDataSet
