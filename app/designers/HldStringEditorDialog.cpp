/*
 * Lets the user edit a text of several lines in a plain text memo, which alone holds the state.
 * Callers hand the text in as one string or as a list of lines and can read it back either way,
 * whichever way it was set. Both pairs of methods convert between ANSI strings and the memo's
 * Unicode text, where a line break is a bare LF.
 */
#include "app/designers/HldStringEditorDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

THldStringEditorDialog::THldStringEditorDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldStringEditorDialog");
  setWindowTitle("Texteingabe");
  auto* label = new QLabel("Text", this);
  label->setObjectName("TextLabel");
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  label->setBuddy(Memo);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(Memo, 1);
  layout->addLayout(closing.Row);
  resize(400, 300);
}

std::string THldStringEditorDialog::Text() const {
  QString text = Memo->toPlainText();
  text.replace("\n", "\r\n");
  return QStringToAnsi(text);
}

// A CR LF pair is reduced before the lone CRs are, or it would count as two breaks: "a\r\nb\rc"
// becomes the three lines a, b and c.
void THldStringEditorDialog::SetText(const std::string& Value) {
  QString text = AnsiToQString(Value);
  // Lines may end with CR LF, LF or a lone CR.
  text.replace("\r\n", "\n").replace('\r', '\n');
  Memo->setPlainText(text);
}

std::vector<std::string> THldStringEditorDialog::Lines() const {
  std::vector<std::string> lines;
  const QString text = Memo->toPlainText();
  // Splitting an empty text would give one empty line, so an empty memo is answered here with no
  // lines at all.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(QStringToAnsi(line));
  return lines;
}

void THldStringEditorDialog::SetLines(const std::vector<std::string>& Value) {
  QStringList lines;
  for (const std::string& line : Value) lines << AnsiToQString(line);
  Memo->setPlainText(lines.join('\n'));
}
