/*
 * Reads and writes the three filters of a form in one shared layout: a 16-bit count, where -1
 * marks the standard set, then the entries. Loading clears the filter, takes UseStandard from the
 * count and has the entries read themselves; saving mirrors this and stops after the mark. A menu
 * filter reads an entry's code itself, since the code picks the class that reads the rest. A
 * submenu entry holds a whole menu filter, which makes loading and saving recursive.
 */
#include "app/forms/model/HldFilters.h"

#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"

namespace {

// The smallest records: a menu item is a code and an empty caption, a tool
// a code, a marker and an empty command, a shortcut 7 bytes.
constexpr int32_t MinMenuItemSize = 4;
constexpr int32_t MinToolSize = 6;
constexpr int32_t MinAccelSize = 7;
constexpr int16_t ToolBitmapMarker = 99;

// Reads the count in front of a filter: -1 keeps UseStandard; anything else
// clears it and gives the number of entries to read.
int32_t ReadFilterCount(TStream& Stream, bool& UseStandard, int32_t MinItemSize) {
  int16_t Count = ReadInt16(Stream);
  UseStandard = Count == -1;
  if (UseStandard) return 0;
  // The least entry size lets a count without enough bytes behind it be refused before entries are
  // made; 32767 tools need at least 196602 bytes.
  return CheckedCount(Stream, Count, MinItemSize, true);
}

template <typename TList>
void WriteFilterCount(TStream& Stream, bool UseStandard, const TList& Items) {
  if (UseStandard) {
    WriteInt16(Stream, -1);
    return;
  }
  // Beyond 32767 the cast would wrap: 65535 entries would be written as -1 and read back as the
  // standard mark.
  if (Items.size() > 32767) throw EWriteError(std::string("Too many entries in a filter"));
  WriteInt16(Stream, static_cast<int16_t>(Items.size()));
}

}  // namespace

void TFilterItem::LoadFromStream(TStream& Stream, int32_t) { Caption = ReadShortString(Stream); }

void TFilterItem::SaveToStream(TStream& Stream) const { WriteShortString(Stream, Caption); }

void TAdditionalFilterItem::LoadFromStream(TStream& Stream, int32_t Version) {
  TFilterItem::LoadFromStream(Stream, Version);
  Command = ReadShortString(Stream);
}

void TAdditionalFilterItem::SaveToStream(TStream& Stream) const {
  TFilterItem::SaveToStream(Stream);
  WriteShortString(Stream, Command);
}

TSubFilterItem::TSubFilterItem() : SubFilter(std::make_unique<TMenuFilter>()) {
  Code = FilterCodeSubMenu;
  // A new TMenuFilter stands for the standard menu; without this line a fresh submenu would be
  // saved as -1 and lose its entries.
  SubFilter->UseStandard = false;
}

TSubFilterItem::~TSubFilterItem() = default;

void TSubFilterItem::LoadFromStream(TStream& Stream, int32_t Version) {
  TFilterItem::LoadFromStream(Stream, Version);
  // Lives until the nested load returns, so it covers the submenus open at the moment. A level
  // takes as little as 6 bytes, so a short stream could otherwise drive the recursion very deep.
  TFormNestingGuard Nesting;
  SubFilter->LoadFromStream(Stream, Version);
}

void TSubFilterItem::SaveToStream(TStream& Stream) const {
  TFilterItem::SaveToStream(Stream);
  SubFilter->SaveToStream(Stream);
}

void TMenuFilter::Clear() {
  Items.clear();
  UseStandard = true;
}

void TMenuFilter::LoadFromStream(TStream& Stream, int32_t Version) {
  Clear();
  int32_t Count = ReadFilterCount(Stream, UseStandard, MinMenuItemSize);
  for (int32_t i = 0; i < Count; ++i) {
    int16_t Code = ReadInt16(Stream);
    std::unique_ptr<TFilterItem> Item;
    if (Code == FilterCodeUserCommand) Item = std::make_unique<TAdditionalFilterItem>();
    else if (Code == FilterCodeSubMenu) Item = std::make_unique<TSubFilterItem>();
    else Item = std::make_unique<TFilterItem>();
    Item->LoadFromStream(Stream, Version);
    // The load of an entry does not touch Code, and a plain entry would keep 0 without this line.
    Item->Code = Code;
    Items.push_back(std::move(Item));
  }
}

void TMenuFilter::SaveToStream(TStream& Stream) const {
  WriteFilterCount(Stream, UseStandard, Items);
  if (UseStandard) return;
  for (const auto& Item : Items) {
    WriteInt16(Stream, Item->Code);
    Item->SaveToStream(Stream);
  }
}

void TToolDef::LoadFromStream(TStream& Stream, int32_t) {
  Code = ReadInt16(Stream);
  Bitmap.Clear();
  if (ReadInt16(Stream) == ToolBitmapMarker) Bitmap = ReadBitmapData(Stream);
  Command = ReadShortString(Stream);
}

void TToolDef::SaveToStream(TStream& Stream) const {
  WriteInt16(Stream, Code);
  WriteInt16(Stream, Bitmap.Empty() ? 0 : ToolBitmapMarker);
  // For an empty bitmap this must add no bytes, as the load goes straight from the marker 0 to the
  // command.
  WritePictureData(Stream, Bitmap);
  WriteShortString(Stream, Command);
}

void TToolbarFilter::Clear() {
  Items.clear();
  UseStandard = true;
}

void TToolbarFilter::LoadFromStream(TStream& Stream, int32_t Version) {
  Clear();
  int32_t Count = ReadFilterCount(Stream, UseStandard, MinToolSize);
  for (int32_t i = 0; i < Count; ++i) {
    auto Tool = std::make_unique<TToolDef>();
    Tool->LoadFromStream(Stream, Version);
    Items.push_back(std::move(Tool));
  }
}

void TToolbarFilter::SaveToStream(TStream& Stream) const {
  WriteFilterCount(Stream, UseStandard, Items);
  if (UseStandard) return;
  for (const auto& Tool : Items) Tool->SaveToStream(Stream);
}

// Code 2, key 2, flags 1 and the command's length 2 bytes make the 7 of MinAccelSize; a new field
// here changes that constant too.
void TAccelDef::LoadFromStream(TStream& Stream, int32_t) {
  Code = ReadInt16(Stream);
  Key = ReadUInt16(Stream);
  ShiftFlags = ReadByte(Stream);
  Command = ReadShortString(Stream);
}

void TAccelDef::SaveToStream(TStream& Stream) const {
  WriteInt16(Stream, Code);
  WriteUInt16(Stream, Key);
  WriteByte(Stream, ShiftFlags);
  WriteShortString(Stream, Command);
}

void TAccelFilter::Clear() {
  Items.clear();
  UseStandard = true;
}

void TAccelFilter::LoadFromStream(TStream& Stream, int32_t Version) {
  Clear();
  int32_t Count = ReadFilterCount(Stream, UseStandard, MinAccelSize);
  for (int32_t i = 0; i < Count; ++i) {
    auto Accel = std::make_unique<TAccelDef>();
    Accel->LoadFromStream(Stream, Version);
    Items.push_back(std::move(Accel));
  }
}

void TAccelFilter::SaveToStream(TStream& Stream) const {
  WriteFilterCount(Stream, UseStandard, Items);
  if (UseStandard) return;
  for (const auto& Accel : Items) Accel->SaveToStream(Stream);
}

// Other bits are ignored: 28 gives all three keys, 5 gives Shift alone.
TShiftState AccelFlagsToShiftState(uint8_t Flags) {
  TShiftState State;
  if (Flags & AccelFlagShift) State.Include(TShiftStateItem::ssShift);
  if (Flags & AccelFlagCtrl) State.Include(TShiftStateItem::ssCtrl);
  if (Flags & AccelFlagAlt) State.Include(TShiftStateItem::ssAlt);
  return State;
}

// Sets the three known bits and no others, so a flag byte of 5 turned into a state and back comes
// out as 4.
uint8_t ShiftStateToAccelFlags(TShiftState State) {
  uint8_t Flags = 0;
  if (State.Contains(TShiftStateItem::ssShift)) Flags |= AccelFlagShift;
  if (State.Contains(TShiftStateItem::ssCtrl)) Flags |= AccelFlagCtrl;
  if (State.Contains(TShiftStateItem::ssAlt)) Flags |= AccelFlagAlt;
  return Flags;
}
