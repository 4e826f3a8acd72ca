// The data grid's base: a table view over a dataset in grid mode.
//
// The rows are the dataset's records by sequence number; the grid reads
// only the rows it shows, through a data link whose buffer count is the
// number of visible rows, and caches nothing else.  The focused row is the
// dataset's current record: moving the focus moves the dataset, and a move
// of the dataset moves the focus and the rows shown.  The view's top row is
// always the link's first row, so every row the view paints lies in the
// dataset's buffers.  A dataset that cannot count its records shows the
// rows fetched so far and one page more, growing as the user scrolls, until
// its end was reached.
//
// The selection holds record numbers (by default the sequence numbers;
// RecordNumber gives others), so it survives scrolling and reloading.  The
// focused cell's editor is always shown; the editors come from the function
// the owner gives (EditorFactory), a plain line edit without one.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/classlib/Alignment.h"
#include "platform/data/DataLinks.h"

class TDataGrid;

// A column of the grid: the field it shows, its caption, width and
// alignment, and a tag for its owner.
struct TDataGridColumn {
  std::string FieldName;
  std::string Caption;  // Windows-1252
  int32_t Width = 64;
  TAlignment Alignment = TAlignment::taLeftJustify;
  void* Tag = nullptr;
  // The field shows as a check box, ticked while it is True, instead of
  // its text.
  bool CheckBox = false;
  // The text shown for the field's display text; unset: that text.
  std::function<std::string(const std::string& Text)> OnGetDisplayText;
};

// Colour, text colour and font of one part of the grid.
struct TDataGridStyle {
  QColor Color;
  QColor TextColor;
  QFont Font;
};

enum class TDataGridLook : uint8_t { glStandard, glFlat, glUltraFlat };
// What the row indicator shows for a row.
enum class TGridIndicator : uint8_t { giNone, giCurrent, giEdit, giInsert };

// The rows of the grid: the link's records as the dataset gives them.
class TDataGridModel : public QAbstractTableModel {
public:
  explicit TDataGridModel(TDataGrid& Grid);
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  // Tells the view that rows, columns or texts changed.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void RowsChanged();

private:
  friend class TDataGrid;
  TDataGrid& FGrid;
};

// Makes editors with the grid's editor function and moves on with Tab and
// Enter.
class TDataGridDelegate : public QStyledItemDelegate {
public:
  explicit TDataGridDelegate(TDataGrid& Grid);
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;

protected:
  bool eventFilter(QObject* Object, QEvent* Event) override;

private:
  // Writes the editor's text; false when the field refused it.
  bool Commit(QWidget* Editor);
  // TextBrush: the text's colour in every group; null: the palette's.
  bool DrawTextCell(QStyle& Style, QPainter* Painter, QStyleOptionViewItem& Cell, const QBrush* TextBrush) const;
  TDataGrid& FGrid;
};

class TDataGrid : public QTableView {
public:
  explicit TDataGrid(QWidget* Parent = nullptr);
  ~TDataGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;
  // The number of records the link keeps: the rows the view shows.
  int32_t VisibleRowCount() const;

  // --- Columns ---
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  TDataGridColumn& Column(int32_t Index) { return FColumns.at(static_cast<size_t>(Index)); }
  int32_t AddColumn(TDataGridColumn Column);
  void ClearColumns();
  // Moves a column; nothing when either index is outside the columns.
  void MoveColumn(int32_t From, int32_t To);
  int32_t ColumnWidth(int32_t Index) const;
  void SetColumnWidth(int32_t Index, int32_t Width);
  // Fits each column's width to its caption and the texts shown.
  void BestFit();
  // The field a column shows; null when the dataset has none of its name.
  TField* ColumnField(int32_t Index) const;
  // Raised after the user dragged a column from one place to another, and
  // after the user resized a column.
  std::function<void(int32_t From, int32_t To)> OnColumnPositionChanged;
  std::function<void(int32_t Index)> OnColumnSizeChanged;

  // --- Settings ---
  void SetShowHeader(bool Value);
  bool ShowHeader() const;
  void SetShowIndicator(bool Value);
  bool ShowIndicator() const;
  void SetColumnMoving(bool Value);
  bool ColumnMoving() const;
  void SetColumnSizing(bool Value);
  bool ColumnSizing() const { return FColumnSizing; }
  // True: both scroll bars; false: the horizontal one only.
  void SetBothScrollBars(bool Value);
  bool BothScrollBars() const;
  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool Value);
  // In a designer the cells show no editor, whatever AllowEdit says.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool Value);
  bool AllowDelete() const { return FAllowDelete; }
  void SetAllowDelete(bool Value) { FAllowDelete = Value; }
  bool AllowAppend() const { return FAllowAppend; }
  void SetAllowAppend(bool Value) { FAllowAppend = Value; }
  TDataGridLook Look() const { return FLook; }
  void SetLook(TDataGridLook Value);
  TDataGridStyle& BackgroundStyle() { return FBackground; }
  TDataGridStyle& ContentStyle() { return FContent; }
  TDataGridStyle& HeaderStyle() { return FHeader; }
  // Shows the styles after they changed.
  void ApplyStyles();

  // --- Editors ---
  // Makes the editor of a cell of the column; null: a plain line edit.
  std::function<QWidget*(QWidget* Parent, int32_t Column)> EditorFactory;
  // Told when the view prepared an editor for a cell of the column.
  std::function<void(QWidget* Editor, int32_t Column)> OnInitEdit;
  // A key pressed in the grid or its editor; true: handled, the key goes no
  // further.
  std::function<bool(int Key, Qt::KeyboardModifiers Modifiers)> OnEditKeyDown;
  QWidget* FocusedEditor() const;

  // --- Focus and rows ---
  // The row of the current record; -1 without one.
  int32_t FocusedRow() const;
  int32_t FocusedColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }
  void SetFocusedColumn(int32_t Column);
  // The first row the view shows.
  int32_t TopRow() const;
  TGridIndicator Indicator(int32_t Row) const;
  // The display text of a row's cell, as the view shows it; "" for a row
  // outside the records held and for a check box column.
  std::string CellText(int32_t Row, int32_t Column) const;
  // Whether a check box cell is ticked: its field is True.
  bool CellChecked(int32_t Row, int32_t Column) const;

  // --- Selection ---
  // The number of the record in the active buffer; unset: its sequence
  // number.
  std::function<int64_t()> RecordNumber;
  void SelectFocusedRow();
  void DeselectFocusedRow();
  bool IsFocusedRowSelected() const;
  bool IsRowSelected(int32_t Row) const;
  void ClearSelection();
  const std::set<int64_t>& SelectedRecords() const { return FSelected; }
  // Selects exactly these records.
  void SetSelectedRecords(std::set<int64_t> Records);
  std::function<void()> OnSelectionChanged;

  // --- Updates ---
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }
  // The style alone draws the cell texts, laying each out once for every
  // rectangle it measures; off: a text that fits is laid out once and drawn
  // by the grid, looking the same.
  void SetStyleDrawsTexts(bool Value) {
    FStyleDrawsTexts = Value;
    viewport()->update();
  }

  // Follows the dataset: called by the link.
  void LinkChanged();

protected:
  // The selection of a mouse click on a row with its modifiers; a subclass
  // may do less.
  virtual void ClickSelection(int32_t Row, Qt::KeyboardModifiers Modifiers);
  // The selection when the focus moved to another row; keeps the selection.
  virtual void FocusSelection() {}

  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

private:
  friend class TDataGridModel;
  friend class TDataGridDelegate;
  class TLink;
  class TIndicatorHeader;

  int32_t RowCountShown() const;
  // Runs Body with the link's active record on Row; false when the row is
  // not among the records held.
  bool WithRow(int32_t Row, const std::function<void()>& Body) const;
  int64_t ActiveRecordNumber() const;
  // Moves the dataset to the record of Row.
  void MoveToRow(int32_t Row);
  // MoveToRow; a refused move is shown and the view stays on the record.
  // False then.
  bool TryMoveToRow(int32_t Row);
  // Keeps the count of a dataset without sequence numbers.
  void CountRows();
  void ScrollTo(int32_t Top);
  void UpdateBufferCount();
  void ShowFocus();
  void ShowEditor();
  void CloseEditor();
  void SelectionChanged();
  bool CellEditable(int32_t Column) const;

  std::unique_ptr<TLink> FLink;
  TDataGridModel* FModel;
  TDataGridDelegate* FDelegate;
  TIndicatorHeader* FIndicator;
  std::vector<TDataGridColumn> FColumns;
  std::set<int64_t> FSelected;
  TDataGridStyle FBackground, FContent, FHeader;
  TDataGridLook FLook = TDataGridLook::glStandard;
  bool FAllowEdit = true;
  bool FDesigning = false;
  bool FStyleDrawsTexts = false;
  bool FAllowDelete = true;
  bool FAllowAppend = true;
  bool FColumnSizing = true;
  int32_t FUpdateCount = 0;
  bool FSyncing = false;
  bool FMoving = false;
  // The view is scrolling to a new current cell: the scroll bar does not
  // move the dataset.
  bool FFocusMoving = false;
  // The last text an editor handed over was refused.
  bool FCommitRefused = false;
  QPersistentModelIndex FEditorIndex;
  // A dataset without sequence numbers: the row of the current record as
  // this grid counted it, the rows known and whether its end was reached.
  int32_t FPosition = 0;
  int32_t FKnownRows = 0;
  bool FEndKnown = false;
  int32_t FLastTop = 0;
};
