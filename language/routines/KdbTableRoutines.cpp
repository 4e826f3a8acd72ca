/*
 * Implements the built-in routines that work on tables: moving, searching, structure, access
 * order, locks and record transfer. Typically a routine reads its bracketed arguments in every
 * pass, sets a default result, stops if the pass is only checking, and then asks the table's
 * accessor or relation. A failed argument read returns at once with Result untouched. Failures of
 * the engine become either a reported error or a number in Result, depending on the routine, so a
 * caller has to know which form applies. RegisterTableRoutines at the end ties the routines to
 * their codes.
 */
#include "language/routines/KdbTableRoutines.h"

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/routines/KdbRoutineSupport.h"
#include "language/routines/TableExport.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"

using namespace KdbRoutines;

namespace {

// The accessor of a routine that acts only while executing; nil (with
// Result 0) in a checking pass, nil with error 58 without a relation.
TKdbAccessor* ExecutingAccessor(TKdbRoutineApi& Api, int16_t Table, TKdbVariant& Result) {
  // The result is set before either exit, so a caller that simply returns on nil still leaves an
  // Integer. For the same reason this has to be called after the arguments are read and before the
  // caller stores its own answer.
  SetIntResult(Result, 0);
  if (!Api.IsExecuting()) return nullptr;
  return AccessorOrFail(Api, Table);
}

// --- Looking ahead and moving -------------------------------------------------

void LookAhead(TKdbRoutineApi& Api, TKdbVariant& Result, TKdbResult (TKdbAccessor::*Move)()) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  // The guard has to exist before the move and stay in scope until the record number has been
  // read. If the position could not be saved, the error is reported and nothing moves.
  TSavedPosition saved(*accessor);
  if (!Api.TakeEngineResult(saved.Result())) return;
  const TKdbResult moved = (accessor->*Move)();
  // The number is that of the record the move reached. A move with any result other than 0 gives
  // record number 0 and raises no error here.
  SetIntResult(Result, moved == 0 ? accessor->RecNo() : 0);
}

void FirstRec(TKdbRoutineApi& A, TKdbVariant& R) { LookAhead(A, R, &TKdbAccessor::First); }
void LastRec(TKdbRoutineApi& A, TKdbVariant& R) { LookAhead(A, R, &TKdbAccessor::Last); }
void NextRec(TKdbRoutineApi& A, TKdbVariant& R) { LookAhead(A, R, &TKdbAccessor::Next); }
void PrevRec(TKdbRoutineApi& A, TKdbVariant& R) { LookAhead(A, R, &TKdbAccessor::Prior); }

void MoveTo(TKdbRoutineApi& Api, TKdbVariant& Result, TKdbResult (TKdbAccessor::*Move)()) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  // The comparison makes the result 1 for a successful move and 0 for every other outcome. Unlike
  // LookAhead, no position is saved, so the accessor stays where the move took it.
  if (TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result)) SetIntResult(Result, (accessor->*Move)() == 0);
}

void ReadNext(TKdbRoutineApi& A, TKdbVariant& R) { MoveTo(A, R, &TKdbAccessor::Next); }
void ReadPrev(TKdbRoutineApi& A, TKdbVariant& R) { MoveTo(A, R, &TKdbAccessor::Prior); }

// MoveBegin and MoveEnd: no current record, so that ReadNext reads the
// first and ReadPrev the last.
void ResetPosition(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  // The result stays 0 in every case. One routine serves both ends because the direction is
  // decided only by whether ReadNext or ReadPrev follows.
  if (TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result)) accessor->ResetPosition();
}

// --- Searching ------------------------------------------------------------------

void FindRec(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string searched, index;
  int64_t mode = 0;
  if (!Api.ReadArgs({TableArg(table), TextArg(searched), TextArg(index), IntArg(mode, 0)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  // Without an index name the search uses the index the accessor already has; a name replaces it
  // below.
  int32_t slot = accessor->IndexNo();
  if (!index.empty()) {
    slot = -1;
    const std::string name = WideToAnsi(index);
    // A negative slot means "not found yet" and keeps the loop running, so the first matching name
    // wins. Slots without an index file are skipped, and names are compared by collation rather
    // than byte by byte.
    for (int32_t i = relation.GetFirstIndexNo(); i <= relation.GetLastIndexNo() && slot < 0; ++i)
      if (const TKdbIndexFile* file = relation.GetIndexFile(i))
        if (CollateCompareShort(file->GetIndexName(), name) == 0) slot = i;
    if (slot < 0) {
      Api.Fail(KdbErrorIndexMissing, index);
      return;
    }
  }
  const TKdbResult found = FindRecordByKey(relation, slot, searched, mode != 0);
  // Only -1 is an error; it is reported and also stays in Result. A 0 means that no record was
  // found, and any other value is the record number. The accessor is not asked to move to that
  // record.
  if (found == -1) Api.FailStoredByEngine();
  SetIntResult(Result, found);
}

// A routine of one table argument whose answer, when executing, is an
// Integer its accessor gives.
template <typename TAnswer>
void AnswerOfTable(TKdbRoutineApi& Api, TKdbVariant& Result, TAnswer Answer) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  // Answer runs only while executing and with an accessor at hand, which is why the callbacks
  // below can use its relation without testing it. They return int64_t so that narrower engine
  // numbers all reach SetIntResult in one type.
  if (TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result)) SetIntResult(Result, Answer(*accessor));
}

// --- Structure --------------------------------------------------------------------

void FileSize(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetRecordCount(); });
}

void MaxLabel(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetColumnCount(); });
}

void NetUsers(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetUserCount(); });
}

// DbName and DbDir act in every execution pass on an existing relation.
void TableFileText(TKdbRoutineApi& Api, TKdbVariant& Result, bool Folder) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  // The empty text is the answer for each early exit below, and also when the folder is asked of a
  // relation that is not a TKdbTable.
  SetTextResult(Result, u"");
  if (!CanReadTable(Api, table)) return;
  TKdbRelation* relation = RelationOf(Api, table);
  if (!relation) return;
  if (!Folder) {
    SetTextResult(Result, AnsiToWide(relation->GetFileName()));
  } else if (auto* stored = dynamic_cast<TKdbTable*>(relation)) {
    SetTextResult(Result, AnsiToWide(stored->GetBaseDirectory(0)));
  }
}

void DbName(TKdbRoutineApi& A, TKdbVariant& R) { TableFileText(A, R, false); }
void DbDir(TKdbRoutineApi& A, TKdbVariant& R) { TableFileText(A, R, true); }

void RecNo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  // The default here is 1, not the 0 of the neighbouring routines. It remains when the table
  // cannot be read or has no accessor.
  SetIntResult(Result, 1);
  if (!CanReadTable(Api, table)) return;
  if (TKdbAccessor* accessor = Api.GetAccessor(table)) SetIntResult(Result, accessor->RecNo());
}

void CurrentRecordId(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  SetIntResult(Result, 0);
  if (!CanReadTable(Api, table)) return;
  if (TKdbRelation* relation = RelationOf(Api, table)) {
    const int32_t next = relation->GetNextRecordId();
    // The relation keeps the next id to hand out, so the last one given is one less: a counter of
    // 8 gives 7. A counter below 2 means that none was given yet and yields 0. The accessor's
    // current record plays no part in this.
    SetIntResult(Result, next >= 2 ? next - 1 : 0);
  }
}

// Reads "(Table, Column, Extra)" of a routine giving a text about a
// column (Extra optional with 0 unless required); Result is the empty
// text.  The accessor while executing once Column passed its check.
TKdbAccessor* ReadColumnTextArgs(TKdbRoutineApi& Api, TKdbVariant& Result, int64_t& Column, int64_t& Extra,
                                 bool ExtraRequired) {
  int16_t table = 0;
  // The two forms of IntArg decide whether the third argument may be missing: with a default it
  // becomes 0, without one its absence fails the read.
  if (!Api.ReadArgs({TableArg(table), IntArg(Column), ExtraRequired ? IntArg(Extra) : IntArg(Extra, 0)}))
    return nullptr;
  SetTextResult(Result, u"");
  if (!Api.IsExecuting()) return nullptr;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  // A non-null return promises that Column passed the check against this relation. The callers
  // depend on that when they narrow it to 32 bits.
  return accessor && CheckColumn(Api, *accessor->GetRelation(), Column) ? accessor : nullptr;
}

void Label(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t column = 0, complete = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Api, Result, column, complete, false);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  std::u16string text = AnsiToWide(relation.GetColumnName(int32_t(column)));
  const int16_t type = relation.GetColumnType(int32_t(column));
  // Only the exact value 1 adds the linked table; any other value gives the bare name. A link
  // column Customer that points to CUSTOMERS then reads "Customer: (CUSTOMERS)".
  if (complete == 1 && (type == ctLink || type == ctRelation))
    if (const auto* link = dynamic_cast<const TKdbAdlColumnDef*>(&relation.GetColumnDef(int32_t(column))))
      text += u": (" + AnsiToWide(link->LinkedTable()) + u")";
  SetTextResult(Result, std::move(text));
}

void LabelNo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  if (!Api.ReadArgs({TableArg(table), TextArg(name)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  // The cut counts UTF-16 units and comes before the conversion, so a longer name is looked up by
  // its first 255 units.
  if (name.size() > 255) name.resize(255);
  SetIntResult(Result, accessor->GetRelation()->ColumnNoFromText(WideToAnsi(name)));
}

void GetType(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t column = 0, level = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Api, Result, column, level, false);
  if (accessor) SetTextResult(Result, ColumnTypeText(*accessor->GetRelation(), int32_t(column), level));
}

// GetField and SetField: a column of the current record as text.
void GetField(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(column)})) return;
  SetTextResult(Result, u"");
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor || !CheckColumn(Api, *accessor->GetRelation(), column)) return;
  std::u16string text;
  // The text is stored only after the engine reported success. A failed read records the error and
  // leaves the empty text set above.
  if (Api.TakeEngineResult(accessor->GetFieldAsWideString(int32_t(column), text))) SetTextResult(Result, text);
}

void SetField(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  std::u16string value;
  if (!Api.ReadArgs({TableArg(table), IntArg(column), TextArg(value)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor || !CheckColumn(Api, *accessor->GetRelation(), column)) return;
  const int16_t type = accessor->GetRelation()->GetColumnType(int32_t(column));
  // These column types need a further check of the accessor before a value may be set. If it
  // refuses, the field is not touched and Result stays 0.
  if ((type == ctMemo || type == ctBlob || type == ctWideMemo) && !CheckPendingValueTarget(Api, *accessor)) return;
  // Result stays 0 whether or not the field was set; a failure shows only as the error taken over
  // here.
  Api.TakeEngineResult(accessor->SetFieldAsWideString(int32_t(column), value, false));
}

void EnumStr(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t column = 0, value = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Api, Result, column, value, true);
  if (accessor)
    SetTextResult(Result, AnsiToWide(accessor->GetRelation()->GetEnumText(int32_t(column), int32_t(value))));
}

void EnumVal(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  std::u16string name;
  if (!Api.ReadArgs({TableArg(table), IntArg(column), TextArg(name)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor || !CheckColumn(Api, *accessor->GetRelation(), column)) return;
  // The name is converted to single-byte text first, and the relation's answer is passed on
  // unchanged, without an error of its own for an unknown name.
  SetIntResult(Result, accessor->GetRelation()->EnumValueOf(int32_t(column), WideToAnsi(name)));
}

// --- Transactions and the current table -----------------------------------------

void Transaction(TKdbRoutineApi& Api, TKdbVariant& Result, int Kind) {
  // The table has to be read to get past the argument list, but its number is not used: the
  // transaction belongs to the session and is not limited to this table.
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  SetIntResult(Result, 0);
  TKdbLocalSession* session = Api.LocalSession();
  if (!Api.IsExecuting() || !session) return;
  // Kind 0 starts a transaction, 1 ends it with true (TransOff) and 2 ends it with false
  // (RollBack). The session's number becomes the result and no error is raised here.
  SetIntResult(Result, Kind == 0 ? session->StartTransaction() : session->EndTransaction(Kind == 1));
}

void TransOn(TKdbRoutineApi& A, TKdbVariant& R) { Transaction(A, R, 0); }
void TransOff(TKdbRoutineApi& A, TKdbVariant& R) { Transaction(A, R, 1); }
void RollBack(TKdbRoutineApi& A, TKdbVariant& R) { Transaction(A, R, 2); }

void PrimFile(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  SetIntResult(Result, 0);
  TKdbDbContext* context = Api.GetContext();
  if (!Api.IsExecuting() || !context) return;
  context->SetCurrentTable(table);
  // The number is read back from the context, so the program learns which table is current now
  // rather than hearing its own argument again.
  SetIntResult(Result, context->CurrentTable());
}

// --- Access order, key range and indexes ------------------------------------------

// The index number that sets an accessor's order: -2 the marks, -1 record
// order.
int64_t AccessIndexNo(const TKdbAccessor& Accessor) {
  // The two orders that use no index have to be answered first, since the access mode and not
  // IndexNo tells them apart from an index order.
  if (Accessor.AccessMode() == KdbAccessMarkList) return -2;
  if (Accessor.AccessMode() == KdbAccessRecordOrder) return -1;
  return Accessor.IndexNo();
}

void Access(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  if (!Api.ReadArgs({TableArg(table), TextArg(name)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  const std::string text = WideToAnsi(name);
  int32_t path = -KdbErrorIndexMissing;
  if (auto* stored = dynamic_cast<TKdbTable*>(&relation)) {
    // A stored table resolves the name itself. Other relations know the two fixed names and then
    // look among their indexes. All branches give the same kind of number: -2 marks, -1 record
    // order, 0 and above an index, anything lower a failure.
    path = stored->AccessPathOfName(text);
  } else if (CollateCompareShort(text, "Markierung") == 0) {
    path = -2;
  } else if (CollateCompareShort(text, "Nummer") == 0) {
    path = -1;
  } else {
    path = relation.GetIndexNo(text);
  }
  // Starting from path lets a value below -2 arrive at the failure test without any change of the
  // access path. For -2, -1 and index numbers the accessor's own answer replaces it, so a path of
  // -1 that was set successfully is not mistaken for a failure.
  TKdbResult set = path;
  if (path == -2) set = accessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  else if (path == -1) set = accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  else if (path >= 0) set = accessor->SetAccessPath(KdbAccessIndex, uint8_t(path));
  if (set < 0) {
    Api.Fail(KdbErrorInvalidAccess, name);
    return;
  }
  // The answer is taken from the accessor after the change, so it is the same number IndNo would
  // give.
  SetIntResult(Result, AccessIndexNo(*accessor));
}

void IndNo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return AccessIndexNo(Accessor); });
}

void IndName(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(index)})) return;
  SetTextResult(Result, u"");
  if (!Api.IsExecuting()) return;
  // The index number is not checked here because IndexNameText answers a number outside the range
  // with the empty text.
  if (TKdbAccessor* accessor = AccessorOrFail(Api, table))
    SetTextResult(Result, IndexNameText(*accessor->GetRelation(), index));
}

void IndDef(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0, options = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(index), IntArg(options, 0)})) return;
  SetTextResult(Result, u"");
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  // The range is tested on the 64-bit value before it is narrowed. A slot inside the range may
  // still be empty, which gives the empty text as well.
  if (index < relation.GetFirstIndexNo() || index > relation.GetLastIndexNo() || !relation.GetIndexFile(int32_t(index)))
    return;
  // Bit 1 of the options chooses the third argument and bit 2 flips the second and fourth
  // together. Options 0 pass true, 2, false; options 1 pass true, 0, false; options 2 pass false,
  // 2, true.
  SetTextResult(Result, AnsiToWide(relation.GetIndexDefText(int32_t(index), (options & 2) == 0, (options & 1) ? 0 : 2,
                                                      (options & 2) != 0)));
}

void GenIndex(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string definition, name;
  int64_t unique = 0, capacity = 0;
  if (!Api.ReadArgs({TableArg(table), TextArg(definition), TextArg(name), IntArg(unique, 0), IntArg(capacity, 0)}))
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  TKdbTable* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  // A relation that is not a TKdbTable cannot take a new index here; the routine then ends with
  // result 0 and no error of its own.
  if (!stored) return;
  const TKdbResult slot =
      stored->CreateIndexFromText(WideToAnsi(name), definition, {}, int32_t(capacity), unique != 0);
  // A table without system indexes puts its first index into slot 0: only
  // a negative result is a failure.
  if (slot < 0) {
    Api.FailStoredByEngine();
    return;
  }
  SetIntResult(Result, slot);
}

void DelIndex(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(index)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  TKdbTable* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  // The sign is turned, so an engine result of -5 reaches the program as 5 while 0 stays 0. The
  // number in Result is the only sign of a failure, as no error is raised.
  if (stored) SetIntResult(Result, -stored->DeleteIndex(int32_t(index)));
}

void RegenInd(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(index)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  // A number outside the index range is passed over silently. Result stays 0 even when the build
  // fails, because that failure is reported as an error.
  if (index >= relation.GetFirstIndexNo() && index <= relation.GetLastIndexNo() &&
      relation.BuildIndex(int32_t(index), 0, {}, true) < 0)
    Api.FailStoredByEngine();
}

void RegenAll(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (auto* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr)
    Api.TakeEngineResult(stored->RebuildIndexes({}));
}

void SetFilter(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string lower, upper;
  // The list is read in pieces because a missing upper bound means something other than an empty
  // one. After the first two arguments either a comma leads to the upper bound or the closing
  // bracket has to follow.
  if (!Api.ReadFirstArgs({TableArg(table), TextArg(lower)})) return;
  const bool hasUpper = Api.Accept(TKdbPunct::Comma);
  if (hasUpper ? !Api.ReadArgList(TKdbArgStart::Here, {TextArg(upper)}, true) : !Api.Expect(TKdbPunct::Close))
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  // A range needs an index order and a lower bound. Without them the current range is left as it
  // is, with result 0 and no error.
  if (!accessor || accessor->AccessMode() != KdbAccessIndex || lower.empty()) return;
  // Without an upper bound the range is meant for texts that begin with lower: for "Me" it runs
  // from "Me" to "Me" followed by the high string of the accessor's services.
  if (!hasUpper) upper = lower + accessor->GetServices()->MakeHighWideString(1);
  Api.TakeEngineResult(accessor->SetRangeText(accessor->IndexNo(), lower, u',', upper));
}

// --- Locks ---------------------------------------------------------------------------

void Lock(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t forWrite = 0, dontWait = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(forWrite, 0), IntArg(dontWait, 0)})) return;
  // The answer in a checking pass is 1. It also remains when the table has no accessor, where the
  // error reported by AccessorOrFail tells the difference.
  SetIntResult(Result, 1);
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  TKdbResult taken = 0;
  // Only the exact value 1 selects the forms that do not wait; any other value waits. For the kind
  // of lock, every value except 0 means writing.
  if (dontWait == 1) taken = forWrite != 0 ? relation.TryBeginWrite() : relation.TryBeginRead();
  else taken = forWrite != 0 ? relation.BeginWrite() : relation.BeginRead();
  // The read wait form counts only when BeginRead succeeded: a program
  // must never believe it holds a lock that it does not.
  SetIntResult(Result, taken >= 0 ? 1 : 0);
}

void Unlock(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t lockType = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(lockType, 0)})) return;
  SetIntResult(Result, 1);
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Api, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  if (lockType != 0) {
    // The count is tested first, so an Unlock without a matching lock never reaches EndWrite or
    // EndRead and simply answers 1. The same guard protects the read branch.
    if (relation.GetWriteLockCount() >= 1) SetIntResult(Result, relation.EndWrite() >= 0 ? 1 : 0);
  } else if (relation.GetReadLockCount() >= 1) {
    relation.EndRead();
  }
}

void EditOn(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t {
                  return Accessor.GetRelation()->LockRecord(Accessor.RecNo(), &Accessor) >= 0 ? 1 : 0;
                });
}

void EditOff(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t {
                  // The relation's own number is passed on here, whereas EditOn reduces its
                  // outcome to 1 or 0.
                  return Accessor.GetRelation()->UnlockRecord(Accessor.RecNo());
                });
}

// --- Whole tables ------------------------------------------------------------------

void ClearDat(TKdbRoutineApi& Api, TKdbVariant& Result) {
  AnswerOfTable(Api, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->EmptyTable(); });
}

void SetAuto(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t start = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(start)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  auto* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  // A relation that is not a stored table, or a table without record ids, has no counter to read
  // or set and leaves 0.
  if (!stored || !stored->HasRecordId()) return;
  // RecordIds are positive 32-bit numbers; 0 asks for the counter.
  if (start < 0 || start > INT32_MAX) {
    Api.Fail(KdbErrorOutOfRange, u"");
    return;
  }
  // The lock lasts to the end of the function, so the counter is read or changed while it is held.
  // If it is refused, the routine ends with 0 and raises no error here.
  TKdbRelationLock lock(*stored, true);
  if (lock.Result() < 0) return;
  // Setting a new start leaves Result 0 and reports a failure as an error; only the question with
  // start 0 puts the counter itself into Result.
  if (start != 0) Api.TakeEngineResult(stored->DataFile().SetNextRecordId(int32_t(start)));
  else SetIntResult(Result, stored->GetNextRecordId());
}

void NewTable(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  int64_t firstId = 1, level = 0;
  if (!Api.ReadArgs({TableArg(table), TextArg(name), IntArg(firstId, 1), IntArg(level, 0)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  TKdbLocalSession* session = Api.LocalSession();
  // Both the accessor and the session are needed, otherwise the result stays 0. As in DelIndex,
  // the negated engine number is the answer and no error is raised.
  if (accessor && session)
    SetIntResult(Result, -session->CopyTableStructure(table, WideToAnsi(name), int32_t(level), int32_t(firstId)));
}

void SetRecord(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t source = 0, target = 0;
  if (!Api.ReadArgs({TableArg(source), TableArg(target)})) return;
  // The routine gives no value: Result becomes a fresh variant in the checking pass too, so both
  // passes agree on its type.
  Result = TKdbVariant();
  if (!Api.IsExecuting()) return;
  TKdbLocalSession* session = Api.LocalSession();
  TKdbAccessor* from = Api.GetAccessor(source);
  TKdbAccessor* to = Api.GetAccessor(target);
  // Source and target must differ because the target's buffer is initialised before the fields are
  // read from the source; with one table for both, the values to copy would be overwritten first.
  if (!session || source == target || !session->RelationExists(source) || !session->RelationExists(target) ||
      !from || !to) {
    Api.Fail(KdbErrorInvalidTable, TKdbRoutineApi::NumberDetail(source == target ? target : source));
    return;
  }
  TKdbColumnMap map{};
  session->MatchColumnsByName(source, target, true, map);
  // The order matters: after the initialisation, columns without a partner in the map hold their
  // initial values instead of those of an earlier record. The copy runs only if the first step
  // succeeded.
  if (Api.TakeEngineResult(to->InitRecordBuffer(true))) Api.TakeEngineResult(to->CopyFieldsFrom(*from, map));
}

void DatToDbf(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string file;
  int64_t flag = 0, option = 0;
  if (!Api.ReadArgs({TableArg(table), TextArg(file), IntArg(flag, 0), IntArg(option, 0)})) return;
  TKdbAccessor* accessor = ExecutingAccessor(Api, table, Result);
  if (!accessor) return;
  // The export's column count takes the option (0: every column).
  const TKdbResult exported =
      ExportTableByHandle(*Api.LocalSession(), table, WideToAnsi(file), flag != 0, int32_t(option));
  // The export may answer with either sign, and Fail is given the positive number: -7 and 7 both
  // report error 7.
  if (exported != 0) Api.Fail(exported < 0 ? -exported : exported, u"");
}

void ConvBlob(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t ignored = 0;
  if (!Api.ReadArgs({IntArg(ignored)})) return;
  SetIntResult(Result, 0);
}

// --- Record buffers and array variables ------------------------------------------

void CopyRecordBuffer(TKdbRoutineApi& Api, TKdbVariant& Result, bool ToVariable) {
  int16_t table = 0;
  int32_t variable = 0;
  if (!Api.ReadArgs({TableArg(table), ArrayArg(variable)})) return;
  TKdbVariables& variables = Api.Variables();
  // The variable's type is checked in the checking pass as well, before the default 0 is set.
  // Failures of this routine come back as numbers in Result and not through Fail.
  if (variables.GetVariableType(variable) != KdbVtReal) return SetIntResult(Result, KdbErrorTypeMismatch);
  SetIntResult(Result, 0);
  if (!Api.IsExecuting()) return;
  TKdbLocalSession* session = Api.LocalSession();
  TKdbAccessor* accessor = Api.GetAccessor(table);
  if (!session || !session->RelationExists(table) || !accessor) return SetIntResult(Result, KdbErrorSyntax);
  TKdbResult loaded = 0;
  TKdbBytes record = accessor->GetRecordBuffer(&loaded);
  if (loaded < 0) return SetIntResult(Result, loaded);
  // The smaller of the two lengths limits the copy, so it never runs past the buffer: a record
  // size of 120 with a buffer of 100 bytes copies 100.
  const int32_t size = std::min<int32_t>(accessor->GetRelation()->GetRecordSize(), int32_t(record.size()));
  // GetRec passes on the number WriteArrayBytes gives. PutRec reduces its outcome to 0 for success
  // and -1 for failure.
  if (ToVariable) SetIntResult(Result, variables.WriteArrayBytes(variable, record.data(), size));
  else SetIntResult(Result, variables.ReadArrayBytes(variable, record.data(), size) >= 0 ? 0 : -1);
}

void GetRec(TKdbRoutineApi& A, TKdbVariant& R) { CopyRecordBuffer(A, R, true); }
void PutRec(TKdbRoutineApi& A, TKdbVariant& R) { CopyRecordBuffer(A, R, false); }

}  // namespace

// ---------------------------------------------------------------------------

std::u16string ColumnTypeText(TKdbRelation& Relation, int32_t Column, int64_t Level) {
  // The column type is the position in this text: type 0 gives C, 1 gives S and 2 gives I. The
  // text therefore has to reach as far as ctLastColumnType, and its order must follow the type
  // numbers. Types outside that range give a question mark.
  static constexpr char16_t Letters[] = u"CSIFBJDMANLPRZ??GTWYHU";
  const int16_t type = Relation.GetColumnType(Column);
  std::u16string text(1, type >= 0 && type <= ctLastColumnType ? Letters[type] : u'?');
  if (Level >= 2) {
    const TKdbColumnDef& definition = Relation.GetColumnDef(Column);
    // A figure of -1 means that this column has none to show, while 0 is a real figure and is
    // written. The type is tested along with the definition's class, so that a class used for
    // several types adds its figure only for the intended one.
    int32_t figure = -1;
    if (type == ctString || type == ctWideString) figure = TextColumnLength(definition);
    else if (const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&definition); number && type == ctFloat)
      figure = number->Decimals();
    else if (const auto* time = dynamic_cast<const TKdbTimeColumnDef*>(&definition); time && type == ctTime)
      figure = time->Precision();
    if (figure >= 0) {
      std::u16string digits = AnsiToWide(std::to_string(figure));
      // Blanks on the left fill the figure to three places, which keeps short figures aligned: 30
      // becomes a blank and 30, and 4 gets two blanks. A figure of 1000 keeps its four digits.
      if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u' ');
      text += digits;
    }
  }
  if (Level >= 5 && Relation.HasNullIndicator(Column)) text += u",N";
  return text;
}

std::u16string IndexNameText(TKdbRelation& Relation, int64_t IndexNo) {
  // The numbers are those of AccessIndexNo, and the two words are the ones Access compares for
  // relations that are not a TKdbTable.
  if (IndexNo == -2) return u"Markierung";
  if (IndexNo == -1) return u"Nummer";
  if (IndexNo < Relation.GetFirstIndexNo() || IndexNo > Relation.GetLastIndexNo()) return {};
  const TKdbIndexFile* index = Relation.GetIndexFile(int32_t(IndexNo));
  return index ? AnsiToWide(index->GetIndexName()) : std::u16string();
}

TKdbResult FindRecordByKey(TKdbRelation& Relation, int32_t Index, const std::u16string& Searched, bool Exact) {
  // An index number outside the range or an index that cannot be opened counts as "nothing found",
  // not as an error. The negative number of an order without an index ends here too.
  if (Index < 0 || Index > 254 || !Relation.CheckIndexOpen(Index, false)) return 0;
  TKdbIndexFile* index = Relation.GetIndexFile(Index);
  if (!index) return 0;
  TKdbIndexKey& key = index->GetKeyBuffer(0);
  // The searched text is turned into a key before the record count is looked at, so a text that
  // does not fit the index is an error even in an empty table.
  if (Relation.TextToKey(Index, Searched, key, u',', 0) < 0) return -1;
  if (Relation.GetRecordCount() == 0) return 0;
  TKdbIndexKey& found = index->GetKeyBuffer(1);
  // FindKey works on the buffer it is given and leaves the key it found there. Searching with a
  // copy in the second buffer keeps the searched key intact for the exact comparison below.
  found = key;
  TKdbResult located = 0;
  {
    // A refused lock or an unreadable index is an error, not "no such key".
    TKdbRelationLock lock(Relation, false);
    if (lock.Result() < 0) return -1;
    // The lock covers just the search and is given up at the end of this block; the comparison and
    // the record number need only the two key buffers.
    located = index->FindKey(found);
  }
  if (located < 0) return -1;
  if (located != 0) return 0;
  // Without Exact, the key at which FindKey stopped is accepted even if it differs from the
  // searched one. With Exact, such a near match becomes 0.
  if (Exact && !Relation.SameKey(key, found, index->GetDefinition())) return 0;
  return KeyRecNo(found);
}

void RegisterTableRoutines() {
  using TTable = TKdbTableCode;
  // A routine can be reached by its code only through an entry here. MoveBegin and MoveEnd
  // deliberately share ResetPosition. The table is static, so it stays valid after the
  // registration has returned.
  static constexpr TKdbRoutineEntry Routines[] = {
      {TTable::FirstRec, FirstRec},
      {TTable::LastRec, LastRec},
      {TTable::NextRec, NextRec},
      {TTable::PrevRec, PrevRec},
      {TTable::FindRec, FindRec},
      {TTable::FileSize, FileSize},
      {TTable::DbName, DbName},
      {TTable::Label, Label},
      {TTable::TransOn, TransOn},
      {TTable::TransOff, TransOff},
      {TTable::RollBack, RollBack},
      {TTable::PrimFile, PrimFile},
      {TTable::Access, Access},
      {TTable::RegenAll, RegenAll},
      {TTable::RecNo, RecNo},
      {TTable::IndName, IndName},
      {TTable::IndDef, IndDef},
      {TTable::GenIndex, GenIndex},
      {TTable::DelIndex, DelIndex},
      {TTable::IndNo, IndNo},
      {TTable::EditOn, EditOn},
      {TTable::EditOff, EditOff},
      {TTable::GetType, GetType},
      {TTable::LabelNo, LabelNo},
      {TTable::MaxLabel, MaxLabel},
      {TTable::Lock, Lock},
      {TTable::Unlock, Unlock},
      {TTable::RegenInd, RegenInd},
      {TTable::GetField, GetField},
      {TTable::SetField, SetField},
      {TTable::NetUsers, NetUsers},
      {TTable::SetAuto, SetAuto},
      {TTable::ClearDat, ClearDat},
      {TTable::DbDir, DbDir},
      {TTable::GetRec, GetRec},
      {TTable::PutRec, PutRec},
      {TTable::NewTable, NewTable},
      {TTable::SetRecord, SetRecord},
      {TTable::ConvBlob, ConvBlob},
      {TTable::SetFilter, SetFilter},
      {TTable::DatToDbf, DatToDbf},
      {TTable::CurrentRecordId, CurrentRecordId},
      {TTable::MoveBegin, ResetPosition},
      {TTable::ReadNext, ReadNext},
      {TTable::ReadPrev, ReadPrev},
      {TTable::MoveEnd, ResetPosition},
      {TTable::EnumStr, EnumStr},
      {TTable::EnumVal, EnumVal},
  };
  RegisterBuiltinRoutines(Routines);
}
