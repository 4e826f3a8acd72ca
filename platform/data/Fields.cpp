// The field classes: names and rules, the buffer formats and the As...
// views of every field type.
#include "platform/data/Fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

namespace {

// Being marked noreturn, it lets functions with a result end in an error without a return
// statement.
[[noreturn]] void RaiseDatabaseError(std::string_view Fmt, TFormatArgs Args) { DatabaseErrorFmt(Fmt, Args); }

// Both texts take the offending input first and the field's display name second.
constexpr const char* SInvalidInteger = "'%s' is not a valid integer value for field '%s'";
constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value for field '%s'";
// RaiseFieldRangeError fills this with the value, the field name, the low end and the high end, in
// that order.
constexpr const char* SRangeError = "%d is not a valid value for field '%s'. The allowed range is %d to %d";

// The field's text, trimmed, read by Parse: 0 for an empty text; a text that
// does not read raises Message with the text and the field's name.
template <typename T>
T ReadText(const TField& Field, bool (*Parse)(std::string_view, T&), const char* Message) {
  // A null field also reads as empty text and so gives 0; callers that must tell the two apart ask
  // IsNull.
  const std::string s = Trim(Field.AsString());
  T v{};
  if (!s.empty() && !Parse(s, v)) RaiseDatabaseError(Message, {s, Field.DisplayName()});
  return v;
}

// Reads a native value of a fixed-size buffer; false for an empty field.
// The buffer starts zeroed, so a dataset that writes fewer bytes than the
// type has leaves no garbage in the rest.

template <typename T>
bool ReadNative(const TField& Field, T& Value) {
  std::array<uint8_t, sizeof(T)> bytes{};
  // Value stays untouched when the field is empty, so callers with an uninitialized variable must
  // look at the result first.
  if (!Field.GetData(bytes.data())) return false;
  std::memcpy(&Value, bytes.data(), sizeof(T));
  return true;
}

// T must be exactly the type of the field's buffer, because SetData receives only an address and
// no length. Value is a local copy, so that address holds only during the call.
template <typename T>
void WriteNative(TField& Field, T Value) {
  Field.SetData(&Value);
}

// A native integer of type T widened to 64 bits; false for an empty field.
template <typename T>
bool ReadNativeInteger(const TField& Field, int64_t& Value) {
  // The type decides how the bits widen: 0xFFFF becomes 65535 as uint16_t but -1 as int16_t.
  T v;
  if (!ReadNative(Field, v)) return false;
  Value = v;
  return true;
}

// The field's value as a TDateTime (false: empty).
bool ReadDateTime(const TField& Field, TDateTime& Value) {
  std::array<uint8_t, sizeof(TDateTime)> bytes{};
  // Passing false asks for a TDateTime in place of the field type's own day or millisecond count.
  if (!Field.GetData(bytes.data(), false)) return false;
  std::memcpy(&Value, bytes.data(), sizeof(Value));
  return true;
}

// Indexed by the TFieldType value, so the order must follow that enumeration; a type inserted
// there needs its name at the same place here.
constexpr std::string_view TypeNames[FieldTypeCount] = {
    "Unknown", "String",  "SmallInt", "Integer",   "Word",     "Boolean",     "Float",      "Currency",
    "BCD",     "Date",    "Time",     "DateTime",  "Bytes",    "VarBytes",    "AutoInc",    "Blob",
    "Memo",    "Graphic", "FmtMemo",  "TypedBinary", "WideString", "Largeint", "Guid",       "WideMemo"};

}  // namespace

std::string FieldTypeName(TFieldType DataType) {
  // Guards the table against a value beyond its end.
  if (DataType >= FieldTypeCount) return "Unknown";
  return std::string(TypeNames[DataType]);
}

// ---------------------------------------------------------------------------
// Buffer conversion

void FieldDataConvert(const TField& Field, const void* Source, void* Dest, bool ToNative) {
  // The native forms are a 4-byte day number for ftDate, 4 bytes of milliseconds since midnight
  // for ftTime, and a double counting milliseconds for ftDateTime. The other side is always a
  // TDateTime. For example, 1.5 gives the day DateDelta + 1 and the time 43,200,000, which is
  // noon.
  switch (Field.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (ToNative) {
        TDateTime value;
        std::memcpy(&value, Source, sizeof(value));
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        if (Field.DataType() == ftDate) {
          std::memcpy(Dest, &stamp.Date, 4);
        } else if (Field.DataType() == ftTime) {
          std::memcpy(Dest, &stamp.Time, 4);
        } else {
          // The day number becomes a double before the multiplication; the product of days and
          // 86,400,000 milliseconds would not fit in 32 bits.
          const double msecs = static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
          std::memcpy(Dest, &msecs, 8);
        }
        return;
      }
      TDateTime value;
      if (Field.DataType() == ftDate) {
        int32_t days;
        std::memcpy(&days, Source, 4);
        // DateDelta is the distance between the day number of a time stamp and that of a
        // TDateTime. The result is a whole day without a time part.
        value = static_cast<double>(days) - DateDelta;
      } else if (Field.DataType() == ftTime) {
        int32_t msecs;
        std::memcpy(&msecs, Source, 4);
        value = static_cast<double>(msecs) / MSecsPerDay;
      } else {
        double msecs;
        std::memcpy(&msecs, Source, 8);
        // Rounding down, not toward zero, keeps the remaining time between 0 and one day even for
        // a negative count.
        const double days = std::floor(msecs / MSecsPerDay);
        const double time = msecs - days * MSecsPerDay;
        // Before day 0 a TDateTime counts its fraction away from zero: 06:00 on day -1 is -1.25,
        // not -0.75. A plain sum would be wrong there, so ComposeDateTime joins the two parts.
        value = ComposeDateTime(days - DateDelta, time / MSecsPerDay);
      }
      std::memcpy(Dest, &value, sizeof(value));
      return;
    }
    default:
      // The other types look the same in both formats. The lower bound of 0 keeps a negative size
      // from turning into a huge unsigned count.
      std::memcpy(Dest, Source, static_cast<size_t>(std::max(Field.DataSize(), 0)));
  }
}

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// A field that is destroyed on its own must leave the dataset's list, which would otherwise keep a
// dangling pointer.
TField::~TField() {
  if (FDataSet != nullptr) FDataSet->Fields().Remove(this);
}

void TField::SetDataSet(TDataSet* DataSet) {
  if (DataSet == FDataSet) return;
  // Both the dataset being left and the one being joined must be inactive.
  CheckInactive();
  if (DataSet != nullptr) {
    DataSet->CheckInactive();
    // Refused before the field leaves its present list, so it stays owned.
    DataSet->Fields().CheckFieldName(FFieldName, this);
  }
  // Leaving comes before joining: Remove sets FDataSet to nil and Add sets it to the new list's
  // dataset. In the other order the field would end up in a list without knowing its dataset.
  if (FDataSet != nullptr) FDataSet->Fields().Remove(this);
  if (DataSet != nullptr) DataSet->Fields().Add(this);
}

void TField::SetFieldName(std::string Name) {
  CheckInactive();
  // Checked before the name is stored, so a refused name leaves the old one in place. A field
  // without a dataset takes any name and is checked when it joins one.
  if (FDataSet != nullptr) FDataSet->Fields().CheckFieldName(Name, this);
  FFieldName = std::move(Name);
}

void TField::SetDisplayLabel(std::string Label) { FDisplayLabel = std::move(Label); }

const std::string& TField::DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }

void TField::SetFieldKind(TFieldKind Kind) {
  CheckInactive();
  FFieldKind = Kind;
}

void TField::SetSize(int32_t Size) {
  CheckInactive();
  // The check is virtual, so each class sets its own limits, and a refused size leaves the old one
  // in force.
  CheckTypeSize(Size);
  FSize = Size;
}

// Blob fields take any size (the bytes kept in the record, if any).
void TField::CheckTypeSize(int32_t Size) const {
  if (Size != 0 && !IsBlob()) throw EDatabaseError(std::string("Invalid field size"));
}

// The base class has no value buffer; classes that exchange a fixed-size buffer with the dataset
// must give its size.
int32_t TField::DataSize() const { return 0; }

bool TField::CanModify() const {
  if (FReadOnly || FDataSet == nullptr) return false;
  // Of the field kinds only data and internally calculated fields can be changed by a user; after
  // that the dataset has the last word.
  if (FFieldKind != fkData && FFieldKind != fkInternalCalc) return false;
  return FDataSet->CanModify();
}

void TField::CheckDataSet() const {
  if (FDataSet == nullptr) RaiseDatabaseError("Field '%s' has no dataset", {DisplayName()});
}

void TField::CheckInactive() const {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
}

bool TField::GetData(void* Buffer, bool NativeFormat) const {
  CheckDataSet();
  // While OnValidate runs, the field reads the value about to be written and not the one in the
  // record, so a handler can examine it through the usual As... properties. A nil value buffer
  // stands for null.
  if (FValidating) {
    if (FValueBuffer == nullptr) return false;
    if (Buffer != nullptr) {
      // The value buffer is in native format, so a caller asking for the other format gets it
      // converted by the dataset.
      if (NativeFormat) std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
      else FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
    }
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

// A nil buffer writes null; Clear relies on this. The field itself checks only that it has a
// dataset.
void TField::SetData(const void* Buffer, bool NativeFormat) {
  CheckDataSet();
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  // A handler that writes this field again validates that value on its own.
  const bool wasValidating = FValidating;
  const void* oldBuffer = FValueBuffer;
  // From here until the old state is restored, GetData answers from Buffer, which must therefore
  // stay valid while the handler runs.
  FValidating = true;
  FValueBuffer = Buffer;
  try {
    OnValidate(this);
  } catch (...) {
    // Restored on an exception too; otherwise the field would go on reading a buffer that its
    // caller may already have released.
    FValidating = wasValidating;
    FValueBuffer = oldBuffer;
    throw;
  }
  FValidating = wasValidating;
  FValueBuffer = oldBuffer;
}

// With a nil buffer nothing is copied, and only the answer whether there is a value counts.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

// The end of every conversion a field class does not offer. The base versions below raise through
// it, and a class overrides just the views that make sense for its type.
void TField::AccessError(std::string_view TypeName) const {
  RaiseDatabaseError("Cannot access field '%s' as type %s", {DisplayName(), std::string(TypeName)});
}

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
// The wide views go through the narrow ones, so a class that overrides only the string views gets
// these as well.
std::u16string TField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TField::SetAsWideString(const std::u16string& Value) { SetAsString(WideToAnsi(Value)); }
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError("Largeint"); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
TVariant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const TVariant&) { AccessError("Variant"); }

void TField::SetAsVariant(const TVariant& Value) {
  // Null and empty variants both clear the field, so SetVarValue is not handed either of them from
  // here.
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetVarValue(Value);
}

// ---------------------------------------------------------------------------
// Strings

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  // A virtual call in a constructor reaches this class's own version, so the 20 is checked by
  // TStringField even when a derived field is being built.
  SetSize(20);
}

void TStringField::CheckTypeSize(int32_t Size) const {
  // A size of 0 is allowed, so a column definition without a size can still create its field.
  if (Size < 0 || Size > 8192) throw EDatabaseError(std::string("Invalid field size"));
}

std::string TStringField::GetAsString() const {
  // Filled with zero bytes beforehand, so a shorter text from the dataset still ends properly.
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  // The dataset ends the text with a zero byte; a full buffer without one
  // still ends at the field's size.
  const size_t n = strnlen(buffer.data(), static_cast<size_t>(Size()));
  return std::string(buffer.data(), n);
}

void TStringField::SetAsString(const std::string& Value) {
  // Longer texts are cut to the field's size; the zero byte ends the value.
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), static_cast<size_t>(Size())));
  SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const { return ReadText<int32_t>(*this, TryStrToInt, SInvalidInteger); }

void TStringField::SetAsInteger(int32_t Value) { SetAsString(IntToStr(Value)); }

int64_t TStringField::GetAsLargeInt() const { return ReadText<int64_t>(*this, TryStrToInt64, SInvalidInteger); }

void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(IntToStr(Value)); }

double TStringField::GetAsFloat() const { return ReadText<double>(*this, TryStrToFloat, SInvalidFloat); }

// Fifteen significant digits are written, so 1/3 is stored as 0.333333333333333 and reads back
// slightly different.
void TStringField::SetAsFloat(double Value) { SetAsString(Format("%.15g", {Value})); }

bool TStringField::GetAsBoolean() const {
  const std::string s = GetAsString();
  // Only the first character counts, and the text is not trimmed: "yes" is true, while "1" and "
  // True" are false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? "True" : "False"); }

TDateTime TStringField::GetAsDateTime() const {
  const std::string s = Trim(GetAsString());
  TDateTime v = 0;
  // Empty text gives 0, as with the numbers, but text that does not read raises EConvertError and
  // not EDatabaseError.
  if (s.empty()) return 0;
  if (!TryStrToDateTime(s, v)) throw EConvertError(Format("'%s' is not a valid date and time", {s}));
  return v;
}

void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(FormatDateTime("c", Value)); }

// Asking IsNull first keeps a null field apart from one that holds an empty text.
TVariant TStringField::GetAsVariant() const { return IsNull() ? TVariant::Null() : TVariant(GetAsString()); }

void TStringField::SetVarValue(const TVariant& Value) { SetAsString(Value.AsString()); }

// The base constructor has already set the size to 20; only the type is replaced.
TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

std::u16string TWideStringField::GetAsWideString() const {
  // Size counts UTF-16 units here, and the extra unit leaves room for the closing zero.
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  if (!GetData(buffer.data())) return {};
  size_t n = 0;
  while (n < static_cast<size_t>(Size()) && buffer[n] != 0) ++n;
  return std::u16string(buffer.data(), n);
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  // Longer texts are cut to Size units; the last unit of the buffer stays zero and ends the text.
  std::copy_n(Value.begin(), std::min(Value.size(), static_cast<size_t>(Size())), buffer.begin());
  SetData(buffer.data());
}

// The direction is reversed against the base class: the narrow views are made from the wide ones.
// Both wide views must stay overridden, as the base versions call the narrow views and the two
// would call each other without end.
std::string TWideStringField::GetAsString() const { return WideToAnsi(GetAsWideString()); }

void TWideStringField::SetAsString(const std::string& Value) { SetAsWideString(AnsiToWide(Value)); }

TVariant TWideStringField::GetAsVariant() const {
  return IsNull() ? TVariant::Null() : TVariant(GetAsWideString());
}

void TWideStringField::SetVarValue(const TVariant& Value) { SetAsWideString(Value.AsWideString()); }

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  // The 20 set by TStringField passed that class's check, since this class's override is not yet
  // in effect during base construction. From here on only 38 is accepted.
  SetSize(38);
}

void TGuidField::CheckTypeSize(int32_t Size) const {
  if (Size != 38) throw EDatabaseError(std::string("Invalid field size"));
}

// ---------------------------------------------------------------------------
// Integers

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); }

// ReadInteger, WriteInteger and BufferRange are the points where the integer classes differ.
// Everything else works on 64-bit values, so a new width has to override all three together.
bool TIntegerField::ReadInteger(int64_t& Value) const { return ReadNativeInteger<int32_t>(*this, Value); }

// The cast loses nothing as long as values arrive through SetAsLargeInt, which checks the range
// first.
void TIntegerField::WriteInteger(int64_t Value) { WriteNative(*this, static_cast<int32_t>(Value)); }

void TIntegerField::BufferRange(int64_t& Low, int64_t& High) const {
  Low = INT32_MIN;
  High = INT32_MAX;
}

std::string TIntegerField::GetAsString() const {
  int64_t v;
  return ReadInteger(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& Value) {
  const std::string s = Trim(Value);
  // Blank text means null, not 0.
  if (s.empty()) {
    Clear();
    return;
  }
  int64_t v;
  // Read with 64 bits whatever the field's width: "70000" in a small integer field is then
  // reported as out of range, not as an invalid number.
  if (!TryStrToInt64(s, v)) RaiseDatabaseError(SInvalidInteger, {s, DisplayName()});
  SetAsLargeInt(v);
}

void RaiseFieldRangeError(const TField& Field, int64_t Value, int64_t Low, int64_t High) {
  RaiseDatabaseError(SRangeError, {Value, Field.DisplayName(), Low, High});
}

int32_t TIntegerField::GetAsInteger() const {
  int64_t v;
  if (!ReadInteger(v)) return 0;
  // Matters for a field with a 64-bit buffer: 3,000,000,000 raises here instead of being cut to 32
  // bits.
  if (v < INT32_MIN || v > INT32_MAX) RaiseFieldRangeError(*this, v, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

int64_t TIntegerField::GetAsLargeInt() const {
  int64_t v;
  // A null field gives 0, the same as a stored 0; IsNull tells them apart.
  return ReadInteger(v) ? v : 0;
}

// Every write comes here: the value must lie in the buffer's range and in
// the field's own range, when it has one.
void TIntegerField::SetAsLargeInt(int64_t Value) {
  int64_t low, high;
  BufferRange(low, high);
  // Both limits count as soon as one of them is not 0: a minimum of -10 with a maximum of 0 allows
  // -10 to 0. Limits wider than the buffer are narrowed to it, so a maximum of 100,000 on a small
  // integer field still ends at 32,767.
  if (FMinValue != 0 || FMaxValue != 0) {
    low = std::max<int64_t>(low, FMinValue);
    high = std::min<int64_t>(high, FMaxValue);
  }
  if (Value < low || Value > high) RaiseFieldRangeError(*this, Value, low, high);
  WriteInteger(Value);
}

TVariant TIntegerField::GetAsVariant() const {
  int64_t v;
  if (!ReadInteger(v)) return TVariant::Null();
  // Only the 64-bit type needs the larger variant; the buffer ranges of the other integer types
  // fit in an int.
  if (DataType() == ftLargeint) return TVariant(static_cast<long long>(v));
  return TVariant(static_cast<int>(v));
}

void TIntegerField::SetVarValue(const TVariant& Value) { SetAsLargeInt(Value.AsInt64()); }

double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

void TIntegerField::SetAsFloat(double Value) {
  // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(Value);
  // Written as a negated range test because a NaN fails every comparison and is thus refused as
  // well. The limit lies just inside the 64-bit range, so the cast below cannot overflow.
  if (!(r >= -9.2e18 && r <= 9.2e18))
    RaiseDatabaseError(SInvalidInteger, {Format("%g", {Value}), DisplayName()});
  SetAsLargeInt(static_cast<int64_t>(r));
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftSmallint); }

bool TSmallintField::ReadInteger(int64_t& Value) const { return ReadNativeInteger<int16_t>(*this, Value); }

void TSmallintField::WriteInteger(int64_t Value) { WriteNative(*this, static_cast<int16_t>(Value)); }

void TSmallintField::BufferRange(int64_t& Low, int64_t& High) const {
  Low = INT16_MIN;
  High = INT16_MAX;
}

TWordField::TWordField(TComponent* AOwner) : TSmallintField(AOwner) { SetDataType(ftWord); }

// Unlike its base class it reads the same 16 bits without a sign, so values from 32,768 to 65,535
// stay positive.
bool TWordField::ReadInteger(int64_t& Value) const { return ReadNativeInteger<uint16_t>(*this, Value); }

void TWordField::WriteInteger(int64_t Value) { WriteNative(*this, static_cast<uint16_t>(Value)); }

void TWordField::BufferRange(int64_t& Low, int64_t& High) const {
  Low = 0;
  High = UINT16_MAX;
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftAutoInc);
  // While this flag is set, CanModify answers false whatever the dataset allows.
  SetReadOnly(true);
}

TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftLargeint); }

// The buffer already has the width of the common integer type, so no widening step is needed.
bool TLargeintField::ReadInteger(int64_t& Value) const { return ReadNative(*this, Value); }

void TLargeintField::WriteInteger(int64_t Value) { WriteNative(*this, Value); }

// Every 64-bit value fits the buffer; only a minimum or maximum set on the field can refuse one.
void TLargeintField::BufferRange(int64_t& Low, int64_t& High) const {
  Low = INT64_MIN;
  High = INT64_MAX;
}

// ---------------------------------------------------------------------------
// Floats

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

// Kept between 2 and 15 significant digits without an error: 0 becomes 2 and 20 becomes 15.
void TFloatField::SetPrecision(int32_t Value) { FPrecision = Value < 2 ? 2 : (Value > 15 ? 15 : Value); }

// Any negative value is stored as -1, which turns fixed decimals off and makes GetAsString use the
// precision instead.
void TFloatField::SetDecimals(int32_t Value) { FDecimals = Value < 0 ? -1 : std::min(Value, 15); }

std::string TFloatField::GetAsString() const {
  double v;
  if (!ReadNative(*this, v)) return {};
  // With two decimals 3.14159 becomes 3.14. Without fixed decimals the precision counts
  // significant digits, so 1234567 at precision 3 becomes 1.23e+06.
  std::string text = FDecimals >= 0 ? FloatToFixed(v, FDecimals) : Format("%.*g", {FPrecision, v});
  // The formatted text has a point, which is exchanged for the separator of the current settings.
  std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
  return text;
}

void TFloatField::SetDisplayFormat(const std::string& Value) {
  int32_t places = 0;
  if (!Value.empty()) {
    // Accepted are "0" and "0." followed by nothing but zeros, each zero standing for one decimal
    // place: "0.00" gives 2 and "0" gives none. Something like "#,##0" is refused.
    const bool fixed = Value == "0" || (Value.size() >= 2 && Value.compare(0, 2, "0.") == 0 &&
                                        Value.find_first_not_of('0', 2) == std::string::npos);
    if (!fixed) RaiseDatabaseError("Invalid display format '%s' for field '%s'", {Value, DisplayName()});
    places = std::min<int32_t>(static_cast<int32_t>(Value.size() > 2 ? Value.size() - 2 : 0), 15);
  }
  // Stored only after the check, so a refused format leaves the old one in force. An empty format
  // switches special display off.
  FDisplayFormat = Value;
  FDisplayDecimals = places;
}

std::string TFloatField::GetDisplayText() const {
  double v;
  // A null field takes this way too and shows an empty text, not a formatted zero.
  if (FDisplayFormat.empty() || !ReadNative(*this, v)) return GetAsString();
  std::string text = FloatToFixed(v, FDisplayDecimals);
  std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
  return text;
}

void TFloatField::SetAsString(const std::string& Value) {
  const std::string s = Trim(Value);
  // Blank input clears the field, so that deleting the text in an entry stores null and not 0.
  if (s.empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryTextToFloat(s, v)) RaiseDatabaseError(SInvalidFloat, {s, DisplayName()});
  SetAsFloat(v);
}

double TFloatField::GetAsFloat() const {
  double v;
  return ReadNative(*this, v) ? v : 0.0;
}

void TFloatField::SetAsFloat(double Value) { WriteNative(*this, Value); }

int32_t TFloatField::GetAsInteger() const {
  const double r = std::round(GetAsFloat());
  // The test also catches NaN, which would make the cast undefined. The value is rounded before
  // the test, so 2147483647.4 still fits and 2147483647.5 does not.
  if (!(r >= INT32_MIN && r <= INT32_MAX))
    RaiseDatabaseError(SInvalidInteger, {GetAsString(), DisplayName()});
  return static_cast<int32_t>(r);
}

void TFloatField::SetAsInteger(int32_t Value) { SetAsFloat(Value); }

int64_t TFloatField::GetAsLargeInt() const {
  const double r = std::round(GetAsFloat());
  if (!(r >= -9.2e18 && r <= 9.2e18))
    RaiseDatabaseError(SInvalidInteger, {GetAsString(), DisplayName()});
  return static_cast<int64_t>(r);
}

// A double holds whole numbers exactly only up to 2^53; 9007199254740993 is stored as
// 9007199254740992.
void TFloatField::SetAsLargeInt(int64_t Value) { SetAsFloat(static_cast<double>(Value)); }

TVariant TFloatField::GetAsVariant() const {
  double v;
  return ReadNative(*this, v) ? TVariant(v) : TVariant::Null();
}

void TFloatField::SetVarValue(const TVariant& Value) { SetAsFloat(Value.AsDouble()); }

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) { SetDataType(ftCurrency); }

TBCDField::TBCDField(TComponent* AOwner) : TFloatField(AOwner) { SetDataType(ftBCD); }

// ---------------------------------------------------------------------------
// Booleans

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

bool TBooleanField::GetAsBoolean() const {
  int16_t v;
  // The buffer is 16 bits wide and any value other than 0 is true. A null field reads as false.
  return ReadNative(*this, v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool Value) { WriteNative(*this, static_cast<int16_t>(Value ? 1 : 0)); }

TVariant TBooleanField::GetAsVariant() const {
  int16_t v;
  return ReadNative(*this, v) ? TVariant(v != 0) : TVariant::Null();
}

void TBooleanField::SetVarValue(const TVariant& Value) { SetAsBoolean(Value.AsBoolean()); }

std::string TBooleanField::GetAsString() const {
  int16_t v;
  if (!ReadNative(*this, v)) return {};
  return v != 0 ? "True" : "False";
}

// A non-empty beginning of "True" or "False", in any case.
void TBooleanField::SetAsString(const std::string& Value) {
  const std::string s = Trim(Value);
  // Must come before the prefix test, because an empty text is the beginning of both words.
  if (s.empty()) {
    Clear();
    return;
  }
  // "t" and "TRU" match "True", while "Truest" is longer than the word and fails. The two words
  // start with different letters, so no input can fit both.
  auto prefixOf = [&s](std::string_view Word) {
    return s.size() <= Word.size() && SameText(s, Word.substr(0, s.size()));
  };
  if (prefixOf("True")) SetAsBoolean(true);
  else if (prefixOf("False")) SetAsBoolean(false);
  else RaiseDatabaseError("'%s' is not a valid boolean value for field '%s'", {s, DisplayName()});
}

// ---------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v;
  // A null field gives 0, which is also a valid TDateTime; use IsNull to tell them apart.
  return ReadDateTime(*this, v) ? v : 0.0;
}

// The value is handed over as a TDateTime, and false tells the dataset that it still has to be
// brought into the native format of the field type.
void TDateTimeField::SetAsDateTime(TDateTime Value) { SetData(&Value, false); }

TVariant TDateTimeField::GetAsVariant() const {
  TDateTime v;
  return ReadDateTime(*this, v) ? TVariant::FromDateTime(v) : TVariant::Null();
}

void TDateTimeField::SetVarValue(const TVariant& Value) { SetAsDateTime(Value.AsDateTime()); }

// The number is the TDateTime itself: whole days, with the time of day as fraction.
double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

void TDateTimeField::SetAsFloat(double Value) { SetAsDateTime(Value); }

// GetAsString calls this for each value that is not null. The date and time classes override it to
// show only their own part.
std::string TDateTimeField::FormatValue(TDateTime Value) const { return FormatDateTime("c", Value); }

std::string TDateTimeField::GetAsString() const {
  TDateTime v;
  return ReadDateTime(*this, v) ? FormatValue(v) : std::string();
}

void TDateTimeField::SetAsString(const std::string& Value) {
  const std::string s = Trim(Value);
  if (s.empty()) {
    Clear();
    return;
  }
  TDateTime v;
  bool ok;
  std::string_view what;
  // The field type, not the class, picks the parser, so the derived date and time classes share
  // this method. The word set beside it completes the error message.
  switch (DataType()) {
    case ftDate:
      ok = TryStrToDate(s, v);
      what = "date";
      break;
    case ftTime:
      ok = TryStrToTime(s, v);
      what = "time";
      break;
    default:
      ok = TryStrToDateTime(s, v);
      what = "date and time";
  }
  if (!ok) throw EConvertError(Format("'%s' is not a valid %s", {s, std::string(what)}));
  SetAsDateTime(v);
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }

std::string TDateField::FormatValue(TDateTime Value) const {
  return FormatDateTime(FormatSettings().ShortDateFormat, Value);
}

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

std::string TTimeField::FormatValue(TDateTime Value) const {
  return FormatDateTime(FormatSettings().LongTimeFormat, Value);
}

// ---------------------------------------------------------------------------
// Bytes

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBytes);
  // The default has to be set here, since the base class's size of 0 is not valid for this class.
  SetSize(16);
}

void TBytesField::CheckTypeSize(int32_t Size) const {
  if (Size < 1 || Size > 65535) throw EDatabaseError(std::string("Invalid field size"));
}

std::string TBytesField::GetAsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // The whole buffer is returned, including zero bytes that were only filled in, so a short value
  // does not come back with its original length.
  return GetData(buffer.data()) ? buffer : std::string();
}

// Shorter values are filled with zero bytes, longer ones cut.
void TBytesField::SetAsString(const std::string& Value) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), buffer.size()));
  SetData(buffer.data());
}

TVariant TBytesField::GetAsVariant() const { return IsNull() ? TVariant::Null() : TVariant(GetAsString()); }

void TBytesField::SetVarValue(const TVariant& Value) { SetAsString(Value.AsString()); }

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner) { SetDataType(ftVarBytes); }

// The buffer begins with a 2-byte length, followed by the data. This is what lets a value keep its
// own length, unlike a plain bytes field.
std::string TVarBytesField::GetAsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  uint16_t length;
  std::memcpy(&length, buffer.data(), 2);
  // A length beyond the field's size is cut to it.
  return buffer.substr(2, std::min<size_t>(length, static_cast<size_t>(Size())));
}

void TVarBytesField::SetAsString(const std::string& Value) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // The length always fits in 16 bits because CheckTypeSize allows no size above 65,535. With a
  // size of 4, "ABCDEF" is stored as length 4 and "ABCD".
  const uint16_t length = static_cast<uint16_t>(std::min(Value.size(), static_cast<size_t>(Size())));
  std::memcpy(buffer.data(), &length, 2);
  std::memcpy(buffer.data() + 2, Value.data(), length);
  SetData(buffer.data());
}

// ---------------------------------------------------------------------------
// Blobs

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }

void TBlobField::SetBlobType(TFieldType BlobType) {
  switch (BlobType) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftWideMemo:
      SetDataType(BlobType);
      // Only the types listed above get this far; any other raises and leaves the field's type as
      // it was.
      return;
    default:
      RaiseDatabaseError("Invalid blob type %s for field '%s'", {FieldTypeName(BlobType), DisplayName()});
  }
}

std::string TBlobField::ReadBytes() const {
  CheckDataSet();
  // The dataset hands out the stream; the unique_ptr closes it when the method ends.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  std::string bytes;
  // No stream on reading simply means an empty value, whereas WriteBytes treats it as an error.
  if (!stream) return bytes;
  // Read to the end rather than trust a size: a stream may hold bytes
  // before its data.
  char chunk[65536];
  int32_t n;
  while ((n = stream->Read(chunk, sizeof(chunk))) > 0) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

void TBlobField::WriteBytes(std::string_view Bytes) {
  CheckDataSet();
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) RaiseDatabaseError("Field '%s' cannot be written", {DisplayName()});
  // The stream is opened even when there is nothing to write, because Clear depends on that to
  // empty the value.
  if (!Bytes.empty()) stream->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// Reads the entire value to measure it, so avoid calling it repeatedly on large blobs.
int32_t TBlobField::BlobSize() const { return static_cast<int32_t>(ReadBytes().size()); }

bool TBlobField::IsNull() const {
  // Once the field is modified, the content decides and the record is not asked: a value of zero
  // bytes then counts as null.
  if (FModified) return ReadBytes().empty();
  return TField::IsNull();
}

// Empties the value through a write stream, so the dataset's blob data
// follows.
void TBlobField::Clear() { WriteBytes({}); }

void TBlobField::LoadFromStream(TStream& Stream) {
  // Takes the whole stream, wherever its position was before the call.
  Stream.SetPosition(0);
  const int64_t size = Stream.GetSize();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The source is read completely before the write stream is opened, so a failed read leaves the
  // field's old value alone.
  WriteBytes(bytes);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  const std::string bytes = ReadBytes();
  // Writes at the target's present position without rewinding or cutting it; an empty value writes
  // nothing.
  if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string TBlobField::GetDisplayText() const {
  // The spelling is the signal: "(Blob)" stands for an empty or null value and "(BLOB)" for one
  // with content.
  return IsNull() || BlobSize() == 0 ? "(Blob)" : "(BLOB)";
}

std::string TBlobField::GetAsString() const { return ReadBytes(); }

void TBlobField::SetAsString(const std::string& Value) { WriteBytes(Value); }

std::u16string TBlobField::GetAsWideString() const { return AnsiToWide(ReadBytes()); }

void TBlobField::SetAsWideString(const std::u16string& Value) { WriteBytes(WideToAnsi(Value)); }

TVariant TBlobField::GetAsVariant() const { return IsNull() ? TVariant::Null() : TVariant(GetAsString()); }

void TBlobField::SetVarValue(const TVariant& Value) {
  // A wide string goes through the wide setter, so a class that stores UTF-16 receives the text
  // without a detour through the narrow code page.
  if (Value.VarType() == varOleStr) SetAsWideString(Value.AsWideString());
  else SetAsString(Value.AsString());
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftWideMemo); }

std::u16string BytesToUtf16(std::string_view Bytes) {
  // Two bytes make one unit, low byte first, and the size is rounded up so that an odd last byte
  // is kept as a low byte. The bytes 41 00 42 give 0x0041 and 0x0042.
  std::u16string text((Bytes.size() + 1) / 2, u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i)
    text[i / 2] |= static_cast<char16_t>(static_cast<uint8_t>(Bytes[i]) << (i % 2 * 8));
  return text;
}

std::string Utf16ToBytes(std::u16string_view Text) {
  std::string bytes(Text.size() * 2, '\0');
  for (size_t i = 0; i < Text.size(); ++i) {
    // The low byte goes first whatever the byte order of the machine: 0x20AC is written as AC 20.
    // BytesToUtf16 reads the same order.
    bytes[2 * i] = static_cast<char>(Text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(Text[i] >> 8);
  }
  return bytes;
}

// The wide text is the stored form here, and the narrow views below convert from and to it. As in
// TWideStringField, both wide views have to stay overridden.
std::u16string TWideMemoField::GetAsWideString() const { return BytesToUtf16(ReadBytes()); }

void TWideMemoField::SetAsWideString(const std::u16string& Value) { WriteBytes(Utf16ToBytes(Value)); }

TVariant TWideMemoField::GetAsVariant() const {
  return IsNull() ? TVariant::Null() : TVariant(GetAsWideString());
}

void TWideMemoField::SetVarValue(const TVariant& Value) { SetAsWideString(Value.AsWideString()); }

std::string TWideMemoField::GetAsString() const { return WideToAnsi(GetAsWideString()); }

void TWideMemoField::SetAsString(const std::string& Value) { SetAsWideString(AnsiToWide(Value)); }

// ---------------------------------------------------------------------------
// Field classes

TFieldClass DefaultFieldClass(TFieldType DataType) {
  // Returns a function that creates the field, or nil for a type without a class; callers must
  // test for nil. Several blob types share TBlobField, so whoever creates such a field has to set
  // the exact type afterwards, as TFieldDef::CreateField does.
  switch (DataType) {
    case ftString: return &NewField<TStringField>;
    case ftSmallint: return &NewField<TSmallintField>;
    case ftInteger: return &NewField<TIntegerField>;
    case ftWord: return &NewField<TWordField>;
    case ftBoolean: return &NewField<TBooleanField>;
    case ftFloat: return &NewField<TFloatField>;
    case ftCurrency: return &NewField<TCurrencyField>;
    case ftBCD: return &NewField<TBCDField>;
    case ftDate: return &NewField<TDateField>;
    case ftTime: return &NewField<TTimeField>;
    case ftDateTime: return &NewField<TDateTimeField>;
    case ftBytes: return &NewField<TBytesField>;
    case ftVarBytes: return &NewField<TVarBytesField>;
    case ftAutoInc: return &NewField<TAutoIncField>;
    case ftBlob:
    case ftFmtMemo:
    case ftTypedBinary: return &NewField<TBlobField>;
    case ftMemo: return &NewField<TMemoField>;
    case ftGraphic: return &NewField<TGraphicField>;
    case ftWideString: return &NewField<TWideStringField>;
    case ftLargeint: return &NewField<TLargeintField>;
    case ftGuid: return &NewField<TGuidField>;
    case ftWideMemo: return &NewField<TWideMemoField>;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// TFields

TFields::~TFields() { Clear(); }

TField* TFields::Fields(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FList[static_cast<size_t>(Index)];
}

int32_t TFields::IndexOf(const TField* Field) const {
  auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
}

// Returns the first match ignoring case, or nil. FieldByName is the variant for callers that
// cannot go on without the field.
TField* TFields::FindField(std::string_view FieldName) const {
  for (TField* f : FList)
    if (SameText(f->FieldName(), FieldName)) return f;
  return nullptr;
}

TField* TFields::FieldByName(std::string_view FieldName) const {
  TField* f = FindField(FieldName);
  if (f == nullptr) DatabaseErrorFmt("Field '%s' not found", {std::string(FieldName)}, FDataSet);
  return f;
}

// Compares the column number each field reports, which need not be its place in this list.
TField* TFields::FieldByNumber(int32_t FieldNo) const {
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

void TFields::CheckFieldName(std::string_view FieldName, const TField* Except) const {
  // Unnamed fields do not conflict with each other. Except is the field being named or added, so
  // it may keep its name or change only its case.
  if (FieldName.empty()) return;
  for (TField* f : FList)
    if (f != Except && SameText(f->FieldName(), FieldName))
      DatabaseErrorFmt("Duplicate field name '%s'", {std::string(FieldName)}, FDataSet);
}

void TFields::Add(TField* Field) {
  // Adding a field twice is harmless; a second entry would leave a dangling pointer behind once
  // the first is removed.
  if (IndexOf(Field) >= 0) return;
  // Checked before the list or the field is touched, so a duplicate name leaves both unchanged.
  CheckFieldName(Field->FieldName(), Field);
  FList.push_back(Field);
  Field->FDataSet = FDataSet;
}

void TFields::Remove(TField* Field) {
  const int32_t i = IndexOf(Field);
  if (i < 0) return;
  FList.erase(FList.begin() + i);
  // The field is only detached, not freed; it stays with its owner and can join another dataset.
  Field->FDataSet = nullptr;
}

void TFields::Clear() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    // The field is taken off the list and cut loose from the dataset before it is deleted. Its
    // destructor then finds no dataset and does not call Remove on the list that is just being
    // emptied.
    f->FDataSet = nullptr;
    delete f;
  }
}
