/*
 * Implements a date and time input for forms, once on its own and once bound to a column. User
 * input reaches UserChanged through the two event handlers; the bound class extends it to put its
 * binding into edit mode. In the other direction the binding shows field values through ShowValue
 * and fetches the entered one through ControlValue. ReadProperties and WriteProperties carry the
 * settings from and to the form element, and the inspector methods answer by property name. Text
 * that is no date raises an error instead of being stored as a date.
 */
#include "app/forms/HldDateTimePicker.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataSet.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtDate, KdbDataSet::dtDateTime, KdbDataSet::dtUnknown;

// Returns the exception for the caller to throw. The literal is UTF-8 and is converted first,
// because Text is already in the ANSI code page.
Exception NoTimeStampError(const std::string& Text) {
  return Exception(Format(Utf8ToAnsi("\"%s\" ist kein gültiger Zeitstempel"), {Text}));
}

namespace {

// A bound of 0 means no bound and reads as empty text; BoundFromText turns empty text back into 0,
// so an unset bound survives the round trip.
std::string BoundText(TDateTime Value) { return Value > 0 ? FormatDateTime("c", Value) : std::string(); }

TDateTime BoundFromText(const std::string& Text) {
  if (Text.empty()) return 0;
  TDateTime value;
  if (!TryStrToDateTime(Text, value))
    throw EConvertError(Format("\"%s\" is not a valid date and time", {Text}));
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// THldDateTimePicker

THldDateTimePicker::THldDateTimePicker(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  FLoading = true;
  SetFrameType(THldFrameType::ftStandard);
  FLoading = false;
  // UserChanged is virtual, so in a bound picker both events also reach the binding.
  OnChange = [this] { UserChanged(); };
  OnDateChosen = [this] { UserChanged(); };
}

THldDateTimePicker::~THldDateTimePicker() {
  // The handlers capture this; cleared here, they cannot call into the destroyed part while the
  // base classes are torn down.
  OnChange = nullptr;
  OnDateChosen = nullptr;
}

THldInputControl<TDateEditBase>* THldDateTimePicker::NewCopy(TComponent* Owner) {
  return new THldDateTimePicker(Owner);
}

std::string THldDateTimePicker::GetMinValue() { return BoundText(MinDate()); }
void THldDateTimePicker::SetMinValue(const std::string& Value) { SetMinDate(BoundFromText(Value)); }
std::string THldDateTimePicker::GetMaxValue() { return BoundText(MaxDate()); }
void THldDateTimePicker::SetMaxValue(const std::string& Value) { SetMaxDate(BoundFromText(Value)); }

void THldDateTimePicker::SetDataField(const std::string& Value) {
  Base::SetDataField(Value);
  if (!FDataBound || BoundDataSource() == nullptr) return;
  const TKdbDataType type = FieldDataType();
  // A dtDateTime column turns the time portion on and any other known type turns it off; an
  // unknown type leaves the setting alone.
  if (type != dtUnknown) SetTimePortion(type == dtDateTime);
}

std::string THldDateTimePicker::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

TDataSource* THldDateTimePicker::ShortcutDataSource() {
  QWidget* parent = parentWidget();
  // A null result switches the key shortcuts off in InnerKeyPress: the key then goes to the base
  // class.
  return FitsHeightIn(parent) || parent == nullptr ? nullptr : GetControlDataSource(this);
}

void THldDateTimePicker::StoreDate(TDateTime Value) {
  SetDate(Value);
  UserChanged();
}

// Single letters that fill in the current date or time. In a dtDate column H and T store today's
// date while J and N pass on as ordinary keys; in a dtDateTime column all four store the current
// date and time. The data source must have AutoEdit on or its dataset be inserting, else the key
// also passes on. True means the key is used up.
bool THldDateTimePicker::InnerKeyPress(QKeyEvent* Event) {
  const QString typed = Event->text();
  const char key = typed.size() == 1 ? static_cast<char>(typed[0].unicode()) : 0;
  if (key == 0 || std::string_view("HhTtJjNn").find(key) == std::string_view::npos || ReadOnly())
    return Base::InnerKeyPress(Event);
  TDataSource* source = ShortcutDataSource();
  TDataSet* dataSet = source != nullptr ? source->DataSet() : nullptr;
  if (dataSet == nullptr || !(source->AutoEdit() || dataSet->State() == TDataSetState::dsInsert))
    return Base::InnerKeyPress(Event);
  const bool today = std::string_view("HhTt").find(key) != std::string_view::npos;
  switch (GetSourceFieldDataType(source, FDataField)) {
    case dtDate:
      if (!today) return Base::InnerKeyPress(Event);
      StoreDate(::Date());
      return true;
    case dtDateTime: StoreDate(Now()); return true;
    default: return Base::InnerKeyPress(Event);
  }
}

std::u16string THldDateTimePicker::ReadTextMember() {
  TDateTime value;
  bool null;
  if (!ReadText(value, null)) throw NoTimeStampError(Text());
  return null ? std::u16string() : AnsiToWide(FormatDateTime("c", value));
}

void THldDateTimePicker::WriteTextMember(const std::u16string& Text) {
  const std::string text = WideToAnsi(Text);
  // The control counts as modified whether the text reads or not.
  SetModified(true);
  TDateTime value;
  if (Trim(text).empty()) {
    ClearDate();
  } else if (TryStrToDateTime(text, value)) {
    SetDate(value);
  } else {
    // The unreadable text stays in the control although the call fails; blank text, in contrast,
    // clears the date.
    SetText(text);
    throw NoTimeStampError(text);
  }
}

std::unique_ptr<THldMaskElement> THldDateTimePicker::CreateElement() {
  return std::make_unique<THldDateTimePickerField>();
}

// Each cast opens one group of settings, so an element of a less specific class fills only what it
// has, and one without a data field leaves the picker with an empty one.
void THldDateTimePicker::ReadProperties(const THldMaskElement& Element) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  auto* picker = dynamic_cast<const THldDateTimePickerField*>(&Element);
  TLoadingScope loading(*this);
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  if (field != nullptr) {
    ReadRuleFields(*field);
    SetEditReadOnly(field->ReadOnly != 0);
  }
  if (input != nullptr) {
    FConstraint = input->Constraint;
    FErrorMessage = input->ErrorMessage;
    FPreset = input->Preset;
  }
  SetDataField(field != nullptr ? field->DataField : std::string());
  ReadEditControlColor(*this, Element.Color);
  if (input != nullptr) {
    SetColorFocused(input->ColorFocused);
    // Only kind 1 is taken over. An element of kind 2 with a text therefore reads as no entry, and
    // WriteProperties would save it as kind 0.
    FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
  }
  if (picker != nullptr) {
    SetShowClearButton(picker->ShowClearButton != 0);
    SetShowNowButton(picker->ShowNowButton != 0);
    // Comes after SetDataField, so the stored flag wins over the one just derived from the
    // column's type.
    SetTimePortion(picker->TimePortion != 0);
    SetMaxDate(picker->MaxDate);
    SetMinDate(picker->MinDate);
  }
}

void THldDateTimePicker::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  auto* picker = dynamic_cast<THldDateTimePickerField*>(&Element);
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  if (input != nullptr) input->ColorFocused = GetColorFocused();
  if (field != nullptr) field->DataField = FDataField;
  if (picker != nullptr) {
    picker->ShowClearButton = ShowClearButton() ? 1 : 0;
    picker->ShowNowButton = ShowTodayButton() ? 1 : 0;
    picker->TimePortion = GetTimePortion() ? 1 : 0;
    picker->MaxDate = MaxDate();
    picker->MinDate = MinDate();
  }
  if (field != nullptr) {
    WriteRuleFields(*field);
    // Saves the picker's own flag and not ReadOnly(), which the binding can influence in a bound
    // picker.
    field->ReadOnly = FOwnReadOnly ? 1 : 0;
  }
  if (input == nullptr) return;
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  // The date bounds live in the element's own fields, not in its check.
  WriteEntryCheck(*input, FConstraint, FErrorMessage, {}, {}, {});
  input->Preset = FPreset;
}

bool THldDateTimePicker::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

// The result says whether the name was answered, Has carries the answer. It must agree with
// EditProperty and GetButtonType, which single out the same property.
bool THldDateTimePicker::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (PropName != "ErrorMessage") return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldDateTimePicker::GetButtonType(const std::string& PropName) {
  if (PropName == "DataField") return 1;
  if (PropName == "ErrorMessage") return 3;
  return Base::GetButtonType(PropName);
}

std::unique_ptr<TStringList> THldDateTimePicker::GetValueList(const std::string& PropName) {
  if (PropName != "DataField") return Base::GetValueList(PropName);
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr,
                     [](TKdbDataType Type) { return Type == dtDate || Type == dtDateTime; });
}

bool THldDateTimePicker::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"DataField", "ShowClearButton", "ShowNowButton", "TimePortion", "Constraint",
                         "EnableCondition", "EnableNewOnly", "ErrorMessage", "MaxValue", "MinValue",
                         "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction", "Preset"}))
    return true;
  return Base::IsPropertyVisible(PropName);
}

// ---------------------------------------------------------------------------
// THldDBDateTimePicker

THldDBDateTimePicker::THldDBDateTimePicker(TComponent* AOwner)
    : Bound(AOwner, true) {
  FBinding->ShowValue = [this](const TVariant& Value) {
    if (Value.IsNull())
      ClearDate();
    else
      SetDate(Value.AsDateTime());
  };
  FBinding->ControlValue = [this] { return ControlValue(); };
  FollowBindingReadOnly(*FBinding);
}

// Empty input becomes Null; unreadable text throws, so it never gets to the field.
TVariant THldDBDateTimePicker::ControlValue() {
  TDateTime value;
  bool null;
  if (!ReadText(value, null)) throw NoTimeStampError(Text());
  return null ? TVariant::Null() : TVariant::FromDateTime(value);
}

void THldDBDateTimePicker::SetDataSource(TDataSource* Source) {
  Bound::SetDataSource(Source);
  // The column's type may set the time portion now.
  if (!FDataField.empty()) THldDateTimePicker::SetDataField(FDataField);
}

void THldDBDateTimePicker::SetDataField(const std::string& Value) {
  FBinding->SetFieldName(Value);
  THldDateTimePicker::SetDataField(Value);
}

void THldDBDateTimePicker::UserChanged() {
  THldDateTimePicker::UserChanged();
  FBinding->Modify();
}

bool THldDBDateTimePicker::StartEdit() {
  bool editing = false;
  Guarded([&] { editing = FBinding->Edit(); });
  return editing;
}

bool THldDBDateTimePicker::InnerKeyPress(QKeyEvent* Event) {
  // If the record cannot be put into edit mode, the key is swallowed before it changes the text.
  if (KeyChangesText(*Event) && !ReadOnly() && !StartEdit()) return true;
  return THldDateTimePicker::InnerKeyPress(Event);
}

// Unlike the unbound version, this writes the field at once. When the binding refuses the change,
// picker and field both stay as they are.
void THldDBDateTimePicker::StoreDate(TDateTime Value) {
  if (!FBinding->Modify()) return;
  SetDate(Value);
  FBinding->SetFieldValue(TVariant::FromDateTime(Value));
  FBinding->SetModified(true);
  FModified = true;
}

// Editing starts before the text changes, and the field is written last. For a text such as "abc"
// the middle call throws, so the field keeps its value. Without a field this works like the
// unbound picker.
void THldDBDateTimePicker::WriteTextMember(const std::u16string& Text) {
  if (FBinding->Field() != nullptr) FBinding->Modify();
  THldDateTimePicker::WriteTextMember(Text);
  if (FBinding->Field() != nullptr) FBinding->SetFieldValue(ControlValue());
}

void RegisterHldDateTimePickerClasses() {
  RegisterMaskControlClass(THldDateTimePicker::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDateTimePicker(Args.Owner); });
  RegisterMaskControlClass(THldDBDateTimePicker::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBDateTimePicker(Args.Owner); });
}
