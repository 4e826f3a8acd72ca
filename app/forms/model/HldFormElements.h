// The layout elements of a form: labels, frames, formulas, references,
// formatted text, lines, timers, logos, buttons, cards, HTML commands,
// format markers and page controls.  Each record is the common record
// followed by the fields of its class tree, in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/model/HldMaskElement.h"
#include "app/forms/model/HldPictureData.h"

// Declares the virtual constructor and the copy of a class with fields of its own.
#define HLD_ELEMENT_CLASS(Class)                                        \
  std::unique_ptr<THldMaskElement> Create() const override {            \
    return std::make_unique<Class>();                                   \
  }                                                                     \
  void CopyFrom(const THldMaskElement& Other) override

// The other element as class T, or nullptr for another class: CopyFrom
// copies a class's own fields only from its own kind.
template <class T>
const T* SameClass(const THldMaskElement& Other) {
  return dynamic_cast<const T*>(&Other);
}

// Alignment (0 left, 1 centre, 2 right) and line count.
class THldTextElement : public THldMaskElement {
public:
  void CopyFrom(const THldMaskElement& Other) override;
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  uint8_t Alignment = 0;
  uint8_t LineCount = 0;

protected:
  explicit THldTextElement(int16_t Type) : THldMaskElement(Type) {}
};

class THldLabelElement : public THldTextElement {
public:
  THldLabelElement() : THldTextElement(-3) {}
  HLD_ELEMENT_CLASS(THldLabelElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Caption;

protected:
  explicit THldLabelElement(int16_t Type) : THldTextElement(Type) {}
};

class THldFrameElement : public THldLabelElement {
public:
  THldFrameElement() : THldLabelElement(-2) {}
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<THldFrameElement>(); }
};

// A formula.  ValueKind 1: LineCount counts lines; 6: decimal places.
// AutoEntryKind 0 none, 1 formula (the only kinds the record has).
class THldExpressionElement : public THldTextElement {
public:
  THldExpressionElement() : THldTextElement(-4) {}
  HLD_ELEMENT_CLASS(THldExpressionElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  int16_t ValueKind = 1;
  int16_t AutoEntryKind = 0;
  std::string Formula;

protected:
  explicit THldExpressionElement(int16_t Type) : THldTextElement(Type) {}
};

// A formula with a click action.
class THldReferenceElement : public THldExpressionElement {
public:
  THldReferenceElement() : THldExpressionElement(-10) {}
  HLD_ELEMENT_CLASS(THldReferenceElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  THldMaskAction Action;
};

// Text in pieces of at most 255 bytes (256 where a CR LF pair would split).
// Record: text part, 4-byte byte count, the bytes.
class THldFormattedTextElement : public THldTextElement {
public:
  THldFormattedTextElement() : THldTextElement(-11) {}
  HLD_ELEMENT_CLASS(THldFormattedTextElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::vector<std::string> Lines;
};

// The pieces of formatted text Bytes.
std::vector<std::string> SplitFormattedText(std::string_view Bytes);

// Orientation 0 left/top, 1 middle, 2 right/bottom; LineStyle 0 simple,
// 1 double, 2 thick; Direction 0 horizontal, 1 vertical.
class THldLineElement : public THldMaskElement {
public:
  THldLineElement() : THldMaskElement(-9) { Color = 0; }
  HLD_ELEMENT_CLASS(THldLineElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  int16_t Orientation = 1;
  int16_t LineStyle = 0;
  int16_t Direction = 0;
};

// Runs its action every Interval tenths of a second while enabled.
class THldTimerElement : public THldMaskElement {
public:
  THldTimerElement() : THldMaskElement(-13) {}
  HLD_ELEMENT_CLASS(THldTimerElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  uint8_t Enabled = 0;
  int32_t Interval = 100;
  THldMaskAction Action;
};

// A picture stored in the form (embedded) or a linked picture file.
class THldLogoField : public THldMaskElement {
public:
  // Picture sources of the record.
  static constexpr int16_t NoPicture = 0;
  static constexpr int16_t LinkedPicture = 1;
  static constexpr int16_t EmbeddedPicture = 2;

  THldLogoField() : THldMaskElement(-5) {}
  HLD_ELEMENT_CLASS(THldLogoField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;
  void ExpandFileNames(const std::string& Directory) override;
  void MakeRelativeFileNames(const std::string& Directory) override;

  // 0 normal, 1 proportional, 2 stretched.
  int16_t ShowMode = 0;
  int16_t Source = NoPicture;
  std::string FileName;
  THldPictureData Picture;
  THldMaskAction Action;
};

// A button.  Its action's kind follows ActionKind.
class THldMacroField : public THldMaskElement {
public:
  THldMacroField() : THldMaskElement(-6) {}
  HLD_ELEMENT_CLASS(THldMacroField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  int16_t ActionKind = 0;
  std::string Caption;
  THldMaskAction Action;
  std::string FreeText;
  // A bitmap file image, or empty.
  THldPictureData Glyph;
};

struct THldCardItem {
  std::string Text;
  THldMaskAction Action;
};

// A card of a WML deck: two texts and items with actions.
class THldCardElement : public THldMaskElement {
public:
  THldCardElement() : THldMaskElement(-14) {}
  HLD_ELEMENT_CLASS(THldCardElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Text1;
  std::string Text2;
  std::vector<THldCardItem> Items;
};

class THldHTMLCommand : public THldMaskElement {
public:
  THldHTMLCommand() : THldMaskElement(-12) {}
  HLD_ELEMENT_CLASS(THldHTMLCommand);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Command;
};

class THldFormatElement : public THldMaskElement {
public:
  THldFormatElement() : THldMaskElement(-8) {}
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<THldFormatElement>(); }
};

// Pages of elements shown as tab sheets.
class THldPageControlElement : public THldMaskElement {
public:
  THldPageControlElement();
  ~THldPageControlElement() override;
  HLD_ELEMENT_CLASS(THldPageControlElement);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;
  void ExpandFileNames(const std::string& Directory) override;
  void MakeRelativeFileNames(const std::string& Directory) override;
  int32_t GetInnerPageCount() const override { return static_cast<int32_t>(Pages.size()); }
  THldMaskPage* GetInnerPage(int32_t Index) const override;

  int16_t ShowTabs = -1;
  uint8_t AlignClient = 0;
  int32_t TabFontNo = 0;
  std::vector<std::unique_ptr<THldMaskPage>> Pages;
};
