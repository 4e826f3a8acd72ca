/*
 * Implements the part of a relation that does not depend on its kind: open and close, change
 * notification, column lookup, record id lookup, and field access in raw record buffers. Most
 * value accessors turn a 1-based column number into a field place at the table's level through
 * ColumnPlace and hand it to a codec routine, so a bad column number raises there. Lookups that
 * need a whole record read it into the one shared record buffer, which the next such call
 * overwrites. Locks, record reads and memo writes are reached through virtual calls. The record id
 * functions depend on PrepareColumns having found the RecordId column.
 */
#include "storage/KdbRelation.h"

#include <algorithm>

#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/LanguageServices.h"
#include "foundation/Memory.h"
#include "foundation/SeamRegistry.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/RelationList.h"

namespace {

// The emptiness test is needed because all_of is true for an empty range. A sign or a blank makes
// the text a name: "-3" is not taken as a number.
bool OnlyDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Only a reference is kept, so the services must outlive the relation.
TKdbRelation::TKdbRelation(TKdbServices& Services) : FServices(Services) {}

// Does not close the relation: the derived part is already destroyed here, so InternalClose could
// no longer reach its override. Whoever frees a relation closes it before.
TKdbRelation::~TKdbRelation() = default;

// ---------------------------------------------------------------------------
// Life

TKdbResult TKdbRelation::Open(uint16_t Flags) {
  const TKdbResult result = InternalOpen(Flags);
  // Only a negative result is a failure; a positive one counts as open and is handed on.
  if (result < 0) {
    // The result of Close is dropped so that the caller sees why opening failed.
    Close();
    return result;
  }
  FName = TableNameFromFileName(GetFileName());
  for (int32_t i = 0; i < FColumns.GetCount(); ++i)
    if (auto* link = dynamic_cast<TKdbAdlColumnDef*>(FColumns.GetItem(i)))
      link->SetLinkedTable(TableNameFromFileName(link->LinkedTable()));
  return result;
}

TKdbResult TKdbRelation::Close() {
  const TKdbResult result = InternalClose();
  // Anything but 0, a positive answer included, keeps the columns and the buffer, so a relation
  // that did not close still has its definitions.
  if (result == 0) {
    ClearColumnDefs();
    FreeRecordBuffer();
  }
  return result;
}

TKdbResult TKdbRelation::InitName() {
  FName = TableNameFromFileName(GetFileName());
  return 0;
}

// Works everything out again from the current columns, so it can be repeated after they change. It
// must run once the columns are in place and before anything asks HasRecordId or
// HasCalculationKind.
void TKdbRelation::PrepareColumns() {
  // The cached key layout was compiled against the former columns; without its definition pointer
  // KeyLayoutOf has to make a new one.
  FLayoutDefinition = nullptr;
  FCalculationKinds = 0;
  FRecordIdColumn = 0;
  for (int32_t i = 0; i < FColumns.GetCount(); ++i) {
    TKdbColumnDef& def = *FColumns.GetItem(i);
    FCalculationKinds |= def.CalculationKind();
    // The first RecordId column wins. The number is 1-based, which leaves 0 to mean that there is
    // none.
    if (def.Type() == ctRecordId && FRecordIdColumn == 0) FRecordIdColumn = int16_t(i + 1);
  }
  if (FRecordIdColumn == 0) return;
  const TKdbIndexDef definition = GetIdDefinition();
  auto* def = dynamic_cast<TKdbRecordIdColumnDef*>(&GetColumnDef(FRecordIdColumn));
  // A definition that does not fit the columns leaves the column's present text untouched.
  if (def && IsValidIndexDef(definition)) def->SetIdDefinition(IndexDefToText(definition, true, 1, false));
}

void TKdbRelation::ClearColumnDefs() {
  FLayoutDefinition = nullptr;
  FColumns.Clear();
  // Without this reset HasRecordId would stay true and ColumnPlace would raise for a column that
  // is gone.
  FRecordIdColumn = 0;
  FCalculationKinds = 0;
}

int32_t TKdbRelation::GetHandle() const { return TRelationList::MakeHandle(FServices.SessionNo(), FTableNo); }

void TKdbRelation::ReportError(int32_t Code, std::string_view Text) {
  // Only the report is held back: Fail still returns the negated code, so control flow is the same
  // with and without reports.
  if (FQuietReports > 0) return;
  FServices.SetError(Code, std::string(Text.substr(0, KdbShortStringLength)));
}

TKdbResult TKdbRelation::Fail(int32_t Code, std::string_view Text) {
  ReportError(Code, Text);
  return -Code;
}

void TKdbRelation::SetSystemIndexSlots(uint8_t Inr, uint8_t Id, uint8_t Primary) {
  FSysInrSlot = Inr;
  FSysIdSlot = Id;
  FSysPrimarySlot = Primary;
}

// A negative record size gives an empty buffer instead of a huge unsigned one. Spans taken earlier
// from RecordBuffer must not be used afterwards, as the vector may have moved.
void TKdbRelation::AllocateRecordBuffer() { FRecordBuffer.assign(size_t(std::max(GetRecordSize(), 0)), 0); }

std::string TKdbRelation::GetFilePath(int32_t) { return {}; }

TcvFileSystem* TKdbRelation::GetFileSystem(int32_t) { return FServices.DatabaseFileSystem(); }

std::string TKdbRelation::GetFullColumnName(int32_t Column) { return GetColumnName(Column); }

// Table numbers count within a session, so the lookup needs this relation's own session number as
// well. A closed relation is treated like a missing one.
TKdbRelation* TKdbRelation::SessionRelation(int32_t TableNo) const {
  if (TableNo < 1 || TableNo > KdbMaxTableNo) return nullptr;
  TKdbRelation* relation = GetRelationList().GetRelationOf(FServices.SessionNo(), TableNo);
  return relation && relation->IsOpen() ? relation : nullptr;
}

// ---------------------------------------------------------------------------
// Listeners

void TKdbRelation::AddListener(IRelationListener* Listener) {
  // A listener is held at most once, so it hears each change once and a single RemoveListener is
  // enough.
  if (Listener && std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
}

void TKdbRelation::RemoveListener(IRelationListener* Listener) {
  auto found = std::find(FListeners.begin(), FListeners.end(), Listener);
  if (found == FListeners.end()) return;
  // While listeners are being called the list keeps its positions.
  if (FNotifying > 0) {
    *found = nullptr;
    // Erasing here would shift the rest under the running loop: with A, B, C and A removing itself
    // at position 0, B would move to 0 while the loop goes on to 1, and B would be missed. The
    // flag has the outermost notification drop the empty places.
    FListenersRemoved = true;
  } else {
    FListeners.erase(found);
  }
}

IRelationListener* TKdbRelation::GetListener(int32_t I) const {
  for (IRelationListener* listener : FListeners)
    if (listener && I-- == 0) return listener;
  return nullptr;
}

// Empty places left by a removal during a notification are not counted, so the valid indexes of
// GetListener run from 0 to this count less one.
int32_t TKdbRelation::GetListenerCount() const {
  return int32_t(std::count_if(FListeners.begin(), FListeners.end(), [](IRelationListener* l) { return l; }));
}

namespace {

// Calls Call on each listener registered when the call began and still
// registered when its turn comes.
template <class TCall>
void CallListeners(std::vector<IRelationListener*>& Listeners, int32_t& Notifying, bool& Removed, TCall Call) {
  // Ends the notification in its destructor, so the depth is also restored when a listener throws.
  struct TDepth {
    std::vector<IRelationListener*>& List;
    int32_t& Depth;
    bool& Removed;
    ~TDepth() {
      // A listener may cause another notification. The inner one ends at depth 1 and must leave
      // the list alone, since the outer loop still steps through it by position.
      if (--Depth == 0 && Removed) {
        List.erase(std::remove(List.begin(), List.end(), nullptr), List.end());
        Removed = false;
      }
    }
  } depth{Listeners, ++Notifying, Removed};
  // The count is fixed first, so a listener added during the calls waits for the next
  // notification. Positions are used instead of iterators because adding may reallocate the
  // vector.
  const size_t count = Listeners.size();
  for (size_t i = 0; i < count; ++i)
    if (IRelationListener* listener = Listeners[i]) Call(*listener);
}

}  // namespace

void TKdbRelation::NotifyRecordMoved(int32_t NewRecNo, int32_t OldRecNo) {
  if (FSuspendCount > 0) return;
  CallListeners(FListeners, FNotifying, FListenersRemoved,
                [&](IRelationListener& l) { l.RecordMoved(NewRecNo, OldRecNo); });
}

void TKdbRelation::NotifyRecordModified(int32_t RecNo) {
  if (FSuspendCount > 0) return;
  CallListeners(FListeners, FNotifying, FListenersRemoved, [&](IRelationListener& l) { l.RecordModified(RecNo); });
}

void TKdbRelation::NotifyTableChanged() {
  if (FSuspendCount > 0) return;
  CallListeners(FListeners, FNotifying, FListenersRemoved, [](IRelationListener& l) { l.TableChanged(); });
}

void TKdbRelation::NotifyTableEmptied() {
  if (FSuspendCount > 0) return;
  CallListeners(FListeners, FNotifying, FListenersRemoved, [](IRelationListener& l) { l.TableEmptied(); });
}

// Suspensions nest: suspend, suspend, resume, resume takes the count through 1, 2, 1, 0 and sends
// one TableChanged at the end, whether or not anything changed meanwhile.
void TKdbRelation::SuspendNotifications(bool Resume) {
  if (!Resume) {
    ++FSuspendCount;
    return;
  }
  // A resume without a suspension is ignored, which keeps the count from going below 0.
  if (FSuspendCount == 0) return;
  // The count must reach 0 before the call, or NotifyTableChanged would suppress itself.
  if (--FSuspendCount == 0) NotifyTableChanged();
}

// ---------------------------------------------------------------------------
// Columns

TKdbColumnDef& TKdbRelation::GetColumnDef(int32_t Column) const {
  // Column 0 would otherwise become item -1. The error text is the number after a hash sign, such
  // as #7.
  if (Column < 1 || Column > FColumns.GetCount())
    RaiseKdbEngineError(KdbErrorColumnNotFound, AnsiToWide(std::string("#").append(IntToStr(Column))));
  return *FColumns.GetItem(Column - 1);
}

TKdbFieldPlace TKdbRelation::ColumnPlace(int32_t Column) { return FieldPlaceOf(GetColumnDef(Column), GetTableLevel()); }

int32_t TKdbRelation::FindColumn(std::string_view Name) const {
  // Three ways to compare: byte equality for case-sensitive names, name keys backed by collation
  // for the built-in order, and collation alone when a language driver sets the order.
  const bool exact = FServices.CaseSensitiveNames();
  // The built-in order: only a column with Name's key can be equal to it.
  const bool keyed = !exact && !FServices.HasLanguageDriver();
  const uint32_t key = keyed ? CollateNameKey(Name) : 0;
  for (int32_t i = 0; i < FColumns.GetCount(); ++i) {
    const TKdbColumnDef& column = *FColumns.GetItem(i);
    // Different keys prove the names unequal and save a collation. Equal keys prove nothing yet,
    // so the names are still compared below.
    if (keyed && column.NameKey() != key) continue;
    const std::string& name = column.Name();
    // Identical bytes settle the match without collating, except under a language driver, where
    // the collation decides even then.
    if (name == Name && (exact || keyed)) return i + 1;
    if (!exact && FServices.CollateShort(name, Name, 0) == 0) return i + 1;
  }
  return 0;
}

int32_t TKdbRelation::ColumnNoFromText(std::string_view Text) const {
  if (Text.empty()) return 0;
  // Numbers go before names, so "3" means column 3 even if a column is named "3" or there are only
  // two columns. A text such as "0" leaves number at 0 and is looked up as a name.
  if (OnlyDigits(Text)) {
    int32_t pos = 1;
    uint16_t number = 0;
    ReadSmallNumber(Text, pos, number);
    if (number > 0) return number;
  }
  if (const int32_t found = FindColumn(Text)) return found;
  // Prefixes are tried only after full names. With columns CustNo and CustName in this order,
  // "Cust" gives CustNo; the comparison is by bytes even where full names ignore case.
  if (FServices.LooseColumnNames())
    for (int32_t i = 0; i < FColumns.GetCount(); ++i)
      if (FColumns.GetItem(i)->Name().starts_with(Text)) return i + 1;
  return 0;
}

// Only the column's type is forgiven here; a column number out of range still raises in
// GetColumnDef.
std::string TKdbRelation::GetEnumText(int32_t Column, int32_t Value) const {
  const auto* def = dynamic_cast<const TKdbEnumColumnDef*>(&GetColumnDef(Column));
  return def ? def->GetValue(Value) : std::string();
}

int32_t TKdbRelation::EnumValueOf(int32_t Column, std::string_view Text) const {
  const auto* def = dynamic_cast<const TKdbEnumColumnDef*>(&GetColumnDef(Column));
  return def ? def->ValueOf(Text) : 0;
}

// ---------------------------------------------------------------------------
// Record ids and links

TKdbResult TKdbRelation::GetRecordIdOfRecord(int32_t RecNo) {
  if (!HasRecordId()) return -KdbErrorNoRecordId;
  // Held until the id has been taken from the buffer, as the lock object is released on leaving
  // the function.
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  const TKdbResult read = ReadRecord(RecNo, RecordBuffer());
  // A positive answer means that no record was read. It must become negative, because the caller
  // would take a positive result for a record id.
  if (read != 0) return read < 0 ? read : -KdbErrorRecordNotFound;
  int32_t id = 0;
  GetRecordId(RecordBuffer(), id);
  return id;
}

TKdbResult TKdbRelation::FindRecordNoById(int32_t Id) {
  // Slots from 0x80 up, KdbNoIndexSlot among them, count as absent. The sys_Id index is required
  // although the search itself runs through sys_Inr.
  if (Id < 1 || FSysIdSlot >= 0x80) return 0;
  return FindRecNoInInr(Id);
}

TKdbResult TKdbRelation::FindRecNoInInr(int32_t Id) {
  if (Id < 1 || FSysInrSlot >= 0x80) return 0;
  TKdbIndexFile* index = OpenedIndex(FSysInrSlot);
  // The search writes a plain int32 into the first field, so an expression index, or a first field
  // missing or under four bytes, cannot serve.
  if (!index || IsExpressionIndexDef(index->GetDefinition())) return 0;
  const TKdbIndexField field = IndexDefField(index->GetDefinition(), 0);
  if (field.IsEnd() || field.Size < 4) return 0;
  TKdbIndexKey key;
  ResetKey(key, index->GetDefinition(), 0);
  // A key starts with its record number, so the id goes right after those KdbKeyRecNoSize bytes.
  // The record number itself was set to 0 by ResetKey.
  TcvMemory::WriteInt32(key.data(), KdbKeyRecNoSize, Id);
  const TKdbResult found = index->FindKey(key);
  if (found != 0) return found < 0 ? found : 0;
  // FindKey also answers 0 when it stops on the next higher key. With ids 5 and 9 a search for 7
  // lands on 9, and this check turns that into 0, not found.
  if (key.size() < size_t(KdbKeyRecNoSize + 4) || TcvMemory::ReadInt32(key.data(), KdbKeyRecNoSize) != Id) return 0;
  return KeyRecNo(key);
}

TKdbResult TKdbRelation::FindRecordByIdText(std::u16string_view Text, int32_t& Found) {
  // Set before the first exit, so that every failure leaves Found at 0.
  Found = 0;
  if (FSysIdSlot >= 0x80) return Fail(KdbErrorNoRecordId, FName);
  TKdbIndexKey key;
  if (TextToKey(FSysIdSlot, Text, key, u',', 0) < 0) return Fail(KdbErrorRecordNotFound, WideToAnsi(Text));
  TKdbIndexFile* index = OpenedIndex(FSysIdSlot);
  if (!index) return -KdbErrorRecordNotFound;
  // One lock spans the index search and the record read; otherwise the record number found could
  // name another record by the time it is read.
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  return FindByIdTextLocked(key, *index, Found);
}

// The caller holds the read lock. The result is the record id, while Found tells how well the key
// matched.
TKdbResult TKdbRelation::FindByIdTextLocked(TKdbIndexKey& Key, TKdbIndexFile& Index, int32_t& Found) {
  // FindKey overwrites its argument with the key it reaches, and the wanted key is needed
  // afterwards for the comparison.
  TKdbIndexKey found = Key;
  const TKdbResult search = Index.FindKey(found);
  if (search != 0) return search < 0 ? search : 0;
  Found = KeyValuesEqual(Key, found, Index.GetDefinition()) ? 2 : 1;
  const TKdbResult read = ReadRecord(KeyRecNo(found), RecordBuffer());
  if (read != 0) {
    // Found above 0 promises a record in the buffer, which a failed read cannot keep.
    Found = 0;
    return read < 0 ? read : -KdbErrorRecordNotFound;
  }
  int32_t id = 0;
  // GetRecordId answers 4 or -1, not the id. Without a RecordId column the result is 0 although
  // Found stays above 0.
  return GetRecordId(RecordBuffer(), id) < 0 ? 0 : id;
}

TKdbAdlColumnDef* TKdbRelation::LinkColumnDef(int32_t Column) const {
  return dynamic_cast<TKdbAdlColumnDef*>(&GetColumnDef(Column));
}

TKdbResult TKdbRelation::GetLinkText(int32_t Column, int32_t Id, std::u16string& Text) {
  TKdbAdlColumnDef* def = LinkColumnDef(Column);
  if (!def) return Fail(KdbErrorWrongColumnType, GetColumnName(Column));
  // Both column types share one definition class but keep the other table's number in different
  // places. The number is resolved within this relation's session.
  TKdbRelation* other = SessionRelation(def->Type() == ctLink ? def->LinkedTableNo() : def->PartnerTableNo());
  if (!other) return Fail(KdbErrorTableNotFound, def->LinkedTable());
  if (!other->HasRecordId()) ReportError(KdbErrorNoRecordId, other->Name());
  return other->GetRecordIdText(Id, Text);
}

int32_t TKdbRelation::GetBlobSizeOf(TKdbConstBytes Buffer, int32_t Column) {
  const int32_t block = GetBlobNo(Buffer, Column);
  return block == 0 ? 0 : GetBlobSize(Column, block);
}

uint16_t TKdbRelation::GetBlobHeaderOf(TKdbConstBytes Buffer, int32_t Column) {
  const int32_t block = GetBlobNo(Buffer, Column);
  return block == 0 ? 0 : GetBlobHeader(Column, block);
}

int32_t TKdbRelation::GetMemoSizeOf(TKdbConstBytes Buffer, int32_t Column) {
  // Block 0 is passed on here, so each kind's GetMemoSize has to accept it.
  return GetMemoSize(Column, GetBlobNo(Buffer, Column));
}

TKdbResult TKdbRelation::GetBlobAsString(TKdbConstBytes Buffer, int32_t Column, std::string& Data) {
  // Clearing first keeps the caller's former data from passing for the value when the block is 0
  // or the read fails early.
  Data.clear();
  const int32_t block = GetBlobNo(Buffer, Column);
  return block == 0 ? 0 : ReadBlob(Column, block, Data);
}

TKdbResult TKdbRelation::GetMemoText(TKdbConstBytes Buffer, int32_t Column, std::string& Text, bool OneLine,
                                     int32_t MaxLength) {
  Text.clear();
  const int32_t block = GetBlobNo(Buffer, Column);
  return block == 0 ? 0 : ReadMemo(Column, block, Text, OneLine, MaxLength);
}

TKdbResult TKdbRelation::GetWideMemoText(TKdbConstBytes Buffer, int32_t Column, std::u16string& Text) {
  Text.clear();
  const int32_t block = GetBlobNo(Buffer, Column);
  return block == 0 ? 0 : ReadWideMemo(Column, block, Text);
}

// Write must be the value given to BeginLock, since it alone chooses which lock is given back.
void TKdbRelation::EndLock(bool Write) {
  if (Write)
    EndWrite();
  else
    EndRead();
}

// A refused lock does not throw, so callers test Result before they read anything.
TKdbRelationLock::TKdbRelationLock(TKdbRelation& Relation, bool Write)
    : FRelation(Relation), FWrite(Write), FResult(Relation.BeginLock(Write)) {}

// A lock that cannot be given back leaves the table to its owner's close.
TKdbRelationLock::~TKdbRelationLock() {
  // A refused lock was never held and must not be given back.
  if (FResult < 0) return;
  try {
    FRelation.EndLock(FWrite);
  } catch (...) {  // a destructor lets nothing escape
  }
}

// ---------------------------------------------------------------------------
// Field values

TKdbResult TKdbRelation::GetAsVariant(TKdbConstBytes Buffer, int32_t Column, TKdbVariant& Value) {
  return FieldGetVariant(Buffer, GetColumnType(Column), ColumnPlace(Column), Value);
}

bool TKdbRelation::GetSmallInt(TKdbConstBytes Buffer, int32_t Column, int16_t& Value) {
  return FieldGetSmallInt(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetLongInt(TKdbConstBytes Buffer, int32_t Column, int32_t& Value) {
  return FieldGetLongInt(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetHugeInt(TKdbConstBytes Buffer, int32_t Column, int64_t& Value) {
  return FieldGetHugeInt(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetFloat(TKdbConstBytes Buffer, int32_t Column, double& Value) {
  return FieldGetFloat(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetByte(TKdbConstBytes Buffer, int32_t Column, uint8_t& Value) {
  return FieldGetByte(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetTime(TKdbConstBytes Buffer, int32_t Column, TKdbTicks& Value) {
  return FieldGetTime(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetTimeStamp(TKdbConstBytes Buffer, int32_t Column, TKdbTimeStamp& Value) {
  return FieldGetTimeStamp(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetGuid(TKdbConstBytes Buffer, int32_t Column, TGUID& Value) {
  return FieldGetGuid(Buffer, ColumnPlace(Column), Value);
}

bool TKdbRelation::GetString(TKdbConstBytes Buffer, int32_t Column, std::string& Value) {
  const TKdbFieldPlace place = ColumnPlace(Column);
  if (GetColumnType(Column) != ctChar) return FieldGetString(Buffer, place, Value);
  char c;
  const bool notNull = FieldGetChar(Buffer, place, c);
  Value.assign(1, c);
  return notNull;
}

bool TKdbRelation::GetWideString(TKdbConstBytes Buffer, int32_t Column, std::u16string& Value) {
  return FieldGetWideString(Buffer, ColumnPlace(Column), Value);
}

// Honours the null byte and tells NULL by its result, whereas GetBlobNo reads the bare number.
bool TKdbRelation::GetBlockNo(TKdbConstBytes Buffer, int32_t Column, int32_t& Value) {
  return FieldGetBlobNo(Buffer, ColumnPlace(Column), Value);
}

void TKdbRelation::SetSmallInt(TKdbBytes Buffer, int32_t Column, int16_t Value, bool IsNull) {
  FieldPutSmallInt(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetLongInt(TKdbBytes Buffer, int32_t Column, int32_t Value, bool IsNull) {
  FieldPutLongInt(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetHugeInt(TKdbBytes Buffer, int32_t Column, int64_t Value, bool IsNull) {
  FieldPutHugeInt(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetFloat(TKdbBytes Buffer, int32_t Column, double Value, bool IsNull) {
  FieldPutFloat(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetByte(TKdbBytes Buffer, int32_t Column, uint8_t Value, bool IsNull) {
  FieldPutByte(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetTime(TKdbBytes Buffer, int32_t Column, TKdbTicks Value, bool IsNull) {
  FieldPutTime(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetTimeStamp(TKdbBytes Buffer, int32_t Column, const TKdbTimeStamp& Value, bool IsNull) {
  FieldPutTimeStamp(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetGuid(TKdbBytes Buffer, int32_t Column, const TGUID& Value, bool IsNull) {
  FieldPutGuid(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetString(TKdbBytes Buffer, int32_t Column, std::string_view Value, bool IsNull) {
  const TKdbFieldPlace place = ColumnPlace(Column);
  // An empty text has no first character to read, hence the blank. "Yes" is stored as Y.
  if (GetColumnType(Column) == ctChar)
    FieldPutChar(Buffer, place, Value.empty() ? ' ' : Value[0], IsNull);
  else
    FieldPutString(Buffer, place, Value, IsNull);
}

void TKdbRelation::SetWideString(TKdbBytes Buffer, int32_t Column, std::u16string_view Value, bool IsNull) {
  FieldPutWideString(Buffer, ColumnPlace(Column), Value, IsNull);
}

void TKdbRelation::SetBlockNo(TKdbBytes Buffer, int32_t Column, int32_t Value, bool IsNull) {
  FieldPutBlobNo(Buffer, ColumnPlace(Column), Value, IsNull);
}

// Works in two stages: the switch handles types with their own meaning for a text and may fill
// value; whatever it leaves empty is stored directly or cast, and then one codec call writes the
// field.
TKdbResult TKdbRelation::SetAsVariant(TKdbBytes Buffer, int32_t Column, const TKdbVariant& Value) {
  const TKdbColumnDef& def = GetColumnDef(Column);
  const int32_t type = def.Type();
  const TKdbFieldPlace place = ColumnPlace(Column);
  const bool isNull = KdbVarIsNull(Value);
  // Tested before the type, so NULL is refused even for a memo column, whose values this function
  // otherwise ignores.
  if (isNull && !def.IsNullable()) return Fail(KdbErrorNotNullable, def.Name());
  TKdbVariant value;
  switch (type) {
    case ctMemo:
    case ctBlob:
    case ctWideMemo:
      // Memo and blob contents are written by WriteMemo, WriteBlob and WriteWideMemo, not through
      // a variant.
      return 0;
    case ctRelation:
      // Creates links instead of storing a field. A value that is not a string is turned into text
      // first, and NULL becomes the empty text.
      return SetRelationLinksFromText(Buffer, Column,
                                      Value.VType == KdbVtString ? Value.Text : AnsiToWide(isNull ? "" : KdbVarToStr(Value)));
    case ctLink:
      if (Value.VType == KdbVtString) {
        const TKdbResult id = LinkIdFromText(Column, Value.Text);
        if (id < 0) return id;
        KdbVarSetInt(value, false, id);
      }
      break;
    case ctEnum:
      if (Value.VType == KdbVtString) {
        // Number 0 means that the text is no value of the column, so it cannot be stored as one.
        const int32_t number = EnumValueOf(Column, WideToAnsi(Value.Text));
        if (number == 0) return -KdbErrorUnknownName;
        KdbVarSetInt(value, false, number);
      }
      break;
    default:
      break;
  }
  // A value of the column's own type is stored as it is, without a copy.
  const TKdbVariant* put = &value;
  // Still empty means that the switch converted nothing, as with an integer for a Link column.
  if (KdbVarIsEmpty(value)) {
    if (isNull) {
      KdbVarCopy(value, Value);
    } else if (Value.VType == TKdbValueType(ColumnTypeToEasyType(type))) {
      put = &Value;
    } else {
      IKdbSolverServices* solver = FServices.Solver();
      // A solver is needed only for a real conversion, such as a text for a numeric column. Its
      // absence raises instead of returning a negative result.
      if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"no KestrelPL solver to convert a value");
      const TKdbResult cast = solver->CastValue(value, Value, def.HasNullByte(), ColumnTypeToEasyType(type));
      if (cast < 0) return cast;
    }
  }
  const TKdbResult stored = FieldPutVariant(Buffer, type, place, *put);
  if (stored < 0) ReportError(-stored, def.Name());
  return stored;
}

TKdbResult TKdbRelation::CopyColumnValue(TKdbConstBytes Source, const TKdbColumnDef& SourceDef, int32_t Column,
                                         TKdbBytes Target, int16_t SourceLevel) {
  // The leading colons are needed: without them the name would find this member function. The two
  // levels are passed separately because source and target records may be laid out by different
  // table levels.
  return ::CopyColumnValue(Source, SourceDef, SourceLevel, Target, GetColumnDef(Column), GetTableLevel());
}

bool TKdbRelation::GetRawColumn(TKdbConstBytes Buffer, int32_t Column, uint8_t* Dest) {
  return ::GetRawColumn(Buffer, GetColumnDef(Column), Dest);
}

int32_t TKdbRelation::GetBlobNo(TKdbConstBytes Buffer, int32_t Column) {
  TKdbFieldPlace place = ColumnPlace(Column);
  // The number is wanted even where the column is marked NULL, so the place is treated as having
  // no null byte.
  place.HasNullByte = false;
  int32_t value = 0;
  FieldGetBlobNo(Buffer, place, value);
  return value;
}

void TKdbRelation::SetBlobNo(TKdbBytes Buffer, int32_t Column, int32_t Value) {
  TKdbFieldPlace place = ColumnPlace(Column);
  // Matches GetBlobNo: only the number is written, and a null byte keeps its state.
  place.HasNullByte = false;
  FieldPutBlobNo(Buffer, place, Value, false);
}

TKdbResult TKdbRelation::GetRecordId(TKdbConstBytes Buffer, int32_t& Id) {
  if (!HasRecordId()) {
    Id = int32_t(0x80000000u);
    return -1;
  }
  // Whether the id is NULL is not passed on; the answer is 4 in both cases.
  FieldGetLongInt(Buffer, ColumnPlace(FRecordIdColumn), Id);
  return 4;
}

TKdbResult TKdbRelation::SetRecordId(TKdbBytes Buffer, int32_t Id) {
  if (!HasRecordId()) return -1;
  // Record ids start at 1, so 0 and negative numbers are stored as NULL.
  FieldPutLongInt(Buffer, ColumnPlace(FRecordIdColumn), Id, Id < 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Records with pending memo and blob values

namespace {

// Writes the values in list order and stops at the first failure; values written before it are not
// taken back here. Entries without a column number, or for a column of another type, are skipped.
TKdbResult WriteItems(TKdbRelation& Relation, TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  for (const TKdbBlobData& item : Items) {
    if (item.FieldNo <= 0) continue;
    TKdbResult written = 0;
    switch (Relation.GetColumnType(item.FieldNo)) {
      case ctMemo:
        written = Relation.WriteMemo(Buffer, item.FieldNo, item.Data);
        break;
      case ctBlob:
        written = Relation.WriteBlob(Buffer, item.FieldNo, item.Data);
        break;
      case ctWideMemo:
        written = Relation.WriteWideMemo(Buffer, item.FieldNo, item.WideData);
        break;
      default:
        break;
    }
    if (written < 0) return written;
  }
  return 0;
}

}  // namespace

TKdbResult TKdbRelation::AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  // The values go first because writing them changes Buffer, and the record must be stored with
  // those changes.
  if (const TKdbResult written = WriteItems(*this, Buffer, Items); written < 0) return written;
  return AppendRecord(Buffer, TKdbBytes());
}

TKdbResult TKdbRelation::ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                                           const TKdbBlobDataList& Items) {
  if (const TKdbResult written = WriteItems(*this, NewRecord, Items); written < 0) return written;
  // ModifyRecord takes the old record first, this function the new one. The values were written
  // into the new record only.
  return ModifyRecord(OldRecord, NewRecord, RecNo, 0);
}
