/*
 * Turns drawing calls in logical coordinates into items in device pixels, which are either kept in
 * pages or painted on the printer at once. The calls work from a pen position, convert through the
 * factors taken at BeginPage, and hand an item to Emit, which adds the font, text or picture to
 * the page's pools. DrawPageItem paints an item in both modes, so printed and previewed output
 * share one routine. The order is BeginDoc, then BeginPage and EndPage for each page, then EndDoc;
 * in recording mode PrintPages may follow.
 */
#include "platform/report/ui/PrinterRenderer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QString>

#include <cmath>
#include <limits>

#include "platform/classlib/Classes.h"
#include "platform/report/PdfRenderer.h"
#include "platform/ui/Printers.h"

namespace {

// The length is passed along because a view need not end in a null character; the QString holds
// its own copy.
QString ToQString(std::u16string_view Text) {
  return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

// Qt refuses pixel sizes of 0 or less, so tiny fonts are raised to 1.
QFont ToQFont(const TcvPageFont& Font) {
  QFont font(ToQString(Font.Name));
  font.setPixelSize(std::max(1, Font.PixelSize));
  font.setBold(Font.Style & cvFontBold);
  font.setItalic(Font.Style & cvFontItalic);
  font.setUnderline(Font.Style & cvFontUnderline);
  font.setStrikeOut(Font.Style & cvFontStrikeOut);
  return font;
}

int32_t Clamped(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A * B / C truncating toward zero, in 64 bits.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) { return C == 0 ? 0 : Clamped(int64_t(A) * B / C); }

}  // namespace

// Counts reserved capacity, not just the used part, which is why EndPage's shrinking lowers the
// result. For pictures only the QImage objects count, not their pixels.
size_t TcvRecordedPage::MemorySize() const {
  size_t size = sizeof(*this) + Items.capacity() * sizeof(TcvPageItem) + Texts.capacity() * sizeof(char16_t) +
                Pictures.capacity() * sizeof(QImage);
  for (const TcvPageFont& font : Fonts) size += sizeof(font) + font.Name.capacity() * sizeof(char16_t);
  return size;
}

void DrawPageItem(QPainter& Painter, const TcvRecordedPage& Page, const TcvPageItem& Item) {
  switch (Item.Kind) {
    case TcvPageItem::ikText: {
      if (Item.Font >= Page.Fonts.size()) return;
      const QFont font = ToQFont(Page.Fonts[Item.Font]);
      Painter.setFont(font);
      Painter.setPen(Qt::black);
      // Qt places text by its baseline while the item holds the top edge, so the ascent is added.
      Painter.drawText(QPoint(Item.X, Item.Y + QFontMetrics(font).ascent()), ToQString(Page.Text(Item)));
      break;
    }
    case TcvPageItem::ikLine: {
      QPen pen(Qt::black);
      pen.setWidth(static_cast<int>(Item.Length));
      // Scaled down into a preview a line stays one screen pixel wide.
      if (Item.Length * Painter.transform().m22() < 1) {
        pen.setWidth(1);
        pen.setCosmetic(true);
      }
      Painter.setPen(pen);
      Painter.drawLine(Item.X, Item.Y, Item.X2, Item.Y2);
      break;
    }
    case TcvPageItem::ikPicture:
      // For pictures X2 and Y2 are a size, not an end point.
      if (Item.Length < Page.Pictures.size())
        Painter.drawImage(QRect(Item.X, Item.Y, Item.X2, Item.Y2), Page.Pictures[Item.Length]);
      break;
  }
}

void DrawRecordedPage(QPainter& Painter, const TcvRecordedPage& Page) {
  for (const TcvPageItem& item : Page.Items) DrawPageItem(Painter, Page, item);
}

TcvPrinterRenderer::TcvPrinterRenderer(TComponent* AOwner) : TcvRenderer(AOwner) {}

TcvPrinterRenderer::~TcvPrinterRenderer() = default;

// The division truncates before the offset is taken off: with 600 / 254 and an offset of 117, x =
// 1 gives 2 - 117 = -115. Positions left of or above the printable area are negative.
int32_t TcvPrinterRenderer::XToDevice(int32_t X) const { return Clamped(int64_t(MulDiv(X, FNumX, FDenX)) - FOffsetX); }
int32_t TcvPrinterRenderer::YToDevice(int32_t Y) const { return Clamped(int64_t(MulDiv(Y, FNumY, FDenY)) - FOffsetY); }
int32_t TcvPrinterRenderer::WidthToDevice(int32_t W) const { return MulDiv(W, FNumX, FDenX); }
int32_t TcvPrinterRenderer::HeightToDevice(int32_t H) const { return MulDiv(H, FNumY, FDenY); }
// The offset goes back on before scaling. Both directions truncate, so a round trip can lose a
// unit: a width of 1 becomes 2 pixels at 600 / 254, and 2 * 254 / 600 is 0.
int32_t TcvPrinterRenderer::XToLogical(int32_t X) const { return MulDiv(Clamped(int64_t(X) + FOffsetX), FDenX, FNumX); }
int32_t TcvPrinterRenderer::YToLogical(int32_t Y) const { return MulDiv(Clamped(int64_t(Y) + FOffsetY), FDenY, FNumY); }
int32_t TcvPrinterRenderer::WidthToLogical(int32_t W) const { return MulDiv(W, FDenX, FNumX); }
int32_t TcvPrinterRenderer::HeightToLogical(int32_t H) const { return MulDiv(H, FDenY, FNumY); }

// Runs at BeginPage, so a new MapMode or printer resolution reaches the transforms with the next
// page, not in the middle of one.
void TcvPrinterRenderer::TakeDeviceFactors() {
  TPrinter& printer = Printer();
  FOffsetX = printer.PhysicalOffsetX();
  FOffsetY = printer.PhysicalOffsetY();
  if (MapMode == drmLowMetric) {
    FNumX = printer.PixelsPerInchX();
    FNumY = printer.PixelsPerInchY();
    FDenX = FDenY = 254;
  } else {
    FNumX = FDenX = FNumY = FDenY = 1;
  }
}

TcvPageFont TcvPrinterRenderer::CurrentFont() const {
  // The size is in points, 72 to the inch: 10 at 600 dpi is 83.3, rounded to 83 pixels.
  const int32_t pixels = static_cast<int32_t>(std::lround(FFontSize * Printer().PixelsPerInchY() / 72.0));
  return {FFontName, pixels, FFontStyle};
}

std::u16string TcvPrinterRenderer::GetFontName() { return FFontName; }
void TcvPrinterRenderer::SetFontName(const std::u16string& Name) { FFontName = Name; }
int32_t TcvPrinterRenderer::GetFontSize() { return HeightToLogical(FFontSize); }
void TcvPrinterRenderer::SetFontSize(int32_t Size) { FFontSize = Size; }
int32_t TcvPrinterRenderer::GetFontStyle() { return FFontStyle; }
// Bits above the lowest four are dropped.
void TcvPrinterRenderer::SetFontStyle(int32_t Style) { FFontStyle = Style & 15; }

TcvExtent TcvPrinterRenderer::GetPenPos() { return {XToLogical(FPenX), YToLogical(FPenY)}; }

// Completes a copy of the item with its pool indices before storing or painting it. Callers must
// first check that a page is open, since recording dereferences FCurrent, and must pass a Picture
// with a picture item.
void TcvPrinterRenderer::Emit(TcvPageItem Item, std::u16string_view Text, const QImage* Picture) {
  TcvRecordedPage& page = RecordPages ? *FCurrent : FScratch;
  if (!RecordPages) {
    // Each item starts with empty text and picture pools, but the fonts stay until the next
    // BeginPage, so repeated fonts are found again.
    FScratch.Texts.clear();
    FScratch.Pictures.clear();
  }
  if (Item.Kind == TcvPageItem::ikText) {
    const TcvPageFont font = CurrentFont();
    size_t index = page.Fonts.size();
    // Pages change fonts rarely; the last ones are the likely matches.
    for (size_t i = page.Fonts.size(); i-- > 0;)
      if (page.Fonts[i] == font) {
        index = i;
        break;
      }
    if (index == page.Fonts.size()) page.Fonts.push_back(font);
    Item.Font = static_cast<uint16_t>(std::min<size_t>(index, UINT16_MAX));
    // Must be read before the append: the old end of the pool is where this text begins. The
    // picture index below works the same way.
    Item.First = static_cast<uint32_t>(page.Texts.size());
    Item.Length = static_cast<uint32_t>(Text.size());
    page.Texts.append(Text);
  } else if (Item.Kind == TcvPageItem::ikPicture) {
    Item.Length = static_cast<uint32_t>(page.Pictures.size());
    page.Pictures.push_back(*Picture);
  }
  if (RecordPages) {
    page.Items.push_back(Item);
  } else if (QPainter* canvas = Printer().Canvas()) {
    DrawPageItem(*canvas, page, Item);
  }
}

void TcvPrinterRenderer::TextOut(const std::u16string& Text) {
  // BeginDoc sets FPageOpen before a recorded page exists, hence the second check. Without a page
  // the pen stays put too.
  if (!FPageOpen || (RecordPages && !FCurrent)) return;
  TcvPageItem item;
  item.Kind = TcvPageItem::ikText;
  item.X = FPenX;
  item.Y = FPenY;
  Emit(item, Text);
  // Moves the pen by the width of the text, so the next TextOut continues on the same line.
  FPenX += QFontMetrics(ToQFont(CurrentFont())).horizontalAdvance(ToQString(Text));
}

bool TcvPrinterRenderer::DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width,
                                     int32_t Height) {
  QImage image;
  const char* format = cvPictureFormat(Kind);
  if (format && Bytes && Count > 0 && Count <= size_t(INT32_MAX))
    image.loadFromData(Bytes, static_cast<int>(Count), format);
  const double W = image.width(), H = image.height();
  if (image.isNull() || W <= 0 || H <= 0 || Width <= 0 || Height <= 0) {
    // Nothing to fit: the pen still moves past the box.
    FPenX += WidthToDevice(Width);
    FPenY += HeightToDevice(Height);
    return false;
  }
  // The side with the larger ratio of picture to box limits the size. A 200 x 100 picture in a 100
  // x 100 box has ratios 2 and 1, so the width stays 100 and the height becomes 50.
  if (H / Height >= W / Width)
    Width = Clamped(static_cast<int64_t>(std::nearbyint(Height * W / H)));
  else
    Height = Clamped(static_cast<int64_t>(std::nearbyint(Width * H / W)));
  TcvPageItem item;
  item.Kind = TcvPageItem::ikPicture;
  item.X = FPenX;
  item.Y = FPenY;
  item.X2 = WidthToDevice(Width);
  item.Y2 = HeightToDevice(Height);
  const bool drawn = FPageOpen && (!RecordPages || FCurrent);
  if (drawn) Emit(item, {}, &image);
  // The pen moves by the fitted size here, not by the whole box as in the failing case.
  FPenX += item.X2;
  FPenY += item.Y2;
  return drawn;
}

void TcvPrinterRenderer::MoveTo(int32_t X, int32_t Y) {
  FPenX = XToDevice(X);
  FPenY = YToDevice(Y);
}

void TcvPrinterRenderer::LineTo(int32_t X, int32_t Y) {
  TcvPageItem item;
  item.Kind = TcvPageItem::ikLine;
  item.X = FPenX;
  item.Y = FPenY;
  item.X2 = XToDevice(X);
  item.Y2 = YToDevice(Y);
  // For a line, Length carries the pen width in device pixels.
  item.Length = static_cast<uint32_t>(std::max(0, FPenWidth));
  if (FPageOpen && (!RecordPages || FCurrent)) Emit(item);
  FPenX = item.X2;
  FPenY = item.Y2;
}

TcvExtent TcvPrinterRenderer::TextExtent(const std::u16string& Text, int32_t Count) {
  const QFontMetrics metrics(ToQFont(CurrentFont()));
  const int32_t width = metrics.horizontalAdvance(ToQString(MeasuredText(Text, Count)));
  return {WidthToLogical(width), HeightToLogical(metrics.height())};
}

TcvExtent TcvPrinterRenderer::GetAverageCharSize() {
  const QFontMetrics metrics(ToQFont(CurrentFont()));
  // Adds the leading, so this height is a line distance, whereas TextExtent gives the bare font
  // height.
  return {WidthToLogical(metrics.averageCharWidth()), HeightToLogical(metrics.height() + metrics.leading())};
}

TcvExtent TcvPrinterRenderer::GetResolution() { return {Printer().PixelsPerInchX(), Printer().PixelsPerInchY()}; }

TcvExtent TcvPrinterRenderer::GetPageSize(int32_t) { return {Printer().PageWidth(), Printer().PageHeight()}; }

TcvExtent TcvPrinterRenderer::GetMappedPageSize(int32_t PageNo) {
  const TcvExtent size = GetPageSize(PageNo);
  // Converting as positions adds the physical offset, so the result reaches from the sheet's
  // corner to the far edge of the printable area.
  return {XToLogical(size.X), YToLogical(size.Y)};
}

void TcvPrinterRenderer::BeginDoc() {
  if (RecordPages) {
    FPages.clear();
    // A page still open is dropped with the others, so BeginPage works again after an abandoned
    // job.
    FCurrent.reset();
  } else {
    Printer().Title = Title;
    Printer().BeginDoc();
  }
  // In direct mode this tells the first BeginPage that the printer's document already has a page.
  FPageOpen = true;
}

void TcvPrinterRenderer::EndDoc() {
  if (!RecordPages && Printer().Printing()) Printer().EndDoc();
}

void TcvPrinterRenderer::BeginPage() {
  if (RecordPages) {
    if (FCurrent) throw Exception(std::string("Must call EndPage between two calls of BeginPage."));
    FCurrent = std::make_unique<TcvRecordedPage>();
    FCurrent->Width = Printer().PageWidth();
    FCurrent->Height = Printer().PageHeight();
  } else {
    // After EndPage the flag is false, so the second and later pages ask for a new sheet.
    if (!FPageOpen && Printer().Printing()) Printer().NewPage();
    FScratch = TcvRecordedPage();
  }
  FPageOpen = true;
  TakeDeviceFactors();
  FFontName = u"Arial";
  FFontSize = 10;
  // Needs the factors taken above. At 200 dpi in drmLowMetric 200 / 254 truncates to 0, which
  // DrawPageItem still draws one pixel wide.
  FPenWidth = WidthToDevice(1);
}

int32_t TcvPrinterRenderer::EndPage() {
  if (RecordPages) {
    if (!FCurrent) throw Exception(std::string("Must call BeginPage before a call to EndPage."));
    FCurrent->Items.shrink_to_fit();
    FCurrent->Texts.shrink_to_fit();
    // The move leaves FCurrent null, which is how BeginPage and EndPage know that no page is open.
    FPages.push_back(std::move(FCurrent));
  }
  FPageOpen = false;
  return 0;
}

const TcvRecordedPage& TcvPrinterRenderer::GetPage(int32_t Index) const {
  if (Index < 1 || Index > GetPageCount()) RaiseListIndexError(Index);
  return *FPages[size_t(Index - 1)];
}

QPainter* TcvPrinterRenderer::GetCanvas() { return RecordPages ? nullptr : Printer().Canvas(); }

TcvExtent TcvPrinterRenderer::GetPhysicalOffset(int32_t) {
  return {Printer().PhysicalOffsetX(), Printer().PhysicalOffsetY()};
}

void TcvPrinterRenderer::PrintPages() {
  TPrinter& printer = Printer();
  printer.Title = Title;
  // Nothing has been started when this fails, so there is nothing to abort.
  if (!printer.BeginDoc()) return;
  try {
    for (size_t i = 0; i < FPages.size(); ++i) {
      // The printer's document begins with a page; asking for one before the first would leave a
      // blank sheet in front.
      if (i > 0) printer.NewPage();
      if (QPainter* canvas = printer.Canvas()) DrawRecordedPage(*canvas, *FPages[i]);
    }
  } catch (...) {
    printer.Abort();
    throw;
  }
  printer.EndDoc();
}
