/*
 * Lays out one prompt, one edit and two buttons in the constructor, then lets Execute load fresh
 * texts for each modal run. exec() triggers showEvent, which fits the height to the prompt Execute
 * has just set, so the texts must be in place before exec() is called.
 */
#include "app/forms/HldInputDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/UiStrings.h"

THldInputDialog::THldInputDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldInputDialog");
  setWindowTitle("Eingabe");
  LabelInput = new QLabel("Eingabe", this);
  LabelInput->setObjectName("LabelInput");
  LabelInput->setWordWrap(true);
  EditInput = new QLineEdit(this);
  EditInput->setObjectName("EditInput");
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Abbrechen", this);
  CancelBtn->setObjectName("CancelBtn");
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelInput);
  layout->addWidget(EditInput);
  // Takes up spare height, so the buttons stay at the bottom edge.
  layout->addStretch();
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

bool THldInputDialog::Execute(const std::string& Caption, const std::string& Prompt, std::string& Text,
                              bool Password) {
  setWindowTitle(AnsiToQString(Caption));
  LabelInput->setText(AnsiToQString(Prompt));
  EditInput->setText(AnsiToQString(Text));
  // Mode and style are set in both cases, since a reused dialog would otherwise keep the hidden
  // input of an earlier call.
  EditInput->setEchoMode(Password ? QLineEdit::Password : QLineEdit::Normal);
  // Hidden input shows "*" for each character, whatever the style's own.
  EditInput->setStyleSheet(Password ? "QLineEdit { lineedit-password-character: 42; }" : "");
  if (exec() != QDialog::Accepted) return false;
  Text = QStringToAnsi(EditInput->text());
  return true;
}

void THldInputDialog::showEvent(QShowEvent* Event) {
  // A prompt of several lines makes the dialog taller, not wider.
  adjustSize();
  // With the old text selected, the first key typed replaces it.
  EditInput->setFocus();
  EditInput->selectAll();
  QDialog::showEvent(Event);
}
