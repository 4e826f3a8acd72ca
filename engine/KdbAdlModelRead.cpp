// Reading the link model's bindings: a table's master, the index it is
// searched through, and the keys on both sides of its binding.
#include <algorithm>
#include <cstring>

#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

// GetBinding returns a reference, so a handle without an entry needs an object that outlives the
// call. Its Master 0 and kind KdbBindNone read as unbound.
const TKdbTableBinding NoBinding{};

// The first ten fields of the index in Slot; zeros when it is not usable.
void IndexKeyParts(TKdbRelation& Relation, int32_t Slot, TKdbKeyPartList& KeyDef) {
  ClearKeyPartList(KeyDef);
  if (Slot < 0 || Slot == KdbNoIndexSlot || !Relation.CheckIndexOpen(Slot, false)) return;
  const TKdbIndexDef& definition = Relation.GetIndexFile(Slot)->GetDefinition();
  std::copy_n(definition.begin(), KeyDef.size(), KeyDef.begin());
}

}  // namespace

TKdbRelation* TKdbAdlModel::Relation(int32_t Handle) const { return FSession.GetRelation(Handle); }

const TKdbTableBinding& TKdbAdlModel::GetBinding(int32_t Handle) const {
  // FBindings reaches only to the highest handle of the last rebuild; a handle above that reads as
  // unbound until the next one.
  return Handle > 0 && Handle < int32_t(FBindings.size()) ? FBindings[size_t(Handle)] : NoBinding;
}

int32_t TKdbAdlModel::GetMasterTable(int32_t Handle) const { return GetBinding(Handle).Master; }

int32_t TKdbAdlModel::GetLinkIndex(int32_t Handle) const {
  const TKdbTableBinding& binding = GetBinding(Handle);
  TKdbRelation* relation = Relation(Handle);
  if (!relation) return -1;
  switch (binding.Kind) {
    case KdbBindByItem: {
      const TKdbLinkItem* item = GetLinkItem(binding.Reference);
      if (!item) return -1;
      // The item can name the table on either side: in "$T[Amount]=$U[Amount]" with T as 1 and U
      // as 2, handle 2 takes KeyB. The index is looked up anew at each call, so one dropped since
      // the rebuild gives a negative slot.
      return relation->FindIndexForKeyFields(item->TableA == Handle ? item->KeyA : item->KeyB, false, false);
    }
    case KdbBindByOwnLink:
      if (auto* def = dynamic_cast<TKdbAdlColumnDef*>(&relation->GetColumnDef(binding.Reference)))
        return def->IndexSlot();
      return -1;
    case KdbBindByMasterLink:
      return 0;
    default:
      return -1;
  }
}

void TKdbAdlModel::GetOwnKeyDef(int32_t Handle, TKdbKeyPartList& KeyDef) const {
  ClearKeyPartList(KeyDef);
  const TKdbTableBinding& binding = GetBinding(Handle);
  TKdbRelation* relation = Relation(Handle);
  if (!relation) return;
  switch (binding.Kind) {
    case KdbBindByItem:
      if (const TKdbLinkItem* item = GetLinkItem(binding.Reference))
        KeyDef = item->TableA == Handle ? item->KeyA : item->KeyB;
      break;
    case KdbBindByOwnLink:
      IndexKeyParts(*relation, GetLinkIndex(Handle), KeyDef);
      break;
    case KdbBindByMasterLink:
      // The master's Link column holds this table's record id, so the key on this side is that of
      // the record-id index.
      IndexKeyParts(*relation, relation->SysInrSlot(), KeyDef);
      break;
    default:
      break;
  }
}

void TKdbAdlModel::GetMasterKeyDef(int32_t Handle, TKdbKeyPartList& KeyDef) const {
  ClearKeyPartList(KeyDef);
  const TKdbTableBinding& binding = GetBinding(Handle);
  TKdbRelation* master = Relation(binding.Master);
  if (!master) return;
  switch (binding.Kind) {
    case KdbBindByItem:
      if (const TKdbLinkItem* item = GetLinkItem(binding.Reference))
        KeyDef = item->TableA == Handle ? item->KeyB : item->KeyA;
      break;
    case KdbBindByOwnLink:
      // Here the table's own column holds the master's record id, so the master is met on its
      // record-id index.
      IndexKeyParts(*master, master->SysInrSlot(), KeyDef);
      break;
    case KdbBindByMasterLink: {
      // The master needs no index on its Link column, so a one-field definition is built from the
      // column itself. With reference 2 the key is column 2 with its size and type, and the fields
      // after it stay zero.
      TKdbIndexDef definition{};
      SetIndexDefField(definition, 0, uint16_t(binding.Reference), master->GetColumnSize(binding.Reference),
                       uint8_t(master->GetColumnType(binding.Reference)));
      std::copy_n(definition.begin(), KeyDef.size(), KeyDef.begin());
      break;
    }
    default:
      break;
  }
}

TKdbResult TKdbAdlModel::KeyText(int32_t Handle, int32_t Master, bool OwnSide, std::string& Text) const {
  Text.clear();
  const TKdbTableBinding& binding = GetBinding(Handle);
  TKdbRelation* relation = Relation(Handle);
  TKdbRelation* master = Relation(binding.Master);
  // The kind is tested as well because an unbound table has Master 0, which would match a caller
  // passing 0.
  if (binding.Kind == KdbBindNone || binding.Master != Master || !relation || !master) return 0;
  // For either side the index tested is the one the table itself is searched through, so the
  // master's key text is refused too once that index is gone.
  if (!relation->CheckIndexOpen(GetLinkIndex(Handle), false)) return -KdbErrorIndexDefective;
  TKdbKeyPartList key{};
  if (OwnSide)
    GetOwnKeyDef(Handle, key);
  else
    GetMasterKeyDef(Handle, key);
  TKdbIndexDef definition{};
  ExpandKeyPartList(definition, key);
  // Column numbers mean something only in their own relation, so the side that owns the key writes
  // the text: "Ref" for a table bound by its Link column, "Id" for its master.
  Text = (OwnSide ? relation : master)->IndexDefToText(definition, true, 1, false);
  return 1;
}

TKdbResult TKdbAdlModel::GetLinkKeyText(int32_t Handle, int32_t Master, std::string& Text) const {
  return KeyText(Handle, Master, true, Text);
}

TKdbResult TKdbAdlModel::GetMasterKeyText(int32_t Handle, int32_t Master, std::string& Text) const {
  return KeyText(Handle, Master, false, Text);
}
