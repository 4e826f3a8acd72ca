/*
 * Checks the layout elements byte by byte: records are spelled out as hex, read at a chosen form
 * version, and then compared field by field or written back and compared as hex. CommonRecordHex
 * supplies the leading part the elements share, so a test adds just the class's own bytes behind
 * it. Numbers are little-endian, and names and captions carry a 16-bit length in front. Version 59
 * is the one written; lower versions show what loading fills in or converts. Malformed records
 * must raise an exception instead of loading.
 */
#include "app/forms/model/HldFormElements.h"

#include <gtest/gtest.h>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/forms/model/tests/support/ElementRecords.h"
#include "app/forms/model/tests/support/FormStreams.h"

namespace {

// Parsing to bytes and printing them again gives the expected text the one form ToHex produces, so
// the spacing of the literals does not matter in a comparison.
std::string Norm(std::string_view HexText) {
  const TBytes Bytes = Hex(HexText);
  return ToHex(Bytes.data(), Bytes.size());
}

std::string MessageOf(const Exception& E) { return E.what(); }

// Label caption "Ab": text part (alignment 1, 2 lines), then the caption.
const std::string LabelTail = "01 02 02 00 41 62";

TEST(FormElements, CommonRecordFollowsTheVersion) {
  struct Case {
    int32_t Version;
    std::string Frame, Anchors;
    uint16_t WantAnchors;
    uint8_t WantVisible;
  };
  // Version 44 ORs 24 into the stored anchors: 0 becomes 24, and 3 becomes 3 + 24 = 27. From 45 on
  // a stored 0 stays 0. At version 52 visibility still comes from the frame, where FF FF is -1.
  const Case Cases[] = {
      {44, "01 00", "00 00", 24, 1},  // left and top added
      {44, "01 00", "03 00", 27, 1},
      {45, "01 00", "00 00", 0, 1},  // stored value stays
      {52, "FF FF", "18 00", 24, 0},  // negative frame hides
      {52, "00 00", "18 00", 24, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Version);
    auto E = ReadElementHex(-3, CommonRecordHex(C.Version, C.Frame, C.Anchors) + " " + LabelTail, C.Version);
    EXPECT_EQ(E->Anchors, C.WantAnchors);
    EXPECT_EQ(E->Visible, C.WantVisible);
    auto* Label = dynamic_cast<THldLabelElement*>(E.get());
    ASSERT_NE(Label, nullptr);
    EXPECT_EQ(Label->Alignment, 1);
    EXPECT_EQ(Label->LineCount, 2);
    EXPECT_EQ(Label->Caption, "Ab");
  }
  // From version 53 the stored Visible byte counts, whatever the frame.
  EXPECT_EQ(ReadElementHex(-3, CommonRecordHex(53, "FF FF") + " " + LabelTail, 53)->Visible, 1);
  // The Visible byte is the last of the common record, so replacing the final two hex digits
  // changes that field alone.
  std::string Hidden = CommonRecordHex(53);
  Hidden.replace(Hidden.size() - 2, 2, "00");
  EXPECT_EQ(ReadElementHex(-3, Hidden + " " + LabelTail, 53)->Visible, 0);
}

TEST(FormElements, NewElementsWriteTheirRecords) {
  THldLabelElement Label;
  Label.Name = "L1";
  Label.Caption = "Ab";
  Label.Alignment = 1;
  Label.LineCount = 2;
  EXPECT_EQ(ElementRecordHex(Label),
            Norm("02 00 4C 31 00 00 18 00 00 00 00 00 00 00 2C 01 3C 00 01 00 00 00 00 FF 00 00 00 01 " + LabelTail));
  // Line: colour 0, orientation 1.
  THldLineElement Line;
  // A line writes four zero colour bytes before the Visible byte where the label above has FF 00
  // 00 00, because its constructor sets Color to 0.
  EXPECT_EQ(ElementRecordHex(Line),
            Norm("00 00 00 00 18 00 00 00 00 00 00 00 2C 01 3C 00 01 00 00 00 00 00 00 00 00 01 01 00 00 00 00 00"));
  // Timer: disabled, 100 tenths, empty action.
  THldTimerElement Timer;
  // 64 hex is the default interval of 100. The empty action behind it takes six bytes: four that
  // begin with the kind and a text length of 0.
  EXPECT_EQ(ElementRecordHex(Timer), Norm(CommonRecordHex(59) + " 00 64 00 00 00 00 00 00 00 00 00"));
  // Page control: ShowTabs -1, AlignClient 0, TabFontNo 0, no pages.
  THldPageControlElement Pages;
  EXPECT_EQ(ElementRecordHex(Pages), Norm(CommonRecordHex(59) + " FF FF 00 00 00 00 00 00 00"));
  // Formula with a formula text, reference with its action.
  THldReferenceElement Ref;
  Ref.AutoEntryKind = 1;
  Ref.Formula = "x";
  Ref.Action.Kind = 2;
  Ref.Action.Text = "u";
  // The record follows the class tree: alignment and line count, ValueKind 1, AutoEntryKind 1,
  // formula "x", and last the action the reference adds, kind 2 with text "u".
  EXPECT_EQ(ElementRecordHex(Ref), Norm(CommonRecordHex(59) + " 00 00 01 00 01 00 01 00 78 02 00 00 00 01 00 75"));
}

TEST(FormElements, VersionDefaultsOfLinesTimersAndPageControls) {
  // The stored orientation 7 lies outside 0 to 2 and loads as 0, not as the constructor's default
  // of 1. Line style and direction are in range and stay.
  auto Line = ReadElementHex(-9, CommonRecordHex(59) + " 07 00 01 00 01 00", 59);
  auto* L = dynamic_cast<THldLineElement*>(Line.get());
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->ElementType, -9);
  EXPECT_EQ(L->Orientation, 0);
  EXPECT_EQ(L->LineStyle, 1);
  EXPECT_EQ(L->Direction, 1);

  // A version 50 record has no Enabled byte: the interval (0A, 10 tenths) comes directly after the
  // common record, and the timer loads as enabled. Version 51 puts the byte first, as the next
  // record shows.
  auto Old = ReadElementHex(-13, CommonRecordHex(50) + " 0A 00 00 00 01 00 00 00 01 00 70", 50);
  auto* T = dynamic_cast<THldTimerElement*>(Old.get());
  EXPECT_EQ(T->Enabled, 1);
  EXPECT_EQ(T->Interval, 10);
  EXPECT_EQ(T->Action.Kind, 1);
  EXPECT_EQ(T->Action.Text, "p");
  auto New = ReadElementHex(-13, CommonRecordHex(51) + " 00 0A 00 00 00 00 00 00 00 00 00", 51);
  EXPECT_EQ(dynamic_cast<THldTimerElement*>(New.get())->Enabled, 0);

  // At version 48 the two bytes are the page count alone, so the three tab settings must keep
  // their defaults. The version 58 record stores all three ahead of the count.
  auto P48 = ReadElementHex(-16, CommonRecordHex(48) + " 00 00", 48);
  auto* P = dynamic_cast<THldPageControlElement*>(P48.get());
  EXPECT_EQ(P->ShowTabs, -1);
  EXPECT_EQ(P->AlignClient, 0);
  EXPECT_EQ(P->TabFontNo, 0);
  auto P58 = ReadElementHex(-16, CommonRecordHex(58) + " 00 00 01 03 00 00 00 00 00", 58);
  P = dynamic_cast<THldPageControlElement*>(P58.get());
  EXPECT_EQ(P->ShowTabs, 0);
  EXPECT_EQ(P->AlignClient, 1);
  EXPECT_EQ(P->TabFontNo, 3);
}

TEST(FormElements, CloneKeepsClassAndFields) {
  THldLabelElement Label;
  Label.Visible = 0;
  Label.Caption = "c";
  auto Copy = Label.Clone();
  EXPECT_EQ(Copy->Visible, 0);
  EXPECT_EQ(Copy->ElementType, -3);
  EXPECT_EQ(dynamic_cast<THldLabelElement&>(*Copy).Caption, "c");

  // A frame has no fields of its own but still needs its own Create; the inherited one would make
  // a label.
  THldFrameElement Frame;
  EXPECT_NE(dynamic_cast<THldFrameElement*>(Frame.Clone().get()), nullptr);

  THldCardElement Card;
  Card.Items.push_back({"i", {}});
  Card.Items[0].Action.Text = "a";
  auto CardCopy = Card.Clone();
  EXPECT_EQ(ElementRecordHex(*CardCopy), ElementRecordHex(Card));
}

TEST(FormElements, LogoPictureSources) {
  const std::string Action = " 01 00 00 00 01 00 70";
  // A format name that is not known: no data, straight on to the action.
  auto Png = ReadElementHex(-5, CommonRecordHex(59) + " 01 00 02 00 03 00 70 6E 67" + Action, 59);
  auto* Logo = dynamic_cast<THldLogoField*>(Png.get());
  EXPECT_TRUE(Logo->Picture.Empty());
  EXPECT_EQ(Logo->ShowMode, 1);
  EXPECT_EQ(Logo->Action.Text, "p");

  // Linked file, with its name kept.
  auto Linked = ReadElementHex(-5, CommonRecordHex(59) + " 00 00 01 00 03 00 61 2E 62" + Action, 59);
  Logo = dynamic_cast<THldLogoField*>(Linked.get());
  EXPECT_EQ(Logo->Source, THldLogoField::LinkedPicture);
  EXPECT_EQ(Logo->FileName, "a.b");
  EXPECT_EQ(ElementRecordHex(*Logo), Norm(CommonRecordHex(59) + " 00 00 01 00 03 00 61 2E 62" + Action));

  // Before version 54 an embedded picture is a bitmap without a name.
  std::string BmpHex = "42 4D 37 00 00 00";
  // The bitmap header gives its total size as 37 hex, 55 bytes; six are written above, so the loop
  // adds the other 49. That size is what tells the reader where the picture ends and the action
  // begins.
  for (int I = 6; I < 55; ++I) BmpHex += " 00";
  auto Old = ReadElementHex(-5, CommonRecordHex(53) + " 00 00 02 00 " + BmpHex + Action, 53);
  Logo = dynamic_cast<THldLogoField*>(Old.get());
  EXPECT_EQ(Logo->Picture.Format, "bmp");
  EXPECT_EQ(Logo->Picture.Data.size(), 55u);
  // Saving converts the old record: the name "bmp" (03 00 62 6D 70) now stands between the source
  // and the picture bytes.
  EXPECT_EQ(ElementRecordHex(*Logo), Norm(CommonRecordHex(59) + " 00 00 02 00 03 00 62 6D 70 " + BmpHex + Action));

  EXPECT_THROW(ReadElementHex(-5, CommonRecordHex(59) + " 00 00 03 00" + Action, 59), Exception);
  // A new logo has the source NoPicture, and writing it is refused with an exception.
  THldLogoField Empty;
  try {
    ElementRecordHex(Empty);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(MessageOf(E), "Unbekanntes Bildformat beim Speichern eines Logofeldes");
  }
}

TEST(FormElements, LinkedLogoNamesFollowTheFormFolder) {
  THldLogoField Logo;
  Logo.Source = THldLogoField::LinkedPicture;
  Logo.FileName = "..\\bilder\\a.bmp";
  Logo.ExpandFileNames("/h/formulare/");
  // The file layer turns the stored backslashes into delimiters.
  EXPECT_EQ(Logo.FileName, "/h/bilder\\a.bmp");
  // Folder and file share "/h/", so one step up leaves "formulare" and "bilder\a.bmp" follows.
  // Expanding and relating again must give back the stored spelling, or each load and save would
  // alter the form.
  Logo.MakeRelativeFileNames("/h/formulare/");
  EXPECT_EQ(Logo.FileName, "..\\bilder\\a.bmp");
}

TEST(FormElements, ButtonReadsItsGlyphAndActionKind) {
  std::string BmpHex = "42 4D 36 00 00 00";
  for (int I = 6; I < 54; ++I) BmpHex += " 00";
  const std::string Tail = " 02 00 01 00 43 01 00 75 00 00 FF FF " + BmpHex;
  auto E = ReadElementHex(-6, CommonRecordHex(59) + Tail, 59);
  auto* Button = dynamic_cast<THldMacroField*>(E.get());
  // The record holds no kind next to the action text "u"; the 2 comes from the ActionKind word at
  // the start of the tail.
  EXPECT_EQ(Button->Action.Kind, 2);
  EXPECT_EQ(Button->Action.Text, "u");
  EXPECT_EQ(Button->Caption, "C");
  EXPECT_EQ(Button->Glyph.Data.size(), 54u);
  EXPECT_EQ(ElementRecordHex(*Button), Norm(CommonRecordHex(59) + Tail));
  // A size field of 0 is damaged data.
  EXPECT_THROW(ReadElementHex(-6, CommonRecordHex(59) + " 02 00 01 00 43 01 00 75 00 00 FF FF 42 4D 00 00 00 00 00 00", 59),
               EHldFormDamaged);
}

TEST(FormElements, FactoryMakesEveryKind) {
  // The list leaves out 5, -15 and -7: the factory answers the first two with an element of
  // another type and the last with nullptr, which the checks below cover.
  for (int16_t Type : {1, 2, 3, 4, 6, 7, 8, 9, 10, -1, -2, -3, -4, -5, -6, -8, -9, -10, -11, -12, -13, -14, -16}) {
    auto E = CreateMaskElement(Type);
    ASSERT_NE(E, nullptr) << Type;
    EXPECT_EQ(E->ElementType, Type);
    if (Type != -1) {
      EXPECT_EQ(E->Clone()->ElementType, Type);
    }
  }
  EXPECT_EQ(CreateMaskElement(-15)->ElementType, 7);
  EXPECT_EQ(CreateMaskElement(-7), nullptr);

  // Types 4 and 5 both give an element of type 4, and only Style tells them apart: 4 for type 5,
  // and 5 for type 4.
  auto Radio = CreateMaskElement(5);
  EXPECT_NE(dynamic_cast<THldSelectionField*>(Radio.get()), nullptr);
  EXPECT_EQ(Radio->ElementType, 4);
  EXPECT_EQ(Radio->Style, 4);
  EXPECT_EQ(CreateMaskElement(4)->Style, 5);
  try {
    CreateMaskElement(99);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(MessageOf(E), "Unbekannter Typ für Maskenelement 99.");
  }
}

TEST(FormElements, FormulaKindTwoIsRefusedBothWays) {
  const std::string Want = "Unbekannter Typ für automatischen Eintrag eines Formelelements.";
  try {
    // The last word is the AutoEntryKind of 2. Loading must refuse it just as saving does below,
    // with the same message.
    ReadElementHex(-4, CommonRecordHex(59) + " 00 00 01 00 02 00", 59);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(MessageOf(E), Want);
  }
  THldExpressionElement Formula;
  Formula.AutoEntryKind = 2;
  try {
    ElementRecordHex(Formula);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(MessageOf(E), Want);
  }
}

TEST(FormElements, FormattedTextIsCutIntoPieces) {
  std::string Text(600, 'x');
  // The first cut would fall after byte 254, between CR and LF, so that piece takes the LF too and
  // has 256 bytes. The next holds 255, which leaves 600 - 256 - 255 = 89.
  Text[254] = '\r';
  Text[255] = '\n';
  auto Lines = SplitFormattedText(Text);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0].size(), 256u);
  EXPECT_EQ(Lines[1].size(), 255u);
  EXPECT_EQ(Lines[2].size(), 89u);
  // A CR as the very last byte stays where it is.
  EXPECT_EQ(SplitFormattedText(std::string(254, 'a') + "\r").size(), 1u);
  // A zero byte ends its piece; the next piece starts after 255 bytes.
  std::string Zero(300, 'y');
  Zero[10] = '\0';
  Lines = SplitFormattedText(Zero);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], std::string(10, 'y'));
  // The second piece is 300 - 255 = 45 bytes long; the bytes between the zero and offset 255
  // appear in no piece.
  EXPECT_EQ(Lines[1].size(), 45u);
}

TEST(FormElements, FormattedTextAndCardsAreWrittenAsRead) {
  // Formatted text "ab", then a card with one item: each followed by a label
  // that must still read.
  const std::string TextRec = CommonRecordHex(59) + " 00 00 02 00 00 00 61 62";
  // The card holds text "A", an empty second text, a 4-byte item count of 1, then the item's text
  // "i" and its action.
  const std::string CardRec = CommonRecordHex(59) + " 01 00 41 00 00 01 00 00 00 01 00 69 01 00 00 00 01 00 70";
  const std::string LabelRec = CommonRecordHex(59) + " " + LabelTail;
  for (auto [Type, Rec] : {std::pair<int16_t, std::string>{-11, TextRec}, {-14, CardRec}}) {
    SCOPED_TRACE(Type);
    auto Stream = StreamOf(Hex(Rec + " " + LabelRec));
    auto E = CreateMaskElement(Type);
    E->LoadFromStream(*Stream, 59);
    THldLabelElement Next;
    Next.LoadFromStream(*Stream, 59);
    EXPECT_EQ(Next.Caption, "Ab");
    EXPECT_EQ(ElementRecordHex(*E), Norm(Rec));
    EXPECT_EQ(ElementRecordHex(*E->Clone()), Norm(Rec));
  }
}

TEST(FormElements, HugeCountsAreDamagedData) {
  const std::string Huge = " FF FF FF 7F";
  // Each row is an element type and a record whose count exceeds its data. FF FF FF 7F is
  // 2147483647, and the page control's 16-bit FF 7F is 32767. The card's eight zero bytes would
  // hold just one empty item.
  const std::string Records[][2] = {
      {"-11", CommonRecordHex(59) + " 00 00" + Huge + " 61 62"},
      {"-14", CommonRecordHex(59) + " 00 00 00 00" + Huge + " 00 00 00 00 00 00 00 00"},
      {"-11", CommonRecordHex(59) + " 00 00 FF FF FF FF"},
      {"-16", CommonRecordHex(59) + " FF FF 00 00 00 00 00 FF 7F"},
  };
  for (const auto& R : Records) {
    SCOPED_TRACE(R[0]);
    EXPECT_THROW(ReadElementHex(static_cast<int16_t>(std::stoi(R[0])), R[1], 59), EHldFormDamaged);
  }
}

}  // namespace

namespace {

// A page record of version 59: caption "P", 100 x 50, button face, with
// the elements' hex (count first).
std::string PageHex(std::string_view ElementsHex) {
  return "01 00 50 64 00 32 00 0F 00 00 FF 00 00 00 00 00 00 00 " + std::string(ElementsHex);
}

TEST(FormElements, PageControlHoldsPagesOfElements) {
  // Elements on a page carry their type in front as a signed 16-bit number: FD FF is -3, a label.
  const std::string Label = "FD FF " + CommonRecordHex(59) + " " + LabelTail;
  const std::string Rec = CommonRecordHex(59) + " FF FF 00 00 00 00 00 01 00 " + PageHex("01 00 " + Label);
  auto E = ReadElementHex(-16, Rec, 59);
  auto& Pages = dynamic_cast<THldPageControlElement&>(*E);
  ASSERT_EQ(Pages.GetInnerPageCount(), 1);
  EXPECT_EQ(Pages.GetInnerPage(0)->Caption, "P");
  ASSERT_EQ(Pages.GetInnerPage(0)->GetElementCount(), 1);
  EXPECT_EQ(dynamic_cast<THldLabelElement&>(*Pages.GetInnerPage(0)->GetElement(0)).Caption, "Ab");
  EXPECT_EQ(ElementRecordHex(*E), Norm(Rec));
  // The copy holds pages of its own.
  auto Copy = E->Clone();
  EXPECT_EQ(ElementRecordHex(*Copy), Norm(Rec));
  // Equal records alone would not show this: two controls sharing one page would also write the
  // same bytes.
  EXPECT_NE(Copy->GetInnerPage(0), Pages.GetInnerPage(0));
}

TEST(FormElements, DeeplyNestedPageControlsAreDamagedData) {
  // Page controls nested 40 deep, each on the one page of the one outside.
  std::string Inner = CommonRecordHex(59) + " FF FF 00 00 00 00 00 00 00";
  // F0 FF is type -16, another page control. Every count here matches the data that follows, so it
  // is the depth alone that must be refused.
  for (int Level = 0; Level < 40; ++Level)
    Inner = CommonRecordHex(59) + " FF FF 00 00 00 00 00 01 00 " + PageHex("01 00 F0 FF " + Inner);
  EXPECT_THROW(ReadElementHex(-16, Inner, 59), EHldFormDamaged);
}

}  // namespace
