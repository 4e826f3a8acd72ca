// What the form editor's element palettes offer: the standard palette's
// prototype controls, one per kind of form element, and a table's palette
// with one bound prototype per field.  The main window fills its palettes
// through these.
#pragma once

class IHldElementPalette;
class TImageList;
namespace KdbDataSet {
class TKdbDataSet;
}

// The standard elements, in the palette's order, with their images.
void FillStandardPalette(IHldElementPalette& Palette);
// Clears the palette and adds one prototype per field of Table that a form
// can show, in field order, named and captioned after the field.
void FillTableElementPalette(IHldElementPalette& Palette, KdbDataSet::TKdbDataSet& Table);
// The standard elements for no Table, else Table's fields.
void FillFormElementPalette(IHldElementPalette& Palette, KdbDataSet::TKdbDataSet* Table);

// The images of the standard palette (19, by index) and of a table's
// palette (one per field element type, index type - 1); process-wide.
TImageList& StandardElementImages();
TImageList& TableElementImages();
