/*
 * Builds the keyword search dialog in code and turns what the user enters into a condition text.
 * The constructor makes the widgets, names them and connects the check box to the memo and the
 * buttons to accept and reject. GetKeywordTable and GetCondition read the widgets at the moment of
 * the call and convert the text with QStringToAnsi; no copy of the input is kept. The check box
 * alone decides whether the memo or the three keyword fields count.
 */
#include "app/datawindows/HldFulltextSearchDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/UiStrings.h"

// Every widget gets the dialog as its parent and is freed with it. The table box is left without
// entries here; they have to be added through the public pointer.
THldFulltextSearchDialog::THldFulltextSearchDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldFulltextSearchDialog");
  setWindowTitle(QString::fromUtf8("Suche mit Schlüsselwörtern"));
  setSizeGripEnabled(true);
  KeywordTablesComboBox = new QComboBox(this);
  KeywordTablesComboBox->setObjectName("KeywordTablesComboBox");
  auto edit = [this](const char* Name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(Name);
    return e;
  };
  KeyWord1Edit = edit("KeyWord1Edit");
  KeyWord2Edit = edit("KeyWord2Edit");
  KeyWord3Edit = edit("KeyWord3Edit");
  DirectInputCheckBox = new QCheckBox("Suchbedingung direkt eingeben", this);
  DirectInputCheckBox->setObjectName("DirectInputCheckBox");
  ConditionMemo = new QPlainTextEdit(this);
  ConditionMemo->setObjectName("ConditionMemo");
  // Matches the check box, which starts unchecked. The toggled signal comes only on a change, so
  // the first state must be set by hand.
  ConditionMemo->setEnabled(false);
  connect(DirectInputCheckBox, &QCheckBox::toggled, ConditionMemo, &QWidget::setEnabled);
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* keywords = new QHBoxLayout;
  keywords->addWidget(KeyWord1Edit);
  keywords->addWidget(new QLabel("und", this));
  keywords->addWidget(KeyWord2Edit);
  keywords->addWidget(new QLabel("und", this));
  keywords->addWidget(KeyWord3Edit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Zu verwendende Stichworttabelle", this));
  layout->addWidget(KeywordTablesComboBox);
  layout->addWidget(new QLabel(QString::fromUtf8("Die folgenden Stichwörter sollen alle vorkommen"), this));
  layout->addLayout(keywords);
  layout->addWidget(DirectInputCheckBox);
  // The stretch factor gives the memo the extra height when the dialog is enlarged.
  layout->addWidget(ConditionMemo, 1);
  layout->addWidget(new QLabel("Bedeutung der Operatoren\n, = AND | + = OR | - = NOT", this));
  layout->addLayout(buttons);
  resize(520, 340);
}

// Gives an empty text while the box has no entry chosen.
std::string THldFulltextSearchDialog::GetKeywordTable() const {
  return QStringToAnsi(KeywordTablesComboBox->currentText());
}

std::string THldFulltextSearchDialog::GetCondition() const {
  // The memo's text is returned as typed, even when it is empty; the keyword fields are then
  // ignored.
  if (DirectInputCheckBox->isChecked()) return QStringToAnsi(ConditionMemo->toPlainText());
  QString condition;
  for (const QLineEdit* keyword : {KeyWord1Edit, KeyWord2Edit, KeyWord3Edit}) {
    // Only a field without any character is skipped; one that holds just blanks still counts as a
    // keyword.
    if (keyword->text().isEmpty()) continue;
    // The separator goes in only when a keyword already stands before it, so gaps leave no stray
    // comma: "a", "" and "c" give "a , c".
    if (!condition.isEmpty()) condition += " , ";
    condition += keyword->text();
  }
  return QStringToAnsi(condition);
}

void THldFulltextSearchDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Runs each time the dialog is shown. Without it the focus would tend to go to the table box,
  // which was made first and so leads the tab order.
  KeyWord1Edit->setFocus();
}
