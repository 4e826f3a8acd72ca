/*
 * Implements an edit whose value is picked from another table. It keeps the lookup's settings,
 * moves them between control and form element, offers them in the inspector and raises OnLookup
 * when its button is clicked. Whether the edit works on a link column decides the element class it
 * creates and which settings the inspector shows. The bound class adds a field binding and puts
 * the dataset into the edit state before the text changes. The free functions get table, index and
 * form names from the dataset's database or from "file=caption" lists.
 */
#include "app/forms/HldLookupTableEdit.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <exception>

#include "access/KdbDataSet.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataSet.h"
#include "platform/ui/ExceptionBoundary.h"

using KdbDataSet::TKdbDataSet, KdbDataSet::TKdbDataType, KdbDataSet::TKdbDatabase, KdbDataSet::TKdbFieldDef, KdbDataSet::TKdbFieldDefs, KdbDataSet::dtLink, KdbDataSet::dtRelation;

namespace {

const char* const IllegalElement = "Illegal mask element for THldLookupTableEdit in method ReadProperties";

// The inspector's text for a mode, in ANSI. Display, value list and SetPropertyValue all use it,
// so a text picked from the list compares equal when it comes back.
std::string ValueListModeName(THldLookupTableEdit::THldValueListMode Mode) {
  return Utf8ToAnsi(Mode == THldLookupTableEdit::THldValueListMode::vlmExclusive ? "Ausschließlich" : "Zusätzlich");
}

// Every table component of the database of Source's dataset whose table
// name without folder and extension is Table.
template <class TVisit>
void ForEachTableNamed(TDataSource* Source, const std::string& Table, TVisit&& Visit) {
  // A dynamic_cast of null gives null, so the one test below covers a missing source, a missing
  // dataset and a dataset of another kind.
  auto* dataSet = dynamic_cast<TKdbDataSet*>(Source != nullptr ? Source->DataSet() : nullptr);
  if (dataSet == nullptr || Table.empty()) return;
  try {
    TKdbDatabase* database = dataSet->GetDatabase();
    if (database == nullptr) return;
    for (int32_t i = 0; i < database->DataSetCount(); ++i) {
      auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(database->DataSets(i));
      // The loop goes on after a match, so several components open on the same table are each
      // visited and their names can appear twice. Visit runs inside the try: an exception from it
      // ends the search, and what it had already collected stays.
      if (table != nullptr && SameText(ExtractFileNameNoExt(table->TableName()), Table)) Visit(*table);
    }
  } catch (const std::exception&) {
    // A database that cannot be asked offers no names.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the relation edit

std::string LinkedTableOf(TDataSource* Source, const std::string& Field) {
  auto* dataSet = dynamic_cast<TKdbDataSet*>(Source != nullptr ? Source->DataSet() : nullptr);
  if (dataSet == nullptr || Field.empty()) return {};
  try {
    TKdbFieldDefs* defs = dataSet->GetFieldDefsKdb();
    TKdbFieldDef* def = defs != nullptr ? defs->Find(Field) : nullptr;
    // The column's type is not checked here. GetLookupTable makes sure of dtLink first, and
    // another caller has to do the same if it needs a link.
    return def != nullptr ? def->TypeText() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

std::unique_ptr<TStringList> LookupIndexNames(TDataSource* Source, const std::string& Table) {
  auto list = std::make_unique<TStringList>();
  ForEachTableNamed(Source, Table, [&](KdbDataSet::TKdbTable& Found) {
    // Reads the index definitions before they are counted, so that the list reflects the table.
    Found.ReadIndexDefs();
    TIndexDefs& defs = Found.IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) list->Add(defs.Items(i)->Name());
  });
  return list;
}

std::string LookupFormCaption(const TStringList& Forms, const std::string& File) {
  for (const std::string& entry : Forms.Strings()) {
    // The first '=' separates file and caption, so a caption may contain further ones. In
    // "a.frm=Kunden" it is at 5: the first 5 characters are compared with File and the caption
    // starts at 6.
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && entry.compare(0, eq, File) == 0) return entry.substr(eq + 1);
  }
  return {};
}

std::unique_ptr<TStringList> LookupFormCaptions(const TStringList& Forms) {
  auto list = std::make_unique<TStringList>();
  for (const std::string& entry : Forms.Strings()) {
    const size_t eq = entry.find('=');
    // An entry without '=' gives an empty line and is not skipped, so the result has as many lines
    // as Forms, in the same order.
    list->Add(eq == std::string::npos ? std::string() : entry.substr(eq + 1));
  }
  return list;
}

bool LookupFormFile(const TStringList& Forms, const std::string& Caption, std::string& File) {
  bool found = false;
  for (const std::string& entry : Forms.Strings()) {
    const size_t eq = entry.find('=');
    // For an entry such as "a=" the position eq + 1 equals the length, which compare accepts as an
    // empty caption.
    if (eq == std::string::npos || entry.compare(eq + 1, std::string::npos, Caption) != 0) continue;
    // No return here, so the last match wins: with "a=X" and "b=X" the caption X gives b. File
    // stays untouched without a match, and SetPropertyValue relies on that when it passes the
    // stored form name.
    File = entry.substr(0, eq);
    found = true;
  }
  return found;
}

// ---------------------------------------------------------------------------
// THldLookupTableEdit

THldLookupTableEdit::THldLookupTableEdit(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  FLoading = true;
  SetEditControlFrameType(*this, THldFrameType::ftStandard);
  FLoading = false;
  SetBounds(x(), y(), width(), 21);
  // The handlers are attached last, so nothing done earlier in this constructor counts as a user
  // change. UserChanged is virtual, so in the bound class this handler reaches the binding as
  // well.
  OnChange = [this] { UserChanged(); };
  // The click arrives from Qt's event handling, which exceptions must not pass through, so the
  // lookup runs inside Guarded.
  OnButtonClick = [this] { Guarded([this] { Lookup(); }); };
}

THldLookupTableEdit::~THldLookupTableEdit() {
  // Both handlers use this object. They are cleared first because the base destructors run
  // afterwards and could otherwise still call into a part that is already gone.
  OnChange = nullptr;
  OnButtonClick = nullptr;
}

// Returns a fresh edit with default settings; nothing of this edit is copied here.
THldInputControl<TButtonEditBase>* THldLookupTableEdit::NewCopy(TComponent* Owner) {
  return new THldLookupTableEdit(Owner);
}

bool THldLookupTableEdit::WorksOnLinkColumn() {
  QWidget* parent = parentWidget();
  // A parent in which the height is not fitted means a data grid, and there the edit counts as a
  // link column whatever its field type. The answer follows the current parent and field, so it
  // must not be cached.
  if (parent != nullptr && !FitsHeightIn(parent)) return true;
  return FieldDataType() == dtLink;
}

std::string THldLookupTableEdit::GetLookupTable() {
  // Asks for the field type and not WorksOnLinkColumn, so an edit in a grid whose field is not a
  // link still returns its stored name.
  if (FieldDataType() != dtLink) return FLookupTable;
  const std::string linked = LinkedTableOf(BoundDataSource(), FDataField);
  // The stored name also serves when the column's link cannot be determined.
  return linked.empty() ? FLookupTable : linked;
}

void THldLookupTableEdit::SetLookupTable(const std::string& Name) {
  FLookupTable = Name;
  // The outcome depends on the column bound at this moment, so the data field has to be set before
  // the table name.
  if (FieldDataType() == dtLink) FLookupTable.clear();
}

void THldLookupTableEdit::SetLineCount(uint8_t Value) {
  if (Value == FLineCount) return;
  // Stored before the height is fitted, because FitHeight gets the count through FitLineCount.
  FLineCount = Value;
  FitHeight();
}

void THldLookupTableEdit::Lookup() {
  if (OnLookup) OnLookup(*this);
}

void THldLookupTableEdit::SetDataField(const std::string& Value) {
  Base::SetDataField(Value);
  // Without a column no record will replace the text, so the old value is removed here.
  if (Value.empty()) SetText("");
}

void THldLookupTableEdit::SetHldEnabled(bool Value) {
  // With an exclusive list the value comes from the lookup only: the text
  // keeps its state, the button follows.
  if (FValueListMode == THldValueListMode::vlmAdditional) {
    // GetHldEnabled reports the inverse of this flag. With an exclusive list it is not touched, so
    // only the button shows the change.
    FOwnReadOnly = !Value;
    ApplyReadOnly();
  }
  SetButtonEnabled(Value);
}

std::u16string THldLookupTableEdit::ReadTextMember() { return AnsiToWide(Text()); }

void THldLookupTableEdit::WriteTextMember(const std::u16string& Text) {
  SetText(WideToAnsi(Text));
  // Marks the edit as modified explicitly, so a value written by a program counts like one typed
  // by the user, which gets there through UserChanged.
  SetModified(true);
}

std::unique_ptr<THldMaskElement> THldLookupTableEdit::CreateElement() {
  // The class is chosen when the element is created. Reading and writing then go by the class of
  // the element they are given and do not ask again.
  if (WorksOnLinkColumn()) return std::make_unique<THldLinkField>();
  return std::make_unique<THldInputField>();
}

void THldLookupTableEdit::ReadProperties(const THldMaskElement& Element) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  auto* input = dynamic_cast<const THldInputField*>(&Element);
  // Three views of one element. A link field must also be an input field, because a null input
  // raises before the link branch is reached.
  auto* link = dynamic_cast<const THldLinkField*>(&Element);
  // Marks the control as loading until the method is left, by return or by exception.
  TLoadingScope loading(*this);
  // Comes first because SetLookupTable below looks at the type of the bound column.
  SetDataField(field != nullptr ? field->DataField : std::string());
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  ReadEditControlColor(*this, Element.Color);
  // The data field, common properties, font and colour are already applied at this point and stay
  // so when this raises.
  if (input == nullptr) throw Exception(std::string(IllegalElement));
  SetColorFocused(input->ColorFocused);
  // A count of 0 is taken as 1, so WriteProperties later writes 1 for such an element. The field
  // is assigned directly, so this line does not refit the height.
  FLineCount = input->LineCount == 0 ? 1 : input->LineCount;
  // The text is kept only for kind 1. WriteProperties derives the kind from whether the text is
  // empty, so the text of another kind is dropped on the way through.
  FAutoEntry = input->AutoEntryKind == 1 ? input->AutoEntry : std::string();
  FPreset = input->Preset;
  ReadRuleFields(*input);
  if (link != nullptr) {
    // A link field brings no columns and no list mode, so both members keep their previous values.
    FLookupFormName = link->LinkFormName;
    SetLookupTable(link->LookupTable);
  } else {
    FLookupTable = input->LookupTable;
    FLookupFormName = input->LookupFormName;
    FLookupColumns = input->LookupColumns;
    // Only the two lookup kinds are accepted. Another kind raises after table, form and columns
    // have been taken over. In a link field the kind is not looked at.
    if (input->EntryHelpKind == ehLookup)
      FValueListMode = THldValueListMode::vlmAdditional;
    else if (input->EntryHelpKind == ehExclusiveLookup)
      FValueListMode = THldValueListMode::vlmExclusive;
    else
      throw Exception(std::string("Ilegal value for ValueListMode in THldLookupTableEdit.ReadProperties"));
  }
  FComment = input->Comment;
  FLookupFilter = input->LookupFilter;
  FLookupIndexName = input->LookupIndexName;
}

void THldLookupTableEdit::WriteProperties(THldMaskElement& Element) {
  auto* field = dynamic_cast<THldMaskField*>(&Element);
  auto* input = dynamic_cast<THldInputField*>(&Element);
  auto* link = dynamic_cast<THldLinkField*>(&Element);
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  if (input != nullptr) input->ColorFocused = GetColorFocused();
  if (field != nullptr) field->DataField = FDataField;
  if (input == nullptr) throw Exception(std::string(IllegalElement));
  input->AutoEntryKind = FAutoEntry.empty() ? 0 : 1;
  input->AutoEntry = FAutoEntry;
  // True is stored as -1 and false as 0.
  input->EnableNewOnly = FEnableNewOnly ? -1 : 0;
  input->EnableCondition = FEnableCondition;
  input->ChangeAction.Text = FOnChangeAction;
  // The double-click action always gets kind 1, while for change, enter and exit only the text is
  // written.
  input->DblClickAction.Kind = 1;
  input->DblClickAction.Text = FOnDblClickAction;
  input->EnterAction.Text = FOnEnterAction;
  input->ExitAction.Text = FOnExitAction;
  if (link != nullptr) {
    link->LinkFormName = FLookupFormName;
    // Writes the table in effect, because on a bound link column the stored name is empty. The
    // other branch writes the stored name.
    link->SetLookupTable(GetLookupTable());
  } else {
    input->SetLookupTable(FLookupTable);
    input->LookupFormName = FLookupFormName;
    input->LookupColumns = FLookupColumns;
    input->EntryHelpKind = FValueListMode == THldValueListMode::vlmExclusive ? ehExclusiveLookup : ehLookup;
  }
  input->Comment = FComment;
  input->LookupFilter = FLookupFilter;
  input->LookupIndexName = FLookupIndexName;
  input->LineCount = FLineCount;
  input->Preset = FPreset;
}

std::unique_ptr<TStringList> THldLookupTableEdit::LookupForms() {
  if (!OnGetLookupForms) return nullptr;
  std::unique_ptr<TStringList> forms = OnGetLookupForms(*this, GetLookupTable());
  // Null is returned only when no handler is set; a handler that delivers null leads to an empty
  // list. Callers that have checked OnGetLookupForms can therefore dereference the result.
  return forms != nullptr ? std::move(forms) : std::make_unique<TStringList>();
}

bool THldLookupTableEdit::EditProperty(const std::string& PropName, bool& PassOn) {
  // These two properties open the text editor. HasExternalEditor and button type 3 in
  // GetButtonType name the same two, so a further one has to be added in all three places.
  if (PropName == "Comment")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return FComment; },
        [this](const std::string& Value) { FComment = Value; });
  if (PropName == "LookupFilter")
    return EditTextWithDesigner(
        *this, &InspectableImpl(), PassOn, [this] { return FLookupFilter; },
        [this](const std::string& Value) { FLookupFilter = Value; });
  return Base::EditProperty(PropName, PassOn);
}

bool THldLookupTableEdit::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (PropName != "Comment" && PropName != "LookupFilter") return Base::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldLookupTableEdit::GetButtonType(const std::string& PropName) {
  // On a link column the column decides the table, so there is no button, matching
  // IsPropertyReadOnly.
  if (PropName == "LookupTable") return WorksOnLinkColumn() ? 0 : 1;
  // Type 1 announces a list, which GetValueList has to supply under the same names.
  if (IsOneOf(PropName, {"ValueListMode", "LookupColumns", "LookupIndexName", "LookupFormName"})) return 1;
  if (PropName == "Comment" || PropName == "LookupFilter") return 3;
  return Base::GetButtonType(PropName);
}

void THldLookupTableEdit::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "ValueListMode") {
    Text = ValueListModeName(FValueListMode);
    return;
  }
  if (PropName == "LookupFormName" && OnGetLookupForms) {
    // Shows the caption in place of the stored file name, and an empty text if the file is not in
    // the list. Without the handler the base class answers.
    Text = LookupFormCaption(*LookupForms(), FLookupFormName);
    return;
  }
  Base::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldLookupTableEdit::GetValueList(const std::string& PropName) {
  TDataSource* source = BoundDataSource();
  // Without a dataset the base class answers for all properties, including the two fixed modes
  // further down.
  if (source == nullptr || source->DataSet() == nullptr) return Base::GetValueList(PropName);
  if (PropName == "LookupTable" && OnGetLookupTables) {
    std::unique_ptr<TStringList> tables = OnGetLookupTables(*this);
    return tables != nullptr ? std::move(tables) : std::make_unique<TStringList>();
  }
  if (PropName == "DataField") return ColumnNames(source, [](TKdbDataType Type) { return Type != dtRelation; });
  if (PropName == "LookupFormName" && OnGetLookupForms) return LookupFormCaptions(*LookupForms());
  // The index name is offered on link columns too, so this asks for the table in effect.
  // LookupColumns below is hidden there and can use the stored name.
  if (PropName == "LookupIndexName") return LookupIndexNames(source, GetLookupTable());
  if (PropName == "LookupColumns") {
    auto list = std::make_unique<TStringList>();
    ForEachTableNamed(source, FLookupTable, [&](KdbDataSet::TKdbTable& Found) { Found.GetFieldNames(*list); });
    return list;
  }
  if (PropName == "ValueListMode") {
    auto list = std::make_unique<TStringList>();
    list->Add(ValueListModeName(THldValueListMode::vlmAdditional));
    list->Add(ValueListModeName(THldValueListMode::vlmExclusive));
    return list;
  }
  return Base::GetValueList(PropName);
}

bool THldLookupTableEdit::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"LookupFilter", "DataField", "EnableCondition", "EnableNewOnly", "OnChangeAction",
                         "OnDblClickAction", "OnEnterAction", "OnExitAction", "LineCount", "LookupFormName",
                         "LookupTable", "LookupIndexName", "Comment", "Preset"}))
    return true;
  // Hidden on link columns, where WriteProperties does not save these two settings either.
  if (PropName == "LookupColumns" || PropName == "ValueListMode") return !WorksOnLinkColumn();
  // The height follows from LineCount through FitHeight, so it is not offered as a setting of its
  // own.
  if (PropName == "Height") return false;
  return Base::IsPropertyVisible(PropName);
}

bool THldLookupTableEdit::IsPropertyReadOnly(const std::string& PropName) {
  if (PropName == "LookupTable") return WorksOnLinkColumn();
  // SetPropertyValue still accepts this property; its values are the two entries of the list.
  if (PropName == "ValueListMode") return true;
  return Base::IsPropertyReadOnly(PropName);
}

bool THldLookupTableEdit::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "ValueListMode") {
    // Only the exact text of the additional mode selects it. Other texts, an empty one included,
    // select the exclusive mode, and the result is true in both cases.
    FValueListMode = Value == ValueListModeName(THldValueListMode::vlmAdditional) ? THldValueListMode::vlmAdditional
                                                                                  : THldValueListMode::vlmExclusive;
    return true;
  }
  // An unknown caption returns false and leaves the stored form name as it was.
  if (PropName == "LookupFormName" && OnGetLookupForms) return LookupFormFile(*LookupForms(), Value, FLookupFormName);
  return Base::SetPropertyValue(PropName, Value);
}

// ---------------------------------------------------------------------------
// THldDBLookupTableEdit

THldDBLookupTableEdit::THldDBLookupTableEdit(TComponent* AOwner)
    : Bound(AOwner, true) {
  // The two directions of the binding: ShowText puts the field's text into the edit, ControlText
  // hands the edit's text back. Both capture this object, so they must not be called after it is
  // gone.
  FBinding->ShowText = [this](const std::string& Text) { SetEditValue(Text); };
  FBinding->ControlText = [this] { return EditValue(); };
  FollowBindingReadOnly(*FBinding);
}

void THldDBLookupTableEdit::UserChanged() {
  // The base class sets the modified flag first, then the binding learns of the change.
  THldLookupTableEdit::UserChanged();
  FBinding->Modify();
}

bool THldDBLookupTableEdit::InnerKeyPress(QKeyEvent* Event) {
  // The dataset goes into the edit state before a key changes the text; a
  // record that cannot be edited drops the key.
  if (KeyChangesText(*Event) && !ReadOnly()) {
    // Stays false when Edit raises inside Guarded, so a failure drops the key just like a refusal.
    // Returning true reports the key as handled, and the text stays as it is.
    bool editing = false;
    Guarded([&] { editing = FBinding->Edit(); });
    if (!editing) return true;
  }
  return THldLookupTableEdit::InnerKeyPress(Event);
}

void THldDBLookupTableEdit::WriteTextMember(const std::u16string& Text) {
  // Does not call the inherited method, because the binding has to act both before and after the
  // text is set. Without a field only the text and the modified flag change.
  const std::string text = WideToAnsi(Text);
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  SetText(text);
  // Modified also when the field refuses the text: it stays to be posted.
  SetModified(true);
  // Comes last, so the text and the flag are already in place if the field refuses the value.
  if (FBinding->Field() != nullptr) FBinding->SetFieldText(text);
}

// The registry key is the class name, so the name under which a control is requested must equal
// ClassName(). Each creator passes on the owner from its arguments.
void RegisterHldLookupTableEditClasses() {
  RegisterMaskControlClass(THldLookupTableEdit::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldLookupTableEdit(Args.Owner); });
  RegisterMaskControlClass(THldDBLookupTableEdit::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBLookupTableEdit(Args.Owner); });
}
