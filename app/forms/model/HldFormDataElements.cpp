/*
 * Copies, loads and saves the form elements that show data: input fields and their special kinds,
 * memos, pictures and sub-forms. The base class goes first and the own members follow, so a record
 * grows from base to derived class, and load and save must keep the same order and widths. Loading
 * takes the form's version and fills in what older versions did not store; saving takes none and
 * writes one current layout. A connection field holds a whole THldMask, so all three operations go
 * down into nested forms. The last function rewrites the input patterns of old forms.
 */
#include "app/forms/model/HldFormDataElements.h"

#include <cstring>

#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Colour focus of input fields and memos before it was stored.
constexpr TColor OldColorFocused = 0x00FFFFFF;

// Relies on the order of the constants: each kind must lie between the first and the last of its
// list. A caller with one kind to check passes ckNone or ehNone for the other.
void CheckInputKinds(int16_t CheckKind, int16_t EntryHelpKind) {
  if (CheckKind < ckNone || CheckKind > ckPattern || EntryHelpKind < ehNone || EntryHelpKind > ehExclusiveLookup)
    throw Exception::FromUtf8("Unbekannter Typ für Eingabekontrolle.");
}

double ReadDouble(TStream& Stream) {
  const uint64_t Bits = static_cast<uint64_t>(static_cast<uint32_t>(ReadInt32(Stream))) |
                        (static_cast<uint64_t>(static_cast<uint32_t>(ReadInt32(Stream))) << 32);
  double Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

void WriteDouble(TStream& Stream, double Value) {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  // Low half first: 1.0 has the bits 3FF00000 00000000 hex, so 00000000 goes out before 3FF00000.
  WriteUInt32(Stream, static_cast<uint32_t>(Bits));
  WriteUInt32(Stream, static_cast<uint32_t>(Bits >> 32));
}

// Scans once from left to right and goes on after each hit, so text put in by To is not searched
// again. From must not be empty: the search would hit at Pos forever.
std::string ReplaceAll(std::string_view Text, std::string_view From, std::string_view To) {
  std::string Result;
  size_t Pos = 0;
  for (size_t Hit; (Hit = Text.find(From, Pos)) != std::string_view::npos; Pos = Hit + From.size()) {
    Result.append(Text.substr(Pos, Hit - Pos));
    Result.append(To);
  }
  Result.append(Text.substr(Pos));
  return Result;
}

}  // namespace

// ---- mask-field part

void THldMaskField::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  auto* O = SameClass<THldMaskField>(Other);
  // nullptr means that Other is not of this class; what the base class copied stays, and the
  // members below keep their values.
  if (O == nullptr) return;
  DataField = O->DataField;
  ReadOnly = O->ReadOnly;
  EnableNewOnly = O->EnableNewOnly;
  EnableCondition = O->EnableCondition;
  DblClickAction.CopyFrom(O->DblClickAction);
  EnterAction.CopyFrom(O->EnterAction);
  ChangeAction.CopyFrom(O->ChangeAction);
  ExitAction.CopyFrom(O->ExitAction);
}

void THldMaskField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskElement::LoadFromStream(Stream, Version);
  DataField = ReadShortString(Stream);
  ReadOnly = ReadByte(Stream);
  // Two bytes here against one for ReadOnly; the widths are part of the record.
  EnableNewOnly = ReadInt16(Stream);
  EnableCondition = ReadShortString(Stream);
  DblClickAction.LoadFromStream(Stream, Version);
  EnterAction.LoadFromStream(Stream, Version);
  ChangeAction.LoadFromStream(Stream, Version);
  ExitAction.LoadFromStream(Stream, Version);
}

void THldMaskField::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteShortString(Stream, DataField);
  WriteByte(Stream, ReadOnly);
  WriteInt16(Stream, EnableNewOnly);
  WriteShortString(Stream, EnableCondition);
  DblClickAction.SaveToStream(Stream);
  EnterAction.SaveToStream(Stream);
  ChangeAction.SaveToStream(Stream);
  ExitAction.SaveToStream(Stream);
}

// ---- input fields

void THldInputField::SetAutoEntry(std::string_view Formula) {
  AutoEntry = Formula;
  // Kind 1 tells load and save that a formula is in the record; an empty formula takes the kind 0
  // and no bytes.
  AutoEntryKind = Formula.empty() ? 0 : 1;
}

void THldInputField::SetValueList(std::string_view Text) {
  // Assigned before the clears, so Text may view one of the members emptied below.
  ValueList = Text;
  LookupTable.clear();
  LookupFormName.clear();
  LookupColumns.clear();
  // A value list that is already exclusive stays so; no help or a lookup kind becomes the plain
  // ehValueList, even for an empty Text.
  if (EntryHelpKind == ehNone || EntryHelpKind > ehExclusiveValueList) EntryHelpKind = ehValueList;
}

void THldInputField::SetLookupTable(std::string_view Table) {
  LookupTable = Table;
  ValueList.clear();
  // The lookup kinds come last in the order, so an exclusive lookup is kept and an exclusive value
  // list becomes a plain lookup. The form name and columns of an earlier lookup stay.
  if (EntryHelpKind < ehLookup) EntryHelpKind = ehLookup;
}

void THldInputField::CopyFrom(const THldMaskElement& Other) {
  THldMaskField::CopyFrom(Other);
  auto* O = SameClass<THldInputField>(Other);
  if (O == nullptr) return;
  ColorFocused = O->ColorFocused;
  FreeBytes[0] = O->FreeBytes[0];
  FreeBytes[1] = O->FreeBytes[1];
  Alignment = O->Alignment;
  LineCount = O->LineCount;
  AutoEntryKind = O->AutoEntryKind;
  AutoEntry = O->AutoEntry;
  Preset = O->Preset;
  // The limits, conditions and patterns are copied whatever the kind is, even those the current
  // kind does not use.
  CheckKind = O->CheckKind;
  MinInt = O->MinInt;
  MaxInt = O->MaxInt;
  MinFloat = O->MinFloat;
  MaxFloat = O->MaxFloat;
  Constraint = O->Constraint;
  ErrorMessage = O->ErrorMessage;
  Pattern = O->Pattern;
  Pattern2 = O->Pattern2;
  EntryHelpKind = O->EntryHelpKind;
  ValueList = O->ValueList;
  LookupTable = O->LookupTable;
  LookupFormName = O->LookupFormName;
  LookupColumns = O->LookupColumns;
  Password = O->Password;
  Comment = O->Comment;
  LookupFilter = O->LookupFilter;
  LookupIndexName = O->LookupIndexName;
}

void THldInputField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskField::LoadFromStream(Stream, Version);
  ColorFocused = Version >= 55 ? ReadUInt32(Stream) : OldColorFocused;
  FreeBytes[0] = ReadByte(Stream);
  FreeBytes[1] = ReadByte(Stream);
  Alignment = ReadByte(Stream);
  LineCount = ReadByte(Stream);
  AutoEntryKind = ReadInt16(Stream);
  // With a kind other than 1 no formula is in the record; reading one would take the preset for
  // it.
  AutoEntry = AutoEntryKind == 1 ? ReadShortString(Stream) : std::string();
  Preset = ReadShortString(Stream);
  CheckKind = ReadInt16(Stream);
  // Checked before the switch, because the kind decides what follows: nothing, 8 bytes for an
  // integer range, 16 for a float range, or two strings.
  CheckInputKinds(CheckKind, ehNone);
  // Values of the other kinds are not in the record, so an object loaded again can keep its
  // earlier ones.
  switch (CheckKind) {
    case ckNone: Constraint.clear(); break;
    case ckIntRange:
      MinInt = ReadInt32(Stream);
      MaxInt = ReadInt32(Stream);
      break;
    case ckFloatRange:
      MinFloat = ReadDouble(Stream);
      MaxFloat = ReadDouble(Stream);
      break;
    case ckCondition:
      Constraint = ReadShortString(Stream);
      ErrorMessage = ReadShortString(Stream);
      break;
    case ckPattern:
      Pattern = ReadShortString(Stream);
      Pattern2 = ReadShortString(Stream);
      // Forms up to version 43 used another notation; only the first pattern is converted,
      // Pattern2 stays as read.
      if (Version <= 43) Pattern = ConvertOldInputPattern(Pattern);
      break;
  }
  EntryHelpKind = ReadInt16(Stream);
  CheckInputKinds(ckNone, EntryHelpKind);
  switch (EntryHelpKind) {
    case ehValueList:
    case ehExclusiveValueList: ValueList = ReadShortString(Stream); break;
    case ehLookup:
    case ehExclusiveLookup:
      LookupTable = ReadShortString(Stream);
      LookupFormName = ReadShortString(Stream);
      LookupColumns = ReadShortString(Stream);
      break;
  }
  Password = ReadByte(Stream);
  if (Version >= 45) {
    Comment = ReadShortString(Stream);
    LookupFilter = ReadShortString(Stream);
    LookupIndexName = ReadShortString(Stream);
  } else {
    // Cleared so that an object loaded before does not keep the strings of its earlier record.
    Comment.clear();
    LookupFilter.clear();
    LookupIndexName.clear();
  }
}

void THldInputField::SaveToStream(TStream& Stream) const {
  // Checked ahead of the base class, so that an unknown kind raises before a byte of this element
  // is written.
  CheckInputKinds(CheckKind, EntryHelpKind);
  THldMaskField::SaveToStream(Stream);
  WriteUInt32(Stream, ColorFocused);
  WriteByte(Stream, FreeBytes[0]);
  WriteByte(Stream, FreeBytes[1]);
  WriteByte(Stream, Alignment);
  WriteByte(Stream, LineCount);
  WriteInt16(Stream, AutoEntryKind);
  if (AutoEntryKind == 1) WriteShortString(Stream, AutoEntry);
  WriteShortString(Stream, Preset);
  WriteInt16(Stream, CheckKind);
  switch (CheckKind) {
    case ckIntRange:
      WriteInt32(Stream, MinInt);
      WriteInt32(Stream, MaxInt);
      break;
    case ckFloatRange:
      WriteDouble(Stream, MinFloat);
      WriteDouble(Stream, MaxFloat);
      break;
    case ckCondition:
      WriteShortString(Stream, Constraint);
      WriteShortString(Stream, ErrorMessage);
      break;
    case ckPattern:
      WriteShortString(Stream, Pattern);
      WriteShortString(Stream, Pattern2);
      break;
  }
  WriteInt16(Stream, EntryHelpKind);
  switch (EntryHelpKind) {
    case ehValueList:
    case ehExclusiveValueList: WriteShortString(Stream, ValueList); break;
    case ehLookup:
    case ehExclusiveLookup:
      WriteShortString(Stream, LookupTable);
      WriteShortString(Stream, LookupFormName);
      WriteShortString(Stream, LookupColumns);
      break;
  }
  WriteByte(Stream, Password);
  WriteShortString(Stream, Comment);
  WriteShortString(Stream, LookupFilter);
  WriteShortString(Stream, LookupIndexName);
}

void THldSelectionField::CopyFrom(const THldMaskElement& Other) {
  THldInputField::CopyFrom(Other);
  if (auto* O = SameClass<THldSelectionField>(Other)) Values = O->Values;
}

void THldSelectionField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldInputField::LoadFromStream(Stream, Version);
  // Each value takes at least its 2 length bytes, so 100 values need 200 bytes in the stream. The
  // check comes before reserve, which would otherwise ask for memory on the word of a damaged
  // count.
  const int32_t Count = CheckedCount(Stream, ReadInt32(Stream), 2);
  Values.clear();
  Values.reserve(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) Values.push_back(ReadShortString(Stream));
}

void THldSelectionField::SaveToStream(TStream& Stream) const {
  THldInputField::SaveToStream(Stream);
  WriteInt32(Stream, static_cast<int32_t>(Values.size()));
  for (const std::string& Value : Values) WriteShortString(Stream, Value);
}

void THldYesNoField::CopyFrom(const THldMaskElement& Other) {
  THldInputField::CopyFrom(Other);
  if (auto* O = SameClass<THldYesNoField>(Other)) Caption = O->Caption;
}

void THldYesNoField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldInputField::LoadFromStream(Stream, Version);
  Caption = ReadShortString(Stream);
  // Old forms numbered left and right the other way round.
  if (Version <= 43 && Alignment != 1) {
    // Alignment was read by the base class. In a form of version 43 a 0 becomes 2 and a 2 becomes
    // 0; the else keeps the first change from being turned back at once.
    if (Alignment == 0) Alignment = 2;
    else if (Alignment == 2) Alignment = 0;
  }
}

void THldYesNoField::SaveToStream(TStream& Stream) const {
  THldInputField::SaveToStream(Stream);
  WriteShortString(Stream, Caption);
}

void THldAdlField::CopyFrom(const THldMaskElement& Other) {
  THldInputField::CopyFrom(Other);
  if (auto* O = SameClass<THldAdlField>(Other)) {
    LinkFormName = O->LinkFormName;
    FreeValue = O->FreeValue;
  }
}

void THldAdlField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldInputField::LoadFromStream(Stream, Version);
  LinkFormName = ReadShortString(Stream);
  FreeValue = ReadInt16(Stream);
}

void THldAdlField::SaveToStream(TStream& Stream) const {
  THldInputField::SaveToStream(Stream);
  WriteShortString(Stream, LinkFormName);
  WriteInt16(Stream, FreeValue);
}

void THldDateTimePickerField::CopyFrom(const THldMaskElement& Other) {
  THldInputField::CopyFrom(Other);
  auto* O = SameClass<THldDateTimePickerField>(Other);
  if (O == nullptr) return;
  ShowClearButton = O->ShowClearButton;
  ShowNowButton = O->ShowNowButton;
  TimePortion = O->TimePortion;
  MinDate = O->MinDate;
  MaxDate = O->MaxDate;
}

void THldDateTimePickerField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldInputField::LoadFromStream(Stream, Version);
  ShowClearButton = ReadByte(Stream);
  ShowNowButton = ReadByte(Stream);
  TimePortion = ReadByte(Stream);
  MinDate = ReadDouble(Stream);
  MaxDate = ReadDouble(Stream);
}

// Adds 19 bytes to the record of the input field: three flags of one byte and two doubles of 8.
void THldDateTimePickerField::SaveToStream(TStream& Stream) const {
  THldInputField::SaveToStream(Stream);
  WriteByte(Stream, ShowClearButton);
  WriteByte(Stream, ShowNowButton);
  WriteByte(Stream, TimePortion);
  WriteDouble(Stream, MinDate);
  WriteDouble(Stream, MaxDate);
}

// ---- memo and picture

void THldMemoField::CopyFrom(const THldMaskElement& Other) {
  THldMaskField::CopyFrom(Other);
  auto* O = SameClass<THldMemoField>(Other);
  if (O == nullptr) return;
  Text = O->Text;
  AllowExport = O->AllowExport;
  PlainText = O->PlainText;
  WantReturns = O->WantReturns;
  ColorFocused = O->ColorFocused;
}

void THldMemoField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskField::LoadFromStream(Stream, Version);
  Text = ReadShortString(Stream);
  AllowExport = ReadByte(Stream);
  // Memos of versions up to 45 count as plain text.
  PlainText = Version >= 46 ? ReadByte(Stream) : 1;
  if (Version >= 55) {
    WantReturns = ReadByte(Stream);
    ColorFocused = ReadUInt32(Stream);
  } else {
    WantReturns = 0;
    ColorFocused = OldColorFocused;
  }
}

void THldMemoField::SaveToStream(TStream& Stream) const {
  THldMaskField::SaveToStream(Stream);
  WriteShortString(Stream, Text);
  WriteByte(Stream, AllowExport);
  WriteByte(Stream, PlainText);
  WriteByte(Stream, WantReturns);
  WriteUInt32(Stream, ColorFocused);
}

void THldPictureField::CopyFrom(const THldMaskElement& Other) {
  THldMaskField::CopyFrom(Other);
  auto* O = SameClass<THldPictureField>(Other);
  if (O == nullptr) return;
  Text = O->Text;
  ShowMode = O->ShowMode;
  AllowExport = O->AllowExport;
  ClickAction.CopyFrom(O->ClickAction);
}

void THldPictureField::LoadFromStream(TStream& Stream, int32_t Version) {
  THldMaskField::LoadFromStream(Stream, Version);
  Text = ReadShortString(Stream);
  ShowMode = ReadInt16(Stream);
  AllowExport = ReadByte(Stream);
}

void THldPictureField::SaveToStream(TStream& Stream) const {
  THldMaskField::SaveToStream(Stream);
  WriteShortString(Stream, Text);
  WriteInt16(Stream, ShowMode);
  WriteByte(Stream, AllowExport);
}

// ---- sub-form

THldConnectionField::THldConnectionField() : THldMaskElement(-1), SubForm(std::make_unique<THldMask>()) {
  Color = clWindow;
}

THldConnectionField::~THldConnectionField() = default;

void THldConnectionField::CopyFrom(const THldMaskElement& Other) {
  THldMaskElement::CopyFrom(Other);
  auto* O = SameClass<THldConnectionField>(Other);
  if (O == nullptr) return;
  TableName = O->TableName;
  GridOptions = O->GridOptions;
  Sorting = O->Sorting;
  GridColor = O->GridColor;
  MasterName = O->MasterName;
  DblClickAction.CopyFrom(O->DblClickAction);
  // Copies the content instead of the pointer, so both elements keep a THldMask of their own.
  // Neither SubForm may be null here.
  SubForm->CopyFrom(*O->SubForm);
}

void THldConnectionField::LoadFromStream(TStream& Stream, int32_t Version) {
  // Nesting is bounded by the pages and forms read below.
  THldMaskElement::LoadFromStream(Stream, Version);
  TableName = ReadShortString(Stream);
  GridOptions = ReadUInt16(Stream);
  Sorting = ReadShortString(Stream);
  // Before version 48 the grid takes the element's Color, so the base class must have loaded it by
  // now.
  GridColor = Version >= 48 ? ReadUInt32(Stream) : Color;
  if (Version >= 50) {
    MasterName = ReadShortString(Stream);
    DblClickAction.LoadFromStream(Stream, Version);
  } else {
    MasterName.clear();
    DblClickAction = THldMaskAction();
  }
  // A new mask keeps nothing of the former sub-form; pointers into the old one are invalid from
  // here on.
  SubForm = std::make_unique<THldMask>();
  SubForm->LoadFromStream(Stream, Version);
  // Covers versions below 50, whose name was cleared above, and 50 to 56 with an empty name
  // stored; from 57 on an empty name stays empty.
  if (Version < 57 && MasterName.empty()) MasterName = "Form";
}

void THldConnectionField::SaveToStream(TStream& Stream) const {
  THldMaskElement::SaveToStream(Stream);
  WriteShortString(Stream, TableName);
  WriteUInt16(Stream, GridOptions);
  WriteShortString(Stream, Sorting);
  WriteUInt32(Stream, GridColor);
  WriteShortString(Stream, MasterName);
  DblClickAction.SaveToStream(Stream);
  SubForm->SaveToStream(Stream);
}

// ---- old input patterns

std::string ConvertOldInputPattern(std::string_view Pattern) {
  // A step rewrites the whole text before the next one starts, so the order of the table matters.
  // Literal characters get their backslash before the old placeholders turn into the same
  // characters: in "A0#" the A and the 0 become "\A" and "\0", then # becomes a bare 0, giving
  // "\A\00".
  struct TStep {
    std::string_view From;
    std::string_view To;
  };
  // LF and CR hold the places of ";!" and ";#" between the steps.
  static constexpr TStep Steps[] = {
      {";!", "\n"}, {">", "\\>"}, {"<", "\\<"},  {"\\", "\\\\"}, {"L", "\\L"}, {"l", "\\l"}, {"A", "\\A"},  {"a", "\\a"},
      {"C", "\\C"}, {"c", "\\c"}, {"0", "\\0"},  {"9", "\\9"},   {">", "\\>"}, {";#", "\r"}, {":", "\\:"},  {">", "\\>"},
      {"/", "\\/"}, {";;", "\\;"}, {">", "\\>"}, {"_", "\\_"},   {"#", "0"},   {"?", "L"},   {"&", ">L<"}, {"@", "C"},
      {"!", ">C<"}, {";", "\\"},  {"<>", ""},    {"\n", "\\!"},  {"\r", "\\#"},
  };
  std::string Text(Pattern);
  // ";!" is parked as LF because the later step for "!" would make ">C<" of it; the end of the
  // table turns it into "\!". Neighbouring marks cancel out: "&&" becomes ">L<>L<", and removing
  // "<>" leaves ">LL<".
  for (const TStep& Step : Steps) Text = ReplaceAll(Text, Step.From, Step.To);
  return Text;
}
