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

  // Groups of the master band: headers outer first, footers in the same
  // order (the outer footer stands lowest).
  FGroupHeaders.clear();
  FGroupFooters.clear();
  for (int32_t i = 0; i < Page.ObjectCount(); ++i) {
    TRpView* object = Page.Object(i);
    if (object->Kind() != TRpObjectKind::Band) continue;
    auto* band = static_cast<TRpBand*>(object);
    if (band->BandType == btGroupHeader) FGroupHeaders.push_back(band);
    if (band->BandType == btGroupFooter) FGroupFooters.push_back(band);
  }
  auto byTop = [](const TRpBand* A, const TRpBand* B) { return A->Top < B->Top; };
  std::stable_sort(FGroupHeaders.begin(), FGroupHeaders.end(), byTop);
  std::stable_sort(FGroupFooters.begin(), FGroupFooters.end(), [](const TRpBand* A, const TRpBand* B) {
    return A->Top > B->Top;
  });
  FGroupValues.assign(FGroupHeaders.size(), std::u16string());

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
  FReport.CurrentPage = FOut.PageCount();
  if (FReport.OnBeginPage) FReport.OnBeginPage(FReport.CurrentPage - 1);
  CheckError();

  FY = FSheetTop;
  FColumn = 0;
  TRpBand* footer = FirstBand(btPageFooter);
  FBottom = FSheetBottom - (footer ? footer->Height : 0);
  if (TRpBand* overlay = FirstBand(btOverlay)) PrintFixedBand(overlay, overlay->Top);
  TRpBand* header = FirstBand(btPageHeader);
  if (header && (!FFirstSheet || header->OnFirstPage)) {
    FY += PrintFixedBand(header, FY);
  }
  if (FFirstSheet) {
    if (TRpBand* title = FirstBand(btReportTitle)) {
      FDataTop = FY;  // a title taller than the sheet is cut, not moved
      PrintBand(title);
    }
  }
  FFirstSheet = false;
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
  FSheetOpen = false;
  if (TRpBand* footer = FirstBand(btPageFooter)) PrintFixedBand(footer, FSheetBottom - footer->Height);
  FItemsPerPage = FOut.Pages.back().Items.size();
}

void TRpPrepareRun::NextColumnOrSheet() {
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
    if (Band.BandType == btMasterData && FReport.DataSet()) return FReport.DataSet();
    HasDataSet = false;
    return nullptr;
  }
  TRpDBDataSet* dataSet = FReport.FindDataSet(Band.FormatText);
  if (!dataSet) Fail(&Band, "Datenquelle \"" + Band.FormatText + "\" nicht gefunden");
  return dataSet;
}

void TRpPrepareRun::RunDataBand(TRpBand* Band, int32_t Level) {
  CheckError();
  bool hasDataSet = false;
  TRpDBDataSet* dataSet = DataSetOf(*Band, hasDataSet);
  auto guarded = [&](auto Step) {
    try {
      Step();
    } catch (const Exception& E) {
      Fail(Band, WideToAnsi(E.Message()));
    }
  };
  auto atEnd = [&] {
    bool eof = true;
    guarded([&] { eof = dataSet->Eof(); });
    return eof;
  };
  if (hasDataSet) {
    guarded([&] { dataSet->First(); });
    if (atEnd()) return;
  }
  const bool groups = Level == 0 && !FGroupHeaders.empty();
  TRpBand* inner = Level < 2 ? FirstBand(kDataBand[Level + 1]) : nullptr;
  if (TRpBand* header = FirstBand(kHeaderBand[Level])) PrintBand(header);
  // Footers show the values of the last row before them, but only moving on
  // tells that a group or the run has ended: they are laid out after every
  // row and placed once the end shows.
  TRpBand* footer = FirstBand(kFooterBand[Level]);
  std::vector<TRpPendingBands> groupFooters(groups ? FGroupHeaders.size() : 0);
  TRpPendingBands runFooter;
  bool first = true;
  while (true) {
    if (groups) PrintGroupChanges(first, groupFooters);
    first = false;
    PrintBand(Band);
    if (inner) RunDataBand(inner, Level + 1);
    if (groups) LayoutGroupFooters(groupFooters);
    if (footer) {
      runFooter.clear();
      LayoutPending(footer, runFooter);
    }
    if (!hasDataSet) break;
    guarded([&] { dataSet->Next(); });
    if (atEnd()) break;
    if (Band->FormNewPage) {
      CheckError();
      NextColumnOrSheet();
    }
  }
  if (groups) CloseGroups(0, groupFooters);
  PlacePending(runFooter);
}

void TRpPrepareRun::PrintGroupChanges(bool First, std::vector<TRpPendingBands>& Footers) {
  size_t changed = First ? 0 : FGroupHeaders.size();
  std::vector<std::u16string> values(FGroupHeaders.size());
  for (size_t i = 0; i < FGroupHeaders.size(); ++i) {
    values[i] = ExpandText(FGroupHeaders[i]->FormatText, nullptr, FGroupHeaders[i]);
    CheckError();
    if (changed == FGroupHeaders.size() && values[i] != FGroupValues[i]) changed = i;
  }
  if (!First) CloseGroups(changed, Footers);
  for (size_t i = changed; i < FGroupHeaders.size(); ++i) {
    FGroupValues[i] = values[i];
    PrintBand(FGroupHeaders[i]);
  }
}

void TRpPrepareRun::LayoutGroupFooters(std::vector<TRpPendingBands>& Footers) {
  // In the order they are placed, so that a handler sees them as printed.
  for (size_t i = FGroupHeaders.size(); i-- > 0;) {
    Footers[i].clear();
    if (i < FGroupFooters.size()) LayoutPending(FGroupFooters[i], Footers[i]);
  }
}

void TRpPrepareRun::CloseGroups(size_t Level, std::vector<TRpPendingBands>& Footers) {
  for (size_t i = FGroupHeaders.size(); i-- > Level;) PlacePending(Footers[i]);
}

bool PrepareReport(TRpReport& Report, TRpPreparedReport& Pages) {
  Report.ClearError();
  Pages.Clear();
  TRpTextLayout layout;
  auto pass = [&](int32_t Number, int32_t TotalPages, bool KeepItems) {
    Pages.Clear();
    Report.CurrentPass = Number;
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
  Report.CurrentPage = 0;
  // The handler may turn the error into an exception of its own.
  if (Report.OnEndDoc) Report.OnEndDoc();
  return !Report.ErrorFlag;
}
