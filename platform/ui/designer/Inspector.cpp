/*
 * Shows the published properties of one or more objects as rows of a two-column grid and writes
 * what the user enters back into them. The instances pass through BuildRows, which fills two lists
 * of the same length and order, rows and properties, and FillGrid puts the rows into cells.
 * SelectRow then has CreateEditor place an editor in the focused row, and its text or choice
 * reaches the objects through Store, after which Refresh builds all of it anew. FSelected indexes
 * both lists and is the row by which DropEditor finds the editor.
 */
#include "platform/ui/designer/Inspector.h"

#include <algorithm>
#include <functional>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/CellTextDelegate.h"

namespace {

// Asks Hook; a hook that is not set or declines leaves Answer as it was.
template <typename THook, typename T>
void Ask(const THook &Hook, TObject &Instance, const TPropertyInfo &Property,
         T &Answer) {
  if (!Hook)
    return;
  // The hook writes into a copy, since it may have changed the value before it returns false.
  T given = Answer;
  if (Hook(Instance, Property, given))
    Answer = std::move(given);
}

// A getter that throws an Exception gives an empty text, so one unreadable property does not keep
// the other rows from being built.
std::string ReadValue(TObject &Instance, const TPropertyInfo &Property) {
  try {
    return Property.Get(Instance);
  } catch (const Exception &) {
    return {};
  }
}

// The grid with its lines filled as rectangles where the view's own lines
// are drawn: the view strokes each line through the painter's line
// drawing (about as much as a cell's text), which gives a line one pixel
// wide the same pixels.  The view is left the grid's geometry (each cell a
// pixel smaller for its line) with an empty pen.
class TInspectorGrid : public QTableWidget {
public:
  explicit TInspectorGrid(QWidget *Parent) : QTableWidget(Parent) {
    setGridStyle(Qt::NoPen);
  }
  // After each new size of the grid, its viewport laid out.
  std::function<void()> OnResized;

protected:
  void resizeEvent(QResizeEvent *Event) override {
    QTableWidget::resizeEvent(Event);
    if (OnResized)
      OnResized();
  }
  // The cells are painted first and the lines laid over them. The lines are drawn per dirty
  // rectangle, cut to the area the cells cover, so that none runs on into the empty part of the
  // viewport.
  void paintEvent(QPaintEvent *Event) override {
    QTableWidget::paintEvent(Event);
    const QHeaderView &columns = *horizontalHeader();
    const QHeaderView &rows = *verticalHeader();
    if (columns.count() == 0 || rows.count() == 0)
      return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour = QColor::fromRgba(static_cast<QRgb>(
        style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool rightToLeft = isRightToLeft();
    // As the view bounds its lines: to the last row and column.
    const int x = columns.length() - columns.offset() - (rightToLeft ? 0 : 1);
    // Both bounds are in viewport pixels: three rows of 20 pixels scrolled by 10 give 60 - 10 - 1
    // = 49, the last pixel of the last row. Right to left, x is instead the width the columns take
    // from the right edge, hence without the 1.
    const int y = rows.length() - rows.offset() - 1;
    QPainter painter(viewport());
    for (QRect dirty : Event->region()) {
      dirty.setBottom(std::min(dirty.bottom(), y));
      if (rightToLeft)
        dirty.setLeft(std::max(dirty.left(), viewport()->width() - x));
      else
        dirty.setRight(std::min(dirty.right(), x));
      // A rectangle wholly below the last row or beside the last column has been turned inside out
      // by the cut.
      if (!dirty.isValid())
        continue;
      // From right to left the left pixel lies in the later column, so the two indexes change
      // places before the loop runs upwards. An index of -1 means no section at that pixel and is
      // widened to the first or last one.
      int left = columns.visualIndexAt(dirty.left());
      int right = columns.visualIndexAt(dirty.right());
      if (rightToLeft)
        std::swap(left, right);
      if (left == -1)
        left = 0;
      if (right == -1)
        right = columns.count() - 1;
      int bottom = rows.visualIndexAt(dirty.bottom());
      if (bottom == -1)
        bottom = rows.count() - 1;
      const int top = rows.visualIndexAt(dirty.top());
      if (top == -1 || top > bottom)
        continue;
      // The loops run in visual order, while hiding, position and size are asked by logical index.
      for (int visual = top; visual <= bottom; ++visual) {
        const int row = rows.logicalIndex(visual);
        if (rows.isSectionHidden(row))
          continue;
        // The line takes the last pixel of the row: a row at 40 that is 20 high has its line at
        // 59.
        const int lineY = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.fillRect(QRect(dirty.left(), lineY, dirty.width(), 1), colour);
      }
      for (int visual = left; visual <= right; ++visual) {
        const int column = columns.logicalIndex(visual);
        if (columns.isSectionHidden(column))
          continue;
        // Left to right the line is the column's last pixel (at 0 and 120 wide: 119), right to
        // left its first.
        int lineX = columnViewportPosition(column);
        if (!rightToLeft)
          lineX += columnWidth(column) - 1;
        painter.fillRect(QRect(lineX, dirty.top(), 1, dirty.height()), colour);
      }
    }
  }
};

} // namespace

TInspector::TInspector(QWidget *Parent)
    : QWidget(Parent), FGrid(new TInspectorGrid(this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FGrid);
  // Hidden before the columns come: a shown header is measured again at
  // every change of the grid.
  FGrid->horizontalHeader()->hide();
  FGrid->verticalHeader()->hide();
  FGrid->setColumnCount(2);
  // The cells' delegate serves both columns beside the view's own, which
  // replaced would first have its connections undone one by one, by name.
  auto *cells = new TCellTextDelegate(FGrid);
  FGrid->setItemDelegateForColumn(0, cells);
  FGrid->setItemDelegateForColumn(1, cells);
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() +
                                                 8);
  // The first column keeps the width FitNameColumn gives it, and the last one takes up the rest.
  FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  // The values take the width left; a cut text has its tip.
  FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The view opens no editors of its own; CreateEditor places one as the cell's widget.
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid's own size decides: shown with a panel, it may get its size
  // after the inspector's.
  static_cast<TInspectorGrid *>(FGrid)->OnResized = [this] { FitNameColumn(); };
  connect(FGrid, &QTableWidget::currentCellChanged, this,
          [this](int Row, int, int, int) { CurrentCellChanged(Row); });
}

TInspector::~TInspector() = default;

void TInspector::ClearInstances() {
  FInstances.clear();
  // With no row selected Refresh has none to return to, so the new rows start without focus.
  FSelected = -1;
  Refresh();
}

void TInspector::AddInstance(TObject *Instance) {
  if (Instance == nullptr)
    return;
  // The pointer is kept and read again at each Refresh and Store, so the object must live until it
  // is taken out of the inspector.
  FInstances.push_back(Instance);
  Refresh();
}

void TInspector::SetInstances(const std::vector<TObject *> &Instances) {
  FInstances.clear();
  for (TObject *instance : Instances)
    if (instance != nullptr)
      FInstances.push_back(instance);
  FSelected = -1;
  Refresh();
}

void TInspector::ClearSelection() {
  // Dropped while FSelected still names the editor's row, as DropEditor removes the cell's widget
  // by that row. Text not yet stored goes with it.
  DropEditor();
  FSelected = -1;
  FGrid->blockSignals(true);
  FGrid->setCurrentCell(-1, -1);
  FGrid->blockSignals(false);
}

// The focused row is remembered by property and set element, not by its index, because the new
// rows may differ in number and order. Text typed but not stored is lost; callers that want it
// kept call StorePendingEdit first.
void TInspector::Refresh() {
  const bool had = FSelected >= 0 && FSelected < RowCount();
  const std::string current = had ? FRows[FSelected].Property : std::string();
  const int32_t member = had ? FRows[FSelected].Member : -1;
  DropEditor();
  FSelected = -1;
  const bool wasEmpty = FRows.empty() && FGrid->rowCount() == 0;
  BuildRows();
  // An empty grid fitted for its font and style stays as it is.
  if (wasEmpty && FRows.empty() && FNameWidth >= 0 && FHeaderNameWidth >= 0)
    return;
  FillGrid();
  // If the property is no longer shown the search gives -1 and no row gets the focus.
  if (!current.empty())
    SelectRow(FindMemberRow(current, member));
}

// The first instance's class supplies the candidates and their order. A property stays if each
// instance publishes one of the same name and kind and no visibility hook hides it. ReadRow and
// AddMemberRows look the property up again in the other instances and count on this filter to find
// it.
void TInspector::BuildRows() {
  FProperties.clear();
  FRows.clear();
  if (FInstances.empty())
    return;
  // Each instance's class is found once: finding it asks every registered
  // class whether the instance is one of its own.
  std::vector<const TTypeInfo *> types;
  types.reserve(FInstances.size());
  for (TObject *instance : FInstances)
    types.push_back(TTypeRegistry::Instance().TypeInfoOf(*instance));
  const std::vector<const TPropertyInfo *> published =
      types.front() != nullptr ? types.front()->Properties()
                               : std::vector<const TPropertyInfo *>{};
  for (const TPropertyInfo *p : published) {
    bool shown = true;
    for (size_t i = 0; i < FInstances.size(); ++i) {
      TObject *instance = FInstances[i];
      const TPropertyInfo *own =
          types[i] != nullptr ? types[i]->FindProperty(p->Name) : nullptr;
      if (own == nullptr || own->Kind != p->Kind) {
        shown = false;
        break;
      }
      // The loop ends as soon as shown turns false, so each hook finds true on entry, whatever the
      // one before it answered.
      Ask(Hooks.OnIsVisible, *instance, *own, shown);
      if (!shown)
        break;
    }
    if (!shown)
      continue;
    FProperties.push_back(p);
    FRows.push_back(ReadRow(*p));
  }
  // Indexes are sorted instead of rows, so that both lists can be put in the same order: names
  // "Width", "Caption" give the order 1, 0. The stable sort leaves equal names in type-information
  // order.
  std::vector<size_t> order(FRows.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (SortByDisplayName)
    std::stable_sort(order.begin(), order.end(), [this](size_t A, size_t B) {
      return FRows[A].Name < FRows[B].Name;
    });
  std::vector<const TPropertyInfo *> properties;
  std::vector<TRow> rows;
  for (size_t i : order) {
    // Element rows are added after the sort, which keeps them below their set and in the order of
    // its elements. The new lists are filled apart, since AddMemberRows reads the old ones by
    // index.
    AddMemberRows(i, properties, rows);
  }
  FProperties = std::move(properties);
  FRows = std::move(rows);
}

void TInspector::AddMemberRows(size_t Parent,
                               std::vector<const TPropertyInfo *> &Properties,
                               std::vector<TRow> &Rows) const {
  const TPropertyInfo &property = *FProperties[Parent];
  const TRow &parent = FRows[Parent];
  Properties.push_back(&property);
  Rows.push_back(parent);
  if (property.Kind != TPropertyKind::Set)
    return;
  // The set is held in 32 bits; a shift by 32 or more would be undefined.
  for (size_t m = 0; m < property.Names.size() && m < 32; ++m) {
    TRow row;
    row.Property = property.Name;
    row.Name = "   " + property.Names[m];
    row.Member = static_cast<int32_t>(m);
    row.Button = ibkList;
    row.ReadOnly = parent.ReadOnly;
    // The instances' own sets: a display hook may have renamed them.
    bool agree = true;
    for (size_t i = 0; i < FInstances.size(); ++i) {
      TObject &instance = *FInstances[i];
      const TPropertyInfo &own =
          i == 0 ? property : *FindPublishedProperty(instance, property.Name);
      uint32_t bits = 0;
      try {
        bits = SetFromPropertyText(own.Names, ReadValue(instance, own));
      } catch (const Exception &) {
        // A text that cannot be read as a set counts as the empty set, and its elements show as
        // "False".
        bits = 0;
      }
      // Element m is bit m: for a set 0101, m = 2 gives 0100 and "True", m = 1 gives 0 and
      // "False".
      const std::string value =
          BooleanPropertyText((bits & (uint32_t(1) << m)) != 0);
      if (i == 0)
        row.Value = value;
      else if (value != row.Value)
        agree = false;
    }
    if (!agree)
      row.Value.clear();
    Properties.push_back(&property);
    Rows.push_back(std::move(row));
  }
}

int32_t TInspector::FindMemberRow(const std::string &PropName,
                                  int32_t Member) const {
  for (int32_t r = 0; r < RowCount(); ++r)
    if (FRows[r].Property == PropName && FRows[r].Member == Member)
      return r;
  return -1;
}

std::string TInspector::ValueToStore(TObject &Instance,
                                     const TPropertyInfo &Property,
                                     int32_t Member, const std::string &Value) {
  if (Member < 0)
    return Value;
  // The instance's current set is read afresh, so its other elements survive and instances with
  // different sets stay different. Element 1 is bit 0010: "True" makes 0101 into 0111, "False"
  // makes 0111 into 0101. What is thrown here is caught in Store.
  uint32_t bits = SetFromPropertyText(Property.Names, ReadValue(Instance, Property));
  const uint32_t bit = uint32_t(1) << Member;
  bits = BooleanFromPropertyText(Value) ? bits | bit : bits & ~bit;
  return SetPropertyText(Property.Names, bits);
}

// Name and button kind are asked for the first instance alone, display value and read-only state
// for each one. One read-only instance makes the whole row read-only.
TInspector::TRow TInspector::ReadRow(const TPropertyInfo &Property) const {
  TRow row;
  row.Property = Property.Name;
  row.Name = Property.Name;
  TObject &first = *FInstances.front();
  Ask(Hooks.OnGetDisplayName, first, Property, row.Name);
  bool agree = true;
  for (size_t i = 0; i < FInstances.size(); ++i) {
    TObject &instance = *FInstances[i];
    const TPropertyInfo &own =
        i == 0 ? Property : *FindPublishedProperty(instance, Property.Name);
    std::string value = ReadValue(instance, own);
    // Values are compared as the hook shows them, so instances whose stored values differ still
    // agree when their shown texts are equal.
    Ask(Hooks.OnGetDisplayValue, instance, own, value);
    if (i == 0)
      row.Value = value;
    else if (value != row.Value)
      agree = false;
    bool readOnly = own.ReadOnly();
    Ask(Hooks.OnIsReadOnly, instance, own, readOnly);
    row.ReadOnly = row.ReadOnly || readOnly;
  }
  if (!agree)
    row.Value.clear();
  // Up-down buttons are not given by any kind here; they come from the hook that is asked
  // afterwards. A set's own row falls to the default and is edited as text.
  switch (Property.Kind) {
  case TPropertyKind::Enumeration:
  case TPropertyKind::Boolean:
    row.Button = ibkList;
    break;
  case TPropertyKind::Font:
  case TPropertyKind::Object:
    row.Button = ibkDialog;
    break;
  default:
    row.Button = ibkNone;
  }
  Ask(Hooks.OnGetButtonKind, first, Property, row.Button);
  return row;
}

std::vector<std::string>
TInspector::RowValueList(const TPropertyInfo &Property) const {
  // An element's row offers its two values without asking the hook. This goes by FSelected, so the
  // list is that of the focused row.
  if (FSelected >= 0 && FRows[FSelected].Member >= 0)
    return {BooleanPropertyText(false), BooleanPropertyText(true)};
  std::vector<std::string> list;
  if (Property.Kind == TPropertyKind::Enumeration ||
      Property.Kind == TPropertyKind::Boolean)
    list = Property.Names;
  Ask(Hooks.OnGetValueList, *FInstances.front(), Property, list);
  return list;
}

void TInspector::FillGrid() {
  // Without the block, the grid's changes of its current cell would come back through
  // CurrentCellChanged and select rows in a half-filled grid.
  FGrid->blockSignals(true);
  FGrid->clearContents();
  FGrid->setRowCount(RowCount());
  // New names need measuring again, which FitNameColumn does on a negative width.
  FNameWidth = -1;
  for (int32_t r = 0; r < RowCount(); ++r) {
    for (int32_t c = 0; c < 2; ++c) {
      // A text cut by its column shows whole as the cell's tip.
      auto *item = new QTableWidgetItem(
          AnsiToQString(c == 0 ? FRows[r].Name : FRows[r].Value));
      item->setToolTip(item->text());
      FGrid->setItem(r, c, item);
    }
  }
  FitNameColumn();
  FGrid->setCurrentCell(-1, -1);
  FGrid->blockSignals(false);
}

int32_t TInspector::FindRow(const std::string &PropName) const {
  // A set's own row comes before those of its elements and carries the same property name, so the
  // first match is the set itself.
  for (int32_t r = 0; r < RowCount(); ++r)
    if (FRows[r].Property == PropName)
      return r;
  return -1;
}

void TInspector::CurrentCellChanged(int32_t Row) {
  if (Row != FSelected)
    SelectRow(Row);
}

void TInspector::SelectRow(int32_t Row) {
  if (Row >= RowCount())
    Row = -1;
  // Selecting the focused row again leaves its editor and the text typed there alone; only without
  // an editor is one made.
  if (Row == FSelected && (Row < 0 || FEditor != nullptr))
    return;
  // Leaving a row stores its edit. That can end in Refresh and new rows, so the target is noted by
  // property and element and looked up again. While a store is running, a hook that selects a row
  // starts no second one.
  if (!FStoring && FSelected >= 0) {
    const std::string wanted = Row >= 0 ? FRows[Row].Property : std::string();
    const int32_t member = Row >= 0 ? FRows[Row].Member : -1;
    StorePendingEdit(); // may read the rows again
    Row = Row >= 0 ? FindMemberRow(wanted, member) : -1;
  }
  DropEditor();
  FSelected = Row;
  FGrid->blockSignals(true);
  if (Row >= 0)
    FGrid->setCurrentCell(Row, 1);
  else
    FGrid->setCurrentCell(-1, -1);
  FGrid->blockSignals(false);
  if (Row >= 0)
    CreateEditor();
}

const TPropertyInfo *TInspector::SelectedProperty() const {
  return FSelected >= 0 && FSelected < static_cast<int32_t>(FProperties.size())
             ? FProperties[FSelected]
             : nullptr;
}

void TInspector::CreateEditor() {
  // This refers into FRows, so the hooks asked while the editor is built must not cause the rows
  // to be read again.
  const TRow &row = FRows[FSelected];
  auto *box = new QWidget;
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (row.Button == ibkList) {
    FListBox = new QComboBox(box);
    FListBox->setEditable(!row.ReadOnly);
    FListBox->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string &item : RowValueList(*SelectedProperty()))
      FListBox->addItem(AnsiToQString(item));
    const QString value = AnsiToQString(row.Value);
    if (FListBox->isEditable()) {
      // A value that is not in the list, such as the empty one of differing instances, gives index
      // -1; the text is then set on its own.
      FListBox->setCurrentIndex(FListBox->findText(value, Qt::MatchExactly));
      FListBox->setEditText(value);
      FEdit = FListBox->lineEdit();
    } else {
      FListBox->setCurrentIndex(FListBox->findText(value, Qt::MatchExactly));
    }
    // Only a choice from the list arrives here: Enter in the field is
    // taken by the event filter.
    connect(FListBox, &QComboBox::activated, this, [this](int Index) {
      if (FListBox != nullptr && Index >= 0)
        Store(QStringToAnsi(FListBox->itemText(Index)));
    });
    layout->addWidget(FListBox);
  } else {
    FEdit = new QLineEdit(box);
    FEdit->setFrame(false);
    FEdit->setText(AnsiToQString(row.Value));
    FEdit->setReadOnly(row.ReadOnly);
    layout->addWidget(FEdit);
  }
  // A read-only list has no edit field: FEdit stays null, and the clipboard methods do nothing.
  if (FEdit != nullptr)
    FEdit->installEventFilter(this);
  if (row.Button == ibkUpDown) {
    FUpButton = new QToolButton(box);
    FUpButton->setArrowType(Qt::UpArrow);
    FDownButton = new QToolButton(box);
    FDownButton->setArrowType(Qt::DownArrow);
    FUpButton->setEnabled(!row.ReadOnly);
    FDownButton->setEnabled(!row.ReadOnly);
    connect(FUpButton, &QToolButton::clicked, this, [this] { StepValue(1); });
    connect(FDownButton, &QToolButton::clicked, this,
            [this] { StepValue(-1); });
    layout->addWidget(FUpButton);
    layout->addWidget(FDownButton);
  } else if (row.Button == ibkDialog) {
    FDialogButton = new QToolButton(box);
    FDialogButton->setText("...");
    bool enabled = true;
    if (OnExternalEditorEnabled)
      OnExternalEditorEnabled(row.Property, enabled);
    FDialogButton->setEnabled(enabled);
    connect(FDialogButton, &QToolButton::clicked, this,
            [this] { RunEditor(); });
    layout->addWidget(FDialogButton);
  }
  FEditor = box;
  // The grid takes ownership of the box, which had no parent until now.
  FGrid->setCellWidget(FSelected, 1, box);
  if (FEdit != nullptr && isVisible())
    FEdit->setFocus();
}

void TInspector::DropEditor() {
  if (FEditor != nullptr && FSelected >= 0)
    FGrid->removeCellWidget(FSelected, 1); // deleted later
  // Cleared at once, although the widgets live on for a while: a store may have been started by a
  // signal of the very editor that is dropped here.
  FEditor = nullptr;
  FEdit = nullptr;
  FListBox = nullptr;
  FDialogButton = nullptr;
  FUpButton = nullptr;
  FDownButton = nullptr;
}

QLineEdit *TInspector::EditField() const { return FEdit; }

void TInspector::StorePendingEdit() {
  if (FEdit == nullptr || FSelected < 0 || FEdit->isReadOnly())
    return;
  const std::string text = QStringToAnsi(FEdit->text());
  // An untouched field is not stored. So leaving a row that is empty because the instances differ
  // does not write an empty text into all of them.
  if (text != FRows[FSelected].Value)
    Store(text);
}

void TInspector::EnterValue(const std::string &Value) { Store(Value); }

// Writes Value to each instance, by the hook or else the setter, and stops at the first Exception.
// FStoring turns away a second store begun by a hook or while the message box is open.
void TInspector::Store(const std::string &Value) {
  const TPropertyInfo *selected = SelectedProperty();
  if (FStoring || selected == nullptr)
    return;
  FStoring = true;
  // Name and element are copied, since a hook may have the rows rebuilt during the loop.
  const std::string name = selected->Name;
  const int32_t member = FRows[FSelected].Member;
  bool failed = false;
  // A copy: a hook may change the selection.
  const std::vector<TObject *> instances = FInstances;
  for (TObject *instance : instances) {
    const TPropertyInfo *own = FindPublishedProperty(*instance, name);
    if (own == nullptr)
      continue;
    try {
      const std::string value = ValueToStore(*instance, *own, member, Value);
      if (Hooks.OnSetValue && Hooks.OnSetValue(*instance, *own, value))
        continue;
      // Tested after the hook, which can thus store a property that has no setter of its own.
      if (own->ReadOnly())
        continue;
      own->Set(*instance, value);
    } catch (const Exception &e) {
      // Told once; the instances already set keep the value.
      MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
      failed = true;
      break;
    }
  }
  // Reset before the host is told, so that its handler can store further values.
  FStoring = false;
  if (!failed && OnValueChanged)
    OnValueChanged(name);
  // Also after a failure: reading again puts the old value back into the field.
  Refresh();
}

void TInspector::StepValue(int32_t Delta) {
  if (FEdit == nullptr)
    return;
  int64_t value = 0;
  try {
    // Steps from the text in the field, stored or not: "80" and 1 give "81". A text that is no
    // integer counts as 0, so a step up gives "1".
    value = IntegerFromPropertyText(QStringToAnsi(FEdit->text()));
  } catch (const EConvertError &) {
    value = 0;
  }
  Store(IntegerPropertyText(value + Delta));
}

void TInspector::RunEditor() {
  const TPropertyInfo *selected = SelectedProperty();
  if (selected == nullptr)
    return;
  const std::string name = selected->Name;
  bool changed = false;
  // Without a hook the host's editor is always called; with one, it is enough that a single
  // instance leaves pass at true.
  bool passOn = !Hooks.OnEditProperty;
  const std::vector<TObject *> instances = FInstances;
  for (TObject *instance : instances) {
    const TPropertyInfo *own = FindPublishedProperty(*instance, name);
    if (own == nullptr || !Hooks.OnEditProperty)
      continue;
    bool pass = true;
    // The hook stands before the ||, so each instance is asked even when an earlier one has
    // reported a change.
    changed = Hooks.OnEditProperty(*instance, *own, pass) || changed;
    passOn = passOn || pass;
  }
  if (passOn && OnCallEditor) {
    OnCallEditor(name);
    // The host's editor returns no result, so the rows are read again in any case.
    changed = true;
  }
  if (changed)
    Refresh();
}

void TInspector::SelectAll() {
  if (FEdit != nullptr)
    FEdit->selectAll();
}

void TInspector::CutToClipboard() {
  if (FEdit == nullptr)
    return;
  // A read-only field gives a copy and keeps its text.
  if (FEdit->isReadOnly())
    FEdit->copy();
  else
    FEdit->cut();
}

void TInspector::CopyToClipboard() {
  if (FEdit != nullptr)
    FEdit->copy();
}

void TInspector::PasteFromClipboard() {
  if (FEdit != nullptr && !FEdit->isReadOnly())
    FEdit->paste();
}

void TInspector::DeleteSelection() {
  // Without a selection, del takes the character after the cursor.
  if (FEdit != nullptr && !FEdit->isReadOnly())
    FEdit->del();
}

void TInspector::FitNameColumn() {
  // Measuring lays out every name's text: once per fill, not at every
  // change of the width.
  if (FNameWidth < 0) {
    // As resizeColumnToContents: the wider of the names and the hidden
    // header's first section, whose need changes only with the font and
    // the style.
    QHeaderView *header = FGrid->horizontalHeader();
    if (FHeaderNameWidth < 0)
      FHeaderNameWidth = header->sectionSizeHint(0);
    // Called through the base class, where sizeHintForColumn is public; QTableView declares it
    // protected.
    const QAbstractItemView &view = *FGrid;
    header->resizeSection(
        0, std::max(view.sizeHintForColumn(0), FHeaderNameWidth));
    FNameWidth = FGrid->columnWidth(0);
  }
  // Names that need 90 get 60 in a viewport of 120, and their full 90 in one of 600.
  const int32_t half = FGrid->viewport()->width() / 2;
  FGrid->setColumnWidth(0, FNameWidth > half ? std::max(half, 0) : FNameWidth);
}

// The reset also lifts the shortcut in Refresh, so that an empty grid is fitted to the new font as
// well.
void TInspector::changeEvent(QEvent *Event) {
  if (Event->type() == QEvent::FontChange ||
      Event->type() == QEvent::StyleChange)
    FHeaderNameWidth = -1;
  QWidget::changeEvent(Event);
}

void TInspector::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  FitNameColumn();
}

bool TInspector::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == FEdit && Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!FEdit->isReadOnly())
        Store(QStringToAnsi(FEdit->text()));
      // Taken for read-only fields too. After Store the field may have been replaced, so FEdit is
      // not touched again here.
      return true;
    }
    // Escape puts the row's value back into the field and stores nothing.
    if (key->key() == Qt::Key_Escape && FSelected >= 0) {
      FEdit->setText(AnsiToQString(FRows[FSelected].Value));
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
