// The stored table's keys of records and its own index operations.
//
// Every change of keys is all or nothing over the indexes: when one index
// refuses, the indexes changed before it get their keys back, so a record
// is either in every usable index or the write that wanted it there fails.
#include <algorithm>
#include <optional>

#include "engine/KdbTable.h"
#include "platform/classlib/CodePages.h"

// ---------------------------------------------------------------------------
// Keys of records

TKdbResult TKdbTable::ChangeKeys(const TKdbConstBytes* Remove, int32_t RemoveNo, const TKdbConstBytes* Add,
                                 int32_t AddNo, int32_t BuiltSlot) {
  // The index operations below each take the table's lock again under the
  // one the write holds: inside the section that is a count, not a mutex.
  // Entered at the first index that changes.
  std::optional<TTableLock> section;
  std::vector<TKeyStep> own;
  std::vector<TKeyStep>& steps = FKeyStepsInUse ? own : FKeySteps;
  const TBufferClaim claim(FKeyStepsInUse);
  // Steps 0 to done - 1 changed their index.
  size_t done = 0;
  auto fail = [&](int32_t Code, const std::string& Name) {
    while (done > 0) {
      const TKeyStep& step = steps[--done];
      if (step.WasAdded) step.Index->DeleteKey(step.Added);
      if (step.WasRemoved) step.Index->InsertKeyLocked(step.Removed);
    }
    return Fail(Code, Name);
  };
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = UsableIndexDef(slot);
    if (!definition) continue;
    if (steps.size() <= done) steps.resize(done + 1);
    TKeyStep& step = steps[done];
    step.Index = FIndexes[size_t(slot)].get();
    step.WasRemoved = step.WasAdded = false;
    if (Remove) BuildKey(*Remove, *definition, step.Removed, RemoveNo);
    if (Add && Remove && Add->data() == Remove->data() && Add->size() == Remove->size()) {
      // The same record under another number (the last one moved into a
      // deleted one's place): only the key's record number differs.
      step.Added = step.Removed;
      SetKeyRecNo(step.Added, AddNo);
    } else if (Add && !Remove && slot == BuiltSlot && KeyRecNo(FUniqueKey) == AddNo) {
      step.Added = FUniqueKey;
    } else if (Add) {
      BuildKey(*Add, *definition, step.Added, AddNo);
    }
    if (Remove && Add && step.Removed == step.Added) continue;
    if (!section) section.emplace(*this);
    // A key that only changes in place (a record renumbered by a delete,
    // values that keep their place) is overwritten where it lies.
    const TKdbResult replaced = Remove && Add ? step.Index->ReplaceKey(step.Removed, step.Added) : 1;
    if (replaced < 0) return fail(5, step.Index->GetIndexName());
    if (replaced == 0) {
      step.WasRemoved = step.WasAdded = true;
    } else if (Remove) {
      const TKdbResult removed = step.Index->DeleteKey(step.Removed);
      // A key that is not there is as good as deleted.
      if (removed < 0) return fail(5, step.Index->GetIndexName());
      step.WasRemoved = removed == 0;
    }
    if (Add && replaced != 0) {
      const TKdbResult added = step.Index->InsertKeyLocked(step.Added);
      if (added < 0) {
        if (step.WasRemoved) step.Index->InsertKeyLocked(step.Removed);
        return fail(4, step.Index->GetIndexName());
      }
      step.WasAdded = added == 0;
    }
    ++done;
  }
  return 0;
}

TKdbResult TKdbTable::InsertKeys(TKdbConstBytes Buffer, int32_t RecNo) { return ChangeKeys(nullptr, 0, &Buffer, RecNo); }

TKdbResult TKdbTable::DeleteKeys(TKdbConstBytes Buffer, int32_t RecNo) { return ChangeKeys(&Buffer, RecNo, nullptr, 0); }

TKdbResult TKdbTable::UpdateKeys(TKdbConstBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo) {
  return ChangeKeys(&OldRecord, RecNo, &NewRecord, RecNo);
}

// ---------------------------------------------------------------------------
// Indexes

int32_t TKdbTable::AccessPathOfName(const std::string& Name) {
  if (SameText(Name, "Markierung")) return -KdbErrorReadFile;
  if (SameText(Name, "Nummer")) return -1;
  return GetIndexNo(Name);
}

TKdbResult TKdbTable::AddIndex(const std::string& Name, const std::u16string& Text, const TKdbProgressEvent& Progress,
                               int32_t Capacity, bool Unique) {
  std::string name = Name;
  const std::string extension = IndexNameExtension(name);
  const int16_t level = GetTableLevel();
  if (level < 2) name = name.substr(0, std::min<size_t>(name.size() - extension.size(), 8)) + extension;
  if (level <= 3 && extension.empty()) name += ".ind";
  if (GetIndexKind(name) != KdbUserIndexKind) return Fail(KdbErrorInvalidIndexName, Name);
  const TKdbResult slot = CreateIndexFromText(name, Text, Progress, Capacity, Unique);
  return slot < 0 ? slot : 0;
}

TKdbResult TKdbTable::DeleteIndex(int32_t Slot) {
  const TKdbResult allowed = CanDropIndex(Slot);
  if (allowed < 0) {
    const TKdbIndexFile* index = GetIndexFile(Slot);
    return Fail(-allowed, index ? index->GetIndexName() : std::to_string(Slot));
  }
  TKdbResult result = LockExclusive();
  if (result < 0) return result;
  const int16_t highest = HighestIndexSlot();
  result = DropIndex(Slot);
  // The slot goes even when its file stays behind.
  if (HighestIndexSlot() < highest) IndexRemoved(Slot);
  UnlockExclusive();
  return result;
}

TKdbResult TKdbTable::RebuildIndexes(const TKdbProgressEvent& Progress) {
  if (!(Flags() & KdbOpenIndexRights)) return Fail(KdbErrorNoIndexRights, GetTableName());
  for (int32_t slot = GetFirstIndexNo(); slot <= GetLastIndexNo(); ++slot) {
    if (!GetIndexFile(slot)) continue;
    const TKdbResult built = BuildIndex(slot, GetMaxRecords(), Progress, true);
    if (built != 0) return built;
  }
  return 0;
}
