// The table component's filter, key-search and master members that the
// dataset filter and master code replaces: plain behaviour until then.
#include "access/KdbTableComponent.h"

namespace KdbDataSet {

void TKdbTable::ApplyFilter(const std::u16string& FilterText, const std::u16string& WordFilter,
                            TFilterOptions Options) {
  TKdbDataSet::ApplyFilter(FilterText, WordFilter, Options);
}

void TKdbTable::InternalInsert() { TKdbDataSet::InternalInsert(); }

void TKdbTable::SetupMasterLink() { FMasterLink->SetDataSource(FMasterSource); }

void TKdbTable::MasterChanged(TObject*) {}

void TKdbTable::MasterDisabled(TObject*) {}

void TKdbTable::SetMasterSource(TDataSource* Value) { FMasterSource = Value; }

std::string TKdbTable::MasterFields() const { return FMasterFields; }

void TKdbTable::SetMasterFields(const std::string& Value) { FMasterFields = Value; }

void TKdbTable::SetDetailFields(const std::string& Value) { FDetailFields = Value; }

}  // namespace KdbDataSet

namespace KdbDataSet {

void TKdbTable::SetKey() { TKdbDataSet::SetKey(); }

bool TKdbTable::GotoKey() { return GotoKeyIn(FIndexName); }

void TKdbTable::GotoNearest() { GotoNearestIn(FIndexName); }

}  // namespace KdbDataSet
