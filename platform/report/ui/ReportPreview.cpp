/*
 * Lays prepared sheets out in rows of one or two, scrolls them and paints those in sight. Relayout
 * turns the report, the zoom and the two-page setting into row tops, a content size and scroll
 * ranges; the other methods read these results, so a change to one of the three must be followed
 * by Relayout. Scrolling ends in scrollContentsBy, which derives the current page from the scroll
 * position. SetPage works the other way round: it scrolls to a page and then keeps that page as
 * current.
 */
#include "platform/report/ui/ReportPreview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kMinZoom = 5;
constexpr double kMaxZoom = 1000;
// How far the shadow reaches past a sheet's right and lower edges, in pixels; less than Gap, so it
// stays clear of the next sheet.
constexpr int kShadow = 4;

}  // namespace

TRpPreview::TRpPreview(QWidget* Parent) : QAbstractScrollArea(Parent) {
  viewport()->setAutoFillBackground(false);
  Relayout();
}

void TRpPreview::SetReport(const TRpPreparedReport* Report) {
  FReport = Report;
  // From 0, page 1 of the new report counts as a change, so OnPageChanged is told even when the
  // old report stood on page 1 too.
  FPage = 0;
  Relayout();
  First();
  UpdateCurrent();
}

int32_t TRpPreview::PageCount() const { return FReport ? FReport->PageCount() : 0; }

double TRpPreview::Scale() const { return FZoom / 100.0 * PixelsPerInch() / rpPixelsPerInch; }

void TRpPreview::SetZoom(double Percent) {
  // std::clamp would hand a NaN through, and the sizes worked out from it would be meaningless.
  if (!std::isfinite(Percent)) return;
  // Relayout can shorten the scroll range, which moves the bar and lets UpdateCurrent change
  // FPage; so the page is kept here and asked for again afterwards.
  const int32_t page = FPage;
  FZoom = std::clamp(Percent, kMinZoom, kMaxZoom);
  Relayout();
  if (page > 0) SetPage(page);
  viewport()->update();
}

void TRpPreview::SetTwoPages(bool Value) {
  const int32_t page = FPage;
  FTwoPages = Value;
  Relayout();
  if (page > 0) SetPage(page);
  viewport()->update();
}

void TRpPreview::ZoomWholePage() {
  if (PageCount() == 0) return;
  // Index of the first sheet in the current row: page 4 in two-page mode gives (4 - 1) / 2 * 2 =
  // 2, which is page 3.
  const int32_t first = (std::max(FPage, 1) - 1) / Step() * Step();
  double width = 0, height = 0;
  for (int32_t i = first; i < std::min(first + Step(), PageCount()); ++i) {
    width += FReport->Pages[size_t(i)].Width;
    height = std::max<double>(height, FReport->Pages[size_t(i)].Height);
  }
  const double perPercent = PixelsPerInch() / rpPixelsPerInch / 100.0;
  const int sheets = std::min(Step(), PageCount() - first);
  // Two sheets need three gaps, 30 pixels; gaps do not grow with the zoom, so they come off before
  // the division.
  const double byWidth = (viewport()->width() - Gap * (sheets + 1)) / (width * perPercent);
  const double byHeight = (viewport()->height() - 2 * Gap) / (height * perPercent);
  SetZoom(std::min(byWidth, byHeight));
}

void TRpPreview::ZoomPageWidth() {
  if (PageCount() == 0) return;
  double widest = 0;
  for (int32_t i = 0; i < PageCount(); i += Step()) {
    double row = 0;
    for (int32_t j = i; j < std::min(i + Step(), PageCount()); ++j) row += FReport->Pages[size_t(j)].Width;
    widest = std::max(widest, row);
  }
  const double perPercent = PixelsPerInch() / rpPixelsPerInch / 100.0;
  const int sheets = std::min(Step(), PageCount());
  // The scroll bar that the new height may bring takes its share too.
  int available = viewport()->width();
  SetZoom((available - Gap * (sheets + 1)) / (widest * perPercent));
  available = viewport()->width();
  SetZoom((available - Gap * (sheets + 1)) / (widest * perPercent));
}

QRect TRpPreview::ContentRect(int32_t Index) const {
  if (!FReport || Index < 0 || Index >= PageCount()) return {};
  const double scale = Scale();
  const int row = Index / Step();
  int left = Gap;
  // Each width is rounded by itself, as in Relayout, so that the positions add up to the same row
  // width.
  for (int32_t i = row * Step(); i < Index; ++i) {
    left += static_cast<int>(std::lround(FReport->Pages[size_t(i)].Width * scale)) + Gap;
  }
  const TRpPreparedPage& page = FReport->Pages[size_t(Index)];
  const QSize size(static_cast<int>(std::lround(page.Width * scale)), static_cast<int>(std::lround(page.Height * scale)));
  // Narrow content stands in the middle of the viewport.
  const int shift = std::max(0, (viewport()->width() - FContent.width()) / 2);
  return QRect(QPoint(left + shift, FRowTops[size_t(row)]), size);
}

QRect TRpPreview::SheetRect(int32_t Page) const {
  const QRect rect = ContentRect(Page - 1);
  if (rect.isNull()) return rect;
  return rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// Rows 100 pixels high get the tops 10 and 120 and a content height of 230, the last Gap included.
// FRowTops and FContent must be finished before the ranges are set, because setRange can move a
// bar and so reach UpdateCurrent, which reads both.
void TRpPreview::Relayout() {
  FRowTops.clear();
  const double scale = Scale();
  int top = Gap, width = 0;
  for (int32_t i = 0; i < PageCount(); i += Step()) {
    FRowTops.push_back(top);
    int rowWidth = Gap, rowHeight = 0;
    for (int32_t j = i; j < std::min(i + Step(), PageCount()); ++j) {
      const TRpPreparedPage& page = FReport->Pages[size_t(j)];
      rowWidth += static_cast<int>(std::lround(page.Width * scale)) + Gap;
      rowHeight = std::max(rowHeight, static_cast<int>(std::lround(page.Height * scale)));
    }
    top += rowHeight + Gap;
    width = std::max(width, rowWidth);
  }
  FContent = QSize(width, top);
  horizontalScrollBar()->setRange(0, std::max(0, FContent.width() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setRange(0, std::max(0, FContent.height() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  // 20 pixels a step at zoom 100, 1 at zoom 5.
  verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(std::lround(20 * FZoom / 100))));
}

void TRpPreview::SetPage(int32_t Page) {
  if (PageCount() == 0) return;
  Page = std::clamp(Page, 1, PageCount());
  const int row = (Page - 1) / Step();
  // A moved bar runs UpdateCurrent, which picks the first page of the top row: asked for page 4 in
  // two-page mode it may set 3, and the lines below then make it 4.
  verticalScrollBar()->setValue(FRowTops[size_t(row)] - Gap);
  // The last rows may not reach the top: the page asked for is current.
  if (FPage != Page) {
    // Set before the call, because a listener may compare its page with Page().
    FPage = Page;
    if (OnPageChanged) OnPageChanged(FPage);
  }
  viewport()->update();
}

void TRpPreview::First() { SetPage(1); }

// SetPage clamps, so a step back from page 1 stays there.
void TRpPreview::Prior() { SetPage(FPage - Step()); }

void TRpPreview::Next() { SetPage(FPage + Step()); }

void TRpPreview::Last() { SetPage(PageCount()); }

// With row tops 10 and 120 and sheets 100 high, the first sheet ends at 109: at scroll position
// 109 it is still current, at 110, where SetPage(2) scrolls to, page 2 is. Without rows the page
// is 0.
void TRpPreview::UpdateCurrent() {
  int32_t page = 0;
  const int y = verticalScrollBar()->value();
  for (size_t row = 0; row < FRowTops.size(); ++row) {
    const QRect first = ContentRect(int32_t(row) * Step());
    if (first.bottom() >= y) {
      page = int32_t(row) * Step() + 1;
      break;
    }
  }
  if (page != FPage) {
    FPage = page;
    if (OnPageChanged) OnPageChanged(FPage);
  }
}

void TRpPreview::scrollContentsBy(int, int) {
  UpdateCurrent();
  viewport()->update();
}

void TRpPreview::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // The scroll ranges and page steps are measured against the viewport, so a new size needs them
  // anew.
  Relayout();
}

void TRpPreview::paintEvent(QPaintEvent* Event) {
  QPainter painter(viewport());
  painter.fillRect(Event->rect(), QColor(0x80, 0x80, 0x80));
  if (!FReport) return;
  const double perPixel = viewport()->logicalDpiX() / rpPixelsPerInch;
  // Scale() is the whole factor from report to screen pixels. The share that comes from the
  // viewport's dpi is divided out here, which leaves that share to RpDrawPage.
  const double scale = Scale() / perPixel;
  const QRect visible = Event->rect();
  for (int32_t page = 1; page <= PageCount(); ++page) {
    const QRect sheet = SheetRect(page);
    // Tops never decrease with the page number, so the first sheet below the area ends the search.
    if (sheet.top() > visible.bottom()) break;
    if (!sheet.adjusted(0, 0, kShadow, kShadow).intersects(visible)) continue;
    painter.fillRect(sheet.translated(kShadow, kShadow), QColor(0x40, 0x40, 0x40));
    painter.fillRect(sheet, Qt::white);
    painter.save();
    // Keeps items that reach past the sheet's edge off the grey and the neighbours; restore()
    // takes the clip and the scale back before the next sheet.
    painter.setClipRect(sheet);
    painter.translate(sheet.topLeft());
    painter.scale(scale, scale * viewport()->logicalDpiX() / viewport()->logicalDpiY());
    RpDrawPage(painter, *FReport, page - 1);
    painter.restore();
  }
}
