/*
 * Computes, without keeping any state, what a design surface needs for handles, moving, sizing and
 * the rubber band. Hit testing and drawing both take their squares from DesignGrabRect, so a grab
 * is hit where it is drawn. Moving and sizing first snap with DesignSnap and then apply the limit,
 * which therefore wins over the grid. The drawing functions restore the painter's state before
 * they return.
 */
#include "platform/ui/designer/DesignGestures.h"

#include <QPainter>

#include <algorithm>

namespace {

// The point a grab is centred on.
QPoint GrabCentre(const QRect& R, int Grab) {
  // For 40, 30, 60 x 20 the columns are 40, 70, 100 and the rows 30, 40, 50. Odd sizes round the
  // middle down.
  const int x0 = R.x(), x1 = R.x() + R.width() / 2, x2 = R.x() + R.width();
  const int y0 = R.y(), y1 = R.y() + R.height() / 2, y2 = R.y() + R.height();
  switch (Grab) {
    case dgTopLeft: return {x0, y0};
    case dgTop: return {x1, y0};
    case dgTopRight: return {x2, y0};
    case dgRight: return {x2, y1};
    case dgBottomRight: return {x2, y2};
    case dgBottom: return {x1, y2};
    case dgBottomLeft: return {x0, y2};
    // dgLeft, and also any value that is no grab.
    default: return {x0, y1};
  }
}

// A corner grab holds two edges, a middle one a single edge. For dgNone all four are false, so
// sizing changes nothing.
bool HoldsLeft(int Grab) { return Grab == dgTopLeft || Grab == dgLeft || Grab == dgBottomLeft; }
bool HoldsRight(int Grab) { return Grab == dgTopRight || Grab == dgRight || Grab == dgBottomRight; }
bool HoldsTop(int Grab) { return Grab == dgTopLeft || Grab == dgTop || Grab == dgTopRight; }
bool HoldsBottom(int Grab) { return Grab == dgBottomLeft || Grab == dgBottom || Grab == dgBottomRight; }

// Start of a span of Size pushed inside [Low, High) as far as it fits.
int KeepInside(int Start, int Size, int Low, int High) {
  // The low end is applied last and wins when the span is too long: 900 from 30 in [0, 756) goes
  // to -144, then to 0.
  if (Start + Size > High) Start = High - Size;
  return std::max(Start, Low);
}

}  // namespace

QRect DesignGrabRect(const QRect& Rect, int Grab) {
  const QPoint c = GrabCentre(Rect, Grab);
  // 5 / 2 is 2, so a grab centred on 100 covers 98 to 102.
  return QRect(c.x() - dgGrabSize / 2, c.y() - dgGrabSize / 2, dgGrabSize, dgGrabSize);
}

std::array<QRect, 8> DesignGrabRects(const QRect& Rect) {
  std::array<QRect, 8> rects;
  for (int grab = 0; grab < 8; ++grab) rects[grab] = DesignGrabRect(Rect, grab);
  return rects;
}

int DesignGrabAt(const QRect& Rect, QPoint Point, TDesignGrabMask Enabled) {
  // Counting down returns the highest grab first. On a 0 x 0 rectangle all eight squares coincide
  // and dgLeft, 7, is found.
  for (int grab = 7; grab >= 0; --grab) {
    if (!(Enabled & (1 << grab))) continue;
    const QRect r = DesignGrabRect(Rect, grab);
    if (Point.x() >= r.x() && Point.x() < r.x() + r.width() && Point.y() >= r.y() && Point.y() < r.y() + r.height())
      return grab;
  }
  return dgNone;
}

int DesignSnap(int Value, int Step) {
  if (Step <= 0) return Value;
  // With step 8, 46 gives 50 / 8 = 6, thus 48. For -5 the sum is -1, which division takes to 0;
  // the correction makes it -1, thus -8.
  const int shifted = Value + Step / 2;
  int q = shifted / Step;
  if (shifted % Step != 0 && shifted < 0) --q;  // floor for negative values
  return q * Step;
}

QRect DesignMoveRect(const QRect& Rect, QPoint Delta, int Step, const QRect& Limit) {
  // Only the position snaps, the size stays. At the limit the result may lie off the grid.
  const int left = DesignSnap(Rect.x() + Delta.x(), Step);
  const int top = DesignSnap(Rect.y() + Delta.y(), Step);
  return QRect(KeepInside(left, Rect.width(), Limit.x(), Limit.x() + Limit.width()),
               KeepInside(top, Rect.height(), Limit.y(), Limit.y() + Limit.height()), Rect.width(), Rect.height());
}

QRect DesignResizeRect(const QRect& Rect, int Grab, QPoint Delta, int Step, const QRect& Limit) {
  int left = Rect.x(), top = Rect.y();
  int right = left + Rect.width(), bottom = top + Rect.height();
  const int limitRight = Limit.x() + Limit.width(), limitBottom = Limit.y() + Limit.height();
  // std::clamp needs its low bound not above the high one; the min and max see to that when the
  // limit lies beyond the opposite edge. Left edge 36 dragged by 400 with right edge 336 stops at
  // 335, width 1.
  if (HoldsLeft(Grab)) left = std::clamp(DesignSnap(left + Delta.x(), Step), std::min(Limit.x(), right - 1), right - 1);
  // The edge snaps, not the width: 336 + 30 = 366 becomes 368 with step 8, so from x 36 the width
  // is 332.
  if (HoldsRight(Grab))
    right = std::clamp(DesignSnap(right + Delta.x(), Step), left + 1, std::max(limitRight, left + 1));
  if (HoldsTop(Grab)) top = std::clamp(DesignSnap(top + Delta.y(), Step), std::min(Limit.y(), bottom - 1), bottom - 1);
  if (HoldsBottom(Grab))
    bottom = std::clamp(DesignSnap(bottom + Delta.y(), Step), top + 1, std::max(limitBottom, top + 1));
  return QRect(left, top, right - left, bottom - top);
}

QRect DesignRubberBand(QPoint From, QPoint To) {
  return QRect(std::min(From.x(), To.x()), std::min(From.y(), To.y()), std::abs(To.x() - From.x()),
               std::abs(To.y() - From.y()));
}

bool DesignRubberTouches(const QRect& Band, const QRect& Rect) {
  // Comparing with <= lets shared edges count: a band ending at 50 touches a rectangle starting at
  // 50, not one at 51.
  return Rect.x() <= Band.x() + Band.width() && Band.x() <= Rect.x() + Rect.width() &&
         Rect.y() <= Band.y() + Band.height() && Band.y() <= Rect.y() + Rect.height();
}

void DrawDesignGrabs(QPainter& Painter, const QRect& Rect, TDesignGrabMask Enabled) {
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  // Width 0 is a cosmetic pen, one pixel wide at any scale of the painter.
  Painter.setPen(QPen(Qt::black, 0));
  for (int grab = 0; grab < 8; ++grab) {
    const QRect r = DesignGrabRect(Rect, grab);
    // The outline of a 5 x 5 square covers its last pixels too.
    const QRect outline(r.x(), r.y(), r.width() - 1, r.height() - 1);
    Painter.setBrush((Enabled & (1 << grab)) ? QBrush(Qt::black) : QBrush(Qt::white));
    Painter.drawRect(outline);
  }
  Painter.restore();
}

void DrawDesignCornerMarks(QPainter& Painter, const QRect& Rect) {
  constexpr int mark = 3;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  // The + 1 makes the far marks cover the edge itself: for left 20 and width 40 they span 58 to
  // 60.
  const int x2 = Rect.x() + Rect.width() - mark + 1, y2 = Rect.y() + Rect.height() - mark + 1;
  for (QPoint p : {QPoint(Rect.x(), Rect.y()), QPoint(x2, Rect.y()), QPoint(Rect.x(), y2), QPoint(x2, y2)})
    Painter.fillRect(QRect(p.x(), p.y(), mark, mark), Qt::darkGray);
  Painter.restore();
}
