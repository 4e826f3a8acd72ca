/*
 * Copies, loads and saves the elements of a form that are not input fields, from labels and lines
 * to logos, cards and page controls. Each CopyFrom, LoadFromStream and SaveToStream runs the one
 * of its base class first and then handles its own fields, so a record grows along the class tree.
 * Records have no field tags: reading and writing must keep the same order and sizes. Loading
 * fills in defaults for fields that older versions lack, while saving writes a single layout. File
 * names of linked pictures are turned into full or relative ones on request, and page controls
 * pass that on to their pages.
 */
#include "app/forms/model/HldFormElements.h"

#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "foundation/MemoryStream.h"
#include "foundation/Paths.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"

namespace {

constexpr std::string_view FormulaKindError = "Unbekannter Typ für automatischen Eintrag eines Formelelements.";

// Kinds other than 0 and 1 are refused in both directions, because the kind decides whether a
// formula text follows in the record.
void CheckFormulaKind(int16_t Kind) {
  if (Kind != 0 && Kind != 1) throw Exception::FromUtf8(FormulaKindError);
}

}  // namespace

// The base part is copied in any case. The fields of this class follow only if SameClass gives a
// pointer, so an element of another kind can hand over its common properties. The other CopyFrom
// methods work the same way.
void THldTextElement::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldTextElement>(Other)) {
    Alignment = O->Alignment;
    LineCount = O->LineCount;
  }
}

void THldTextElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  Alignment = ReadByte(Stream);
  LineCount = ReadByte(Stream);
}

void THldTextElement::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteByte(Stream, Alignment);
  WriteByte(Stream, LineCount);
}

void THldLabelElement::CopyFrom(const THldMaskElement& Other) {
  THldTextElement::CopyFrom(Other);
  if (auto* O = SameClass<THldLabelElement>(Other)) Caption = O->Caption;
}

void THldLabelElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldTextElement::LoadFromStream(Stream, Version);
  Caption = ReadShortString(Stream);
}

void THldLabelElement::SaveToStream(TStream& Stream) const {
  THldTextElement::SaveToStream(Stream);
  WriteShortString(Stream, Caption);
}

void THldExpressionElement::CopyFrom(const THldMaskElement& Other) {
  THldTextElement::CopyFrom(Other);
  if (auto* O = SameClass<THldExpressionElement>(Other)) {
    ValueKind = O->ValueKind;
    AutoEntryKind = O->AutoEntryKind;
    Formula = O->Formula;
  }
}

void THldExpressionElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldTextElement::LoadFromStream(Stream, Version);
  ValueKind = ReadInt16(Stream);
  AutoEntryKind = ReadInt16(Stream);
  CheckFormulaKind(AutoEntryKind);
  // Only kind 1 has a text in the record: 01 00 01 00 66 gives the formula "f", while 00 00 ends
  // the part. Formula is emptied for kind 0, so that loading into a used element leaves no old
  // text.
  Formula = AutoEntryKind == 1 ? ReadShortString(Stream) : std::string();
}

void THldExpressionElement::SaveToStream(TStream& Stream) const {
  // Checked before the base part is written, so a wrong kind leaves the stream untouched. A
  // formula held with kind 0 is not stored.
  CheckFormulaKind(AutoEntryKind);
  THldTextElement::SaveToStream(Stream);
  WriteInt16(Stream, ValueKind);
  WriteInt16(Stream, AutoEntryKind);
  if (AutoEntryKind == 1) WriteShortString(Stream, Formula);
}

void THldReferenceElement::CopyFrom(const THldMaskElement& Other) {
  THldExpressionElement::CopyFrom(Other);
  if (auto* O = SameClass<THldReferenceElement>(Other)) Action.CopyFrom(O->Action);
}

void THldReferenceElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldExpressionElement::LoadFromStream(Stream, Version);
  Action.LoadFromStream(Stream, Version);
}

void THldReferenceElement::SaveToStream(TStream& Stream) const {
  THldExpressionElement::SaveToStream(Stream);
  Action.SaveToStream(Stream);
}

// Cuts the text into pieces of 255 bytes, not at its line breaks. A piece that would end in CR
// takes one more byte if there is one: 300 bytes give 255 and 45, but 256 and 44 if the 255th is a
// CR. Empty input gives no pieces.
std::vector<std::string> SplitFormattedText(std::string_view Bytes) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  while (Pos < Bytes.size()) {
    size_t Len = std::min<size_t>(255, Bytes.size() - Pos);
    // A CR LF pair stays in one piece.
    if (Bytes[Pos + Len - 1] == '\r' && Pos + Len < Bytes.size()) ++Len;
    std::string_view Piece = Bytes.substr(Pos, Len);
    // A zero byte ends the text of its piece; find gives npos without one, and substr then keeps
    // the whole piece. Pos still moves on by the full Len, so the next piece begins where it would
    // have begun anyway.
    Lines.emplace_back(Piece.substr(0, Piece.find('\0')));
    Pos += Len;
  }
  return Lines;
}

void THldFormattedTextElement::CopyFrom(const THldMaskElement& Other) {
  THldTextElement::CopyFrom(Other);
  if (auto* O = SameClass<THldFormattedTextElement>(Other)) Lines = O->Lines;
}

void THldFormattedTextElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldTextElement::LoadFromStream(Stream, Version);
  // The count is a number of bytes and passes CheckedCount before it sizes the buffer, so that a
  // damaged record cannot ask for any amount of memory.
  const int32_t Count = CheckedCount(Stream, ReadInt32(Stream), 1);
  std::string Bytes(static_cast<size_t>(Count), '\0');
  if (Count > 0) Stream.ReadBuffer(Bytes.data(), Count);
  Lines = SplitFormattedText(Bytes);
}

void THldFormattedTextElement::SaveToStream(TStream& Stream) const {
  THldTextElement::SaveToStream(Stream);
  std::string Bytes;
  // The pieces are joined without a separator, since line breaks are part of their text. Code that
  // fills Lines must put the CR LF in itself. What SplitFormattedText cut off after a zero byte is
  // not written back.
  for (const std::string& Line : Lines) Bytes += Line;
  WriteInt32(Stream, static_cast<int32_t>(Bytes.size()));
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

void THldLineElement::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldLineElement>(Other)) {
    Orientation = O->Orientation;
    LineStyle = O->LineStyle;
    Direction = O->Direction;
  }
}

void THldLineElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  Orientation = ReadInt16(Stream);
  // A value outside 0 to 2 is replaced and not refused, so a stored 7 loads as 0 and is saved as 0
  // from then on. The other two values are taken unchecked.
  if (Orientation < 0 || Orientation > 2) Orientation = 0;
  LineStyle = ReadInt16(Stream);
  Direction = ReadInt16(Stream);
}

void THldLineElement::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteInt16(Stream, Orientation);
  WriteInt16(Stream, LineStyle);
  WriteInt16(Stream, Direction);
}

void THldTimerElement::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldTimerElement>(Other)) {
    Enabled = O->Enabled;
    Interval = O->Interval;
    Action.CopyFrom(O->Action);
  }
}

void THldTimerElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  // Timers from before version 51 have no such byte and count as enabled. Reading one there would
  // shift Interval and the action by a byte.
  Enabled = Version >= 51 ? ReadByte(Stream) : 1;
  Interval = ReadInt32(Stream);
  Action.LoadFromStream(Stream, Version);
}

void THldTimerElement::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteByte(Stream, Enabled);
  WriteInt32(Stream, Interval);
  Action.SaveToStream(Stream);
}

void THldLogoField::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldLogoField>(Other)) {
    ShowMode = O->ShowMode;
    Source = O->Source;
    FileName = O->FileName;
    Picture = O->Picture;
    Action.CopyFrom(O->Action);
  }
}

void THldLogoField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  ShowMode = ReadInt16(Stream);
  Source = ReadInt16(Stream);
  // Both are emptied first, because each source fills at most one of them and an element may be
  // loaded over earlier contents.
  FileName.clear();
  Picture.Clear();
  switch (Source) {
    case NoPicture: break;
    case LinkedPicture: FileName = ReadShortString(Stream); break;
    case EmbeddedPicture: {
      // Before version 54 the record has no format name and its data is read as a bitmap.
      const std::string Format = Version >= 54 ? ReadShortString(Stream) : std::string("bmp");
      // Another format name gives no picture and reads no data.
      Picture = ReadPictureData(Stream, Format);
      break;
    }
    // With an unknown source the length of the data is unknown too, so the action behind it could
    // not be found.
    default: throw Exception::FromUtf8("Unbekannter Bildtyp beim Laden eines Logos");
  }
  Action.LoadFromStream(Stream, Version);
}

void THldLogoField::SaveToStream(TStream& Stream) const {
  // Only linked and embedded pictures can be saved. Any other source, NoPicture included, throws
  // before the first byte is written.
  if (Source != LinkedPicture && Source != EmbeddedPicture)
    throw Exception::FromUtf8("Unbekanntes Bildformat beim Speichern eines Logofeldes");
  THldMaskElement::SaveToStream(Stream);
  WriteInt16(Stream, ShowMode);
  WriteInt16(Stream, Source);
  if (Source == LinkedPicture) {
    WriteShortString(Stream, FileName);
  } else {
    // An unknown format is stored as an empty name without data. Loading reads no data for such a
    // name either, so the action that follows stays in place, but the picture itself is not kept.
    const bool Known = Picture.Format == "bmp" || Picture.Format == "gif" || Picture.Format == "jpg" || Picture.Format == "wmf";
    WriteShortString(Stream, Known ? Picture.Format : std::string());
    if (Known) WritePictureData(Stream, Picture);
  }
  Action.SaveToStream(Stream);
}

// Affects linked pictures alone; an embedded one has no file to find, and an empty name stays
// empty.
void THldLogoField::ExpandFileNames(const std::string& Directory) {
  if (Source == LinkedPicture && !FileName.empty()) FileName = ExpandRelativePath(Directory, FileName);
}

void THldLogoField::MakeRelativeFileNames(const std::string& Directory) {
  if (Source != LinkedPicture || FileName.empty()) return;
  // A name relative to the current directory is made full first: the
  // relative path function relates full names only.
  FileName = ExtractRelativePath(Directory, IsAbsolutePath(FileName) ? FileName : SysExpandFileName(FileName));
  // Stored names keep the delimiter they are written with on Windows.
  if (!IsAbsolutePath(FileName))
    for (char& Ch : FileName)
      if (Ch == '/') Ch = '\\';
}

void THldMacroField::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldMacroField>(Other)) {
    ActionKind = O->ActionKind;
    Caption = O->Caption;
    Action.CopyFrom(O->Action);
    FreeText = O->FreeText;
    Glyph = O->Glyph;
  }
}

void THldMacroField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  ActionKind = ReadInt16(Stream);
  Caption = ReadShortString(Stream);
  Action.Text = ReadShortString(Stream);
  // The record does not hold the action in one block: its kind stands before the caption and its
  // text after it. The kind is therefore kept twice. Saving writes ActionKind, so a change made to
  // Action.Kind alone is not stored.
  Action.Kind = ActionKind;
  FreeText = ReadShortString(Stream);
  const int16_t GlyphFlag = ReadInt16(Stream);
  // Cleared before the flag is tested, so that a record without a glyph removes an earlier one.
  Glyph.Clear();
  if (GlyphFlag != 0) Glyph = ReadBitmapData(Stream);
}

void THldMacroField::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteInt16(Stream, ActionKind);
  WriteShortString(Stream, Caption);
  WriteShortString(Stream, Action.Text);
  WriteShortString(Stream, FreeText);
  // The flag is -1 if picture data follows and 0 if not. Loading reads nothing after a 0, so the
  // record lines up only as long as WritePictureData adds no byte for an empty glyph.
  WriteInt16(Stream, Glyph.Empty() ? 0 : -1);
  WritePictureData(Stream, Glyph);
}

void THldCardElement::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldCardElement>(Other)) {
    Text1 = O->Text1;
    Text2 = O->Text2;
    Items = O->Items;
  }
}

void THldCardElement::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  Text1 = ReadShortString(Stream);
  Text2 = ReadShortString(Stream);
  // An item is at least an empty text and an action of kind and empty text.
  const int32_t Count = CheckedCount(Stream, ReadInt32(Stream), 2 + 4 + 2);
  // Emptying the list before resizing gives fresh items throughout; resize alone would keep the
  // old ones at the front.
  Items.clear();
  Items.resize(static_cast<size_t>(Count));
  for (THldCardItem& Item : Items) {
    Item.Text = ReadShortString(Stream);
    Item.Action.LoadFromStream(Stream, Version);
  }
}

void THldCardElement::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteShortString(Stream, Text1);
  WriteShortString(Stream, Text2);
  // The number of items is an int32 here, unlike the int16 that page controls use for their pages.
  WriteInt32(Stream, static_cast<int32_t>(Items.size()));
  for (const THldCardItem& Item : Items) {
    WriteShortString(Stream, Item.Text);
    Item.Action.SaveToStream(Stream);
  }
}

void THldHTMLCommand::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  if (auto* O = SameClass<THldHTMLCommand>(Other)) Command = O->Command;
}

void THldHTMLCommand::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  Command = ReadShortString(Stream);
}

void THldHTMLCommand::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteShortString(Stream, Command);
}

THldPageControlElement::THldPageControlElement() : THldMaskElement(-16) {}

// Pages are owned through unique pointers, so the destructor has to be defined where the full page
// type is known.
THldPageControlElement::~THldPageControlElement() = default;

// An index out of range throws std::out_of_range. That holds for negative ones too: -1 turns into
// the largest size_t.
THldMaskPage* THldPageControlElement::GetInnerPage(int32_t Index) const { return Pages.at(static_cast<size_t>(Index)).get(); }

void THldPageControlElement::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  auto* O = SameClass<THldPageControlElement>(Other);
  if (O == nullptr) return;
  ShowTabs = O->ShowTabs;
  AlignClient = O->AlignClient;
  TabFontNo = O->TabFontNo;
  // Pages are copied through their records.
  Pages.clear();
  // Each page is written to memory, rewound and read into a new page, so the copy shares no
  // elements with the source. HldFormVersion fits because saving writes the current layout. State
  // that the page record does not hold is lost in the copy unless it is carried over by hand, as
  // PageType is.
  for (const auto& Page : O->Pages) {
    TcvMemoryStream Buffer;
    Page->SaveToStream(Buffer);
    Buffer.SetPosition(0);
    auto Copy = Page->Create();
    Copy->LoadFromStream(Buffer, HldFormVersion);
    Copy->PageType = Page->PageType;
    Pages.push_back(std::move(Copy));
  }
}

void THldPageControlElement::LoadFromStream(TStream& Stream, int32_t Version) {
  // Nesting is bounded by the pages and forms read below.
  THldMaskElement::LoadFromStream(Stream, Version);
  // The three fields came with versions 49, 56 and 58. A version 57 record thus has the first two
  // and gets font number 0, and a version 48 record gets -1, 0 and 0.
  ShowTabs = Version >= 49 ? ReadInt16(Stream) : -1;
  AlignClient = Version >= 56 ? ReadByte(Stream) : 0;
  TabFontNo = Version >= 58 ? ReadInt32(Stream) : 0;
  // The smallest page record: caption, sizes, colour, free values,
  // condition, free byte.
  const int32_t Count = CheckedCount(Stream, ReadInt16(Stream), 2 + 2 + 2 + 4 + 4 + 2 + 1, true);
  Pages.clear();
  for (int32_t I = 0; I < Count; ++I) {
    auto Page = std::make_unique<THldMaskPage>();
    Page->LoadFromStream(Stream, Version);
    // A page joins the list once it has been read in full; if reading throws, the pages before it
    // remain.
    Pages.push_back(std::move(Page));
  }
}

void THldPageControlElement::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteInt16(Stream, ShowTabs);
  WriteByte(Stream, AlignClient);
  WriteInt32(Stream, TabFontNo);
  // The count field is an int16, which limits a page control to 32767 pages.
  WriteInt16(Stream, static_cast<int16_t>(Pages.size()));
  for (const auto& Page : Pages) Page->SaveToStream(Stream);
}

// The page control has no file names of its own; the call goes down so that logos on its pages are
// reached.
void THldPageControlElement::ExpandFileNames(const std::string& Directory) {
  for (const auto& Page : Pages) Page->ExpandFileNames(Directory);
}

void THldPageControlElement::MakeRelativeFileNames(const std::string& Directory) {
  for (const auto& Page : Pages) Page->MakeRelativeFileNames(Directory);
}
