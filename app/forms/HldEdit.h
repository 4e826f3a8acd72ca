// The edit control of the forms: THldEdit, and THldDBEdit bound to a
// column of the window's data source.
//
// One count byte holds the number of lines for a text column and the
// number of decimals for a real column; LineCount and DecNum are two views
// of it.  A multi-line edit (fixed at construction) wraps its text and
// moves the caret by the text's own lines.  The pattern is the one entry
// rule the edit applies itself, as the input mask of its editor.
//
// Shortcuts on a data-bound edit (or a plain one inside a grid) whose data
// source may edit: "H"/"T" put today into a date column, "J"/"N" the time
// into a time column, any of them date and time into a date-time column;
// "," types "." into date and date-time columns.
//
// A real column's text is formatted with DecNum decimals, and a time
// column's cut to hours and minutes, when the edited value is committed
// (Enter or leaving the control), not while the user types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/FieldBinding.h"

class THldEdit : public THldInputControl<TEditBase> {
  using Base = THldInputControl<TEditBase>;

public:
  explicit THldEdit(TComponent* AOwner, bool MultiLine = false) : THldEdit(AOwner, false, MultiLine) {}
  ~THldEdit() override;

  static std::string ClassName() { return "THldEdit"; }

  // --- The edit's own properties ---
  std::string GetMinValue() override { return FMinValue; }
  void SetMinValue(const std::string& Value) override { FMinValue = Value; }
  std::string GetMaxValue() override { return FMaxValue; }
  void SetMaxValue(const std::string& Value) override { FMaxValue = Value; }
  std::string GetPattern() override { return EditMask(); }
  void SetPattern(const std::string& Value) override { SetEditMask(Value); }
  uint8_t CountByte() const { return FCount; }
  uint8_t GetLineCount();
  void SetLineCount(uint8_t Value) { SetCountByte(Value); }
  uint8_t GetDecNum();
  void SetDecNum(uint8_t Value) { SetCountByte(Value); }

  // The text formatted for the column (see above); unchanged for any
  // control that is not data-bound with a data source.
  std::string FormatValue(const std::string& Text);

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "Edit"; }
  void SetHldName(const std::string& Value) override;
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
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  THldEdit(TComponent* AOwner, bool DataBound, bool MultiLine);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;

  // The data source of the shortcuts: the binding's, or for a plain edit
  // in a grid the grid's.
  virtual TDataSource* ShortcutDataSource();
  // Puts a shortcut's text into the control and the field.
  virtual void StoreShortcutText(const std::string& Text);
  // The height fits the lines shown.
  int32_t FitLineCount() override { return GetLineCount(); }
  void SetCountByte(uint8_t Value);
  virtual void CountChanged() {}
  // The user changed the text.
  virtual void UserChanged() { FModified = true; }
  // The value was committed: format it.
  void CommitValue();

  uint8_t FCount = 1;
  std::string FMinValue, FMaxValue;
};

class THldDBEdit : public THldBoundControl<THldEdit, THldDBEdit> {
  using Bound = THldBoundControl<THldEdit, THldDBEdit>;

public:
  explicit THldDBEdit(TComponent* AOwner, bool MultiLine = false);

  static std::string ClassName() { return "THldDBEdit"; }

  void SetDataSource(TDataSource* Source) override;
  void SetDataField(const std::string& Value) override;

protected:
  THldInputControl* NewCopy(TComponent* Owner) override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  TDataSource* ShortcutDataSource() override { return FBinding->DataSource(); }
  void StoreShortcutText(const std::string& Text) override;
  void CountChanged() override;
  void UserChanged() override;
};

// Registers THldEdit and THldDBEdit with the factory's class registry.
void RegisterHldEditClasses();
