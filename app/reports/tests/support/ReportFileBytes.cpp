/*
 * Composes report files as raw bytes, so that tests can load formats without going through the
 * writer under test. A legacy file is the head, the header, one text format, the pages with their
 * elements, and an empty tail. A stream file is the head, two strings for the later versions, and
 * the stream. The fields carry no tags, so a reader finds them by order and width alone, and one
 * missing byte shifts everything after it.
 */
#include "app/reports/tests/support/ReportFileBytes.h"

namespace {

// Also handed to the shared record helpers, so that they write the layout of the same version as
// the head.
constexpr int16_t kLegacy = 43;

// A mask field's record after its common record.
void AppendFieldRecord(TFormBytes& B, std::string_view Field) {
  // The field name is followed by empty settings and four empty actions, which must be present
  // even when unused.
  B.Str(Field).I8(0).I16(0).Str("");
  for (int i = 0; i < 4; ++i) AppendAction(B, 0, "");
}

void AppendInput(TFormBytes& B, std::string_view Name, std::string_view Field, int32_t Frame, int32_t Alignment,
                 int32_t Left, int32_t Top) {
  B.I16(1);
  // The common record takes edges, not a size: an input at 100, 50 runs to 600, 110.
  AppendCommonRecord(B, kLegacy, Name, Left, Top, Left + 500, Top + 60, Frame);
  AppendFieldRecord(B, Field);
  // Free bytes, alignment, lines, no formula, no preset, no check, no
  // entry help, no password.
  B.I8(0).I8(0).I8(Alignment).I8(1).I16(0).Str("").I16(0).I16(0).I8(0);
}

// The page record and, before version 48, its element count.
void AppendPage(TFormBytes& B, int32_t Type, int32_t Width, int32_t Height, int32_t Elements,
                std::string_view Group = {}) {
  B.I16(Type).Str("").I16(Width).I16(Height).I32(0xFFFFFF).I16(0).I16(0).Str("").I8(0);
  // Only type 1, a group, has this string, so writing it for another type would shift the element
  // count.
  if (Type == 1) B.Str(Group);
  B.I16(Elements);
}

}  // namespace

std::string ReportFileHead(int16_t Version) {
  TFormBytes b;
  // Eight bytes in total: six letters and the version as a 16-bit word.
  b.Raw("WKDBRP").I16(Version);
  return b.Bytes();
}

void AppendLegacyHeader(TFormBytes& B, int32_t Width, int32_t Height, std::string_view SortOrder,
                        std::string_view Selection) {
  B.Str("Halden").I16(7).I32(Width).I32(Height).I16(1);
  B.I32(100).I32(100).I32(100).I32(100);
  B.I16(1).I32(0).I32(0).I16(0);
  B.Str(SortOrder).Str(Selection);
  B.I8(0).Str("");
  // The last word is the count of variables. Tests overwrite it by its position at the end, so
  // nothing may be added after it here.
  B.I32(0xFFFFFF).I16(0);
}

std::string LegacyReportFile() {
  TFormBytes b;
  b.Raw(ReportFileHead(kLegacy));
  AppendLegacyHeader(b, 2100, 2970, "Nr", "Betrag > 100");
  // One text format: number, name, the font record (height -42: 12 points,
  // weight 700, face), colour.
  b.I16(1).I16(0);
  // Names have fixed widths padded with zeros: 41 bytes for the format and 32 for the font face.
  b.Raw("Fett").Zeros(41 - 4);
  // The height is in tenths of a millimetre: 42 of them are 11.9 points, hence 12.
  b.I16(-42).I16(0).I16(0).I16(0).I16(700).Zeros(8);
  b.Raw("Courier New").Zeros(32 - 11);
  b.I32(0);
  for (int i = 0; i < 16; ++i) b.I32(0xFFFFFF);
  b.I16(1).I16(8).I16(1).I16(8).I16(0).I16(-1);
  // Must match the number of AppendPage calls below.
  b.I16(5);

  AppendPage(b, 4, 1900, 100, 0);
  // The 12 must equal the number of elements written before the next page. Each begins with its
  // kind, such as 1 for an input or -3 for a label, which decides the fields after the common
  // record.
  AppendPage(b, 0, 1000, 400, 12);
  AppendInput(b, "Name", "Name", 6, 1, 100, 50);
  AppendInput(b, "Ort", "Kunde.Ort", 0, 2, 700, 50);
  b.I16(-3);
  AppendCommonRecord(b, kLegacy, "Preis", 0, 150, 300, 200, 7, 0xFF000000u);
  b.I8(0).I8(1).Str("Preis [EUR]");
  b.I16(-9);
  AppendCommonRecord(b, kLegacy, "Linie", 0, 0, 278, 333, 1, 0x0000FFu);
  b.I16(0).I16(0).I16(0);  // position top, simple, horizontal
  b.I16(-8);
  AppendCommonRecord(b, kLegacy, "Seitenumbruch", 0, 0, 10, 10);
  b.I16(-5);
  AppendCommonRecord(b, kLegacy, "Logo", 400, 150, 500, 250);
  b.I16(1).I16(2).Raw(SmallBmp(2, 2));
  AppendAction(b, 0, "");
  b.I16(2);
  AppendCommonRecord(b, kLegacy, "Bild", 600, 150, 700, 250);
  AppendFieldRecord(b, "Foto");
  b.Str("").I16(2).I8(0);
  b.I16(-4);
  AppendCommonRecord(b, kLegacy, "Summe", 0, 250, 200, 300);
  b.I8(2).I8(1).I16(1).I16(1).Str("Betrag * 2");
  b.I16(-10);
  AppendCommonRecord(b, kLegacy, "Verweis", 200, 250, 400, 300);
  b.I8(0).I8(1).I16(1).I16(1).Str("Kunde.Name");
  AppendAction(b, 1, "Zeigen");
  b.I16(-11);
  AppendCommonRecord(b, kLegacy, "Text", 400, 250, 600, 300);
  // The length is a 32-bit value here: 7 + 2 + 7 = 16 bytes, counting the line break.
  b.I8(0).I8(2).I32(16).Raw("Zeile 1\r\nZeile 2");
  b.I16(-2);
  AppendCommonRecord(b, kLegacy, "Rahmen", 0, 300, 900, 390, 8);
  b.I8(0).I8(1).Str("");
  b.I16(9);
  AppendCommonRecord(b, kLegacy, "Notiz", 600, 300, 900, 390);
  AppendFieldRecord(b, "Notiz");
  b.Str("").I8(0);

  AppendPage(b, 0, 1000, 0, 0);
  AppendPage(b, 1, 1000, 50, 0, "Ort");
  AppendPage(b, 5, 1000, 80, 0);
  AppendEmptyTail(b, kLegacy);
  return b.Bytes();
}

std::string StreamReportFile(int16_t Version, std::string_view SortOrder, std::string_view Selection,
                             std::string_view Stream) {
  TFormBytes b;
  b.Raw(ReportFileHead(Version));
  // Even empty strings add their length words, so from version 56 on the stream starts at byte 12
  // at the earliest, and before that at byte 8.
  if (Version > 55) b.Str(SortOrder).Str(Selection);
  b.Raw(Stream);
  return b.Bytes();
}
