// The class library's collections: an owning, ordered list of items of one
// class.
//
// Every item knows its collection and carries an ID that the collection
// gives it when it joins: IDs count up from 0 and are never reused within
// one collection, so an ID keeps naming the same item while items move,
// come and go.  Freeing an item takes it out of its collection; freeing or
// clearing the collection frees its items.
//
// A change tells the collection through Update(Item), where Item is the one
// item that changed or null when the whole collection did.  Between
// BeginUpdate and EndUpdate (which nest) no Update is made; the last
// EndUpdate makes one Update(null) for everything that happened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Components.h"

// Moves the element at From to To in Items, the ones between shifting by one.
template <class T>
void MoveListItem(std::vector<T>& Items, int32_t From, int32_t To) {
  if (From == To) return;
  auto first = Items.begin();
  if (From < To)
    std::rotate(first + From, first + From + 1, first + To + 1);
  else
    std::rotate(first + To, first + From, first + From + 1);
}

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
public:
  // Joins Collection (when not null) as its last item.
  explicit TCollectionItem(TCollection* Collection);
  // Leaves its collection.
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to the end of Value (null: out of every collection; the
  // caller then owns it).  It gets a new ID there.
  void SetCollection(TCollection* Value);
  TPersistent* GetOwner() override;

  int32_t ID() const { return FID; }
  // The position in the collection; -1 outside one.
  int32_t Index() const;
  // Moves the item to Value (an index out of range is ignored) and tells
  // the collection that all items changed.
  virtual void SetIndex(int32_t Value);

  // The name shown for the item; the base gives its class name.
  virtual std::string GetDisplayName() const;
  // The base only reports the item changed.
  virtual void SetDisplayName(const std::string& Value);
  std::string DisplayName() const { return GetDisplayName(); }

protected:
  // Reports a change to the collection: Update(this), or Update(null) for
  // AllItems; nothing while the collection is being updated.
  void Changed(bool AllItems);

private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int32_t FID = 0;
};

// Makes a new item of one class in a collection.
using TCollectionItemClass = TCollectionItem* (*)(TCollection* Collection);

// The item class T, for a collection's constructor: T(Collection).
template <class T>
TCollectionItem* NewCollectionItem(TCollection* Collection) {
  return new T(Collection);
}

class TCollection : public TPersistent {
public:
  explicit TCollection(TCollectionItemClass ItemClass);
  // Frees the items.
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TCollectionItemClass ItemClass() const { return FItemClass; }
  // The owner given to a TOwnedCollection; null here.
  TPersistent* Owner() { return GetOwner(); }

  // A new item of the item class at the end / at Index (0 to Count).
  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t Index);
  // Frees the item at Index.
  void Delete(int32_t Index);
  // Frees every item, inside one BeginUpdate/EndUpdate.
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError for an index out of range.
  TCollectionItem* Items(int32_t Index) const;
  // The item of that ID; null when none.
  TCollectionItem* FindItemID(int32_t ID) const;

  // From another TCollection: clears, then adds an item for each source
  // item and assigns it, inside BeginUpdate/EndUpdate.  Else the inherited.
  void Assign(TPersistent* Source) override;

  virtual void BeginUpdate();
  // The last EndUpdate reports the whole collection changed.
  virtual void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

protected:
  // Update(null) unless updating.
  void Changed();
  // A change of Item, or of the whole collection when Item is null.  The
  // base does nothing.
  virtual void Update(TCollectionItem* Item);
  // An item was added, is being taken out, or is being freed.
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);
  void MoveItem(int32_t CurIndex, int32_t NewIndex);

  TCollectionItemClass FItemClass;
  // Owns its items: Clear and the destructor free them.
  std::vector<TCollectionItem*> FItems;
  int32_t FUpdateCount = 0;
  int32_t FNextID = 0;
};

// A collection that belongs to an object, which GetOwner reports.
class TOwnedCollection : public TCollection {
public:
  TOwnedCollection(TPersistent* AOwner, TCollectionItemClass ItemClass)
      : TCollection(ItemClass), FOwner(AOwner) {}
  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
};
