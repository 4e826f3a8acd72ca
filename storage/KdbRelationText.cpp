// The relation's values as texts, and Link and Relation values given as
// the Id texts of the records they point to.
#include <algorithm>

#include "foundation/Guids.h"
#include "foundation/KdbDateText.h"
#include "foundation/NumberText.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

// The longest relation text and the longest item of it.
constexpr size_t KdbRelationTextLength = 255;
// Both limits cut the text without a message. SetRelationLinksFromText keeps the first 255 UTF-16
// units of the whole text, then the first 60 of each item. The item is cut before its blanks are
// trimmed, so leading blanks count towards the 60.
constexpr size_t KdbRelationItemLength = 60;
// After noon a date-only column takes the next day.
constexpr TKdbTime KdbNoon = 43200000;

// A text that the column's type cannot take.
struct TTextRefused {};

// Only the blank itself is trimmed; tabs and other white space stay. A text of nothing but blanks
// has no first character to keep and gives an empty string.
std::u16string TrimBlanks(std::u16string_view S) {
  size_t first = S.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  size_t last = S.find_last_not_of(u' ');
  return std::u16string(S.substr(first, last - first + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text out

int32_t TKdbRelation::GetAsString(TKdbConstBytes Buffer, int32_t Column, std::string& Text) {
  const TKdbColumnDef& def = GetColumnDef(Column);
  const TKdbFieldPlace place = ColumnPlace(Column);
  Text.clear();
  // Stays true for the types whose case never sets it, such as memos and blobs. Their result then
  // depends only on whether a text was made.
  bool notNull = true;
  switch (def.Type()) {
    case ctChar:
    case ctString:
      notNull = GetString(Buffer, Column, Text);
      break;
    case ctSmallInt:
    case ctByte:
    case ctRecordId:
    case ctLongInt:
    case ctLink:
    case ctHugeInt: {
      // Integers of every width pass through one variant, whose 64-bit VInteger also holds a
      // HugeInt such as 5000000000.
      TKdbVariant value;
      FieldGetVariant(Buffer, def.Type(), place, value);
      notNull = !KdbVarIsNull(value);
      if (notNull) Text = IntToStr(value.VInteger);
      break;
    }
    case ctFloat: {
      double value;
      notNull = FieldGetFloat(Buffer, place, value);
      // The number of decimals belongs to the column definition, not to the stored value. A
      // definition of another class passes -1 instead.
      const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&def);
      if (notNull) Text = FloatToDecimalStr(number ? number->Decimals() : -1, value);
      break;
    }
    case ctBoolean: {
      uint8_t value;
      notNull = FieldGetByte(Buffer, place, value);
      if (notNull) Text = value != 0 ? "True" : "False";
      break;
    }
    case ctDate: {
      int32_t value;
      notNull = FieldGetLongInt(Buffer, place, value);
      if (notNull) Text = KdbDateToStr(value);
      break;
    }
    case ctMemo:
    case ctWideMemo:
      // The text only tells that there is a memo and never reads it. Block number 0 means no memo,
      // which leaves the text empty and the result 0.
      if (GetBlobNo(Buffer, Column) != 0) Text = "Memo";
      break;
    case ctBlob:
      if (GetBlobNo(Buffer, Column) != 0) Text = "Blob";
      break;
    case ctEnum: {
      uint8_t value;
      notNull = FieldGetByte(Buffer, place, value);
      // A stored value without an Enum text gives an empty text, so the caller gets result 0 just
      // as for NULL.
      if (notNull) Text = GetEnumText(Column, value);
      break;
    }
    case ctTime: {
      TKdbTicks value;
      notNull = FieldGetTime(Buffer, place, value);
      // A stored time beyond 24:00 is damage and has no text.
      if (notNull && TicksWithinDay(value)) Text = TicksToStr(4, value);
      break;
    }
    case ctTimeStamp: {
      TKdbTimeStamp value;
      notNull = FieldGetTimeStamp(Buffer, place, value);
      // The time half is stored in milliseconds, so it is converted to ticks for the range check.
      // Exactly 24:00 still passes.
      if (notNull && TicksWithinDay(MSecToTicks(value.Time))) Text = KdbTimeStampToStr(value, 4);
      break;
    }
    case ctWideString: {
      std::u16string value;
      notNull = FieldGetWideString(Buffer, place, value);
      // The conversion runs before NULL is known; the common clearing after the switch removes
      // whatever a NULL field left here.
      Text = WideToAnsi(value);
      break;
    }
    case ctGuid: {
      TGUID value;
      notNull = FieldGetGuid(Buffer, place, value);
      if (notNull) Text = GUIDToString(value);
      break;
    }
    default:
      break;
  }
  if (!notNull) Text.clear();
  // Only text columns can hold an empty text that is not NULL, and for them the result is 1. For
  // the other types an empty text means there is nothing to show, and the result is 0.
  const bool isText = def.Type() == ctChar || def.Type() == ctString || def.Type() == ctWideString;
  return !Text.empty() || (isText && notNull) ? 1 : 0;
}

int32_t TKdbRelation::GetAsWideString(TKdbConstBytes Buffer, int32_t Column, std::u16string& Text) {
  const int16_t type = GetColumnType(Column);
  // Wide strings are read directly. Going through GetAsString would convert them to ANSI and lose
  // characters that the code page lacks.
  if (type == ctWideString) {
    if (GetWideString(Buffer, Column, Text)) return 1;
    Text.clear();
    return 0;
  }
  if (type == ctDirect || type == ctHLine || type < 0 || type > ctLastColumnType) return 0;
  std::string text;
  const int32_t result = GetAsString(Buffer, Column, text);
  Text = AnsiToWide(text);
  return result;
}

// ---------------------------------------------------------------------------
// Text in

TKdbResult TKdbRelation::SetAsText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::string_view Text) {
  // StoreText and the converters it calls report a bad text by throwing. Both exceptions end here
  // and become one error result, so callers need to check only the returned code; other exceptions
  // pass through.
  try {
    return StoreText(Buffer, Column, IsNull, Text);
  } catch (const TTextRefused&) {
  } catch (const EConvertError&) {
  }
  // The message argument names the text and the type, for example "abc -> Int16".
  return Fail(KdbErrorNumberExpected, std::string(Text) + " -> " + ColumnTypeName(GetColumnType(Column)));
}

// Only a WideString column takes the wide text as it is. For the other types the text is narrowed
// first and then passes the same checks as in SetAsText.
TKdbResult TKdbRelation::SetAsWideText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::u16string_view Text) {
  if (GetColumnType(Column) != ctWideString) return SetAsText(Buffer, Column, IsNull, WideToAnsi(Text));
  SetWideString(Buffer, Column, Text, IsNull);
  return 0;
}

// Each case converts and checks the whole text before it writes the field, so a throw leaves the
// record unchanged. IsNull counts only for the string types; numbers, dates and Guids become NULL
// through an empty text.
TKdbResult TKdbRelation::StoreText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::string_view Text) {
  const int16_t type = GetColumnType(Column);
  const TKdbFieldPlace place = ColumnPlace(Column);
  TKdbVariant value;
  // The lambda captures value by reference, so it writes what value holds when it is called, not
  // what it held here.
  const auto store = [&]() {
    if (FieldPutVariant(Buffer, type, place, value) < 0) throw TTextRefused();
    return 0;
  };
  switch (type) {
    case ctChar:
    case ctString:
      SetString(Buffer, Column, Text, IsNull);
      return 0;
    case ctWideString:
      SetWideString(Buffer, Column, AnsiToWide(Text), IsNull);
      return 0;
    // These types take no value from a text here. The result 0 therefore does not mean that
    // anything was written.
    case ctMemo:
    case ctBlob:
    case ctRelation:
    case ctWideMemo:
    case ctDirect:
    case ctHLine:
      return 0;
    case ctEnum: {
      // One character of code 0 to 15 or 255 is the value itself.
      const bool isCode = Text.size() == 1 && (uint8_t(Text[0]) < 16 || uint8_t(Text[0]) == 255);
      // The text "\x01" stores value 1 directly, while "7" has character code 55 and is looked up
      // as an Enum text.
      const int32_t number = isCode ? uint8_t(Text[0]) : EnumValueOf(Column, Text);
      // EnumValueOf gives 0 for an unknown text, which is refused. The character of code 0 gets
      // past this check and is stored as NULL.
      if (number == 0 && !isCode) throw TTextRefused();
      KdbVarSetInt(value, number == 0, number);
      return store();
    }
    default:
      break;
  }
  // From here on an empty text means NULL. The string types have already returned, because for
  // them it can be a value.
  if (Text.empty()) {
    KdbVarSetNull(value);
    return store();
  }
  switch (type) {
    case ctSmallInt:
    case ctByte:
    case ctRecordId:
    case ctLongInt:
    case ctLink: {
      // A number the column cannot hold is refused, never cut or clamped.
      int64_t number;
      // The text is read as a floating number and then rounded, halves to the even neighbour:
      // "12.5" gives 12 and "17.5" gives 18. "70000" converts but does not fit a SmallInt. The
      // rounding has to come first because it sets number.
      if (!TryRoundFloatToInt64(ValStrToFloat(Text), number) || !IntegerFitsType(type, number)) throw TTextRefused();
      KdbVarSetInt(value, false, number);
      break;
    }
    case ctFloat:
      KdbVarSetReal(value, false, ValStrToFloat(Text));
      break;
    case ctBoolean:
      // The comparison is exact, case included. Any other text that is not empty, "yes" for
      // example, stores False and is not refused.
      KdbVarSetInt(value, false, Text == "Ja" || Text == "True" ? 1 : 0);
      break;
    case ctHugeInt: {
      int64_t number;
      // HugeInt is parsed as an integer, since a double would round 9223372036854775807 up to
      // 9223372036854775808. This also means that "1.5" is refused here, though SmallInt would
      // round it.
      if (!TryStrToInt64(Text, number)) throw TTextRefused();
      KdbVarSetInt(value, false, number);
      break;
    }
    case ctGuid: {
      TGUID guid;
      if (!TryStringToGUID(Text, guid)) throw TTextRefused();
      FieldPutGuid(Buffer, place, guid, false);
      return 0;
    }
    default: {
      // Dates, times and time stamps are all parsed as a full time stamp first; the column type
      // then decides which part is kept.
      TKdbTimeStamp stamp;
      if (StrToKdbTimeStamp(Text, stamp) != 0) throw TTextRefused();
      if (type == ctDate) {
        TKdbDate date = stamp.Date;
        // "12:30" is 45000000 ms, more than KdbNoon, and moves the date on by one day. Exactly
        // 12:00 stays on its day. The step goes through the day number so that month and year ends
        // carry over.
        if (stamp.Time > KdbNoon) date = DayNoToKdbDate(KdbDateToDayNo(date) + 1);
        // Date 0 stands for NULL, so it is written with the null flag set.
        FieldPutLongInt(Buffer, place, date, date == 0);
        return 0;
      }
      // A Time column drops the date half and stores ticks, whereas the parsed stamp counts
      // milliseconds.
      if (type == ctTime)
        KdbVarSetTime(value, MSecToTicks(stamp.Time));
      else
        KdbVarSetDateTime(value, stamp);
    }
  }
  return store();
}

// ---------------------------------------------------------------------------
// Links given as texts

TKdbResult TKdbRelation::LinkIdFromText(int32_t Column, std::u16string_view Text) {
  const TKdbAdlColumnDef* def = LinkColumnDef(Column);
  // Result 0 means no link. It is given for an empty text, for a column without a link definition
  // and while the linked table has no number yet.
  if (!def || Text.empty() || def->LinkedTableNo() <= 0) return 0;
  TKdbRelation* other = SessionRelation(def->LinkedTableNo());
  if (!other) return Fail(KdbErrorTableNotFound, def->LinkedTable());
  return FindOrMakeLinkedRecord(*other, Text, false);
}

// Returns the id of the record that Text names, appending one if needed, or a negative error.
// AssignId also selects the stricter match: with towns Berlin and Hamburg the link text "C" gives
// Hamburg, but a Relation item "C" makes a new record.
TKdbResult TKdbRelation::FindOrMakeLinkedRecord(TKdbRelation& Other, std::u16string_view Text, bool AssignId) {
  // Set by the search: 2 for the very key, 1 for the next key after the text, 0 when the text lies
  // behind the last key.
  int32_t found = 0;
  const TKdbResult id = Other.FindRecordByIdText(Text, found);
  if (id < 0) return id;
  // A link text names the record with that text or, failing that, the next
  // one; a Relation item only the record with that text.
  if (found == 2 || (found == 1 && !AssignId)) return id;
  // The new record is built in the other relation's own record buffer, so whatever that buffer
  // held is lost.
  TKdbBytes buffer = Other.RecordBuffer();
  if (AssignId)
    std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  else
    Other.InitRecord(buffer);
  TKdbIndexKey key;
  if (const TKdbResult made = Other.TextToKey(Other.SysIdSlot(), Text, key, u',', 0); made < 0) return made;
  // Writes the parts of the key back into the columns they come from. It must follow the clearing
  // or InitRecord above, which would wipe them again.
  Other.KeyToRecord(Other.SysIdSlot(), key, buffer);
  if (AssignId)
    if (const TKdbResult assigned = Other.AssignRecordId(buffer); assigned < 0) return assigned;
  if (const TKdbResult appended = Other.AppendRecord(buffer, {}); appended < 0) return appended;
  int32_t newId = 0;
  // The id is read back from the buffer only after the append. If the table has no record id, the
  // result is 0, that is no link.
  return Other.GetRecordId(buffer, newId) < 0 ? 0 : newId;
}

// Only adds links; those the record already has stay, even if Text does not name them. Items are
// separated by slashes.
TKdbResult TKdbRelation::SetRelationLinksFromText(TKdbConstBytes Buffer, int32_t Column, std::u16string_view Text) {
  const TKdbAdlColumnDef* def = LinkColumnDef(Column);
  if (!def || def->LinkedTableNo() <= 0 || def->PartnerTableNo() <= 0) return 0;
  TKdbRelation* linkTable = SessionRelation(def->LinkedTableNo());
  TKdbRelation* partner = SessionRelation(def->PartnerTableNo());
  if (!linkTable || !partner) return Fail(KdbErrorTableNotFound, def->LinkedTable());
  int32_t ownId = 0;
  if (GetRecordId(Buffer, ownId) < 0) return Fail(KdbErrorNoRecordId, FName);
  // A link is a pair of record ids, so a record that has not been given its id yet gets no links.
  if (ownId < 1) return 0;
  const std::u16string text = TrimBlanks(Text.substr(0, KdbRelationTextLength));
  size_t start = 0;
  // For "Lesen / Tanzen" the slash is at 6, so start moves to 7. For the last item slash becomes
  // the text's size, start passes it and the loop ends.
  while (start <= text.size()) {
    size_t slash = text.find(u'/', start);
    if (slash == std::u16string::npos) slash = text.size();
    const std::u16string item = TrimBlanks(std::u16string_view(text).substr(start, slash - start).substr(0, KdbRelationItemLength));
    start = slash + 1;
    // Skipping is possible only because start has already moved on; otherwise an empty item would
    // repeat forever.
    if (item.empty()) continue;
    const TKdbResult otherId = FindOrMakeLinkedRecord(*partner, item, true);
    // An error ends the loop, but the records and links of earlier items have been added by then.
    if (otherId < 0) return otherId;
    if (const TKdbResult added = AddRelationLink(*linkTable, ownId, otherId); added < 0) return added;
  }
  return 0;
}

// Adds the pair unless the link table's pair index already holds it. Both outcomes return 0.
TKdbResult TKdbRelation::AddRelationLink(TKdbRelation& LinkTable, int32_t OwnId, int32_t OtherId) {
  TKdbBytes buffer = LinkTable.RecordBuffer();
  // The buffer may still hold the previous link, so it is cleared before the two ids are set.
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  LinkTable.SetLongInt(buffer, 1, OwnId, false);
  LinkTable.SetLongInt(buffer, 2, OtherId, false);
  // Index 3 of a link table on its two columns holds each pair once.
  constexpr int32_t pairSlot = 3;
  if (TKdbIndexFile* index = LinkTable.OpenedIndex(pairSlot)) {
    const TKdbIndexDef& definition = index->GetDefinition();
    // The slot number alone proves nothing about the index. If it has an expression or other
    // columns, the pair is appended without a search.
    if (!IsExpressionIndexDef(definition) && IndexDefField(definition, 0).Column() == 1 &&
        IndexDefField(definition, 1).Column() == 2) {
      TKdbIndexKey key;
      LinkTable.BuildKey(buffer, definition, key, 0);
      // The search gets a copy, which SameKey then compares with the key asked for. Only an equal
      // key means that the pair exists.
      TKdbIndexKey found = key;
      const TKdbResult search = index->FindKey(found);
      if (search < 0) return search;
      if (search == 0 && LinkTable.SameKey(key, found, definition)) return 0;
    }
  }
  const TKdbResult appended = LinkTable.AppendRecord(buffer, {});
  return appended < 0 ? appended : 0;
}

// ---------------------------------------------------------------------------
// Names

std::string TKdbRelation::TableNameFromFileName(std::string_view FileName) {
  // Both kinds of slash separate folders, whatever the platform.
  const size_t slash = FileName.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? FileName : FileName.substr(slash + 1));
  const size_t dot = name.find_last_of('.');
  // Only the extension .dat is dropped, in any case; "Hobbys.rel" keeps its extension as part of
  // the table name.
  if (dot != std::string::npos && SameText(std::string_view(name).substr(dot), ".dat")) name.erase(dot);
  return name;
}

// This and the methods below pass the table level on, because the naming rules depend on it.
std::string TKdbRelation::GetRelationTableName(std::string_view ColumnName) {
  return RelationTableFileName(ColumnName, GetTableLevel());
}

// The kind of the index is worked out first, since it decides the folder that the file name gets.
std::string TKdbRelation::GetIndexFileName(const std::string& Name) {
  return IndexFileNameOf(GetFilePath(GetIndexKind(Name)), GetTableName(), Name, GetTableLevel());
}

std::string TKdbRelation::GetSystemIndexName(int32_t Ref) {
  return SystemIndexNameOf(Ref, GetFileName(), GetTableLevel());
}

int32_t TKdbRelation::SystemIndexNo(std::string_view Name) { return SystemIndexNoOf(Name, GetTableLevel()); }

int32_t TKdbRelation::GetIndexKind(std::string_view Name) { return IndexKindOf(Name, GetTableLevel()); }

std::string TKdbRelation::GetTempIndexName(int32_t N) { return TempIndexNameOf(N, FName, GetTableLevel()); }

int32_t TKdbRelation::TempIndexNumber(std::string_view Name) { return TempIndexNumberOf(Name, GetTableLevel()); }
