#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "examples/SampleRows.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/OdbcQuery.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The rows of SQL over the SQLite file Database, each column's text
// joined by "|" (UTF-8).
std::vector<std::string> Rows(const std::string& Database, const std::string& SQL) {
  TOdbcConnection connection;
  connection.SetConnectionString(std::string("DRIVER=") + SqliteOdbcDriver + ";Database=" + Database + ";NoCreat=1");
  connection.Open();
  TOdbcQuery query;
  query.SetConnection(&connection);
  query.SetSQL(SQL);
  query.Open();
  std::vector<std::string> rows;
  for (; !query.Eof(); query.Next()) {
    std::string row;
    for (int32_t i = 0; i < query.FieldCount(); ++i) row += (i ? "|" : "") + AnsiToUtf8(query.Fields()[i]->AsString());
    rows.push_back(row);
  }
  return rows;
}

// The join of each order's amount with its customer's name reads the
// sample's eight orders; a second run replaces the file.
TEST(MakeOdbcSampleTest, TheCustomersAndOrdersJoinAsInTheSample) {
  TTempDir dir;
  const std::string file = dir / "Muster.db";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(std::system((std::string(KDB_MAKE_ODBC_SAMPLE) + " '" + file + "'").c_str()), 0);
    std::map<std::string, std::string> names;
    for (const TSampleCustomer& c : SampleCustomers) names[c.Nr] = c.Name;
    const std::vector<std::string> joined =
        Rows(file, "SELECT Name, Betrag FROM Kunde JOIN Auftrag ON Kunde.Nr = KundeNr ORDER BY Auftrag.Nr");
    ASSERT_EQ(joined.size(), std::size(SampleOrders));
    for (size_t i = 0; i < joined.size(); ++i) {
      const TSampleOrder& order = SampleOrders[i];
      const size_t bar = joined[i].find('|');
      EXPECT_EQ(joined[i].substr(0, bar), names[order.KundeNr]);
      // The field shows the amount with a decimal comma.
      std::string amount = joined[i].substr(bar + 1);
      std::replace(amount.begin(), amount.end(), ',', '.');
      EXPECT_DOUBLE_EQ(std::atof(amount.c_str()), std::atof(order.Betrag)) << joined[i];
    }
    EXPECT_EQ(Rows(file, "SELECT Nr, Name, Ort FROM Kunde WHERE Nr = 3"), std::vector<std::string>({"3|Weber GmbH|Köln"}));
    EXPECT_EQ(Rows(file, "SELECT Datum FROM Auftrag WHERE Nr = 101"), std::vector<std::string>({"03.02.2025"}));
  }
}

}  // namespace
