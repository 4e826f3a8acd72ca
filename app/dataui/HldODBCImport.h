// The ODBC import behind the language's ImportODBC: connects to an ODBC
// data source with user name and password, opens an SQL query and appends
// all its rows to a KestrelDB table through a batch move.  Every failure
// (connection, query, transfer) is passed on to the caller as raised.
#pragma once

#include <memory>
#include <string>

#include "platform/classlib/Components.h"

class TOdbcConnection;
class TOdbcQuery;

namespace KdbDataSet {
class TKdbBatchMove;
class TKdbDataSet;
}  // namespace KdbDataSet

class THldODBCImport : public TComponent {
public:
  explicit THldODBCImport(TComponent* AOwner = nullptr);
  ~THldODBCImport() override;

  void SetTargetDataSet(KdbDataSet::TKdbDataSet* DataSet);
  // Closes the connection and opens it to DataSourceName.
  void Connect(const std::string& DataSourceName, const std::string& UserName, const std::string& Password);
  // Closes the query and opens it with SQL.
  void OpenQuery(const std::string& SQL);
  // Appends every row of the query to the target; the rows moved.
  int32_t Execute();

  TOdbcConnection& Connection() { return *FConnection; }
  KdbDataSet::TKdbBatchMove& BatchMove() { return *FBatchMove; }

private:
  std::unique_ptr<TOdbcConnection> FConnection;
  std::unique_ptr<TOdbcQuery> FQuery;
  std::unique_ptr<KdbDataSet::TKdbBatchMove> FBatchMove;
};
