/*
 * Builds the preview window and ties its tool bar to the preview, the printer and the exports.
 * Page changes run both ways between the preview and the page box, and comparisons on both sides
 * stop the echo. The zoom box drives the preview when its text changes, while ShowZoom writes the
 * box with its signals blocked. Printing and exporting work on the same report pointer that the
 * preview shows, so the caller must keep the report alive as long as the form uses it.
 */
#include "platform/report/ui/ReportPreviewForm.h"

#include <cmath>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/report/ui/ReportPrint.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiStrings.h"

namespace {

// Runs a command; its error goes to the error box.
template <typename F>
void Guarded(F&& Command) {
  try {
    Command();
  } catch (const Exception& E) {
    ShowErrorBox(E.Message());
  } catch (const std::exception& E) {
    ShowErrorBox(Utf8ToWide(E.what()));
  }
}

// The file to export to, asked for with Filter and Ext; false when
// cancelled.
bool AskFile(const char16_t* Filter, const char* Ext, std::string& FileName) {
  TFileDialogRequest request;
  request.Title = u"Exportieren";
  request.Filter = Filter;
  request.DefaultExt = Ext;
  return ExecuteSaveDialog(request, FileName);
}

}  // namespace

TRpPreviewForm::TRpPreviewForm(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  layout->addWidget(bar);
  auto* split = new QSplitter(Qt::Vertical, this);
  layout->addWidget(split, 1);
  FPreview = new TRpPreview(split);
  FMessages = new QListWidget(split);
  FMessages->hide();

  FZoom = new QComboBox(bar);
  FZoom->setEditable(true);
  for (const char* zoom : {"50 %", "75 %", "100 %", "150 %", "200 %"}) FZoom->addItem(QString::fromLatin1(zoom));
  // Set before the connection below, so it does not call back; it matches the preview's starting
  // zoom of 100.
  FZoom->setCurrentText(QStringLiteral("100 %"));
  bar->addWidget(FZoom);
  // Runs on every edit, so typing 150 zooms to 1, 15 and 150 in turn, the first raised to 5 by
  // SetZoom. The box is not rewritten here, which would disturb the typing. Text that is no number
  // leaves the zoom alone.
  connect(FZoom, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
    bool ok = false;
    const double zoom = QString(Text).remove(u'%').trimmed().toDouble(&ok);
    if (ok) FPreview->SetZoom(zoom);
  });
  bar->addAction(WideToQString(u"Ganze Seite"), this, [this] {
    FPreview->ZoomWholePage();
    ShowZoom();
  });
  bar->addAction(WideToQString(u"Seitenbreite"), this, [this] {
    FPreview->ZoomPageWidth();
    ShowZoom();
  });
  QAction* two = bar->addAction(WideToQString(u"Zwei Seiten"));
  two->setCheckable(true);
  connect(two, &QAction::toggled, this, [this](bool On) { FPreview->SetTwoPages(On); });
  bar->addSeparator();
  bar->addAction(WideToQString(u"Erste"), this, [this] { FPreview->First(); });
  bar->addAction(WideToQString(u"Vorige"), this, [this] { FPreview->Prior(); });
  FPage = new QSpinBox(bar);
  FPage->setRange(0, 0);
  bar->addWidget(FPage);
  FCount = new QLabel(bar);
  bar->addWidget(FCount);
  // A page shown by ShowPage comes back through this signal; it equals the preview's page by then,
  // so it does not scroll a second time.
  connect(FPage, &QSpinBox::valueChanged, this, [this](int Page) {
    if (Page != FPreview->Page()) FPreview->SetPage(Page);
  });
  bar->addAction(WideToQString(u"Nächste"), this, [this] { FPreview->Next(); });
  bar->addAction(WideToQString(u"Letzte"), this, [this] { FPreview->Last(); });
  bar->addSeparator();
  bar->addAction(WideToQString(u"Drucken"), this, [this] { Print(); });
  bar->addAction(WideToQString(u"PDF"), this, [this] { ExportPdf(); });
  bar->addAction(WideToQString(u"Text"), this, [this] { ExportText(); });
  bar->addAction(WideToQString(u"HTML"), this, [this] { ExportHtml(); });
  // The lambda holds this form, and the preview is its child, so both go together.
  FPreview->OnPageChanged = [this](int32_t Page) { ShowPage(Page); };
  resize(900, 1000);
}

void TRpPreviewForm::SetReport(const TRpPreparedReport* Report, const std::string& Title) {
  FReport = Report;
  FTitle = Title;
  setWindowTitle(AnsiToQString(Title));
  const int32_t count = Report ? Report->PageCount() : 0;
  // The range comes before the preview gets the report: the preview then tells page 1, and the box
  // would cut a value outside its range.
  FPage->setRange(count > 0 ? 1 : 0, count);
  FCount->setText(QStringLiteral(" von %1 ").arg(count));
  FPreview->SetReport(Report);
  ShowPage(FPreview->Page());
}

// Replaces the earlier messages. A hidden list leaves its room in the splitter to the pages.
void TRpPreviewForm::SetMessages(const std::vector<std::string>& Messages) {
  FMessages->clear();
  for (const std::string& message : Messages) FMessages->addItem(AnsiToQString(message));
  FMessages->setVisible(!Messages.empty());
}

// The comparison spares the box a needless update when the page was typed into it.
void TRpPreviewForm::ShowPage(int32_t Page) {
  if (FPage->value() != Page) FPage->setValue(Page);
}

void TRpPreviewForm::Print() {
  if (!FReport) return;
  Guarded([&] {
    TPrinter& printer = Printer();
    // A cancelled setup leaves only this lambda, and nothing is printed.
    if (!printer.ExecuteSetup()) return;
    // Copies and Collate are read after the setup and passed by value, because
    // RpPrintPreparedReport writes both fields of the printer itself.
    RpPrintPreparedReport(*FReport, printer, "", printer.Copies, printer.Collate, AnsiToWide(FTitle));
  });
}

void TRpPreviewForm::ExportPdf() {
  std::string file;
  // The report is tested first, so without one no file dialog opens.
  if (!FReport || !AskFile(u"PDF-Datei (*.pdf)|*.pdf|", "pdf", file)) return;
  Guarded([&] {
    // ExportToPdf tells a failure by its result; the exception brings it to the same error box as
    // the others.
    if (!ExportToPdf(*FReport, file)) throw EInOutError("Die Datei " + file + " kann nicht geschrieben werden.", 0);
  });
}

void TRpPreviewForm::ExportText() {
  std::string file;
  if (!FReport || !AskFile(u"Text (*.txt)|*.txt|", "txt", file)) return;
  Guarded([&] { ExportToText(*FReport, file, TRpTextEncoding::Windows); });
}

void TRpPreviewForm::ExportHtml() {
  std::string file;
  if (!FReport || !AskFile(u"HTML (*.html)|*.html|", "html", file)) return;
  Guarded([&] { ExportToHtml(*FReport, file, FTitle); });
}

// The box shows what the preview took, not what was asked: 2000 shows as "1000 %".
void TRpPreviewForm::SetZoom(double Percent) {
  FPreview->SetZoom(Percent);
  ShowZoom();
}

QString TRpPreviewForm::ZoomText() const { return FZoom->currentText(); }

// A zoom of 83.6 shows as "84 %". Unblocked, the box would send 84 back to the preview and spoil
// the exact fit.
void TRpPreviewForm::ShowZoom() {
  // The zoom is set already: the box only shows it.
  const QSignalBlocker blocker(FZoom);
  FZoom->setCurrentText(QString::number(std::lround(FPreview->Zoom())) + QStringLiteral(" %"));
}
