// The link model's items: adding a link text, its text again, and freeing
// items when tables close or an operation's counted items end.
#include "engine/KdbAdlModel.h"

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

// Part I (0 to 9) of a key-part list: its column word and type.
uint16_t PartColumn(const TKdbKeyPartList& Key, int32_t I) {
  return uint16_t(Key[size_t(I * KdbKeyPartSize)] | Key[size_t(I * KdbKeyPartSize + 1)] << 8);
}
uint8_t PartType(const TKdbKeyPartList& Key, int32_t I) { return Key[size_t(I * KdbKeyPartSize + 4)]; }

// The key text of one side: the key-part list widened to a definition.
std::string SideKeyText(TKdbRelation& Relation, const TKdbKeyPartList& Key) {
  TKdbIndexDef definition{};
  ExpandKeyPartList(definition, Key);
  return Relation.IndexDefToText(definition, true, 1, false);
}

}  // namespace

TKdbResult TKdbAdlModel::AddLinkItem(const std::u16string& Text, bool CheckOnly) {
  TKdbServices& services = FSession.Services();
  if (int32_t(FItems.size()) >= KdbMaxLinkItems) {
    services.SetError(KdbErrorNoMemory, "");
    return -KdbErrorNoMemory;
  }
  TKdbLinkItem item;
  int32_t tableA = 0, tableB = 0;
  if (const TKdbResult a = FSession.CompileLinkSide(1, Text, item.KeyA, tableA); a < 0) return a;
  if (const TKdbResult b = FSession.CompileLinkSide(2, Text, item.KeyB, tableB); b < 0) return b;
  item.TableA = int16_t(tableA);
  item.TableB = int16_t(tableB);
  for (int32_t part = 0; part < KdbShortKeyParts; ++part) {
    const uint16_t a = PartColumn(item.KeyA, part), b = PartColumn(item.KeyB, part);
    if (a == 0 && b == 0) break;
    const int32_t typeA = PartType(item.KeyA, part), typeB = PartType(item.KeyB, part);
    // A pair must take values both ways: the keys of one side search the
    // index of the other.
    if (a == 0 || b == 0 || !ColumnTypesCompatible(typeA, typeB) || !ColumnTypesCompatible(typeB, typeA)) {
      services.SetError(KdbErrorIncompatibleLinkPair, WideToAnsi(Text));
      return -KdbErrorIncompatibleLinkPair;
    }
  }
  if (CheckOnly) return 0;
  FItems.push_back(item);
  Rebuild();
  return 0;
}

TKdbResult TKdbAdlModel::AddLinkItemCounted(const std::u16string& Text) {
  const size_t before = FItems.size();
  const TKdbResult added = AddLinkItem(Text, false);
  if (FItems.size() > before) ++FCountedItems;
  return added;
}

int32_t TKdbAdlModel::GetLinkItemCount(bool CountedOnly) const {
  return CountedOnly ? FCountedItems : int32_t(FItems.size());
}

const TKdbLinkItem* TKdbAdlModel::GetLinkItem(int32_t N) const {
  return N >= 1 && N <= int32_t(FItems.size()) ? &FItems[size_t(N - 1)] : nullptr;
}

std::u16string TKdbAdlModel::GetLinkItemText(int32_t N) const {
  const TKdbLinkItem* item = GetLinkItem(N);
  if (!item) return {};
  TKdbRelation* a = FSession.GetRelation(item->TableA);
  TKdbRelation* b = FSession.GetRelation(item->TableB);
  if (!a || !b) return {};
  return AnsiToWide("$" + a->Name() + "[" + SideKeyText(*a, item->KeyA) + "]=$" + b->Name() + "[" +
                    SideKeyText(*b, item->KeyB) + "]");
}

// ---------------------------------------------------------------------------
// Freeing items

template <class TPredicate>
int32_t TKdbAdlModel::FreeItems(TPredicate Drop) {
  const int32_t firstCounted = int32_t(FItems.size()) - FCountedItems;
  std::vector<TKdbLinkItem> kept;
  int32_t freed = 0;
  for (int32_t i = 0; i < int32_t(FItems.size()); ++i) {
    if (!Drop(FItems[size_t(i)])) {
      kept.push_back(FItems[size_t(i)]);
      continue;
    }
    ++freed;
    // Only a counted item lowers the count, so the counted ones stay the
    // newest and a later removal of them takes no other item.
    if (i >= firstCounted && FCountedItems > 0) --FCountedItems;
  }
  FItems = std::move(kept);
  return freed;
}

void TKdbAdlModel::RemoveTable(int32_t Handle) {
  FreeItems([Handle](const TKdbLinkItem& Item) { return Item.TableA == Handle || Item.TableB == Handle; });
  // A handle that holds no relation cannot stay primary or active: the
  // next relation placed there would take its part by chance.
  if (FPrimaryTable == Handle) FPrimaryTable = 0;
  ByteSetExclude(FActiveTables, Handle);
  Rebuild();
}

void TKdbAdlModel::DropStaleLinkItems() {
  const int32_t freed = FreeItems([this](const TKdbLinkItem& Item) {
    return !FSession.RelationExists(Item.TableA) || !FSession.RelationExists(Item.TableB);
  });
  if (freed > 0) Rebuild();
}

void TKdbAdlModel::RemoveNewestCounted(int32_t Keep) {
  bool removed = false;
  while (FCountedItems > Keep && !FItems.empty()) {
    FItems.pop_back();
    --FCountedItems;
    removed = true;
  }
  if (removed) Rebuild();
}

void TKdbAdlModel::RemoveUncountedItems() { RemoveNewestCounted(FKeepCount); }

void TKdbAdlModel::RemoveItemsAbove(int32_t N) {
  FKeepCount = N;
  RemoveNewestCounted(FKeepCount);
  FKeepCount = 0;
}

void TKdbAdlModel::Clear() {
  RemoveNewestCounted(0);
  FItems.clear();
  FCountedItems = 0;
  Rebuild();
}

// ---------------------------------------------------------------------------
// Master chains

void CollectMasterTables(TKdbLocalSession&, const TKdbAdlModel& Model, const TKdbByteSet& Set, TKdbByteSet& Result) {
  ByteSetClear(Result);
  for (int32_t i = 1; i <= KdbMaxTableNo; ++i) {
    if (!ByteSetContains(Set, i)) continue;
    // Masters are bound before their tables, so a chain ends; the count
    // bounds it all the same.
    int32_t a = i;
    for (int32_t step = 0; step <= KdbMaxTableNo && Model.GetMasterTable(a) > 0; ++step) {
      ByteSetInclude(Result, a);
      a = Model.GetMasterTable(a);
    }
  }
  ByteSetAdd(Result, Set);
}
