// The formula assistant ("Formel-Assistent"): helps to write a KestrelPL
// expression or condition.  It lists the open tables, the fields of the
// chosen table and the built-in functions, inserts operators and special
// characters at the caret, and checks the formula before it closes with
// OK.  One instance serves the whole program, made on first use; the main
// window hands it the project's open tables, and each caller sets the
// formula, the current table, the module and the mode before showing it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TKdbEasyModule;

namespace KdbDataSet {
class TKdbDataSet;
class TKdbTable;
}  // namespace KdbDataSet

class THldExpressionDialog : public QDialog {
public:
  explicit THldExpressionDialog(QWidget* Parent = nullptr);

  // Set directly by the callers before showing; Module, Context and
  // IsCondition hold for one run and are cleared after it.
  std::vector<KdbDataSet::TKdbTable*> Tables;  // not owned
  int32_t CurrentTable = 0;                    // index into Tables
  TKdbEasyModule* Module = nullptr;            // checks the formula when set
  int16_t Context = 0;                         // the evaluation's object, 0 none
  bool IsCondition = false;

  // The formula (Windows-1252).
  void SetFormula(const std::string& Text);
  std::string GetFormula() const;
  // The current table becomes the entry of Tables with Table's base name;
  // the first one when none has it or Table is null.
  void SelectTable(KdbDataSet::TKdbTable* Table);
  // Fills the lists and shows the dialog modally; true for OK.
  bool Execute();

  // Inserts Text at the caret in place of the selection.
  void InsertText(const std::string& Text);
  // Puts Open and Close around the selection.
  void SurroundSelection(char Open, char Close);
  void InsertField();
  void InsertTable();
  void InsertFunction();

  QLineEdit* EditFormula;
  QComboBox* ComboBoxTables;
  QListWidget* ListBoxFields;
  QListWidget* ListBoxFunctions;
  QGroupBox* OperatorGroup;
  QGroupBox* SpecialCharGroup;
  QPushButton* InsertTableButton;
  QPushButton* InsertFieldButton;
  QPushButton* InsertFunctionButton;
  QPushButton* UndoButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  // OK: checks a formula that is not blank; a failure is shown and keeps
  // the dialog open.
  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void FillTables();
  void FillFields();
  void FillFunctions();
  // The table of the table box's selected entry; null when none.
  KdbDataSet::TKdbTable* SelectedTable() const;
  bool CheckFormula();
};

// The program's one formula assistant, made on first use.
THldExpressionDialog& ExpressionDialog();
// Frees it, so that the next use makes a new one (tests).
void ResetExpressionDialog();
// The main window hands the assistant the project's open tables (not
// owned; empty when it closes them).  The assistant keeps them as its
// table list, also when it is made later.
void SetExpressionDialogTables(const std::vector<KdbDataSet::TKdbTable*>& Tables);
// The assistant as the main window's other windows call it: over Table's
// entry of the table list, checking with Module, Formula edited in place;
// true on OK.
bool RunFormulaAssistant(KdbDataSet::TKdbDataSet* Table, TKdbEasyModule* Module, std::string& Formula);
