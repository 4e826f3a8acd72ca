// The dataset's buffer ring, moves, changes and events; see DataSet.h.
#include "platform/data/DataSet.h"

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/Collections.h"
#include "platform/data/DataLinks.h"
#include "platform/data/FieldDefs.h"

namespace {

// Keeps a window of records from a subclass's cursor in a ring of buffers and runs edits, filters
// and events over it. Buffers 0 to FRecordCount-1 hold the view, the next one is the spare that
// GetRecord fills, and MoveBuffer turns it into a row. Moves and new edits first settle a pending
// edit through CheckBrowseMode; changes then go to the subclass's Internal methods, after which
// Resync rebuilds the view. DataEvent passes the outcome to the data sources, unless FDisableCount
// holds it back. FCurrentRecord tells which buffer the cursor stands on, -1 when unknown.
constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
constexpr const char* SRecordNotFound = "Record not found";
constexpr const char* SInvalidBookmark = "Invalid bookmark";
constexpr const char* SFieldRequired = "Feld '%s' darf nicht leer sein";
constexpr const char* SFieldReadOnly = "Feld '%s' kann nicht geändert werden";
constexpr const char* SFieldNotFound = "Field '%s' not found";

bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

bool IsDateTimeType(TFieldType Type) {
  return Type == ftDate || Type == ftTime || Type == ftDateTime;
}

// Message texts are UTF-8, while the component name goes through AnsiToWide; for a component named
// Orders the result starts with "Orders: ".
std::u16string Prefixed(std::u16string Text, const TComponent* Component) {
  if (Component && !Component->Name().empty()) return AnsiToWide(Component->Name()) + u": " + Text;
  return Text;
}

}  // namespace

void DatabaseError(std::string_view Message, const TComponent* Component) {
  throw EDatabaseError(Prefixed(Utf8ToWide(Message), Component));
}

void DatabaseErrorFmt(std::string_view Message, TFormatArgs Args, const TComponent* Component) {
  throw EDatabaseError(Prefixed(FormatW(Utf8ToWide(Message), Args), Component));
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      FFields(std::make_unique<TFields>(this)),
      FFieldDefs(std::make_unique<TFieldDefs>(this)),
      FConstraints(std::make_unique<TCheckConstraints>(this)) {}

TDataSet::~TDataSet() {
  // A subclass closes the dataset in its own destructor; here only the
  // data sources are let go, so none of them refers to a freed dataset.
  Destroying();
  // SetDataSet(nullptr) calls back RemoveDataSource, which erases from FDataSources, hence the
  // copy; with csDestroying set it leaves the buffers alone.
  for (TDataSource* Source : std::vector<TDataSource*>(FDataSources)) Source->SetDataSet(nullptr);
  FFields->Clear();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool Value) {
  if (ComponentState() & csLoading) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    Fire(BeforeOpen);
    // Set directly, not through SetState, so the links hear nothing until the open has succeeded
    // and dsBrowse is set.
    FState = TDataSetState::dsOpening;
    try {
      OpenCursor(false);
    } catch (...) {
      FState = TDataSetState::dsInactive;
      if (FInternalOpenComplete || IsCursorOpen()) CloseCursor();
      throw;
    }
    SetState(TDataSetState::dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    const bool Destroying = (ComponentState() & csDestroying) != 0;
    if (!Destroying) Fire(BeforeClose);
    // The links turn inactive before the cursor closes, so they let go of fields and rows while
    // the buffers still exist.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!Destroying) Fire(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Counted before InternalOpen, which may create fields itself.
  FDefaultFields = FieldCount() == 0;
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  ClearBuffers();
  InternalFirst();
  GetNextRecords();
  // Set last, because the first record read runs ActivateBuffers, which clears both flags.
  FBOF = true;
  FEOF = FRecordCount == 0;
}

void TDataSet::CloseCursor() {
  SetBufListSize(0);
  // Back to 0 so that the next open sees a changed count; otherwise SetBufferCount would return
  // early and leave the ring without buffers.
  FBufferCount = 0;
  ClearBuffers();
  FInternalOpenComplete = false;
  InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // An information query: the cursor is opened only to read the
  // definitions, and closed again.
  FState = TDataSetState::dsOpening;
  try {
    OpenCursor(true);
  } catch (...) {
    FState = TDataSetState::dsInactive;
    if (IsCursorOpen()) CloseCursor();
    throw;
  }
  FState = TDataSetState::dsInactive;
  CloseCursor();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModifyDataSet() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

// ---------------------------------------------------------------------------
// Fields

void TDataSet::CreateFields() {
  for (int32_t I = 0; I < FFieldDefs->Count(); ++I) {
    TFieldDef* Def = FFieldDefs->Items(I);
    if (Def->DataType() != ftUnknown) Def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { FFields->Clear(); }

// Lays out the calculated area and ties the other fields to their definitions. A calculated or
// lookup field takes DataSize()+1 bytes, the first being the flag that GetCalcFieldData tests:
// fields of 4 and 8 bytes get offsets 0 and 5 and FCalcFieldsSize ends at 14. Binding false only
// resets the totals.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FBlobFieldCount = 0;
  FInternalCalcFields = false;
  for (int32_t I = 0; I < FFields->Count(); ++I) {
    TField* Field = FFields->Fields(I);
    if (!Binding) continue;
    if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
      Field->SetFieldNo(-1);
      Field->SetOffset(FCalcFieldsSize);
      FCalcFieldsSize += Field->DataSize() + 1;
    } else {
      TFieldDef* Def = FFieldDefs->Find(Field->FieldName());
      if (!Def) DatabaseErrorFmt(SFieldNotFound, {Field->DisplayName()}, this);
      Field->SetFieldNo(Def->FieldNo());
      if (Field->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
    }
    if (Field->IsBlob()) Field->SetOffset(FBlobFieldCount++);
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
  List.clear();
  size_t Pos = 0;
  // Names are trimmed and empty pieces skipped: "A; B;" gives A and B. With <= an empty text runs
  // one round and adds nothing.
  while (Pos <= FieldNames.size()) {
    size_t End = FieldNames.find(';', Pos);
    if (End == std::string_view::npos) End = FieldNames.size();
    std::string Name = Trim(FieldNames.substr(Pos, End - Pos));
    if (!Name.empty()) List.push_back(FieldByName(Name));
    Pos = End + 1;
  }
}

void TDataSet::GetFieldNames(TStringList& List) {
  List.Clear();
  if (FFields->Count() > 0) {
    for (int32_t I = 0; I < FFields->Count(); ++I) List.Add(FFields->Fields(I)->FieldName());
    return;
  }
  FFieldDefs->Update();
  for (int32_t I = 0; I < FFieldDefs->Count(); ++I) List.Add(FFieldDefs->Items(I)->Name());
}

TFieldClass TDataSet::GetFieldClass(TFieldType DataType) { return DefaultFieldClass(DataType); }

bool TDataSet::GetFieldData(TField*, void*) { return false; }

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  // With a null Buffer there is nothing to convert; the call then only asks whether a value
  // exists.
  if (NativeFormat || !Buffer || !IsDateTimeType(Field->DataType())) return GetFieldData(Field, Buffer);
  uint8_t Native[16] = {};
  const bool HasValue = GetFieldData(Field, Native);
  if (HasValue) DataConvert(Field, Native, Buffer, false);
  return HasValue;
}

void TDataSet::SetFieldData(TField* Field, const void*) { CheckFieldWrite(Field, nullptr); }

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (NativeFormat || !Buffer || !IsDateTimeType(Field->DataType())) {
    SetFieldData(Field, Buffer);
    return;
  }
  uint8_t Native[16] = {};
  DataConvert(Field, Buffer, Native, true);
  SetFieldData(Field, Native);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  FieldDataConvert(*Field, Source, Dest, ToNative);
}

bool IsFieldWriteState(TDataSetState State) {
  switch (State) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
      return true;
    default:
      return false;
  }
}

void TDataSet::CheckFieldWrite(TField* Field, const void* Buffer) {
  if (!IsFieldWriteState(FState)) DatabaseError(SNotEditing, this);
  // Calculated and lookup fields are bound with field number -1, so they leave here and can be
  // written in dsCalcFields. A field with a positive number is refused in that state by the next
  // line, which keeps OnCalcFields from changing stored data.
  if (Field->FieldNo() <= 0) return;
  if (FState == TDataSetState::dsCalcFields) DatabaseError(SNotEditing, this);
  if (Field->Required() && !Buffer) DatabaseErrorFmt(SFieldRequired, {Field->DisplayName()});
  if (Field->ReadOnly() && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter)
    DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
  Field->Validate(Buffer);
}

// Picks the record buffer that belongs to the current state. This is what lets OnCalcFields and
// the filter event see the record being computed or tested instead of the active one. States not
// listed, such as dsSetKey, give null, as does browsing an empty dataset.
TRecordBuffer TDataSet::StateBuffer() const {
  switch (FState) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc:
      return FCalcBuffer;
    case TDataSetState::dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

bool TDataSet::GetCalcFieldData(TField* Field, const uint8_t* CalcArea, void* Buffer) const {
  if (!CalcArea) return false;
  const uint8_t* Slot = CalcArea + Field->Offset();
  if (Slot[0] == 0) return false;
  if (Buffer) std::copy_n(Slot + 1, Field->DataSize(), static_cast<uint8_t*>(Buffer));
  return true;
}

void TDataSet::SetCalcFieldData(TField* Field, uint8_t* CalcArea, const void* Buffer) {
  if (!CalcArea) return;
  uint8_t* Slot = CalcArea + Field->Offset();
  Slot[0] = Buffer ? 1 : 0;
  if (Buffer)
    std::copy_n(static_cast<const uint8_t*>(Buffer), Field->DataSize(), Slot + 1);
  else
    std::fill_n(Slot + 1, Field->DataSize(), 0);
}

// ---------------------------------------------------------------------------
// States

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// Switches the state without telling anyone and raises FDisableCount, so events are held back
// until RestoreState, which must follow exactly once with the returned state. deUpdateRecord still
// passes.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState Old = FState;
  FState = Value;
  ++FDisableCount;
  return Old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

// ---------------------------------------------------------------------------
// The buffer ring

void TDataSet::SetBufListSize(int32_t Value) {
  // One more than the view holds, as the spare: a count of 3 gives 4 buffers, 0 gives none.
  const size_t Wanted = Value > 0 ? static_cast<size_t>(Value) + 1 : 0;
  while (FBuffers.size() > Wanted) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  while (FBuffers.size() < Wanted) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int32_t Count = 1;
  for (TDataSource* Source : FDataSources)
    for (TDataLink* Link : Source->FDataLinks) Count = std::max(Count, Link->BufferCount());
  SetBufferCount(Count);
}

// Resizes the ring and keeps the active record in it. Shrinking from 10 full buffers to 4 with
// active row 7 gives Delta 4: rows 4 to 7 are swapped to the front, the active row becomes 3 and
// FRecordCount 4. Growing adds empty buffers and reads on to fill them. The links' first rows move
// by the same Delta.
void TDataSet::SetBufferCount(int32_t Value) {
  if (Value == FBufferCount) return;
  int32_t Delta = 0;
  if (Value < FBufferCount && FRecordCount > 0) {
    // Keep the active record among the buffers that stay.
    Delta = std::max(0, FActiveRecord - (Value - 1));
    for (int32_t I = 0; I < Value && I + Delta < static_cast<int32_t>(FBuffers.size()); ++I)
      std::swap(FBuffers[I], FBuffers[I + Delta]);
    FActiveRecord -= Delta;
    // A cursor buffer that leaves the view becomes -1, so the next SetCurrentRecord moves the
    // cursor again.
    if (FCurrentRecord >= 0) FCurrentRecord = FCurrentRecord - Delta >= 0 ? FCurrentRecord - Delta : -1;
    FRecordCount = std::min(FRecordCount - Delta, Value);
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  }
  SetBufListSize(Value);
  FBufferCount = Value;
  if (FRecordCount > 0) GetNextRecords();
  for (TDataSource* Source : FDataSources)
    for (TDataLink* Link : Source->FDataLinks) {
      Link->FFirstRecord -= Delta;
      Link->UpdateRange();
    }
}

void TDataSet::MoveBuffer(int32_t From, int32_t To) { MoveListItem(FBuffers, From, To); }

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetCurrentRecord(int32_t Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer Buffer = FBuffers[Index];
  // A new record flagged bfBOF or bfEOF by PlaceNewRecord has no stored record to go to, so the
  // cursor goes to that end instead.
  switch (GetBookmarkFlag(Buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(Buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  // Noted only after the move, so a move that throws leaves the old value.
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode Mode = TGetMode::gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // The cursor of a record being inserted stands on the record that
    // follows it in the view.
    if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
      Mode = TGetMode::gmCurrent;
  }
  // Reads into the spare buffer, so a failed read leaves the view untouched.
  if (GetRecord(FBuffers[FRecordCount], Mode, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // The ring is full: the first buffer becomes the spare one.
    MoveBuffer(0, FRecordCount);
    // The rows have moved up by one, so the same record stays active. With rows A B C and D just
    // read, the ring A B C D becomes B C D A and an active row of 1 becomes 0; a dropped row 0
    // leaves the new first row active.
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[FRecordCount], TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The record read goes in front: A B C with spare Z becomes Z A B C. In a full ring of 3, C
    // turns into the spare.
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    // The last buffer fell out when the ring was full.
    FActiveRecord = std::min(FActiveRecord + 1, FRecordCount - 1);
  }
  FCurrentRecord = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t Count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++Count;
  return Count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t Count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++Count;
  return Count;
}

// Rebuilds the view around the cursor's record. Without rmExact it takes the current record, else
// the next, else the prior one, which after a delete picks a neighbour; if none is found the view
// is emptied. With rmExact a missing record raises an error.
void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  TRecordBuffer Spare = FBuffers[FRecordCount];
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(Spare, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(Spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(Spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(Spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // Rows wanted above the record, read before ActivateBuffers resets FActiveRecord: with 5 buffers
  // rmCenter gives 2, otherwise the record returns to its old row if enough prior records exist.
  int32_t Count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  while (Count > 0 && GetPriorRecord()) --Count;
  GetNextRecords();
  // Near the end of the data the next records do not fill the ring, so more prior ones are added.
  GetPriorRecords();
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// ---------------------------------------------------------------------------
// Moves

void TDataSet::First() { FillFromEnd(true); }

void TDataSet::Last() {
  CheckBiDirectional();
  FillFromEnd(false);
}

void TDataSet::FillFromEnd(bool AtStart) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    if (AtStart) {
      InternalFirst();
      GetNextRecords();
    } else {
      InternalLast();
      // After InternalLast each prior record goes in front and pushes the active row down, so the
      // last record ends up active without being set.
      GetPriorRecords();
    }
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  const bool Empty = FRecordCount == 0;
  FBOF = AtStart || Empty;
  FEOF = !AtStart || Empty;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

// Moves the active row and reads on at the ring's edges; returns the distance covered, which is
// shorter when an end is met. ScrollCount is how far the buffers moved: with 3 full buffers,
// active row 1 and enough records, MoveBy(3) steps once inside the ring and reads two records,
// giving ScrollCount -2 and result 3.
int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  int32_t Result = 0;
  if ((Distance > 0 && FEOF) || (Distance < 0 && FBOF) || Distance == 0) return 0;
  FBOF = false;
  FEOF = false;
  DoBeforeScroll();
  int32_t ScrollCount = 0;
  try {
    while (Distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        // Read before GetNextRecord, which may fill the last free buffer; while the ring still
        // grows, rows keep their place and ScrollCount stays.
        const bool Full = FRecordCount >= FBufferCount;
        if (!GetNextRecord()) {
          // Set here by a failed read: standing on the last record is not yet the end.
          FEOF = true;
          break;
        }
        if (Full) --ScrollCount;
        FActiveRecord = FRecordCount - 1;
      }
      --Distance;
      ++Result;
    }
    while (Distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        if (!GetPriorRecord()) {
          FBOF = true;
          break;
        }
        ++ScrollCount;
        FActiveRecord = 0;
      }
      ++Distance;
      --Result;
    }
  } catch (...) {
    DataEvent(TDataEvent::deDataSetScroll, ScrollCount);
    throw;
  }
  DataEvent(TDataEvent::deDataSetScroll, ScrollCount);
  DoAfterScroll();
  return Result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
}

// ---------------------------------------------------------------------------
// Bookmarks

TBookmark TDataSet::GetBookmark() {
  TBookmark Result;
  // A record being inserted has no bookmark of its own, so the result is empty, which GotoBookmark
  // ignores.
  if (Active() && FRecordCount > 0 && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent) {
    Result.resize(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), Result.data());
  }
  return Result;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  // A bookmark of another size would be read past its end.
  if (static_cast<int32_t>(Bookmark.size()) != FBookmarkSize) DatabaseError(SInvalidBookmark, this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // rmExact makes a bookmark whose record is gone an error instead of a jump to a neighbour.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Changes

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModifyDataSet();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so CheckBrowseMode cancels a new record the
  // user never touched instead of posting it.
  FModified = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::PlaceNewRecord(bool Append) {
  if (Append) {
    // The new record follows the last ones of the view.
    ClearBuffers();
    InitRecord(FBuffers[0]);
    SetBookmarkFlag(FBuffers[0], TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FBOF = false;
    FEOF = false;
    GetPriorRecords();
  } else {
    // The new record takes the active record's place; it keeps that
    // record's bookmark, before which it is to be stored.
    const TBookmark Current = GetBookmark();
    // Must follow GetBookmark, since it puts the spare buffer in the active place. With A B C,
    // spare Z and active row 1 the ring becomes A Z B C; if it was full, C is now the spare.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer Buffer = ActiveBuffer();
    InitRecord(Buffer);
    if (FRecordCount == 0)
      SetBookmarkFlag(Buffer, TBookmarkFlag::bfBOF);
    else if (!Current.empty())
      SetBookmarkData(Buffer, Current.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
    FBOF = false;
    FEOF = false;
  }
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PlaceNewRecord(false);
  InternalInsert();
  CursorPosChanged();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PlaceNewRecord(true);
  InternalInsert();
  CursorPosChanged();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditState(FState)) return;
  if (FRecordCount == 0) {
    // An empty dataset has no record to edit, so Edit starts an insert.
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModifyDataSet();
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::Post() {
  // Throws outside the edit, insert and key states. It runs before BeforePost so that the handler
  // sees what the controls still held.
  UpdateRecord();
  if (!IsEditState(FState)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // Back in browse first: GetNextRecord, run by Resync, treats the active record of dsInsert in a
  // special way.
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (!IsEditState(FState)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A new record is not stored yet, so deleting it means dropping it.
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::InsertRecord(const std::vector<TVariant>& Values) { AddRecordFromValues(Values, false); }

void TDataSet::AppendRecord(const std::vector<TVariant>& Values) { AddRecordFromValues(Values, true); }

// Adds a whole record in one step: InternalAddRecord stores it instead of InternalInsert and
// InternalPost, and AfterInsert does not fire. Values go to the fields in their order, surplus
// ones are ignored, and on an error the view returns to browsing before the exception goes on.
void TDataSet::AddRecordFromValues(const std::vector<TVariant>& Values, bool Append) {
  BeginInsertAppend();
  PlaceNewRecord(Append);
  CursorPosChanged();
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
    SetFieldsFromValues(Values);
    Fire(BeforePost);
    CheckOperation([this, Append] { InternalAddRecord(ActiveBuffer(), Append); }, OnPostError);
  } catch (...) {
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterPost);
  DoAfterScroll();
}

void TDataSet::SetFieldsFromValues(const std::vector<TVariant>& Values) {
  const int32_t Count = std::min<int32_t>(static_cast<int32_t>(Values.size()), FFields->Count());
  for (int32_t I = 0; I < Count; ++I) {
    const TVariant& Value = Values[static_cast<size_t>(I)];
    // An empty value leaves the field as the new record has it; Null
    // empties it.
    if (!Value.IsEmpty()) FFields->Fields(I)->SetAsVariant(Value);
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  if (IsEditState(FState)) {
    // Controls may hold a value not written yet, so it is fetched before FModified decides between
    // Post and Cancel.
    UpdateRecord();
    if (FModified)
      Post();
    else
      Cancel();
  } else if (FState == TDataSetState::dsSetKey) {
    Post();
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState) && FState != TDataSetState::dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      // Repeated on a retry, since the failed operation or the error handler may have moved the
      // cursor.
      UpdateCursorPos();
      Operation();
      return;
    } catch (EDatabaseError& E) {
      TDataAction Action = TDataAction::daFail;
      if (ErrorEvent) ErrorEvent(this, E, Action);
      // The default without a handler; the original exception goes on to the caller.
      if (Action == TDataAction::daFail) throw;
      if (Action == TDataAction::daAbort) Abort();
      // daRetry: run the operation again
    }
  }
}

// ---------------------------------------------------------------------------
// Calculated fields and filters

template <class TBody>
void TDataSet::InTempState(TDataSetState Value, TRecordBuffer& Slot, TRecordBuffer Buffer, TBody&& Body) {
  // Restores the state and the state's buffer however Body ends.
  struct TGuard {
    TDataSet* DataSet;
    TDataSetState Old;
    TRecordBuffer& Slot;
    // Kept so that calls can nest, for example calculated fields computed while a filter handler
    // runs.
    TRecordBuffer OldBuffer;
    ~TGuard() {
      Slot = OldBuffer;
      DataSet->RestoreState(Old);
    }
  } Guard{this, SetTempState(Value), Slot, Slot};
  Slot = Buffer;
  Body();
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0 && !FInternalCalcFields) return;
  InTempState(TDataSetState::dsCalcFields, FCalcBuffer, Buffer, [this, Buffer] {
    ClearCalcFields(Buffer);
    CalculateFields(Buffer);
  });
}

void TDataSet::CalculateFields(TRecordBuffer) { Fire(OnCalcFields); }

bool TDataSet::AcceptRecord(TRecordBuffer Buffer) {
  if (!FFiltered || !FOnFilterRecord) return true;
  // A handler that leaves Accept alone keeps the record.
  bool Accept = true;
  InTempState(TDataSetState::dsFilter, FFilterBuffer, Buffer, [this, &Accept] { FOnFilterRecord(this, Accept); });
  return Accept;
}

void TDataSet::SetFiltered(bool Value) {
  if (Active()) {
    CheckBrowseMode();
    if (FFiltered == Value) return;
    FFiltered = Value;
    // Read again from the start, as rows already in the ring were chosen under the old setting.
    First();
  } else {
    FFiltered = Value;
  }
}

void TDataSet::SetFilterText(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  FFilterText = Value;
  if (Active() && FFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  FFilterOptions = Value;
  if (Active() && FFiltered) First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  FOnFilterRecord = std::move(Value);
  if (Active() && FFiltered) First();
}

bool TDataSet::Locate(std::string_view, const TVariant&, TLocateOptions) { return false; }

TVariant TDataSet::Lookup(std::string_view, const TVariant&, std::string_view) { return TVariant::Null(); }

bool TDataSet::FindRecord(bool, bool) { return false; }

// ---------------------------------------------------------------------------
// Data events and the data sources

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deFieldChange) {
    TField* Field = reinterpret_cast<TField*>(Info);
    // Calculated and lookup fields neither mark the record modified nor start another calculation,
    // so writes made by OnCalcFields do not recurse.
    const bool DataField = Field && (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc);
    if (DataField) FModified = true;
    // A changed data field may change the calculated ones of the record.
    if (DataField && FAutoCalcFields && IsEditState(FState)) GetCalcFields(ActiveBuffer());
  }
  // A post while the controls are off still takes what the controls hold
  // for the record.
  if (FDisableCount == 0 || Event == TDataEvent::deUpdateRecord) {
    for (TDataSource* Source : std::vector<TDataSource*>(FDataSources)) Source->DataEvent(Event, Info);
  } else if ((Event == TDataEvent::deUpdateState && FState == TDataSetState::dsInactive) ||
             Event == TDataEvent::deLayoutChange) {
    // Remembers that the links must rebuild their fields: a dataset closed and reopened while the
    // controls are off is back in dsBrowse, so the state alone would not show it.
    FEnableEvent = TDataEvent::deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = TDataEvent::deDataSetChange;
  }
  ++FDisableCount;
}

// Calls nest, and the last one sends the missed events: first the state if it differs from the one
// noted by DisableControls, then FEnableEvent if the dataset was open then and is open now.
void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0) return;
  if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
  if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive)
    DataEvent(FEnableEvent, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* DataSource) {
  for (TDataSet* DataSet = this; DataSet;) {
    TDataSource* Master = DataSet->GetDataSource();
    if (!Master) return false;
    if (Master == DataSource) return true;
    DataSet = Master->DataSet();
    // A chain that comes back to this dataset counts as linked, which also ends the loop.
    if (DataSet == this) return true;
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), DataSource), FDataSources.end());
  if (!(ComponentState() & csDestroying)) UpdateBufferCount();
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

// ---------------------------------------------------------------------------
// Events

void TDataSet::Fire(const TDataSetNotifyEvent& Event) {
  if (Event) Event(this);
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }

void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }
