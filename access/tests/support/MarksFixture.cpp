/*
 * Builds a small table through the engine and reads its marks back through the flat calls, so a
 * test can hold one side against the other. SetUp opens the session first, since AddRow, Field and
 * TableOf reach the engine's objects through FSession; the table, its index, the rows and the
 * cursor follow in that order.
 */
#include "access/tests/support/MarksFixture.h"

#include "access/KdbMarkCalls.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"

const std::vector<std::string> MarkCallsTest::Towns = {"Bonn",  "Aachen", "Bonn", "Celle", "Aachen",
                                                       "Bonn",  "Dorf",   "Celle", "Emden"};

void MarkCallsTest::SetUp() {
  AccessTest::SetUp();
  FSession = OpenFolderSession();
  ASSERT_GT(FSession, 0);
  FKunde = AddTable(FSession, "Kunde", 5,
                    {{"Nr", ctLongInt}, {"Name", ctString, 20}, {"Ort", ctString, 20}, {"Id", ctRecordId, 1}});
  ASSERT_GT(FKunde, 0);
  ASSERT_GE(TableOf(FKunde).AddIndex("ByOrt", u"Ort", {}, 0, false), 0) << Message(FSession);
  // Record numbers must follow the row order, so that a test can take record 3 as Nr 3 in Bonn;
  // any other number stops the set-up.
  for (size_t i = 0; i < Towns.size(); ++i)
    ASSERT_EQ(AddRow(FKunde, {std::to_string(i + 1), "Kunde " + std::to_string(i + 1), Towns[i]}), int32_t(i + 1));
  FCursor = Open(FKunde);
  ASSERT_GT(FCursor, 0);
}

int32_t MarkCallsTest::AddRow(int16_t Relation, const std::vector<std::string>& Values) {
  TKdbAccessor& accessor = *Local(FSession).GetAccessor(KdbRelationTableNo(Relation));
  EXPECT_EQ(accessor.NewRecord(), 0) << Message(FSession);
  for (size_t i = 0; i < Values.size(); ++i) {
    if (!Values[i].empty()) {
      EXPECT_GE(accessor.SetFieldAsString(int32_t(i + 1), Values[i], false), 0) << Message(FSession);
    }
  }
  EXPECT_GE(accessor.Post(), 0) << Message(FSession);
  return accessor.RecNo();
}

std::string MarkCallsTest::Field(int16_t Relation, int32_t RecNo, int32_t Column) {
  // The lookup has an accessor of its own and leaves alone the one AddRow writes with.
  TKdbAccessor accessor(uint16_t(FSession), "Look", int16_t(KdbRelationTableNo(Relation)));
  std::string text;
  if (accessor.GotoRecord(RecNo) < 0) return "(none)";
  accessor.GetFieldAsString(Column, text);
  return text;
}

TKdbCursor& MarkCallsTest::CursorOf(int16_t Cursor) { return *GetCursor(Cursor); }

TKdbTable& MarkCallsTest::TableOf(int16_t Relation) {
  return dynamic_cast<TKdbTable&>(*Local(FSession).GetRelation(KdbRelationTableNo(Relation)));
}

std::vector<int32_t> MarkCallsTest::Marks(int16_t Cursor) {
  const TKdbResult count = KdbGetMarkCount(Cursor);
  // An error code becomes the only element, so a comparison with expected marks shows it.
  if (count < 0) return {count};
  // One slot more than the count holds -99: with 3 marks the fourth slot must still be -99 after
  // the call.
  std::vector<int32_t> marks(size_t(count) + 1, -99);
  EXPECT_EQ(KdbGetMarks(Cursor, marks.data()), count);
  // The call writes exactly the count.
  EXPECT_EQ(marks.back(), -99);
  marks.pop_back();
  return marks;
}

int16_t MarkCallsTest::Open(int16_t Relation, const char* Name) {
  const TKdbResult cursor = KdbOpenCursor(Relation, Name);
  EXPECT_GT(cursor, 0) << Message(FSession);
  return int16_t(cursor);
}
