// Referential integrity among the session's open relations and the
// database check.
//
// A foreign key lives on the child table and names its parent.  Before a
// child record is written, its key must be found in the parent's index.
// Before a parent record goes (or its key changes), a reject rule refuses
// while children are in the key's range; after it went (changed), a cascade
// rule deletes the children (writes the new key into them).  Children are
// looked for only among the open relations.
//
// The parent handle a foreign key keeps may have been closed and reused
// since the child opened: it is confirmed by name before each use.
//
// The child's and the parent's index differ in layout where a column of one
// side may hold NULL and its partner may not (its key field carries a null
// byte), or where the sizes differ.  A key crosses from one side to the
// other by its column values, never by its bytes: it is built through the
// other side's own index.  A child whose key has a NULL column refers to no
// parent and needs none.
#include <algorithm>
#include <limits>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"
#include "storage/RelationList.h"

namespace {

constexpr uint8_t NoIndexBit = 0x80;
constexpr uint8_t IndexAccessMode = 2;

// The definition of the usable index in Slot of Relation; nil otherwise.
const TKdbIndexDef* IndexDefOf(TKdbRelation& Relation, uint8_t Slot) {
  if (Slot & NoIndexBit) return nullptr;
  if (!Relation.CheckIndexOpen(Slot, false)) return nullptr;
  TKdbIndexFile* index = Relation.GetIndexFile(Slot);
  return index ? &index->GetDefinition() : nullptr;
}

// True when Record holds NULL in a column of Definition's fields.
bool HasNullColumn(TKdbRelation& Relation, TKdbConstBytes Record, const TKdbIndexDef& Definition) {
  for (int32_t i = 0; i < IndexDefFieldCount(Definition); ++i) {
    const int32_t column = IndexDefField(Definition, i).Column();
    if (column < 1 || column > Relation.GetColumnCount()) continue;
    TKdbVariant value;
    Relation.GetAsVariant(Record, column, value);
    if (KdbVarIsNull(value)) return true;
  }
  return false;
}

// Key := the key that the values of From's columns under FromDef in Record
// give through To's index ToDef, field i of one going to field i of the
// other, with RecNo.  0, or the failure of storing a value into To's
// column.
TKdbResult KeyAcross(TKdbRelation& From, TKdbConstBytes Record, const TKdbIndexDef& FromDef, TKdbRelation& To,
                     const TKdbIndexDef& ToDef, int32_t RecNo, TKdbIndexKey& Key) {
  std::vector<uint8_t> scratch(size_t(std::max(To.GetRecordSize(), 0)), 0);
  const int32_t count = std::min(IndexDefFieldCount(FromDef), IndexDefFieldCount(ToDef));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t from = IndexDefField(FromDef, i).Column();
    const int32_t to = IndexDefField(ToDef, i).Column();
    if (from < 1 || from > From.GetColumnCount() || to < 1 || to > To.GetColumnCount()) continue;
    const TKdbResult copied = To.CopyColumnValue(Record, From.GetColumnDef(from), to, scratch, From.GetTableLevel());
    if (copied < 0) return copied;
  }
  To.BuildKey(scratch, ToDef, Key, RecNo);
  return 0;
}

// Places Accessor on the child index with the range of Key's field values.
TKdbResult SetKeyRange(TKdbAccessor& Accessor, uint8_t ChildIndex, const TKdbIndexKey& Key) {
  if (const TKdbResult set = Accessor.SetAccessPath(IndexAccessMode, ChildIndex); set < 0) return set;
  TKdbIndexKey lower = Key;
  TKdbIndexKey upper = Key;
  const size_t size = size_t(std::max(Accessor.GetKeySize(), 4));
  lower.resize(std::max(lower.size(), size));
  upper.resize(std::max(upper.size(), size));
  SetKeyRecNo(lower, 1);
  SetKeyRecNo(upper, std::numeric_limits<int32_t>::max());
  Accessor.SetRange(ChildIndex, lower, upper);
  return 0;
}

// The record numbers in the accessor's range; the failure of a move other
// than the end of the range.
TKdbResult RowsInRange(TKdbAccessor& Accessor, std::vector<int32_t>& Rows) {
  TKdbResult moved = Accessor.First();
  for (; moved >= 0; moved = Accessor.Next()) Rows.push_back(Accessor.RecNo());
  return moved == -KdbErrorRecordNotFound ? 0 : moved;
}

// The child relation's write lock for a scope.
class TWriteLock {
public:
  explicit TWriteLock(TKdbRelation& Relation) : FRelation(Relation), FResult(Relation.BeginWrite()) {}
  ~TWriteLock() {
    if (FResult >= 0) FRelation.EndWrite();
  }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;
  TKdbResult Result() const { return FResult; }

private:
  TKdbRelation& FRelation;
  TKdbResult FResult;
};

}  // namespace

// ---------------------------------------------------------------------------
// The parent of a foreign key

TKdbRelation* TKdbLocalSession::ParentOf(TKdbRelation& Child, const TKdbForeignKeyDef& Key) {
  const std::string name = TKdbRelation::TableNameFromFileName(Key.ParentTable());
  if (TKdbRelation* kept = GetRelation(Key.ParentTableHandle); kept && SameText(kept->Name(), name)) return kept;
  int32_t handle = FindRelationNo(Key.ParentTable());
  if (handle <= 0) handle = FindOrOpenTable(Key.ParentTable(), Child.Flags());
  if (handle <= 0) {
    Fail(KdbErrorParentTable, Key.ParentTable());
    return nullptr;
  }
  for (int32_t i = 0; i < Child.GetForeignKeyCount(); ++i)
    if (TKdbForeignKeyDef* own = Child.GetForeignKey(i); own == &Key) own->ParentTableHandle = uint16_t(handle);
  return GetRelation(handle);
}

// ---------------------------------------------------------------------------
// The rules

TKdbResult TKdbLocalSession::CheckIntegrityParent(TKdbRelation& Relation, const TKdbForeignKeyDef& Key,
                                                  TKdbConstBytes Record) {
  const TKdbIndexDef* childDef = IndexDefOf(Relation, Key.ChildIndex);
  if (!childDef) return Fail(KdbErrorIndexMissing, Key.GetColumnsText());
  if (HasNullColumn(Relation, Record, *childDef)) return 0;
  TKdbIndexKey key;
  Relation.BuildKey(Record, *childDef, key, 0);
  TKdbRelation* parent = ParentOf(Relation, Key);
  if (!parent) return -KdbErrorParentTable;
  const TKdbIndexDef* parentDef = IndexDefOf(*parent, Key.ParentIndex);
  if (!parentDef) return Fail(KdbErrorIndexMissing, Key.GetParentColumnsText());

  // Keys are compared in the child's index, where the parent's values are
  // taken as the child's columns hold them.
  const auto asChild = [&](TKdbConstBytes ParentRecord, int32_t RecNo, TKdbIndexKey& Built) {
    return KeyAcross(*parent, ParentRecord, *parentDef, Relation, *childDef, RecNo, Built);
  };
  // A row of a table whose key points into the same table may name
  // itself: once written it is its own parent.
  if (parent == &Relation) {
    TKdbIndexKey own;
    if (asChild(Record, 0, own) >= 0 && Relation.KeyValuesEqual(key, own, *childDef)) return 0;
  }
  // A value the parent's column cannot hold has no parent.
  TKdbIndexKey sought;
  if (KeyAcross(Relation, Record, *childDef, *parent, *parentDef, 0, sought) < 0)
    return Fail(KdbErrorNoParentRow, Key.Name());
  TKdbAccessor finder(uint16_t(GetSessionNo()), "ParentIntegrity_Temp", parent->TableNo());
  if (const TKdbResult set = finder.SetAccessPath(IndexAccessMode, Key.ParentIndex); set < 0) return set;
  sought.resize(std::max(sought.size(), size_t(finder.GetKeySize())));
  // The first parent key not below the child's, equal in the fields the
  // child's index holds.
  bool exact = false;
  const TKdbResult found = finder.FindKey(Key.ParentIndex, sought, exact);
  if (found < 0) return found;
  if (found > 0) {
    TKdbResult read = 0;
    const TKdbBytes parentRecord = finder.GetRecordBuffer(&read);
    if (read < 0) return read;
    TKdbIndexKey parentKey;
    if (asChild(parentRecord, finder.RecNo(), parentKey) >= 0 && Relation.SameKey(key, parentKey, *childDef)) return 0;
  }
  return Fail(KdbErrorNoParentRow, Key.Name());
}

TKdbResult TKdbLocalSession::DeleteChildren(int32_t ChildHandle, TKdbForeignKeyDef& Key, TKdbRelation& Parent,
                                            bool Cascade, TKdbConstBytes Record) {
  TKdbRelation& child = *GetRelation(ChildHandle);
  const TKdbIndexDef* parentDef = IndexDefOf(Parent, Key.ParentIndex);
  const TKdbIndexDef* childDef = IndexDefOf(child, Key.ChildIndex);
  if (!parentDef || !childDef) return Fail(KdbErrorIndexMissing, Key.GetColumnsText());
  // A parent key with a NULL column has no children.
  if (HasNullColumn(Parent, Record, *parentDef)) return 0;
  TKdbIndexKey key;
  if (const TKdbResult built = KeyAcross(Parent, Record, *parentDef, child, *childDef, 0, key); built < 0)
    return Fail(-built, Key.Name());
  TKdbAccessor accessor(uint16_t(GetSessionNo()), "DeleteIntegrity_Temp", int16_t(ChildHandle));
  if (const TKdbResult set = SetKeyRange(accessor, Key.ChildIndex, key); set < 0) return Fail(-set, Key.Name());
  if (!Cascade) return accessor.First() >= 0 ? Fail(KdbErrorIntegrity, Key.Name()) : 0;
  TWriteLock lock(child);
  if (lock.Result() < 0) return Fail(-lock.Result(), Key.Name());
  // The range's first record each time: a delete moves the last record
  // into its gap, and so do the deletes it cascades to (in this very
  // table, for a key into its own table), so numbers gathered beforehand
  // go stale.  The index always holds those left.
  for (;;) {
    const TKdbResult found = accessor.First();
    if (found == -KdbErrorRecordNotFound) return 0;
    const TKdbResult result = found < 0 ? found : accessor.DeleteRecord();
    if (result < 0) return Fail(-result, Key.Name());
  }
}

TKdbResult TKdbLocalSession::UpdateChildren(int32_t ChildHandle, TKdbForeignKeyDef& Key, TKdbRelation& Parent,
                                            bool Cascade, TKdbConstBytes NewRecord, TKdbConstBytes OldRecord) {
  TKdbRelation& child = *GetRelation(ChildHandle);
  const TKdbIndexDef* parentDef = IndexDefOf(Parent, Key.ParentIndex);
  const TKdbIndexDef* childDef = IndexDefOf(child, Key.ChildIndex);
  if (!parentDef || !childDef) return Fail(KdbErrorIndexMissing, Key.GetColumnsText());
  TKdbIndexKey oldKey;
  TKdbIndexKey newKey;
  Parent.BuildKey(OldRecord, *parentDef, oldKey, 0);
  Parent.BuildKey(NewRecord, *parentDef, newKey, 0);
  if (Parent.KeyValuesEqual(oldKey, newKey, *parentDef)) return 0;
  // A former key with a NULL column had no children; both keys as the
  // children hold them.
  if (HasNullColumn(Parent, OldRecord, *parentDef)) return 0;
  TKdbResult built = KeyAcross(Parent, OldRecord, *parentDef, child, *childDef, 0, oldKey);
  if (built >= 0) built = KeyAcross(Parent, NewRecord, *parentDef, child, *childDef, 0, newKey);
  if (built < 0) return built;
  TKdbAccessor accessor(uint16_t(GetSessionNo()), "UpdateIntegrity_Temp", int16_t(ChildHandle));
  if (const TKdbResult set = SetKeyRange(accessor, Key.ChildIndex, oldKey); set < 0) return set;
  if (!Cascade) return accessor.First() >= 0 ? Fail(KdbErrorIntegrity, Key.Name()) : 0;
  TWriteLock lock(child);
  if (lock.Result() < 0) return lock.Result();
  // The children are gathered first and each rewritten once: a new key
  // that still lies in the old range must not be visited again.
  std::vector<int32_t> rows;
  TKdbResult result = RowsInRange(accessor, rows);
  for (size_t i = 0; result >= 0 && i < rows.size(); ++i) {
    result = accessor.GotoRecord(rows[i]);
    if (result >= 0) result = accessor.ModifyRecord();
    if (result < 0) break;
    TKdbResult read = 0;
    const TKdbBytes buffer = accessor.GetRecordBuffer(&read);
    child.KeyToRecord(Key.ChildIndex, newKey, buffer);
    result = read < 0 ? read : accessor.Post();
    if (result < 0) accessor.Cancel();
  }
  return result < 0 ? result : 0;
}

TKdbResult TKdbLocalSession::ForEachChildKey(TKdbRelation& Parent, bool OnDelete, uint8_t Action,
                                             const TChildKeyVisit& Visit) {
  for (int32_t handle = NextRelationIn(FOpenSet, 0); handle > 0; handle = NextRelationIn(FOpenSet, handle)) {
    TKdbRelation* child = GetRelation(handle);
    if (!child->IsOpen()) continue;
    for (int32_t i = 0; i < child->GetForeignKeyCount(); ++i) {
      TKdbForeignKeyDef* key = child->GetForeignKey(i);
      if (!key || (OnDelete ? key->DeleteAction() : key->UpdateAction()) != Action) continue;
      if (!SameText(TKdbRelation::TableNameFromFileName(key->ParentTable()), Parent.Name())) continue;
      TKdbRelation* parent = ParentOf(*child, *key);
      if (!parent) return -KdbErrorParentTable;
      if (parent != &Parent) continue;
      if (const TKdbResult result = Visit(handle, *key); result < 0) return result;
    }
  }
  return 0;
}

TKdbResult TKdbLocalSession::CheckIntegrityChildren(TKdbRelation& Relation, int32_t Flag, TKdbConstBytes Record) {
  const bool cascade = Flag == 0;
  // The visit captures two pointers: it fits the function's own storage,
  // so a delete allocates nothing for it.
  const struct {
    TKdbRelation& Parent;
    bool Cascade;
    TKdbConstBytes Record;
  } args{Relation, cascade, Record};
  return ForEachChildKey(Relation, true, cascade ? KdbFkCascade : KdbFkReject,
                         [this, &args](int32_t Handle, TKdbForeignKeyDef& Key) {
                           return DeleteChildren(Handle, Key, args.Parent, args.Cascade, args.Record);
                         });
}

TKdbResult TKdbLocalSession::CascadeUpdate(TKdbRelation& Relation, TKdbConstBytes NewRecord, int32_t Flag,
                                           TKdbConstBytes OldRecord) {
  const bool cascade = Flag == 0;
  // As above: two pointers, no allocation per update.
  const struct {
    TKdbRelation& Parent;
    bool Cascade;
    TKdbConstBytes NewRecord, OldRecord;
  } args{Relation, cascade, NewRecord, OldRecord};
  return ForEachChildKey(Relation, false, cascade ? KdbFkCascade : KdbFkReject,
                         [this, &args](int32_t Handle, TKdbForeignKeyDef& Key) {
                           return UpdateChildren(Handle, Key, args.Parent, args.Cascade, args.NewRecord, args.OldRecord);
                         });
}

// ---------------------------------------------------------------------------
// The database check

int32_t TKdbLocalSession::CheckDatabase(int32_t Handle) {
  if (Handle != 0 && !GetRelation(Handle)) return 0;
  const TKdbFieldSpecList fieldDefs = {MakeFieldSpec(0, "TableName", ctString, 40, KdbCheckNullableFlag),
                                   MakeFieldSpec(0, "ObjectType", ctEnum, 0, 0, "Meta,Table,Index,Blob"),
                                   MakeFieldSpec(0, "ObjectName", ctString, 40),
                                   MakeFieldSpec(0, "Severity", ctByte, 0),
                                   MakeFieldSpec(0, "Description", ctString, 255)};
  const int32_t results = CreateTempTable("CheckResults", fieldDefs);
  if (results < 0) return results;
  TKdbRelation* target = GetRelation(results);
  if (Handle != 0) {
    GetRelation(Handle)->CheckIntegrity(target);
    return results;
  }
  int32_t result = results;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (TKdbRelation* relation = GetRelation(handle))
      if (const TKdbResult checked = relation->CheckIntegrity(target); checked < 0) result = checked;
  return result;
}
