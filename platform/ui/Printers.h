// The printer layer: the list of printers (the CUPS printers, the PDF
// printer "PDF-Datei" and, last, "Standarddrucker", which stands for the
// CUPS default or, without one, the PDF printer), the chosen printer's
// page in device pixels, its paper, orientation, copies and document
// brackets, and a QPainter to draw on.  One process-wide printer serves
// everybody (Printer()).
//
// Paper is named by the paper codes of the report files (9 is A4, 256 a
// size of the user's); each code stands for a sheet size.  The PDF
// printer offers every paper; a CUPS printer those whose sizes it has.
//
// The printer list and the set-up dialog are services that tests replace.
// The PDF printer writes the file its caller set, or asks for one with the
// save dialog; the file is written beside the target under a temporary
// name and put in place at EndDoc, so an aborted or failed print keeps the
// old file and leaves no temporary one.
#pragma once

#include <QPageSize>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"

class QPainter;
class QPrinter;
class TPrinter;

KDB_DECLARE_EXCEPTION(EPrinter, Exception);

constexpr int32_t DMPAPER_USER = 256;

struct TPaperInfo {
  int32_t Code = 0;
  int32_t Width = 0;  // 1/10 mm, portrait
  int32_t Height = 0;
  const char16_t* Name = u"";
};

// The papers with a code of their own, by ascending code.
const std::vector<TPaperInfo>& PaperSizes();
// The paper of Code; null for 256 and codes not listed.
const TPaperInfo* PaperOfCode(int32_t Code);
// The code of a sheet of Width by Height (1/10 mm), either way round;
// DMPAPER_USER for every other size.
int32_t PaperCodeOfSize(int32_t Width, int32_t Height);
// The Qt page size of Code, Width by Height (1/10 mm) for DMPAPER_USER
// and unknown codes.
QPageSize PageSizeOfPaper(int32_t Code, int32_t Width, int32_t Height);

enum class TPrinterOrientation { poPortrait, poLandscape };

// A printer as the system knows it.
struct TPrinterEntry {
  std::string Name;
  std::string Location;
  bool IsDefault = false;
  std::vector<int32_t> PaperCodes;  // the papers with a code it offers
};

class IPrinterListService {
public:
  virtual ~IPrinterListService() = default;
  // The CUPS printers in the system's order.
  virtual std::vector<TPrinterEntry> Printers() = 0;
};
IPrinterListService& PrinterListService();
// Installs Service (not owned); null restores the CUPS one.  The printer
// reads the list again at its next Refresh.
IPrinterListService* SetPrinterListService(IPrinterListService* Service);

class IPrintSetupService {
public:
  virtual ~IPrintSetupService() = default;
  // Lets the user choose printer and settings; false when cancelled.
  virtual bool Execute(TPrinter& Printer) = 0;
};
IPrintSetupService& PrintSetupService();
IPrintSetupService* SetPrintSetupService(IPrintSetupService* Service);

class TPrinter {
public:
  static constexpr const char* PdfPrinterName = "PDF-Datei";
  static constexpr const char* DefaultPrinterName = "Standarddrucker";

  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Reads the printer list again; the choice falls back to
  // "Standarddrucker" when its printer is gone.
  void Refresh();
  // The names of the list: the CUPS printers, "PDF-Datei", "Standarddrucker".
  std::vector<std::string> Printers() const;
  int32_t PrinterIndex() const { return FIndex; }
  // Raises EPrinter for an index out of range or while printing.
  void SetPrinterIndex(int32_t Index);
  // The device the chosen entry stands for: a CUPS name or "PDF-Datei".
  std::string DeviceName() const;
  std::string Location() const;
  bool IsPdf() const;
  // The paper codes the device offers (every one for the PDF printer).
  std::vector<int32_t> PaperCodes() const;
  // True when the device makes copies and collates itself; the PDF
  // printer does not, so its callers draw the pages that often.
  bool MakesCopies() const { return !IsPdf(); }

  // Settings for the next document.
  int32_t PaperCode() const { return FPaperCode; }
  int32_t PaperWidth() const { return FPaperWidth; }  // 1/10 mm, portrait
  int32_t PaperHeight() const { return FPaperHeight; }
  // Code with its own size, or DMPAPER_USER with Width by Height.
  void SetPaper(int32_t Code, int32_t Width = 0, int32_t Height = 0);
  TPrinterOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPrinterOrientation Value);
  // Draws on the whole sheet (origin at its corner) rather than the
  // printable area.
  bool FullPage() const { return FFullPage; }
  void SetFullPage(bool Value);
  // Device pixels per inch of the next document (the PDF printer's, 300
  // unless set; a device may round it to one it has).
  void SetResolution(int32_t PixelsPerInch);
  // The PDF printer's unprintable border on every side, in millimetres
  // (0, none, unless set).
  void SetPdfBorder(double Millimetres);
  std::u16string Title;
  int32_t Copies = 1;
  bool Collate = true;
  // The PDF printer's file; empty: asked for at BeginDoc.
  std::string FileName;

  // The page as the device has it now, in device pixels: the printable
  // area (the sheet with FullPage), its offset from the sheet's corner.
  int32_t PageWidth() const;
  int32_t PageHeight() const;
  int32_t PixelsPerInchX() const;
  int32_t PixelsPerInchY() const;
  int32_t PhysicalOffsetX() const;
  int32_t PhysicalOffsetY() const;

  // Starts a document on the first page.  False when the PDF printer's
  // save dialog was cancelled; raises EPrinter while printing or when the
  // device cannot be opened.
  bool BeginDoc();
  // The next page, in the paper and orientation set now.
  void NewPage();
  // Ends the document; the PDF printer puts its file in place (raises
  // EPrinter when it cannot, the old file kept).
  void EndDoc();
  // Ends the document without output where the device allows: the PDF
  // printer writes nothing.
  void Abort();
  bool Printing() const;
  bool Aborted() const { return FAborted; }
  // The page being drawn, from 1; 0 outside a document.
  int32_t PageNumber() const { return FPageNumber; }
  // Null outside a document.
  QPainter* Canvas();
  QPrinter& QtPrinter();

  // The set-up dialog through its service.
  bool ExecuteSetup() { return PrintSetupService().Execute(*this); }

private:
  const TPrinterEntry* Entry() const;
  void Apply();
  void CheckIdle() const;

  std::vector<TPrinterEntry> FEntries;
  std::unique_ptr<TPrinterEntry> FDefault;  // the CUPS default, null without one
  int32_t FIndex = 0;
  int32_t FPaperCode = 9;
  int32_t FPaperWidth = 2100;
  int32_t FPaperHeight = 2970;
  TPrinterOrientation FOrientation = TPrinterOrientation::poPortrait;
  bool FFullPage = false;
  double FPdfBorder = 0;
  int32_t FPdfResolution = 300;
  bool FAborted = false;
  int32_t FPageNumber = 0;
  std::string FTarget;  // the PDF file being made, and its temporary name
  std::string FTemp;
  struct TState;
  std::unique_ptr<TState> F;
};

// The process-wide printer, made on first use.
TPrinter& Printer();
// Frees it; the next Printer() makes a new one (tests).
void ResetPrinter();
