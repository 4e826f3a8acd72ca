// The table password prompt: when the engine opens a protected table and
// its database has no password handler, the process-wide password event
// asks the user for the table's password and, for an encrypted table, its
// key, and hands both to the engine as one text ("password;key").
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "platform/classlib/SysUtils.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TKdbPasswordDlg : public QDialog {
public:
  explicit TKdbPasswordDlg(QWidget* Parent = nullptr);

  // Shows TableName with both edits empty and runs the dialog.  On OK Key
  // is the password, followed by ";" and the key when one was typed.
  // Answers QDialog::Accepted or Rejected; Key stays on Cancel.
  int Execute(const std::string& TableName, std::u16string& Key);

  // Runs the dialog modally; tests put a scripted answer in its place.
  using TModalRunner = std::function<int(TKdbPasswordDlg& Dialog)>;
  static TModalRunner& ModalRunner();

  QLabel* Label1;
  QLineEdit* TableNameEdit;
  QLineEdit* PasswordEdit;
  QLineEdit* KeyEdit;
  QPushButton* Button1;
  QPushButton* Button2;
};

// Asks for the password of TableName; true on OK with Key set.
bool AskTablePassword(const std::string& TableName, std::u16string& Key);

// Carries the process-wide password event.
class TPasswordRequester {
public:
  // Retry is true exactly when the user answered OK.
  void RequestPassword(TObject* Sender, const std::string& TableName, std::u16string& Key, bool& Retry);
};

// Installs the prompt as the process-wide password event.
void RegisterKdbPasswordPrompt();
