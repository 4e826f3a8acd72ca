// Statement trees resolved over the tables of a session: column types,
// bound sort keys, the column list of an INSERT and values read through
// their columns.
#include <gtest/gtest.h>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlDataCommands.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"

namespace {

// Adds parsing against the fixture's session to the tree tests. Parsing alone leaves names and
// values unresolved; the tests call the resolving steps themselves and look at the tree
// afterwards.
class SqlResolveTest : public SqlTreeTest {
protected:
  // The parser ends with this call, while the statement lives on with the caller.
  std::unique_ptr<TKdbSqlCommand> Statement(const std::u16string& Text) {
    TSqlParser parser;
    parser.Text = Text;
    return parser.ParseFirstStatement(FSession);
  }
};

TEST_F(SqlResolveTest, ColumnTypes) {
  MakeKunde();
  MakeIntTable("Zahlen", {"Ort", "Z"}, {1, 2});
  // Both tables have a column Ort, of different types. Without a table name the first table in
  // FROM wins, so Ort is Kunde's string and Zahlen's integer needs the prefix.
  auto query = Statement(u"SELECT * FROM Kunde, Zahlen");
  struct Case {
    std::string Name;
    int Type;
  } cases[] = {
      {"{Kunde.Ort}", ctString}, {"{Zahlen.Ort}", ctLongInt}, {"Zahlen.Ort", ctLongInt}, {"Ort", ctString},
      {"{Ort}", ctString},       {"Z", ctLongInt},            {"Bonus", ctFloat},       {"Fehlt", 99},
      {"Andere.Ort", 99},        {"{Zahlen.Bonus}", 99},
  };
  for (const Case& c : cases) {
    // An unknown column leaves the type as it was, so 99 in the table above means "not found".
    uint8_t type = 99;
    query->GetColumnType(c.Name, type);
    EXPECT_EQ(type, c.Type) << c.Name;
  }
}

TEST_F(SqlResolveTest, SortKeysTakeTheBoundName) {
  MakeKunde();
  auto command = Statement(u"SELECT * FROM Kunde x ORDER BY x.Nr DESC, Name");
  auto* query = dynamic_cast<TKdbSqlQuery*>(command.get());
  ASSERT_TRUE(query);
  // The bound name must be set before the values are resolved, as that step replaces the alias:
  // x.Nr becomes Kunde_1.Nr. Name has no prefix and stays as it is. In the index text the minus
  // marks the descending key.
  query->TableExpression->SingleSelect()->From.GetItem(0)->BoundName = "Kunde_1";
  query->ResolveValues(&FSession->Context(), 2);
  EXPECT_EQ(query->SortSpecifications.GetItem(0)->Column, "Kunde_1.Nr");
  EXPECT_EQ(query->SortSpecifications.GetItem(1)->Column, "Name");
  EXPECT_EQ(WideToAnsi(query->SortSpecifications.GetIndexText()), "-${Kunde_1.Nr}, ${Name}");
}

TEST_F(SqlResolveTest, InsertFillsItsColumnList) {
  MakeIntTable("Fuenf", {"A", "B", "C", "D", "E"}, {1, 2, 3, 4, 5});
  FSession->Context().SetCurrentTable(1);
  auto values = Statement(u"INSERT INTO Fuenf VALUES (1, 2)");
  auto* insert = dynamic_cast<TKdbSqlInsertCommand*>(values.get());
  ASSERT_TRUE(insert);
  insert->ResolveValues(&FSession->Context(), 2);
  // The list has as many columns as there are values, taken in table order: two values give A and
  // B.
  ASSERT_EQ(insert->GetColumnCount(), 2);
  EXPECT_EQ(insert->GetColumnName(0), "A");
  EXPECT_EQ(insert->GetColumnName(1), "B");
  EXPECT_EQ(WideToAnsi(insert->GetSqlText()), "INSERT INTO Fuenf (A, B)  VALUES(1, 2) ");
  auto seven = Statement(u"INSERT INTO Fuenf VALUES (1, 2, 3, 4, 5, 6, 7)");
  auto* many = dynamic_cast<TKdbSqlInsertCommand*>(seven.get());
  many->ResolveValues(&FSession->Context(), 2);
  // Surplus values add no columns; the list ends with the table's five.
  EXPECT_EQ(many->GetColumnCount(), 5);
}

TEST_F(SqlResolveTest, UpdateReadsLiteralsThroughTheirColumn) {
  MakeWerte();
  auto command = Statement(u"UPDATE Werte SET E = 'Offen', I = 3 WHERE I = 7");
  auto* update = dynamic_cast<TKdbSqlUpdateCommand*>(command.get());
  ASSERT_TRUE(update);
  update->ResolveValues(&FSession->Context(), 2);
  update->Resolve(&FSession->Context(), 0);
  // The literal takes the type of the column it is assigned to, so 'Offen' evaluates to the
  // enumeration's number 1 and not to a text.
  EXPECT_EQ(update->GetValue(0)->ColumnType, ctEnum);
  TKdbVariant value;
  update->GetValue(0)->EvaluateValue(value);
  EXPECT_EQ(FormatValue(value), "I 1");
  auto wrong = Statement(u"UPDATE Werte SET E = 'Nie'");
  // A word that the enumeration doesn't have is refused while the values are resolved, before any
  // record is touched.
  EXPECT_NE(Failure([&] { wrong->ResolveValues(&FSession->Context(), 2); }), "");
}

}  // namespace
