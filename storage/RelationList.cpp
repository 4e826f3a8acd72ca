/*
 * Keeps one plain pointer per handle in a vector that is sized once, so a lookup is a bounds check
 * and an index. Lookups take whatever number comes and answer nullptr or false, while SetRelation
 * insists on a table handle. The list never deletes a relation. Its lock covers making and
 * dropping the list, not the entries, and a reference from GetRelationList dangles after
 * ResetRelationList.
 */
#include "storage/RelationList.h"

#include <memory>
#include <mutex>

#include "foundation/Precondition.h"
#include "foundation/SessionList.h"
#include "storage/KdbRelation.h"

namespace {

// Entries 0 (never used) to 25601.
constexpr int32_t KdbRelationListEntries = KdbMaxSessions * 256 + 2;

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TRelationList>& ListSlot() {
  static std::unique_ptr<TRelationList> slot;
  return slot;
}

}  // namespace

TRelationList::TRelationList() : FItems(KdbRelationListEntries, nullptr) {}

int32_t TRelationList::MakeHandle(int32_t Session, int32_t Table) {
  // Without this, session 3 with table -2 would give 510, which is table 254 of session 2.
  if (Table <= 0) return Table;
  return (Session - 1) * 256 + Table;
}

int32_t TRelationList::MaxHandle() { return MakeHandle(KdbMaxSessions, KdbMaxTableNo); }

bool TRelationList::IsOpenHandle(int32_t Handle) const {
  if (!IsTableHandle(Handle)) return false;
  const TKdbRelation* relation = FItems[size_t(Handle)];
  return relation && relation->IsOpen();
}

TKdbRelation* TRelationList::GetRelation(int32_t Handle) const {
  // Tests the vector's bounds only: 256 passes, but SetRelation refuses it, so its entry stays
  // nullptr.
  if (Handle < 0 || Handle >= int32_t(FItems.size())) return nullptr;
  return FItems[size_t(Handle)];
}

TKdbRelation* TRelationList::GetRelationOf(int32_t Session, int32_t Table) const {
  return GetRelation(MakeHandle(Session, Table));
}

bool TRelationList::IsOpenRelation(int32_t Session, int32_t Table) const {
  return IsOpenHandle(MakeHandle(Session, Table));
}

void TRelationList::SetRelation(int32_t Handle, TKdbRelation* Relation) {
  CheckPrecondition(IsTableHandle(Handle), "A relation can only be registered under a table handle of a session");
  FItems[size_t(Handle)] = Relation;
}

void TRelationList::ClearHandle(int32_t Handle) {
  if (Handle >= 0 && Handle < int32_t(FItems.size())) FItems[size_t(Handle)] = nullptr;
}

bool IsTableHandle(int32_t Handle) {
  const int32_t table = TRelationList::TableNoOf(Handle);
  // The range alone is not enough: 256 lies inside it, yet its low byte is 0.
  return Handle >= 1 && Handle <= TRelationList::MaxHandle() && table >= 1 && table <= KdbMaxTableNo;
}

void AddHandleToTableSet(int32_t Handle, TKdbByteSet& Set) { ByteSetInclude(Set, TRelationList::TableNoOf(Handle)); }

TRelationList& GetRelationList() {
  std::lock_guard lock(ListLock());
  std::unique_ptr<TRelationList>& slot = ListSlot();
  if (!slot) slot = std::make_unique<TRelationList>();
  return *slot;
}

void ResetRelationList() {
  std::lock_guard lock(ListLock());
  ListSlot().reset();
}
