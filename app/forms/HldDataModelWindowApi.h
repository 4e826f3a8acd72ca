// The data model window as the main window sees it: it shows the tables of
// the project's database as boxes and asks the main window, by a table's
// base name, for the work done there (the table designer, the full-text
// index, renaming) and tells it when the static links changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}  // namespace KdbDataSet

// What the data model window asks of its host, each with the table's base
// name; LinksChanged with the session's new links text.
struct THldDataModelHooks {
  std::function<void(const std::string& TableName)> EditStructure;
  std::function<void(const std::string& TableName)> ViewStructure;
  std::function<void(const std::string& TableName)> RenameTable;
  std::function<void(const std::string& TableName)> FulltextIndex;
  std::function<void(const std::string& LinksText)> LinksChanged;
};

class IHldDataModelWindow {
public:
  virtual ~IHldDataModelWindow() = default;

  // The database whose session holds the static links.
  virtual void SetDatabase(KdbDataSet::TKdbDatabase* Database) = 0;
  // The project's table components (the list and the tables stay the
  // host's); the boxes follow it on UpdateTables.
  virtual void SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables) = 0;
  virtual void SetHooks(const THldDataModelHooks& Hooks) = 0;
  // Brings the boxes in line with the table list.
  virtual void UpdateTables() = 0;
  // Fills the box of the table of that base name again (case ignored).
  virtual void RefreshTable(const std::string& BaseName) = 0;
};
