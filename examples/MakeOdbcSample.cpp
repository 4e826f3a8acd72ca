// kdb_make_odbc_sample FILE: writes the SQLite database FILE (replacing
// one that is there) holding the sample's customers and orders, Kunde (Nr,
// Name, Ort) and Auftrag (Nr, KundeNr, Betrag, Datum), through the SQLite
// ODBC driver: an ODBC source to import from.  Built with the tests.
#include <cstdio>
#include <string>

#include "examples/SampleRows.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"
#include "platform/os/Files.h"

namespace {

// A text literal of SQL (Windows-1252), its quotes doubled.
std::string Literal(const char* Utf8) {
  std::string text = "'";
  for (const char c : Utf8ToAnsi(Utf8)) text += c == '\'' ? std::string("''") : std::string(1, c);
  return text + "'";
}

// "03.02.2025" as the ISO date "2025-02-03".
std::string IsoDate(const std::string& Date) {
  return Date.substr(6, 4) + "-" + Date.substr(3, 2) + "-" + Date.substr(0, 2);
}

void Fill(TOdbcConnection& Connection) {
  Connection.Execute("CREATE TABLE Kunde (Nr INTEGER PRIMARY KEY, Name VARCHAR(40), Ort VARCHAR(30))");
  Connection.Execute(
      "CREATE TABLE Auftrag (Nr INTEGER PRIMARY KEY, KundeNr INTEGER, Betrag NUMERIC(12,2), Datum DATE)");
  for (const TSampleCustomer& c : SampleCustomers)
    Connection.Execute(std::string("INSERT INTO Kunde VALUES (") + c.Nr + ", " + Literal(c.Name) + ", " +
                       Literal(c.Ort) + ")");
  for (const TSampleOrder& o : SampleOrders)
    Connection.Execute(std::string("INSERT INTO Auftrag VALUES (") + o.Nr + ", " + o.KundeNr + ", " + o.Betrag +
                       ", '" + IsoDate(o.Datum) + "')");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kdb_make_odbc_sample FILE\n");
    return 2;
  }
  const std::string file = argv[1];
  if (SysFileExists(file) && !SysDeleteFile(file)) {
    std::fprintf(stderr, "kdb_make_odbc_sample: cannot replace %s\n", file.c_str());
    return 1;
  }
  try {
    TOdbcConnection connection;
    connection.SetConnectionString(std::string("DRIVER=") + SqliteOdbcDriver + ";Database=" + Utf8ToAnsi(file));
    connection.Open();
    Fill(connection);
    connection.Close();
  } catch (const Exception& e) {
    std::fprintf(stderr, "kdb_make_odbc_sample: %s\n", WideToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
