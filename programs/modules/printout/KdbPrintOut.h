// The print-out: the page engine behind KestrelPL's print lines, the text
// lines of database jobs and the dot commands.  Each session's compiler
// owns one.
//
// It keeps the page geometry in device units, the print position, the
// recorded column positions of ruled tables, the named text styles (the
// font table), the continuation slots of values that wrap to the next line,
// and the output target: the host's print slots (PrintSlots.h), or a plain
// text or HTML file (IKdbPrintFile, made by KdbPrintFiles).  The format
// interpreter (KdbPrintFormat) and the dot commands drive it.
//
// Units: with unit 0 positions are counted in characters and lines; with a
// unit n > 0 one unit is n/254 inch at the page's resolution.  Device
// positions are 16-bit: every conversion stops at 32767 and -32768.
//
// Texts are UTF-16; a file writes them as Windows-1252 bytes.  A measured
// character width or line height of 0 counts as 1, so nothing divides by
// zero whatever the host answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/KdbEasyUnit.h"

class TcvRTFFormatter;
class TKdbCoreSolver;

constexpr int32_t KdbPrintSlotCount = 20;         // continuation slots 1 to 20
constexpr int32_t KdbMaxPrintStyles = 50;         // entries of the font table
constexpr int32_t KdbMaxStyleNameLength = 40;     // style and face names
constexpr int32_t KdbMaxColumnPositions = 100;    // recorded columns of a ruled table
constexpr uint8_t KdbPrintModeHtml = 4;           // output mode of HTML files
constexpr int16_t KdbDefaultFontMeasure = 100;    // font measure before any style

// The page settings block of a module (TKdbPageSettings, 540 bytes, stored
// in program files): the fields below at fixed offsets, little-endian; the
// other bytes stay 0.
//
//   offset  size  field
//        0     4  page height (device units once known)
//        4     4  page width
//        8     2  left margin (units)
//       10     2  top margin
//       12     2  right margin
//       14     2  bottom margin
//       16     2  half line height of ruled tables (device units, 0 none)
//       18     2  character width of ruled tables (device units, 0 none)
//       20     2  unit
enum class TKdbPageField : uint8_t {
  PageHeight,
  PageWidth,
  LeftMargin,
  TopMargin,
  RightMargin,
  BottomMargin,
  HalfLineHeight,
  CharWidth,
  Unit
};
int32_t ReadPageSetting(const TKdbPageSettings& Settings, TKdbPageField Field);
// Int16 fields keep the low 16 bits of Value.
void WritePageSetting(TKdbPageSettings& Settings, TKdbPageField Field, int32_t Value);

// The report settings of a module (TKdbReportBlock::Settings, 24 bytes,
// stored in program files with the page settings): the fields below at
// fixed offsets, numbers little-endian; the other bytes stay 0.  The
// block's value is the previous value of the group variable.
//
//   offset  size  field
//        0     1  report: 1 a report, 0 a form letter
//        1     1  page and group control (GC)
//        2     1  group header before the first record of a group (GP)
//        3     1  page start pending (HE)
//        4     1  line open: the next end of a print line is output
//        5     1  page started
//        6     2  group variable number (0 none)
//        8     2  footer height (device units)
//       10     1  page repeat counter
//       11     1  page repeat count (RW)
//       12     1  page sums (PS)
//       13     1  header on every page (HF)
//       14     1  footer at every page end (FL)
//       15     1  form feed between the pages of a text file (FF)
//       16     1  DE given with a number: the print-out's DE flag is off
enum class TKdbReportField : uint8_t {
  Report,
  GroupControl,
  GroupHeaderFirst,
  PageStartPending,
  LineOpen,
  PageStarted,
  GroupVariable,
  FooterHeight,
  RepeatCounter,
  RepeatCount,
  PageSums,
  HeaderEachPage,
  FooterAtPageEnd,
  FormFeed,
  NoDE
};
int32_t ReadReportSetting(const TKdbReportBlock& Block, TKdbReportField Field);
// Byte fields keep the low 8 bits of Value, int16 fields the low 16.
void WriteReportSetting(TKdbReportBlock& Block, TKdbReportField Field, int32_t Value);
// Every field 0 except GC, line open, HF and FL, which are 1; no previous
// group value.
void ResetReportBlock(TKdbReportBlock& Block);

// A named text style: an entry of the font table.
struct TKdbPrintStyle {
  std::u16string Name;      // at most 40 characters; found ignoring case
  std::u16string FontName;  // at most 40 characters
  int16_t FontSize = 12;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
};

// The line buffer (slot 0) and the continuation slots 1 to 20: the text of
// a line not yet output, or the rest of a wrapped value of a numbered
// column, with the emphasis and style it had.  A slot keeps the whole rest.
struct TKdbPrintJob {
  bool InUse = false;
  bool Italic = false;
  bool Bold = false;
  bool Underline = false;
  std::u16string StyleName;
  std::u16string Text;
  std::u16string MemoText;
  void Clear() { *this = TKdbPrintJob(); }
};
using TKdbPrintJobs = std::array<TKdbPrintJob, KdbPrintSlotCount + 1>;

// Page geometry in device units.
struct TKdbPageGeometry {
  int16_t PageWidth = 0;
  int16_t PageHeight = 0;
  int16_t X = 0;
  int16_t Y = 0;
  int16_t TopMargin = 0;  // the line of the first text
  int16_t LeftMargin = 0;
  int16_t BottomMargin = 0;
  int16_t RightMargin = 0;
  int16_t FooterHeight = 0;
  int16_t ColumnOffset = 0;
  int16_t CharWidth = 1;       // the horizontal step of ruled tables
  int16_t HalfLineHeight = 1;  // the vertical step of ruled tables
};

// A column position of a ruled table: its x and the y its rule starts at.
struct TKdbColumnPosition {
  int16_t X = 0;
  int16_t Y = 0;
};

// Scale of a unit: device units = n * Numerator / Denominator.
struct TKdbScale {
  int32_t Numerator = 1;
  int32_t Denominator = 1;
};

// Where a text is cut by word wrapping (FindWrapCut).
struct TKdbWrapCut {
  size_t Length = 0;   // characters printed on this line
  size_t Skip = 0;     // characters dropped after them (a blank, a line end)
  bool MoveWhole = false;  // nothing on this line: the text goes to the next
  bool Fits = false;   // the whole text fits and holds no line end
};

// The file side of the print-out: a plain text file or an HTML file
// (KdbPrintFiles makes them).  The print-out calls every operation on
// either kind; a plain text file writes no markup.  Every write is flushed
// at once.
class IKdbPrintFile {
public:
  virtual ~IKdbPrintFile() = default;
  // The head of the document (HTML), right after the file was created.
  virtual void WriteHead() = 0;
  // The end of the document (HTML); the file is closed afterwards.
  virtual void WriteEnd() = 0;
  // Printed text, already without control characters.  FromTable marks
  // text read from tables (fields, memos), which HTML escapes.
  virtual void WriteText(std::u16string_view Text, bool FromTable) = 0;
  // The end of a printed line ("<br>" first in HTML).
  virtual void WriteLineEnd() = 0;
  virtual void WriteBold(bool On) = 0;
  virtual void WriteItalic(bool On) = 0;
  // A style was selected whose name differs from the current one.
  virtual void WriteStyle(const TKdbPrintStyle& Style) = 0;
  // An aligned cell of Chars characters: Alignment 1 left, 2 right (HTML:
  // centre), 3 centre (HTML: right), padded with Fill.
  virtual void WriteCell(std::u16string_view Value, int32_t Chars, uint8_t Alignment, char16_t Fill,
                         bool FromTable) = 0;
  // A form feed (character 12) between pages of a text file.
  virtual void WriteFormFeed() = 0;
};
// Creates the file FileName (rewritten) for the output mode; nullptr when it
// cannot be created.
using TKdbPrintFileCreator =
    std::function<std::unique_ptr<IKdbPrintFile>(uint8_t Mode, const std::u16string& FileName)>;

class TKdbPrintOut {
public:
  // The print-out of the session SessionNo; when the session has a core
  // solver, its position hooks (GotoXY, WhereX, WhereY) answer for this
  // print-out until it is destroyed.
  explicit TKdbPrintOut(int16_t SessionNo);
  ~TKdbPrintOut();
  // Installs the position hooks on the session's present solver, which is
  // a new one after each database open.
  void AttachSolver();
  TKdbPrintOut(const TKdbPrintOut&) = delete;
  TKdbPrintOut& operator=(const TKdbPrintOut&) = delete;

  int16_t SessionNo() const { return FSessionNo; }
  TcvRTFFormatter& RtfReader() const { return *FRtfReader; }

  // The maker of print files, process-wide (installed at start-up with the
  // language modules); without one no file can be created.
  static void SetFileCreator(TKdbPrintFileCreator Creator);

  // --- Output -----------------------------------------------------------------
  // Empty FileName: output to the host; BeginDocument's answer (0 or less
  // goes on, a positive value skips the run).  Otherwise the file is
  // created for Mode: 0, or -3 with engine error 3 naming the file
  // recorded for the session (the run then goes on without output).
  int32_t OpenOutput(uint8_t Mode, const std::u16string& FileName);
  // File: its end and closing.  Host: EndDocument.
  void CloseOutput();
  bool FileOutput() const { return FFile != nullptr; }
  bool HtmlOutput() const { return FFile && FOutputMode == KdbPrintModeHtml; }
  uint8_t OutputMode() const { return FOutputMode; }
  // The open file; nullptr for host output.
  IKdbPrintFile* File() const { return FFile.get(); }
  // Text is output only while the depth is above 0 (a run prints).
  void BeginPrinting() { ++FOutputDepth; }
  void EndPrinting() { if (FOutputDepth > 0) --FOutputDepth; }
  int16_t OutputDepth() const { return FOutputDepth; }

  // --- Page geometry ------------------------------------------------------------
  // Measures "A", computes the scales, takes page size and margins from the
  // page settings, stores the footer height; column offset, x and y 0; no
  // current style, font measure 100.  The page is known from then on.
  void Layout(int16_t FooterHeight);
  bool PageKnown() const { return FPageKnown; }
  void SetPageUnknown() { FPageKnown = false; }
  // 0, or 79 (KdbErrorPageTooSmall) when the usable page is lower than two
  // line heights or narrower than two character widths.
  int32_t CheckPageFit() const;
  // Units to device units and back; device values stop at 32767 and
  // -32768.
  int16_t ToDeviceX(int64_t N) const;
  int16_t ToDeviceY(int64_t N) const;
  int32_t FromDeviceX(int32_t N) const;
  int32_t FromDeviceY(int32_t N) const;
  void GotoLine(int32_t Line);
  void NextColumn(int16_t Count);
  void ResetColumnOffset() { FGeometry.ColumnOffset = 0; }
  // True when the page is not full and fewer than Lines lines remain above
  // the footer.
  bool PageBreakNeeded(int32_t Lines) const;
  // When x is 0, x becomes the left margin (a file gets that many blanks).
  void BeginLine();
  // A line end (file), y one line down, x 0, line counter + 1; the
  // program's line variable ("Zeile") becomes the counter + 1.
  void NewLine();
  // The line break of the format interpreter with page handling: Final
  // marks the last break of an item; ItemMargin is the left margin the
  // item had (restored around the page break).  Returns 0 or the error of
  // reprinting a running list's head.
  int32_t LineBreak(bool Final, int16_t ItemMargin);
  void EndPageArea();
  void ClearPageFull() { FPageFull = false; }
  bool PageFull() const { return FPageFull; }

  TKdbPageGeometry& Geometry() { return FGeometry; }
  const TKdbPageGeometry& Geometry() const { return FGeometry; }
  int16_t LineHeight() const { return FLineHeight; }
  int16_t CharWidth() const { return FCharWidth; }  // the width of "A"
  int16_t Unit() const { return FUnit; }
  const TKdbScale& HorizontalScale() const { return FHorizontalScale; }
  const TKdbScale& VerticalScale() const { return FVerticalScale; }

  // --- Settings (dot commands) --------------------------------------------------
  // Store the value in the page settings; unless StoreOnly, and when the
  // page is known, it takes effect at once (the top margin also moves y).
  // Which is one of the four margins.
  void SetMargin(TKdbPageField Which, int32_t Value, bool StoreOnly);
  void SetPageWidth(int32_t Value, bool StoreOnly);
  void SetPageHeight(int32_t Value, bool StoreOnly);
  void SetUnit(int32_t Value, bool StoreOnly);
  // The steps of ruled tables in device units, also kept in the settings.
  void SetRuleCharWidth(int16_t Value);
  void SetRuleHalfLineHeight(int16_t Value);
  TKdbPageSettings& PageSettings() { return FPageSettings; }
  const TKdbPageSettings& PageSettings() const { return FPageSettings; }
  TKdbReportBlock& ReportBlock() { return FReportBlock; }

  // --- Emphasis and styles ------------------------------------------------------
  void SetBold(bool On);
  void SetItalic(bool On);
  void SetUnderline(bool On) { FUnderline = On; }
  bool Bold() const { return FBold; }
  bool Italic() const { return FItalic; }
  bool Underline() const { return FUnderline; }
  // Saves italic, bold and underline into Slot and switches them off /
  // restores them from it.
  void SaveEmphasis(TKdbPrintJob& Slot);
  void RestoreEmphasis(const TKdbPrintJob& Slot);
  // Selects the style Name (ignoring case).  A defined style is applied
  // when Apply is set and a run prints (host: SetFont and a new measure of
  // "A"; HTML: the font tag).  The name becomes current in every case, the
  // font measure only for a defined style.
  void SelectStyle(std::u16string_view Name, bool Apply);
  const std::u16string& CurrentStyle() const { return FCurrentStyle; }
  int16_t FontMeasure() const { return FFontMeasure; }
  void SetFontMeasure(int16_t Value) { FFontMeasure = Value; }
  void ClearCurrentStyle();

  // The font table.  Definition "name = face[, size], style": 0 done, 1 the
  // table is full, 2 no "=".
  int32_t DefineFont(std::u16string_view Definition);
  // Empties the table and defines the six default fonts.
  void ResetFonts();
  // The style of that name (ignoring case); nullptr when none.
  const TKdbPrintStyle* FindStyle(std::u16string_view Name) const;
  const std::vector<TKdbPrintStyle>& Styles() const { return FStyles; }

  // --- Text ---------------------------------------------------------------------
  // Prints a text with control characters (6/7 bold, 11/12 italic, 26 and
  // a counted name a style); nothing while no run prints.
  void PrintText(std::u16string_view Text, bool FromTable = false);
  // Outputs one piece at x ("^" as a blank), x moves on by its width.
  void OutputPiece(std::u16string_view Piece, bool FromTable = false);
  // The measured width of Text in device units, characters of code 20 and
  // below left out.
  int32_t TextWidth(std::u16string_view Text) const;
  // The room left on the line: page width - right margin - x (minus the
  // left margin when x is 0).
  int32_t AvailableWidth() const;
  // Where word wrapping cuts Text on a line of Width device units.
  // MayMoveWhole: a text without a blank may go whole to the next line
  // when the line already holds text (not inside aligned cells).  At the
  // left margin at least one character is placed.
  TKdbWrapCut FindWrapCut(std::u16string_view Text, int32_t Width, bool MayMoveWhole) const;
  // Prints Text with word wrapping; further lines start at the left
  // margin.  0 or the error of a page break.
  int32_t PrintWrapped(std::u16string_view Text, bool FromTable, int16_t ItemMargin);

  // --- Ruled tables -------------------------------------------------------------
  // To: 0 up to the next column or the right margin, > 0 that many units,
  // -1 to -32766 to the last column, below -32766 nothing drawn but the
  // ruled row opened; -2 also makes x the last column.
  void DrawRule(int32_t To);
  void AddColumnPosition();
  void DrawColumnRules();
  const std::vector<TKdbColumnPosition>& ColumnPositions() const { return FColumns; }
  int16_t LastColumn() const { return FLastColumn; }
  void SetLastColumn(int16_t X) { FLastColumn = X; }

  // --- Continuation slots -------------------------------------------------------
  TKdbPrintJob& LineBuffer() { return FJobs[0]; }
  // The slot of a value column (1-based place among the value items of a
  // line); nullptr past the 20th, which have none.
  TKdbPrintJob* ContinuationSlot(int32_t Column);
  bool HasPendingSlots() const;
  void ClearSlots();

  // --- Page breaks --------------------------------------------------------------
  // Called when a line does not fit: prints footer and header and starts
  // the next page.  The interpreter installs it for a run.
  using TKdbPageBreakHandler = std::function<void()>;
  void SetPageBreakHandler(TKdbPageBreakHandler Handler) { FPageBreakHandler = std::move(Handler); }
  // Calls the handler for a page advance asked for by the program (dot
  // commands PA and CP); nothing without one.
  void BreakPage() {
    if (FPageBreakHandler) FPageBreakHandler();
  }
  // Reprints a running list's head after a page break (the format
  // interpreter installs it); 0 or its error.
  using TKdbListHeadPrinter = std::function<int32_t(const std::string& Format)>;
  void SetListHeadPrinter(TKdbListHeadPrinter Printer) { FListHeadPrinter = std::move(Printer); }

  // --- Position (the language's GotoXY, WhereX, WhereY) ---------------------------
  // Sets the print position to X, Y in units; 1.
  int32_t GotoXY(int64_t X, int64_t Y);
  // The print position in units.
  int64_t WhereX() const;
  int64_t WhereY() const;

  // --- Nested report runs -------------------------------------------------------
  // Scales, geometry, styles, page settings and report block onto a stack
  // and back.
  void PushState();
  void PopState();

  // --- State of the format interpreter --------------------------------------------
  // Kept here because it outlives one item (lists, page breaks, repeats).
  struct TRunState {
    bool SelectionSet = false;             // a linked-record list's selection is pending
    TKdbByteSet Selection{};               // its tables
    std::array<char16_t, 2> Thousands{0, u'.'};  // separators: normal, with "F"
    bool FilePicture = false;              // the item names a picture file
    bool LineUsed = false;                 // something was printed in the line
    bool ListRunning = false;              // a linked-record list prints
    int32_t LineCounter = 0;               // lines output in the run
    std::u16string PreviousText;           // of the last suppressed repeat
    bool FirstItem = false;                // the first item of a print line
    std::string NestedFormat;              // the running list's format code ("" none)
    int16_t ListMargin = 0;                // the running list's left margin
    int32_t Error = 0;                     // the print-out's error number
  };
  TRunState& Run() { return FRun; }
  const TRunState& Run() const { return FRun; }
private:
  // The session's core solver while it is still the one we found; nullptr
  // once the session or its solver is gone.
  TKdbCoreSolver* SessionSolver() const;
  void Measure();
  void ComputeScales();
  void ConvertSettings();
  int16_t MarginToDevice(TKdbPageField Which) const;
  void ApplyMargin(TKdbPageField Which);

  int16_t FSessionNo;
  std::unique_ptr<TcvRTFFormatter> FRtfReader;
  TKdbCoreSolver* FSolver = nullptr;  // whose position hooks are ours

  TKdbPrintJobs FJobs;
  int16_t FCharWidth = 1;
  int16_t FLineHeight = 1;
  int16_t FUnit = 0;
  TKdbScale FHorizontalScale;
  TKdbScale FVerticalScale;
  bool FUnderline = false;
  bool FItalic = false;
  bool FBold = false;
  bool FPageFull = false;
  bool FPageKnown = false;
  TKdbPageGeometry FGeometry;
  std::vector<TKdbColumnPosition> FColumns;
  int16_t FRowStart = 0;   // y where the current ruled row began
  int16_t FLastRuleY = 0;  // y of the last rule
  int16_t FLastColumn = 0; // x of the last column (0 none)
  TKdbPageBreakHandler FPageBreakHandler;
  TKdbListHeadPrinter FListHeadPrinter;
  TRunState FRun;
  int16_t FOutputDepth = 0;
  int32_t FMeasuredWidth = 1;
  int32_t FMeasuredHeight = 1;
  TKdbPageSettings FPageSettings{};
  TKdbReportBlock FReportBlock;
  std::vector<TKdbPrintStyle> FStyles;
  std::u16string FCurrentStyle;
  int16_t FFontMeasure = KdbDefaultFontMeasure;
  std::unique_ptr<IKdbPrintFile> FFile;
  uint8_t FOutputMode = 0;

  struct TSavedState;
  std::vector<TSavedState> FSavedStates;
};
