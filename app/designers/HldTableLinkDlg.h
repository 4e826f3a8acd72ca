// The static table links dialog: the links of the database session's link
// model, each "$A[column]=$B[column]" saying that a column (or an
// expression) of one table matches one of another.  The dialog reads the
// session's links as one text, checks each new link with the engine and
// writes the whole list back on OK.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace KdbDataSet {
class TKdbDataSet;
class TKdbDatabase;
class TKdbTable;
}  // namespace KdbDataSet

class THldTableLinkDialog : public TForm {
public:
  explicit THldTableLinkDialog(TComponent* AOwner = nullptr);
  ~THldTableLinkDialog() override;

  // The database whose session holds the links, and the project's tables.
  void SetDatabase(KdbDataSet::TKdbDatabase* Database) { FDatabase = Database; }
  void SetTables(const std::vector<KdbDataSet::TKdbTable*>& Tables) { FTables = Tables; }

  // Fills the table lists and reads the session's links (done on showing).
  void Prepare();
  // Shows the entry at Index in the table and column boxes.
  void ShowEntry(int32_t Index);
  // Fills the column box of side 0 (A) or 1 (B) for its chosen table.
  void TableChosen(int32_t Side);
  // The link of the boxes checked by the engine: true and Link, or false
  // and Error.
  bool BuildLink(std::string& Link, std::string& Error);
  void AddLink();
  void ReplaceLink();
  void RemoveLink();
  // Hands the list to the session; false (the dialog stays open) when it
  // refuses it.
  bool AcceptOK();
  // "..." beside the column box of a side.
  void EditFormula(int32_t Side);
  // The list's entries.
  std::vector<std::string> Links() const;

  // The formula assistant over a table with a formula to edit; true on OK.
  // Unset: "..." does nothing.
  std::function<bool(KdbDataSet::TKdbDataSet* Table, std::string& Formula)> FormulaAssistant;

  QComboBox* TableA;
  QComboBox* ColumnA;
  QComboBox* TableB;
  QComboBox* ColumnB;
  QToolButton* FormulaA;
  QToolButton* FormulaB;
  QListWidget* LinkList;
  QToolButton* AddButton;
  QToolButton* ReplaceButton;
  QToolButton* RemoveButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

protected:
  void DoShow() override;

private:
  QComboBox* TableBox(int32_t Side) const { return Side == 0 ? TableA : TableB; }
  QComboBox* ColumnBox(int32_t Side) const { return Side == 0 ? ColumnA : ColumnB; }
  KdbDataSet::TKdbTable* ChosenTable(int32_t Side) const;
  std::string LastError() const;
  // The session's links as one text.
  std::u16string SessionLinks() const;

  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  std::vector<KdbDataSet::TKdbTable*> FTables;
};
