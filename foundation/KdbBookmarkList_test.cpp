/*
 * Runs the bookmark list through short sequences that can be traced by hand, and checks sorting
 * against a plain vector as the model. Entries reads the entries in use through GetItem, holes
 * included, so exact positions can be compared. Fill goes through Add, which takes 0 and negative
 * values in as holes. Count and Size are often checked side by side because they part as soon as a
 * hole appears.
 */
#include "foundation/KdbBookmarkList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/Precondition.h"

namespace {

std::vector<int32_t> Entries(const TKdbBookmarkList& L) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < L.Size(); ++i) v.push_back(L.GetItem(i));
  return v;
}

void Fill(TKdbBookmarkList& L, std::initializer_list<int32_t> Values) {
  for (int32_t v : Values) L.Add(v);
}

}  // namespace

TEST(KdbBookmarkListTest, CapacityStartsAt1024AndDoubles) {
  struct Case {
    int32_t Created, Capacity;
  };
  // The first sizing gives 1024 slots whether 5000 or 10 is asked for. 0 and -3 do not exceed the
  // capacity of 0, so no slots are made.
  for (Case c : {Case{5000, 1024}, Case{10, 1024}, Case{0, 0}, Case{-3, 0}}) {
    TKdbBookmarkList l(c.Created);
    EXPECT_EQ(l.Capacity(), c.Capacity) << c.Created;
  }
  TKdbBookmarkList l(5000);
  for (int32_t i = 1; i <= 1024; ++i) l.Add(i);
  EXPECT_EQ(l.Capacity(), 1024);
  // The 1025th entry finds every slot in use, and Grow doubles 1024 to 2048.
  l.Add(1025);
  EXPECT_EQ(l.Capacity(), 2048);
  l.SetCapacity(3000);  // a list with slots gets exactly what it asks for
  EXPECT_EQ(l.Capacity(), 3000);
  // A smaller request is ignored; SetCapacity does not shrink the list.
  l.SetCapacity(10);
  EXPECT_EQ(l.Capacity(), 3000);
  TKdbBookmarkList empty(0);
  empty.Add(5);
  EXPECT_EQ(empty.Capacity(), 1024);
  empty.Clear();
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.Capacity(), 1024);
}

TEST(KdbBookmarkListTest, DeleteLeavesHolesAndCutsTrailingOnes) {
  TKdbBookmarkList l(10);
  Fill(l, {10, 20, 30, 40, 50});
  l.Delete(1);
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{10, 0, 30, 40, 50}));
  EXPECT_EQ(l.Count(), 4);
  l.Delete(1);   // a hole: nothing
  l.Delete(-1);  // outside: nothing
  l.Delete(5);
  EXPECT_EQ(l.Count(), 4);
  // The 50 behind it still ends the list, so this leaves a hole and Size stays 5.
  l.Delete(3);
  l.Delete(4);  // Size falls past the hole at 3
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{10, 0, 30}));
  EXPECT_EQ(l.Count(), 2);
  // Leaves a hole at the front while 30 ends the list. Removing 30 then cuts back over all the
  // holes, down to Size 0.
  l.Remove(10);
  l.Remove(30);
  EXPECT_EQ(l.Size(), 0);
  EXPECT_EQ(l.Count(), 0);
}

TEST(KdbBookmarkListTest, NavigationSkipsHoles) {
  TKdbBookmarkList l(10);
  Fill(l, {0, 5, 0, 0, 7, 9});
  // Index 5 is the last entry, so Size drops to 5 and stops there because the 7 before it is
  // valid. The next two calls to Add fill indexes 5 and 6.
  l.Delete(5);
  l.Add(0);
  l.Add(9);  // entries: 0 5 0 0 7 0 9
  struct Case {
    const char* Name;
    int32_t Result, Expected;
  };
  // IndexOf(0) finds the hole at index 0, whereas OrdinalOf refuses 0. The 9 has ordinal 2 because
  // 5 and 7 precede it. Index 7 equals Size, so it has no neighbours in either direction.
  const Case cases[] = {
      {"FirstIndex", l.FirstIndex(), 1},   {"LastIndex", l.LastIndex(), 6},    {"Next 1", l.NextIndex(1), 4},
      {"Next 4", l.NextIndex(4), 6},       {"Next 6", l.NextIndex(6), -1},     {"Next -1", l.NextIndex(-1), -1},
      {"Next 7", l.NextIndex(7), -1},      {"Prior 6", l.PriorIndex(6), 4},    {"Prior 1", l.PriorIndex(1), -1},
      {"Prior 7", l.PriorIndex(7), -1},    {"IndexOf 9", l.IndexOf(9), 6},     {"IndexOf 0", l.IndexOf(0), 0},
      {"IndexOf 6", l.IndexOf(6), -1},     {"Ordinal 7", l.OrdinalOf(7), 1},   {"Ordinal 9", l.OrdinalOf(9), 2},
      {"Ordinal 0", l.OrdinalOf(0), -1},   {"Ordinal 6", l.OrdinalOf(6), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.Name;
  TKdbBookmarkList none(10);
  EXPECT_EQ(none.FirstIndex(), -1);
  EXPECT_EQ(none.LastIndex(), -1);
}

TEST(KdbBookmarkListTest, CountKeepsToEntriesAboveZero) {
  TKdbBookmarkList l(10);
  // Only 3 and 4 are above 0, so four entries give a Count of 2.
  Fill(l, {3, 0, -2, 4});
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Size(), 4);
  l.Insert(0, 8);
  // Size is 5 after the insert at the front, so index 5 appends; the 0 raises Size but not Count.
  l.Insert(5, 0);
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{8, 3, 0, -2, 4, 0}));
  EXPECT_EQ(l.Count(), 3);
  l.Pack();
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{8, 3, 4}));
  EXPECT_EQ(l.Count(), 3);
  // Deleting every entry brings Size and Count to 0 together.
  for (int32_t i = 0; i < 3; ++i) l.Delete(i);
  // The first two deletes leave holes in front of the 4; deleting the 4 cuts back over both.
  EXPECT_EQ(l.Size(), 0);
  EXPECT_EQ(l.Count(), 0);
}

TEST(KdbBookmarkListTest, ToggleAssignAndCopy) {
  TKdbBookmarkList l(10);
  l.Toggle(4);
  l.Toggle(6);
  // The 4 at index 0 turns into a hole. The next Toggle appends its 2 instead of reusing that
  // place, which gives {0, 6, 2}.
  l.Toggle(4);
  l.Toggle(2);
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{0, 6, 2}));
  EXPECT_EQ(l.Count(), 2);

  TKdbBookmarkList other(10);
  Fill(other, {1});
  other.Assign(l);
  EXPECT_EQ(Entries(other), (std::vector<int32_t>{6, 2}));
  l.Assign(l);  // keeps its valid entries
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{6, 2}));

  // Bits i below BitCount become record numbers i + 1.
  uint8_t block[2] = {0x05, 0xFF};
  auto bits = TKdbBitArray::CreateOnBuffer(9, block);
  // 0x05 has bits 0 and 2, giving records 1 and 3. Of the 0xFF only bits 8 and 9 lie below the
  // BitCount of 10, giving 9 and 10.
  l.AssignBits(*bits);
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{1, 3, 9, 10}));

  // CopyTo writes the valid entries, never more than Count of them.
  Fill(l, {0, 12});
  // One place more than the five expected entries, so the last -1 shows whether anything is
  // written beyond them.
  int32_t out[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(l.CopyTo(out), 5);
  EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{1, 3, 9, 10, 12, -1}));
  // The list was {1, 3, 9, 10, 0, 12} with Count 5. Six entries are now above 0, yet CopyTo stops
  // after five and leaves out the 12.
  l.SetItem(4, 13);  // turns the hole valid without counting it
  std::fill(out, out + 6, -1);
  EXPECT_EQ(l.CopyTo(out), 5);
  EXPECT_EQ(out[5], -1);
}

// A delete takes the deleted record's entry and moves the moved record's
// entry to the number it now has; other entries and holes stay.
TEST(KdbBookmarkListTest, FollowDeleteDropsTheDeletedAndRenumbersTheMoved) {
  // Before and After are raw entries, holes included. In the trailing case {4, 3} loses its 3
  // altogether instead of keeping a hole, because Delete cuts holes at the end.
  struct TCase {
    const char* Name;
    std::vector<int32_t> Before;
    int32_t NewRecNo, OldRecNo;
    std::vector<int32_t> After;
  } cases[] = {
      {"the last record deleted, nothing moved", {3, 9, 5}, 9, 9, {3, 0, 5}},
      {"the last record moved into the hole", {3, 9, 5}, 3, 9, {0, 3, 5}},
      {"only the moved record marked", {9, 5}, 3, 9, {3, 5}},
      {"neither marked", {4, 5}, 3, 9, {4, 5}},
      {"the deleted one trailing", {4, 3}, 3, 9, {4}},
      {"empty", {}, 3, 9, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKdbBookmarkList l(10);
    for (int32_t v : c.Before) l.Add(v);
    l.FollowDelete(c.NewRecNo, c.OldRecNo);
    EXPECT_EQ(Entries(l), c.After);
  }
}

TEST(KdbBookmarkListTest, IndexesOutsideTheEntriesAreRefused) {
  TKdbBookmarkList l(10);
  Fill(l, {1, 2});
  // Index 2 lies within the capacity but equals Size, so reading and writing there are refused,
  // while Insert takes it as the place to append.
  EXPECT_THROW(l.GetItem(2), EcvPreconditionFailed);
  EXPECT_THROW(l.GetItem(-1), EcvPreconditionFailed);
  EXPECT_THROW(l.SetItem(2, 5), EcvPreconditionFailed);
  EXPECT_THROW(l.Insert(3, 5), EcvPreconditionFailed);
  l.Insert(2, 3);  // at Size: appends
  EXPECT_EQ(Entries(l), (std::vector<int32_t>{1, 2, 3}));
}

TEST(KdbBookmarkListTest, SortMatchesAModelAlsoOnLargeSortedInput) {
  // The fixed seed makes the mixed values the same on each run, so a failure can be repeated.
  std::mt19937 random(7031);
  struct Case {
    const char* Name;
    std::vector<int32_t> Values;
  };
  // Long ascending, descending and equal runs are the inputs on which a simple quicksort can turn
  // quadratic or recurse deeply.
  std::vector<int32_t> ascending(100000), descending(100000), equal(100000, 5), mixed(5000);
  for (int32_t i = 0; i < 100000; ++i) {
    ascending[i] = i + 1;
    descending[i] = 100000 - i;
  }
  // The values run from -10 to 89, so about 11 in 100 are holes.
  for (int32_t& v : mixed) v = static_cast<int32_t>(random() % 100) - 10;  // holes of 0 and below
  const Case cases[] = {{"ascending", ascending}, {"descending", descending}, {"equal", equal}, {"mixed", mixed},
                        {"empty", {}}};
  for (const Case& c : cases) {
    // Starts without slots, so filling it also exercises growth: 100000 values take it from 1024
    // by doubling to 131072.
    TKdbBookmarkList l(0);
    for (int32_t v : c.Values) l.Add(v);
    int32_t count = l.Count();
    l.Sort();
    std::vector<int32_t> model = c.Values;
    std::sort(model.begin(), model.end());
    EXPECT_EQ(Entries(l), model) << c.Name;
    // Sorting only moves entries, holes among them, so Count must not change.
    EXPECT_EQ(l.Count(), count) << c.Name;
  }
}
