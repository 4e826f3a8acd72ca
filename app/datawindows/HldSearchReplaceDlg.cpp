/*
 * Builds the dialog in which assignments are gathered line by line, and turns them and the
 * condition into plain strings for the caller. The list widget is the only store of the
 * assignments: adding and removing work on it directly, and AssignmentText reads it back through
 * DelimitedText. The two assistants run other dialogs modally and write into the edit fields only
 * when these are confirmed. They work with the module, context and condition dialog set
 * beforehand. Widgets hold Unicode, the strings handed out are ANSI.
 */
#include "app/datawindows/HldSearchReplaceDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/datawindows/HldByConditionDlg.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "platform/ui/UiStrings.h"

// Joins the lines so that they can be split again without loss. The line Ort := "Bonn" contains
// blanks and quotes and becomes "Ort := ""Bonn""". No lines give an empty text, while a single
// empty line gives a pair of quotes, so the two can be told apart.
std::string DelimitedText(const std::vector<std::string>& Lines, char Delimiter, char Quote) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += Delimiter;
    const std::string& line = Lines[i];
    // Control characters such as tabs and line breaks count like blanks. The cast to unsigned
    // matters for ANSI letters: ö is 0xF6, negative in a signed char, and would otherwise count as
    // smaller than a blank.
    const bool quoted = line.empty() || std::any_of(line.begin(), line.end(), [&](char C) {
                          return static_cast<uint8_t>(C) <= ' ' || C == Delimiter || C == Quote;
                        });
    if (!quoted) {
      text += line;
      continue;
    }
    text += Quote;
    for (char c : line) {
      if (c == Quote) text += Quote;
      text += c;
    }
    text += Quote;
  }
  return text;
}

// Creates the widgets as children of the dialog, which frees them, connects the buttons and then
// lays everything out. The field list stays empty here; the user of the dialog fills
// ComboBoxFieldNames.
THldSearchReplaceDialog::THldSearchReplaceDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldSearchReplaceDialog");
  setWindowTitle("Suchen und Ersetzen");
  ComboBoxFieldNames = new QComboBox(this);
  ComboBoxFieldNames->setObjectName("ComboBoxFieldNames");
  EditExpression = new QLineEdit(this);
  EditExpression->setObjectName("EditExpression");
  ListBoxExpressionList = new QListWidget(this);
  ListBoxExpressionList->setObjectName("ListBoxExpressionList");
  MemoCondition = new QPlainTextEdit(this);
  MemoCondition->setObjectName("MemoCondition");
  auto button = [this](const QString& Caption, const char* Name, const QString& Hint) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(Name);
    b->setToolTip(Hint);
    // Push buttons in a QDialog are auto-default, so Enter could press whichever has the focus.
    // With this off, Enter goes to OK, the default button.
    b->setAutoDefault(false);
    return b;
  };
  AddButton = button("+", "AddButton", QString::fromUtf8("Ersetzung hinzufügen"));
  RemoveButton = button("-", "RemoveButton", "Ersetzung entfernen");
  ExpressionAssistantButton = button("Assistent", "ExpressionAssistantButton", "Assistent");
  ConditionAssistantButton = button("Assistent", "ConditionAssistantButton", "Assistent");
  OKButton = button("&OK", "OKButton", QString());
  OKButton->setDefault(true);
  CancelButton = button("&Abbrechen", "CancelButton", QString());
  connect(AddButton, &QPushButton::clicked, this, [this] { AddAssignment(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveAssignment(); });
  connect(ExpressionAssistantButton, &QPushButton::clicked, this, [this] { ExpressionAssistant(); });
  connect(ConditionAssistantButton, &QPushButton::clicked, this, [this] { ConditionAssistant(); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* assignment = new QGridLayout;
  assignment->addWidget(new QLabel("Inhalt von Feld", this), 0, 0);
  assignment->addWidget(new QLabel("ersetzen durch", this), 0, 1);
  assignment->addWidget(ComboBoxFieldNames, 1, 0);
  assignment->addWidget(EditExpression, 1, 1);
  assignment->addWidget(ExpressionAssistantButton, 1, 2);
  assignment->addWidget(AddButton, 1, 3);
  assignment->setColumnStretch(1, 1);
  auto* list = new QHBoxLayout;
  list->addWidget(ListBoxExpressionList, 1);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(RemoveButton);
  listButtons->addStretch();
  list->addLayout(listButtons);
  auto* condition = new QHBoxLayout;
  condition->addWidget(MemoCondition, 1);
  auto* conditionButtons = new QVBoxLayout;
  conditionButtons->addWidget(ConditionAssistantButton);
  conditionButtons->addStretch();
  condition->addLayout(conditionButtons);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(assignment);
  layout->addWidget(new QLabel("Liste der Ersetzungen", this));
  layout->addLayout(list, 1);
  layout->addWidget(new QLabel("In Datensätzen, auf die folgende Bedingung zutrifft", this));
  layout->addLayout(condition, 1);
  layout->addLayout(buttons);
  resize(560, 440);
}

// The whole line is compared, so the same field may be listed twice with different expressions;
// only an identical line is selected instead of added.
void THldSearchReplaceDialog::AddAssignment() {
  const QString field = ComboBoxFieldNames->currentText();
  const QString expression = EditExpression->text();
  if (ComboBoxFieldNames->currentIndex() < 0 || field.isEmpty() || expression.isEmpty()) return;
  const QString line = field + " := " + expression;
  QList<QListWidgetItem*> found = ListBoxExpressionList->findItems(line, Qt::MatchExactly);
  // Constructing the item with the list as its parent already appends it.
  QListWidgetItem* item = found.isEmpty() ? new QListWidgetItem(line, ListBoxExpressionList) : found.front();
  ListBoxExpressionList->setCurrentItem(item);
}

// Selects the line before the removed one, or the second of the remaining lines if the first was
// removed: of three lines, removing row 2 or row 0 selects row 1 both times. Without a selection
// nothing is removed, yet the selection still moves by the same rule.
void THldSearchReplaceDialog::RemoveAssignment() {
  QListWidget& list = *ListBoxExpressionList;
  const int previous = list.currentRow();
  // takeItem only detaches the item and passes ownership to the caller, hence the delete.
  if (previous >= 0) delete list.takeItem(previous);
  const int count = list.count();
  // Stays -1 when the list has become empty, which clears the current row.
  int next = -1;
  if (count == 1)
    next = 0;
  else if (count > 1)
    next = previous <= 0 ? 1 : previous - 1;
  list.setCurrentRow(next);
}

// The assistant is an instance that outlives this call, so module, context, kind and formula are
// set anew each time; otherwise values of an earlier use would remain.
void THldSearchReplaceDialog::ExpressionAssistant() {
  THldExpressionDialog& assistant = ExpressionDialog();
  assistant.Module = FModule;
  assistant.Context = FContext;
  assistant.IsCondition = false;
  assistant.SetFormula(QStringToAnsi(EditExpression->text()));
  if (assistant.Execute()) EditExpression->setText(AnsiToQString(assistant.GetFormula()));
}

// Does nothing without a condition dialog. The borrowed dialog serves here only to compose a
// condition, so its action choice and switch are disabled while it runs and enabled again
// afterwards, also after a cancel.
void THldSearchReplaceDialog::ConditionAssistant() {
  if (FConditionDialog == nullptr) return;
  FConditionDialog->ActionRadioGroup->setEnabled(false);
  FConditionDialog->SwitchCheckBox->setEnabled(false);
  const bool ok = FConditionDialog->exec() == QDialog::Accepted;
  FConditionDialog->ActionRadioGroup->setEnabled(true);
  FConditionDialog->SwitchCheckBox->setEnabled(true);
  if (ok) MemoCondition->setPlainText(AnsiToQString(FConditionDialog->GetCondition()));
}

// A line made by AddAssignment has blanks around ":=" and is therefore quoted, so a semicolon
// inside an expression does not split it.
std::string THldSearchReplaceDialog::AssignmentText() const {
  std::vector<std::string> lines;
  for (int i = 0; i < ListBoxExpressionList->count(); ++i)
    lines.push_back(QStringToAnsi(ListBoxExpressionList->item(i)->text()));
  return DelimitedText(lines, ';', '"');
}

std::string THldSearchReplaceDialog::Condition() const { return QStringToAnsi(MemoCondition->toPlainText()); }
