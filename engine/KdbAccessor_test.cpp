#include "engine/KdbAccessor.h"

#include <gtest/gtest.h>

#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbStack.h"

namespace {

class AccessorTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    FTable = AddTable(*FSession, "T", 1);
    ASSERT_TRUE(FTable);
  }
  void AddRows(int32_t Count) {
    for (int32_t id = 1; id <= Count; ++id) ASSERT_EQ(AppendRow(*FTable, {id, "N" + std::to_string(id), id}), id);
  }
  std::unique_ptr<TKdbAccessor> NewAccessor(const std::string& Name = "Test") {
    return std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), Name, 1);
  }
  // The Amount of the accessor's record.
  static int32_t Amount(TKdbAccessor& Accessor) {
    int32_t value = 0;
    Accessor.GetRelation()->GetLongInt(Accessor.GetRecordBuffer(), 3, value);
    return value;
  }

  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FTable = nullptr;
};

TEST_F(AccessorTest, AnEmptyTableHasNoFirstOrLastRecord) {
  auto accessor = NewAccessor();
  EXPECT_EQ(accessor->RecNo(), -1);
  EXPECT_EQ(accessor->First(), -19);
  EXPECT_EQ(accessor->Last(), -19);
  EXPECT_EQ(accessor->Next(), -19);
  EXPECT_EQ(accessor->Prior(), -19);
  EXPECT_EQ(accessor->RecNo(), -1);
  EXPECT_EQ(accessor->GetListenerName(), "Test");
}

TEST_F(AccessorTest, MovesInRecordOrderKeepTheirPositionsAndStopAtTheEnds) {
  AddRows(3);
  auto accessor = NewAccessor();
  struct Step {
    const char* Move;
    TKdbResult Result;
    int32_t RecNo;
    int32_t Position;
  };
  const Step steps[] = {{"next", 0, 1, 1},   {"next", 0, 2, 2},  {"next", 0, 3, 3},   {"next", -19, 3, 3},
                        {"prior", 0, 2, 2},  {"first", 0, 1, 1}, {"prior", -19, 1, 1}, {"last", 0, 3, 3},
                        {"reset", 0, -1, -1}, {"prior", 0, 3, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Move);
    const std::string move = s.Move;
    TKdbResult result = 0;
    if (move == "next") result = accessor->Next();
    if (move == "prior") result = accessor->Prior();
    if (move == "first") result = accessor->First();
    if (move == "last") result = accessor->Last();
    if (move == "reset") accessor->ResetPosition();
    EXPECT_EQ(result, s.Result);
    EXPECT_EQ(accessor->RecNo(), s.RecNo);
    EXPECT_EQ(accessor->PositionNo(), s.Position);
  }
}

TEST_F(AccessorTest, TheRecordIsReadOnItsFirstUseAndAgainAfterAChange) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 1);
  EXPECT_TRUE(accessor->BufferLoaded());
  ASSERT_EQ(ModifyRow(*FTable, 1, {1, "Eins", 100}), 0);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 100);
  accessor->ResetPosition();
  ASSERT_EQ(accessor->ReadRecord(), 0);
  EXPECT_EQ(Amount(*accessor), 0);
}

TEST_F(AccessorTest, ASwappedBufferStandsForTheRecordUntilTheOwnComesBack) {
  AddRows(1);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(Amount(*accessor), 1);
  TKdbBlobDataList items;
  std::vector<uint8_t> other = RowRecord(*FTable, {7, "Sieben", 7}, items);
  const TKdbBytes own = accessor->SwapRecordBuffer(other);
  EXPECT_EQ(Amount(*accessor), 7);
  accessor->SetRecordBuffer(own);
  EXPECT_EQ(Amount(*accessor), 1);
}

TEST_F(AccessorTest, APoppedPositionIsThePushedOne) {
  AddRows(3);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->Last(), 0);
  ASSERT_EQ(Amount(*accessor), 3);
  TKdbStack& stack = FSession->Services().Stack();
  ASSERT_EQ(accessor->PushPosition(), 0);
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->PopPosition(), 0);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(accessor->RecNo(), 3);
  EXPECT_EQ(accessor->PositionNo(), 3);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 3);
}

TEST_F(AccessorTest, AnAccessorFollowsDeletionsMadeElsewhere) {
  AddRows(4);
  auto onThird = NewAccessor("Dritter");
  auto onLast = NewAccessor("Letzter");
  auto onSecond = NewAccessor("Zweiter");
  ASSERT_EQ(onThird->First(), 0);
  ASSERT_EQ(onThird->Next(), 0);
  ASSERT_EQ(onThird->Next(), 0);
  ASSERT_EQ(onLast->Last(), 0);
  ASSERT_EQ(onSecond->First(), 0);
  ASSERT_EQ(onSecond->Next(), 0);
  std::vector<std::string> moves;
  onLast->OnRecordMoved = [&](TKdbAccessor&, int32_t New, int32_t Old) {
    moves.push_back(std::to_string(New) + "<-" + std::to_string(Old));
  };

  // Record 3 goes: the last record (4) takes its number.
  ASSERT_EQ(FTable->DeleteRecord({}, 3), 0);
  EXPECT_EQ(onThird->RecNo(), 3);
  EXPECT_TRUE(onThird->RecordRemoved());
  EXPECT_EQ(Amount(*onThird), 4);
  EXPECT_EQ(onLast->RecNo(), 3);
  EXPECT_FALSE(onLast->RecordRemoved());
  EXPECT_EQ(moves, std::vector<std::string>{"3<-4"});
  EXPECT_EQ(onSecond->RecNo(), 2);

  // The last record goes: an accessor on it moves to the new last one.
  ASSERT_EQ(FTable->DeleteRecord({}, 3), 0);
  EXPECT_EQ(onThird->RecNo(), 2);
  EXPECT_TRUE(onThird->RecordRemoved());
  ASSERT_EQ(onThird->First(), 0);
  EXPECT_FALSE(onThird->RecordRemoved());
}

}  // namespace
