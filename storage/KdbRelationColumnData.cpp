// Column values exchanged with a caller's buffer in the buffer formats of
// the flat engine interface's field get and set.
//
// A caller's buffer is a span: its size is the most that may be written
// or read.  Every write into it goes through TDataDest and every read
// through the store of the forms (KdbColumnDataForms.h), which check the
// size before touching a byte, so a value that does not fit fails with
// KdbNoSuchForm and leaves the buffer as it was.
#include <algorithm>
#include <vector>

#include "foundation/KdbDateText.h"
#include "foundation/NumberText.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Guid.h"
#include "storage/KdbColumnDataForms.h"

namespace {

bool IsIntegerFamily(int32_t Type) {
  switch (Type) {
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctDate:
    case ctMemo:
    case ctEnum:
    case ctRecordId:
    case ctLink:
    case ctBlob:
    case ctLongInt:
    case ctWideMemo:
    case ctHugeInt:
      return true;
    default:
      return false;
  }
}

// The stored number of an integer-family column; NULL reads 0.
int64_t StoredInteger(TKdbConstBytes Buffer, int32_t Type, TKdbFieldPlace Place) {
  int64_t value;
  // Block numbers have no null byte of their own.
  if (Type == ctMemo || Type == ctBlob || Type == ctWideMemo) Place.HasNullByte = false;
  FieldGetInteger(Buffer, Type, Place, value);
  return value;
}

// The text of forms 3 and 4 of an integer-family column; False for the
// RecordId in form 3, which has none.
bool IntegerText(int32_t Type, int64_t Value, int32_t Format, std::string& Text) {
  switch (Type) {
    case ctBoolean:
      Text = Value != 0 ? "True" : "False";
      return true;
    case ctDate:
      Text = KdbDateToStr(TKdbDate(Value));
      return true;
    case ctMemo:
    case ctWideMemo:
      Text = Value != 0 ? "Memo" : "";
      return true;
    case ctBlob:
      Text = Value != 0 ? "(BLOB)" : "(Blob)";
      return true;
    case ctRecordId:
      if (Format == KdbDataText) return false;
      [[fallthrough]];
    default:
      Text = IntToStr(Value);
      return true;
  }
}

// Forms of a Char column: 1 and 2 the stored code, texts of its one
// character (none for 0).
TKdbResult CharOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out, int32_t Format) {
  char stored, ansi;
  FieldGetChar(Buffer, StoredTextPlace(Place), stored);
  FieldGetChar(Buffer, Place, ansi);
  const std::string text = ansi == 0 ? std::string() : std::string(1, ansi);
  switch (Format) {
    case KdbDataInt32:
      return Out.PutInt32(uint8_t(stored));
    case KdbDataDouble:
      return Out.PutDouble(uint8_t(stored));
    case KdbDataText:
      return Out.PutText(text, true);
    case KdbDataShortString:
      return Out.PutShortString(text, false);
    case KdbDataWideText:
      return Out.PutWideText(AnsiToWide(text), -1);
    default:
      return KdbNoSuchForm;
  }
}

// Form 0 is the short string of the stored characters.
TKdbResult StringOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out, int32_t Format) {
  std::string text;
  switch (Format) {
    case KdbDataNative:
      FieldGetString(Buffer, StoredTextPlace(Place), text);
      return Out.PutShortString(text, true);
    case KdbDataText:
      FieldGetString(Buffer, Place, text);
      return Out.PutText(text, true);
    case KdbDataShortString:
      FieldGetString(Buffer, Place, text);
      return Out.PutShortString(text, false);
    default:
      return KdbNoSuchForm;
  }
}

// Forms 0 and 5 keep two units of the buffer free.
TKdbResult WideStringOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out, int32_t Format) {
  std::u16string text;
  FieldGetWideString(Buffer, Place, text);
  const int32_t room = Out.WideRoom(2);
  switch (Format) {
    case KdbDataNative:
      return Out.PutCountedWide(text, room);
    case KdbDataText:
      return Out.PutText(WideToAnsi(text), true);
    case KdbDataShortString:
      return Out.PutShortString(WideToAnsi(text), false);
    case KdbDataWideText:
      return room < 0 ? KdbNoSuchForm : Out.PutWideText(text, room);
    default:
      return KdbNoSuchForm;
  }
}

// Form 3 with 15 decimals, form 4 with the column's.
TKdbResult FloatOut(const TKdbColumnDef& Def, TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out,
                    int32_t Format) {
  double value;
  FieldGetFloat(Buffer, Place, value);
  const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&Def);
  switch (Format) {
    case KdbDataDouble:
      return Out.PutDouble(value);
    case KdbDataText:
      return Out.PutText(FloatToDecimalStr(15, value), false);
    case KdbDataShortString:
      return Out.PutShortString(FloatToDecimalStr(number ? number->Decimals() : -1, value), false);
    default:
      return KdbNoSuchForm;
  }
}

// Milliseconds, a fraction of a day or hh:nn:ss.zzz.
TKdbResult TimeOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out, int32_t Format) {
  TKdbTicks ticks;
  FieldGetTime(Buffer, Place, ticks);
  switch (Format) {
    case KdbDataInt32:
      return Out.PutInt32(TicksToMSec(ticks));
    case KdbDataDouble:
      return Out.PutDouble(double(ticks) / double(KdbTicksPerDay));
    // A stored time beyond 24:00 is damage and has no text.
    case KdbDataText:
      return Out.PutText(TicksWithinDay(ticks) ? TicksToStr(4, ticks) : "", false);
    case KdbDataShortString:
      return Out.PutShortString(TicksWithinDay(ticks) ? TicksToStr(4, ticks) : "", false);
    default:
      return KdbNoSuchForm;
  }
}

// The text of forms 3 and 4; none for a stored time beyond 24:00.
std::string StampText(const TKdbTimeStamp& Stamp) {
  return TicksWithinDay(MSecToTicks(Stamp.Time)) ? KdbTimeStampToStr(Stamp, 2) : "";
}

// Form 2 is NULL and 0 for a stamp without a date.
TKdbResult TimeStampOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, bool& NotNull, TDataDest& Out,
                        int32_t Format) {
  TKdbTimeStamp stamp;
  FieldGetTimeStamp(Buffer, Place, stamp);
  switch (Format) {
    case KdbDataDouble:
      NotNull = NotNull && stamp.Date != 0;
      if (!KdbIsReadableDate(stamp.Date)) return -KdbErrorValueNotAllowed;
      return Out.PutDouble(stamp.Date == 0 ? 0 : KdbTimeStampToDateTime(stamp));
    case KdbDataText:
      return Out.PutText(StampText(stamp), false);
    case KdbDataShortString:
      return Out.PutShortString(StampText(stamp), false);
    default:
      return KdbNoSuchForm;
  }
}

// The braced text, empty for NULL; form 5 keeps one unit free.
TKdbResult GuidOut(TKdbConstBytes Buffer, const TKdbFieldPlace& Place, TDataDest& Out, int32_t Format) {
  TGUID guid;
  const std::string text = FieldGetGuid(Buffer, Place, guid) ? GUIDToString(guid) : std::string();
  switch (Format) {
    case KdbDataText:
      return Out.PutText(text, false);
    case KdbDataShortString:
      return Out.PutShortString(text, false);
    case KdbDataWideText:
      return Out.WideRoom(1) < 0 ? KdbNoSuchForm : Out.PutWideText(AnsiToWide(text), Out.WideRoom(1));
    default:
      return KdbNoSuchForm;
  }
}

// Nothing in form 0, the empty text in the text forms.
TKdbResult RelationOut(TDataDest& Out, int32_t Format) {
  switch (Format) {
    case KdbDataNative:
      return 0;
    case KdbDataText:
      return Out.PutText("", false);
    case KdbDataShortString:
      return Out.PutShortString("", false);
    case KdbDataWideText:
      return Out.PutWideText(u"", -1);
    default:
      return KdbNoSuchForm;
  }
}

// The forms of the columns outside the integer family.
TKdbResult OtherColumnOut(const TKdbColumnDef& Def, TKdbConstBytes Buffer, const TKdbFieldPlace& Place,
                          bool& NotNull, TDataDest& Out, int32_t Format) {
  switch (Def.Type()) {
    case ctChar:
      return CharOut(Buffer, Place, Out, Format);
    case ctString:
      return StringOut(Buffer, Place, Out, Format);
    case ctWideString:
      return WideStringOut(Buffer, Place, Out, Format);
    case ctFloat:
      return FloatOut(Def, Buffer, Place, Out, Format);
    case ctTime:
      return TimeOut(Buffer, Place, Out, Format);
    case ctTimeStamp:
      return TimeStampOut(Buffer, Place, NotNull, Out, Format);
    case ctGuid:
      return GuidOut(Buffer, Place, Out, Format);
    case ctRelation:
      return RelationOut(Out, Format);
    default:
      return KdbNoSuchForm;
  }
}

// Forms 1 to 6 of the integer family.
TKdbResult IntegerColumnOut(TKdbRelation& Relation, int32_t Column, int64_t Value, bool& NotNull, TDataDest& Out,
                            int32_t Format) {
  const int32_t type = Relation.GetColumnType(Column);
  switch (Format) {
    case KdbDataInt32:
      return Out.PutInt32(Value);
    case KdbDataDouble:
      if (type == ctDate) {
        NotNull = NotNull && Value != 0;
        if (!KdbIsReadableDate(TKdbDate(Value))) return -KdbErrorValueNotAllowed;
        return Out.PutDouble(Value == 0 ? 0 : KdbTimeStampToDateTime(TKdbTimeStamp{TKdbDate(Value), 0}));
      }
      if (type == ctSmallInt || type == ctByte || type == ctBoolean || type == ctRecordId)
        return Out.PutDouble(double(Value));
      return KdbNoSuchForm;
    case KdbDataText:
    case KdbDataShortString: {
      const bool asText = Format == KdbDataText;
      if (type == ctEnum) {
        const std::string text = Relation.GetEnumText(Column, int32_t(Value));
        return asText ? Out.PutText(text, true) : Out.PutShortString(text, true);
      }
      std::string text;
      if (!IntegerText(type, Value, Format, text)) return KdbNoSuchForm;
      return asText ? Out.PutText(text, false) : Out.PutShortString(text, false);
    }
    case KdbDataInt64:
      return type == ctHugeInt ? Out.PutInt64(Value) : KdbNoSuchForm;
    default:
      return KdbNoSuchForm;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Out

TKdbResult TKdbRelation::GetColumnData(TKdbConstBytes Buffer, int32_t Column, bool& NotNull, TKdbBytes Dest,
                                       int32_t Format) {
  const TKdbColumnDef& def = GetColumnDef(Column);
  const int32_t type = def.Type();
  const TKdbFieldPlace place = ColumnPlace(Column);
  TDataDest out(Dest);
  // The stored bytes are form 0; the null byte says NULL where there is one.
  std::vector<uint8_t> stored(size_t(std::max(def.Size() - (def.HasNullByte() ? 1 : 0), 0)));
  NotNull = ::GetRawColumn(Buffer, def, stored.data());
  if (type == ctMemo || type == ctBlob || type == ctWideMemo) NotNull = GetBlobNo(Buffer, Column) != 0;
  try {
    if (Format == KdbDataNative && HasStoredForm(type)) return out.PutBytes(stored);
    if (IsIntegerFamily(type))
      return IntegerColumnOut(*this, Column, StoredInteger(Buffer, type, place), NotNull, out, Format);
    return OtherColumnOut(def, Buffer, place, NotNull, out, Format);
  } catch (const EConvertError&) {
    // A stored date, time or stamp that the form cannot show.
    return KdbNoSuchForm;
  }
}

// ---------------------------------------------------------------------------
// In

TKdbResult TKdbRelation::SetColumnData(TKdbBytes Buffer, int32_t Column, bool IsNull, TKdbConstBytes Source,
                                       int32_t Format) {
  bool written = false;
  TKdbResult result;
  try {
    result = StoreColumnValue(*this, Buffer, Column, IsNull, Source, Format, written);
  } catch (const EConvertError&) {
    // A date-time value beyond the calendar; nothing is written before it
    // is converted.
    return KdbNoSuchForm;
  }
  if (written) FieldPutNullByte(Buffer, ColumnPlace(Column), IsNull);
  return result;
}
