/*
 * Copies engine field definitions into plain values that the form model can use without knowing
 * the engine: a list for building default forms, or one column's facts handed to HldColumnNames,
 * which words the type text.
 */
#include "app/forms/HldTableColumns.h"

#include "access/KdbDataSetDefs.h"
#include "app/forms/model/HldColumnNames.h"

using KdbDataSet::TKdbFieldDef, KdbDataSet::TKdbFieldDefs, KdbDataSet::dtEnum;

THldColumnDefs HldColumnsOfFieldDefs(TKdbFieldDefs& FieldDefs) {
  THldColumnDefs columns;
  const int32_t count = FieldDefs.Count();
  columns.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    TKdbFieldDef* def = FieldDefs.Items(i);
    THldColumnDef column;
    column.Name = def->Name();
    // Only the low eight bits of the code fit here; the default forms take them modulo 128.
    column.DataType = uint8_t(def->DataTypeKdb());
    column.Precision = def->Precision();
    // Only an enumeration's type text is a list of value names.
    if (def->DataTypeKdb() == dtEnum) column.EnumValues = def->TypeText();
    columns.push_back(std::move(column));
  }
  return columns;
}

std::string ColumnTypeDescription(int32_t FieldNo, const TKdbFieldDef& FieldDef) {
  (void)FieldNo;
  return HldColumnNames::ColumnTypeDescription(
      {int32_t(FieldDef.DataTypeKdb()), FieldDef.Size(), FieldDef.TypeText(), FieldDef.Required()});
}
