// The picture import option dialog; see HldPictureOptionDlg.h.
#include "app/forms/HldPictureOptionDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace {

QString OptionText(const char* Utf8) { return QString::fromUtf8(Utf8); }

// A radio button with its explanation indented below it.
QRadioButton* AddChoice(QVBoxLayout* Layout, QWidget* Parent, const char* Caption, const char* Explanation) {
  // Both choices get the same parent, which is what makes Qt treat the radio buttons as exclusive.
  auto* button = new QRadioButton(OptionText(Caption), Parent);
  auto* label = new QLabel(OptionText(Explanation), Parent);
  label->setWordWrap(true);
  label->setContentsMargins(22, 0, 0, 6);
  Layout->addWidget(button);
  Layout->addWidget(label);
  return button;
}

// Returns the holder itself, so that callers can fill it or empty it.
std::unique_ptr<THldPictureOptionDialog>& SharedDialog() {
  static std::unique_ptr<THldPictureOptionDialog> Dialog;
  return Dialog;
}

}  // namespace

THldPictureOptionDialog::THldPictureOptionDialog(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Optionen beim Import");
  auto* layout = new QVBoxLayout(this);
  auto* intro =
      new QLabel(OptionText("Es gibt mehrere Möglichkeiten, wie Sie das Bild mit dem Dokument verbinden können."), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  EmbedButton = AddChoice(layout, this, "Einbetten", "Das gesamte Bild wird in das Dokument aufgenommen.");
  LinkButton = AddChoice(layout, this, "Verknüpfen", "Das Dokument enthält nur einen Verweis auf die Datei mit dem Bild.");
  // Embedding is the choice until the user or SetEmbed changes it.
  EmbedButton->setChecked(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  OKButton->setDefault(true);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  // The buttons only set the modal result; the choice is read afterwards through Embed.
  QObject::connect(OKButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  QObject::connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  SetBounds(0, 0, 380, 210);
}

bool THldPictureOptionDialog::Embed() const { return EmbedButton->isChecked(); }

// Checks the wanted button instead of unchecking the other, because Qt does not let the checked
// button of an exclusive group be unchecked directly.
void THldPictureOptionDialog::SetEmbed(bool Value) { (Value ? EmbedButton : LinkButton)->setChecked(true); }

// The dialog has no owner, so the holder alone deletes it. A choice made once is still set at the
// next use.
THldPictureOptionDialog& PictureOptionDialog() {
  if (!SharedDialog()) SharedDialog() = std::make_unique<THldPictureOptionDialog>();
  return *SharedDialog();
}

// Does nothing when no dialog exists. References obtained earlier become invalid, and the next
// request makes a new dialog with embedding checked.
void FreePictureOptionDialog() { SharedDialog().reset(); }
