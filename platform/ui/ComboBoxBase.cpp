/*
 * Adds a popup list to the edit base and routes the user's choices into its text. The text is the
 * sole record of the selection: the item index is looked up from it each time. Clicks and keys in
 * the open list, and arrows or letters in a closed fixed list, all end in Choose, which closes the
 * list, checks that a choice is allowed, sets the text and reports a real change.
 */
#include "platform/ui/ComboBoxBase.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>

#include "platform/ui/UiStrings.h"

TComboBoxBase::TComboBoxBase(QWidget* Parent) : TEditBase(Parent) { AddDropDownButton(); }

TComboBoxBase::~TComboBoxBase() {
  // The list is a Qt child and is deleted later, by the base destructor; the filter goes first so
  // that no event reaches this half-destroyed object.
  if (FList != nullptr) FList->removeEventFilter(this);
}

// The text stays as it is, so ItemIndex may give another result afterwards. A list not yet made is
// filled from FItems by MakeList.
void TComboBoxBase::SetItems(std::vector<std::string> Items) {
  FItems = std::move(Items);
  if (FList == nullptr) return;
  FList->clear();
  for (const std::string& item : FItems) FList->addItem(AnsiToQString(item));
}

void TComboBoxBase::SetComboStyle(TComboBoxStyle Value) {
  FStyle = Value;
  SetTypingLocked(Value == TComboBoxStyle::csDropDownList);
}

int32_t TComboBoxBase::ItemIndex() const {
  const std::string text = Text();
  // The first match wins: with items a, b, a, choosing index 2 reads back as 0.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == text) return static_cast<int32_t>(i);
  return -1;
}

void TComboBoxBase::SetItemIndex(int32_t Index) {
  SetText(Index >= 0 && Index < static_cast<int32_t>(FItems.size()) ? FItems[Index] : std::string());
}

void TComboBoxBase::MakeList() {
  if (FList != nullptr) return;
  FList = new QListWidget(this);
  // The popup flag makes the list a window of its own, not clipped by the control, while it
  // remains a child for ownership.
  FList->setWindowFlags(Qt::Popup);
  FList->setFocusPolicy(Qt::StrongFocus);
  for (const std::string& item : FItems) FList->addItem(AnsiToQString(item));
  FList->installEventFilter(this);
  QObject::connect(FList, &QListWidget::itemClicked, this,
                   [this](QListWidgetItem* Item) { Choose(FList->row(Item)); });
}

void TComboBoxBase::DropDown() {
  if (ReadOnly() || !isEnabled() || FItems.empty()) return;
  MakeList();
  // A text that is no item gives -1, and the first row is highlighted instead.
  FList->setCurrentRow(std::max(ItemIndex(), 0));
  // At most eight rows show at once; the rest scroll. Three rows of 17 pixels and a frame of 1
  // give a height of 3 * 17 + 2 = 53.
  const int32_t rows = std::min<int32_t>(static_cast<int32_t>(FItems.size()), 8);
  const int32_t rowHeight = std::max(FList->sizeHintForRow(0), fontMetrics().height());
  FList->resize(width(), rows * rowHeight + 2 * FList->frameWidth());
  DropDownBelow(FList);
  FList->setFocus(Qt::PopupFocusReason);
}

void TComboBoxBase::CloseUp() {
  if (FList != nullptr) FList->hide();
}

bool TComboBoxBase::DroppedDown() const { return FList != nullptr && FList->isVisible(); }

// The list closes even when the choice is then refused. CanChoose is asked last, so just for an
// index that exists.
void TComboBoxBase::Choose(int32_t Index) {
  CloseUp();
  if (ReadOnly() || Index < 0 || Index >= static_cast<int32_t>(FItems.size()) || !CanChoose()) return;
  // Compared before the text is set; choosing the item already shown reports no change.
  const bool changed = Text() != FItems[Index];
  SetItemIndex(Index);
  if (changed && OnChange) OnChange();
  if (InnerEdit()->isVisible()) InnerEdit()->setFocus(Qt::PopupFocusReason);
}

bool TComboBoxBase::ListKeyPress(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Choose(FList->currentRow());
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      // The highlighted item is taken and posted before the focus moves on.
      Choose(FList->currentRow());
      ValueCommitted();
      QWidget* target = InnerEdit();
      if (target->isVisible()) {
        // The list had the focus, so the key is passed on to the inner edit, from where Tab moves
        // as usual.
        QKeyEvent tab(QEvent::KeyPress, Event->key(), Event->modifiers());
        QCoreApplication::sendEvent(target, &tab);
      }
      return true;
    }
    case Qt::Key_F4:
      CloseUp();
      return true;
    default: return false;
  }
}

bool TComboBoxBase::eventFilter(QObject* Watched, QEvent* Event) {
  if (FList != nullptr && Watched == FList && Event->type() == QEvent::KeyPress)
    return ListKeyPress(static_cast<QKeyEvent*>(Event));
  return TEditBase::eventFilter(Watched, Event);
}

bool TComboBoxBase::InnerKeyPress(QKeyEvent* Event) {
  const int key = Event->key();
  if (FStyle == TComboBoxStyle::csDropDownList && !ReadOnly() && !FItems.empty()) {
    const int32_t count = static_cast<int32_t>(FItems.size());
    const int32_t current = ItemIndex();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && Event->modifiers() == Qt::NoModifier) {
      // With three items, Down stays at 2 and Up at 0; from no item (-1) both go to 0.
      const int32_t next = key == Qt::Key_Down ? std::min(current + 1, count - 1) : std::max(current - 1, 0);
      Choose(next);
      return true;
    }
    const QString typed = Event->text();
    if (typed.size() == 1 && typed[0].isPrint() && (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
      // The next item after the current one that starts with the letter.
      for (int32_t step = 1; step <= count; ++step) {
        // The search wraps and ends at the current item: with three items and current 2, the steps
        // give 0, 1, 2. Adding count keeps the sum from going negative when current is -1.
        const int32_t i = (current + step + count) % count;
        const QString item = AnsiToQString(FItems[i]);
        if (item.startsWith(typed, Qt::CaseInsensitive)) {
          Choose(i);
          break;
        }
      }
      // The letter is consumed even without a match, so it never reaches the edit base as typing.
      return true;
    }
  }
  return TEditBase::InnerKeyPress(Event);
}
