/*
 * Imports rows from an ODBC test source into fixture tables and checks the appended values, the
 * count and the errors passed on. One import object serves the whole test, with its target and
 * query changed on the way.
 */
#include "app/dataui/HldODBCImport.h"

#include <gtest/gtest.h>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"

namespace {

class HldODBCImportTest : public DataSetTest {};

TEST_F(HldODBCImportTest, AppendsTheQueryRowsAndPassesFailuresOnTextsLongerThanTheirColumnsIncluded) {
  TOdbcTestSource source;
  source.Execute({"CREATE TABLE Auftrag (KundeNr INTEGER, Betrag DOUBLE)",
                  "INSERT INTO Auftrag VALUES (1, 10.5), (1, 20), (2, 7)"});
  MakeTable("Umsatz", {{"Nr", ctLongInt, 0, Nullable}, {"Summe", ctFloat, 2, Nullable}},
            {{{"Nr", "9"}, {"Summe", "1"}}});
  MakeTable("Namen", {{"Name", ctString, 30, Nullable}});
  Database();
  KdbDataSet::TKdbTable& table = Table("Umsatz");
  table.Open();
  THldODBCImport import;
  import.SetTargetDataSet(&table);
  EXPECT_NE(DatabaseErrorOf([&] { import.Connect("KeineQuelle", "", ""); }), "");
  import.Connect(TOdbcTestSource::DataSourceName, "", "");
  // The failed connection and the failed query both come before good ones on the same object, so a
  // failure must leave it usable.
  EXPECT_NE(DatabaseErrorOf([&] { import.OpenQuery("SELECT * FROM Nirgends"); }), "");
  import.OpenQuery("SELECT KundeNr, Betrag FROM Auftrag WHERE KundeNr = 1");
  // Two of the three source rows have KundeNr 1. They follow the row already in the table, which
  // gives 9, 1, 1 below.
  EXPECT_EQ(import.Execute(), 2);
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Umsatz"), "Nr"), (std::vector<std::string>{"9", "1", "1"}));

  // A text longer than its column is refused, not cut: the failure names
  // the row, the column, the value and the reason.
  const std::string tooLong(45, 'y');
  // 45 characters fit the source's 60 but not the target's 30.
  source.Execute({"CREATE TABLE Kunde (Name VARCHAR(60))", "INSERT INTO Kunde VALUES ('" + tooLong + "')"});
  KdbDataSet::TKdbTable& namen = Table("Namen");
  namen.Open();
  import.SetTargetDataSet(&namen);
  import.OpenQuery("SELECT Name FROM Kunde");
  EXPECT_EQ(DatabaseErrorOf([&] { import.Execute(); }),
            "Zeile 1, Spalte Name: \"" + tooLong + "\" \xE2\x80\x93 Der Wert ist l\xC3\xA4nger als 30 Zeichen.");
  namen.Close();
  // The refused row must not stay behind, not even with a shortened text.
  EXPECT_TRUE(ColumnValues(Opened("Namen"), "Name").empty());
}

}  // namespace
