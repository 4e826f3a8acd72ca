// The column data forms of TKdbRelation::GetColumnData and SetColumnData
// (KdbRelationColumnData.cpp): the writer of a caller's buffer, and the
// store of a value a caller's buffer holds into a column of a record
// buffer.  A caller's buffer is written and read only within its size; a
// value that does not fit its form fails with KdbNoSuchForm and leaves the
// buffer as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/KdbRelation.h"

// A form the column has not, or a value that does not fit its buffer.
constexpr TKdbResult KdbNoSuchForm = -KdbErrorNotAColumn;

// Writes one value into a caller's buffer.  Each Put gives 0, or
// KdbNoSuchForm with nothing written when the value does not fit.
class TDataDest {
public:
  explicit TDataDest(TKdbBytes Dest) : FDest(Dest) {}

  int64_t Size() const { return int64_t(FDest.size()); }
  // The characters of a UTF-16 text when Reserve units of the buffer stay
  // free; negative when not even that fits.
  int32_t WideRoom(int32_t Reserve) const;

  TKdbResult PutBytes(TKdbConstBytes Bytes);
  TKdbResult PutInt32(int64_t Value);
  TKdbResult PutInt64(int64_t Value);
  TKdbResult PutDouble(double Value);
  // The text and a 0 byte.  Cut: at most Size - 1 characters; else the
  // whole text or nothing.
  TKdbResult PutText(std::string_view Text, bool Cut);
  // A length byte and at most 255 characters; Cut as PutText.
  TKdbResult PutShortString(std::string_view Text, bool Cut);
  // The UTF-16 text and a 0 unit: at most MaxChars characters, or with
  // MaxChars below 0 the whole text or nothing.
  TKdbResult PutWideText(std::u16string_view Text, int32_t MaxChars);
  // A 16-bit count and at most MaxChars UTF-16 units.
  TKdbResult PutCountedWide(std::u16string_view Text, int32_t MaxChars);

private:
  TKdbBytes FDest;
};

// Each get and set asks these two: they stay inline.
//
// Form 0 is the stored bytes for every column type but these: texts have
// a form of their own, a Relation column stores nothing.
inline bool HasStoredForm(int32_t Type) {
  return Type >= 0 && Type <= ctLastColumnType && Type != ctDirect && Type != ctHLine && Type != ctString &&
         Type != ctWideString && Type != ctRelation;
}

// The place of a text column read and written as stored, without the
// code page of the levels below 2.
inline TKdbFieldPlace StoredTextPlace(TKdbFieldPlace Place) {
  Place.Level = KdbAnyTableLevel;
  return Place;
}

// Stores the value Source holds in form Format into Column of the record
// in Buffer; Written comes back true when a value went into the column,
// which then wants its null byte.  0, KdbNoSuchForm, 1 for a text that a
// Time column cannot read as a time, or the failure of a link or relation
// text.  Raises EConvertError for a date-time beyond the calendar.
TKdbResult StoreColumnValue(TKdbRelation& Relation, TKdbBytes Buffer, int32_t Column, bool IsNull,
                            TKdbConstBytes Source, int32_t Format, bool& Written);
