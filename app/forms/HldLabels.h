// The three label controls of user forms: THldLabel shows a fixed caption,
// THldFormulaLabel the value of a formula (the data window evaluates it and
// sets the caption), THldReferenceLabel a formula caption that runs a
// procedure or opens a URL when clicked.  Each derives from the one before
// and overrides its virtual operations.
#pragma once

#include <cstdint>
#include <string>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldControlParts.h"
#include "platform/classlib/Variants.h"
#include "platform/ui/StdControls.h"

class THldLabel : public THldCaptioned<THldControl<TLabelBase>> {
public:
  explicit THldLabel(TComponent* AOwner);
  static std::string ElementTypeName() { return "Label"; }

  // IHldMaskControl
  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  TColor GetColor() override;
  void SetColor(TColor Value) override;
  void SetFont(const TFont& Value) override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  // IHldInspectable
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  virtual uint8_t GetLineCount() { return FLineCount; }
  // Word wrap exactly when the count is not 1; the height follows.
  virtual void SetLineCount(uint8_t Value);
  // The height of the line count in the label's font, plus the border
  // (none inside a grid); nothing for a line count of 0.
  virtual void AdjustHeight();
  TAlignment GetAlignment() const { return Alignment(); }
  // Keeps the transparency.
  void SetAlignment(TAlignment Value);
  // The colour of the disabled style.
  TColor DisabledColor() const { return FDisabledColor; }
  // Transparent: no background, the element's colour is FF000000.
  void SetLabelTransparent(bool Value);

protected:
  // A new control of this class.
  virtual THldLabel* NewOfClass(TComponent* Owner) { return new THldLabel(Owner); }
  virtual int32_t HeightBorder() const { return 8; }
  int32_t FittedHeight(uint8_t Lines) const;
  void ReadLabelLook(const THldMaskElement& Element, uint8_t Alignment);
  void WriteLabelLook(THldMaskElement& Element);
  void resizeEvent(QResizeEvent* Event) override;
  void PaintBorder(QPainter& Painter) override;

  uint8_t FLineCount = 1;
  TColor FDisabledColor = clDefault;
};

class THldFormulaLabel : public THldLabel {
public:
  explicit THldFormulaLabel(TComponent* AOwner);
  static std::string ElementTypeName() { return "CalcLabel"; }

  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  uint8_t GetButtonType(const std::string& PropName) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // Count is lines in count mode 1, decimal places in any other mode.
  uint8_t GetLineCount() override { return FCountMode == 1 ? FCount : 1; }
  void SetLineCount(uint8_t Value) override;
  uint8_t GetDecNum() const { return FCountMode == 1 ? 0 : FCount; }
  void SetDecNum(uint8_t Value);
  uint8_t CountMode() const { return FCountMode; }
  const std::string& GetFormula() const { return FFormula; }
  // Shows the formula as the caption until the data window evaluates it.
  void SetFormula(const std::string& Value);
  // The caption of an evaluated value: a real number with DecNum places.
  void FormatValue(const TVariant& Value, std::string& Text);
  void AdjustHeight() override;

protected:
  THldLabel* NewOfClass(TComponent* Owner) override { return new THldFormulaLabel(Owner); }
  int32_t HeightBorder() const override { return 6; }
  void ReadFormula(const THldMaskElement& Element);

  std::string FFormula;
  uint8_t FCount = 1;
  uint8_t FCountMode = 1;
};

enum class THldActionType : uint8_t { atMacro, atUrl };

class THldReferenceLabel : public THldFormulaLabel {
public:
  explicit THldReferenceLabel(TComponent* AOwner);
  static std::string ElementTypeName() { return "Reference"; }

  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  std::string GetOnClickAction() override { return FClickAction; }
  void SetOnClickAction(const std::string& Value) override { FClickAction = Value; }
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  THldActionType ActionType() const { return FActionType; }
  void SetActionType(THldActionType Value) { FActionType = Value; }

protected:
  THldLabel* NewOfClass(TComponent* Owner) override { return new THldReferenceLabel(Owner); }

  std::string FClickAction;
  THldActionType FActionType = THldActionType::atMacro;
};

// Enters the three label classes in the class registry.
void RegisterLabelControlClasses();
