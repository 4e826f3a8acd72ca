/*
 * Turns a table's name and level into the names of its indexes, so that callers need not know the
 * naming scheme.
 */
#include "app/datawindows/HldDataWndNames.h"

#include <QFileInfo>

#include "access/KdbTableComponent.h"
#include "platform/data/FieldDefs.h"
#include "platform/ui/UiStrings.h"

std::string PlainTableName(const std::string& Name) {
  // QFileInfo splits folders at "/", so backslashes are replaced first; only the last extension
  // goes: "Daten\Kunde.alt.dat" gives "Kunde.alt".
  return QStringToAnsi(QFileInfo(AnsiToQString(Name).replace('\\', '/')).completeBaseName());
}

std::string RecordIdIndexName(KdbDataSet::TKdbTable& Table) {
  return Table.TableLevel() >= NamedIndexLevel ? std::string("sys_Inr") : PlainTableName(Table.TableName()) + ".inr";
}

std::string StandardIndexName(KdbDataSet::TKdbTable& Table) {
  if (Table.TableLevel() < NamedIndexLevel) return PlainTableName(Table.TableName()) + ".id";
  Table.ReadIndexDefs();
  TIndexDefs& indexes = Table.IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i)
    if ((indexes[i]->Options() & ixPrimary) != 0) return indexes[i]->Name();
  return {};
}
