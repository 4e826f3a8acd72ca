// The expression error dialog ("Kestrel Expression Fehler"): what failed in
// a formula, condition or event expression of a form, with a help button
// that opens the help topic of the error number.  One instance serves the
// whole program; it is made on first use.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class THldKestrelExpressionErrorDialog : public QDialog {
public:
  explicit THldKestrelExpressionErrorDialog(QWidget* Parent = nullptr);

  // The caption becomes Text + " [" + the negated error number + "]".
  void SetTitle(const std::string& Text);
  // The caption is rebuilt with the stored title.
  void SetErrorNumber(int32_t Number);
  int32_t ErrorNumber() const { return FErrorNumber; }
  // The reason's lines (Windows-1252, lines divided by CR LF).
  void SetReason(const std::string& Text);
  void SetExpressionText(const std::string& Text);
  void SetBehindText(const std::string& Text);
  // "ctxErr" and the negated error number with at least three digits.
  std::string HelpTopic() const;
  // Shows the dialog modally, through the installed runner when there is
  // one.
  void Execute();

  QPlainTextEdit* ReasonMemo;
  QLineEdit* ElementEdit;
  QLineEdit* ErrorLineEdit;
  QLineEdit* ModulEdit;
  QPushButton* CloseButton;
  QPushButton* HelpButton;

private:
  void UpdateCaption();

  int32_t FErrorNumber = 0;
  std::string FTitle;
};

// The program's one error dialog, made on first use.
THldKestrelExpressionErrorDialog& KestrelExpressionErrorDialog();
// Frees it, so that the next use makes a new one (tests).
void ResetKestrelExpressionErrorDialog();

// Shows the dialog in place of its modal loop (tests read what it shows).
// Returns the runner it replaces; an empty one restores the modal loop.
using TExpressionErrorRunner = std::function<void(THldKestrelExpressionErrorDialog& Dialog)>;
TExpressionErrorRunner SetExpressionErrorRunner(TExpressionErrorRunner Runner);
