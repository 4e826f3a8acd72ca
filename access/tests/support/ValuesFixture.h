// The surroundings of the tests of a dataset's field values, blobs and
// relation values: a folder database behind the database component "Db",
// tables made in its session, and datasets over them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "access/KdbDatabase.h"
#include "access/tests/support/AccessFixture.h"

// A dataset over one table of its database, opened with the database's
// OpenTableWithLinks.
class TValuesDataSet : public KdbDataSet::TKdbDataSet {
public:
  explicit TValuesDataSet(std::string TableName) : FTableName(std::move(TableName)) {}
  ~TValuesDataSet() override;

  using TKdbDataSet::GetActiveRecordBuffer;

protected:
  void OpenEngineCursor() override;

private:
  std::string FTableName;
};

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
  TValuesDataSet& Open(const std::string& Table);
  // Appends a record through a dataset of Table, its fields set from the
  // texts (field name, text).
  void Append(const std::string& Table, const std::vector<std::pair<std::string, std::string>>& Values);

  std::unique_ptr<KdbDataSet::TKdbDatabase> FDatabase;
  std::vector<std::unique_ptr<TValuesDataSet>> FDataSets;
};
