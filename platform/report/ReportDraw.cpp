/*
 * Paints one prepared page with a QPainter, and writes a whole report as PDF by painting page
 * after page into a QPdfWriter. RpDrawPage takes the items in paint order, scales report pixels to
 * the device's resolution and remembers the font and pen it last set, to skip needless changes.
 * Lines are held back and sent in batches, so flushLines has to run before another kind of item,
 * before a new line pen and at the end of the page. ExportToPdf builds the document in memory
 * before it replaces the file.
 */
#include "platform/report/ReportDraw.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>
#include <QString>

#include <vector>

#include "platform/os/Files.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPictures.h"

namespace {

constexpr int kPdfResolution = 600;

QColor ToQColor(TColor Color) {
  if ((Color & 0xFF000000) == 0xFF000000) {
    // System colours: the window's white and the button face's grey.
    return (Color & 0xFF) == 0x0F ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white);
  }
  // Red is the lowest byte: 0x00FF8000 becomes red 0, green 128, blue 255.
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

Qt::PenStyle ToPenStyle(uint8_t Style) {
  switch (Style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// True when the four lines are the top, right, bottom and left side of one
// rectangle, as a frame prepares them.
bool IsFrame(const QLineF* L) {
  // These two corners fix the rectangle, and every other end must meet them. (36,93)-(172,93),
  // (172,93)-(172,111), (36,111)-(172,111), (36,93)-(36,111) is a frame; the same lines in another
  // order or direction are not.
  const QPointF topLeft = L[0].p1(), bottomRight = L[2].p2();
  return L[0].p2() == QPointF(bottomRight.x(), topLeft.y()) && L[1].p1() == L[0].p2() && L[1].p2() == bottomRight &&
         L[2].p1() == QPointF(topLeft.x(), bottomRight.y()) && L[3].p1() == topLeft && L[3].p2() == L[2].p1();
}

// Sheet size in millimetres, portrait size and orientation for Qt.
QPageLayout LayoutFor(const TRpPreparedPage& Page) {
  // A millimetre has 3.6 report pixels, so a width of 756 gives 210 mm.
  const double width = Page.Width * 5.0 / 18.0, height = Page.Height * 5.0 / 18.0;
  const bool landscape = width > height;
  // The page size is given upright and the orientation turns it, so the sides of a wide sheet are
  // swapped here. A square sheet counts as portrait.
  const QPageSize size(landscape ? QSizeF(height, width) : QSizeF(width, height), QPageSize::Millimeter, QString(),
                       QPageSize::FuzzyMatch);
  return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

void RpDrawPage(QPainter& Painter, const TRpPreparedReport& Report, int32_t Page) {
  if (Page < 0 || Page >= Report.PageCount() || !Painter.device()) return;
  const double sx = Painter.device()->logicalDpiX() / rpPixelsPerInch;
  const double sy = Painter.device()->logicalDpiY() / rpPixelsPerInch;
  // Both lists keep the order of Report.Fonts(), so an item's font index serves for either.
  std::vector<QFont> fonts;
  std::vector<QColor> fontColors;
  for (const TFont& font : Report.Fonts()) {
    fonts.push_back(RpQFont(font));
    fontColors.push_back(ToQColor(font.Color));
  }

  // The painter's state is changed only where it differs, and lines drawn
  // with one pen go out together: a PDF page then holds few state changes.
  int32_t currentFont = -1;
  bool penIsLine = false;
  QColor penColor;
  double penWidth = -1;
  uint8_t penStyle = 0;
  std::vector<QLineF> lines;
  std::vector<QRectF> frames;
  // Draws with the pen the painter has at that moment, so it must run before the pen is changed.
  // With nothing collected it does nothing.
  auto flushLines = [&] {
    QPainterPath path;
    for (size_t i = 0; i < lines.size(); ++i) {
      // A whole frame (top, right, bottom, left) goes out as a rectangle.
      if (i + 3 < lines.size() && IsFrame(&lines[i])) {
        frames.emplace_back(lines[i].p1(), lines[i + 2].p2());
        // Together with the loop's own step this passes all four sides.
        i += 3;
        continue;
      }
      path.moveTo(lines[i].p1());
      path.lineTo(lines[i].p2());
    }
    if (!frames.empty()) Painter.drawRects(frames.data(), static_cast<int>(frames.size()));
    // One path of many strokes costs a PDF far less than many lines.
    if (!path.isEmpty()) Painter.strokePath(path, Painter.pen());
    lines.clear();
    frames.clear();
  };

  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  // drawRects also fills with the brush; without this a frame could cover what was painted inside
  // it.
  Painter.setBrush(Qt::NoBrush);
  Painter.setPen(QPen(Qt::black));
  penColor = Qt::black;
  for (const TRpPreparedItem& item : Report.Pages[Page].Items) {
    // Lines collected so far lie beneath this item and must be painted first to keep the paint
    // order.
    if (item.Kind != TRpItemKind::ikLine) flushLines();
    const QRectF rect(item.Rect.Left * sx, item.Rect.Top * sy, item.Rect.Width() * sx, item.Rect.Height() * sy);
    switch (item.Kind) {
      case TRpItemKind::ikFill:
        Painter.fillRect(rect, ToQColor(item.Color));
        break;
      case TRpItemKind::ikLine: {
        const QColor color = ToQColor(item.Color);
        // The pen has one width for both directions, so it takes the mean of the two scales.
        const double width = item.PenWidth * (sx + sy) / 2;
        if (!penIsLine || color != penColor || width != penWidth || item.PenStyle != penStyle) {
          flushLines();
          // Square caps close the corners where solid lines meet. On broken lines they would
          // lengthen each dash into the gaps, so those get flat ones.
          Painter.setPen(QPen(color, width, ToPenStyle(item.PenStyle),
                              item.PenStyle == rpLineSolid ? Qt::SquareCap : Qt::FlatCap));
          penIsLine = true;
          penColor = color;
          penWidth = width;
          penStyle = item.PenStyle;
        }
        lines.emplace_back(item.Rect.Left * sx, item.Rect.Top * sy, item.Rect.Right * sx, item.Rect.Bottom * sy);
        break;
      }
      case TRpItemKind::ikText: {
        // An item without a usable font index or without text is left out.
        if (item.Font < 0 || item.Font >= static_cast<int32_t>(fonts.size()) || item.Text.empty()) break;
        if (item.Font != currentFont) {
          Painter.setFont(fonts[item.Font]);
          currentFont = item.Font;
        }
        // Text takes only the pen's colour.
        if (penColor != fontColors[item.Font]) {
          Painter.setPen(QPen(fontColors[item.Font]));
          // The new pen has lost the line's width and style, so the next line must set its own.
          // When the colours agree the line pen stays and can be used again.
          penIsLine = false;
          penColor = fontColors[item.Font];
        }
        // drawText takes the point on the baseline, not the top left corner, hence Baseline is
        // added to the top.
        Painter.drawText(QPointF(item.Rect.Left * sx, (item.Rect.Top + item.Baseline) * sy),
                         QString(reinterpret_cast<const QChar*>(item.Text.data()),
                                 static_cast<qsizetype>(item.Text.size())));
        break;
      }
      case TRpItemKind::ikPicture: {
        if (!item.Picture || item.Picture->Bytes.empty()) break;
        const QImage image = RpReadPicture(item.Picture->Bytes);
        if (image.isNull()) break;
        // Confines the clip to this picture; without the restore it would cut off the items that
        // follow.
        Painter.save();
        Painter.setClipRect(QRectF(item.Clip.Left * sx, item.Clip.Top * sy, item.Clip.Width() * sx,
                                   item.Clip.Height() * sy));
        Painter.drawImage(rect, image);
        Painter.restore();
        break;
      }
    }
  }
  // Lines at the end of the page have no later item to send them out, and restore would take away
  // their pen.
  flushLines();
  Painter.restore();
}

bool ExportToPdf(const TRpPreparedReport& Report, const std::string& FileName) {
  if (Report.PageCount() == 0) return false;
  // Drawn into memory and put in place as one step, so a failure leaves
  // the old file whole.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    // Set before begin, which opens the first page. Later pages get their layout before newPage
    // for the same reason, so each sheet can have its own size.
    writer.setPageLayout(LayoutFor(Report.Pages[0]));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    for (int32_t page = 0; page < Report.PageCount(); ++page) {
      if (page > 0) {
        writer.setPageLayout(LayoutFor(Report.Pages[page]));
        writer.newPage();
      }
      RpDrawPage(painter, Report, page);
    }
    // Ending the painter completes the PDF, so the bytes are used only after this succeeds and the
    // block has closed the writer and the buffer.
    if (!painter.end()) return false;
  }
  return SysReplaceFileContents(FileName, std::string_view(bytes.constData(), size_t(bytes.size())));
}
