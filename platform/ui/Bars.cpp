#include "platform/ui/Bars.h"

#include <QAction>
#include <QLabel>

#include "platform/ui/Actions.h"
#include "platform/ui/UiStrings.h"

TToolBar::TToolBar(TComponent* AOwner) : TWidgetComponent<QToolBar>(AOwner) {}

TToolButton& TToolBar::AddButton(TAction* Action, int32_t ImageIndex) {
  TToolButton button;
  button.Action = Action;
  button.ImageIndex = ImageIndex;
  if (Action != nullptr) {
    button.Tag = Action->Tag();
    FreeNotification(Action);
    addAction(Action->QtAction());
  }
  FButtons.push_back(button);
  return FButtons.back();
}

void TToolBar::AddSeparator() {
  TToolButton button;
  button.Separator = true;
  addSeparator();
  FButtons.push_back(button);
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove)
    for (TToolButton& button : FButtons)
      if (button.Action == AComponent) button.Action = nullptr;
  TWidgetComponent<QToolBar>::Notification(AComponent, Operation);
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
