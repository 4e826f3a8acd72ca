/*
 * Builds forms in memory, element by element, without a form file. Each public builder makes one
 * page, fills it and hands it to the mask as its last step, since the local pointer is empty after
 * the move. Place converts pixel positions to form units, adds the element to the page and returns
 * a reference through which the remaining properties are set. Properties that are not set keep the
 * defaults of the element class, so the fixtures depend on those as well.
 */
#include "app/forms/tests/support/ControlsFixtureForm.h"

#include <memory>
#include <string>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"

namespace {

// Form units are 1/240 inch: 2.5 units to a pixel at 96 pixels per inch.
template <class T>
T& Place(THldMaskPage& Page, const std::string& Name, int X, int Y, int W, int H) {
  // The reference has to be taken before the move, because the pointer is empty afterwards.
  // Callers change the element through it when it is already on the page.
  auto element = std::make_unique<T>();
  T& ref = *element;
  ref.Name = Name;
  // X * 5 / 2 is the factor 2.5 in integers, cut toward zero: 41 pixels give 205 / 2 = 102 units.
  // The far edges are converted from X + W, not from the width alone, so elements that touch in
  // pixels also touch in units. The 16-bit fields hold positions up to 13107 pixels.
  ref.Left = static_cast<int16_t>(X * 5 / 2);
  ref.Top = static_cast<int16_t>(Y * 5 / 2);
  ref.Right = static_cast<int16_t>((X + W) * 5 / 2);
  ref.Bottom = static_cast<int16_t>((Y + H) * 5 / 2);
  Page.AddElement(std::move(element));
  return ref;
}

void AddLabels(THldMaskPage& Page) {
  auto& label = Place<THldLabelElement>(Page, "Titel", 10, 10, 220, 24);
  label.Caption = "Kunden & Lieferanten";
  label.FrameType = 5;
  label.Color = 0xCCFFFF;
  label.LineCount = 1;
  auto& formula = Place<THldExpressionElement>(Page, "Summe", 240, 10, 160, 24);
  formula.Formula = "Netto * 1,19";
  formula.FrameType = 1;
  formula.Color = 0xFFFFFF;
  formula.Alignment = 2;
  formula.ValueKind = 6;
  formula.LineCount = 2;
  auto& reference = Place<THldReferenceElement>(Page, "Verweis", 410, 10, 220, 24);
  // The inner quotes belong to the formula: it is a text constant, unlike the plain captions
  // around it.
  reference.Formula = Utf8ToAnsi("\"Zur Homepage\"");
  reference.FrameType = 7;
  reference.Color = 0xFFE8D0;
  reference.Alignment = 1;
  reference.LineCount = 1;
  reference.Action.Kind = 2;
  reference.Action.Text = "https://kestreldb.example";
  auto& transparent = Place<THldLabelElement>(Page, "Hinweis", 10, 40, 300, 34);
  // The umlaut takes two bytes in UTF-8 and has to be converted. Captions of ASCII characters are
  // the same in both encodings and are assigned directly.
  transparent.Caption = Utf8ToAnsi("Ein durchsichtiges Textfeld über zwei Zeilen, das am Wortende umbricht.");
  transparent.FrameType = 0;
  transparent.Color = 0xFF000000;
  transparent.LineCount = 2;
}

void AddEdits(THldMaskPage& Page) {
  // The frame covers 10 to 310 by 84 to 294 pixels. The edits lie inside it by their coordinates
  // only; they are added to the page, not to the frame.
  auto& frame = Place<THldFrameElement>(Page, "Adresse", 10, 84, 300, 210);
  frame.Caption = "Adresse";
  frame.Color = 0xFF000000;
  struct Edit {
    const char* Name;
    const char* Caption;
    int Y, Height;
    uint8_t Lines;
    bool Password;
    const char* Pattern;
  };
  const Edit edits[] = {{"Name", "Name", 108, 22, 1, false, ""},
                        {"Notiz", "Notiz", 136, 52, 3, false, ""},
                        {"Kennwort", "Kennwort", 194, 22, 1, true, ""},
                        {"Datum", "Datum", 222, 22, 1, false, "00\\/00\\/0000"}};
  for (const Edit& e : edits) {
    auto& caption = Place<THldLabelElement>(Page, std::string(e.Name) + "Text", 20, e.Y + 3, 70, 18);
    caption.Caption = e.Caption;
    caption.FrameType = 0;
    auto& edit = Place<THldInputField>(Page, e.Name, 96, e.Y, 200, e.Height);
    edit.LineCount = e.Lines;
    edit.Password = e.Password ? 1 : 0;
    edit.Pattern = e.Pattern;
    // Without a pattern CheckKind keeps its default, so of these edits only Datum is checked. Its
    // pattern reads 00\/00\/0000, as each doubled backslash in the source is one character.
    if (*e.Pattern != 0) edit.CheckKind = ckPattern;
  }
  // Datum ends at 222 + 22 = 244, so this edit starts clear of it and ends at 274, still within
  // the frame.
  auto& flat = Place<THldInputField>(Page, "Flach", 96, 252, 200, 22);
  flat.FrameType = 10;
  flat.Color = 0xE0FFE0;
}

void AddLines(THldMaskPage& Page) {
  const TColor colors[] = {0x000000, 0x0000C0, 0xC00000};
  // Three styles by three orientations give nine horizontal and nine vertical lines. The
  // horizontal ones form a grid with one row for each style; the vertical ones stand side by side
  // in a single row below.
  for (int style = 0; style < 3; ++style) {
    for (int orientation = 0; orientation < 3; ++orientation) {
      auto& line = Place<THldLineElement>(Page, "LinieH" + std::to_string(style * 3 + orientation),
                                          330 + orientation * 70, 84 + style * 26, 60, 20);
      line.Direction = 0;
      line.LineStyle = static_cast<int16_t>(style);
      line.Orientation = static_cast<int16_t>(orientation);
      line.Color = colors[style];
      line.FrameType = 0;
      // style * 3 + orientation runs from 0 to 8 and serves as both name suffix and column. Style
      // 2 with orientation 1 gives LinieV7 at x = 330 + 7 * 30 = 540.
      auto& vertical = Place<THldLineElement>(Page, "LinieV" + std::to_string(style * 3 + orientation),
                                              330 + (style * 3 + orientation) * 30, 166, 20, 60);
      vertical.Direction = 1;
      vertical.LineStyle = static_cast<int16_t>(style);
      vertical.Orientation = static_cast<int16_t>(orientation);
      vertical.Color = colors[style];
      vertical.FrameType = 0;
    }
  }
}

void AddPageControl(THldMaskPage& Page) {
  auto& pages = Place<THldPageControlElement>(Page, "Reiter", 10, 304, 420, 150);
  pages.ShowTabs = -1;
  const char* captions[] = {"Allgemein", "Details", "Notizen"};
  const TColor colors[] = {0xFF000000, 0xFFF0E0, 0xE0F0FF};
  for (int i = 0; i < 3; ++i) {
    auto page = std::make_unique<THldMaskPage>();
    page->Caption = captions[i];
    page->Color = colors[i];
    auto inner = std::make_unique<THldLabelElement>();
    inner->Name = std::string("Seitentext") + std::to_string(i);
    inner->Caption = std::string("Inhalt der Seite ") + captions[i];
    // This label does not go through Place, so the values are form units already: 25 is 10 pixels,
    // 600 is 240 and 80 is 32.
    inner->Left = 25, inner->Top = 25, inner->Right = 600, inner->Bottom = 80;
    inner->FrameType = 0;
    // The label goes into the page before the page goes into the control, as both moves leave
    // their local pointer empty.
    page->AddElement(std::move(inner));
    pages.Pages.push_back(std::move(page));
  }
}

// A caption left of a control at Y.
void AddCaption(THldMaskPage& Page, const std::string& Name, const std::string& Caption, int Y) {
  // The offset of 3 places the 18-pixel label within a 22-pixel control, leaving 1 pixel below.
  // The label ends at x = 100, just short of the controls that the callers place at 104.
  auto& caption = Place<THldLabelElement>(Page, Name + "Text", 10, Y + 3, 90, 18);
  caption.Caption = Utf8ToAnsi(Caption);
  caption.FrameType = 0;
}

template <class T>
T& PlaceBound(THldMaskPage& Page, const std::string& Name, const std::string& Field, int X, int Y, int W, int H) {
  // Compiles only for element types that have DataField and ColorFocused. Field is the column and
  // may differ from Name, which lets two controls share one column.
  T& element = Place<T>(Page, Name, X, Y, W, H);
  element.DataField = Field;
  element.ColorFocused = 0xC0FFFF;
  return element;
}

}  // namespace

void BuildInputControlsFixtureForm(THldMask& Mask) {
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Eingaben";
  // The page size is in form units: 1500 x 800 is 600 x 320 pixels. The lowest control ends at 236
  // + 60 = 296 and the rightmost at 300 + 260 = 560, so both fit; a further row would need a
  // greater Height.
  page->Width = 1500;
  page->Height = 800;
  const int x = 104;
  AddCaption(*page, "Nr", "Nr", 10);
  PlaceBound<THldInputField>(*page, "Nr", "Nr", x, 10, 80, 22);
  AddCaption(*page, "KundeNr", "Kunde Nr", 38);
  PlaceBound<THldInputField>(*page, "KundeNr", "KundeNr", x, 38, 80, 22);
  AddCaption(*page, "Datum", "Datum", 66);
  PlaceBound<THldDateTimePickerField>(*page, "Datum", "Datum", x, 66, 120, 22).TimePortion = 0;
  AddCaption(*page, "Erfasst", "Erfasst", 94);
  auto& stamp = PlaceBound<THldDateTimePickerField>(*page, "Erfasst", "Erfasst", x, 94, 170, 22);
  stamp.TimePortion = 1;
  stamp.ShowClearButton = 1;
  auto& rush = PlaceBound<THldYesNoField>(*page, "Eilig", "Eilig", x, 124, 150, 22);
  rush.Caption = "Eilige Lieferung";
  rush.Color = 0xFF000000;
  AddCaption(*page, "Betrag", "Betrag", 152);
  auto& amount = PlaceBound<THldInputField>(*page, "Betrag", "Betrag", x, 152, 120, 22);
  // One string carries all three values, separated by CR LF. The comma is the decimal sign within
  // a value and separates nothing.
  amount.SetValueList("250,00\r\n1200,50\r\n89,90");
  amount.Alignment = 2;
  AddCaption(*page, "Status", "Status", 180);
  // As the designer stores a combo box and a radio group on an enumeration
  // column: its values, whose own lines the list and the buttons show.
  PlaceBound<THldSelectionField>(*page, "Status", "Status", x, 180, 150, 22).Values = {"offen", "geliefert",
                                                                                       "bezahlt"};
  // This is the second control on the column Status, hence a name of its own. For the radio group
  // LineCount is the number of columns, not of text lines.
  auto& choice = PlaceBound<THldSelectionField>(*page, "StatusWahl", "Status", 300, 10, 260, 80);
  choice.Style = 4;
  choice.LineCount = 2;
  choice.Values = {"offen", "geliefert", "bezahlt"};
  AddCaption(*page, "Kunde", "Kunde", 208);
  PlaceBound<THldLinkField>(*page, "Kunde", "Kunde", x, 208, 200, 22);
  AddCaption(*page, "Empfaenger", "Empfänger", 236);
  PlaceBound<THldRelationField>(*page, "Empfaenger", "Empfaenger", x, 236, 200, 60).LineCount = 3;
  Mask.AddPage(std::move(page));
}

void BuildControlsFixtureForm(THldMask& Mask) {
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Steuerelemente";
  // These units are 704 x 488 pixels. The page control reaches lowest, to 304 + 150 = 454.
  page->Width = 1760;
  page->Height = 1220;
  AddLabels(*page);
  AddEdits(*page);
  AddLines(*page);
  auto& button = Place<THldMacroField>(*page, "Drucken", 450, 304, 110, 28);
  button.Caption = "Drucken";
  button.ActionKind = 1;
  // Kind and Text belong together: kind 1 goes with a name here, while the reference "Verweis" has
  // kind 2 with a web address.
  button.Action.Kind = 1;
  button.Action.Text = "DruckenBeimAnklicken";
  button.Color = 0xFF00000F;
  // No action is set for this button, so it keeps what the class gives it.
  auto& flatButton = Place<THldMacroField>(*page, "Abbrechen", 450, 340, 110, 28);
  flatButton.Caption = "Abbrechen";
  flatButton.FrameType = 10;
  flatButton.Color = 0xD0E0FF;
  AddPageControl(*page);
  auto& timer = Place<THldTimerElement>(*page, "Uhr", 580, 304, 24, 24);
  timer.Interval = 10;
  timer.Enabled = 1;
  timer.Action.Kind = 1;
  timer.Action.Text = "UhrAktion";
  Mask.AddPage(std::move(page));
}

void BuildMemoFixtureForm(THldMask& Mask) {
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Notizen";
  page->Width = 1500;
  page->Height = 800;
  const int x = 104;
  AddCaption(*page, "Name", "Name", 10);
  PlaceBound<THldInputField>(*page, "Name", "Name", x, 10, 200, 22);
  AddCaption(*page, "Notiz", "Notiz", 38);
  // Both memos show the same column. Only this one sets PlainText; the second takes the default of
  // the class, so a changed default would change the second memo.
  PlaceBound<THldMemoField>(*page, "Notiz", "Notiz", x, 38, 440, 170).PlainText = 0;
  AddCaption(*page, "NotizText", "Als Text", 216);
  PlaceBound<THldMemoField>(*page, "NotizText", "Notiz", x, 216, 440, 90);
  Mask.AddPage(std::move(page));
}

namespace {

// The bytes are taken over unchanged, and Format is the caller's word for them; nothing here
// compares the two. An empty string gives empty data.
THldPictureData LogoPicture(const char* Format, const std::string& Bytes) {
  THldPictureData data;
  data.Format = Format;
  data.Data.assign(Bytes.begin(), Bytes.end());
  return data;
}

}  // namespace

void BuildPicturesFixtureForm(THldMask& Mask, const TPicturesFixtureLogos& Logos) {
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Bilder";
  page->Width = 1500;
  page->Height = 700;
  auto& bound = Place<THldPictureField>(*page, "Bild", 10, 10, 320, 240);
  bound.DataField = "Bild";
  bound.ShowMode = 1;
  bound.Color = 0xF0F0F0;
  struct Logo {
    const char* Name;
    int X, Y;
  };
  const Logo logos[] = {{"LogoBmp", 340, 10}, {"LogoJpeg", 460, 10}, {"LogoGif", 340, 110}, {"LogoPcx", 460, 110}};
  // There are four logos but only three pictures. The test i < 3 in the loop keeps the linked logo
  // from reading past the end of this array.
  const THldPictureData pictures[] = {LogoPicture("bmp", Logos.Bmp), LogoPicture("jpg", Logos.Jpeg),
                                      LogoPicture("gif", Logos.Gif)};
  for (int i = 0; i < 4; ++i) {
    auto& logo = Place<THldLogoField>(*page, logos[i].Name, logos[i].X, logos[i].Y, 110, 90);
    logo.ShowMode = 1;
    logo.Color = 0xFF00FF;
    if (i < 3) {
      logo.Source = THldLogoField::EmbeddedPicture;
      // The array is const and local, so the element gets a copy of its own.
      logo.Picture = pictures[i];
    } else {
      logo.Source = THldLogoField::LinkedPicture;
      // Only the name is set; nothing here opens the file.
      logo.FileName = Logos.PcxFile;
    }
  }
  auto& memo = Place<THldMemoField>(*page, "NotizKnopf", 340, 214, 110, 26);
  // Style 2 turns the memo into a button, and its label comes from Text rather than from a
  // Caption. Place does not bind the element, so DataField is set by hand.
  memo.Style = 2;
  memo.DataField = "Notiz";
  memo.Text = Utf8ToAnsi("Notiz öffnen");
  auto& picture = Place<THldPictureField>(*page, "BildKnopf", 460, 214, 110, 26);
  picture.Style = 2;
  picture.DataField = "Bild";
  picture.Text = Utf8ToAnsi("Bild öffnen");
  Mask.AddPage(std::move(page));
}
