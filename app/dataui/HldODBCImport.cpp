/*
 * Ties a connection, a query and a batch move together, so that the batch move reads from the
 * query and writes to the caller's data set. Before Execute the caller has to set the target,
 * connect and open a query, in that order for the last two.
 */
#include "app/dataui/HldODBCImport.h"

#include "access/KdbBatchMove.h"
#include "access/KdbTableComponent.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/OdbcQuery.h"

THldODBCImport::THldODBCImport(TComponent* AOwner)
    : TComponent(AOwner),
      FConnection(std::make_unique<TOdbcConnection>()),
      FQuery(std::make_unique<TOdbcQuery>()),
      FBatchMove(std::make_unique<KdbDataSet::TKdbBatchMove>()) {
  FQuery->SetConnection(FConnection.get());
  FBatchMove->SetDirection(KdbDataSet::bmdImport);
  FBatchMove->SetMode(KdbDataSet::tbmAppend);
  FBatchMove->SetRecalcAutoInc(false);
  FBatchMove->SetDataSet(FQuery.get());
}

THldODBCImport::~THldODBCImport() {
  // The batch move lets go of both data sets before the query closes. The target belongs to the
  // caller and is not closed here.
  FBatchMove->SetDataSet(nullptr);
  FBatchMove->SetKdbDataSet(nullptr);
  try {
    FQuery->Close();
    FConnection->Close();
  } catch (...) {
    // Nothing may leave a destructor; the objects are freed all the same.
  }
}

void THldODBCImport::SetTargetDataSet(KdbDataSet::TKdbDataSet* DataSet) { FBatchMove->SetKdbDataSet(DataSet); }

void THldODBCImport::Connect(const std::string& DataSourceName, const std::string& UserName,
                             const std::string& Password) {
  // The query runs on the connection, so it is closed first.
  FQuery->Close();
  FConnection->Close();
  FConnection->Open(DataSourceName, UserName, Password);
}

void THldODBCImport::OpenQuery(const std::string& SQL) {
  FQuery->Close();
  FQuery->SetSQL(SQL);
  FQuery->Open();
}

int32_t THldODBCImport::Execute() {
  FBatchMove->Execute();
  return FBatchMove->MovedCount();
}
