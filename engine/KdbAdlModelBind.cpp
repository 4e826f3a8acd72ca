// Rebuilding the link model's bindings from the primary table, the link
// items and the resolved Link and Relation columns of the open tables.
//
// During a rebuild every open table is in exactly one of three sets: Bound
// (the primary table and the tables bound so far), Pending (still to
// bind) and Deferred (virtual relations, let in only after every ordinary
// table was tried).  Binding moves a table from Pending to Bound under a
// master that is already in Bound.
#include <algorithm>

#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/KdbVirtualRelation.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

bool IsVirtualRelation(TKdbRelation& Relation) { return dynamic_cast<TKdbVirtualRelation*>(&Relation) != nullptr; }

bool IsRelationTable(TKdbRelation& Relation) {
  auto* table = dynamic_cast<TKdbTable*>(&Relation);
  return table && table->IsRelationTable();
}

// The Link or Relation column definition of Column; nil for other columns.
TKdbAdlColumnDef* LinkDef(TKdbRelation& Relation, int32_t Column, int16_t Type) {
  auto* def = dynamic_cast<TKdbAdlColumnDef*>(&Relation.GetColumnDef(Column));
  return def && def->Type() == Type ? def : nullptr;
}

}  // namespace

void TKdbAdlModel::SetPrimaryTable(int32_t Handle) {
  FPrimaryTable = Handle;
  Rebuild();
}

void TKdbAdlModel::SetActiveTables(const TKdbByteSet& Set) {
  FActiveTables = Set;
  Rebuild();
}

void TKdbAdlModel::BindTable(int32_t Handle, int32_t Master, uint8_t Kind, int32_t Reference) {
  if (Handle <= 0 || Handle >= int32_t(FBindings.size()) || Handle == Master) return;
  FBindings[size_t(Handle)] = {int16_t(Master), Kind, int16_t(Reference)};
  ByteSetExclude(FPending, Handle);
  ByteSetInclude(FBound, Handle);
}

void TKdbAdlModel::Rebuild() {
  // No relation lies above the highest handle in use.
  const int32_t highest = std::max(FSession.GetHighestHandle(), 0);
  FBindings.assign(size_t(highest + 1), TKdbTableBinding{});
  ByteSetClear(FPending);
  ByteSetClear(FDeferred);
  ByteSetClear(FBound);
  for (int32_t handle = 1; handle <= highest; ++handle) {
    TKdbRelation* relation = Relation(handle);
    if (!relation || !relation->IsOpen() || handle == FPrimaryTable) continue;
    ByteSetInclude(IsVirtualRelation(*relation) ? FDeferred : FPending, handle);
  }
  if (FPrimaryTable > 0) ByteSetInclude(FBound, FPrimaryTable);
  for (TKdbLinkItem& item : FItems) item.Pending = true;
  BindByLinkItems();

  TKdbRelation* primary = Relation(FPrimaryTable);
  if (!primary || IsVirtualRelation(*primary)) return;
  if (IsRelationTable(*primary)) {
    ExpandByLinkColumns(FPrimaryTable);
    ExpandByRelationColumns(FPrimaryTable);
  } else {
    ExpandByRelationColumns(FPrimaryTable);
    ExpandByLinkColumns(FPrimaryTable);
  }
  ByteSetAdd(FPending, FDeferred);
  ByteSetClear(FDeferred);
  BindByLinkItems();
  BindBackLinks(false);
  BindBackLinks(true);
  BindByLinkItems();
  CloseActiveTables();
}

// ---------------------------------------------------------------------------
// Link items

bool TKdbAdlModel::TryLinkItem(int32_t Item, int32_t Table, int32_t Master, const TKdbKeyPartList& TableKey) {
  if (!IsPending(Table) || !ByteSetContains(FBound, Master)) return false;
  TKdbRelation* relation = Relation(Table);
  if (!relation) return false;
  // Without an index over its side the item is used up unbound.
  if (relation->FindIndexForKeyFields(TableKey, false, true) >= 0) BindTable(Table, Master, KdbBindByItem, Item);
  return true;
}

void TKdbAdlModel::BindByLinkItems() {
  // Nothing to bind, or nothing to bind by: the count of relations below
  // walks every handle.
  if (FItems.empty() || ByteSetIsEmpty(FPending)) return;
  int32_t relations = 0;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (Relation(handle)) ++relations;
  for (int32_t pass = 0; pass < relations && !ByteSetIsEmpty(FPending); ++pass) {
    bool used = false;
    for (int32_t n = int32_t(FItems.size()); n >= 1 && !ByteSetIsEmpty(FPending); --n) {
      TKdbLinkItem& item = FItems[size_t(n - 1)];
      if (!item.Pending || ByteSetContains(FDeferred, item.TableA) || ByteSetContains(FDeferred, item.TableB))
        continue;
      if (TryLinkItem(n, item.TableA, item.TableB, item.KeyA) || TryLinkItem(n, item.TableB, item.TableA, item.KeyB)) {
        item.Pending = false;
        used = true;
      }
    }
    if (!used) break;
  }
}

// ---------------------------------------------------------------------------
// Relation and Link columns

void TKdbAdlModel::ExpandByRelationColumns(int32_t Handle) {
  TKdbRelation* relation = Relation(Handle);
  if (!relation || !relation->LinksResolved()) return;
  std::vector<int32_t> partners;
  for (int32_t column = 1; column <= relation->GetColumnCount() && !ByteSetIsEmpty(FPending); ++column) {
    TKdbAdlColumnDef* def = LinkDef(*relation, column, ctRelation);
    if (!def) continue;
    const int32_t link = def->LinkedTableNo(), partner = def->PartnerTableNo();
    if (link <= 0 || partner <= 0 || !IsPending(link) || !IsPending(partner)) continue;
    // The relation table's column 1 holds this table's record id, its
    // column 2 the partner's.
    BindTable(link, Handle, KdbBindByOwnLink, 1);
    if (IsPending(partner)) BindTable(partner, link, KdbBindByMasterLink, 2);
    partners.push_back(partner);
  }
  for (auto p = partners.rbegin(); p != partners.rend(); ++p) {
    ExpandByRelationColumns(*p);
    ExpandByLinkColumns(*p);
  }
}

void TKdbAdlModel::ExpandByLinkColumns(int32_t Handle) {
  TKdbRelation* relation = Relation(Handle);
  if (!relation || !relation->LinksResolved()) return;
  std::vector<int32_t> linked;
  for (int32_t column = 1; column <= relation->GetColumnCount() && !ByteSetIsEmpty(FPending); ++column) {
    TKdbAdlColumnDef* def = LinkDef(*relation, column, ctLink);
    if (!def || def->LinkedTableNo() <= 0 || !IsPending(def->LinkedTableNo())) continue;
    BindTable(def->LinkedTableNo(), Handle, KdbBindByMasterLink, column);
    linked.push_back(def->LinkedTableNo());
  }
  for (const int32_t table : linked) {
    ExpandByRelationColumns(table);
    ExpandByLinkColumns(table);
  }
}

void TKdbAdlModel::BindBackLinks(bool FromBound) {
  while (!ByteSetIsEmpty(FPending)) {
    bool bound = false;
    for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
      TKdbRelation* relation = Relation(handle);
      if (!IsPending(handle) || !relation || !relation->LinksResolved() || IsVirtualRelation(*relation)) continue;
      for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
        TKdbAdlColumnDef* def = LinkDef(*relation, column, ctLink);
        // Columns whose links lie outside take no part.
        if (!def || relation->HasColumnFlag(column, KdbColSpecial)) continue;
        const int32_t target = def->LinkedTableNo();
        const bool reaches = target > 0 && (target == FPrimaryTable || (FromBound && ByteSetContains(FBound, target)));
        if (!reaches || GetMasterTable(handle) != 0 || def->IndexSlot() == KdbNoIndexSlot) continue;
        BindTable(handle, target, KdbBindByOwnLink, column);
        ExpandByRelationColumns(handle);
        ExpandByLinkColumns(handle);
        bound = true;
        break;
      }
    }
    if (!bound) break;
  }
}

void TKdbAdlModel::CloseActiveTables() {
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
      if (!ByteSetContains(FActiveTables, handle)) continue;
      const int32_t master = GetMasterTable(handle);
      if (master > 0 && !ByteSetContains(FActiveTables, master)) {
        ByteSetInclude(FActiveTables, master);
        changed = true;
      }
    }
  }
}
