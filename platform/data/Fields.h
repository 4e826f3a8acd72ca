// Fields of a dataset: one object per column of the dataset's current record.
// A field knows its name, type and rules; its value lives in the dataset's
// record buffer, and the field reads and writes it through the dataset in the
// buffer format of its type.
//
// Buffer formats, as the dataset's GetFieldData gives them and SetFieldData
// takes them (the "native" form):
//   ftString, ftGuid        the characters and a zero byte; DataSize Size + 1
//   ftWideString            UTF-16 units and a zero unit; DataSize (Size + 1) * 2
//   ftSmallint, ftWord      16-bit integer
//   ftInteger, ftAutoInc    32-bit integer
//   ftLargeint              64-bit integer
//   ftBoolean               16-bit integer, 0 false, anything else true
//   ftFloat, ftCurrency,    8-byte floating value
//   ftBCD
//   ftDate                  32-bit day count, 1 is 1 January of year 1
//   ftTime                  32-bit milliseconds of the day
//   ftDateTime              8-byte floating milliseconds, day count * 86400000
//                           + milliseconds of the day
//   ftBytes                 Size bytes
//   ftVarBytes              16-bit length, then up to Size bytes
//   blob types              nothing: the bytes go through a blob stream that
//                           the dataset makes (CreateBlobStream)
// The date and time fields work with a TDateTime; the dataset's DataConvert
// turns that form into the native one and back (FieldDataConvert below).
// Every integer and float is little-endian, as on the machines we run on.
//
// What a field asks of its dataset (TDataSet, platform/data/DataSet.h):
//   GetFieldData(Field, Buffer, NativeFormat) -> bool: the value is there
//   SetFieldData(Field, Buffer, NativeFormat): a nil Buffer empties it
//   CreateBlobStream(Field, Mode) -> std::unique_ptr<TStream>
//   DataConvert(Field, Source, Dest, ToNative): FieldDataConvert by default
//   Fields(): the dataset's field list, which a field joins in SetDataSet
//   CheckInactive(), Name(), CanModify(), GetFieldClass(DataType)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Alignment.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/Variants.h"

class TDataSet;

// The class library's field types; the order is fixed.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftWideString,
  ftLargeint,
  ftGuid,
  ftWideMemo,
};
constexpr int FieldTypeCount = ftWideMemo + 1;

// The name of a field type ("String", "Integer", ...), as error texts show it.
std::string FieldTypeName(TFieldType DataType);

// Where a field's value comes from: a column of the record, a value computed
// by the application (OnCalcFields), a look-up, or a value that the dataset
// computes and keeps in the record.
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TField;
class TFields;

// Converts the buffer of Field between the form the field works with and the
// native one: date and time types between a TDateTime and their native
// format, every other type copied as it is (DataSize bytes).  ToNative goes
// from the field's form to the native one.  Raises EConvertError for a
// date-time outside the years 1 to 9999.
void FieldDataConvert(const TField& Field, const void* Source, void* Dest, bool ToNative);
// Raises EDatabaseError: Value lies outside Low to High for Field.
[[noreturn]] void RaiseFieldRangeError(const TField& Field, int64_t Value, int64_t Low, int64_t High);

// The base of every field.  The As... accessors raise EDatabaseError
// "Cannot access field '%s' as type %s" where a type has no such view.
// A field belongs to its owner component and, once it joined a dataset, to
// the dataset's field list too: whichever frees it first, the other forgets
// it.
class TField : public TComponent {
public:
  explicit TField(TComponent* AOwner = nullptr);
  ~TField() override;

  // Joins the field list of DataSet (and leaves the one of its former
  // dataset); a field can change its dataset only while both are closed.
  void SetDataSet(TDataSet* DataSet);
  TDataSet* DataSet() const { return FDataSet; }

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string Name);
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(std::string Label);
  // The display label, or the field name when there is none.
  const std::string& DisplayName() const;

  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Kind);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }

  // Number of the column in the dataset's record, 1-based; 0 or below for a
  // calculated field.  The dataset sets it when it binds its fields.
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t FieldNo) { FFieldNo = FieldNo; }
  // For a blob field its index among the dataset's blob fields, for a
  // calculated field its place in the calculated-field area; set by the
  // dataset when it binds its fields.
  int32_t Offset() const { return FOffset; }
  void SetOffset(int32_t Offset) { FOffset = Offset; }

  int32_t Size() const { return FSize; }
  // Only while the dataset is closed; raises EDatabaseError for a size that
  // the type does not allow.
  void SetSize(int32_t Size);
  // Bytes of the field's buffer in the native format.
  virtual int32_t DataSize() const;
  virtual bool IsBlob() const { return false; }

  // How a control shows the field's text; numbers are right-aligned when
  // made, every other field left-aligned.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value) { FAlignment = Value; }
  // The text a control shows while it does not edit the field.
  std::string DisplayText() const { return GetDisplayText(); }

  bool Required() const { return FRequired; }
  void SetRequired(bool Required) { FRequired = Required; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool ReadOnly) { FReadOnly = ReadOnly; }
  // Not read-only, bound to a dataset that can be changed, and a data or
  // internal calculated field.
  bool CanModify() const;

  // The value in the buffer format of the type, native or in the field's own
  // form; false when the field is empty.  A nil Buffer only asks that.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  // Writes through the dataset; a nil Buffer empties the field.
  void SetData(const void* Buffer, bool NativeFormat = true);

  // Called by the dataset before it stores a new value (Buffer in the native
  // format, nil for empty): while OnValidate runs, the field reads as that
  // value.  An exception of OnValidate keeps the old value.
  void Validate(const void* Buffer);
  std::function<void(TField* Sender)> OnValidate;

  virtual bool IsNull() const;
  virtual void Clear();

  std::string AsString() const { return GetAsString(); }
  std::u16string AsWideString() const { return GetAsWideString(); }
  int32_t AsInteger() const { return GetAsInteger(); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  double AsFloat() const { return GetAsFloat(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  // Null for an empty field, else the value in the variant type of the
  // field's type.  Writing Null or Empty empties the field.
  TVariant AsVariant() const { return GetAsVariant(); }
  void SetAsVariant(const TVariant& Value);
  TVariant Value() const { return GetAsVariant(); }
  void SetValue(const TVariant& Value) { SetAsVariant(Value); }

  // What the As... views read and write; a field class overrides those its
  // type supports.
  virtual std::string GetAsString() const;
  virtual void SetAsString(const std::string& Value);
  virtual std::u16string GetAsWideString() const;
  virtual void SetAsWideString(const std::u16string& Value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsInteger(int32_t Value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);
  virtual TVariant GetAsVariant() const;
  // What DisplayText shows; the field's text unless a class says otherwise.
  virtual std::string GetDisplayText() const { return GetAsString(); }

protected:
  // A variant that is neither Null nor Empty.
  virtual void SetVarValue(const TVariant& Value);

  // Raises EDatabaseError "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(std::string_view TypeName) const;
  // Raises EDatabaseError "Cannot perform this operation on an open dataset"
  // when the field's dataset is open.
  void CheckInactive() const;
  // Raises EDatabaseError "Field '%s' has no dataset" without one.
  void CheckDataSet() const;
  void SetDataType(TFieldType DataType) { FDataType = DataType; }
  // The checks of SetSize by type; the base allows only 0 (any size for a
  // blob).
  virtual void CheckTypeSize(int32_t Size) const;

private:
  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  int32_t FFieldNo = 0;
  int32_t FOffset = 0;
  int32_t FSize = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  // While OnValidate runs: the value being validated (nil: empty).
  bool FValidating = false;
  const void* FValueBuffer = nullptr;

  friend class TFields;
};

// A text of at most Size characters (Size 20 by default, 0 to 8192).
class TStringField : public TField {
public:
  explicit TStringField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return Size() + 1; }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
  void CheckTypeSize(int32_t Size) const override;
};

// A wide text of at most Size characters.
class TWideStringField : public TStringField {
public:
  explicit TWideStringField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return (Size() + 1) * 2; }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string GetAsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
};

// A GUID as its 38-character text with braces.
class TGuidField : public TStringField {
public:
  explicit TGuidField(TComponent* AOwner = nullptr);

protected:
  void CheckTypeSize(int32_t Size) const override;
};

// The base of integer and float fields.
class TNumericField : public TField {
public:
  explicit TNumericField(TComponent* AOwner = nullptr) : TField(AOwner) {
    SetAlignment(TAlignment::taRightJustify);
  }
};

// A 32-bit integer with an optional range; the narrower integer types keep
// the range of their buffer.
class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 4; }
  // 0 and 0: no range of its own.
  int32_t MinValue() const { return FMinValue; }
  int32_t MaxValue() const { return FMaxValue; }
  void SetMinValue(int32_t Value) { FMinValue = Value; }
  void SetMaxValue(int32_t Value) { FMaxValue = Value; }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
  // The value of a non-empty field in a 64-bit integer.
  virtual bool ReadInteger(int64_t& Value) const;
  virtual void WriteInteger(int64_t Value);
  // The range of the buffer: [Low, High].
  virtual void BufferRange(int64_t& Low, int64_t& High) const;

private:
  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
public:
  explicit TSmallintField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 2; }

protected:
  bool ReadInteger(int64_t& Value) const override;
  void WriteInteger(int64_t Value) override;
  void BufferRange(int64_t& Low, int64_t& High) const override;
};

class TWordField : public TSmallintField {
public:
  explicit TWordField(TComponent* AOwner = nullptr);

protected:
  bool ReadInteger(int64_t& Value) const override;
  void WriteInteger(int64_t Value) override;
  void BufferRange(int64_t& Low, int64_t& High) const override;
};

// A number the dataset gives to each new record; read-only by default.
class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(TComponent* AOwner = nullptr);
};

// A 64-bit integer.
class TLargeintField : public TIntegerField {
public:
  explicit TLargeintField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 8; }

protected:
  bool ReadInteger(int64_t& Value) const override;
  void WriteInteger(int64_t Value) override;
  void BufferRange(int64_t& Low, int64_t& High) const override;
};

// An 8-byte floating value.  Its text (display and edit alike) has the
// format settings' decimal separator: with Decimals set (0 to 15) exactly
// that many places after it, rounded half away from zero; without (-1) as
// many digits as the value needs, at most Precision significant ones (15 by
// default).  A text written takes "," or "." as decimal point, so the text
// a field shows reads back to the value shown.
class TFloatField : public TNumericField {
public:
  explicit TFloatField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 8; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value);
  int32_t Decimals() const { return FDecimals; }
  // Below 0: no fixed places; above 15 counts as 15.
  void SetDecimals(int32_t Value);
  // The format of DisplayText; empty: the field's text.  A format is "0",
  // optionally followed by "." and one "0" per decimal place; the text then
  // has exactly that many places after the decimal separator, rounded half
  // away from zero.  Raises EDatabaseError for any other format.
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value);
  std::string GetDisplayText() const override;
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;

private:
  int32_t FPrecision = 15;
  int32_t FDecimals = -1;
  std::string FDisplayFormat;
  // The places of FDisplayFormat.
  int32_t FDisplayDecimals = 0;
};

class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TComponent* AOwner = nullptr);
};

// A decimal number, kept in the 8-byte floating buffer of a float field.
class TBCDField : public TFloatField {
public:
  explicit TBCDField(TComponent* AOwner = nullptr);
};

// "True" or "False" as text.
class TBooleanField : public TField {
public:
  explicit TBooleanField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 2; }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
};

// A date and a time of day; its text is "dd.mm.yyyy hh:nn:ss", without the
// time at midnight.
class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 8; }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
  // The text of a value: "dd.mm.yyyy" and "hh:nn:ss" by type.
  virtual std::string FormatValue(TDateTime Value) const;
};

// A date without time; its text is "dd.mm.yyyy".
class TDateField : public TDateTimeField {
public:
  explicit TDateField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 4; }

protected:
  std::string FormatValue(TDateTime Value) const override;
};

// A time of day; its text is "hh:nn:ss".
class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 4; }

protected:
  std::string FormatValue(TDateTime Value) const override;
};

// Bytes of a fixed count (Size); the text is the bytes as they stand.
class TBytesField : public TField {
public:
  explicit TBytesField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return Size(); }
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
  void CheckTypeSize(int32_t Size) const override;
};

// Up to Size bytes after a 16-bit length.
class TVarBytesField : public TBytesField {
public:
  explicit TVarBytesField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return Size() + 2; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
};

// Bytes of any length outside the record, read and written through a blob
// stream of the dataset.  Modified is set by a write through a stream and
// cleared by the dataset after a post or cancel.
class TBlobField : public TField {
public:
  explicit TBlobField(TComponent* AOwner = nullptr);
  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  // ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftTypedBinary or ftWideMemo.
  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType BlobType);
  bool Modified() const { return FModified; }
  void SetModified(bool Modified) { FModified = Modified; }
  int32_t BlobSize() const;
  bool IsNull() const override;
  void Clear() override;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  // "(Blob)" while the field holds no bytes, "(BLOB)" otherwise, whatever
  // its blob type: a control shows that much of a blob.
  std::string GetDisplayText() const override;

  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string GetAsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
  // All bytes of the value.
  std::string ReadBytes() const;
  void WriteBytes(std::string_view Bytes);

private:
  bool FModified = false;
};

// A single-byte text outside the record.
class TMemoField : public TBlobField {
public:
  explicit TMemoField(TComponent* AOwner = nullptr);
};

// A UTF-16 text outside the record: its bytes are the text's units.
class TWideMemoField : public TBlobField {
public:
  explicit TWideMemoField(TComponent* AOwner = nullptr);
  TVariant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string GetAsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;

protected:
  void SetVarValue(const TVariant& Value) override;
};

// Bytes read as little-endian UTF-16 units; an odd last byte makes a unit
// of its own, zero-extended.
std::u16string BytesToUtf16(std::string_view Bytes);
// The units of Text as little-endian bytes, two each.
std::string Utf16ToBytes(std::u16string_view Text);

// A picture outside the record.
class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(TComponent* AOwner = nullptr);
};

// What the dataset creates for a field type: a field of its class, with
// nothing set but the owner.
using TFieldClass = std::unique_ptr<TField> (*)(TComponent* AOwner);
// The class library's class of each field type; nil for ftUnknown.
TFieldClass DefaultFieldClass(TFieldType DataType);
template <class T>
std::unique_ptr<TField> NewField(TComponent* AOwner) {
  return std::make_unique<T>(AOwner);
}

// The fields of a dataset, in order.  The list owns its fields: Clear and the
// destructor free them, and a field freed elsewhere leaves the list.
class TFields : public TObject {
public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  ~TFields() override;
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // Raises EListError for an index outside the list.
  TField* Fields(int32_t Index) const;
  TField* operator[](int32_t Index) const { return Fields(Index); }
  int32_t IndexOf(const TField* Field) const;
  // The field of that name, ignoring case; nil when there is none.
  TField* FindField(std::string_view FieldName) const;
  // Raises EDatabaseError "Field '%s' not found" (after the dataset's name).
  TField* FieldByName(std::string_view FieldName) const;
  // The field of that column number; nil when there is none.
  TField* FieldByNumber(int32_t FieldNo) const;
  // Raises EDatabaseError "Duplicate field name '%s'" when another field
  // than Except has that name (ignoring case).
  void CheckFieldName(std::string_view FieldName, const TField* Except) const;
  // Takes the field into the list; raises for a name already there.
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear();

private:
  TDataSet* FDataSet;
  std::vector<TField*> FList;
};
