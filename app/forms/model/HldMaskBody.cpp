// The form body and the page record: the framing of a form file after its
// head, also embedded in sub-forms and other files.  Element and filter
// records are their classes' own.
//
// Counts are checked against the bytes that remain at the smallest size of
// their items, and nesting (sub-forms, page controls) is bounded, so a
// damaged body raises EHldFormDamaged (or EReadError for a short text)
// instead of allocating or recursing without end.
#include "app/forms/model/HldFormFileNames.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

namespace {

// Page type word, caption, size, colour, two free words, enable
// condition and the free byte.
constexpr int32_t kMinPageSize = 2 + 2 + 2 + 2 + 4 + 2 + 2 + 2 + 1;
// An element is at least its type word (-7 has no record).
constexpr int32_t kMinElementSize = 2;

// An element list: count, then type word and record each.
void ReadElementList(TStream& Stream, int32_t Version, THldMaskPage& Page) {
  const int32_t count = CheckedCount(Stream, ReadInt16(Stream), kMinElementSize, true);
  Page.Elements.reserve(Page.Elements.size() + size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<THldMaskElement> element = CreateMaskElement(ReadInt16(Stream));
    if (!element) continue;
    element->LoadFromStream(Stream, Version);
    Page.AddElement(std::move(element));
  }
}

[[noreturn]] void RaiseTextTooLong(std::string_view Name) {
  throw Exception(Format(Utf8ToAnsi("Das Formularelement %s enthält einen Text von mehr als 65535 Zeichen und kann "
                                    "nicht gespeichert werden."),
                         {std::string(Name)}));
}

// A text of the form itself; FieldName names it when it is too long.
void WriteFormText(TStream& Stream, std::string_view Text, std::string_view FieldName) {
  if (Text.size() > 0xFFFF) RaiseTextTooLong(FieldName);
  WriteShortString(Stream, Text);
}

std::unique_ptr<THldMaskPage> CreatePage(int16_t PageType) {
  if (PageType == 1) return std::make_unique<THldGroupPage>();
  if (PageType == 0 || (PageType >= 2 && PageType <= 7)) return std::make_unique<THldMaskPage>();
  throw Exception(Utf8ToAnsi("Unbekannter Typ für Masken-Seite."));
}

}  // namespace

void THldMaskPage::LoadFromStream(TStream& Stream, int32_t Version) {
  TFormNestingGuard nesting;
  Caption = ReadShortString(Stream);
  Width = ReadInt16(Stream);
  Height = ReadInt16(Stream);
  Color = ReadUInt32(Stream);
  FreeValue1 = ReadInt16(Stream);
  FreeValue2 = ReadInt16(Stream);
  EnableCondition = ReadShortString(Stream);
  FreeByte = ReadByte(Stream);
  if (Version >= 48) ReadElementList(Stream, Version, *this);
  // Before version 48 the group expression comes before the elements,
  // which the body reads after the page record.
  if (auto* group = dynamic_cast<THldGroupPage*>(this)) group->GroupExpression = ReadShortString(Stream);
}

void THldMaskPage::SaveToStream(TStream& Stream) const {
  TFormWriteNestingGuard nesting;
  WriteFormText(Stream, Caption, "Caption");
  WriteInt16(Stream, Width);
  WriteInt16(Stream, Height);
  WriteUInt32(Stream, Color);
  WriteInt16(Stream, FreeValue1);
  WriteInt16(Stream, FreeValue2);
  WriteFormText(Stream, EnableCondition, "EnableCondition");
  WriteByte(Stream, FreeByte);
  WriteInt16(Stream, static_cast<int16_t>(Elements.size()));
  for (const auto& element : Elements) {
    WriteInt16(Stream, element->ElementType);
    try {
      element->SaveToStream(Stream);
    } catch (const EWriteError&) {
      // The only write that fails on a memory stream: a text too long.
      RaiseTextTooLong(element->Name);
    }
  }
  if (auto* group = dynamic_cast<const THldGroupPage*>(this))
    WriteFormText(Stream, group->GroupExpression, "GroupExpression");
}

void THldMask::LoadFromStream(TStream& Stream, int32_t Version) {
  TFormNestingGuard nesting;
  const int32_t formatCount = CheckedCount(Stream, ReadInt16(Stream), THldFormat::RecordSize, true);
  Formats.clear();
  for (int32_t i = 0; i < formatCount; ++i) {
    auto format = std::make_unique<THldFormat>();
    format->LoadFromStream(Stream);
    Formats.push_back(std::move(format));
  }
  for (TColor& color : CustomColors) color = ReadUInt32(Stream);
  GridA = ReadInt16(Stream);
  GridStep = ReadInt16(Stream);
  GridB = ReadInt16(Stream);
  GridC = ReadInt16(Stream);
  ShowGrid = ReadInt16(Stream);
  SnapToGrid = ReadInt16(Stream);

  const int32_t pageCount = CheckedCount(Stream, ReadInt16(Stream), kMinPageSize, true);
  for (int32_t i = 0; i < pageCount; ++i) {
    const int16_t pageType = ReadInt16(Stream);
    std::unique_ptr<THldMaskPage> page = CreatePage(pageType);
    page->LoadFromStream(Stream, Version);
    page->PageType = pageType;
    if (Version < 48) ReadElementList(Stream, Version, *page);
    AddPage(std::move(page));
  }

  if (Version >= 57)
    ShowSortOrderList = ReadByte(Stream);
  else
    ShowSortOrderList = Version > 43 ? 1 : 0;
  ShowTabs = ReadInt16(Stream);
  TabFormat = ReadInt32(Stream);
  TablePage = ReadInt16(Stream);
  ValidityCondition = ReadShortString(Stream);
  ValidityErrorMessage = ReadShortString(Stream);
  OnOpen = ReadShortString(Stream);
  OnClose = ReadShortString(Stream);
  OnEnter = ReadShortString(Stream);
  OnLeave = ReadShortString(Stream);
  OnAfterLeave = ReadShortString(Stream);
  // The filter records are the same in every version.
  MenuFilter->LoadFromStream(Stream, HldFormVersion);
  ToolbarFilter->LoadFromStream(Stream, HldFormVersion);
  AccelFilter->LoadFromStream(Stream, HldFormVersion);

  if (Version < 59) ConvertOldElementNames(*this);
}

void THldMask::SaveToStream(TStream& Stream) const {
  TFormWriteNestingGuard nesting;
  WriteInt16(Stream, static_cast<int16_t>(Formats.size()));
  for (const auto& format : Formats) format->SaveToStream(Stream);
  for (TColor color : CustomColors) WriteUInt32(Stream, color);
  WriteInt16(Stream, GridA);
  WriteInt16(Stream, GridStep);
  WriteInt16(Stream, GridB);
  WriteInt16(Stream, GridC);
  WriteInt16(Stream, ShowGrid);
  WriteInt16(Stream, SnapToGrid);
  WriteInt16(Stream, static_cast<int16_t>(Pages.size()));
  for (const auto& page : Pages) {
    WriteInt16(Stream, page->PageType);
    page->SaveToStream(Stream);
  }
  WriteByte(Stream, ShowSortOrderList);
  WriteInt16(Stream, ShowTabs);
  WriteInt32(Stream, TabFormat);
  WriteInt16(Stream, TablePage);
  WriteFormText(Stream, ValidityCondition, "ValidityCondition");
  WriteFormText(Stream, ValidityErrorMessage, "ValidityErrorMessage");
  WriteFormText(Stream, OnOpen, "OnOpen");
  WriteFormText(Stream, OnClose, "OnClose");
  WriteFormText(Stream, OnEnter, "OnEnter");
  WriteFormText(Stream, OnLeave, "OnLeave");
  WriteFormText(Stream, OnAfterLeave, "OnAfterLeave");
  try {
    MenuFilter->SaveToStream(Stream);
    ToolbarFilter->SaveToStream(Stream);
    AccelFilter->SaveToStream(Stream);
  } catch (const EWriteError&) {
    RaiseTextTooLong("Menu");
  }
}
