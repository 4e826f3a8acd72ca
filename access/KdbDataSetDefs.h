// The dataset unit's description of a KestrelDB table: the published data
// type of its fields with the maps to engine column types and to the class
// library's field types, the conversions the dataset, database and table
// components share (filter literals, table file paths), and the field,
// foreign-key and full-text index definitions.
//
// A TKdbFieldDef keeps no copy of what the class library knows about a
// field.  It mirrors one TFieldDef of a class-library TFieldDefs, found by
// its ID each time, and forwards name, size, precision, required flag and
// data type to it; beside it it keeps only what the engine adds (engine
// data type, field number, calculation, type text (Enum values, AutoInc
// columns, linked table), flags).  Count and order of a TKdbFieldDefs are
// those of the mirrored collection; an item
// exists only for the mirrored definitions that were asked for.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/Collections.h"
#include "platform/classlib/Variants.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

class TDataSet;

namespace KdbDataSet {

// The data type of a field as the components publish it; the order is fixed.
enum TKdbDataType : uint8_t {
  dtUnknown,
  dtString,
  dtInteger,
  dtSmallInt,
  dtFloat,
  dtByte,
  dtBoolean,
  dtDate,
  dtMemo,
  dtEnum,
  dtAutoInc,
  dtLink,
  dtBlob,
  dtTime,
  dtRelation,
  dtDateTime,
  dtWideString,
  dtWideMemo,
  dtLargeInt,
  dtGuid,
};

// The engine column type of a data type; -1 for dtUnknown and for a value
// beyond dtGuid.
int16_t DataTypeToColumnType(TKdbDataType DataType);
// The class-library field type of a data type; ftUnknown for dtUnknown and
// for a value beyond dtGuid.
TFieldType DataTypeToFieldType(TKdbDataType DataType);
// The data type of an engine column type.  Column types that no field shows
// (Char, Direct, HLine) and codes outside -1 to 21 give dtUnknown.
TKdbDataType ColumnTypeToDataType(int32_t ColumnType);
// The data type that holds a class-library field type; dtUnknown for types
// the engine has no column for.
TKdbDataType FieldTypeToDataType(TFieldType FieldType);

// A field value as a literal of a condition text, by a data type:
// texts and GUIDs quoted with "'" (inner quotes doubled), floats with 15
// decimals and ".", Booleans "True" or "False", dates "dd.mm.yyyy", times
// "hh:nn:ss.zzz" cut to the field's precision (1 hours, 2 minutes, 3
// seconds), date-times "dd.mm.yyyy_hh:nn:ss.zzz", every other type the
// value's plain text.
std::u16string FilterLiteral(const TVariant& Value, TKdbDataType DataType, int32_t Precision);

// The file of a table: an absolute TableName (leading "/" or "\", or a
// drive) as it is, otherwise joined to Directory with one delimiter (an
// empty Directory leaves the name as it is); ".dat" added to a name
// without extension.
void TableFilePath(const std::string& Directory, const std::string& TableName, std::string& Path);

// ---------------------------------------------------------------------------
// Field definitions

class TKdbFieldDefs;

// Bits of the engine's field flags that a definition keeps.
constexpr uint16_t KdbFieldFlagInternalCalc = 0x01;
constexpr uint16_t KdbFieldFlagNullable = 0x20;
constexpr uint16_t KdbFieldFlagSpecial = 0x40;

// One column as the engine describes it, mirroring a class-library
// TFieldDef for name, size, precision, required flag and data type.
class TKdbFieldDef : public TCollectionItem {
public:
  // A definition with a new mirrored TFieldDef in the collection's mirrored
  // definitions.
  explicit TKdbFieldDef(TCollection* Collection);
  // A definition for the mirrored TFieldDef of that ID (CreateForFieldDef).
  TKdbFieldDef(TCollection* Collection, int32_t FieldDefId);
  // Frees the mirrored TFieldDef as well.
  ~TKdbFieldDef() override;

  TKdbFieldDefs* FieldDefs() const;
  int32_t FieldDefId() const { return FFieldDefId; }
  // The mirrored TFieldDef; raises EDatabaseError "FieldDef does not
  // exist." when it was freed.
  TFieldDef& MirroredFieldDef() const;

  // Forwarded to the mirrored TFieldDef.
  std::string Name() const;
  void SetName(const std::string& Value);
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t Precision() const;
  void SetPrecision(int32_t Value);
  bool Required() const;
  void SetRequired(bool Value);
  bool Nullable() const { return !Required(); }
  void SetNullable(bool Value) { SetRequired(!Value); }
  TFieldType DataType() const;
  void SetDataType(TFieldType Value);
  TFieldAttributes Attributes() const;
  void SetAttributes(TFieldAttributes Value);
  bool InternalCalcField() const;
  void SetInternalCalcField(bool Value);
  int32_t FieldNo() const;
  void SetFieldNo(int32_t Value);

  // The engine data type, first derived again from the mirrored data type
  // when the two no longer belong together.
  TKdbDataType DataTypeKdb() const;
  // Stores the engine data type and sets the mirrored data type from it; a
  // definition that becomes AutoInc without type text gets "$1".
  void SetDataTypeKdb(TKdbDataType Value);

  // Kept beside the mirrored definition.
  int16_t EngineFieldNo() const { return FEngineFieldNo; }
  void SetEngineFieldNo(int16_t Value) { FEngineFieldNo = Value; }
  const std::string& CalcExpression() const { return FCalcExpression; }
  void SetCalcExpression(const std::string& Value) { FCalcExpression = Value; }
  // Enum: the values separated by ","; AutoInc: the columns of the record's
  // display text separated by ";"; Link and Relation: the linked table.
  const std::string& TypeText() const { return FTypeText; }
  void SetTypeText(const std::string& Value) { FTypeText = Value; }
  // Offset and width of the column in the engine's record buffer.
  int16_t RecordOffset() const { return FRecordOffset; }
  void SetRecordOffset(int16_t Value) { FRecordOffset = Value; }
  int16_t RecordWidth() const { return FRecordWidth; }
  void SetRecordWidth(int16_t Value) { FRecordWidth = Value; }
  // The engine's field flags as it reports them.
  uint16_t Flags() const { return FFlags; }
  void SetFlags(uint16_t Value) { FFlags = Value; }
  bool IsSpecial() const { return (FFlags & KdbFieldFlagSpecial) != 0; }
  void SetIsSpecial(bool Value);

  std::string GetDisplayName() const override;
  void SetDisplayName(const std::string& Value) override;
  // Moves the mirrored TFieldDef to the same index.
  void SetIndex(int32_t Value) override;
  // From a TFieldDef: name, data types, size, precision, attributes and the
  // internal-calculation flag.  From a TKdbFieldDef also the engine's field
  // number, record offset and width, calculation, type text and flags.
  void Assign(TPersistent* Source) override;

private:
  // The mirrored TFieldDef; nil when it is gone.
  TFieldDef* FindFieldDef() const;
  // Derives the engine data type from the mirrored one when they differ.
  void SyncDataTypeKdb() const;
  void StartAutoIncTypeText();

  int32_t FFieldDefId = -1;
  mutable TKdbDataType FDataTypeKdb = dtUnknown;
  int16_t FEngineFieldNo = 0;
  std::string FCalcExpression;
  std::string FTypeText;
  int16_t FRecordOffset = 0;
  int16_t FRecordWidth = 0;
  uint16_t FFlags = 0;
};

// The engine's field definitions of a dataset over a class-library
// TFieldDefs, whose count and order they take.  The mirrored collection
// must outlive this one or be taken away with SetFieldDefs(nil) first.
class TKdbFieldDefs : public TOwnedCollection {
public:
  TKdbFieldDefs(TPersistent* AOwner, TFieldDefs* FieldDefs);
  // Frees the items, and with them their mirrored definitions.
  ~TKdbFieldDefs() override;

  TFieldDefs* MirroredFieldDefs() const { return FFieldDefs; }
  void SetFieldDefs(TFieldDefs* FieldDefs) { FFieldDefs = FieldDefs; }

  // A new definition (with its mirrored TFieldDef); the size is set only
  // when above 0.
  TKdbFieldDef* AddFieldDef(const std::string& Name, TKdbDataType DataType, int32_t Size, bool Required);
  // The mirrored collection's count.
  int32_t Count() const;
  // The item of the mirrored definition at Index, made when it does not
  // exist yet.  Raises EListError for an index out of range.
  TKdbFieldDef* Items(int32_t Index);
  TKdbFieldDef* operator[](int32_t Index) { return Items(Index); }
  // Ignoring case; nil when there is no such field.
  TKdbFieldDef* Find(std::string_view Name);
  // Raises EDatabaseError "Feld %s nicht gefunden" when there is none.
  TKdbFieldDef* FieldByName(std::string_view Name);
  int32_t IndexOf(std::string_view Name) const;

  // From a TKdbFieldDefs or a class-library TFieldDefs: the definitions
  // replaced by copies of the source's.
  void Assign(TPersistent* Source) override;

protected:
  // No change notice goes to the owner.
  void Update(TCollectionItem* Item) override;

private:
  // The item that mirrors the definition of that ID; nil when none.
  TKdbFieldDef* ItemOfFieldDef(int32_t FieldDefId) const;
  // Frees every item and every mirrored definition.
  void ClearAll();

  TFieldDefs* FFieldDefs;
};

// ---------------------------------------------------------------------------
// Foreign keys and full-text indexes

enum TKdbForeignKeyAction : uint8_t { tiaReject, tiaSetNull, tiaSetDefault, tiaCascade };

class TKdbForeignKeyDef : public TNamedItem {
public:
  explicit TKdbForeignKeyDef(TCollection* Collection) : TNamedItem(Collection) {}

  const std::string& ParentTableName() const { return FParentTableName; }
  void SetParentTableName(const std::string& Value) { FParentTableName = Value; }
  const std::string& ParentFields() const { return FParentFields; }
  void SetParentFields(const std::string& Value) { FParentFields = Value; }
  const std::string& ChildFields() const { return FChildFields; }
  void SetChildFields(const std::string& Value) { FChildFields = Value; }
  TKdbForeignKeyAction UpdateAction() const { return FUpdateAction; }
  void SetUpdateAction(TKdbForeignKeyAction Value) { FUpdateAction = Value; }
  TKdbForeignKeyAction DeleteAction() const { return FDeleteAction; }
  void SetDeleteAction(TKdbForeignKeyAction Value) { FDeleteAction = Value; }

  // From another foreign key: every property.
  void Assign(TPersistent* Source) override;

private:
  std::string FParentTableName;
  std::string FParentFields;
  std::string FChildFields;
  TKdbForeignKeyAction FUpdateAction = tiaReject;
  TKdbForeignKeyAction FDeleteAction = tiaReject;
};

class TKdbForeignKeyDefs : public TDefCollection {
public:
  // DataSet is owner and dataset.
  explicit TKdbForeignKeyDefs(TDataSet* DataSet);

  TKdbForeignKeyDef* Add() { return static_cast<TKdbForeignKeyDef*>(TCollection::Add()); }
  TKdbForeignKeyDef* Items(int32_t Index) const {
    return static_cast<TKdbForeignKeyDef*>(TCollection::Items(Index));
  }
  TKdbForeignKeyDef* operator[](int32_t Index) const { return Items(Index); }
  // Re-reads the foreign keys through the table component when they are
  // out of date; raises EInvalidCast when the dataset is no table component.
  void UpdateDefs();
};

// Options of a full-text index, a set of these bits.
enum TKdbFulltextIndexOptionBits : uint8_t { tfoUpdateDictionary = 0x01 };
using TKdbFulltextIndexOptions = uint8_t;

class TKdbFulltextIndexDef : public TNamedItem {
public:
  explicit TKdbFulltextIndexDef(TCollection* Collection) : TNamedItem(Collection) {}

  const std::string& Fields() const { return FFields; }
  void SetFields(const std::string& Value) { FFields = Value; }
  const std::string& Dictionary() const { return FDictionary; }
  void SetDictionary(const std::string& Value) { FDictionary = Value; }
  TKdbFulltextIndexOptions Options() const { return FOptions; }
  void SetOptions(TKdbFulltextIndexOptions Value) { FOptions = Value; }
  int16_t MinRelevance() const { return FMinRelevance; }
  void SetMinRelevance(int16_t Value) { FMinRelevance = Value; }

  // From another full-text index: every property.
  void Assign(TPersistent* Source) override;

private:
  std::string FFields;
  std::string FDictionary;
  TKdbFulltextIndexOptions FOptions = 0;
  int16_t FMinRelevance = 0;
};

class TKdbFulltextIndexDefs : public TDefCollection {
public:
  // DataSet (the table) is owner and dataset.
  explicit TKdbFulltextIndexDefs(TDataSet* DataSet);

  TKdbFulltextIndexDef* Add() { return static_cast<TKdbFulltextIndexDef*>(TCollection::Add()); }
  TKdbFulltextIndexDef* Items(int32_t Index) const {
    return static_cast<TKdbFulltextIndexDef*>(TCollection::Items(Index));
  }
  TKdbFulltextIndexDef* operator[](int32_t Index) const { return Items(Index); }
  // Re-reads the full-text indexes through the table component when they
  // are out of date; nothing for another dataset.
  void UpdateDefs();
};

// The literal of Value by FieldDef's engine data type and precision.
void FieldValueToFilterLiteral(const TVariant& Value, const TKdbFieldDef& FieldDef, std::u16string& Literal);

// The display definition of an AutoInc column for the engine: the ";"-
// separated column list becomes "${column}" items (the rest from a ":" on
// kept) joined with ","; items beginning with "$" stay.  An empty text or
// one beginning with "(" is passed on unchanged.
std::string AutoIncSpecToEngine(const std::string& TypeText);

}  // namespace KdbDataSet
