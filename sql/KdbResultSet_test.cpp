// Result sets over plans of the session's tables: filling, sorting, TOP,
// outer joins, columns by name, rights, writes, deletions, refusals.
#include "sql/KdbResultSet.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbSorter.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlCalculation.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// A result column: a source column "Table.Column" or, with a calculation
// text, a calculated LongInt column.
struct TResultColumn {
  std::string Source;
  std::u16string Calculation = u"";
  std::string Name = "";
};

class ResultSetTest : public SqlTreeTest {
protected:
  void SetUp() override {
    SqlTreeTest::SetUp();
    MakeKunde();
    // Auftrag: ANr (no null byte), KNr; Meier has two orders, Adler one,
    // order 13 names no customer.
    FAuftrag = AddTable("Auftrag", 5, {{"ANr", ctLongInt, 0, 0, ""}, {"KNr", ctLongInt, 0, KdbColNullable, ""}});
    for (auto [anr, knr] : {std::pair{10, 1}, {11, 1}, {12, 3}, {13, 9}}) AppendInts(FAuftrag, {anr, knr});
  }

  void AppendInts(int32_t Handle, const std::vector<int64_t>& Values) {
    TKdbAccessor& a = *FSession->GetAccessor(Handle);
    ASSERT_EQ(a.NewRecord(), 0);
    for (size_t i = 0; i < Values.size(); ++i) {
      TKdbVariant v;
      KdbVarSetInt(v, false, Values[i]);
      ASSERT_EQ(a.SetFieldAsVariant(int32_t(i + 1), v), 0);
    }
    ASSERT_EQ(a.Post(), 0) << Message();
  }

  // A context of its own over Tables (the first current), a plan joining
  // them left-deep with Kind and On (resolved in the context) or WHERE,
  // and a result set over Columns, configured, opened and not yet filled.
  std::unique_ptr<TKdbResultSet> Make(const std::vector<int32_t>& Tables, const std::vector<TResultColumn>& Columns,
                                      uint8_t Kind = KdbJoinCross, const std::u16string& On = u"",
                                      const std::u16string& Where = u"") {
    auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
    for (int32_t table : Tables)
      context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Abfrage", int16_t(table)));
    context->SetCurrentTable(Tables[0]);
    auto plan = std::make_unique<TKdbQueryExecutionPlan>(FSession);
    plan->SetContext(context.get());
    plan->AddRelation(int16_t(Tables[0]));
    for (size_t i = 1; i < Tables.size(); ++i) {
      plan->AddRelation(int16_t(Tables[i]));
      plan->JoinWithCondition(Kind, i == 1 ? Resolved(On, *context) : nullptr);
    }
    plan->Finish();
    if (!Where.empty()) plan->SetWhereCondition(Resolved(Where, *context));

    TKdbColumnDefList defs;
    TKdbColumnOrigins origins;
    for (const TResultColumn& c : Columns) {
      if (!c.Calculation.empty()) {
        auto calculation = std::make_unique<TKdbSqlCalculation>(&FSession->Services(), c.Calculation, 0);
        calculation->CompileInContext(*context);
        defs.push_back(TKdbColumnDef::CreateColumnDef(ctLongInt, c.Name, KdbColNullable));
        origins.push_back(std::make_unique<TKdbColumnOrigin>(std::move(calculation)));
        continue;
      }
      const size_t dot = c.Source.find('.');
      const int32_t handle = FSession->FindRelationNo(c.Source.substr(0, dot));
      const int32_t column = FSession->GetRelation(handle)->FindColumn(c.Source.substr(dot + 1));
      defs.push_back(MakeSourceColumnDef(*FSession, handle, column, c.Name));
      origins.push_back(std::make_unique<TKdbColumnOrigin>());
    }
    auto result = std::make_unique<TKdbResultSet>(*FSession, "Abfrage");
    result->SetColumns(std::move(defs), std::move(origins));
    result->SetContext(std::move(context));
    result->SetPlan(std::move(plan));
    EXPECT_EQ(result->Open(0), 0);
    return result;
  }

  TKdbSearchCondition* Resolved(const std::u16string& Text, TKdbDbContext& Context) {
    if (Text.empty()) return nullptr;
    FConditions.push_back(ParseCondition(Text));
    FConditions.back()->Resolve(TKdbSqlResolve{&Context, 0, nullptr, nullptr});
    return FConditions.back().get();
  }

  // Row n as its values joined by "|".
  static std::string Row(TKdbResultSet& Result, int32_t N) {
    std::vector<uint8_t> buffer(size_t(Result.GetRecordSize()), 0xEE);
    const TKdbResult read = Result.ReadRecord(N, buffer);
    if (read < 0) return "error " + std::to_string(read);
    std::string text;
    for (int32_t column = 1; column <= Result.GetColumnCount(); ++column) {
      TKdbVariant value;
      Result.GetAsVariant(buffer, column, value);
      text += (column > 1 ? "|" : "") + FormatValue(value);
    }
    return text;
  }

  static std::vector<std::string> Rows(TKdbResultSet& Result) {
    std::vector<std::string> rows;
    for (int32_t n = 1; n <= Result.GetRecordCount(); ++n) rows.push_back(Row(Result, n));
    return rows;
  }

  // The values of a LongInt column of every record of the table, in
  // record order.
  std::vector<int64_t> Column(int32_t Handle, int32_t ColumnNo) {
    TKdbAccessor& a = *FSession->GetAccessor(Handle);
    std::vector<int64_t> values;
    for (TKdbResult r = a.First(); r == 0; r = a.Next()) {
      TKdbVariant v;
      a.GetFieldAsVariant(ColumnNo, v);
      values.push_back(v.VInteger);
    }
    return values;
  }

  int32_t FAuftrag = 0;
  std::vector<std::unique_ptr<TKdbSearchCondition>> FConditions;
};

using Rows_t = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Filling

TEST_F(ResultSetTest, FillingSortingAndTop) {
    struct Case {
    const char* What;
    std::u16string Order;
    int32_t Top;
    Rows_t Expected;
    int32_t Examined;
  } cases[] = {
      {"plan order", u"", 0, {"I 1|S Meier|S Bonn", "I 2|S Schulz|S Köln", "I 3|S Adler|S Bonn", "I 4|S Zander|S Aachen"}, 4},
      {"top without sort stops the plan", u"", 2, {"I 1|S Meier|S Bonn", "I 2|S Schulz|S Köln"}, 2},
      {"sorted by name", u"Name", 0, {"I 3|S Adler|S Bonn", "I 1|S Meier|S Bonn", "I 2|S Schulz|S Köln", "I 4|S Zander|S Aachen"}, 4},
      {"top with sort sorts all", u"-Nr", 2, {"I 4|S Zander|S Aachen", "I 3|S Adler|S Bonn"}, 4},
      {"equal keys keep the plan's order", u"Ort", 0, {"I 4|S Zander|S Aachen", "I 1|S Meier|S Bonn", "I 3|S Adler|S Bonn", "I 2|S Schulz|S Köln"}, 4},
      {"also descending", u"-Ort", 0, {"I 2|S Schulz|S Köln", "I 1|S Meier|S Bonn", "I 3|S Adler|S Bonn", "I 4|S Zander|S Aachen"}, 4},
      {"a source column by table", u"Kunde.Nr", 3, {"I 1|S Meier|S Bonn", "I 2|S Schulz|S Köln", "I 3|S Adler|S Bonn"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto result = Make({1}, {{"Kunde.Nr"}, {"Kunde.Name"}, {"Kunde.Ort"}});
    ASSERT_EQ(result->SetOrder(c.Order), 0) << Message();
    result->SetTopCount(c.Top);
    ASSERT_EQ(result->Execute(), 0) << Message();
    EXPECT_EQ(Rows(*result), c.Expected);
    EXPECT_EQ(result->GetPlan()->RowsExamined(), c.Examined);
    // Filled again, the same rows.
    ASSERT_EQ(result->Execute(), 0);
    EXPECT_EQ(Rows(*result), c.Expected);
  }
}

TEST_F(ResultSetTest, AnInnerTableWithoutRecordReadsAsNullAlsoWhenSorted) {
  for (const std::u16string order : {u"", u"Kunde.Name"}) {
    SCOPED_TRACE(WideToAnsi(order));
    auto result = Make({1, FAuftrag},
                       {{"Kunde.Name"}, {"Auftrag.KNr"}, {"", u"Auftrag.ANr * 2", "Doppelt"}, {"Auftrag.ANr"}},
                       KdbJoinLeft, u"Kunde.Nr = Auftrag.KNr");
    ASSERT_EQ(result->SetOrder(order), 0) << Message();
    ASSERT_EQ(result->Execute(), 0) << Message();
    // ANr has no null byte: its zero is all that is left of the missing order.
    const Rows_t inOrder = {"S Meier|I 1|I 20|I 10", "S Meier|I 1|I 22|I 11", "S Schulz|null|null|I 0",
                            "S Adler|I 3|I 24|I 12", "S Zander|null|null|I 0"};
    const Rows_t byName = {"S Adler|I 3|I 24|I 12", "S Meier|I 1|I 20|I 10", "S Meier|I 1|I 22|I 11",
                           "S Schulz|null|null|I 0", "S Zander|null|null|I 0"};
    EXPECT_EQ(Rows(*result), order.empty() ? inOrder : byName);
    EXPECT_EQ(result->GetRowRecordNo(order.empty() ? 3 : 4), 2);
    EXPECT_TRUE(result->IsReadOnly());
    EXPECT_EQ(result->Flags(), KdbOpenIndexRights);
  }
}

TEST_F(ResultSetTest, TheSorterOutOfMemoryGives99AndLeavesNoRows) {
  auto result = Make({1}, {{"Kunde.Nr"}, {"Kunde.Name"}});
  ASSERT_EQ(result->Execute(), 0);
  ASSERT_EQ(result->GetRecordCount(), 4);
  ASSERT_EQ(result->SetOrder(u"Name"), 0);
  TKdbSorter& sorter = FSession->Services().Sorter();
  int32_t allowed = 2;
  sorter.OnAllocate = [&] { return allowed-- > 0; };
  FSession->Services().ClearError();
  EXPECT_EQ(result->Execute(), -KdbErrorNoMemory);
  sorter.OnAllocate = nullptr;
  EXPECT_EQ(Message(), "Speicher reicht nicht aus");
  EXPECT_EQ(result->GetRecordCount(), 0);
  // Everything was given back: the locks, the sort, the accessors' paths.
  EXPECT_EQ(FSession->GetRelation(1)->GetReadLockCount(), 0);
  ASSERT_EQ(result->Execute(), 0);
  EXPECT_EQ(Row(*result, 1), "I 3|S Adler");
}

}  // namespace
