// The password input, administrator, text editor and list dialogs, and the
// registration of the project dialogs; see HldProjectDialogs.h.
#include "app/shell/HldProjectDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

#include "app/shell/HldDbNavigatorFrm.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldInfoDlg.h"
#include "app/shell/HldProjectDialogParts.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/UiStrings.h"

// Builds the smaller project dialogs in code and registers the functions through which the shell
// opens them. RegisterProjectDialogs fills the registry's dialog slots, so callers need not know
// the dialog classes. The functions that ask for input copy the caller's values into a dialog
// where needed, run it modally, and write the results back only after OK; on cancel they return
// false and leave the caller's data alone. The database explorer differs: it is one lasting window
// that is refreshed and brought to the front.
std::pair<QPushButton*, QPushButton*> AddDialogButtons(QDialog* Dialog, QBoxLayout* Layout) {
  auto* buttons = new QDialogButtonBox(Dialog);
  // The roles make the button box emit accepted or rejected, which the connections below pass on
  // to the dialog.
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
  Layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
  return {ok, cancel};
}

QLineEdit* NewPasswordEdit(QWidget* Parent) {
  auto* edit = new QLineEdit(Parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// --- Password input ---

THldPasswordInputDialog::THldPasswordInputDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldPasswordInputDialog");
  setWindowTitle("Passwort eingeben");
  auto* layout = new QVBoxLayout(this);
  CommentLabel = new QLabel(
      QString::fromUtf8("Das Element ist gesch\xC3\xBCtzt. Bitte geben Sie Passwort und Schl\xC3\xBCssel ein."), this);
  CommentLabel->setWordWrap(true);
  layout->addWidget(CommentLabel);
  auto* grid = new QGridLayout;
  PasswordEdit = NewPasswordEdit(this);
  KeyEdit = NewPasswordEdit(this);
  grid->addWidget(new QLabel("Passwort", this), 0, 0);
  grid->addWidget(PasswordEdit, 0, 1);
  grid->addWidget(new QLabel(QString::fromUtf8("Schl\xC3\xBCssel"), this), 1, 0);
  grid->addWidget(KeyEdit, 1, 1);
  layout->addLayout(grid);
  // The returned buttons are not needed here; the dialog owns them through the button box.
  AddDialogButtons(this, layout);
  setMinimumWidth(320);
}

// Clears both fields on each showing, so an earlier input does not reappear. Text placed in them
// before exec would be lost as well.
void THldPasswordInputDialog::showEvent(QShowEvent* Event) {
  PasswordEdit->clear();
  KeyEdit->clear();
  QDialog::showEvent(Event);
  // Set after the base class has handled the event, so that typing starts in the password field.
  PasswordEdit->setFocus();
}

// --- Administrator password ---

THldAdministratorPasswordDialog::THldAdministratorPasswordDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldAdministratorPasswordDialog");
  setWindowTitle("Administrator-Passwort");
  auto* layout = new QVBoxLayout(this);
  // The literal is split after \xB6 because a hex escape takes in all hex digits that follow; the
  // two letters f of "ffnet" would otherwise become part of it.
  layout->addWidget(new QLabel(QString::fromUtf8("Geben Sie das Administrator-Passwort ein. Ohne \n"
                                                 "Passwort wird das Projekt im User-Modus ge\xC3\xB6" "ffnet."),
                               this));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Passwort", this));
  PasswordEdit = NewPasswordEdit(this);
  row->addWidget(PasswordEdit, 1);
  layout->addLayout(row);
  AddDialogButtons(this, layout);
}

// Unlike the password input, this leaves the text alone, because the registered function fills in
// the current password before the dialog is shown.
void THldAdministratorPasswordDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  PasswordEdit->setFocus();
}

// --- Table list ---

THldListBoxDialog::THldListBoxDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldListBoxDialog");
  auto* layout = new QVBoxLayout(this);
  LabelListBox = new QLabel("Tabellen", this);
  layout->addWidget(LabelListBox);
  ListBox = new QListWidget(this);
  layout->addWidget(ListBox, 1);
  std::tie(ButtonOk, ButtonCancel) = AddDialogButtons(this, layout);
  // A double click on an entry counts as choosing it with OK.
  connect(ListBox, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Replaces the whole list. The entries come in the Windows-1252 text of the project code and are
// converted for Qt.
void THldListBoxDialog::SetItems(const std::vector<std::string>& Items) {
  ListBox->clear();
  for (const std::string& item : Items) ListBox->addItem(AnsiToQString(item));
}

// Gives -1 if no row is current, so callers must check the range before using it.
int32_t THldListBoxDialog::ItemIndex() const { return ListBox->currentRow(); }

void THldListBoxDialog::SetItemIndex(int32_t Index) { ListBox->setCurrentRow(Index); }

// --- Registration ---

namespace {

// The window in front: a dialog shows centred over it.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// The explorer is made once and kept until the main window goes.
THldDbNavigatorForm* Explorer() {
  // The main window owns the explorer and deletes it. QPointer turns null at that moment, so the
  // next call makes a new one and does not use a dead pointer.
  static QPointer<THldDbNavigatorForm> explorer;
  if (explorer.isNull()) {
    explorer = new THldDbNavigatorForm(MainForm());
    explorer->OnGetTables = [] {
      // The main form is looked up at each call and not captured, so the function holds no pointer
      // to an older one. If it is not a THldFrame, the list is empty.
      auto* frame = dynamic_cast<THldFrame*>(MainForm());
      return frame != nullptr ? frame->FamilyTables() : std::vector<KdbDataSet::TKdbTable*>();
    };
  }
  return explorer;
}

}  // namespace

void RegisterProjectDialogs(THldShellRegistry& Registry) {
  THldShellDialogs& dialogs = Registry.Dialogs;
  dialogs.ProjectPasswords = [](THldProjectPasswords& Passwords) {
    THldProjectPasswordsDialog dialog(DialogParent());
    // Must be set before exec, as it shapes what the dialog asks for.
    dialog.MasterOnly = Passwords.MasterOnly;
    if (dialog.exec() != QDialog::Accepted) return false;
    Passwords.MasterPassword = dialog.GetMasterPassword();
    Passwords.MasterKey = dialog.GetMasterKey();
    Passwords.AdminPassword = dialog.GetAdminPassword();
    return true;
  };
  dialogs.PasswordInput = [](THldPasswordRequest& Request) {
    THldPasswordInputDialog dialog(DialogParent());
    // An empty comment keeps the dialog's own text. The comment can be set before exec because
    // showEvent clears just the two input fields.
    if (!Request.Comment.empty()) dialog.CommentLabel->setText(AnsiToQString(Request.Comment));
    if (dialog.exec() != QDialog::Accepted) return false;
    Request.Password = QStringToAnsi(dialog.PasswordEdit->text());
    Request.Key = QStringToAnsi(dialog.KeyEdit->text());
    return true;
  };
  dialogs.AdministratorPassword = [](std::string& Password) {
    THldAdministratorPasswordDialog dialog(DialogParent());
    // The password passed in is shown as marks and can be accepted unchanged with OK.
    dialog.PasswordEdit->setText(AnsiToQString(Password));
    if (dialog.exec() != QDialog::Accepted) return false;
    Password = QStringToAnsi(dialog.PasswordEdit->text());
    return true;
  };
  dialogs.Settings = [](THldNetworkSettings& Settings) {
    THldNetworkDialog dialog(DialogParent());
    dialog.setWindowTitle("Anwender und Netzwerk Einstellungen");
    // The settings go in before exec and come back through GetSettings only after OK.
    dialog.SetSettings(Settings);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.GetSettings(Settings);
    return true;
  };
  dialogs.TextEditor = [](std::string& Text) {
    THldStringEditorDialog dialog(DialogParent());
    dialog.SetText(Text);
    if (dialog.exec() != QDialog::Accepted) return false;
    Text = dialog.Text();
    return true;
  };
  // Index works both ways: it selects the starting row and receives the chosen one. It can come
  // back as -1 when no row is selected, which ChooseTableFile treats like browsing.
  dialogs.TableList = [](const std::string& Caption, const std::vector<std::string>& Tables, int32_t& Index) {
    THldListBoxDialog dialog(DialogParent());
    dialog.setWindowTitle(AnsiToQString(Caption));
    dialog.SetItems(Tables);
    dialog.SetItemIndex(Index);
    if (dialog.exec() != QDialog::Accepted) return false;
    Index = dialog.ItemIndex();
    return true;
  };
  dialogs.InfoBox = [](const THldInfoBoxTexts& Texts) {
    THldInfoDlg dialog(DialogParent());
    dialog.SetTexts(Texts);
    dialog.exec();
  };
  dialogs.DatabaseExplorer = [](KdbDataSet::TKdbDatabase&, const std::string& TableName) {
    THldDbNavigatorForm* explorer = Explorer();
    // The table list is refreshed before the selection, so that a table added since the last
    // showing can be selected.
    explorer->UpdateTables();
    explorer->SelectTable(TableName);
    explorer->Show();
    // The window may already be open behind others, and showing it again would not bring it
    // forward by itself.
    explorer->raise();
    explorer->activateWindow();
  };
}
