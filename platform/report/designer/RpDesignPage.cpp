/*
 * Passes Qt's events on the design surface to the designer and draws the rulers beside it. The
 * page widget keeps nothing but a reference to the designer, which must therefore outlive its
 * event handling. A ruler holds a unit and a scroll offset; setting either asks for a repaint, and
 * painting works out the visible ticks afresh from both.
 */
#include "platform/report/designer/RpDesignPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/report/ReportLayout.h"
#include "platform/report/designer/RpDesigner.h"
#include "platform/ui/UiStrings.h"

TRpDesignPage::TRpDesignPage(TRpDesigner& Designer, QWidget* Parent) : QWidget(Parent), FDesigner(Designer) {
  setAcceptDrops(true);
  // Move events arrive only while a button is held, so the designer sees drags but no hovering.
  setMouseTracking(false);
  // Qt then does not clear the background first, so PaintPage has to cover the whole rectangle it
  // is given.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRpDesignPage::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  FDesigner.PaintPage(painter, Event->rect());
}

void TRpDesignPage::mousePressEvent(QMouseEvent* Event) { FDesigner.HandleMouse(*Event, mkDown); }
void TRpDesignPage::mouseMoveEvent(QMouseEvent* Event) { FDesigner.HandleMouse(*Event, mkMove); }
void TRpDesignPage::mouseReleaseEvent(QMouseEvent* Event) { FDesigner.HandleMouse(*Event, mkUp); }
void TRpDesignPage::mouseDoubleClickEvent(QMouseEvent* Event) { FDesigner.HandleMouse(*Event, mkDblClick); }

void TRpDesignPage::dragEnterEvent(QDragEnterEvent* Event) {
  // Qt delivers a drop only to a widget that accepted the drag, so this test and the one in
  // dropEvent belong together.
  if (Event->mimeData()->hasText()) Event->acceptProposedAction();
}

void TRpDesignPage::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->mimeData()->hasText()) Event->acceptProposedAction();
}

void TRpDesignPage::dropEvent(QDropEvent* Event) {
  if (!Event->mimeData()->hasText()) return;
  Event->acceptProposedAction();
  FDesigner.HandleDrop(QStringToAnsi(Event->mimeData()->text()), Event->position().toPoint());
}

namespace {

QFont RulerLabelFont(QFont Font) {
  Font.setPixelSize(9);
  return Font;
}

}  // namespace

TRpRuler::TRpRuler(Qt::Orientation Orientation, QWidget* Parent) : QWidget(Parent), FOrientation(Orientation) {
  if (Orientation == Qt::Horizontal) {
    setFixedHeight(20);
  } else {
    // Wide enough for a four-digit label (1000 pixels down a page).
    const QFontMetrics metrics(RulerLabelFont(font()));
    setFixedWidth(std::max(20, metrics.horizontalAdvance(QStringLiteral("0000")) + 4));
  }
  setAutoFillBackground(false);
}

void TRpRuler::SetUnits(int32_t Units) {
  FUnits = Units;
  update();
}

void TRpRuler::SetOffset(int32_t Offset) {
  FOffset = Offset;
  update();
}

double TRpRuler::TickStep() const {
  if (FUnits == rpUnitMillimetres) return 18.0 / 5.0;
  if (FUnits == rpUnitInches) return rpPixelsPerInch / 10;
  return 10;
}

double TRpRuler::LabelStep() const { return TickStep() * 10; }

void TRpRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
  p.setPen(Qt::black);
  p.setFont(RulerLabelFont(font()));
  const bool across = FOrientation == Qt::Horizontal;
  const int length = across ? width() : height();
  const int depth = across ? height() : width();
  const double tick = TickStep();
  const int last = static_cast<int>((length + FOffset) / tick);
  // Starts near the first visible tick instead of at zero. In pixels with offset 100, i begins at
  // 10 and lands on position 0.
  for (int i = static_cast<int>(FOffset / tick); i <= last; ++i) {
    // Rounds each product rather than adding up rounded steps, so no error builds up: 3.6 gives
    // ticks at 4, 7, 11, 14 and 18.
    const int at = static_cast<int>(std::lround(i * tick)) - FOffset;
    const bool label = i % 10 == 0;
    // Full depth at a label, half at each fifth tick, a quarter otherwise: 20, 10 and 5 pixels on
    // the top ruler.
    const int size = label ? depth : (i % 5 == 0 ? depth / 2 : depth / 4);
    if (across)
      p.drawLine(at, depth - size, at, depth - 1);
    else
      p.drawLine(depth - size, at, depth - 1, at);
    if (label && i > 0) {
      // Tick 20 reads 200 in pixels, 20 in millimetres and 2 in inches. Zero gets no label.
      const QString text = QString::number(i / 10 * (FUnits == rpUnitPixels ? 100 : FUnits == rpUnitMillimetres ? 10 : 1));
      if (across)
        p.drawText(QRect(at + 2, 0, 40, depth / 2 + 2), Qt::AlignLeft | Qt::AlignTop, text);
      else
        p.drawText(QRect(0, at + 1, depth - 2, 12), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }
  p.setPen(Qt::gray);
  if (across)
    p.drawLine(0, depth - 1, width(), depth - 1);
  else
    p.drawLine(depth - 1, 0, depth - 1, height());
}
