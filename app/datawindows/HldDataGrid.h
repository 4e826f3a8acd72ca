// The data grid of a form: a sub-form element shown as a table of records.
//
// Each configured column is a pair of form controls: a title label (caption,
// width, alignment) and an edit control (data field, cell editor template).
// The grid reads them from the sub-form element (titles on page 0, edit
// controls on page 1), writes them back, and realises them as columns of
// its view over the data source.  A pair that cannot be a column (a title
// that is no label, an edit element that makes no control or one that
// cannot edit a cell) is kept as its two elements and written back
// unchanged; it gets no view column.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/datawindows/HldDataController.h"
#include "app/forms/HldControlBase.h"
#include "app/forms/HldDataRoutines.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Menus.h"

class THldLabel;
class THldMaskElement;
class THldDataGrid;

// A configured column.  It owns its two controls, or, for a pair that
// could not be made, its two elements.
class THldDataGridColumn {
public:
  THldDataGridColumn(THldLabel* FormatControl, TComponent* EditControl);
  THldDataGridColumn(std::unique_ptr<THldMaskElement> Title, std::unique_ptr<THldMaskElement> Edit);
  ~THldDataGridColumn();
  THldDataGridColumn(const THldDataGridColumn&) = delete;
  THldDataGridColumn& operator=(const THldDataGridColumn&) = delete;

  THldLabel* FormatControl() const { return FFormatControl; }
  TComponent* EditControl() const { return FEditControl; }
  // A pair kept as elements: no controls, no view column.
  bool Kept() const { return FKeptTitle != nullptr; }
  const THldMaskElement* KeptTitle() const { return FKeptTitle.get(); }
  const THldMaskElement* KeptEdit() const { return FKeptEdit.get(); }
  // The title's language name and caption, of its label or kept element.
  std::string TitleName() const;
  std::string TitleCaption() const;

private:
  THldLabel* FFormatControl = nullptr;
  TComponent* FEditControl = nullptr;
  std::unique_ptr<THldMaskElement> FKeptTitle;
  std::unique_ptr<THldMaskElement> FKeptEdit;
};

class THldDataGridColumns {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  THldDataGridColumn* AddColumn(THldLabel* Title, TComponent* EditControl);
  THldDataGridColumn* AddKeptColumn(std::unique_ptr<THldMaskElement> Title, std::unique_ptr<THldMaskElement> Edit);
  // Releases the columns from the last to the first.
  void ClearColumns();
  void DeleteColumn(int32_t Index);
  THldDataGridColumn* GetColumn(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  // -1 when no column has that edit control.
  int32_t IndexOfEditControl(const TComponent* Control) const;
  // Nothing when equal or either index lies outside the columns.
  void MoveColumn(int32_t From, int32_t To);

private:
  std::vector<std::unique_ptr<THldDataGridColumn>> FItems;
};

// The selection rules of the grid's view, whose selection stands for the
// marked records: a click with Ctrl toggles its row (the data window makes
// that a mark); a click with Shift held, or a plain click that only moves
// the focus, leaves the selected rows as they are.
class THldGridTableController {
public:
  // Whether a click with these modifiers changes the selection.
  static bool ClickSelects(Qt::KeyboardModifiers Modifiers) {
    return (Modifiers & Qt::ControlModifier) && !(Modifiers & Qt::ShiftModifier);
  }
};

// The view of the grid; its controller decides what a click selects.
class THldGridDBTableView : public TDataGrid {
public:
  explicit THldGridDBTableView(QWidget* Parent) : TDataGrid(Parent) {}
  const THldGridTableController& Controller() const { return FController; }

protected:
  void ClickSelection(int32_t Row, Qt::KeyboardModifiers Modifiers) override;

private:
  THldGridTableController FController;
};

class THldDataGrid : public THldControl<QWidget>, public IHldDataSourceProvider {
public:
  explicit THldDataGrid(TComponent* AOwner);
  ~THldDataGrid() override;
  static std::string ElementTypeName() { return "DataGrid"; }
  // The language class "DataGrid": the members of "Control", then the data
  // controller's.
  static THldControlLanguageClass LanguageClass();
  // Registers the published properties after the controls' own; once per
  // process.
  static void RegisterTypeInfo();

  THldGridDBTableView& View() { return *FView; }
  THldDataGridColumns& DataGridColumns() { return FColumns; }
  THldDataController& Controller() { return FController; }

  // --- Properties ---
  bool AllowAppend() const { return FAllowAppend; }
  void SetAllowAppend(bool Value) { FAllowAppend = Value; }
  bool AllowDelete() const { return FView->AllowDelete(); }
  void SetAllowDelete(bool Value) { FView->SetAllowDelete(Value); }
  bool AllowEdit() const { return FView->AllowEdit(); }
  void SetAllowEdit(bool Value) { FView->SetAllowEdit(Value); }
  // Reads column moving; writes column moving only.
  bool AllowFormat() const { return FView->ColumnMoving(); }
  void SetAllowFormat(bool Value) { FView->SetColumnMoving(Value); }
  bool AllowScrolling() const { return FView->BothScrollBars(); }
  void SetAllowScrolling(bool Value) { FView->SetBothScrollBars(Value); }
  bool ShowHeader() const { return FView->ShowHeader(); }
  void SetShowHeader(bool Value) { FView->SetShowHeader(Value); }
  bool ShowIndicator() const { return FView->ShowIndicator(); }
  void SetShowIndicator(bool Value) { FView->SetShowIndicator(Value); }
  const std::string& MasterName() const { return FMasterName; }
  void SetMasterName(const std::string& Value) { FMasterName = Value; }
  const std::string& Sorting() const { return FSorting; }
  void SetSorting(const std::string& Value) { FSorting = Value; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  bool WindowAppendMode = false;
  bool WindowEditMode = false;
  // The settings as the element's option bits.
  uint16_t GridOptions() const;
  void SetGridOptions(uint16_t Options);

  // --- Columns ---
  THldDataGridColumn* AddColumn(THldLabel* Title, TComponent* EditControl);
  void ClearColumns();
  void NameColumnControls();
  // Builds the view's columns from the configured ones.  Raises without a
  // data source or dataset.
  void RealizeColumns();
  // The width of a configured column: its view column's, the title's for
  // one without, 120 for an index outside the configured columns.
  int32_t GetColumnWidth(int32_t Index) const;
  // Sets a configured column's view width; ignored for a column without
  // view column or a width outside 0..32767.
  void SetColumnWidth(int32_t Index, int32_t Width);
  // Moves a configured column and its view column; nothing unless both
  // indices lie among the configured columns.
  void MoveColumn(int32_t From, int32_t To);
  void BestFitColumns();
  void SetFixedColumnWidths(bool Fixed);
  TDataSource* GetDataSource() const { return FView->DataSource(); }
  // The controls inside the grid, its cell editors, find its data source.
  TDataSource* ProvidedDataSource() override { return GetDataSource(); }
  // The table takes the index whose description is Sorting; an empty
  // Sorting leaves its index, one that matches no index clears it.
  void ApplySorting();
  // Appending follows the window's modes: a detail grid appends while the
  // window appends or edits, any other only while it appends; never
  // without AllowAppend.
  void UpdateAppendOption();

  // --- Selection and marks ---
  void SelectFocusedRow() { FView->SelectFocusedRow(); }
  void DeselectFocusedRow() { FView->DeselectFocusedRow(); }
  bool IsFocusedRowSelected() const { return FView->IsFocusedRowSelected(); }
  void ClearSelection() { FView->ClearSelection(); }
  // Selects the rows of the marked records, walking the marks once; the
  // current record stays current.
  void SelectMarkedRecords();
  // The record popup menu.
  TPopupMenu& PopupMenu() { return *FPopup; }

  // --- Events ---
  TNotifyEvent OnColumnsChanged;
  TNotifyEvent OnSelectionChanged;
  std::function<void(THldDataGrid* Grid, bool Forward)> OnFocusNext;
  TNotifyEvent OnTableNameChanged;
  // Fills the value list of TableName in the inspector.
  std::function<void(TObject* Sender, TStringList& List)> OnGetTableList;

  // --- IHldInspectable ---
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // --- IHldMaskControl ---
  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  void SetDataSource(TDataSource* Source) override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  void SetFont(const TFont& Value) override;
  void SetColor(TColor Value) override;
  TColor GetColor() override;
  // 0 and 1 to 7 as every control, 1201 to 1221 the data controller's;
  // others leave Status as it is.
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;
  std::string GetOnDblClickAction() override { return FOnDblClickAction; }
  void SetOnDblClickAction(const std::string& Value) override { FOnDblClickAction = Value; }

private:
  // The configured column of a view column (by its edit control); -1.
  int32_t ConfiguredIndex(int32_t View) const;
  // The view column of a configured column; -1 when it has none.
  int32_t ViewIndex(int32_t Configured) const;
  void RealizeColumn(THldDataGridColumn& Column, TDataSet& Data, bool& Reopen);
  static std::function<std::string(const std::string&)> CellDisplayText(TComponent* Control);
  // The calculated field of a formula column; made when the dataset has
  // none of its name.
  std::string MakeFormulaField(THldDataGridColumn& Column, TDataSet& Data, bool& Reopen);
  void ColumnMoved(int32_t From, int32_t To);
  void ColumnResized(int32_t Index);
  QWidget* MakeCellEditor(QWidget* Parent, int32_t ViewColumn);
  void BuildPopupMenu();

  THldGridDBTableView* FView;
  THldDataGridColumns FColumns;
  THldDataController FController;
  TPopupMenu* FPopup;
  std::string FMasterName = "Form";
  std::string FSorting;
  std::string FTableName;
  std::string FOnDblClickAction;
  bool FAllowAppend = true;
  TColor FColor = clWindow;
};
