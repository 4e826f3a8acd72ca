// The record accessor's field values: reading and setting the columns of
// the record buffer as texts, engine values and caller buffers, and copying
// fields between accessors by a column map.
#include <cstring>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"

namespace {

// The bytes of a blob value, two to a unit, low byte first.
std::string BlobBytesOf(const TKdbVariant& Value) {
  // The size is held between 0 and the bytes the text really has. With 3 units, a VBlobSize of 5
  // gives 5 bytes and drops the high byte of the last unit, 9 gives 6, and a negative one gives
  // none.
  const size_t size = size_t(std::min<int64_t>(std::max<int64_t>(Value.VBlobSize, 0), 2 * int64_t(Value.Text.size())));
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(uint8_t(Value.Text[i / 2] >> (8 * (i % 2))));
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TKdbResult TKdbAccessor::GetFieldAsString(int32_t Column, std::string& Text) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  Text.clear();
  if (IsBlobColumnType(relation->GetColumnType(Column))) {
    const TKdbResult got = GetMemo(Column, Text, -1);
    if (got < 0) return got;
    // GetMemo returns 0 for any success, so whether there is a value is told by the text: 1 for
    // some, 0 for an empty one, which callers such as CopyPair treat as null.
    return Text.empty() ? 0 : 1;
  }
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  return relation->GetAsString(record, Column, Text);
}

TKdbResult TKdbAccessor::GetFieldAsWideString(int32_t Column, std::u16string& Text) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  Text.clear();
  if (IsBlobColumnType(relation->GetColumnType(Column))) {
    // GetWideMemo converts memo and blob bytes to wide text itself, so all three column types can
    // take this path.
    const TKdbResult got = GetWideMemo(Column, Text, -1);
    if (got < 0) return got;
    return Text.empty() ? 0 : 1;
  }
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  return relation->GetAsWideString(record, Column, Text);
}

TKdbResult TKdbAccessor::GetFieldAsVariant(int32_t Column, TKdbVariant& Value) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const int16_t type = relation->GetColumnType(Column);
  // An empty memo becomes an empty string value here, while an empty Blob below becomes null.
  if (type == ctMemo || type == ctWideMemo) {
    std::u16string text;
    const TKdbResult got = GetWideMemo(Column, text, -1);
    if (got < 0) return got;
    KdbVarSetString(Value, std::move(text), false);
    return 0;
  }
  if (type == ctBlob) {
    std::string data;
    const TKdbResult got = GetBlob(Column, data, -1);
    if (got < 0) return got;
    if (data.empty()) KdbVarSetNull(Value);
    else KdbVarSetBlob(Value, data.data(), int64_t(data.size()), false);
    return 0;
  }
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  // The relation's error is recorded with the column's name, so that the caller can tell which
  // field failed.
  if (const TKdbResult got = relation->GetAsVariant(record, Column, Value); got < 0)
    return Fail(-got, relation->GetColumnName(Column));
  return 0;
}

// Returns 0 when the value came from the key, or when the caller asked for the record outright. A
// result of 1 means the key could have served but the record had to be read.
TKdbResult TKdbAccessor::GetFieldVariant(int32_t Mode, int32_t Column, TKdbVariant& Value) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // A column of the current key is served from the key, without a read.
  if (Mode != KdbFieldFromRecord && FAccessMode == KdbAccessIndex && FRecNo > 0 &&
      relation->GetKeyColumnValue(FKey, FIndexNo, Value, Column, KdbIndexOrder) == 1)
    return 0;
  const TKdbResult got = GetFieldAsVariant(Column, Value);
  if (got < 0) return got;
  return Mode != KdbFieldFromRecord ? 1 : 0;
}

TKdbResult TKdbAccessor::GetFieldData(int32_t Column, int32_t Format, bool& IsNull, TKdbBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  // Starts as false, so the field is reported as null unless GetColumnData says otherwise.
  bool notNull = false;
  const TKdbResult got = relation->GetColumnData(record, Column, notNull, Buffer, Format);
  IsNull = !notNull;
  return got;
}

TKdbResult TKdbAccessor::GetRawField(int32_t Column, TKdbBytes Buffer, int32_t& Length) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  Length = 0;
  // GetRawColumn receives only a pointer and cannot check the room, so the buffer must hold the
  // column's full size. A negative column size counts as 0; converted to size_t as it is, it would
  // become huge and refuse every buffer.
  if (Buffer.size() < size_t(std::max<int16_t>(relation->GetColumnSize(Column), 0)))
    return Fail(KdbErrorInvalidParameter, "Buffer");
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  // Length is a flag, not a byte count: 1 when GetRawColumn reports a value, else 0.
  Length = relation->GetRawColumn(record, Column, Buffer.data()) ? 1 : 0;
  return 0;
}

TKdbResult TKdbAccessor::GetRecordId(int32_t& Id) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  const TKdbResult got = relation->GetRecordId(record, Id);
  // A positive result is turned into 0, so callers see only success or a negative error.
  return got < 0 ? got : 0;
}

// ---------------------------------------------------------------------------
// Setting

TKdbResult TKdbAccessor::SetFieldData(int32_t Column, TKdbConstBytes Buffer, bool IsNull) {
  // The argument order changes here: IsNull goes before the format and the buffer.
  return SetFieldDataFormatted(Column, IsNull, KdbDataNative, Buffer);
}

TKdbResult TKdbAccessor::SetFieldDataFormatted(int32_t Column, bool IsNull, int32_t Format, TKdbConstBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  // Changes the record buffer in place. Nothing reaches the table until that buffer is written,
  // for example by Post.
  return relation->SetColumnData(record, Column, IsNull, Buffer, Format);
}

TKdbResult TKdbAccessor::SetFieldAsString(int32_t Column, std::string_view Text, bool IsNull) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // Memo and blob values go to the pending entries rather than into the record buffer. They have
  // no null of their own there, so a null is stored as an empty value.
  if (IsBlobColumnType(relation->GetColumnType(Column))) return SetMemo(Column, IsNull ? std::string_view() : Text);
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  return relation->SetAsText(record, Column, IsNull, Text);
}

TKdbResult TKdbAccessor::SetFieldAsWideString(int32_t Column, std::u16string_view Text, bool IsNull) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // As in SetFieldAsString, a null becomes an empty pending value. SetWideMemo converts the text
  // when the column is a memo or a Blob.
  if (IsBlobColumnType(relation->GetColumnType(Column))) return SetWideMemo(Column, IsNull ? std::u16string_view() : Text);
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  return relation->SetAsWideText(record, Column, IsNull, Text);
}

TKdbResult TKdbAccessor::SetFieldAsVariant(int32_t Column, const TKdbVariant& Value) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // The record is read before the column type is looked at, so a failing read refuses memo and
  // blob columns too. StoreFieldVariant checks the type first and needs no record for them.
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  if (IsBlobColumnType(relation->GetColumnType(Column))) return SetBlobVariant(Column, Value);
  return relation->SetAsVariant(record, Column, Value);
}

TKdbResult TKdbAccessor::StoreFieldVariant(int32_t Column, const TKdbVariant& Value) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const int16_t type = relation->GetColumnType(Column);
  if (IsBlobColumnType(type)) return SetBlobVariant(Column, Value);
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  // Puts the value straight into the column's place in the buffer, without the relation's
  // SetAsVariant that SetFieldAsVariant uses. CopyPair takes this way for float columns.
  const TKdbResult put = FieldPutVariant(record, type, relation->ColumnPlace(Column), Value);
  if (put < 0) return Fail(-put, relation->GetColumnName(Column));
  return put;
}

TKdbResult TKdbAccessor::SetBlobVariant(int32_t Column, const TKdbVariant& Value) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  switch (relation->GetColumnType(Column)) {
    case ctMemo:
      return SetMemo(Column, KdbVarIsNull(Value) ? std::string() : KdbVarToStr(Value));
    case ctBlob:
      // Only a value of blob type brings bytes, the first two of which become the type word. Null
      // or any other type empties the column.
      return SetBlob(Column, Value.VType == KdbVtBlob ? BlobBytesOf(Value) : std::string());
    case ctWideMemo:
      return SetWideMemo(Column, KdbVarIsNull(Value) ? std::u16string() : AnsiToWide(KdbVarToStr(Value)));
    default:
      return Fail(KdbErrorBlobExpected);
  }
}

TKdbResult TKdbAccessor::SetRecordId(int32_t Id) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  const TKdbBytes record = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  return relation->SetRecordId(record, Id);
}

// ---------------------------------------------------------------------------
// Copying fields

TKdbResult TKdbAccessor::CopyField(int32_t Target, TKdbAccessor& Source, int32_t SourceColumn) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // The target's type picks the route, and the source is asked for its value in that form,
  // whatever its own type is.
  const int16_t type = relation->GetColumnType(Target);
  // A Relation column's rows live in its relation table, keyed by record
  // id; the record holds nothing of them to copy.
  if (type == ctRelation) return 0;
  // From Blob to Blob the type word travels with the bytes, because GetMemo returns Data whole and
  // SetMemo stores it whole. An empty or null source clears the target.
  if (type == ctMemo || type == ctBlob) {
    std::string text;
    const TKdbResult got = Source.GetFieldAsString(SourceColumn, text);
    if (got < 0) return got;
    return SetMemo(Target, text);
  }
  if (type == ctWideMemo) {
    std::u16string text;
    const TKdbResult got = Source.GetFieldAsWideString(SourceColumn, text);
    if (got < 0) return got;
    return SetWideMemo(Target, text);
  }
  TKdbVariant value;
  if (const TKdbResult got = Source.GetFieldAsVariant(SourceColumn, value); got < 0) return got;
  if (type == ctEnum && Source.GetRelation() && Source.GetRelation()->GetColumnType(SourceColumn) == ctEnum) {
    // A selection keeps its value by its text, wherever the new list has
    // it; a text the list lost leaves the field empty.
    const auto* from = dynamic_cast<const TKdbEnumColumnDef*>(&Source.GetRelation()->GetColumnDef(SourceColumn));
    const auto* to = dynamic_cast<const TKdbEnumColumnDef*>(&relation->GetColumnDef(Target));
    // A null value, or a column definition that is not an enum one, leaves the value as it is and
    // goes on to the check below.
    if (from && to && !KdbVarIsNull(value)) {
      // An enum number counts only within its own list, so it is translated by text. If the
      // source's 2 has a text that the target lists as 5, n is 5 and 5 is stored; 0 means the
      // target's list lacks the text.
      const int32_t n = EnumValueByText(to->Values(), from->GetValue(int32_t(value.VInteger)));
      if (n == 0) {
        KdbVarSetNull(value);
        return SetFieldAsVariant(Target, value);
      }
      KdbVarSetInt(value, false, n);
    }
  }
  // Refuses a value of the wrong kind before the record buffer is touched. The error names both
  // types, the value's first and the column's second.
  if (!VariantFitsColumn(relation->GetColumnDef(Target), value))
    return Fail(KdbErrorTypeMismatch, WideToAnsi(EasyTypeName(value.VType)) + "->" + ColumnTypeName(type));
  return SetFieldAsVariant(Target, value);
}

TKdbResult TKdbAccessor::CopyFields(TKdbAccessor& Source, const TKdbColumnMap& Map, bool WithRecordId,
                                    int32_t* FailedColumn) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // Pairs are numbered from 1. The limit keeps a count larger than the map's capacity from leading
  // past its last pair.
  for (int32_t i = 1; i <= std::min(ColumnMapCount(Map), KdbColumnMapPairs); ++i) {
    const int16_t target = ColumnMapTarget(Map, i);
    // Unless asked for, record ids are not copied, so the target record keeps its own.
    if (!WithRecordId && relation->GetColumnType(target) == ctRecordId) continue;
    if (const TKdbResult copied = CopyField(target, Source, ColumnMapSource(Map, i)); copied < 0) {
      // Set only on failure. The copy stops at this pair, and the fields copied before it stay
      // changed in the record buffer.
      if (FailedColumn) *FailedColumn = target;
      return copied;
    }
  }
  return 0;
}

TKdbResult TKdbAccessor::CopyPair(TKdbAccessor& Source, int32_t SourceColumn, int32_t Target, bool LinkPair,
                                  int32_t Pass) {
  // Not checked here: CopyFieldsFrom has already made sure of the target's relation before it
  // calls this.
  TKdbRelation* relation = GetRelation();
  TKdbRelation* source = Source.GetRelation();
  if (!source) return -KdbErrorInvalidTable;
  const int16_t sourceType = source->GetColumnType(SourceColumn);
  // Float to float is copied as a number, so no digits are lost on the way through text. This
  // returns before LinkPair is looked at, so such a pair is stored in whichever pass calls it.
  if (sourceType == ctFloat && relation->GetColumnType(Target) == ctFloat) {
    TKdbVariant value;
    if (const TKdbResult got = Source.GetFieldAsVariant(SourceColumn, value); got < 0) return got;
    return StoreFieldVariant(Target, value);
  }
  std::u16string text;
  // Wide sources are read as wide text directly, so that no character has to pass through the ANSI
  // code page. The others are read as ANSI text and widened.
  const TKdbResult got = sourceType == ctWideString || sourceType == ctWideMemo
                             ? Source.GetFieldAsWideString(SourceColumn, text)
                             : [&] {
                                 std::string ansi;
                                 const TKdbResult r = Source.GetFieldAsString(SourceColumn, ansi);
                                 text = AnsiToWide(ansi);
                                 return r;
                               }();
  if (got < 0) return got;
  // Both readers return 0 for a field without a value and a positive number for one with a value.
  const bool isNull = got == 0;
  if (!LinkPair) return SetFieldAsWideString(Target, text, isNull);
  // A link pair waits for the last pass, when the plain and calculated columns it may depend on
  // are in place. Its source has been read by then, so a read error shows in the first pass too.
  if (Pass != 3) return 0;
  TKdbVariant value;
  if (isNull) KdbVarSetNull(value);
  else KdbVarSetString(value, std::move(text), false);
  return SetFieldAsVariant(Target, value);
}

// Works in three passes over the map. The first copies the pairs, the second recalculates and
// copies the calculated targets again, and the third repeats those and stores the link pairs. A
// calculated column named in the map thus ends with the source's value, and one outside the map
// with the computed one.
TKdbResult TKdbAccessor::CopyFieldsFrom(TKdbAccessor& Source, const TKdbColumnMap& Map) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbLocalSession* session = GetSession();
  const int32_t count = std::min(ColumnMapCount(Map), KdbColumnMapPairs);
  TKdbResult result = 0;
  for (int32_t pass = 1; pass <= 3; ++pass) {
    // The calculation needs the plain fields of the first pass in the buffer. It runs even for an
    // empty map, and its failure ends the copy at once.
    if (pass == 2) {
      TKdbResult read = 0;
      const TKdbBytes record = GetRecordBuffer(&read);
      if (read < 0) return read;
      const TKdbResult calculated = CalculateColumns(FSessionNo, FHandle, record, KdbCalcBeforeWrite);
      if (calculated < 0) return calculated;
    }
    for (int32_t i = 1; i <= count; ++i) {
      const int16_t source = ColumnMapSource(Map, i);
      const int16_t target = ColumnMapTarget(Map, i);
      const bool linkPair = session->IsLinkPairType(Source.Handle(), FHandle, target, source);
      const bool calculated = relation->IsCalculatedColumn(target);
      // The calculation has just overwritten these targets, so only they need copying again.
      if (pass == 2 && !calculated) continue;
      // A link pair with a plain target is stored here for the first time. A plain pair without a
      // link was finished in the first pass.
      if (pass == 3 && !calculated && !linkPair) continue;
      // Each pair replaces the result of the one before, and a failing pair does not keep the
      // later ones from being copied.
      result = CopyPair(Source, source, target, linkPair, pass);
    }
  }
  return result;
}
