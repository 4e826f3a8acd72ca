// The flat calls that bind a cursor to a master cursor, open and keep the
// relation tables behind Relation columns, and run assignment lists.
#include <string>
#include <vector>

#include "access/KdbMarkCalls.h"
#include "access/KdbMarkCallsRoute.h"
#include "access/KdbRemoteSession.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"
#include "storage/KdbRelation.h"

namespace {

// The name of the cursor KdbOpenRelationCursor opens.
constexpr const char* RelationCursorName = "RelTable_Access";
// The columns of a relation table: the owner's RecordId and the linked
// record's.
constexpr int32_t OwnerIdColumn = 1;
constexpr int32_t LinkedIdColumn = 2;

// The Relation column of a name; nil for any other name.
const TKdbAdlColumnDef* RelationColumn(TKdbRelation& Relation, const std::string& Name) {
  const int32_t column = Name.empty() ? 0 : Relation.FindColumn(Name);
  if (column <= 0 || Relation.GetColumnType(column) != ctRelation) return nullptr;
  return dynamic_cast<const TKdbAdlColumnDef*>(&Relation.GetColumnDef(column));
}

// Ranges a new relation cursor to the pairs of OwnerId in the relation
// table's index of Slot and puts it on the first of them.
TKdbResult RangeRelationCursor(TKdbCursor& Cursor, uint8_t Slot, int32_t OwnerId) {
  TKdbAccessor& accessor = Cursor.Accessor();
  // Without its index the path would be record order, which no range of
  // ids can restrict.
  if (Slot == KdbNoIndexSlot || accessor.SetAccessPath(KdbAccessIndex, Slot) < 0) return KdbCursorNoIndex;
  // Bounds of the index order: the record number part runs from 1 to the
  // highest, a second key part from its lowest to its highest value.
  const std::u16string id = AnsiToWide(std::to_string(OwnerId));
  if (const TKdbResult ranged = accessor.SetRangeText(Slot, id, u',', id); ranged < 0) return ranged;
  Cursor.MoveFirst();
  return 0;
}

// The number of the relation table's record holding (FirstId, SecondId),
// found through its first index; -11 when there is none.
TKdbResult FindPair(TKdbRelation& Relation, int32_t FirstId, int32_t SecondId) {
  const int32_t slot = Relation.MapIndexNo(1);
  TKdbIndexFile* index = Relation.CheckIndexOpen(slot, true) ? Relation.GetIndexFile(slot) : nullptr;
  if (!index) return KdbCursorNoIndex;
  TKdbIndexKey key(size_t(index->GetKeyLength()), 0);
  if (const TKdbResult made = Relation.TextToKey(slot, AnsiToWide(std::to_string(FirstId)), key, u',', 0); made < 0)
    return made;
  TKdbRelationLock lock(Relation, false);
  if (lock.Result() < 0) return lock.Result();
  std::vector<uint8_t> record(size_t(std::max(Relation.GetRecordSize(), 1)));
  for (TKdbResult step = index->FindKey(key); step == 0; step = index->NextKey(key)) {
    const int32_t recNo = KeyRecNo(key);
    if (const TKdbResult read = Relation.ReadRecord(recNo, record); read < 0) return read;
    if (Relation.GetBlobNo(record, OwnerIdColumn) != FirstId) break;
    if (Relation.GetBlobNo(record, LinkedIdColumn) == SecondId) return recNo;
  }
  return KdbCursorNoRecord;
}

// True when the relation holds pairs of RecordIds in its first two columns.
bool IsRelationTable(TKdbRelation& Relation) {
  return Relation.GetColumnCount() >= LinkedIdColumn && Relation.GetColumnType(OwnerIdColumn) == ctLink &&
         Relation.GetColumnType(LinkedIdColumn) == ctLink;
}

TKdbResult UpdateRelationLink(TKdbCursor& Cursor, int32_t FirstId, int32_t OldId, int32_t NewId) {
  if (OldId == NewId) return 0;
  TKdbRelation& relation = *Cursor.GetRelation();
  // Ids written into the columns of any other table would overwrite its
  // values.
  if (!IsRelationTable(relation)) return KdbCursorBadColumn;
  TKdbAccessor& accessor = Cursor.Accessor();
  if (OldId <= 0) {
    if (const TKdbResult made = Cursor.NewRecord(); made < 0) return made;
    const TKdbBytes record = accessor.GetRecordBuffer();
    relation.SetBlockNo(record, OwnerIdColumn, FirstId, false);
    relation.SetBlockNo(record, LinkedIdColumn, NewId, false);
    return Cursor.PostInsert();
  }
  const TKdbResult recNo = FindPair(relation, FirstId, OldId);
  if (recNo < 0) return recNo;
  if (const TKdbResult moved = accessor.GotoRecord(recNo); moved < 0) return KdbCursorNoRecord;
  if (NewId <= 0) return Cursor.DeleteRecord();
  if (const TKdbResult edited = Cursor.ModifyRecord(); edited < 0) return edited;
  relation.SetBlockNo(accessor.GetRecordBuffer(), LinkedIdColumn, NewId, false);
  return Cursor.PostModify();
}

TKdbResult ReplaceCurrent(TKdbCursor& Cursor, const std::string& Assignments) {
  TKdbLocalSession& session = Cursor.Session();
  TKdbServices& services = session.Services();
  IKdbCoderServices* coder = session.GetCoder();
  IKdbSolverServices* solver = session.GetSolver();
  services.ClearError();
  TKdbByteSet tables{};
  TKdbCode code;
  if (!coder || !solver || coder->CompileCondition(0, Cursor.Handle(), AnsiToWide(Assignments), tables, code) < 0) {
    services.SetError(KdbErrorAccessInvalid, Assignments);
    return KdbCursorBadAssignments;
  }
  // The session's context runs the list, its accessor of the table put on
  // the cursor's record; the context's positions come back afterwards.
  TKdbDbContext& context = session.Context();
  TKdbStack& stack = services.Stack();
  PushDbContext(context, stack);
  TKdbCursorRestore pop([&] { PopDbContext(context, stack); });
  if (TKdbAccessor* view = context.GetAccessor(Cursor.Handle())) view->Assign(Cursor.Accessor(), KdbAssignRecord);
  int32_t error = 0;
  solver->ExecuteUpdate(code, false, error, &context);
  if (error == 0) return 0;
  if (services.ErrorCode() == 0) services.SetError(error, Assignments);
  return KdbCursorBadAssignments;
}

}  // namespace

TKdbResult KdbLinkToMaster(TKdbCursorHandle Cursor, TKdbCursorHandle Master, int32_t MasterRecordNo,
                           const char* LinkText, const char* IndexText) {
  // A master of another session names a table of another database.
  if (KdbCursorHandleKind(Cursor) != KdbHandleInvalid &&
      (KdbCursorHandleKind(Master) == KdbHandleInvalid || KdbCursorSessionNo(Master) != KdbCursorSessionNo(Cursor)))
    return KdbErrInvalidCursor;
  return KdbRouteCursor(
      Cursor,
      [&](TKdbRemoteSession& Remote) {
        return Remote.LinkToMaster(Cursor, Master, MasterRecordNo, LinkText, IndexText);
      },
      [&](TKdbCursor& C) -> TKdbResult {
        const TKdbResult linked =
            C.LinkToMaster(Master, MasterRecordNo, AnsiToWide(KdbText(LinkText)), AnsiToWide(KdbText(IndexText)));
        return linked < 0 ? KdbErrBadLink : 0;
      });
}

TKdbResult KdbOpenRelationCursor(TKdbCursorHandle Cursor, const uint8_t* Record, const char* ColumnName) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.OpenRelationCursor(Cursor, Record, ColumnName); },
      [&](TKdbCursor& C) -> TKdbResult {
        TKdbRelation& relation = *C.GetRelation();
        if (!relation.HasRecordId()) return KdbErrNoRecordIdColumn;
        const TKdbAdlColumnDef* column = RelationColumn(relation, KdbText(ColumnName));
        if (!column) return KdbCursorBadColumn;
        int32_t id = 0;
        if (Record)
          relation.GetRecordId(std::span(Record, size_t(relation.GetRecordSize())), id);
        else
          C.Accessor().GetRecordId(id);
        const int16_t session = C.Session().GetSessionNo();
        const TKdbResult opened =
            KdbOpenCursor(int16_t(KdbMakeRelationHandle(session, column->LinkedTableNo())), RelationCursorName);
        if (opened <= 0) return opened;
        TKdbCursor& linked = *KdbLocalCursor(opened);
        // New records of the relation cursor are linked to this cursor's
        // record; its view is its range and nothing else.
        linked.SetParentCursor(Cursor);
        linked.SetRelationCursor(true);
        if (const TKdbResult ranged = RangeRelationCursor(linked, column->IndexSlot(), id); ranged < 0) {
          KdbCloseCursor(int16_t(opened));
          return ranged;
        }
        return opened;
      });
}

TKdbResult KdbUpdateRelationLink(TKdbCursorHandle Cursor, int32_t FirstId, int32_t OldSecondId,
                                 int32_t NewSecondId) {
  return KdbRouteCursor(
      Cursor,
      [&](TKdbRemoteSession& Remote) { return Remote.UpdateRelationLink(Cursor, FirstId, OldSecondId, NewSecondId); },
      [&](TKdbCursor& C) { return UpdateRelationLink(C, FirstId, OldSecondId, NewSecondId); });
}

TKdbResult KdbReplaceCurrent(TKdbCursorHandle Cursor, const char* Assignments) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.ReplaceCurrent(Cursor, Assignments); },
      [&](TKdbCursor& C) { return ReplaceCurrent(C, KdbText(Assignments)); });
}

TKdbResult KdbReplaceAll(TKdbCursorHandle Cursor, const char* Assignments, const char* Condition,
                         TKdbProgressCallback Progress, uint8_t Flag) {
  return KdbRouteCursor(
      Cursor,
      [&](TKdbRemoteSession& Remote) { return Remote.ReplaceAll(Cursor, Assignments, Condition, Progress, Flag); },
      [&](TKdbCursor& C) {
        return C.ReplaceAll(AnsiToWide(KdbText(Condition)), AnsiToWide(KdbText(Assignments)),
                            KdbProgressEventOf(Progress));
      });
}
