// "Ausdruck berechnen": evaluates an expression through the scripting host,
// with the table handles of a module, while the debugger holds a program,
// and shows the value as text (null as empty, an error as its message).
// The expressions evaluated head the combo box's history (20 entries, no
// repeats), kept while the program runs.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TKdbEasyModule;
class TKdbEasyScripting;

class THldEvaluateDialog : public QDialog {
public:
  explicit THldEvaluateDialog(QWidget* Parent = nullptr);

  void SetScripting(TKdbEasyScripting* Host) { FHost = Host; }
  // The module whose table handles the expression sees; null for none.
  void SetModule(TKdbEasyModule* Module) { FModule = Module; }
  void SetExpression(const std::string& Text);
  // "Auswerten".
  void Evaluate();

  QComboBox* ExpressionComboBox;
  QPlainTextEdit* ValueMemo;
  QPushButton* EvaluateButton;
  QPushButton* CloseButton;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  TKdbEasyScripting* FHost = nullptr;
  TKdbEasyModule* FModule = nullptr;
};
