// The stored table's column definitions and index slots: the system
// indexes its keys, RecordId, Link columns and foreign keys need, the
// indexes of the data file's index list, and the list itself.
//
// Slot numbers are kept in several places: the relation's sys_Inr, sys_Id
// and sys_Primary slots, the child index of every foreign key, the parent
// index of the foreign keys of other tables that point here, and the link
// model of the session.  Removing a slot moves every later index down by
// one, so each of those places follows (FollowSlotChange).
#include <algorithm>

#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "foundation/LanguageServices.h"
#include "platform/classlib/CodePages.h"
#include "storage/RelationList.h"

namespace {

// An Enum value text as an identifier: blanks become "_", "^" goes, and
// so do trailing "_".
std::string EnumIdentifier(const std::string& Text) {
  std::string id;
  for (char c : Text) {
    if (c == '^') continue;
    id.push_back(c == ' ' ? '_' : c);
  }
  while (!id.empty() && id.back() == '_') id.pop_back();
  return id;
}

TStringList EnumValues(const std::u16string& Text) {
  TStringList values;
  const std::string lines = WideToAnsi(Text);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == lines.npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    values.Add(EnumIdentifier(line));
    start = end + 1;
  }
  return values;
}

std::unique_ptr<TKdbColumnDef> ColumnDefOf(const TColumnDefinition& Column) {
  const int16_t type = Column.Type;
  switch (type) {
    case ctChar:
      return std::make_unique<TKdbStringColumnDef>(Column.Name, Column.Flags, type, 1);
    case ctString:
    case ctWideString:
      return std::make_unique<TKdbStringColumnDef>(Column.Name, Column.Flags, type, ColumnDefinitionLength(Column));
    case ctFloat:
      return std::make_unique<TKdbNumberColumnDef>(Column.Name, Column.Flags, type, int16_t(Column.Precision & 0x0F));
    case ctEnum:
      return std::make_unique<TKdbEnumColumnDef>(Column.Name, Column.Flags, type, EnumValues(Column.EnumValues));
    case ctRecordId:
      return std::make_unique<TKdbRecordIdColumnDef>(Column.Name, Column.Flags, type, "");
    case ctLink:
    case ctRelation:
      return std::make_unique<TKdbAdlColumnDef>(Column.Name, Column.Flags, type, Column.LinkedTable);
    case ctTime:
      return std::make_unique<TKdbTimeColumnDef>(Column.Name, Column.Flags, type, Column.Precision);
    case ctDirect:
    case ctHLine:
      return nullptr;
    default:
      if (type > ctLastColumnType) return nullptr;
      return std::make_unique<TKdbColumnDef>(Column.Name, Column.Flags, type);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Column definitions

TKdbResult TKdbTable::InitName() {
  TKdbRelation::InitName();
  BuildColumnDefs();
  return 0;
}

void TKdbTable::BuildColumnDefs() {
  ClearColumnDefs();
  const TTableDefinition& columns = FDataFile->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const TColumnDefinition& column = columns[i];
    std::unique_ptr<TKdbColumnDef> def = ColumnDefOf(column);
    if (!def) continue;
    def->SetFlags(column.Flags);
    // Size and place as the data file lays the record out.
    def->SetSize(ColumnWidth(column));
    def->SetOffset(FDataFile->FieldOffset(int32_t(i) + 1));
    // A text without flag 1 is the default of new records (kind 1).
    if ((column.Flags & KdbColCalculated) || !column.CalcText.empty())
      def->SetCalculation(TKdbCalculation::CreateCalculation(&Services(), column.CalcText, GetTableLevel()));
    Columns().Add(std::move(def));
  }
  PrepareColumns();
}

// ---------------------------------------------------------------------------
// Slots

int32_t TKdbTable::SlotLimit() const { return GetTableLevel() >= 4 ? 50 : 15; }

TKdbResult TKdbTable::OpenIndexAt(int32_t Slot, const std::string& Name) {
  if (Slot < 0 || Slot >= KdbTableIndexSlots) return Fail(KdbErrorTooManyIndexes, Name);
  return RunKdbEntryPoint(Services(), [&] {
    auto index = std::make_unique<TKdbIndexFile>(NewClientStorage(u""));
    SetUpIndexFile(*index, Name);
    FIndexes[size_t(Slot)] = std::move(index);
    if (Slot > HighestIndexSlot()) SetHighestIndexSlot(int16_t(Slot));
    return TKdbResult(0);
  });
}

TKdbResult TKdbTable::PlaceIndex(int32_t& Slot, const std::string& Name, const TKdbIndexDef& Definition, bool Unique,
                                 bool Primary) {
  if (Slot >= SlotLimit()) return Fail(KdbErrorTooManyIndexes, Name);
  TKdbResult result = OpenIndexAt(Slot, Name);
  if (result < 0) return result;
  TKdbIndexFile& index = *FIndexes[size_t(Slot)];
  result = index.SetDefinition(Definition);
  if (result == 0 && Primary) result = index.SetPrimary();
  if (result == 0 && Unique) result = index.SetUnique();
  if (result < 0) return Fail(-result, Name);
  ++Slot;
  return 0;
}

TKdbResult TKdbTable::SetupSystemIndexes(const TKdbNamedDefs* CandidateKeys) {
  for (auto& index : FIndexes) index.reset();
  SetHighestIndexSlot(-1);
  SetSystemIndexSlots(KdbNoIndexSlot, KdbNoIndexSlot, KdbNoIndexSlot);
  int32_t slot = 0;
  uint8_t primary = KdbNoIndexSlot, inr = KdbNoIndexSlot, id = KdbNoIndexSlot;
  TKdbResult result = 0;
  for (int32_t i = 0; result == 0 && CandidateKeys && i < CandidateKeys->GetCount(); ++i) {
    auto* key = static_cast<TKdbCandidateKeyDef*>(CandidateKeys->GetDef(i));
    std::string name = key->Name();
    if (name.empty()) name = key->IsPrimary() ? "sys_Primary" : "sys_Unique" + std::to_string(i);
    if (key->IsPrimary()) primary = uint8_t(slot);
    result = PlaceIndex(slot, name, key->IndexDefinition, !key->IsPrimary(), key->IsPrimary());
  }
  const int32_t recordId = FDataFile->GetRecordIdColumn();
  if (result == 0 && recordId > 0) {
    const TKdbIndexFile* key = primary != KdbNoIndexSlot ? FIndexes[primary].get() : nullptr;
    if (key && IndexDefFieldColumn(key->GetDefinition(), 1) == recordId) {
      inr = primary;
    } else {
      TKdbIndexDef definition{};
      SetIndexDefField(definition, 0, uint16_t(recordId), 4, uint8_t(ctRecordId));
      inr = uint8_t(slot);
      result = PlaceIndex(slot, GetSystemIndexName(KdbSysInrRef), definition, false, false);
    }
    const TKdbIndexDef idDefinition = GetIdDefinition();
    if (result == 0 && !IndexDefField(idDefinition, 0).IsEnd()) {
      id = uint8_t(slot);
      result = PlaceIndex(slot, GetSystemIndexName(KdbSysIdRef), idDefinition, FUniqueId, false);
    } else {
      id = primary != KdbNoIndexSlot ? primary : inr;
    }
  }
  // One index per Link column that keeps its links (flag 64 marks one
  // whose links lie outside), numbered from 1.
  int32_t link = 0;
  const TTableDefinition& columns = FDataFile->Columns();
  for (size_t i = 0; result == 0 && i < columns.size() && link < 9; ++i) {
    if (columns[i].Type != ctLink || (columns[i].Flags & KdbColSpecial)) continue;
    TKdbIndexDef definition{};
    SetIndexDefField(definition, 0, uint16_t(i + 1), 4, uint8_t(ctLink));
    result = PlaceIndex(slot, GetSystemIndexName(++link), definition, false, false);
  }
  for (int32_t i = 0; result == 0 && i < FForeignKeys.GetCount(); ++i) {
    TKdbForeignKeyDef& key = *GetForeignKey(i);
    IKdbCoderServices* coder = Services().Coder();
    if (!coder) return Fail(KdbErrorNotSupported, key.Name());
    TKdbIndexDef definition{};
    result = coder->BuildIndexDefinition(key.GetColumnNames(), TableNo(), definition);
    if (result == 0) result = PlaceIndex(slot, "sys_FK" + key.Name(), definition, false, false);
  }
  SetSystemIndexSlots(inr, id, primary);
  return result < 0 ? result : 0;
}

void TKdbTable::OpenSystemIndexes(int32_t Count, bool Tolerant) {
  for (int32_t slot = 0; slot < Count; ++slot) {
    if (!FIndexes[size_t(slot)] || FIndexes[size_t(slot)]->IsOpen()) continue;
    const TKdbResult result = OpenIndexFile(slot);
    if (result == 0) continue;
    if (slot == SysIdSlot() && Tolerant) {
      SetSystemIndexSlots(SysInrSlot(), SysInrSlot(), SysPrimarySlot());
      continue;
    }
    RaiseKdbEngineError(-result, AnsiToWide(Services().ErrorArg()));
  }
}

void TKdbTable::OpenUserIndexes(int32_t First) {
  if (IsReadOnly()) return;
  for (int32_t slot = First; slot <= HighestIndexSlot(); ++slot)
    if (FIndexes[size_t(slot)] && !FIndexes[size_t(slot)]->IsOpen()) CheckIndexOpen(slot, false);
}

TKdbResult TKdbTable::CloseIndexAt(int32_t Slot) {
  const int32_t highest = HighestIndexSlot();
  if (Slot < 0 || Slot > highest || !FIndexes[size_t(Slot)]) return -KdbErrorIndexMissing;
  FIndexes[size_t(Slot)]->Close();
  for (int32_t s = Slot; s < highest; ++s) FIndexes[size_t(s)] = std::move(FIndexes[size_t(s) + 1]);
  FIndexes[size_t(highest)].reset();
  SetHighestIndexSlot(int16_t(highest - 1));
  FollowSlotChange();
  return highest;
}

void TKdbTable::FollowSlotChange() {
  // Another index may serve the one that went.
  for (int32_t i = 0; i < FForeignKeys.GetCount(); ++i) ResolveChildIndex(*GetForeignKey(i));
  for (int32_t table = 1; TableNo() > 0 && table <= KdbMaxTableNo; ++table) {
    auto* other = dynamic_cast<TKdbTable*>(SessionRelation(table));
    if (!other) continue;
    for (int32_t i = 0; i < other->GetForeignKeyCount(); ++i) {
      TKdbForeignKeyDef& key = *other->GetForeignKey(i);
      if (key.ParentTableHandle == TableNo()) other->ResolveParentIndex(key);
    }
  }
}

// ---------------------------------------------------------------------------
// Foreign keys

void TKdbTable::ResolveChildIndex(TKdbForeignKeyDef& Key) {
  const int32_t slot = FindIndexByDefText(Key.GetColumnNames());
  Key.ChildIndex = slot < 0 ? 0x80 : uint8_t(slot);
}

bool TKdbTable::IsOwnParent(const TKdbForeignKeyDef& Key) const {
  return SameText(TableNameFromFileName(Key.ParentTable()), TableNameFromFileName(GetFileName()));
}

void TKdbTable::ResolveParentIndex(TKdbForeignKeyDef& Key) {
  // This table is its own parent while it opens, before it counts as open.
  // The key keeps the parent's handle in this table's session.
  TKdbRelation* parent = IsOwnParent(Key) ? this : SessionRelation(Key.ParentTableHandle);
  const int32_t slot = parent ? parent->FindIndexByDefText(Key.GetParentColumnNames()) : -1;
  Key.ParentIndex = slot < 0 ? 0x80 : uint8_t(slot);
}

void TKdbTable::ResolveForeignKeys() {
  for (int32_t i = 0; i < FForeignKeys.GetCount(); ++i) {
    TKdbForeignKeyDef& key = *GetForeignKey(i);
    ResolveChildIndex(key);
    if (key.ChildIndex & 0x80) {
      // An index over the child columns is made for the key.
      if (CreateIndexFromText("IR_" + key.Name(), key.GetColumnNames(), nullptr, GetMaxRecords(), false) < 0)
        RaiseKdbEngineError(KdbErrorAlreadyReported);
      ResolveChildIndex(key);
      if (key.ChildIndex & 0x80) RaiseKdbEngineError(KdbErrorIndexMissing, AnsiToWide(key.Name()));
    }
    // A key whose rows point to rows of the same table has this table as
    // its parent: opening "the parent" again would never end.
    if (IsOwnParent(key)) {
      key.ParentTableHandle = uint16_t(TableNo());
    } else {
      const int32_t handle = FSession ? FSession->FindOrOpenTable(key.ParentTable(), Flags()) : -1;
      if (!SessionRelation(handle)) RaiseKdbEngineError(KdbErrorParentTable, AnsiToWide(key.ParentTable()));
      key.ParentTableHandle = uint16_t(handle);
    }
    ResolveParentIndex(key);
    if (key.ParentIndex & 0x80)
      RaiseKdbEngineError(KdbErrorIndexMissing,
                          AnsiToWide(key.ParentTable() + "." + WideToAnsi(key.GetParentColumnNames())));
  }
}

// ---------------------------------------------------------------------------
// The index list

TKdbResult TKdbTable::OpenListedIndexes() {
  std::vector<std::string>& names = FDataFile->IndexNames();
  const int16_t level = GetTableLevel();
  for (std::string& name : names) {
    const std::string extension = IndexNameExtension(name);
    if (SameText(extension, ".ift")) {
      const std::string base = name.substr(0, name.size() - extension.size());
      if (FindFulltextIndex(base) == 0) AttachFulltextIndex(base);
      continue;
    }
    const int32_t kind = GetIndexKind(name);
    if (kind != KdbUserIndexKind && kind != KdbTempIndexKind) continue;
    if (level <= 3 && extension.empty()) name += ".ind";
    if (GetIndexNo(name) >= 0) continue;
    const int32_t slot = HighestIndexSlot() + 1;
    if (slot >= SlotLimit()) return Fail(KdbErrorTooManyIndexes, name);
    const TKdbResult placed = OpenIndexAt(slot, name);
    if (placed < 0) return placed;
  }
  return 0;
}

TKdbResult TKdbTable::SaveIndexList() {
  std::vector<std::string>& names = FDataFile->IndexNames();
  names.clear();
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    const TKdbIndexFile* index = FIndexes[size_t(slot)].get();
    if (!index) continue;
    if (!index->IsSystemIndex() || SystemIndexNo(index->GetIndexName()) == KdbSysIdRef)
      names.push_back(index->GetIndexName());
  }
  for (const std::string& name : FulltextNames()) names.push_back(name + ".ift");
  if (FDataFile->WriteIndexList() < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  return 0;
}

void TKdbTable::IndexListChanged() {
  // The list names the new index only once its file is on the disk, and
  // is brought there itself, so that a power loss keeps what the call
  // reported; a failure to write it is reported by the next lock.
  if (!IsReadOnly() && SaveIndexList() == 0 && IsOpen()) {
    try {
      FDataFile->ClientStorage().Flush();
      if (!IsVolatile()) FDataFile->ClientStorage().Sync();
    } catch (const EKdbPageManager&) {
      FPendingError = 3;
    }
  }
  if (!FLockFile) return;
  TTableLock guard(*this);
  try {
    FLockFile->SetIndexCount(int16_t(FDataFile->IndexNames().size()));
  } catch (const EKdbEngine& e) {
    LockFileFailure(e);
  }
}

void TKdbTable::IndexRemoved(int32_t Slot) {
  IndexListChanged();
  for (int32_t i = 0; i < GetListenerCount(); ++i)
    if (IRelationListener* listener = GetListener(i)) listener->IndexRemoved(Slot);
  // The later slots moved down: the session's link model looks its slots
  // up again.
  if (FSession) FSession->IndexSlotsChanged(*this);
}

TKdbResult TKdbTable::RenameIndex(int32_t Slot, const std::string& NewName) {
  TKdbIndexFile* index = GetIndexFile(Slot);
  if (!index) return -KdbErrorIndexMissing;
  TKdbResult result = LockExclusive();
  if (result < 0) return result;
  result = RunKdbEntryPoint(Services(), [&] {
    const std::string newFile = GetIndexFileName(NewName);
    index->Close();
    TcvFileSystem* fs = Services().DatabaseFileSystem() ? Services().DatabaseFileSystem() : DataFileSystem();
    const std::string oldFile = WideToAnsi(index->GetFileName());
    if (!fs->RenameFile(oldFile, newFile)) RaiseKdbEngineError(KdbErrorWriteFile, index->GetFileName());
    // The list saved below names the file: its name is on the disk first.
    if (!fs->FlushDirOf(newFile)) {
      fs->RenameFile(newFile, oldFile);
      RaiseKdbEngineError(KdbErrorWriteFile, index->GetFileName());
    }
    index->SetIndexName(NewName);
    index->SetKind(uint8_t(GetIndexKind(NewName)));
    index->SetFileName(AnsiToWide(newFile));
    return SaveIndexList();
  });
  UnlockExclusive();
  return result;
}
