// "Datenbank-Explorer": the project's table components in a combo box and
// the columns of the chosen one (number, name, type text) in a list that
// sorts by the column clicked.  "Zurück" and "Vorwärts" walk the tables
// chosen before, "Aktualisieren" asks for the table components again.  It
// stays on top and forgets a table component that goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class QComboBox;
class QToolButton;
class QTreeWidget;

namespace KdbDataSet {
class TKdbTable;
}

class THldDbNavigatorForm : public TForm {
public:
  explicit THldDbNavigatorForm(TComponent* AOwner = nullptr);
  ~THldDbNavigatorForm() override;

  // The table components to show; "Aktualisieren" and UpdateTables ask it
  // again.
  std::function<std::vector<KdbDataSet::TKdbTable*>()> OnGetTables;
  // Fills the combo box from OnGetTables, the table shown before chosen
  // again when it is still there.
  void UpdateTables();
  // Chooses the first table whose base name equals Name ignoring case and
  // shows its columns; nothing when none does.
  void SelectTable(const std::string& Name);
  // Fills the column list for the table at Index of the list; nothing for
  // an index outside it.
  void ShowTableColumns(int32_t Index);
  // Sorts the column list ascending by Column: the numbers by value, the
  // other columns by character codes.
  void SortColumns(int32_t Column);
  int32_t SortColumn() const { return FSortColumn; }
  // The table components listed, in the combo box's order.
  const std::vector<KdbDataSet::TKdbTable*>& Tables() const { return FTables; }

  QComboBox* TableComboBox;
  QTreeWidget* TableColumnsListView;
  QToolButton* BackButton;
  QToolButton* ForwardButton;
  QToolButton* UpdateButton;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  // Chooses the table at Index; a choice of the user's is remembered for
  // "Zurück".
  void ChooseTable(int32_t Index, bool Remember);
  void Walk(int32_t Step);
  void SetTables(std::vector<KdbDataSet::TKdbTable*> Tables);
  void UpdateButtons();

  std::vector<KdbDataSet::TKdbTable*> FTables;
  // Base names of the tables chosen, and where the walk stands in them.
  std::vector<std::string> FHistory;
  int32_t FHistoryIndex = -1;
  int32_t FSortColumn = 0;
};
