/*
 * Tests growth, shifting, lookup and the refused arguments of the array. Items carry a key in
 * their first 4 bytes and a fill character in the rest, so a check can tell whether the whole item
 * was copied or only its start.
 */
#include "foundation/DynArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

namespace {

// Items of 12 bytes: a 32-bit key and 8 bytes of payload.
struct TItem {
  uint8_t Bytes[12];
};

TItem Item(int32_t Key, char Tag) {
  TItem item;
  // Fills all 12 bytes first; the key then replaces bytes 0 to 3 and the tag stays in 4 to 11.
  std::memset(item.Bytes, Tag, sizeof item.Bytes);
  TcvMemory::WriteInt32(item.Bytes, 0, Key);
  return item;
}

int32_t Key(TDynArray& A, int32_t I) { return TcvMemory::ReadInt32(A.ItemPtr(I), 0); }

std::vector<int32_t> Keys(TDynArray& A) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < A.Count(); ++i) keys.push_back(Key(A, i));
  return keys;
}

// The difference is enough here, as IndexOf only asks whether the result is 0 and the keys are
// small.
int32_t CompareKeys(const void* A, const void* B) { return TcvMemory::ReadInt32(A, 0) - TcvMemory::ReadInt32(B, 0); }

}  // namespace

TEST(DynArrayTest, DoublesWhenFullAndMovesItemsOnInsertAndDelete) {
  TDynArray a(1, sizeof(TItem));
  std::vector<int32_t> capacities;
  for (int32_t k : {10, 20, 30, 40, 50}) {
    TItem item = Item(k, 'x');
    int32_t index = a.Add(&item);
    EXPECT_EQ(index, a.Count() - 1);
    capacities.push_back(a.Capacity());
  }
  // Starting at 1, the block doubles on the second, third and fifth Add, each time because the
  // count had reached the capacity.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  TItem first = Item(5, 'f');
  a.Insert(0, &first);
  TItem last = Item(60, 'l');
  // Index 6 equals the count, so this insert appends. The array is then 5, 10, 20, 30, 40, 50, 60,
  // and deleting index 3 removes 30.
  a.Insert(6, &last);
  a.Delete(3);
  EXPECT_EQ(Keys(a), (std::vector<int32_t>{5, 10, 20, 40, 50, 60}));

  TItem out;
  a.GetItem(0, &out);
  EXPECT_EQ(std::memcmp(out.Bytes, first.Bytes, sizeof out.Bytes), 0);
  TItem changed = Item(15, 'c');
  a.PutItem(1, &changed);
  int32_t i = a.AddEmpty();
  EXPECT_EQ(i, 6);
  TcvMemory::WriteInt32(a.ItemPtr(i), 0, 70);
  EXPECT_EQ(Keys(a), (std::vector<int32_t>{5, 15, 20, 40, 50, 60, 70}));

  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 8);
}

TEST(DynArrayTest, AddingAnOwnItemSurvivesGrowth) {
  TDynArray a(2, sizeof(TItem));
  TItem item = Item(1, 'a');
  a.Add(&item);
  a.Add(a.ItemPtr(0));  // fills the block
  a.Add(a.ItemPtr(1));  // the block moves while adding
  // There is room for this fourth item, so the block stays, but the source at index 2 is itself
  // shifted to 3 by the insert.
  a.Insert(0, a.ItemPtr(2));
  EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, 1, 1, 1}));
  TItem out;
  a.GetItem(3, &out);
  // Byte 11 is the last of the item, so the copy made during growth was complete.
  EXPECT_EQ(out.Bytes[11], 'a');
}

TEST(DynArrayTest, FindsWithTheOwnersCompare) {
  TDynArray a(4, sizeof(TItem));
  for (int32_t k : {3, 7, 7}) {
    TItem item = Item(k, 'x');
    a.Add(&item);
  }
  TItem wanted = Item(7, 'y');  // the compare looks at the key only
  // No compare function has been set yet, which is refused even though the array has items.
  EXPECT_THROW(a.IndexOf(&wanted), EcvPreconditionFailed);
  a.SetCompare(CompareKeys);
  // Indexes 1 and 2 both hold key 7; the first one counts.
  EXPECT_EQ(a.IndexOf(&wanted), 1);
  TItem missing = Item(8, 'x');
  EXPECT_EQ(a.IndexOf(&missing), -1);
}

TEST(DynArrayTest, LimitsAreRefused) {
  EXPECT_THROW(TDynArray(0, 4), EcvPreconditionFailed);
  EXPECT_THROW(TDynArray(4, 0), EcvPreconditionFailed);
  TDynArray a(4, 4);
  int32_t v = 1;
  a.Add(&v);
  a.Add(&v);
  // With two items, -1 and 2 are the nearest indexes outside on either side.
  for (int32_t i : {-1, 2}) {
    EXPECT_THROW(a.GetItem(i, &v), EcvPreconditionFailed) << i;
    EXPECT_THROW(a.PutItem(i, &v), EcvPreconditionFailed) << i;
    EXPECT_THROW(a.ItemPtr(i), EcvPreconditionFailed) << i;
    EXPECT_THROW(a.Delete(i), EcvPreconditionFailed) << i;
  }
  // Insert would still accept 2, the count, so its first refused index is 3.
  EXPECT_THROW(a.Insert(3, &v), EcvPreconditionFailed);
  EXPECT_THROW(a.SetCapacity(0), EcvPreconditionFailed);
  a.SetCapacity(1);  // drops the items beyond
  EXPECT_EQ(a.Count(), 1);
}
