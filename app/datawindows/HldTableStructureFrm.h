// The structure of a table: one row per column with its name and its type
// text.  Opened from a data window's "&Tabellenstruktur..."; it stays on top
// and is freed when it closes.
#pragma once

#include "app/forms/HldStandardForm.h"

class QTreeWidget;
namespace KdbDataSet {
class TKdbTable;
}  // namespace KdbDataSet

class THldTableStructureForm : public THldStandardForm {
public:
  explicit THldTableStructureForm(TComponent* AOwner);
  // One row per field definition of Table: its name and its type text.
  void Fill(KdbDataSet::TKdbTable& Table);

  QTreeWidget* ColumnsListView;

protected:
  void DoClose(TCloseAction& Action) override;
};

// Shows a new structure window of Table.
void ShowTableStructure(KdbDataSet::TKdbTable& Table);
