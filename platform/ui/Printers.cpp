/*
 * Holds the choice of printer, paper and layout, passes it to a QPrinter, and runs a document from
 * BeginDoc over NewPage to EndDoc or Abort. The choice is an index into the system's printers
 * followed by two extra places, one for printing to a PDF file and one for the default printer.
 * Setters store a value and hand the settings on through a common step, which changes less while a
 * document is open. PDF output goes to a temporary file that takes the target's name once it is
 * complete. The printer list and the setup dialog are services that can be replaced, and one
 * shared printer is made on first use.
 */
#include "platform/ui/Printers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/os/FileTemps.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

// Measures are in tenths of a millimetre, so A4 is 2100 x 2970. Code 35 is wider than high, so
// code that needs the portrait form has to sort the two sides itself.
const std::vector<TPaperInfo> kPapers = {
    {8, 2970, 4200, u"A3"},
    {9, 2100, 2970, u"A4"},
    {11, 1480, 2100, u"A5"},
    {12, 2500, 3540, u"B4"},
    {13, 1820, 2570, u"B5"},
    {15, 2150, 2750, u"Quarto"},
    {27, 1100, 2200, u"Umschlag DL"},
    {28, 1620, 2290, u"Umschlag C5"},
    {29, 3240, 4580, u"Umschlag C3"},
    {30, 2290, 3240, u"Umschlag C4"},
    {31, 1140, 1620, u"Umschlag C6"},
    {32, 1140, 2290, u"Umschlag C65"},
    {33, 2500, 3530, u"Umschlag B4"},
    {34, 1760, 2500, u"Umschlag B5"},
    {35, 1760, 1250, u"Umschlag B6"},
    {36, 1100, 2300, u"Umschlag Italien"},
    {43, 1000, 1480, u"Japanische Postkarte"},
};

class TCupsPrinterList : public IPrinterListService {
public:
  std::vector<TPrinterEntry> Printers() override {
    std::vector<TPrinterEntry> entries;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
      TPrinterEntry entry;
      entry.Name = info.printerName().toStdString();
      entry.Location = info.location().toStdString();
      entry.IsDefault = info.isDefault();
      for (const QPageSize& size : info.supportedPageSizes()) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        // Brings the size to the table's unit, where 210 mm become 2100, and rounds because the
        // lookup compares exactly.
        const int32_t code = PaperCodeOfSize(int32_t(std::lround(mm.width() * 10)), int32_t(std::lround(mm.height() * 10)));
        // Sizes outside the table are left out, and a paper that the printer reports more than
        // once is listed once.
        if (code != DMPAPER_USER && std::find(entry.PaperCodes.begin(), entry.PaperCodes.end(), code) == entry.PaperCodes.end()) {
          entry.PaperCodes.push_back(code);
        }
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }
};

// Qt's print dialog.  Without a screen nobody could answer: cancelled.
class TQtPrintSetup : public IPrintSetupService {
public:
  bool Execute(TPrinter& Printer) override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    // The dialog works directly on Qt's printer, so accepted values have to be copied back into
    // the fields of TPrinter. After a cancel nothing is copied.
    QPrintDialog dialog(&Printer.QtPrinter());
    if (dialog.exec() != QDialog::Accepted) return false;
    const QPrinter& qt = Printer.QtPrinter();
    // BeginDoc sets copies and collation from these fields, so without the copy the dialog's
    // values would be lost there.
    Printer.Copies = qt.copyCount();
    Printer.Collate = qt.collateCopies();
    Printer.SetOrientation(qt.pageLayout().orientation() == QPageLayout::Landscape
                               ? TPrinterOrientation::poLandscape
                               : TPrinterOrientation::poPortrait);
    const std::vector<std::string> names = Printer.Printers();
    const std::string chosen = qt.outputFormat() == QPrinter::PdfFormat ? std::string(TPrinter::PdfPrinterName)
                                                                        : qt.printerName().toStdString();
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      if (names[i] == chosen) Printer.SetPrinterIndex(int32_t(i));
    }
    return true;
  }
};

// The installed service of a kind; null: the real one.
template <typename T>
T*& Installed() {
  // There is one pointer per service type, so replacing the printer list leaves the setup dialog
  // alone. It is returned by reference so that the setters can exchange it in place.
  static T* service = nullptr;
  return service;
}

std::unique_ptr<TPrinter>& TheGlobalPrinter() {
  static std::unique_ptr<TPrinter> printer;
  return printer;
}

}  // namespace

const std::vector<TPaperInfo>& PaperSizes() { return kPapers; }

// The result points into the table, so callers don't free it; null means a code that is not
// listed.
const TPaperInfo* PaperOfCode(int32_t Code) {
  for (const TPaperInfo& paper : kPapers) {
    if (paper.Code == Code) return &paper;
  }
  return nullptr;
}

int32_t PaperCodeOfSize(int32_t Width, int32_t Height) {
  for (const TPaperInfo& paper : kPapers) {
    // Either way round counts as the same paper: 2970 x 2100 also gives code 9. Anything that is
    // not an exact match becomes DMPAPER_USER.
    if ((paper.Width == Width && paper.Height == Height) || (paper.Width == Height && paper.Height == Width)) {
      return paper.Code;
    }
  }
  return DMPAPER_USER;
}

QPageSize PageSizeOfPaper(int32_t Code, int32_t Width, int32_t Height) {
  const TPaperInfo* paper = PaperOfCode(Code);
  if (paper) {
    Width = paper->Width;
    Height = paper->Height;
  }
  // The shorter side goes first, because the page layout does the turning; code 35 becomes 125 x
  // 176 mm. For a listed code the table's measures replace the ones passed in.
  const QSizeF size(std::min(Width, Height) / 10.0, std::max(Width, Height) / 10.0);
  return QPageSize(size, QPageSize::Millimeter, paper ? WideToQString(paper->Name) : QString(), QPageSize::FuzzyMatch);
}

IPrinterListService& PrinterListService() {
  static TCupsPrinterList cups;
  return Installed<IPrinterListService>() ? *Installed<IPrinterListService>() : cups;
}

// Stores the pointer without taking ownership, so the service must live for as long as it is
// installed. Returns the one before, which a caller can pass back later; null brings back the
// built-in list.
IPrinterListService* SetPrinterListService(IPrinterListService* Service) {
  return std::exchange(Installed<IPrinterListService>(), Service);
}

IPrintSetupService& PrintSetupService() {
  static TQtPrintSetup qt;
  return Installed<IPrintSetupService>() ? *Installed<IPrintSetupService>() : qt;
}

IPrintSetupService* SetPrintSetupService(IPrintSetupService* Service) {
  return std::exchange(Installed<IPrintSetupService>(), Service);
}

// Members are destroyed in reverse order, so the painter goes before the printer it paints on.
// Swapping the two would leave a painter with a dead device.
struct TPrinter::TState {
  QPrinter Printer{QPrinter::HighResolution};
  QPainter Painter;
};

TPrinter::TPrinter() : F(std::make_unique<TState>()) {
  Refresh();
  // The last place, the default printer. With two system printers, 0 and 1 are those, 2 is PDF and
  // 3 the default.
  FIndex = static_cast<int32_t>(FEntries.size()) + 1;
  Apply();
}

TPrinter::~TPrinter() {
  // An open document is given up, which also removes its temporary file.
  if (Printing()) Abort();
}

void TPrinter::Refresh() {
  // The choice is remembered by name, since indexes shift when the list changes: with A and B
  // listed and B chosen, a new list of just B moves the index from 1 to 0. A name that is gone
  // falls back to the last place.
  const std::string chosen = FEntries.empty() ? std::string() : Printers()[size_t(FIndex)];
  FEntries = PrinterListService().Printers();
  FDefault.reset();
  for (const TPrinterEntry& entry : FEntries) {
    if (entry.IsDefault) FDefault = std::make_unique<TPrinterEntry>(entry);
  }
  const std::vector<std::string> names = Printers();
  const auto found = std::find(names.begin(), names.end(), chosen);
  FIndex = found == names.end() ? static_cast<int32_t>(names.size()) - 1 : static_cast<int32_t>(found - names.begin());
}

// The order is a contract: Entry and SetPrinterIndex work out the two extra places from the number
// of entries, so a name added here would need changes there.
std::vector<std::string> TPrinter::Printers() const {
  std::vector<std::string> names;
  for (const TPrinterEntry& entry : FEntries) names.push_back(entry.Name);
  names.emplace_back(PdfPrinterName);
  names.emplace_back(DefaultPrinterName);
  return names;
}

void TPrinter::CheckIdle() const {
  if (Printing()) throw EPrinter(std::string("Es wird gerade gedruckt."));
}

void TPrinter::SetPrinterIndex(int32_t Index) {
  // Both checks come before the assignment, so a refused index leaves the choice as it was.
  CheckIdle();
  if (Index < 0 || Index > static_cast<int32_t>(FEntries.size()) + 1) {
    throw EPrinter(Format("Druckerindex %d ist ungültig.", {Index}));
  }
  FIndex = Index;
  Apply();
}

// The CUPS entry the choice stands for; null for the PDF printer.
const TPrinterEntry* TPrinter::Entry() const {
  if (FIndex < static_cast<int32_t>(FEntries.size())) return &FEntries[size_t(FIndex)];
  if (FIndex == static_cast<int32_t>(FEntries.size())) return nullptr;
  // Null when no printer is marked as default, and then the default choice behaves as the PDF
  // printer.
  return FDefault.get();
}

std::string TPrinter::DeviceName() const {
  const TPrinterEntry* entry = Entry();
  return entry ? entry->Name : std::string(PdfPrinterName);
}

std::string TPrinter::Location() const {
  const TPrinterEntry* entry = Entry();
  return entry ? entry->Location : std::string();
}

bool TPrinter::IsPdf() const { return Entry() == nullptr; }

std::vector<int32_t> TPrinter::PaperCodes() const {
  // A real printer offers the papers it reported; PDF output has no such limit and offers the
  // whole table.
  if (const TPrinterEntry* entry = Entry()) return entry->PaperCodes;
  std::vector<int32_t> codes;
  for (const TPaperInfo& paper : kPapers) codes.push_back(paper.Code);
  return codes;
}

void TPrinter::SetPaper(int32_t Code, int32_t Width, int32_t Height) {
  if (const TPaperInfo* paper = PaperOfCode(Code)) {
    Width = paper->Width;
    Height = paper->Height;
  } else {
    Code = DMPAPER_USER;
    // Thrown before a field is changed, so the previous paper stays. Sizes passed along with a
    // listed code are not looked at.
    if (Width <= 0 || Height <= 0) throw EPrinter(Format("Ungültige Papiergröße %d x %d.", {Width, Height}));
  }
  FPaperCode = Code;
  // Stored in portrait form whatever order was given: 3000 x 2000 is kept as 2000 x 3000, and
  // turning is left to FOrientation.
  FPaperWidth = std::min(Width, Height);
  FPaperHeight = std::max(Width, Height);
  Apply();
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  FOrientation = Value;
  Apply();
}

void TPrinter::SetFullPage(bool Value) {
  FFullPage = Value;
  Apply();
}

void TPrinter::SetResolution(int32_t PixelsPerInch) {
  CheckIdle();
  if (PixelsPerInch <= 0) return;
  // Kept as well as set, because Apply sets the resolution again whenever the PDF printer is
  // chosen. Values of 0 or less change nothing.
  FPdfResolution = PixelsPerInch;
  F->Printer.setResolution(PixelsPerInch);
}

void TPrinter::SetPdfBorder(double Millimetres) {
  FPdfBorder = std::max(0.0, Millimetres);
  Apply();
}

// Hands the settings to Qt's printer; during a document they hold from
// the next page on.
void TPrinter::Apply() {
  QPrinter& qt = F->Printer;
  // Output format, resolution and printer name belong to the document as a whole, so they are left
  // alone while one is open.
  if (!Printing()) {
    if (IsPdf()) {
      qt.setOutputFormat(QPrinter::PdfFormat);
      // A printer's resolution: the preview of job print-outs shows a
      // third of its pixels at zoom 100.
      qt.setResolution(FPdfResolution);
    } else {
      qt.setOutputFormat(QPrinter::NativeFormat);
      qt.setPrinterName(QString::fromStdString(DeviceName()));
    }
  }
  qt.setFullPage(FFullPage);
  // Read after setFullPage, so that the copy written back at the end carries the new mode and not
  // the old one.
  QPageLayout layout = qt.pageLayout();
  layout.setPageSize(PageSizeOfPaper(FPaperCode, FPaperWidth, FPaperHeight));
  layout.setOrientation(FOrientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
  if (IsPdf()) {
    // The unit must be set before the border, which is in millimetres. The minimum comes before
    // the margins because Qt refuses margins below the minimum, so a border made smaller would
    // otherwise not take effect.
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(QMarginsF(FPdfBorder, FPdfBorder, FPdfBorder, FPdfBorder));
    layout.setMargins(QMarginsF(FPdfBorder, FPdfBorder, FPdfBorder, FPdfBorder));
  }
  qt.setPageLayout(layout);
}

int32_t TPrinter::PageWidth() const {
  return static_cast<int32_t>(std::lround(F->Printer.pageRect(QPrinter::DevicePixel).width()));
}

int32_t TPrinter::PageHeight() const {
  return static_cast<int32_t>(std::lround(F->Printer.pageRect(QPrinter::DevicePixel).height()));
}

int32_t TPrinter::PixelsPerInchX() const { return F->Printer.logicalDpiX(); }

int32_t TPrinter::PixelsPerInchY() const { return F->Printer.logicalDpiY(); }

int32_t TPrinter::PhysicalOffsetX() const {
  // On a full page the coordinates start at the paper's corner, so there is nothing to add.
  // Otherwise the offset is the distance from the paper's edge to the printable area.
  if (FFullPage) return 0;
  return static_cast<int32_t>(std::lround(F->Printer.pageRect(QPrinter::DevicePixel).left() -
                                          F->Printer.paperRect(QPrinter::DevicePixel).left()));
}

int32_t TPrinter::PhysicalOffsetY() const {
  if (FFullPage) return 0;
  return static_cast<int32_t>(std::lround(F->Printer.pageRect(QPrinter::DevicePixel).top() -
                                          F->Printer.paperRect(QPrinter::DevicePixel).top()));
}

// The painter itself is the state: BeginDoc activates it, EndDoc and Abort end it, and there is no
// separate flag to keep in step.
bool TPrinter::Printing() const { return F->Painter.isActive(); }

bool TPrinter::BeginDoc() {
  CheckIdle();
  // Refresh can move the choice without handing it on, so Qt's printer is brought up to date
  // before the document starts.
  Apply();
  QPrinter& qt = F->Printer;
  qt.setDocName(WideToQString(Title));
  // A count of 0 or less still prints one copy.
  qt.setCopyCount(std::max<int32_t>(Copies, 1));
  qt.setCollateCopies(Collate);
  FTarget.clear();
  // An empty FTemp tells EndDoc and Abort that there is no file to finish or delete, so a name
  // from an earlier document must not remain.
  FTemp.clear();
  if (IsPdf()) {
    std::string target = FileName;
    if (target.empty()) {
      TFileDialogRequest request;
      request.Title = u"Drucken in Datei";
      request.Filter = u"PDF-Datei (*.pdf)|*.pdf|";
      request.DefaultExt = "pdf";
      // A cancelled dialog returns false with no document open, so the caller must not go on to
      // NewPage or EndDoc, which would throw. A FileName set beforehand skips the dialog.
      if (!ExecuteSaveDialog(request, target)) return false;
    }
    // Written beside the target under the temporary name that saves of
    // this system use, so a killed run's leftover is cleaned up later.
    SysRemoveLeftoverTempFiles(target);
    FTemp = SysNewTempFileName(target);
    FTarget = target;
    qt.setOutputFileName(NameToQString(FTemp));
  }
  FAborted = false;
  if (!F->Painter.begin(&qt)) {
    // Removes what Qt may have created before it failed; the target has not been touched.
    if (!FTemp.empty()) SysDeleteFile(FTemp);
    FTemp.clear();
    throw EPrinter("Der Drucker " + DeviceName() + " kann nicht geöffnet werden.");
  }
  FPageNumber = 1;
  return true;
}

void TPrinter::NewPage() {
  if (!Printing()) throw EPrinter(std::string("Es wird nicht gedruckt."));
  // Comes before newPage, so that a paper or orientation set since the last page holds for the one
  // about to start.
  Apply();
  F->Printer.newPage();
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!Printing()) throw EPrinter(std::string("Es wird nicht gedruckt."));
  const bool written = F->Painter.end();
  FPageNumber = 0;
  if (FTemp.empty()) return;
  // FTemp is emptied before anything below can throw, so the object is ready for another document
  // even if saving fails.
  const std::string temp = std::exchange(FTemp, std::string());
  F->Printer.setOutputFileName(QString());
  bool ok = written;
  if (ok) {
    // The data reaches the disk before the name does.
    TFileHandleOwner handle(SysOpenFile(temp, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    ok = handle.IsValid() && SysFlushFile(handle.Get());
  }
  // The target is replaced only after the flush succeeded; until then an older file of that name
  // keeps its content.
  ok = ok && SysReplaceFile(temp, FTarget);
  if (!ok) {
    // Fetched before the delete, which could overwrite the error code.
    const int32_t error = SysGetLastError();
    SysDeleteFile(temp);
    throw EPrinter("Die Datei " + FTarget + " kann nicht geschrieben werden: " + SysErrorMessage(error));
  }
  const size_t slash = FTarget.rfind('/');
  // Flushes the folder so that the new name reaches the disk too. "/a/b.pdf" gives "/a/", and a
  // bare file name gives the current folder.
  SysFlushDirectory(slash == std::string::npos ? std::string(".") : FTarget.substr(0, slash + 1));
}

void TPrinter::Abort() {
  if (!Printing()) return;
  F->Printer.abort();
  // Ends the painter if aborting left it active, because Printing would otherwise stay true and
  // CheckIdle would block further use.
  if (F->Painter.isActive()) F->Painter.end();
  FAborted = true;
  FPageNumber = 0;
  if (!FTemp.empty()) {
    SysDeleteFile(FTemp);
    FTemp.clear();
    F->Printer.setOutputFileName(QString());
  }
}

// Null outside a document, so callers fetch it after BeginDoc and don't keep it beyond EndDoc.
QPainter* TPrinter::Canvas() { return Printing() ? &F->Painter : nullptr; }

QPrinter& TPrinter::QtPrinter() { return F->Printer; }

TPrinter& Printer() {
  std::unique_ptr<TPrinter>& printer = TheGlobalPrinter();
  if (!printer) {
    printer = std::make_unique<TPrinter>();
    // Qt's printer must go before the application object does.
    static const bool cleanup = [] {
      qAddPostRoutine(ResetPrinter);
      return true;
    }();
    (void)cleanup;
  }
  return *printer;
}

// Destroys the shared printer, aborting an open document. References from Printer() are invalid
// afterwards, and the next call makes a new one.
void ResetPrinter() { TheGlobalPrinter().reset(); }
