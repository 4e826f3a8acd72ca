// The data grid's base over QTableView; see DataGrid.h.
#include "platform/ui/DataGrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStrings.h"

// ---------------------------------------------------------------------------
// The link: the grid's rows among the dataset's buffers

class TDataGrid::TLink : public TDataLink {
public:
  explicit TLink(TDataGrid& Grid) : FGrid(Grid) {}

protected:
  void ActiveChanged() override { FGrid.LinkChanged(); }
  void DataSetChanged() override { FGrid.LinkChanged(); }
  void DataSetScrolled(int32_t) override { FGrid.LinkChanged(); }
  void RecordChanged(TField*) override { FGrid.LinkChanged(); }
  void EditingChanged() override { FGrid.LinkChanged(); }
  void LayoutChanged() override { FGrid.LinkChanged(); }

private:
  TDataGrid& FGrid;
};

// ---------------------------------------------------------------------------
// The row indicator: an arrow at the current row, a pencil while it is
// edited, a star while it is inserted.

class TDataGrid::TIndicatorHeader : public QHeaderView {
public:
  explicit TIndicatorHeader(TDataGrid& Grid) : QHeaderView(Qt::Vertical, &Grid), FGrid(Grid) {}

protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override {
    Painter->save();
    QHeaderView::paintSection(Painter, Rect, LogicalIndex);
    Painter->restore();
    const TGridIndicator Kind = FGrid.Indicator(LogicalIndex);
    if (Kind == TGridIndicator::giNone) return;
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, false);
    Painter->setPen(QPen(Qt::black, 1));
    Painter->setBrush(Qt::black);
    const QPoint c = Rect.center();
    if (Kind == TGridIndicator::giCurrent) {
      const QPoint arrow[3] = {c + QPoint(-2, -4), c + QPoint(2, 0), c + QPoint(-2, 4)};
      Painter->drawPolygon(arrow, 3);
    } else if (Kind == TGridIndicator::giEdit) {
      // A slanted pencil with its point at the lower left.
      const QPoint pencil[4] = {c + QPoint(-4, 5), c + QPoint(-3, 2), c + QPoint(3, -4), c + QPoint(-1, 4)};
      Painter->drawPolygon(pencil, 4);
      Painter->drawLine(c + QPoint(-3, 2), c + QPoint(4, -5));
    } else {
      Painter->drawLine(c + QPoint(-4, 0), c + QPoint(4, 0));
      Painter->drawLine(c + QPoint(0, -4), c + QPoint(0, 4));
      Painter->drawLine(c + QPoint(-3, -3), c + QPoint(3, 3));
      Painter->drawLine(c + QPoint(-3, 3), c + QPoint(3, -3));
    }
    Painter->restore();
  }

private:
  TDataGrid& FGrid;
};

// ---------------------------------------------------------------------------
// Model

TDataGridModel::TDataGridModel(TDataGrid& Grid) : QAbstractTableModel(&Grid), FGrid(Grid) {}

int TDataGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FGrid.RowCountShown();
}

int TDataGridModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FGrid.ColumnCount(); }

QVariant TDataGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const TDataGridColumn& column = FGrid.FColumns[static_cast<size_t>(Index.column())];
  switch (Role) {
    case Qt::DisplayRole: return AnsiToQString(FGrid.CellText(Index.row(), Index.column()));
    case Qt::CheckStateRole:
      if (!column.CheckBox) return {};
      return FGrid.CellChecked(Index.row(), Index.column()) ? Qt::Checked : Qt::Unchecked;
    case Qt::EditRole: {
      // The editor edits the field's text, not its display text.
      std::string text;
      if (TField* field = FGrid.ColumnField(Index.column()))
        FGrid.WithRow(Index.row(), [&] { text = field->AsString(); });
      return AnsiToQString(text);
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(AlignmentToQt(column.Alignment) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (FGrid.IsRowSelected(Index.row())) return FGrid.palette().brush(QPalette::Highlight);
      return FGrid.FContent.Color.isValid() ? QVariant(FGrid.FContent.Color) : QVariant();
    case Qt::ForegroundRole:
      if (FGrid.IsRowSelected(Index.row())) return FGrid.palette().brush(QPalette::HighlightedText);
      return FGrid.FContent.TextColor.isValid() ? QVariant(FGrid.FContent.TextColor) : QVariant();
    case Qt::FontRole: return FGrid.FContent.Font;
    default: return {};
  }
}

QVariant TDataGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Vertical) return Role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  if (Section < 0 || Section >= FGrid.ColumnCount()) return {};
  if (Role == Qt::DisplayRole) return AnsiToQString(FGrid.FColumns[static_cast<size_t>(Section)].Caption);
  if (Role == Qt::FontRole) return FGrid.FHeader.Font;
  if (Role == Qt::ForegroundRole && FGrid.FHeader.TextColor.isValid()) return FGrid.FHeader.TextColor;
  if (Role == Qt::BackgroundRole && FGrid.FHeader.Color.isValid()) return FGrid.FHeader.Color;
  return {};
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FGrid.CellEditable(Index.column())) f |= Qt::ItemIsEditable;
  return f;
}

// The default editor's text goes into the field of the current record.
bool TDataGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || Index.row() != FGrid.FocusedRow()) return false;
  TField* field = FGrid.ColumnField(Index.column());
  if (!field) return false;
  const std::string text = QStringToAnsi(Value.toString());
  if (text == field->AsString()) return true;
  // Text the field cannot hold is shown as an error and stays in the editor.
  try {
    if (!FGrid.FLink->Edit()) return false;
    field->SetAsString(text);
  } catch (...) {
    FGrid.FCommitRefused = true;
    HandleException();
    return false;
  }
  return true;
}

// The row headers have no text: the indicator repaints with the rows, and
// telling the header of every row changed costs a walk over all of them.
void TDataGridModel::RowsChanged() {
  emit dataChanged(index(0, 0), index(std::max(rowCount() - 1, 0), std::max(columnCount() - 1, 0)));
}

// ---------------------------------------------------------------------------
// Delegate

TDataGridDelegate::TDataGridDelegate(TDataGrid& Grid) : QStyledItemDelegate(&Grid), FGrid(Grid) {}

namespace {

// The content font resolved against the view's, kept while both stay: the
// base class resolves it and makes its metrics for every cell.
const QFont& ResolvedFont(const QFont& Content, const QFont& View) {
  static QFont lastContent, lastView, resolved;
  static bool known = false;
  if (!known || !(lastContent == Content) || !(lastView == View)) {
    lastContent = Content;
    lastView = View;
    resolved = Content.resolve(View);
    known = true;
  }
  return resolved;
}

}  // namespace

// A text cell's look as the base class takes it from the model role by
// role, read at once: the row visited once for its text and selection.  A
// check box column shows the box alone, placed as the column aligns.
void TDataGridDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  const TDataGridColumn& column = FGrid.FColumns[static_cast<size_t>(Index.column())];
  if (!column.CheckBox) {
    QStyleOptionViewItem cell = Option;
    cell.index = Index;
    cell.font = ResolvedFont(FGrid.FContent.Font, Option.font);
    cell.fontMetrics = QFontMetrics(cell.font);
    cell.displayAlignment = AlignmentToQt(column.Alignment) | Qt::AlignVCenter;
    const bool selected = FGrid.IsRowSelected(Index.row());
    // The text's colour for all groups; the palette is changed only where
    // the style draws the text: changing it copies all its brushes.
    const QBrush* textBrush = selected ? &FGrid.palette().brush(QPalette::HighlightedText) : nullptr;
    const QBrush contentText =
        !selected && FGrid.FContent.TextColor.isValid() ? QBrush(FGrid.FContent.TextColor) : QBrush();
    if (!selected && FGrid.FContent.TextColor.isValid()) textBrush = &contentText;
    cell.features |= QStyleOptionViewItem::HasDisplay;
    cell.text = displayText(AnsiToQString(FGrid.CellText(Index.row(), Index.column())), cell.locale);
    if (selected)
      cell.backgroundBrush = FGrid.palette().brush(QPalette::Highlight);
    else
      cell.backgroundBrush = FGrid.FContent.Color.isValid() ? QBrush(FGrid.FContent.Color) : QBrush();
    cell.styleObject = nullptr;
    const QWidget* widget = Option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (FGrid.FStyleDrawsTexts || !DrawTextCell(*style, Painter, cell, textBrush)) {
      if (textBrush != nullptr) cell.palette.setBrush(QPalette::Text, *textBrush);
      style->drawControl(QStyle::CE_ItemViewItem, &cell, Painter, widget);
    }
    return;
  }
  QStyleOptionViewItem cell = Option;
  initStyleOption(&cell, Index);
  cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  cell.text.clear();
  QStyle* style = FGrid.style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, Painter, &FGrid);
  QStyleOptionButton box;
  box.state = QStyle::State_Enabled |
              (Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
  const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, &FGrid);
  box.rect = QStyle::alignedRect(FGrid.layoutDirection(), AlignmentToQt(column.Alignment) | Qt::AlignVCenter,
                                 indicator.size(), Option.rect.adjusted(2, 0, -2, 0));
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, Painter, &FGrid);
}

// A text cell as the style draws it (background, then its text in one line,
// aligned and vertically centred inside the focus margins, elided where it
// does not fit), with the text laid out once, and once more only when it is
// elided, instead of once per rectangle the style asks for.  False leaves
// the cell to the style: the text spans lines, or the cell has the focus or
// an editor, which the style draws over or around the text.
bool TDataGridDelegate::DrawTextCell(QStyle& Style, QPainter* Painter, QStyleOptionViewItem& Cell,
                                     const QBrush* TextBrush) const {
  if (Cell.text.isEmpty() || (Cell.state & (QStyle::State_HasFocus | QStyle::State_Editing)) ||
      (Cell.features & QStyleOptionViewItem::WrapText) || Cell.direction != Qt::LeftToRight)
    return false;
  const int margin = Style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Cell.widget) + 1;
  const QRect textRect = Cell.rect.adjusted(margin, 0, -margin, 0);
  QTextOption option;
  option.setWrapMode(QTextOption::ManualWrap);
  option.setTextDirection(Cell.direction);
  option.setAlignment(QStyle::visualAlignment(Cell.direction, Cell.displayAlignment));
  QTextLayout layout(Cell.text, Cell.font);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return false;
  }
  line.setLineWidth(textRect.width());
  line.setPosition(QPointF(0, 0));
  const bool oneLine = !layout.createLine().isValid();
  layout.endLayout();
  if (!oneLine) return false;
  const bool elide = line.naturalTextWidth() > textRect.width();
  if (elide && (Cell.textElideMode == Qt::ElideNone || Cell.text.contains(QChar(0x9c)))) return false;
  // The line placed as the style places its layout's bounds; a line wholly
  // above the cell is not drawn there.
  const int top =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, Cell.displayAlignment, layout.boundingRect().size().toSize(), textRect)
          .top();
  if (line.height() + top <= textRect.top()) return false;
  QTextLayout elided;
  if (elide) {
    elided.setText(QFontMetrics(Cell.font).elidedText(Cell.text, Cell.textElideMode, textRect.width()));
    elided.setFont(Cell.font);
    elided.setTextOption(option);
    elided.beginLayout();
    QTextLine shown = elided.createLine();
    if (shown.isValid()) {
      shown.setLineWidth(textRect.width());
      shown.setPosition(QPointF(0, 0));
    }
    elided.endLayout();
  }
  // The background and anything else of the cell but its text.
  const QString text = std::move(Cell.text);
  Cell.text = QString();
  Cell.features &= ~QStyleOptionViewItem::HasDisplay;
  Style.drawControl(QStyle::CE_ItemViewItem, &Cell, Painter, Cell.widget);
  QPalette::ColorGroup group = Cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(Cell.state & QStyle::State_Active)) group = QPalette::Inactive;
  Painter->save();
  Painter->setClipRect(Cell.rect);
  if (Cell.state & QStyle::State_Selected) Painter->setPen(Cell.palette.color(group, QPalette::HighlightedText));
  else Painter->setPen(TextBrush != nullptr ? TextBrush->color() : Cell.palette.color(group, QPalette::Text));
  (elide ? elided : layout).draw(Painter, QPointF(textRect.x(), top));
  Painter->restore();
  Cell.text = text;
  return true;
}

QWidget* TDataGridDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const {
  QWidget* editor = FGrid.EditorFactory ? FGrid.EditorFactory(Parent, Index.column()) : nullptr;
  if (!editor) {
    editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setAlignment(AlignmentToQt(FGrid.FColumns[static_cast<size_t>(Index.column())].Alignment));
  }
  if (editor && FGrid.OnInitEdit) FGrid.OnInitEdit(editor, Index.column());
  return editor;
}

// Editors from the factory show and write their field themselves.
void TDataGridDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  if (!FGrid.EditorFactory) QStyledItemDelegate::setEditorData(Editor, Index);
}

void TDataGridDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const {
  if (!FGrid.EditorFactory) QStyledItemDelegate::setModelData(Editor, Model, Index);
}

bool TDataGridDelegate::Commit(QWidget* Editor) {
  FGrid.FCommitRefused = false;
  emit commitData(Editor);
  return !FGrid.FCommitRefused;
}

bool TDataGridDelegate::eventFilter(QObject* Object, QEvent* Event) {
  auto* editor = qobject_cast<QWidget*>(Object);
  if (editor && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (FGrid.OnEditKeyDown && FGrid.OnEditKeyDown(key->key(), key->modifiers())) return true;
    switch (key->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        if (Commit(editor)) emit closeEditor(editor, back ? EditPreviousItem : EditNextItem);
        return true;
      }
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // The rows move with the focus, not inside the editor.
        if (Commit(editor)) QCoreApplication::sendEvent(&FGrid, Event);
        return true;
      default: break;
    }
  }
  return QStyledItemDelegate::eventFilter(Object, Event);
}

// ---------------------------------------------------------------------------
// Grid

TDataGrid::TDataGrid(QWidget* Parent)
    : QTableView(Parent),
      FLink(std::make_unique<TLink>(*this)),
      FModel(new TDataGridModel(*this)),
      FDelegate(new TDataGridDelegate(*this)),
      FIndicator(new TIndicatorHeader(*this)) {
  setVerticalHeader(FIndicator);
  FIndicator->setSectionResizeMode(QHeaderView::Fixed);
  FIndicator->setFixedWidth(12);
  setModel(FModel);
  setItemDelegate(FDelegate);
  setSelectionMode(QAbstractItemView::NoSelection);
  setSortingEnabled(false);
  setTabKeyNavigation(true);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setTextElideMode(Qt::ElideRight);
  setWordWrap(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalHeader()->setTextElideMode(Qt::ElideRight);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int OldVisual, int NewVisual) {
    // The columns keep their order in our list: undo the header's move and
    // move the column.
    QSignalBlocker block(horizontalHeader());
    horizontalHeader()->moveSection(NewVisual, OldVisual);
    MoveColumn(OldVisual, NewVisual);
    if (OnColumnPositionChanged) OnColumnPositionChanged(OldVisual, NewVisual);
  });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Logical, int, int NewSize) {
    if (FSyncing || Logical < 0 || Logical >= ColumnCount()) return;
    FColumns[static_cast<size_t>(Logical)].Width = NewSize;
    if (OnColumnSizeChanged) OnColumnSizeChanged(Logical);
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
    if (!FSyncing && !FFocusMoving) ScrollTo(Value);
  });
  ApplyStyles();
}

TDataGrid::~TDataGrid() {
  FLink->SetDataSource(nullptr);
}

TDataSource* TDataGrid::DataSource() const { return FLink->DataSource(); }
TDataSet* TDataGrid::DataSet() const { return FLink->DataSet(); }
int32_t TDataGrid::VisibleRowCount() const { return FLink->BufferCount(); }

void TDataGrid::SetDataSource(TDataSource* Value) {
  if (Value == FLink->DataSource()) return;
  FSelected.clear();
  FLink->SetDataSource(Value);
  UpdateBufferCount();
  LinkChanged();
}

// --- Columns ---

int32_t TDataGrid::AddColumn(TDataGridColumn Column) {
  const int32_t index = ColumnCount();
  FModel->beginInsertColumns(QModelIndex(), index, index);
  FColumns.push_back(std::move(Column));
  FModel->endInsertColumns();
  {
    QSignalBlocker block(horizontalHeader());
    horizontalHeader()->resizeSection(index, FColumns.back().Width);
  }
  ShowEditor();
  return index;
}

void TDataGrid::ClearColumns() {
  CloseEditor();
  FModel->beginResetModel();
  FColumns.clear();
  FModel->endResetModel();
}

void TDataGrid::MoveColumn(int32_t From, int32_t To) {
  if (From < 0 || To < 0 || From >= ColumnCount() || To >= ColumnCount() || From == To) return;
  CloseEditor();
  const int32_t focused = FocusedColumn();
  FModel->beginResetModel();
  TDataGridColumn column = std::move(FColumns[static_cast<size_t>(From)]);
  FColumns.erase(FColumns.begin() + From);
  FColumns.insert(FColumns.begin() + To, std::move(column));
  FModel->endResetModel();
  FSyncing = true;
  for (int32_t i = 0; i < ColumnCount(); ++i) horizontalHeader()->resizeSection(i, FColumns[static_cast<size_t>(i)].Width);
  FSyncing = false;
  ShowFocus();
  if (focused >= 0) SetFocusedColumn(focused == From ? To : focused);
}

int32_t TDataGrid::ColumnWidth(int32_t Index) const {
  return Index >= 0 && Index < ColumnCount() ? FColumns[static_cast<size_t>(Index)].Width : -1;
}

void TDataGrid::SetColumnWidth(int32_t Index, int32_t Width) {
  if (Index < 0 || Index >= ColumnCount() || Width < 0) return;
  FColumns[static_cast<size_t>(Index)].Width = Width;
  FSyncing = true;
  horizontalHeader()->resizeSection(Index, Width);
  FSyncing = false;
}

void TDataGrid::BestFit() {
  BeginUpdate();
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const int width = std::max(sizeHintForColumn(i), horizontalHeader()->sectionSizeHint(i));
    SetColumnWidth(i, width);
  }
  EndUpdate();
}

TField* TDataGrid::ColumnField(int32_t Index) const {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active() || Index < 0 || Index >= ColumnCount()) return nullptr;
  return set->FindField(FColumns[static_cast<size_t>(Index)].FieldName);
}

// --- Settings ---

void TDataGrid::SetShowHeader(bool Value) { horizontalHeader()->setVisible(Value); }
bool TDataGrid::ShowHeader() const { return !horizontalHeader()->isHidden(); }
void TDataGrid::SetShowIndicator(bool Value) { FIndicator->setVisible(Value); }
bool TDataGrid::ShowIndicator() const { return !FIndicator->isHidden(); }
void TDataGrid::SetColumnMoving(bool Value) { horizontalHeader()->setSectionsMovable(Value); }
bool TDataGrid::ColumnMoving() const { return horizontalHeader()->sectionsMovable(); }

void TDataGrid::SetColumnSizing(bool Value) {
  FColumnSizing = Value;
  horizontalHeader()->setSectionResizeMode(Value ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TDataGrid::SetBothScrollBars(bool Value) {
  setVerticalScrollBarPolicy(Value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TDataGrid::BothScrollBars() const { return verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }

void TDataGrid::SetAllowEdit(bool Value) {
  FAllowEdit = Value;
  ShowEditor();
}

void TDataGrid::SetLook(TDataGridLook Value) {
  FLook = Value;
  switch (Value) {
    case TDataGridLook::glStandard: setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
    case TDataGridLook::glFlat: setFrameStyle(QFrame::Panel | QFrame::Plain); break;
    case TDataGridLook::glUltraFlat: setFrameStyle(QFrame::Box | QFrame::Plain); break;
  }
  setLineWidth(1);
  ApplyStyles();
}

void TDataGrid::ApplyStyles() {
  QPalette back = viewport()->palette();
  back.setColor(QPalette::Base, FBackground.Color.isValid() ? FBackground.Color : palette().color(QPalette::Base));
  viewport()->setPalette(back);
  QPalette head = horizontalHeader()->palette();
  const bool flat = FLook != TDataGridLook::glStandard;
  QColor headColor = FHeader.Color.isValid() ? FHeader.Color : palette().color(QPalette::Button);
  if (FLook == TDataGridLook::glUltraFlat && !FHeader.Color.isValid()) headColor = palette().color(QPalette::Base);
  head.setColor(QPalette::Button, headColor);
  head.setColor(QPalette::Window, headColor);
  if (FHeader.TextColor.isValid()) head.setColor(QPalette::ButtonText, FHeader.TextColor);
  horizontalHeader()->setPalette(head);
  FIndicator->setPalette(head);
  horizontalHeader()->setFont(FHeader.Font);
  setShowGrid(true);
  setGridStyle(flat ? Qt::DotLine : Qt::SolidLine);
  CloseEditor();
  FModel->Reset();
  ShowFocus();
}

// --- Editors ---

void TDataGrid::SetDesigning(bool Value) {
  FDesigning = Value;
  ShowEditor();
}

bool TDataGrid::CellEditable(int32_t Column) const {
  if (!FAllowEdit || FDesigning) return false;
  TField* field = ColumnField(Column);
  return field && field->CanModify();
}

QWidget* TDataGrid::FocusedEditor() const { return FEditorIndex.isValid() ? indexWidget(FEditorIndex) : nullptr; }

// Closes the open editor; it no longer talks to the view while it goes.
// An editor hidden while it, or a part of it, holds the focus hands the
// focus on as Tab does, which the view takes for one more move: the grid
// takes the focus first (the editor then writes its text as it loses it).
void TDataGrid::CloseEditor() {
  if (!FEditorIndex.isValid()) return;
  if (QWidget* editor = indexWidget(FEditorIndex)) {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && (focus == editor || editor->isAncestorOf(focus))) {
      setFocus(Qt::OtherFocusReason);
      if (QApplication::focusWidget() == focus) focus->clearFocus();
    }
  }
  // Losing the focus may have closed it already.
  if (!FEditorIndex.isValid()) return;
  if (QWidget* editor = indexWidget(FEditorIndex)) editor->removeEventFilter(FDelegate);
  closePersistentEditor(FEditorIndex);
  FEditorIndex = QPersistentModelIndex();
}

// The focused cell's editor is always open; the others are closed.
void TDataGrid::ShowEditor() {
  const QModelIndex current = currentIndex();
  if (FEditorIndex.isValid() && FEditorIndex != current) {
    CloseEditor();
  }
  if (current.isValid() && CellEditable(current.column()) && !Updating() && current != FEditorIndex) {
    FEditorIndex = current;
    openPersistentEditor(current);
  } else if (current.isValid() && !CellEditable(current.column()) && FEditorIndex.isValid()) {
    CloseEditor();
  }
}

// --- Rows ---

int32_t TDataGrid::RowCountShown() const {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active()) return 0;
  if (set->IsSequenced()) {
    const int32_t count = std::max(set->RecordCount(), 0);
    return set->State() == TDataSetState::dsInsert ? count + 1 : count;
  }
  if (FEndKnown) return FKnownRows;
  return FKnownRows + VisibleRowCount();
}

int32_t TDataGrid::FocusedRow() const {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active() || set->IsEmpty()) return set && set->State() == TDataSetState::dsInsert ? FLastTop : -1;
  if (set->State() == TDataSetState::dsInsert) return FLastTop + FLink->ActiveRecord();
  if (!set->IsSequenced()) return FPosition;
  return std::max(set->RecNo() - 1, 0);
}

int32_t TDataGrid::TopRow() const {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active()) return 0;
  if (set->State() == TDataSetState::dsInsert) return FLastTop;
  return std::max(FocusedRow() - FLink->ActiveRecord(), 0);
}

bool TDataGrid::WithRow(int32_t Row, const std::function<void()>& Body) const {
  if (!FLink->Active()) return false;
  const int32_t offset = Row - TopRow();
  if (offset < 0 || offset >= FLink->RecordCount()) return false;
  const int32_t saved = FLink->ActiveRecord();
  FLink->SetActiveRecord(offset);
  try {
    Body();
  } catch (...) {
    FLink->SetActiveRecord(saved);
    throw;
  }
  FLink->SetActiveRecord(saved);
  return true;
}

std::string TDataGrid::CellText(int32_t Row, int32_t Column) const {
  std::string text;
  TField* field = ColumnField(Column);
  const TDataGridColumn& column = FColumns.at(static_cast<size_t>(Column));
  if (column.CheckBox) return text;
  WithRow(Row, [&] {
    if (field) text = field->DisplayText();
    if (column.OnGetDisplayText) text = column.OnGetDisplayText(text);
  });
  return text;
}

bool TDataGrid::CellChecked(int32_t Row, int32_t Column) const {
  bool checked = false;
  TField* field = ColumnField(Column);
  if (field)
    WithRow(Row, [&] {
      try {
        checked = !field->IsNull() && field->AsBoolean();
      } catch (const Exception&) {
        checked = false;  // a value that is no Boolean shows an empty box
      }
    });
  return checked;
}

TGridIndicator TDataGrid::Indicator(int32_t Row) const {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active() || Row != FocusedRow()) return TGridIndicator::giNone;
  if (set->State() == TDataSetState::dsInsert) return TGridIndicator::giInsert;
  if (set->State() == TDataSetState::dsEdit) return TGridIndicator::giEdit;
  return TGridIndicator::giCurrent;
}

void TDataGrid::MoveToRow(int32_t Row) {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active() || Row < 0) return;
  if (set->IsSequenced()) {
    const int32_t current = FocusedRow();
    if (Row == current) return;
    // Next and prior keep the rows shown; a jump re-reads around the row.
    if (std::abs(Row - current) <= VisibleRowCount()) set->MoveBy(Row - current);
    else set->SetRecNo(std::min(Row + 1, std::max(set->RecordCount(), 1)));
    return;
  }
  const int32_t wanted = Row - FPosition;
  FMoving = true;
  int32_t moved = 0;
  try {
    moved = set->MoveBy(wanted);
  } catch (...) {
    FMoving = false;
    throw;
  }
  FMoving = false;
  FPosition += moved;
  CountRows();
}

// The dataset may refuse to leave its record (a post that fails): the
// error is shown and the view goes back to the record, which keeps its
// state and its editor.  Nothing of it may run through Qt's frames.
bool TDataGrid::TryMoveToRow(int32_t Row) {
  try {
    MoveToRow(Row);
    return true;
  } catch (...) {
    ShowFocus();
    HandleException();
    return false;
  }
}

void TDataGrid::CountRows() {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active()) {
    FPosition = FKnownRows = 0;
    FEndKnown = false;
    return;
  }
  if (set->IsSequenced()) return;
  if (set->Bof()) FPosition = 0;
  FKnownRows = std::max(FKnownRows, FPosition + FLink->RecordCount() - FLink->ActiveRecord());
  if (set->Eof()) {
    FEndKnown = true;
    FKnownRows = FPosition + 1;
  }
}

// The user scrolled the rows: the dataset moves so that Top is the first
// row shown.  With sequence numbers the current record lands in the middle
// of the rows; without, at the edge it was scrolled towards.
void TDataGrid::ScrollTo(int32_t Top) {
  TDataSet* set = DataSet();
  if (!set || !FLink->Active() || Top == TopRow()) return;
  if (set->IsSequenced()) {
    const int32_t count = std::max(set->RecordCount(), 1);
    try {
      set->SetRecNo(std::clamp(Top + (VisibleRowCount() - 1) / 2 + 1, 1, count));
    } catch (...) {
      ShowFocus();
      HandleException();
      return;
    }
  } else if (!TryMoveToRow(Top > TopRow() ? Top + VisibleRowCount() - 1 : Top)) {
    return;
  }
  ShowFocus();
}

void TDataGrid::UpdateBufferCount() {
  const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
  const int rows = std::max((viewport()->height() + rowHeight - 1) / rowHeight, 1);
  if (rows != FLink->BufferCount()) FLink->SetBufferCount(rows);
}

void TDataGrid::LinkChanged() {
  if (FSyncing || FMoving) return;
  CountRows();
  ShowFocus();
}

// Shows the rows around the current record with the focus on it.
void TDataGrid::ShowFocus() {
  if (Updating()) return;
  FSyncing = true;
  const bool hadEditor = FEditorIndex.isValid();
  if (hadEditor && FEditorIndex.row() != FocusedRow()) {
    CloseEditor();
  }
  if (FModel->rowCount() != FIndicator->count()) {
    CloseEditor();
    FModel->Reset();
  }
  else FModel->RowsChanged();
  TDataSet* set = DataSet();
  if (set && FLink->Active() && set->State() != TDataSetState::dsInsert) FLastTop = TopRow();
  const int32_t row = FocusedRow();
  verticalScrollBar()->setValue(TopRow());
  if (row >= 0 && ColumnCount() > 0) {
    const int32_t column = std::clamp(FocusedColumn(), 0, ColumnCount() - 1);
    selectionModel()->setCurrentIndex(FModel->index(row, column), QItemSelectionModel::NoUpdate);
  }
  FSyncing = false;
  ShowEditor();
  viewport()->update();
  FIndicator->viewport()->update();
}

void TDataGrid::SetFocusedColumn(int32_t Column) {
  const int32_t row = FocusedRow();
  if (row < 0 || Column < 0 || Column >= ColumnCount()) return;
  setCurrentIndex(FModel->index(row, Column));
}

void TDataGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  // The view scrolls to the new cell on its own; the rows follow the
  // dataset's move below instead, so the dataset moves once.
  {
    QScopedValueRollback<bool> moving(FFocusMoving, true);
    QTableView::currentChanged(Current, Previous);
  }
  if (FSyncing || !Current.isValid()) return;
  if (Current.row() != FocusedRow()) {
    if (!TryMoveToRow(Current.row())) return;
    FocusSelection();
    ShowFocus();
    // The row may not exist (past the end): keep the column only.
    if (FocusedColumn() != Current.column()) SetFocusedColumn(Current.column());
    return;
  }
  // Within the row the rows shown stay the dataset's.
  if (verticalScrollBar()->value() != TopRow()) ShowFocus();
  else ShowEditor();
}

// While the focus moves to another row the dataset's move decides the rows
// shown (ShowFocus): the view only brings the cell's column into sight
// instead of scrolling to the row and back again, which copies and paints
// the rows twice.
void TDataGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
  if (FFocusMoving && Hint == EnsureVisible && Index.isValid() && Index.row() != FocusedRow() &&
      FModel->rowCount() > 0) {
    const int32_t top = std::clamp(verticalScrollBar()->value(), 0, FModel->rowCount() - 1);
    QTableView::scrollTo(FModel->index(top, Index.column()), Hint);
    return;
  }
  QTableView::scrollTo(Index, Hint);
}

// Next and previous wrap from the last cell to the next row and back.
QModelIndex TDataGrid::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  const QModelIndex current = currentIndex();
  if (current.isValid() && (Action == MoveNext || Action == MovePrevious)) {
    int row = current.row();
    int column = current.column() + (Action == MoveNext ? 1 : -1);
    if (column >= ColumnCount()) {
      if (row + 1 >= FModel->rowCount()) return current;
      ++row;
      column = 0;
    } else if (column < 0) {
      if (row == 0) return current;
      --row;
      column = ColumnCount() - 1;
    }
    return FModel->index(row, column);
  }
  if (Action == MovePageDown || Action == MovePageUp) {
    const int32_t step = std::max(VisibleRowCount() - 1, 1);
    const int row = std::clamp(current.row() + (Action == MovePageDown ? step : -step), 0,
                               std::max(FModel->rowCount() - 1, 0));
    return FModel->index(row, std::max(current.column(), 0));
  }
  return QTableView::moveCursor(Action, Modifiers);
}

void TDataGrid::keyPressEvent(QKeyEvent* Event) {
  if (OnEditKeyDown && OnEditKeyDown(Event->key(), Event->modifiers())) return;
  // A typed character goes to the focused cell's editor.
  QWidget* editor = FocusedEditor();
  if (editor && !Event->text().isEmpty() && Event->text().at(0).isPrint() && !(Event->modifiers() & Qt::ControlModifier)) {
    editor->setFocus();
    QCoreApplication::sendEvent(editor, Event);
    return;
  }
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    const QModelIndex next = moveCursor(MoveNext, Event->modifiers());
    if (next.isValid()) setCurrentIndex(next);
    return;
  }
  // The view scrolls on its own while it handles the key; the dataset's
  // move decides the rows shown.
  QScopedValueRollback<bool> moving(FFocusMoving, true);
  QTableView::keyPressEvent(Event);
  if (verticalScrollBar()->value() != TopRow()) ShowFocus();
}

void TDataGrid::mousePressEvent(QMouseEvent* Event) {
  const QModelIndex index = indexAt(Event->position().toPoint());
  QTableView::mousePressEvent(Event);
  if (index.isValid() && Event->button() == Qt::LeftButton) ClickSelection(FocusedRow(), Event->modifiers());
}

// One record per step of the wheel: away from the user back, towards
// forward.
void TDataGrid::wheelEvent(QWheelEvent* Event) {
  TDataSet* set = DataSet();
  const int delta = Event->angleDelta().y();
  if (set && FLink->Active() && delta != 0) {
    const int32_t row = FocusedRow() + (delta > 0 ? -1 : 1);
    if (row >= 0 && row < FModel->rowCount() && TryMoveToRow(row)) ShowFocus();
  }
  Event->accept();
}

void TDataGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  UpdateBufferCount();
  ShowFocus();
}

// --- Selection ---

int64_t TDataGrid::ActiveRecordNumber() const {
  if (RecordNumber) return RecordNumber();
  TDataSet* set = DataSet();
  if (set->IsSequenced()) return set->RecNo();
  return FLastTop + FLink->ActiveRecord() + 1;
}

void TDataGrid::ClickSelection(int32_t Row, Qt::KeyboardModifiers Modifiers) {
  if (Row < 0) return;
  if (Modifiers & Qt::ControlModifier) {
    if (IsFocusedRowSelected()) DeselectFocusedRow();
    else SelectFocusedRow();
    return;
  }
  if (Modifiers & Qt::ShiftModifier) {
    SelectFocusedRow();
    return;
  }
  FSelected.clear();
  SelectFocusedRow();
}

void TDataGrid::SelectFocusedRow() {
  if (!FLink->Active() || !DataSet() || DataSet()->IsEmpty()) return;
  if (FSelected.insert(ActiveRecordNumber()).second) SelectionChanged();
}

void TDataGrid::DeselectFocusedRow() {
  if (!FLink->Active() || !DataSet() || DataSet()->IsEmpty()) return;
  if (FSelected.erase(ActiveRecordNumber()) > 0) SelectionChanged();
}

bool TDataGrid::IsFocusedRowSelected() const {
  if (!FLink->Active() || !DataSet() || DataSet()->IsEmpty()) return false;
  return FSelected.count(ActiveRecordNumber()) > 0;
}

bool TDataGrid::IsRowSelected(int32_t Row) const {
  if (FSelected.empty()) return false;
  bool selected = false;
  WithRow(Row, [&] { selected = FSelected.count(ActiveRecordNumber()) > 0; });
  return selected;
}

void TDataGrid::ClearSelection() {
  if (FSelected.empty()) return;
  FSelected.clear();
  SelectionChanged();
}

void TDataGrid::SetSelectedRecords(std::set<int64_t> Records) {
  if (Records == FSelected) return;
  FSelected = std::move(Records);
  SelectionChanged();
}

void TDataGrid::SelectionChanged() {
  if (!Updating()) viewport()->update();
  if (OnSelectionChanged) OnSelectionChanged();
}

// --- Updates ---

void TDataGrid::BeginUpdate() {
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TDataGrid::EndUpdate() {
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  setUpdatesEnabled(true);
  ShowFocus();
}
