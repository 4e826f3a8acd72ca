// The stored table's column definitions and index slots: the system
// indexes its keys, RecordId, Link columns and foreign keys need, the
// indexes of the data file's index list, and the list itself.
//
// Slot numbers are kept in several places: the relation's sys_Inr, sys_Id
// and sys_Primary slots, the child index of every foreign key, the parent
// index of the foreign keys of other tables that point here, and the link
// model of the session.  Removing a slot moves every later index down by
// one, so each of those places follows (FollowRemovedSlot).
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
    if (column.Flags & KdbColCalculated)
      def->SetCalculation(TKdbCalculation::CreateCalculation(&Services(), column.CalcText, GetTableLevel()));
    Columns().Add(std::move(def));
  }
  PrepareColumns();
}

// ---------------------------------------------------------------------------
// Slots

int32_t TKdbTable::SlotLimit() const { return GetTableLevel() >= 4 ? 50 : 15; }

int32_t TKdbTable::FindIndexSlot(const std::string& Name) {
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot)
    if (FIndexes[size_t(slot)] && SameText(FIndexes[size_t(slot)]->GetIndexName(), Name)) return slot;
  return -6;
}

TKdbResult TKdbTable::OpenIndexAt(int32_t Slot, const std::string& Name) {
  if (Slot < 0 || Slot >= KdbTableIndexSlots) {
    ReportError(67, Name);
    return -67;
  }
  return RunKdbEntryPoint(Services(), [&] {
    const int32_t kind = GetIndexKind(Name);
    auto index = std::make_unique<TKdbIndexFile>(NewClientStorage(u""));
    index->SetTableLevel(GetTableLevel());
    index->SetIndexName(Name);
    index->SetKind(uint8_t(kind));
    index->SetFileName(AnsiToWide(GetIndexFileName(Name)));
    index->SetEncryption(GetEncryption());
    index->SetReadOnly(IsReadOnly() && kind != KdbTempIndexKind);
    index->SetExclusive(IsExclusive());
    index->SetCompare(RelationKeyCompare(*this));
    index->OnBeginAccess = [this](bool Write) { return Write ? BeginWrite() : BeginRead(); };
    index->OnEndAccess = [this](bool Write) {
      if (Write)
        EndWrite();
      else
        EndRead();
    };
    index->OnReportError = [this](int32_t Code, const std::string& IndexName) { ReportError(Code, IndexName); };
    FIndexes[size_t(Slot)] = std::move(index);
    if (Slot > HighestIndexSlot()) SetHighestIndexSlot(int16_t(Slot));
    return TKdbResult(0);
  });
}

TKdbResult TKdbTable::PlaceIndex(int32_t& Slot, const std::string& Name, const TKdbIndexDef& Definition, bool Unique,
                                 bool Primary) {
  if (Slot >= SlotLimit()) {
    ReportError(67, Name);
    return -67;
  }
  TKdbResult result = OpenIndexAt(Slot, Name);
  if (result < 0) return result;
  TKdbIndexFile& index = *FIndexes[size_t(Slot)];
  result = index.SetDefinition(Definition);
  if (result == 0 && Primary) result = index.SetPrimary();
  if (result == 0 && Unique) result = index.SetUnique();
  if (result < 0) {
    ReportError(-result, Name);
    return result;
  }
  ++Slot;
  return 0;
}

TKdbResult TKdbTable::SetupSystemIndexes(const TKdbNamedDefs* CandidateKeys) {
  for (auto& index : FIndexes) index.reset();
  SetHighestIndexSlot(-1);
  SetSystemIndexSlots(KdbNoIndexSlot, KdbNoIndexSlot, KdbNoIndexSlot);
  FSetupSlots = 0;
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
    if (!coder) {
      ReportError(187, key.Name());
      return -187;
    }
    TKdbIndexDef definition{};
    result = coder->BuildIndexDefinition(key.GetColumnNames(), TableNo(), definition);
    if (result == 0) result = PlaceIndex(slot, "sys_FK" + key.Name(), definition, false, false);
  }
  SetSystemIndexSlots(inr, id, primary);
  FSetupSlots = slot;
  return result < 0 ? result : 0;
}

void TKdbTable::OpenSystemIndexes(int32_t Count, bool Tolerant) {
  for (int32_t slot = 0; slot < Count; ++slot) {
    if (!FIndexes[size_t(slot)] || FIndexes[size_t(slot)]->IsOpen()) continue;
    const TKdbResult result = OpenSlotIndex(slot);
    if (result == 0) continue;
    if (slot == SysIdSlot() && Tolerant) {
      SetSystemIndexSlots(SysInrSlot(), SysInrSlot(), SysPrimarySlot());
      continue;
    }
    RaiseKdbEngineError(-result, AnsiToWide(Services().ErrorArg()));
  }
}

TKdbResult TKdbTable::OpenSlotIndex(int32_t Slot) {
  TKdbIndexFile* index = GetIndexFile(Slot);
  if (!index) return -6;
  if (index->IsOpen()) return 0;
  if (index->OpenFailed()) {
    ReportError(95, index->GetIndexName());
    return -95;
  }
  const TKdbResult opened = index->Open();
  if (opened == 0 || !((opened == -1 || opened == -2) && index->IsSystemIndex())) return opened;
  const TKdbResult built = RebuildSlotIndex(Slot, true);
  if (built < 0) index->SetOpenFailed(true);
  return built;
}

TKdbResult TKdbTable::RebuildSlotIndex(int32_t Slot, bool Create) {
  TKdbIndexFile& index = *FIndexes[size_t(Slot)];
  const bool readOnly = index.IsReadOnly();
  index.SetReadOnly(false);
  TKdbResult result = Create ? index.CreateFile(index.Tree().PageSizeForKey(index.GetKeyLength(), GetMaxRecords()))
                             : index.Clear();
  if (result != 0) {
    ReportError(3, WideToAnsi(index.GetFileName()));
    result = -3;
  }
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
  TKdbIndexKey key;
  const int32_t count = GetRecordCount();
  for (int32_t n = 1; result == 0 && n <= count; ++n) {
    if (FDataFile->ReadRecord(n, record.data()) < 0) {
      ReportError(2, WideToAnsi(index.GetFileName()));
      result = -2;
      break;
    }
    BuildKey(record, index.GetDefinition(), key, n);
    // A new index is built under the read lock the open holds.
    if ((Create ? index.InsertKey(key) : index.InsertKeyLocked(key)) < 0) {
      ReportError(4, index.GetIndexName());
      result = -4;
    }
  }
  if (result == 0 && index.Flush() != 0) result = -3;
  index.SetReadOnly(readOnly);
  return result;
}

const TKdbIndexDef* TKdbTable::GetUsableIndexDef(int32_t Slot) {
  TKdbIndexFile* index = GetIndexFile(Slot);
  if (!index || OpenSlotIndex(Slot) != 0) return nullptr;
  return &index->GetDefinition();
}

TKdbResult TKdbTable::FindKeyAt(int32_t Slot, TKdbIndexKey& Key) {
  if (!GetUsableIndexDef(Slot)) return -95;
  return FIndexes[size_t(Slot)]->FindKey(Key);
}

TKdbResult TKdbTable::CloseIndexAt(int32_t Slot) {
  const int32_t highest = HighestIndexSlot();
  if (Slot < 0 || Slot > highest || !FIndexes[size_t(Slot)]) return -6;
  FIndexes[size_t(Slot)]->Close();
  for (int32_t s = Slot; s < highest; ++s) FIndexes[size_t(s)] = std::move(FIndexes[size_t(s) + 1]);
  FIndexes[size_t(highest)].reset();
  SetHighestIndexSlot(int16_t(highest - 1));
  if (Slot < FSetupSlots) --FSetupSlots;
  FollowRemovedSlot(Slot);
  return highest;
}

void TKdbTable::FollowRemovedSlot(int32_t Slot) {
  auto follow = [Slot](int32_t Kept) -> int32_t {
    if (Kept < 0 || Kept == Slot) return -1;
    return Kept > Slot ? Kept - 1 : Kept;
  };
  auto followSystem = [&](uint8_t Kept) {
    return Kept == KdbNoIndexSlot ? KdbNoIndexSlot : uint8_t(std::max(follow(Kept), -1) & 0xFF);
  };
  SetSystemIndexSlots(followSystem(SysInrSlot()), followSystem(SysIdSlot()), followSystem(SysPrimarySlot()));
  // Foreign keys look their indexes up again: another index may serve
  // the one that went.
  for (int32_t i = 0; i < FForeignKeys.GetCount(); ++i) ResolveChildIndex(*GetForeignKey(i));
  // The foreign keys of the session's other tables whose parent this is.
  const int32_t handle = GetHandle();
  for (int32_t table = 1; TableNo() > 0 && table <= KdbMaxTableNo; ++table) {
    auto* other = dynamic_cast<TKdbTable*>(GetRelationList().GetRelationOf(Services().SessionNo(), table));
    if (!other || !other->IsOpen()) continue;
    for (int32_t i = 0; i < other->GetForeignKeyCount(); ++i) {
      TKdbForeignKeyDef& key = *other->GetForeignKey(i);
      if (key.ParentTableHandle == handle) other->ResolveParentIndex(key);
    }
  }
  if (FSession) FSession->IndexSlotsChanged(*this);
}

// ---------------------------------------------------------------------------
// Foreign keys

int32_t TKdbTable::FindIndexByColumns(TKdbRelation& Relation, int16_t TableNo, const std::u16string& Columns) {
  IKdbCoderServices* coder = Services().Coder();
  TKdbIndexDef wanted{};
  if (!coder || coder->BuildIndexDefinition(Columns, TableNo, wanted) < 0) return -1;
  const int32_t fields = IndexDefFieldCount(wanted);
  for (int32_t slot = Relation.GetFirstIndexNo(); slot <= Relation.GetLastIndexNo(); ++slot) {
    const TKdbIndexDef* definition = Relation.GetUsableIndexDef(slot);
    if (!definition || IsExpressionIndexDef(*definition) || IndexDefFieldCount(*definition) < fields) continue;
    bool same = fields > 0;
    for (int32_t i = 0; same && i < fields; ++i)
      same = IndexDefField(*definition, i).ColumnWord == IndexDefField(wanted, i).ColumnWord;
    if (same) return slot;
  }
  return -1;
}

void TKdbTable::ResolveChildIndex(TKdbForeignKeyDef& Key) {
  const int32_t slot = FindIndexByColumns(*this, TableNo(), Key.GetColumnNames());
  Key.ChildIndex = slot < 0 ? 0x80 : uint8_t(slot);
}

void TKdbTable::ResolveParentIndex(TKdbForeignKeyDef& Key) {
  TKdbRelation* parent = GetRelationList().GetRelation(Key.ParentTableHandle);
  const int32_t slot = parent && parent->IsOpen() ? FindIndexByColumns(*parent, parent->TableNo(), Key.GetParentColumnNames())
                                                  : -1;
  Key.ParentIndex = slot < 0 ? 0x80 : uint8_t(slot);
}

void TKdbTable::ResolveForeignKeys() {
  for (int32_t i = 0; i < FForeignKeys.GetCount(); ++i) {
    TKdbForeignKeyDef& key = *GetForeignKey(i);
    ResolveChildIndex(key);
    if (key.ChildIndex & 0x80) RaiseKdbEngineError(6, AnsiToWide(key.Name()));
    const int32_t handle = FSession ? FSession->FindOrOpenTable(key.ParentTable(), Flags()) : -1;
    TKdbRelation* parent = handle > 0 ? GetRelationList().GetRelation(handle) : nullptr;
    if (!parent || !parent->IsOpen()) RaiseKdbEngineError(184, AnsiToWide(key.ParentTable()));
    key.ParentTableHandle = uint16_t(handle);
    ResolveParentIndex(key);
    if (key.ParentIndex & 0x80)
      RaiseKdbEngineError(6, AnsiToWide(key.ParentTable() + "." + WideToAnsi(key.GetParentColumnNames())));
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
      if (std::none_of(FFulltextNames.begin(), FFulltextNames.end(),
                       [&](const std::string& n) { return SameText(n, base); }))
        FFulltextNames.push_back(base);
      continue;
    }
    const int32_t kind = GetIndexKind(name);
    if (kind != KdbUserIndexKind && kind != KdbTempIndexKind) continue;
    if (level <= 3 && extension.empty()) name += ".ind";
    if (FindIndexSlot(name) >= 0) continue;
    const int32_t slot = HighestIndexSlot() + 1;
    if (slot >= SlotLimit()) {
      ReportError(67, name);
      return -67;
    }
    const TKdbResult placed = OpenIndexAt(slot, name);
    if (placed < 0) return placed;
  }
  // Indexes another session dropped leave their slots.
  for (int32_t slot = HighestIndexSlot(); slot >= FSetupSlots; --slot) {
    TKdbIndexFile* index = FIndexes[size_t(slot)].get();
    if (!index || std::any_of(names.begin(), names.end(),
                              [&](const std::string& n) { return SameText(n, index->GetIndexName()); }))
      continue;
    CloseIndexAt(slot);
    for (int32_t i = 0; i < GetListenerCount(); ++i)
      if (IRelationListener* listener = GetListener(i)) listener->IndexRemoved(slot);
  }
  // Full-text indexes cannot be kept up yet: the table is read-only.
  if (!FFulltextNames.empty() && !IsReadOnly()) {
    SetFlags(uint16_t(Flags() & ~KdbOpenAccessMask));
    ForEachIndex([](TKdbIndexFile& index) { index.SetReadOnly(index.GetKind() != KdbTempIndexKind); });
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
  for (const std::string& name : FFulltextNames) names.push_back(name + ".ift");
  if (FDataFile->WriteIndexList() < 0) {
    ReportError(3, WideToAnsi(FFileName));
    return -3;
  }
  return 0;
}

void TKdbTable::IndexListChanged() {
  if (!IsReadOnly()) SaveIndexList();
  if (!FLockFile) return;
  TTableLock guard(*this);
  try {
    FLockFile->SetIndexCount(int16_t(FDataFile->IndexNames().size()));
  } catch (const EKdbEngine& e) {
    LockFileFailure(e);
  }
}

void TKdbTable::IndexRemoved(int32_t Slot) {
  // The other sessions learn of it by the count, as of a new index.
  IndexListChanged();
  for (int32_t i = 0; i < GetListenerCount(); ++i)
    if (IRelationListener* listener = GetListener(i)) listener->IndexRemoved(Slot);
}

TKdbResult TKdbTable::RenameIndex(int32_t Slot, const std::string& NewName) {
  TKdbIndexFile* index = GetIndexFile(Slot);
  if (!index) return -6;
  TKdbResult result = LockExclusive();
  if (result < 0) return result;
  result = RunKdbEntryPoint(Services(), [&] {
    const std::string newFile = GetIndexFileName(NewName);
    index->Close();
    TcvFileSystem* fs = Services().DatabaseFileSystem() ? Services().DatabaseFileSystem() : DataFileSystem();
    if (!fs->RenameFile(WideToAnsi(index->GetFileName()), newFile)) RaiseKdbEngineError(3, index->GetFileName());
    index->SetIndexName(NewName);
    index->SetKind(uint8_t(GetIndexKind(NewName)));
    index->SetFileName(AnsiToWide(newFile));
    return SaveIndexList();
  });
  UnlockExclusive();
  return result;
}
