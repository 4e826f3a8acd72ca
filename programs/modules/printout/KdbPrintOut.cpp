// The print-out's life, its output target, page geometry and units, page
// breaks and the page settings block.
#include "programs/modules/printout/KdbPrintOut.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "foundation/Memory.h"
#include "programs/modules/printout/PrintSlots.h"
#include "programs/modules/printout/RtfReader.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// A row of the tables below, picked by the numeric value of a field enum, so the rows must stay in
// enum order. Size chooses the access: 4 for an int32, 2 for an int16 and, among the report
// settings, 1 for a byte.
struct TPageFieldPlace {
  size_t Offset;
  uint8_t Size;
};

// Offsets of the page settings block; the layout is fixed by the program
// files that carry it.
constexpr TPageFieldPlace PageFieldPlaces[] = {
    {0, 4},   // PageHeight
    {4, 4},   // PageWidth
    {8, 2},   // LeftMargin
    {10, 2},  // TopMargin
    {12, 2},  // RightMargin
    {14, 2},  // BottomMargin
    {16, 2},  // HalfLineHeight
    {18, 2},  // CharWidth
    {20, 2},  // Unit
};

// Built at the first call, so start-up code can install a creator whatever the order of static
// initialization. It stays an empty function until then, which is why OpenOutput tests it before
// calling.
TKdbPrintFileCreator& FileCreator() {
  static TKdbPrintFileCreator creator;
  return creator;
}

// Stops at the 16-bit bounds where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t ClampDevice(int64_t Value) {
  return static_cast<int16_t>(std::clamp<int64_t>(Value, -32768, 32767));
}

int64_t Scaled(int64_t N, const TKdbScale& Scale) {
  // Any value this large lands on a bound anyway; the product stays in
  // 64 bits.
  N = std::clamp<int64_t>(N, INT32_MIN, INT32_MAX);
  // The division drops the fraction, and a denominator of 0 or less counts as 1.
  int64_t den = Scale.Denominator > 0 ? Scale.Denominator : 1;
  return N * Scale.Numerator / den;
}

// The inverse of Scaled, also dropping the fraction, so a round trip can lose a unit: with
// 30000/254, 5 units become 590 device units, and 590 * 254 / 30000 gives 4.
int32_t Unscaled(int32_t N, const TKdbScale& Scale) {
  int64_t num = Scale.Numerator > 0 ? Scale.Numerator : 1;
  return static_cast<int32_t>(int64_t{N} * Scale.Denominator / num);
}

// The position routines' hooks on a session's solver, named so that a
// print-out can tell its own hooks from another's.
struct TGotoXYHook {
  // Not owned. The hook must not outlive the print-out, so the destructor removes it from the
  // solver.
  TKdbPrintOut* Out;
  int32_t operator()(int64_t X, int64_t Y) const { return Out->GotoXY(X, Y); }
};
struct TWhereHook {
  TKdbPrintOut* Out;
  bool Vertical;
  int64_t operator()() const { return Vertical ? Out->WhereY() : Out->WhereX(); }
};

}  // namespace

// Field indexes the table directly and must be one of the enumerators.
int32_t ReadPageSetting(const TKdbPageSettings& Settings, TKdbPageField Field) {
  const TPageFieldPlace& place = PageFieldPlaces[static_cast<size_t>(Field)];
  if (place.Size == 4) return TcvMemory::ReadInt32(Settings.data(), place.Offset);
  return TcvMemory::ReadInt16(Settings.data(), place.Offset);
}

// In a 2-byte field 70000 is stored as 4464; callers that want a bound must clamp first.
void WritePageSetting(TKdbPageSettings& Settings, TKdbPageField Field, int32_t Value) {
  const TPageFieldPlace& place = PageFieldPlaces[static_cast<size_t>(Field)];
  if (place.Size == 4)
    TcvMemory::WriteInt32(Settings.data(), place.Offset, Value);
  else
    TcvMemory::WriteInt16(Settings.data(), place.Offset, static_cast<int16_t>(static_cast<uint16_t>(Value)));
}

namespace {

// Offsets and sizes of the report settings, in TKdbReportField order.
constexpr TPageFieldPlace ReportFieldPlaces[] = {
    {0, 1},   // Report
    {1, 1},   // GroupControl
    {2, 1},   // GroupHeaderFirst
    {3, 1},   // PageStartPending
    {4, 1},   // LineOpen
    {5, 1},   // PageStarted
    {6, 2},   // GroupVariable
    {8, 2},   // FooterHeight
    {10, 1},  // RepeatCounter
    {11, 1},  // RepeatCount
    {12, 1},  // PageSums
    {13, 1},  // HeaderEachPage
    {14, 1},  // FooterAtPageEnd
    {15, 1},  // FormFeed
    {16, 1},  // NoDE
};

}  // namespace

int32_t ReadReportSetting(const TKdbReportBlock& Block, TKdbReportField Field) {
  const TPageFieldPlace& place = ReportFieldPlaces[static_cast<size_t>(Field)];
  // Byte fields come back unsigned, from 0 to 255.
  if (place.Size == 1) return Block.Settings[place.Offset];
  return TcvMemory::ReadInt16(Block.Settings.data(), place.Offset);
}

void WriteReportSetting(TKdbReportBlock& Block, TKdbReportField Field, int32_t Value) {
  const TPageFieldPlace& place = ReportFieldPlaces[static_cast<size_t>(Field)];
  if (place.Size == 1)
    Block.Settings[place.Offset] = static_cast<uint8_t>(Value);
  else
    TcvMemory::WriteInt16(Block.Settings.data(), place.Offset, static_cast<int16_t>(static_cast<uint16_t>(Value)));
}

void ResetReportBlock(TKdbReportBlock& Block) {
  // The zero fill has to come first, because the loop below then raises four fields to 1.
  Block.Settings.fill(0);
  KdbVarClear(Block.Value);
  for (TKdbReportField field : {TKdbReportField::GroupControl, TKdbReportField::LineOpen,
                                TKdbReportField::HeaderEachPage, TKdbReportField::FooterAtPageEnd})
    WriteReportSetting(Block, field, 1);
}

// What PushState keeps for a nested report run.
struct TKdbPrintOut::TSavedState {
  // PushState fills this struct by position. Members of equal type, such as the two scales, would
  // swap unnoticed if the order changed here and not there.
  TKdbScale HorizontalScale;
  TKdbScale VerticalScale;
  int16_t Unit;
  int16_t CharWidth;
  int16_t LineHeight;
  TKdbPageGeometry Geometry;
  std::vector<TKdbPrintStyle> Styles;
  TKdbPageSettings PageSettings;
  TKdbReportBlock ReportBlock;
};

TKdbPrintOut::TKdbPrintOut(int16_t SessionNo)
    : FSessionNo(SessionNo), FRtfReader(std::make_unique<TcvRTFFormatter>()) {
  // The hooks store this object's address, so it has to stay in place; copying is deleted.
  AttachSolver();
}

void TKdbPrintOut::AttachSolver() {
  // The language's position routines of this session answer for this
  // print-out, whatever other sessions print.
  TKdbLocalSession* session = GetLocalSession(FSessionNo);
  // Without a session, or with a solver of another type, FSolver stays null: no hooks are set and
  // NewLine leaves the line variable alone.
  FSolver = session ? dynamic_cast<TKdbCoreSolver*>(session->Services().Solver()) : nullptr;
  if (FSolver) {
    FSolver->HostHooks.GotoXY = TGotoXYHook{this};
    FSolver->HostHooks.WhereX = TWhereHook{this, false};
    FSolver->HostHooks.WhereY = TWhereHook{this, true};
  }
}

TKdbPrintOut::~TKdbPrintOut() {
  // Hooks that a later print-out of the session installed stay.
  TKdbCoreSolver* solver = SessionSolver();
  // target yields null when the function is empty or holds another type of callable. The GotoXY
  // hook stands for all three, since AttachSolver sets them together.
  const TGotoXYHook* hook = solver ? solver->HostHooks.GotoXY.target<TGotoXYHook>() : nullptr;
  if (hook && hook->Out == this) {
    solver->HostHooks.GotoXY = nullptr;
    solver->HostHooks.WhereX = nullptr;
    solver->HostHooks.WhereY = nullptr;
  }
}

TKdbCoreSolver* TKdbPrintOut::SessionSolver() const {
  if (!FSolver) return nullptr;
  TKdbLocalSession* session = GetLocalSession(FSessionNo);
  // A database open gives the session a new solver, which leaves FSolver stale. The destructor and
  // NewLine therefore get the solver through this check and not from the field.
  if (!session || session->Services().Solver() != FSolver) return nullptr;
  return FSolver;
}

void TKdbPrintOut::SetFileCreator(TKdbPrintFileCreator Creator) { FileCreator() = std::move(Creator); }

// --- Output ---------------------------------------------------------------------

int32_t TKdbPrintOut::OpenOutput(uint8_t Mode, const std::u16string& FileName) {
  // Dropped before anything can fail, so after an unsuccessful creation no output goes to the
  // previous file.
  FFile.reset();
  FOutputMode = Mode;
  if (FileName.empty()) return PrintSlots()->BeginDocument();
  if (FileCreator()) FFile = FileCreator()(Mode, FileName);
  if (!FFile) {
    if (TKdbLocalSession* session = GetLocalSession(FSessionNo))
      session->Services().SetError(KdbErrorWriteFile, WideToAnsi(FileName));
    // Negative on purpose of the protocol: a positive answer, as from BeginDocument, would make
    // the run be skipped.
    return -KdbErrorWriteFile;
  }
  FFile->WriteHead();
  return 0;
}

void TKdbPrintOut::CloseOutput() {
  if (FFile) {
    // The closing markup needs the open file, so it is written before the reset destroys the
    // object.
    FFile->WriteEnd();
    FFile.reset();
  } else {
    PrintSlots()->EndDocument();
  }
}

// --- Page geometry ------------------------------------------------------------------

void TKdbPrintOut::Measure() {
  int32_t width = 0, height = 0;
  PrintSlots()->GetTextExtent(u"A", width, height);
  // A host that answers 0 must not make anything divide by zero.
  FMeasuredWidth = std::max(width, 1);
  FMeasuredHeight = std::max(height, 1);
  // The 16-bit width used for layout lies between 1 and 32767, while FMeasuredWidth keeps the full
  // measured value.
  FCharWidth = std::max<int16_t>(ClampDevice(FMeasuredWidth), 1);
  FLineHeight = std::max<int16_t>(ClampDevice(FMeasuredHeight), 1);
}

void TKdbPrintOut::ComputeScales() {
  // In unit 0 one unit is one character or one line: with a character width of 12, x 10 lies at
  // device position 120.
  if (FUnit <= 0) {
    FHorizontalScale = {FCharWidth, 1};
    FVerticalScale = {FLineHeight, 1};
    return;
  }
  // At 300 dpi and unit 100 the scale is 30000/254, so 5 units give 150000 / 254 = 590 device
  // units.
  int32_t dpiX = 0, dpiY = 0;
  PrintSlots()->GetResolution(dpiX, dpiY);
  // Resolutions are clamped so that the numerator fits its 32 bits.
  FHorizontalScale = {std::clamp(dpiX, 1, 65535) * FUnit, 254};
  // The largest product is 65535 * 32767 = 2147385345, just below the int32 limit. The lower bound
  // of 1 keeps the numerator positive when the host reports 0.
  FVerticalScale = {std::clamp(dpiY, 1, 65535) * FUnit, 254};
}

int16_t TKdbPrintOut::MarginToDevice(TKdbPageField Which) const {
  int32_t value = ReadPageSetting(FPageSettings, Which);
  // Top and bottom margins are heights and take the vertical scale; the others take the horizontal
  // one.
  if (Which == TKdbPageField::TopMargin || Which == TKdbPageField::BottomMargin) return ToDeviceY(value);
  return ToDeviceX(value);
}

void TKdbPrintOut::ApplyMargin(TKdbPageField Which) {
  int16_t device = MarginToDevice(Which);
  switch (Which) {
    case TKdbPageField::LeftMargin: FGeometry.LeftMargin = device; break;
    case TKdbPageField::RightMargin: FGeometry.RightMargin = device; break;
    case TKdbPageField::BottomMargin: FGeometry.BottomMargin = device; break;
    case TKdbPageField::TopMargin:
      // The print position keeps its distance from the top margin: y 100 with the margin going
      // from 40 to 60 becomes 120. This needs the old margin, so it runs before the assignment
      // below.
      FGeometry.Y = ClampDevice(int64_t{FGeometry.Y} + device - FGeometry.TopMargin);
      FGeometry.TopMargin = device;
      break;
    default: break;
  }
}

void TKdbPrintOut::ConvertSettings() {
  // Page sizes are stored in device units and are only clamped, whereas the margins below are
  // stored in units and need the scales to be up to date.
  FGeometry.PageWidth = ClampDevice(ReadPageSetting(FPageSettings, TKdbPageField::PageWidth));
  FGeometry.PageHeight = ClampDevice(ReadPageSetting(FPageSettings, TKdbPageField::PageHeight));
  FGeometry.LeftMargin = MarginToDevice(TKdbPageField::LeftMargin);
  FGeometry.RightMargin = MarginToDevice(TKdbPageField::RightMargin);
  FGeometry.TopMargin = MarginToDevice(TKdbPageField::TopMargin);
  FGeometry.BottomMargin = MarginToDevice(TKdbPageField::BottomMargin);
  int32_t ruleWidth = ReadPageSetting(FPageSettings, TKdbPageField::CharWidth);
  int32_t ruleHalfLine = ReadPageSetting(FPageSettings, TKdbPageField::HalfLineHeight);
  // A stored step of 0 or less means none was set, and the measured character width takes its
  // place.
  FGeometry.CharWidth = ruleWidth > 0 ? static_cast<int16_t>(ruleWidth) : FCharWidth;
  // The fallback is half a line, rounded down but at least 1: a line height of 17 gives 8.
  FGeometry.HalfLineHeight =
      ruleHalfLine > 0 ? static_cast<int16_t>(ruleHalfLine) : std::max<int16_t>(FLineHeight / 2, 1);
}

void TKdbPrintOut::Layout(int16_t FooterHeight) {
  // The order of the three calls matters: in unit 0 the scales come from the measured sizes, and
  // the margins and rule steps come from both.
  Measure();
  ComputeScales();
  ConvertSettings();
  FGeometry.FooterHeight = FooterHeight;
  FGeometry.ColumnOffset = 0;
  FGeometry.X = 0;
  FGeometry.Y = 0;
  ClearCurrentStyle();
  // From here on the setters change the geometry at once instead of only storing values or, for
  // page sizes, doing nothing.
  FPageKnown = true;
}

int32_t TKdbPrintOut::CheckPageFit() const {
  const TKdbPageGeometry& g = FGeometry;
  int32_t height = int32_t{g.PageHeight} - g.TopMargin - g.BottomMargin - g.FooterHeight;
  int32_t width = int32_t{g.PageWidth} - g.LeftMargin - g.RightMargin;
  // With a line height of 20 at least 40 must remain: a page of 100 with margins of 20 and 20 and
  // a footer of 21 leaves 39 and fails.
  if (height < 2 * int32_t{FLineHeight} || width < 2 * int32_t{FCharWidth}) return KdbErrorPageTooSmall;
  return 0;
}

int16_t TKdbPrintOut::ToDeviceX(int64_t N) const { return ClampDevice(Scaled(N, FHorizontalScale)); }
int16_t TKdbPrintOut::ToDeviceY(int64_t N) const { return ClampDevice(Scaled(N, FVerticalScale)); }
int32_t TKdbPrintOut::FromDeviceX(int32_t N) const { return Unscaled(N, FHorizontalScale); }
int32_t TKdbPrintOut::FromDeviceY(int32_t N) const { return Unscaled(N, FVerticalScale); }

void TKdbPrintOut::GotoLine(int32_t Line) {
  FGeometry.Y = ClampDevice(int64_t{Line} * FLineHeight + FGeometry.TopMargin);
  FGeometry.X = 0;
  // Clearing the ruled row's start, last rule and last column keeps a table from joining on to
  // rules drawn before the jump.
  FRowStart = 0;
  FLastRuleY = 0;
  FLastColumn = 0;
}

void TKdbPrintOut::NextColumn(int16_t Count) {
  if (Count > 0) {
    int32_t width = int32_t{FGeometry.PageWidth} - FGeometry.LeftMargin - FGeometry.RightMargin;
    // Each call moves on by one column's share: a page width of 1000 with side margins of 50 and
    // Count 3 gives offsets 300, then 600. A Count of 0 or less never reaches the division and
    // only returns to the top line.
    FGeometry.ColumnOffset = ClampDevice(int64_t{FGeometry.ColumnOffset} + width / Count);
  }
  GotoLine(0);
}

bool TKdbPrintOut::PageBreakNeeded(int32_t Lines) const {
  // Once EndPageArea has put y on the lower bound, every further line would ask for a break; the
  // flag holds that off until ClearPageFull.
  if (FPageFull) return false;
  int64_t bottom = int64_t{FGeometry.PageHeight} - FGeometry.FooterHeight - FGeometry.BottomMargin;
  // A line that ends exactly on the bound still fits: with bound 900 and height 20, y 880 needs no
  // break and y 881 does.
  return bottom < int64_t{FGeometry.Y} + int64_t{Lines} * FLineHeight;
}

void TKdbPrintOut::BeginLine() {
  // X 0 stands for a line not yet begun, so repeated calls within a line add no second margin.
  if (FGeometry.X != 0) return;
  FGeometry.X = FGeometry.LeftMargin;
  // The file gets the margin as whole characters: 60 device units at width 12 become 5 blanks.
  if (FFile && FOutputDepth > 0 && FGeometry.LeftMargin > 0)
    FFile->WriteText(std::u16string(FGeometry.LeftMargin / FCharWidth, u' '), false);
}

void TKdbPrintOut::NewLine() {
  if (FFile && FOutputDepth > 0) FFile->WriteLineEnd();
  FGeometry.Y = ClampDevice(int64_t{FGeometry.Y} + FLineHeight);
  FGeometry.X = 0;
  ++FRun.LineCounter;
  // The variable names the line about to be printed, so after 4 lines it holds 5.
  if (TKdbCoreSolver* solver = SessionSolver())
    solver->Variables().SetSystemVariable(KdbSysVarLine, int64_t{FRun.LineCounter} + 1);
}

int32_t TKdbPrintOut::LineBreak(bool Final, int16_t ItemMargin) {
  bool listFormat = !FRun.NestedFormat.empty();
  // The line end is left out in one case: the last break of an item on a full page, with a list
  // format set but no list running.
  if (!(Final && PageBreakNeeded(1) && listFormat && !FRun.ListRunning)) NewLine();
  // Tested again because NewLine moved y: with bound 900 and height 20, y 870 still had room, but
  // 890 does not. The last break of an item starts a new page only while a list runs; otherwise it
  // returns 0 even on a full page.
  if (!PageBreakNeeded(1) || !(!Final || (listFormat && FRun.ListRunning))) return 0;

  int16_t savedMargin = FGeometry.LeftMargin;
  FGeometry.LeftMargin = ItemMargin;
  // The handler prints footer and header: their lines must not take up
  // the rests waiting for this item's next line.
  TKdbPrintJobs saved = FJobs;
  // Clears slots 1 to 20 only, so the line buffer in slot 0 stays in place for the handler.
  ClearSlots();
  if (FPageBreakHandler) FPageBreakHandler();
  // Starts at 1 so that the line buffer keeps whatever the handler left in it.
  for (int32_t i = 1; i <= KdbPrintSlotCount; ++i) FJobs[i] = std::move(saved[i]);
  FGeometry.X = 0;
  FGeometry.LeftMargin = 0;
  int32_t error = 0;
  // The new page repeats the list's head only if a format is set, a printer is installed, and the
  // line was used or the list still runs.
  if ((FRun.LineUsed || FRun.ListRunning) && listFormat && FListHeadPrinter) {
    FGeometry.LeftMargin = FRun.ListMargin;
    error = FListHeadPrinter(FRun.NestedFormat);
    // Set after every reprint, so a successful one puts the run's error back to 0.
    FRun.Error = error;
  }
  // Reached after a failed reprint too, so the caller's margin comes back in either case.
  FGeometry.LeftMargin = savedMargin;
  return error;
}

void TKdbPrintOut::EndPageArea() {
  FGeometry.X = 0;
  // This is the same lower bound that PageBreakNeeded uses, where the footer area starts: height
  // 1000, bottom margin 50 and footer 60 give 890.
  FGeometry.Y = ClampDevice(int64_t{FGeometry.PageHeight} - FGeometry.BottomMargin - FGeometry.FooterHeight);
  FPageFull = true;
}

// --- Settings -------------------------------------------------------------------------

void TKdbPrintOut::SetMargin(TKdbPageField Which, int32_t Value, bool StoreOnly) {
  // Must be stored first, because ApplyMargin reads the value back from the settings.
  WritePageSetting(FPageSettings, Which, Value);
  if (!StoreOnly && FPageKnown) ApplyMargin(Which);
}

// Page sizes are kept in device units: they are stored only once the
// page is known.
void TKdbPrintOut::SetPageWidth(int32_t Value, bool StoreOnly) {
  if (StoreOnly || !FPageKnown) return;
  // Converted with the scale of the moment and stored as device units, so a later change of unit
  // does not resize the page.
  FGeometry.PageWidth = ToDeviceX(Value);
  WritePageSetting(FPageSettings, TKdbPageField::PageWidth, FGeometry.PageWidth);
}

void TKdbPrintOut::SetPageHeight(int32_t Value, bool StoreOnly) {
  if (StoreOnly || !FPageKnown) return;
  FGeometry.PageHeight = ToDeviceY(Value);
  WritePageSetting(FPageSettings, TKdbPageField::PageHeight, FGeometry.PageHeight);
}

void TKdbPrintOut::SetUnit(int32_t Value, bool StoreOnly) {
  WritePageSetting(FPageSettings, TKdbPageField::Unit, Value);
  if (StoreOnly) return;
  FUnit = static_cast<int16_t>(std::clamp<int32_t>(Value, 0, 32767));
  // Before the page is known only FUnit changes; Layout works out the scales and margins later.
  if (!FPageKnown) return;
  ComputeScales();
  // Margins are kept in units and have to be converted again. Page width and height are in device
  // units and stay out; the top margin also shifts y.
  for (TKdbPageField margin : {TKdbPageField::LeftMargin, TKdbPageField::TopMargin, TKdbPageField::RightMargin,
                               TKdbPageField::BottomMargin})
    ApplyMargin(margin);
}

void TKdbPrintOut::SetRuleCharWidth(int16_t Value) {
  FGeometry.CharWidth = Value;
  // A stored value of 0 or less makes the next Layout fall back to the measured character width.
  WritePageSetting(FPageSettings, TKdbPageField::CharWidth, Value);
}

void TKdbPrintOut::SetRuleHalfLineHeight(int16_t Value) {
  FGeometry.HalfLineHeight = Value;
  WritePageSetting(FPageSettings, TKdbPageField::HalfLineHeight, Value);
}

// --- Continuation slots ---------------------------------------------------------------

TKdbPrintJob* TKdbPrintOut::ContinuationSlot(int32_t Column) {
  // Column 0 is refused because slot 0 is the line buffer. Callers must expect nullptr, for
  // instance for column 21.
  if (Column < 1 || Column > KdbPrintSlotCount) return nullptr;
  return &FJobs[Column];
}

bool TKdbPrintOut::HasPendingSlots() const {
  // Skips slot 0: text waiting in the line buffer is not the rest of a wrapped value.
  return std::any_of(FJobs.begin() + 1, FJobs.end(), [](const TKdbPrintJob& Job) { return Job.InUse; });
}

void TKdbPrintOut::ClearSlots() {
  for (int32_t i = 1; i <= KdbPrintSlotCount; ++i) FJobs[i].Clear();
}

// --- Position -------------------------------------------------------------------------

int32_t TKdbPrintOut::GotoXY(int64_t X, int64_t Y) {
  // Positions count from the page edge, with no margin added. An X of 0 marks the line as not
  // begun, so the next BeginLine moves it to the left margin.
  FGeometry.X = ToDeviceX(X);
  FGeometry.Y = ToDeviceY(Y);
  return 1;
}

// Part units are dropped: in unit 0 with character width 12, device x 125 reads as 10.
int64_t TKdbPrintOut::WhereX() const { return FromDeviceX(FGeometry.X); }
int64_t TKdbPrintOut::WhereY() const { return FromDeviceY(FGeometry.Y); }

// --- Nested report runs -----------------------------------------------------------------

void TKdbPrintOut::PushState() {
  // Copies, so the nested run starts from the present values. The page-known and page-full flags,
  // slots, recorded columns, current style and run state are not part of it and keep what the
  // nested run does to them.
  TSavedState state{FHorizontalScale, FVerticalScale, FUnit,         FCharWidth,  FLineHeight,
                    FGeometry,        FStyles,        FPageSettings, TKdbReportBlock()};
  CopyReportBlock(state.ReportBlock, FReportBlock);
  FSavedStates.push_back(std::move(state));
}

void TKdbPrintOut::PopState() {
  // A pop without a matching push changes nothing.
  if (FSavedStates.empty()) return;
  TSavedState& state = FSavedStates.back();
  FHorizontalScale = state.HorizontalScale;
  FVerticalScale = state.VerticalScale;
  FUnit = state.Unit;
  FCharWidth = state.CharWidth;
  FLineHeight = state.LineHeight;
  FGeometry = state.Geometry;
  FStyles = std::move(state.Styles);
  FPageSettings = state.PageSettings;
  CopyReportBlock(FReportBlock, state.ReportBlock);
  // Last, because state refers to this entry until here; its styles have already been moved out.
  FSavedStates.pop_back();
}
