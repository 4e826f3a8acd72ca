// The small dialogs of the shell that the project window and the main
// window use: the project passwords, the password and key query of
// protected projects and tables, the administrator password query, the
// user and network settings, the text editor for long texts and the list
// for choosing a table.  They check entries and hand values back; what is
// done with the values is their callers' business.  Texts cross the
// dialogs as Windows-1252.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "app/designers/HldStringEditorDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class THldShellRegistry;
struct THldNetworkSettings;

// "Projekt-Passwörter": the master password and key, and the administrator
// password unless MasterOnly.  OK keeps the dialog open while an entry is
// wrong: the labels of the wrong fields turn red and an error box says why.
class THldProjectPasswordsDialog : public QDialog {
public:
  explicit THldProjectPasswordsDialog(QWidget* Parent = nullptr);

  std::string GetMasterPassword() const;
  // The key read as a 64-bit decimal number, its low 32 bits; 0 when the
  // entry is no number.
  uint32_t GetMasterKey() const;
  // Empty with MasterOnly.
  std::string GetAdminPassword() const;

  // Asks for the master password and key only.
  bool MasterOnly = false;

  QTabWidget* PageControl;
  QWidget* MasterPasswordTabSheet;
  QWidget* AdminPasswordTabSheet;
  QLabel* MasterPasswordLabel1;
  QLabel* MasterKeyLabel1;
  QLabel* MasterPasswordLabel2;
  QLabel* MasterKeyLabel2;
  QLineEdit* MasterPasswordEdit1;
  QLineEdit* MasterKeyEdit1;
  QLineEdit* MasterPasswordEdit2;
  QLineEdit* MasterKeyEdit2;
  QLabel* AdminPasswordLabel1;
  QLabel* AdminPasswordLabel2;
  QLineEdit* AdminPasswordEdit1;
  QLineEdit* AdminPasswordEdit2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  // The first wrong entry shown and told; false when there is one.
  bool CheckEntries();
};

// "Passwort eingeben": password and key of a protected project or table;
// both edits empty each time it shows.
class THldPasswordInputDialog : public QDialog {
public:
  explicit THldPasswordInputDialog(QWidget* Parent = nullptr);

  QLabel* CommentLabel;
  QLineEdit* PasswordEdit;
  QLineEdit* KeyEdit;

protected:
  void showEvent(QShowEvent* Event) override;
};

// "Administrator-Passwort"; the entry is kept between showings.
class THldAdministratorPasswordDialog : public QDialog {
public:
  explicit THldAdministratorPasswordDialog(QWidget* Parent = nullptr);

  QLineEdit* PasswordEdit;

protected:
  void showEvent(QShowEvent* Event) override;
};

// "Einstellungen": installation folder, lookup question, computer name,
// private folder and logging level.  OK with a private folder that does
// not exist tells so and stays open.
class THldNetworkDialog : public QDialog {
public:
  explicit THldNetworkDialog(QWidget* Parent = nullptr);

  // Checks "Hinweise" for 1, "Warnungen" for 2, "Fehler" for 3, "Kein"
  // for any other level.
  void SetLogLevel(int32_t Level);
  // 1, 2 or 3 for "Hinweise", "Warnungen", "Fehler"; 0 otherwise.
  int32_t GetLogLevel() const;
  void SetSettings(const THldNetworkSettings& Settings);
  void GetSettings(THldNetworkSettings& Settings) const;

  QLineEdit* EditInstallDir;
  QPushButton* ButtonInstallDir;
  QCheckBox* CheckBoxAdlInquiry;
  QLineEdit* EditStationName;
  QLineEdit* EditPrivDir;
  QPushButton* ButtonPrivDir;
  QRadioButton* LogNone;
  QRadioButton* LogHints;
  QRadioButton* LogWarnings;
  QRadioButton* LogErrors;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

  void accept() override;

private:
  // The folder choice titled Title, starting at and filling Edit.
  void ChooseFolder(const char16_t* Title, QLineEdit* Edit);
};

// A list to choose one entry from ("Tabellen"); its caller sets the
// caption and the entries and reads the selected index.
class THldListBoxDialog : public QDialog {
public:
  explicit THldListBoxDialog(QWidget* Parent = nullptr);

  void SetItems(const std::vector<std::string>& Items);
  // -1 when none is selected.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Index);

  QLabel* LabelListBox;
  QListWidget* ListBox;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
};

// Registers the dialogs above, the database explorer and the about box as
// the shell's dialogs: each runs modally (the explorer shows on top) and
// hands its values to the caller on OK.
void RegisterProjectDialogs(THldShellRegistry& Registry);
