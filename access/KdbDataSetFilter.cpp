// Filters, searches and key searches of the dataset component: conditions
// go to the engine cursor, which marks the records that satisfy them; the
// mark filter then restricts the cursor's view to the marks.
#include <cstring>
#include <string>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDataSetValues.h"
#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbRecords.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbError.h"
#include "access/KdbMarkCalls.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace KdbDataSet {

namespace {

// Engine flags of the filter and search calls.
constexpr uint16_t MarkHits = 1;
// The two bit flags below can be added to either operation, since 16 and 32 share no bit with 1 or
// 5: a search for the first hit that ignores case is 5 | 16 = 21.
constexpr uint16_t GotoFirstHit = 5;
constexpr uint16_t CaseInsensitive = 16;
constexpr uint16_t PartialCompare = 32;
// The longest line of a filter whose syntax error names its place.
constexpr int16_t MaxErrorLine = 1024;

// " in Zeile r, Spalte c" of the syntax error the session recorded in a
// line of Text (the engine keeps the line and the column in it); empty when
// the session's error lies in no line of Text.
std::u16string SyntaxErrorPlace(int16_t Session, const std::u16string& Text) {
  if (Session <= 0 || Text.empty()) return {};
  // The zeroed array is one unit longer than the size passed to the engine, so the text in it ends
  // with a zero even when that whole size is filled.
  char16_t Source[MaxErrorLine + 2] = {};
  const TKdbResult Column = KdbGetErrorSource(Session, Source, MaxErrorLine + 1);
  const std::string Line = WideToAnsi(Source);
  int32_t Row = 1;
  // Start may equal the size, so that an empty last line is looked at too. For "a\nbc" the first
  // round ends at 1 and goes on at 2; the second finds no line break, takes End = 4 and leaves
  // Start at 5, which ends the loop.
  for (size_t Start = 0; Start <= Text.size(); ++Row) {
    size_t End = std::min(Text.find(u'\n', Start), Text.size());
    const size_t Next = End + 1;
    // Next is already fixed, so dropping the carriage return shortens the compared line without
    // shifting the start of the following one.
    if (End > Start && Text[End - 1] == u'\r') --End;
    // Both sides are compared as single-byte text, so a character that the conversion changes is
    // changed alike in each.
    if (WideToAnsi(std::u16string_view(Text).substr(Start, End - Start)) == Line) {
      // Columns count from 1 and may lie one past the end of the line, where the parser misses
      // something: the six characters of "$Nr = " allow column 7. An error code in Column is below
      // 1 and yields no place.
      if (Column < 1 || size_t(Column) > End - Start + 1) return {};
      return FormatW(Utf8ToWide(" in Zeile %d, Spalte %d"), {Row, Column});
    }
    Start = Next;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Handing the filter to the engine

void TKdbDataSet::ApplyFilter(const std::u16string& FilterText, const std::u16string& WordFilter,
                              TFilterOptions Options) {
  // Marks the hits with the mark filter switched off and switches it on again before the result is
  // checked, so a filtered dataset gets its restricted view back even when the engine refuses the
  // text. A dataset that is not filtered gets marks only; its view is left alone.
  uint16_t Flags = MarkHits;
  if (Options & foCaseInsensitive) Flags |= CaseInsensitive;
  // The option is negative, the engine flag positive: options 0 give 1 | 32 = 33,
  // foNoPartialCompare alone gives 1.
  if (!(Options & foNoPartialCompare)) Flags |= PartialCompare;
  // When called from ChangeFilter, the fields still hold the previous texts here, so this asks
  // whether the old filter had restricted the view. The test after the marking asks the same of
  // the new texts; if both of those are empty, the view stays open and shows all records.
  if (Filtered() && (!FFilterTextW.empty() || !FWordFilter.empty())) KdbSetMarkFilter(FCursor, 0);
  TKdbResult Code = 0;
  // An empty text leaves the marks as they are.
  if (!FilterText.empty()) Code = KdbSetFilter(FCursor, FilterText.c_str(), Flags);
  if (Filtered() && (!FilterText.empty() || !WordFilter.empty())) KdbSetMarkFilter(FCursor, 1);
  if (Code < 0) {
    // A syntax error names its place in the filter text.
    const std::u16string Place = SyntaxErrorPlace(SessionHandle(), FilterText);
    try {
      RaiseEngineError(SessionHandle(), "Setze Filter", Code);
    } catch (EKestrelDBError& E) {
      // The place is appended to the exception already on its way, which is then rethrown, so type
      // and engine message stay and the place ends the sentence.
      if (!Place.empty()) E.SetMessage(E.Message() + Place);
      throw;
    }
  }
  FFilterApplied = true;
}

// Computes the marks late: a filter set while the dataset is not filtered is only stored, and the
// first SetFiltered(true) or find call pays for the marking. If the engine raises, the flag stays
// false and the next call tries again.
void TKdbDataSet::EnsureFilter() {
  if (!FFilterApplied) ApplyFilter(FFilterTextW, FWordFilter, FilterOptions());
}

// Common path of the setters for text, words and options. The new values go to ApplyFilter as
// arguments and are stored only after it returns, so a refused filter leaves the previous texts in
// the fields.
void TKdbDataSet::ChangeFilter(const std::u16string& Text, const std::u16string& Words, TFilterOptions Options) {
  if (Active()) CheckBrowseMode();
  if (Text != FFilterTextW || Words != FWordFilter || Options != FilterOptions()) {
    // Only an open and filtered dataset needs its marks at once; otherwise clearing the flag is
    // enough, and EnsureFilter marks when the filter is needed.
    if (Active() && Filtered())
      ApplyFilter(Text, Words, Options);
    else
      FFilterApplied = false;
  }
  FFilterTextW = Text;
  FFilterText = WideToAnsi(Text);
  FWordFilter = Words;
  FFilterOptions = Options;
  // Stands outside the comparison, so setting an unchanged value also takes a filtered dataset
  // back to its first record.
  if (Active() && Filtered()) First();
}

// Each setter replaces one of the three values and passes the other two as they stand.
void TKdbDataSet::SetFilterTextW(const std::u16string& Value) { ChangeFilter(Value, FWordFilter, FilterOptions()); }

// The filter text is single-byte text, as the field texts it is built from.
void TKdbDataSet::SetFilterText(const std::string& Value) { SetFilterTextW(AnsiToWide(Value)); }

void TKdbDataSet::SetWordFilter(const std::u16string& Value) { ChangeFilter(FFilterTextW, Value, FilterOptions()); }

void TKdbDataSet::SetFilterOptions(TFilterOptions Value) { ChangeFilter(FFilterTextW, FWordFilter, Value); }

// A closed dataset only remembers the flag. On an open one the marks must exist before the view is
// restricted to them, hence EnsureFilter first and KdbSetMarkFilter second.
void TKdbDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    FFiltered = Value;
    return;
  }
  CheckBrowseMode();
  if (Value == Filtered()) return;
  // With neither text nor words the filter consists of OnFilterRecord alone, and restricting the
  // view to marks would hide records the event has yet to judge.
  const bool AnyText = !FFilterTextW.empty() || !FWordFilter.empty();
  if (Value) {
    // Not yet filtered: ApplyFilter only marks, the view is switched here.
    EnsureFilter();
    if (AnyText) KdbSetMarkFilter(FCursor, 1);
  } else if (AnyText) {
    KdbSetMarkFilter(FCursor, 0);
  }
  // Set only after EnsureFilter has succeeded: a faulty text raises there and leaves the dataset
  // unfiltered.
  FFiltered = Value;
  First();
}

// The event has no part in the marks, so FFilterApplied stays as it is; going to the first record
// is enough to read the view anew through the new event.
void TKdbDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  FOnFilterRecord = std::move(Value);
  if (Active() && Filtered()) First();
}

// ---------------------------------------------------------------------------
// Finding in the view

TKdbResult TKdbDataSet::MoveWithFilter(int32_t Direction, bool FromStart, bool ThroughMarks) {
  // Steps until OnFilterRecord accepts a record or the engine returns a negative code. The event
  // is asked here even when the dataset is not filtered, because FindRecord uses this path in that
  // case.
  for (;;) {
    TKdbResult Code;
    if (ThroughMarks)
      Code = KdbNextMarked(FCursor, Direction, FromStart);
    else if (FromStart)
      Code = Direction > 0 ? KdbFirst(FCursor) : KdbLast(FCursor);
    else
      Code = KdbMoveBy(FCursor, Direction);
    // Only the first step may start from the end of the view; otherwise a refused first record
    // would be fetched again without end.
    FromStart = false;
    if (Code < 0 || !OnFilterRecord()) return Code;
    TRecordBuffer Temp = TempBuffer();
    FillBuffer(Temp);
    if (AcceptRecord(Temp)) return Code;
  }
}

bool TKdbDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  FFound = false;
  // A search that does not restart has to step from the active record, so the cursor is brought
  // there first.
  UpdateCursorPos();
  CursorPosChanged();
  // The marks may still be pending here, and both branches below rely on them.
  EnsureFilter();
  bool Found = false;
  if (Filtered()) {
    if (Restart) {
      if (GoForward)
        InternalFirst();
      else
        InternalLast();
    }
    // In a filtered dataset the view is already restricted, so reading the next or prior record is
    // the whole search. Without that restriction the other branch has to step through the marks
    // itself.
    Found = GetRecord(TempBuffer(), GoForward ? TGetMode::gmNext : TGetMode::gmPrior, true) == TGetResult::grOK;
  } else {
    const bool ThroughMarks = !FFilterTextW.empty() || !FWordFilter.empty();
    const TKdbResult Code = MoveWithFilter(GoForward ? 1 : -1, Restart, ThroughMarks);
    Found = Code >= 0;
    // Notes the side on which the cursor ran out: 2 after a forward search, 1 after a backward
    // one, 0 once it stands on a record.
    if (!Found) FEdgeState = GoForward ? 2 : 1;
  }
  if (Found) {
    FEdgeState = 0;
    Resync(rmExact | rmCenter);
    // Set after Resync, so an exception raised there leaves FFound false.
    FFound = true;
  } else if (TRecordBuffer Active = ActiveBuffer()) {
    // The failed search has moved the cursor; it goes back to the active record, so the dataset
    // keeps its position.
    GotoRecordOfBuffer(GetBufferRecordNumber(Active));
  }
  DoAfterScroll();
  return Found;
}

// ---------------------------------------------------------------------------
// Locating

bool TKdbDataSet::LocateRecord(std::string_view KeyFields, const TVariant& KeyValues, TLocateOptions Options) {
  // Translates names and values into one condition in the filter language, a term per field joined
  // by " and ", and leaves only the cursor on the hit. Row buffers are not touched, so Locate must
  // resynchronise afterwards, while Lookup deliberately does not.
  CheckBrowseMode();
  CursorPosChanged();
  std::u16string Condition;
  std::string Names(KeyFields);
  int32_t Index = 0;
  size_t Start = 0;
  while (Start <= Names.size()) {
    size_t End = Names.find(';', Start);
    if (End == std::string::npos) End = Names.size();
    const std::string Name = Trim(std::string_view(Names).substr(Start, End - Start));
    Start = End + 1;
    // Empty names are skipped before Index advances, so in "Nr;;Name" the Name still gets the
    // second value.
    if (Name.empty()) continue;
    TField* Field = FieldByName(Name);
    // A value that is no array serves each of the names; array elements are counted from the
    // array's own lower bound.
    const TVariant& Value = KeyValues.IsArray() ? KeyValues.Element(KeyValues.ArrayLowBound() + Index) : KeyValues;
    ++Index;
    if (!Condition.empty()) Condition += u" and ";
    const std::u16string Column = std::u16string(u"$").append(AnsiToWide(Field->FieldName()));
    // An undefined value has no literal to compare with; "not $Name" selects the records whose
    // field is undefined.
    if (Value.IsNull() || Value.IsEmpty()) {
      Condition += u"not " + Column;
      continue;
    }
    const TKdbFieldDef* Def = FieldDefOfField(*this, *Field);
    if (!Def) DatabaseErrorFmt("Field '%s' not found", {Field->FieldName()}, this);
    TVariant Key = Value;
    const bool Text = Def->DataTypeKdb() == dtString || Def->DataTypeKdb() == dtWideString;
    // "Sch" becomes "Sch*", which acts as a wildcard only together with PartialCompare, added to
    // the operation below. Numbers keep their exact value even with loPartialKey.
    if (Text && (Options & loPartialKey)) Key = TVariant(Value.AsWideString() + u"*");
    std::u16string Literal;
    FieldValueToFilterLiteral(Key, *Def, Literal);
    Condition += Column + u"=" + Literal;
  }
  // When OnFilterRecord has a say, the engine's first hit may be refused. Then all hits are marked
  // and MoveWithFilter walks them from the start until one is accepted; otherwise the engine goes
  // straight to the first hit.
  const bool Marking = Filtered() && OnFilterRecord();
  uint16_t Operation = Marking ? MarkHits : GotoFirstHit;
  if (Options & loPartialKey) Operation |= PartialCompare;
  if (Options & loCaseInsensitive) Operation |= CaseInsensitive;
  // Marking adds to the marks: without a filter text they hold an earlier
  // search's hits, which must not count as this one's.
  if (Marking && FFilterTextW.empty() && FWordFilter.empty()) KdbClearMarks(FCursor);
  const TKdbResult Code = KdbFindByCondition(FCursor, Condition.c_str(), Operation, nullptr);
  if (Code < 0) RaiseEngineErrorFmt(SessionHandle(), "Suche in Datenquelle %s", {Name()}, Code);
  bool Found = Code > 0;
  if (Found && Marking) Found = MoveWithFilter(1, true, true) >= 0;
  if (Found) FEdgeState = 0;
  return Found;
}

bool TKdbDataSet::Locate(std::string_view KeyFields, const TVariant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool Found = LocateRecord(KeyFields, KeyValues, Options);
  if (Found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return Found;
}

// Finds the record with the cursor only and reads it beside the shown rows. Without a hit the
// result is an empty variant.
TVariant TKdbDataSet::Lookup(std::string_view KeyFields, const TVariant& KeyValues, std::string_view ResultFields) {
  TVariant Result;
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Result;
  // The record is read into the spare buffer; the shown ones stay.
  const TDataSetState Saved = SetTempState(TDataSetState::dsCalcFields);
  try {
    TRecordBuffer Temp = TempBuffer();
    if (GetRecord(Temp, TGetMode::gmCurrent, true) == TGetResult::grOK) {
      // Computed before the values are collected, so that ResultFields may name calculated fields
      // too.
      GetCalcFields(Temp);
      std::vector<TField*> Fields;
      GetFieldList(Fields, ResultFields);
      std::vector<TVariant> Values;
      // Points to the located record only while the values are read; the normal and the exception
      // path both clear it and restore the state, or the dataset would remain in dsCalcFields.
      FLookupBuffer = Temp;
      for (TField* Field : Fields) Values.push_back(Field->AsVariant());
      // One field gives its bare value, several give an array in the order of ResultFields.
      Result = Values.size() == 1 ? Values.front() : TVariant::ArrayOf(std::move(Values));
    }
  } catch (...) {
    FLookupBuffer = nullptr;
    RestoreState(Saved);
    throw;
  }
  FLookupBuffer = nullptr;
  RestoreState(Saved);
  return Result;
}

// ---------------------------------------------------------------------------
// Key searches

void TKdbDataSet::FreeKeyBuffers() {
  for (TRecordBuffer& Buffer : FKeyBuffers)
    if (Buffer) FreeRecordBuffer(Buffer);
}

// Opens the entry of a key: the caller then assigns fields and ends with GotoKeyIn or
// GotoNearestIn. The buffer is allocated once and cleared on each call, so no value of an earlier
// key remains.
void TKdbDataSet::SetKey() {
  CheckBrowseMode();
  FKeyBufferIndex = 0;
  if (!FKeyBuffers[0]) FKeyBuffers[0] = AllocRecordBuffer();
  ClearBuffer(FKeyBuffers[0]);
  SetState(TDataSetState::dsSetKey);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

void TKdbDataSet::EndKeyState() {
  if (State() != TDataSetState::dsSetKey) return;
  // Sent while the state is still dsSetKey, so that input pending in connected controls can still
  // go into the key.
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

bool TKdbDataSet::GotoKeyIn(const std::string& IndexName) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (IndexName.empty()) DatabaseError("GotoKey benötigt einen aktiven Index", this);
  // Passed in as 1 here and as 0 in GotoNearestIn, and read back after the call: a record that
  // does not carry exactly this key counts as not found.
  uint8_t Exact = 1;
  const TKdbResult Code = KdbLocateRecordKey(FCursor, IndexName.c_str(), FKeyBuffers[0], &Exact);
  if (Code < 0) RaiseEngineError(SessionHandle(), "Schlüsselsuche nach Datensatz", Code);
  if (Code == 0 || !Exact) return false;
  FEdgeState = 0;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

void TKdbDataSet::GotoNearestIn(const std::string& IndexName) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  uint8_t Exact = 0;
  const TKdbResult Code = KdbLocateRecordKey(FCursor, IndexName.c_str(), FKeyBuffers[0], &Exact);
  if (Code < 0) RaiseEngineError(SessionHandle(), "Suche nach Datensatz mit bester Übereinstimmung", Code);
  if (Code < 1) {
    // No key at or after the one sought: the last record of the view is taken, in the order of the
    // view and not of IndexName.
    Last();
    return;
  }
  FEdgeState = 0;
  Resync(rmCenter);
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// The table component's key searches and word filter

void TKdbTable::SetKey() { TKdbDataSet::SetKey(); }

// With no index name set, GotoKeyIn raises its error.
bool TKdbTable::GotoKey() { return GotoKeyIn(FIndexName); }

void TKdbTable::GotoNearest() { GotoNearestIn(FIndexName); }

namespace {

// Extra word characters of the keyword search.
constexpr char16_t KeywordExtraChars[] = u"_0123456789";
// Byte position in the search block. The eleven characters take two bytes each, so they fill bytes
// 1114 to 1135.
constexpr size_t KeywordExtraOffset = 1114;

}  // namespace

void TKdbTable::ApplyFilter(const std::u16string& FilterText, const std::u16string& WordFilter,
                            TFilterOptions Options) {
  // The base class marks the hits of the filter text first; the word search then runs with the
  // knowledge whether such marks exist. Without words the base class has done everything.
  TKdbDataSet::ApplyFilter(FilterText, WordFilter, Options);
  if (WordFilter.empty()) return;
  // Until the words are searched the marks do not match the texts.
  FFilterApplied = false;
  // A keyword table given without a full-text index is searched at every
  // level: the keyword indexes kept in tables are made at every level.
  if (TableLevel() < 4 || (FFulltextIndexName.empty() && FFullTextTable)) {
    if (!FFullTextTable || !FFullTextTable->Active())
      DatabaseError("Schlüsselwort-Tabelle muss für den Schlüsselwort-Filter definiert und offen sein", this);
    char Names[256] = {};
    const TKdbResult Found = KdbGetRelationFieldNames(FRelation, FFullTextTable->Relation(), Names, 255);
    // No Relation column towards the keyword table is the same fault.
    if (Found < 0 || Names[0] == 0)
      DatabaseError("Die Volltext-Tabelle ist nicht über ein Relations-Feld verknüpft oder die erste Spalte ist "
                    "nicht alphanummerisch",
                    this);
    std::string Column(Names);
    // The names come separated by commas and only the first is used: "A,B" gives "A", a single
    // name stays whole.
    Column = Column.substr(0, Column.find(','));
    char Resolved[45] = {};
    KdbExpandTableFileName(FRelation, Column.c_str(), Resolved, 44);
    const std::u16string ColumnW = AnsiToWide(Column);
    const std::u16string ResolvedW = AnsiToWide(Resolved);
    // Lengths are checked before anything is written to the block; a table name may be one
    // character shorter than the word expression.
    CheckFieldRoom(ColumnW, TKdbFullTextSearchBlock::RelationColumnField - 1);
    CheckFieldRoom(ResolvedW, TKdbFullTextSearchBlock::LongField - 2);
    CheckFieldRoom(WordFilter, TKdbFullTextSearchBlock::LongField - 1);
    TKdbFullTextSearchBlock Block;
    Block.SetRelationColumn(ColumnW);
    Block.SetTableNames({ResolvedW});
    Block.SetExpression(WordFilter);
    for (size_t I = 0; KeywordExtraChars[I]; ++I) {
      // Low byte first, whatever the byte order of the machine: '_' is 0x5F and is stored as 5F 00
      // at 1114 and 1115.
      Block.Bytes[KeywordExtraOffset + 2 * I] = uint8_t(KeywordExtraChars[I] & 0xFF);
      Block.Bytes[KeywordExtraOffset + 2 * I + 1] = uint8_t(KeywordExtraChars[I] >> 8);
    }
    TKdbProgressScope Progress(this);
    const TKdbResult Code = KdbFullTextSearchTables(FCursor, &Block, !FilterText.empty(), ProgressCallback);
    if (Code < 0) RaiseEngineError(SessionHandle(), "Setze Filter", Code);
  } else {
    TKdbProgressScope Progress(this);
    const TKdbResult Code =
        KdbFullTextSearch(FCursor, FFulltextIndexName.c_str(), WordFilter.c_str(), FilterText.empty() ? 1 : 6);
    if (Code < 0) RaiseEngineError(SessionHandle(), "Setting word filter", Code);
  }
  // Reached only when the word search has not raised. After a failure the flag stays false, and
  // the next EnsureFilter repeats both steps.
  FFilterApplied = true;
}

}  // namespace KdbDataSet
