// The form model: pages of elements, text formats, custom colours, design
// grid and tab settings, the validity condition, the event procedure names
// and the form's own menu, tool bar and shortcuts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldMaskElement.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Graphics.h"

class TStream;

// A text format; elements refer to it by its index in the form's list.
class THldFormat {
public:
  static constexpr int32_t NameMaxLen = 40;
  static constexpr int32_t RecordSize = 2 + NameMaxLen + 1 + FontRecordSize + 4;

  THldFormat();

  // Height / 254 * 72 rounded, ties to even; negative for a character height.
  int32_t GetSizeInPoints() const;
  void SetSizeInPoints(int32_t Points);
  // Name, face, size, styles and colour, as the format dialogs list them.
  std::string GetDescription() const;
  // A font of face, size, colour and styles (bold above weight 699).
  TFont CreateFont() const;
  // Face, size, styles and colour of Font; name and number stay.
  void AssignFont(const TFont& Font);

  // The fields of the 50-byte font record that the system uses.
  int16_t GetHeight() const;
  void SetHeight(int16_t Value);
  int16_t GetWeight() const;
  void SetWeight(int16_t Value);
  bool GetItalic() const { return Font[10] != 0; }
  void SetItalic(bool Value) { Font[10] = Value ? 1 : 0; }
  bool GetUnderline() const { return Font[11] != 0; }
  void SetUnderline(bool Value) { Font[11] = Value ? 1 : 0; }
  bool GetStrikeOut() const { return Font[12] != 0; }
  void SetStrikeOut(bool Value) { Font[12] = Value ? 1 : 0; }
  uint8_t GetCharSet() const { return Font[13]; }
  std::string GetFaceName() const;
  void SetFaceName(std::string_view Value);

  // Record: Number (2), Name (41, zero-ended), Font (50), Color (4).
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;

  int16_t Number = 0;
  std::string Name = "Standard";
  // Height, Width, Escapement, Orientation, Weight (2 each), Italic,
  // Underline, StrikeOut, CharSet, OutPrecision, ClipPrecision, Quality,
  // PitchAndFamily (1 each), FaceName (32, zero-ended).
  uint8_t Font[FontRecordSize] = {};
  TColor Color = 0;
};

// The style name of the default format at Position.
std::string DefaultFormatName(int32_t Position);

class THldMaskPage {
public:
  THldMaskPage();
  virtual ~THldMaskPage();

  // A new page of the same class.
  virtual std::unique_ptr<THldMaskPage> Create() const;
  // The page record, with its elements from version 48 on (the body reader
  // reads the elements of older versions itself).
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  virtual void ExpandFileNames(const std::string& Directory);
  virtual void MakeRelativeFileNames(const std::string& Directory);

  int32_t AddElement(std::unique_ptr<THldMaskElement> Element);
  THldMaskElement* GetElement(int32_t Index) const;
  int32_t GetElementCount() const { return static_cast<int32_t>(Elements.size()); }
  // The element of the name, ignoring letter case, also inside page
  // controls and sub-forms; nullptr when there is none.
  THldMaskElement* FindElement(std::string_view Name) const;

  std::vector<std::unique_ptr<THldMaskElement>> Elements;
  // 0 a form page; 1 group section, 2 closing section, 4 page header,
  // 5 page footer, 3, 6, 7 further report sections.
  int16_t PageType = 0;
  std::string Caption;
  int16_t Width = 0;
  int16_t Height = 0;
  TColor Color = clBtnFace;
  int16_t FreeValue1 = 0;
  int16_t FreeValue2 = 0;
  std::string EnableCondition;
  uint8_t FreeByte = 0;
};

// A group section of a report layout.
class THldGroupPage : public THldMaskPage {
public:
  THldGroupPage() { PageType = 1; }
  std::unique_ptr<THldMaskPage> Create() const override;

  std::string GroupExpression;
};

class THldMask {
public:
  static constexpr int32_t CustomColorCount = 16;

  THldMask();
  virtual ~THldMask();
  THldMask(const THldMask&) = delete;
  THldMask& operator=(const THldMask&) = delete;

  // The form body; LoadFromStream appends the pages it reads.
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  virtual void ExpandFileNames(const std::string& Directory);
  virtual void MakeRelativeFileNames(const std::string& Directory);
  // Sets a setting named by Key (compared in upper case); unknown keys do
  // nothing.  A number that does not convert raises EConvertError.
  virtual void SetProperty(std::string_view Key, std::string_view Value);

  int32_t AddPage(std::unique_ptr<THldMaskPage> Page);
  THldMaskPage* GetPage(int32_t Index) const;
  int32_t GetPageCount() const { return static_cast<int32_t>(Pages.size()); }
  void DeletePage(int32_t Index);
  // Frees the elements of every page; the pages stay.
  void ClearPages();
  // Frees every page; formats, colours, settings and filters stay.
  void Clear();

  THldFormat* GetFormat(int32_t Index) const;
  int32_t GetFormatCount() const { return static_cast<int32_t>(Formats.size()); }
  // Appends the eight default formats.
  void CreateDefaultFormats();

  TColor GetCustomColor(int32_t Index) const;
  void SetCustomColor(int32_t Index, TColor Color);

  THldMaskElement* FindElement(std::string_view Name) const;
  // The element type's prefix and the first number that names no element.
  std::string MakeUniqueElementName(const THldMaskElement& Element) const;

  // Writes Other into a memory stream and reads it back into this form.
  void CopyFrom(const THldMask& Other);

  std::vector<std::unique_ptr<THldMaskPage>> Pages;
  std::vector<std::unique_ptr<THldFormat>> Formats;
  std::array<TColor, CustomColorCount> CustomColors{};
  uint8_t ShowSortOrderList = 1;
  int16_t GridA = 1;
  int16_t GridB = 1;
  int16_t GridStep = 8;
  int16_t GridC = 8;
  int16_t ShowGrid = 0;
  int16_t SnapToGrid = -1;
  int16_t ShowTabs = 0;
  int32_t TabFormat = 0;
  int16_t TablePage = 0;
  std::string ValidityCondition;
  std::string ValidityErrorMessage;
  std::string OnOpen;
  std::string OnClose;
  std::string OnEnter;
  std::string OnLeave;
  std::string OnAfterLeave;
  std::unique_ptr<TMenuFilter> MenuFilter;
  std::unique_ptr<TToolbarFilter> ToolbarFilter;
  std::unique_ptr<TAccelFilter> AccelFilter;
};

// Names compare by upper-casing each Windows-1252 character.
bool SameElementName(std::string_view A, std::string_view B);
