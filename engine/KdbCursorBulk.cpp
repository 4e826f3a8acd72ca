// The cursor's bulk operations: replacing values in every matching record,
// deleting every marked record and inserting every row into another table.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/SmallHelpers.h"
#include "platform/classlib/CodePages.h"

TKdbResult TKdbCursor::ReplaceAll(const std::u16string& Condition, const std::u16string& Assignments,
                                  const TKdbProgressEvent& Progress) {
  TKdbRelation* relation = GetRelation();
  IKdbCoderServices* coder = FSession.GetCoder();
  IKdbSolverServices* solver = FSession.GetSolver();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  if (!coder || !solver) return Fail(KdbErrorNotSupported, "KestrelPL");
  // The solver evaluates in a context of the cursor's accessor, which the
  // context does not own: it is emptied before it goes.
  TKdbDbContext context(FSession, std::unique_ptr<TKdbAccessor>(FAccessor.get()));
  TKdbDbContext* previous = solver->SwapContext(&context);
  TKdbCursorRestore restore([&] {
    solver->SwapContext(previous);
    context.Reset();
  });
  FSession.SetCancelFlag(false);

  // Both texts compile, and the assignments, checked on the current
  // record, change this table only.
  TKdbByteSet conditionTables{}, assignmentTables{};
  TKdbCode condition, assignments;
  if (coder->CompileCondition(0, FHandle, Condition, conditionTables, condition) < 0) return KdbCursorBadCondition;
  if (coder->CompileCondition(0, FHandle, Assignments, assignmentTables, assignments) < 0)
    return KdbCursorBadAssignments;
  int32_t error = 0;
  const bool ownTable = assignmentTables == ByteSetOf(FHandle);
  if (ownTable) solver->ExecuteUpdate(assignments, true, error, &context);
  if (!ownTable || error != 0) {
    Fail(KdbErrorSyntax, WideToAnsi(Condition) + "->" + WideToAnsi(Assignments));
    return KdbCursorBadAssignments;
  }

  if (relation->BeginWrite() < 0) return KdbCursorNotLockable;
  const int32_t recNo = FAccessor->RecNo();
  const uint8_t mode = FAccessor->AccessMode();
  const uint8_t index = FAccessor->IndexNo();
  int32_t count = 0;
  int32_t ending = 0;
  {
    TKdbCursorRestore finish([&] {
      // Whatever ended the walk: written buffers, the former position and
      // access path, a view to rebuild, the lock released.
      relation->FlushBuffers();
      FAccessor->SetAccessPath(mode, index);
      if (recNo > 0) FAccessor->GotoRecord(recNo);
      InvalidateView();
      relation->EndWrite();
    });
    // Every record (or, under the mark list, every marked record) is
    // visited in record order; a failure or a cancel ends the walk.
    if (mode != KdbAccessMarkList) FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    const int32_t total = FAccessor->GetRecordCount();
    const int32_t interval = ProgressInterval(total);
    int32_t visited = 0;
    TKdbResult moved = FAccessor->First();
    while (moved >= 0) {
      if (Progress && visited % interval == 0 && Progress(visited, total) != 0) FSession.SetCancelFlag(true);
      if (FSession.CancelFlag()) break;
      ++visited;
      int32_t position = 0;
      const bool hit = solver->AnalyseCondition(0, condition, position, error, 3);
      if (error != 0) break;
      if (hit) {
        if (const TKdbResult edit = FAccessor->ModifyRecord(); edit < 0) {
          error = -edit;
          break;
        }
        solver->ExecuteAssignments(assignments, false, error, false);
        const TKdbResult posted = error == 0 ? FAccessor->Post() : 0;
        if (error != 0 || posted < 0) {
          FAccessor->Cancel();
          if (error == 0) error = -posted;
          break;
        }
        ++count;
      }
      moved = FAccessor->Next();
    }
    ending = error != 0 ? error : FSession.CancelFlag() ? KdbErrorCancelled : -moved;
  }
  FSession.SetCancelFlag(false);
  // Only a walk that reached the end counts; anything else is reported.
  if (ending == KdbErrorRecordNotFound) return count;
  if (ending == KdbErrorCancelled)
    Fail(KdbErrorCancelled, "");
  else
    FSession.Services().SetError(ending, FSession.Services().ErrorArg());
  return KdbCursorBulkFailed;
}

TKdbResult TKdbCursor::DeleteMarked(const TKdbProgressEvent& Progress) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  if (relation->GetRecordCount() < 0) return -KdbErrorRecordNotFound;
  if (relation->TryBeginWrite() < 0) return KdbCursorNotLockable;
  TKdbCursorRestore unlock([&] { relation->EndWrite(); });
  // Deleting renumbers the last record into the freed number: the
  // marks still to delete follow it here, the cursor's lists through its
  // events.
  std::vector<int32_t> marks(size_t(Marks().Count()));
  if (!marks.empty()) marks.resize(size_t(Marks().CopyTo(marks.data())));
  const int32_t total = int32_t(marks.size());
  if (Progress) Progress(0, total);
  const int32_t interval = ProgressInterval(total);
  std::vector<uint8_t> buffer(size_t(std::max(relation->GetRecordSize(), 1)));
  TKdbResult result = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (Progress && int32_t(i) % interval == 0 && Progress(int32_t(i), total) == 1) break;
    const int32_t recNo = marks[i];
    const int32_t last = relation->GetRecordCount();
    if (recNo <= 0 || recNo > last) continue;
    result = relation->ReadRecord(recNo, buffer);
    if (result >= 0) result = relation->DeleteRecord(buffer, recNo);
    if (result < 0) break;
    if (recNo != last) std::replace(marks.begin() + ptrdiff_t(i) + 1, marks.end(), last, recNo);
  }
  return result < 0 ? result : 0;
}

TKdbResult TKdbCursor::InsertInto(TKdbAccessor& Target, std::span<const int16_t> SourceColumns, int32_t Mode,
                                  const TKdbProgressEvent& Progress) {
  TKdbRelation* source = GetRelation();
  TKdbRelation* target = Target.GetRelation();
  if (!source || !target) return Fail(KdbErrorInvalidTable, (source ? Target : *FAccessor).Name());
  FSession.SetCancelFlag(false);
  TKdbCursorRestore clear([&] { FSession.SetCancelFlag(false); });
  const int32_t total = GetTotalRecordCount();
  if (Progress) Progress(0, total);
  // The target's write lock and the source's read lock, or neither.
  if (const TKdbResult locked = target->BeginWrite(); locked < 0) return locked;
  if (const TKdbResult locked = source->BeginRead(); locked < 0) {
    target->EndWrite();
    return locked;
  }
  // Mode 1 appends a record per row; other modes only walk.
  const int32_t interval = ProgressInterval(total);
  // Copying a table into itself copies the records it held at the start:
  // the walk meets the copies too, and must not copy them again.
  const int32_t existing = source == target ? source->GetRecordCount() : INT32_MAX;
  TKdbResult failure = 0;
  int32_t count = 0;
  int32_t visited = 0;
  TKdbResult moved = MoveFirst();
  while (moved >= 0 && failure >= 0) {
    if (Progress && visited % interval == 0 && Progress(visited, total) != 0) FSession.SetCancelFlag(true);
    if (FSession.CancelFlag()) break;
    ++visited;
    if (Mode == 1 && FAccessor->RecNo() <= existing) {
      failure = Target.NewRecord();
      const int32_t columns = std::min(int32_t(SourceColumns.size()), target->GetColumnCount());
      for (int32_t column = 1; column <= columns && failure >= 0; ++column) {
        const int16_t from = SourceColumns[size_t(column - 1)];
        const int16_t type = target->GetColumnType(column);
        if (from <= 0 || type == ctRecordId) continue;
        if (!IsColumn(from)) {
          failure = Fail(KdbErrorColumnNotFound, std::string("#").append(std::to_string(from)));
          break;
        }
        if (type == ctWideString || type == ctWideMemo) {
          std::u16string text;
          failure = FAccessor->GetFieldAsWideString(from, text);
          if (failure >= 0) failure = Target.SetFieldAsWideString(column, text, failure == 0 && text.empty());
        } else {
          std::string text;
          failure = FAccessor->GetFieldAsString(from, text);
          if (failure >= 0) failure = Target.SetFieldAsString(column, text, failure == 0 && text.empty());
        }
      }
      if (failure >= 0) failure = CalculateColumns(Target.SessionNo(), Target.Handle(), Target.GetRecordBuffer(),
                                                   KdbCalcBeforeWrite);
      if (failure >= 0) failure = Target.Post();
      if (failure < 0) {
        Target.Cancel();
        break;
      }
      ++count;
    }
    moved = MoveNext();
  }
  source->EndRead();
  target->FlushBuffers();
  target->EndWrite();
  // A cancel without failure gives 0 although records were
  // inserted; callers rely on that result.
  if (failure < 0 || FSession.CancelFlag()) {
    if (failure < 0)
      FSession.Services().SetError(-failure, FSession.Services().ErrorArg());
    else
      Fail(KdbErrorCancelled, "");
    return std::min(failure, 0);
  }
  if (Progress) Progress(100, 100);
  return count;
}
