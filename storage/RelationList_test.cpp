/*
 * Checks the handle arithmetic, then registers open and closed relations in the process-wide list
 * and probes numbers on both sides of each limit. The tests share that one list, so the fixture
 * empties it after each of them.
 */
#include "storage/RelationList.h"

#include <gtest/gtest.h>

#include "foundation/Precondition.h"
#include "storage/tests/support/TestRelation.h"

namespace {

class RelationListTest : public ::testing::Test {
protected:
  // The relations local to a test body are gone by now; the reset drops their pointers without
  // following them.
  void TearDown() override { ResetRelationList(); }
};

TEST_F(RelationListTest, HandlesAreSessionAndTableNumbers) {
  struct Case {
    int32_t Session, Table, Handle;
  } cases[] = {{1, 5, 5}, {2, 5, 261}, {100, 64, 25408}, {100, 254, 25598}, {3, 0, 0}, {3, -2, -2}};
  for (const Case& c : cases) {
    EXPECT_EQ(TRelationList::MakeHandle(c.Session, c.Table), c.Handle) << c.Session << "/" << c.Table;
    if (c.Table > 0) {
      EXPECT_EQ(TRelationList::SessionNoOf(c.Handle), c.Session);
      EXPECT_EQ(TRelationList::TableNoOf(c.Handle), c.Table);
    }
  }
}

// Every table of every session can be reached, session 100's tables above
// 64 too; numbers that are no table handle never are.
TEST_F(RelationListTest, OpenHandlesCoverEveryTableOfEverySession) {
  TKdbServices services(1);
  TTestRelation open(services, 4);
  open.OpenForTest();
  TTestRelation closed(services, 4);
  TRelationList& list = GetRelationList();
  for (int32_t handle : {1, 261, 25408, 25409, 25598}) {
    list.SetRelation(handle, &open);
    EXPECT_TRUE(list.IsOpenHandle(handle)) << handle;
  }
  EXPECT_TRUE(list.IsOpenRelation(100, 254));
  EXPECT_EQ(list.GetRelationOf(2, 5), &open);
  // 300 is table 44 of session 2.
  list.SetRelation(300, &closed);
  EXPECT_FALSE(list.IsOpenHandle(300)) << "registered but closed";
  // 255 and 25599 have low byte 255, 256 and 25600 have 0; 25601 has 1 but exceeds 25598.
  for (int32_t handle : {0, 256, 255, 25599, 25600, 25601, 25602, -1, 70000}) {
    EXPECT_FALSE(list.IsOpenHandle(handle)) << handle;
    EXPECT_THROW(list.SetRelation(handle, &open), EcvPreconditionFailed) << handle;
  }
  EXPECT_EQ(list.GetRelation(25601), nullptr);
  EXPECT_EQ(list.GetRelation(-5), nullptr);
  EXPECT_EQ(list.GetRelation(1 << 20), nullptr);
  list.ClearHandle(261);
  list.ClearHandle(-3);
  EXPECT_FALSE(list.IsOpenHandle(261));
  // Destroys the object behind list, so the next line fetches the list anew; handle 1 was
  // registered above.
  ResetRelationList();
  EXPECT_EQ(GetRelationList().GetRelation(1), nullptr);
}

TEST_F(RelationListTest, HandleIntoTableSet) {
  TKdbByteSet set{};
  // The handle is 2 * 256 + 17 = 529; only its low byte may reach the set.
  AddHandleToTableSet(TRelationList::MakeHandle(3, 17), set);
  EXPECT_TRUE(ByteSetContains(set, 17));
  EXPECT_FALSE(ByteSetContains(set, 3));
}

}  // namespace
