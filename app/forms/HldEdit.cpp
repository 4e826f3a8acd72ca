/*
 * Implements a text edit for forms and its variant bound to a column. ReadProperties and
 * WriteProperties carry the settings between the control and its form element, while the inspector
 * methods offer the same settings to the designer. A key goes through InnerKeyPress, which either
 * turns it into a date or time shortcut or passes it on; a changed text ends in UserChanged, a
 * committed one in CommitValue. The bound edit overrides the storing steps so that values go
 * through FBinding, and it enters the edit state before the text changes. FCount is shared by line
 * count and decimals, so the column type decides how it is read.
 */
#include "app/forms/HldEdit.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <algorithm>

#include "access/KdbDataSet.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataSet.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtAutoInc, KdbDataSet::dtBlob, KdbDataSet::dtDate, KdbDataSet::dtDateTime, KdbDataSet::dtFloat, KdbDataSet::dtTime, KdbDataSet::dtUnknown;

// ---------------------------------------------------------------------------
// THldEdit

THldEdit::THldEdit(TComponent* AOwner, bool DataBound, bool MultiLine) : Base(AOwner, DataBound) {
  if (MultiLine) MakeMultiLine();
  // The flag covers only the first frame type, so that this counts as loading and not as a change
  // to the control.
  FLoading = true;
  SetFrameType(THldFrameType::ftStandard);
  FLoading = false;
  // Installed after the set-up above, so nothing done there can reach UserChanged. The call is
  // virtual: in a bound edit it also marks the binding.
  OnChange = [this] { UserChanged(); };
  OnCommit = [this] { CommitValue(); };
}

THldEdit::~THldEdit() {
  // Both handlers capture this object. They are cleared so that the base destructors cannot call
  // into a part that is already destroyed.
  OnChange = nullptr;
  OnCommit = nullptr;
}

// The multi-line state is fixed at construction, so it has to be passed here; it cannot be set on
// the copy later.
THldInputControl<TEditBase>* THldEdit::NewCopy(TComponent* Owner) { return new THldEdit(Owner, MultiLine()); }

// Without a data source the raw byte is returned, even 0. With one, a text column shows at least
// one line, so 0 gives 1, while any other column gives 1 whatever the byte holds: there it may
// mean decimals.
uint8_t THldEdit::GetLineCount() {
  if (!FDataBound || BoundDataSource() == nullptr) return FCount;
  return IsTextColumnType(FieldDataType()) ? std::max<uint8_t>(FCount, 1) : 1;
}

uint8_t THldEdit::GetDecNum() { return FieldDataType() == dtFloat ? FCount : 0; }

void THldEdit::SetCountByte(uint8_t Value) {
  // Stored before the two calls below, because the bound CountChanged and GetLineCount, which
  // gives the lines to fit, both read it.
  FCount = Value;
  CountChanged();
  FitHeight();
}

void THldEdit::SetHldName(const std::string& Value) {
  Base::SetHldName(Value);
  // Comes after the base call, so a text left by the naming does not stay in a bound edit that has
  // no column to show.
  if (FDataBound && FDataField.empty() && parentWidget() != nullptr) SetText("");
}

void THldEdit::SetDataField(const std::string& Value) {
  Base::SetDataField(Value);
  // Without a column nothing would replace the last value shown, so it is cleared here.
  if (Value.empty()) SetText("");
}

std::string THldEdit::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

std::string THldEdit::FormatValue(const std::string& Text) {
  if (!FDataBound || BoundDataSource() == nullptr) return Text;
  switch (FieldDataType()) {
    case dtFloat: {
      double value;
      // A text that is no number stays as typed, so the user can still correct it.
      if (!TryTextToFloat(Text, value)) return Text;
      std::string text = FloatToFixed(value, GetDecNum());
      // The fixed format writes a point: 3.5 with two decimals becomes "3.50", and "3,50" where
      // the separator is a comma.
      std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
      return text;
    }
    // Keeps hours and minutes: "14:30:00" becomes "14:30". An empty text stays empty.
    case dtTime: return Text.substr(0, 5);
    default: return Text;
  }
}

void THldEdit::CommitValue() {
  const std::string text = Text();
  const std::string formatted = FormatValue(text);
  // The text is set only when formatting changed it, so committing a text already in its final
  // form does nothing.
  if (formatted != text) SetText(formatted);
}

TDataSource* THldEdit::ShortcutDataSource() {
  QWidget* parent = parentWidget();
  // The condition covers both tests before the question mark: an edit that fits its height in its
  // parent, or has no parent, gets no source and therefore no shortcuts.
  return FitsHeightIn(parent) || parent == nullptr ? nullptr : GetControlDataSource(this);
}

void THldEdit::StoreShortcutText(const std::string& Text) {
  SetText(Text);
  // Called explicitly, so that a shortcut counts as a change by the user.
  UserChanged();
}

// Returns true when the key was used up here. Each case that is no shortcut goes to the base
// method, so the key is typed as usual.
bool THldEdit::InnerKeyPress(QKeyEvent* Event) {
  const QString typed = Event->text();
  // Keys without a text, such as the arrows, give 0 and leave at the next test.
  const char key = typed.size() == 1 ? static_cast<char>(typed[0].unicode()) : 0;
  if (key == 0 || std::string_view("HhTtJjNn,").find(key) == std::string_view::npos || ReadOnly())
    return Base::InnerKeyPress(Event);
  TDataSource* source = ShortcutDataSource();
  TDataSet* dataSet = source != nullptr ? source->DataSet() : nullptr;
  // The source must allow automatic editing or the dataset must be inserting; a dataset that is
  // merely in the edit state is not enough.
  if (dataSet == nullptr || !(source->AutoEdit() || dataSet->State() == TDataSetState::dsInsert))
    return Base::InnerKeyPress(Event);
  // Looked up through the source found above, since a plain edit in a grid has no binding of its
  // own to ask.
  const TKdbDataType type = GetSourceFieldDataType(source, FDataField);
  const bool today = std::string_view("HhTt").find(key) != std::string_view::npos;
  const bool now = std::string_view("JjNn").find(key) != std::string_view::npos;
  const TFormatSettings& fs = FormatSettings();
  switch (type) {
    case dtTime:
      // "H" and "T" mean today, which a time column cannot hold, so they are typed as ordinary
      // letters.
      if (!now) return Base::InnerKeyPress(Event);
      StoreShortcutText(FormatDateTime(fs.LongTimeFormat, Now()));
      return true;
    case dtDate:
      if (today) {
        StoreShortcutText(FormatDateTime(fs.ShortDateFormat, Date()));
        return true;
      }
      if (key == ',') {
        // Lets a date be typed with commas: "3,11,2009" arrives as "3.11.2009".
        TypeText(".");
        return true;
      }
      return Base::InnerKeyPress(Event);
    case dtDateTime:
      if (key == ',') {
        TypeText(".");
        return true;
      }
      // The comma is handled above, so only the eight letters get here, and all of them store date
      // and time.
      StoreShortcutText(FormatDateTime("c", Now()));
      return true;
    default: return Base::InnerKeyPress(Event);
  }
}

std::u16string THldEdit::ReadTextMember() { return AnsiToWide(Text()); }

void THldEdit::WriteTextMember(const std::u16string& Text) {
  SetText(WideToAnsi(Text));
  // A text written by a program counts as a change too.
  SetModified(true);
}

std::unique_ptr<THldMaskElement> THldEdit::CreateElement() { return std::make_unique<THldInputField>(); }

void THldEdit::ReadProperties(const THldMaskElement& Element) {
  // The element may be of a simpler type than the edit's own. Either cast can then give null, and
  // only the settings that type holds are read.
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  // Holds for the rest of the method, including the early return below.
  TLoadingScope loading(*this);
  SetDataField(field != nullptr ? field->DataField : std::string());
  // An element of type 8 is read-only whatever its field says.
  SetEditReadOnly(Element.ElementType == 8 || (field != nullptr && field->ReadOnly != 0));
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  ReadEditControlColor(*this, Element.Color);
  if (input == nullptr) {
    return;
  }
  SetColorFocused(input->ColorFocused);
  SetAlignment(AlignmentCodeToAlignment(input->Alignment));
  // Set directly and not through SetCountByte, so the height is not fitted here; CountChanged
  // still brings the decimals up to date.
  FCount = input->LineCount;
  CountChanged();
  SetPassword(input->Password != 0);
  ReadRuleFields(*input);
  // The text is kept only for kind 1. WriteProperties derives the kind from the text, so any other
  // kind is written back as 0.
  FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
  FConstraint = input->Constraint;
  FErrorMessage = input->ErrorMessage;
  ReadRangeTexts(*input, FMinValue, FMaxValue);
  SetEditMask(input->Pattern);
  FPreset = input->Preset;
}

void THldEdit::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  if (field != nullptr) field->DataField = FDataField;
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  if (field != nullptr) {
    // The edit's own flag is written, not the state in effect, so a read-only state that comes
    // from the data does not end up in the form.
    field->ReadOnly = FOwnReadOnly ? 1 : 0;
    WriteRuleFields(*field);
  }
  if (input == nullptr) return;
  input->ColorFocused = GetColorFocused();
  input->Alignment = AlignmentToAlignmentCode(Alignment());
  // The raw byte has to be written. GetLineCount would give 1 for a real column with 2 decimals,
  // and the decimals would be lost.
  input->LineCount = FCount;
  input->Password = Password() ? 1 : 0;
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  WriteEntryCheck(*input, FConstraint, FErrorMessage, FMinValue, FMaxValue, EditMask());
  input->Preset = FPreset;
}

bool THldEdit::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Pattern")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return GetPattern(); },
        [this](const std::string& Value) { SetPattern(Value); });
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

// Two answers: the return value says whether the property is known here, Has whether it has an
// editor.
bool THldEdit::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (PropName != "ErrorMessage" && PropName != "Pattern") return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldEdit::GetButtonType(const std::string& PropName) {
  if (PropName == "DataField" || PropName == "Alignment") return 1;
  // The same two names as in HasExternalEditor; keep both in step.
  if (PropName == "ErrorMessage" || PropName == "Pattern") return 3;
  return Base::GetButtonType(PropName);
}

void THldEdit::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "Alignment") {
    // The name shown here is what SetPropertyValue turns back into an alignment, so both must use
    // the same set of names.
    Text = AlignmentDisplayName(static_cast<TAlignment>(Alignment()));
    return;
  }
  Base::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldEdit::GetValueList(const std::string& PropName) {
  if (PropName == "Alignment") return AlignmentNames();
  if (PropName != "DataField") return Base::GetValueList(PropName);
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr, [](TKdbDataType Type) { return Type != dtBlob; });
}

bool THldEdit::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"Alignment", "DataField", "Password", "LineCount", "DecNum", "Constraint",
                         "EnableCondition", "EnableNewOnly", "ErrorMessage", "MaxValue", "MinValue", "Pattern",
                         "Preset", "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction"}))
    return true;
  // The height follows from the number of lines, so it is not offered as a setting.
  if (PropName == "Height") return false;
  return Base::IsPropertyVisible(PropName);
}

bool THldEdit::IsPropertyReadOnly(const std::string& PropName) {
  // The checks below only add to the base answer; none of them makes a locked property editable
  // again.
  bool readOnly = Base::IsPropertyReadOnly(PropName);
  if (!FDataBound || BoundDataSource() == nullptr) return readOnly;
  const TKdbDataType type = FieldDataType();
  // While the column type is unknown, neither view of the count byte is locked by it. Otherwise a
  // text column offers LineCount, a real column DecNum, and an integer column neither.
  if (type != dtUnknown) {
    if (PropName == "LineCount" && !IsTextColumnType(type)) readOnly = true;
    if (PropName == "DecNum" && type != dtFloat) readOnly = true;
  }
  // The database fills such a column itself, so rules and presets for user input have no use
  // there.
  if (!readOnly && type == dtAutoInc &&
      IsOneOf(PropName, {"Constraint", "EnableCondition", "EnableNewOnly", "ErrorMessage", "MaxValue", "MinValue",
                         "Pattern", "Preset", "AutoEntry", "OnChangeAction", "OnEnterAction", "OnExitAction"}))
    readOnly = true;
  return readOnly;
}

bool THldEdit::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "Alignment") return Base::SetPropertyValue(PropName, Value);
  SetAlignment(static_cast<uint8_t>(AlignmentFromDisplayName(Value)));
  return true;
}

// ---------------------------------------------------------------------------
// THldDBEdit

THldDBEdit::THldDBEdit(TComponent* AOwner, bool MultiLine)
    : Bound(AOwner, true, MultiLine) {
  // The binding works through these two functions: one shows a field's value in the edit, the
  // other fetches the text to store.
  FBinding->ShowText = [this](const std::string& Text) { SetEditValue(Text); };
  FBinding->ControlText = [this] { return EditValue(); };
  // The user types no more characters than a string column holds.
  FBinding->FieldChanged = [this] { SetMaxLength(FBinding->MaxTextLength()); };
  FollowBindingReadOnly(*FBinding);
}

THldInputControl<TEditBase>* THldDBEdit::NewCopy(TComponent* Owner) {
  return BoundCopy(new THldDBEdit(Owner, MultiLine()));
}

void THldDBEdit::SetDataSource(TDataSource* Source) {
  Bound::SetDataSource(Source);
  // Has to follow the base call, which may change the field, because the decimals depend on
  // whether that field is a real one. The same order holds in SetDataField.
  CountChanged();
}

void THldDBEdit::SetDataField(const std::string& Value) {
  Bound::SetDataField(Value);
  CountChanged();
}

void THldDBEdit::CountChanged() {
  // A float field shows as many decimals as the count byte.
  const bool isFloat = dynamic_cast<TFloatField*>(FBinding->Field()) != nullptr;
  // -1 stands for no fixed number of decimals. A count byte of 2 gives 2 for a real field and -1
  // for a string field, where it means lines.
  const int32_t decimals = isFloat ? FCount : -1;
  // Without a change there is no reset, so repeated calls do not disturb the text shown.
  if (decimals == FBinding->FloatDecimals) return;
  FBinding->FloatDecimals = decimals;
  // A text the user has changed but not stored must not be replaced by the field's value.
  if (!FBinding->Modified()) FBinding->Reset();
}

void THldDBEdit::UserChanged() {
  THldEdit::UserChanged();
  FBinding->Modify();
}

bool THldDBEdit::InnerKeyPress(QKeyEvent* Event) {
  // The dataset goes into the edit state before a key changes the text, so
  // that the record it shows then is the one the key changes.
  if (KeyChangesText(*Event) && !ReadOnly()) {
    // A record locked elsewhere refuses the edit state with its message;
    // the key is dropped then and nothing reaches Qt's event delivery.
    bool editing = false;
    // Stays false both when Edit refuses and when it raises, so either way the key is dropped.
    Guarded([&] { editing = FBinding->Edit(); });
    if (!editing) return true;
  }
  return THldEdit::InnerKeyPress(Event);
}

void THldDBEdit::StoreShortcutText(const std::string& Text) {
  // If the record cannot be changed, neither the field nor the flags are touched.
  if (!FBinding->Modify()) return;
  FBinding->SetFieldText(Text);
  FBinding->SetModified(true);
  // Marks the control as well as the binding, so both agree that there is something to post.
  FModified = true;
}

void THldDBEdit::WriteTextMember(const std::u16string& Text) {
  const std::string text = WideToAnsi(Text);
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  // Set after the edit state was entered, or showing the record again would overwrite it.
  SetText(text);
  // Modified also when the field refuses the text: it stays to be posted.
  SetModified(true);
  // Comes last because the field may refuse the text with an exception; text and flag are in place
  // by then. Without a field the text is only shown.
  if (FBinding->Field() != nullptr) FBinding->SetFieldText(text);
}

// Has to run before a form creates these controls by class name. The creators pass MultiLine on
// because it can only be given at construction.
void RegisterHldEditClasses() {
  RegisterMaskControlClass(THldEdit::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldEdit(Args.Owner, Args.MultiLine); });
  RegisterMaskControlClass(THldDBEdit::ClassName(), [](const THldControlCreateArgs& Args) {
    return new THldDBEdit(Args.Owner, Args.MultiLine);
  });
}
