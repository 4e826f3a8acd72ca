// The check box of the forms: THldCheckBox, and THldDBCheckBox bound to a
// Boolean column.  Its caption is the element's caption; a NULL value
// shows an unchecked box.  The element colour FF000000 makes it
// transparent.
//
// Member 8 is the caption (it touches neither the field nor the modified
// state); member 11 `Checked` reads 1 or 0 and takes its argument's lowest
// byte as the state, as the language's Booleans (0 and -1) need.
#pragma once

#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/CheckBoxBase.h"
#include "platform/ui/FieldBinding.h"

class THldCheckBox : public THldInputControl<TCheckBoxBase> {
  using Base = THldInputControl<TCheckBoxBase>;

public:
  explicit THldCheckBox(TComponent* AOwner) : THldCheckBox(AOwner, false) {}
  ~THldCheckBox() override;

  static std::string ClassName() { return "THldCheckBox"; }

  // Member 11 write: sets the state, stores it and marks the control
  // modified.
  void SetCheckedByProgram(bool Value);

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "CheckBox"; }
  // The check box's frame type leaves its height as it is.
  void SetFrameType(THldFrameType Value) override { THldControl::SetFrameType(Value); }
  void SetHldName(const std::string& Value) override;
  std::string GetQualifiedFieldName() override;
  TColor GetColorFocused() override { return ColorFocused(); }
  void SetColorFocused(TColor Value) override { TCheckBoxBase::SetColorFocused(Value); }
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  THldCheckBox(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override { return AnsiToWideCaption(); }
  void WriteTextMember(const std::u16string& Text) override;

  // The user toggled the box.
  virtual void UserChanged() { FModified = true; }
  // A program sets the state: shown, and stored by a bound check box.
  virtual void StoreChecked(bool Value) { SetChecked(Value); }

private:
  std::u16string AnsiToWideCaption() const;
};

class THldDBCheckBox : public THldBoundControl<THldCheckBox, THldDBCheckBox> {
  using Bound = THldBoundControl<THldCheckBox, THldDBCheckBox>;

public:
  explicit THldDBCheckBox(TComponent* AOwner);

  static std::string ClassName() { return "THldDBCheckBox"; }

protected:
  void UserChanged() override;
  void StoreChecked(bool Value) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  // The dataset goes into the edit state before a click or Space changes
  // the box; false (the change dropped) when it cannot.
  bool StartEdit();
};

// Registers THldCheckBox and THldDBCheckBox with the factory's class
// registry.
void RegisterHldCheckBoxClasses();
