// The new-project dialog; see HldNewProjectDlg.h.
#include "app/shell/HldNewProjectDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

// The indent of 20 sets the text in under its radio button; the row with the database field uses
// the same margin.
QLabel* Explanation(const char* Text, QWidget* Parent) {
  auto* label = new QLabel(QString::fromUtf8(Text), Parent);
  label->setWordWrap(true);
  label->setIndent(20);
  return label;
}

}  // namespace

// The three radio buttons share the dialog as parent, so Qt keeps exactly one checked, whatever
// labels stand between them. The first is checked before any signal is connected, which is why
// UpdateEnabling is called once by hand at the end.
THldNewProjectDialog::THldNewProjectDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldNewProjectDialog");
  setWindowTitle("Neues Projekt anlegen");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromUtf8("<b>Neue Datenbank erstellen</b>"), this);
  layout->addWidget(heading);
  SeparateFilesButton = new QRadioButton(QString::fromUtf8("Tabellen in getrennten Datenbank-Dateien halten"), this);
  SeparateFilesButton->setChecked(true);
  layout->addWidget(SeparateFilesButton);
  layout->addWidget(Explanation("Jede Tabelle wird als eigene Datei im Ordner des Projekts gespeichert.", this));
  OneFileButton = new QRadioButton(QString::fromUtf8("Tabellen in einer Datenbank-Datei zusammenfassen"), this);
  layout->addWidget(OneFileButton);
  layout->addWidget(
      Explanation("Alle Tabellen stehen in einer Datei mit dem Namen des Projekts und der Endung \".kdbd\".", this));
  layout->addSpacing(8);
  layout->addWidget(new QLabel(QString::fromUtf8("<b>Bestehende Datenbank vewenden</b>"), this));
  ExistingButton = new QRadioButton(QString::fromUtf8("Datenbank auswählen"), this);
  layout->addWidget(ExistingButton);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(20, 0, 0, 0);
  DatabaseEdit = new QLineEdit(this);
  DatabaseEdit->setMinimumWidth(300);
  BrowseButton = new QPushButton("..", this);
  BrowseButton->setFixedWidth(32);
  row->addWidget(DatabaseEdit);
  row->addWidget(BrowseButton);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OkButton->setDefault(true);
  buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // Although the connection names QDialog::accept, the call is virtual and reaches the override
  // below, so OK always passes its check.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A change of choice fires toggled twice, for the button going off and for the one going on.
  // That does no harm, because UpdateEnabling only reads the current state.
  for (QRadioButton* button : {SeparateFilesButton, OneFileButton, ExistingButton})
    connect(button, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { Browse(); });
  UpdateEnabling();
}

// The field is disabled but not emptied, so a path survives switching to another choice and back.
void THldNewProjectDialog::UpdateEnabling() {
  const bool existing = ExistingButton->isChecked();
  DatabaseEdit->setEnabled(existing);
  BrowseButton->setEnabled(existing);
}

// Starts from the path in the field. Cancelling, or naming a file that does not exist, leaves the
// field as it was.
void THldNewProjectDialog::Browse() {
  TFileDialogRequest request;
  request.Title = u"Datenbank ausw\u00E4hlen";
  // Label and patterns alternate, parted by bars; the first entry covers both file types and the
  // second tables only.
  request.Filter = u"(*.kdbd; *.dat)|*.kdbd;*.dat|KestrelDB Tabelle (*.dat)|*.dat";
  request.FileName = QStringToName(DatabaseEdit->text());
  std::string fileName;
  if (ExecuteOpenDialog(request, fileName) && SysFileExists(fileName)) DatabaseEdit->setText(NameToQString(fileName));
}

// Database is filled in whatever the kind, so callers must look at Kind before they use it. Blanks
// around a typed path are cut off.
THldNewProjectChoice THldNewProjectDialog::Choice() const {
  THldNewProjectChoice choice;
  choice.Kind = ExistingButton->isChecked() ? THldNewProjectChoice::Existing
                : OneFileButton->isChecked() ? THldNewProjectChoice::OneFile
                                             : THldNewProjectChoice::SeparateFiles;
  choice.Database = QStringToName(DatabaseEdit->text().trimmed());
  return choice;
}

// Checking one button unchecks the others and, through toggled, updates the enabling. If the
// button is checked already no signal comes, and none is needed.
void THldNewProjectDialog::SetChoice(const THldNewProjectChoice& Choice) {
  (Choice.Kind == THldNewProjectChoice::Existing  ? ExistingButton
   : Choice.Kind == THldNewProjectChoice::OneFile ? OneFileButton
                                                  : SeparateFilesButton)
      ->setChecked(true);
  DatabaseEdit->setText(NameToQString(Choice.Database));
}

// A folder is accepted as well as a file, since a database can keep each table as its own file in
// a folder. The other two kinds create a new database and need no path.
void THldNewProjectDialog::accept() {
  const THldNewProjectChoice choice = Choice();
  if (choice.Kind == THldNewProjectChoice::Existing && !SysFileExists(choice.Database) &&
      !SysDirectoryExists(choice.Database)) {
    MessageBox(u"Bitte w\u00E4hlen Sie eine vorhandene Datenbank aus.", u"Information", MB_OK | MB_ICONINFORMATION);
    DatabaseEdit->setFocus();
    // Returning without the base call keeps the dialog open, with the cursor in the field to
    // correct.
    return;
  }
  QDialog::accept();
}

// Choice is both the preset and the result, and it is written only on OK, so after a cancel the
// caller still has its old values.
bool ExecuteNewProjectDialog(THldNewProjectChoice& Choice) {
  THldNewProjectDialog dialog;
  dialog.SetChoice(Choice);
  if (dialog.exec() != QDialog::Accepted) return false;
  Choice = dialog.Choice();
  return true;
}
