// Queries from the text to the rows of their result handle: resolving with
// aliases, result columns, result kinds, order, subqueries.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

class QueryTest : public SqlStatementTest {
protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    MakeKunde();
    MakeAuftrag();
  }
};

struct TRowsCase {
  const char16_t* Text;
  std::vector<std::string> Rows;
  bool Ordered;  // false: compared as multisets
};

TEST_F(QueryTest, SelectsGiveTheirRows) {
  const TRowsCase cases[] = {
      {u"SELECT Name FROM Kunde WHERE Ort = 'Bonn' ORDER BY Name", {"Adler", "Meier"}, true},
      {u"SELECT Name FROM Kunde WHERE Ort = 'bonn'", {}, false},
      {u"SELECT Name FROM Kunde WHERE NOT (Bonus > 1)", {"Zander"}, false},
      {u"SELECT Name, Nr + 1 FROM Kunde WHERE Nr < 3", {"Meier|2", "Schulz|3"}, false},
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
      {u"TABLE Auftrag ORDER BY KNr DESC, ANr DESC", {"13|9|5", "12|3|20", "11|1|50", "10|1|100"}, true},
  };
  for (const TRowsCase& c : cases) {
    std::vector<std::string> rows;
    EXPECT_EQ(Query(c.Text, &rows), "ok 0") << WideToUtf8(c.Text) << ": " << Message();
    std::vector<std::string> expected = c.Rows;
    if (!c.Ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(rows, expected) << WideToUtf8(c.Text);
  }
}

}  // namespace
