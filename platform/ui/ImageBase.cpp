// The picture controls' base; see ImageBase.h.
#include "platform/ui/ImageBase.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

#include "platform/ui/UiGraphics.h"

TImageBase::TImageBase(QWidget* Parent) : QWidget(Parent) {
  // A new or changed picture takes the same way as a changed property.
  FPicture.OnChange = [this] { LayoutChanged(); };
}

void TImageBase::SetStretch(bool Value) {
  FStretch = Value;
  LayoutChanged();
}

void TImageBase::SetProportional(bool Value) {
  FProportional = Value;
  LayoutChanged();
}

void TImageBase::SetCenter(bool Value) {
  FCenter = Value;
  LayoutChanged();
}

void TImageBase::LayoutChanged() {
  // A null FScaled makes Scaled compute again at the next painting.
  FScaled = QImage();
  FScaledFrom = 0;
  update();
}

TEditStyleKind TImageBase::ActiveStyleKind() const {
  // The order decides: a disabled control never counts as hot or focused here, and focus goes
  // before the mouse.
  if (!isEnabled()) return TEditStyleKind::Disabled;
  if (hasFocus()) return TEditStyleKind::Focused;
  if (FHot) return TEditStyleKind::Hot;
  return TEditStyleKind::Normal;
}

QColor TImageBase::BackgroundColor() const {
  const QColor Back = ColorToQColor(ActiveStyle().Color);
  return Back.isValid() ? Back : QApplication::palette(this).color(QPalette::Base);
}

QRect TImageBase::ContentRect() const {
  const TEditEdgeWidths Edges = EditBorderWidths(ActiveStyle());
  return rect().adjusted(Edges.Left, Edges.Top, -Edges.Right, -Edges.Bottom);
}

QRect TImageBase::PictureRect() const {
  const QRect Inside = ContentRect();
  int64_t Width = FPicture.Width(), Height = FPicture.Height();
  if (Width <= 0 || Height <= 0 || Inside.isEmpty()) return {};
  const int64_t InsideWidth = Inside.width(), InsideHeight = Inside.height();
  // With FProportional alone a picture is only made smaller, with FStretch as well it also grows,
  // and with neither it keeps its size, even past the inside.
  if (FStretch || (FProportional && (Width > InsideWidth || Height > InsideHeight))) {
    if (FProportional) {
      // The side that reaches the inside first decides the scale.
      if (Width * InsideHeight >= Height * InsideWidth) {
        // 200 x 100 in 50 x 50: 200 * 50 >= 100 * 50, so the width becomes 50 and the height 100 *
        // 50 / 200 = 25. At least 1 is kept, so that a very flat picture does not vanish.
        Height = std::max<int64_t>(1, Height * InsideWidth / Width);
        Width = InsideWidth;
      } else {
        Width = std::max<int64_t>(1, Width * InsideHeight / Height);
        Height = InsideHeight;
      }
    } else {
      Width = InsideWidth;
      Height = InsideHeight;
    }
  }
  int64_t Left = 0, Top = 0;
  if (FCenter) {
    // Negative for a picture larger than the inside, so that its middle shows: (50 - 80) / 2 =
    // -15.
    Left = (InsideWidth - Width) / 2;
    Top = (InsideHeight - Height) / 2;
  }
  return QRect(static_cast<int>(Inside.left() + Left), static_cast<int>(Inside.top() + Top), static_cast<int>(Width),
               static_cast<int>(Height));
}

const QImage& TImageBase::Scaled(const QImage& Source, const QSize& Target) {
  // Smooth scaling is costly, so the result is kept until the source or the size changes. The
  // reference returned holds until the next call.
  if (FScaled.isNull() || FScaledFrom != Source.cacheKey() || FScaled.size() != Target) {
    FScaled = Source.scaled(Target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FScaledFrom = Source.cacheKey();
    ++FScaleCount;
  }
  return FScaled;
}

void TImageBase::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const QRect Inside = ContentRect();
  Painter.fillRect(rect(), BackgroundColor());
  const QRect Target = PictureRect();
  if (!Target.isEmpty()) {
    // PictureRect is empty when there is nothing to show, so Graphic is asked only for a picture
    // with a size.
    const QImage& Source = FPicture.Graphic()->Image();
    Painter.save();
    // Clipped, since an unscaled picture may reach over the border.
    Painter.setClipRect(Inside);
    if (Target.size() == Source.size())
      Painter.drawImage(Target.topLeft(), Source);
    else
      Painter.drawImage(Target.topLeft(), Scaled(Source, Target.size()));
    Painter.restore();
  }
  const TEditStyleKind Kind = ActiveStyleKind();
  PaintEditBorder(Painter, rect(), ActiveStyle(), Kind == TEditStyleKind::Focused || Kind == TEditStyleKind::Hot);
}

void TImageBase::enterEvent(QEnterEvent* Event) {
  QWidget::enterEvent(Event);
  FHot = true;
  update();
}

void TImageBase::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  FHot = false;
  update();
}

void TImageBase::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // No flag is needed as for the mouse: hasFocus is asked at each painting.
  update();
}

void TImageBase::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}
