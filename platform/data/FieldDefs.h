// Definitions of a dataset's structure: its columns (TFieldDefs), its
// indexes (TIndexDefs) and its check constraints (TCheckConstraints).
//
// Field and index definitions are named items of a definition collection
// that belongs to a dataset.  The collection knows whether it still shows
// the dataset's structure (Updated); a dataset marks it out of date when it
// opens, and Update re-reads it only then.  Names are compared ignoring case
// and are unique within a collection (an empty name is no name).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Collections.h"
#include "platform/data/Fields.h"

class TDataSet;
class TDefCollection;

// Attributes of a field definition, a set of these bits.
enum TFieldAttributeBits : uint8_t {
  faHiddenCol = 0x01,
  faReadonly = 0x02,
  faRequired = 0x04,
  faLink = 0x08,
  faUnNamed = 0x10,
  faFixed = 0x20,
};
using TFieldAttributes = uint8_t;

// Options of an index definition, a set of these bits.
enum TIndexOptionBits : uint8_t {
  ixPrimary = 0x01,
  ixUnique = 0x02,
  ixDescending = 0x04,
  ixCaseInsensitive = 0x08,
  ixExpression = 0x10,
  ixNonMaintained = 0x20,
};
using TIndexOptions = uint8_t;

// An item with a name, which is also its display name.
class TNamedItem : public TCollectionItem {
public:
  explicit TNamedItem(TCollection* Collection) : TCollectionItem(Collection) {}

  const std::string& Name() const { return FName; }
  // Raises EDatabaseError "Duplicate name '%s' in %s" when another item of
  // a definition collection has that name (ignoring case).
  void SetName(const std::string& Value);
  std::string GetDisplayName() const override { return FName; }
  void SetDisplayName(const std::string& Value) override { SetName(Value); }

private:
  std::string FName;
};

// A collection of named definitions that belongs to a dataset.
class TDefCollection : public TOwnedCollection {
public:
  TDefCollection(TDataSet* DataSet, TPersistent* AOwner, TCollectionItemClass ItemClass);

  TDataSet* DataSet() const { return FDataSet; }
  // The definitions still show the dataset's structure.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }

  // The item of that name, ignoring case; nil when there is none.
  TNamedItem* Find(std::string_view Name) const;
  // Its index, -1 when there is none.
  int32_t IndexOf(std::string_view Name) const;
  void GetItemNames(TStringList& List) const;

  // Called after every change of the definitions (outside BeginUpdate /
  // EndUpdate), unless the dataset is being loaded.
  std::function<void(TDefCollection* Sender)> OnUpdate;

protected:
  // A new item set up by Setup inside BeginUpdate / EndUpdate; when Setup
  // raises (a duplicate name), the item is freed again.
  TNamedItem* AddDef(const std::function<void(TNamedItem*)>& Setup);
  // Runs Method when the definitions are out of date and marks them up to
  // date when it returns; an exception leaves them out of date.
  void UpdateDefs(const std::function<void()>& Method);
  void Update(TCollectionItem* Item) override;

private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};

class TFieldDefs;

// One column of a dataset: name, type, size, precision and attributes.
class TFieldDef : public TNamedItem {
public:
  explicit TFieldDef(TCollection* Collection);

  TFieldDefs* FieldDefs() const;
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  // faRequired among the attributes.
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  // A column that the dataset computes itself and keeps in the record.
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value);
  // The number of the column, 1-based: the one set, else the position + 1.
  int32_t FieldNo() const;
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }

  // The field class of the type: the dataset's (GetFieldClass), or the class
  // library's without a dataset.
  TFieldClass FieldClass() const;
  // A field for this column, owned by Owner and joined to the dataset:
  // name, size, required and read-only flag, precision and kind follow the
  // definition.  Raises EDatabaseError "Field '%s' is of an unknown type"
  // for a type without field class.
  TField* CreateField(TComponent* Owner);

  // From another TFieldDef: name, type, size, precision, attributes and the
  // internal-calculation flag.
  void Assign(TPersistent* Source) override;

private:
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  bool FInternalCalcField = false;
  int32_t FFieldNo = 0;
};

// The column definitions of a dataset (or detached ones, without dataset).
class TFieldDefs : public TDefCollection {
public:
  // AOwner is the dataset when it is one.
  explicit TFieldDefs(TPersistent* AOwner);

  TFieldDef* Items(int32_t Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  TFieldDef* operator[](int32_t Index) const { return Items(Index); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // A definition with those values; an empty name raises EDatabaseError
  // "Field name missing".
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  // Ignoring case; nil when there is none.
  TFieldDef* Find(std::string_view Name) const { return static_cast<TFieldDef*>(TDefCollection::Find(Name)); }
  // Re-reads the dataset's columns when they are out of date.
  void Update();
};

// One index of a dataset: the fields (names separated by ";") or the
// expression it orders by, and its options.
class TIndexDef : public TNamedItem {
public:
  explicit TIndexDef(TCollection* Collection) : TNamedItem(Collection) {}

  const std::string& Fields() const { return FFields; }
  void SetFields(const std::string& Value);
  // Fields ordered downward, separated by ";".
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& Value);
  // Fields compared ignoring case, separated by ";".
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& Value);
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  const std::string& Source() const { return FSource; }
  void SetSource(const std::string& Value);

  // From another TIndexDef: everything above and the name.
  void Assign(TPersistent* Source) override;

private:
  std::string FFields;
  std::string FDescFields;
  std::string FCaseInsFields;
  std::string FExpression;
  std::string FSource;
  TIndexOptions FOptions = 0;
};

class TIndexDefs : public TDefCollection {
public:
  // The dataset owns its index definitions; nil makes detached ones.
  explicit TIndexDefs(TDataSet* DataSet);

  TIndexDef* Items(int32_t Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  TIndexDef* operator[](int32_t Index) const { return Items(Index); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  // Ignoring case; nil when there is none.
  TIndexDef* Find(std::string_view Name) const { return static_cast<TIndexDef*>(TDefCollection::Find(Name)); }
  // Re-reads the indexes through Method when they are out of date: the
  // dataset that knows its indexes passes its reader.
  void Update(const std::function<void()>& Method) { UpdateDefs(Method); }
};

// A condition every record of the dataset must satisfy.  Its display name
// is the name given to it; without one, its condition text.
class TCheckConstraint : public TCollectionItem {
public:
  explicit TCheckConstraint(TCollection* Collection) : TCollectionItem(Collection) {}

  const std::string& CustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const std::string& Value);
  const std::string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const std::string& Value);
  bool FromDictionary() const { return FFromDictionary; }
  void SetFromDictionary(bool Value);
  // The condition as the dataset's storage reported it.
  const std::string& ImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const std::string& Value);

  std::string GetDisplayName() const override;
  void SetDisplayName(const std::string& Value) override;
  void Assign(TPersistent* Source) override;

private:
  std::string FName;
  std::string FCustomConstraint;
  std::string FErrorMessage;
  std::string FImportedConstraint;
  bool FFromDictionary = false;
};

class TCheckConstraints : public TOwnedCollection {
public:
  explicit TCheckConstraints(TPersistent* AOwner);

  TCheckConstraint* Items(int32_t Index) const {
    return static_cast<TCheckConstraint*>(TCollection::Items(Index));
  }
  TCheckConstraint* operator[](int32_t Index) const { return Items(Index); }
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
};
