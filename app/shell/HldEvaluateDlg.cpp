// The evaluation dialog; see HldEvaluateDlg.h.
#include "app/shell/HldEvaluateDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/Variants.h"
#include "platform/ui/UiStrings.h"

namespace {

constexpr int HistorySize = 20;

// One list for all dialogs of the run, made at the first call; a new dialog starts with the
// expressions of earlier ones.
QStringList& History() {
  static QStringList history;
  return history;
}

}  // namespace

THldEvaluateDialog::THldEvaluateDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("EvaluateDialog"));
  setWindowTitle(QStringLiteral("Ausdruck berechnen"));
  setMinimumSize(355, 245);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Ausdruck"), this));
  ExpressionComboBox = new QComboBox(this);
  ExpressionComboBox->setObjectName(QStringLiteral("ExpressionComboBox"));
  ExpressionComboBox->setEditable(true);
  // Evaluate keeps the list itself; Qt would otherwise add the text on Enter.
  ExpressionComboBox->setInsertPolicy(QComboBox::NoInsert);
  ExpressionComboBox->addItems(History());
  // Filling an empty combo box makes its first entry current and puts it into the edit line; this
  // empties the line again.
  ExpressionComboBox->setEditText(QString());
  layout->addWidget(ExpressionComboBox);
  layout->addWidget(new QLabel(QStringLiteral("Wert"), this));
  ValueMemo = new QPlainTextEdit(this);
  ValueMemo->setObjectName(QStringLiteral("ValueMemo"));
  layout->addWidget(ValueMemo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  EvaluateButton = new QPushButton(QStringLiteral("Auswerten"), this);
  EvaluateButton->setDefault(true);
  CloseButton = new QPushButton(QStringLiteral("C&lose"), this);
  CloseButton->setToolTip(QStringLiteral("Close"));
  buttons->addWidget(EvaluateButton);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  connect(EvaluateButton, &QPushButton::clicked, this, [this] { Evaluate(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { done(1); });
}

void THldEvaluateDialog::SetExpression(const std::string& Text) { ExpressionComboBox->setEditText(AnsiToQString(Text)); }

void THldEvaluateDialog::Evaluate() {
  const QString text = ExpressionComboBox->currentText();
  // A blank expression leaves value and history as they are.
  if (text.trimmed().isEmpty()) return;
  QStringList& history = History();
  // Removed first, so a repeat moves to the head: a, b, c becomes c, a, b when c is evaluated. The
  // match is exact, spaces and case included. Expressions that fail are kept too, as this comes
  // before the evaluation.
  history.removeAll(text);
  history.prepend(text);
  while (history.size() > HistorySize) history.removeLast();
  ExpressionComboBox->clear();
  ExpressionComboBox->addItems(history);
  // clear() emptied the edit line as well, so the expression is put back.
  ExpressionComboBox->setEditText(text);
  QString shown;
  try {
    TVariant value;
    // Without a host the value stays unset and an empty text is shown.
    if (FHost != nullptr) FHost->Evaluate(0, QStringToWide(text), value, FModule);
    shown = value.IsNull() || value.IsEmpty() ? QString() : AnsiToQString(VarToStr(value));
  } catch (const Exception& E) {
    shown = WideToQString(E.Message());
  }
  ValueMemo->setPlainText(shown);
}

// With the whole expression selected at each show, typing replaces it.
void THldEvaluateDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ExpressionComboBox->setFocus();
  if (QLineEdit* edit = ExpressionComboBox->lineEdit()) edit->selectAll();
}
