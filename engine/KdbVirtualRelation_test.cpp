/*
 * Aliases opened over one base table share its records, index files and read locks, but each has
 * its own accessor position and column definitions. The fixture fills the base with three rows
 * before each test. The tests then open aliases through the session, reach them by handle, and
 * change or lock the data through one side to observe the effect on the other.
 */
#include "engine/KdbVirtualRelation.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/tests/support/SessionFixture.h"

namespace {

class VirtualRelationTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    FBase = AddTable(*FSession, "T", 1);
    ASSERT_TRUE(FBase);
    // AppendRow has to return the record number, here equal to the id, so the next append in a
    // test is expected to give 4.
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(AppendRow(*FBase, {id, "N", id}), id);
  }

  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FBase = nullptr;
};

TEST_F(VirtualRelationTest, TwoAliasesKeepTheirOwnPositionsAndHearEachOthersChanges) {
  const int32_t a = FSession->OpenVirtualRelation("A", *FBase);
  const int32_t b = FSession->OpenVirtualRelation("B", *FBase);
  ASSERT_EQ(a, 2);
  ASSERT_EQ(b, 3);
  TKdbAccessor& onA = *FSession->GetAccessor(a);
  TKdbAccessor& onB = *FSession->GetAccessor(b);
  EXPECT_EQ(onA.RecNo(), 1);
  ASSERT_EQ(onB.Last(), 0);
  EXPECT_EQ(onA.RecNo(), 1);
  EXPECT_EQ(onB.RecNo(), 3);
  int32_t changes = 0;
  onB.OnChange = [&] { ++changes; };
  // Fetching the buffer loads it. Without this step the later check that the append dropped onB's
  // buffer would prove nothing.
  ASSERT_TRUE(onB.GetRecordBuffer().size() > 0);
  EXPECT_TRUE(onB.BufferLoaded());

  TKdbRelation& aliasA = *FSession->GetRelation(a);
  TKdbBlobDataList items;
  std::vector<uint8_t> record = RowRecord(*FBase, {4, "Vier", 4}, items);
  ASSERT_EQ(aliasA.AppendRecord(record, {}), 4);
  // At least one notification is required, not exactly one, so an append may report several
  // changes.
  EXPECT_GE(changes, 1);
  EXPECT_FALSE(onB.BufferLoaded());
  EXPECT_EQ(FSession->GetRelation(b)->GetRecordCount(), 4);
  ASSERT_EQ(onB.Last(), 0);
  EXPECT_EQ(onB.RecNo(), 4);
}

TEST_F(VirtualRelationTest, AnAliasKeepsItsColumnsOverACloseAndNamesItselfToItsBase) {
  const int32_t handle = FSession->OpenVirtualRelation("Alias", *FBase);
  ASSERT_GT(handle, 0);
  auto& alias = dynamic_cast<TKdbVirtualRelation&>(*FSession->GetRelation(handle));
  EXPECT_EQ(&alias.GetBase(), FBase);
  EXPECT_EQ(alias.Name(), "Alias");
  ASSERT_EQ(alias.GetColumnCount(), FBase->GetColumnCount());
  // The definitions are separate objects, so the SetName below acts on the alias's own column.
  EXPECT_NE(&alias.GetColumnDef(2), &FBase->GetColumnDef(2));
  EXPECT_EQ(alias.GetColumnName(2), "Name");
  EXPECT_EQ(alias.RecordIdColumn(), FBase->RecordIdColumn());
  alias.GetColumnDef(2).SetName("Bezeichnung");
  TKdbColumnDef* before = &alias.GetColumnDef(2);

  ASSERT_EQ(alias.Close(), 0);
  EXPECT_FALSE(alias.IsOpen());
  ASSERT_EQ(alias.Open(FBase->Flags()), 0);
  EXPECT_TRUE(alias.IsOpen());
  // The same address after Close and Open shows that the definitions were kept, not rebuilt with
  // the base's names.
  EXPECT_EQ(&alias.GetColumnDef(2), before);
  EXPECT_EQ(alias.GetColumnName(2), "Bezeichnung");

  std::vector<std::string> names;
  for (int32_t i = 0; i < FBase->GetListenerCount(); ++i) names.push_back(FBase->GetListener(i)->GetListenerName());
  // The comparison includes the order: the session registered with the base before the alias did.
  EXPECT_EQ(names, (std::vector<std::string>{"Session_Default", "VirtualRelation_Alias"}));
}

TEST_F(VirtualRelationTest, CountsSizesIndexesAndLocksAreTheBases) {
  const int32_t handle = FSession->OpenVirtualRelation("Alias", *FBase);
  ASSERT_GT(handle, 0);
  TKdbRelation& alias = *FSession->GetRelation(handle);
  EXPECT_EQ(alias.GetRecordSize(), FBase->GetRecordSize());
  EXPECT_EQ(alias.GetLastIndexNo(), FBase->GetLastIndexNo());
  EXPECT_EQ(alias.GetIndexFile(0), FBase->GetIndexFile(0));
  ASSERT_EQ(AppendRow(*FBase, {4, "Vier", 4}), 4);
  EXPECT_EQ(alias.GetRecordCount(), 4);
  ASSERT_EQ(alias.BeginRead(), 0);
  EXPECT_EQ(FBase->GetReadLockCount(), 1);
  EXPECT_EQ(alias.GetReadLockCount(), 1);
  alias.EndRead();
  EXPECT_EQ(FBase->GetReadLockCount(), 0);
}

}  // namespace
