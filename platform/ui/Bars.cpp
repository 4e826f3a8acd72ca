#include "platform/ui/Bars.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "platform/ui/Actions.h"
#include "platform/ui/BarStyle.h"
#include "platform/ui/UiStrings.h"

TImageList::TImageList(TComponent* AOwner, int32_t Width, int32_t Height)
    : TComponent(AOwner), FWidth(Width), FHeight(Height) {}

namespace {

// The images and icons the image lists of the process made last, by what
// they were made from: a window made again shows the same pictures, and an
// icon made anew would make its disabled picture anew too.  A picture's
// cache key names its contents: a changed picture has another.
template <typename TValue>
class TKeptPictures {
public:
  struct TKey {
    qint64 Source = 0;
    int32_t Width = 0, Height = 0;
    QRgb Face = 0;
    bool Transparent = false;
    bool operator==(const TKey&) const = default;
  };
  const TValue* Find(const TKey& Key) const {
    for (const auto& [key, value] : FKept)
      if (key == Key) return &value;
    return nullptr;
  }
  void Add(const TKey& Key, TValue Value) {
    if (FKept.size() >= Capacity) FKept.erase(FKept.begin());
    FKept.emplace_back(Key, std::move(Value));
  }

private:
  static constexpr size_t Capacity = 64;
  std::vector<std::pair<TKey, TValue>> FKept;
};

}  // namespace

int32_t TImageList::Add(const QImage& Image) {
  static TKeptPictures<QImage> kept;
  const TKeptPictures<QImage>::TKey key{Image.cacheKey(), FWidth, FHeight};
  if (const QImage* image = Image.isNull() ? nullptr : kept.Find(key)) {
    FImages.push_back(*image);
    return Count() - 1;
  }
  QImage image = Image.convertToFormat(QImage::Format_ARGB32);
  if (image.width() != FWidth || image.height() != FHeight)
    image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!Image.isNull()) kept.Add(key, image);
  FImages.push_back(image);
  return Count() - 1;
}

QIcon TImageList::Icon(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const QImage& image = FImages[static_cast<size_t>(Index)];
  static TKeptPictures<QIcon> kept;
  const QColor face = FTransparent ? QColor() : QPalette().color(QPalette::Button);
  const TKeptPictures<QIcon>::TKey key{image.cacheKey(), 0, 0, face.rgba(), FTransparent};
  if (const QIcon* icon = kept.Find(key)) return *icon;
  QIcon icon;
  if (FTransparent) {
    icon = QIcon(QPixmap::fromImage(image));
  } else {
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(face);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    icon = QIcon(QPixmap::fromImage(opaque));
  }
  kept.Add(key, icon);
  return icon;
}

void TImageList::Assign(const TImageList& Source) {
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FTransparent = Source.FTransparent;
  FImages = Source.FImages;
}

TToolBar::TToolBar(TComponent* AOwner) : TWidgetComponent<QToolBar>(AOwner) {
  setIconSize(QSize(20, 20));
}

TToolButton& TToolBar::AppendButton(TToolButton Button) {
  if (Button.Action != nullptr) {
    Button.Tag = Button.Action->Tag();
    FreeNotification(Button.Action);
    Button.Item = Button.Action->QtAction();
    // The picture first: the button made for the action then takes it as
    // it is made, not in a change after.
    ApplyButtonIcon(Button);
    addAction(Button.Item);
  }
  FButtons.push_back(std::move(Button));
  ApplyButtonWidget(FButtons.back());
  return FButtons.back();
}

TToolButton& TToolBar::AddButton(TAction* Action, int32_t ImageIndex) {
  TToolButton button;
  button.Action = Action;
  button.ImageIndex = ImageIndex;
  return AppendButton(std::move(button));
}

TToolButton& TToolBar::AddSpeedButton(TAction* Action, int32_t GroupIndex, bool AllowAllUp) {
  TToolButton button;
  button.Action = Action;
  button.Speed = true;
  button.GroupIndex = GroupIndex;
  button.AllowAllUp = AllowAllUp;
  TToolButton& added = AppendButton(std::move(button));
  if (added.Item != nullptr && GroupIndex > 0) added.Item->setCheckable(true);
  return added;
}

void TToolBar::AddSeparator() {
  TToolButton button;
  button.Separator = true;
  button.Width = 8;
  button.Item = addSeparator();
  if (QWidget* widget = widgetForAction(button.Item)) widget->setFixedWidth(8);
  FButtons.push_back(std::move(button));
}

void TToolBar::SetButtonGlyph(int32_t Index, const QImage& Glyph) {
  TToolButton& button = FButtons.at(static_cast<size_t>(Index));
  button.Glyph = Glyph;
  button.Width = Glyph.isNull() ? 0 : Glyph.width() + 8;
  ApplyButtonLook(button);
}

void TToolBar::ApplyButtonLook(const TToolButton& Button) {
  ApplyButtonIcon(Button);
  ApplyButtonWidget(Button);
}

void TToolBar::ApplyButtonIcon(const TToolButton& Button) {
  if (Button.Separator || Button.Item == nullptr) return;
  QIcon icon;
  if (!Button.Glyph.isNull())
    icon = QIcon(QPixmap::fromImage(Button.Glyph));
  else if (FImages != nullptr)
    icon = FImages->Icon(Button.ImageIndex);
  if (!icon.isNull()) Button.Item->setIcon(icon);
}

void TToolBar::ApplyButtonWidget(const TToolButton& Button) {
  if (Button.Separator || Button.Item == nullptr) return;
  auto* widget = qobject_cast<QToolButton*>(widgetForAction(Button.Item));
  if (widget == nullptr) return;
  widget->setAutoRaise(FFlat);
  widget->setFixedHeight(FButtonHeight);
  widget->setMinimumWidth(Button.Width > 0 ? Button.Width : FButtonWidth);
}

void TToolBar::ClearButtons() {
  for (TToolButton& button : FButtons) {
    if (button.Item == nullptr) continue;
    removeAction(button.Item);
    if (button.Separator) delete button.Item;
  }
  FButtons.clear();
}

void TToolBar::SetImages(TImageList* Value) {
  if (FOwnImages && Value != FOwnImages.get()) FOwnImages.reset();
  FImages = Value;
  for (const TToolButton& button : FButtons) ApplyButtonLook(button);
}

TImageList* TToolBar::CreateOwnImages() {
  if (!FOwnImages) FOwnImages = std::make_unique<TImageList>(nullptr);
  FImages = FOwnImages.get();
  return FImages;
}

void TToolBar::SetButtonHeight(int32_t Value) {
  FButtonHeight = Value;
  for (const TToolButton& button : FButtons) ApplyButtonLook(button);
}

void TToolBar::SetButtonWidth(int32_t Value) {
  FButtonWidth = Value;
  for (const TToolButton& button : FButtons) ApplyButtonLook(button);
}

void TToolBar::SetFlat(bool Value) {
  FFlat = Value;
  for (const TToolButton& button : FButtons) ApplyButtonLook(button);
}

void TToolBar::CopyFrom(const TToolBar& Source) {
  ClearButtons();
  resize(width(), Source.height());
  FButtonHeight = Source.FButtonHeight;
  FButtonWidth = Source.FButtonWidth;
  FFlat = Source.FFlat;
  FAutoSize = Source.FAutoSize;
  if (Source.FImages != nullptr) {
    CreateOwnImages()->Assign(*Source.FImages);
    FImages->SetTransparent(true);
  }
  for (const TToolButton& button : Source.FButtons) {
    if (button.Separator) {
      AddSeparator();
      continue;
    }
    TToolButton copy = button;
    copy.Item = nullptr;
    TToolButton& added = AppendButton(std::move(copy));
    added.Tag = button.Tag;
  }
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove)
    for (TToolButton& button : FButtons)
      if (button.Action == AComponent) {
        button.Action = nullptr;
        button.Item = nullptr;
      }
  TWidgetComponent<QToolBar>::Notification(AComponent, Operation);
}

namespace {

// What the drawing of a plain frame or a menu bar's empty area depends on:
// the option and the widget's class, and the painter state the style
// starts from.
struct TDrawingKey {
  int Kind = 0;  // 0: primitive, 1: control
  int Element = 0;
  int OptionType = 0;
  QStyle::State State;
  Qt::LayoutDirection Direction = Qt::LeftToRight;
  QSize Size;
  qint64 Palette = 0;
  QFontMetrics FontMetrics{QFont()};
  const QMetaObject* WidgetClass = nullptr;
  // QStyleOptionFrame
  int LineWidth = 0, MidLineWidth = 0, Features = 0, FrameShape = 0;
  // QStyleOptionMenuItem
  int MenuItemType = 0, CheckType = 0, MaxIconWidth = 0, ShortcutWidth = 0;
  bool Checked = false, Checkable = false;
  QRect MenuRect;
  QString Text;
  qint64 Icon = 0;
  QFont ItemFont;
  // QStyleOptionSlider
  int SubControls = 0, ActiveSubControls = 0, Minimum = 0, Maximum = 0, SliderPosition = 0, SliderValue = 0,
      SingleStep = 0, PageStep = 0, Orientation = 0;
  bool UpsideDown = false;
  // The painter
  QPen Pen;
  QBrush Brush, Background;
  Qt::BGMode BackgroundMode = Qt::TransparentMode;
  QFont PainterFont;
  QPainter::RenderHints Hints;
  Qt::LayoutDirection PainterDirection = Qt::LeftToRight;
  bool operator==(const TDrawingKey&) const = default;
};

// A drawing kept as its picture.  Only a picture of opaque and fully
// transparent pixels is kept: laid over the device it then gives exactly
// what the style's own strokes give.  An empty picture marks a drawing that
// is drawn each time.
struct TKeptDrawing {
  TDrawingKey Key;
  // The whole picture, or where it has a clear inside, the parts around it
  // with their places in the picture; a part of rows or columns of one
  // colour each is kept as rectangles of one colour.
  std::vector<std::pair<QPoint, QImage>> Parts;
  std::vector<std::pair<QRect, QRgb>> Bands;
  bool Kept = false;
  uint64_t Used = 0;
};

// Adds Part (at Place) as bands of one colour when each of its rows, or
// else each of its columns, is of one opaque colour; false otherwise.
bool AddBands(const QImage& Part, QPoint Place, std::vector<std::pair<QRect, QRgb>>& Bands) {
  const auto pixel = [&](int X, int Y) { return reinterpret_cast<const QRgb*>(Part.constScanLine(Y))[X]; };
  for (const bool rows : {true, false}) {
    const int lines = rows ? Part.height() : Part.width(), length = rows ? Part.width() : Part.height();
    bool even = true;
    for (int line = 0; line < lines && even; ++line) {
      const QRgb first = rows ? pixel(0, line) : pixel(line, 0);
      if (qAlpha(first) != 255) even = false;
      for (int i = 1; i < length && even; ++i) even = (rows ? pixel(i, line) : pixel(line, i)) == first;
    }
    if (!even) continue;
    for (int line = 0; line < lines;) {
      const QRgb colour = rows ? pixel(0, line) : pixel(line, 0);
      int end = line + 1;
      while (end < lines && (rows ? pixel(0, end) : pixel(end, 0)) == colour) ++end;
      const QRect band = rows ? QRect(0, line, length, end - line) : QRect(line, 0, end - line, length);
      Bands.emplace_back(band.translated(Place), colour);
      line = end;
    }
    return true;
  }
  return false;
}

// The painter may take a kept picture: a raster device at one device pixel
// per pixel, moved by whole pixels, drawing over at full opacity.
bool KeepsPictures(const QPainter& Painter) {
  const QPaintEngine* engine = Painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
  if (Painter.device() == nullptr || Painter.device()->devicePixelRatio() != 1) return false;
  if (Painter.opacity() != 1 || Painter.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  const QTransform transform = Painter.deviceTransform();
  return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx()) &&
         transform.dy() == std::floor(transform.dy());
}

// Whether the palette's brushes a menu bar's item is drawn with are plain
// colours: a pattern or gradient would lie by the item's place.
bool PlainColours(const QPalette& Palette) {
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::ButtonText, QPalette::WindowText,
                                         QPalette::Highlight, QPalette::HighlightedText, QPalette::Text, QPalette::Light,
                                         QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
    if (Palette.brush(role).style() != Qt::SolidPattern) return false;
  return true;
}

// Draws a sample of Font's text on a widget.
class TTextProbe : public QWidget {
public:
  explicit TTextProbe(const QFont& Font) : FFont(Font) { resize(Size); }
  static void Draw(QPainter& Painter, const QFont& Font) {
    Painter.setFont(Font);
    Painter.setPen(QColor(20, 20, 20));
    Painter.drawText(QPointF(2.5, 16.25), QString::fromUtf8("Ag&Wy\xC3\x84\xC3\x9F"));
  }
  static constexpr QSize Size{72, 24};

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Draw(painter, FFont);
  }

private:
  QFont FFont;
};

// Whether Font's text drawn into a picture gives exactly the pixels it
// gives drawn on a widget: the raster engine may draw other glyphs (of
// coloured edges) on a widget than in an image.  Found once per font by
// drawing a sample both ways.
bool TextSameInPictures(const QFont& Font) {
  static std::vector<std::pair<QFont, bool>> known;
  for (const auto& [font, same] : known)
    if (font == Font) return same;
  QImage onWidget(TTextProbe::Size, QImage::Format_ARGB32_Premultiplied);
  onWidget.fill(Qt::white);
  QImage inPicture = onWidget.copy();
  {
    TTextProbe probe(Font);
    probe.render(&onWidget, QPoint(), QRegion(), QWidget::RenderFlags());
  }
  {
    QPainter painter(&inPicture);
    TTextProbe::Draw(painter, Font);
  }
  const bool same = onWidget == inPicture;
  if (known.size() >= 8) known.erase(known.begin());
  known.emplace_back(Font, same);
  return same;
}

// Whether every pixel of Picture is opaque or clear, and, when its opaque
// pixels lie within a margin of at most 4 pixels, the clear inside.
bool OpaqueOrClear(const QImage& Picture, QRect& Inside) {
  const int width = Picture.width(), height = Picture.height();
  // The deepest opaque pixel's distance from the nearest edge.
  int depth = 0;
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(Picture.constScanLine(y));
    const int fromTopOrBottom = std::min(y, height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const int alpha = qAlpha(line[x]);
      if (alpha == 0) continue;
      if (alpha != 255) return false;
      depth = std::max(depth, std::min({x, width - 1 - x, fromTopOrBottom}) + 1);
    }
  }
  Inside = depth <= 4 ? QRect(depth, depth, width - 2 * depth, height - 2 * depth) : QRect();
  if (Inside.isEmpty()) Inside = QRect();
  return true;
}

// The application's style with the extension buttons' pictures kept, and
// plain frames, the menu bars' empty areas and their items drawn from
// pictures kept for their look: the style draws their outlines pixel by
// pixel and lays an item's text out afresh at every paint.  The wrapped
// style draws the extension pictures from the layout direction alone (the
// option's, or the application's when there is no option), so one copy
// serves each direction.
class TKeptBarIconsStyle : public QProxyStyle {
public:
  explicit TKeptBarIconsStyle(QStyle* Base) : QProxyStyle(Base) {}

  QIcon standardIcon(StandardPixmap Icon, const QStyleOption* Option, const QWidget* Widget) const override {
    if (Icon != SP_ToolBarHorizontalExtensionButton && Icon != SP_ToolBarVerticalExtensionButton)
      return QProxyStyle::standardIcon(Icon, Option, Widget);
    const bool rightToLeft =
        Option != nullptr ? Option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    QIcon& kept = FKept[Icon == SP_ToolBarVerticalExtensionButton][rightToLeft];
    if (kept.isNull()) kept = QProxyStyle::standardIcon(Icon, Option, Widget);
    return kept;
  }

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(Option);
    if (Element != PE_Frame || frame == nullptr || frame->type != QStyleOption::SO_Frame)
      return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    TDrawingKey key;
    key.Kind = 0;
    key.Element = int(Element);
    key.LineWidth = frame->lineWidth;
    key.MidLineWidth = frame->midLineWidth;
    key.Features = int(frame->features);
    key.FrameShape = int(frame->frameShape);
    DrawKept(key, Option, Painter, Widget,
             [&](QPainter* To) { QProxyStyle::drawPrimitive(Element, Option, To, Widget); });
  }

  void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                   const QWidget* Widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
    if ((Element != CE_MenuBarEmptyArea && (Element != CE_MenuBarItem || !PlainColours(Option->palette))) ||
        item == nullptr || item->type != QStyleOption::SO_MenuItem)
      return QProxyStyle::drawControl(Element, Option, Painter, Widget);
    TDrawingKey key;
    key.Kind = 1;
    key.Element = int(Element);
    key.MenuItemType = int(item->menuItemType);
    key.CheckType = int(item->checkType);
    key.Checked = item->checked;
    key.Checkable = item->menuHasCheckableItems;
    key.MenuRect = item->menuRect;
    key.Text = item->text;
    key.Icon = item->icon.cacheKey();
    key.MaxIconWidth = item->maxIconWidth;
    key.ShortcutWidth = item->reservedShortcutWidth;
    key.ItemFont = item->font;
    DrawKept(key, Option, Painter, Widget,
             [&](QPainter* To) { QProxyStyle::drawControl(Element, Option, To, Widget); },
             Element == CE_MenuBarItem);
  }

  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(Option);
    if (Control != CC_ScrollBar || bar == nullptr || bar->type != QStyleOption::SO_Slider ||
        !PlainColours(Option->palette) || styleHint(SH_ScrollBar_Transient, Option, Widget) != 0)
      return QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
    TDrawingKey key;
    key.Kind = 2;
    key.Element = int(Control);
    key.SubControls = int(bar->subControls);
    key.ActiveSubControls = int(bar->activeSubControls);
    key.Minimum = bar->minimum;
    key.Maximum = bar->maximum;
    key.SliderPosition = bar->sliderPosition;
    key.SliderValue = bar->sliderValue;
    key.SingleStep = bar->singleStep;
    key.PageStep = bar->pageStep;
    key.Orientation = int(bar->orientation);
    key.UpsideDown = bar->upsideDown;
    DrawKept(key, Option, Painter, Widget,
             [&](QPainter* To) { QProxyStyle::drawComplexControl(Control, Option, To, Widget); });
  }

  // How often a drawing was made for keeping.
  int Drawings() const { return FDrawings; }

private:
  template <typename TDraw>
  void DrawKept(TDrawingKey& Key, const QStyleOption* Option, QPainter* Painter, const QWidget* Widget,
                const TDraw& Draw, bool Text = false) const {
    if (Painter == nullptr || Option->rect.isEmpty() || !KeepsPictures(*Painter)) return Draw(Painter);
    Key.OptionType = Option->type;
    Key.State = Option->state;
    Key.Direction = Option->direction;
    Key.Size = Option->rect.size();
    Key.Palette = Option->palette.cacheKey();
    Key.FontMetrics = Option->fontMetrics;
    Key.WidgetClass = Widget != nullptr ? Widget->metaObject() : nullptr;
    Key.Pen = Painter->pen();
    Key.Brush = Painter->brush();
    Key.Background = Painter->background();
    Key.BackgroundMode = Painter->backgroundMode();
    Key.PainterFont = Painter->font();
    Key.Hints = Painter->renderHints();
    Key.PainterDirection = Painter->layoutDirection();
    TKeptDrawing* kept = nullptr;
    for (TKeptDrawing& drawing : FDrawingsKept)
      if (drawing.Key == Key) kept = &drawing;
    if (kept == nullptr) {
      // The least used of the last ones makes room.
      if (FDrawingsKept.size() >= KeptDrawings) {
        auto oldest = std::min_element(FDrawingsKept.begin(), FDrawingsKept.end(),
                                       [](const TKeptDrawing& A, const TKeptDrawing& B) { return A.Used < B.Used; });
        FDrawingsKept.erase(oldest);
      }
      FDrawingsKept.push_back({});
      kept = &FDrawingsKept.back();
      kept->Key = Key;
      ++FDrawings;
      if (qint64(Key.Size.width()) * Key.Size.height() <= DrawnPixels &&
          (!Text || TextSameInPictures(Painter->font()))) {
        QImage picture(Key.Size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setPen(Key.Pen);
        painter.setBrush(Key.Brush);
        painter.setBackground(Key.Background);
        painter.setBackgroundMode(Key.BackgroundMode);
        painter.setFont(Painter->font());
        painter.setRenderHints(Key.Hints);
        painter.setLayoutDirection(Key.PainterDirection);
        painter.translate(-Option->rect.topLeft());
        Draw(&painter);
        painter.end();
        QRect inside;
        if (OpaqueOrClear(picture, inside)) {
          if (!inside.isNull()) {
            const QRect whole = picture.rect();
            const QRect parts[] = {
                QRect(0, 0, whole.width(), inside.top()),
                QRect(0, inside.bottom() + 1, whole.width(), whole.height() - inside.bottom() - 1),
                QRect(0, inside.top(), inside.left(), inside.height()),
                QRect(inside.right() + 1, inside.top(), whole.width() - inside.right() - 1, inside.height())};
            for (const QRect& part : parts) {
              if (part.isEmpty()) continue;
              QImage copy = picture.copy(part);
              if (!AddBands(copy, part.topLeft(), kept->Bands)) kept->Parts.emplace_back(part.topLeft(), std::move(copy));
            }
            kept->Kept = true;
          } else if (AddBands(picture, QPoint(), kept->Bands)) {
            kept->Kept = true;
          } else if (qint64(Key.Size.width()) * Key.Size.height() <= KeptPixels) {
            kept->Parts.emplace_back(QPoint(), std::move(picture));
            kept->Kept = true;
          }
        }
      }
    }
    kept->Used = ++FUses;
    if (!kept->Kept) return Draw(Painter);
    const QPoint at = Option->rect.topLeft();
    for (const auto& [band, colour] : kept->Bands) Painter->fillRect(band.translated(at), QColor(colour));
    for (const auto& [place, part] : kept->Parts) Painter->drawImage(at + place, part);
  }

  // Room for a user mode's menu bar items, each in a state or two, beside
  // the frames and scroll bars.
  static constexpr size_t KeptDrawings = 48;
  // Drawn into a picture up to this size; kept whole up to the smaller.
  static constexpr qint64 DrawnPixels = 2048 * 1024;
  static constexpr qint64 KeptPixels = 1024 * 256;
  mutable QIcon FKept[2][2];
  mutable std::vector<TKeptDrawing> FDrawingsKept;
  mutable uint64_t FUses = 0;
  mutable int FDrawings = 0;
};

}  // namespace

void KeepBarExtensionIcons() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  QStyle* style = QApplication::style();
  if (style == nullptr || dynamic_cast<TKeptBarIconsStyle*>(style) != nullptr) return;
  // The wrapper takes the style over; the application takes the wrapper.
  QApplication::setStyle(new TKeptBarIconsStyle(style));
}

int KeptStyleDrawings() {
  const auto* style = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
                          ? dynamic_cast<const TKeptBarIconsStyle*>(QApplication::style())
                          : nullptr;
  return style != nullptr ? style->Drawings() : 0;
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWidgetComponent<QStatusBar>(AOwner) { setSizeGripEnabled(false); }

int32_t TStatusBar::AddPanel(int32_t Width) {
  auto* label = new QLabel(this);
  label->setFixedWidth(Width);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  addWidget(label);
  FPanels.push_back(label);
  return PanelCount() - 1;
}

std::string TStatusBar::PanelText(int32_t Index) const {
  return QStringToAnsi(FPanels.at(static_cast<size_t>(Index))->text());
}

void TStatusBar::SetPanelText(int32_t Index, const std::string& Text) {
  FPanels.at(static_cast<size_t>(Index))->setText(AnsiToQString(Text));
}

int32_t TStatusBar::PanelWidth(int32_t Index) const { return FPanels.at(static_cast<size_t>(Index))->maximumWidth(); }
