/*
 * Tests the collections with an item class that holds a number and counts its destructions, and a
 * collection that writes each Update and Notify into a log. The tests compare the list of IDs
 * after adding, moving and deleting, and the log around nested updates, which shows both which
 * calls were made and in what order. Others cover who frees an item, copying between collections,
 * and the reported owners.
 */
#include "platform/classlib/Collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"

namespace {

class TValueItem : public TCollectionItem {
public:
  explicit TValueItem(TCollection* Collection) : TCollectionItem(Collection) {}
  // Counts across all collections, so a test that reads the count sets it to 0 first.
  ~TValueItem() override { ++Freed; }

  int Value() const { return FValue; }
  void SetValue(int V) {
    FValue = V;
    Changed(false);
  }
  // TCollection::Assign calls this for each new item; without it the copies would not take over
  // the value.
  void Assign(TPersistent* Source) override {
    if (auto* item = dynamic_cast<TValueItem*>(Source)) {
      SetValue(item->FValue);
      return;
    }
    TCollectionItem::Assign(Source);
  }
  static inline int Freed = 0;

private:
  int FValue = 0;
};

// Records every Update and Notify it gets.
class TRecordingCollection : public TOwnedCollection {
public:
  explicit TRecordingCollection(TPersistent* Owner = nullptr)
      : TOwnedCollection(Owner, &NewCollectionItem<TValueItem>) {}
  // The cast holds because this collection's item class makes nothing but TValueItem.
  TValueItem* At(int32_t Index) const { return static_cast<TValueItem*>(Items(Index)); }

  // Items freed by the collection's destructor add nothing here: by then the calls reach the
  // base's own Notify and Update.
  std::vector<std::string> Log;

protected:
  void Update(TCollectionItem* Item) override {
    Log.push_back(Item == nullptr ? "update all" : "update " + std::to_string(Item->ID()));
  }
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override {
    // In the order of TCollectionNotification, whose value is the index.
    const char* names[] = {"added", "extracting", "deleting"};
    Log.push_back(std::string(names[static_cast<int>(Action)]) + " " + std::to_string(Item->ID()));
  }
};

std::vector<int32_t> Ids(const TCollection& C) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < C.Count(); ++i) ids.push_back(C.Items(i)->ID());
  return ids;
}

TEST(CollectionTest, IdsNameItemsWhileTheyMoveAndAreNeverReused) {
  TRecordingCollection c;
  for (int i = 0; i < 4; ++i) c.Add();
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{0, 1, 2, 3}));
  c.Delete(1);
  c.Add();
  // The new item gets 4, although 1 has become free.
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{0, 2, 3, 4}));
  c.Items(0)->SetIndex(3);
  // Moving from 0 to 3 shifts the three items between down by one.
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{2, 3, 4, 0}));
  c.Items(2)->SetIndex(0);
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{4, 2, 3, 0}));
  c.Items(0)->SetIndex(9);  // out of range: ignored
  EXPECT_EQ(c.FindItemID(3), c.Items(2));
  EXPECT_EQ(c.FindItemID(3)->Index(), 2);
  EXPECT_EQ(c.FindItemID(1), nullptr);
  c.Insert(1);
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{4, 5, 2, 3, 0}));
  c.Clear();
  c.Add();
  // IDs 0 to 5 were given out before, and Clear does not start the count again.
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{6}));
  EXPECT_THROW(c.Items(1), EListError);
  EXPECT_THROW(c.Insert(3), EListError);
}

TEST(CollectionTest, ChangesReachUpdateOnlyOutsideAnUpdate) {
  TRecordingCollection c;
  c.Add();
  c.At(0)->SetValue(5);
  // The item joins inside Insert's own update, so "added" comes first and a single "update all"
  // follows; SetValue then reports just its item.
  EXPECT_EQ(c.Log, (std::vector<std::string>{"added 0", "update all", "update 0"}));

  c.Log.clear();
  c.BeginUpdate();
  c.BeginUpdate();
  c.Add();
  c.At(1)->SetValue(7);
  c.Delete(0);
  c.EndUpdate();
  // The inner EndUpdate only lowers the count from 2 to 1, so the log still holds no update, not
  // even for SetValue.
  EXPECT_EQ(c.UpdateCount(), 1);
  EXPECT_EQ(c.Log, (std::vector<std::string>{"added 1", "deleting 0", "extracting 0"}));
  c.EndUpdate();
  EXPECT_EQ(c.Log.back(), "update all");
  EXPECT_EQ(c.UpdateCount(), 0);

  c.Log.clear();
  c.Add();
  c.Add();
  c.Clear();  // one update for the whole clearing
  // Clear frees from the back, hence the falling IDs. It sends no "deleting", which comes from
  // Delete alone.
  EXPECT_EQ(c.Log, (std::vector<std::string>{"added 2", "update all", "added 3", "update all", "extracting 3",
                                             "extracting 2", "extracting 1", "update all"}));
}

TEST(CollectionTest, FreeingAnItemTakesItOutAndTheCollectionFreesTheRest) {
  TValueItem::Freed = 0;
  {
    TRecordingCollection c;
    for (int i = 0; i < 3; ++i) c.Add();
    // Deleting the item directly is allowed: its destructor takes it out of the list, so the
    // collection will not free it again.
    delete c.Items(1);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(TValueItem::Freed, 1);

    TRecordingCollection other;
    TCollectionItem* moved = c.Items(0);
    moved->SetCollection(&other);
    EXPECT_EQ(moved->Collection(), &other);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{2}));
    EXPECT_EQ(moved->ID(), 0);  // the first of the other collection
  }
  // One item was deleted by hand; the moved one is freed by other and the last by c, each once.
  EXPECT_EQ(TValueItem::Freed, 3);
}

TEST(CollectionTest, AssignCopiesItemsOrRaises) {
  TRecordingCollection source, dest;
  for (int v : {10, 20, 30}) static_cast<TValueItem*>(source.Add())->SetValue(v);
  dest.Add();
  dest.Log.clear();
  dest.Assign(&source);
  ASSERT_EQ(dest.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dest.At(i)->Value(), source.At(i)->Value());
  // Clearing and three additions each run their own nested update, yet only the outermost one
  // reports.
  EXPECT_EQ(std::count(dest.Log.begin(), dest.Log.end(), "update all"), 1);
  EXPECT_EQ(dest.Log.back(), "update all");

  TPersistent stranger;
  try {
    dest.Assign(&stranger);
    FAIL() << "assigned from a stranger";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TPersistent to a TRecordingCollection");
  }
  // The source's type is checked before anything is cleared, so the failed Assign leaves the three
  // items in place.
  EXPECT_EQ(dest.Count(), 3);
}

TEST(CollectionTest, OwnersAreReported) {
  TPersistent owner;
  TRecordingCollection c(&owner);
  TCollectionItem* item = c.Add();
  EXPECT_EQ(c.Owner(), &owner);
  EXPECT_EQ(item->GetOwner(), &c);
  EXPECT_EQ(item->DisplayName(), "TValueItem");
  // The base classes also work without deriving from them; a collection made this way has no
  // owner.
  TCollection plain(&NewCollectionItem<TCollectionItem>);
  EXPECT_EQ(plain.Owner(), nullptr);
  EXPECT_EQ(plain.Add()->Collection(), &plain);
}

}  // namespace
