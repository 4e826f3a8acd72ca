#include "platform/data/odbc/OdbcConnection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"

namespace {

bool FileExists(const std::string& Path) {
  struct stat Info;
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
  EXPECT_EQ(Connection.Execute("DELETE FROM t WHERE a > 1"), 2);

  // The driver's own text, not a made-up one.
  const std::string Error = DatabaseErrorOf([&] { Connection.Execute("SELECT * FROM missing_table"); });
  EXPECT_NE(Error.find("no such table: missing_table"), std::string::npos) << Error;
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Execute("this is no SQL"); }), "");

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
  EXPECT_FALSE(FileExists(Missing));

  // The driver manager's text for a driver library that does not exist.
  Connection.SetConnectionString("DRIVER=/nonexistent/libnone.so;Database=x");
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Open(); }), "");
  EXPECT_NE(DatabaseErrorOf([&] { Connection.Open("NoSuchSource", "user", "secret"); }).find("not found"),
            std::string::npos);
  EXPECT_FALSE(Connection.Connected());
}

TEST(OdbcConnection, DataSourceWithUserAndPassword) {
  TOdbcTestSource Source;
  Source.Execute({Utf8ToAnsi("CREATE TABLE t (name TEXT)"), Utf8ToAnsi("INSERT INTO t VALUES ('Größe')")});
  TOdbcConnection Connection;
  Connection.Open(TOdbcTestSource::DataSourceName, "user", "secret");
  EXPECT_TRUE(Connection.Connected());
  EXPECT_EQ(Connection.Execute(Utf8ToAnsi("UPDATE t SET name = 'Maß'")), 1);
  EXPECT_NE(DatabaseErrorOf([&] { Connection.SetConnectionString("DSN=Other"); }), "");
}
