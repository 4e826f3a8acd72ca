// Null logic seen from outside: a condition's answer for rows with nulls,
// read from the rows that the condition and its NOT select (a row that
// neither selects is unknown), in WHERE, in CHECK constraints and in a
// cursor's SQL filter; and the subquery forms of IN,
// ANY and ALL against the value-list form and a small Kleene model.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/tests/support/StatementFixture.h"

namespace {

class SqlThreeValuedTest : public SqlStatementTest {
public:
  void Exec(const std::u16string& Text) { ASSERT_EQ(Query(Text).substr(0, 2), "ok") << WideToUtf8(Text) << Message(); }

protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    RegisterKdbSql();
  }
  void TearDown() override {
    ResetKdbSql();
    SqlStatementTest::TearDown();
  }

  // The first column of the rows Text selects, joined with ",".
  std::string Ids(const std::u16string& Text) {
    std::vector<std::string> rows;
    const std::string outcome = Query(Text, &rows);
    if (outcome.substr(0, 2) != "ok") return outcome + " " + Message();
    std::sort(rows.begin(), rows.end());
    std::string ids;
    for (const std::string& row : rows) ids += (ids.empty() ? "" : ",") + row.substr(0, row.find('|'));
    return ids;
  }

  // "t", "f" or "u" per row of Table in Id order: whether Condition or its
  // NOT selects the row.
  std::string Answers(const std::string& Table, const std::u16string& Condition, int32_t Rows) {
    const std::u16string from = u"SELECT Id FROM " + AnsiToWide(Table) + u" WHERE ";
    const std::string yes = "," + Ids(from + u"(" + Condition + u")") + ",";
    const std::string no = "," + Ids(from + u"NOT (" + Condition + u")") + ",";
    std::string answers;
    for (int32_t id = 1; id <= Rows; ++id) {
      const std::string key = "," + std::to_string(id) + ",";
      const bool t = yes.find(key) != std::string::npos, f = no.find(key) != std::string::npos;
      answers += t && f ? "?" : t ? "t" : f ? "f" : "u";
    }
    return answers;
  }
};

// P: Id, X, Y with (1, 1), (1, 2), (1, null), (null, 1), (null, null).
constexpr int32_t PairRows = 5;

// A table like P, with Check as its CHECK constraint when given.
void MakePairs(SqlThreeValuedTest& T, const std::u16string& Name, const std::u16string& Check) {
  T.Exec(u"CREATE TABLE " + Name + u" LEVEL 5 (Id INTEGER NOT NULL, X INTEGER, Y INTEGER" +
         (Check.empty() ? u"" : u", CHECK (" + Check + u")") + u")");
}

const char16_t* const PairValues[PairRows] = {u"1, 1, 1", u"2, 1, 2", u"3, 1, NULL", u"4, NULL, 1", u"5, NULL, NULL"};

TEST_F(SqlThreeValuedTest, WhereCheckAndFilterAgreeUnderNot) {
  ASSERT_NO_FATAL_FAILURE(MakePairs(*this, u"P", u""));
  for (const char16_t* values : PairValues)
    ASSERT_NO_FATAL_FAILURE(Exec(u"INSERT INTO P VALUES (" + std::u16string(values) + u")"));
  struct Case {
    std::u16string Condition;
    std::string Selected;  // the Ids whose literal reading is true
  } cases[] = {
      {u"X = Y OR (X IS NULL AND Y IS NULL)", "1,5"},
      // One null: unknown, and so is its NOT.
      {u"NOT (X = Y OR (X IS NULL AND Y IS NULL))", "2"},
      {u"NOT (Y = X OR (Y IS NULL AND X IS NULL))", "2"},
      {u"NOT (X <> Y OR (X IS NULL AND Y IS NULL))", "1"},
      {u"NOT (NOT (X = Y OR (X IS NULL AND Y IS NULL)))", "1,5"},
      {u"NOT (X > 1 OR Y > 1)", "1"},
      {u"NOT (X = 1 AND Y = 2)", "1,4"},
      {u"NOT (X IN (2, Y))", "2"},
      {u"X NOT IN (2, Y)", "2"},
      {u"NOT (X BETWEEN 2 AND Y)", "1,2,3"},
      {u"X NOT BETWEEN Y AND 2", "2"},
      {u"NOT (NOT (X < Y))", "2"},
  };
  // The cursor reads P in the order of its rows: record n holds Id n.
  const int32_t handle = FSession->FindRelationNo("P");
  ASSERT_GT(handle, 0);
  TKdbCursor cursor(1, "Cursor", int16_t(handle), *FSession);
  ASSERT_GE(cursor.InitAccess(), 0) << Message();
  int32_t table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Condition));
    EXPECT_EQ(Ids(u"SELECT Id FROM P WHERE " + c.Condition), c.Selected);
    // A row passes a CHECK only where its condition is true.  (Up to level 4
    // a CHECK is the KestrelPL text, which the cursor's filter below runs.)
    const std::u16string name = u"C" + AnsiToWide(std::to_string(++table));
    ASSERT_NO_FATAL_FAILURE(MakePairs(*this, name, c.Condition));
    for (const char16_t* values : PairValues) Query(u"INSERT INTO " + name + u" VALUES (" + values + u")");
    EXPECT_EQ(Ids(u"SELECT Id FROM " + name), c.Selected) << "check";
    ASSERT_EQ(cursor.SetFilter(c.Condition, 1), 0) << Message();
    std::string marked;
    std::vector<int32_t> marks(size_t(cursor.Marks().Count()));
    if (!marks.empty()) cursor.Marks().CopyTo(marks.data());
    for (int32_t mark : marks) marked += (marked.empty() ? "" : ",") + std::to_string(mark);
    EXPECT_EQ(marked, c.Selected) << "filter";
  }
}

// The subquery forms against a Kleene model and the value-list form.
//
// S: groups of values in G, V: 0 none, 1 {1, null}, 2 {1, 3}, 3 {null}.
// T: Id, X, G for every X of 1, 2, null with every group.
struct TGroup {
  int32_t G;
  std::vector<std::optional<int32_t>> Values;
};
const TGroup Groups[] = {{0, {}}, {1, {1, std::nullopt}}, {2, {1, 3}}, {3, {std::nullopt}}};
const std::optional<int32_t> Lefts[] = {1, 2, std::nullopt};

std::u16string Literal(const std::optional<int32_t>& V) {
  return V ? AnsiToWide(std::to_string(*V)) : std::u16string(u"NULL");
}

// Kleene: 't', 'f' or 'u'.
char Compare(const std::optional<int32_t>& A, const std::string& Op, const std::optional<int32_t>& B) {
  if (!A || !B) return 'u';
  const bool holds = Op == "=" ? *A == *B : Op == "<>" ? *A != *B : Op == ">" ? *A > *B : *A < *B;
  return holds ? 't' : 'f';
}

char Quantified(const std::optional<int32_t>& X, const std::string& Op, bool All,
                const std::vector<std::optional<int32_t>>& Values) {
  // ANY: true when one compares true; ALL: false when one compares false.
  const char deciding = All ? 'f' : 't';
  bool unknown = false;
  for (const auto& v : Values) {
    const char c = Compare(X, Op, v);
    if (c == deciding) return deciding;
    unknown = unknown || c == 'u';
  }
  return unknown ? 'u' : All ? 't' : 'f';
}

char NotOf(char C) { return C == 't' ? 'f' : C == 'f' ? 't' : 'u'; }

TEST_F(SqlThreeValuedTest, SubqueryFormsAreThreeValued) {
  Exec(u"CREATE TABLE S LEVEL 5 (G INTEGER NOT NULL, V INTEGER)");
  Exec(u"CREATE TABLE T LEVEL 5 (Id INTEGER NOT NULL, X INTEGER, G INTEGER NOT NULL)");
  for (const TGroup& g : Groups)
    for (const auto& v : g.Values) Exec(u"INSERT INTO S VALUES (" + Literal(g.G) + u", " + Literal(v) + u")");
  int32_t id = 0;
  for (const auto& x : Lefts)
    for (const TGroup& g : Groups)
      Exec(u"INSERT INTO T VALUES (" + Literal(++id) + u", " + Literal(x) + u", " + Literal(g.G) + u")");
  const int32_t rows = id;
  struct TForm {
    std::u16string Text;  // before the subquery
    std::string Op;
    bool All;
    bool Negated;
    bool ValueList;  // also written with a value list
  } forms[] = {
      {u"X IN", "=", false, false, true},     {u"X NOT IN", "=", false, true, true},
      {u"X = ANY", "=", false, false, false}, {u"X <> ALL", "<>", true, false, false},
      {u"X > ALL", ">", true, false, false},  {u"X < SOME", "<", false, false, false},
      {u"X = ALL", "=", true, false, false},  {u"NOT X > ALL", ">", true, true, false},
  };
  for (const TForm& f : forms) {
    SCOPED_TRACE(WideToUtf8(f.Text));
    std::string model;
    for (const auto& x : Lefts)
      for (const TGroup& g : Groups) {
        const char c = Quantified(x, f.Op, f.All, g.Values);
        model += f.Negated ? NotOf(c) : c;
      }
    // Correlated: each row asks its own group.
    EXPECT_EQ(Answers("T", f.Text + u" (SELECT V FROM S WHERE S.G = T.G)", rows), model) << "correlated";
    // Not correlated: one group at a time.
    std::string single, list;
    for (const TGroup& g : Groups) {
      const std::u16string group = u"G = " + Literal(g.G) + u" AND ";
      const std::string answers =
          Answers("T", group + f.Text + u" (SELECT V FROM S WHERE G = " + Literal(g.G) + u")", rows);
      std::u16string values;
      for (const auto& v : g.Values) values += (values.empty() ? u"" : u", ") + Literal(v);
      const std::string listed =
          f.ValueList && !values.empty() ? Answers("T", group + f.Text + u" (" + values + u")", rows) : std::string();
      for (size_t i = 0; i < answers.size(); ++i)
        if (i % std::size(Groups) == size_t(&g - Groups)) {
          single += answers[i];
          if (!listed.empty()) list += listed[i];
        }
    }
    // single holds the rows group by group: reorder as the model.
    std::string byRow(model.size(), ' ');
    const size_t groups = std::size(Groups), lefts = std::size(Lefts);
    for (size_t g = 0; g < groups; ++g)
      for (size_t x = 0; x < lefts; ++x) byRow[x * groups + g] = single[g * lefts + x];
    EXPECT_EQ(byRow, model) << "not correlated";
    if (f.ValueList) {
      // The value list has no empty form: the groups 1 to 3.
      std::string expected;
      for (size_t g = 1; g < groups; ++g)
        for (size_t x = 0; x < lefts; ++x) expected += model[x * groups + g];
      EXPECT_EQ(list, expected) << "value list";
    }
  }
}

TEST_F(SqlThreeValuedTest, CustomersWithoutOrders) {
  Exec(u"CREATE TABLE Kunde LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(20))");
  Exec(u"CREATE TABLE Auftrag LEVEL 5 (ANr INTEGER NOT NULL, KNr INTEGER)");
  Exec(u"INSERT INTO Kunde VALUES (1, 'Meier')");
  Exec(u"INSERT INTO Kunde VALUES (2, 'Schulz')");
  Exec(u"INSERT INTO Auftrag VALUES (10, 1)");
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde WHERE Nr NOT IN (SELECT KNr FROM Auftrag)"), "Schulz");
  // An order without a customer number: no customer is known to be without
  // orders, while NOT EXISTS still finds the one without.
  Exec(u"INSERT INTO Auftrag VALUES (11, NULL)");
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde WHERE Nr NOT IN (SELECT KNr FROM Auftrag)"), "");
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde WHERE Nr NOT IN (1, NULL)"), "");
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)"), "Schulz");
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde WHERE Nr IN (SELECT KNr FROM Auftrag)"), "Meier");
  // Nor does a DELETE take them.
  EXPECT_EQ(Query(u"DELETE FROM Kunde WHERE Nr NOT IN (SELECT KNr FROM Auftrag)"), "ok 0") << Message();
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde"), "Meier,Schulz");
  EXPECT_EQ(Query(u"DELETE FROM Kunde WHERE Nr NOT IN (SELECT KNr FROM Auftrag WHERE KNr IS NOT NULL)"), "ok 1")
      << Message();
  EXPECT_EQ(Ids(u"SELECT Name FROM Kunde"), "Meier");
}

TEST_F(SqlThreeValuedTest, SubqueryOfSeveralColumnsIsRefusedAtPrepare) {
  Exec(u"CREATE TABLE S LEVEL 5 (G INTEGER NOT NULL, V INTEGER)");
  Exec(u"INSERT INTO S VALUES (1, 1)");
  for (const std::u16string text :
       {u"SELECT G FROM S WHERE 1 IN (SELECT G, V FROM S)", u"SELECT G FROM S WHERE 1 NOT IN (SELECT * FROM S)",
        u"SELECT G FROM S WHERE G > ALL (SELECT G, V FROM S)"}) {
    SCOPED_TRACE(WideToUtf8(text));
    FSession->Services().ClearError();
    EXPECT_EQ(Query(text).substr(0, 7), "prepare");
    EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorText);
    EXPECT_NE(Message().find("muss genau eine Spalte liefern"), std::string::npos) << Message();
  }
  Query(u"SELECT G FROM S WHERE 1 IN (SELECT G, V FROM S)");
  EXPECT_EQ(Message(),
            "Die Unterabfrage von IN, ANY, SOME, ALL oder eines Vergleichs muss genau eine Spalte liefern, aber "
            "\"SELECT G, V FROM S\" liefert 2");
  // EXISTS asks only for rows.
  EXPECT_EQ(Ids(u"SELECT G FROM S WHERE EXISTS (SELECT G, V FROM S)"), "1");
  EXPECT_EQ(Ids(u"SELECT G FROM S WHERE G IN (SELECT V FROM S)"), "1");
}

TEST_F(SqlThreeValuedTest, SubqueryInCheckOrFilterIsRefused) {
  Exec(u"CREATE TABLE S LEVEL 5 (G INTEGER NOT NULL, V INTEGER)");
  Exec(u"INSERT INTO S VALUES (1, NULL)");
  // Only a statement runs a subquery: a check or a filter cannot ask one, so
  // neither gives an answer of its own.
  for (const std::u16string check : {u"X NOT IN (SELECT V FROM S)", u"NOT X > ALL (SELECT V FROM S)",
                                     u"X = ANY (SELECT V FROM S WHERE G > 0)"}) {
    SCOPED_TRACE(WideToUtf8(check));
    FSession->Services().ClearError();
    EXPECT_EQ(Query(u"CREATE TABLE C LEVEL 5 (X INTEGER, CHECK (" + check + u"))").substr(0, 7), "execute");
    EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorNotSupported) << Message();
  }
  const int32_t handle = FSession->FindOrOpenTable("S", u"", 0, true, false);
  ASSERT_GT(handle, 0) << Message();
  TKdbCursor cursor(1, "Cursor", int16_t(handle), *FSession);
  ASSERT_GE(cursor.InitAccess(), 0) << Message();
  EXPECT_EQ(cursor.SetFilter(u"G NOT IN (SELECT V FROM S)", 1), -KdbErrorNotSupported);
  EXPECT_EQ(cursor.SetFilter(u"G > ALL (SELECT V FROM S)", 1), -KdbErrorNotSupported);
}

}  // namespace
