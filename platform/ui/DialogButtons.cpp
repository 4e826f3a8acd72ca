/*
 * Builds a dialog's OK and cancel buttons, wires them to accept and reject, and lines them up
 * behind a stretch that pushes them to the right.
 */
#include "platform/ui/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

TDialogButtons MakeDialogButtons(QDialog* Dialog, const char* OKText, const char* CancelText) {
  TDialogButtons buttons;
  buttons.OK = new QPushButton(QString::fromUtf8(OKText), Dialog);
  buttons.OK->setObjectName("OKBtn");
  buttons.OK->setDefault(true);
  buttons.Cancel = new QPushButton(QString::fromUtf8(CancelText), Dialog);
  buttons.Cancel->setObjectName("CancelBtn");
  QObject::connect(buttons.OK, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(buttons.Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  // Unlike the buttons, the row has no parent until a layout takes it.
  buttons.Row = new QHBoxLayout;
  buttons.Row->addStretch();
  buttons.Row->addWidget(buttons.OK);
  buttons.Row->addWidget(buttons.Cancel);
  return buttons;
}
