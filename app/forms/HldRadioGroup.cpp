/*
 * Turns a form element into a group of radio buttons and back, and keeps the chosen button of a
 * bound group in step with a dataset field. ReadProperties makes the buttons from the element and
 * WriteProperties stores them again. A click arrives through OnChange in UserChanged, a program's
 * choice through StoreItemIndex; in the bound class both report the change to FBinding. ShowValue
 * and ChosenValue translate between field value and button index, so the buttons have to exist
 * before a value can be shown.
 */
#include "app/forms/HldRadioGroup.h"

#include <algorithm>

#include "access/KdbDataSet.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataType, KdbDataSet::TKdbFieldDef, KdbDataSet::dtBoolean, KdbDataSet::dtEnum;

// ---------------------------------------------------------------------------
// THldRadioGroup

THldRadioGroup::THldRadioGroup(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  SetFrameType(THldFrameType::ftStandard);
  OnChange = [this] { UserChanged(); };
}

// The handler holds this and calls a virtual method, so it is dropped before the base classes are
// torn down and could still report a change.
THldRadioGroup::~THldRadioGroup() { OnChange = nullptr; }

THldInputControl<TRadioGroupBase>* THldRadioGroup::NewCopy(TComponent* Owner) { return new THldRadioGroup(Owner); }

std::u16string THldRadioGroup::ReadTextMember() { return AnsiToWide(Caption()); }

void THldRadioGroup::WriteTextMember(const std::u16string& Text) { SetCaption(WideToAnsi(Text)); }

std::string THldRadioGroup::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

void THldRadioGroup::SetItemIndexByProgram(int64_t Index) {
  // Tested in 64 bits before the cast, and before anything is changed, so a refused index leaves
  // the choice as it was. With three buttons -1 to 2 pass.
  if (Index < -1 || Index >= static_cast<int64_t>(Items().size())) RaiseListIndexError(Index);
  StoreItemIndex(static_cast<int32_t>(Index));
  SetModified(true);
}

void THldRadioGroup::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                    uint8_t Flags) {
  if (Member != 15) return Base::EasyMemberCall(Op, Member, Status, Call, Flags);
  Status = 0;
  // An index error raised inside the lambda reaches the caller as a failed Status and not as an
  // exception.
  RunEasyMember(Status, [&] {
    if (Op == EasyOpRead) {
      Call.SetInt64(0, ItemIndex());
      return;
    }
    SetItemIndexByProgram(Call.Int64(2));
  });
}

std::unique_ptr<THldMaskElement> THldRadioGroup::CreateElement() {
  // Only a group bound to a Boolean column is saved as a yes/no field. An unbound group, or one
  // without a data source, is a selection.
  if (FDataBound && BoundDataSource() != nullptr && FieldDataType() == dtBoolean)
    return std::make_unique<THldYesNoField>();
  return std::make_unique<THldSelectionField>();
}

void THldRadioGroup::ReadProperties(const THldMaskElement& Element) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  ReadCommonProperties(*this, Element);
  // clNone in the element means transparent. WriteProperties reverses this by writing clNone for a
  // transparent group, whatever colour the control holds.
  if (Element.Color == clNone) {
    TRadioGroupBase::SetColor(clDefault);
    SetTransparent(true);
  } else {
    SetColor(Element.Color);
  }
  if (field != nullptr) {
    SetEditReadOnly(field->ReadOnly != 0);
    // In a bound group this may already make buttons from the column; the selection part further
    // down replaces them with the element's own values and texts.
    SetDataField(field->DataField);
  }
  SetFontNo(Element.FontNo);
  if (field != nullptr) ReadRuleFields(*field);
  if (input != nullptr) {
    FConstraint = input->Constraint;
    FErrorMessage = input->ErrorMessage;
    FPreset = input->Preset;
  }
  auto* selection = dynamic_cast<const THldSelectionField*>(&Element);
  // An element that is no selection, such as a yes/no field, carries no values, so the buttons
  // stay as they are.
  if (selection == nullptr) return;
  const std::vector<std::string> captions = ValueListLines(selection->ValueList);
  const std::vector<std::string>& values = selection->Values;
  // Texts and values are paired by position, which works only when their counts agree. Three
  // values with the single text "Offen" show the values themselves.
  const bool ownCaptions = captions.size() == values.size();
  std::vector<TItem> items;
  for (size_t i = 0; i < values.size(); ++i) items.push_back({ownCaptions ? captions[i] : values[i], values[i]});
  SetItems(std::move(items));
  SetColumns(selection->LineCount);
  // Comes after the new buttons are in place, so that a bound group can choose the one that
  // matches its field.
  ItemsChanged();
}

void THldRadioGroup::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = Transparent() ? clNone : GetColor();
  if (field != nullptr) {
    field->DataField = FDataField;
    field->ReadOnly = FOwnReadOnly ? 1 : 0;
    WriteRuleFields(*field);
  }
  if (input == nullptr) return;
  // A radio group knows no range and no pattern: a constraint or nothing.
  WriteEntryCheck(*input, FConstraint, FErrorMessage, {}, {}, {});
  input->Preset = FPreset;
  auto* selection = dynamic_cast<THldSelectionField*>(&Element);
  if (selection == nullptr) return;
  selection->Style = 4;
  // The element may hold values from before; without clearing, the new ones would be appended to
  // them.
  selection->Values.clear();
  std::vector<std::string> captions;
  for (const TItem& item : Items()) {
    selection->Values.push_back(item.Value);
    captions.push_back(item.Caption);
  }
  selection->SetValueList(JoinValueListLines(captions));
  // LineCount has one byte: 300 columns are stored as 255, where a bare cast would give 44.
  selection->LineCount = static_cast<uint8_t>(std::clamp(Columns(), 0, 255));
}

bool THldRadioGroup::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Caption")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return Caption(); },
        [this](const std::string& Value) {
          SetCaption(Value);
          update();
        });
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

bool THldRadioGroup::HasExternalEditor(const std::string& PropName, bool& Has) {
  // The result says whether the question was answered, and Has carries the answer.
  if (PropName != "Caption" && PropName != "ErrorMessage") return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldRadioGroup::GetButtonType(const std::string& PropName) {
  if (PropName == "DataField") return 1;
  if (IsOneOf(PropName, {"ValueList", "ErrorMessage", "Caption"})) return 3;
  return Base::GetButtonType(PropName);
}

std::unique_ptr<TStringList> THldRadioGroup::GetValueList(const std::string& PropName) {
  if (PropName != "DataField") return Base::GetValueList(PropName);
  // Only enumeration columns are offered, the one type MakeButtonsFromColumn makes buttons for.
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr, [](TKdbDataType Type) { return Type == dtEnum; });
}

bool THldRadioGroup::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"ValueList", "DataField", "Columns", "EnableCondition", "EnableNewOnly", "ErrorMessage",
                         "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction", "Preset"}))
    return true;
  return Base::IsPropertyVisible(PropName);
}

// ---------------------------------------------------------------------------
// THldDBRadioGroup

THldDBRadioGroup::THldDBRadioGroup(TComponent* AOwner)
    : Bound(AOwner, true) {
  FBinding->ShowValue = [this](const TVariant& Value) { ShowValue(Value); };
  FBinding->ControlValue = [this] { return ChosenValue(); };
  FollowBindingReadOnly(*FBinding);
}

// The stored values are compared, not the captions, and with exact case. The first match wins if a
// value occurs twice; NULL or an unknown value gives -1, which clears the choice.
void THldDBRadioGroup::ShowValue(const TVariant& Value) {
  int32_t index = -1;
  if (!Value.IsNull()) {
    const std::string text = VarToStr(Value);
    for (size_t i = 0; i < Items().size() && index < 0; ++i)
      if (Items()[i].Value == text) index = static_cast<int32_t>(i);
  }
  SetItemIndex(index);
}

// The reverse of ShowValue: no chosen button becomes NULL, otherwise the button's value is
// returned, not its caption.
TVariant THldDBRadioGroup::ChosenValue() const {
  const int32_t index = ItemIndex();
  return index < 0 ? TVariant::Null() : TVariant(Items()[index].Value);
}

void THldDBRadioGroup::SetDataField(const std::string& Value) {
  if (Value.empty()) {
    // The call goes past Bound to the unbound class; the binding is then released by hand and the
    // buttons go with the column.
    THldRadioGroup::SetDataField(Value);
    FBinding->SetFieldName("");
    FBinding->SetDataSource(nullptr);
    SetItems({});
    return;
  }
  // The buttons are made before the column is bound, so that its value finds them. A name
  // differing only in letter case keeps the present buttons, including captions that came from an
  // element.
  if (!SameText(Value, FBinding->FieldName())) MakeButtonsFromColumn(Value);
  Bound::SetDataField(Value);
}

void THldDBRadioGroup::MakeButtonsFromColumn(const std::string& Field) {
  std::vector<TItem> items;
  // An unknown column, or one that is no enumeration, leaves the list empty, and SetItems then
  // removes the old buttons.
  if (TKdbFieldDef* column = FindColumnDef(BoundDataSource(), Field); column != nullptr && column->DataTypeKdb() == dtEnum)
    for (const std::string& value : EnumColumnValues(*column)) items.push_back({value, value});
  SetItems(std::move(items));
}

void THldDBRadioGroup::ItemsChanged() {
  // New buttons choose none: the value is shown again, unless it was
  // changed.
  if (!FBinding->Modified()) FBinding->Reset();
}

bool THldDBRadioGroup::CanChoose() {
  // Starts as false, so that an Edit that raises an error leaves the choice refused.
  bool editing = false;
  Guarded([&] { editing = FBinding->Edit(); });
  return editing;
}

void THldDBRadioGroup::UserChanged() {
  THldRadioGroup::UserChanged();
  FBinding->Modify();
}

void THldDBRadioGroup::StoreItemIndex(int32_t Index) {
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  SetItemIndex(Index);
}

void RegisterHldRadioGroupClasses() {
  RegisterMaskControlClass(THldRadioGroup::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldRadioGroup(Args.Owner); });
  RegisterMaskControlClass(THldDBRadioGroup::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBRadioGroup(Args.Owner); });
}
