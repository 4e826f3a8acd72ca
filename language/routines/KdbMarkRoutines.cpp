/*
 * Implements the language routines that read and change the mark list held by a table's accessor,
 * plus the keyword scan and full-text rank routines. RegisterMarkRoutines ties routine codes to
 * functions that take the call's Api and a Result. A routine parses its arguments first and
 * touches tables or marks only while executing, so a checking pass has no effect on them. Program
 * arrays reach the marks through CheckNumericArray, then AddArrayMarks and MarkAt; MarkTable and
 * MarkRel fill marks from keyword and relation tables, which they read under read locks.
 */
#include "language/routines/KdbMarkRoutines.h"

#include <array>
#include <memory>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/FullTextScanner.h"
#include "engine/FullTextWords.h"
#include "engine/KdbTable.h"
#include "engine/KeywordSearch.h"
#include "engine/KeywordTables.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBitArray.h"
#include "foundation/KdbErrorCodes.h"
#include "language/routines/KdbRoutineSupport.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFulltextResult.h"

using namespace KdbRoutines;

namespace {

// The element of a marks array as a record number, rounded; -1 for one
// that is no 32-bit number (NaN included), which marks nothing as a
// negative one does.  False at the end of the list (an element 0).
bool MarkAt(TKdbArrayVariable& Array, int32_t Index, int32_t& RecNo) {
  TKdbVariant element;
  // An element that cannot be read ends the list just as a 0 does.
  if (Array.GetElementAt(Index, element) != 0) return false;
  const double value = element.VType == KdbVtReal ? element.VReal : double(element.VInteger);
  // The test comes before rounding, so only an exact 0 ends the list. 0.3 goes on, becomes record
  // number 0 and is then ignored by AddMark.
  if (value == 0) return false;
  // Half is added away from zero because the cast below cuts toward zero: 3.2 becomes 3.7 and then
  // 3, -2.5 becomes -3.
  const double rounded = value + (value > 0 ? 0.5 : -0.5);
  // The range is tested before the cast, since converting a double that does not fit is undefined.
  // NaN fails both comparisons and so gives -1. 4294967299 also gives -1 instead of wrapping round
  // to 3.
  RecNo = rounded > -2147483649.0 && rounded < 2147483648.0 ? int32_t(rounded) : -1;
  return true;
}

// Keeps the list free of duplicates and of numbers below 1, so callers may pass the -1 of MarkAt
// or an empty place of another list.
void AddMark(TKdbBookmarkList& Marks, int32_t RecNo) {
  if (RecNo > 0 && Marks.IndexOf(RecNo) < 0) Marks.Add(RecNo);
}

// --- Single marks ------------------------------------------------------------------

// Reads "(Table, RecNo)"; the accessor while executing, else nil with the
// record number as Result.
TKdbAccessor* ReadSingleMark(TKdbRoutineApi& Api, TKdbVariant& Result, int64_t& RecNo) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(RecNo)})) return nullptr;
  // The record number is handed over as the result here, which is why SetMark and DelMark return
  // it without setting Result themselves.
  return Api.ActVolatile(Result, RecNo) ? AccessorOrFail(Api, table) : nullptr;
}

// The range is checked before the number is narrowed to 32 bits; otherwise 4294967301 would be
// looked up as record 5.
void IsMark(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t recNo = 0;
  if (TKdbAccessor* accessor = ReadSingleMark(Api, Result, recNo))
    SetIntResult(Result, recNo > 0 && recNo <= INT32_MAX && accessor->Marks().IndexOf(int32_t(recNo)) >= 0);
}

// The result is the record number whether the mark is new or was there already; marking twice
// leaves one entry.
void SetMark(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t recNo = 0;
  if (TKdbAccessor* accessor = ReadSingleMark(Api, Result, recNo))
    if (recNo <= INT32_MAX) AddMark(accessor->Marks(), int32_t(recNo));
}

void DelMark(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t recNo = 0;
  if (TKdbAccessor* accessor = ReadSingleMark(Api, Result, recNo))
    if (recNo > 0 && recNo <= INT32_MAX) accessor->Marks().Remove(int32_t(recNo));
}

// Reads "(Table)"; the accessor while executing.
TKdbAccessor* ReadMarksTable(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return nullptr;
  return Api.ActVolatile(Result, 0) ? AccessorOrFail(Api, table) : nullptr;
}

void DelMarks(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (TKdbAccessor* accessor = ReadMarksTable(Api, Result)) {
    // The result is a plain 1, not the number of marks removed.
    accessor->Marks().Clear();
    SetIntResult(Result, 1);
  }
}

void NMarks(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (TKdbAccessor* accessor = ReadMarksTable(Api, Result)) SetIntResult(Result, accessor->Marks().Count());
}

void SortMark(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string definition;
  if (!Api.ReadArgs({TableArg(table), TextArg(definition)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor) return;
  // The relation orders the accessor's own list by the definition. A negative status means the
  // engine has already stored its error, which is passed on as the routine's failure.
  if (accessor->GetRelation()->SortBookmarks(definition, accessor->Marks()) < 0) {
    Api.FailStoredByEngine();
    return;
  }
  SetIntResult(Result, 1);
}

// --- Marks and arrays ---------------------------------------------------------------

enum class TArrayMarks { Put, Get, And, Not };

// Shared body of PutMarks, GetMarks, AndMarks and NotMarks. Problems with the array or the table
// come back as a status number in Result, so the program can test them; 0 means done.
void ArrayMarks(TKdbRoutineApi& Api, TKdbVariant& Result, TArrayMarks Kind) {
  int16_t table = 0;
  int32_t variable = 0;
  if (!Api.ReadArgs({TableArg(table), ArrayOrValueArg(variable)})) return;
  Api.MarkVolatile();
  TKdbVariables& variables = Api.Variables();
  // The array is checked in both passes, so a wrong type is already the result when the program is
  // only checked. Just the work on the marks waits for execution.
  const int32_t status = CheckNumericArray(Api, variable);
  SetIntResult(Result, status);
  if (status != 0 || !Api.IsExecuting()) return;
  TKdbLocalSession* session = Api.LocalSession();
  TKdbAccessor* accessor = Api.GetAccessor(table);
  if (!session || !session->RelationExists(table) || !accessor) {
    SetIntResult(Result, KdbErrorTableNotFound);
    if (Kind != TArrayMarks::Get) Api.SetErrorDetail(TKdbRoutineApi::NumberDetail(table));
    return;
  }
  TKdbBookmarkList& marks = accessor->Marks();
  // CheckNumericArray returned 0 for this variable, so the array pointer cannot be null here.
  TKdbArrayVariable& array = *variables.GetArrayVariable(variable);
  switch (Kind) {
    // Adds to the marks in array order: marks 5, 9 and array 3, 5, 0, 8 give 5, 9, 3. The 5 is
    // there already, and the 8 lies behind the ending 0.
    case TArrayMarks::Put:
      // A mark set stands for the whole list.
      if (array.LanguageType() == KdbVtBitSet) marks.Clear();
      AddArrayMarks(variables, variable, marks);
      break;
    case TArrayMarks::Get:
      array.FromBookmarkList(marks);
      // A 0 after the marks ends them for PutMarks and NotMarks.
      if (array.LanguageType() != KdbVtBitSet && marks.Count() < array.GetItemCount()) {
        // Written only where there is room. Marks 4, 2 into an array 7, 8, 9, 6 give 4, 2, 0, 6;
        // an array that is exactly filled ends by its length.
        TKdbVariant end;
        KdbVarSetInt(end, false, 0);
        array.SetElementAt(marks.Count(), end);
      }
      break;
    case TArrayMarks::And: {
      // Collecting the array in a list of its own gives a membership test in which the ending 0
      // and invalid elements are already dealt with.
      TKdbBookmarkList held(KdbAccessorMarkCapacity);
      AddArrayMarks(variables, variable, held);
      // Keeps the marks that the array holds too: marks 5, 9 with array 3, 5 leave 5. The list is
      // packed after the walk, not during it, so that the indexes being walked stay valid.
      for (int32_t i = marks.FirstIndex(); i >= 0; i = marks.NextIndex(i))
        if (marks.GetItem(i) > 0 && held.IndexOf(marks.GetItem(i)) < 0) marks.Delete(i);
      marks.Pack();
      break;
    }
    case TArrayMarks::Not: {
      // Must run before the marks are cleared, because it compares the array with the old marks.
      // Array 3, 5, 7, 0 with marks 5, 9 becomes 3, -1, 7, 0, and the marks then become 3, 7.
      if (array.LanguageType() != KdbVtBitSet) {
        TKdbVariant unmarked;
        // The replacement is -1 because a 0 would end the list and hide the elements after it.
        KdbVarSetInt(unmarked, false, -1);
        int32_t recNo = 0;
        for (int32_t i = 0; i < array.GetItemCount() && MarkAt(array, i, recNo); ++i)
          if (recNo > 0 && marks.IndexOf(recNo) >= 0) array.SetElementAt(i, unmarked);
      }
      marks.Clear();
      AddArrayMarks(variables, variable, marks);
      break;
    }
  }
}

// Routine table entries receive only the Api and the Result, so each language routine needs a
// function of its own that supplies the Kind.
void PutMarks(TKdbRoutineApi& A, TKdbVariant& R) { ArrayMarks(A, R, TArrayMarks::Put); }
void GetMarks(TKdbRoutineApi& A, TKdbVariant& R) { ArrayMarks(A, R, TArrayMarks::Get); }
void AndMarks(TKdbRoutineApi& A, TKdbVariant& R) { ArrayMarks(A, R, TArrayMarks::And); }
void NotMarks(TKdbRoutineApi& A, TKdbVariant& R) { ArrayMarks(A, R, TArrayMarks::Not); }

// --- Full-text rank --------------------------------------------------------------------

// Contains and FullTextRank read their expression without using it: the
// answer is the accessor's full-text result.
void FullTextRank(TKdbRoutineApi& Api, TKdbVariant& Result, bool Contains) {
  int16_t table = 0;
  std::u16string expression;
  if (!Api.ReadArgs({TableArg(table), TextArg(expression)})) return;
  // Set before the checks, so 0 is the answer whenever the table cannot be read now or its
  // accessor has no full-text result.
  SetIntResult(Result, 0);
  if (!CanReadTable(Api, table)) return;
  TKdbAccessor* accessor = Api.GetAccessor(table);
  const TKdbFulltextResult* fulltext = accessor ? accessor->GetFulltextResult() : nullptr;
  if (!fulltext) return;
  // The rank belongs to the record the accessor stands on, so the answer changes as the program
  // moves through the table. For Contains, a hit ranked 0 counts as not contained.
  const int32_t rank = fulltext->GetRank(accessor->RecNo());
  SetIntResult(Result, Contains ? rank > 0 : rank);
}

void Contains(TKdbRoutineApi& A, TKdbVariant& R) { FullTextRank(A, R, true); }
void Rank(TKdbRoutineApi& A, TKdbVariant& R) { FullTextRank(A, R, false); }

// --- Relation tables -----------------------------------------------------------------------

void RelIndex(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0, option = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(index), IntArg(option, 0)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = Api.GetAccessor(table);
  // The relation index can be rebuilt only on a TKdbTable. For any other relation, or for no
  // accessor, Result keeps the 0 that ActVolatile was given.
  auto* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  if (stored) SetIntResult(Result, stored->RebuildRelationIndex(int32_t(index), option != 0));
}

// --- Keyword indexes ---------------------------------------------------------------------

// A table of the session; with Stored also a stored table.
bool IsSessionTable(TKdbRoutineApi& Api, int16_t Table, bool Stored) {
  TKdbLocalSession* session = Api.LocalSession();
  TKdbRelation* relation = session ? session->GetRelation(Table) : nullptr;
  return relation && (!Stored || dynamic_cast<TKdbTable*>(relation));
}

// Shared body of ScanRecs (Whole, every record of the main table) and ScanRec (the accessor's
// current record). Both take the same argument list.
void ScanRecords(TKdbRoutineApi& Api, TKdbVariant& Result, bool Whole) {
  int16_t main = 0, keywords = 0, relations = 0;
  if (!Api.ReadFirstArgs({TableArg(main), TableArg(keywords), TableArg(relations)}) ||
      !Api.Expect(TKdbPunct::Comma))
    return;
  // The form of the fourth argument is looked at before it is read, so that an ordinary text in
  // place of a column list fails as no column instead of being taken for one.
  if (Api.PeekArgForm() != TKdbArgForm::FieldList) {
    Api.Fail(KdbErrorNotAColumn, u"");
    return;
  }
  TKdbVariant fields;
  std::u16string extra, stopWordFile, exclusions;
  int64_t maxRecords = 0, flags = 0, memoryLimit = 0, maskColumn = 0;
  // After the column list: further word letters, the most records a
  // keyword may link, the stop-word file, the scanner's flags, its memory
  // limit, the mask column and the field list it leaves out.
  if (!Api.ReadArgList(TKdbArgStart::Here,
                       {ValueArg(fields, KdbVtString), TextArg(extra, u""), IntArg(maxRecords, 0),
                        TextArg(stopWordFile, u""), IntArg(flags, 0), IntArg(memoryLimit, 0), IntArg(maskColumn, 0),
                        TextArg(exclusions, u"")},
                       true))
    return;
  if (!Api.ActVolatile(Result, 0)) return;
  // The main table may be any relation of the session, but the relation table must be a stored
  // one. The error names the main table if that is the invalid one, otherwise the relation table.
  if (!IsSessionTable(Api, main, false) || !IsSessionTable(Api, relations, true)) {
    Api.Fail(KdbErrorInvalidTable, TKdbRoutineApi::NumberDetail(IsSessionTable(Api, main, false) ? relations : main));
    return;
  }
  // Loaded only now, behind ActVolatile, so a checking pass does not read the stop-word file.
  const TStopWords stopWords = LoadStopWords(WideToAnsi(stopWordFile));
  // Zero, the default, or a negative number means no limit on the records of a keyword.
  if (maxRecords < 1) maxRecords = INT32_MAX;
  const std::string fieldList = WideToAnsi(fields.Text);
  // The whole scan works from the session and the table number. The exclusions and the memory
  // limit are used on this path only.
  if (Whole) {
    SetIntResult(Result, FulltextScanRecords(*Api.LocalSession(), main, fieldList, nullptr, WideToAnsi(exclusions),
                                       int32_t(memoryLimit), int16_t(flags), stopWords, int32_t(maxRecords),
                                       int32_t(maskColumn), extra, keywords, relations));
    return;
  }
  TKdbAccessor* source = AccessorOrFail(Api, main);
  // The keyword accessor is asked for only once the source was found, so a call reports one
  // failure at most.
  TKdbAccessor* keywordAccessor = source ? AccessorOrFail(Api, keywords) : nullptr;
  if (!keywordAccessor) return;
  SetIntResult(Result, FulltextScanRecord(*source, *keywordAccessor, fieldList, int16_t(flags), stopWords,
                                    int32_t(maxRecords), int32_t(maskColumn), extra, keywords, relations));
}

void ScanRecs(TKdbRoutineApi& A, TKdbVariant& R) { ScanRecords(A, R, true); }
void ScanRec(TKdbRoutineApi& A, TKdbVariant& R) { ScanRecords(A, R, false); }

void MarkTable(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0, keywords = 0;
  std::u16string text, extra, operators;
  int64_t mask = 0;
  if (!Api.ReadFirstArgs({TableArg(table), TableArg(keywords), TextArg(text), TextArg(extra, u""),
                          TextArg(operators, u""), IntArg(mask, 0)}))
    return;
  // Up to ten relation tables may follow, each behind its own comma. An omitted one reads as 0,
  // and the closing parenthesis is left for the Expect below.
  std::array<int64_t, 10> relationTables{};
  for (int64_t& relation : relationTables)
    if (!Api.ReadArgList(TKdbArgStart::Comma, {IntArg(relation, 0)}, false)) return;
  if (!Api.Expect(TKdbPunct::Close) || !Api.ActVolatile(Result, 0)) return;
  // Checked ahead of the accessor, so a bad keyword table is reported as parameter 2. Passing it
  // also proves that there is a session, which is dereferenced further down.
  if (!IsSessionTable(Api, keywords, false)) {
    Api.Fail(KdbErrorInvalidParameter, u"2");
    return;
  }
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor) return;
  TKdbLocalSession& session = *Api.LocalSession();
  TKdbRelationHandles handles{};
  // Each relation table keeps its position: one that is omitted, out of range or not open leaves a
  // 0 in its slot and does not move the later ones up.
  for (size_t i = 0; i < relationTables.size(); ++i) {
    const int64_t relation = relationTables[i];
    if (relation < 1 || relation > 254 || !session.RelationExists(int32_t(relation))) continue;
    handles[i] = int16_t(session.GetGlobalRelationId(int32_t(relation)));
  }
  // One bit per record, and at least one so that an empty table does not ask for an array of size
  // 0.
  TKdbBitArray bits(std::max(accessor->GetRelation()->GetRecordCount(), 1), false);
  TKdbResult found = 0;
  {
    // The search takes no locks: the keyword and relation tables are read
    // under read locks held here.
    std::vector<std::unique_ptr<TKdbRelationLock>> locks;
    // The locks live in the vector and are released together at the end of this block, before the
    // marks are changed. A number without a relation is skipped.
    auto readLock = [&](int32_t Handle) {
      if (TKdbRelation* r = session.GetRelation(Handle)) locks.push_back(std::make_unique<TKdbRelationLock>(*r, false));
    };
    readLock(keywords);
    for (int64_t relation : relationTables)
      if (relation >= 1 && relation <= 254) readLock(int32_t(relation));
    found = SearchFulltext(session.GetGlobalRelationId(table), session.GetGlobalRelationId(keywords), text, bits,
                           int32_t(mask), handles, operators, extra);
  }
  // A failed search leaves the old marks alone, and its negative status becomes the result.
  if (found >= 0) {
    accessor->Marks().Clear();
    accessor->Marks().AssignBits(bits);
  }
  SetIntResult(Result, found);
}

void MarkRel(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0, relations = 0;
  int64_t mode = 0, mask = 0;
  if (!Api.ReadArgs({TableArg(table), TableArg(relations), IntArg(mode, 0), IntArg(mask, 0)})) return;
  if (!Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* source = Api.GetAccessor(table);
  TKdbAccessor* relationAccessor = Api.GetAccessor(relations);
  auto* relationTable = relationAccessor ? dynamic_cast<TKdbTable*>(relationAccessor->GetRelation()) : nullptr;
  if (!source || !source->GetRelation() || !relationTable) {
    Api.Fail(KdbErrorInvalidTable, TKdbRoutineApi::NumberDetail(source ? relations : table));
    return;
  }
  int32_t id = 0;
  if (source->GetRecordId(id) < 0) return;
  // Index over the links of the source's side. Without a usable one the routine ends with result 0
  // and unchanged marks; RelIndex has to build it first.
  TKdbIndexFile* index = UsableRelationIndex(*relationTable, *source->GetRelation());
  // A relation table links two tables in columns 1 and 2. The target is the one the source is not:
  // source in column 1 means target in column 2, and the reverse.
  TKdbRelation* target =
      LinkedRelation(*relationTable, LinkedColumnOf(*relationTable, *source->GetRelation()) == 1 ? 2 : 1);
  TKdbAccessor* targetAccessor = target ? Api.GetAccessor(target->TableNo()) : nullptr;
  if (!index || !targetAccessor) return;
  // The marks change only once the relation table can be read.
  TKdbRelationLock lock(*relationTable, false);
  // The lock's negative status is the routine's result, not a raised error.
  if (lock.Result() < 0) return SetIntResult(Result, lock.Result());
  TKdbBookmarkList& marks = targetAccessor->Marks();
  // A copy of the old marks is needed because mode 1 empties the list and then puts back only
  // those that are linked.
  TKdbBookmarkList before(KdbAccessorMarkCapacity);
  if (mode == 1 || mode == 2) before.Assign(marks);
  if (mode == 1) marks.Clear();
  int64_t count = 0;
  VisitRelationLinks(*index, id, int32_t(mask), [&](int32_t RecNo) {
    if (RecNo < 1) return;
    // With marks 1, 2, 3 and links to 2 and 5, mode 0 adds 5 and counts 1, mode 1 leaves only 2
    // and counts 1, and mode 2 leaves 1, 3 and counts 0, since removals are not counted. Checking
    // the list before adding stops a record linked twice from being counted twice.
    if (mode == 0 && marks.IndexOf(RecNo) < 0) {
      marks.Add(RecNo);
      ++count;
    } else if (mode == 1 && before.IndexOf(RecNo) >= 0 && marks.IndexOf(RecNo) < 0) {
      marks.Add(RecNo);
      ++count;
    } else if (mode == 2 && before.IndexOf(RecNo) >= 0) {
      marks.Remove(RecNo);
    }
  });
  SetIntResult(Result, count);
}

}  // namespace

int32_t CheckNumericArray(TKdbRoutineApi& Api, int32_t VariableNo) {
  TKdbArrayVariable* array = Api.Variables().GetArrayVariable(VariableNo);
  // A plain variable or value also ends here, since the argument reader accepts both; AndMarks(1,
  // 5) therefore gives 51.
  if (!array) return KdbErrorArrayExpected;
  const uint16_t type = array->LanguageType();
  if (type == KdbVtInteger || type == KdbVtReal || type == KdbVtBitSet) return 0;
  Api.SetErrorDetail(EasyTypeName(type) + u" -> " + EasyTypeName(KdbVtInteger) + u"/" + EasyTypeName(KdbVtReal) +
                     u"/" + EasyTypeName(KdbVtBitSet));
  return KdbErrorTypeMismatch;
}

// The variable must have passed CheckNumericArray, because the array is dereferenced without a
// test.
void AddArrayMarks(TKdbVariables& Variables, int32_t VariableNo, TKdbBookmarkList& Marks) {
  TKdbArrayVariable& array = *Variables.GetArrayVariable(VariableNo);
  if (array.LanguageType() == KdbVtBitSet) {
    // The bits go through a list of their own and are then added one by one, so marks already
    // present keep their places.
    TKdbBookmarkList bits(KdbAccessorMarkCapacity);
    array.ToBookmarkList(bits);
    for (int32_t i = 0; i < bits.Size(); ++i) AddMark(Marks, bits.GetItem(i));
    return;
  }
  int32_t recNo = 0;
  // A -1 from MarkAt is passed over by AddMark and the loop goes on; only a 0 or the end of the
  // array stops it.
  for (int32_t i = 0; i < array.GetItemCount() && MarkAt(array, i, recNo); ++i) AddMark(Marks, recNo);
}

void RegisterMarkRoutines() {
  using TTable = TKdbTableCode;
  // Static storage keeps the entries in place after this function returns. The code FullTextRank
  // maps to Rank because the function named FullTextRank takes a third argument and does not fit
  // an entry.
  static constexpr TKdbRoutineEntry Routines[] = {
      {TTable::IsMark, IsMark},
      {TTable::SetMark, SetMark},
      {TTable::DelMark, DelMark},
      {TTable::DelMarks, DelMarks},
      {TTable::NMarks, NMarks},
      {TTable::SortMark, SortMark},
      {TTable::PutMarks, PutMarks},
      {TTable::GetMarks, GetMarks},
      {TTable::AndMarks, AndMarks},
      {TTable::NotMarks, NotMarks},
      {TTable::Contains, Contains},
      {TTable::FullTextRank, Rank},
      {TTable::ScanRecs, ScanRecs},
      {TTable::ScanRec, ScanRec},
      {TTable::MarkTable, MarkTable},
      {TKdbMiscCode::MarkRel, MarkRel},
      {TKdbMiscCode::RelIndex, RelIndex},
  };
  RegisterBuiltinRoutines(Routines);
}
