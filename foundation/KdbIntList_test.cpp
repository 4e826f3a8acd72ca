/*
 * Checks that the integer list keeps order and duplicates, that assigning replaces the old values
 * with an independent copy, and that a cleared list can be filled again.
 */
#include "foundation/KdbIntList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Follows the Next links and ignores Count, so that the chain and the count are checked
// separately.
std::vector<int32_t> Values(const TKdbIntList& List) {
  std::vector<int32_t> values;
  for (const TKdbIntListNode* node = List.First; node != nullptr; node = node->Next) values.push_back(node->Value);
  return values;
}

}  // namespace

TEST(KdbIntListTest, AddAssignAndClear) {
  TKdbIntList source;
  for (int32_t v : {7, -1, 7}) EXPECT_EQ(IntListAdd(source, v), 0);
  EXPECT_EQ(source.Count, 3);
  EXPECT_EQ(source.Last->Value, 7);
  EXPECT_EQ(source.Last->Next, nullptr);

  TKdbIntList dest;
  IntListAdd(dest, 99);
  IntListAssign(source, dest);  // replaces what dest held
  EXPECT_EQ(Values(dest), (std::vector<int32_t>{7, -1, 7}));
  EXPECT_EQ(dest.Count, 3);
  IntListAssign(dest, dest);  // the same list: nothing to do
  EXPECT_EQ(Values(dest), (std::vector<int32_t>{7, -1, 7}));

  IntListClear(source);  // the copy is independent
  EXPECT_EQ(source.Count, 0);
  EXPECT_EQ(source.First, nullptr);
  EXPECT_EQ(source.Last, nullptr);
  EXPECT_EQ(Values(dest), (std::vector<int32_t>{7, -1, 7}));
  IntListAdd(source, 1);  // a cleared list takes new values
  EXPECT_EQ(Values(source), (std::vector<int32_t>{1}));
  // The list has no destructor, so both lists are cleared by hand to free their nodes.
  IntListClear(source);
  IntListClear(dest);
}
