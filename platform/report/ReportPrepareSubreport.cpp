// Subreports of a preparation.  A subreport view prints the data bands of
// the page it names (title, headers, data, groups, footers, summary; not
// that page's page header, footer or overlay) from its own top down, inside
// its own left and width.  The views of those bands keep their distance
// from their band's left.
//
// The band that holds subreports goes on whole; its subreports then print
// one after another, each from the band's sheet and its own top, so they
// stand beside each other.  A subreport that runs past the sheet's end goes
// on below the next sheet's page header: the first to get there makes the
// page's flow end the sheet and start the next (footer, header, column
// header), the others find it started.  What follows the band goes on below
// the longest of them, on the last sheet: only a subreport can have started
// a sheet after the band's.
//
// A page's flow and a subreport's share the sheets and the data runs under
// way; what they do not share (the page, its groups, where the next band
// goes) is kept in a TFlowState while the other prints.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportPrepareRun.h"

namespace {

constexpr double kSubEpsilon = 1e-6;

// The subreport views on Page, in paint order.
std::vector<const TRpSubReportView*> SubReportsOn(const TRpPage& Page) {
  std::vector<const TRpSubReportView*> views;
  for (int32_t i = 0; i < Page.ObjectCount(); ++i) {
    const TRpView* object = Page.Object(i);
    if (object->Kind() == TRpObjectKind::SubReport) views.push_back(static_cast<const TRpSubReportView*>(object));
  }
  return views;
}

}  // namespace

void TRpPrepareRun::LoadGroups() {
  // Headers outer first, footers in the same order (the outer footer stands
  // lowest).
  FGroupHeaders.clear();
  FGroupFooters.clear();
  for (int32_t i = 0; i < FPage->ObjectCount(); ++i) {
    TRpView* object = FPage->Object(i);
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
}

void TRpPrepareRun::CheckSubReports() {
  // Pages lead to the pages their subreports name; a walk from a
  // subreport's page that comes back to the page holding it would print
  // without end.
  const int32_t pages = FReport.PageCount();
  auto named = [&](int32_t Page) {
    std::vector<int32_t> targets;
    for (const TRpSubReportView* view : SubReportsOn(*FReport.Page(Page))) {
      if (view->SubPage >= 0 && view->SubPage < pages) targets.push_back(view->SubPage);
    }
    return targets;
  };
  for (int32_t p = 0; p < pages; ++p) {
    for (const TRpSubReportView* view : SubReportsOn(*FReport.Page(p))) {
      if (view->SubPage < 0 || view->SubPage >= pages) continue;
      std::set<int32_t> seen;
      std::vector<int32_t> open{view->SubPage};
      while (!open.empty()) {
        const int32_t page = open.back();
        open.pop_back();
        if (page == p) Fail(view, Utf8ToAnsi("Der Unterbericht verweist auf eine Seite, die ihn enthält."));
        if (!seen.insert(page).second) continue;
        for (int32_t next : named(page)) open.push_back(next);
      }
    }
  }
}

TRpPrepareRun::TFlowState TRpPrepareRun::SaveFlow() const {
  return {FPage, FGroupHeaders, FGroupFooters, FGroupValues, FY,        FDataTop,
          FColumnTop, FColumn, FSubSheet,   FSubDepth,  FSubLeft, FSubWidth};
}

void TRpPrepareRun::RestoreFlow(const TFlowState& State) {
  FPage = State.Page;
  FGroupHeaders = State.GroupHeaders;
  FGroupFooters = State.GroupFooters;
  FGroupValues = State.GroupValues;
  FY = State.Y;
  FDataTop = State.DataTop;
  FColumnTop = State.ColumnTop;
  FColumn = State.Column;
  FSubSheet = State.Sheet;
  FSubDepth = State.Depth;
  FSubLeft = State.SubLeft;
  FSubWidth = State.SubWidth;
  FReport.CurrentPage = CurrentSheet() + 1;
}

int32_t TRpPrepareRun::CurrentSheet() const { return FSubSheet >= 0 ? FSubSheet : FOut.PageCount() - 1; }

TRpViewBox TRpPrepareRun::BandFrame(const TRpBand& Band) const {
  if (FSubDepth > 0) return {FSubLeft, 0, FSubWidth, 0};
  return {double(Band.Left), 0, double(Band.Width), 0};
}

void TRpPrepareRun::NextSubSheet() {
  CheckError();
  if (FSubSheet + 1 >= FOut.PageCount()) {
    // The page's own flow ends the last sheet and starts the next.
    const TFlowState sub = SaveFlow();
    RestoreFlow(FRootFlow);
    FinishSheet();
    StartSheet();
    FRootFlow = SaveFlow();
    FSheetDataTop.resize(FOut.Pages.size(), FDataTop);
    RestoreFlow(sub);
  }
  ++FSubSheet;
  FY = FDataTop = FColumnTop = FSheetDataTop[FSubSheet];
  FReport.CurrentPage = FSubSheet + 1;
}

bool TRpPrepareRun::PrintSubReports(TRpBand& Band, TRpBandContent& Content) {
  std::vector<const TRpSubReportView*> subs;
  for (const TRpView* view : ViewsOf(Band)) {
    if (view->Kind() != TRpObjectKind::SubReport) continue;
    const auto* sub = static_cast<const TRpSubReportView*>(view);
    if (sub->SubPage >= 0 && sub->SubPage < FReport.PageCount()) subs.push_back(sub);
  }
  if (subs.empty()) return false;

  // The band goes on whole, so that its subreports start on its sheet.
  if (Content.Height > FBottom - FY + kSubEpsilon && FY > FDataTop + kSubEpsilon) NextColumnOrSheet();
  const double top = FY;
  PlaceContent(Content, false);
  const bool root = FSubDepth == 0;
  if (root) {
    FRootFlow = SaveFlow();
    FSheetDataTop.assign(FOut.Pages.size(), FDataTop);
  }
  const TFlowState outer = SaveFlow();
  const int32_t sheet = CurrentSheet();
  // The page column the band stands in moves its subreports across.
  const double left = BandFrame(Band).Left - Band.Left + FColumn * (FColumnWidth + FPage->ColumnGap);
  int32_t endSheet = sheet;
  double endY = FY;
  for (const TRpSubReportView* sub : subs) {
    CheckError();
    FPage = FReport.Page(sub->SubPage);
    LoadGroups();
    FSubSheet = sheet;
    FReport.CurrentPage = sheet + 1;
    FY = top + (sub->Top - Band.Top);
    FDataTop = FColumnTop = FSheetDataTop[sheet];
    FSubLeft = left + sub->Left;
    FColumn = 0;
    FSubWidth = sub->Width;
    FSubDepth = outer.Depth + 1;
    if (TRpBand* title = FirstBand(btReportTitle)) PrintBand(title);
    if (TRpBand* master = FirstBand(btMasterData)) RunDataBand(master, 0);
    if (TRpBand* summary = FirstBand(btReportSummary)) PrintBand(summary);
    if (FSubSheet > endSheet || (FSubSheet == endSheet && FY > endY)) {
      endSheet = FSubSheet;
      endY = FY;
    }
  }
  // On below the longest.
  if (root) {
    RestoreFlow(FRootFlow);
    FY = std::max(FY, endY);
  } else {
    RestoreFlow(outer);
    FSubSheet = endSheet;
    FReport.CurrentPage = endSheet + 1;
    if (endSheet != sheet) FDataTop = FColumnTop = FSheetDataTop[endSheet];
    FY = endY;
  }
  return true;
}
