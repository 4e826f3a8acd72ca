/*
 * Keeps the choice in the group and makes the buttons follow it. Clicks and arrow keys both end in
 * UserChoose, which may refuse, and otherwise sets the index, moves the focus and reports a
 * change. SetItemIndex is the path for program code: it ignores read-only and CanChoose and does
 * not call OnChange. The buttons are placed by hand, again after each change of items, columns,
 * caption, font or size.
 */
#include "platform/ui/RadioGroupBase.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

TRadioGroupButton::TRadioGroupButton(TRadioGroupBase* Group, int32_t Index)
    : QRadioButton(Group), FGroup(Group), FIndex(Index) {
  // With Qt's own exclusivity a checked button could not be unchecked by code, and index -1 has to
  // clear them all.
  setAutoExclusive(false);
}

// Qt calls this on a click to change the mark. Nothing is checked here, so a refused click leaves
// the old mark standing.
void TRadioGroupButton::nextCheckState() { FGroup->ButtonClicked(FIndex); }

// The focused button gets the key first, so the group is asked before Qt's own arrow handling can
// act.
void TRadioGroupButton::keyPressEvent(QKeyEvent* Event) {
  if (!FGroup->ArrowKey(Event)) QRadioButton::keyPressEvent(Event);
}

TRadioGroupBase::TRadioGroupBase(QWidget* Parent) : TGroupBoxBase(Parent) { setFocusPolicy(Qt::TabFocus); }

void TRadioGroupBase::SetItems(std::vector<TItem> Items) {
  for (TRadioGroupButton* button : FButtons) delete button;
  FButtons.clear();
  FItems = std::move(Items);
  // The old index means nothing in the new list. OnChange is not called.
  FItemIndex = -1;
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* button = new TRadioGroupButton(this, static_cast<int32_t>(i));
    button->setText(AnsiToQString(FItems[i].Caption));
    button->setFocusPolicy(Qt::StrongFocus);
    FButtons.push_back(button);
    // A child added to a parent already on screen stays hidden until shown.
    button->show();
  }
  if (!FButtons.empty()) setFocusProxy(FButtons.front());
  LayoutButtons();
}

void TRadioGroupBase::SetColumns(int32_t Value) {
  FColumns = std::max(1, Value);
  LayoutButtons();
}

// Sets every button, so at most one is checked. Choosing none leaves the focus proxy where it was.
void TRadioGroupBase::SetItemIndex(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(FItems.size())) Index = -1;
  FItemIndex = Index;
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->setChecked(static_cast<int32_t>(i) == Index);
  // Tab comes into the group at its chosen button.
  if (Index >= 0) setFocusProxy(FButtons[Index]);
}

void TRadioGroupBase::SetColor(TColor Value) {
  FColor = Value;
  const QColor back = ColorToQColor(Value);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, back.isValid() ? back : QPalette().color(QPalette::Window));
  setPalette(palette);
  update();
}

void TRadioGroupBase::ButtonClicked(int32_t Index) { UserChoose(Index); }

void TRadioGroupBase::UserChoose(int32_t Index) {
  // CanChoose comes last, so it is asked only about a choice that is otherwise possible.
  if (FReadOnly || !isEnabled() || Index < 0 || Index >= static_cast<int32_t>(FItems.size()) || !CanChoose())
    return;
  // Taken before SetItemIndex overwrites the old index. Choosing the current item again only moves
  // the focus, and OnChange runs last, so its handler sees the new index.
  const bool changed = Index != FItemIndex;
  SetItemIndex(Index);
  FButtons[Index]->setFocus(Qt::OtherFocusReason);
  if (changed && OnChange) OnChange();
}

void TRadioGroupBase::keyPressEvent(QKeyEvent* Event) {
  if (!ArrowKey(Event)) TGroupBoxBase::keyPressEvent(Event);
}

bool TRadioGroupBase::ArrowKey(QKeyEvent* Event) {
  const int key = Event->key();
  // Arrows on the keypad carry KeypadModifier, so that one is let through; with Shift, Ctrl or Alt
  // the key is not ours.
  if (FButtons.empty() || (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) ||
      (Event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  // The arrows start from the focused button, or the chosen one.
  int32_t current = FItemIndex;
  for (size_t i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->hasFocus()) current = static_cast<int32_t>(i);
  const int32_t count = static_cast<int32_t>(FButtons.size());
  const bool next = key == Qt::Key_Down || key == Qt::Key_Right;
  // Wraps at both ends: of three items, Up from 0 gives (0 + 2) % 3 = 2 and Down from 2 gives 0.
  // Without a current item any arrow goes to the first.
  const int32_t target = current < 0 ? 0 : (current + (next ? 1 : count - 1)) % count;
  if (FReadOnly)
    FButtons[target]->setFocus(Qt::OtherFocusReason);
  else
    UserChoose(target);
  // Taken even when UserChoose refused, so the key does not travel on to the parent.
  Event->accept();
  return true;
}

void TRadioGroupBase::LayoutButtons() {
  // Without buttons the column count would be 0 and the division for the rows would fail.
  if (FButtons.empty()) return;
  const int32_t count = static_cast<int32_t>(FButtons.size());
  const int32_t columns = std::min(FColumns, count);
  // Rounds up: five items in two columns make three rows, items 0 to 2 on the left, 3 and 4 on the
  // right.
  const int32_t rows = (count + columns - 1) / columns;
  // Below the caption, inside the frame.
  const int32_t top = Caption().empty() ? 4 : fontMetrics().height() + 2;
  const QRect area = rect().adjusted(8, top, -4, -4);
  const int32_t columnWidth = std::max(1, area.width() / columns);
  const int32_t rowHeight = std::max(1, area.height() / rows);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t column = i / rows, row = i % rows;
    // No taller than its row, and centred in it when the row is higher.
    const int32_t buttonHeight = std::min(rowHeight, FButtons[i]->sizeHint().height());
    FButtons[i]->setGeometry(area.left() + column * columnWidth,
                             area.top() + row * rowHeight + (rowHeight - buttonHeight) / 2, columnWidth - 2,
                             buttonHeight);
  }
}

void TRadioGroupBase::resizeEvent(QResizeEvent* Event) {
  TGroupBoxBase::resizeEvent(Event);
  LayoutButtons();
}

void TRadioGroupBase::changeEvent(QEvent* Event) {
  TGroupBoxBase::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) LayoutButtons();
}

void TRadioGroupBase::paintEvent(QPaintEvent* Event) {
  // The fill comes first, so what the base class paints lies on top of it.
  if (!Transparent()) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
  }
  TGroupBoxBase::paintEvent(Event);
}
