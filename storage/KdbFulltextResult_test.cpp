/*
 * Tests the hit bits of a search result: the limits of the record numbers, the combination with
 * arrays and results of other lengths, and the transfer to bookmark lists. The helpers turn
 * results and lists into plain vectors, so each check compares whole sets of record numbers.
 */
#include "storage/KdbFulltextResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/KdbBookmarkList.h"

namespace {

std::vector<int32_t> Hits(const TKdbFulltextResult& Result) {
  std::vector<int32_t> hits;
  // Starts at 0 and runs 8 past the capacity, so a hit reported just outside the records would
  // show up in the vector.
  for (int32_t recNo = 0; recNo <= Result.GetHitCapacity() + 8; ++recNo)
    if (Result.IsHit(recNo)) hits.push_back(recNo);
  return hits;
}

std::vector<int32_t> Entries(const TKdbBookmarkList& List) {
  std::vector<int32_t> entries;
  for (int32_t i = 0; i < List.Size(); ++i)
    if (List.GetItem(i) > 0) entries.push_back(List.GetItem(i));
  return entries;
}

// Set holds bit numbers, not record numbers: bit 0 is record 1.
std::unique_ptr<TKdbBitArray> Bits(int32_t Count, std::initializer_list<int32_t> Set) {
  auto bits = std::make_unique<TKdbBitArray>(Count, false);
  for (int32_t bit : Set) bits->Include(bit);
  return bits;
}

// Record n is bit n - 1; numbers outside the records are never hits.
TEST(FulltextResultTest, HitsAreRecordNumbersWithinTheCount) {
  TKdbFulltextResult result("Text", u"Haus", 10);
  EXPECT_EQ(result.IndexName(), "Text");
  EXPECT_EQ(result.SearchText(), u"Haus");
  EXPECT_EQ(result.GetHitCapacity(), 10);
  for (int32_t recNo : {0, 1, 10, 11, 16, -3}) result.AddHit(recNo);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1, 10}));
  result.RemoveHit(1);
  result.RemoveHit(11);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{10}));
  result.SetAllHits();
  EXPECT_EQ(Hits(result).size(), 10u);
  result.ClearHits();
  EXPECT_TRUE(Hits(result).empty());
  EXPECT_EQ(result.GetRank(3), 0);
  EXPECT_EQ(TKdbFulltextResult("Leer", u"", 0).GetHitCapacity(), 0);
}

// Bit arrays and other results of another length combine over the records
// both know; a record the other side cannot hold is not a hit of an "and".
TEST(FulltextResultTest, CombiningHits) {
  TKdbFulltextResult result("Text", u"a", 20);
  // Bit 25 would be record 26 and is dropped, as the result has only 20 records.
  result.AssignHits(*Bits(32, {0, 4, 9, 19, 25}));
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1, 5, 10, 20}));
  // Bits 0 and 3 stand for records 1 and 4. Record 5 has a clear bit, 10 and 20 lie past the 8
  // bits, and 4 was no hit before, so 1 alone remains.
  result.IntersectHits(*Bits(8, {0, 3}));
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1}));

  TKdbFulltextResult other("Text", u"b", 12);
  other.AddHit(3);
  other.AddHit(12);
  result.UnionResult(other);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1, 3, 12}));
  // Without this the "and" would lose record 1, which other did not have when the two were united.
  other.AddHit(1);
  result.IntersectResult(other);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1, 3, 12}));
  TKdbFulltextResult shorter("Text", u"c", 2);
  shorter.AddHit(1);
  // Record 3 falls in the unused bits of the shorter result's byte and record 12 beyond that byte;
  // both must go.
  result.IntersectResult(shorter);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1}));
}

TEST(FulltextResultTest, HitsApplyToBookmarkLists) {
  TKdbFulltextResult result("Text", u"a", 6);
  for (int32_t recNo : {2, 4, 5}) result.AddHit(recNo);
  struct Case {
    int32_t Mode;
    std::vector<int32_t> Expected;
  } cases[] = {
      {1, {2, 4, 5}},
      {2, {1, 9, 2}},
      {3, {1, 9}},
      {6, {4, 5}},
      {4, {1, 4, 5, 9}},
  };
  // Each mode starts from a new list of 1, 4, 5 and 9. Toggling 2, 4 and 5 removes 4 and 5 and
  // appends 2, hence 1, 9, 2; mode 4 is not defined and leaves the list as it was.
  for (const Case& c : cases) {
    TKdbBookmarkList list(0);
    for (int32_t recNo : {1, 4, 5, 9}) list.Add(recNo);
    result.ApplyToBookmarks(list, c.Mode);
    EXPECT_EQ(Entries(list), c.Expected) << "mode " << c.Mode;
  }
}

}  // namespace
