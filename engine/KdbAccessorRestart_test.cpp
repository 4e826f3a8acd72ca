// An accessor restarted is a fresh accessor on its relation, its rooms kept;
// it refuses where it is not at rest, and a restarted accessor that does
// not listen leaves its table closable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbErrorCodes.h"

namespace {

class AccessorRestartTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    FTable = AddTable(*FSession, "T", 1);
    ASSERT_TRUE(FTable);
    for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(AppendRow(*FTable, {41 - id, "N" + std::to_string(id), id}), id);
  }
  std::unique_ptr<TKdbAccessor> NewAccessor() {
    return std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Test", 1);
  }
  // Moves Accessor about: an index path with a range, keys and records read
  // ahead, a deleted record, a value stored into the buffer.
  void Use(TKdbAccessor& Accessor) {
    ASSERT_EQ(Accessor.SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
    ASSERT_EQ(Accessor.First(), 0);
    for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Accessor.MoveByReadingAhead(1), 0);
    ASSERT_GT(Accessor.GetRecordBuffer().size(), 0u);
    ASSERT_EQ(Accessor.DeleteRecord(), 0);
    TKdbVariant value;
    value.VType = KdbVtInteger;
    value.VInteger = 99;
    Accessor.InitRecordBuffer(false);
    ASSERT_GE(Accessor.StoreFieldVariant(1, value), 0);
  }
  // What a caller sees of an accessor: its state, buffers and the records
  // it steps through in record order and on the index.
  static std::vector<int64_t> Seen(TKdbAccessor& Accessor) {
    std::vector<int64_t> seen{Accessor.RecNo(),      Accessor.PositionNo(),    Accessor.AccessMode(),
                              Accessor.IndexNo(),    Accessor.State(),         Accessor.EditRecNo(),
                              Accessor.BufferLoaded(), Accessor.RecordRemoved()};
    for (const uint8_t byte : Accessor.GetKeyBuffer()) seen.push_back(byte);
    for (const uint8_t byte : Accessor.BufferInUse()) seen.push_back(byte);
    for (TKdbResult moved = Accessor.Next(); moved >= 0; moved = Accessor.Next()) seen.push_back(Accessor.RecNo());
    seen.push_back(Accessor.GetRecordCount());
    return seen;
  }

  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FTable = nullptr;
};

TEST_F(AccessorRestartTest, ARestartedAccessorIsAFreshOne) {
  auto used = NewAccessor();
  Use(*used);
  const int32_t listeners = FTable->GetListenerCount();
  ASSERT_TRUE(used->Restart(false));
  EXPECT_EQ(FTable->GetListenerCount(), listeners - 1);
  ASSERT_TRUE(used->Restart(true));
  EXPECT_EQ(FTable->GetListenerCount(), listeners);
  auto fresh = NewAccessor();
  EXPECT_EQ(Seen(*used), Seen(*fresh));
  // Both on the index again: the same steps.
  for (TKdbAccessor* accessor : {used.get(), fresh.get()}) {
    ASSERT_TRUE(accessor->Restart(true));
    ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  }
  EXPECT_EQ(Seen(*used), Seen(*fresh));
}

TEST_F(AccessorRestartTest, AnAccessorNotAtRestIsNotRestarted) {
  struct TCase {
    const char* Name;
    std::function<void(TKdbAccessor&)> Make, Undo;
  };
  const TCase cases[] = {
      {"editing", [](TKdbAccessor& a) {
         ASSERT_EQ(a.First(), 0);
         ASSERT_EQ(a.ModifyRecord(), 0);
       },
       [](TKdbAccessor& a) { a.Cancel(); }},
      {"inserting", [](TKdbAccessor& a) { ASSERT_EQ(a.NewRecord(), 0); }, [](TKdbAccessor& a) { a.Cancel(); }},
      {"marks", [](TKdbAccessor& a) { a.Marks().Add(3); }, [](TKdbAccessor& a) { a.Marks().Clear(); }},
      {"an owner event", [](TKdbAccessor& a) { a.OnChange = [] {}; }, [](TKdbAccessor& a) { a.OnChange = nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto accessor = NewAccessor();
    ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
    c.Make(*accessor);
    const int32_t listeners = FTable->GetListenerCount();
    const uint8_t state = accessor->State();
    EXPECT_FALSE(accessor->Restart(false));
    EXPECT_EQ(FTable->GetListenerCount(), listeners);
    EXPECT_EQ(accessor->State(), state);
    EXPECT_EQ(accessor->AccessMode(), KdbAccessIndex);
    c.Undo(*accessor);
    EXPECT_TRUE(accessor->Restart(true));
    EXPECT_EQ(accessor->AccessMode(), KdbAccessRecordOrder);
  }
}

TEST_F(AccessorRestartTest, AnAccessorThatStoppedListeningLeavesItsTableClosable) {
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  EXPECT_EQ(FSession->CanCloseRelation(1), -KdbErrorTableStillUsed);
  ASSERT_TRUE(accessor->Restart(false));
  EXPECT_EQ(FSession->CanCloseRelation(1), 0);
  ASSERT_GE(FSession->CloseRelation(1, false, true), 0);
  // The relation is gone: no restart, and freeing it touches nothing.
  EXPECT_FALSE(accessor->Restart(true));
  accessor.reset();
}

}  // namespace
