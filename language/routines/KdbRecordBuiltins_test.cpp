/*
 * Runs the record routines as expression text on table 1 of the fixture, which starts with four
 * records, and checks the value or error together with the state of accessor and relation. The
 * calls of a test share one accessor, so each builds on the position and edit state the previous
 * one left, and their order matters.
 */
#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"
#include "storage/KdbRelation.h"

namespace {

using RecordRoutinesTest = RoutineSessionTest;

TEST_F(RecordRoutinesTest, ReadRec) {
  EXPECT_EQ(IntOf("ReadRec(1, 3)"), 3);
  EXPECT_EQ(TextOf("Name"), u"Adler");
  // Record 0 clears the buffer.
  EXPECT_EQ(IntOf("ReadRec(1, 0)"), 0);
  EXPECT_EQ(TextOf("Name"), u"");
  const TTextEvaluation beyond = Eval("ReadRec(1, 5)");
  EXPECT_EQ(beyond.Error, KdbErrorInvalidParameter);
  EXPECT_EQ(beyond.Detail, u"RecNo");
  // A checking pass reads nothing.
  const TTextEvaluation checking = Eval("ReadRec(1, 2)", 0);
  EXPECT_EQ(checking.Value.VInteger, 0);
  // Still 0 from ReadRec(1, 0): neither the refused 5 nor the checking pass moved the accessor.
  EXPECT_EQ(FSession->GetAccessor(1)->RecNo(), 0);
}

TEST_F(RecordRoutinesTest, WriteRecAppendsBeyondTheLastRecord) {
  // Record 2 fills the buffer that WriteRec then appends: 5 is beyond the count of 4, so the copy
  // becomes record 5 and carries the name Schulz.
  EXPECT_EQ(IntOf("ReadRec(1, 2)"), 2);
  EXPECT_EQ(IntOf("WriteRec(1, 5)"), 5);
  EXPECT_EQ(FSession->GetRelation(1)->GetRecordCount(), 5);
  EXPECT_EQ(IntOf("ReadRec(1, 5)"), 5);
  EXPECT_EQ(TextOf("Name"), u"Schulz");
}

TEST_F(RecordRoutinesTest, EditingRoutines) {
  const TTextEvaluation notEditing = Eval("PostRec(1)");
  EXPECT_EQ(notEditing.Error, KdbErrorNotEditing);
  EXPECT_EQ(IntOf("ReadRec(1, 4)"), 4);
  EXPECT_EQ(Eval("ModifyRec(1)").Error, 0);
  EXPECT_EQ(FSession->GetAccessor(1)->State(), KdbStateEdit);
  EXPECT_EQ(IntOf("PostRec(1)"), 4);
  EXPECT_EQ(Eval("NewRec(1)").Error, 0);
  EXPECT_EQ(IntOf("PostRec(1)"), 5);
  // Only NewRec added a record; posting the edit rewrote record 4 in place.
  EXPECT_EQ(FSession->GetRelation(1)->GetRecordCount(), 5);
}

TEST_F(RecordRoutinesTest, DelRecDeletesOnlyWithTheRight) {
  EXPECT_EQ(IntOf("DelRec(1, 4)") >= 0, true);
  EXPECT_EQ(FSession->GetRelation(1)->GetRecordCount(), 3);
  const TTextEvaluation beyond = Eval("DelRec(1, 4)");
  EXPECT_EQ(beyond.Error, KdbErrorInvalidParameter);
  // A table with one record, opened again without the right to change it.
  ASSERT_EQ(AddTable("Lager", 5, {{"Nr", ctLongInt, 0, 0, ""}}), 2);
  TKdbAccessor& accessor = *FSession->GetAccessor(2);
  ASSERT_EQ(accessor.NewRecord(), 0);
  ASSERT_EQ(accessor.Post(), 0);
  ASSERT_EQ(FSession->CloseRelation(2, false, true), 0);
  // Opened without KdbOpenModify, the flag DelRec tests before it looks at the record number.
  // Record 1 exists, so only the missing right can refuse the call.
  ASSERT_EQ(FSession->OpenTable("Lager", u"", KdbOpenAssignIds, false, false, false), 2);
  const TTextEvaluation refused = Eval("DelRec(2, 1)");
  EXPECT_EQ(refused.Error, KdbErrorNoPermission);
  EXPECT_EQ(FSession->GetRelation(2)->GetRecordCount(), 1);
}

}  // namespace
