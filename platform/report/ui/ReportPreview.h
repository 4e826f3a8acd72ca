// The preview of prepared report pages: the sheets stacked on grey, white
// with a shadow, one under another or two side by side, at a zoom where
// 100 is the sheet's real size on the screen (PixelsPerInch).  Only the
// sheets in sight are drawn.  The current page is the first sheet seen at
// the top; the wheel and the scroll bars move through the pages.
#pragma once

#include <QAbstractScrollArea>
#include <QRect>

#include <cstdint>
#include <functional>

#include "platform/report/PreparedReport.h"

class TRpPreview : public QAbstractScrollArea {
public:
  // Blank around and between the sheets, in screen pixels.
  static constexpr int Gap = 10;

  explicit TRpPreview(QWidget* Parent = nullptr);

  // The pages shown (not owned); null shows none.  Goes to the first page.
  void SetReport(const TRpPreparedReport* Report);
  const TRpPreparedReport* Report() const { return FReport; }

  // Percent of the real size; kept between 5 and 1000.
  double Zoom() const { return FZoom; }
  void SetZoom(double Percent);
  // The zoom at which the current sheet (both sheets of its row in
  // two-page mode) fits the viewport whole.
  void ZoomWholePage();
  // The zoom at which the widest row of sheets, with Gap on either side,
  // fills the viewport's width.
  void ZoomPageWidth();
  bool TwoPages() const { return FTwoPages; }
  void SetTwoPages(bool Value);

  int32_t PageCount() const;
  // From 1; 0 without pages.
  int32_t Page() const { return FPage; }
  // Scrolls the sheet to the top (its row in two-page mode).
  void SetPage(int32_t Page);
  void First();
  void Prior();
  void Next();
  void Last();

  // Sheet Page (from 1) in viewport pixels; empty for no such page.
  QRect SheetRect(int32_t Page) const;
  // Told the new page each time the current page changes.
  std::function<void(int32_t Page)> OnPageChanged;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

private:
  // Screen pixels per report pixel at the zoom.
  double Scale() const;
  // Sheet Page (from 0) in content pixels.
  QRect ContentRect(int32_t Index) const;
  int32_t Step() const { return FTwoPages ? 2 : 1; }
  void Relayout();
  void UpdateCurrent();

  const TRpPreparedReport* FReport = nullptr;
  double FZoom = 100;
  bool FTwoPages = false;
  int32_t FPage = 0;
  // Per row of sheets: its top in content pixels; the content's size.
  std::vector<int> FRowTops;
  QSize FContent;
};
