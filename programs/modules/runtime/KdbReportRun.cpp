// Report runs: the order of a job's sections, page starts and ends, group
// changes, and the run of one print job into the print-out.
#include <string>

#include "engine/KdbLocalSession.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "programs/modules/compiler/KdbModuleOpcodes.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// Settings of the job and state of the run, such as RepeatCount and RepeatCounter, sit side by
// side in this one block.
int32_t ReportField(TKdbPrintOut& Out, TKdbReportField Field) { return ReadReportSetting(Out.ReportBlock(), Field); }
void SetReportField(TKdbPrintOut& Out, TKdbReportField Field, int32_t Value) {
  WriteReportSetting(Out.ReportBlock(), Field, Value);
}

// An abort is requested: the session's cancel flag, or its abort request.
bool AbortRequested(const TKdbCompiler& Compiler) {
  // Without a session nothing can abort the run. FinishPage sets the cancel flag from the host's
  // answer, and RunPrintJob clears it at both ends.
  TKdbLocalSession* session = Compiler.Session();
  return session != nullptr && (session->CancelFlag() || session->AbortRequested());
}

// A page is printing from the host page's start to its end.
bool Printing(const TKdbPrintOut& Out) { return Out.OutputDepth() > 0; }

// Begins the host page when none prints; the first time in a run the
// page's size is asked and the print-out lays it out.
void BeginHostPage(TKdbPrintOut& Out) {
  TKdbPrintOut& out = Out;
  // A page that is being repeated is still printing, so a StartPage for the repeat begins no
  // second host page.
  if (Printing(out)) return;
  if (!out.FileOutput()) PrintSlots()->BeginPage();
  if (!out.PageKnown()) {
    // The size is asked of the host for file output too, although BeginPage is not called there.
    int32_t width = 0, height = 0;
    PrintSlots()->GetPageSize(width, height);
    TKdbPageSettings& page = out.PageSettings();
    // A page length or width set by PL or PW stays.
    if (ReadPageSetting(page, TKdbPageField::PageWidth) <= 0) WritePageSetting(page, TKdbPageField::PageWidth, width);
    if (ReadPageSetting(page, TKdbPageField::PageHeight) <= 0)
      WritePageSetting(page, TKdbPageField::PageHeight, height);
    out.Layout(int16_t(ReportField(out, TKdbReportField::FooterHeight)));
  }
  out.BeginPrinting();
}

// The comparison answers 2 for equal values; empty values (a group read
// for the first time) and nulls compare by their type alone.
bool GroupValueChanged(TKdbCoreSolver& Solver, const TKdbVariant& Value, const TKdbVariant& Previous) {
  // For example, an empty previous value against a string counts as a change, while null against
  // null does not.
  const auto plain = [](const TKdbVariant& V) {
    return V.VType == KdbVtEmpty || V.VType == KdbVtNull || V.VType == KdbVtDefinition;
  };
  if (plain(Value) || plain(Previous)) return Value.VType != Previous.VType;
  return Solver.CompareVariants(Value, Previous, 0) != 2;
}

}  // namespace

int32_t TKdbCompiler::EndPrintLine() {
  TKdbPrintOut& out = *FPrintOut;
  // A LineOpen of 0 swallows just one line end, because the next statement sets it back to 1.
  if (ReportField(out, TKdbReportField::LineOpen) != 0 && Printing(out)) out.NewLine();
  SetReportField(out, TKdbReportField::LineOpen, 1);
  return 0;
}

int32_t TKdbCompiler::ConditionalPageBreak(int32_t Lines) {
  // Breaks at most once: a block taller than a whole page gets a fresh page and then runs over,
  // rather than breaking again and again.
  if (Printing(*FPrintOut) && FPrintOut->PageBreakNeeded(Lines)) NewPage();
  return 0;
}

int32_t TKdbCompiler::StartPage() {
  TKdbPrintOut& out = *FPrintOut;
  // With GroupControl at 0 neither a host page nor a header is started here.
  if (AbortRequested(*this) || ReportField(out, TKdbReportField::GroupControl) == 0) return 0;
  BeginHostPage(out);
  // A new page, or a repeat of the page: the position goes back to the top.
  TKdbPageGeometry& g = out.Geometry();
  g.X = 0;
  g.Y = g.TopMargin;
  out.ClearPageFull();
  // Counts the passes over one page. With a RepeatCount of 2 the first StartPage makes the counter
  // 1, so NewPage leaves the host page open; the second makes it 2, so the next NewPage ends the
  // page and sets the counter back to 0.
  const int32_t count = ReportField(out, TKdbReportField::RepeatCount);
  if (count != 0)
    SetReportField(out, TKdbReportField::RepeatCounter, ReportField(out, TKdbReportField::RepeatCounter) + 1);
  out.Run().PreviousText.clear();
  if (ReportField(out, TKdbReportField::HeaderEachPage) != 0) {
    SetReportField(out, TKdbReportField::LineOpen, 1);
    RunSection(KdbSectionHeader);
  }
  SetReportField(out, TKdbReportField::PageStartPending, 0);
  // A HeaderEachPage of 0 therefore leaves out the header of a single page; the pages after it
  // have one again.
  SetReportField(out, TKdbReportField::HeaderEachPage, 1);
  return 0;
}

int32_t TKdbCompiler::NewPage() {
  TKdbPrintOut& out = *FPrintOut;
  if (out.FileOutput() && ReportField(out, TKdbReportField::FormFeed) != 0) out.File()->WriteFormFeed();
  if (AbortRequested(*this) || !Printing(out)) return 0;
  // The footer and header sections run from inside this method and may ask for a page themselves.
  // Such a nested call only clears the line counter; without the flag it would start further pages
  // or recurse.
  if (FNewPageActive) {
    out.Run().LineCounter = 0;
    return 0;
  }
  FNewPageActive = 1;
  out.EndPageArea();
  FinishPage(false, true);
  const int32_t count = ReportField(out, TKdbReportField::RepeatCount);
  if (ReportField(out, TKdbReportField::RepeatCounter) >= count) SetReportField(out, TKdbReportField::RepeatCounter, 0);
  TKdbLocalSession* session = Session();
  // The host may have answered the page's end with a cancel, in which case no new page is begun.
  if (session != nullptr && session->CancelFlag()) {
    out.Run().LineCounter = 0;
  } else {
    ++FPageNumber;
    // Set before StartPage, so that the header already prints the new page's number.
    if (TKdbVariables* vars = Variables()) {
      vars->SetSystemVariable(KdbSysVarPage, FPageNumber);
      vars->SetSystemVariable(KdbSysVarLine, 1);
    }
    StartPage();
    // The reset comes after StartPage, so the header can still read the sums of the page before.
    // In a grouped report they are left to CheckGroupChange unless PageSums is set.
    const bool pageSums = ReportField(out, TKdbReportField::PageSums) != 0;
    if (TKdbCoreSolver* solver = Solver();
        solver != nullptr && (ReportField(out, TKdbReportField::GroupVariable) == 0 || pageSums))
      solver->ResetAggregates(0, TKdbByteSet{}, true);
  }
  FNewPageActive = 0;
  return 0;
}

int32_t TKdbCompiler::FinishPage(bool Forced, bool Footer) {
  TKdbPrintOut& out = *FPrintOut;
  if (Footer && !AbortRequested(*this)) {
    // The footer stands at the page's foot, on the last page too.
    if (Printing(out)) out.EndPageArea();
    // Printed before the repeat check below, so each pass over a repeated page gets its footer.
    SetReportField(out, TKdbReportField::LineOpen, 1);
    RunSection(KdbSectionFooter);
    out.ClearPageFull();
  }
  const int32_t count = ReportField(out, TKdbReportField::RepeatCount);
  // While repeats are outstanding the host page stays open for the next pass. Forced ends it
  // regardless.
  if (!Forced && ReportField(out, TKdbReportField::RepeatCounter) < count) return 0;
  // What the host is told: -1 for an abort, the negated error number for an error, 1 for a forced
  // end and 0 for an ordinary page. An abort takes precedence over an error.
  int32_t state = 0;
  if (AbortRequested(*this))
    state = -1;
  else if (FError > 0)
    state = -FError;
  else if (Forced)
    state = 1;
  int32_t answer = 0;
  if (Printing(out)) {
    answer = out.FileOutput() ? 0 : PrintSlots()->EndPage(state);
    out.EndPrinting();
  }
  // The flag is assigned either way: a negative answer cancels the run, and any other, or no page
  // to end, clears it.
  if (TKdbLocalSession* session = Session()) session->SetCancelFlag(answer < 0);
  return 0;
}

int32_t TKdbCompiler::RunSection(uint8_t Kind) {
  if (Kind >= KdbSectionCount || AbortRequested(*this)) return 0;
  // An entry of 0 means that the job has no such section.
  const int32_t entry = FEntryPoints[Kind];
  if (entry == 0) return 0;
  TKdbPrintOut& out = *FPrintOut;
  // The font comes back; the print position stays below what the section
  // printed, so that sections follow one another on the page as they do in
  // a text file.
  const std::u16string font = out.CurrentStyle();
  // Sections nest: a page break inside the data section runs the footer and header before the data
  // goes on, so the outer kind has to come back.
  const uint8_t savedKind = FSectionKind;
  FSectionKind = Kind;
  TKdbVariant result;
  const int32_t error = RunByteCode(0, entry, result, TKdbByteSet{});
  FSectionKind = savedKind;
  out.SelectStyle(font, true);
  return error;
}

int32_t TKdbCompiler::CheckGroupChange(bool Final) {
  TKdbPrintOut& out = *FPrintOut;
  const int32_t variable = ReportField(out, TKdbReportField::GroupVariable);
  TKdbVariables* vars = Variables();
  TKdbCoreSolver* solver = Solver();
  if (ReportField(out, TKdbReportField::GroupControl) == 0 || variable == 0 || vars == nullptr || solver == nullptr)
    return 0;
  TKdbVariant value;
  uint16_t level = 0;
  if (vars->ReadVariable(variable, 0, level, value) < 0) {
    // A variable that can't be read switches grouping off for the rest of the run.
    SetReportField(out, TKdbReportField::GroupVariable, 0);
    return 0;
  }
  TKdbVariant& previous = out.ReportBlock().Value;
  // The first call has no earlier value to compare with, so GroupHeaderFirst decides. With it at 0
  // and the values Berlin, Berlin, Hamburg, the header runs at the third only.
  bool changed = FGroupStarted != 0 ? GroupValueChanged(*solver, value, previous)
                                    : ReportField(out, TKdbReportField::GroupHeaderFirst) != 0;
  FGroupStarted = 1;
  changed = changed || Final;
  // Must come before the copy below, which overwrites the old value: the sections run afterwards
  // can read it as G_alt.
  if (const int32_t old = vars->FindVariable("G_alt"); old != 0) vars->SetVariable(old, previous);
  KdbVarCopy(previous, value);
  if (!changed) return 0;
  if (FFirstGroup == 0 && !Final) RunSection(KdbSectionGroupFooter);
  RunSection(KdbSectionGroupHeader);
  // Reset only after the sections have run, so they can still use the sums of the group that
  // ended.
  solver->ResetAggregates(1, TKdbByteSet{}, false);
  FFirstGroup = 0;
  return 0;
}

int32_t TKdbCompiler::RunReport(const std::string& FileName) {
  TKdbVariables* vars = Variables();
  if (vars == nullptr) return 0;
  // The module must already be known to the variables. If it isn't, the run prints nothing and
  // answers 0, with the print-out untouched.
  const int16_t module = vars->FindModule(FileNameOnly(FileName));
  TKdbEasyUnit* unit = module != 0 ? vars->GetModule(module) : nullptr;
  if (unit == nullptr) return 0;
  TKdbPrintOut& out = *FPrintOut;
  KdbVarClear(out.ReportBlock().Value);

  out.SetPageUnknown();
  // The handler captures this compiler, so TEnd below removes it however the run ends.
  out.SetPageBreakHandler([this] { NewPage(); });
  if (TKdbCoreSolver* solver = Solver()) solver->RunFlag = true;
  FFormLetterRun = 0;
  out.Run().LineCounter = 0;
  FStopFlag = 0;
  out.SetUnit(0, false);
  out.ResetFonts();

  FPageNumber = 1;
  vars->SetSystemVariable(KdbSysVarPage, FPageNumber);
  vars->SetSystemVariable(KdbSysVarLine, 1);
  SetReportField(out, TKdbReportField::PageStarted, 0);

  // The run works on its own block and page settings, since page starts, repeats and the host's
  // page size are written into them; the next run begins from the unit's values.
  CopyReportBlock(out.ReportBlock(), unit->ReportBlock);
  KdbVarClear(out.ReportBlock().Value);
  out.PageSettings() = unit->PageSettings;
  for (size_t i = 0; i < FEntryPoints.size(); ++i) {
    uint32_t entry = 0;
    // Each entry point is stored as four bytes, lowest first: 2C 01 00 00 gives 0x012C = 300.
    // Section i begins at byte i * 4.
    for (size_t b = 0; b < 4; ++b) entry |= uint32_t(unit->Settings[i * 4 + b]) << (8 * b);
    FEntryPoints[i] = int32_t(entry);
  }
  FGroupStarted = 0;
  FFirstGroup = 1;
  vars->AddUsedModule(module);
  FCurrentModule = module;
  // Given back also when an exception ends the run.
  struct TEnd {
    TKdbPrintOut& Out;
    TKdbVariables& Vars;
    ~TEnd() {
      Out.SetPageUnknown();
      Out.SetPageBreakHandler(nullptr);
      Vars.ClearUsedModules();
    }
  } end{out, *vars};

  // A module is run from entry 1 in one go, without sections or a closing FinishPage.
  if (unit->Kind != 2) {  // a module, not a job
    StartPage();
    TKdbVariant result;
    RunByteCode(0, 1, result, TKdbByteSet{});
    out.ClearCurrentStyle();
  } else {
    // Runs before any page starts, so what it changes in the report block still affects the first
    // page.
    RunSection(KdbSectionReport);
    // With PageStartPending set, only the host page begins; header and top position wait for a
    // later StartPage.
    if (ReportField(out, TKdbReportField::PageStartPending) == 0)
      StartPage();
    else
      BeginHostPage(out);
    RunSection(KdbSectionProlog);
    if (ReportField(out, TKdbReportField::Report) == 0) {
      FFormLetterRun = 1;
      SetReportField(out, TKdbReportField::PageStarted, 1);
    }
    RunSection(KdbSectionData);
    // The data section may have ended its page, and the epilog needs one to print on. This does
    // nothing while a page is still open.
    if (!AbortRequested(*this)) BeginHostPage(out);
    FFormLetterRun = 0;
    RunSection(KdbSectionEpilog);
    // Forced, so the last page ends even with repeats outstanding.
    FinishPage(true, ReportField(out, TKdbReportField::FooterAtPageEnd) != 0);
    while (Printing(out)) out.EndPrinting();
    out.ClearCurrentStyle();
  }
  return 0;
}

int32_t TKdbCompiler::RunPrintJob(const std::string& FileName, const std::string& OutputFile, int32_t Mode) {
  TKdbPrintOut& out = *FPrintOut;
  TKdbLocalSession* session = Session();
  const int32_t opened = out.OpenOutput(uint8_t(Mode), Utf8ToWide(OutputFile));
  FError = int16_t(-opened);
  if (opened > 0) {
    Services().SetError(opened, std::string());
    out.CloseOutput();
    return opened;
  }
  FError = 0;
  FDebugState = 1;
  ++FPrintNesting;
  const uint8_t savedModuleMode = FModuleMode;
  FModuleMode = 0;
  // A flag left over from an earlier run would make RunSection skip every section.
  if (session != nullptr) session->SetCancelFlag(false);
  TKdbCoreSolver* solver = Solver();
  const bool reportErrors = solver != nullptr && solver->ReportErrors;
  // What the run changed comes back also when an exception ends it.
  struct TRestore {
    TKdbCompiler& C;
    TKdbCoreSolver* Solver;
    bool ReportErrors;
    std::string Selection;
    // RunReport sets the counter to 0, so an enclosing print job needs its own value back.
    int32_t LineCounter;
    uint8_t ModuleMode;
    ~TRestore() {
      // The solver may have been replaced during the run. The saved pointer is used only if it is
      // still the current one.
      if (Solver != nullptr && Solver == C.Solver()) Solver->SetReportErrors(ReportErrors);
      C.FSelectionText = Selection;
      C.FPrintOut->Run().LineCounter = LineCounter;
      if (TKdbLocalSession* session = C.Session()) session->SetCancelFlag(false);
      C.CloseRelationAliases();
      C.FModuleMode = ModuleMode;
      --C.FPrintNesting;
      while (C.FPrintOut->OutputDepth() > 0) C.FPrintOut->EndPrinting();
      // Comes last, after open pages are ended, since ending them may still need the output.
      C.FPrintOut->CloseOutput();
    }
  } restore{*this, solver, reportErrors, FSelectionText, out.Run().LineCounter, savedModuleMode};

  RunReport(FileName);
  // RunReport answers 0 even after an error, so the result is taken from FError, read before
  // TRestore's destructor runs.
  return FError;
}
