// The column data forms: writing a value into a caller's buffer, and
// storing the value a caller's buffer holds in a form into a column (the
// reader of the buffer and one store for each column type).
#include "storage/KdbColumnDataForms.h"

#include <algorithm>
#include <string>

#include "foundation/Guids.h"
#include "foundation/KdbDateText.h"
#include "foundation/Memory.h"
#include "foundation/NumberText.h"
#include "platform/classlib/CodePages.h"

namespace {

// Time columns answer a text that is not a time with this.
constexpr TKdbResult KdbNotATime = 1;
// The most a single length byte can count; it is also where a wide text for a String column is
// cut.
constexpr int32_t KdbShortStringMax = 255;

}  // namespace

// ---------------------------------------------------------------------------
// Out

int32_t TDataDest::WideRoom(int32_t Reserve) const {
  // Halving drops an odd last byte. A buffer of 11 bytes has 5 units, so Reserve 1 leaves 4; an
  // empty buffer with Reserve 1 gives -1.
  return int32_t(std::min<int64_t>(Size() / 2 - Reserve, INT32_MAX));
}

TKdbResult TDataDest::PutBytes(TKdbConstBytes Bytes) {
  // The size is tested before the first byte is copied, so a refused value changes nothing. A
  // shorter value leaves the rest of the buffer as it was.
  if (int64_t(Bytes.size()) > Size()) return KdbNoSuchForm;
  std::copy(Bytes.begin(), Bytes.end(), FDest.begin());
  return 0;
}

TKdbResult TDataDest::PutInt32(int64_t Value) {
  // The parameter is wider than the form so that a large value can be refused instead of losing
  // its upper half: 2147483648 gives KdbNoSuchForm.
  if (Value < INT32_MIN || Value > INT32_MAX || Size() < 4) return KdbNoSuchForm;
  TcvMemory::WriteInt32(FDest.data(), 0, int32_t(Value));
  return 0;
}

TKdbResult TDataDest::PutInt64(int64_t Value) {
  if (Size() < 8) return KdbNoSuchForm;
  TcvMemory::WriteInt64(FDest.data(), 0, Value);
  return 0;
}

TKdbResult TDataDest::PutDouble(double Value) {
  if (Size() < 8) return KdbNoSuchForm;
  TcvMemory::WriteDouble(FDest.data(), 0, Value);
  return 0;
}

TKdbResult TDataDest::PutText(std::string_view Text, bool Cut) {
  // The 0 byte needs room too, hence >=: "abcd" wants 5 bytes. With Cut and 4 bytes it becomes
  // "abc". Size 0 has to be refused first, because Size() - 1 would turn into a huge unsigned
  // count in the next line.
  if (Size() < 1 || (!Cut && int64_t(Text.size()) >= Size())) return KdbNoSuchForm;
  const size_t n = std::min<size_t>(Text.size(), size_t(Size() - 1));
  std::copy_n(Text.begin(), n, FDest.begin());
  FDest[n] = 0;
  return 0;
}

TKdbResult TDataDest::PutShortString(std::string_view Text, bool Cut) {
  // This limit applies even without Cut: a text of 300 characters is shortened to 255 and then
  // needs 256 bytes, it is not refused for its length.
  Text = Text.substr(0, KdbShortStringMax);
  if (Size() < 1 || (!Cut && int64_t(Text.size()) >= Size())) return KdbNoSuchForm;
  const size_t n = std::min<size_t>(Text.size(), size_t(Size() - 1));
  FDest[0] = uint8_t(n);
  std::copy_n(Text.begin(), n, FDest.begin() + 1);
  return 0;
}

TKdbResult TDataDest::PutWideText(std::u16string_view Text, int32_t MaxChars) {
  // One unit is kept for the closing 0, so 10 bytes have room for 4 characters. Sizes 0 and 1 give
  // -1, which is refused below even for an empty text.
  const int64_t room = Size() / 2 - 1;
  const int64_t n = MaxChars < 0 ? int64_t(Text.size()) : std::min<int64_t>(int64_t(Text.size()), MaxChars);
  // MaxChars limits the text but does not fit it to the buffer: a text that is still too long
  // after the limit fails. A caller that wants it cut to the buffer passes WideRoom(1).
  if (room < 0 || n > room) return KdbNoSuchForm;
  for (int64_t i = 0; i < n; ++i) TcvMemory::WriteInt16(FDest.data(), size_t(2 * i), int16_t(Text[size_t(i)]));
  TcvMemory::WriteInt16(FDest.data(), size_t(2 * n), 0);
  return 0;
}

TKdbResult TDataDest::PutCountedWide(std::u16string_view Text, int32_t MaxChars) {
  const int64_t n = std::min<int64_t>({int64_t(Text.size()), MaxChars, 65535});
  // A negative MaxChars means failure here, not "the whole text" as in PutWideText. It needs its
  // own test because it makes n negative, and the size test would then pass.
  if (MaxChars < 0 || 2 + 2 * n > Size()) return KdbNoSuchForm;
  TcvMemory::WriteStr16W(FDest.data(), 0, int32_t(n), Text);
  return 0;
}

// ---------------------------------------------------------------------------
// In

namespace {

// Reads one value from a caller's buffer, never beyond its size.
class TDataSource {
public:
  explicit TDataSource(TKdbConstBytes Source) : FSource(Source) {}

  bool GetBytes(size_t Count, TKdbConstBytes& Bytes) const {
    if (Count > FSource.size()) return false;
    // Bytes becomes a view into the caller's buffer, not a copy, so it must be used while that
    // buffer lives.
    Bytes = FSource.first(Count);
    return true;
  }
  bool GetByte(uint8_t& Value) const {
    if (FSource.empty()) return false;
    Value = FSource[0];
    return true;
  }
  bool GetInt16(int16_t& Value) const { return Get(2, Value, TcvMemory::ReadInt16); }
  bool GetInt32(int32_t& Value) const { return Get(4, Value, TcvMemory::ReadInt32); }
  bool GetInt64(int64_t& Value) const { return Get(8, Value, TcvMemory::ReadInt64); }
  bool GetDouble(double& Value) const { return Get(8, Value, TcvMemory::ReadDouble); }
  // Up to the first 0 byte, or the whole buffer.
  std::string GetText() const {
    const auto end = std::find(FSource.begin(), FSource.end(), uint8_t(0));
    return std::string(FSource.begin(), end);
  }
  // A length byte (LengthBytes 1) or a 16-bit length and the characters;
  // False when the length reaches beyond the buffer.
  bool GetCountedText(int32_t LengthBytes, std::string& Text) const {
    size_t length;
    if (LengthBytes == 1) {
      uint8_t n;
      if (!GetByte(n)) return false;
      length = n;
    } else {
      int16_t n;
      if (!GetInt16(n)) return false;
      // The length is unsigned in the buffer. Without the cast a length of 40000 would come out
      // negative and turn into a huge size_t.
      length = uint16_t(n);
    }
    // The subtraction cannot wrap, since reading the length has shown that its bytes are there. A
    // buffer of 6 bytes with length byte 5 passes; length 6 fails.
    if (length > FSource.size() - size_t(LengthBytes)) return false;
    Text.assign(FSource.begin() + LengthBytes, FSource.begin() + LengthBytes + std::ptrdiff_t(length));
    return true;
  }
  // UTF-16 units up to the first 0 unit, or all whole units.
  std::u16string GetWideText() const {
    std::u16string text;
    // The test on i + 1 leaves an odd last byte unread: 5 bytes give at most 2 units.
    for (size_t i = 0; i + 1 < FSource.size(); i += 2) {
      const char16_t unit = char16_t(TcvMemory::ReadInt16(FSource.data(), i));
      if (unit == 0) break;
      text.push_back(unit);
    }
    return text;
  }
  // A 16-bit count and that many units; False when they reach beyond.
  bool GetCountedWide(std::u16string& Text) const {
    int16_t count;
    if (!GetInt16(count)) return false;
    const size_t n = uint16_t(count);
    // Dividing the room left after the count ignores an odd last byte: a buffer of 7 bytes can
    // hold 2 units, so a count of 3 is refused.
    if (n > (FSource.size() - 2) / 2) return false;
    Text.resize(n);
    for (size_t i = 0; i < n; ++i) Text[i] = char16_t(TcvMemory::ReadInt16(FSource.data(), 2 + 2 * i));
    return true;
  }
  // The text of form 3, 4 or 5 as ANSI; False for another form or a
  // short string that reaches beyond the buffer.
  bool GetAnyText(int32_t Format, std::string& Text) const {
    switch (Format) {
      case KdbDataText:
        Text = GetText();
        return true;
      case KdbDataShortString:
        return GetCountedText(1, Text);
      case KdbDataWideText:
        Text = WideToAnsi(GetWideText());
        return true;
      default:
        return false;
    }
  }
  bool GetAnyWideText(int32_t Format, std::u16string& Text) const {
    // Wide text is taken directly. Going through GetAnyText would turn it into ANSI and back and
    // lose the characters the code page does not have.
    if (Format == KdbDataWideText) {
      Text = GetWideText();
      return true;
    }
    std::string text;
    if (!GetAnyText(Format, text)) return false;
    Text = AnsiToWide(text);
    return true;
  }

private:
  // Shared by the fixed-width readers above. T follows from the reader passed in, and Width must
  // be the number of bytes that reader takes; Value stays untouched on failure.
  template <class T>
  bool Get(size_t Width, T& Value, T (*Read)(const void*, size_t)) const {
    if (FSource.size() < Width) return false;
    Value = Read(FSource.data(), 0);
    return true;
  }

  TKdbConstBytes FSource;
};

// A whole number of a text (form 3, 4 or 5) that Type holds.
bool TextInteger(const TDataSource& Source, int32_t Format, int32_t Type, int64_t& Value) {
  std::string text;
  // The order of the tests matters: Value is set only by a successful parse, so the range test
  // must come after it.
  return Source.GetAnyText(Format, text) && TryStrToInt64(text, Value) && IntegerFitsType(Type, Value);
}

// A double rounded to a whole number that Type holds.
bool RoundedInteger(const TDataSource& Source, int32_t Type, int64_t& Value) {
  double x;
  return Source.GetDouble(x) && TryRoundFloatToInt64(x, Value) && IntegerFitsType(Type, Value);
}

// Stores the value of a form into a column.  Written tells whether a value
// went into the column, which then gets its null byte.
class TDataStore {
public:
  // Lives for one store. FDef and FIn are references, so the relation's column definition and the
  // source must outlast it.
  TDataStore(TKdbRelation& Relation, TKdbBytes Buffer, int32_t Column, bool IsNull, const TDataSource& In)
      : FRelation(Relation),
        FBuffer(Buffer),
        FColumn(Column),
        FDef(Relation.GetColumnDef(Column)),
        FType(FDef.Type()),
        FPlace(Relation.ColumnPlace(Column)),
        FIsNull(IsNull),
        FIn(In) {}

  // Separate from the result, because 0 does not prove that a value was stored: a wide text for a
  // Float column and the links of a Relation column return 0 with Written still false.
  bool Written = false;

  TKdbResult Store(int32_t Format) {
    // Form 0 is settled here for most types. String and WideString go on to their own stores,
    // which read a counted text, and a Relation column refuses form 0 in its store.
    if (Format == KdbDataNative && HasStoredForm(FType)) return StoreNative();
    switch (FType) {
      case ctChar:
        return StoreChar(Format);
      case ctString:
        return StoreString(Format);
      case ctWideString:
        return StoreWideString(Format);
      case ctFloat:
        return StoreFloat(Format);
      case ctBoolean:
        return StoreBoolean(Format);
      case ctDate:
        return StoreDate(Format);
      case ctEnum:
        return StoreEnum(Format);
      case ctLink:
        return StoreLink(Format);
      case ctRelation:
        return StoreRelation(Format);
      case ctTime:
        return StoreTime(Format);
      case ctTimeStamp:
        return StoreTimeStamp(Format);
      case ctGuid:
        return StoreGuid(Format);
      case ctSmallInt:
      case ctByte:
      case ctRecordId:
      case ctLongInt:
      case ctHugeInt:
        return StoreInteger(Format);
      default:
        return KdbNoSuchForm;
    }
  }

private:
  TKdbResult Done() {
    Written = true;
    return 0;
  }

  // Form 0: the stored bytes as they are.
  TKdbResult StoreNative() {
    TKdbConstBytes bytes;
    // The null byte is not part of form 0: a column of size 5 with a null byte takes 4 bytes from
    // the source. A longer source is accepted and its rest ignored.
    if (!FIn.GetBytes(size_t(std::max(FDef.Size() - (FDef.HasNullByte() ? 1 : 0), 0)), bytes)) return KdbNoSuchForm;
    PutRawColumn(FBuffer, FDef, bytes.data());
    return Done();
  }

  TKdbResult StoreChar(int32_t Format) {
    std::string text;
    if (Format != KdbDataText && Format != KdbDataShortString) return KdbNoSuchForm;
    if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
    // An empty text stores the character 0, and a longer one gives only its first character: "abc"
    // stores "a".
    FieldPutChar(FBuffer, FPlace, text.empty() ? 0 : text[0], false);
    return Done();
  }

  TKdbResult StoreString(int32_t Format) {
    std::string text;
    if (Format == KdbDataNative) {
      // The column's width tells how its length is stored: up to 256 data bytes mean one length
      // byte and at most 255 characters, anything wider a 16-bit length. TextColumnSize makes its
      // sizes by the same boundary.
      const int32_t data = FPlace.Size - (FPlace.HasNullByte ? 1 : 0);
      if (!FIn.GetCountedText(data <= 256 ? 1 : 2, text)) return KdbNoSuchForm;
      // Form 0 carries the stored characters, so the place without a code page is used; the other
      // forms below go through the column's own place.
      FieldPutString(FBuffer, StoredTextPlace(FPlace), text, false);
      return Done();
    }
    if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
    // The minimum also keeps resize from lengthening a short text with 0 characters.
    if (Format == KdbDataWideText) text.resize(std::min<size_t>(text.size(), KdbShortStringMax));
    FieldPutString(FBuffer, FPlace, text, false);
    return Done();
  }

  TKdbResult StoreWideString(int32_t Format) {
    std::u16string text;
    // Form 0 is a 16-bit count and its units, with no closing 0; the other forms are texts that
    // are widened if needed.
    if (Format == KdbDataNative ? !FIn.GetCountedWide(text) : !FIn.GetAnyWideText(Format, text)) return KdbNoSuchForm;
    FieldPutWideString(FBuffer, FPlace, text, false);
    return Done();
  }

  TKdbResult StoreFloat(int32_t Format) {
    double value;
    int32_t whole;
    std::string text;
    if (Format == KdbDataWideText) return 0;
    if (Format == KdbDataDouble) {
      if (!FIn.GetDouble(value)) return KdbNoSuchForm;
    } else if (Format == KdbDataInt32) {
      if (!FIn.GetInt32(whole)) return KdbNoSuchForm;
      value = whole;
    } else if (!FIn.GetAnyText(Format, text) || !TryStrToFloat(text, value)) {
      return KdbNoSuchForm;
    }
    TKdbVariant number;
    KdbVarSetReal(number, false, value);
    // The codec refuses what the 6-byte real of the levels below 2 cannot hold.
    if (FieldPutVariant(FBuffer, ctFloat, FPlace, number) < 0) return KdbNoSuchForm;
    return Done();
  }

  TKdbResult StoreBoolean(int32_t Format) {
    int32_t value;
    std::string text;
    if (Format == KdbDataInt32) {
      if (!FIn.GetInt32(value)) return KdbNoSuchForm;
    } else if (Format == KdbDataText || Format == KdbDataShortString) {
      if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
      // Any text but "True", in whatever case, is stored as false, the empty text and "1"
      // included.
      value = SameText(text, "True") ? 1 : 0;
    } else {
      return KdbNoSuchForm;
    }
    // Numbers are brought down to 0 or 1, so -1 and 5 are both stored as 1.
    FieldPutByte(FBuffer, FPlace, value != 0 ? 1 : 0, false);
    return Done();
  }

  TKdbResult StoreDate(int32_t Format) {
    TKdbDate date = 0;
    std::string text;
    if (Format == KdbDataDouble) {
      double value;
      if (!FIn.GetDouble(value)) return KdbNoSuchForm;
      // The conversion raises for a date-time beyond the calendar. For a null the number means
      // nothing, so it is not converted and the date stays 0; the 8 bytes must be there all the
      // same.
      if (!FIsNull) date = DateTimeToKdbTimeStamp(value).Date;
    } else if (Format == KdbDataText || Format == KdbDataShortString) {
      if (!FIn.GetAnyText(Format, text) || StrToKdbDate(text, date) != 0) return KdbNoSuchForm;
    } else {
      return KdbNoSuchForm;
    }
    FieldPutLongInt(FBuffer, FPlace, date, false);
    return Done();
  }

  TKdbResult StoreEnum(int32_t Format) {
    int32_t value;
    std::string text;
    if (Format == KdbDataInt32) {
      // The range is tested on the full number, since the cast to one byte below would fold larger
      // ones into wrong values: 257 would become 1.
      if (!FIn.GetInt32(value) || !IntegerFitsType(ctEnum, value)) return KdbNoSuchForm;
    } else if (Format == KdbDataText || Format == KdbDataShortString) {
      if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
      value = FRelation.EnumValueOf(FColumn, text);
    } else {
      return KdbNoSuchForm;
    }
    FieldPutByte(FBuffer, FPlace, uint8_t(value), false);
    return Done();
  }

  TKdbResult StoreLink(int32_t Format) {
    int32_t id;
    std::u16string text;
    if (Format == KdbDataInt32) {
      if (!FIn.GetInt32(id)) return KdbNoSuchForm;
    } else {
      if (!FIn.GetAnyWideText(Format, text)) return KdbNoSuchForm;
      id = FRelation.LinkIdFromText(FColumn, text);
      // A negative id is the failure of the lookup and goes to the caller as it is, before the
      // record buffer is touched.
      if (id < 0) return id;
    }
    FieldPutLongInt(FBuffer, FPlace, id, false);
    return Done();
  }

  TKdbResult StoreRelation(int32_t Format) {
    std::u16string text;
    if (Format != KdbDataText && Format != KdbDataShortString) return KdbNoSuchForm;
    if (!FIn.GetAnyWideText(Format, text)) return KdbNoSuchForm;
    // Done is not called, because the column has no bytes in the record: the text becomes links,
    // and Written must stay false so that no null byte is set.
    return FRelation.SetRelationLinksFromText(FBuffer, FColumn, text);
  }

  TKdbResult StoreTime(int32_t Format) {
    TKdbTicks ticks;
    std::string text;
    if (Format == KdbDataInt32) {
      int32_t ms;
      if (!FIn.GetInt32(ms)) return KdbNoSuchForm;
      ticks = MSecToTicks(ms);
    } else if (Format == KdbDataDouble) {
      double fraction;
      // The double is a fraction of a day, so 0.5 is half of KdbTicksPerDay. A product that cannot
      // be rounded to 64 bits is refused.
      if (!FIn.GetDouble(fraction) || !TryRoundFloatToInt64(fraction * double(KdbTicksPerDay), ticks))
        return KdbNoSuchForm;
    } else if (Format == KdbDataText || Format == KdbDataShortString) {
      if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
      if (StrToTicks(text, ticks) != 0) return KdbNotATime;
    } else {
      return KdbNoSuchForm;
    }
    // Each form ends here with ticks, so one test covers them all before the field is written.
    if (!TimeFitsField(FPlace, ticks)) return KdbNoSuchForm;
    FieldPutTime(FBuffer, FPlace, ticks, false);
    return Done();
  }

  TKdbResult StoreTimeStamp(int32_t Format) {
    TKdbTimeStamp stamp;
    std::string text;
    if (Format == KdbDataDouble) {
      double value;
      if (!FIn.GetDouble(value)) return KdbNoSuchForm;
      // As for dates, a null is not converted, so it cannot raise; the stamp keeps its initial
      // value.
      if (!FIsNull) stamp = DateTimeToKdbTimeStamp(value);
    } else if (!FIn.GetAnyText(Format, text) || StrToKdbTimeStamp(text, stamp) != 0) {
      return KdbNoSuchForm;
    }
    FieldPutTimeStamp(FBuffer, FPlace, stamp, false);
    return Done();
  }

  TKdbResult StoreGuid(int32_t Format) {
    TGUID guid = GetNullGuid();
    std::string text;
    if (Format != KdbDataText && Format != KdbDataShortString) return KdbNoSuchForm;
    if (!FIn.GetAnyText(Format, text)) return KdbNoSuchForm;
    // With IsNull the text is not parsed and the null GUID set above is stored. Otherwise a text
    // that is no GUID is refused.
    if (!FIsNull && !TryStringToGUID(text, guid)) return KdbNoSuchForm;
    FieldPutGuid(FBuffer, FPlace, guid, false);
    return Done();
  }

  // SmallInt, Byte, RecordId, LongInt and HugeInt: numbers the column
  // cannot hold are refused, never cut.
  TKdbResult StoreInteger(int32_t Format) {
    int64_t value;
    // Starts at 0 because it is copied into the value even when the buffer is too short to be
    // read.
    int32_t whole = 0;
    bool ok;
    // Which forms a column takes depends on its type. SmallInt takes no double, RecordId no form
    // 3, wide text serves only SmallInt and RecordId, and the 64-bit form only HugeInt. The type
    // is tested first, so a refused pair never reads the buffer.
    switch (Format) {
      case KdbDataInt32:
        ok = FIn.GetInt32(whole) && IntegerFitsType(FType, whole);
        value = whole;
        break;
      case KdbDataDouble:
        ok = FType != ctSmallInt && RoundedInteger(FIn, FType, value);
        break;
      case KdbDataText:
        ok = FType != ctRecordId && TextInteger(FIn, Format, FType, value);
        break;
      case KdbDataShortString:
        ok = TextInteger(FIn, Format, FType, value);
        break;
      case KdbDataWideText:
        ok = (FType == ctSmallInt || FType == ctRecordId) && TextInteger(FIn, Format, FType, value);
        break;
      case KdbDataInt64:
        ok = FType == ctHugeInt && FIn.GetInt64(value);
        break;
      default:
        ok = false;
    }
    // A RecordId takes 0 for a text that is no number at all.
    if (!ok && FType == ctRecordId && (Format == KdbDataShortString || Format == KdbDataWideText)) {
      std::string text;
      // A text that does parse got here because its number is out of range, and it is refused;
      // "abc" goes on and becomes 0. A short string that reaches beyond the buffer is refused too.
      if (!FIn.GetAnyText(Format, text) || TryStrToInt64(text, value)) return KdbNoSuchForm;
      value = 0;
      ok = true;
    }
    if (!ok) return KdbNoSuchForm;
    TKdbVariant number;
    KdbVarSetInt(number, false, value);
    // The value has been tested against the type by now, or comes from a 64-bit form for HugeInt,
    // so the result of the codec is not looked at.
    FieldPutVariant(FBuffer, FType, FPlace, number);
    return Done();
  }

  TKdbRelation& FRelation;
  TKdbBytes FBuffer;
  int32_t FColumn;
  const TKdbColumnDef& FDef;
  int32_t FType;
  TKdbFieldPlace FPlace;
  bool FIsNull;
  const TDataSource& FIn;
};

}  // namespace

TKdbResult StoreColumnValue(TKdbRelation& Relation, TKdbBytes Buffer, int32_t Column, bool IsNull,
                            TKdbConstBytes Source, int32_t Format, bool& Written) {
  const TDataSource in(Source);
  TDataStore store(Relation, Buffer, Column, IsNull, in);
  const TKdbResult result = store.Store(Format);
  // Copied out after failures as well, so the caller never reads an old value from an earlier
  // column. When Store raises, Written is left as it came in.
  Written = store.Written;
  return result;
}
