/*
 * Paints a widget's frame by gathering the values that shape its look into a key and searching a
 * process-wide list of pictures for it. The style is asked to draw only when no key matches; the
 * new picture then joins the list, and either way the widget receives a plain image copy. Views
 * that agree in every key value share one picture. The scroll area entry point first turns down
 * the cases with a corner to paint, then goes the same way.
 */
#include "platform/ui/designer/KeptFrame.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace {

struct TKey {
  const QStyle *Style = nullptr;
  qreal Ratio = 0;
  qint64 Palette = 0;
  QStyle::State State;
  Qt::LayoutDirection Direction = Qt::LeftToRight;
  QRect Rect;
  int LineWidth = 0, MidLineWidth = 0;
  QFrame::Shape Shape = QFrame::NoFrame;
  QStyleOptionFrame::FrameFeatures Features;
  // The painter's start on the widget: its pen and font.
  QFont Font;
  QRgb Pen = 0;
  bool operator==(const TKey &) const = default;
};

struct TKept {
  TKey Key;
  QImage Picture;
};

// The frames last drawn, newest last; emptied with the application object.
struct TKeptFrames {
  std::vector<TKept> Frames;
  int Drawings = 0;
  bool Emptied = false;
};

// Allocated once and not deleted, so it stays valid during static destruction; EmptyKept releases
// the pictures earlier.
TKeptFrames *const Kept = new TKeptFrames;

void EmptyKept() {
  Kept->Frames.clear();
  Kept->Emptied = false;
}

constexpr size_t MaxFrames = 8;

} // namespace

void PaintKeptFrame(QFrame &Frame, const QStyleOptionFrame &Option) {
  if (Option.rect.isEmpty())
    return;
  // Emptied is true from the registration of EmptyKept until that has run, so a later application
  // object registers it again.
  if (!Kept->Emptied) {
    qAddPostRoutine(EmptyKept);
    Kept->Emptied = true;
  }
  QStyle *style = Frame.style();
  const QColor pen = Frame.palette().color(Frame.foregroundRole());
  // Initialised by position: the values must keep the order of TKey's fields.
  const TKey key{style,
                 Frame.devicePixelRatio(),
                 Option.palette.cacheKey(),
                 Option.state,
                 Option.direction,
                 Option.rect,
                 Option.lineWidth,
                 Option.midLineWidth,
                 Option.frameShape,
                 Option.features,
                 Frame.font(),
                 pen.rgba()};
  std::vector<TKept> &frames = Kept->Frames;
  auto found =
      std::find_if(frames.begin(), frames.end(),
                   [&](const TKept &Entry) { return Entry.Key == key; });
  if (found == frames.end()) {
    ++Kept->Drawings;
    QImage picture((Option.rect.size() * key.Ratio),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(key.Ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // As a painter on the widget starts.
    painter.setPen(pen);
    painter.setFont(Frame.font());
    painter.setLayoutDirection(Frame.layoutDirection());
    painter.translate(-Option.rect.topLeft());
    style->drawControl(QStyle::CE_ShapedFrame, &Option, &painter, &Frame);
    painter.end();
    // A hit does not move its entry, so the front is the picture drawn longest ago, even if still
    // in use: a ninth look drops the first.
    if (frames.size() >= MaxFrames)
      frames.erase(frames.begin());
    frames.push_back({key, std::move(picture)});
    // The erase and the push_back invalidate iterators, so found is set anew.
    found = frames.end() - 1;
  }
  QPainter painter(&Frame);
  painter.drawImage(Option.rect.topLeft(), found->Picture);
}

bool PaintScrollAreaFrame(QAbstractScrollArea &Area,
                          const QStyleOptionFrame &Option) {
  // The area paints the corner beside a corner widget or between two bars.
  if (Area.cornerWidget() != nullptr ||
      (Area.horizontalScrollBar()->isVisible() &&
       Area.verticalScrollBar()->isVisible()))
    return false;
  PaintKeptFrame(Area, Option);
  return true;
}

int KeptFrameDrawings() { return Kept->Drawings; }
