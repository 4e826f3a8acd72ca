/*
 * Supplies what form elements and their actions have in common: name prefixes, cloning, the shared
 * stream record and the storage hooks. Clone works through the virtual Create and CopyFrom, so a
 * derived class gets a full copy by overriding those two. Loading accepts older versions and fills
 * in what they lack, while saving writes just the current layout.
 */
#include "app/forms/model/HldMaskElement.h"

#include "app/forms/model/HldElementStorage.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"

// Takes the raw code, so a value outside the enumeration is possible and gives an empty prefix.
// Codes 7 and -15 share one prefix because the old date kind becomes type 7. The views point to
// literals and never expire.
std::string_view ElementTypePrefix(int16_t ElementType) {
  switch (ElementType) {
    case 1: return "Alphanummerisch";
    case 2: return "BildSound";
    case 3: return "JaNein";
    case 4: return "Auswahl";
    case 5: return "Radio";
    case 6: return "Link";
    case 7: return "DatumZeit";
    case 8: return "AutoNummer";
    case 9: return "Memo";
    case 10: return "Relation";
    case -1: return "Tabelle";
    case -2: return "Rahmen";
    case -3: return "Beschriftung";
    case -4: return "Formel";
    case -5: return "Logo";
    case -6: return "Schalter";
    case -7: return "Subreport";
    case -8: return "Format";
    case -9: return "Linie";
    case -10: return "Referenz";
    case -11: return "Text";
    case -12: return "HTMLKommando";
    case -13: return "Zeitgeber";
    case -14: return "WMLDeck";
    case -15: return "DatumZeit";
    case -16: return "Notebook";
    default: return "";
  }
}

std::unique_ptr<THldMaskAction> THldMaskAction::Create() const { return std::make_unique<THldMaskAction>(); }

void THldMaskAction::CopyFrom(const THldMaskAction& Other) {
  Kind = Other.Kind;
  Text = Other.Text;
}

std::unique_ptr<THldMaskAction> THldMaskAction::Clone() const {
  auto Copy = Create();
  Copy->CopyFrom(*this);
  return Copy;
}

// The version is ignored: the record has the same layout in each.
void THldMaskAction::LoadFromStream(TStream& Stream, int32_t) {
  Kind = ReadInt32(Stream);
  Text = ReadShortString(Stream);
}

void THldMaskAction::SaveToStream(TStream& Stream) const {
  WriteInt32(Stream, Kind);
  WriteShortString(Stream, Text);
}

// Derived classes inherit this pair, so Size is that of the whole derived object. Both must change
// together, as Free takes back what Allocate gave.
void* THldMaskElement::operator new(size_t Size) { return HldElementStorage::Allocate(Size); }

void THldMaskElement::operator delete(void* Block) noexcept { HldElementStorage::Free(Block); }

std::unique_ptr<THldMaskElement> THldMaskElement::Clone() const {
  auto Copy = Create();
  Copy->CopyFrom(*this);
  return Copy;
}

// A new common field must be added here as well as to both stream methods, or clones lose it.
void THldMaskElement::CopyFrom(const THldMaskElement& Other) {
  ElementType = Other.ElementType;
  Style = Other.Style;
  Name = Other.Name;
  Hint = Other.Hint;
  Left = Other.Left;
  Top = Other.Top;
  Right = Other.Right;
  Bottom = Other.Bottom;
  FrameType = Other.FrameType;
  Color = Other.Color;
  FontNo = Other.FontNo;
  Anchors = Other.Anchors;
  FreeByte = Other.FreeByte;
  Visible = Other.Visible;
}

void THldMaskElement::LoadFromStream(TStream& Stream, int32_t Version) {
  Name = ReadShortString(Stream);
  Hint = ReadShortString(Stream);
  Anchors = ReadUInt16(Stream);
  // Older records get left and top anchoring added to their stored bits: 1 becomes 25.
  if (Version < 45) Anchors |= 8 | 16;
  Style = ReadInt16(Stream);
  Left = ReadInt16(Stream);
  Top = ReadInt16(Stream);
  Right = ReadInt16(Stream);
  Bottom = ReadInt16(Stream);
  FrameType = ReadInt16(Stream);
  Color = ReadUInt32(Stream);
  FontNo = ReadInt16(Stream);
  FreeByte = ReadByte(Stream);
  // Records before 53 have no such byte; a negative frame type meant hidden, so FrameType must be
  // read first.
  if (Version >= 53) Visible = ReadByte(Stream);
  else Visible = FrameType >= 0 ? 1 : 0;
}

// Matches the reading order for HldFormVersion. An EWriteError from here is turned by the page
// into a message that names the element.
void THldMaskElement::SaveToStream(TStream& Stream) const {
  WriteShortString(Stream, Name);
  WriteShortString(Stream, Hint);
  WriteUInt16(Stream, Anchors);
  WriteInt16(Stream, Style);
  WriteInt16(Stream, Left);
  WriteInt16(Stream, Top);
  WriteInt16(Stream, Right);
  WriteInt16(Stream, Bottom);
  WriteInt16(Stream, FrameType);
  WriteUInt32(Stream, Color);
  WriteInt16(Stream, FontNo);
  WriteByte(Stream, FreeByte);
  WriteByte(Stream, Visible);
}

void THldMaskElement::ExpandFileNames(const std::string&) {}

void THldMaskElement::MakeRelativeFileNames(const std::string&) {}

// Goes with the default inner page count of 0, so a loop over that count never gets this null.
THldMaskPage* THldMaskElement::GetInnerPage(int32_t) const { return nullptr; }
