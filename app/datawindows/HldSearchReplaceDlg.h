// The replacement dialog ("Suchen und Ersetzen"): a list of field
// assignments and the condition of the records they are made in.  The
// formula assistant helps with an expression, the window's condition
// dialog with the condition.  The dialog checks nothing; the data window
// reports what the engine refuses.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class THldByConditionDialog;
class TKdbEasyModule;

class THldSearchReplaceDialog : public QDialog {
public:
  explicit THldSearchReplaceDialog(QWidget* Parent = nullptr);

  void SetModule(TKdbEasyModule* Module) { FModule = Module; }
  // The evaluation context handed to the formula assistant; 0 none.
  void SetContext(int16_t Context) { FContext = Context; }
  // The window's condition dialog, borrowed for the condition assistant.
  void SetConditionDialog(THldByConditionDialog* Dialog) { FConditionDialog = Dialog; }

  // Field + " := " + expression is appended unless listed, and selected;
  // nothing without a field or an expression.
  void AddAssignment();
  // Removes the selected line and selects the neighbour.
  void RemoveAssignment();
  void ExpressionAssistant();
  void ConditionAssistant();
  // The assignments as delimited text: lines divided by ";", each holding
  // a blank enclosed in double quotes, double quotes inside doubled.
  std::string AssignmentText() const;
  std::string Condition() const;

  QComboBox* ComboBoxFieldNames;
  QLineEdit* EditExpression;
  QListWidget* ListBoxExpressionList;
  QPlainTextEdit* MemoCondition;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  QPushButton* ExpressionAssistantButton;
  QPushButton* ConditionAssistantButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

private:
  TKdbEasyModule* FModule = nullptr;
  int16_t FContext = 0;
  THldByConditionDialog* FConditionDialog = nullptr;
};

// Lines as delimited text: divided by Delimiter, a line holding a blank, the
// delimiter or the quote enclosed in Quote with Quote inside doubled.
std::string DelimitedText(const std::vector<std::string>& Lines, char Delimiter, char Quote);
