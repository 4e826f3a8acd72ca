// The KestrelPL error dialog ("KestrelPL Fehler"): a compile or run-time
// error with its reason, the source line, the module and the position, and
// "Hilfe" for the error's topic in the help file.  Callers set the title,
// reason, error line, module, column, line and error code, then show it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct THldCompileErrorReport;

class THldKestrelPLErrorDialog : public QDialog {
public:
  explicit THldKestrelPLErrorDialog(QWidget* Parent = nullptr);

  // The caption becomes Title with " [n]", n the code without its sign.
  void SetTitle(const std::string& Title);
  void SetReason(const std::string& Reason);
  void SetErrorLine(const std::string& Text);
  void SetModule(const std::string& Module);
  void SetLine(int32_t Line);
  void SetColumn(int32_t Column);
  // Error codes are negative.
  void SetErrorCode(int32_t Code);
  // "ctxErr061" for the code -61.
  std::string GetHelpContext() const;

  int32_t Line() const { return FLine; }
  int32_t Column() const { return FColumn; }
  int32_t ErrorCode() const { return FErrorCode; }

  QPlainTextEdit* ReasonMemo;
  QLineEdit* ModulEdit;
  QLineEdit* ErrorLineEdit;
  QLabel* PositionLabel;
  QPushButton* HelpButton;
  QPushButton* CloseButton;

private:
  void UpdatePosition();

  int32_t FColumn = 0;
  int32_t FLine = 0;
  int32_t FErrorCode = 0;
  std::string FTitle;
};

// Fills Dialog from Report in the callers' order; a title that already
// ends in its code's " [n]" is taken without it.
void FillKestrelPLErrorDialog(THldKestrelPLErrorDialog& Dialog, const THldCompileErrorReport& Report);
// The text of a run-time error as the main window words it ("Laufzeitfehler
// (n)", reason, statement, "module, Zeile l, Position p", one per line) as
// a report; a text of another form becomes the reason under "Fehler".
THldCompileErrorReport KestrelPLErrorReportFromText(const std::string& Text);
