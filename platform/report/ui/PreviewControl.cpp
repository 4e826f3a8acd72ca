/*
 * Shows one page of a renderer as a white sheet with a shadow inside a scroll area. The zoom is
 * kept as the fraction FNumerator / FDenominator, and changes of renderer, margin, zoom or page go
 * through UpdatePageSize, which sizes the sheet, its shadow and the scrolled content from it.
 * Painting takes the reverse path: the page box's paint event calls back into PaintPage, which
 * fits the recorded page to the size the box has by then.
 */
#include "platform/report/ui/PreviewControl.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

#include "platform/classlib/SysUtils.h"
#include "platform/report/ui/PrinterRenderer.h"

// The page box's painting is the control's.
class TcvPageBox : public QWidget {
public:
  TcvPageBox(TcvPreviewControl& Control, QWidget* Parent) : QWidget(Parent), FControl(Control) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FControl.PaintPage(painter);
  }

private:
  TcvPreviewControl& FControl;
};

namespace {

// Sheet / 3 * Numerator / Denominator, in 64 bits and kept to a widget's
// size.
int32_t Scaled(int32_t Sheet, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return 0;
  // The division by 3 comes first and drops the remainder: 400 at 75/100 gives 133 * 75 / 100 =
  // 99. Negative results become 0.
  const int64_t value = int64_t(Sheet / 3) * Numerator / Denominator;
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, QWIDGETSIZE_MAX));
}

}  // namespace

TcvPreviewControl::TcvPreviewControl(QWidget* Parent) : QScrollArea(Parent) {
  FContent = new QWidget;
  FContent->setAutoFillBackground(false);
  // The shadow is created before the page box, so it lies beneath it; offset by 5 pixels, it shows
  // only along the right and bottom edges.
  FShadow = new QWidget(FContent);
  FShadow->setObjectName("Shadow");
  FShadow->move(25, 25);
  FShadow->setAutoFillBackground(true);
  QPalette grey = FShadow->palette();
  grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  FShadow->setPalette(grey);
  FPageBox = new TcvPageBox(*this, FContent);
  FPageBox->setObjectName("PageBox");
  FPageBox->move(20, 20);
  setWidget(FContent);
  setWidgetResizable(false);
  // Has to come last, as it resizes the three widgets made above.
  ShowPage(1);
}

void TcvPreviewControl::SetRenderer(TcvPrinterRenderer* Renderer) {
  FRenderer = Renderer;
  UpdatePageSize();
}

int32_t TcvPreviewControl::Zoom() const { return FDenominator == 0 ? 0 : FNumerator * 100 / FDenominator; }

void TcvPreviewControl::SetZoom(int32_t Zoom) {
  // Zero and negative percentages become 1, so the sheet does not vanish.
  FNumerator = Zoom <= 0 ? 1 : Zoom;
  FDenominator = 100;
  ShowPage(FPageNo);
}

void TcvPreviewControl::SetMargin(int32_t Margin) {
  FMargin = Margin;
  UpdatePageSize();
}

int32_t TcvPreviewControl::PageCount() const { return FRenderer ? FRenderer->GetPageCount() : 0; }

void TcvPreviewControl::ShowPage(int32_t PageNo) {
  FPageNo = PageNo;
  UpdatePageSize();
  FPageBox->update();
  viewport()->update();
}

void TcvPreviewControl::CheckRenderer() const {
  if (!FRenderer) throw Exception(std::string("Need renderer to perform this operation."));
}

void TcvPreviewControl::FirstPage() {
  CheckRenderer();
  ShowPage(1);
}

void TcvPreviewControl::LastPage() {
  CheckRenderer();
  ShowPage(PageCount());
}

void TcvPreviewControl::NextPage() {
  CheckRenderer();
  ShowPage(FPageNo + 1);
}

void TcvPreviewControl::PriorPage() {
  CheckRenderer();
  if (FPageNo >= 2) ShowPage(FPageNo - 1);
}

void TcvPreviewControl::FitToHeight() {
  const int32_t sheet = GetSheetSize().Y;
  if (sheet <= 0) return;
  // Solves Scaled for the zoom that makes the sheet 100 pixels shorter than the control. With a
  // height of 700 and a sheet of 2970, 600 * 300 / 2970 gives 60 percent, and the box becomes 990
  // * 60 / 100 = 594. A control of 100 pixels or less ends at 1 percent.
  FNumerator = std::max<int32_t>(1, static_cast<int32_t>(int64_t(height() - 100) * 300 / sheet));
  FDenominator = 100;
  UpdatePageSize();
}

void TcvPreviewControl::FitToWidth() {
  const int32_t sheet = GetSheetSize().X;
  if (sheet <= 0) return;
  FNumerator = std::max<int32_t>(1, static_cast<int32_t>(int64_t(width() - 100) * 300 / sheet));
  FDenominator = 100;
  UpdatePageSize();
}

TcvExtent TcvPreviewControl::GetSheetSize() const {
  return FRenderer ? FRenderer->GetPageSize(FPageNo) : TcvExtent{400, 600};
}

QSize TcvPreviewControl::ScrollRange() const { return FContent->size(); }

void TcvPreviewControl::UpdatePageSize() {
  const TcvExtent sheet = GetSheetSize();
  const int32_t width = Scaled(sheet.X, FNumerator, FDenominator);
  const int32_t height = Scaled(sheet.Y, FNumerator, FDenominator);
  FPageBox->resize(width, height);
  FShadow->resize(width, height);
  // Leaves FMargin on both sides of the sheet; the sum is capped again because the sheet alone may
  // already be at the widget limit.
  FContent->resize(std::min<int64_t>(int64_t(width) + 2 * FMargin, QWIDGETSIZE_MAX),
                   std::min<int64_t>(int64_t(height) + 2 * FMargin, QWIDGETSIZE_MAX));
}

void TcvPreviewControl::PaintPage(QPainter& Painter) {
  const QSize box = FPageBox->size();
  Painter.fillRect(QRect(QPoint(0, 0), box), Qt::white);
  // Without a renderer, or with a page number outside its range, the sheet just stays white.
  if (!FRenderer || FPageNo < 1 || FPageNo > FRenderer->GetPageCount()) return;
  const TcvRecordedPage& page = FRenderer->GetPage(FPageNo);
  if (page.Width <= 0 || page.Height <= 0) return;
  const TcvExtent offset = FRenderer->GetPhysicalOffset(FPageNo);
  const int32_t ox = Scaled(offset.X, FNumerator, FDenominator);
  const int32_t oy = Scaled(offset.Y, FNumerator, FDenominator);
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setRenderHint(QPainter::TextAntialiasing);
  Painter.translate(ox, oy);
  // The recorded page is stretched over what remains of the box beyond the offset: a box 700 wide
  // with offset 20 and a page width of 1360 gives a factor of 0.5. The check for empty pages above
  // keeps the divisors from being zero.
  Painter.scale(double(box.width() - ox) / page.Width, double(box.height() - oy) / page.Height);
  DrawRecordedPage(Painter, page);
  Painter.restore();
}
