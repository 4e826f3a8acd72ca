/*
 * Exercises linking a detail cursor to a master record, with a test double supplying the rows of
 * the query plan. Each plan-based test sets a RowSource callback, which runs while the temporary
 * link items, primary table and alias are still in place, so what the callback captures is checked
 * after the link call returns. The assertions then cover the marks the detail cursor shows and the
 * state that must be restored: open relations, link items, plans and read locks. Calls go through
 * LinkToMaster where the link has to be kept for a later refresh, and through LinkFilter where a
 * single result is enough.
 */
#include <gtest/gtest.h>

#include "engine/KdbAdlModel.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/tests/support/CursorFixture.h"
#include "engine/tests/support/SqlDoubles.h"
#include "foundation/KdbErrorCodes.h"

namespace {

class CursorLinkTest : public CursorTest {
protected:
  void SetUp() override {
    CursorTest::SetUp();
    UseSessionColumns(*FSession);
  }
  std::string Message() { return FSession->Services().GetErrorMessage(); }

  // As a member of the derived fixture it is destroyed before the base fixture's own members, so
  // the SQL double goes first.
  TTestSqlServicesScope FSql;
};

// The three refusals come from different depths. The session check returns before the link text is
// even parsed, while the two column cases fail in AddRelationLinks before its first link item is
// added.
TEST_F(CursorLinkTest, LinksAcrossSessionsAndLinkColumnsThatAreNoRelationColumnsAreRefused) {
  AddRows({"A", "B"});
  ASSERT_TRUE(AddTable(*FSession, "Other", 2));
  auto detail = NewCursor(1, "Detail");
  const int32_t master = OpenCursor(*FSession, 2, "Master");
  ASSERT_GT(master, 0);
  TKdbLocalSession* second = OpenFolderDatabase("db2");
  ASSERT_TRUE(second);
  ASSERT_TRUE(AddTable(*second, "Far", 1));
  const int32_t far = OpenCursor(*second, 1, "Far");
  ASSERT_GT(far, 0);

  struct Case {
    const char* Name;
    int32_t Master;
    std::u16string LinkText;
    TKdbResult Result;
    std::string Message;
  };
  // In the messages further down, the letters after \xF6 are written as \x66 because a hex escape
  // takes in every hex digit that follows, and a plain "f" would become part of it.
  const Case cases[] = {
      {"another session", far, u"", -16, "Tabellen in unterschiedlichen Datenbanken k\xF6nnen nicht verkn\xFCpft werden"},
      {"own column", master, u"$T[Name]=$Other[]", -154,
       "Relations-Tabelle f\xFCr \"Name\" konnte nicht ge\xF6\x66\x66net werden"},
      {"master's column", master, u"$T[]=$Other[$Amount]", -154,
       "Relations-Tabelle f\xFCr \"Amount\" konnte nicht ge\xF6\x66\x66net werden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail->LinkToMaster(c.Master, 1, c.LinkText, u""), c.Result) << c.Name;
    EXPECT_EQ(Message(), c.Message) << c.Name;
    EXPECT_EQ(FSession->LinkModel().GetLinkItemCount(false), 0) << c.Name;
  }
  // A refused link is not kept: the view stays the cursor's own.
  detail->InvalidateView();
  // LinkToMaster stores the master and texts only for a result of 0 or more, so this rebuild finds
  // no link to apply and falls back to record order.
  EXPECT_EQ(detail->Refresh(false), 1);
  EXPECT_EQ(detail->Accessor().AccessMode(), KdbAccessRecordOrder);
}

TEST_F(CursorLinkTest, ATableLinkedToItselfMeetsAnAliasThatGoesAgainWithTheLinkItems) {
  AddRows({"A", "B", "C", "D", "E"});
  auto detail = NewCursor(1, "Detail");
  const int32_t masterHandle = OpenCursor(*FSession, 1, "Master");
  ASSERT_GT(masterHandle, 0);
  TKdbCursor& master = *GetCursor(masterHandle);
  ASSERT_EQ(master.GotoRecNo(2), 2);
  // "Alias" is taken: the alias gets a name of its own.
  const int32_t taken = FSession->OpenVirtualRelation("Alias", *FTable);
  ASSERT_GT(taken, 0);

  TTestSqlServices& sql = FSql.Services();
  std::string aliasName;
  int32_t aliasHandle = 0;
  bool bound = false;
  // The alias is closed and the primary table reset before LinkToMaster returns, so its handle,
  // name and binding can be read only in here.
  sql.RowSource = [&](TKdbAdlModel* Model, TKdbDbContext*, const TKdbByteSet& Tables) {
    aliasHandle = Model->PrimaryTable();
    aliasName = FSession->GetRelation(aliasHandle)->Name();
    bound = Model->GetMasterTable(1) == aliasHandle && ByteSetContains(Tables, 1) &&
            ByteSetContains(Tables, aliasHandle) && Model->GetLinkItemCount(true) == 1;
    const int16_t a = int16_t(aliasHandle);
    // The second row belongs to master record 1 while the link fixes record 2, so its detail
    // record 3 must not appear. The remaining rows give 5, 4, 5.
    return std::vector<TTestPlanRow>{{{a, 2}, {1, 5}}, {{a, 1}, {1, 3}}, {{a, 2}, {1, 4}}, {{a, 2}, {1, 5}}};
  };
  // Taken after "Alias" was opened, so the later comparison expects that relation to stay open and
  // just the link's own alias to go.
  const TKdbByteSet openBefore = FSession->GetOpenRelationSet();
  EXPECT_EQ(detail->LinkToMaster(masterHandle, 2, u"$T[Amount]=$T[Id]", u""), 0);
  EXPECT_TRUE(bound);
  EXPECT_NE(aliasName, "Alias");
  EXPECT_EQ(aliasName.rfind("Alias", 0), 0u) << aliasName;
  EXPECT_NE(aliasHandle, taken);
  EXPECT_EQ(sql.FixedRecords.back(), (std::pair<int16_t, int32_t>{int16_t(aliasHandle), 2}));
  // Two tables: every row's record, as it comes.
  EXPECT_EQ(Entries(detail->Accessor().Marks()), (std::vector<int32_t>{5, 4, 5}));
  EXPECT_EQ(detail->Accessor().AccessMode(), KdbAccessMarkList);
  // FillFromPlan ends by moving to the first mark, here record 5.
  EXPECT_EQ(detail->GetRecNo(), 5);
  // The alias, the link items and the primary table are gone again.
  EXPECT_EQ(FSession->GetOpenRelationSet(), openBefore);
  EXPECT_EQ(FSession->LinkModel().GetLinkItemCount(false), 0);
  EXPECT_EQ(FSession->LinkModel().PrimaryTable(), 0);
  EXPECT_EQ(sql.LivePlans, 0);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);

  // The view is rebuilt by the kept link; an order sorts and lists each
  // record once.
  sql.FixedRecords.clear();
  detail->InvalidateView();
  EXPECT_EQ(detail->Refresh(false), 1);
  EXPECT_EQ(Entries(detail->Accessor().Marks()), (std::vector<int32_t>{5, 4, 5}));
  // One fixed record since the clear means the refresh ran the plan once.
  EXPECT_EQ(sql.FixedRecords.size(), 1u);
  // LinkFilter takes the order before the link text, the reverse of LinkToMaster. The order makes
  // the list unique, so 5, 4, 5 becomes 5, 4, which is also the sorted sequence E, D.
  EXPECT_EQ(detail->LinkFilter(masterHandle, 2, u"-Name", u"$T[Amount]=$T[Id]"), 0);
  EXPECT_EQ(Entries(detail->Accessor().Marks()), (std::vector<int32_t>{5, 4}));
  // A master record number of 0 shows nothing.
  EXPECT_EQ(detail->LinkFilter(masterHandle, 0, u"", u"$T[Amount]=$T[Id]"), 0);
  // The marks are cleared before the plan is built and the row loop is skipped for record 0, so
  // the result is an empty list and not an error.
  EXPECT_EQ(detail->Accessor().Marks().Count(), 0);
  EXPECT_EQ(FSession->GetOpenRelationSet(), openBefore);
}

TEST_F(CursorLinkTest, ARelationColumnLinksThroughItsRelationTableForTheFilterOnly) {
  // The lambda returns nothing because ASSERT macros need a void function. A failure in it leaves
  // the lambda but does not stop the test body.
  auto addTable = [&](const std::string& Name, int16_t Handle, const std::vector<TTestNewColumn>& Columns) {
    {
      // The inner scope ends the creating environment before the session opens the same table.
      TTableEnvironment env(FLanguage.Core(), FSession->Location(), 1);
      ASSERT_EQ(env.Create(Name, 5, Columns, {}, "", {}, Handle), 0) << env.Services.GetErrorMessage();
    }
    ASSERT_EQ(FSession->OpenTable(Name, u"", KdbOpenAccessMask, false, false, false), Handle)
        << FSession->Services().GetErrorMessage();
  };
  addTable("A.dat", 2, {{"Id", ctRecordId, 1, 0, ""}, {"Kunden", ctRelation, 0, 0, "C"}});
  addTable("C.dat", 3, {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}});
  // Column order matters: AddRelationLinks joins column 1 to the table holding the Relation column
  // and column 2 to the partner table.
  addTable("Kunden.rel", 4, {{"Owner", ctLink, 0, 0, "A"}, {"Partner", ctLink, 0, 0, "C"}});
  // One record for A and three for C, so the record numbers in the rows below exist. The relation
  // table stays empty because the rows come from the double.
  for (int32_t handle : {2, 3, 3, 3}) {
    TKdbAccessor* accessor = FSession->GetAccessor(handle);
    ASSERT_EQ(accessor->NewRecord(), 0);
    ASSERT_EQ(accessor->Post(), 0);
  }
  auto detail = NewCursor(3, "Detail");
  const int32_t master = OpenCursor(*FSession, 2, "Master");
  ASSERT_GT(master, 0);

  std::vector<std::u16string> items;
  TKdbByteSet tables{};
  FSql.Services().RowSource = [&](TKdbAdlModel* Model, TKdbDbContext*, const TKdbByteSet& Tables) {
    for (int32_t i = 1; i <= Model->GetLinkItemCount(false); ++i) items.push_back(Model->GetLinkItemText(i));
    tables = Tables;
    return std::vector<TTestPlanRow>{{{2, 1}, {3, 3}}, {{2, 1}, {3, 1}}, {{2, 1}, {3, 3}}};
  };
  // The detail's side names no columns, so the link is built from the master's Relation column and
  // becomes two items, A to Kunden.rel and Kunden.rel to C.
  EXPECT_EQ(detail->LinkFilter(master, 1, u"", u"$C[]=$A[Kunden]"), 0) << Message();
  EXPECT_EQ(items, (std::vector<std::u16string>{u"$A[Id]=$Kunden.rel[Owner]", u"$Kunden.rel[Partner]=$C[Id]"}));
  // The set is gathered by walking from the detail up its masters: 3, then 4, then 2.
  EXPECT_TRUE(ByteSetEquals(tables, ByteSetUnion(ByteSetOf(2), ByteSetUnion(ByteSetOf(3), ByteSetOf(4)))));
  // Three tables: each record once.
  EXPECT_EQ(Entries(detail->Accessor().Marks()), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(FSession->LinkModel().GetLinkItemCount(false), 0);
}

// The error is raised after the mark filter was switched off for the rebuild, which is the point
// where a scope guard has to switch it on again.
TEST_F(CursorLinkTest, ALinkThatFailsLeavesTheMarkFilterOn) {
  AddRows({"A", "B", "C"});
  auto detail = NewCursor(1, "Detail");
  const int32_t master = OpenCursor(*FSession, 1, "Master");
  ASSERT_GT(master, 0);
  detail->OwnMarks().Add(3);
  detail->OwnMarks().Add(1);
  ASSERT_EQ(detail->SetMarkFilter(true), 0);
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void.
  FSql.Services().RowSource = [](TKdbAdlModel*, TKdbDbContext*, const TKdbByteSet&) -> std::vector<TTestPlanRow> {
    RaiseKdbEngineError(KdbErrorReadFile, u"plan");
  };
  // The raised error reaches the caller as a negative result, not as an exception.
  EXPECT_EQ(detail->LinkFilter(master, 2, u"", u"$T[Amount]=$T[Id]"), -KdbErrorReadFile);
  EXPECT_TRUE(detail->MarkFilter());
  EXPECT_EQ(detail->Accessor().AccessMode(), KdbAccessMarkList);
  // The cursor's own marks are cleared only after a rebuild that did not raise, so 3 and 1 are
  // still there in their old order.
  EXPECT_EQ(Entries(detail->Accessor().Marks()), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
  EXPECT_EQ(FSession->LinkModel().GetLinkItemCount(false), 0);
}

TEST_F(CursorLinkTest, WithoutABindingTheCursorShowsItsTableInTheOrdersIndex) {
  AddRows({"C", "A", "B"});
  // T's Link column leads to "Other", which is not open.
  ASSERT_TRUE(AddTable(*FSession, "Third", 2));
  auto detail = NewCursor(1, "Detail");
  const int32_t master = OpenCursor(*FSession, 2, "Master");
  ASSERT_GT(master, 0);
  // No link text and nothing in the model binds T to Third.
  EXPECT_EQ(detail->LinkFilter(master, 1, u"Name", u""), 0);
  EXPECT_EQ(detail->Accessor().AccessMode(), KdbAccessIndex);
  // Record 1 is "C", so standing on "A" shows that the index and not the record order decides the
  // first record.
  EXPECT_EQ(Name(detail->Accessor()), "A");
  EXPECT_EQ(FSql.Services().LivePlans, 0);
}

}  // namespace
