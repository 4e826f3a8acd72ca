// The table designer: the modal window in which the user creates a table
// or changes its structure.  It works on a copy of the table's field
// definitions (held by a table component of its own) and on a copy of the
// table-level settings; OK shows the list of pending changes and, when it
// is confirmed, creates or restructures the table through the caller's
// table component.  A failure gives that component its previous
// definitions and settings back and leaves the window open with the
// working copy as the user left it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class QPushButton;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class TColumnPropertyEditor;
class TKdbTableProperties;
class TStatusBar;
class TTableStructureDifferenceDlg;
class TTablePropertyEditor;

namespace KdbDataSet {
class TKdbFieldDef;
class TKdbFieldDefs;
class TKdbTable;
}  // namespace KdbDataSet

class TKdbTableDesigner : public TForm {
public:
  explicit TKdbTableDesigner(TComponent* AOwner = nullptr);
  ~TKdbTableDesigner() override;

  // Attaches the table to design (owned by the caller); only the first
  // call has an effect.
  void SetTable(KdbDataSet::TKdbTable* Table);
  void SetNewTable(bool Value);
  void SetReadOnly(bool Value);

  // The list operations of the tool bar.
  void AddColumn();
  void DeleteColumn();
  void MoveColumn(int32_t Delta);
  // Selects the row at Index and shows its column.
  void SelectRow(int32_t Index);
  int32_t SelectedRow() const;

  std::string NewColumnName();
  std::string GetFirstKeyColumn();
  std::string NewAutoNumberName();
  void AddAutoNumberColumn();
  // Creates or restructures the table; true when the window may close.
  bool ApplyChanges();
  // Puts "$" before every item of the AutoInc columns' display information.
  static void PrefixIndications(KdbDataSet::TKdbFieldDefs& Defs);
  // Fills Dialog with the rows of the changes from Old to the working copy.
  void FillChanges(KdbDataSet::TKdbFieldDefs& Old, TTableStructureDifferenceDlg& Dialog);
  // Shows the change list; true when confirmed.
  bool ConfirmChanges(KdbDataSet::TKdbFieldDefs& Old);
  // The code of the first difference between an old and a working column
  // (0 none); Message takes its text ("" for none).
  static int32_t CompareColumnDefs(KdbDataSet::TKdbFieldDef& Old, KdbDataSet::TKdbFieldDef& Work,
                                   std::string& Message);
  struct TColumnChange {
    int32_t Code;
    std::string Message;  // with "%s" for the old column's name
  };
  // Every difference of CompareColumnDefs that the change list names, in
  // order: a rename, then each change of the type, the size, the selection
  // values (their case counts), the links, the display information, the
  // null distinction and the calculation.
  static std::vector<TColumnChange> ColumnDefChanges(KdbDataSet::TKdbFieldDef& Old, KdbDataSet::TKdbFieldDef& Work);
  // The selection values of Old that Work's values no longer hold.
  static std::vector<std::string> LostEnumValues(KdbDataSet::TKdbFieldDef& Old, KdbDataSet::TKdbFieldDef& Work);
  void RestructureProgress(int32_t Percent);

  KdbDataSet::TKdbFieldDefs& WorkDefs();
  TKdbTableProperties& Properties() { return *FProperties; }
  bool Modified() const { return FModified; }
  int32_t ColumnCounter() const { return FColumnCounter; }

  QToolBar* ToolBar;
  QTreeWidget* ColumnList;
  QSplitter* Splitter;
  QTabWidget* PageControl;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  TStatusBar* StatusBar;
  QProgressBar* ProgressBar;
  TColumnPropertyEditor* ColumnEditor() const { return FColumnEditor.get(); }
  TTablePropertyEditor* TableEditor() const { return FTableEditor.get(); }

protected:
  bool CloseQuery() override;

private:
  void OKClicked();
  void FillList();
  void SetRow(int32_t Index);
  void ScrollIntoView();
  void ColumnChanged();
  // Refuses a working copy with an invalid or repeated column name.
  bool CheckNames();
  bool ApplyToTable();
  // The records of the table per value text of Column; empty when the
  // table cannot be read.
  std::map<std::string, int32_t> CountValues(const std::string& Column);
  // The names of the table's indexes whose definitions name Column.
  std::vector<std::string> IndexesOver(const std::string& Column);
  void SetUpReader(KdbDataSet::TKdbTable& Reader);
  // The display information of the auto-number columns follows the
  // columns renamed in the working copy.
  void CarryRenames();

  KdbDataSet::TKdbTable* FTable = nullptr;
  std::unique_ptr<KdbDataSet::TKdbTable> FWorkTable;
  std::unique_ptr<TKdbTableProperties> FProperties;
  std::unique_ptr<TColumnPropertyEditor> FColumnEditor;
  std::unique_ptr<TTablePropertyEditor> FTableEditor;
  bool FNewTable = false;
  bool FModified = false;
  bool FReadOnly = false;
  int32_t FColumnCounter = 0;
};

// The designer as the shell opens it: over Table, a new table when its file
// does not exist yet, read-only when ViewOnly.  True when the table was
// created or restructured; Password then holds the table's password.
bool ExecuteTableDesigner(KdbDataSet::TKdbTable& Table, bool ViewOnly, std::string& Password);
