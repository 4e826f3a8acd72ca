/*
 * Converts column values between the raw bytes of a record buffer and either typed C++ values or
 * engine variants. A TKdbFieldPlace carries offset, size, table level and the null-byte flag; the
 * typed FieldGet and FieldPut routines check it against the buffer, then read or write the data
 * bytes and the null state. FieldGetVariant and FieldPutVariant choose a typed routine by column
 * type, and the put side first turns the variant into the column's kind, so a value that does not
 * fit comes back as a negative error code before a byte is written. The last part moves columns
 * between two records, as plain bytes when both store the same form and through a variant
 * otherwise. No state is kept between calls.
 */
#include "storage/KdbFieldCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/CharRules.h"
#include "foundation/Guids.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnCopy.h"

namespace {

// --- Field geometry -----------------------------------------------------------

int32_t DataSize(const TKdbFieldPlace& Field) { return Field.Size - (Field.HasNullByte ? 1 : 0); }

// Checks that the field lies inside a buffer of BufferSize bytes and holds
// at least MinData data bytes.
void CheckField(size_t BufferSize, const TKdbFieldPlace& Field, int32_t MinData) {
  // The sum is taken in 64 bits so that a large offset plus size cannot wrap round and seem to
  // fit. With offset 30 and size 5, a buffer of 34 bytes is refused and one of 35 is accepted.
  const bool inside = Field.Offset >= 0 && Field.Size >= 0 && int64_t(Field.Offset) + Field.Size <= int64_t(BufferSize);
  if (!inside || DataSize(Field) < MinData)
    throw EcvPreconditionFailed(Format("A field of %d bytes at offset %d does not fit its record of %d bytes or its form",
                                       {Field.Size, Field.Offset, int32_t(BufferSize)}));
}

// The null byte is the last byte of the field, after the data, and any non-zero value there means
// a value is present. A field without one always counts as not null. The index is not checked
// here, so CheckField has to run first.
bool NotNull(TKdbConstBytes Buffer, const TKdbFieldPlace& Field) {
  return !Field.HasNullByte || Buffer[size_t(Field.Offset + Field.Size - 1)] != 0;
}

// Does nothing for a field without a null byte: there NULL leaves no mark of its own, only the
// zero or empty data that the caller wrote.
void PutNullByte(TKdbBytes Buffer, const TKdbFieldPlace& Field, bool IsNull) {
  if (Field.HasNullByte) Buffer[size_t(Field.Offset + Field.Size - 1)] = IsNull ? 0 : 1;
}

// Below level 2, char and string columns hold OEM characters, so the text routines convert on each
// read and write. Later levels store the ANSI bytes as they are.
bool OemLevel(const TKdbFieldPlace& Field) { return Field.Level < 2; }
// Below level 2 a float takes 6 bytes as a Real48, from level 2 on 8 bytes as a double.
bool Real48Level(int16_t Level) { return Level < 2; }

// The byte width of a time form for the data size; 0 when none fits.
int32_t TimeWidth(int32_t Data) {
  // The widest form that fits wins and spare bytes stay unused: 5 data bytes hold a 4-byte time, 3
  // data bytes a 2-byte one.
  if (Data >= 8) return 8;
  if (Data >= 4) return 4;
  if (Data >= 2) return 2;
  return 0;
}

// A fixed-width number: 0 for NULL on read, 0 written for NULL.
template <class T, T (*Read)(const void*, size_t)>
bool GetNumber(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, T& Value) {
  // Only data bytes count towards the minimum. A nullable int16 needs a field of 3 bytes, since 3
  // - 1 = 2.
  CheckField(Buffer.size(), Field, int32_t(sizeof(T)));
  const bool notNull = NotNull(Buffer, Field);
  // The data bytes of a NULL field are not looked at, so callers get 0 whatever the record holds
  // there. Value is set in both cases.
  Value = notNull ? Read(Buffer.data(), size_t(Field.Offset)) : T(0);
  return notNull;
}

// The counterpart of GetNumber: the data bytes are overwritten with 0 for NULL, so no old number
// stays behind the cleared null byte.
template <class T, void (*Write)(void*, size_t, T)>
void PutNumber(TKdbBytes Buffer, const TKdbFieldPlace& Field, T Value, bool IsNull) {
  CheckField(Buffer.size(), Field, int32_t(sizeof(T)));
  Write(Buffer.data(), size_t(Field.Offset), IsNull ? T(0) : Value);
  PutNullByte(Buffer, Field, IsNull);
}

// --- Engine values into column kinds ----------------------------------------

// An integer from an integer, a real (rounded; -KdbErrorValueNotAllowed
// beyond 64 bits) or an empty value (0); -KdbErrorTypeMismatch for other
// kinds.
TKdbResult VariantInteger(const TKdbVariant& V, int64_t& Value) {
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      Value = 0;
      return 0;
    case KdbVtInteger:
      Value = V.VInteger;
      return 0;
    case KdbVtReal: {
      const double r = std::round(V.VReal);
      // The negated test also refuses NaN, for which both comparisons are false. The upper bound
      // is exclusive because 2^63 itself is a double but not an int64; converting it would be
      // undefined. Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
      if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return -KdbErrorValueNotAllowed;
      Value = int64_t(r);
      return 0;
    }
    default:
      return -KdbErrorTypeMismatch;
  }
}

// Empty and null give 0, as in VariantInteger. An integer is widened to double, which is exact
// only up to 2^53 in size.
TKdbResult VariantReal(const TKdbVariant& V, double& Value) {
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      Value = 0;
      return 0;
    case KdbVtInteger:
      Value = double(V.VInteger);
      return 0;
    case KdbVtReal:
      Value = V.VReal;
      return 0;
    default:
      return -KdbErrorTypeMismatch;
  }
}

// Kinds other than text and null are formatted by KdbVarToStr and then widened, so a number can be
// stored in a text column.
std::u16string VariantText(const TKdbVariant& V) {
  if (V.VType == KdbVtString) return V.Text;
  if (V.VType == KdbVtNull) return {};
  return AnsiToWide(KdbVarToStr(V));
}

// VariantText without a copy of a text variant's own text; Scratch holds
// any other's.
const std::u16string& VariantTextOf(const TKdbVariant& V, std::u16string& Scratch) {
  // The result refers either to V or to Scratch, so both must outlive its use, and Scratch must
  // not be reused meanwhile.
  if (V.VType == KdbVtString) return V.Text;
  Scratch = VariantText(V);
  return Scratch;
}

// Takes the day from a date or from the date part of a date and time, whose time of day is
// dropped. Empty and null give day 0. Callers may narrow DayNo to TKdbDayNumber only after a
// result of 0, since a refused day can still be in DayNo.
TKdbResult VariantDayNo(const TKdbVariant& V, int64_t& DayNo) {
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      DayNo = 0;
      return 0;
    case KdbVtDate:
      DayNo = V.VDayNo;
      break;
    case KdbVtDateTime:
      try {
        // The conversion reports a bad packed date by an exception; it is turned into a result
        // code here, so that FieldPutVariant can refuse the value like any other that does not
        // fit.
        DayNo = KdbDateToDayNo(V.VTimeStamp.Date);
      } catch (const EConvertError&) {
        return -KdbErrorValueNotAllowed;
      }
      break;
    default:
      return -KdbErrorTypeMismatch;
  }
  return DayNo >= 0 && DayNo <= KdbMaxDayNo ? 0 : -KdbErrorValueNotAllowed;
}

// A date and time gives only its time of day, converted from milliseconds to ticks. A plain date
// has no time and is a type mismatch, not midnight.
TKdbResult VariantTicks(const TKdbVariant& V, TKdbTicks& Ticks) {
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      Ticks = 0;
      return 0;
    case KdbVtTime:
      Ticks = V.VTicks;
      return 0;
    case KdbVtDateTime:
      Ticks = MSecToTicks(V.VTimeStamp.Time);
      return 0;
    default:
      return -KdbErrorTypeMismatch;
  }
}

// Stamp is cleared first, so the part a variant lacks stays at its default: a date leaves the time
// as it was initialised, a time leaves the date so.
TKdbResult VariantTimeStamp(const TKdbVariant& V, TKdbTimeStamp& Stamp) {
  Stamp = TKdbTimeStamp();
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      return 0;
    case KdbVtDateTime:
      Stamp = V.VTimeStamp;
      return 0;
    case KdbVtDate: {
      int64_t dayNo;
      const TKdbResult r = VariantDayNo(V, dayNo);
      if (r == 0) Stamp.Date = DayNoToKdbDate(TKdbDayNumber(dayNo));
      return r;
    }
    case KdbVtTime: {
      const int64_t ms = TicksToMSec(V.VTicks);
      // A stamp holds its time as 32-bit milliseconds while ticks are 64 bits wide. A larger value
      // is refused here, as the narrowing below would change it.
      if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
        return -KdbErrorValueNotAllowed;
      Stamp.Time = TKdbTime(ms);
      return 0;
    }
    default:
      return -KdbErrorTypeMismatch;
  }
}

bool InRange(int64_t Value, int64_t Low, int64_t High) { return Value >= Low && Value <= High; }

// The integer range of an integer column type.
void IntegerRange(int32_t Type, int64_t& Low, int64_t& High) {
  // The limits are those of the stored width, not of the meaning: a boolean may hold 0 to 255
  // here, while VariantFitsColumn allows only 0 and 1. Types without a case of their own, such as
  // links, record ids and blob numbers, use the 32-bit range.
  switch (Type) {
    case ctSmallInt:
      Low = std::numeric_limits<int16_t>::min();
      High = std::numeric_limits<int16_t>::max();
      break;
    case ctByte:
    case ctBoolean:
    case ctEnum:
      Low = 0;
      High = 255;
      break;
    case ctHugeInt:
      Low = std::numeric_limits<int64_t>::min();
      High = std::numeric_limits<int64_t>::max();
      break;
    default:
      Low = std::numeric_limits<int32_t>::min();
      High = std::numeric_limits<int32_t>::max();
  }
}

TKdbResult PutInteger(TKdbBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, const TKdbVariant& V,
                      bool IsNull) {
  int64_t value;
  if (const TKdbResult r = VariantInteger(V, value); r != 0) return r;
  // This has to come before the narrowing casts below. Without it, 300 for a ctByte column would
  // be stored as 44 (300 - 256). A null variant arrives as 0, which lies in every range.
  if (!IntegerFitsType(Type, value)) return -KdbErrorValueNotAllowed;
  switch (Type) {
    case ctSmallInt:
      FieldPutSmallInt(Buffer, Field, int16_t(value), IsNull);
      break;
    case ctByte:
    case ctBoolean:
    case ctEnum:
      FieldPutByte(Buffer, Field, uint8_t(value), IsNull);
      break;
    case ctMemo:
    case ctBlob:
      // Memo and blob columns hold a 32-bit number and mark NULL by 0, so they need their own
      // routine rather than FieldPutLongInt, which would expect a separate null byte.
      FieldPutBlobNo(Buffer, Field, int32_t(value), IsNull);
      break;
    case ctHugeInt:
      FieldPutHugeInt(Buffer, Field, value, IsNull);
      break;
    default:
      FieldPutLongInt(Buffer, Field, int32_t(value), IsNull);
  }
  return 0;
}

TKdbResult PutFloat(TKdbBytes Buffer, const TKdbFieldPlace& Field, const TKdbVariant& V, bool IsNull) {
  double value;
  if (const TKdbResult r = VariantReal(V, value); r != 0) return r;
  if (Real48Level(Field.Level)) {
    // The value is first written to a scratch buffer, since only the conversion itself tells
    // whether a Real48 can hold it. A failure becomes a result code and the record stays
    // unchanged.
    uint8_t probe[6];
    try {
      TcvMemory::WriteReal48(probe, 0, value);
    } catch (const EConvertError&) {
      return -KdbErrorValueNotAllowed;
    }
  }
  FieldPutFloat(Buffer, Field, value, IsNull);
  return 0;
}

// True when the text's characters all have a Windows-1252 form.
bool SurvivesAnsi(const std::u16string& Text) { return AnsiToWide(WideToAnsi(Text)) == Text; }

}  // namespace

// The level decides the stored form of text and floats. Callers that need only the position, size
// and null byte pass KdbAnyTableLevel.
TKdbFieldPlace FieldPlaceOf(const TKdbColumnDef& Def, int16_t Level) {
  return TKdbFieldPlace{Def.Offset(), Def.Size(), Level, Def.HasNullByte()};
}

// ---------------------------------------------------------------------------
// Typed routines

bool FieldGetChar(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, char& Value) {
  CheckField(Buffer.size(), Field, 1);
  // The stored character is returned even when the field is NULL; only the result tells the two
  // apart.
  Value = char(Buffer[size_t(Field.Offset)]);
  if (OemLevel(Field)) Value = OemToAnsiChar(Value);
  return NotNull(Buffer, Field);
}

void FieldPutChar(TKdbBytes Buffer, const TKdbFieldPlace& Field, char Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 1);
  // Cleared before the OEM conversion, so a NULL is converted and stored as character 0.
  if (IsNull) Value = 0;
  Buffer[size_t(Field.Offset)] = uint8_t(OemLevel(Field) ? AnsiToOemChar(Value) : Value);
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetString(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, std::string& Value) {
  CheckField(Buffer.size(), Field, 1);
  const int32_t data = DataSize(Field);
  const uint8_t* p = Buffer.data() + Field.Offset;
  // A string column with a single data byte has no room for a length prefix. It holds the bare
  // character, and 0 stands for the empty string.
  if (data == 1) {
    Value = p[0] == 0 ? std::string() : std::string(1, char(p[0]));
  } else {
    // One prefix byte can count up to 255 characters, which is just what 256 data bytes leave room
    // for. From 257 on the length takes 2 bytes, so a field of 257 data bytes also holds 255
    // characters.
    const int32_t prefix = data <= 256 ? 1 : 2;
    const int32_t stored = prefix == 1 ? p[0] : uint16_t(TcvMemory::ReadInt16(p, 0));
    // A stored length beyond the field is cut to its capacity, so a damaged record cannot make the
    // read run into the next column. With 21 data bytes and a stored length of 200, 20 characters
    // are read.
    const int32_t length = std::min(stored, data - prefix);
    Value.assign(reinterpret_cast<const char*>(p + prefix), size_t(length));
  }
  if (OemLevel(Field)) OemToAnsiStr(Value);
  return NotNull(Buffer, Field);
}

void FieldPutString(TKdbBytes Buffer, const TKdbFieldPlace& Field, std::string_view Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 1);
  const int32_t data = DataSize(Field);
  uint8_t* p = Buffer.data() + Field.Offset;
  if (IsNull) Value = {};
  if (data == 1) {
    const char c = Value.empty() ? 0 : Value[0];
    p[0] = uint8_t(OemLevel(Field) ? AnsiToOemChar(c) : c);
  } else {
    const int32_t prefix = data <= 256 ? 1 : 2;
    // Longer text is cut without an error: 21 data bytes take the first 20 characters. Callers
    // that must not lose text ask VariantFitsColumn first.
    std::string_view text = Value.substr(0, size_t(data - prefix));
    std::string oem;
    if (OemLevel(Field)) {
      oem.assign(text);
      AnsiToOemStr(oem);
      // The view now points into oem, which is declared outside the block so that it lives until
      // the copy below.
      text = oem;
    }
    if (prefix == 1)
      p[0] = uint8_t(text.size());
    else
      TcvMemory::WriteInt16(p, 0, int16_t(uint16_t(text.size())));
    std::copy(text.begin(), text.end(), p + prefix);
    // Clears what a longer earlier value left behind, so the data bytes depend only on the new
    // value. This also covers NULL, which is written as an empty string.
    std::fill(p + prefix + text.size(), p + data, uint8_t(0));
  }
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetSmallInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int16_t& Value) {
  return GetNumber<int16_t, TcvMemory::ReadInt16>(Buffer, Field, Value);
}

void FieldPutSmallInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int16_t Value, bool IsNull) {
  PutNumber<int16_t, TcvMemory::WriteInt16>(Buffer, Field, Value, IsNull);
}

bool FieldGetFloat(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, double& Value) {
  // The level chooses the form, not the field size. A level 1 field of 8 data bytes is still read
  // as a Real48 in its first 6.
  const bool real48 = Real48Level(Field.Level);
  CheckField(Buffer.size(), Field, real48 ? 6 : 8);
  const bool notNull = NotNull(Buffer, Field);
  if (!notNull)
    Value = 0;
  else
    Value = real48 ? TcvMemory::ReadReal48(Buffer.data(), size_t(Field.Offset))
                   : TcvMemory::ReadDouble(Buffer.data(), size_t(Field.Offset));
  return notNull;
}

void FieldPutFloat(TKdbBytes Buffer, const TKdbFieldPlace& Field, double Value, bool IsNull) {
  const bool real48 = Real48Level(Field.Level);
  CheckField(Buffer.size(), Field, real48 ? 6 : 8);
  if (IsNull) Value = 0;
  if (real48)
    TcvMemory::WriteReal48(Buffer.data(), size_t(Field.Offset), Value);
  else
    TcvMemory::WriteDouble(Buffer.data(), size_t(Field.Offset), Value);
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetByte(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, uint8_t& Value) {
  return GetNumber<uint8_t, TcvMemory::ReadUInt8>(Buffer, Field, Value);
}

void FieldPutByte(TKdbBytes Buffer, const TKdbFieldPlace& Field, uint8_t Value, bool IsNull) {
  PutNumber<uint8_t, TcvMemory::WriteUInt8>(Buffer, Field, Value, IsNull);
}

bool FieldGetEnum(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, uint8_t& Value) {
  // Enum values start at 1, so a stored 0 means NULL even if the null byte says otherwise. Value
  // is set in either case.
  return FieldGetByte(Buffer, Field, Value) && Value != 0;
}

bool FieldGetLongInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int32_t& Value) {
  return GetNumber<int32_t, TcvMemory::ReadInt32>(Buffer, Field, Value);
}

void FieldPutLongInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int32_t Value, bool IsNull) {
  PutNumber<int32_t, TcvMemory::WriteInt32>(Buffer, Field, Value, IsNull);
}

bool FieldGetHugeInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int64_t& Value) {
  return GetNumber<int64_t, TcvMemory::ReadInt64>(Buffer, Field, Value);
}

void FieldPutHugeInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int64_t Value, bool IsNull) {
  PutNumber<int64_t, TcvMemory::WriteInt64>(Buffer, Field, Value, IsNull);
}

bool FieldGetBlobNo(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int32_t& Value) {
  TKdbFieldPlace whole = Field;
  // The null byte is taken out of the size check because blob numbers do not use it: a nullable
  // field of 4 bytes is valid here, though DataSize would count only 3.
  whole.HasNullByte = false;
  CheckField(Buffer.size(), whole, 4);
  Value = TcvMemory::ReadInt32(Buffer.data(), size_t(Field.Offset));
  // HasNullByte only says that the column can be NULL; the number 0 is what marks it. In a column
  // that cannot be NULL, 0 is returned as a value.
  return !(Field.HasNullByte && Value == 0);
}

void FieldPutBlobNo(TKdbBytes Buffer, const TKdbFieldPlace& Field, int32_t Value, bool IsNull) {
  TKdbFieldPlace whole = Field;
  whole.HasNullByte = false;
  CheckField(Buffer.size(), whole, 4);
  // NULL is written as number 0 and the null byte is left alone, matching the way FieldGetBlobNo
  // tells NULL.
  TcvMemory::WriteInt32(Buffer.data(), size_t(Field.Offset), IsNull ? 0 : Value);
}

bool FieldGetTime(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TKdbTicks& Value) {
  CheckField(Buffer.size(), Field, 2);
  const uint8_t* p = Buffer.data();
  const size_t at = size_t(Field.Offset);
  switch (TimeWidth(DataSize(Field))) {
    case 8:
      Value = TcvMemory::ReadInt64(p, at);
      break;
    case 4:
      Value = MSecToTicks(TcvMemory::ReadInt32(p, at));
      break;
    // Only width 2 gets here, since CheckField has refused fields with fewer than 2 data bytes.
    // The number counts minutes.
    default:
      Value = MinutesToTicks(TcvMemory::ReadInt16(p, at));
  }
  return NotNull(Buffer, Field);
}

// Tests the value in the unit the field stores: 8 bytes take any ticks, 4 bytes milliseconds in
// the int32 range (about 24.8 days either way), 2 bytes whole minutes in the int16 range.
// FieldPutTime relies on this before it narrows.
bool TimeFitsField(const TKdbFieldPlace& Field, TKdbTicks Ticks) {
  switch (TimeWidth(DataSize(Field))) {
    case 8:
      return true;
    case 4:
      return InRange(TicksToMSec(Ticks), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case 2:
      return InRange(TicksToWholeMinutes(Ticks), std::numeric_limits<int16_t>::min(),
                     std::numeric_limits<int16_t>::max());
    default:
      return false;
  }
}

void FieldPutTime(TKdbBytes Buffer, const TKdbFieldPlace& Field, TKdbTicks Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 2);
  // Must come before the fit test, so that a NULL is accepted whatever ticks the caller passed
  // along with it.
  if (IsNull) Value = 0;
  // Throws for a value that is too large, before the record is touched. FieldPutVariant makes the
  // same test beforehand to return an error code instead.
  if (!TimeFitsField(Field, Value)) throw EConvertError(Format("The time %d does not fit its column", {Value}));
  uint8_t* p = Buffer.data();
  const size_t at = size_t(Field.Offset);
  switch (TimeWidth(DataSize(Field))) {
    case 8:
      TcvMemory::WriteInt64(p, at, Value);
      break;
    case 4:
      TcvMemory::WriteInt32(p, at, int32_t(TicksToMSec(Value)));
      break;
    default:
      TcvMemory::WriteInt16(p, at, int16_t(TicksToWholeMinutes(Value)));
  }
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetTimeStamp(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TKdbTimeStamp& Value) {
  CheckField(Buffer.size(), Field, 8);
  Value.Date = TcvMemory::ReadInt32(Buffer.data(), size_t(Field.Offset));
  Value.Time = TcvMemory::ReadInt32(Buffer.data(), size_t(Field.Offset) + 4);
  if (Field.HasNullByte) return NotNull(Buffer, Field);
  // Without a null byte, a stamp with date and time both 0 stands for NULL. With one, the null
  // byte alone decides, and an all-zero stamp can be a value.
  return Value.Date != 0 || Value.Time != 0;
}

void FieldPutTimeStamp(TKdbBytes Buffer, const TKdbFieldPlace& Field, const TKdbTimeStamp& Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 8);
  const TKdbTimeStamp stamp = IsNull ? TKdbTimeStamp() : Value;
  TcvMemory::WriteInt32(Buffer.data(), size_t(Field.Offset), stamp.Date);
  TcvMemory::WriteInt32(Buffer.data(), size_t(Field.Offset) + 4, stamp.Time);
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetWideString(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, std::u16string& Value) {
  CheckField(Buffer.size(), Field, 2);
  const size_t at = size_t(Field.Offset);
  // The count is read as unsigned, so 32768 and above do not turn negative, and is then limited to
  // the whole characters that fit. A field of 21 data bytes holds (21 - 2) / 2 = 9 characters and
  // one spare byte.
  const int32_t count = std::min<int32_t>(uint16_t(TcvMemory::ReadInt16(Buffer.data(), at)), (DataSize(Field) - 2) / 2);
  Value.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) Value[size_t(i)] = char16_t(TcvMemory::ReadInt16(Buffer.data(), at + 2 + 2 * size_t(i)));
  return NotNull(Buffer, Field);
}

void FieldPutWideString(TKdbBytes Buffer, const TKdbFieldPlace& Field, std::u16string_view Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 2);
  const int32_t data = DataSize(Field);
  if (IsNull) Value = {};
  // Text beyond the field's capacity is dropped silently, as in FieldPutString.
  const size_t count = std::min(Value.size(), size_t((data - 2) / 2));
  uint8_t* p = Buffer.data() + Field.Offset;
  TcvMemory::WriteStr16W(p, 0, int32_t(count), Value);
  // Clears the unused characters and, where the data size is odd, the spare last byte.
  std::fill(p + 2 + 2 * count, p + data, uint8_t(0));
  PutNullByte(Buffer, Field, IsNull);
}

bool FieldGetGuid(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TGUID& Value) {
  CheckField(Buffer.size(), Field, 16);
  const bool notNull = NotNull(Buffer, Field);
  // A NULL field gives the null GUID whatever its bytes hold. In a field without a null byte, a
  // stored null GUID is still reported as a value.
  Value = notNull ? TcvMemory::ReadGuid(Buffer.data(), size_t(Field.Offset)) : GetNullGuid();
  return notNull;
}

void FieldPutGuid(TKdbBytes Buffer, const TKdbFieldPlace& Field, const TGUID& Value, bool IsNull) {
  CheckField(Buffer.size(), Field, 16);
  TcvMemory::WriteGuid(Buffer.data(), size_t(Field.Offset), IsNull ? GetNullGuid() : Value);
  PutNullByte(Buffer, Field, IsNull);
}

// ---------------------------------------------------------------------------
// Engine values

bool FieldGetInteger(TKdbConstBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, int64_t& Value) {
  // Reads each integer type at its own width and widens it to 64 bits, with the sign kept for the
  // signed ones. The narrow variables are set even for NULL, so Value is always defined.
  bool notNull;
  switch (Type) {
    case ctSmallInt: {
      int16_t v;
      notNull = FieldGetSmallInt(Buffer, Field, v);
      Value = v;
      break;
    }
    case ctByte:
    case ctBoolean:
    case ctEnum: {
      uint8_t v;
      // An enum needs its own reader because a stored 0 is NULL there, while for ctByte and
      // ctBoolean it is an ordinary value.
      notNull = Type == ctEnum ? FieldGetEnum(Buffer, Field, v) : FieldGetByte(Buffer, Field, v);
      Value = v;
      break;
    }
    case ctHugeInt:
      notNull = FieldGetHugeInt(Buffer, Field, Value);
      break;
    default: {
      int32_t v;
      notNull = FieldGetLongInt(Buffer, Field, v);
      Value = v;
    }
  }
  return notNull;
}

// Stored data that is no readable date sets Value to NULL and returns an error, so a caller that
// cares must look at the result. Types without a case, ctMemo and ctBlob among them, return 0 and
// leave Value as it was.
TKdbResult FieldGetVariant(TKdbConstBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, TKdbVariant& Value) {
  switch (Type) {
    case ctChar: {
      char c;
      const bool notNull = FieldGetChar(Buffer, Field, c);
      KdbVarSetString(Value, c == 0 ? std::u16string() : std::u16string(1, AnsiCharToWide(uint8_t(c))), !notNull);
      break;
    }
    case ctString: {
      std::string s;
      const bool notNull = FieldGetString(Buffer, Field, s);
      KdbVarSetString(Value, AnsiToWide(s), !notNull);
      break;
    }
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctEnum:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctLinkOrder:
    case ctHugeInt: {
      int64_t v;
      const bool notNull = FieldGetInteger(Buffer, Type, Field, v);
      KdbVarSetInt(Value, !notNull, v);
      break;
    }
    case ctFloat: {
      double v;
      const bool notNull = FieldGetFloat(Buffer, Field, v);
      KdbVarSetReal(Value, !notNull, v);
      break;
    }
    case ctDate: {
      int32_t packed;
      // A packed date of 0 counts as NULL even where the null byte is set or the column has none.
      if (!FieldGetLongInt(Buffer, Field, packed) || packed == 0) {
        KdbVarSetNull(Value);
        break;
      }
      // This test keeps KdbDateToDayNo, which can throw for a bad date, from seeing one out of a
      // damaged record.
      if (!KdbIsReadableDate(packed)) {
        KdbVarSetNull(Value);
        return -KdbErrorValueNotAllowed;
      }
      KdbVarSetDate(Value, KdbDateToDayNo(packed));
      break;
    }
    case ctTime: {
      TKdbTicks ticks;
      if (FieldGetTime(Buffer, Field, ticks))
        KdbVarSetTime(Value, ticks);
      else
        KdbVarSetNull(Value);
      break;
    }
    case ctTimeStamp: {
      TKdbTimeStamp stamp;
      if (!FieldGetTimeStamp(Buffer, Field, stamp)) {
        KdbVarSetNull(Value);
        break;
      }
      if (!KdbIsReadableDate(stamp.Date)) {
        KdbVarSetNull(Value);
        return -KdbErrorValueNotAllowed;
      }
      KdbVarSetDateTime(Value, stamp);
      break;
    }
    case ctWideString: {
      std::u16string s;
      const bool notNull = FieldGetWideString(Buffer, Field, s);
      KdbVarSetString(Value, std::move(s), !notNull);
      break;
    }
    case ctGuid: {
      TGUID g;
      const bool notNull = FieldGetGuid(Buffer, Field, g);
      KdbVarSetString(Value, notNull ? AnsiToWide(GUIDToString(g)) : std::u16string(), !notNull);
      break;
    }
    case ctRelation:
      // A relation column reads as the integer 0 and not as NULL, without a look at the buffer.
      KdbVarSetInt(Value, false, 0);
      break;
    default:
      break;
  }
  return 0;
}

// A returned error leaves the buffer unchanged, as every conversion and range test comes before
// the write. A field outside its record raises an exception instead of a code. Text that is too
// long is cut and still returns 0.
TKdbResult FieldPutVariant(TKdbBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, const TKdbVariant& Value) {
  const bool isNull = KdbVarIsNull(Value);
  switch (Type) {
    case ctChar: {
      std::u16string scratch;
      const std::u16string& text = VariantTextOf(Value, scratch);
      // Only the first character is stored. Empty text is written as NULL, since a character
      // column has no other empty form.
      FieldPutChar(Buffer, Field, text.empty() ? 0 : char(WideCharToAnsi(text[0])), isNull || text.empty());
      return 0;
    }
    case ctString: {
      std::u16string scratch;
      FieldPutString(Buffer, Field, WideToAnsi(VariantTextOf(Value, scratch)), isNull);
      return 0;
    }
    case ctWideString: {
      std::u16string scratch;
      FieldPutWideString(Buffer, Field, VariantTextOf(Value, scratch), isNull);
      return 0;
    }
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctEnum:
    case ctMemo:
    case ctBlob:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctLinkOrder:
    case ctHugeInt:
      return PutInteger(Buffer, Type, Field, Value, isNull);
    case ctFloat:
      return PutFloat(Buffer, Field, Value, isNull);
    case ctDate: {
      int64_t dayNo;
      if (const TKdbResult r = VariantDayNo(Value, dayNo); r != 0) return r;
      FieldPutLongInt(Buffer, Field, DayNoToKdbDate(TKdbDayNumber(dayNo)), isNull);
      return 0;
    }
    case ctTime: {
      TKdbTicks ticks;
      if (const TKdbResult r = VariantTicks(Value, ticks); r != 0) return r;
      // A field with fewer than 2 data bytes would also fail TimeFitsField. Checking it first
      // keeps a wrong field description apart from a value that is merely too large.
      CheckField(Buffer.size(), Field, 2);
      if (!TimeFitsField(Field, ticks)) return -KdbErrorValueNotAllowed;
      FieldPutTime(Buffer, Field, ticks, isNull);
      return 0;
    }
    case ctTimeStamp: {
      TKdbTimeStamp stamp;
      if (const TKdbResult r = VariantTimeStamp(Value, stamp); r != 0) return r;
      FieldPutTimeStamp(Buffer, Field, stamp, isNull);
      return 0;
    }
    case ctGuid:
      // Handled before the type test, because a null variant need not be of the string kind and
      // would otherwise be a mismatch.
      if (isNull) {
        FieldPutGuid(Buffer, Field, GetNullGuid(), true);
        return 0;
      }
      if (Value.VType != KdbVtString) return -KdbErrorTypeMismatch;
      FieldPutGuid(Buffer, Field, StringToGUID(WideToAnsi(Value.Text)), false);
      return 0;
    case ctRelation:
    case ctWideMemo:
    case ctDirect:
    case ctHLine:
      // These types store nothing through a variant; success lets a caller that writes all columns
      // in a loop pass over them.
      return 0;
    default:
      return -KdbErrorTypeMismatch;
  }
}

bool IntegerFitsType(int32_t Type, int64_t Value) {
  int64_t low, high;
  IntegerRange(Type, low, high);
  return InRange(Value, low, high);
}

// Stricter than FieldPutVariant, which converts between kinds and cuts text: here the variant must
// already be of the column's own kind and go in without loss. An integer for a ctFloat column is
// refused, though FieldPutVariant would store it.
bool VariantFitsColumn(const TKdbColumnDef& Def, const TKdbVariant& Value) {
  if (KdbVarIsNull(Value)) return Def.IsNullable();
  const int32_t type = Def.Type();
  const bool isInteger = Value.VType == KdbVtInteger;
  const int64_t n = Value.VInteger;
  switch (type) {
    case ctChar:
      return Value.VType == KdbVtString && Value.Text.size() <= 1 && SurvivesAnsi(Value.Text);
    case ctString:
      return Value.VType == KdbVtString && int64_t(Value.Text.size()) <= TextColumnLength(Def) &&
             SurvivesAnsi(Value.Text);
    case ctWideString:
      return Value.VType == KdbVtString && int64_t(Value.Text.size()) <= TextColumnLength(Def);
    case ctSmallInt:
    case ctByte:
    case ctLongInt: {
      int64_t low, high;
      IntegerRange(type, low, high);
      return isInteger && InRange(n, low, high);
    }
    case ctBoolean:
      return isInteger && InRange(n, 0, 1);
    case ctEnum: {
      const auto* e = dynamic_cast<const TKdbEnumColumnDef*>(&Def);
      // A stored enum is one byte, hence the limit of 255. With 3 values, 1 to 3 fit, and 0 fits
      // only in a nullable column, where it reads back as NULL. If the definition is no enum
      // definition, the count is 0 and no value from 1 on fits.
      const int64_t count = std::min(e ? e->ValueCount() : 0, 255);
      return isInteger && (InRange(n, 1, count) || (n == 0 && Def.IsNullable()));
    }
    case ctRecordId:
      return isInteger && InRange(n, 1, std::numeric_limits<int32_t>::max());
    case ctLink:
      return isInteger && (InRange(n, 1, std::numeric_limits<int32_t>::max()) || (n == 0 && Def.IsNullable()));
    case ctHugeInt:
    case ctMemo:
    case ctBlob:
      return isInteger;
    case ctFloat: {
      if (Value.VType != KdbVtReal) return false;
      // No table level is known here, so the data size tells the form: 8 bytes or more hold a
      // double and take any real, while fewer mean a Real48, which is tried out on a scratch
      // buffer.
      if (Def.Size() - (Def.HasNullByte() ? 1 : 0) >= 8) return true;
      uint8_t probe[6];
      try {
        TcvMemory::WriteReal48(probe, 0, Value.VReal);
      } catch (const EConvertError&) {
        return false;
      }
      return true;
    }
    case ctDate:
      // Day 0 is refused, although VariantDayNo lets it pass, because it is the day used there for
      // an empty value.
      return Value.VType == KdbVtDate && InRange(Value.VDayNo, 1, KdbMaxDayNo);
    case ctTime:
      // The fit depends only on the size of the field, so any level will do.
      return Value.VType == KdbVtTime && TimeFitsField(FieldPlaceOf(Def, KdbAnyTableLevel), Value.VTicks);
    case ctTimeStamp:
      return Value.VType == KdbVtDateTime;
    case ctGuid: {
      if (Value.VType != KdbVtString) return false;
      if (Value.Text.empty()) return Def.IsNullable();
      TGUID g;
      // The null GUID is refused as a value since it is what FieldPutGuid stores for NULL.
      return TryStringToGUID(WideToAnsi(Value.Text), g) && g != GetNullGuid();
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Columns of two relations

bool GetRawColumn(TKdbConstBytes Buffer, const TKdbColumnDef& Def, uint8_t* Dest) {
  const TKdbFieldPlace field = FieldPlaceOf(Def, KdbAnyTableLevel);
  CheckField(Buffer.size(), field, 0);
  // Dest must have room for the data bytes, one fewer than the column size if there is a null
  // byte. They are copied even when the field is NULL; that state is only in the result.
  std::copy_n(Buffer.data() + field.Offset, DataSize(field), Dest);
  return NotNull(Buffer, field);
}

void PutRawColumn(TKdbBytes Buffer, const TKdbColumnDef& Def, const uint8_t* Source) {
  const TKdbFieldPlace field = FieldPlaceOf(Def, KdbAnyTableLevel);
  CheckField(Buffer.size(), field, 0);
  // Leaves the null byte as it is. A caller that brings back a column taken by GetRawColumn sets
  // the null state separately with FieldPutNullByte.
  std::copy_n(Source, DataSize(field), Buffer.data() + field.Offset);
}

void FieldPutNullByte(TKdbBytes Buffer, const TKdbFieldPlace& Field, bool IsNull) {
  CheckField(Buffer.size(), Field, 0);
  PutNullByte(Buffer, Field, IsNull);
}

bool ColumnCopiesAsBytes(const TKdbColumnDef& SourceDef, int16_t SourceLevel, const TKdbColumnDef& TargetDef,
                         int16_t TargetLevel) {
  // Crossing level 2 changes the bytes only of characters and strings (OEM or ANSI) and floats (6
  // or 8 bytes); other types keep their form. Levels 0 and 1 match each other, as do 4 and 5.
  const bool sameForm = (SourceLevel < 2) == (TargetLevel < 2) ||
                        (SourceDef.Type() != ctChar && SourceDef.Type() != ctString && SourceDef.Type() != ctFloat);
  // Data sizes are compared without the null byte, so a nullable 5-byte ctLongInt and a 4-byte one
  // that cannot be NULL still copy as bytes.
  return SourceDef.Type() == TargetDef.Type() &&
         DataSize(FieldPlaceOf(SourceDef, SourceLevel)) == DataSize(FieldPlaceOf(TargetDef, TargetLevel)) && sameForm;
}

TKdbResult CopyColumnValue(TKdbConstBytes SourceBuffer, const TKdbColumnDef& SourceDef, int16_t SourceLevel,
                           TKdbBytes TargetBuffer, const TKdbColumnDef& TargetDef, int16_t TargetLevel) {
  const TKdbFieldPlace source = FieldPlaceOf(SourceDef, SourceLevel);
  const TKdbFieldPlace target = FieldPlaceOf(TargetDef, TargetLevel);
  if (ColumnCopiesAsBytes(SourceDef, SourceLevel, TargetDef, TargetLevel)) {
    CheckField(SourceBuffer.size(), source, 0);
    CheckField(TargetBuffer.size(), target, 0);
    std::copy_n(SourceBuffer.data() + source.Offset, DataSize(source), TargetBuffer.data() + target.Offset);
    // The null state is carried over separately because the null byte may exist on one side only.
    // A source without one marks the target as not null.
    PutNullByte(TargetBuffer, target, !NotNull(SourceBuffer, source));
    return 0;
  }
  // The slower way also handles different types, sizes and character sets: a level 1 string is
  // converted from OEM on reading and written as ANSI to a level 4 target, cut if that column is
  // shorter.
  TKdbVariant value;
  FieldGetVariant(SourceBuffer, SourceDef.Type(), source, value);
  return FieldPutVariant(TargetBuffer, TargetDef.Type(), target, value);
}
