// Field values of TKdbDataSet: the conversions between the engine record's
// columns and the class library's buffer formats, link texts resolved to
// record ids, and relation values.
#include "access/KdbDataSetValues.h"

#include <cmath>
#include <cstring>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbRelations.h"
#include "engine/KdbCursor.h"
#include "foundation/Guids.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Guid.h"
#include "platform/data/DataSet.h"

namespace KdbDataSet {

namespace {

// Copies by memcpy because callers pass plain byte addresses, such as bytes + 2 * i, that need not
// be aligned for T.
template <class T>
T ReadNative(const void* Buffer) {
  T value;
  std::memcpy(&value, Buffer, sizeof(T));
  return value;
}

// A null Buffer is skipped, so a caller that only wants to know whether a column has a value can
// pass null all the way down.
template <class T>
void WriteNative(void* Buffer, T Value) {
  if (Buffer) std::memcpy(Buffer, &Value, sizeof(T));
}

// The class library's day count of a packed date; 0 for a date that no
// calendar holds.
int32_t DayCountOfDate(TKdbDate Date) {
  if (Date <= 0 || !KdbIsReadableDate(Date)) return 0;
  return DayNoToTimeStampDay(KdbDateToDayNo(Date));
}

// The milliseconds of a time stamp counted from the class library's day 0.
double DateTimeMSec(const TKdbTimeStamp& Stamp) {
  // An unreadable date counts as day number 0 instead of failing. The day difference is turned
  // into a double before the multiplication, so the milliseconds cannot overflow an integer.
  const TKdbDayNumber dayNo = KdbIsReadableDate(Stamp.Date) ? KdbDateToDayNo(Stamp.Date) : 0;
  return static_cast<double>(dayNo - KdbDayNoToDayCountDelta) * MSecsPerDay + Stamp.Time;
}

// The packed date of the class library's day count Days; EConvertError
// for a day outside the engine's calendar.
TKdbDate DateOfDayCount(int64_t Days) {
  // Added in 64 bits, so a 32-bit day count near its limit cannot wrap round into the valid range
  // before the test below.
  const int64_t dayNo = Days + KdbDayNoToDayCountDelta;
  // Out of range: a number that DayNoToKdbDate refuses, not a cut one.
  return DayNoToKdbDate(dayNo < 0 || dayNo > KdbMaxDayNo ? -1 : static_cast<TKdbDayNumber>(dayNo));
}

TKdbTimeStamp DateTimeOfMSec(double MSec) {
  // Beyond the calendar either way; also keeps the rounding defined.
  constexpr double Limit = 1e15;
  // The negated comparison also catches NaN, for which every ordering test is false. The argument
  // is chosen so that DateOfDayCount, adding the delta back, arrives at day number -1 and takes
  // its out-of-range path.
  if (!(std::fabs(MSec) < Limit)) return TKdbTimeStamp{DateOfDayCount(-1 - KdbDayNoToDayCountDelta), 0};
  const auto rounded = static_cast<int64_t>(std::llround(MSec));
  int64_t day = rounded / MSecsPerDay;
  int64_t time = rounded % MSecsPerDay;
  // Integer division cuts toward zero, but the time of day must not be negative. For -1 ms the
  // division gives day 0 and time -1; the correction makes it day -1 and time 86399999, the last
  // millisecond of the day before.
  if (time < 0) {
    time += MSecsPerDay;
    --day;
  }
  return TKdbTimeStamp{DateOfDayCount(day), static_cast<TKdbTime>(time)};
}

// Stops at the first zero unit or after MaxChars units, so a text that fills its field needs no
// terminator. A MaxChars of zero or less gives an empty text.
std::u16string GetZeroTerminatedWide(const void* Buffer, int32_t MaxChars) {
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  std::u16string text;
  for (int32_t i = 0; i < MaxChars; ++i) {
    const char16_t ch = ReadNative<char16_t>(bytes + 2 * i);
    if (ch == 0) break;
    text += ch;
  }
  return text;
}

// The terminator comes on top of MaxChars, so Buffer needs room for MaxChars + 1 units. Longer
// text is cut, and a negative MaxChars counts as 0.
void PutZeroTerminatedWide(void* Buffer, std::u16string_view Text, int32_t MaxChars) {
  const size_t n = std::min(Text.size(), static_cast<size_t>(std::max(MaxChars, 0)));
  auto* bytes = static_cast<uint8_t*>(Buffer);
  if (n > 0) std::memcpy(bytes, Text.data(), n * sizeof(char16_t));
  WriteNative<char16_t>(bytes + 2 * n, 0);
}

// Reads a column with the codec's reader Get and gives its value as it is.
template <class T, class TGet>
bool ReadNumber(TGet Get, TKdbConstBytes Record, const TKdbFieldPlace& Place, void* Buffer) {
  // Left unset on purpose: it is read only when Get reports a value. T has to match the type that
  // Get fills in.
  T value;
  const bool has = Get(Record, Place, value);
  if (has) WriteNative(Buffer, value);
  return has;
}

// Number of comma-separated names in Names.
int32_t EnumValueCount(std::string_view Names) {
  // An empty list has no names, though counting commas plus one would give 1. "a,b,c" gives 3.
  if (Names.empty()) return 0;
  int32_t count = 1;
  for (const char ch : Names)
    if (ch == ',') ++count;
  return count;
}

}  // namespace

// Finds a definition by field number, not by position. Fields without a positive number, which
// GetFieldData treats as calculated, have none, so callers must expect null. The definition stays
// the property of the dataset's list.
TKdbFieldDef* FieldDefOfField(TKdbDataSet& DataSet, const TField& Field) {
  const int32_t fieldNo = Field.FieldNo();
  if (fieldNo <= 0) return nullptr;
  TKdbFieldDefs& defs = DataSet.FieldDefsKdb();
  const int32_t count = defs.Count();
  // Tries the place the definition has when the list runs in field number order: field 3 at index
  // 2. The number is compared as well, so a list in another order falls through to the search.
  if (fieldNo <= count && defs.Items(fieldNo - 1)->FieldNo() == fieldNo) return defs.Items(fieldNo - 1);
  for (int32_t i = 0; i < count; ++i)
    if (defs.Items(i)->FieldNo() == fieldNo) return defs.Items(i);
  return nullptr;
}

// Gives the text shown for a linked record and leaves the judgement of Result to the caller. For
// KdbCursorBadColumn the id itself stands in, so record 17 shows as "(17)"; other negative results
// give an empty text, which by itself looks like a linked record without text.
std::string LinkDisplayText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, TKdbResult& Result) {
  char16_t text[MaxLinkText + 1] = {};
  Result = KdbGetLinkText(Cursor, FieldNo, RecordId, text, MaxLinkText);
  if (Result == KdbCursorBadColumn) return std::string("(").append(std::to_string(RecordId)).append(")");
  return Result < 0 ? std::string() : WideToAnsi(text);
}

TKdbDataSet* KdbDataSetOfField(const TField& Field) { return dynamic_cast<TKdbDataSet*>(Field.DataSet()); }

// dtUnknown covers both a field of some other dataset class and a field without an engine
// definition.
TKdbDataType FieldDataTypeKdb(const TField& Field) {
  TKdbDataSet* dataSet = KdbDataSetOfField(Field);
  const TKdbFieldDef* def = dataSet ? FieldDefOfField(*dataSet, Field) : nullptr;
  return def ? def->DataTypeKdb() : dtUnknown;
}

// Reading and writing both take the column's place from here, so they agree on offset, width and
// null byte. TableLevel must be that of the table the record comes from.
TKdbFieldPlace ColumnPlaceOf(const TKdbFieldDef& Def, int32_t TableLevel) {
  return TKdbFieldPlace{static_cast<uint16_t>(Def.RecordOffset()), Def.RecordWidth(),
                        static_cast<int16_t>(TableLevel), (Def.Flags() & KdbFieldFlagNullByte) != 0};
}

// Numbers start at 1, as 0 stands for an empty column. For "red,green,blue" and K = 2 the loop
// runs once and sets start to 4; the next comma is at 9, which gives "green". A K beyond the list
// gives an empty text.
std::string EnumValueName(std::string_view Names, int32_t K) {
  if (K <= 0) return {};
  size_t start = 0;
  for (int32_t i = 1; i < K; ++i) {
    const size_t comma = Names.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const size_t end = Names.find(',', start);
  return std::string(Names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Rounds to the nearest unit of the precision and keeps the result within one day. With precision
// 2, 90000 ms (a minute and a half) becomes two minutes.
TKdbTicks RoundTimeToPrecision(int64_t MSec, int32_t Precision) {
  TKdbTicks unit;
  switch (Precision) {
    case 2: unit = KdbTicksPerMinute; break;
    case 3: unit = 10000000; break;
    case 4: unit = KdbTicksPerMSec; break;
    // DatabaseError raises, so unit is set whenever the arithmetic below runs.
    default: DatabaseError("This precision is not allowed for a KestrelDB time field");
  }
  const TKdbTicks ticks = MSec * KdbTicksPerMSec + unit / 2;
  // With half a unit already added, rounding down gives the nearest unit. Division cuts toward
  // zero, so a negative remainder takes one more unit off.
  TKdbTicks rounded = (ticks / unit - (ticks % unit < 0 ? 1 : 0)) * unit;
  // Rounding up can reach midnight: 23:59:45 to the minute becomes 24:00, which wraps to 0, since
  // a time column has no day to carry into. Negative times wrap to the end of the day.
  rounded %= KdbTicksPerDay;
  if (rounded < 0) rounded += KdbTicksPerDay;
  return rounded;
}

// Buffer needs MaxChars + 1 bytes, as the terminator is written even when the text is cut.
void PutZeroTerminated(void* Buffer, std::string_view Text, int32_t MaxChars) {
  const size_t n = std::min(Text.size(), static_cast<size_t>(std::max(MaxChars, 0)));
  auto* bytes = static_cast<char*>(Buffer);
  if (n > 0) std::memcpy(bytes, Text.data(), n);
  bytes[n] = '\0';
}

// The length search is bounded by MaxChars, so a buffer filled to its end without a terminator is
// not read past.
std::string GetZeroTerminated(const void* Buffer, int32_t MaxChars) {
  const auto* text = static_cast<const char*>(Buffer);
  return std::string(text, strnlen(text, static_cast<size_t>(std::max(MaxChars, 0))));
}

// Returns whether the column holds a value and, if Buffer is given, writes it in the class
// library's format. KeepEmptyColumnsMarked passes null to test for emptiness alone. FieldSize
// limits the text types, and Names matters only for enumerations. Link and relation columns end in
// the default; GetFieldData handles them itself, as they need the cursor.
bool ReadColumnValue(TKdbDataType DataType, const TKdbFieldPlace& Place, TKdbConstBytes Record, int32_t FieldSize,
                     std::string_view Names, void* Buffer) {
  switch (DataType) {
    case dtString: {
      std::string text;
      const bool has = FieldGetString(Record, Place, text);
      if (has && Buffer) PutZeroTerminated(Buffer, text, FieldSize);
      return has;
    }
    case dtInteger:
    case dtAutoInc:
      return ReadNumber<int32_t>(FieldGetLongInt, Record, Place, Buffer);
    case dtSmallInt:
      return ReadNumber<int16_t>(FieldGetSmallInt, Record, Place, Buffer);
    case dtFloat:
      return ReadNumber<double>(FieldGetFloat, Record, Place, Buffer);
    case dtByte:
      return ReadNumber<uint8_t>(FieldGetByte, Record, Place, Buffer);
    case dtBoolean: {
      uint8_t value;
      const bool has = FieldGetByte(Record, Place, value);
      // The record keeps a boolean in one byte, but the field's buffer is 16 bits wide, so the
      // value must be widened before it is copied.
      if (has) WriteNative(Buffer, static_cast<int16_t>(value));
      return has;
    }
    case dtDate: {
      int32_t date;
      // A stored date of zero or less is empty even when the codec reports a value.
      const bool has = FieldGetLongInt(Record, Place, date) && date > 0;
      if (has) WriteNative(Buffer, DayCountOfDate(date));
      return has;
    }
    case dtTime: {
      TKdbTicks ticks;
      const bool has = FieldGetTime(Record, Place, ticks);
      // Ticks are finer than the buffer's milliseconds; the rest below one millisecond is dropped.
      if (has) WriteNative(Buffer, static_cast<int32_t>(ticks / KdbTicksPerMSec));
      return has;
    }
    case dtDateTime: {
      TKdbTimeStamp stamp;
      if (!FieldGetTimeStamp(Record, Place, stamp)) return false;
      if (!Buffer) return true;
      const double msec = DateTimeMSec(stamp);
      // A stamp before the class library's day 0 reads as empty, with 0.0 left in the buffer.
      WriteNative(Buffer, msec < 0 ? 0.0 : msec);
      return msec >= 0;
    }
    case dtEnum: {
      uint8_t k;
      // A number beyond the names reads as empty.
      const bool has = FieldGetEnum(Record, Place, k) && k > 0 && k <= EnumValueCount(Names);
      if (has && Buffer) PutZeroTerminated(Buffer, EnumValueName(Names, k), FieldSize);
      return has;
    }
    case dtWideString: {
      std::u16string text;
      const bool has = FieldGetWideString(Record, Place, text);
      if (has && Buffer) PutZeroTerminatedWide(Buffer, text, FieldSize);
      return has;
    }
    case dtLargeInt:
      return ReadNumber<int64_t>(FieldGetHugeInt, Record, Place, Buffer);
    case dtGuid: {
      TGUID guid;
      const bool has = FieldGetGuid(Record, Place, guid);
      // The field's buffer takes the GUID as text, 38 characters with braces, so a smaller
      // FieldSize would cut it.
      if (has && Buffer) PutZeroTerminated(Buffer, GUIDToString(guid), FieldSize);
      return has;
    }
    case dtMemo:
    case dtBlob:
    case dtWideMemo: {
      // The value lies outside the record: the record holds its first block.
      int32_t blockNo;
      FieldGetBlobNo(Record, Place, blockNo);
      // Buffer is not written: the answer here is only whether there is a value.
      return blockNo != 0;
    }
    default:
      return false;
  }
}

// A null Buffer stores null: each put call then gets a zero or empty value together with the null
// flag. Types not listed, among them enumerations, links, relations and memos, leave the record
// unchanged; PutFieldValue deals with the first three before it comes here.
void WriteColumnValue(TKdbDataType DataType, const TKdbFieldPlace& Place, TKdbBytes Record, int32_t FieldSize,
                      int32_t Precision, const void* Buffer) {
  const bool isNull = Buffer == nullptr;
  switch (DataType) {
    case dtString:
      FieldPutString(Record, Place, isNull ? std::string() : GetZeroTerminated(Buffer, FieldSize), isNull);
      return;
    case dtInteger:
    case dtAutoInc:
      FieldPutLongInt(Record, Place, isNull ? 0 : ReadNative<int32_t>(Buffer), isNull);
      return;
    case dtSmallInt:
      FieldPutSmallInt(Record, Place, isNull ? 0 : ReadNative<int16_t>(Buffer), isNull);
      return;
    case dtFloat:
      FieldPutFloat(Record, Place, isNull ? 0.0 : ReadNative<double>(Buffer), isNull);
      return;
    case dtByte:
      FieldPutByte(Record, Place, isNull ? 0 : ReadNative<uint8_t>(Buffer), isNull);
      return;
    case dtBoolean:
      // Any nonzero 16-bit value is true, and the class library commonly uses -1, so it is brought
      // down to 1 before it goes into the byte.
      FieldPutByte(Record, Place, (!isNull && ReadNative<int16_t>(Buffer) != 0) ? 1 : 0, isNull);
      return;
    case dtDate:
      // A day outside the calendar raises while the argument is worked out, so the record still
      // holds its old date.
      FieldPutLongInt(Record, Place, isNull ? 0 : DateOfDayCount(ReadNative<int32_t>(Buffer)), isNull);
      return;
    case dtTime:
      // Precision is looked at only for a real value; clearing the field works whatever it is.
      FieldPutTime(Record, Place, isNull ? 0 : RoundTimeToPrecision(ReadNative<int32_t>(Buffer), Precision), isNull);
      return;
    case dtDateTime:
      FieldPutTimeStamp(Record, Place, isNull ? TKdbTimeStamp{} : DateTimeOfMSec(ReadNative<double>(Buffer)), isNull);
      return;
    case dtWideString:
      FieldPutWideString(Record, Place, isNull ? std::u16string() : GetZeroTerminatedWide(Buffer, FieldSize), isNull);
      return;
    case dtLargeInt:
      FieldPutHugeInt(Record, Place, isNull ? 0 : ReadNative<int64_t>(Buffer), isNull);
      return;
    case dtGuid: {
      const std::string text = isNull ? std::string() : GetZeroTerminated(Buffer, FieldSize);
      // An empty text clears the column just as a null Buffer does. Other text has to be a
      // well-formed GUID, or StringToGUID raises before the record is changed.
      if (text.empty())
        FieldPutGuid(Record, Place, GetNullGuid(), true);
      else
        FieldPutGuid(Record, Place, StringToGUID(text), false);
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// The dataset's field values

namespace {

// In other states GetFieldData reports calculated fields as empty without touching their buffer.
bool CalcFieldsReadable(TDataSetState State) {
  switch (State) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead:
      return true;
    default:
      return false;
  }
}

// The record id of the record that Text names in the table that link or
// relation field Field leads to.  A text that names no record exactly (or
// any text, with the link inquiry flag) goes to OnResolveLink; when that
// does not take it, EConvertError.
int32_t ResolveLinkText(TKdbDataSet& DataSet, TField& Field, const std::string& Text) {
  const auto fieldNo = static_cast<int16_t>(Field.FieldNo());
  const std::u16string text = AnsiToWide(Text);
  int16_t match = 0;
  const TKdbResult resolved = KdbResolveLink(DataSet.Cursor(), fieldNo, text.c_str(), &match);
  // Finding no record is an ordinary outcome that the handler below may still settle; other
  // negative results are engine errors and end here.
  if (resolved < 0 && resolved != KdbCursorNoRecord)
    RaiseEngineError(DataSet.SessionHandle(), Utf8ToAnsi("Suche verknüpften Datensatz"), resolved);
  int32_t recordId = resolved < 0 ? 0 : resolved;
  // Whatever the failed call left in match must not pass for an exact hit.
  if (resolved < 0) match = 0;
  constexpr int16_t ExactMatch = 2;
  if (match != ExactMatch || DataSet.LinkInquiry) {
    // Starts as true, so a missing handler, or one that does not clear it, ends in the error. The
    // id of an inexact match is still handed to the handler.
    bool cancel = true;
    if (DataSet.OnResolveLink) DataSet.OnResolveLink(&DataSet, fieldNo, text, recordId, cancel);
    if (cancel)
      throw EConvertError(u"\"" + text + u"\"" + Utf8ToWide(" ist kein gültiger Wert für das Feld ") + u"\"" +
                          AnsiToWide(Field.DisplayName()) + u"\"");
  }
  return recordId;
}

}  // namespace

bool TKdbDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer recordBuffer = GetActiveRecordBuffer();
  // An empty view has no record: a cleared buffer would show the zeros of
  // columns without a null byte as values.
  const bool browsing = State() == TDataSetState::dsBrowse || State() == TDataSetState::dsBlockRead;
  if (browsing && IsEmpty()) return false;
  if (Field->FieldNo() <= 0) {
    if (!CalcFieldsReadable(State()) || !recordBuffer) return false;
    // Calculated values lie in the same buffer, directly behind the FRecordSize bytes of the
    // engine's record.
    return GetCalcFieldData(Field, recordBuffer + FRecordSize, Buffer);
  }
  const TKdbFieldDef* def = FieldDefOfField(*this, *Field);
  if (!recordBuffer || !def) return false;
  const TKdbConstBytes record(recordBuffer, static_cast<size_t>(FRecordSize));
  const TKdbFieldPlace place = ColumnPlaceOf(*def, FTableLevel);
  switch (def->DataTypeKdb()) {
    case dtLink: {
      int32_t recordId = 0;
      if (!FieldGetLongInt(record, place, recordId) || recordId <= 0) return false;
      TKdbResult result;
      const std::string text =
          LinkDisplayText(FCursor, static_cast<int16_t>(Field->FieldNo()), recordId, result);
      // KdbCursorBadColumn is let through because LinkDisplayText has already put the id in
      // brackets as the text.
      if (result < 0 && result != KdbCursorBadColumn) RaiseEngineError(SessionHandle(), "Reading Data", result);
      if (Buffer) PutZeroTerminated(Buffer, text, std::min(Field->Size(), int32_t(MaxLinkText)));
      // A link to a record whose text is empty reads as null, though the column holds an id.
      return !text.empty();
    }
    case dtRelation: {
      const std::string text = GetRelations(Field, recordBuffer).GetText();
      if (Buffer) PutZeroTerminated(Buffer, text, Field->Size());
      return !text.empty();
    }
    default:
      return ReadColumnValue(def->DataTypeKdb(), place, record, Field->Size(), def->TypeText(), Buffer);
  }
}

// Wide strings skip the base class's conversion whatever NativeFormat says, in step with
// DataConvert, which does nothing for them.
bool TKdbDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (Field->DataType() == ftWideString) return GetFieldData(Field, Buffer);
  return TDataSet::GetFieldData(Field, Buffer, NativeFormat);
}

// For a wide string Dest is left unwritten, so a caller must not count on a copy there.
void TKdbDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // A wide string's buffer is the class library's own.
  if (Field->DataType() == ftWideString) return;
  TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

// Stores a field's value in RecordBuffer; a null Buffer means null. Types that need the cursor or
// a check are handled here, the others go to WriteColumnValue. Names, links and ranges are checked
// before the column is written, so a refused value leaves the old one in place. Without a record
// or a definition nothing happens.
void TKdbDataSet::PutFieldValue(TField* Field, TRecordBuffer RecordBuffer, const void* Buffer) {
  const TKdbFieldDef* def = FieldDefOfField(*this, *Field);
  if (!RecordBuffer || !def) return;
  const TKdbBytes record(RecordBuffer, static_cast<size_t>(FRecordSize));
  const TKdbFieldPlace place = ColumnPlaceOf(*def, FTableLevel);
  const auto fieldNo = static_cast<int16_t>(Field->FieldNo());
  // Enumeration, link and relation fields take a text.
  const auto text = [&] { return Buffer ? GetZeroTerminated(Buffer, Field->Size()) : std::string(); };
  switch (def->DataTypeKdb()) {
    case dtEnum: {
      const std::string name = text();
      if (name.empty()) {
        FieldPutByte(record, place, 0, true);
        return;
      }
      // The engine turns the name into its number, counted from 1 as in EnumValueName; zero or
      // less means the name is unknown.
      const TKdbResult value = KdbGetEnumValue(FCursor, fieldNo, name.c_str());
      if (value <= 0) DatabaseErrorFmt("'%s' ist kein gültiger Aufzählungswert für dieses Feld", {name});
      FieldPutByte(record, place, static_cast<uint8_t>(value), false);
      return;
    }
    case dtLink: {
      const std::string linkText = text();
      const int32_t recordId = linkText.empty() ? 0 : ResolveLinkText(*this, *Field, linkText);
      // Id 0 is stored as null, whether the text was empty or a handler accepted it without naming
      // a record.
      FieldPutLongInt(record, place, recordId, recordId == 0);
      return;
    }
    case dtByte: {
      // The column's field is a Smallint field: a value the byte cannot hold
      // is refused, never cut to its low byte.
      int32_t value = 0;
      // The field's DataSize tells how wide the buffer is. WriteColumnValue would read one byte
      // only, so 300 would arrive as 44 instead of being refused.
      if (Buffer) value = Field->DataSize() >= 2 ? ReadNative<int16_t>(Buffer) : ReadNative<uint8_t>(Buffer);
      if (value < 0 || value > 255) RaiseFieldRangeError(*Field, value, 0, 255);
      FieldPutByte(record, place, static_cast<uint8_t>(value), !Buffer);
      return;
    }
    case dtRelation: {
      // A null Buffer leaves the relation as it is; an empty text does go on to
      // AssignRelationText.
      if (!Buffer) return;
      // Each part is resolved to a record id, and its text is then read back from that record, so
      // the relation gets the record's own wording and not what was typed. A part that cannot be
      // resolved raises out of the callback.
      AssignRelationText(GetRelations(Field, RecordBuffer), text(), [&](const std::string& Part) {
        TResolvedRelationPart resolved;
        resolved.RecordId = ResolveLinkText(*this, *Field, Part);
        TKdbResult result;
        resolved.Text = LinkDisplayText(FCursor, fieldNo, resolved.RecordId, result);
        return resolved;
      });
      return;
    }
    default:
      WriteColumnValue(def->DataTypeKdb(), place, record, Field->Size(), def->Precision(), Buffer);
  }
}

}  // namespace KdbDataSet
