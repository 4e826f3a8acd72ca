/*
 * Shows controls as list entries whose order the user changes by dragging or with two buttons. The
 * list widget is the only store: each entry carries its text and its control's pointer, so the
 * caller adds entries in their present order and afterwards reads texts and controls back by
 * index. Both buttons go through one move routine, and their enabled state is worked out again
 * from the current row after selections, moves and additions.
 */
#include "app/designers/HldTabOrderDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

namespace {
constexpr int ControlRole = Qt::UserRole;
}

THldTabOrderDialog::THldTabOrderDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldTabOrderDialog");
  setWindowTitle("Reihenfolge");
  setMinimumSize(280, 270);
  auto* label = new QLabel("Kontrollelemente in der Reihenfolge der Eingabe", this);
  label->setObjectName("OrderLabel");
  ListBox = new QListWidget(this);
  ListBox->setObjectName("ListBox");
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setDragDropMode(QAbstractItemView::InternalMove);
  ListBox->setDefaultDropAction(Qt::MoveAction);
  label->setBuddy(ListBox);
  UpBtn = new QToolButton(this);
  UpBtn->setObjectName("UpBtn");
  UpBtn->setArrowType(Qt::UpArrow);
  DownBtn = new QToolButton(this);
  DownBtn->setObjectName("DownBtn");
  DownBtn->setArrowType(Qt::DownArrow);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  connect(UpBtn, &QToolButton::clicked, this, [this] { MoveUp(); });
  connect(DownBtn, &QToolButton::clicked, this, [this] { MoveDown(); });
  connect(ListBox, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  // A drop can shift the current entry to another row while it stays current, which
  // currentRowChanged does not report, so the model's moves are watched as well.
  connect(ListBox->model(), &QAbstractItemModel::rowsMoved, this, [this] { UpdateButtons(); });

  auto* moves = new QVBoxLayout;
  moves->addStretch();
  moves->addWidget(UpBtn);
  moves->addWidget(DownBtn);
  moves->addStretch();
  auto* list = new QHBoxLayout;
  list->addWidget(ListBox, 1);
  list->addLayout(moves);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(list, 1);
  layout->addLayout(closing.Row);
  UpdateButtons();
}

void THldTabOrderDialog::Clear() { ListBox->clear(); }

void THldTabOrderDialog::AddEntry(const std::string& Text, TComponent* Control) {
  auto* item = new QListWidgetItem(AnsiToQString(Text));
  // The pointer travels with the entry through every move. The entry does not own the control,
  // which must outlive any use of the pointer read back.
  item->setData(ControlRole, QVariant::fromValue<void*>(Control));
  // Without the drop flag an entry is no drop target itself, so a dragged entry can only land
  // between others.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
  ListBox->addItem(item);
  // A new entry below the current one makes a move down possible although the current row stays
  // the same, so no signal would refresh the buttons.
  UpdateButtons();
}

int32_t THldTabOrderDialog::Count() const { return ListBox->count(); }

std::string THldTabOrderDialog::EntryText(int32_t Index) const {
  const QListWidgetItem* item = ListBox->item(Index);
  return item ? QStringToAnsi(item->text()) : std::string();
}

TComponent* THldTabOrderDialog::EntryControl(int32_t Index) const {
  const QListWidgetItem* item = ListBox->item(Index);
  return item ? static_cast<TComponent*>(item->data(ControlRole).value<void*>()) : nullptr;
}

int32_t THldTabOrderDialog::ItemIndex() const { return ListBox->currentRow(); }

void THldTabOrderDialog::SetItemIndex(int32_t Index) { ListBox->setCurrentRow(Index); }

void THldTabOrderDialog::MoveUp() { MoveSelected(-1); }
void THldTabOrderDialog::MoveDown() { MoveSelected(1); }

// Taking the entry out makes the list choose another current row, so the moved one is selected
// again at the end, which also refreshes the buttons. With three entries, row 2 and Delta 1 give
// row 3, which is out of range, and nothing moves; the same holds without a selection.
void THldTabOrderDialog::MoveSelected(int32_t Delta) {
  const int32_t from = ListBox->currentRow();
  const int32_t to = from + Delta;
  if (from < 0 || to < 0 || to >= ListBox->count()) return;
  QListWidgetItem* item = ListBox->takeItem(from);
  ListBox->insertItem(to, item);
  ListBox->setCurrentRow(to);
}

// Of three entries, row 0 allows only down, row 1 both and row 2 only up; row -1, no selection,
// allows neither.
void THldTabOrderDialog::UpdateButtons() {
  const int32_t row = ListBox->currentRow();
  UpBtn->setEnabled(row > 0);
  DownBtn->setEnabled(row >= 0 && row < ListBox->count() - 1);
}
