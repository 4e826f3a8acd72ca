/*
 * Builds the password dialog and ties it to the engine's process-wide password event. The event
 * runs RequestPassword, which goes through AskTablePassword to the Execute of a fresh dialog;
 * Execute runs the dialog by way of ModalRunner and, on OK, writes the joined text into Key.
 * Accepted comes back as Retry true, any other result as Retry false with Key untouched. The event
 * leads here once RegisterKdbPasswordPrompt has run.
 */
#include "app/dataui/KdbPwdDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/KdbDatabase.h"
#include "platform/ui/UiStrings.h"

TKdbPasswordDlg::TKdbPasswordDlg(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("KestrelDB Password"));
  Label1 = new QLabel(QStringLiteral("The table is protected. Please enter the password. If the table is encrpyted "
                                     "you must enter a key as well."));
  Label1->setWordWrap(true);
  TableNameEdit = new QLineEdit;
  TableNameEdit->setObjectName("TableNameEdit");
  TableNameEdit->setReadOnly(true);
  PasswordEdit = new QLineEdit;
  PasswordEdit->setObjectName("PasswordEdit");
  PasswordEdit->setEchoMode(QLineEdit::Password);
  KeyEdit = new QLineEdit;
  KeyEdit->setObjectName("KeyEdit");
  KeyEdit->setEchoMode(QLineEdit::Password);
  Button1 = new QPushButton(QStringLiteral("Ok"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"));
  auto* fields = new QGridLayout;
  const struct {
    const char* Caption;
    QLineEdit* Edit;
  } rows[] = {{"Table", TableNameEdit}, {"Password", PasswordEdit}, {"Key", KeyEdit}};
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(QString::fromLatin1(r.Caption));
    label->setBuddy(r.Edit);
    fields->addWidget(label, row, 0);
    // The increment sits in the second call, so a caption and its edit share a row: 0 Table, 1
    // Password, 2 Key.
    fields->addWidget(r.Edit, row++, 1);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  // The widgets were created without a parent and join the dialog with the layouts above.
  // setTabOrder needs both widgets in one window, so it has to follow them.
  setTabOrder(TableNameEdit, PasswordEdit);
  setTabOrder(PasswordEdit, KeyEdit);
  setTabOrder(KeyEdit, Button1);
  setTabOrder(Button1, Button2);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Answers a reference to one static runner: assigning to it changes how every later Execute in the
// process runs, until it is assigned again.
TKdbPasswordDlg::TModalRunner& TKdbPasswordDlg::ModalRunner() {
  static TModalRunner runner = [](TKdbPasswordDlg& Dialog) { return Dialog.exec(); };
  return runner;
}

int TKdbPasswordDlg::Execute(const std::string& TableName, std::u16string& Key) {
  TableNameEdit->setText(AnsiToQString(TableName));
  // A second Execute on the same dialog must not start with the earlier input.
  PasswordEdit->clear();
  KeyEdit->clear();
  const int result = ModalRunner()(*this);
  if (result == QDialog::Accepted) {
    Key = QStringToWide(PasswordEdit->text());
    // "geheim" and "k" give "geheim;k", an empty password and "k" give ";k", and without a key
    // there is no ";".
    if (!KeyEdit->text().isEmpty()) Key.append(u";").append(QStringToWide(KeyEdit->text()));
  }
  return result;
}

bool AskTablePassword(const std::string& TableName, std::u16string& Key) {
  TKdbPasswordDlg dialog;
  return dialog.Execute(TableName, Key) == QDialog::Accepted;
}

void TPasswordRequester::RequestPassword(TObject*, const std::string& TableName, std::u16string& Key, bool& Retry) {
  Retry = AskTablePassword(TableName, Key);
}

void RegisterKdbPasswordPrompt() {
  // Static, because the event calls it long after this function has returned.
  static TPasswordRequester requester;
  KdbDataSet::SetDefaultPasswordEvent(
      [](TObject* Sender, const std::string& TableName, std::u16string& Key, bool& Retry) {
        requester.RequestPassword(Sender, TableName, Key, Retry);
      });
}
