/*
 * Puts one ellipsis button on the edit base and sends its clicks and Ctrl+Enter through the same
 * guarded call to the owner's handler.
 */
#include "platform/ui/ButtonEdit.h"

#include <QKeyEvent>
#include <QToolButton>

TButtonEditBase::TButtonEditBase(QWidget* Parent, bool MultiLine) : TEditBase(Parent) {
  if (MultiLine) MakeMultiLine();
  FButton = AddButton();
  FButton->setText(QStringLiteral("..."));
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Click(); });
}

void TButtonEditBase::SetButtonEnabled(bool Value) {
  FButtonEnabled = Value;
  FButton->setEnabled(Value);
}

void TButtonEditBase::Click() {
  // The shortcut bypasses the button widget, so both flags are checked here; an unset handler is
  // skipped.
  if (FButtonEnabled && isEnabled() && OnButtonClick) OnButtonClick();
}

bool TButtonEditBase::InnerKeyPress(QKeyEvent* Event) {
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      (Event->modifiers() & Qt::ControlModifier)) {
    Click();
    return true;
  }
  return TEditBase::InnerKeyPress(Event);
}
