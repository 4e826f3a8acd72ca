#include "access/KdbEngineInterface.h"

#include <gtest/gtest.h>

#include "access/tests/support/AccessFixture.h"

namespace {

using KdbEngineInterfaceTest = AccessTest;

TEST_F(KdbEngineInterfaceTest, OpensCursorsOnATableAndClosesThemWithTheSession) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  const int16_t relation = AddTable(session, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
  ASSERT_GT(relation, 0);
  EXPECT_EQ(KdbRelationHandleKind(relation), KdbHandleLocal);
  const TKdbResult cursor = KdbOpenCursor(relation, "C");
  ASSERT_EQ(cursor, 1);
  EXPECT_EQ(KdbCursorSessionNo(cursor), session);
  EXPECT_EQ(KdbCloseSession(session), 0);
  EXPECT_EQ(KdbCursorHandleKind(cursor), KdbHandleInvalid);
  EXPECT_EQ(KdbCloseCursor(int16_t(cursor)), KdbErrInvalidCursor);
}

}  // namespace
