/*
 * Exercises the ODBC connection through its public methods against a source that the fixture
 * supplies. The tests cover changed-row counts, failed connects, login by data source name, the
 * listing of tables, columns and data sources, and the masking of passwords in messages. Each test
 * makes its own TOdbcTestSource and uses either its open connection or a separate one that it
 * connects itself. Expected failures run inside DatabaseErrorOf, whose result is compared with the
 * empty string or searched for the wording of the driver.
 */
#include "platform/data/odbc/OdbcConnection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"

namespace {

bool FileExists(const std::string& Path) {
  struct stat Info;
  // Any failure of stat counts as a missing file.
  return stat(Path.c_str(), &Info) == 0;
}

}  // namespace

TEST(OdbcConnection, ExecuteReportsChangedRowsAndDriverErrors) {
  TOdbcTestSource Source;
  TOdbcConnection& Connection = Source.Connection();
  EXPECT_TRUE(Connection.Connected());
  EXPECT_NE(Connection.Handle(), nullptr);
  Connection.Execute("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(Connection.Execute("INSERT INTO t VALUES (1), (2), (3)"), 3);
  // The rows 2 and 3 match the condition, so two are deleted and the row 1 stays.
  EXPECT_EQ(Connection.Execute("DELETE FROM t WHERE a > 1"), 2);

  // The driver's own text, not a made-up one.
  const std::string Error = DatabaseErrorOf([&] { Connection.Execute("SELECT * FROM missing_table"); });
  EXPECT_NE(Error.find("no such table: missing_table"), std::string::npos) << Error;
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Execute("this is no SQL"); }), "");

  // A closed connection gives up its handle, and Execute then raises without calling the driver.
  Connection.Close();
  EXPECT_FALSE(Connection.Connected());
  EXPECT_EQ(Connection.Handle(), nullptr);
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Execute("DELETE FROM t"); }), "");
}

TEST(OdbcConnection, FailedConnectsRaiseTheDriverText) {
  TOdbcTestSource Source;
  // NoCreat=1 refuses a missing database instead of making it.
  const std::string Missing = Source.DatabaseFile() + ".none";
  TOdbcConnection Connection;
  Connection.SetConnectionString(Source.ConnectionString(Missing));
  const std::string Error = DatabaseErrorOf([&] { Connection.Open(); });
  EXPECT_NE(Error, "");
  EXPECT_FALSE(Connection.Connected());
  // The refused connect must not have left an empty database file behind.
  EXPECT_FALSE(FileExists(Missing));

  // The driver manager's text for a driver library that does not exist.
  Connection.SetConnectionString("DRIVER=/nonexistent/libnone.so;Database=x");
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Open(); }), "");
  // The same object now connects by name although a connection string is still set. The expected
  // words come from looking up the data source, which shows that the string was not used.
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Open("NoSuchSource", "user", "secret"); }).find("not found"),
            std::string::npos);
  EXPECT_FALSE(Connection.Connected());
}

TEST(OdbcConnection, DataSourceWithUserAndPassword) {
  TOdbcTestSource Source;
  // The literals here are UTF-8, while the connection takes Windows-1252, so texts with umlauts
  // are converted first.
  Source.Execute({Utf8ToAnsi("CREATE TABLE t (name TEXT)"), Utf8ToAnsi("INSERT INTO t VALUES ('Größe')")});
  TOdbcConnection Connection;
  Connection.Open(TOdbcTestSource::DataSourceName, "user", "secret");
  EXPECT_TRUE(Connection.Connected());
  EXPECT_EQ(Connection.Execute(Utf8ToAnsi("UPDATE t SET name = 'Maß'")), 1);
  // The connection string is locked while the connection is open, even when it was opened by name.
  EXPECT_NE(DatabaseErrorOf([&] { Connection.SetConnectionString("DSN=Other"); }), "");
}

TEST(OdbcConnection, ListsTablesViewsAndTheColumnsOfOne) {
  TOdbcTestSource Source;
  Source.Execute({"CREATE TABLE Kunde (Nr INTEGER, Name TEXT, Ort TEXT)",
                  "CREATE TABLE Kunde_1 (Anders INTEGER)", "CREATE TABLE KundeX1 (Falsch INTEGER)",
                  Utf8ToAnsi("CREATE VIEW Größen AS SELECT Name AS Straße FROM Kunde")});
  TOdbcConnection& Connection = Source.Connection();
  TStringList Tables;
  Connection.GetTableNames(Tables);
  std::vector<std::string> Names = Tables.Strings();
  // The driver chooses the order of the names, so they are sorted before comparing. In byte order
  // "X" (0x58) comes before "_" (0x5F), which puts KundeX1 ahead of Kunde_1.
  std::sort(Names.begin(), Names.end());
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" of "en" is one.
  EXPECT_EQ(Names, (std::vector<std::string>{"Gr\xF6\xDF" "en", "Kunde", "KundeX1", "Kunde_1"}));
  struct Case {
    std::string Table;
    std::vector<std::string> Fields;
  };
  const Case Cases[] = {
      {"Kunde", {"Nr", "Name", "Ort"}},
      // "_" is a wildcard to the driver: the other table stays out.
      {"Kunde_1", {"Anders"}},
      {"Gr\xF6\xDF" "en", {"Stra\xDF" "e"}},
      {"Fehlt", {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Table);
    TStringList Fields;
    Connection.GetFieldNames(C.Table, Fields);
    EXPECT_EQ(Fields.Strings(), C.Fields);
  }
  Connection.Close();
  // Both listings raise on a closed connection instead of returning an empty list.
  EXPECT_NE(DatabaseErrorOf([&] { Connection.GetTableNames(Tables); }), "");
  EXPECT_NE(DatabaseErrorOf([&] { Connection.GetFieldNames("Kunde", Tables); }), "");
}

TEST(OdbcConnection, TheDataSourcesIncludeTheConfiguredOne) {
  TOdbcTestSource Source;
  const std::vector<std::string> Names = OdbcDataSources();
  EXPECT_NE(std::find(Names.begin(), Names.end(), TOdbcTestSource::DataSourceName), Names.end());
  EXPECT_TRUE(std::is_sorted(Names.begin(), Names.end()));
}

TEST(OdbcConnection, APasswordNeverAppearsInAMessage) {
  TOdbcTestSource Source;
  TOdbcConnection Connection;
  // The driver manager names the driver it could not load: here the text
  // that holds the password too.
  Connection.SetConnectionString("DRIVER=/nonexistent/Geheim99.so;PWD=Geheim99");
  const std::string Error = DatabaseErrorOf([&] { Connection.Open(); });
  EXPECT_NE(Error, "");
  EXPECT_EQ(Error.find("Geheim99"), std::string::npos) << Error;
  // Just the password is replaced, and the path around it stays readable.
  EXPECT_NE(Error.find("/nonexistent/***.so"), std::string::npos) << Error;
  // The name of the source equals the password here, so a message that quotes the name has to be
  // masked too. This covers the login path, where the password comes from Open and not from a
  // connection string.
  const std::string ByName = DatabaseErrorOf([&] { Connection.Open("Geheim77", "user", "Geheim77"); });
  EXPECT_NE(ByName, "");
  EXPECT_EQ(ByName.find("Geheim77"), std::string::npos) << ByName;
}
