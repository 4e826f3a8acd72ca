/*
 * Lets the user choose where a print-out goes and answers with numbers for the target and the file
 * type. The five radio buttons hold the whole choice; GetOutputTarget, GetFileType and
 * TargetChanged read it from them afresh, so there is no second copy to keep in step. The file
 * name lives in the edit alone, filled by SetFileName or BrowseFile and completed by GetFileName.
 * Each showing refreshes the printer's labels and goes back to the preview.
 */
#include "app/reports/HldPrintPreviewDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/classlib/CodePages.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

// Whether the file name (after its folder) has a ".".
bool HasExtension(const std::string& Name) {
  // Both kinds of slash end a folder, so a dot in a folder's name does not count: in "/tmp/x.y/a"
  // the search starts at index 9, the "a", and finds none.
  const size_t slash = Name.find_last_of("/\\");
  return Name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

}  // namespace

THldPrintPreviewDialog::THldPrintPreviewDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Drucken"));
  LabelPrintWhat = new QLabel(QStringLiteral("Drucken von"));
  LabelPrinterName = new QLabel(QStringLiteral("Name"));
  LabelPrinterPort = new QLabel(QStringLiteral("Standort"));
  SetupButton = new QPushButton(QStringLiteral("Einrichten..."));
  auto* printerBox = new QGroupBox(QStringLiteral("Drucker"));
  auto* printerLayout = new QGridLayout(printerBox);
  printerLayout->addWidget(LabelPrinterName, 0, 0);
  printerLayout->addWidget(LabelPrinterPort, 1, 0);
  printerLayout->addWidget(SetupButton, 0, 1);
  printerLayout->setColumnStretch(0, 1);

  PreviewButton = new QRadioButton(QStringLiteral("Druckvorschau"));
  PrinterButton = new QRadioButton(QStringLiteral("Drucker"));
  WindowsTextButton = new QRadioButton(QStringLiteral("Windows-Text"));
  DosTextButton = new QRadioButton(QStringLiteral("DOS-Text"));
  HtmlButton = new QRadioButton(QStringLiteral("HTML"));
  EditFileName = new QLineEdit;
  EditFileName->setObjectName("EditFileName");
  BrowseButton = new QPushButton(QStringLiteral("Durchsuchen..."));
  EditFileName->setEnabled(false);
  BrowseButton->setEnabled(false);
  auto* targetBox = new QGroupBox(QStringLiteral("Ausgabe"));
  auto* targetLayout = new QGridLayout(targetBox);
  int row = 0;
  for (QRadioButton* button : {PreviewButton, PrinterButton, WindowsTextButton, DosTextButton, HtmlButton}) {
    targetLayout->addWidget(button, row++, 0, 1, 2);
    // A change of choice toggles two buttons, the old and the new one; TargetChanged may run for
    // both because it works from the buttons' state, not from the signal.
    connect(button, &QRadioButton::toggled, this, [this] { TargetChanged(); });
  }
  targetLayout->addWidget(EditFileName, row, 0);
  targetLayout->addWidget(BrowseButton, row, 1);

  OkButton = new QPushButton(QStringLiteral("OK"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Abbrechen"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelPrintWhat);
  layout->addWidget(printerBox);
  layout->addWidget(targetBox);
  layout->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(SetupButton, &QPushButton::clicked, this, [this] { SetupPrinter(); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseFile(); });
  // This comes last because it fires toggled, and TargetChanged needs the edit and the browse
  // button to exist.
  PreviewButton->setChecked(true);
}

int32_t THldPrintPreviewDialog::GetOutputTarget() const {
  if (PrinterButton->isChecked()) return 1;
  if (WindowsTextButton->isChecked() || DosTextButton->isChecked() || HtmlButton->isChecked()) return 3;
  return 2;
}

// The answer means something only when GetOutputTarget gives 3; for the printer and the preview it
// is 2 as well.
int32_t THldPrintPreviewDialog::GetFileType() const {
  if (DosTextButton->isChecked()) return 1;
  if (HtmlButton->isChecked()) return 3;
  return 2;
}

std::string THldPrintPreviewDialog::GetFileName() {
  std::string name = QStringToName(EditFileName->text());
  // An empty name stays empty, so the caller can tell that none was given. Any dot counts as an
  // extension: "a.html" completed for HTML keeps its ending after a change to a text type.
  if (!name.empty() && !HasExtension(name)) {
    name += GetFileType() == 3 ? ".html" : ".txt";
    SetFileName(name);
  }
  return name;
}

void THldPrintPreviewDialog::SetFileName(const std::string& Name) { EditFileName->setText(NameToQString(Name)); }

void THldPrintPreviewDialog::SetDocumentName(const std::string& Name) {
  // Name is in Windows-1252, so the joined text is converted as such; the fixed part is plain
  // ASCII and reads the same.
  LabelPrintWhat->setText(AnsiToQString("Drucken von " + Name));
}

void THldPrintPreviewDialog::ShowPrinterInfo() {
  // Unlike file and document names, the printer's strings are taken as UTF-8, which is what
  // fromStdString expects.
  LabelPrinterName->setText(QStringLiteral("Name: ") + QString::fromStdString(Printer().DeviceName()));
  LabelPrinterPort->setText(QStringLiteral("Standort: ") + QString::fromStdString(Printer().Location()));
}

void THldPrintPreviewDialog::SetupPrinter() {
  // The labels are read again only when the set-up reports success.
  if (Printer().ExecuteSetup()) ShowPrinterInfo();
}

void THldPrintPreviewDialog::BrowseFile() {
  TFileDialogRequest request;
  request.Title = u"\u00D6ffnen";
  request.PathMustExist = true;
  request.Filter = u"Windows-Text (*.txt)|*.txt|DOS-Text (*.txt)|*.txt|HTML (*.html)|*.html";
  // The index counts from 1 in the order of Filter. Both text types share the pattern *.txt, so
  // only the index tells them apart; the two lists must change together.
  request.FilterIndex = DosTextButton->isChecked() ? 2 : HtmlButton->isChecked() ? 3 : 1;
  std::string chosen;
  // Without a chosen file the edit keeps its text.
  if (ExecuteOpenDialog(request, chosen)) EditFileName->setText(NameToQString(chosen));
}

void THldPrintPreviewDialog::TargetChanged() {
  const bool file = WindowsTextButton->isChecked() || DosTextButton->isChecked() || HtmlButton->isChecked();
  EditFileName->setEnabled(file);
  BrowseButton->setEnabled(EditFileName->isEnabled());
}

void THldPrintPreviewDialog::showEvent(QShowEvent* Event) {
  ShowPrinterInfo();
  // A target checked before the dialog is shown is lost here, so a caller cannot preselect one;
  // the file name in the edit stays.
  PreviewButton->setChecked(true);
  QDialog::showEvent(Event);
}
