// The SQLite ODBC test source; see OdbcFixture.h.
#include "platform/data/odbc/tests/support/OdbcFixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

#include "platform/data/DatabaseError.h"

namespace {

// The process's ODBC configuration folder, made and announced once.
const TTempDir& OdbcSystemFolder() {
  static const TTempDir Folder;
  static const bool Announced = [] {
    // Kept loaded for the whole process, so that what the driver keeps
    // for itself is reported against its own name.
    dlopen(SqliteOdbcDriver, RTLD_NOW | RTLD_NODELETE);
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    std::ofstream(Folder / "odbcinst.ini").flush();
    setenv("ODBCSYSINI", Folder.Path().c_str(), 1);
    return true;
  }();
  (void)Announced;
  return Folder;
}

}  // namespace

std::string DatabaseErrorOf(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EDatabaseError& E) {
    return E.what();
  }
  return {};
}

TOdbcTestSource::TOdbcTestSource() {
  const TTempDir& Folder = OdbcSystemFolder();
  FDatabase = FDir / "source.db";
  std::ofstream(Folder / "odbc.ini") << "[" << DataSourceName << "]\nDriver=" << SqliteOdbcDriver
                                     << "\nDatabase=" << FDatabase << "\nNoCreat=1\n";
  std::ofstream(FDatabase, std::ios::binary).flush();
  FConnection = std::make_unique<TOdbcConnection>();
  FConnection->SetConnectionString(ConnectionString());
  FConnection->Open();
}

TOdbcTestSource::~TOdbcTestSource() = default;

std::string TOdbcTestSource::ConnectionString(const std::string& Database) const {
  return std::string("DRIVER=") + SqliteOdbcDriver + ";Database=" + (Database.empty() ? FDatabase : Database) +
         ";NoCreat=1";
}

void TOdbcTestSource::Execute(std::initializer_list<std::string> Statements) {
  for (const std::string& Statement : Statements) FConnection->Execute(Statement);
}
