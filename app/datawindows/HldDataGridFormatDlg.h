// "Tabellen-Format": the columns of a data grid edited as pairs of a title
// control and an edit control.  The dialog works on clones of the grid's
// column controls; OK rebuilds the grid's columns from the pairs in the
// order of the "Spalten" list, Abbrechen leaves the grid as it was.
// Columns are added from the table's fields or as a calculated column
// (through the formula assistant), deleted, and moved with the buttons or
// by dragging; the inspector shows the chosen pair's title ("Format") or
// edit control ("Daten").  The table window and the form editor share one
// instance, made on first use.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldDefaultForms.h"

class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class TInspector;
class THldDataGrid;
class THldMask;
namespace KdbDataSet {
class TKdbDataSet;
}  // namespace KdbDataSet

// The columns of Table that a form element can show, in their order.
THldColumnDefs GridColumnDefs(KdbDataSet::TKdbDataSet& Table);

// One column in the dialog: its title and edit control, owned.
struct TDataGridColumnControls {
  TDataGridColumnControls(TComponent* Title, TComponent* Edit) : TitleControl(Title), EditControl(Edit) {}
  ~TDataGridColumnControls();
  TDataGridColumnControls(const TDataGridColumnControls&) = delete;
  TDataGridColumnControls& operator=(const TDataGridColumnControls&) = delete;
  TComponent* TitleControl;
  TComponent* EditControl;
};

// The designer callbacks handed to the edit controls (all six) and the
// title controls (edit text and the two checks).
struct THldGridDesignerCallbacks {
  TGetMacroListEvent MacroList;
  TNewMacroEvent NewMacro;
  TEditFormulaEvent EditFormula;
  TEditTextEvent EditText;
  TCheckExpressionEvent CheckExpression;
  TCheckExpressionEvent CheckCondition;
};

class THldDataGridFormatDialog : public QDialog {
public:
  explicit THldDataGridFormatDialog(QWidget* Parent = nullptr);
  ~THldDataGridFormatDialog() override;

  // Edits Grid's columns modally; true when confirmed with OK (the grid's
  // columns were rebuilt).  UserMode lets only memo grid buttons, edits
  // and formula labels be inspected as data.
  bool Execute(THldDataGrid& Grid, bool UserMode, const THldGridDesignerCallbacks& Callbacks);

  // --- What the handlers do, also for tests ---
  // The fields chosen in the field list become data columns after the
  // chosen column.
  void InsertDataColumns();
  // A calculated column of the formula the assistant gives; nothing when
  // it is cancelled.
  void InsertFormulaColumn();
  void DeleteColumn();
  // Moves the chosen column one place up (-1) or down (1).
  void MoveColumn(int32_t Direction);
  // The inspector shows the chosen pair's title, or its edit control with
  // "Daten".
  void UpdateInspector();
  int32_t PairCount() const { return static_cast<int32_t>(FPairs.size()); }
  const TDataGridColumnControls& Pair(int32_t Index) const { return *FPairs.at(static_cast<size_t>(Index)); }
  // The field names the field list offers.
  std::vector<std::string> FieldNames() const;

  QListWidget* ColumnsListBox;
  QToolButton* UpButton;
  QToolButton* DownButton;
  TInspector* Inspector;
  QRadioButton* FormatRadio;
  QRadioButton* DataRadio;
  QListWidget* FieldsListBox;
  QPushButton* NewColumnsButton;
  QPushButton* FormulaColumnButton;
  QPushButton* DeleteColumnButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

private:
  // Appends or inserts a pair at Index and lists its title.
  void AddPair(std::unique_ptr<TDataGridColumnControls> Pair, int32_t Index);
  // Gives the clones their data source, callbacks and hidden place.
  void PrepareControls(TDataGridColumnControls& Pair);
  // The pairs follow the list after a drag.
  void ListReordered();
  void FillFields();
  void Clear();
  bool MayInspectAsData(TComponent* Edit) const;

  THldDataGrid* FGrid = nullptr;
  bool FUserMode = false;
  THldGridDesignerCallbacks FCallbacks;
  std::vector<std::unique_ptr<TDataGridColumnControls>> FPairs;
  // Titles (page 0) and edit elements (page 1) of the table's fields.
  std::unique_ptr<THldMask> FFields;
  int32_t FFormulaCount = 0;
};

// The one dialog of the program, made on first use.
THldDataGridFormatDialog& DataGridFormatDialog();
