// Field, index and check-constraint definitions.
#include "platform/data/FieldDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

// ---------------------------------------------------------------------------
// TNamedItem and TDefCollection

void TNamedItem::SetName(const std::string& Value) {
  // Assigning the same text again returns before anything is changed, so no notification goes out.
  if (Value == FName) return;
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  // The lookup runs only when the new name differs by more than case. Going from "Ort" to "ORT"
  // would otherwise find this very item and be refused. Empty names skip the check, so several
  // items may be unnamed, and an item outside a definition collection is not checked at all.
  if (defs != nullptr && !Value.empty() && !SameText(Value, FName) && defs->IndexOf(Value) >= 0)
    DatabaseErrorFmt("Duplicate name '%s' in %s", {Value, ClassNameOf(*defs)}, defs->DataSet());
  FName = Value;
  Changed(false);
}

// The dataset is kept apart from the owner, because a detached collection has an owner that is no
// dataset, or none at all; FDataSet is nil then.
TDefCollection::TDefCollection(TDataSet* DataSet, TPersistent* AOwner, TCollectionItemClass ItemClass)
    : TOwnedCollection(AOwner, ItemClass), FDataSet(DataSet) {}

TNamedItem* TDefCollection::Find(std::string_view Name) const {
  const int32_t i = IndexOf(Name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

// Searches from the front and returns the first match. Unnamed items are not unique, so an empty
// name finds the first of them.
int32_t TDefCollection::IndexOf(std::string_view Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(static_cast<TNamedItem*>(Items(i))->Name(), Name)) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStringList& List) const {
  List.Clear();
  for (int32_t i = 0; i < Count(); ++i) List.Add(static_cast<TNamedItem*>(Items(i))->Name());
}

TNamedItem* TDefCollection::AddDef(const std::function<void(TNamedItem*)>& Setup) {
  // The bracket holds notifications back until Setup has filled in the whole item. Without it each
  // setter would report a half-finished definition.
  BeginUpdate();
  auto* item = static_cast<TNamedItem*>(Add());
  try {
    Setup(item);
  } catch (...) {
    // The item goes while the bracket is still open, and EndUpdate still follows, so a failed
    // Setup leaves BeginUpdate and EndUpdate balanced.
    delete item;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return item;
}

void TDefCollection::UpdateDefs(const std::function<void()>& Method) {
  // FUpdated is still false while Method runs, so a nested call from inside Method would run it a
  // second time.
  if (FUpdated) return;
  Method();
  FUpdated = true;
}

void TDefCollection::Update(TCollectionItem*) {
  // Changes made during loading are dropped here and not queued for a later report.
  if (FDataSet != nullptr && (FDataSet->ComponentState() & csLoading) != 0) return;
  if (OnUpdate) OnUpdate(this);
}

// ---------------------------------------------------------------------------
// TFieldDef and TFieldDefs

TFieldDef::TFieldDef(TCollection* Collection) : TNamedItem(Collection) {}

// Gives nil for a definition without a collection or in a collection of another kind; callers have
// to allow for that.
TFieldDefs* TFieldDef::FieldDefs() const { return dynamic_cast<TFieldDefs*>(Collection()); }

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  Changed(false);
}

void TFieldDef::SetSize(int32_t Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(int32_t Value) {
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  // Only the faRequired bit moves: 0x06 (read-only and required) becomes 0x02 when Value is false.
  // Passing through SetAttributes also sends the notification.
  SetAttributes(Value ? (FAttributes | faRequired) : (FAttributes & ~faRequired));
}

void TFieldDef::SetInternalCalcField(bool Value) {
  FInternalCalcField = Value;
  Changed(false);
}

// Zero or a negative number counts as not set. The number then follows the item's place and
// changes when the item is moved.
int32_t TFieldDef::FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }

TFieldClass TFieldDef::FieldClass() const {
  TFieldDefs* defs = FieldDefs();
  if (defs != nullptr && defs->DataSet() != nullptr) return defs->DataSet()->GetFieldClass(FDataType);
  return DefaultFieldClass(FDataType);
}

TField* TFieldDef::CreateField(TComponent* Owner) {
  TFieldDefs* defs = FieldDefs();
  TDataSet* dataSet = defs != nullptr ? defs->DataSet() : nullptr;
  TFieldClass fieldClass = FieldClass();
  // The class is settled before any field exists, so an unknown type raises with nothing to undo.
  if (fieldClass == nullptr) DatabaseErrorFmt("Field '%s' is of an unknown type", {Name()}, dataSet);
  // The unique_ptr frees the field again when one of the steps below raises, for instance over a
  // size its class refuses.
  std::unique_ptr<TField> field = fieldClass(Owner);
  // A GUID field has one size; a definition without size leaves it.
  if (FDataType != ftGuid || FSize != 0) field->SetSize(FSize);
  field->SetFieldName(Name());
  field->SetRequired(Required());
  field->SetReadOnly((FAttributes & faReadonly) != 0);
  if (auto* blob = dynamic_cast<TBlobField*>(field.get())) blob->SetBlobType(FDataType);
  // A precision of 0 means the definition has none, and the field keeps the default of its class.
  if (auto* number = dynamic_cast<TFloatField*>(field.get()); number != nullptr && FPrecision > 0)
    number->SetPrecision(FPrecision);
  if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
  // Joining comes last. Until then the field has no dataset, so the setters above have no open
  // dataset to object to; SetDataSet then checks the dataset's state and the field name once.
  if (dataSet != nullptr) field->SetDataSet(dataSet);
  // From here on Owner, which was passed to the constructor, is responsible for the field.
  return field.release();
}

void TFieldDef::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TFieldDef*>(Source);
  if (source == nullptr) {
    TNamedItem::Assign(Source);
    return;
  }
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  try {
    // The name goes first because it is the step that can raise over a duplicate; the other values
    // are still untouched then.
    SetName(source->Name());
    // The members are written directly, so one Changed below covers them all. A column number
    // given with SetFieldNo is not taken over.
    FDataType = source->FDataType;
    FSize = source->FSize;
    FPrecision = source->FPrecision;
    FAttributes = source->FAttributes;
    FInternalCalcField = source->FInternalCalcField;
    Changed(false);
  } catch (...) {
    if (collection != nullptr) collection->EndUpdate();
    throw;
  }
  if (collection != nullptr) collection->EndUpdate();
}

TFieldDefs::TFieldDefs(TPersistent* AOwner)
    : TDefCollection(dynamic_cast<TDataSet*>(AOwner), AOwner, &NewCollectionItem<TFieldDef>) {}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size, bool Required) {
  // SetName accepts an empty name, so it has to be refused here, before an item is created.
  if (Name.empty()) DatabaseError("Field name missing", DataSet());
  return static_cast<TFieldDef*>(AddDef([&](TNamedItem* Item) {
    auto* def = static_cast<TFieldDef*>(Item);
    def->SetName(Name);
    def->SetDataType(DataType);
    def->SetSize(Size);
    def->SetRequired(Required);
  }));
}

void TFieldDefs::Update() {
  if (DataSet() == nullptr) return;
  TDataSet* dataSet = DataSet();
  UpdateDefs([dataSet] { dataSet->InitFieldDefs(); });
}

// ---------------------------------------------------------------------------
// TIndexDef and TIndexDefs

void TIndexDef::SetFields(const std::string& Value) {
  FFields = Value;
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& Value) {
  FDescFields = Value;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& Value) {
  FCaseInsFields = Value;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& Value) {
  FExpression = Value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  Changed(false);
}

void TIndexDef::SetSource(const std::string& Value) {
  FSource = Value;
  Changed(false);
}

void TIndexDef::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TIndexDef*>(Source);
  if (source == nullptr) {
    TNamedItem::Assign(Source);
    return;
  }
  // No update bracket is opened here, so a new name is reported by SetName and the remaining
  // values by the Changed at the end.
  SetName(source->Name());
  FFields = source->FFields;
  FDescFields = source->FDescFields;
  FCaseInsFields = source->FCaseInsFields;
  FExpression = source->FExpression;
  FSource = source->FSource;
  FOptions = source->FOptions;
  Changed(false);
}

TIndexDefs::TIndexDefs(TDataSet* DataSet) : TDefCollection(DataSet, DataSet, &NewCollectionItem<TIndexDef>) {}

// Unlike a field definition, an index definition may have an empty name. The descending and
// case-insensitive lists and the expression stay empty until set separately.
TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  return static_cast<TIndexDef*>(AddDef([&](TNamedItem* Item) {
    auto* def = static_cast<TIndexDef*>(Item);
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetOptions(Options);
  }));
}

// ---------------------------------------------------------------------------
// Check constraints

void TCheckConstraint::SetCustomConstraint(const std::string& Value) {
  FCustomConstraint = Value;
  Changed(false);
}

void TCheckConstraint::SetErrorMessage(const std::string& Value) {
  FErrorMessage = Value;
  Changed(false);
}

void TCheckConstraint::SetFromDictionary(bool Value) {
  FFromDictionary = Value;
  Changed(false);
}

void TCheckConstraint::SetImportedConstraint(const std::string& Value) {
  FImportedConstraint = Value;
  Changed(false);
}

std::string TCheckConstraint::GetDisplayName() const {
  // The first text that is not empty wins: the name, then the imported condition, then the custom
  // one. The collection item's own default is the last resort.
  if (!FName.empty()) return FName;
  if (!FImportedConstraint.empty()) return FImportedConstraint;
  if (!FCustomConstraint.empty()) return FCustomConstraint;
  return TCollectionItem::GetDisplayName();
}

// The name is kept: a constraint read from storage keeps the name it has
// there, and writing the structure back needs it.
void TCheckConstraint::SetDisplayName(const std::string& Value) {
  // Names of constraints are not compared with each other, so two of them may be equal.
  FName = Value;
  Changed(false);
}

void TCheckConstraint::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TCheckConstraint*>(Source);
  if (source == nullptr) {
    TCollectionItem::Assign(Source);
    return;
  }
  FName = source->FName;
  FCustomConstraint = source->FCustomConstraint;
  FErrorMessage = source->FErrorMessage;
  FImportedConstraint = source->FImportedConstraint;
  FFromDictionary = source->FFromDictionary;
  Changed(false);
}

TCheckConstraints::TCheckConstraints(TPersistent* AOwner)
    : TOwnedCollection(AOwner, &NewCollectionItem<TCheckConstraint>) {}
