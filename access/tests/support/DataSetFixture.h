// The surroundings of the dataset component's tests: tables made and filled
// through the flat interface in a folder database, and database components
// and test datasets over that folder, freed before the interface stops.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "access/tests/support/TestDataSet.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"

// One row: column name and value text.
using TDataSetRow = std::vector<std::pair<std::string, std::string>>;

class DataSetTest : public AccessTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the table Name at Level with Rows in the folder database, then
  // lets the making session go.
  void MakeTable(const std::string& Name, const std::vector<TAccessColumn>& Columns,
                 const std::vector<TDataSetRow>& Rows = {}, const std::vector<TTestKey>& Keys = {},
                 int16_t Level = 5);
  // A database component "Name" over the folder database.
  KdbDataSet::TKdbDatabase& Database(const std::string& Name = "Db");
  // A closed test dataset on Table of the database DatabaseName.
  TTestDataSet& DataSet(const std::string& Table, const std::string& DatabaseName = "Db");
  // The same, opened.
  TTestDataSet& Opened(const std::string& Table, const std::string& DatabaseName = "Db");
  // A closed table component on Table of the database DatabaseName, named
  // Name followed by its number among the fixture's tables.
  KdbDataSet::TKdbTable& Table(const std::string& Table, const std::string& Name = "Tab",
                               const std::string& DatabaseName = "Db");
  // The message of an exception, as UTF-8.
  static std::string Text(const std::exception& E) {
    if (auto* e = dynamic_cast<const Exception*>(&E)) return WideToUtf8(e->Message());
    return E.what();
  }
  // The message of what Action raises; "" when it raises nothing.
  template <class TAction>
  static std::string Raised(TAction&& Action) {
    try {
      Action();
    } catch (const std::exception& e) {
      return Text(e);
    }
    return "";
  }
  // The integer values of Field in every record of the view, from the first.
  static std::vector<int32_t> Integers(TDataSet& DataSet, const std::string& Field);
  // Gives the dataset Count record buffers through a data link.
  void ShowRows(TDataSet& DataSet, int32_t Count);
  // The values of column Column of every record of the dataset's table,
  // read through a new cursor in record-number order.  The dataset's own
  // session reads: another one may find the table still locked by it.
  std::vector<std::string> ColumnValues(TTestDataSet& DataSet, const std::string& Column);
  // The record count of Table in the dataset's session, opened when needed.
  int32_t TableRecordCount(TTestDataSet& DataSet, const std::string& Table);

private:
  int16_t FSession = 0;
  std::vector<std::unique_ptr<TDataLink>> FLinks;
  std::vector<std::unique_ptr<TDataSource>> FSources;
  std::vector<std::unique_ptr<TTestDataSet>> FDataSets;
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> FTables;
  std::vector<std::unique_ptr<KdbDataSet::TKdbDatabase>> FDatabases;
};
