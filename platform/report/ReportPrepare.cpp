// The flow of a preparation: sheets, data runs, groups and the two passes.
#include "platform/report/ReportPrepare.h"

#include <algorithm>
#include <set>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/report/ReportPrepareRun.h"

namespace {

// The data band types by level, with their headers and footers.
constexpr int32_t kDataBand[3] = {btMasterData, btDetailData, btSubDetailData};
constexpr int32_t kHeaderBand[3] = {btMasterHeader, btDetailHeader, btSubDetailHeader};
constexpr int32_t kFooterBand[3] = {btMasterFooter, btDetailFooter, btSubDetailFooter};

}  // namespace

void TRpPrepareRun::Fail(const TRpView* Object, const std::string& Message) {
  FReport.SetError(Object ? "Object " + Object->Name + "\r" + Message : Message);
  throw TRpStopRun();
}

void TRpPrepareRun::CheckError() {
  if (FReport.ErrorFlag) throw TRpStopRun();
}

TRpBand* TRpPrepareRun::FirstBand(int32_t Type) const {
  TRpBand* first = nullptr;
  for (int32_t i = 0; i < FPage->ObjectCount(); ++i) {
    TRpView* object = FPage->Object(i);
    if (object->Kind() != TRpObjectKind::Band) continue;
    auto* band = static_cast<TRpBand*>(object);
    if (band->BandType == Type && (!first || band->Top < first->Top)) first = band;
  }
  return first;
}

void TRpPrepareRun::Run() {
  CheckSubReports();
  // Pages that a subreport view shows are not printed on their own.
  std::set<int32_t> subPages;
  for (int32_t p = 0; p < FReport.PageCount(); ++p) {
    TRpPage* page = FReport.Page(p);
    for (int32_t i = 0; i < page->ObjectCount(); ++i) {
      if (page->Object(i)->Kind() == TRpObjectKind::SubReport) {
        subPages.insert(static_cast<TRpSubReportView*>(page->Object(i))->SubPage);
      }
    }
  }
  for (int32_t p = 0; p < FReport.PageCount(); ++p) {
    if (p > 0 && subPages.count(p)) continue;
    RunPage(*FReport.Page(p));
  }
}

void TRpPrepareRun::RunPage(TRpPage& Page) {
  FPage = &Page;
  FViews.clear();
  const bool margins = Page.UseMargins;
  const double left = margins ? Page.MarginLeft : 0, right = margins ? Page.MarginRight : 0;
  FSheetTop = margins ? Page.MarginTop : 0;
  FSheetBottom = Page.SheetHeight() - (margins ? Page.MarginBottom : 0);
  const int32_t columns = std::max<int32_t>(Page.Columns, 1);
  FColumnWidth = (Page.SheetWidth() - left - right - (columns - 1) * double(Page.ColumnGap)) / columns;

  LoadGroups();

  FFirstSheet = true;
  StartSheet();
  if (TRpBand* master = FirstBand(btMasterData)) RunDataBand(master, 0);
  if (TRpBand* summary = FirstBand(btReportSummary)) PrintBand(summary);
  FinishSheet();
}

void TRpPrepareRun::StartSheet() {
  CheckError();
  if (FOut.PageCount() >= rpMaxPages) Fail(nullptr, "Der Bericht hat mehr als 100000 Seiten.");
  TRpPreparedPage& sheet = FOut.Pages.emplace_back();
  sheet.Width = FPage->SheetWidth();
  sheet.Height = FPage->SheetHeight();
  FSheetOpen = true;
  FPlacedOnSheet = false;
  FReport.CurrentPage = FOut.PageCount();
  if (FReport.OnBeginPage) FReport.OnBeginPage(FReport.CurrentPage - 1);
  CheckError();

  FY = FSheetTop;
  FColumn = 0;
  TRpBand* footer = FirstBand(btPageFooter);
  FBottom = FSheetBottom - (footer ? footer->Height : 0) - ColumnFooterHeight();
  if (TRpBand* overlay = FirstBand(btOverlay)) PrintFixedBand(overlay, overlay->Top);
  TRpBand* header = FirstBand(btPageHeader);
  if (header && (!FFirstSheet || header->OnFirstPage)) {
    FY += PrintFixedBand(header, FY);
  }
  if (FFirstSheet) {
    // Once: a title that splits goes on to the next sheet from here.
    FFirstSheet = false;
    if (TRpBand* title = FirstBand(btReportTitle)) {
      FDataTop = FY;  // a title taller than the sheet is cut, not moved
      PrintBand(title);
    }
  }
  FColumnTop = FY;
  StartColumn();
}

void TRpPrepareRun::StartColumn() {
  FY = FColumnTop;
  FDataTop = FY;  // a column header taller than the column is cut, not moved
  if (TRpBand* columnHeader = FirstBand(btColumnHeader)) PrintBand(columnHeader);
  FDataTop = FY;
}

void TRpPrepareRun::FinishSheet() {
  if (!FSheetOpen) return;
  EndColumn();
  FSheetOpen = false;
  if (TRpBand* footer = FirstBand(btPageFooter)) {
    // The sheet ends when the next row's band does not fit: the footer shows
    // the last row printed on it.
    const std::vector<int32_t> steps = RowsBack();
    PrintFixedBand(footer, FSheetBottom - footer->Height);
    RowsForward(steps);
  }
  TRpPreparedItems& items = FOut.Pages.back().Items;
  FBytesPerPage = items.PackedBytes();
  items.ShrinkToFit();
}

void TRpPrepareRun::NextColumnOrSheet() {
  if (FSubDepth > 0) {
    NextSubSheet();
    return;
  }
  EndColumn();
  if (FColumn + 1 < std::max<int32_t>(FPage->Columns, 1)) {
    ++FColumn;
    StartColumn();
    return;
  }
  FinishSheet();
  StartSheet();
}

TRpDBDataSet* TRpPrepareRun::DataSetOf(TRpBand& Band, bool& HasDataSet) {
  HasDataSet = true;
  if (Band.FormatText.empty()) {
    // Not again inside a run over it (a subreport's master band): that
    // would move the outer run's rows.
    const bool running = std::any_of(FLevels.begin(), FLevels.end(),
                                     [&](const TRpRunLevel& L) { return L.Data.DataSet == FReport.DataSet(); });
    if (Band.BandType == btMasterData && FReport.DataSet() && !running) return FReport.DataSet();
    HasDataSet = false;
    return nullptr;
  }
  TRpDBDataSet* dataSet = FReport.FindDataSet(Band.FormatText);
  if (!dataSet) Fail(&Band, "Datenquelle \"" + Band.FormatText + "\" nicht gefunden");
  return dataSet;
}

void TRpPrepareRun::Move(const TRpRunData& Run, void (TRpDBDataSet::*Step)()) {
  try {
    (Run.DataSet->*Step)();
  } catch (const Exception& E) {
    Fail(Run.Band, WideToAnsi(E.Message()));
  }
}

void TRpPrepareRun::StepBack(size_t Index) {
  TRpRunLevel& level = FLevels[Index];
  Move(level.Data, &TRpDBDataSet::Prior);
  --level.Row;
  RestoreEnded(level);
}

void TRpPrepareRun::RestoreEnded(const TRpRunLevel& Level) {
  if (Level.EndedRow != Level.Row) return;
  for (const TRpRunData& inner : Level.Ended) Move(inner, &TRpDBDataSet::Last);
}

void TRpPrepareRun::BackOntoLastRow(size_t Index) {
  TRpRunLevel& level = FLevels[Index];
  if (level.Row == 0) {
    Move(level.Data, &TRpDBDataSet::First);
  } else {
    Move(level.Data, &TRpDBDataSet::Prior);
    Move(level.Data, &TRpDBDataSet::Next);
  }
  RestoreEnded(level);
}

void TRpPrepareRun::StepForward(size_t Index) {
  Move(FLevels[Index].Data, &TRpDBDataSet::Next);
  ++FLevels[Index].Row;
}

void TRpPrepareRun::MarkPlaced() {
  for (TRpRunLevel& level : FLevels) level.Placed = level.Row;
  FPlacedOnSheet = true;
}

std::vector<int32_t> TRpPrepareRun::RowsBack() {
  std::vector<int32_t> steps(FLevels.size(), 0);
  if (!FPlacedOnSheet) return steps;
  // A run is behind only while the runs inside it have not started.
  for (size_t i = 0; i < FLevels.size(); ++i) {
    for (; FLevels[i].Placed >= 0 && FLevels[i].Row > FLevels[i].Placed; ++steps[i]) StepBack(i);
  }
  return steps;
}

void TRpPrepareRun::RowsForward(const std::vector<int32_t>& Steps) {
  for (size_t i = Steps.size(); i-- > 0;) {
    for (int32_t n = 0; n < Steps[i]; ++n) StepForward(i);
  }
}

void TRpPrepareRun::RunDataBand(TRpBand* Band, int32_t Level) {
  CheckError();
  bool hasDataSet = false;
  TRpDBDataSet* dataSet = DataSetOf(*Band, hasDataSet);
  // The run's place among the runs under way, given back however it ends.
  struct TLevelScope {
    std::vector<TRpRunLevel>& Levels;
    size_t Index;
    ~TLevelScope() { Levels.resize(Index); }
  } scope{FLevels, FLevels.size()};
  const size_t level = scope.Index;
  if (hasDataSet) {
    FLevels.emplace_back().Data = {Band, dataSet};
    Move(FLevels[level].Data, &TRpDBDataSet::First);
    if (dataSet->Eof()) {
      if (level > 0) {
        // Nothing of it to show again when the outer run steps back.
        FLevels[level - 1].Ended.clear();
        FLevels[level - 1].EndedRow = FLevels[level - 1].Row;
      }
      return;
    }
  }
  const bool groups = Level == 0 && !FGroupHeaders.empty();
  TRpBand* inner = Level < 2 ? FirstBand(kDataBand[Level + 1]) : nullptr;
  if (TRpBand* header = FirstBand(kHeaderBand[Level])) PrintBand(header);
  bool first = true;
  while (true) {
    if (groups) PrintGroupChanges(first, level);
    first = false;
    PrintBand(Band);
    if (inner) RunDataBand(inner, Level + 1);
    if (!hasDataSet) break;
    Move(FLevels[level].Data, &TRpDBDataSet::Next);
    if (dataSet->Eof()) {
      BackOntoLastRow(level);
      break;
    }
    ++FLevels[level].Row;
    if (Band->FormNewPage) {
      CheckError();
      NextColumnOrSheet();
    }
  }
  if (groups) CloseGroups(0);
  if (TRpBand* footer = FirstBand(kFooterBand[Level])) PrintBand(footer);
  if (hasDataSet && level > 0) {
    // The run ends on its last row, and so do the runs that ended inside it.
    TRpRunLevel& self = FLevels[level];
    TRpRunLevel& outer = FLevels[level - 1];
    outer.Ended.assign(1, self.Data);
    if (self.EndedRow == self.Row) outer.Ended.insert(outer.Ended.end(), self.Ended.begin(), self.Ended.end());
    outer.EndedRow = outer.Row;
  }
}

void TRpPrepareRun::PrintGroupChanges(bool First, size_t Level) {
  size_t changed = First ? 0 : FGroupHeaders.size();
  std::vector<std::u16string> values(FGroupHeaders.size());
  for (size_t i = 0; i < FGroupHeaders.size(); ++i) {
    values[i] = ExpandText(FGroupHeaders[i]->FormatText, nullptr, FGroupHeaders[i]);
    CheckError();
    if (changed == FGroupHeaders.size() && values[i] != FGroupValues[i]) changed = i;
  }
  if (!First && changed < FGroupHeaders.size()) {
    // Only this row shows that the groups ended: their footers show the
    // row before it.
    StepBack(Level);
    CloseGroups(changed);
    StepForward(Level);
  }
  for (size_t i = changed; i < FGroupHeaders.size(); ++i) {
    FGroupValues[i] = values[i];
    PrintBand(FGroupHeaders[i]);
  }
}

void TRpPrepareRun::CloseGroups(size_t Group) {
  for (size_t i = FGroupHeaders.size(); i-- > Group;) {
    if (i < FGroupFooters.size()) PrintBand(FGroupFooters[i]);
  }
}

bool PrepareReport(TRpReport& Report, TRpPreparedReport& Pages) {
  Report.ClearError();
  Pages.Clear();
  TRpTextLayout layout;
  auto pass = [&](int32_t Number, int32_t TotalPages, bool KeepItems) {
    Pages.Clear();
    Report.CurrentPass = Number;
    Report.Measuring = !KeepItems;
    TRpPrepareRun run(Report, Pages, layout, TotalPages, KeepItems);
    try {
      run.Run();
    } catch (const TRpStopRun&) {
      // The error flag and text are set.
    } catch (const Exception& E) {
      // An event handler raised.
      Report.SetError(WideToAnsi(E.Message()));
    }
  };
  try {
    if (Report.OnBeginDoc) Report.OnBeginDoc();
  } catch (const Exception& E) {
    Report.SetError(WideToAnsi(E.Message()));
  }
  if (!Report.ErrorFlag) {
    if (Report.DoublePass) {
      pass(1, 0, false);
      if (!Report.ErrorFlag) pass(2, Pages.PageCount(), true);
    } else {
      pass(1, 0, true);
    }
  }
  Report.CurrentPass = 0;
  Report.Measuring = false;
  Report.CurrentPage = 0;
  // The handler may turn the error into an exception of its own.
  if (Report.OnEndDoc) Report.OnEndDoc();
  return !Report.ErrorFlag;
}
