// Relation handles: placing relations into handles and taking them out,
// finding them by name, opening and closing tables.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbLocalSessionFiles.h"
#include "engine/KdbTable.h"
#include "engine/KdbVirtualRelation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "storage/RelationList.h"

namespace {

// Every relation a session places gets the next id, so that an accessor
// can tell its relation from a later one in the same handle.
std::atomic<uint64_t> NextRelationId{1};


// The position of the last "/" or "\\" in Path, or npos: one pass, where
// find_last_of searches the set once per character.
size_t LastDelimiter(std::string_view Path) {
  for (size_t i = Path.size(); i-- > 0;)
    if (Path[i] == '/' || Path[i] == '\\') return i;
  return std::string_view::npos;
}

// The folder part of Path without its trailing delimiters, as a view into
// Path; empty for a bare name.
std::string_view FolderViewOf(std::string_view Path) {
  const size_t last = LastDelimiter(Path);
  if (last == std::string_view::npos) return {};
  std::string_view dir = Path.substr(0, last + 1);
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
  return dir;
}

std::string FolderWithoutDelimiter(const std::string& Path) { return std::string(FolderViewOf(Path)); }

// False only where the collation cannot take A and B for the same name:
// it maps one character to one, but for the sharp s, which counts as "ss".
bool MayCollateEqual(std::string_view A, std::string_view B) {
  constexpr char sharpS = char(223);
  return A.size() == B.size() || A.find(sharpS) != std::string_view::npos || B.find(sharpS) != std::string_view::npos;
}

// Name ends in ".rel" in any case: every name the collation takes for a
// relation table's "x.rel" does, since none of ".rel" comes from a sharp s
// or an accent.
bool EndsInRelationExtension(std::string_view Name) {
  return Name.size() >= 4 && SameText(Name.substr(Name.size() - 4), ".rel");
}

bool IsRelationTableName(const std::string& Name) {
  std::string dir, base, ext;
  SplitShortFileName(Name, dir, base, ext);
  return SameText(ext, ".rel");
}

bool IsSystemName(const std::string& Name) { return Name.size() >= 4 && SameText(Name.substr(0, 4), "sys_"); }

// The session lock for a scope.
class TSessionGuard {
public:
  explicit TSessionGuard(TKdbLocalSession& Session) : FSession(Session) { FSession.Lock(); }
  ~TSessionGuard() { FSession.Unlock(); }
  TSessionGuard(const TSessionGuard&) = delete;
  TSessionGuard& operator=(const TSessionGuard&) = delete;

private:
  TKdbLocalSession& FSession;
};

}  // namespace

// ---------------------------------------------------------------------------
// Looking handles up

uint64_t TKdbLocalSession::GetRelationId(int32_t Handle) const {
  return IsTableNo(Handle) && FRelations[Handle] ? FRelationIds[Handle] : 0;
}

bool TKdbLocalSession::IsRelationOpen(int32_t Handle) const {
  TKdbRelation* relation = GetRelation(Handle);
  return relation && relation->IsOpen();
}

int32_t TKdbLocalSession::GetHighestHandle() const {
  for (int32_t handle = KdbMaxTableNo; handle >= 1; --handle)
    if (FRelations[handle]) return handle;
  return 0;
}

int32_t TKdbLocalSession::NextRelationIn(const TKdbByteSet& Within, int32_t Handle) const {
  // Eight bytes of the set at a time, their members by the lowest bit set:
  // a writing operation asks for the children of its table twice, and most
  // sessions open only a few of the 254 handles.  Byte 0 holds handles 0
  // to 7: the word is read little-endian, in one load.
  const int32_t words = int32_t(Within.size()) / 8;
  const int32_t first = Handle + 1;
  for (int32_t word = first >> 6; word < words; ++word) {
    uint64_t bits = 0;
    std::memcpy(&bits, Within.data() + size_t(word) * 8, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    if (word == first >> 6) bits &= ~uint64_t(0) << (first & 63);
    for (; bits != 0; bits &= bits - 1) {
      const int32_t handle = word * 64 + std::countr_zero(bits);
      if (handle > KdbMaxTableNo) return 0;
      if (FRelations[size_t(handle)]) return handle;
    }
  }
  return 0;
}

int32_t TKdbLocalSession::GetRelationCount() const {
  int32_t count = 0;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (GetRelationList().IsOpenHandle(GetGlobalRelationId(handle))) ++count;
  return count;
}

TKdbAccessor* TKdbLocalSession::GetAccessor(int32_t Handle) const {
  return FContext ? FContext->GetAccessor(Handle) : nullptr;
}

int16_t TKdbLocalSession::GetSessionNo() const { return FServices ? FServices->SessionNo() : 0; }

int32_t TKdbLocalSession::GetGlobalRelationId(int32_t Handle) const {
  return TRelationList::MakeHandle(GetSessionNo(), Handle);
}

int32_t TKdbLocalSession::LocalRelationNo(int32_t GlobalId) { return TRelationList::TableNoOf(GlobalId); }

TKdbRelation* TKdbLocalSession::FindRelation(const std::string& Name) const { return GetRelation(FindRelationNo(Name)); }

int32_t TKdbLocalSession::FindFreeHandle() const {
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (!FRelations[handle]) return handle;
  return 0;
}

TKdbTable* TKdbLocalSession::GetTable(int32_t Handle) const { return dynamic_cast<TKdbTable*>(GetRelation(Handle)); }

int32_t TKdbLocalSession::FindRelationNo(const std::string& Name) const {
  // The table name as TKdbRelation::TableNameFromFileName gives it, as a
  // view into Name: no folder, no ".dat".
  std::string_view table = Name;
  if (const size_t slash = LastDelimiter(table); slash != std::string_view::npos) table.remove_prefix(slash + 1);
  const size_t dot = table.find_last_of('.');
  if (dot != std::string_view::npos && SameText(table.substr(dot), ".dat")) table.remove_suffix(table.size() - dot);
  // A name without extension stands for its relation table (name + ".rel")
  // when no relation has the name itself.
  const bool orRelationTable = dot == std::string_view::npos;
  constexpr std::string_view relationExtension = ".rel";
  char shortName[64];
  std::string longName;
  std::string_view relationTable;
  if (orRelationTable) {
    if (table.size() + relationExtension.size() <= sizeof(shortName)) {
      std::copy(table.begin(), table.end(), shortName);
      std::copy(relationExtension.begin(), relationExtension.end(), shortName + table.size());
      relationTable = std::string_view(shortName, table.size() + relationExtension.size());
    } else {
      longName = std::string(table) + std::string(relationExtension);
      relationTable = longName;
    }
  }
  // A folder in Name must be the stored table's own.
  const std::string_view folder = table.size() == Name.size() ? std::string_view() : FolderViewOf(Name);
  auto inFolder = [&](int32_t Handle) {
    if (folder.empty()) return Handle;
    auto* stored = dynamic_cast<TKdbTable*>(FRelations[Handle].get());
    return stored && SameFileName(FolderViewOf(WideToAnsi(stored->FileName())), folder) ? Handle : 0;
  };
  int32_t relationTableHandle = 0;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    // The open set holds eight handles a byte: a clear byte is skipped whole.
    if ((handle & 7) == 0 && FOpenSet[size_t(handle >> 3)] == 0) {
      handle += 7;
      continue;
    }
    const TKdbRelation* relation = FRelations[handle].get();
    if (!relation) continue;
    const std::string& name = relation->Name();
    if (MayCollateEqual(name, table) && CollateCompareShort(name, table) == 0) return inFolder(handle);
    if (orRelationTable && relationTableHandle == 0 && EndsInRelationExtension(name) &&
        MayCollateEqual(name, relationTable) && CollateCompareShort(name, relationTable) == 0)
      relationTableHandle = handle;
  }
  return relationTableHandle > 0 ? inFolder(relationTableHandle) : 0;
}

// ---------------------------------------------------------------------------
// Placing relations

void TKdbLocalSession::SetRelation(int32_t Handle, std::unique_ptr<TKdbRelation> Relation) {
  TSessionGuard guard(*this);
  Relation->SetTableNo(int16_t(Handle));
  if (auto* table = dynamic_cast<TKdbTable*>(Relation.get())) table->SetSession(this);
  TKdbRelation* placed = Relation.get();
  NoteRelationPlacing();
  FRelations[Handle] = std::move(Relation);
  FRelationIds[Handle] = NextRelationId.fetch_add(1);
  ByteSetInclude(FOpenSet, Handle);
  GetRelationList().SetRelation(GetGlobalRelationId(Handle), placed);
}

void TKdbLocalSession::RemoveRelation(int32_t Handle) {
  if (!IsTableNo(Handle)) return;
  TSessionGuard guard(*this);
  GetRelationList().ClearHandle(GetGlobalRelationId(Handle));
  FContext->RemoveAccessor(Handle);
  ByteSetExclude(FOpenSet, Handle);
  ByteSetExclude(FTemporarySet, Handle);
  NoteRelationPlacing();
  FRelations[Handle].reset();
  FRelationIds[Handle] = 0;
  FLinkModel->RemoveTable(Handle);
}

void TKdbLocalSession::MarkTemporary(int32_t Handle) {
  if (!GetRelation(Handle)) return;
  TSessionGuard guard(*this);
  ByteSetInclude(FTemporarySet, Handle);
}

void TKdbLocalSession::AddDefaultAccessor(int32_t Handle) {
  auto accessor = std::make_unique<TKdbAccessor>(uint16_t(GetSessionNo()), KdbDefaultAccessorName, int16_t(Handle));
  TKdbAccessor& added = *accessor;
  FContext->AddAccessor(std::move(accessor));
  added.First();
}

int32_t TKdbLocalSession::TakeFreeHandle(bool TemporaryFirst) {
  int32_t handle = FindFreeHandle();
  if (handle == 0 && TemporaryFirst) {
    CloseUnusedRelations(true, false);
    handle = FindFreeHandle();
  }
  if (handle == 0) {
    CloseUnusedRelations(false, false);
    handle = FindFreeHandle();
  }
  return handle;
}

int32_t TKdbLocalSession::AddRelation(std::unique_ptr<TKdbRelation> Relation) {
  int32_t handle = 0;
  {
    TSessionGuard guard(*this);
    handle = TakeFreeHandle(true);
    if (handle == 0) return Fail(KdbErrorTooManyTables, "");
    SetRelation(handle, std::move(Relation));
  }
  RebuildLinks(1);
  AddDefaultAccessor(handle);
  return handle;
}

// ---------------------------------------------------------------------------
// Opening tables

int32_t TKdbLocalSession::OpenTable(const std::string& Name, const std::u16string& Password, uint16_t Flags,
                                    bool OpenLinked, bool Tolerant, bool FlagsAsGiven) {
  const TKdbByteSet before = FOpenSet;
  const int32_t handle = TakeFreeHandle(false);
  if (handle == 0) return Fail(KdbErrorTooManyTables, "");
  const std::string bareName = ExtractFileNameNoExt(Name);
  if (FindRelationNo(bareName) > 0) return Fail(KdbErrorTableAlreadyOpen, bareName);

  auto created = std::make_unique<TKdbTable>(*FServices);
  TKdbTable& table = *created;
  InstallSessionCallbacks(table, *this);
  SetRelation(handle, std::move(created));

  uint16_t flags = Flags;
  if (!FlagsAsGiven) {
    if (FReadOnly) flags &= uint16_t(~KdbOpenAccessMask);
    if (FExclusive) flags |= KdbOpenExclusive;
    if (FNoLockFileReadOnly && (flags & KdbOpenAccessMask) == 0)
      flags |= KdbOpenNoLockFile;
    else
      flags &= uint16_t(~KdbOpenNoLockFile);
  }
  const std::string path = ExpandTablePath(Name);
  // A restructure of the table killed on its way is finished or undone
  // first; one that cannot be leaves the table unopened.
  if (TcvFileSystem* files = FServices->GetFileSystem(SessionFolderOf(path));
      files && !TKdbRestructureNote::Recover(*files, path)) {
    RemoveRelation(handle);
    return Fail(KdbErrorWriteFile, TKdbRestructureNote::NoteName(path));
  }
  table.SetFileName(AnsiToWide(path));
  table.SetRelationTable(IsRelationTableName(path));
  table.SetPassword(Password.empty() ? GetPassword() : Password);

  TKdbResult result = table.OpenTable(flags, Tolerant);
  if (result == -KdbErrorNoWriteRight && (flags & KdbOpenAccessMask) != 0)
    result = table.OpenTable(uint16_t(flags & ~KdbOpenAccessMask), Tolerant);
  if (result < 0) {
    RemoveRelation(handle);
    return result;
  }
  if (OpenLinked) {
    const TKdbResult linked = OpenLinkedTables(handle);
    if (linked < 0 && !Tolerant) {
      CloseRelationSet(ByteSetComplement(before));
      return linked;
    }
  }
  AddDefaultAccessor(handle);
  RebuildLinks(1);
  for (int32_t i = 0; i < table.GetCheckCount(); ++i) {
    TKdbCondition* condition = table.GetCheck(i) ? table.GetCheck(i)->Condition() : nullptr;
    if (!condition) continue;
    try {
      condition->Prepare(int16_t(handle));
    } catch (const EKdbEngine&) {
      // A check that does not compile refuses the writes it concerns.
    }
  }
  return handle;
}

int32_t TKdbLocalSession::FindOrOpenTable(const std::string& Name, const std::u16string& Password, uint16_t Flags,
                                          bool OpenLinked, bool NoReadOnlyFallback) {
  if (const int32_t open = FindRelationNo(Name); open > 0) return open;
  uint16_t flags = Flags;
  if (FSecureFlush) flags |= KdbOpenReopenFiles;
  int32_t result = OpenTable(Name, Password, flags, OpenLinked, false, false);
  if (result == -KdbErrorFileNotFound && !NoReadOnlyFallback)
    result = OpenTable(Name, Password, uint16_t(flags & ~KdbOpenAccessMask), OpenLinked, false, false);
  const TKdbPasswordCallback ask = FServices->PasswordCallback();
  while (result == -KdbErrorInvalidCredentials && ask) {
    // 512 bytes for a zero-ended UTF-16 password; whatever the callback
    // leaves, at most 255 units are taken.
    constexpr int32_t Units = 256;
    uint8_t buffer[Units * 2];
    std::fill(std::begin(buffer), std::end(buffer), uint8_t('X'));
    buffer[510] = 0;
    buffer[511] = 0;
    if (ask(GetSessionNo(), Name.c_str(), buffer) != 0) break;
    std::u16string password;
    for (int32_t i = 0; i < Units - 1; ++i) {
      const char16_t unit = char16_t(buffer[2 * i] | buffer[2 * i + 1] << 8);
      if (unit == 0) break;
      password.push_back(unit);
    }
    result = OpenTable(Name, password, flags, OpenLinked, false, false);
  }
  return result;
}

int32_t TKdbLocalSession::FindOrOpenTable(const std::string& Name, uint16_t Flags) {
  return FindOrOpenTable(Name, u"", Flags, true, false);
}

int32_t TKdbLocalSession::OpenLinkedTables(int32_t Handle) {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return 0;
  auto* table = dynamic_cast<TKdbTable*>(relation);
  const std::string folder = table ? FolderWithoutDelimiter(WideToAnsi(table->FileName())) : std::string();
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
    if (relation->GetColumnType(column) != ctRelation) continue;
    const std::string name = relation->GetRelationTableName(relation->GetColumnName(column));
    if (FindRelationNo(name) > 0) continue;
    const std::string delimiter = IsSingleFileDatabase() ? "\\" : "/";
    const std::string path = folder.empty() ? name : folder + delimiter + name;
    const int32_t opened = OpenTable(path, u"", relation->Flags(), false, false, true);
    if (opened < 0) return opened;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Closing relations

TKdbResult TKdbLocalSession::CanCloseRelation(int32_t Handle) const {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return 0;
  if (relation->GetListenerCount() > 1) return -KdbErrorTableStillUsed;
  for (int32_t other = 1; other <= KdbMaxTableNo; ++other) {
    if ((other & 7) == 0 && FOpenSet[size_t(other >> 3)] == 0) {
      other += 7;
      continue;
    }
    TKdbRelation* candidate = GetRelation(other);
    if (!candidate || other == Handle) continue;
    if (candidate->IsOpen() && candidate->DependsOn(*relation)) return -KdbErrorTableStillUsed;
    if (candidate->IsOpen() && TKdbTable::RelationUsesTable(*candidate, relation->Name()))
      return -KdbErrorTableStillUsed;
  }
  return 0;
}

TKdbResult TKdbLocalSession::CloseRelation(int32_t Handle, bool CloseLinked, bool FreeHandle) {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return 0;
  if (CanCloseRelation(Handle) < 0) {
    CloseUnusedRelations(true, false);
    if (CanCloseRelation(Handle) < 0) return Fail(KdbErrorTableStillUsed, relation->Name());
  }
  // A temporary table goes with its files.
  if (IsTemporaryRelation(Handle) && GetTable(Handle)) return DropRelationFiles(Handle, CloseLinked ? 1 : 0, true, {});
  // The relation tables are named by columns that Close takes away.
  std::vector<std::string> linkedNames;
  for (int32_t column = 1; CloseLinked && column <= relation->GetColumnCount(); ++column)
    if (relation->GetColumnType(column) == ctRelation)
      linkedNames.push_back(relation->GetRelationTableName(relation->GetColumnName(column)));
  TKdbResult result = relation->Close();
  for (const std::string& name : linkedNames) {
    const int32_t linked = FindRelationNo(name);
    if (linked > 0 && linked != Handle && CanCloseRelation(linked) == 0) CloseRelation(linked, true, true);
  }
  if (FreeHandle) RemoveRelation(Handle);
  RebuildLinks(1);
  // A close that could not write the relation's files is not a success.
  return result < 0 ? result : 0;
}

void TKdbLocalSession::CloseUnusedRelations(bool OnlyTemporary, bool IncludeSystem) {
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    if (OnlyTemporary && !IsTemporaryRelation(handle)) {
      // The set holds eight handles a byte: a clear byte is skipped whole.
      if ((handle & 7) == 0 && FTemporarySet[size_t(handle >> 3)] == 0) handle += 7;
      continue;
    }
    TKdbRelation* relation = GetRelation(handle);
    if (!relation) continue;
    if (!IncludeSystem && IsSystemName(relation->Name())) continue;
    if (CanCloseRelation(handle) == 0) CloseRelation(handle, true, true);
  }
}

void TKdbLocalSession::CloseRelationSet(const TKdbByteSet& Set) {
  TKdbByteSet set = Set;
  for (int32_t pass = 0; pass < KdbMaxTableNo && !ByteSetIsEmpty(set); ++pass) {
    for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
      if (!ByteSetContains(set, handle)) continue;
      if (GetRelation(handle))
        CloseRelation(handle, false, true);
      else
        ByteSetExclude(set, handle);
    }
  }
  FLinkModel->DropStaleLinkItems();
}

void TKdbLocalSession::DiscardRelations() {
  // A relation that listens to others (a virtual relation to its base, a
  // result set to its source tables) must go before them.  Each round frees
  // every relation on which no remaining one depends; should a round free
  // nothing (a cycle), the rest go in handle order.
  std::vector<int32_t> left;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (GetRelation(handle)) left.push_back(handle);
  while (!left.empty()) {
    std::vector<int32_t> kept;
    for (const int32_t handle : left) {
      const TKdbRelation& relation = *GetRelation(handle);
      const bool needed = std::any_of(left.begin(), left.end(), [&](int32_t other) {
        const TKdbRelation* dependent = other == handle ? nullptr : GetRelation(other);
        return dependent && dependent->DependsOn(relation);
      });
      if (needed)
        kept.push_back(handle);
      else
        DiscardRelation(handle);
    }
    if (kept.size() == left.size()) {
      for (const int32_t handle : kept) DiscardRelation(handle);
      break;
    }
    left = std::move(kept);
  }
  FLinkModel->DropStaleLinkItems();
}

void TKdbLocalSession::DiscardRelation(int32_t Handle) {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return;
  if (relation->IsOpen()) {
    relation->FlushBuffers();
    relation->Close();
  }
  RemoveRelation(Handle);
}

TKdbResult TKdbLocalSession::ReopenRelation(int32_t Handle, bool Tolerant) {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return Fail(KdbErrorInvalidTable, std::to_string(Handle));
  const TKdbByteSet before = FOpenSet;
  auto* table = dynamic_cast<TKdbTable*>(relation);
  TKdbResult result = table ? table->OpenTable(relation->Flags(), Tolerant) : relation->Open(relation->Flags());
  if (result == 0) {
    for (int32_t column = 1; column <= relation->GetColumnCount() && result == 0; ++column) {
      if (relation->GetColumnType(column) != ctRelation) continue;
      const int32_t linked = FindRelationNo(relation->GetRelationTableName(relation->GetColumnName(column)));
      if (linked > 0 && linked != Handle && !IsRelationOpen(linked)) result = ReopenRelation(linked, Tolerant);
    }
  }
  if (result < 0) {
    CloseRelationSet(ByteSetComplement(before));
    return result;
  }
  RebuildLinks(1);
  return 0;
}

int32_t TKdbLocalSession::OpenVirtualRelation(const std::string& Name, TKdbRelation& Base) {
  const int32_t handle = FindFreeHandle();
  if (handle == 0) return Fail(KdbErrorTooManyTables, "");
  auto alias = std::make_unique<TKdbVirtualRelation>(*FServices, Base, Name);
  InstallSessionCallbacks(*alias, *this);
  const TKdbResult opened = alias->Open(Base.Flags());
  if (opened < 0) return opened;
  SetRelation(handle, std::move(alias));
  AddDefaultAccessor(handle);
  RebuildLinks(1);
  return handle;
}
