// A database component "Bench" over a new folder under /tmp, and table
// components on it: the benchmarks that time the table component and the
// windows over it make their tables here.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"

namespace KdbBench {

struct TComponentDatabase {
  std::string Folder;
  std::unique_ptr<KdbDataSet::TKdbDatabase> Database;

  // Pattern is a mkdtemp pattern ("/tmp/kdb_xbench_XXXXXX").  Aborts when
  // the folder cannot be made.
  void Open(std::string Pattern) {
    if (mkdtemp(Pattern.data()) == nullptr) std::abort();
    Folder = Pattern;
    Database = std::make_unique<KdbDataSet::TKdbDatabase>();
    Database->SetDatabaseName("Bench");
    Database->SetLocation(Folder);
    Database->Open();
  }
  // Closes the database and removes its folder.
  void Close() {
    Database.reset();
    std::filesystem::remove_all(Folder);
  }
  // A closed table component on Table.
  static std::unique_ptr<KdbDataSet::TKdbTable> Component(const std::string& Table) {
    auto table = std::make_unique<KdbDataSet::TKdbTable>();
    table->SetDatabaseName("Bench");
    table->SetTableName(Table);
    return table;
  }
};

}  // namespace KdbBench
