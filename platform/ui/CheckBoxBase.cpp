/*
 * Paints the check box and turns clicks and Space into state changes. The box and caption
 * rectangles are worked out anew on each call from the current size, font, caption and alignment,
 * so no cached layout can go stale. A left press just arms the control; the release inside it, or
 * Space directly, leads to Toggle, which changes the state and then calls OnChange. The setters
 * store a value and request a repaint without calling OnChange.
 */
#include "platform/ui/CheckBoxBase.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

namespace {

constexpr int BoxSize = 13;
constexpr int CaptionGap = 4;

}  // namespace

TCheckBoxBase::TCheckBoxBase(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  // A transparent box leaves pixels unpainted, so Qt must still draw the parent's background
  // beneath it.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

std::string TCheckBoxBase::Caption() const { return QStringToAnsi(FCaption); }

void TCheckBoxBase::SetCaption(const std::string& Value) {
  FCaption = AnsiToQString(Value);
  update();
}

void TCheckBoxBase::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  update();
}

void TCheckBoxBase::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  update();
}

void TCheckBoxBase::SetTransparent(bool Value) {
  FTransparent = Value;
  update();
}

void TCheckBoxBase::SetColor(TColor Value) {
  FColor = Value;
  update();
}

void TCheckBoxBase::SetColorFocused(TColor Value) {
  FColorFocused = Value;
  update();
}

QRect TCheckBoxBase::BoxRect() const {
  const QRect caption = CaptionRect();
  const int left = FCaption.isEmpty() ? caption.left() : caption.left() - CaptionGap - BoxSize;
  return QRect(left, (height() - BoxSize) / 2, BoxSize, BoxSize);
}

// Box, gap and caption are aligned as one block. With a control 200 wide and a caption advance of
// 30, textWidth is 32 and the block 13 + 4 + 32 = 49: right-aligned it starts at 150 and the
// caption at 167, centred at 75 and 92.
QRect TCheckBoxBase::CaptionRect() const {
  const QFontMetrics metrics = fontMetrics();
  // The frame around the caption needs a pixel on each side.
  const int textWidth = FCaption.isEmpty() ? 0 : metrics.horizontalAdvance(FCaption) + 2;
  const int whole = BoxSize + (FCaption.isEmpty() ? 0 : CaptionGap + textWidth);
  int left = 1;
  if (FAlignment == TAlignment::taRightJustify)
    left = width() - 1 - whole;
  else if (FAlignment == TAlignment::taCenter)
    left = (width() - whole) / 2;
  const int textLeft = FCaption.isEmpty() ? left + BoxSize : left + BoxSize + CaptionGap;
  const int textHeight = metrics.height();
  return QRect(textLeft, (height() - textHeight) / 2, textWidth, textHeight);
}

void TCheckBoxBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!FTransparent) {
    // The focus colour counts just when it is set; a colour that gives no valid QColor falls back
    // to the palette's window colour.
    const QColor back = ColorToQColor(hasFocus() && FColorFocused != clDefault ? FColorFocused : FColor);
    painter.fillRect(rect(), back.isValid() ? back : palette().color(QPalette::Window));
  }
  const QRect box = BoxRect();
  const bool enabled = isEnabled();
  painter.fillRect(box, FPressed ? QColor(0xD4, 0xD0, 0xC8) : (enabled ? Qt::white : QColor(0xD4, 0xD0, 0xC8)));
  painter.setPen(QColor(0x80, 0x80, 0x80));
  // A one-pixel pen draws one pixel beyond a rectangle's width and height, so shrinking by one
  // keeps the outline inside the box.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  if (FChecked) {
    // The tick: two strokes three pixels wide.
    painter.setPen(QPen(enabled ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80), 2));
    const QPoint a(box.left() + 3, box.top() + 6), b(box.left() + 5, box.top() + 9), c(box.left() + 10, box.top() + 3);
    painter.drawLine(a, b);
    painter.drawLine(b, c);
  }
  if (!FCaption.isEmpty()) {
    const QRect caption = CaptionRect();
    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
    if (hasFocus()) {
      QPen pen(palette().color(QPalette::WindowText));
      pen.setStyle(Qt::DotLine);
      painter.setPen(pen);
      // The frame reaches one column beyond the caption on both sides, which is what the one-pixel
      // margin at the control's edge leaves room for.
      painter.drawRect(caption.adjusted(-1, 0, 0, -1));
    }
  } else if (hasFocus()) {
    QPen pen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(box.adjusted(-2, -2, 1, 1));
  }
}

// The new state is stored before OnChange runs, so a handler that reads Checked gets the new
// value.
void TCheckBoxBase::Toggle() {
  if (FReadOnly || !isEnabled()) return;
  SetChecked(!FChecked);
  if (OnChange) OnChange();
}

void TCheckBoxBase::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  // A read-only box is never armed, so it keeps its normal look and the release does nothing.
  FPressed = !FReadOnly;
  update();
}

void TCheckBoxBase::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(Event);
  // The flag is copied and cleared first: a release outside the control must disarm it too, and
  // OnChange must find it no longer pressed.
  const bool wasPressed = FPressed;
  FPressed = false;
  update();
  if (wasPressed && rect().contains(Event->position().toPoint())) Toggle();
}

void TCheckBoxBase::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space && Event->modifiers() == Qt::NoModifier) {
    Toggle();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TCheckBoxBase::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // The background colour and the dotted frame both depend on the focus.
  update();
}

void TCheckBoxBase::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}
