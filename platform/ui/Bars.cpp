#include "platform/ui/Bars.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>

#include "platform/ui/Actions.h"
#include "platform/ui/BarStyle.h"
#include "platform/ui/UiStrings.h"

TImageList::TImageList(TComponent* AOwner, int32_t Width, int32_t Height)
    : TComponent(AOwner), FWidth(Width), FHeight(Height) {}

int32_t TImageList::Add(const QImage& Image) {
  QImage image = Image.convertToFormat(QImage::Format_ARGB32);
  if (image.width() != FWidth || image.height() != FHeight)
    image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  FImages.push_back(image);
  return Count() - 1;
}

QIcon TImageList::Icon(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const QImage& image = FImages[static_cast<size_t>(Index)];
  if (FTransparent) return QIcon(QPixmap::fromImage(image));
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(QPalette().color(QPalette::Button));
  QPainter painter(&opaque);
  painter.drawImage(0, 0, image);
  painter.end();
  return QIcon(QPixmap::fromImage(opaque));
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
    addAction(Button.Item);
  }
  FButtons.push_back(std::move(Button));
  ApplyButtonLook(FButtons.back());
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
  if (Button.Separator || Button.Item == nullptr) return;
  QIcon icon;
  if (!Button.Glyph.isNull())
    icon = QIcon(QPixmap::fromImage(Button.Glyph));
  else if (FImages != nullptr)
    icon = FImages->Icon(Button.ImageIndex);
  if (!icon.isNull()) Button.Item->setIcon(icon);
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

// The application's style with the extension buttons' pictures kept.  The
// wrapped style draws them from the layout direction alone (the option's,
// or the application's when there is no option), so one copy serves each
// direction.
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

private:
  mutable QIcon FKept[2][2];
};

}  // namespace

void KeepBarExtensionIcons() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  QStyle* style = QApplication::style();
  if (style == nullptr || dynamic_cast<TKeptBarIconsStyle*>(style) != nullptr) return;
  // The wrapper takes the style over; the application takes the wrapper.
  QApplication::setStyle(new TKeptBarIconsStyle(style));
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
