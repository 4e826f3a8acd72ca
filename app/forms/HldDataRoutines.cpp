/*
 * Answers questions about bound controls with the engine's own dataset components, reached by
 * casting the platform's generic TDataSet. A question about a control starts in
 * GetControlDataSource, which walks up the widget parents; the type and scope checks then work on
 * a data source such as the one found there. InstallHldDataRoutines hands the finder and the type
 * query to the control framework, which calls them back. Nothing is stored here between calls.
 */
#include "app/forms/HldDataRoutines.h"

#include <exception>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldInspectable.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/Controls.h"

using KdbDataSet::TKdbDataType;

TKdbDataType GetFieldDataType(TDataSet* DataSet, const std::string& FieldName) {
  auto* dataSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(DataSet);
  if (dataSet == nullptr || FieldName.empty()) return KdbDataSet::dtUnknown;
  try {
    KdbDataSet::TKdbFieldDefs* defs = dataSet->GetFieldDefsKdb();
    KdbDataSet::TKdbFieldDef* def = defs != nullptr ? defs->Find(FieldName) : nullptr;
    return def != nullptr ? def->DataTypeKdb() : KdbDataSet::dtUnknown;
  } catch (const std::exception&) {
    // The type of a column that cannot be looked up is unknown.
    return KdbDataSet::dtUnknown;
  }
}

TKdbDataType GetSourceFieldDataType(TDataSource* Source, const std::string& FieldName) {
  return GetFieldDataType(Source != nullptr ? Source->DataSet() : nullptr, FieldName);
}

std::unique_ptr<TStringList> GetIndexDescriptions(KdbDataSet::TKdbTable& Table) {
  auto list = std::make_unique<TStringList>();
  Table.ReadIndexDefs();
  TIndexDefs& defs = Table.IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TIndexDef* def = defs.Items(i);
    if ((def->Options() & ixExpression) != 0) {
      list->Add(def->Expression());
      continue;
    }
    // One byte more than the 1024 passed to the engine, and zeroed, so the text stays terminated
    // even when all 1024 are filled.
    char text[1025] = {};
    TKdbResult result = KdbGetIndexDefinition(Table.Relation(), def->Name().c_str(), text, 1024, 1, 1);
    list->Add(result >= 0 ? std::string(text) : def->Fields());
  }
  return list;
}

TDataSource* GetControlDataSource(TComponent* Control) {
  if (Control == nullptr) return nullptr;
  QWidget* widget = WidgetOf(Control);
  // The walk starts at the parent, so a control that is itself a provider is not asked about
  // itself. The nearest provider or form host ends it, even when the source it returns is null.
  for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* provider = dynamic_cast<IHldDataSourceProvider*>(ComponentOf(w))) return provider->ProvidedDataSource();
    if (auto* host = dynamic_cast<IHldFormHost*>(ComponentOf(w))) return host->FormDataSource();
  }
  // Reached by a control without a widget, or one whose parents include neither kind.
  IHldFormHost* host = FormHostOf(Control);
  return host != nullptr ? host->FormDataSource() : nullptr;
}

bool NameInTableScope(TDataSource* Source, const std::string& Name) {
  auto* dataSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(Source != nullptr ? Source->DataSet() : nullptr);
  if (dataSet == nullptr || dataSet->Cursor() == 0) return false;
  const std::u16string text = AnsiToWide(Name);
  return KdbCheckExpression(dataSet->Cursor(), text.c_str()) == 0;
}

void InstallHldDataRoutines() {
  SetControlDataSourceFinder(&GetControlDataSource);
  SetFieldDataTypeQuery(
      [](TDataSource* Source, const std::string& FieldName) { return int32_t(GetSourceFieldDataType(Source, FieldName)); });
}
