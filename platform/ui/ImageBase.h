// The base of the picture controls: a picture drawn inside the edit
// controls' border on the control's colour.
//
// The picture is drawn at its own size (top left, or centred), stretched
// over the inside, or proportionally: fitted into the inside with its
// aspect kept (a smaller picture is enlarged only while stretching).
// Transparent pixels show the control's colour.  A scaled picture is made
// once and kept until the picture, the size or the mode changes, so that
// painting only copies pixels: the picture's graphic is decoded when it is
// read, never while painting.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>

#include "platform/ui/EditBase.h"
#include "platform/ui/Pictures.h"

class TImageBase : public QWidget {
public:
  explicit TImageBase(QWidget* Parent = nullptr);

  // The picture shown; a change of its graphic repaints the control.
  TPicture& Picture() { return FPicture; }
  const TPicture& Picture() const { return FPicture; }

  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool Value);
  bool Center() const { return FCenter; }
  void SetCenter(bool Value);

  // A style, as an edit control's; call StyleChanged after changing one.
  TEditStyle& Style(TEditStyleKind Kind = TEditStyleKind::Normal) { return FStyles[static_cast<int>(Kind)]; }
  const TEditStyle& Style(TEditStyleKind Kind = TEditStyleKind::Normal) const {
    return FStyles[static_cast<int>(Kind)];
  }
  void StyleChanged() { update(); }
  TEditStyleKind ActiveStyleKind() const;
  const TEditStyle& ActiveStyle() const { return Style(ActiveStyleKind()); }
  // The control's colour; the system's window colour where the style has
  // none of its own.
  QColor BackgroundColor() const;

  // The inside of the border.
  QRect ContentRect() const;
  // Where the picture is drawn, in the control's coordinates; empty
  // without a picture.
  QRect PictureRect() const;
  // How many scaled pictures were made so far.
  int32_t ScaleCount() const { return FScaleCount; }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  // The picture at the size of Target, made when it is not kept yet.
  const QImage& Scaled(const QImage& Source, const QSize& Target);
  void LayoutChanged();

  TPicture FPicture;
  TEditStyle FStyles[4];
  bool FStretch = false;
  bool FProportional = false;
  bool FCenter = false;
  bool FHot = false;
  QImage FScaled;
  qint64 FScaledFrom = 0;
  int32_t FScaleCount = 0;
};
