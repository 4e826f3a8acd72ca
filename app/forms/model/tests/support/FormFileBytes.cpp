/*
 * Builds form files byte by byte without using the element classes, so that readers can be tested
 * against fixed input. A form file starts with the head, goes on with the form settings and the
 * pages, and ends with the tail. An element is its 16-bit type code, the common record and then
 * the fields of its kind. The helpers append these pieces to one builder in file order; nothing is
 * patched later, so counts and lengths have to be known before the things they count.
 */
#include "app/forms/model/tests/support/FormFileBytes.h"

#include <cstring>
#include <stdexcept>

TFormBytes& TFormBytes::F64(double V) {
  // Copying the bits keeps the value exact, and the low half goes first. 1.0 has the bits
  // 3FF0000000000000 and is written as 00 00 00 00 00 00 F0 3F.
  uint64_t bits = 0;
  std::memcpy(&bits, &V, 8);
  return I32(int64_t(bits & 0xFFFFFFFFu)).I32(int64_t(bits >> 32));
}

TFormBytes& TFormBytes::Hex(std::string_view Digits) {
  // The first digit of a pair, or -1 while no pair is open. Blanks leave it alone, so they may
  // even stand inside a pair: "4 E" gives 4 * 16 + 14 = 78, the byte 4E.
  int high = -1;
  for (char c : Digits) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c == ' ' || c == '\n') continue;
    else throw std::invalid_argument("not a hex digit");
    if (high < 0) {
      high = v;
    } else {
      I8(high * 16 + v);
      high = -1;
    }
  }
  return *this;
}

std::string FormFileHead(int16_t Version) { return TFormBytes().Raw("WKDBMS").I16(Version).Bytes(); }

// The hint is always written empty, and I16 cuts the coordinates to 16 bits. With an empty name
// the record takes 26 bytes from version 53 on and 25 before.
void AppendCommonRecord(TFormBytes& B, int16_t Version, std::string_view Name, int32_t Left, int32_t Top,
                        int32_t Right, int32_t Bottom, int32_t FrameType, uint32_t Color, int32_t Anchors,
                        int32_t Style, int32_t Visible) {
  B.Str(Name).Str("").I16(Anchors).I16(Style).I16(Left).I16(Top).I16(Right).I16(Bottom).I16(FrameType);
  B.I32(Color).I16(0).I8(0);
  if (Version >= 53) B.I8(Visible);
}

void AppendAction(TFormBytes& B, int32_t Kind, std::string_view Text) { B.I32(Kind).Str(Text); }

void AppendEmptyTail(TFormBytes& B, int16_t Version) {
  // With this byte the tail takes 29 bytes: 1 + 8 for the settings, 14 for seven zero lengths and
  // 6 for the filters, each -1 where a filled one has its count.
  if (Version >= 57) B.I8(1);
  B.I16(0).I32(0).I16(0);
  for (int i = 0; i < 7; ++i) B.Str("");
  B.I16(-1).I16(-1).I16(-1);
}

std::string SmallBmp(int32_t W, int32_t H) {
  // Bitmap rows are padded to a multiple of 4 bytes. W = 3 needs 9 bytes and gets 12, so
  // SmallBmp(3, 2) has 24 pixel bytes and 78 bytes in all.
  const int32_t row = (W * 3 + 3) / 4 * 4;
  TFormBytes b;
  b.Raw("BM").I32(54 + row * H).I32(0).I32(54);
  b.I32(40).I32(W).I32(H).I16(1).I16(24).I32(0).I32(row * H).I32(2835).I32(2835).I32(0).I32(0);
  // The fill runs over the padding too. I8 keeps the low byte: i = 7 gives 270, stored as 14.
  for (int32_t i = 0; i < row * H; ++i) b.I8(i * 37 + 11);
  return b.Bytes();
}

std::string EmptyFormFile() {
  TFormBytes b;
  // The final 0 is the page count, so the tail follows at once. The sizes add up to 117: 8 for the
  // head, 2 + 64 + 12 + 2 here, and 29 for the tail.
  b.Raw(FormFileHead(59)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(0);
  AppendEmptyTail(b, 59);
  return b.Bytes();
}

namespace {

constexpr int16_t V = 59;

// The parts of every data-bound element after the common record.
void MaskFieldPart(TFormBytes& B, std::string_view Field) {
  // An action slot without an action is still written, as kind 0 with an empty text, so four
  // actions always follow. Memos and pictures use this part too, but without InputHead and
  // InputTail.
  B.Str(Field).I8(0).I16(0).Str("");
  AppendAction(B, 1, "Doppelklick");
  AppendAction(B, 0, "");
  AppendAction(B, 2, "http://x");
  AppendAction(B, 0, "");
}

// ColorFocused, the free bytes, Alignment, LineCount and AutoEntryKind 0.
void InputHead(TFormBytes& B, int32_t Alignment, int32_t LineCount) {
  // With entry kind 0 no entry text follows. NameEdit has kind 1 and therefore writes its head by
  // hand.
  B.I32(0xFF000005u).I8(3).I8(4).I8(Alignment).I8(LineCount).I16(0);
}

void InputTail(TFormBytes& B) { B.I8(0).Str("Kommentar").Str("").Str(""); }

void Page(TFormBytes& B, std::string_view Caption, int32_t W, int32_t H, int32_t Elements) {
  // The page kind is not written here: the pages of a form or sub-form have it in front of this
  // call, the pages of a page control have none.
  B.Str(Caption).I16(W).I16(H).I32(0xFF00000Fu).I16(7).I16(-9).Str("").I8(5).I16(Elements);
}

// A sub-form body: titles on page 0, cells on page 1.
void SubFormBody(TFormBytes& B) {
  // A sub-form has no signature or version of its own. It starts with what follows the head in a
  // file, and its records use the version of the enclosing file.
  B.I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(2);
  B.I16(0);
  Page(B, "", 1100, 111, 1);
  B.I16(-3);
  AppendCommonRecord(B, V, "Label0", 10, 10, 310, 50, 0);
  B.I8(0).I8(1).Str("Menge");
  B.I16(0);
  Page(B, "", 1100, 111, 1);
  B.I16(1);
  AppendCommonRecord(B, V, "MengeEdit", 314, 10, 614, 60, 1, 0xFF000005u);
  MaskFieldPart(B, "Menge");
  InputHead(B, 2, 0);
  B.Str("1").I16(0).I16(0);
  InputTail(B);
  // The nested form closes with a complete tail of its own before the outer file goes on.
  AppendEmptyTail(B, V);
}

}  // namespace

std::string FullV59FormFile() {
  TFormBytes b;
  b.Raw(FormFileHead(V));
  // One format: Number, Name (41), the font (50), Color.
  b.I16(2).Raw("Standard").Zeros(41 - 8);
  // The 50 bytes are five 16-bit values, eight single bytes and a 32-byte face name, 10 + 8 + 32.
  // The zeros fill up the name, so another name needs another number of them.
  b.I16(-35).I16(0).I16(0).I16(0).I16(700).I8(1).I8(0).I8(0).I8(0).I8(3).I8(2).I8(1).I8(34).Raw("Arial").Zeros(27);
  b.I32(0x00800000);
  for (int i = 0; i < 16; ++i) b.I32(0x00010203 * i);
  b.I16(1).I16(16).I16(2).I16(8).I16(-1).I16(0);
  b.I16(3);

  // Page 0: every element kind that is not a sub-form.
  b.I16(0);
  Page(b, "Seite 1", 2040, 1560, 21);
  b.I16(1);  // input: pattern check, exclusive value list
  AppendCommonRecord(b, V, "NameEdit", 25, 75, 665, 135, 1, 0xFF000005u);
  MaskFieldPart(b, "Name");
  // Entry kind 1 brings one text more, "Heute()", ahead of the text that the other inputs write
  // directly after InputHead.
  b.I32(0xFF000005u).I8(0).I8(0).I8(0).I8(1).I16(1).Str("Heute()").Str("Vorgabe");
  // The check kind decides what follows it: nothing for 0, two 32-bit limits for 1, two doubles
  // for 2, two texts for 3 and 4. The value list kind comes next, with no text for 0, one for 1
  // and 2, and three for 3. A field too many or too few shifts everything behind it.
  b.I16(4).Str("00\\/00").Str("alt").I16(2).Str("A\r\nB").I8(-1).Str("").Str("Filter").Str("Index");
  b.I16(2);  // picture
  AppendCommonRecord(b, V, "BildEdit", 25, 200, 665, 260, 1, 0xFF000000u, 24, 2);
  MaskFieldPart(b, "Bild");
  b.Str("Bild zeigen").I16(1).I8(1);
  b.I16(3);  // yes/no
  AppendCommonRecord(b, V, "BezahltEdit", 25, 300, 665, 360, 1, 0xFF00000Fu, 24, 3);
  MaskFieldPart(b, "Bezahlt");
  InputHead(b, 2, 1);
  b.Str("").I16(0).I16(0);
  InputTail(b);
  b.Str("Bezahlt?");
  b.I16(4);  // selection shown as a radio group, lookup help
  AppendCommonRecord(b, V, "ArtEdit", 25, 400, 665, 460, 1, 0xFF000005u, 24, 4);
  MaskFieldPart(b, "Art");
  InputHead(b, 0, 2);
  b.Str("").I16(0).I16(3).Str("Arten").Str("ArtForm").Str("Name;Nr");
  InputTail(b);
  b.I32(2).Str("a").Str("b");
  b.I16(6);  // link: whole-number range
  AppendCommonRecord(b, V, "KundeEdit", 25, 500, 665, 560, 1, 0xFF000005u);
  MaskFieldPart(b, "Kunde");
  InputHead(b, 0, 1);
  // The upper limit is the largest signed 32-bit value, written as FF FF FF 7F.
  b.Str("").I16(1).I32(-5).I32(2147483647).I16(0);
  InputTail(b);
  b.Str("Kunden").I16(3);
  b.I16(7);  // date-time: condition check
  AppendCommonRecord(b, V, "DatumEdit", 25, 600, 665, 660, 1, 0xFF000005u);
  MaskFieldPart(b, "Datum");
  InputHead(b, 0, 1);
  b.Str("").I16(3).Str("Datum > 0").Str("Zu alt").I16(1).Str("x");
  InputTail(b);
  b.I8(1).I8(0).I8(0).F64(36526.5).F64(0);
  b.I16(8);  // auto-number
  AppendCommonRecord(b, V, "NrEdit", 25, 700, 665, 760, 1, 0xFF000005u);
  MaskFieldPart(b, "Nr");
  InputHead(b, 2, 0);
  b.Str("").I16(0).I16(0);
  InputTail(b);
  b.I16(9);  // memo
  AppendCommonRecord(b, V, "NotizEdit", 25, 800, 665, 860, 1, 0xFF000005u, 24, 1);
  MaskFieldPart(b, "Notiz");
  b.Str("Notiz").I8(1).I8(0).I8(1).I32(0x00FFFFFF);
  b.I16(10);  // relation: real range
  AppendCommonRecord(b, V, "PosEdit", 25, 900, 665, 960, 1, 0xFF000005u);
  MaskFieldPart(b, "Pos");
  InputHead(b, 0, 1);
  b.Str("").I16(2).F64(-1.5).F64(1.7e308).I16(0);
  InputTail(b);
  b.Str("").I16(0);
  b.I16(-2);  // frame
  AppendCommonRecord(b, V, "Rahmen1", 700, 10, 1300, 400, 5);
  b.I8(1).I8(1).Str("Gruppe");
  b.I16(-3);  // label, hidden
  AppendCommonRecord(b, V, "Beschriftung1", 700, 450, 1300, 490, 0, 0xFF000000u, 24, 0, 0);
  b.I8(2).I8(1).Str("Name");
  b.I16(-4);  // formula
  AppendCommonRecord(b, V, "Formel1", 700, 500, 1300, 540);
  b.I8(0).I8(2).I16(6).I16(1).Str("Preis * 2");
  b.I16(-5);  // logo, an embedded bitmap
  AppendCommonRecord(b, V, "Logo1", 700, 550, 900, 650, 0);
  // No length stands before the bitmap. The size in its own head, here 78, tells where the action
  // behind it begins.
  b.I16(1).I16(2).Str("bmp").Raw(SmallBmp(3, 2));
  AppendAction(b, 2, "http://kestrel");
  b.I16(-6);  // button with a glyph
  AppendCommonRecord(b, V, "Schalter1", 700, 700, 900, 760);
  b.I16(1).Str("Los").Str("Starten").Str("frei").I16(-1).Raw(SmallBmp(2, 2));
  b.I16(-8);  // format marker
  AppendCommonRecord(b, V, "Format1", 0, 0, 300, 60);
  b.I16(-9);  // line
  AppendCommonRecord(b, V, "Linie1", 700, 800, 1300, 810, 1, 0);
  b.I16(1).I16(2).I16(1);
  b.I16(-10);  // reference
  AppendCommonRecord(b, V, "Referenz1", 700, 850, 1300, 890);
  b.I8(1).I8(0).I16(1).I16(0);
  AppendAction(b, 1, "Zeige");
  b.I16(-11);  // formatted text of 300 bytes
  AppendCommonRecord(b, V, "Text1", 700, 900, 1300, 1000);
  b.I8(0).I8(3);
  {
    std::string text;
    for (int i = 0; i < 300; ++i) text += char('a' + i % 26);
    // The line break lies across the 255-byte mark: the first 255 bytes end with the CR, and the
    // LF is byte 256. The length is written with 32 bits, unlike the 16 bits of Str.
    text[254] = '\r';
    text[255] = '\n';
    b.I32(int64_t(text.size())).Raw(text);
  }
  b.I16(-12);  // HTML command
  AppendCommonRecord(b, V, "HTMLKommando1", 700, 1010, 1300, 1050);
  b.Str("<hr>");
  b.I16(-13);  // timer
  AppendCommonRecord(b, V, "Zeitgeber1", 700, 1060, 760, 1100);
  b.I8(1).I32(50);
  AppendAction(b, 1, "Tick");
  b.I16(-14);  // card
  AppendCommonRecord(b, V, "WMLDeck1", 700, 1110, 1300, 1150);
  // The 32-bit 2 counts the entries that follow, each a text and its action.
  b.Str("Karte").Str("Titel").I32(2).Str("Eins");
  AppendAction(b, 1, "P1");
  b.Str("Zwei");
  AppendAction(b, 2, "u");
  b.I16(-16);  // page control; its second page holds a sub-form
  AppendCommonRecord(b, V, "Notebook1", 1400, 10, 2000, 1500, 1, 0xFF000000u, 27);
  b.I16(-1).I8(1).I32(0).I16(2);
  Page(b, "Erste", 600, 1400, 1);
  b.I16(-3);
  AppendCommonRecord(b, V, "Beschriftung2", 10, 10, 300, 50, 0);
  b.I8(0).I8(1).Str("Innen");
  Page(b, "Zweite", 600, 1400, 1);
  b.I16(-1);
  AppendCommonRecord(b, V, "Tabelle1", 10, 10, 590, 1300, 1, 0xFF000005u);
  b.Str("Posten").I16(255).Str("Nr").I32(0xFF00000Fu).Str("Form");
  AppendAction(b, 1, "Oeffne");
  // The whole sub-form is nested at the end of its element. As that element is the last one on the
  // second page, the page control and page 0 end here as well.
  SubFormBody(b);

  // Page 1: a group section; the expression follows the elements.
  b.I16(1);
  Page(b, "Gruppe", 2040, 200, 1);
  b.I16(-4);
  AppendCommonRecord(b, V, "Formel2", 10, 10, 300, 50);
  b.I8(0).I8(1).I16(1).I16(0);
  b.Str("Kunde.Ort");
  // Page 2: a page header without elements.
  b.I16(4);
  Page(b, "Kopf", 2040, 100, 0);

  // The layout is that of AppendEmptyTail with values filled in: seven texts here and on the next
  // line, then three filters that each begin with a count instead of -1.
  b.I8(0).I16(-1).I32(0).I16(0).Str("Menge > 0").Str("Menge fehlt");
  b.Str("Auf").Str("Zu").Str("Rein").Str("Raus").Str("Danach");
  // Menu: a command, a submenu with a user command, a separator.
  b.I16(3).I16(100).Str("Neu").I16(-1).Str("Extras").I16(1).I16(-2).Str("Mein").Str("MeinBefehl");
  // Command 0 with an empty text is the separator. The entry inside the submenu has its own count
  // and is not among the menu's 3.
  b.I16(0).Str("");
  // Tool bar: a button with a bitmap, a user command without one.
  b.I16(2).I16(5).I16(99).Raw(SmallBmp(2, 1)).Str("").I16(-2).I16(0).Str("Tu");
  // Shortcuts: Ctrl+N on command 10510.
  b.I16(1).Hex("0E 29 4E 00 08 00 00");
  return b.Bytes();
}

// Count is stored in 16 bits, so 65535 is the largest number the file can carry. Count 0 gives an
// empty page without a page control. The label inside the page control is not included in Count.
std::string LargeFormFile(int16_t Version, int32_t Count, bool Named) {
  TFormBytes b;
  b.Raw(FormFileHead(Version)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(1);
  b.I16(0);
  Page(b, "", 2040, 1560, Count);
  for (int32_t i = 0; i < Count; ++i) {
    const std::string name = Named ? "E" + std::to_string(i) : "";
    // Starting again every 1000 elements keeps the coordinates within 16 bits however large Count
    // is; the largest bottom is 999 + 60 = 1059.
    const int32_t y = i % 1000;
    // The page control replaces the kind its index would have had. With Count = 10 it is index 5,
    // where 5 % 3 = 2 would have made a memo.
    if (i == Count / 2) {
      b.I16(-16);
      AppendCommonRecord(b, Version, name, 0, y, 600, y + 60);
      b.I16(-1).I8(0);
      // Older versions lack this field; writing it there would shift the page count behind it.
      if (Version >= 58) b.I32(0);
      b.I16(1);
      Page(b, "Innen", 600, 400, 1);
      b.I16(-3);
      AppendCommonRecord(b, Version, Named ? "Innen1" : "", 10, 10, 300, 50, 0);
      b.I8(0).I8(1).Str("Innen");
      continue;
    }
    switch (i % 3) {
      case 0:
        b.I16(-3);
        AppendCommonRecord(b, Version, name, 10, y, 300, y + 40, 0);
        b.I8(0).I8(1).Str("Spalte");
        break;
      case 1:
        b.I16(1);
        AppendCommonRecord(b, Version, name, 314, y, 614, y + 50, 1, 0xFF000005u);
        MaskFieldPart(b, "Spalte");
        InputHead(b, 0, 1);
        b.Str("").I16(0).I16(0);
        InputTail(b);
        break;
      default:
        b.I16(9);
        AppendCommonRecord(b, Version, name, 700, y, 1300, y + 60, 1, 0xFF000005u, 24, 1);
        MaskFieldPart(b, "Notiz");
        b.Str("").I8(1).I8(1).I8(0).I32(0xFF000005u);
    }
  }
  AppendEmptyTail(b, Version);
  return b.Bytes();
}
