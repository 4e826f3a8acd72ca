// A database component over a new folder under /tmp, opened under the
// database name a benchmark's table components use; closing it removes
// the folder.  RegisterKdbAccess must have run before it is made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"

namespace KdbBench {

class TScratchComponents {
public:
  // Pattern is a mkdtemp pattern ("/tmp/kdb_xbench_XXXXXX"); aborts when
  // the folder cannot be made.
  TScratchComponents(std::string Pattern, std::string DatabaseName) : FDatabaseName(std::move(DatabaseName)) {
    if (mkdtemp(Pattern.data()) == nullptr) std::abort();
    FFolder = Pattern;
    FDatabase = std::make_unique<KdbDataSet::TKdbDatabase>();
    FDatabase->SetDatabaseName(FDatabaseName);
    FDatabase->SetLocation(FFolder);
    FDatabase->Open();
  }
  ~TScratchComponents() {
    FDatabase.reset();
    std::filesystem::remove_all(FFolder);
  }
  TScratchComponents(const TScratchComponents&) = delete;
  TScratchComponents& operator=(const TScratchComponents&) = delete;

  KdbDataSet::TKdbDatabase& Database() { return *FDatabase; }
  // A closed table component on Name of the database.
  std::unique_ptr<KdbDataSet::TKdbTable> Table(const std::string& Name) const {
    auto table = std::make_unique<KdbDataSet::TKdbTable>();
    table->SetDatabaseName(FDatabaseName);
    table->SetTableName(Name);
    return table;
  }

private:
  std::string FFolder;
  std::string FDatabaseName;
  std::unique_ptr<KdbDataSet::TKdbDatabase> FDatabase;
};

}  // namespace KdbBench
