/*
 * Paints the pictures of the tool buttons in code instead of loading them. A table pairs command
 * ids with small drawing functions, which are put together from the shared shapes above it.
 * DataWndButtonImage finds the id, prepares a transparent image of 20 x 20 pixels and lets the
 * function paint on it. The shapes set the painter's pen and most also its brush, and leave them
 * changed, so a drawing must set its own again after calling one. Later shapes cover earlier ones.
 */
#include "app/datawindows/DataWndImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace {

const QColor Ink(40, 40, 48);
const QColor Paper(255, 255, 255);
const QColor Blue(30, 90, 190);
const QColor Green(20, 140, 50);
const QColor Red(200, 30, 30);
const QColor Mark(230, 160, 0);

using TPainter = std::function<void(QPainter&)>;

// The edges lie on half coordinates so that the pen, 1 wide, fills whole pixels and stays sharp
// under antialiasing. The text lines start 3.5 below the top and stop 1 before the bottom: the
// default page runs from 2.5 to 17.5 and gets lines at 6, 9, 12 and 15.
void Page(QPainter& P, QRectF R = QRectF(4.5, 2.5, 11, 15)) {
  P.setPen(QPen(Ink, 1));
  P.setBrush(Paper);
  P.drawRect(R);
  P.setPen(QPen(QColor(150, 150, 160), 1));
  for (double y = R.top() + 3.5; y < R.bottom() - 1; y += 3) P.drawLine(QPointF(R.left() + 2, y), QPointF(R.right() - 2, y));
}

// A triangle pointing left (Dir -1) or right (Dir 1), Size high, its tip at X.
void Arrow(QPainter& P, double X, double Y, int Dir, double Size, const QColor& Color) {
  // Dir moves the base to the side away from the tip. With X 14, Y 10, Dir 1 and Size 11 the base
  // is at x = 14 - 8.8 = 5.2, from y 4.5 to 15.5.
  QPolygonF tri;
  tri << QPointF(X, Y) << QPointF(X - Dir * Size * 0.8, Y - Size / 2) << QPointF(X - Dir * Size * 0.8, Y + Size / 2);
  P.setPen(Qt::NoPen);
  P.setBrush(Color);
  P.drawPolygon(tri);
}

// X is the left edge but Y the middle: X 4, Y 10 and Height 10 cover x 4 to 6 and y 5 to 15.
void Bar(QPainter& P, double X, double Y, double Height, const QColor& Color) {
  P.setPen(Qt::NoPen);
  P.setBrush(Color);
  P.drawRect(QRectF(X, Y - Height / 2, 2, Height));
}

void Magnifier(QPainter& P, double X = 8, double Y = 8) {
  P.setPen(QPen(Ink, 2));
  P.setBrush(QColor(210, 230, 255));
  P.drawEllipse(QPointF(X, Y), 4.5, 4.5);
  P.setPen(QPen(Ink, 3, Qt::SolidLine, Qt::RoundCap));
  // At 45 degrees the rim is about 3.2 from the centre in x and y, so a handle starting at 3.5
  // touches the lens without crossing it.
  P.drawLine(QPointF(X + 3.5, Y + 3.5), QPointF(X + 8, Y + 8));
}

// X and Y are the top left corner here, not the centre as in Cross and Plus.
void Flag(QPainter& P, double X, double Y) {
  P.setPen(Qt::NoPen);
  P.setBrush(Mark);
  P.drawRect(QRectF(X, Y, 5, 5));
}

void Text(QPainter& P, const QRectF& R, const QString& Text, const QColor& Color, int Pixels) {
  QFont font = P.font();
  // A size in pixels keeps the letters the same whatever the screen's resolution; a point size
  // would not fit the fixed image.
  font.setPixelSize(Pixels);
  font.setBold(true);
  P.setFont(font);
  P.setPen(Color);
  P.drawText(R, Qt::AlignCenter, Text);
}

void Cross(QPainter& P, double X, double Y, double R, const QColor& Color) {
  P.setPen(QPen(Color, 2.2, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(X - R, Y - R), QPointF(X + R, Y + R));
  P.drawLine(QPointF(X - R, Y + R), QPointF(X + R, Y - R));
}

void Plus(QPainter& P, double X, double Y, double R, const QColor& Color) {
  // QPen's default square cap adds half the width at each end, so R 3.5 reaches 4.7 from the
  // centre.
  P.setPen(QPen(Color, 2.4));
  P.drawLine(QPointF(X - R, Y), QPointF(X + R, Y));
  P.drawLine(QPointF(X, Y - R), QPointF(X, Y + R));
}

void Check(QPainter& P, const QColor& Color) {
  P.setPen(QPen(Color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPolygonF tick;
  tick << QPointF(5, 10) << QPointF(8.5, 14) << QPointF(15, 5);
  P.drawPolyline(tick);
}

void Table(QPainter& P) {
  P.setPen(QPen(Ink, 1));
  P.setBrush(Paper);
  P.drawRect(QRectF(2.5, 3.5, 15, 13));
  // The frame's pen covers x 2 to 3 and 17 to 18, so the header from 3 to 17 fills the inside
  // exactly. The row lines below fall at 10.5 and 13.5.
  P.fillRect(QRectF(3, 4, 14, 3), QColor(170, 190, 225));
  P.setPen(QPen(QColor(150, 150, 160), 1));
  for (double y = 10.5; y < 16; y += 3) P.drawLine(QPointF(3, y), QPointF(17, y));
  P.drawLine(QPointF(8.5, 7), QPointF(8.5, 16));
}

struct TGlyph {
  int32_t CommandId;
  TPainter Draw;
};

// The ids repeat the CommandId values of the command table in DataWindowActions.cpp, and nothing
// but the number links the two, so a changed id must be changed in both. Commands without an entry
// have no picture. If an id stood here twice, the first entry would win.
const TGlyph Glyphs[] = {
    {24322,  // Ausschneiden
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1.6));
       P.drawLine(QPointF(6, 2), QPointF(13, 13));
       P.drawLine(QPointF(14, 2), QPointF(7, 13));
       P.setBrush(Qt::NoBrush);
       P.setPen(QPen(Red, 1.8));
       P.drawEllipse(QPointF(6, 15.5), 2.6, 2.6);
       P.drawEllipse(QPointF(14, 15.5), 2.6, 2.6);
     }},
    {24323,  // Kopieren
     [](QPainter& P) {
       Page(P, QRectF(2.5, 2.5, 9, 12));
       // Drawn second, so its white fill hides the corner of the first sheet where they overlap.
       Page(P, QRectF(8.5, 6.5, 9, 12));
     }},
    {24324,  // Einfügen
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(190, 140, 80));
       P.drawRect(QRectF(3.5, 3.5, 11, 14));
       P.setBrush(QColor(120, 120, 130));
       P.drawRect(QRectF(6.5, 1.5, 5, 3));
       Page(P, QRectF(9.5, 8.5, 8, 10));
     }},
    {10510,  // Neue Datensätze eingeben
     [](QPainter& P) {
       Page(P);
       Plus(P, 14, 14, 3.5, Green);
     }},
    {10511,  // Datensätze ändern
     [](QPainter& P) {
       Page(P);
       P.setPen(QPen(Blue, 3, Qt::SolidLine, Qt::FlatCap));
       P.drawLine(QPointF(9, 16), QPointF(17, 7));
       P.setPen(QPen(Ink, 1.5));
       P.drawLine(QPointF(8, 18), QPointF(9.5, 15.5));
     }},
    {10512,  // Datensatz löschen
     [](QPainter& P) {
       Page(P);
       Cross(P, 14, 14, 3, Red);
     }},
    {10522,  // Mit Bedingung
     [](QPainter& P) { Magnifier(P); }},
    {10532,  // Suchen & Ersetzen
     [](QPainter& P) {
       Magnifier(P, 7, 7);
       Text(P, QRectF(9, 11, 11, 9), "ab", Blue, 8);
     }},
    {10523,  // Weitersuchen
     [](QPainter& P) {
       Magnifier(P, 7, 7);
       Arrow(P, 19, 15, 1, 7, Green);
     }},
    {10524,  // Anfang der Tabelle
     [](QPainter& P) {
       // The two arrows overlap between x 12.5 and 14.5, which does not show as they have the same
       // colour.
       Bar(P, 4, 10, 10, Blue);
       Arrow(P, 6.5, 10, -1, 10, Blue);
       Arrow(P, 12.5, 10, -1, 10, Blue);
     }},
    {10525,  // Vorheriger Datensatz
     [](QPainter& P) { Arrow(P, 6, 10, -1, 11, Blue); }},
    {10526,  // Nächster Datensatz
     [](QPainter& P) { Arrow(P, 14, 10, 1, 11, Blue); }},
    {10527,  // Ende der Tabelle
     [](QPainter& P) {
       // The glyph of 10524 mirrored about x = 10: the tips 6.5 and 12.5 become 13.5 and 7.5, and
       // the bar, 2 wide, moves its left edge from 4 to 14.
       Arrow(P, 7.5, 10, 1, 10, Blue);
       Arrow(P, 13.5, 10, 1, 10, Blue);
       Bar(P, 14, 10, 10, Blue);
     }},
    {10530,  // Vorherige Markierung
     [](QPainter& P) {
       Arrow(P, 4, 12, -1, 10, Blue);
       Flag(P, 12, 3);
     }},
    {10529,  // Nächste Markierung
     [](QPainter& P) {
       Arrow(P, 16, 12, 1, 10, Blue);
       Flag(P, 3, 3);
     }},
    {10516,  // Markierung umschalten
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(255, 240, 200));
       P.drawRect(QRectF(3.5, 3.5, 13, 13));
       Check(P, Mark.darker(130));
     }},
    {10517,  // Alle Markierungen entfernen
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(255, 240, 200));
       P.drawRect(QRectF(2.5, 2.5, 11, 11));
       Flag(P, 5.5, 5.5);
       Cross(P, 14.5, 14.5, 3, Red);
     }},
    {10547,  // Vorherige Seite
     [](QPainter& P) {
       Page(P, QRectF(7.5, 2.5, 10, 15));
       Arrow(P, 2, 10, -1, 9, Green);
     }},
    {10546,  // Nächste Seite
     [](QPainter& P) {
       Page(P, QRectF(2.5, 2.5, 10, 15));
       Arrow(P, 18, 10, 1, 9, Green);
     }},
    {10541,  // Formularansicht
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(236, 236, 228));
       P.drawRect(QRectF(2.5, 2.5, 15, 15));
       P.setBrush(Paper);
       for (double y : {5.5, 10.5}) {
         // fillRect takes its own colour and leaves pen and brush alone, so the next box still
         // gets the ink frame and the paper fill.
         P.fillRect(QRectF(4, y + 1, 4, 1.5), Ink);
         P.drawRect(QRectF(9.5, y, 6, 3.5));
       }
       P.fillRect(QRectF(4, 15, 11, 1.5), QColor(150, 150, 160));
     }},
    {10520,  // Sortierung
     [](QPainter& P) {
       Text(P, QRectF(0, 0, 12, 10), "A", Blue, 9);
       Text(P, QRectF(0, 10, 12, 10), "Z", Blue, 9);
       P.setPen(QPen(Ink, 1.5));
       // The shaft ends at 15, inside the head that starts at 13.5, so no gap shows between them.
       P.drawLine(QPointF(15, 3), QPointF(15, 15));
       QPolygonF head;
       head << QPointF(15, 18) << QPointF(12, 13.5) << QPointF(18, 13.5);
       P.setPen(Qt::NoPen);
       P.setBrush(Ink);
       P.drawPolygon(head);
     }},
    {10540,  // Nur markierte Datensätze
     [](QPainter& P) {
       QPolygonF funnel;
       funnel << QPointF(2, 3) << QPointF(16, 3) << QPointF(11, 10) << QPointF(11, 16) << QPointF(7, 18)
              << QPointF(7, 10);
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(170, 190, 225));
       P.drawPolygon(funnel);
       Flag(P, 13.5, 13.5);
     }},
    {10549,  // Alle Datensätze
     [](QPainter& P) { Table(P); }},
    {12002,  // Beenden
     [](QPainter& P) {
       P.setPen(QPen(Ink, 1));
       P.setBrush(QColor(150, 100, 60));
       P.drawRect(QRectF(3.5, 2.5, 8, 15));
       P.setBrush(Mark);
       P.drawEllipse(QPointF(9.5, 10), 0.9, 0.9);
       P.setPen(QPen(Red, 2));
       P.drawLine(QPointF(12, 10), QPointF(16, 10));
       // The base is at 19 - 5.6 = 13.4, so the arrow overlaps the line that ends at 16.
       Arrow(P, 19, 10, 1, 7, Red);
     }},
    {12013,  // Inhalt
     [](QPainter& P) {
       P.setPen(Qt::NoPen);
       P.setBrush(Blue);
       P.drawEllipse(QPointF(10, 10), 8, 8);
       Text(P, QRectF(2, 2, 16, 16), "?", Paper, 13);
     }},
};

}  // namespace

QImage DataWndButtonImage(int32_t CommandId) {
  for (const TGlyph& glyph : Glyphs) {
    if (glyph.CommandId != CommandId) continue;
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill, leftovers would show around the glyph.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    glyph.Draw(painter);
    // Ends the painting before the image is handed out, as the painter uses it as its device until
    // then.
    painter.end();
    return image;
  }
  // An id without a glyph gives a null image, which the caller can tell by isNull().
  return {};
}
