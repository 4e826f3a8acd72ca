// Queries from the text to the rows of their result handle: resolving with
// aliases, result columns, result kinds, order, subqueries.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbVirtualRelation.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

// The cases rest on these rows: Kunde has 1 Meier, 2 Schulz, 3 Adler and 4 Zander, with a NULL
// bonus for Schulz; Auftrag has the orders 10 and 11 for customer 1, 12 for customer 3, and 13 for
// customer 9, who is not in Kunde.
class QueryTest : public SqlStatementTest {
protected:
  // The base class sets up first, as the two tables are made in its session.
  void SetUp() override {
    SqlStatementTest::SetUp();
    MakeKunde();
    MakeAuftrag();
  }
};

// A query and the rows it must give, columns joined by "|" and NULL written as "null".
struct TRowsCase {
  const char16_t* Text;
  std::vector<std::string> Rows;
  bool Ordered;  // false: compared as multisets
};

TEST_F(QueryTest, SelectsGiveTheirRows) {
  // Some results hinge on one rule. NOT (Bonus > 1) leaves out Schulz, since a comparison with
  // NULL stays unknown under NOT. 'bonn' finds nothing, as WHERE compares with regard to case. TOP
  // 0 sets no limit. The parenthesised UNION yields 1, 3, 9 and 10, which UNION ALL appends to the
  // four customer numbers without removing the repeated 1 and 3. In the last case the orders 12
  // and 13 are below 30, and each pairs with the customers 1 to 3, giving six rows.
  const TRowsCase cases[] = {
      {u"SELECT Name FROM Kunde WHERE Ort = 'Bonn' ORDER BY Name", {"Adler", "Meier"}, true},
      {u"SELECT Name FROM Kunde WHERE Ort = 'bonn'", {}, false},
      {u"SELECT Name FROM Kunde WHERE NOT (Bonus > 1)", {"Zander"}, false},
      {u"SELECT Name, Nr + 1 FROM Kunde WHERE Nr < 3", {"Meier|2", "Schulz|3"}, false},
      {u"SELECT Name, k.*, Nr FROM Kunde k WHERE Nr = 3", {"Adler|3|Adler|Bonn|5.5|3"}, false},
      {u"SELECT * FROM Kunde ORDER BY Name",
       {"3|Adler|Bonn|5.5", "1|Meier|Bonn|10", "2|Schulz|K\u00F6ln|null", "4|Zander|Aachen|0"},
       true},
      {u"SELECT * FROM Kunde ORDER BY Ort DESC, Name",
       {"2|Schulz|K\u00F6ln|null", "3|Adler|Bonn|5.5", "1|Meier|Bonn|10", "4|Zander|Aachen|0"},
       true},
      {u"SELECT k.Name, a.ANr FROM Kunde k LEFT JOIN Auftrag a ON k.Nr = a.KNr",
       {"Meier|10", "Meier|11", "Schulz|null", "Adler|12", "Zander|null"},
       false},
      {u"SELECT k1.Nr, k2.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr", {"1|1", "2|2", "3|3", "4|4"}, false},
      {u"SELECT Name FROM Kunde WHERE Nr IN (SELECT KNr FROM Auftrag)", {"Meier", "Adler"}, false},
      {u"SELECT Name FROM Kunde WHERE Nr > ALL (SELECT KNr FROM Auftrag WHERE KNr < 5)", {"Zander"}, false},
      {u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)",
       {"Schulz", "Zander"},
       false},
      {u"SELECT TOP 2 Name FROM Kunde ORDER BY Name", {"Adler", "Meier"}, true},
      {u"SELECT TOP 0 Name FROM Kunde ORDER BY Name DESC", {"Zander", "Schulz", "Meier", "Adler"}, true},
      {u"SELECT Name FROM Kunde ORDER BY 1 DESC", {"Zander", "Schulz", "Meier", "Adler"}, true},
      {u"SELECT Nr, Name Kurz FROM Kunde ORDER BY Kurz DESC", {"4|Zander", "2|Schulz", "1|Meier", "3|Adler"}, true},
      {u"SELECT Nr * 2, Name FROM Kunde ORDER BY 1 DESC", {"8|Zander", "6|Adler", "4|Schulz", "2|Meier"}, true},
      {u"TABLE Auftrag ORDER BY KNr DESC, ANr DESC", {"13|9|5", "12|3|20", "11|1|50", "10|1|100"}, true},
      {u"SELECT Ort FROM Kunde UNION SELECT Ort FROM Kunde UNION SELECT Name FROM Kunde WHERE Nr = 1",
       {"Aachen", "Bonn", "K\u00F6ln", "Meier"},
       false},
      {u"SELECT Nr FROM Kunde UNION ALL (SELECT KNr FROM Auftrag UNION SELECT ANr FROM Auftrag WHERE ANr = 10)",
       {"1", "2", "3", "4", "1", "3", "9", "10"},
       false},
      {u"TABLE Auftrag INTERSECT TABLE Auftrag", {"10|1|100", "11|1|50", "12|3|20", "13|9|5"}, false},
      {u"SELECT Ort, COUNT(*) FROM Kunde WHERE Nr IN (SELECT KNr FROM Auftrag) GROUP BY Ort "
       u"HAVING EXISTS (SELECT ANr FROM Auftrag WHERE ANr > 12)",
       {"Bonn|2"},
       false},
      // A refused row cuts no loop of a table that a correlated subquery
      // reads: its outer values report no table.
      {u"SELECT k.Nr, a.ANr FROM Kunde k, Auftrag a WHERE k.Nr < 4 AND "
       u"EXISTS (SELECT * FROM Auftrag b WHERE b.ANr = a.ANr AND b.Betrag < 30)",
       {"1|12", "1|13", "2|12", "2|13", "3|12", "3|13"},
       false},
  };
  for (const TRowsCase& c : cases) {
    std::vector<std::string> rows;
    // A failed expectation does not end the loop, so the remaining texts still run.
    EXPECT_EQ(Query(c.Text, &rows), "ok 0") << WideToUtf8(c.Text) << ": " << Message();
    std::vector<std::string> expected = c.Rows;
    // Sorting both sides drops nothing: a missing or doubled row still makes the lists differ.
    if (!c.Ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(rows, expected) << WideToUtf8(c.Text);
  }
}

// What Prepare refuses, with the message it records.
TEST_F(QueryTest, PrepareRefusesWithTheRecordedMessage) {
  // Code is what Prepare returns, Argument the name the session records with the error, empty
  // where the message has none. "a-b" is reported whole, as one name and not as a subtraction. In
  // "Nr, k.*, x.*" the alias k resolves, so the error has to name x.
  const struct {
    const char16_t* Text;
    TKdbResult Code;
    std::string Argument;
  } cases[] = {
      {u"SELECT Name FROM Kunde ORDER BY Nr", -KdbErrorOrderBy, ""},
      {u"SELECT Ort, COUNT(*) FROM Kunde", -KdbErrorGroupBy, "Ort"},
      {u"SELECT Ort, Name, COUNT(*) FROM Kunde GROUP BY Ort", -KdbErrorGroupBy, "Name"},
      {u"SELECT a-b FROM Kunde", -KdbErrorUnknownName, "a-b"},
      {u"SELECT x.* FROM Kunde", -KdbErrorUnknownName, "x"},
      {u"SELECT Nr, k.*, x.*, Name FROM Kunde k", -KdbErrorUnknownName, "x"},
      {u"TABLE Kunde ORDER BY Telefon", -KdbErrorUnknownName, "Telefon"},
      {u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY 3", -KdbErrorUnknownName, "3"},
      // A condition that does not resolve: -100, the engine's message kept.
      {u"SELECT Name FROM Kunde WHERE Telefon = 1", KdbStatementEngineError, "Telefon"},
  };
  for (const auto& c : cases) {
    TKdbStatement statement(FSession);
    // Setting the text succeeds in each case, so the refusal belongs to Prepare.
    ASSERT_EQ(statement.SetSqlText(c.Text), 0) << WideToUtf8(c.Text);
    EXPECT_EQ(statement.Prepare(), c.Code) << WideToUtf8(c.Text) << ": " << Message();
    // A condition that fails to resolve makes Prepare return the general engine error, while the
    // session keeps the particular one, the unknown name. Elsewhere the two codes are the same.
    EXPECT_EQ(FSession->Services().ErrorCode(), c.Code == KdbStatementEngineError ? -KdbErrorUnknownName : c.Code)
        << WideToUtf8(c.Text);
    EXPECT_EQ(FSession->Services().ErrorArg(), c.Argument) << WideToUtf8(c.Text);
    // A refused Prepare must leave the statement unprepared, so that Execute turns it down.
    EXPECT_EQ(statement.Execute(), KdbStatementNotPrepared);
  }
}

// ORDER BY reaches every reader of the handle, also where the result is a
// table: grouped, DISTINCT and set-operation results, items naming result
// columns by name or number.
TEST_F(QueryTest, ResultTablesGiveTheirRowsInOrderByOrder) {
  // The sums are 10 + 5.5 = 15.5 for Bonn, 0 for Aachen and NULL for Köln, and NULL comes last
  // when descending. TOP 2 counts in the requested order: from Köln, Bonn, Aachen it keeps the
  // first two. A COUNT(*) over no rows still gives one row, with 0.
  const TRowsCase cases[] = {
      {u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY Ort DESC", {"K\u00F6ln|1", "Bonn|2", "Aachen|1"}, true},
      {u"SELECT Ort, SUM(Bonus) FROM Kunde GROUP BY Ort ORDER BY 2 DESC", {"Bonn|15.5", "Aachen|0", "K\u00F6ln|null"},
       true},
      {u"SELECT DISTINCT Ort FROM Kunde ORDER BY Ort DESC", {"K\u00F6ln", "Bonn", "Aachen"}, true},
      {u"SELECT DISTINCT Ort, Nr FROM Kunde WHERE Nr < 4 ORDER BY 2 DESC", {"Bonn|3", "K\u00F6ln|2", "Bonn|1"}, true},
      {u"SELECT Ort FROM Kunde UNION SELECT Name FROM Kunde WHERE Nr = 4 ORDER BY Ort DESC",
       {"Zander", "K\u00F6ln", "Bonn", "Aachen"},
       true},
      {u"SELECT COUNT(*) FROM Kunde WHERE Nr > 100", {"0"}, true},
      {u"SELECT TOP 2 DISTINCT Ort FROM Kunde ORDER BY Ort DESC", {"K\u00F6ln", "Bonn"}, true},
      {u"SELECT TOP 2 Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY Ort DESC", {"K\u00F6ln|1", "Bonn|2"}, true},
  };
  for (const TRowsCase& c : cases) {
    std::vector<std::string> rows;
    EXPECT_EQ(Query(c.Text, &rows), "ok 0") << WideToUtf8(c.Text) << ": " << Message();
    // Compared in the sequence delivered, without sorting, because the order is the point here.
    EXPECT_EQ(rows, c.Rows) << WideToUtf8(c.Text);
  }
}

// Result columns are named after the element, cut to 40 characters and
// made unique without regard to case.
TEST_F(QueryTest, ResultColumnNamesAreUniqueWithinFortyCharacters) {
  // Fills the limit exactly, so a suffix has to displace characters: the second occurrence keeps
  // 38 of them and adds "_1", which makes 40 again.
  const std::string longName(40, 'L');
  ASSERT_GT(AddTable("Lang", 5, {{longName, ctLongInt, 0, KdbColNullable, ""}, {"x", ctLongInt, 0, 0, ""}}), 0);
  // The suffix counts up until the name is free: of Nr, Nr and nr the second becomes Nr_1 and the
  // third nr_2, which keeps its own spelling although the clash ignores case. Elements without an
  // alias take their column's name or, when computed, their expression text, such as "x + 1".
  const struct {
    const char16_t* Text;
    std::string Names;
  } cases[] = {
      {u"SELECT k1.Nr, k2.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr", "Nr,Nr_1"},
      {u"SELECT Nr, Name Nr, Ort nr FROM Kunde", "Nr,Nr_1,nr_2"},
      {u"SELECT * FROM Lang a, Lang b", longName + "," + "x," + longName.substr(0, 38) + "_1,x_1"},
      // A star stands where it is written, among the other elements.
      {u"SELECT Name Kurz, k.*, Ort Stadt FROM Kunde k", "Kurz,Nr,Name,Ort,Bonus,Stadt"},
      {u"SELECT Kunde.*, Nr FROM Kunde", "Nr,Name,Ort,Bonus,Nr_1"},
      {u"SELECT k2.*, k1.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr", "Nr,Name,Ort,Bonus,Nr_1"},
      {u"SELECT a.x, b.* FROM Lang a, Lang b", "x," + longName + ",x_1"},
      {u"SELECT x + 1, x + 1 FROM Lang", "x + 1,x + 1_1"},
  };
  for (const auto& c : cases) {
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, c.Text), "ok 0") << WideToUtf8(c.Text) << ": " << Message();
    EXPECT_EQ(ColumnNames(statement.GetResultSet()), c.Names) << WideToUtf8(c.Text);
  }
}

// TABLE t shows the table itself; result mode 1 or 3 asks a key-set result
// of its records, filled at Execute.
TEST_F(QueryTest, ANamedTableGivesAVirtualRelationOrAKeySet) {
  for (const uint8_t mode : {0, 1, 3, 4}) {
    TKdbStatement statement(FSession);
    // Set ahead of Prepare, which already creates the kind of relation that the mode asks for.
    statement.ResultMode = mode;
    ASSERT_EQ(statement.SetSqlText(u"TABLE Auftrag"), 0);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    TKdbRelation* result = FSession->GetRelation(statement.GetResultSet());
    ASSERT_TRUE(result);
    const bool keySet = mode == 1 || mode == 3;
    // The two casts exclude each other, so each mode must yield exactly the expected class and not
    // just some readable relation.
    EXPECT_EQ(dynamic_cast<TKdbResultSet*>(result) != nullptr, keySet) << int(mode);
    EXPECT_EQ(dynamic_cast<TKdbVirtualRelation*>(result) != nullptr, !keySet) << int(mode);
    if (keySet) {
      // Between Prepare and Execute the key set has a handle but is not open; its records are
      // collected at Execute.
      EXPECT_FALSE(result->IsOpen());
    }
    ASSERT_EQ(statement.Execute(), 0) << Message();
    // Either kind must look the same to a reader, with four rows and the table's own column names.
    EXPECT_EQ(Rows(statement.GetResultSet()).size(), 4u) << int(mode);
    EXPECT_EQ(ColumnNames(statement.GetResultSet()), "ANr,KNr,Betrag");
  }
}

// A computed text holds its whole value: sized from its operands, the
// level's longest text when an operand is unbounded (a memo).
TEST_F(QueryTest, ComputedTextsAreNotCut) {
  const int32_t notes = AddTable("Notizen", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Text", ctMemo, 0, 0, ""}});
  ASSERT_GT(notes, 0);
  std::string memo;
  // The running number makes the stretches of the text differ, so a cut or a shifted piece shows
  // in the comparison.
  for (int i = 0; memo.size() < 300; ++i) memo += "notiz " + std::to_string(i) + " ";
  TKdbAccessor& a = *FSession->GetAccessor(notes);
  // Nr is left unset on purpose or not, it takes no NULL, which is why MAX(Nr) below reads 0.
  ASSERT_EQ(a.NewRecord(), 0);
  ASSERT_EQ(a.SetMemo(2, memo), 0);
  ASSERT_EQ(a.Post(), 0) << Message();
  std::string upper = memo;
  // toupper is defined for values of unsigned char and EOF, so a char that may be negative is cast
  // first.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string tail(90, 'x');
  // The plain selects compute the text while reading; the DISTINCT and GROUP BY cases must also
  // store it in a result table, whose column has to be wide enough. The literal alone brings 90
  // characters, giving 95 with "Meier", and the memo more than 300.
  const struct {
    std::u16string Text;
    std::string Row;
  } cases[] = {
      {u"SELECT UPPER(Text) FROM Notizen", upper},
      {u"SELECT Name + '" + AnsiToWide(tail) + u"' FROM Kunde WHERE Nr = 1", "Meier" + tail},
      {u"SELECT Name + Ort + Name + Ort + Name + Ort FROM Kunde WHERE Nr = 3", "AdlerBonnAdlerBonnAdlerBonn"},
      {u"SELECT DISTINCT Name + '" + AnsiToWide(tail) + u"' FROM Kunde WHERE Nr = 1", "Meier" + tail},
      {u"SELECT MAX(Nr), UPPER(Text) FROM Notizen GROUP BY UPPER(Text)", "0|" + upper},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows;
    ASSERT_EQ(Query(c.Text, &rows), "ok 0") << WideToUtf8(c.Text) << ": " << Message();
    EXPECT_EQ(rows, std::vector<std::string>{c.Row}) << WideToUtf8(c.Text);
  }
}

// A result that finds no free handle gives -94 with message 94.
TEST_F(QueryTest, AResultWithoutAFreeHandleGives94) {
  // Every relation is in use, so none can be closed to make room.
  std::vector<std::unique_ptr<TKdbAccessor>> users;
  users.push_back(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Nutzer", int16_t(2)));
  // One handle stays free: the alias of the query takes it.
  while (FSession->FindFreeHandle() != 0) {
    const int32_t handle = FSession->OpenVirtualRelation("Belegt", *FSession->GetRelation(1));
    ASSERT_GT(handle, 0);
    users.push_back(std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Nutzer", int16_t(handle)));
  }
  // The handle is taken from the last accessor, so the relation is removed before that accessor is
  // dropped. This frees the one handle that the alias needs, and the result then finds none.
  FSession->RemoveRelation(users.back()->Handle());
  users.pop_back();
  // Mode 0 asks for a virtual relation and mode 3 for a key set, so both ways of making a result
  // meet the shortage.
  for (const uint8_t mode : {0, 3}) {
    TKdbStatement statement(FSession);
    statement.ResultMode = mode;
    ASSERT_EQ(statement.SetSqlText(u"TABLE Kunde"), 0);
    EXPECT_EQ(statement.Prepare(), -KdbErrorTooManyTables) << int(mode);
    EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorTooManyTables);
    // The alias had taken the last handle, and the refused Prepare must give it back. The
    // statement still exists at this point, so its destructor cannot be what freed it. If the
    // handle stayed taken, the second mode would start without the one its alias needs.
    EXPECT_EQ(FSession->FindFreeHandle(), 254) << int(mode);
  }
}

}  // namespace
