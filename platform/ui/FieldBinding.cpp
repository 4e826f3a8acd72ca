/*
 * Ties one dataset field to a control's callbacks in both directions. The link's notifications
 * arrive in TLink, which hands them on: a change of activity or layout looks the field up again,
 * works out the read-only state and then shows the value. On the way back Modify sets the modified
 * flag, and UpdateData writes the control's value only while that flag is set. FindField has to
 * run before StateChanged and RecordChanged, because both read the FField it sets.
 */
#include "platform/ui/FieldBinding.h"

#include <algorithm>

#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

class TFieldBinding::TLink : public TDataLink {
public:
  explicit TLink(TFieldBinding& Owner) : FOwner(Owner) {}

protected:
  void ActiveChanged() override {
    FOwner.FindField();
    FOwner.StateChanged();
    FOwner.RecordChanged(nullptr);
  }
  void LayoutChanged() override { ActiveChanged(); }
  void EditingChanged() override { FOwner.StateChanged(); }
  void RecordChanged(TField* Field) override { FOwner.RecordChanged(Field); }
  void UpdateData() override { FOwner.UpdateData(); }

private:
  TFieldBinding& FOwner;
};

TFieldBinding::TFieldBinding() : FLink(std::make_unique<TLink>(*this)) {}

TFieldBinding::~TFieldBinding() = default;

TDataSource* TFieldBinding::DataSource() const { return FLink->DataSource(); }

void TFieldBinding::SetDataSource(TDataSource* Value) {
  // Setting the same source again must not reach RecordChanged, which would show the field anew
  // over the user's typing and clear the modified flag.
  if (Value == FLink->DataSource()) return;
  FLink->SetDataSource(Value);
  FindField();
  StateChanged();
  RecordChanged(nullptr);
}

TDataSet* TFieldBinding::DataSet() const { return FLink->DataSet(); }

void TFieldBinding::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  FindField();
  StateChanged();
  RecordChanged(nullptr);
}

void TFieldBinding::SetReadOnly(bool Value) {
  FReadOnly = Value;
  StateChanged();
}

void TFieldBinding::FindField() {
  TDataSet* dataSet = FLink->DataSet();
  // A closed dataset or an empty name gives null, so a field pointer is not kept once the link is
  // inactive.
  TField* field =
      (FLink->Active() && dataSet != nullptr && !FFieldName.empty()) ? dataSet->FindField(FFieldName) : nullptr;
  const bool changed = field != FField;
  // Assigned before the callback, so a FieldChanged handler already gets the new field from
  // Field().
  FField = field;
  if (changed && FieldChanged) FieldChanged();
}

bool TFieldBinding::CanModify() const {
  return !FReadOnly && FField != nullptr && FLink->Active() && FField->CanModify();
}

void TFieldBinding::StateChanged() {
  if (ReadOnlyChanged) ReadOnlyChanged(!CanModify());
}

void TFieldBinding::RecordChanged(TField* Field) {
  // Null stands for the whole record; a change of some other field is ignored.
  if (Field != nullptr && Field != FField) return;
  if (ShowValue)
    ShowValue(FieldValue());
  else if (ShowText)
    ShowText(FieldText());
  FModified = false;
}

void TFieldBinding::Reset() { RecordChanged(nullptr); }

// CanModify comes first, so a read-only field does not put the dataset into the edit state.
bool TFieldBinding::Edit() { return CanModify() && (FLink->Editing() || FLink->Edit()); }

bool TFieldBinding::Modify() {
  if (!Edit()) return false;
  FModified = true;
  return true;
}

void TFieldBinding::UpdateRecord() { FLink->UpdateRecord(); }

void TFieldBinding::UpdateData() {
  if (!FModified || FField == nullptr) return;
  if (ControlValue)
    SetFieldValue(ControlValue());
  else if (ControlText)
    SetFieldText(ControlText());
  else
    return;
  // An exception from the write skips this line.
  FModified = false;
}

std::string TFieldBinding::FieldText() const {
  if (FField == nullptr || FField->IsNull()) return {};
  // Without decimals of the control's own a float field shows its text.
  if (dynamic_cast<const TFloatField*>(FField) == nullptr || FloatDecimals < 0) return FField->AsString();
  std::string text = FloatToFixed(FField->AsFloat(), FloatDecimals);
  // With two decimals 3.5 becomes "3.50" and then "3,50".
  std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
  return text;
}

int32_t TFieldBinding::MaxTextLength() const {
  return dynamic_cast<const TStringField*>(FField) != nullptr ? FField->Size() : 0;
}

void TFieldBinding::CheckTextLength(const std::string& Text) const {
  const int32_t room = MaxTextLength();
  // A room of 20 takes 20 characters and refuses 21; a room of 0 means no limit.
  if (room > 0 && static_cast<int64_t>(Text.size()) > room)
    throw EDatabaseError(Format(Utf8ToAnsi("Der Text passt nicht in das Feld \"%s\" (höchstens %d Zeichen)."),
                                {FField->FieldName(), room}));
}

void TFieldBinding::SetFieldText(const std::string& Text) {
  if (FField == nullptr) return;
  CheckTextLength(Text);
  double number;
  // A text the number reader refuses, such as "abc", falls through to SetAsString, where the field
  // raises its own error.
  if (dynamic_cast<TFloatField*>(FField) != nullptr && TryTextToFloat(Text, number)) {
    FField->SetAsFloat(number);
    return;
  }
  FField->SetAsString(Text);
}

TVariant TFieldBinding::FieldValue() const {
  if (FField == nullptr || FField->IsNull()) return TVariant::Null();
  return FField->AsVariant();
}

void TFieldBinding::SetFieldValue(const TVariant& Value) {
  if (FField == nullptr) return;
  // Null and Empty clear the field, so they have no length to check.
  if (MaxTextLength() > 0 && !Value.IsNull() && !Value.IsEmpty()) CheckTextLength(VarToStr(Value));
  FField->SetAsVariant(Value);
}
