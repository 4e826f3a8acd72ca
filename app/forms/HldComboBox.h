// The combo box of the forms: THldComboBox, and THldDBComboBox bound to a
// column.  Its value list holds entries that are a value, or a value, "="
// and a display text: the list and the box show the display text, the
// field keeps the value.  A Boolean column lists "False" and "True", an
// enumeration column its values; for any other column the list is the
// designer's, and the value-list mode decides whether the user may type
// values outside it.
//
// Values are mapped to display texts only in the fixed-list style and
// only when the first entry is a pair; otherwise the text shown is the
// value.  DefaultValue stays with the control and is not stored in the
// element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/ComboBoxBase.h"
#include "platform/ui/FieldBinding.h"

enum class THldValueListMode : uint8_t { vlmAdditional = 0, vlmExclusive = 1 };

class THldComboBox : public THldInputControl<TComboBoxBase> {
  using Base = THldInputControl<TComboBoxBase>;

public:
  explicit THldComboBox(TComponent* AOwner) : THldComboBox(AOwner, false) {}
  ~THldComboBox() override;

  static std::string ClassName() { return "THldComboBox"; }

  // --- The combo box's own properties ---
  const std::vector<std::string>& ValueList() const { return FValueList; }
  // Copies the lines and refreshes the items.
  void SetValueList(std::vector<std::string> Lines);
  THldValueListMode ValueListMode() const { return FValueListMode; }
  // Stores the mode and sets the drop-down style it belongs to.
  void SetValueListMode(THldValueListMode Value);
  // The list is derived from a Boolean or enumeration column.
  bool ColumnList() const { return FColumnList; }
  const std::string& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const std::string& Value) { FDefaultValue = Value; }
  std::string GetMinValue() override { return FMinValue; }
  void SetMinValue(const std::string& Value) override { FMinValue = Value; }
  std::string GetMaxValue() override { return FMaxValue; }
  void SetMaxValue(const std::string& Value) override { FMaxValue = Value; }
  std::string GetPattern() override { return EditMask(); }
  void SetPattern(const std::string& Value) override { SetEditMask(Value); }

  // The text shown for a stored value, and the value stored for a text
  // shown (see above).
  std::string DisplayTextOf(const std::string& Value) const;
  std::string StoredValueOf(const std::string& Text) const;
  // Rebuilds the drop-down items from the value list.
  void RefreshItems();
  // The list from a Boolean or enumeration column, or none for any other
  // column; nothing when the column cannot be looked up.
  void LoadListFromColumn();

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "ComboBox"; }
  void SetDataField(const std::string& Value) override;
  std::string GetQualifiedFieldName() override;
  bool GetHldEnabled() override { return !FOwnReadOnly; }
  void SetHldEnabled(bool Value) override { SetEditReadOnly(!Value); }

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  THldComboBox(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;

  // Values and display texts are mapped (see above).
  bool MapsValues() const;
  // A data-bound combo box with a data source on a Boolean or enumeration
  // column.
  bool OnColumnListType();
  // The list or the mapping changed.
  virtual void ListChanged() {}
  // The user changed the text or chose an item.
  virtual void UserChanged() { FModified = true; }

  std::vector<std::string> FValueList;
  THldValueListMode FValueListMode = THldValueListMode::vlmAdditional;
  bool FColumnList = false;
  std::string FDefaultValue;
  std::string FMinValue, FMaxValue;
};

class THldDBComboBox : public THldBoundControl<THldComboBox, THldDBComboBox> {
  using Bound = THldBoundControl<THldComboBox, THldDBComboBox>;

public:
  explicit THldDBComboBox(TComponent* AOwner);

  static std::string ClassName() { return "THldDBComboBox"; }

  void SetDataSource(TDataSource* Source) override;
  void SetDataField(const std::string& Value) override;

protected:
  THldInputControl* NewCopy(TComponent* Owner) override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  bool CanChoose() override { return StartEdit(); }
  void ListChanged() override;
  void UserChanged() override;

private:
  // The dataset goes into the edit state before the user changes the
  // value; false when it cannot (its message is shown).
  bool StartEdit();

};

// Registers THldComboBox and THldDBComboBox with the factory's class
// registry.
void RegisterHldComboBoxClasses();
