// Table-set functions over linked tables: the SQL engine's plan (its test
// double) yields the combinations of records; the loop gives back its read
// locks and the context's positions on every path.
#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbTable.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SqlDoubles.h"
#include "engine/tests/support/TableChild.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

class TableSetFunctionsTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
    // Orders: customer number and amount.
    ASSERT_EQ(AddTable("Auftrag", 5, {{"KNr", ctLongInt, 0, 0, ""}, {"Betrag", ctFloat, 0, 0, ""}}), 2);
    TKdbAccessor& orders = *FSession->GetAccessor(2);
    for (const auto& [customer, amount] : std::vector<std::pair<int64_t, double>>{{1, 50}, {1, 150}, {3, 200}}) {
      ASSERT_EQ(orders.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetInt(v, false, customer);
      ASSERT_EQ(orders.SetFieldAsVariant(1, v), 0);
      KdbVarSetReal(v, false, amount);
      ASSERT_EQ(orders.SetFieldAsVariant(2, v), 0);
      ASSERT_EQ(orders.Post(), 0);
    }
    ASSERT_EQ(orders.GotoRecord(3), 0);
    ASSERT_EQ(FSession->GetAccessor(1)->GotoRecord(1), 0);
  }
  // What Text gives on the current customer: "I 1", "R 200", "error 19".
  std::string Run(const char16_t* Text) {
    TKdbByteSet tables{};
    TKdbCode code;
    int32_t pos = 1;
    if (Coder().Compile(0, 1, pos, Text, tables, code, FSession->GetOpenRelationSet()) != 0)
      return "compile " + FSession->Services().GetErrorMessage();
    TKdbVariant value;
    uint16_t level = 0;
    pos = 1;
    const uint16_t error = FSolver->Evaluate(0, code, pos, KdbModeExecute, value, level);
    if (error != 0) return "error " + std::to_string(error);
    if (value.VType == KdbVtReal) return "R " + std::to_string(int64_t(value.VReal));
    return value.VType == KdbVtInteger ? "I " + std::to_string(value.VInteger) : "type";
  }
  int32_t ReadLocks(int32_t Handle) { return FSession->GetRelation(Handle)->GetReadLockCount(); }
};

TEST_F(TableSetFunctionsTest, LoopsOverThePlansCombinations) {
  TTestSqlServicesScope sql;
  // Customer 1 has orders 1 and 2, customer 3 order 3.  The row after the
  // first match names a record that does not exist: reading it fails.
  sql.Services().Rows = {{{1, 1}, {2, 1}}, {{1, 1}, {2, 2}}, {{1, 1}, {2, 99}}, {{1, 3}, {2, 3}}};
  struct Case {
    const char16_t* Text;
    int32_t Customer;
    const char* Expected;
  };
  const Case cases[] = {
      {u"Exists(Betrag > 100)", 1, "I 1"},  // stops at the match, before record 99
      {u"CountRecs(Betrag > 100)", 1, "error 19"},
      {u"CountRecs(Betrag > 100)", 3, "I 1"},
      {u"CountRecs(Betrag > 1000)", 3, "I 0"},
      {u"SumRecs(Betrag)", 3, "R 200"},
      {u"SumRecs(Betrag)", 2, "R 0"},
      {u"Exists(Betrag > 100)", 2, "I 0"},
      {u"Link(Betrag > 100)", 3, "I 1"},
      {u"Link(Betrag > 300)", 3, "I 0"},
  };
  const int32_t customerLocks = ReadLocks(1);
  const int32_t orderLocks = ReadLocks(2);
  for (const Case& c : cases) {
    ASSERT_EQ(FSession->GetAccessor(1)->GotoRecord(c.Customer), 0);
    EXPECT_EQ(Run(c.Text), c.Expected) << WideToUtf8(c.Text) << " for customer " << c.Customer;
    // The plan fixed the current record and ran over the linked table.
    EXPECT_EQ(sql.Services().FixedRecords.back(), (std::pair<int16_t, int32_t>{1, c.Customer}));
    EXPECT_TRUE(ByteSetContains(sql.Services().LastPlanTables, 2));
    // Locks, positions and the plan are given back on every path.
    EXPECT_EQ(ReadLocks(1), customerLocks);
    EXPECT_EQ(ReadLocks(2), orderLocks);
    EXPECT_EQ(FSession->GetAccessor(2)->RecNo(), 3) << WideToUtf8(c.Text);
    EXPECT_EQ(FSession->GetAccessor(1)->RecNo(), c.Customer);
    EXPECT_EQ(sql.Services().LivePlans, 0);
  }
}

TEST_F(TableSetFunctionsTest, WithoutTheSqlEngineLinkedTablesAreRefused) {
  EXPECT_EQ(Run(u"Exists(Betrag > 100)"), "error " + std::to_string(KdbErrorNotSupported));
  // A set without another table needs no plan.
  EXPECT_EQ(Run(u"Exists(Nr = 3)"), "I 1");
}

// Another program write-locks one table of the set: the loop fails with
// the lock's error and gives back the locks it did take; the caller's own
// lock stays.
TEST_F(TableSetFunctionsTest, ARefusedLockGivesBackWhatWasTaken) {
  ASSERT_EQ(AddTable("Posten", 5, {{"Menge", ctLongInt, 0, 0, ""}}), 3);
  TTestSqlServicesScope sql;
  TKdbByteSet tables{};
  TKdbCode code;
  int32_t pos = 1;
  ASSERT_EQ(Coder().Compile(0, 1, pos, u"Exists(Betrag > 100, Menge > 0)", tables, code,
                            FSession->GetOpenRelationSet()),
            0);
  // The session keeps idle locks until its unlock thread lets them go.
  FClock.Advance(KdbIdleLockTime);
  FClock.WaitForBackgroundSleeps(FClock.BackgroundSleeps() + 2);
  const std::string dir = FSession->Location();
  TChildProcess child([&](TChildProcess& Self) {
    UseTableCore();
    return RunTableChild(Self, FTableCore, dir, "Posten.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                            std::istringstream&) {
                           return Command == "write" ? std::to_string(Table->BeginWrite()) : std::string("?");
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  child.Send("write");
  ASSERT_EQ(child.Receive(), "0");

  TKdbRelation& customers = *FSession->GetRelation(1);
  ASSERT_EQ(customers.BeginRead(), 0);
  const int32_t held = ReadLocks(1);
  const int32_t orderLocks = ReadLocks(2);
  TKdbVariant value;
  uint16_t level = 0;
  pos = 1;
  EXPECT_EQ(FSolver->Evaluate(0, code, pos, KdbModeExecute, value, level), KdbErrorTableLocked);
  EXPECT_EQ(ReadLocks(2), orderLocks);
  EXPECT_EQ(ReadLocks(1), held);
  EXPECT_EQ(sql.Services().LivePlans, 0);
  customers.EndRead();
  child.Send("exit");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
