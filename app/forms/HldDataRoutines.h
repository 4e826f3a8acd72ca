// The routines of the control framework that need the dataset components:
// the engine type of a bound column, the descriptions of a table's indexes,
// the data source a control works on, and whether a name already means
// something in a table's scope.
#pragma once

#include <memory>
#include <string>

#include "access/KdbDataSetDefs.h"
#include "platform/classlib/Classes.h"

class TComponent;
class TDataSet;
class TDataSource;
namespace KdbDataSet {
class TKdbTable;
}

// What the data window and the data grid offer the controls inside them:
// the data source their controls are bound to.
class IHldDataSourceProvider {
public:
  virtual ~IHldDataSourceProvider() = default;
  virtual TDataSource* ProvidedDataSource() = 0;
};

// The engine type of column FieldName of DataSet; dtUnknown for a missing
// dataset or name, a dataset that is no TKdbDataSet, an unknown column, or
// any failure of the look-up.  Never raises.
KdbDataSet::TKdbDataType GetFieldDataType(TDataSet* DataSet, const std::string& FieldName);
// The same for the dataset of Source (none: dtUnknown).
KdbDataSet::TKdbDataType GetSourceFieldDataType(TDataSource* Source, const std::string& FieldName);

// One line per index of Table, after its index definitions are read again:
// an expression index gives its expression, any other the engine's
// definition text, or its field list when the engine cannot give one.
std::unique_ptr<TStringList> GetIndexDescriptions(KdbDataSet::TKdbTable& Table);

// The data source of the first parent of Control (Control's widget upward)
// that provides one; without one, that of the window that owns Control;
// null when neither has one.
TDataSource* GetControlDataSource(TComponent* Control);

// Name compiles as an expression for the cursor of Source's dataset: it
// names a column or anything else in the table's scope.  False without a
// dataset component with an open cursor.
bool NameInTableScope(TDataSource* Source, const std::string& Name);

// Installs the routines above into the control framework (the data source
// finder of the inspector and the factory's column type).
void InstallHldDataRoutines();
