/*
 * Turns a TSourceButton into a picture and puts it on a tool bar. SourceButtonImage first asks
 * DataWindowCommand for a command number: a nonzero one is passed to DataWndButtonImage, while 0
 * leads on to Draw, which paints into a fresh transparent image. Draw works in that image's pixel
 * coordinates and leaves pen, brush, font and transform as the last step set them, so one painter
 * serves one glyph. AddSourceButton stores the result in the bar's image list and gives the new
 * button its index.
 */
#include "app/shell/SourceButtonImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "app/datawindows/DataWndImages.h"
#include "platform/ui/Bars.h"

namespace {

const QColor Ink(40, 40, 48);
const QColor Paper(255, 255, 255);
const QColor Blue(30, 90, 190);
const QColor Green(20, 140, 50);

// The data window's commands of the same meaning.
int32_t DataWindowCommand(TSourceButton Button) {
  // 0 means no counterpart and sends SourceButtonImage to Draw. A new button therefore needs a
  // case here or there; with neither it gets a blank image.
  switch (Button) {
    case TSourceButton::Cut: return 24322;
    case TSourceButton::Copy: return 24323;
    case TSourceButton::Paste: return 24324;
    case TSourceButton::Delete: return 10512;
    case TSourceButton::Find: return 10522;
    case TSourceButton::FindNext: return 10523;
    case TSourceButton::Replace: return 10532;
    default: return 0;
  }
}

void Page(QPainter& P, const QRectF& R) {
  P.setPen(QPen(Ink, 1));
  P.setBrush(Paper);
  // Callers pass half coordinates such as 2.5: a pen one pixel wide centred there covers just the
  // pixel from 2 to 3, where a whole number would smear over two under antialiasing.
  P.drawRect(R);
  P.setPen(QPen(QColor(150, 150, 160), 1));
  // The rules stop one pixel short of the bottom edge. A page from 1.5 to 9.5 gets two, at 5 and
  // 8; one from 1.5 to 16.5 gets four, at 5, 8, 11 and 14.
  for (double y = R.top() + 3.5; y < R.bottom() - 1; y += 3) P.drawLine(QPointF(R.left() + 2, y), QPointF(R.right() - 2, y));
}

// A curved arrow turning back to the left (undo) or on to the right.
void TurnArrow(QPainter& P, bool Left) {
  // Redo is the undo arrow mirrored: x becomes 20 - x, so the tip at 2 lands on 18. The transform
  // stays on the painter afterwards.
  if (!Left) {
    P.translate(20, 0);
    P.scale(-1, 1);
  }
  QPainterPath path;
  path.moveTo(16, 15);
  path.cubicTo(16, 7, 10, 5, 5, 9);
  P.setPen(QPen(Blue, 2.2, Qt::SolidLine, Qt::RoundCap));
  P.setBrush(Qt::NoBrush);
  P.drawPath(path);
  // The curve ends at (5, 9), inside this triangle, so the head hides the round line end.
  QPolygonF head;
  head << QPointF(2, 12) << QPointF(4, 5) << QPointF(9, 10);
  P.setPen(Qt::NoPen);
  P.setBrush(Blue);
  P.drawPolygon(head);
}

void Draw(QPainter& P, TSourceButton Button) {
  switch (Button) {
    case TSourceButton::Print:
      // Order matters: the printer's body paints over the lower edge of the sheet going in, and
      // the sheet coming out paints over the body.
      Page(P, QRectF(5.5, 1.5, 9, 8));
      P.setPen(QPen(Ink, 1));
      P.setBrush(QColor(170, 170, 180));
      P.drawRoundedRect(QRectF(1.5, 8.5, 17, 7), 1.5, 1.5);
      P.setBrush(Paper);
      P.drawRect(QRectF(5.5, 13.5, 9, 5));
      P.setPen(Qt::NoPen);
      P.setBrush(Green);
      P.drawEllipse(QPointF(15.5, 11), 1, 1);
      break;
    case TSourceButton::Undo:
    case TSourceButton::Redo:
      TurnArrow(P, Button == TSourceButton::Undo);
      break;
    case TSourceButton::Compile: {
      // A page of source with a tick: translated and checked.
      Page(P, QRectF(2.5, 1.5, 11, 15));
      P.setPen(QPen(Green, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygonF tick;
      tick << QPointF(9, 13) << QPointF(12, 17) << QPointF(18, 8);
      P.drawPolyline(tick);
      break;
    }
    case TSourceButton::Run: {
      QPolygonF play;
      play << QPointF(5, 3) << QPointF(17, 10) << QPointF(5, 17);
      P.setPen(QPen(Green.darker(130), 1));
      P.setBrush(Green);
      P.drawPolygon(play);
      break;
    }
    case TSourceButton::Preview:
      Page(P, QRectF(2.5, 1.5, 11, 15));
      P.setPen(QPen(Ink, 1.6));
      P.setBrush(QColor(210, 230, 255));
      P.drawEllipse(QPointF(12, 12), 3.8, 3.8);
      P.setPen(QPen(Ink, 2.6, Qt::SolidLine, Qt::RoundCap));
      // The handle starts about 4.2 from the lens centre, within the rim drawn at 3.8 with a 1.6
      // pen, so no gap shows.
      P.drawLine(QPointF(15, 15), QPointF(18, 18));
      break;
    case TSourceButton::StepOver: {
      // An arc over a statement line.
      P.setPen(QPen(Ink, 1.5));
      P.drawLine(QPointF(3, 16.5), QPointF(17, 16.5));
      QPainterPath arc;
      arc.moveTo(4, 12);
      arc.cubicTo(5, 3, 13, 3, 14, 9);
      P.setPen(QPen(Blue, 2.2, Qt::SolidLine, Qt::RoundCap));
      P.setBrush(Qt::NoBrush);
      P.drawPath(arc);
      QPolygonF head;
      head << QPointF(10.5, 8) << QPointF(17.5, 7) << QPointF(14.5, 13.5);
      P.setPen(Qt::NoPen);
      P.setBrush(Blue);
      P.drawPolygon(head);
      break;
    }
    case TSourceButton::StepInto: {
      // An arrow down into a statement line.
      P.setPen(QPen(Ink, 1.5));
      P.drawLine(QPointF(3, 17.5), QPointF(17, 17.5));
      P.setPen(QPen(Blue, 2.2, Qt::SolidLine, Qt::RoundCap));
      // The shaft runs to 10 and the head begins at 9, so the two overlap by a pixel.
      P.drawLine(QPointF(10, 2), QPointF(10, 10));
      QPolygonF head;
      head << QPointF(5, 9) << QPointF(15, 9) << QPointF(10, 15);
      P.setPen(Qt::NoPen);
      P.setBrush(Blue);
      P.drawPolygon(head);
      break;
    }
    case TSourceButton::Evaluate: {
      P.setPen(QPen(Ink, 1));
      P.setBrush(QColor(235, 235, 240));
      P.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 2, 2);
      QFont font = P.font();
      // A size in pixels keeps the text fitting the 20 pixel image whatever the screen's
      // resolution; points would scale with it.
      font.setPixelSize(11);
      font.setBold(true);
      P.setFont(font);
      P.setPen(Blue);
      P.drawText(QRectF(2.5, 2.5, 15, 15), Qt::AlignCenter, QStringLiteral("x="));
      break;
    }
    case TSourceButton::Continue: {
      QPolygonF play;
      play << QPointF(8, 3) << QPointF(18, 10) << QPointF(8, 17);
      P.setPen(Qt::NoPen);
      P.setBrush(Green);
      P.drawPolygon(play);
      P.drawRect(QRectF(3, 3, 3, 14));
      break;
    }
    case TSourceButton::Pause:
      P.setPen(Qt::NoPen);
      P.setBrush(Blue);
      P.drawRect(QRectF(5, 3, 3.5, 14));
      P.drawRect(QRectF(11.5, 3, 3.5, 14));
      break;
    case TSourceButton::Reset:
      P.setPen(Qt::NoPen);
      P.setBrush(QColor(200, 30, 30));
      P.drawRect(QRectF(4, 4, 12, 12));
      break;
    // Buttons with a data window command do not get here through SourceButtonImage; the image
    // stays transparent for them.
    default:
      break;
  }
}

}  // namespace

QImage SourceButtonImage(TSourceButton Button) {
  if (const int32_t command = DataWindowCommand(Button)) return DataWndButtonImage(command);
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before the glyph is blended in.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  Draw(painter, Button);
  painter.end();
  return image;
}

void AddSourceButton(TToolBar& Bar, TAction* Action, TSourceButton Button) {
  // A list already on the bar is reused, so the indexes of earlier buttons stay valid; one is
  // created just for a bar without images.
  TImageList* images = Bar.Images() != nullptr ? Bar.Images() : Bar.CreateOwnImages();
  Bar.AddButton(Action, images->Add(SourceButtonImage(Button)));
}
