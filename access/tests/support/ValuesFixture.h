// The surroundings of the tests of a dataset's field values, blobs and
// relation values: a folder database behind the database component "Db",
// tables of any level made in its session (relation tables opened there as
// well), and test datasets over them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "access/KdbDatabase.h"
#include "access/tests/support/AccessFixture.h"
#include "access/tests/support/TestDataSet.h"

class DataSetValuesTest : public AccessTest {
protected:
  void SetUp() override;
  void TearDown() override;

  int16_t Session() const { return FDatabase->SessionHandle(); }
  // Makes a table in the database's session: its relation handle.
  int16_t AddTable(const std::string& Name, int16_t Level, const std::vector<TAccessColumn>& Columns,
                   const std::vector<TTestKey>& Keys = {});
  // Opens a table (a relation table, say) in the database's session.
  int16_t OpenTable(const std::string& Name);
  // Kunde: customers with the Id text "Name", one record per name.
  void AddCustomers(const std::vector<std::string>& Names);
  // The RecordId of the customer Name; 0 with a failure when there is none.
  int32_t CustomerId(const std::string& Name);
  // A new dataset over Table, open; the fixture owns it.
  TTestDataSet& Open(const std::string& Table);
  // Appends a record through a dataset of Table, its fields set from the
  // texts (field name, text).
  void Append(const std::string& Table, const std::vector<std::pair<std::string, std::string>>& Values);

  std::unique_ptr<KdbDataSet::TKdbDatabase> FDatabase;
  std::vector<std::unique_ptr<TTestDataSet>> FDataSets;
};
