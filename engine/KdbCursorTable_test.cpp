/*
 * Checks the cursor handle table through OpenCursor, CloseCursor and GetCursor: handles run from 1
 * to 255, the lowest free one is given out next, and a full table answers -2.
 */
#include "engine/KdbCursorTable.h"

#include <gtest/gtest.h>

#include "engine/KdbCursor.h"
#include "engine/tests/support/CursorFixture.h"

namespace {

using CursorTableTest = CursorTest;

TEST_F(CursorTableTest, HandlesFillTheTableAndTheLowestFreeOneComesNext) {
  for (int32_t handle = 1; handle <= KdbMaxCursorHandle; ++handle)
    ASSERT_EQ(OpenCursor(*FSession, 1, "C" + std::to_string(handle)), handle);
  EXPECT_EQ(OpenCursor(*FSession, 1, "Zuviel"), -2);
  EXPECT_TRUE(IsValidCursorHandle(255));
  EXPECT_FALSE(IsValidCursorHandle(0));
  EXPECT_FALSE(IsValidCursorHandle(256));

  // 100 is closed before 7, yet 7 has to come back first, which shows that the choice goes by
  // number and not by the order of closing.
  ASSERT_TRUE(CloseCursor(100));
  ASSERT_TRUE(CloseCursor(7));
  EXPECT_TRUE(IsInvalidCursorHandle(7));
  EXPECT_FALSE(CloseCursor(7));
  EXPECT_EQ(OpenCursor(*FSession, 1, "Neu"), 7);
  EXPECT_EQ(GetCursor(7)->Accessor().Name(), "Neu");
  EXPECT_EQ(GetCursor(7)->CursorHandle(), 7);
  EXPECT_EQ(OpenCursor(*FSession, 1, "Neu2"), 100);
  EXPECT_EQ(OpenCursor(*FSession, 1, "Zuviel"), -2);

  // Closing ends a pending insert of the cursor.
  ASSERT_EQ(GetCursor(3)->NewRecord(), 0);
  ASSERT_TRUE(CloseCursor(3));
  EXPECT_EQ(FTable->GetRecordCount(), 0);
  ResetCursorTable();
  EXPECT_FALSE(IsValidCursorHandle(1));
  EXPECT_EQ(FTable->GetListenerCount(), 1);
}

}  // namespace
