/*
 * Turns a value list into the entries of a combo box and translates between the value a field
 * stores and the text the user sees. An entry such as "True=Ja" is a pair: the stored value before
 * the first "=", the display text after it. FValueList is the shared state; the form element, the
 * column's type or a caller fills it, RefreshItems copies its display texts into the items, and
 * ListChanged lets the bound class show its value through the new list. Translation takes place
 * only in the fixed-list style, so style and list must both be set before a value is shown. The
 * bound class adds the binding's callbacks and enters the edit state before the text changes.
 */
#include "app/forms/HldComboBox.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include "access/KdbDataSet.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataType, KdbDataSet::TKdbFieldDef, KdbDataSet::dtBlob, KdbDataSet::dtBoolean, KdbDataSet::dtEnum;

namespace {

// An entry is a pair when a non-empty name stands before its first "=".
bool IsPair(const std::string& Entry) {
  // "a=b=c" is a pair with the name "a" and the text "b=c", and "a=" is a pair with an empty text.
  // "=b" has no name and is taken whole, as both value and text.
  const size_t equals = Entry.find('=');
  return equals != std::string::npos && equals > 0;
}

std::string EntryName(const std::string& Entry) { return IsPair(Entry) ? Entry.substr(0, Entry.find('=')) : Entry; }

std::string EntryDisplayText(const std::string& Entry) {
  return IsPair(Entry) ? Entry.substr(Entry.find('=') + 1) : Entry;
}

std::string ModeDisplayName(THldValueListMode Mode) {
  return Utf8ToAnsi(Mode == THldValueListMode::vlmAdditional ? "Zusätzlich" : "Ausschließlich");
}

std::string RangeText(int32_t Value) { return IntToStr(Value); }

}  // namespace

// ---------------------------------------------------------------------------
// THldComboBox

THldComboBox::THldComboBox(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  // The loading flag is up while the constructor sets frame and style, and OnChange is assigned
  // only afterwards, so construction does not count as a change by the user.
  FLoading = true;
  SetFrameType(THldFrameType::ftStandard);
  // The fixed-list style while the mode is still vlmAdditional: the two
  // agree once the mode is set.
  SetComboStyle(TComboBoxStyle::csDropDownList);
  FLoading = false;
  OnChange = [this] { UserChanged(); };
}

// The handler captures this, so it is dropped before the base classes are destroyed and can report
// a change no more.
THldComboBox::~THldComboBox() { OnChange = nullptr; }

// The default value is handed over explicitly. The bound class does the same in its own NewCopy,
// which does not pass through this one.
THldInputControl<TComboBoxBase>* THldComboBox::NewCopy(TComponent* Owner) {
  auto* copy = new THldComboBox(Owner);
  copy->SetDefaultValue(FDefaultValue);
  return copy;
}

// The items hold their own copy of the display texts, so the list cannot be replaced without
// rebuilding them.
void THldComboBox::SetValueList(std::vector<std::string> Lines) {
  FValueList = std::move(Lines);
  RefreshItems();
}

void THldComboBox::SetValueListMode(THldValueListMode Value) {
  FValueListMode = Value;
  SetComboStyle(Value == THldValueListMode::vlmAdditional ? TComboBoxStyle::csDropDown
                                                            : TComboBoxStyle::csDropDownList);
  // The items stay the same, but MapsValues depends on the style: a list of pairs starts or stops
  // being translated with the mode, so the value has to be shown again.
  ListChanged();
}

// The first entry decides for the whole list: "a" followed by "b=c" is not translated at all. In
// the style with free typing the text is stored as it stands.
bool THldComboBox::MapsValues() const {
  return ComboStyle() == TComboBoxStyle::csDropDownList && !FValueList.empty() && IsPair(FValueList.front());
}

// The first entry with this name wins. With "False=Nein" and "True=Ja" the value "True" gives
// "Ja"; a value missing from the list is shown unchanged, so it stays visible.
std::string THldComboBox::DisplayTextOf(const std::string& Value) const {
  if (!MapsValues()) return Value;
  for (const std::string& entry : FValueList)
    if (IsPair(entry) && EntryName(entry) == Value) return EntryDisplayText(entry);
  return Value;
}

// The reverse of DisplayTextOf: "Ja" gives "True". A text that no entry shows is returned
// unchanged, and an entry without a name stands for itself.
std::string THldComboBox::StoredValueOf(const std::string& Text) const {
  if (!MapsValues()) return Text;
  // With equal display texts the last entry wins.
  std::string value = Text;
  for (const std::string& entry : FValueList)
    if (EntryDisplayText(entry) == Text) value = EntryName(entry);
  return value;
}

void THldComboBox::RefreshItems() {
  std::vector<std::string> items;
  items.reserve(FValueList.size());
  for (const std::string& entry : FValueList) items.push_back(EntryDisplayText(entry));
  SetItems(std::move(items));
  // Only after the items are in place, so that the value is looked up and shown with the new list.
  ListChanged();
}

void THldComboBox::SetDataField(const std::string& Value) {
  // The comparison ignores case. Setting the same field again returns here, so the column does not
  // reload the list.
  if (SameText(Value, FDataField)) return;
  Base::SetDataField(Value);
  if (!FDataBound) return;
  if (Value.empty()) {
    SetText("");
    return;
  }
  // Without a data source there is no column to ask yet; the bound class loads the list later,
  // when SetDataSource supplies one.
  if (BoundDataSource() != nullptr) LoadListFromColumn();
}

void THldComboBox::LoadListFromColumn() {
  TKdbFieldDef* column = FindColumnDef(BoundDataSource(), FDataField);
  // An unknown column leaves the list and FColumnList as they were, and the items are not rebuilt.
  if (column == nullptr) return;
  switch (column->DataTypeKdb()) {
    case dtBoolean:
      FColumnList = true;
      // A list that already names "False" and "True" in this order keeps its texts, such as
      // "False=Offen" and "True=Erledigt". Any other list is replaced by the default pair.
      if (FValueList.size() != 2 || EntryName(FValueList[0]) != "False" || EntryName(FValueList[1]) != "True")
        FValueList = {"False=Nein", "True=Ja"};
      break;
    case dtEnum: {
      FColumnList = true;
      const std::vector<std::string> values = EnumColumnValues(*column);
      bool same = FValueList.size() == values.size();
      // Count and order must both agree; the loop stops at the first difference. A column value
      // added, removed or moved therefore resets all display texts.
      for (size_t i = 0; same && i < values.size(); ++i) same = EntryName(FValueList[i]) == values[i];
      // Designed display texts survive while the values agree.
      if (!same) {
        FValueList.clear();
        // Each value is paired with itself, so that the list is made of pairs and MapsValues
        // holds, though text and value are still equal.
        for (const std::string& value : values) FValueList.push_back(value + "=" + value);
      }
      break;
    }
    default:
      // Other column types supply no list, and one left over from an earlier field must not stay.
      FValueList.clear();
      FColumnList = false;
      break;
  }
  RefreshItems();
}

// Asks the column afresh, whereas FColumnList only keeps the answer from the last time it was set.
bool THldComboBox::OnColumnListType() {
  if (!FDataBound || BoundDataSource() == nullptr) return false;
  const TKdbDataType type = FieldDataType();
  return type == dtBoolean || type == dtEnum;
}

std::string THldComboBox::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

std::u16string THldComboBox::ReadTextMember() { return AnsiToWide(Text()); }

void THldComboBox::WriteTextMember(const std::u16string& Text) {
  SetText(WideToAnsi(Text));
  SetModified(true);
}

// The element's class follows the column's type, and ReadProperties and WriteProperties in turn
// choose the form of the list by that class. An unbound box, or one on another column type, gets
// the plain input field.
std::unique_ptr<THldMaskElement> THldComboBox::CreateElement() {
  if (FDataBound && BoundDataSource() != nullptr) {
    switch (FieldDataType()) {
      case dtBoolean: return std::make_unique<THldYesNoField>();
      case dtEnum: return std::make_unique<THldSelectionField>();
      default: break;
    }
  }
  return std::make_unique<THldInputField>();
}

void THldComboBox::ReadProperties(const THldMaskElement& Element) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  TLoadingScope loading(*this);
  ReadCommonProperties(*this, Element);
  ReadEditControlColor(*this, Element.Color);
  if (input != nullptr) SetColorFocused(input->ColorFocused);
  // The field comes before the list: setting it can fill or clear FValueList from the column,
  // which would wipe out the element's own texts if they had been read already.
  SetDataField(field != nullptr ? field->DataField : std::string());
  if (field != nullptr) SetEditReadOnly(field->ReadOnly != 0);
  SetFontNo(Element.FontNo);
  if (field != nullptr) ReadRuleFields(*field);
  if (input == nullptr) {
    return;
  }
  FConstraint = input->Constraint;
  FErrorMessage = input->ErrorMessage;
  FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
  // The bounds are shown whatever they are, 2147483647 and 1.7E308 too.
  if (input->CheckKind == ckIntRange) {
    FMinValue = RangeText(input->MinInt);
    FMaxValue = RangeText(input->MaxInt);
  } else if (input->CheckKind == ckFloatRange) {
    FMinValue = FloatToStr(input->MinFloat);
    FMaxValue = FloatToStr(input->MaxFloat);
  }
  SetAlignment(AlignmentCodeToAlignment(input->Alignment));
  SetEditMask(input->Pattern);
  FPreset = input->Preset;
  const std::vector<std::string> lines = ValueListLines(input->ValueList);
  // An element with the single line "Offen" gives "False=Offen" and "True=Ja". The style is set
  // directly here and for a selection, so FValueListMode is not touched.
  if (dynamic_cast<const THldYesNoField*>(&Element) != nullptr) {
    SetComboStyle(TComboBoxStyle::csDropDownList);
    FColumnList = true;
    // Texts the element does not give read "Nein" and "Ja".
    FValueList = {"False=" + (lines.size() > 0 ? lines[0] : std::string("Nein")),
                  "True=" + (lines.size() > 1 ? lines[1] : std::string("Ja"))};
  } else if (auto* selection = dynamic_cast<const THldSelectionField*>(&Element)) {
    SetComboStyle(TComboBoxStyle::csDropDownList);
    FColumnList = true;
    const std::vector<std::string>& values = selection->Values;
    // Texts belong to values by position, so they are used only when the counts agree. Three
    // values with two lines show the values themselves.
    const bool ownTexts = lines.size() == values.size();
    FValueList.clear();
    for (size_t i = 0; i < values.size(); ++i) FValueList.push_back(values[i] + "=" + (ownTexts ? lines[i] : values[i]));
  } else {
    // Kinds 0 and 1 both allow free typing, 2 restricts the entry to the list. Any other kind
    // throws, with the properties read so far already applied.
    switch (input->EntryHelpKind) {
      case 0:
      case 1: SetValueListMode(THldValueListMode::vlmAdditional); break;
      case 2: SetValueListMode(THldValueListMode::vlmExclusive); break;
      default: throw Exception("Ilegal value for ValueListMode in THldComboBox.ReadProperties");
    }
    // An element without a list leaves FValueList as it is.
    if (!input->ValueList.empty()) FValueList = lines;
    FAutoEntry = input->AutoEntry;
  }
  // The branches above assign FValueList directly, so the items are rebuilt once here for all of
  // them.
  RefreshItems();
}

void THldComboBox::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  if (input != nullptr) input->ColorFocused = GetColorFocused();
  Element.Style = 5;
  if (field != nullptr) {
    field->DataField = FDataField;
    WriteRuleFields(*field);
    field->ReadOnly = FOwnReadOnly ? 1 : 0;
  }
  if (input == nullptr) return;
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  // An empty bound is no bound, and a bound that reads is never dropped.
  WriteEntryCheck(*input, FConstraint, FErrorMessage, FMinValue, FMaxValue, EditMask());
  input->Alignment = AlignmentToAlignmentCode(Alignment());
  // Each entry is split into two lists of equal length; an entry that is no pair stands in both
  // with its whole text.
  std::vector<std::string> names, texts;
  for (const std::string& entry : FValueList) {
    names.push_back(EntryName(entry));
    texts.push_back(EntryDisplayText(entry));
  }
  if (dynamic_cast<THldYesNoField*>(&Element) != nullptr) {
    // The two positions stand for False and True, so the names need not be written. A shorter list
    // is filled up with empty texts, a longer one is cut.
    texts.resize(2);
    input->SetValueList(JoinValueListLines(texts));
  } else if (auto* selection = dynamic_cast<THldSelectionField*>(&Element)) {
    // "1=Neu" is written as the value "1" and the text "Neu". Every value gets a text, so that the
    // reader finds equal counts and uses the texts.
    selection->Values = names;
    selection->SetValueList(JoinValueListLines(texts));
  } else {
    input->EntryHelpKind = FValueListMode == THldValueListMode::vlmExclusive ? ehExclusiveValueList : ehValueList;
    // The plain input field has no separate values, so the entries are written whole, names
    // included.
    input->SetValueList(JoinValueListLines(FValueList));
  }
  input->Preset = FPreset;
}

bool THldComboBox::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Pattern")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return GetPattern(); },
        [this](const std::string& Value) { SetPattern(Value); });
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

// "ValueList" is claimed here as well, although opening its editor is left to the base class in
// EditProperty.
bool THldComboBox::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (!IsOneOf(PropName, {"Pattern", "ErrorMessage", "ValueList"})) return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

// As with the check box, 1 goes with the lists of GetValueList and 3 with the names
// HasExternalEditor claims, so these methods have to be changed together.
uint8_t THldComboBox::GetButtonType(const std::string& PropName) {
  if (IsOneOf(PropName, {"DataField", "Alignment", "ValueListMode"})) return 1;
  if (IsOneOf(PropName, {"ValueList", "Pattern", "ErrorMessage"})) return 3;
  return Base::GetButtonType(PropName);
}

void THldComboBox::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "Alignment")
    Text = AlignmentDisplayName(static_cast<TAlignment>(Alignment()));
  else if (PropName == "ValueListMode")
    Text = ModeDisplayName(FValueListMode);
  else
    Base::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldComboBox::GetValueList(const std::string& PropName) {
  if (PropName == "Alignment") return AlignmentNames();
  if (PropName == "ValueListMode") {
    auto list = std::make_unique<TStringList>();
    list->Add(ModeDisplayName(THldValueListMode::vlmAdditional));
    list->Add(ModeDisplayName(THldValueListMode::vlmExclusive));
    return list;
  }
  if (PropName != "DataField") return Base::GetValueList(PropName);
  // Every column type but the blob can be shown as text, where the check box accepts Boolean
  // columns only.
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr, [](TKdbDataType Type) { return Type != dtBlob; });
}

bool THldComboBox::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"Alignment", "DataField", "Constraint", "EnableCondition", "EnableNewOnly",
                         "ErrorMessage", "OnChangeAction", "OnEnterAction", "OnExitAction", "Pattern", "Preset"}))
    return true;
  if (PropName == "ValueList" || PropName == "ValueListMode") {
    // Asking for visibility also brings FColumnList up to date. On a Boolean or enum column the
    // mode is hidden, since the column determines the list, while the list stays visible so that
    // its display texts can be edited.
    FColumnList = OnColumnListType();
    return PropName == "ValueList" || !FColumnList;
  }
  if (PropName == "OnDblClickAction")
    return FValueListMode == THldValueListMode::vlmAdditional && !OnColumnListType();
  return Base::IsPropertyVisible(PropName);
}

bool THldComboBox::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "Alignment") {
    SetAlignment(static_cast<uint8_t>(AlignmentFromDisplayName(Value)));
    return true;
  }
  if (PropName == "ValueListMode") {
    // Only the exact display name of vlmAdditional selects that mode; any other text means the
    // exclusive one. That mode does not offer the double-click action, so a stored one is cleared.
    if (Value == ModeDisplayName(THldValueListMode::vlmAdditional)) {
      SetValueListMode(THldValueListMode::vlmAdditional);
    } else {
      SetValueListMode(THldValueListMode::vlmExclusive);
      FOnDblClickAction.clear();
    }
    return true;
  }
  if (PropName == "DataField") {
    // Removing the field also removes the list it brought and allows free typing again. The items
    // are rebuilt afterwards because the list was cleared directly.
    if (Value.empty()) {
      FColumnList = false;
      FValueList.clear();
      SetValueListMode(THldValueListMode::vlmAdditional);
      RefreshItems();
    } else {
      FOnDblClickAction.clear();
    }
    // Only the side effects are handled here; false tells the caller that the field name itself
    // has not been set.
    return false;
  }
  return Base::SetPropertyValue(PropName, Value);
}

// ---------------------------------------------------------------------------
// THldDBComboBox

THldDBComboBox::THldDBComboBox(TComponent* AOwner)
    : Bound(AOwner, true) {
  // With the pair "1=Neu" a field value of "1" is shown as "Neu", and ControlText turns "Neu" back
  // into "1". MapsValues is asked on each call, so a later change of list or mode takes effect
  // without new callbacks.
  FBinding->ShowText = [this](const std::string& Text) {
    if (MapsValues())
      SetText(DisplayTextOf(Text));
    else
      SetEditValue(Text);
  };
  FBinding->ControlText = [this] { return MapsValues() ? StoredValueOf(Text()) : EditValue(); };
  // The user types no more characters than a string column holds.
  FBinding->FieldChanged = [this] { SetMaxLength(FBinding->MaxTextLength()); };
  FollowBindingReadOnly(*FBinding);
}

THldInputControl<TComboBoxBase>* THldDBComboBox::NewCopy(TComponent* Owner) {
  auto* copy = BoundCopy(new THldDBComboBox(Owner));
  copy->SetDefaultValue(FDefaultValue);
  return copy;
}

// The binding gets the source first, because LoadListFromColumn finds the column through it. This
// is also where the list is loaded when the field name was set before the source.
void THldDBComboBox::SetDataSource(TDataSource* Source) {
  Bound::SetDataSource(Source);
  if (!FDataField.empty() && Source != nullptr) LoadListFromColumn();
}

// The bound base calls the combo box's SetDataField, which loads the list, and then names the
// field to the binding. The comparison is repeated here because the inner early return would not
// keep the binding from being given the same name again.
void THldDBComboBox::SetDataField(const std::string& Value) {
  if (SameText(Value, FDataField)) return;
  // The list first, so that the field's value is shown through it.
  Bound::SetDataField(Value);
}

// Reached whenever the items or the mode change. A reset during an unfinished entry would replace
// the user's text with the record's.
void THldDBComboBox::ListChanged() {
  // The value is shown through the new list, unless the user changed it.
  if (!FBinding->Modified()) FBinding->Reset();
}

// False for a read-only box, unlike the check box. InnerKeyPress therefore tests ReadOnly itself
// first, so that keys in a read-only box still reach the base class.
bool THldDBComboBox::StartEdit() {
  if (ReadOnly()) return false;
  bool editing = false;
  Guarded([&] { editing = FBinding->Edit(); });
  return editing;
}

// True reports the key as handled: when the edit state is refused, the key is swallowed and the
// text stays as it was. Keys that change no text go straight on, so moving through the text does
// not start an edit.
bool THldDBComboBox::InnerKeyPress(QKeyEvent* Event) {
  // The edit state before a key changes the text, so that the record shown
  // then is the one the key changes.
  if (KeyChangesText(*Event) && !ReadOnly() && !TypingLocked() && !StartEdit()) return true;
  return THldComboBox::InnerKeyPress(Event);
}

void THldDBComboBox::UserChanged() {
  THldComboBox::UserChanged();
  FBinding->Modify();
}

void THldDBComboBox::WriteTextMember(const std::u16string& Text) {
  const std::string text = WideToAnsi(Text);
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  SetText(text);
  // Modified also when the field refuses the text: it stays to be posted.
  SetModified(true);
  // The program writes the display text and the field gets the stored value: "Ja" puts "True" into
  // the field when the list maps it.
  if (FBinding->Field() != nullptr) FBinding->SetFieldText(MapsValues() ? StoredValueOf(text) : text);
}

void RegisterHldComboBoxClasses() {
  RegisterMaskControlClass(THldComboBox::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldComboBox(Args.Owner); });
  RegisterMaskControlClass(THldDBComboBox::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBComboBox(Args.Owner); });
}
