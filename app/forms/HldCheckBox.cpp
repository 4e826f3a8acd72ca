/*
 * Carries a check box's state between the form element, the property inspector, the program's
 * member calls and, in the bound class, a Boolean field. A user's change arrives through OnChange
 * at UserChanged, a program's write through SetCheckedByProgram at StoreChecked; both are virtual,
 * and the bound class overrides them to take the change on to FBinding. In the other direction the
 * binding calls ShowValue to show the record. A bound box needs the edit state before its own
 * state changes, because entering it shows the record again.
 */
#include "app/forms/HldCheckBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtBoolean;

// ---------------------------------------------------------------------------
// THldCheckBox

THldCheckBox::THldCheckBox(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  OnChange = [this] { UserChanged(); };
}

// The handler captures this and calls a virtual method, so it is dropped before the base
// destructors run; a change reported from there would otherwise reach an object already half
// destroyed.
THldCheckBox::~THldCheckBox() { OnChange = nullptr; }

THldInputControl<TCheckBoxBase>* THldCheckBox::NewCopy(TComponent* Owner) { return new THldCheckBox(Owner); }

std::u16string THldCheckBox::AnsiToWideCaption() const { return AnsiToWide(Caption()); }

void THldCheckBox::WriteTextMember(const std::u16string& Text) { SetCaption(WideToAnsi(Text)); }

// A bound box without a field has no record to take its state from, so naming it leaves it
// unchecked.
void THldCheckBox::SetHldName(const std::string& Value) {
  Base::SetHldName(Value);
  if (FDataBound && FDataField.empty()) SetChecked(false);
}

std::string THldCheckBox::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

// The modified flag is set after storing and without comparing states, so writing the state the
// box already has counts as a change too.
void THldCheckBox::SetCheckedByProgram(bool Value) {
  StoreChecked(Value);
  SetModified(true);
}

void THldCheckBox::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  if (Member != 11) return Base::EasyMemberCall(Op, Member, Status, Call, Flags);
  Status = 0;
  RunEasyMember(Status, [&] {
    // A read puts its result into slot 0, a write takes its argument from slot 2. The mask makes
    // 256 uncheck the box (lowest byte 0) and -1 check it (lowest byte 255).
    if (Op == EasyOpRead)
      Call.SetInt64(0, Checked() ? 1 : 0);
    else
      SetCheckedByProgram((Call.Int64(2) & 0xFF) != 0);
  });
}

std::unique_ptr<THldMaskElement> THldCheckBox::CreateElement() { return std::make_unique<THldYesNoField>(); }

void THldCheckBox::ReadProperties(const THldMaskElement& Element) {
  // Each cast is null when the element is not of that kind, and the properties belonging to that
  // kind are then skipped instead of being read from a wrong type.
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  auto* yesNo = dynamic_cast<const THldYesNoField*>(&Element);
  TLoadingScope loading(*this);
  SetDataField(field != nullptr ? field->DataField : std::string());
  ReadCommonProperties(*this, Element);
  if (field != nullptr) SetEditReadOnly(field->ReadOnly != 0);
  // clNone means transparency and is not painted as a colour: the box takes clDefault and becomes
  // transparent. WriteProperties turns the transparent state back into clNone, so the value
  // survives a round trip.
  if (Element.Color == clNone) {
    TCheckBoxBase::SetColor(clDefault);
    SetTransparent(true);
  } else {
    SetColor(Element.Color);
  }
  if (input != nullptr) {
    SetColorFocused(input->ColorFocused);
    SetAlignment(static_cast<TAlignment>(AlignmentCodeToAlignment(input->Alignment)));
  }
  if (yesNo != nullptr) SetCaption(yesNo->Caption);
  SetFontNo(Element.FontNo);
  if (input != nullptr) {
    // The text counts only with kind 1. With another kind it is dropped here, and WriteProperties
    // then writes kind 0 with an empty text.
    FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
    ReadRuleFields(*input);
    FConstraint = input->Constraint;
    FErrorMessage = input->ErrorMessage;
    FPreset = input->Preset;
  }
}

void THldCheckBox::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  auto* yesNo = dynamic_cast<THldYesNoField*>(&Element);
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = Transparent() ? clNone : GetColor();
  if (input != nullptr) input->ColorFocused = GetColorFocused();
  if (yesNo != nullptr) yesNo->Caption = Caption();
  if (field != nullptr) {
    field->DataField = FDataField;
    field->ReadOnly = FOwnReadOnly ? 1 : 0;
  }
  if (input == nullptr) return;
  input->Alignment = AlignmentToAlignmentCode(static_cast<uint8_t>(Alignment()));
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  WriteRuleFields(*input);
  // A check box has no bounds and no pattern, so those three arguments stay empty. With a
  // constraint such as "Eilig" the element's check kind becomes ckCondition.
  WriteEntryCheck(*input, FConstraint, FErrorMessage, {}, {}, {});
  input->Preset = FPreset;
}

bool THldCheckBox::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Caption")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return Caption(); },
        [this](const std::string& Value) { SetCaption(Value); });
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

// The return value says whether the question was answered here; the answer itself is in Has.
bool THldCheckBox::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (PropName != "Caption" && PropName != "ErrorMessage") return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

// The names answered with 1 are those GetValueList has a list for, the names with 3 those
// HasExternalEditor claims. A property added to one of these methods needs its counterpart in the
// other.
uint8_t THldCheckBox::GetButtonType(const std::string& PropName) {
  if (PropName == "DataField" || PropName == "Alignment") return 1;
  if (PropName == "Caption" || PropName == "ErrorMessage") return 3;
  return Base::GetButtonType(PropName);
}

void THldCheckBox::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName != "Alignment") return Base::GetDisplayValue(PropName, Text);
  Text = AlignmentDisplayName(Alignment());
}

std::unique_ptr<TStringList> THldCheckBox::GetValueList(const std::string& PropName) {
  if (PropName == "Alignment") {
    // The inspector offers left and right only.
    auto list = std::make_unique<TStringList>();
    list->Add(AlignmentDisplayName(TAlignment::taLeftJustify));
    list->Add(AlignmentDisplayName(TAlignment::taRightJustify));
    return list;
  }
  if (PropName != "DataField") return Base::GetValueList(PropName);
  // Only Boolean columns are offered, as the binding reads and writes the field as a Boolean.
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr, [](TKdbDataType Type) { return Type == dtBoolean; });
}

bool THldCheckBox::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"Alignment", "Caption", "DataField", "Constraint", "EnableCondition", "EnableNewOnly",
                         "ErrorMessage", "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction",
                         "Preset"}))
    return true;
  return Base::IsPropertyVisible(PropName);
}

// The name need not come from the inspector's list: "Zentriert" is not offered there but still
// centres the box.
bool THldCheckBox::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "Alignment") return Base::SetPropertyValue(PropName, Value);
  SetAlignment(AlignmentFromDisplayName(Value));
  return true;
}

// ---------------------------------------------------------------------------
// THldDBCheckBox

THldDBCheckBox::THldDBCheckBox(TComponent* AOwner)
    : Bound(AOwner, true) {
  // NULL is tested before the conversion, so a NULL field clears the box and AsBoolean is not
  // called on it. ControlValue goes the other way and hands the box's state to the binding.
  FBinding->ShowValue = [this](const TVariant& Value) { SetChecked(!Value.IsNull() && Value.AsBoolean()); };
  FBinding->ControlValue = [this] { return TVariant(Checked()); };
  FollowBindingReadOnly(*FBinding);
}

// A read-only box answers true without touching the dataset; the event then goes on to the base
// class. Otherwise the result starts as false, so an Edit that does not complete counts as
// refused.
bool THldDBCheckBox::StartEdit() {
  if (ReadOnly()) return true;
  bool editing = false;
  Guarded([&] { editing = FBinding->Edit(); });
  return editing;
}

void THldDBCheckBox::mousePressEvent(QMouseEvent* Event) {
  // Only the left button asks for the edit state. When it is refused, the event ends here and the
  // box keeps the state of the record.
  if (Event->button() == Qt::LeftButton && !StartEdit()) return;
  THldCheckBox::mousePressEvent(Event);
}

void THldDBCheckBox::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space && !StartEdit()) return;
  THldCheckBox::keyPressEvent(Event);
}

void THldDBCheckBox::UserChanged() {
  THldCheckBox::UserChanged();
  FBinding->Modify();
}

void THldDBCheckBox::StoreChecked(bool Value) {
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  SetChecked(Value);
  // The value goes into the field at once, so a program that reads the field after writing member
  // 11 finds the new state before any post. A user's click only marks the binding as modified.
  // Without a field just the box changes.
  if (FBinding->Field() != nullptr) FBinding->SetFieldValue(TVariant(Value));
}

void RegisterHldCheckBoxClasses() {
  RegisterMaskControlClass(THldCheckBox::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldCheckBox(Args.Owner); });
  RegisterMaskControlClass(THldDBCheckBox::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBCheckBox(Args.Owner); });
}
