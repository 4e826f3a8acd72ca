// The user and network settings dialog; see HldProjectDialogs.h.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <tuple>

#include "app/shell/HldProjectDialogParts.h"
#include "app/shell/HldProjectDialogs.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

QPushButton* FolderButton(QWidget* Parent) {
  auto* button = new QPushButton("...", Parent);
  button->setFixedWidth(32);
  return button;
}

}  // namespace

// The log buttons are children of their group box, which matters: Qt makes radio buttons with the
// same parent exclusive, so checking one unchecks the other three.
THldNetworkDialog::THldNetworkDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldNetworkDialog");
  setWindowTitle("Einstellungen");
  auto* layout = new QVBoxLayout(this);

  auto* application = new QGroupBox("Anwendung", this);
  auto* applicationLayout = new QGridLayout(application);
  applicationLayout->addWidget(new QLabel("Verzeichnis mit den Installations-Dateien dieser Anwendung", application), 0,
                               0, 1, 2);
  EditInstallDir = new QLineEdit(application);
  EditInstallDir->setMinimumWidth(320);
  ButtonInstallDir = FolderButton(application);
  applicationLayout->addWidget(EditInstallDir, 1, 0);
  applicationLayout->addWidget(ButtonInstallDir, 1, 1);
  CheckBoxAdlInquiry = new QCheckBox(
      QString::fromUtf8("Bei der Eingabe angekoppelter Datens\xC3\xA4tze immer nachfragen"), application);
  applicationLayout->addWidget(CheckBoxAdlInquiry, 2, 0, 1, 2);
  layout->addWidget(application);

  auto* network = new QGroupBox("Netzwerk", this);
  auto* networkLayout = new QGridLayout(network);
  networkLayout->addWidget(new QLabel("Name des Rechners", network), 0, 0, 1, 2);
  EditStationName = new QLineEdit(network);
  networkLayout->addWidget(EditStationName, 1, 0);
  networkLayout->addWidget(new QLabel("Privates Verzeichnis", network), 2, 0, 1, 2);
  EditPrivDir = new QLineEdit(network);
  ButtonPrivDir = FolderButton(network);
  networkLayout->addWidget(EditPrivDir, 3, 0);
  networkLayout->addWidget(ButtonPrivDir, 3, 1);
  layout->addWidget(network);

  auto* logging = new QGroupBox("Logging", this);
  logging->setObjectName("Logging");
  auto* loggingLayout = new QHBoxLayout(logging);
  LogNone = new QRadioButton("Kein", logging);
  LogHints = new QRadioButton("Hinweise", logging);
  LogWarnings = new QRadioButton("Warnungen", logging);
  LogErrors = new QRadioButton("Fehler", logging);
  for (QRadioButton* button : {LogNone, LogHints, LogWarnings, LogErrors}) loggingLayout->addWidget(button);
  loggingLayout->addStretch(1);
  // Exclusive buttons may all start unchecked; checking this one shows the user the level 0 that
  // GetLogLevel would give anyway.
  LogNone->setChecked(true);
  layout->addWidget(logging);

  std::tie(ButtonOK, ButtonCancel) = AddDialogButtons(this, layout);
  // The edit is read when the button is clicked, so the folder choice starts from what the edit
  // shows by then.
  connect(ButtonInstallDir, &QPushButton::clicked, this,
          [this] { ChooseFolder(u"Installations Verzeichnis festlegen", EditInstallDir); });
  connect(ButtonPrivDir, &QPushButton::clicked, this,
          [this] { ChooseFolder(u"Privates Verzeichnis festlegen", EditPrivDir); });
}

// Checking the chosen button is enough, as the others go off by themselves. A level outside 1 to 3
// does not survive the round trip: 4 checks "Kein" and reads back as 0.
void THldNetworkDialog::SetLogLevel(int32_t Level) {
  (Level == 1 ? LogHints : Level == 2 ? LogWarnings : Level == 3 ? LogErrors : LogNone)->setChecked(true);
}

int32_t THldNetworkDialog::GetLogLevel() const {
  return LogHints->isChecked() ? 1 : LogWarnings->isChecked() ? 2 : LogErrors->isChecked() ? 3 : 0;
}

// Counterpart of GetSettings, and both have to convert alike: the two folders go through the file
// name conversions, the computer name through the Windows-1252 ones. A change to one side needs
// the same change on the other.
void THldNetworkDialog::SetSettings(const THldNetworkSettings& Settings) {
  EditInstallDir->setText(NameToQString(Settings.SetupFolder));
  CheckBoxAdlInquiry->setChecked(Settings.AdlInquiry);
  EditStationName->setText(AnsiToQString(Settings.ConnectionName));
  EditPrivDir->setText(NameToQString(Settings.PrivateDir));
  SetLogLevel(Settings.LogLevel);
}

// Copies the widgets as they stand and checks nothing; the private folder has been checked only
// once the dialog has closed with OK.
void THldNetworkDialog::GetSettings(THldNetworkSettings& Settings) const {
  Settings.SetupFolder = QStringToName(EditInstallDir->text());
  Settings.AdlInquiry = CheckBoxAdlInquiry->isChecked();
  Settings.ConnectionName = QStringToAnsi(EditStationName->text());
  Settings.PrivateDir = QStringToName(EditPrivDir->text());
  Settings.LogLevel = GetLogLevel();
}

void THldNetworkDialog::ChooseFolder(const char16_t* Title, QLineEdit* Edit) {
  TFileDialogRequest request;
  request.Title = Title;
  request.InitialDir = QStringToName(Edit->text());
  std::string folder;
  // folder counts only when the choice returned true; after a cancel the edit keeps its old text.
  if (FileDialogService().ChooseFolder(request, folder)) Edit->setText(NameToQString(folder));
}

void THldNetworkDialog::accept() {
  const std::string privateDir = QStringToName(EditPrivDir->text());
  // An empty private folder is accepted without asking the disk. For a folder that does not exist
  // the method returns before QDialog::accept, which is what keeps the dialog open, and the focus
  // goes to the field to correct. The installation folder is taken as typed.
  if (!privateDir.empty() && !SysDirectoryExists(privateDir)) {
    MessageBox(Utf8ToWide("Ung\xC3\xBCltige Eingabe f\xC3\xBCr privates Verzeichnis - Verzeichnis existiert nicht"),
               u"Information", MB_OK | MB_ICONINFORMATION);
    EditPrivDir->setFocus();
    return;
  }
  QDialog::accept();
}
