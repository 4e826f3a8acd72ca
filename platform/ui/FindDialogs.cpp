// The find and replace dialogs; see FindDialogs.h.
#include "platform/ui/FindDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/UiStrings.h"

// One constructor builds both kinds. In a find dialog FReplaceEdit, FReplace and FReplaceAll stay
// null, and the other methods test those pointers instead of the kind.
TFindDialog::TFindDialog(TKind Kind, QWidget* Parent) : QDialog(Parent), FKind(Kind) {
  const bool Replacing = Kind == TKind::Replace;
  setWindowTitle(Replacing ? QStringLiteral("Ersetzen") : QStringLiteral("Suchen"));
  setModal(false);

  auto* Fields = new QGridLayout;
  FFindEdit = new QLineEdit(this);
  auto* FindLabel = new QLabel(QStringLiteral("Suchen nach:"), this);
  FindLabel->setBuddy(FFindEdit);
  Fields->addWidget(FindLabel, 0, 0);
  Fields->addWidget(FFindEdit, 0, 1);
  if (Replacing) {
    FReplaceEdit = new QLineEdit(this);
    auto* ReplaceLabel = new QLabel(QStringLiteral("Ersetzen durch:"), this);
    ReplaceLabel->setBuddy(FReplaceEdit);
    Fields->addWidget(ReplaceLabel, 1, 0);
    Fields->addWidget(FReplaceEdit, 1, 1);
  }
  FWholeWord = new QCheckBox(QStringLiteral("Nur ganzes Wort"), this);
  FMatchCase = new QCheckBox(QStringLiteral("Groß-/Kleinschreibung beachten"), this);
  // Kept in a field because ShowDirection adds to this column after construction.
  auto* Left = FLeft = new QVBoxLayout;
  Left->addLayout(Fields);
  Left->addWidget(FWholeWord);
  Left->addWidget(FMatchCase);
  // This stretch has to stay the last item of the column: ShowDirection inserts just before it.
  Left->addStretch();

  auto* Buttons = new QVBoxLayout;
  FFindNext = new QPushButton(QStringLiteral("Weitersuchen"), this);
  // As the default button it is what Enter clicks from a line edit; while it is disabled, Enter
  // does nothing.
  FFindNext->setDefault(true);
  Buttons->addWidget(FFindNext);
  if (Replacing) {
    FReplace = new QPushButton(QStringLiteral("Ersetzen"), this);
    FReplaceAll = new QPushButton(QStringLiteral("Alle ersetzen"), this);
    Buttons->addWidget(FReplace);
    Buttons->addWidget(FReplaceAll);
  }
  auto* Cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  Buttons->addWidget(Cancel);
  Buttons->addStretch();

  auto* Main = new QHBoxLayout(this);
  Main->addLayout(Left, 1);
  Main->addLayout(Buttons);

  connect(FFindEdit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(FFindNext, &QPushButton::clicked, this, [this] {
    // The handler is looked up at each click, so the owner may set it after construction; an empty
    // one is skipped.
    if (OnFind) OnFind(Options());
  });
  if (Replacing) {
    connect(FReplace, &QPushButton::clicked, this, [this] {
      if (OnReplace) OnReplace(Options());
    });
    connect(FReplaceAll, &QPushButton::clicked, this, [this] {
      // Both replace buttons raise the same event, and only this flag tells them apart.
      TFindOptions All = Options();
      All.ReplaceAll = true;
      if (OnReplace) OnReplace(All);
    });
  }
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // No textChanged has fired yet, so the disabled state of an empty dialog has to be set here.
  UpdateButtons();
}

TFindOptions TFindDialog::Options() const {
  TFindOptions Result;
  Result.FindText = QStringToWide(FFindEdit->text());
  if (FReplaceEdit) Result.ReplaceText = QStringToWide(FReplaceEdit->text());
  Result.WholeWord = FWholeWord->isChecked();
  Result.MatchCase = FMatchCase->isChecked();
  // Without the direction choice FUp is null and the search goes down.
  Result.Down = !FUp || !FUp->isChecked();
  return Result;
}

// A text that differs fires textChanged, which brings the buttons up to date.
void TFindDialog::SetFindText(const std::u16string& Text) { FFindEdit->setText(WideToQString(Text)); }

void TFindDialog::ShowDirection() {
  // A second call keeps the existing box and the user's choice in it.
  if (FUp) return;
  auto* Box = new QGroupBox(QStringLiteral("Richtung"), this);
  FUp = new QRadioButton(QStringLiteral("Nach oben"), Box);
  auto* Down = new QRadioButton(QStringLiteral("Nach unten"), Box);
  // The two radio buttons share Box as parent, so checking one unchecks the other.
  Down->setChecked(true);
  auto* Layout = new QHBoxLayout(Box);
  Layout->addWidget(FUp);
  Layout->addWidget(Down);
  // The column holds the grid, two check boxes and the stretch, so count is 4 and the box goes in
  // at index 3, above the stretch.
  FLeft->insertWidget(FLeft->count() - 1, Box);
}

// Nothing to search for: the dialog's commands wait for a text.
void TFindDialog::UpdateButtons() {
  const bool HasText = !FFindEdit->text().isEmpty();
  FFindNext->setEnabled(HasText);
  if (FReplace) FReplace->setEnabled(HasText);
  if (FReplaceAll) FReplaceAll->setEnabled(HasText);
}
