// Cross-tab bands of a preparation.
//
// The cross header, data and footer bands stand upright: their Left and
// Width give spans across the page, and they print nothing themselves.  In
// every band that prints, the views lying inside the data band's span
// print once per record of its dataset, each copy the data band's width
// further right, laid out with that record current; the views inside the
// footer's span follow the last copy; those inside the header's span and
// all others print where they stand.  A copy that does not end before the
// right margin (of the page column) is not printed, and its values are not
// asked for.

#include "platform/report/ReportPrepareRun.h"

namespace {

constexpr double kCrossEpsilon = 1e-6;

bool InsideSpan(const TRpView& View, const TRpBand& Span) {
  return View.Left >= Span.Left && View.Left + View.Width <= Span.Left + Span.Width;
}

}  // namespace

bool TRpPrepareRun::LayoutCross(TRpBand& Band, TRpBandContent& Out) {
  if (FCrossBand == &Band) return false;
  TRpBand* data = FirstBand(btCrossData);
  if (!data || data->Width <= 0) return false;
  TRpBand* footer = FirstBand(btCrossFooter);
  std::vector<TRpView*> standing, copies, after;
  for (TRpView* view : ViewsOf(Band)) {
    if (InsideSpan(*view, *data)) {
      copies.push_back(view);
    } else if (footer && InsideSpan(*view, *footer)) {
      after.push_back(view);
    } else {
      standing.push_back(view);
    }
  }
  if (copies.empty() && after.empty()) return false;
  bool hasDataSet = false;
  TRpDBDataSet* dataSet = DataSetOf(*data, hasDataSet);
  if (!hasDataSet) return false;
  // A dataset that a data run moves is not moved across as well.
  for (const TRpRunLevel& level : FLevels) {
    if (level.Data.DataSet == dataSet) return false;
  }

  // The views ViewsOf gives for Band while a part is laid out, restored
  // however the layout ends.
  struct TScope {
    const TRpBand*& Band;
    const std::vector<TRpView*>*& Views;
    const TRpBand* SavedBand;
    const std::vector<TRpView*>* SavedViews;
    ~TScope() {
      Band = SavedBand;
      Views = SavedViews;
    }
  } scope{FCrossBand, FCrossViews, FCrossBand, FCrossViews};
  FCrossBand = &Band;
  auto lay = [&](const std::vector<TRpView*>& Views, double Dx) {
    FCrossViews = &Views;
    TRpBandContent part = LayoutBand(Band);
    AppendAcross(Out, part, Dx);
  };

  Out.Height = Band.Height;
  lay(standing, 0);
  const double limit = (FPage->UseMargins ? FPage->MarginLeft : 0) + FColumnWidth + kCrossEpsilon;
  const TRpRunData run{data, dataSet};
  int32_t count = 0;
  Move(run, &TRpDBDataSet::First);
  for (; !dataSet->Eof(); ++count) {
    const double dx = count * double(data->Width);
    if (data->Left + data->Width + dx <= limit) lay(copies, dx);
    Move(run, &TRpDBDataSet::Next);
  }
  Move(run, &TRpDBDataSet::First);
  if (footer && !after.empty()) {
    const double dx = (count - 1) * double(data->Width);
    if (footer->Left + footer->Width + dx <= limit) lay(after, dx);
  }
  return true;
}
