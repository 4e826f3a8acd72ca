/*
 * Supplies report streams and models to compare against each other. One report exists twice, as
 * hand-written bytes and as calls on the model, and the two must be changed together. The other
 * report moves properties away from their defaults, so that a value lost in writing or reading
 * shows as a difference. Both builders clear the pages they are given first.
 */
#include "platform/report/tests/support/ReportStreamFixtures.h"

#include <stdexcept>

#include "platform/report/ReportModel.h"

// Collects two digits per byte, high one first: "4B" gives 4 * 16 + 11 = 75. High holds the
// waiting digit, or -1 between bytes. A blank does not reset it, so blanks may stand anywhere,
// even inside a pair. Other characters and a digit left over at the end throw
// std::invalid_argument.
std::string RpHexBytes(std::string_view Digits) {
  std::string Bytes;
  int High = -1;
  for (char Ch : Digits) {
    int Nibble;
    if (Ch >= '0' && Ch <= '9')
      Nibble = Ch - '0';
    else if (Ch >= 'A' && Ch <= 'F')
      Nibble = Ch - 'A' + 10;
    else if (Ch >= 'a' && Ch <= 'f')
      Nibble = Ch - 'a' + 10;
    else if (Ch == ' ')
      continue;
    else
      throw std::invalid_argument("not a hex digit");
    if (High < 0) {
      High = Nibble;
    } else {
      Bytes += static_cast<char>(High * 16 + Nibble);
      High = -1;
    }
  }
  if (High >= 0) throw std::invalid_argument("odd count of hex digits");
  return Bytes;
}

// Each record is a two-byte tag, a four-byte length and that many bytes of content, numbers with
// the low byte first. A length leaves out its own six-byte head but takes in whole nested records:
// the report's 572 are 7 for DoublePass plus 6 + 559 for the page. A change in the size of a band
// or text property therefore alters the length of its object, the page and the report. Strings
// carry their own length, so "Band1" takes 4 + 5 = 9 bytes, and the memo counts ß as one byte. The
// whole stream is 586 bytes.
std::string OneBandReportBytes() {
  return RpHexBytes(
      "4B 44 42 52 50 54  0100"  // "KDBRPT", version 1
      "0100 3C020000"            // report, 572 bytes
      "1000 01000000 00"         //   DoublePass false
      "0200 2F020000"            //   page, 559 bytes
      "2000 04000000 09000000"   //     PaperSize 9
      "2100 04000000 34080000"   //     PaperWidth 2100
      "2200 04000000 9A0B0000"   //     PaperHeight 2970
      "2300 04000000 00000000"   //     Orientation portrait
      "2400 04000000 24000000"   //     MarginLeft 36
      "2500 04000000 24000000"   //     MarginTop 36
      "2600 04000000 24000000"   //     MarginRight 36
      "2700 04000000 24000000"   //     MarginBottom 36
      "2800 01000000 01"         //     UseMargins true
      "2900 04000000 01000000"   //     Columns 1
      "2A00 04000000 00000000"   //     ColumnGap 0
      "0300 E3000000"            //     band, 227 bytes
      "4000 09000000 05000000 42616E6431"      // Name "Band1"
      "4100 04000000 24000000"                 // Left 36
      "4200 04000000 24000000"                 // Top 36
      "4300 04000000 AC020000"                 // Width 684
      "4400 04000000 1E000000"                 // Height 30
      "4500 04000000 FFFFFFFF"                 // Parent none
      "4600 04000000 00000000"                 // AlignInBand 0
      "4700 01000000 00"                       // Stretched false
      "4800 04000000 00000000"                 // FrameTyp 0
      "4900 08000000 000000000000F03F"         // FrameWidth 1.0
      "4A00 04000000 00000000"                 // FrameColor black
      "4B00 04000000 00000000"                 // FrameStyle solid
      "4C00 04000000 FFFFFF1F"                 // FillColor none
      "4D00 04000000 00000000"                 // Memo, no lines
      "6000 04000000 05000000"                 // BandType master data
      "6100 01000000 00"                       // Breaked false
      "6200 01000000 01"                       // OnFirstPage true
      "6300 01000000 00"                       // FormNewPage false
      "6400 04000000 00000000"                 // FormatText ""
      "6500 04000000 00000000"                 // ChildBand ""
      "6600 04000000 01000000"                 // Columns 1
      "6700 04000000 00000000"                 // ColumnGap 0
      "6800 04000000 00000000"                 // ColumnWidth 0
      "0400 D5000000"            //     text view, 213 bytes
      "4000 09000000 05000000 4D656D6F31"      // Name "Memo1"
      "4100 04000000 28000000"                 // Left 40
      "4200 04000000 28000000"                 // Top 40
      "4300 04000000 C8000000"                 // Width 200
      "4400 04000000 14000000"                 // Height 20
      "4500 04000000 00000000"                 // Parent: object 0, the band
      "4600 04000000 00000000"                 // AlignInBand 0
      "4700 01000000 01"                       // Stretched true
      "4800 04000000 0F000000"                 // FrameTyp 15
      "4900 08000000 000000000000F03F"         // FrameWidth 1.0
      "4A00 04000000 00000000"                 // FrameColor black
      "4B00 04000000 00000000"                 // FrameStyle solid
      "4C00 04000000 FFFFFF1F"                 // FillColor none
      "4D00 10000000 01000000 08000000 5B53747261 DF 65 5D"  // Memo "[Straße]"
      "7000 13000000 05000000 417269616C 0A000000 00 00000000 01"  // Font Arial 10
      "7100 04000000 00000000"                 // Alignment 0
      "7200 04000000 00000000"                 // FormatKind 0
      "7300 04000000 00000000");               // FormatText ""
}

void BuildOneBandReport(TRpReport& Report) {
  Report.ClearPages();
  Report.DoublePass = false;
  TRpPage* Page = Report.AddPage();
  // Only some properties are set here. The rest, such as paper size, band type and font, come from
  // the model's defaults, and the byte stream spells those out; a changed default makes the two
  // differ.
  Page->MarginLeft = Page->MarginTop = Page->MarginRight = Page->MarginBottom = 36;
  // The band is added before the text, which makes it object 0, the parent index written in the
  // stream.
  auto* Band = Page->Add<TRpBand>();
  Band->Name = "Band1";
  Band->Left = 36;
  Band->Top = 36;
  Band->Width = 684;
  Band->Height = 30;
  auto* Text = Page->Add<TRpTextView>();
  Text->Name = "Memo1";
  Text->Left = 40;
  Text->Top = 40;
  Text->Width = 200;
  Text->Height = 20;
  Text->Parent = Band;
  Text->FrameTyp = frbAll;
  // The literal is split after \xDF because a hex escape takes in as many hex digits as follow,
  // and the "e" would be one of them.
  Text->Memo = {"[Stra\xDF" "e]"};
}

namespace {

// Gives a view's shared properties values derived from Seed, so that neither two fields nor two
// views can be mixed up unnoticed: seed 10 gives Left 11, Top 12, Width 13 and Height -14. Seeds
// ten apart keep the ranges from overlapping. The negative height also covers the sign.
void SetCommon(TRpView& View, const char* Name, int32_t Seed, TRpBand* Parent) {
  View.Name = Name;
  View.Left = Seed + 1;
  View.Top = Seed + 2;
  View.Width = Seed + 3;
  View.Height = -(Seed + 4);
  View.Parent = Parent;
  View.AlignInBand = aibRest;
  // Flipped rather than set, since the default can differ between kinds of view. This works only
  // once on a fresh view; a second call would flip it back.
  View.Stretched = !View.Stretched;
  View.FrameTyp = frbLeft | frbBottom;
  View.FrameWidth = 2.5;
  View.FrameColor = 0x00123456;
  View.FrameStyle = fsDouble;
  View.FillColor = 0xFF00000F;
  // The empty middle line and the bytes above 127 must survive as they are.
  View.Memo = {"Zeile 1", "", "[Wert] \xE4\xF6\xFC"};
}

}  // namespace

void BuildEveryKindReport(TRpReport& Report) {
  Report.ClearPages();
  Report.DoublePass = true;

  TRpPage* Page = Report.AddPage();
  Page->PaperSize = 256;
  Page->PaperWidth = 1234;
  Page->PaperHeight = 5678;
  Page->Orientation = TRpOrientation::Landscape;
  Page->MarginLeft = 1;
  Page->MarginTop = 2;
  Page->MarginRight = 3;
  Page->MarginBottom = 4;
  Page->UseMargins = false;
  Page->Columns = 2;
  Page->ColumnGap = 18;

  // A view before its band: the parent index points forward.
  auto* Line = Page->Add<TRpLineView>();
  auto* Band = Page->Add<TRpBand>();
  SetCommon(*Band, "Band1", 10, nullptr);
  Band->BandType = btGroupHeader;
  Band->Breaked = true;
  Band->OnFirstPage = false;
  Band->FormNewPage = true;
  Band->FormatText = "[Kunde.Ort]";
  // Refers by name to the band made on the second page at the end; the two strings must match.
  Band->ChildBand = "Band2";
  Band->Columns = 3;
  Band->ColumnGap = 7;
  Band->ColumnWidth = 99;
  SetCommon(*Line, "Line1", 20, Band);
  // Must follow SetCommon, which sets FrameTyp to left and bottom.
  Line->FrameTyp = frbLeft;

  auto* Text = Page->Add<TRpTextView>();
  SetCommon(*Text, "Memo1", 30, Band);
  Text->Font.Name = "Times New Roman";
  Text->Font.Size = 12;
  Text->Font.Style = {TFontStyle::fsBold, TFontStyle::fsStrikeOut};
  Text->Font.Color = clRed;
  Text->Font.Charset = 0;
  Text->Alignment = rpAlignCenter | rpAlignBottom;
  Text->FormatKind = dfBoolean;
  Text->FormatText = "Ja;Nein";

  auto* Picture = Page->Add<TRpPictureView>();
  SetCommon(*Picture, "Picture1", 40, Band);
  // Holds a zero byte and 255, so the data has to be carried by length and as unsigned bytes.
  Picture->Picture = {'B', 'M', 0, 1, 2, 255};
  Picture->PictureKind = rpPictureBitmap;
  Picture->KeepAspect = false;
  Picture->BlobType = 3;
  Picture->ObjectType = rpObjectAddIn;

  auto* Rich = Page->Add<TRpRichTextView>();
  // This view has no parent band, so the case of a view standing on its own is covered too.
  SetCommon(*Rich, "Rich1", 50, nullptr);
  Rich->RichText = {'{', '\\', 'r', 't', 'f', '1', '}'};

  auto* Sub = Page->Add<TRpSubReportView>();
  SetCommon(*Sub, "SubReport1", 60, Band);
  // A page index counted from 0: it means the page added next, which must remain the second one.
  Sub->SubPage = 1;

  TRpPage* Second = Report.AddPage();
  auto* Child = Second->Add<TRpBand>();
  Child->Name = "Band2";
  Child->BandType = btChild;
}
