// Collections and their items; see Collections.h.
#include "platform/classlib/Collections.h"

#include <algorithm>

#include "platform/classlib/Classes.h"

// --- TCollectionItem ---------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

// Runs after the derived destructors, so a Notify or Update override called from here may use only
// the base part of the item, such as its ID.
TCollectionItem::~TCollectionItem() {
  if (FCollection != nullptr) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  // Joining the same collection again changes nothing: the item keeps its ID and place.
  if (FCollection == Value) return;
  if (FCollection != nullptr) FCollection->RemoveItem(this);
  if (Value != nullptr) Value->InsertItem(this);
}

TPersistent* TCollectionItem::GetOwner() { return FCollection; }

int32_t TCollectionItem::Index() const {
  if (FCollection == nullptr) return -1;
  const auto& items = FCollection->FItems;
  // A linear search, since the position is not stored; moves and removals therefore have no index
  // to correct.
  return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int32_t Value) {
  const int32_t current = Index();
  // The test of current comes first because it is what rules out a null FCollection before Count()
  // is called.
  if (current < 0 || Value < 0 || Value >= FCollection->Count() || Value == current) return;
  FCollection->MoveItem(current, Value);
  Changed(true);
}

std::string TCollectionItem::GetDisplayName() const { return ClassNameOf(*this); }

void TCollectionItem::SetDisplayName(const std::string&) { Changed(false); }

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection != nullptr && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// --- TCollection -------------------------------------------------------------

TCollection::TCollection(TCollectionItemClass ItemClass) : FItemClass(ItemClass) {}

TCollection::~TCollection() {
  // No Update while the collection goes: an override might reach a derived
  // part that is already gone.
  FUpdateCount = 1;
  while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int32_t Index) {
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  BeginUpdate();
  TCollectionItem* item = nullptr;
  try {
    item = FItemClass(this);
    // An item whose constructor passed the collection on has joined already. Either way it stands
    // last, and MoveItem brings it to Index: with IDs 4, 2, 3, 0, Insert(1) first appends 5 and
    // then gives 4, 5, 2, 3, 0.
    if (item->FCollection != this) item->SetCollection(this);
    MoveItem(item->Index(), Index);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return item;
}

void TCollection::Delete(int32_t Index) {
  TCollectionItem* item = Items(Index);
  // Sent while the item is still whole; its destructor then sends cnExtracting through RemoveItem.
  Notify(item, TCollectionNotification::cnDeleting);
  delete item;
}

void TCollection::Clear() {
  // An empty collection makes no Update at all.
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::FindItemID(int32_t ID) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TCollection*>(Source);
  if (source == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  // Clear would otherwise free the very items that are to be copied.
  if (source == this) return;
  BeginUpdate();
  try {
    // The EndUpdate inside Clear only lowers the count back to the level set here, so no Update
    // shows the half-filled list.
    Clear();
    for (int32_t i = 0; i < source->Count(); ++i) Add()->Assign(source->Items(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  // The count stops at 0, so an EndUpdate without a BeginUpdate still reports a change.
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

// The item is in the list and has its new ID before Notify runs, so an override can use both.
void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.push_back(Item);
  Item->FCollection = this;
  Item->FID = FNextID++;
  Notify(Item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // Sent before the item leaves, so an override still finds its collection and index.
  Notify(Item, TCollectionNotification::cnExtracting);
  std::erase(FItems, Item);
  Item->FCollection = nullptr;
  Changed();
}

void TCollection::MoveItem(int32_t CurIndex, int32_t NewIndex) { MoveListItem(FItems, CurIndex, NewIndex); }
