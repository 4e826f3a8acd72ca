// The form editor's element palettes: prototype controls made by the
// control factory from a new element of each kind, and their images drawn
// in code.
#include "app/designers/HldFormEditorPalettes.h"

#include <QImage>
#include <QPainter>
#include <memory>

#include "access/KdbDataSet.h"
#include "app/designers/HldElementPalette.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldElementPaletteApi.h"
#include "app/forms/HldTableColumns.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldMaskElement.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Controls.h"

namespace {

// The standard palette's images by index.
enum TElementImage {
  // The order matters: a value is also the position of its image in StandardElementImages, which
  // repeats this list. The spare entries hold positions 2 and 15 so that the later ones keep
  // theirs; eiCount comes out as 19 and has no image.
  eiFrame, eiLabel, eiSpare2, eiGrid, eiButton, eiLine, eiTimer, eiPages, eiEdit, eiImage, eiCheckBox,
  eiRadio, eiCombo, eiMemo, eiCalendar, eiSpare15, eiFormula, eiLookup, eiReference, eiCount
};

// Draws one 16 by 16 image on a transparent ground. An index without a case of its own, such as
// the two spares, gets the plain box of the default branch.
QImage DrawElementImage(int32_t Index) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QColor ink(0, 0, 0), field(255, 255, 255), shade(128, 128, 128), blue(0, 0, 160), face(212, 208, 200);
  // With a pen of width 1, drawRect covers one pixel more than W and H: box(1, 4, 13, 8, ...)
  // reaches from x 1 to 14 and from y 4 to 12. The lines drawn over box edges below count on this.
  auto box = [&](int X, int Y, int W, int H, QColor Fill) {
    p.setPen(QPen(shade, 1));
    p.setBrush(Fill);
    p.drawRect(X, Y, W, H);
  };
  auto line = [&](int X1, int Y1, int X2, int Y2, QColor Colour) {
    p.setPen(QPen(Colour, 1));
    p.drawLine(X1, Y1, X2, Y2);
  };
  // A capital A in lines, as the labels show.
  auto letter = [&](int X, int Y, QColor Colour) {
    line(X, Y + 8, X + 3, Y, Colour);
    line(X + 3, Y, X + 6, Y + 8, Colour);
    line(X + 1, Y + 5, X + 5, Y + 5, Colour);
  };
  switch (Index) {
    case eiFrame:
      p.setPen(QPen(shade, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(1, 4, 13, 10);
      // Paints over part of the frame's top edge, leaving a gap below the blue line that stands
      // for the title.
      line(3, 4, 8, 4, face);
      line(3, 2, 8, 2, blue);
      break;
    case eiLabel: letter(4, 3, blue); break;
    case eiGrid:
      box(1, 2, 13, 11, field);
      p.fillRect(2, 3, 12, 2, face);
      // Column lines fall at x 5, 9 and 13, row lines at y 5, 8 and 11, all inside the border.
      for (int x = 5; x < 14; x += 4) line(x, 3, x, 12, shade);
      for (int y = 5; y < 13; y += 3) line(2, y, 13, y, shade);
      break;
    case eiButton:
      box(1, 4, 13, 8, face);
      line(2, 12, 14, 12, ink);
      line(14, 5, 14, 12, ink);
      line(5, 8, 10, 8, ink);
      break;
    case eiLine: line(1, 14, 14, 1, ink); break;
    case eiTimer:
      p.setPen(QPen(ink, 1));
      p.setBrush(field);
      p.drawEllipse(2, 2, 11, 11);
      line(7, 7, 7, 4, ink);
      line(7, 7, 10, 7, ink);
      break;
    case eiPages:
      box(1, 5, 13, 9, face);
      box(1, 2, 5, 3, face);
      box(6, 3, 5, 2, shade);
      break;
    case eiEdit:
    case eiLookup:
      box(1, 4, 13, 7, field);
      line(3, 6, 3, 9, ink);
      // The lookup field is the edit field with a button at its right end; the line of three
      // pixels and the single pixel below it form the arrow.
      if (Index == eiLookup) {
        box(10, 4, 4, 7, face);
        line(11, 7, 13, 7, ink);
        line(12, 8, 12, 8, ink);
      }
      break;
    case eiImage:
      box(1, 2, 13, 11, field);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 128, 0));
      {
        const QPoint hill[] = {{2, 13}, {7, 6}, {13, 13}};
        p.drawPolygon(hill, 3);
      }
      p.setBrush(QColor(255, 192, 0));
      p.drawEllipse(9, 3, 3, 3);
      break;
    case eiCheckBox:
      box(3, 3, 9, 9, field);
      line(5, 7, 7, 10, ink);
      line(7, 10, 10, 5, ink);
      break;
    case eiRadio:
      p.setPen(QPen(shade, 1));
      p.setBrush(field);
      p.drawEllipse(3, 3, 9, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawEllipse(6, 6, 3, 3);
      break;
    case eiCombo:
      box(1, 4, 13, 7, field);
      box(9, 4, 5, 7, face);
      {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QPoint arrow[] = {{10, 7}, {13, 7}, {11, 9}};
        p.drawPolygon(arrow, 3);
      }
      break;
    case eiMemo:
      box(1, 1, 13, 13, field);
      for (int y = 4; y < 13; y += 3) line(3, y, 11, y, ink);
      break;
    case eiCalendar:
      box(1, 2, 13, 12, field);
      p.fillRect(2, 3, 12, 3, QColor(160, 0, 0));
      // Two rows (y 8 and 11) of four short marks (x 3, 6, 9 and 12) stand for the days.
      for (int y = 8; y < 14; y += 3)
        for (int x = 3; x < 13; x += 3) line(x, y, x + 1, y, ink);
      break;
    case eiFormula:
      line(3, 4, 11, 4, blue);
      line(3, 4, 7, 8, blue);
      line(7, 8, 3, 12, blue);
      line(3, 12, 11, 12, blue);
      break;
    case eiReference:
      letter(1, 4, blue);
      line(9, 10, 14, 10, ink);
      line(12, 8, 14, 10, ink);
      line(12, 12, 14, 10, ink);
      break;
    default: box(2, 2, 11, 11, face); break;
  }
  return image;
}

// An image's index in the list is its position in Indexes, not its TElementImage value; the two
// agree only when the caller passes the whole enumeration in order.
TImageList& MakeImages(std::initializer_list<int32_t> Indexes) {
  // Kept for the life of the process; the palettes only point to them.
  auto* images = new TImageList(nullptr, 16, 16);
  for (int32_t index : Indexes) images->Add(DrawElementImage(index));
  return *images;
}

// One standard palette entry: the element that makes the prototype.
struct TStandardElement {
  // The positive types are the field element types that TableElementImages lists; the negative
  // ones are the other kinds of form element.
  int16_t ElementType;
  int16_t Style;  // -1 keeps the new element's
  const char* Caption;  // UTF-8
  int32_t ImageIndex;
};

// The order here is the order in the palette. Types 9 and 2 occur twice: with Style 2 they give
// the two editor entries, which share the button image. Type 8, the auto number, has no entry of
// its own.
const TStandardElement StandardElements[] = {
    {-2, -1, "Rahmen", eiFrame},
    {-3, -1, "Beschriftung", eiLabel},
    {-1, -1, "Tabelle", eiGrid},
    {-6, -1, "Schalter", eiButton},
    {-9, -1, "Linie", eiLine},
    {-4, -1, "Formel", eiFormula},
    {-10, -1, "Referenz", eiReference},
    {-16, -1, "Register", eiPages},
    {-13, -1, "Zeitgeber", eiTimer},
    {1, -1, "Eingabefeld", eiEdit},
    {2, -1, "Blob", eiImage},
    {3, 3, "Kontrollkästchen", eiCheckBox},
    {5, -1, "Optionsfeld", eiRadio},
    {4, 5, "Kombinationsfeld", eiCombo},
    {9, -1, "Memo", eiMemo},
    {7, -1, "Kalender", eiCalendar},
    {6, -1, "Nachschlagefeld", eiLookup},
    {10, -1, "Relationsfeld", eiEdit},
    {9, 2, "Memo Editor", eiButton},
    {2, 2, "Blob Editor", eiButton},
};

// The prototype of Element: the control the factory makes for it inside a
// form being designed (so that field kinds give their bound classes), then
// taken out of it; hidden and without parent.
TComponent* MakePrototype(const THldMaskElement& Element) {
  // This panel lives only until the function returns. A Qt parent deletes its children, so the
  // control's widget must be detached before that, or the caller would get a pointer to a deleted
  // control.
  TPanel designing(nullptr);
  designing.SetDesigning(true);
  TComponent* control = CreateMaskControl(Element, nullptr, &designing, nullptr);
  if (QWidget* widget = WidgetOf(control)) {
    widget->hide();
    widget->setParent(nullptr);
  }
  return control;
}

// Only a THldElementPalette takes an image list; with any other implementation of the interface
// this does nothing and the entries still carry their image indexes.
void SetPaletteImages(IHldElementPalette& Palette, TImageList& Images) {
  if (auto* palette = dynamic_cast<THldElementPalette*>(&Palette)) palette->SetImages(&Images);
}

}  // namespace

TImageList& StandardElementImages() {
  // Made on the first call and kept. The list must name every TElementImage value in order, spares
  // included, because StandardElements uses the values as indexes.
  static TImageList& images = MakeImages({eiFrame, eiLabel, eiSpare2, eiGrid, eiButton, eiLine, eiTimer, eiPages,
                                          eiEdit, eiImage, eiCheckBox, eiRadio, eiCombo, eiMemo, eiCalendar,
                                          eiSpare15, eiFormula, eiLookup, eiReference});
  return images;
}

// The position is the element type less 1: type 5, the radio field, takes entry 4, eiRadio. Types
// 1, 8 and 10 share the edit image.
TImageList& TableElementImages() {
  // Field element types 1 to 10: edit, picture, yes/no, selection, radio,
  // link, date, auto number, memo, relation.
  static TImageList& images = MakeImages(
      {eiEdit, eiImage, eiCheckBox, eiCombo, eiRadio, eiLookup, eiCalendar, eiEdit, eiMemo, eiEdit});
  return images;
}

// Adds its entries to what the palette already holds; unlike the table's palette it does not clear
// first.
void FillStandardPalette(IHldElementPalette& Palette) {
  SetPaletteImages(Palette, StandardElementImages());
  for (const TStandardElement& entry : StandardElements) {
    std::unique_ptr<THldMaskElement> element = CreateMaskElement(entry.ElementType);
    // Set before the prototype is made, so that the factory sees the final style: 3 for the check
    // box, 5 for the combo box.
    if (entry.Style >= 0) element->Style = entry.Style;
    // A grid without columns: its titles and its cells, both empty.
    if (auto* grid = dynamic_cast<THldConnectionField*>(element.get())) {
      // Only what is lacking is added, so a new element that already brings a sub-form or pages
      // keeps them.
      if (grid->SubForm == nullptr) grid->SubForm = std::make_unique<THldMask>();
      while (grid->SubForm->GetPageCount() < 2) grid->SubForm->AddPage(std::make_unique<THldMaskPage>());
    }
    Palette.AddItem(MakePrototype(*element), Utf8ToAnsi(entry.Caption), entry.ImageIndex);
  }
}

void FillTableElementPalette(IHldElementPalette& Palette, KdbDataSet::TKdbDataSet& Table) {
  Palette.Clear();
  SetPaletteImages(Palette, TableElementImages());
  // EndUpdate has to follow on both ways out: a prototype that cannot be made would otherwise
  // leave the palette in its update state. The exception is passed on after that.
  Palette.BeginUpdate();
  try {
    for (const THldColumnDef& column : HldColumnsOfFieldDefs(Table.FieldDefsKdb())) {
      const int16_t type = ElementTypeForDataType(column.DataType);
      // Type 0 means that no form element shows this data type; the column is left out. It also
      // keeps the index type - 1 below from becoming -1.
      if (type == 0) continue;
      std::unique_ptr<THldMaskElement> element = CreateMaskElement(type);
      element->Name = column.Name;
      // The name alone does not bind the prototype; the data field does, and only field elements
      // have one.
      if (auto* field = dynamic_cast<THldMaskField*>(element.get())) field->DataField = column.Name;
      Palette.AddItem(MakePrototype(*element), column.Name, type - 1);
    }
  } catch (...) {
    Palette.EndUpdate();
    throw;
  }
  Palette.EndUpdate();
}

void FillFormElementPalette(IHldElementPalette& Palette, KdbDataSet::TKdbDataSet* Table) {
  if (Table == nullptr)
    FillStandardPalette(Palette);
  else
    FillTableElementPalette(Palette, *Table);
}
