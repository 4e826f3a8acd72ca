// The date-time picker of the forms: THldDateTimePicker, and
// THldDBDateTimePicker bound to a date or date-time column.  A date edit
// with a drop-down calendar; the time portion shows and keeps the time of
// day.  Its minimum and maximum limit the calendar only; they are kept in
// the element's own date bounds, not as its entry check.
//
// The picker reads typed text itself, so a text that names no date gets
// the same German message for the user as for a program: member 8 fails
// with it, and posting the record refuses it (the text stays).
//
// Shortcuts on a data-bound picker (or a plain one inside a grid) whose
// data source may edit: "H"/"T" put today into a date column, any of
// "H", "T", "J", "N" the date and time into a date-time column.
#pragma once

#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/DateEdit.h"
#include "platform/ui/FieldBinding.h"

class THldDateTimePicker : public THldInputControl<TDateEditBase> {
  using Base = THldInputControl<TDateEditBase>;

public:
  explicit THldDateTimePicker(TComponent* AOwner) : THldDateTimePicker(AOwner, false) {}
  ~THldDateTimePicker() override;

  static std::string ClassName() { return "THldDateTimePicker"; }

  // The bounds as texts: empty for none (a bound of 0 or less); a text
  // that names no date raises EConvertError and keeps the old bound.
  std::string GetMinValue() override;
  void SetMinValue(const std::string& Value) override;
  std::string GetMaxValue() override;
  void SetMaxValue(const std::string& Value) override;
  bool GetShowClearButton() const { return ShowClearButton(); }
  void SetShowClearButtonFlag(bool Value) { SetShowClearButton(Value); }
  bool GetShowNowButton() const { return ShowTodayButton(); }
  void SetShowNowButton(bool Value) { SetShowTodayButton(Value); }
  bool GetTimePortion() const { return Kind() == TDateEditKind::dekDateTime; }
  void SetTimePortion(bool Value) { SetKind(Value ? TDateEditKind::dekDateTime : TDateEditKind::dekDate); }

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "DateTimePicker"; }
  // The picker's frame type leaves its height as it is.
  void SetFrameType(THldFrameType Value) override { SetEditControlFrameType(*this, Value); }
  void SetDataField(const std::string& Value) override;
  std::string GetQualifiedFieldName() override;

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;

protected:
  THldDateTimePicker(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;

  // The data source of the shortcuts: the binding's, or for a plain picker
  // in a grid the grid's.
  virtual TDataSource* ShortcutDataSource();
  // Puts a shortcut's date into the control and the field.
  virtual void StoreDate(TDateTime Value);
  // The user changed the text or chose a date.
  virtual void UserChanged() { FModified = true; }
};

class THldDBDateTimePicker : public THldBoundControl<THldDateTimePicker, THldDBDateTimePicker> {
  using Bound = THldBoundControl<THldDateTimePicker, THldDBDateTimePicker>;

public:
  explicit THldDBDateTimePicker(TComponent* AOwner);

  static std::string ClassName() { return "THldDBDateTimePicker"; }

  void SetDataSource(TDataSource* Source) override;
  void SetDataField(const std::string& Value) override;

protected:
  void WriteTextMember(const std::u16string& Text) override;
  TDataSource* ShortcutDataSource() override { return FBinding->DataSource(); }
  void StoreDate(TDateTime Value) override;
  void UserChanged() override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  bool CanChoose() override { return StartEdit(); }

private:
  // The dataset goes into the edit state before the user changes the
  // value, so that the record shown then is the one changed; false when
  // it cannot (a record locked elsewhere: its message is shown).
  bool StartEdit();
  // The value to post: the date shown, Null for an empty text; raises the
  // picker's message for a text that names no date.
  TVariant ControlValue();
};

// The message for a text that names no date-time.
Exception NoTimeStampError(const std::string& Text);

// Registers THldDateTimePicker and THldDBDateTimePicker with the factory's
// class registry.
void RegisterHldDateTimePickerClasses();
