// The shared input dialog ("Eingabe"): a prompt, one edit, OK and
// Abbrechen.  The prompt may run over several lines; the dialog grows
// downwards with it when shown.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class THldInputDialog : public QDialog {
public:
  explicit THldInputDialog(QWidget* Parent = nullptr);

  // Shows the dialog modally with Caption, Prompt and Text (Windows-1252);
  // with Password every character shows as "*".  OK: Text takes the edit's
  // text and the answer is true; otherwise Text stays.
  bool Execute(const std::string& Caption, const std::string& Prompt, std::string& Text, bool Password);

  QLabel* LabelInput;
  QLineEdit* EditInput;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  void showEvent(QShowEvent* Event) override;
};
