// Field, foreign-key and full-text index definitions.
#include "access/KdbDataSetDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

namespace KdbDataSet {

namespace {

// The AutoInc type text of a new definition: the first column.
constexpr const char* FirstColumnTypeText = "$1";

// Runs Change inside the collection's BeginUpdate and EndUpdate.
template <class TChange>
void InsideUpdate(TCollection* Collection, TChange&& Change) {
  // An item outside a collection has no update count to hold, so the change runs on its own.
  if (Collection == nullptr) {
    Change();
    return;
  }
  Collection->BeginUpdate();
  try {
    Change();
  } catch (...) {
    // The count is lowered on failure too; otherwise the collection would stay in its update state
    // and hold back later change notices.
    Collection->EndUpdate();
    throw;
  }
  Collection->EndUpdate();
}

}  // namespace

// ---------------------------------------------------------------------------
// TKdbFieldDef

TKdbFieldDef::TKdbFieldDef(TCollection* Collection) : TCollectionItem(Collection) {
  // The base constructor has already entered the item in Collection, so FieldDefs() can answer
  // here. It gives null for a collection of another class, which raises just like a missing
  // mirrored collection.
  TKdbFieldDefs* defs = FieldDefs();
  if (defs == nullptr || defs->MirroredFieldDefs() == nullptr)
    throw EDatabaseError(std::string("FieldDef does not exist."));
  // Only the ID is kept, not the pointer. If the mirrored definition is freed elsewhere, a later
  // lookup finds nothing instead of following a dangling pointer.
  FFieldDefId = defs->MirroredFieldDefs()->AddFieldDef()->ID();
  FDataTypeKdb = FieldTypeToDataType(MirroredFieldDef().DataType());
  if (FDataTypeKdb == dtAutoInc) StartAutoIncTypeText();
}

// Adopts a mirrored definition that already exists; TKdbFieldDefs::Items comes this way. An ID
// that the mirrored collection does not hold raises EDatabaseError in the body.
TKdbFieldDef::TKdbFieldDef(TCollection* Collection, int32_t FieldDefId)
    : TCollectionItem(Collection), FFieldDefId(FieldDefId) {
  FDataTypeKdb = FieldTypeToDataType(MirroredFieldDef().DataType());
  if (FDataTypeKdb == dtAutoInc) StartAutoIncTypeText();
}

// Runs before the base destructor takes the item out of its collection, so the lookup by ID still
// works. When the mirrored definition is already gone, the lookup gives null and the delete does
// nothing.
TKdbFieldDef::~TKdbFieldDef() { delete FindFieldDef(); }

TKdbFieldDefs* TKdbFieldDef::FieldDefs() const { return dynamic_cast<TKdbFieldDefs*>(Collection()); }

TFieldDef* TKdbFieldDef::FindFieldDef() const {
  const TKdbFieldDefs* defs = FieldDefs();
  if (defs == nullptr || defs->MirroredFieldDefs() == nullptr) return nullptr;
  return static_cast<TFieldDef*>(defs->MirroredFieldDefs()->FindItemID(FFieldDefId));
}

// The raising form of FindFieldDef, for callers that cannot go on without the definition. Don't
// hold the reference across calls that may free mirrored definitions.
TFieldDef& TKdbFieldDef::MirroredFieldDef() const {
  TFieldDef* def = FindFieldDef();
  if (def == nullptr) throw EDatabaseError(std::string("FieldDef does not exist."));
  return *def;
}

// Each accessor from here to SetFieldNo looks the definition up anew, so it sees changes made
// directly on the mirrored TFieldDef and raises once that is gone.
std::string TKdbFieldDef::Name() const { return MirroredFieldDef().Name(); }
void TKdbFieldDef::SetName(const std::string& Value) { MirroredFieldDef().SetName(Value); }
int32_t TKdbFieldDef::Size() const { return MirroredFieldDef().Size(); }
void TKdbFieldDef::SetSize(int32_t Value) { MirroredFieldDef().SetSize(Value); }
int32_t TKdbFieldDef::Precision() const { return MirroredFieldDef().Precision(); }
void TKdbFieldDef::SetPrecision(int32_t Value) { MirroredFieldDef().SetPrecision(Value); }
bool TKdbFieldDef::Required() const { return MirroredFieldDef().Required(); }
void TKdbFieldDef::SetRequired(bool Value) { MirroredFieldDef().SetRequired(Value); }
TFieldType TKdbFieldDef::DataType() const { return MirroredFieldDef().DataType(); }
void TKdbFieldDef::SetDataType(TFieldType Value) { MirroredFieldDef().SetDataType(Value); }
TFieldAttributes TKdbFieldDef::Attributes() const { return MirroredFieldDef().Attributes(); }
void TKdbFieldDef::SetAttributes(TFieldAttributes Value) { MirroredFieldDef().SetAttributes(Value); }
bool TKdbFieldDef::InternalCalcField() const { return MirroredFieldDef().InternalCalcField(); }
void TKdbFieldDef::SetInternalCalcField(bool Value) { MirroredFieldDef().SetInternalCalcField(Value); }
int32_t TKdbFieldDef::FieldNo() const { return MirroredFieldDef().FieldNo(); }
void TKdbFieldDef::SetFieldNo(int32_t Value) { MirroredFieldDef().SetFieldNo(Value); }

void TKdbFieldDef::SyncDataTypeKdb() const {
  const TFieldType mirrored = MirroredFieldDef().DataType();
  // The comparison runs from engine type to field type, so a stored engine type stays as long as
  // it still maps to the mirrored type, even where the reverse map would choose another one.
  if (DataTypeToFieldType(FDataTypeKdb) != mirrored) FDataTypeKdb = FieldTypeToDataType(mirrored);
}

TKdbDataType TKdbFieldDef::DataTypeKdb() const {
  SyncDataTypeKdb();
  return FDataTypeKdb;
}

void TKdbFieldDef::SetDataTypeKdb(TKdbDataType Value) {
  FDataTypeKdb = Value;
  MirroredFieldDef().SetDataType(DataTypeToFieldType(Value));
  // Text that is already set survives the change to AutoInc; only an empty one gets the default.
  if (Value == dtAutoInc && FTypeText.empty()) StartAutoIncTypeText();
}

// Overwrites whatever text is there, so a caller that wants to keep it has to check first.
void TKdbFieldDef::StartAutoIncTypeText() { FTypeText = FirstColumnTypeText; }

void TKdbFieldDef::SetIsSpecial(bool Value) {
  // Touches this one bit only: flags 0x20 become 0x60 when set and 0x20 again when cleared.
  FFlags = Value ? FFlags | KdbFieldFlagSpecial : FFlags & ~KdbFieldFlagSpecial;
}

// Unlike Name(), this does not raise when the mirrored definition is gone but falls back to the
// base class's text.
std::string TKdbFieldDef::GetDisplayName() const {
  const TFieldDef* def = FindFieldDef();
  return def != nullptr ? def->GetDisplayName() : TCollectionItem::GetDisplayName();
}

void TKdbFieldDef::SetDisplayName(const std::string& Value) {
  if (TFieldDef* def = FindFieldDef())
    def->SetDisplayName(Value);
  else
    TCollectionItem::SetDisplayName(Value);
}

void TKdbFieldDef::SetIndex(int32_t Value) {
  // Looked up before anything moves, so a missing definition raises while the item's own order is
  // still unchanged.
  TFieldDef& def = MirroredFieldDef();
  TCollectionItem::SetIndex(Value);
  def.SetIndex(Value);
}

void TKdbFieldDef::Assign(TPersistent* Source) {
  auto* kdb = dynamic_cast<TKdbFieldDef*>(Source);
  // What the class library knows is copied between the mirrored definitions.
  TFieldDef* def = kdb != nullptr ? &kdb->MirroredFieldDef() : dynamic_cast<TFieldDef*>(Source);
  // Neither kind of field definition: the base class decides what to do with the source.
  if (def == nullptr) return TCollectionItem::Assign(Source);
  InsideUpdate(Collection(), [&] {
    MirroredFieldDef().Assign(def);
    if (kdb == nullptr) {
      // A plain TFieldDef knows nothing of the engine's values, so field number, calculation,
      // offset, width and flags stay as they were. The type text is replaced only for AutoInc.
      FDataTypeKdb = FieldTypeToDataType(def->DataType());
      if (FDataTypeKdb == dtAutoInc) StartAutoIncTypeText();
      return;
    }
    // Read through the getter, not the field, so that a source whose mirrored type has changed is
    // brought up to date first.
    FDataTypeKdb = kdb->DataTypeKdb();
    FEngineFieldNo = kdb->FEngineFieldNo;
    FCalcExpression = kdb->FCalcExpression;
    FTypeText = kdb->FTypeText;
    FRecordOffset = kdb->FRecordOffset;
    FRecordWidth = kdb->FRecordWidth;
    FFlags = kdb->FFlags;
  });
}

// ---------------------------------------------------------------------------
// TKdbFieldDefs

TKdbFieldDefs::TKdbFieldDefs(TPersistent* AOwner, TFieldDefs* FieldDefs)
    : TOwnedCollection(AOwner, NewCollectionItem<TKdbFieldDef>), FFieldDefs(FieldDefs) {}

// The items reach their mirrored definitions through this collection, so
// they go while it is still whole.
TKdbFieldDefs::~TKdbFieldDefs() { Clear(); }

TKdbFieldDef* TKdbFieldDefs::AddFieldDef(const std::string& Name, TKdbDataType DataType, int32_t Size,
                                         bool Required) {
  // Add() also creates the mirrored definition through the item's constructor, so the setters
  // below have something to forward to.
  auto* item = static_cast<TKdbFieldDef*>(Add());
  try {
    item->SetName(Name);
    item->SetDataTypeKdb(DataType);
    if (Size > 0) item->SetSize(Size);
    item->SetRequired(Required);
  } catch (...) {
    // Deleting the item frees its mirrored definition as well, so a failed call leaves neither
    // behind.
    delete item;
    throw;
  }
  return item;
}

int32_t TKdbFieldDefs::Count() const { return FFieldDefs != nullptr ? FFieldDefs->Count() : 0; }

TKdbFieldDef* TKdbFieldDefs::ItemOfFieldDef(int32_t FieldDefId) const {
  // The qualified TCollection::Count and Items are needed here: the class's own Count() gives the
  // mirrored number. With five mirrored definitions and two items asked for so far, this loop runs
  // twice.
  for (int32_t i = 0; i < TCollection::Count(); ++i) {
    auto* item = static_cast<TKdbFieldDef*>(TCollection::Items(i));
    if (item->FieldDefId() == FieldDefId) return item;
  }
  return nullptr;
}

// Items stand in the order they were first asked for, not in mirrored order, so the match goes by
// ID. After Items(3) and then Items(0), the item for index 3 comes first in the base collection.
TKdbFieldDef* TKdbFieldDefs::Items(int32_t Index) {
  if (FFieldDefs == nullptr) throw EListError(Format("List index out of bounds (%d)", {Index}));
  const TFieldDef* def = FFieldDefs->Items(Index);
  TKdbFieldDef* item = ItemOfFieldDef(def->ID());
  // The constructor enters the new item in this collection, which then owns it.
  if (item == nullptr) return new TKdbFieldDef(this, def->ID());
  item->DataTypeKdb();  // derived again when the mirrored type changed
  return item;
}

TKdbFieldDef* TKdbFieldDefs::Find(std::string_view Name) {
  // The index is a position in the mirrored collection, which is what Items expects.
  const int32_t index = IndexOf(Name);
  return index < 0 ? nullptr : Items(index);
}

TKdbFieldDef* TKdbFieldDefs::FieldByName(std::string_view Name) {
  TKdbFieldDef* item = Find(Name);
  if (item == nullptr) DatabaseErrorFmt("Feld %s nicht gefunden", {std::string(Name)});
  return item;
}

int32_t TKdbFieldDefs::IndexOf(std::string_view Name) const {
  return FFieldDefs != nullptr ? FFieldDefs->IndexOf(Name) : -1;
}

void TKdbFieldDefs::ClearAll() {
  // Each item frees its own mirrored definition here; the second Clear removes those that never
  // got an item.
  Clear();
  if (FFieldDefs != nullptr) FFieldDefs->Clear();
}

void TKdbFieldDefs::Assign(TPersistent* Source) {
  // ClearAll below would empty the source before it could be copied.
  if (Source == this) return;
  auto* kdb = dynamic_cast<TKdbFieldDefs*>(Source);
  auto* defs = dynamic_cast<TFieldDefs*>(Source);
  if (kdb == nullptr && defs == nullptr) return TOwnedCollection::Assign(Source);
  InsideUpdate(this, [&] {
    ClearAll();
    const int32_t count = kdb != nullptr ? kdb->Count() : defs->Count();
    for (int32_t i = 0; i < count; ++i) {
      TPersistent* from = nullptr;
      TKdbDataType dataType = dtUnknown;
      if (kdb != nullptr) {
        // Creates the source's item if nobody has asked for it yet, so copying can add items to
        // the source.
        TKdbFieldDef* item = kdb->Items(i);
        from = item;
        dataType = item->DataTypeKdb();
      } else {
        TFieldDef* def = defs->Items(i);
        from = def;
        dataType = FieldTypeToDataType(def->DataType());
      }
      // The empty name and size 0 are placeholders; Assign then fills in the real values from the
      // source.
      AddFieldDef("", dataType, 0, false)->Assign(from);
    }
  });
}

void TKdbFieldDefs::Update(TCollectionItem*) {}

// ---------------------------------------------------------------------------
// Foreign keys and full-text indexes

void TKdbForeignKeyDef::Assign(TPersistent* Source) {
  auto* key = dynamic_cast<TKdbForeignKeyDef*>(Source);
  if (key == nullptr) return TNamedItem::Assign(Source);
  SetName(key->Name());
  FParentTableName = key->FParentTableName;
  FParentFields = key->FParentFields;
  FChildFields = key->FChildFields;
  FUpdateAction = key->FUpdateAction;
  FDeleteAction = key->FDeleteAction;
}

// The item factory fixes the class that Add() creates, which the unchecked casts in Add and Items
// rely on.
TKdbForeignKeyDefs::TKdbForeignKeyDefs(TDataSet* DataSet)
    : TDefCollection(DataSet, DataSet, NewCollectionItem<TKdbForeignKeyDef>) {}

void TKdbFulltextIndexDef::Assign(TPersistent* Source) {
  auto* index = dynamic_cast<TKdbFulltextIndexDef*>(Source);
  if (index == nullptr) return TNamedItem::Assign(Source);
  SetName(index->Name());
  FFields = index->FFields;
  FDictionary = index->FDictionary;
  FOptions = index->FOptions;
  FMinRelevance = index->FMinRelevance;
}

TKdbFulltextIndexDefs::TKdbFulltextIndexDefs(TDataSet* DataSet)
    : TDefCollection(DataSet, DataSet, NewCollectionItem<TKdbFulltextIndexDef>) {}

void FieldValueToFilterLiteral(const TVariant& Value, const TKdbFieldDef& FieldDef, std::u16string& Literal) {
  Literal = FilterLiteral(Value, FieldDef.DataTypeKdb(), FieldDef.Precision());
}

// ---------------------------------------------------------------------------
// AutoInc display definitions

std::string AutoIncSpecToEngine(const std::string& TypeText) {
  // The empty test comes first, so the look at the first character always has one to read. As an
  // example of the conversion below, "Name;City:10;$3" gives "${Name},${City}:10,$3".
  if (TypeText.empty() || TypeText[0] == '(') return TypeText;
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = TypeText.find(';', start);
    const std::string item = TypeText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // start is 0 only for the first item; after any ";" it is at least 1, even when the first item
    // was empty.
    if (start > 0) out += ',';
    if (!item.empty() && item[0] == '$') {
      out += item;
    } else {
      const size_t colon = item.find(':');
      // Without a colon, substr takes the whole item. An empty item, as in "A;;B" or after a
      // trailing ";", comes out as "${}".
      out += "${" + item.substr(0, colon) + "}";
      if (colon != std::string::npos) out += item.substr(colon);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace KdbDataSet
