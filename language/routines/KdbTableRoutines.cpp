#include "language/routines/KdbTableRoutines.h"

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineSupport.h"
#include "language/values/KdbVars.h"
#include "language/routines/TableExport.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"

using namespace KdbRoutines;

namespace {

// Reads "(Table" and, for a routine without further arguments, ")".
bool ReadTable(TKdbCoreSolver& Solver, int16_t& Table, bool Close) {
  if (!Solver.ReadTableArg(Table, ocOpen, 0, true)) return false;
  return !Close || Solver.ExpectClose();
}

// The accessor of a routine that acts only while executing; nil (with
// Result 0) in a checking pass, nil with error 58 without a relation.
TKdbAccessor* ExecutingAccessor(TKdbCoreSolver& Solver, int16_t Table, TKdbVariant& Result) {
  SetIntResult(Result, 0);
  if (!Solver.IsExecuting()) return nullptr;
  return AccessorOrFail(Solver, Table);
}

// --- Looking ahead and moving -------------------------------------------------

void LookAhead(TKdbCoreSolver& Solver, TKdbVariant& Result, TKdbResult (TKdbAccessor::*Move)()) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  TSavedPosition saved(*accessor);
  if (!TakeEngineResult(Solver, saved.Result())) return;
  const TKdbResult moved = (accessor->*Move)();
  SetIntResult(Result, moved == 0 ? accessor->RecNo() : 0);
}

void FirstRec(TKdbCoreSolver& S, TKdbVariant& R) { LookAhead(S, R, &TKdbAccessor::First); }
void LastRec(TKdbCoreSolver& S, TKdbVariant& R) { LookAhead(S, R, &TKdbAccessor::Last); }
void NextRec(TKdbCoreSolver& S, TKdbVariant& R) { LookAhead(S, R, &TKdbAccessor::Next); }
void PrevRec(TKdbCoreSolver& S, TKdbVariant& R) { LookAhead(S, R, &TKdbAccessor::Prior); }

void MoveTo(TKdbCoreSolver& Solver, TKdbVariant& Result, TKdbResult (TKdbAccessor::*Move)()) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  if (TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result)) SetIntResult(Result, (accessor->*Move)() == 0);
}

void ReadNext(TKdbCoreSolver& S, TKdbVariant& R) { MoveTo(S, R, &TKdbAccessor::Next); }
void ReadPrev(TKdbCoreSolver& S, TKdbVariant& R) { MoveTo(S, R, &TKdbAccessor::Prior); }

// MoveBegin and MoveEnd: no current record, so that ReadNext reads the
// first and ReadPrev the last.
void ResetPosition(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  if (TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result)) accessor->ResetPosition();
}

// --- Searching ------------------------------------------------------------------

void FindRec(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string searched, index;
  int64_t mode = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(searched, ocComma, u"", false) ||
      !Solver.ReadStringArg(index, ocComma, u"", false) || !Solver.ReadIntArg(mode, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  int32_t slot = accessor->IndexNo();
  if (!index.empty()) {
    slot = -1;
    const std::string name = WideToAnsi(index);
    for (int32_t i = relation.GetFirstIndexNo(); i <= relation.GetLastIndexNo() && slot < 0; ++i)
      if (const TKdbIndexFile* file = relation.GetIndexFile(i))
        if (CollateCompareShort(file->GetIndexName(), name) == 0) slot = i;
    if (slot < 0) {
      Solver.Fail(KdbErrorIndexMissing, index);
      return;
    }
  }
  const TKdbResult found = FindRecordByKey(relation, slot, searched, mode != 0);
  if (found == -1) Solver.Fail(KdbErrorStoredByEngine, u"");
  SetIntResult(Result, found);
}

// A routine of one table argument whose answer, when executing, is an
// Integer its accessor gives.
template <typename TAnswer>
void AnswerOfTable(TKdbCoreSolver& Solver, TKdbVariant& Result, TAnswer Answer) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  if (TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result)) SetIntResult(Result, Answer(*accessor));
}

// --- Structure --------------------------------------------------------------------

void FileSize(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetRecordCount(); });
}

void MaxLabel(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetColumnCount(); });
}

void NetUsers(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->GetUserCount(); });
}

// DbName and DbDir act in every execution pass on an existing relation.
void TableFileText(TKdbCoreSolver& Solver, TKdbVariant& Result, bool Folder) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  SetTextResult(Result, u"");
  if (!CanReadTable(Solver, table)) return;
  TKdbRelation* relation = RelationOf(Solver, table);
  if (!relation) return;
  if (!Folder) {
    SetTextResult(Result, AnsiToWide(relation->GetFileName()));
  } else if (auto* stored = dynamic_cast<TKdbTable*>(relation)) {
    SetTextResult(Result, AnsiToWide(stored->GetBaseDirectory(0)));
  }
}

void DbName(TKdbCoreSolver& S, TKdbVariant& R) { TableFileText(S, R, false); }
void DbDir(TKdbCoreSolver& S, TKdbVariant& R) { TableFileText(S, R, true); }

void RecNo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  SetIntResult(Result, 1);
  if (!CanReadTable(Solver, table)) return;
  if (TKdbAccessor* accessor = Solver.GetAccessor(table)) SetIntResult(Result, accessor->RecNo());
}

void CurrentRecordId(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  SetIntResult(Result, 0);
  if (!CanReadTable(Solver, table)) return;
  if (TKdbRelation* relation = RelationOf(Solver, table)) {
    const int32_t next = relation->GetNextRecordId();
    SetIntResult(Result, next >= 2 ? next - 1 : 0);
  }
}

// Reads "(Table, Column, Extra)" of a routine giving a text about a
// column (Extra optional with 0 unless required); Result is the empty
// text.  The accessor while executing once Column passed its check.
TKdbAccessor* ReadColumnTextArgs(TKdbCoreSolver& Solver, TKdbVariant& Result, int64_t& Column, int64_t& Extra,
                                 bool ExtraRequired) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(Column, ocComma, 0, true) ||
      !Solver.ReadIntArg(Extra, ocComma, 0, ExtraRequired) || !Solver.ExpectClose())
    return nullptr;
  SetTextResult(Result, u"");
  if (!Solver.IsExecuting()) return nullptr;
  TKdbAccessor* accessor = AccessorOrFail(Solver, table);
  return accessor && CheckColumn(Solver, *accessor->GetRelation(), Column) ? accessor : nullptr;
}

void Label(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t column = 0, complete = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Solver, Result, column, complete, false);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  std::u16string text = AnsiToWide(relation.GetColumnName(int32_t(column)));
  const int16_t type = relation.GetColumnType(int32_t(column));
  if (complete == 1 && (type == ctLink || type == ctRelation))
    if (const auto* link = dynamic_cast<const TKdbAdlColumnDef*>(&relation.GetColumnDef(int32_t(column))))
      text += u": (" + AnsiToWide(link->LinkedTable()) + u")";
  SetTextResult(Result, std::move(text));
}

void LabelNo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(name, ocComma, u"", false) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  if (name.size() > 255) name.resize(255);
  SetIntResult(Result, accessor->GetRelation()->ColumnNoFromText(WideToAnsi(name)));
}

void GetType(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t column = 0, level = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Solver, Result, column, level, false);
  if (accessor) SetTextResult(Result, ColumnTypeText(*accessor->GetRelation(), int32_t(column), level));
}

// GetField and SetField: a column of the current record as text.
void GetField(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(column, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  SetTextResult(Result, u"");
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Solver, table);
  if (!accessor || !CheckColumn(Solver, *accessor->GetRelation(), column)) return;
  std::u16string text;
  if (TakeEngineResult(Solver, accessor->GetFieldAsWideString(int32_t(column), text))) SetTextResult(Result, text);
}

void SetField(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  std::u16string value;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(column, ocComma, 0, true) ||
      !Solver.ReadStringArg(value, ocComma, u"", false) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor || !CheckColumn(Solver, *accessor->GetRelation(), column)) return;
  TakeEngineResult(Solver, accessor->SetFieldAsWideString(int32_t(column), value, false));
}

void EnumStr(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t column = 0, value = 0;
  TKdbAccessor* accessor = ReadColumnTextArgs(Solver, Result, column, value, true);
  if (accessor)
    SetTextResult(Result, AnsiToWide(accessor->GetRelation()->GetEnumText(int32_t(column), int32_t(value))));
}

void EnumVal(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t column = 0;
  std::u16string name;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(column, ocComma, 0, true) ||
      !Solver.ReadStringArg(name, ocComma, u"", false) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor || !CheckColumn(Solver, *accessor->GetRelation(), column)) return;
  SetIntResult(Result, accessor->GetRelation()->EnumValueOf(int32_t(column), WideToAnsi(name)));
}

// --- Transactions and the current table -----------------------------------------

void Transaction(TKdbCoreSolver& Solver, TKdbVariant& Result, int Kind) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  SetIntResult(Result, 0);
  TKdbLocalSession* session = Solver.LocalSession();
  if (!Solver.IsExecuting() || !session) return;
  SetIntResult(Result, Kind == 0 ? session->StartTransaction() : session->EndTransaction(Kind == 1));
}

void TransOn(TKdbCoreSolver& S, TKdbVariant& R) { Transaction(S, R, 0); }
void TransOff(TKdbCoreSolver& S, TKdbVariant& R) { Transaction(S, R, 1); }
void RollBack(TKdbCoreSolver& S, TKdbVariant& R) { Transaction(S, R, 2); }

void PrimFile(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  SetIntResult(Result, 0);
  TKdbDbContext* context = Solver.GetContext();
  if (!Solver.IsExecuting() || !context) return;
  context->SetCurrentTable(table);
  SetIntResult(Result, context->CurrentTable());
}

// --- Access order, key range and indexes ------------------------------------------

// The index number that sets an accessor's order: -2 the marks, -1 record
// order.
int64_t AccessIndexNo(const TKdbAccessor& Accessor) {
  if (Accessor.AccessMode() == KdbAccessMarkList) return -2;
  if (Accessor.AccessMode() == KdbAccessRecordOrder) return -1;
  return Accessor.IndexNo();
}

void Access(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(name, ocComma, u"", false) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  const std::string text = WideToAnsi(name);
  int32_t path = -KdbErrorIndexMissing;
  if (auto* stored = dynamic_cast<TKdbTable*>(&relation)) {
    path = stored->AccessPathOfName(text);
  } else if (CollateCompareShort(text, "Markierung") == 0) {
    path = -2;
  } else if (CollateCompareShort(text, "Nummer") == 0) {
    path = -1;
  } else {
    path = relation.GetIndexNo(text);
  }
  TKdbResult set = path;
  if (path == -2) set = accessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  else if (path == -1) set = accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  else if (path >= 0) set = accessor->SetAccessPath(KdbAccessIndex, uint8_t(path));
  if (set < 0) {
    Solver.Fail(KdbErrorInvalidAccess, name);
    return;
  }
  SetIntResult(Result, AccessIndexNo(*accessor));
}

void IndNo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return AccessIndexNo(Accessor); });
}

void IndName(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(index, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  SetTextResult(Result, u"");
  if (!Solver.IsExecuting()) return;
  if (TKdbAccessor* accessor = AccessorOrFail(Solver, table))
    SetTextResult(Result, IndexNameText(*accessor->GetRelation(), index));
}

void IndDef(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0, options = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(index, ocComma, 0, true) ||
      !Solver.ReadIntArg(options, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  SetTextResult(Result, u"");
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Solver, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  if (index < relation.GetFirstIndexNo() || index > relation.GetLastIndexNo() || !relation.GetIndexFile(int32_t(index)))
    return;
  SetTextResult(Result, AnsiToWide(relation.GetIndexDefText(int32_t(index), (options & 2) == 0, (options & 1) ? 0 : 2,
                                                      (options & 2) != 0)));
}

void GenIndex(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string definition, name;
  int64_t unique = 0, capacity = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(definition, ocComma, u"", false) ||
      !Solver.ReadStringArg(name, ocComma, u"", false) || !Solver.ReadIntArg(unique, ocComma, 0, false) ||
      !Solver.ReadIntArg(capacity, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  TKdbTable* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  if (!stored) return;
  const TKdbResult slot =
      stored->CreateIndexFromText(WideToAnsi(name), definition, {}, int32_t(capacity), unique != 0);
  // A table without system indexes puts its first index into slot 0: only
  // a negative result is a failure.
  if (slot < 0) {
    Solver.Fail(KdbErrorStoredByEngine, u"");
    return;
  }
  SetIntResult(Result, slot);
}

void DelIndex(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(index, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  TKdbTable* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  if (stored) SetIntResult(Result, -stored->DeleteIndex(int32_t(index)));
}

void RegenInd(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t index = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(index, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  if (index >= relation.GetFirstIndexNo() && index <= relation.GetLastIndexNo() &&
      relation.BuildIndex(int32_t(index), 0, {}, true) < 0)
    Solver.Fail(KdbErrorStoredByEngine, u"");
}

void RegenAll(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  if (!ReadTable(Solver, table, true)) return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (auto* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr)
    TakeEngineResult(Solver, stored->RebuildIndexes({}));
}

void SetFilter(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string lower, upper;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(lower, ocComma, u"", false)) return;
  const bool hasUpper = Solver.PeekChar(ocComma);
  if ((hasUpper && !Solver.ReadStringArg(upper, ocComma, u"", false)) || !Solver.ExpectClose()) return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor || accessor->AccessMode() != KdbAccessIndex || lower.empty()) return;
  if (!hasUpper) upper = lower + accessor->GetServices()->MakeHighWideString(1);
  TakeEngineResult(Solver, accessor->SetRangeText(accessor->IndexNo(), lower, u',', upper));
}

// --- Locks ---------------------------------------------------------------------------

void Lock(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t forWrite = 0, dontWait = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(forWrite, ocComma, 0, false) ||
      !Solver.ReadIntArg(dontWait, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  SetIntResult(Result, 1);
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Solver, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  TKdbResult taken = 0;
  if (dontWait == 1) taken = forWrite != 0 ? relation.TryBeginWrite() : relation.TryBeginRead();
  else taken = forWrite != 0 ? relation.BeginWrite() : relation.BeginRead();
  // The read wait form counts only when BeginRead succeeded: a program
  // must never believe it holds a lock that it does not.
  SetIntResult(Result, taken >= 0 ? 1 : 0);
}

void Unlock(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t lockType = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(lockType, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  SetIntResult(Result, 1);
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor = AccessorOrFail(Solver, table);
  if (!accessor) return;
  TKdbRelation& relation = *accessor->GetRelation();
  if (lockType != 0) {
    if (relation.GetWriteLockCount() >= 1) SetIntResult(Result, relation.EndWrite() >= 0 ? 1 : 0);
  } else if (relation.GetReadLockCount() >= 1) {
    relation.EndRead();
  }
}

void EditOn(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t {
                  return Accessor.GetRelation()->LockRecord(Accessor.RecNo(), &Accessor) >= 0 ? 1 : 0;
                });
}

void EditOff(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t {
                  return Accessor.GetRelation()->UnlockRecord(Accessor.RecNo());
                });
}

// --- Whole tables ------------------------------------------------------------------

void ClearDat(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  AnswerOfTable(Solver, Result,
                [](TKdbAccessor& Accessor) -> int64_t { return Accessor.GetRelation()->EmptyTable(); });
}

void SetAuto(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t start = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadIntArg(start, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  auto* stored = accessor ? dynamic_cast<TKdbTable*>(accessor->GetRelation()) : nullptr;
  if (!stored || !stored->HasRecordId()) return;
  // RecordIds are positive 32-bit numbers; 0 asks for the counter.
  if (start < 0 || start > INT32_MAX) {
    Solver.Fail(KdbErrorOutOfRange, u"");
    return;
  }
  TKdbRelationLock lock(*stored, true);
  if (lock.Result() < 0) return;
  if (start != 0) TakeEngineResult(Solver, stored->DataFile().SetNextRecordId(int32_t(start)));
  else SetIntResult(Result, stored->GetNextRecordId());
}

void NewTable(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string name;
  int64_t firstId = 1, level = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(name, ocComma, u"", false) ||
      !Solver.ReadIntArg(firstId, ocComma, 1, false) || !Solver.ReadIntArg(level, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  TKdbLocalSession* session = Solver.LocalSession();
  if (accessor && session)
    SetIntResult(Result, -session->CopyTableStructure(table, WideToAnsi(name), int32_t(level), int32_t(firstId)));
}

void SetRecord(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t source = 0, target = 0;
  if (!ReadTable(Solver, source, false) || !Solver.ReadTableArg(target, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  Result = TKdbVariant();
  if (!Solver.IsExecuting()) return;
  TKdbLocalSession* session = Solver.LocalSession();
  TKdbAccessor* from = Solver.GetAccessor(source);
  TKdbAccessor* to = Solver.GetAccessor(target);
  if (!session || source == target || !session->RelationExists(source) || !session->RelationExists(target) ||
      !from || !to) {
    Solver.Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(source == target ? target : source));
    return;
  }
  TKdbColumnMap map{};
  session->MatchColumnsByName(source, target, true, map);
  if (TakeEngineResult(Solver, to->InitRecordBuffer(true))) TakeEngineResult(Solver, to->CopyFieldsFrom(*from, map));
}

void DatToDbf(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  std::u16string file;
  int64_t flag = 0, option = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadStringArg(file, ocComma, u"", false) ||
      !Solver.ReadIntArg(flag, ocComma, 0, false) || !Solver.ReadIntArg(option, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  TKdbAccessor* accessor = ExecutingAccessor(Solver, table, Result);
  if (!accessor) return;
  // The export's column count takes the option (0: every column).
  const TKdbResult exported =
      ExportTableByHandle(*Solver.LocalSession(), table, WideToAnsi(file), flag != 0, int32_t(option));
  if (exported != 0) Solver.Fail(exported < 0 ? -exported : exported, u"");
}

void ConvBlob(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t ignored = 0;
  if (!Solver.ReadIntArg(ignored, ocOpen, 0, true) || !Solver.ExpectClose()) return;
  SetIntResult(Result, 0);
}

// --- Record buffers and array variables ------------------------------------------

void CopyRecordBuffer(TKdbCoreSolver& Solver, TKdbVariant& Result, bool ToVariable) {
  int16_t table = 0;
  int32_t variable = 0;
  if (!ReadTable(Solver, table, false) || !Solver.ReadArrayVarArg(ocComma, variable)) return;
  if (variable == 0) {
    Solver.Fail(KdbErrorArrayExpected, u"");
    return;
  }
  if (!Solver.ExpectClose()) return;
  TKdbVariables& variables = Solver.Variables();
  if (variables.GetVariableType(variable) != KdbVtReal) return SetIntResult(Result, KdbErrorTypeMismatch);
  SetIntResult(Result, 0);
  if (!Solver.IsExecuting()) return;
  TKdbLocalSession* session = Solver.LocalSession();
  TKdbAccessor* accessor = Solver.GetAccessor(table);
  if (!session || !session->RelationExists(table) || !accessor) return SetIntResult(Result, KdbErrorSyntax);
  TKdbResult loaded = 0;
  TKdbBytes record = accessor->GetRecordBuffer(&loaded);
  if (loaded < 0) return SetIntResult(Result, loaded);
  const int32_t size = std::min<int32_t>(accessor->GetRelation()->GetRecordSize(), int32_t(record.size()));
  if (ToVariable) SetIntResult(Result, variables.WriteArrayBytes(variable, record.data(), size));
  else SetIntResult(Result, variables.ReadArrayBytes(variable, record.data(), size) >= 0 ? 0 : -1);
}

void GetRec(TKdbCoreSolver& S, TKdbVariant& R) { CopyRecordBuffer(S, R, true); }
void PutRec(TKdbCoreSolver& S, TKdbVariant& R) { CopyRecordBuffer(S, R, false); }

}  // namespace

// ---------------------------------------------------------------------------

std::u16string ColumnTypeText(TKdbRelation& Relation, int32_t Column, int64_t Level) {
  static constexpr char16_t Letters[] = u"CSIFBJDMANLPRZ??GTWYHU";
  const int16_t type = Relation.GetColumnType(Column);
  std::u16string text(1, type >= 0 && type <= ctLastColumnType ? Letters[type] : u'?');
  if (Level >= 2) {
    const TKdbColumnDef& definition = Relation.GetColumnDef(Column);
    int32_t figure = -1;
    if (type == ctString || type == ctWideString) figure = TextColumnLength(definition);
    else if (const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&definition); number && type == ctFloat)
      figure = number->Decimals();
    else if (const auto* time = dynamic_cast<const TKdbTimeColumnDef*>(&definition); time && type == ctTime)
      figure = time->Precision();
    if (figure >= 0) {
      std::u16string digits = AnsiToWide(std::to_string(figure));
      if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u' ');
      text += digits;
    }
  }
  if (Level >= 5 && Relation.HasNullIndicator(Column)) text += u",N";
  return text;
}

std::u16string IndexNameText(TKdbRelation& Relation, int64_t IndexNo) {
  if (IndexNo == -2) return u"Markierung";
  if (IndexNo == -1) return u"Nummer";
  if (IndexNo < Relation.GetFirstIndexNo() || IndexNo > Relation.GetLastIndexNo()) return {};
  const TKdbIndexFile* index = Relation.GetIndexFile(int32_t(IndexNo));
  return index ? AnsiToWide(index->GetIndexName()) : std::u16string();
}

TKdbResult FindRecordByKey(TKdbRelation& Relation, int32_t Index, const std::u16string& Searched, bool Exact) {
  if (Index < 0 || Index > 254 || !Relation.CheckIndexOpen(Index, false)) return 0;
  TKdbIndexFile* index = Relation.GetIndexFile(Index);
  if (!index) return 0;
  TKdbIndexKey& key = index->GetKeyBuffer(0);
  if (Relation.TextToKey(Index, Searched, key, u',', 0) < 0) return -1;
  if (Relation.GetRecordCount() == 0) return 0;
  TKdbIndexKey& found = index->GetKeyBuffer(1);
  found = key;
  TKdbResult located = 0;
  {
    // A refused lock or an unreadable index is an error, not "no such key".
    TKdbRelationLock lock(Relation, false);
    if (lock.Result() < 0) return -1;
    located = index->FindKey(found);
  }
  if (located < 0) return -1;
  if (located != 0) return 0;
  if (Exact && !Relation.SameKey(key, found, index->GetDefinition())) return 0;
  return KeyRecNo(found);
}

void RegisterTableRoutines() {
  using TTable = TKdbTableCode;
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
