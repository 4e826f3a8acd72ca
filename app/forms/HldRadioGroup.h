// The radio group of the forms: THldRadioGroup, and THldDBRadioGroup bound
// to an enumeration column.  One button per value, in Columns columns; the
// chosen button's value is the column's value, no button chosen is NULL.
// The buttons come from the column's values, or from a selection element's
// values and display texts.  The element colour FF000000 makes the group
// transparent.
//
// Member 8 is the caption (it touches neither the field nor the modified
// state); member 15 `ItemIndex` chooses a button by its index, -1 for none,
// and marks the control modified also when that button was chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/FieldBinding.h"
#include "platform/ui/RadioGroupBase.h"

class THldRadioGroup : public THldInputControl<TRadioGroupBase> {
  using Base = THldInputControl<TRadioGroupBase>;

public:
  explicit THldRadioGroup(TComponent* AOwner) : THldRadioGroup(AOwner, false) {}
  ~THldRadioGroup() override;

  static std::string ClassName() { return "THldRadioGroup"; }

  // Member 15 write: chooses button Index (-1: none) and marks the control
  // modified; raises the list-index error for any other index.
  void SetItemIndexByProgram(int64_t Index);

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "RadioGroup"; }
  std::string GetQualifiedFieldName() override;
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;

protected:
  THldRadioGroup(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;

  // The buttons were made anew.
  virtual void ItemsChanged() {}
  // The user chose a button.
  virtual void UserChanged() { FModified = true; }
  // A program chooses a button: shown, and made the bound field's value
  // to post.
  virtual void StoreItemIndex(int32_t Index) { SetItemIndex(Index); }
  // The group's height is the designer's.
  int32_t FitLineCount() override { return 0; }
};

class THldDBRadioGroup : public THldBoundControl<THldRadioGroup, THldDBRadioGroup> {
  using Bound = THldBoundControl<THldRadioGroup, THldDBRadioGroup>;

public:
  explicit THldDBRadioGroup(TComponent* AOwner);

  static std::string ClassName() { return "THldDBRadioGroup"; }

  void SetDataField(const std::string& Value) override;

protected:
  bool CanChoose() override;
  void ItemsChanged() override;
  void UserChanged() override;
  void StoreItemIndex(int32_t Index) override;

private:
  // One button per value of an enumeration column; none for another.
  void MakeButtonsFromColumn(const std::string& Field);
  void ShowValue(const TVariant& Value);
  TVariant ChosenValue() const;
};

// Registers THldRadioGroup and THldDBRadioGroup with the factory's class
// registry.
void RegisterHldRadioGroupClasses();
