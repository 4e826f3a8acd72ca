#include "app/dataui/HldODBCImport.h"

#include <gtest/gtest.h>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"

namespace {

class HldODBCImportTest : public DataSetTest {};

TEST_F(HldODBCImportTest, AppendsTheQueryRowsAndPassesFailuresOn) {
  TOdbcTestSource source;
  source.Execute({"CREATE TABLE Auftrag (KundeNr INTEGER, Betrag DOUBLE)",
                  "INSERT INTO Auftrag VALUES (1, 10.5), (1, 20), (2, 7)"});
  MakeTable("Umsatz", {{"Nr", ctLongInt, 0, Nullable}, {"Summe", ctFloat, 2, Nullable}},
            {{{"Nr", "9"}, {"Summe", "1"}}});
  Database();
  KdbDataSet::TKdbTable& table = Table("Umsatz");
  table.Open();
  THldODBCImport import;
  import.SetTargetDataSet(&table);
  EXPECT_NE(DatabaseErrorOf([&] { import.Connect("KeineQuelle", "", ""); }), "");
  import.Connect(TOdbcTestSource::DataSourceName, "", "");
  EXPECT_NE(DatabaseErrorOf([&] { import.OpenQuery("SELECT * FROM Nirgends"); }), "");
  import.OpenQuery("SELECT KundeNr, Betrag FROM Auftrag WHERE KundeNr = 1");
  EXPECT_EQ(import.Execute(), 2);
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Umsatz"), "Nr"), (std::vector<std::string>{"9", "1", "1"}));
}

}  // namespace
