// Result sets over plans of the session's tables: filling, sorting, TOP,
// outer joins, columns by name, rights, writes, deletions, refusals.
#include "sql/KdbResultSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbSorter.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlCalculation.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "storage/KdbFulltextResult.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// A result column: a source column "Table.Column" or, with a calculation
// text, a calculated LongInt column.
struct TResultColumn {
  // Split at the first dot into table and column name, both looked up in the session when the
  // result is built. It is not read when Calculation is set, so calculated columns leave it empty.
  std::string Source;
  std::u16string Calculation = u"";
  // With an empty name a source column keeps the name it has in its table: {"Kunde.Name"} is later
  // found as "name". Calculated columns have no such name to fall back on, so the tests that use
  // them give one.
  std::string Name = "";
};

// Fixture with two stored tables, Kunde under handle 1 and Auftrag under handle 2. Tests write the
// literal 1 for Kunde, so a table added before MakeKunde would shift the handles they rely on.
class ResultSetTest : public SqlTreeTest {
protected:
  void SetUp() override {
    SqlTreeTest::SetUp();
    MakeKunde();
    // Auftrag: ANr (no null byte), KNr; Meier has two orders, Adler one,
    // order 13 names no customer.
    FAuftrag = AddTable("Auftrag", 5, {{"ANr", ctLongInt, 0, 0, ""}, {"KNr", ctLongInt, 0, KdbColNullable, ""}});
    // The orders become records 1 to 4 in this order. Expected record numbers below rest on that,
    // and order 13 with KNr 9 is the row that an inner join on the customer drops.
    for (auto [anr, knr] : {std::pair{10, 1}, {11, 1}, {12, 3}, {13, 9}}) AppendInts(FAuftrag, {anr, knr});
  }

  // Values go to columns 1, 2 and so on by position. A failing ASSERT leaves just this helper, so
  // the calling test goes on with fewer records and fails later at its own expectations.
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
    // The plan and the calculations are given this context by pointer or reference. Moving the
    // unique_ptr into the result further down does not move the object itself, so those pointers
    // stay valid.
    auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
    for (int32_t table : Tables)
      context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Abfrage", int16_t(table)));
    context->SetCurrentTable(Tables[0]);
    auto plan = std::make_unique<TKdbQueryExecutionPlan>(FSession);
    plan->SetContext(context.get());
    plan->AddRelation(int16_t(Tables[0]));
    for (size_t i = 1; i < Tables.size(); ++i) {
      plan->AddRelation(int16_t(Tables[i]));
      // On belongs to the first join alone. A third table would be joined with the same Kind but
      // without a condition, so a test that needs one there has to extend this helper.
      plan->JoinWithCondition(Kind, i == 1 ? Resolved(On, *context) : nullptr);
    }
    plan->Finish();
    if (!Where.empty()) plan->SetWhereCondition(Resolved(Where, *context));

    TKdbColumnDefList defs;
    TKdbColumnOrigins origins;
    for (const TResultColumn& c : Columns) {
      if (!c.Calculation.empty()) {
        // Compiled while the local context pointer still holds the context; after SetContext below
        // it has been moved from and is null.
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
      // An origin without a calculation marks a plain source column. One is pushed for every
      // definition, so that defs and origins stay parallel and position i describes the same
      // column in both.
      origins.push_back(std::make_unique<TKdbColumnOrigin>());
    }
    auto result = std::make_unique<TKdbResultSet>(*FSession, "Abfrage");
    result->SetColumns(std::move(defs), std::move(origins));
    result->SetContext(std::move(context));
    result->SetPlan(std::move(plan));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns the result set. A failed Open is therefore reported, but the caller
    // still gets the object.
    EXPECT_EQ(result->Open(0), 0);
    return result;
  }

  // The plan receives a raw pointer, so the fixture keeps the parsed condition in FConditions
  // until the test object is destroyed. Growing the vector moves the owning pointers, not the
  // conditions. An empty text gives null, which stands for a join without condition.
  TKdbSearchCondition* Resolved(const std::u16string& Text, TKdbDbContext& Context) {
    if (Text.empty()) return nullptr;
    FConditions.push_back(ParseCondition(Text));
    FConditions.back()->Resolve(TKdbSqlResolve{&Context, 0, nullptr, nullptr});
    return FConditions.back().get();
  }

  // Row n as its values joined by "|".
  static std::string Row(TKdbResultSet& Result, int32_t N) {
    // Filled with 0xEE and not with zeros, so that a byte which ReadRecord leaves unset shows up
    // as a wrong value instead of passing for zero or an empty field.
    std::vector<uint8_t> buffer(size_t(Result.GetRecordSize()), 0xEE);
    const TKdbResult read = Result.ReadRecord(N, buffer);
    // Negative results alone count as errors. The text takes the row's place in the list, so a
    // comparison with expected rows shows the error number where the row should be.
    if (read < 0) return "error " + std::to_string(read);
    std::string text;
    for (int32_t column = 1; column <= Result.GetColumnCount(); ++column) {
      TKdbVariant value;
      Result.GetAsVariant(buffer, column, value);
      text += (column > 1 ? "|" : "") + FormatValue(value);
    }
    return text;
  }

  // Row numbers run from 1 to the record count. A result without rows gives an empty list, the
  // same as one whose rows were dropped after an error, so tests of failures check the return code
  // as well.
  static std::vector<std::string> Rows(TKdbResultSet& Result) {
    std::vector<std::string> rows;
    for (int32_t n = 1; n <= Result.GetRecordCount(); ++n) rows.push_back(Row(Result, n));
    return rows;
  }

  // The values of a LongInt column of every record of the table, in
  // record order.
  std::vector<int64_t> Column(int32_t Handle, int32_t ColumnNo) {
    // This is the session's shared accessor of the table, and the loop leaves it behind the last
    // record. A test that still needs its position has to go to the record again.
    TKdbAccessor& a = *FSession->GetAccessor(Handle);
    std::vector<int64_t> values;
    // Any result other than 0 ends the loop, an error as well as the end of the table. A read that
    // fails midway therefore shows as a list that is too short.
    for (TKdbResult r = a.First(); r == 0; r = a.Next()) {
      TKdbVariant v;
      a.GetFieldAsVariant(ColumnNo, v);
      // The null state is not looked at, so this suits columns without nulls, such as ANr and
      // Kunde's Nr, which are the ones the tests pass.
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
    // Order takes column names, with a leading minus for descending; empty keeps the plan's order.
    // Top 0 means no limit. Examined is the number of rows the plan had to produce, which tells an
    // early stop from a full run that was cut afterwards.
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
    // With Top 2 and no order the plan stops after 2 rows. With "-Nr" and Top 2 it must produce
    // all 4, because the highest number, Zander's 4, comes last in plan order.
    EXPECT_EQ(result->GetPlan()->RowsExamined(), c.Examined);
    // Filled again, the same rows.
    ASSERT_EQ(result->Execute(), 0);
    EXPECT_EQ(Rows(*result), c.Expected);
  }
}

// Every source column reads as its table's accessor reads it, from tables
// of two levels, a column shown twice, nulls and every type of value, also
// when the result is filled again.
TEST_F(ResultSetTest, SourceColumnsReadAsTheirTablesReadThem) {
  MakeWerte();
  const int32_t werte = FSession->FindRelationNo("Werte");
  const int32_t alt = AddTable("Alt", 3, {{"Ort", ctString, 20, 0, ""}, {"Betrag", ctFloat, 0, 0, ""}, {"Nr", ctLongInt, 0, 0, ""}});
  ASSERT_GT(alt, 0);
  TKdbAccessor& a = *FSession->GetAccessor(alt);
  for (const auto& [ort, betrag, nr] : {std::tuple{u"K\u00f6ln", 2.5, 7}, {u"\u00c4rzen", -1.25, 9}}) {
    ASSERT_EQ(a.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetString(v, ort, false);
    ASSERT_EQ(a.SetFieldAsVariant(1, v), 0);
    KdbVarSetReal(v, false, betrag);
    ASSERT_EQ(a.SetFieldAsVariant(2, v), 0);
    KdbVarSetInt(v, false, nr);
    ASSERT_EQ(a.SetFieldAsVariant(3, v), 0);
    ASSERT_EQ(a.Post(), 0) << Message();
  }
  // What the tables' own accessors read, record by record.
  auto own = [&](int32_t Handle, int32_t RecNo, int32_t ColumnNo) {
    // Reads through the session's own accessor, independent of the result's context. The
    // GotoRecord check is an EXPECT because the lambda returns a value.
    TKdbAccessor& accessor = *FSession->GetAccessor(Handle);
    EXPECT_EQ(accessor.GotoRecord(RecNo), 0);
    TKdbVariant v;
    accessor.GetFieldAsVariant(ColumnNo, v);
    return FormatValue(v);
  };
  std::vector<TResultColumn> columns;
  std::vector<std::pair<int32_t, int32_t>> sources;
  // columns and sources are filled side by side: entry i of sources tells which table and column
  // entry i of columns must agree with. The extra Ort2 column at the end is entered in both for
  // the same reason.
  for (int32_t c = 1; c <= 3; ++c) {
    columns.push_back({"Alt." + FSession->GetRelation(alt)->GetColumnName(c)});
    sources.emplace_back(alt, c);
  }
  for (int32_t c = 1; c <= FSession->GetRelation(werte)->GetColumnCount(); ++c) {
    columns.push_back({"Werte." + FSession->GetRelation(werte)->GetColumnName(c)});
    sources.emplace_back(werte, c);
  }
  // A column read again from the other end keeps its own place.
  columns.push_back({"Alt.Ort", u"", "Ort2"});
  sources.emplace_back(alt, 1);
  // A cross join without condition. Alt has 2 records and Werte 1, so 2 * 1 = 2 rows come out, and
  // row n shows record n of Alt beside record 1 of Werte.
  auto result = Make({alt, werte}, columns);
  // The second pass fills the same object again, so anything kept from the first filling, such as
  // column positions or buffers, has to work for a second run too.
  for (int32_t pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(result->Execute(), 0) << Message();
    ASSERT_EQ(result->GetRowCount(), 2);
    for (int32_t row = 1; row <= 2; ++row) {
      std::string expected;
      for (size_t i = 0; i < sources.size(); ++i)
        expected += (i > 0 ? "|" : "") + own(sources[i].first, sources[i].first == alt ? row : 1, sources[i].second);
      EXPECT_EQ(Row(*result, row), expected) << "pass " << pass << ", row " << row;
    }
  }
  // The loop above compares two readings, which could be wrong in the same way. This compares with
  // a fixed text: rfind from position 0 matches at the very start or not at all, so row 2 must
  // begin with the second record's Ort.
  EXPECT_EQ(Row(*result, 2).rfind("S \u00c4rzen|", 0), 0u) << Row(*result, 2);
}

TEST_F(ResultSetTest, AnInnerTableWithoutRecordReadsAsNullAlsoWhenSorted) {
  for (const std::u16string order : {u"", u"Kunde.Name"}) {
    SCOPED_TRACE(WideToAnsi(order));
    // Kunde is the outer table, so Schulz and Zander, who have no order, still give a row each: 2
    // rows for Meier, 1 for Adler and 2 without order make 5. Order 13 has no customer and does
    // not appear.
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
    // The record number belongs to Kunde, the first table of the plan. Schulz is Kunde's record 2,
    // standing in row 3 in plan order and in row 4 by name, so sorting must carry the record
    // number along with the row.
    EXPECT_EQ(result->GetRowRecordNo(order.empty() ? 3 : 4), 2);
    EXPECT_TRUE(result->IsReadOnly());
    EXPECT_EQ(result->Flags(), KdbOpenIndexRights);
  }
}

TEST_F(ResultSetTest, TheSorterOutOfMemoryGives99AndLeavesNoRows) {
  auto result = Make({1}, {{"Kunde.Nr"}, {"Kunde.Name"}});
  // Filled once without sorting, so that the count of 0 after the failure proves that the old 4
  // rows were dropped and not that there had been none.
  ASSERT_EQ(result->Execute(), 0);
  ASSERT_EQ(result->GetRecordCount(), 4);
  ASSERT_EQ(result->SetOrder(u"Name"), 0);
  TKdbSorter& sorter = FSession->Services().Sorter();
  int32_t allowed = 2;
  // The counter is tested before it is lowered: with 2 allowed, the first two allocations see 2
  // and 1 and succeed, the third sees 0 and is refused, and so are later ones. The sort thus fails
  // when it has already taken memory, which it then has to give back.
  sorter.OnAllocate = [&] { return allowed-- > 0; };
  FSession->Services().ClearError();
  EXPECT_EQ(result->Execute(), -KdbErrorNoMemory);
  // The hook holds a reference to the local counter and would go on refusing. It is removed before
  // the next Execute, which has to succeed, and before the counter goes out of scope.
  sorter.OnAllocate = nullptr;
  EXPECT_EQ(Message(), "Speicher reicht nicht aus");
  EXPECT_EQ(result->GetRecordCount(), 0);
  // Everything was given back: the locks, the sort, the accessors' paths.
  EXPECT_EQ(FSession->GetRelation(1)->GetReadLockCount(), 0);
  ASSERT_EQ(result->Execute(), 0);
  EXPECT_EQ(Row(*result, 1), "I 3|S Adler");
}

// ---------------------------------------------------------------------------
// Columns

TEST_F(ResultSetTest, ColumnsByNumberNameAndTable) {
  // A column named like Kunde's but without source, and a calculated one
  // named Nr too.
  auto result = Make({1, FAuftrag}, {{"Kunde.Name"}, {"Auftrag.KNr", u"", "Nr"}, {"", u"Kunde.Nr + 1", "Nr"}});
  // Names are matched without regard to case, and digits with or without "$" are taken as a column
  // number from 1 to 3. Where two columns share a name, the first one wins: "NR" gives 2, not 3.
  struct Case {
    std::string Name;
    int32_t Column;
  } cases[] = {
      {"$2", 2},         {"2", 2},        {"$0", KdbResultNoColumn}, {"4", KdbResultNoColumn},
      {"", KdbResultNoColumn}, {"name", 1}, {"NR", 2},
      {"Kunde.Name", 1},  // the table's file is Kunde.dat
      {"kunde.nr", 3},    // KNr is Auftrag's; the calculated column matches by name
      {"Auftrag.Nr", 2},  {"Auftrag.Name", KdbResultNoColumn}, {"Kunde.Ort", KdbResultNoColumn},
  };
  for (const Case& c : cases) EXPECT_EQ(result->GetColumnNo(c.Name), c.Column) << c.Name;

  EXPECT_EQ(result->GetFullColumnName(1), "Kunde.Name");
  EXPECT_EQ(result->GetFullColumnName(2), "Auftrag.KNr");
  EXPECT_EQ(result->GetFullColumnName(3), "");
  int32_t handle = -1, column = -1;
  // The return value tells the kinds apart: 1 for a source column with its table handle and column
  // number there, 0 for a calculated one, which reports handle 0 and its own number in the result.
  EXPECT_EQ(result->GetColumnSource(2, handle, column), 1);
  EXPECT_EQ(std::pair(handle, column), std::pair(FAuftrag, 2));
  EXPECT_EQ(result->GetColumnSource(3, handle, column), 0);
  EXPECT_EQ(std::pair(handle, column), std::pair(0, 3));
  EXPECT_EQ(result->GetColumnSource(4, handle, column), KdbResultNoColumn);
  std::string relation, name;
  result->GetColumnOrigin(3, relation, name);
  EXPECT_EQ(relation + name, "");
  // Laid out back to back from offset 0.
  EXPECT_EQ(result->GetColumnOffset(2), result->GetColumnSize(1));
  EXPECT_EQ(result->GetRecordSize(), result->GetColumnOffset(3) + result->GetColumnSize(3));
}

TEST_F(ResultSetTest, AnOrderOnASourceColumnNotShownIs50WithItsName) {
  auto result = Make({1}, {{"Kunde.Nr"}, {"Kunde.Name"}});
  FSession->Services().ClearError();
  // Ort exists in Kunde but is not among the result's columns, so it cannot be a sort key here.
  // Name before it is valid, and the message gives the offending name without its minus.
  EXPECT_EQ(result->SetOrder(u"Name, -Ort"), -KdbErrorUnknownName);
  EXPECT_EQ(Message(), "Unbekannter Bezeichner \"Ort\"");
  EXPECT_LT(result->SetOrder(u"Name,,"), 0);
  ASSERT_EQ(result->SetOrder(u"-Name"), 0);
  // The key holds the result's column number, 2 for Name, joined with the descending flag in one
  // word. A word of 0 in the first field, as after the empty order below, means that there is no
  // sort key.
  EXPECT_EQ(IndexDefField(result->SortKey(), 0).ColumnWord, 2 | KdbIndexDescending);
  ASSERT_EQ(result->SetOrder(u""), 0);
  EXPECT_EQ(IndexDefField(result->SortKey(), 0).ColumnWord, 0);
}

// ---------------------------------------------------------------------------
// Rights and writing

TEST_F(ResultSetTest, AResultOverOneTableHasItsRightsAndPassesWritesToIt) {
  // The columns stand in the reverse order of the table, KNr first. A write that took result
  // column numbers for table column numbers would swap the two values.
  auto result = Make({FAuftrag}, {{"Auftrag.KNr"}, {"Auftrag.ANr"}});
  ASSERT_EQ(result->Execute(), 0);
  EXPECT_EQ(result->Flags(), FSession->GetRelation(FAuftrag)->Flags());
  EXPECT_FALSE(result->IsReadOnly());
  std::vector<uint8_t> buffer(size_t(result->GetRecordSize()), 0);

  result->InitRecord(buffer);
  result->SetLongInt(buffer, 1, 4, false);
  result->SetLongInt(buffer, 2, 14, false);
  // The return value is the number of the new row, 5 after the four existing ones, and not 0 as
  // for the other writes. Customer 4 went in as column 1 and order 14 as column 2.
  EXPECT_EQ(result->AppendRecord(buffer, {}), 5);
  EXPECT_EQ(Row(*result, 5), "I 4|I 14");

  ASSERT_EQ(result->ReadRecord(2, buffer), 0);
  result->SetLongInt(buffer, 1, 0, true);
  EXPECT_EQ(result->ModifyRecord({}, buffer, 2, 0), 0) << Message();
  EXPECT_EQ(Row(*result, 2), "null|I 11");

  // The number is a row of the result. Row 1 stands for record 1, order 10. The table fills the
  // gap with its last record, while the result closes up its rows, so the two are ordered
  // differently from here on.
  EXPECT_EQ(result->DeleteRecord({}, 1), 0);
  EXPECT_EQ(Column(FAuftrag, 1), (std::vector<int64_t>{14, 11, 12, 13}));
  // Order 10 went, 14 moved into its place: the row of 14 follows it.
  EXPECT_EQ(Rows(*result), (Rows_t{"null|I 11", "I 3|I 12", "I 9|I 13", "I 4|I 14"}));
  EXPECT_EQ(result->GetRowRecordNo(4), 1);
}

// A join's result is read-only: its own writes refuse with 160, as a stored
// table without the right does, also when they come through an accessor,
// and the source tables keep their records.
TEST_F(ResultSetTest, AReadOnlyResultRefusesWritesWith160) {
  auto made = Make({FAuftrag, 1}, {{"Auftrag.ANr"}, {"Kunde.Name"}}, KdbJoinInner, u"Kunde.Nr = Auftrag.KNr");
  ASSERT_EQ(made->Execute(), 0);
  ASSERT_TRUE(made->IsReadOnly());
  // The session takes over the object in the next line, which leaves made empty. This reference is
  // what the rest of the test uses, and it stays valid until RemoveRelation.
  TKdbResultSet& result = *made;
  const int32_t handle = FSession->AddRelation(std::move(made));
  ASSERT_GT(handle, 0);
  const Rows_t rows = Rows(result);
  std::vector<uint8_t> buffer(size_t(result.GetRecordSize()), 0);
  ASSERT_EQ(result.ReadRecord(1, buffer), 0);
  // The buffer must differ from the stored row, since writing back equal values would leave the
  // tables unchanged even if the write went through. An order 99 in the table would be noticed.
  result.SetLongInt(buffer, 1, 99, false);
  TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Sicht", int16_t(handle));
  ASSERT_EQ(accessor.GotoRecord(1), 0);

  const std::pair<const char*, std::function<TKdbResult()>> writes[] = {
      {"append", [&] { return result.AppendRecord(buffer, {}); }},
      {"modify", [&] { return result.ModifyRecord({}, buffer, 1, 0); }},
      {"delete", [&] { return result.DeleteRecord({}, 1); }},
      {"delete through an accessor", [&] { return accessor.DeleteRecord(); }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    // Cleared before each write, so that the message checked afterwards comes from this write and
    // not from the one before.
    FSession->Services().ClearError();
    EXPECT_EQ(write(), -KdbErrorNoTableWriteRight);
    EXPECT_EQ(Message(), "Schreibrecht für Tabelle Abfrage fehlt");
    EXPECT_EQ(Column(FAuftrag, 1), (std::vector<int64_t>{10, 11, 12, 13}));
    EXPECT_EQ(Column(1, 1), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(Rows(result), rows);
  }
  FSession->RemoveRelation(handle);
}

// The Id definition of a result is its source table's, in the source's
// column numbers: the RecordId column names the source's display columns,
// not the result's columns that stand at those numbers.
TEST_F(ResultSetTest, TheRecordIdColumnKeepsItsSourceTablesIdDefinitionText) {
  const int32_t ware = AddTable("Ware", 5,
                                {{"Id", ctRecordId, 0, 0, ""}, {"Name", ctString, 20, 0, ""}, {"Ort", ctString, 20, 0, ""}});
  auto* table = dynamic_cast<TKdbTable*>(FSession->GetRelation(ware));
  ASSERT_TRUE(table);
  TKdbIndexDef byName{};
  // Field 0 of the definition names the table's column 2, Name. In the result below, number 2 is
  // Ort, so looking the number up among the result's columns would give the wrong text.
  SetIndexDefField(byName, 0, 2, table->GetColumnDef(2).Size(), ctString);
  table->SetIdDefinition(byName);
  table->PrepareColumns();
  auto idText = [](TKdbRelation& Relation, int32_t Column) {
    auto* def = dynamic_cast<TKdbRecordIdColumnDef*>(&Relation.GetColumnDef(Column));
    return def ? def->IdDefinition() : std::string("no RecordId column");
  };
  ASSERT_EQ(idText(*table, 1), "Name");

  auto result = Make({ware}, {{"Ware.Id"}, {"Ware.Ort"}, {"Ware.Name"}});
  EXPECT_EQ(result->RecordIdColumn(), 1);
  // The number stays 2 although Name is column 3 of the result. It has to be read as a column of
  // Ware, and code that handles a result's Id definition must not apply it to the result's own
  // columns.
  EXPECT_EQ(IndexDefField(result->GetIdDefinition(), 0).Column(), 2);
  EXPECT_EQ(idText(*result, 1), "Name");
}

TEST_F(ResultSetTest, ARowNumberOutsideTheRowsIs19AndTouchesNothing) {
  auto result = Make({FAuftrag}, {{"Auftrag.KNr"}, {"Auftrag.ANr"}});
  ASSERT_EQ(result->Execute(), 0);
  // A recognizable pattern, copied before the calls, so that a ReadRecord which clears or partly
  // fills the buffer before it refuses the row is noticed.
  std::vector<uint8_t> buffer(size_t(result->GetRecordSize()), 0x5A);
  const std::vector<uint8_t> untouched = buffer;
  // There are 4 rows, numbered from 1: 0 and -1 lie below the range, 5 is the first number above
  // it, and 1000 lies far outside.
  for (int32_t row : {0, -1, 5, 1000}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(result->ReadRecord(row, buffer), -KdbErrorRecordNotFound);
    EXPECT_EQ(buffer, untouched);
    EXPECT_EQ(result->ModifyRecord({}, buffer, row, 0), -KdbErrorRecordNotFound);
    EXPECT_EQ(result->DeleteRecord({}, row), -KdbErrorRecordNotFound);
    EXPECT_EQ(result->LockRecord(row, nullptr), -KdbErrorRecordNotFound);
    EXPECT_EQ(result->GetRowRecordNo(row), -1);
  }
  EXPECT_EQ(Rows(*result), (Rows_t{"I 1|I 10", "I 1|I 11", "I 3|I 12", "I 9|I 13"}));
  EXPECT_EQ(Column(FAuftrag, 1), (std::vector<int64_t>{10, 11, 12, 13}));
  EXPECT_EQ(result->FirstRecNo(), 1);
  EXPECT_EQ(result->LastRecNo(), 4);
  EXPECT_EQ(result->NextRecNo(4), -KdbErrorRecordNotFound);
  EXPECT_EQ(result->PriorRecNo(1), -KdbErrorRecordNotFound);
}

TEST_F(ResultSetTest, EmptyTableDeletesFromTheHighestRecordDownAndAJoinsResultNothing) {
  // Orders 11 and 13 (records 2 and 4, the last): upward, the second
  // deletion would miss 13, which moved into record 2.
  auto orders = Make({FAuftrag}, {{"Auftrag.ANr"}}, KdbJoinCross, u"", u"ANr = 11 OR ANr = 13");
  ASSERT_EQ(orders->Execute(), 0);
  EXPECT_EQ(orders->EmptyTable(), 0) << Message();
  EXPECT_EQ(Column(FAuftrag, 1), (std::vector<int64_t>{10, 12}));
  EXPECT_EQ(orders->GetRecordCount(), 0);

  // A join's result is read-only: it empties none of its tables.
  auto customers = Make({1, FAuftrag}, {{"Kunde.Nr"}}, KdbJoinInner, u"Kunde.Nr = Auftrag.KNr");
  ASSERT_EQ(customers->Execute(), 0);
  // Orders 11 and 13 are gone by now. The remaining 10 and 12 belong to customers 1 and 3, which
  // gives one row each.
  ASSERT_EQ(Rows(*customers), (Rows_t{"I 1", "I 3"}));
  EXPECT_EQ(customers->EmptyTable(), -KdbErrorNoTableWriteRight);
  EXPECT_EQ(Column(1, 1), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(Column(FAuftrag, 1), (std::vector<int64_t>{10, 12}));
}

TEST_F(ResultSetTest, DeletingARowOfASortedResultFollowsTheMovedRecord) {
  auto result = Make({1}, {{"Kunde.Name"}});
  ASSERT_EQ(result->SetOrder(u"Name"), 0);
  ASSERT_EQ(result->Execute(), 0);
  // The rows by name stand for records 3, 1, 2 and 4. Row number and record number differ here, so
  // a deletion that mixed them up would remove Schulz, record 2, instead of Meier.
  ASSERT_EQ(Rows(*result), (Rows_t{"S Adler", "S Meier", "S Schulz", "S Zander"}));
  // Meier (record 1) goes; Zander moves from record 4 into record 1.
  EXPECT_EQ(result->DeleteRecord({}, 2), 0);
  EXPECT_EQ(Rows(*result), (Rows_t{"S Adler", "S Schulz", "S Zander"}));
  EXPECT_EQ(result->GetRowRecordNo(3), 1);
}

// An accessor over the result and one over a stored table of the same
// records, each deleting a row: the first row (the table's last record
// moves behind the accessor) and the last row (nothing moves). Both leave
// the deleting accessor on the same record with the same Next; a second
// accessor on the deleted row sees it go, and its marks keep the rest.
TEST_F(ResultSetTest, DeletingThroughAnAccessorLeavesItWhereItWouldOnTheTable) {
  // Current is the value under the deleting accessor after the deletion and AfterNext the one that
  // Next reaches. WatcherAt is the position of the second accessor, and Marked holds the values
  // its marks still lead to.
  struct Case {
    int32_t Row;
    int64_t Current;
    int64_t AfterNext;  // 0: Next finds no record
    int32_t WatcherAt;
    std::vector<int64_t> Marked;
  } cases[] = {{1, 11, 12, 1, {11, 12, 13}}, {4, 12, 0, 3, {10, 11, 12}}};
  auto valueOf = [](TKdbAccessor& A) {
    TKdbVariant v;
    A.GetFieldAsVariant(1, v);
    return v.VInteger;
  };
  const auto sessionNo = uint16_t(FSession->GetSessionNo());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    // Both cases run in one session, so the row number keeps the table names apart. The result
    // works on a source table of its own, because deletions through it reach its source and would
    // otherwise change the stored table used for comparison.
    const int32_t stored = AddTable("Kopie" + std::to_string(c.Row), 5, {{"ANr", ctLongInt, 0, 0, ""}});
    const int32_t source = AddTable("Quelle" + std::to_string(c.Row), 5, {{"ANr", ctLongInt, 0, 0, ""}});
    for (int64_t anr : {10, 11, 12, 13}) AppendInts(stored, {anr}), AppendInts(source, {anr});
    auto made = Make({source}, {{"Quelle" + std::to_string(c.Row) + ".ANr"}});
    ASSERT_EQ(made->Execute(), 0);
    const int32_t result = FSession->AddRelation(std::move(made));
    ASSERT_GT(result, 0);

    for (const auto& [what, handle] : {std::pair{"stored table", stored}, {"result set", result}}) {
      SCOPED_TRACE(what);
      TKdbAccessor deleter(sessionNo, "Loeschen", int16_t(handle));
      TKdbAccessor watcher(sessionNo, "Sicht", int16_t(handle));
      for (int32_t n = 1; n <= 4; ++n) watcher.Marks().Add(n);
      ASSERT_EQ(watcher.GotoRecord(c.Row), 0);
      ASSERT_EQ(deleter.GotoRecord(c.Row), 0);

      ASSERT_EQ(deleter.DeleteRecord(), 0) << Message();
      EXPECT_FALSE(deleter.RecordRemoved());
      EXPECT_EQ(valueOf(deleter), c.Current);
      // Going to the accessor's own record number again shows that number and buffer agree. A
      // buffer that merely kept the old contents would pass the first check but not this one.
      ASSERT_EQ(deleter.GotoRecord(deleter.RecNo()), 0);
      EXPECT_EQ(valueOf(deleter), c.Current) << "current record read again";
      const TKdbResult next = deleter.Next();
      EXPECT_EQ(next == 0 ? valueOf(deleter) : 0, c.AfterNext) << "Next";

      EXPECT_TRUE(watcher.RecordRemoved());
      EXPECT_EQ(watcher.RecNo(), c.WatcherAt);
      std::vector<int64_t> marked;
      TKdbBookmarkList& marks = watcher.Marks();
      for (int32_t i = marks.FirstIndex(); i >= 0; i = marks.NextIndex(i)) {
        // A separate reader follows the marks, so that the watcher itself stays where the deletion
        // left it. A mark that no longer leads to a record is left out of the list.
        TKdbAccessor reader(sessionNo, "Lesen", int16_t(handle));
        if (reader.GotoRecord(marks.GetItem(i)) == 0) marked.push_back(valueOf(reader));
      }
      // Sorted because the two kinds keep different orders: after record 1 is deleted the stored
      // table holds 13, 11, 12, while the result's rows run 11, 12, 13. What matters is which
      // records are still marked.
      std::sort(marked.begin(), marked.end());
      EXPECT_EQ(marked, c.Marked);
    }
    FSession->RemoveRelation(result);
  }
}

TEST_F(ResultSetTest, MemosAreReadFromAndWrittenToTheSourceColumn) {
  const int32_t notes = AddTable("Notiz", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Text", ctMemo, 0, 0, ""}});
  TKdbAccessor& a = *FSession->GetAccessor(notes);
  ASSERT_EQ(a.NewRecord(), 0);
  ASSERT_EQ(a.SetMemo(2, "erste Notiz"), 0);
  ASSERT_EQ(a.Post(), 0) << Message();
  // The memo is the result's first column, the source's second.
  auto owned = Make({notes}, {{"Notiz.Text"}, {"Notiz.Nr"}});
  ASSERT_EQ(owned->Execute(), 0);
  const int32_t handle = FSession->AddRelation(std::move(owned));
  ASSERT_GT(handle, 0);
  TKdbAccessor& reader = *FSession->GetAccessor(handle);
  ASSERT_EQ(reader.First(), 0);
  std::string text;
  ASSERT_EQ(reader.GetMemo(1, text), 0);
  EXPECT_EQ(text, "erste Notiz");

  // The new row is appended through the result, with the memo as its column 1 and the number as
  // its column 2. Post has to bring both to the source's columns 2 and 1.
  ASSERT_EQ(reader.NewRecord(), 0) << Message();
  ASSERT_EQ(reader.SetMemo(1, "zweite"), 0);
  TKdbVariant v;
  KdbVarSetInt(v, false, 2);
  ASSERT_EQ(reader.SetFieldAsVariant(2, v), 0);
  ASSERT_EQ(reader.Post(), 0) << Message();
  EXPECT_EQ(FSession->GetRelation(handle)->GetRecordCount(), 2);
  // Read through the source table's own accessor first, which proves that the memo reached the
  // table and not just the result. The result's reader then has to find the same text in its last
  // row.
  ASSERT_EQ(a.GotoRecord(2), 0);
  ASSERT_EQ(a.GetMemo(2, text), 0);
  EXPECT_EQ(text, "zweite");
  ASSERT_EQ(reader.Last(), 0);
  ASSERT_EQ(reader.GetMemo(1, text), 0);
  EXPECT_EQ(text, "zweite");
}

// ---------------------------------------------------------------------------
// Refused and asked

TEST_F(ResultSetTest, WhatAResultCannotDoRaises117) {
  auto result = Make({1}, {{"Kunde.Name"}});
  ASSERT_EQ(result->Execute(), 0);
  std::vector<uint8_t> buffer(size_t(result->GetRecordSize()), 0);
  TKdbFulltextResult hits("Volltext", u"Meier", 4);
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"OpenIndexAt", [&] { result->OpenIndexAt(0, "Name"); }},
      {"SearchFulltext", [&] { result->SearchFulltext("Volltext", u"Meier", 0, hits); }},
      {"AssignRecordId", [&] { result->AssignRecordId(buffer); }},
      {"Resync", [&] { result->Resync(0, 0, 0); }},
      {"RefreshBuffers", [&] { result->RefreshBuffers(); }},
      {"TryBeginRead", [&] { result->TryBeginRead(); }},
  };
  // Each call has to raise an error. Failure turns it into text, here the number 117 with nothing
  // after it, so the comparison also fails if a call returns normally.
  for (const auto& [what, action] : refused)
    EXPECT_EQ(Failure(action), "E117 ") << what;
}

// A relation of records in memory whose change checks are counted and
// answered as set.
class TCheckedRelation : public TTestRelation {
public:
  // Opens with a single record holding 1, written through the relation's own record buffer.
  // Joining two such relations gives exactly one row.
  TCheckedRelation(TKdbServices& Services, std::string FileName) : TTestRelation(Services, 5, std::move(FileName)) {
    AddColumn(ctLongInt, "Zahl");
    OpenForTest();
    SetLongInt(RecordBuffer(), 1, 1, false);
    AppendBuffer();
  }
  TKdbResult CheckForChanges() override {
    ++Checks;
    return Answer;
  }
  int32_t Checks = 0;
  TKdbResult Answer = 0;
};

TEST_F(ResultSetTest, CheckForChangesAsksEveryTableOfAJoin) {
  // The session owns both relations once they are added. The raw pointers are kept to set the
  // answers and read the counters while the result is in use.
  auto* a = new TCheckedRelation(FSession->Services(), "A.dat");
  auto* b = new TCheckedRelation(FSession->Services(), "B.dat");
  const int32_t ha = FSession->AddRelation(std::unique_ptr<TKdbRelation>(a));
  const int32_t hb = FSession->AddRelation(std::unique_ptr<TKdbRelation>(b));
  auto result = Make({ha, hb}, {{"A.Zahl"}, {"B.Zahl"}});
  ASSERT_EQ(result->Execute(), 0);
  EXPECT_EQ(Rows(*result), (Rows_t{"I 1|I 1"}));
  struct Case {
    TKdbResult A, B, Expected;
    int32_t ChecksOfB;
  } cases[] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {-7, 1, -7, 0}};
  for (const Case& c : cases) {
    a->Answer = c.A;
    b->Answer = c.B;
    a->Checks = b->Checks = 0;
    EXPECT_EQ(result->CheckForChanges(), c.Expected);
    EXPECT_EQ(a->Checks, 1);
    EXPECT_EQ(b->Checks, c.ChecksOfB);
  }
  result.reset();
}

// ---------------------------------------------------------------------------
// Key sets over one table

TEST_F(ResultSetTest, AKeySetOverATemporaryTableIsOrderedByAnIndexText) {
  const int32_t temp = FSession->CreateTempTable(
      "Sortiert", {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 20, KdbCheckNullableFlag)});
  ASSERT_GT(temp, 0) << Message();
  ASSERT_TRUE(FSession->IsTemporaryRelation(temp));
  TKdbAccessor& a = *FSession->GetAccessor(temp);
  for (auto [nr, name] : {std::pair{1, u"b"}, {2, u"a"}, {3, u"c"}, {4, u"a"}}) {
    ASSERT_EQ(a.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, nr);
    ASSERT_EQ(a.SetFieldAsVariant(1, v), 0);
    KdbVarSetString(v, name, false);
    ASSERT_EQ(a.SetFieldAsVariant(2, v), 0);
    ASSERT_EQ(a.Post(), 0) << Message();
  }
  // The name is taken from the relation and not repeated from the call above, so the lookup by
  // table name further down works with whatever name the session gave the temporary table.
  const std::string table = FSession->GetRelation(temp)->Name();

  auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
  context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Schluessel", int16_t(temp)));
  auto plan = std::make_unique<TKdbQueryExecutionPlan>(FSession);
  // BuildSingle sets up a plan over this one table in a single call, where Make adds relations,
  // joins them and calls Finish.
  plan->BuildSingle(context.get(), int16_t(temp));
  TKdbColumnDefList defs;
  TKdbColumnOrigins origins;
  for (int32_t column : {1, 2}) {
    defs.push_back(MakeSourceColumnDef(*FSession, temp, column));
    origins.push_back(std::make_unique<TKdbColumnOrigin>());
  }
  auto owned = std::make_unique<TKdbResultSet>(*FSession, "Schluessel");
  TKdbResultSet& result = *owned;
  result.SetColumns(std::move(defs), std::move(origins));
  result.SetContext(std::move(context));
  result.SetPlan(std::move(plan));
  ASSERT_EQ(result.Open(0), 0);

  // Outside the session the text names the table's columns.
  ASSERT_EQ(result.SetOrder(u"Name, -Nr"), 0) << Message();
  ASSERT_EQ(result.Execute(), 0) << Message();
  // Both "a" rows are ordered by the second key, Nr descending, so 4 comes before 2. Without that
  // key they would keep the table's order, 2 before 4.
  EXPECT_EQ(Rows(result), (Rows_t{"I 4|S a", "I 2|S a", "I 1|S b", "I 3|S c"}));
  EXPECT_EQ(result.Flags(), FSession->GetRelation(temp)->Flags());
  EXPECT_EQ(result.GetColumnNo(table + ".Name"), 2);

  // In the session its own columns.
  const int32_t handle = FSession->AddRelation(std::move(owned));
  ASSERT_GT(handle, 0) << Message();
  EXPECT_TRUE(result.DependsOn(*FSession->GetRelation(temp)));
  ASSERT_EQ(result.SetOrder(u"-Name, Nr"), 0) << Message();
  EXPECT_EQ(IndexDefField(result.SortKey(), 0).ColumnWord, 2 | KdbIndexDescending);
  ASSERT_EQ(result.Execute(), 0);
  // Both directions are turned round: names descend from c to a, and within "a" the numbers now
  // rise from 2 to 4. The new order takes effect with the Execute above, which sorts again.
  EXPECT_EQ(Rows(result), (Rows_t{"I 3|S c", "I 1|S b", "I 2|S a", "I 4|S a"}));
  // Its default accessor reads it as a table.
  TKdbAccessor& reader = *FSession->GetAccessor(handle);
  ASSERT_EQ(reader.First(), 0);
  ASSERT_EQ(reader.Next(), 0);
  TKdbVariant v;
  ASSERT_EQ(reader.GetFieldAsVariant(1, v), 0);
  EXPECT_EQ(FormatValue(v), "I 1");
  // The result is still open and reads from the temporary table, so the session refuses to close
  // the table while the result depends on it.
  EXPECT_EQ(FSession->CanCloseRelation(temp), -KdbErrorTableStillUsed);
}

TEST_F(ResultSetTest, TheDatabaseFreesAResultSetBeforeTheTablesItListensTo) {
  auto owned = Make({1, FAuftrag}, {{"Kunde.Name"}, {"Auftrag.ANr"}}, KdbJoinLeft, u"Kunde.Nr = Auftrag.KNr");
  ASSERT_EQ(owned->Execute(), 0);
  EXPECT_TRUE(owned->DependsOn(*FSession->GetRelation(1)));
  EXPECT_TRUE(owned->DependsOn(*FSession->GetRelation(FAuftrag)));
  const int32_t handle = FSession->AddRelation(std::move(owned));
  // Kunde and Auftrag hold handles 1 and 2, so the result comes after both of its tables. Freeing
  // in ascending order of handles would take the tables first, while the result still depends on
  // them.
  ASSERT_EQ(handle, 3);
  EXPECT_FALSE(FSession->GetRelation(1)->DependsOn(*FSession->GetRelation(handle)));
  // A reader keeps the result set from closing: everything is left to be
  // freed, the result set before Kunde and Auftrag.
  auto reader = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
  reader->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Leser", int16_t(handle)));
  ASSERT_EQ(reader->GetAccessor(handle)->Last(), 0);
  EXPECT_EQ(FSession->CanCloseRelation(1), -KdbErrorTableStillUsed);
  ASSERT_EQ(FSession->CloseDatabase(), 0);
  EXPECT_EQ(FSession->GetHighestHandle(), 0);
  // The reader's accessor outlives the relation it was opened on. Closing the database must detach
  // it, so that it returns null instead of a pointer to the freed result set.
  EXPECT_EQ(reader->GetAccessor(handle)->GetRelation(), nullptr);
}

}  // namespace
