// The print output dialog "Drucken": where a job's print-out goes (the
// preview, the printer, or a file as Windows text, DOS text or HTML), the
// file's name, and the current printer with its set-up.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class THldPrintPreviewDialog : public QDialog {
public:
  explicit THldPrintPreviewDialog(QWidget* Parent = nullptr);

  // 2 preview (and nothing checked), 1 printer, 3 a file.
  int32_t GetOutputTarget() const;
  // 2 Windows text (and no file type checked), 1 DOS text, 3 HTML.
  int32_t GetFileType() const;
  // The edit's name; a name without extension gets ".html" (HTML) or
  // ".txt", written back into the edit.  Names in Windows-1252.
  std::string GetFileName();
  void SetFileName(const std::string& Name);
  // "Drucken von " + Name.
  void SetDocumentName(const std::string& Name);
  // "Name: " and "Standort: " of the current printer.
  void ShowPrinterInfo();
  // "Einrichten...": the printer set-up, then the printer shown again.
  void SetupPrinter();
  // "Durchsuchen...": the open dialog for the file's name.
  void BrowseFile();

  QRadioButton* PreviewButton;
  QRadioButton* PrinterButton;
  QRadioButton* WindowsTextButton;
  QRadioButton* DosTextButton;
  QRadioButton* HtmlButton;
  QLabel* LabelPrintWhat;
  QLabel* LabelPrinterName;
  QLabel* LabelPrinterPort;
  QLineEdit* EditFileName;
  QPushButton* BrowseButton;
  QPushButton* SetupButton;
  QPushButton* OkButton;
  QPushButton* CancelButton;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void TargetChanged();
};
