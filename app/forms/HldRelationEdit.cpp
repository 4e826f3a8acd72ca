/*
 * Edits the value of a relation column in a multi-line box: the field holds its parts separated by
 * slashes, the box shows one part per line. ShowValue brings the field's text into the box, and
 * TakenValue turns the lines back when the binding asks for them. InnerKeyPress filters the keys,
 * while member writes and lookups go through StoreLines. Going into the edit state shows the
 * record again, so on these paths it comes before the text is changed. The remaining methods
 * exchange properties with the form element and answer the inspector.
 */
#include "app/forms/HldRelationEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/forms/HldControlParts.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtRelation;

THldDBRelationEdit::THldDBRelationEdit(TComponent* AOwner)
    : Bound(AOwner, true) {
  MakeMultiLine();
  // Without wrapping, one text block is one visible line, which is what ApplyScrollBar counts.
  TextEdit()->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextEdit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FLoading = true;
  SetEditControlFrameType(*this, THldFrameType::ftStandard);
  FLoading = false;
  ApplyScrollBar();
  OnChange = [this] { UserChanged(); };
  FBinding->ShowText = [this](const std::string& Text) { ShowValue(Text); };
  FBinding->ControlText = [this] { return TakenValue(Text()); };
  FollowBindingReadOnly(*FBinding);
}

THldDBRelationEdit::~THldDBRelationEdit() {
  // The handler holds this and must not run once this part of the object is gone.
  OnChange = nullptr;
}

// Works in two passes: line breaks become slashes, then pairs of slashes become one. Lines "a",
// empty, "b" give "a//b" and then "a/b", so a single empty line in between is dropped.
std::string THldDBRelationEdit::TakenValue(const std::string& Lines) {
  std::string joined;
  for (size_t i = 0; i < Lines.size(); ++i) {
    // Skips the carriage return of a CR LF pair, which would otherwise give two slashes; a lone
    // one counts as a break.
    if (Lines[i] == '\r' && i + 1 < Lines.size() && Lines[i + 1] == '\n') continue;
    joined += Lines[i] == '\n' || Lines[i] == '\r' ? '/' : Lines[i];
  }
  std::string value;
  for (size_t i = 0; i < joined.size(); ++i) {
    value += joined[i];
    // Each pair is folded once, without looking at the result again: "a///b" becomes "a//b".
    if (joined[i] == '/' && i + 1 < joined.size() && joined[i + 1] == '/') ++i;
  }
  return value;
}

// The value "a/b" gives two lines. A slash typed into the box is thus a separator too and comes
// back as a line break.
std::string THldDBRelationEdit::ShownLines(const std::string& Value) {
  std::string lines = Value;
  std::replace(lines.begin(), lines.end(), '/', '\n');
  return lines;
}

std::string THldDBRelationEdit::LookupTable() {
  return FBinding->DataSet() != nullptr ? LinkedTableOf(BoundDataSource(), FDataField) : std::string();
}

// The new value may have more or fewer lines than the last, so the scroll bar is decided again.
void THldDBRelationEdit::ShowValue(const std::string& Value) {
  SetEditValue(ShownLines(Value));
  ApplyScrollBar();
}

bool THldDBRelationEdit::ScrollBarShown() const {
  return TextEdit()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void THldDBRelationEdit::ApplyScrollBar() {
  // With a line count of 3, three lines show no bar and the fourth brings it. An empty document
  // still has one block.
  const bool more = TextEdit()->document()->blockCount() > FLineCount;
  TextEdit()->setVerticalScrollBarPolicy(more ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void THldDBRelationEdit::SetLineCount(uint8_t Value) {
  if (Value == FLineCount) return;
  FLineCount = Value;
  ApplyScrollBar();
  FitHeight();
}

void THldDBRelationEdit::SetDataField(const std::string& Value) {
  Bound::SetDataField(Value);
  // Without a column there is no value to show, so the text of the old one is removed.
  if (Value.empty()) SetText("");
}

void THldDBRelationEdit::UserChanged() {
  FModified = true;
  FBinding->Modify();
}

bool THldDBRelationEdit::InnerKeyPress(QKeyEvent* Event) {
  const int key = Event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // Tested before the plain Enter below, which would otherwise take this key as well. A true
  // result means the key is used up.
  if (enter && (Event->modifiers() & Qt::ControlModifier) != 0) {
    // Ctrl+Enter is the line break.
    if (ReadOnly()) return true;
    bool editing = false;
    Guarded([&] { editing = FBinding->Edit(); });
    // The break goes in only after Edit succeeded; with an error editing stays false and the text
    // is untouched.
    if (editing) TextEdit()->insertPlainText(QStringLiteral("\n"));
    return true;
  }
  if (enter) {
    // No line break: the key goes on to the form, as from a one-line edit.
    if (QWidget* parent = parentWidget()) {
      // The form gets a copy, because the original event is still being delivered to this box. A
      // local object is enough, since sendEvent returns only after the delivery.
      QKeyEvent passed(Event->type(), key, Event->modifiers(), Event->text());
      QApplication::sendEvent(parent, &passed);
    }
    return true;
  }
  // The dataset goes into the edit state before a key changes the text; a
  // record that cannot be edited drops the key.
  if (KeyChangesText(*Event) && !ReadOnly()) {
    bool editing = false;
    Guarded([&] { editing = FBinding->Edit(); });
    if (!editing) return true;
  }
  return Base::InnerKeyPress(Event);
}

// Shared by the text member and Lookup. Without a bound field the lines are only shown and marked
// as modified.
void THldDBRelationEdit::StoreLines(const std::string& Lines) {
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  SetText(Lines);
  ApplyScrollBar();
  // Modified also when the field refuses the value: it stays to be posted.
  SetModified(true);
  if (FBinding->Field() != nullptr) FBinding->SetFieldText(TakenValue(Lines));
}

void THldDBRelationEdit::Lookup() {
  if (!OnLookup) return;
  OnLookup(*this);
  // The text is read after the handler has run and is stored even if it is unchanged, so a lookup
  // leaves the control modified in either case.
  StoreLines(Text());
}

// Unlike TakenValue this folds nothing: lines "a", empty, "b" read as "a//b", though the field
// would receive "a/b".
std::u16string THldDBRelationEdit::ReadTextMember() {
  std::string text = Text();
  std::replace(text.begin(), text.end(), '\n', '/');
  return AnsiToWide(text);
}

void THldDBRelationEdit::WriteTextMember(const std::u16string& Text) { StoreLines(ShownLines(WideToAnsi(Text))); }

std::unique_ptr<THldMaskElement> THldDBRelationEdit::CreateElement() { return std::make_unique<THldRelationField>(); }

void THldDBRelationEdit::ReadProperties(const THldMaskElement& Element) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  auto* relation = dynamic_cast<const THldAdlField*>(&Element);
  // Lasts until the method returns, by the early return as well.
  TLoadingScope loading(*this);
  SetDataField(field != nullptr ? field->DataField : std::string());
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  ReadEditControlColor(*this, Element.Color);
  if (input == nullptr) return;
  SetColorFocused(input->ColorFocused);
  SetEditReadOnly(input->ReadOnly != 0);
  SetAlignment(AlignmentCodeToAlignment(input->Alignment));
  // Set directly and not through SetLineCount, which would also call FitHeight; only the scroll
  // bar is brought up to date.
  FLineCount = input->LineCount;
  ApplyScrollBar();
  // The text is kept for kind 1 only. WriteProperties works the kind out again from whether the
  // text is empty, so the text of another kind is not written back.
  FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
  FLookupFormName = relation != nullptr ? relation->LinkFormName : std::string();
  FLookupFilter = input->LookupFilter;
  FLookupIndexName = input->LookupIndexName;
  FComment = input->Comment;
  ReadRuleFields(*input);
}

void THldDBRelationEdit::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  auto* relation = dynamic_cast<THldAdlField*>(&Element);
  if (field != nullptr) field->DataField = FDataField;
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  if (input == nullptr) return;
  input->ColorFocused = GetColorFocused();
  input->Alignment = AlignmentToAlignmentCode(Alignment());
  input->LineCount = FLineCount;
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  // Only this element type has a place for the form name; reading from another type leaves the
  // name empty.
  if (relation != nullptr) relation->LinkFormName = FLookupFormName;
  input->Comment = FComment;
  input->LookupFilter = FLookupFilter;
  input->LookupIndexName = FLookupIndexName;
  input->ReadOnly = FOwnReadOnly ? 1 : 0;
  WriteRuleFields(*input);
  // Set after the rule fields, so that this kind stands whatever was written before.
  input->ChangeAction.Kind = 1;
}

// Null is returned only when no handler is set; a handler that answers null gives an empty list.
// Callers that have tested OnGetLookupForms may therefore dereference the result.
std::unique_ptr<TStringList> THldDBRelationEdit::LookupForms() {
  if (!OnGetLookupForms) return nullptr;
  std::unique_ptr<TStringList> forms = OnGetLookupForms(*this, LookupTable());
  return forms != nullptr ? std::move(forms) : std::make_unique<TStringList>();
}

bool THldDBRelationEdit::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Comment")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return FComment; },
        [this](const std::string& Value) { FComment = Value; });
  if (PropName == "LookupFilter")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return FLookupFilter; },
        [this](const std::string& Value) { FLookupFilter = Value; });
  if (PropName == "ErrorMessage") return EditErrorMessage(PassOn);
  return Base::EditProperty(PropName, PassOn);
}

bool THldDBRelationEdit::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (!IsOneOf(PropName, {"Comment", "LookupFilter", "ErrorMessage"})) return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldDBRelationEdit::GetButtonType(const std::string& PropName) {
  if (IsOneOf(PropName, {"DataField", "LookupIndexName", "LookupFormName"})) return 1;
  if (IsOneOf(PropName, {"Comment", "ErrorMessage", "LookupFilter"})) return 3;
  return Base::GetButtonType(PropName);
}

void THldDBRelationEdit::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "LookupFormName" && OnGetLookupForms) {
    // The inspector shows the form's caption, while the control keeps the form name.
    Text = LookupFormCaption(*LookupForms(), FLookupFormName);
    return;
  }
  Base::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldDBRelationEdit::GetValueList(const std::string& PropName) {
  if (PropName == "DataField")
    return ColumnNames(FBinding->DataSet() != nullptr ? BoundDataSource() : nullptr,
                       [](TKdbDataType Type) { return Type == dtRelation; });
  if (PropName == "LookupIndexName") return LookupIndexNames(BoundDataSource(), LookupTable());
  if (PropName == "LookupFormName" && OnGetLookupForms) return LookupFormCaptions(*LookupForms());
  return Base::GetValueList(PropName);
}

bool THldDBRelationEdit::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"Comment", "DataField", "EnableCondition", "EnableNewOnly", "ErrorMessage", "OnChangeAction",
                         "OnDblClickAction", "OnEnterAction", "OnExitAction", "LineCount", "LookupTable",
                         "LookupFormName", "LookupIndexName", "LookupFilter"}))
    return true;
  // SetLineCount fits the height to the number of lines, so the height is not offered beside it.
  if (PropName == "Height") return false;
  return Base::IsPropertyVisible(PropName);
}

bool THldDBRelationEdit::IsPropertyReadOnly(const std::string& PropName) {
  // The table is worked out from the column's link in LookupTable, so there is nothing to set.
  if (PropName == "LookupTable") return true;
  return Base::IsPropertyReadOnly(PropName);
}

bool THldDBRelationEdit::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  // What comes back is a caption from GetValueList, so it goes through the same list of forms and
  // is not assigned as the form name directly.
  if (PropName == "LookupFormName" && OnGetLookupForms) return LookupFormFile(*LookupForms(), Value, FLookupFormName);
  return Base::SetPropertyValue(PropName, Value);
}

void RegisterHldRelationEditClasses() {
  RegisterMaskControlClass(THldDBRelationEdit::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBRelationEdit(Args.Owner); });
}
