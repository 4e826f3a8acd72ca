// Field references of the core solver: plain fields (185) of the tables of
// the current context, and field paths (254) that follow Link columns from
// table to table through the RecordId of each linked table.  A path
// positions the session's default accessor of each table it reaches on the
// linked record (its previous position saved on the services' stack) and
// gives every position back before the item ends.
#include <cstring>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

namespace {

// A step is a table byte and a two-byte column number, low byte first: table 2, column 258 is
// stored as 2, 2, 1.
constexpr int32_t PathStepSize = 3;

void ReadStep(const uint8_t* Path, int32_t Step, int16_t& Table, int16_t& Column) {
  const uint8_t* step = Path + Step * PathStepSize;
  Table = step[0];
  Column = static_cast<int16_t>(step[1] | (step[2] << 8));
}

// The read of a field, when not under strict typing: a null becomes the
// zero value of the column's language type.
void NullToZero(TKdbVariant& Value, int32_t ColumnType, bool Strict) {
  if (!Strict && KdbVarIsNull(Value))
    KdbVarInitAsType(Value, TKdbValueType(ColumnTypeToEasyType(ColumnType)));
}

// Columns count from 1, so 0 is rejected here.
bool ValidColumn(TKdbRelation& Relation, int32_t Column) {
  return Column >= 1 && Column <= Relation.GetColumnCount();
}

}  // namespace

// Takes a table byte and a column word from the code, then assigns if ocAssign follows and reads
// otherwise. An assignment neither opens nor posts an edit, so the record must already be in an
// edit when it executes.
void TKdbCoreSolver::ReadField(TKdbVariant& Result) {
  uint8_t table = 0;
  uint16_t column = 0;
  if (!ReadByte(table) || !ReadWord(column)) return;
  TKdbAccessor* accessor = GetAccessor(table);
  TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
  if (relation == nullptr) {
    Fail(KdbErrorInvalidTable, u"");
    return;
  }
  EnterLevel(static_cast<uint16_t>(ContextTableNo(table)));
  if (!ValidColumn(*relation, column)) {
    Fail(KdbErrorColumnNotFound, NumberDetail(column));
    return;
  }
  const int32_t type = relation->GetColumnType(column);
  if (AcceptChar(ocAssign)) {
    ReadExpression(Result);
    if (FErrorCode > 0) return;
    // Tested ahead of IsExecuting so that a mere check reports a mismatch too.
    if (!IsAssignable(FServices, type, Result.VType)) {
      Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Result.VType)) + u" -> " + AnsiToWide(ColumnTypeName(type)));
      return;
    }
    if (!IsExecuting()) return;
    const TKdbResult written = accessor->SetFieldAsVariant(column, Result);
    if (written < 0) Fail(-written, written == -KdbErrorUnknownName ? Result.Text : ErrorText);
    return;
  }
  const TKdbResult read = accessor->GetFieldVariant(FMode, column, Result);
  if (read < 0) {
    Fail(-read, u"");
    return;
  }
  if (read > 0) MarkVolatile();
  NullToZero(Result, type, StrictTyping);
}

// Returns false only when the path cannot be decoded. Any other outcome, failures included, is in
// Found, which the caller must examine to know whether a saved position is waiting to be popped.
bool TKdbCoreSolver::FollowFieldPath(TKdbResult& Found, int16_t& Table, int16_t& Column) {
  std::vector<TKdbCodeColumnRef> refs;
  int32_t pos = FPos;
  if (CodeFailed(ReadCodeColumnRefs(*FCode, pos, refs))) return false;
  FPos = pos;
  std::vector<uint8_t> path(refs.size() * PathStepSize);
  for (size_t i = 0; i < refs.size(); ++i) {
    path[i * PathStepSize] = refs[i].Table;
    path[i * PathStepSize + 1] = static_cast<uint8_t>(refs[i].Column & 0xFF);
    path[i * PathStepSize + 2] = static_cast<uint8_t>(refs[i].Column >> 8);
  }
  EnterLevel(static_cast<uint16_t>(ContextTableNo(refs.front().Table)));
  int32_t link = 0;
  // The count is of link steps, one fewer than the references: {1, 7}, {2, 2} gives 1.
  Found = ReadFieldValue(path.data(), static_cast<int32_t>(refs.size()) - 1, link, Column, Table);
  MarkVolatile();
  return true;
}

void TKdbCoreSolver::ReadFieldPath(TKdbVariant& Result) {
  int16_t column = 0;
  int16_t table = 0;
  TKdbResult found = 0;
  --FPos;
  if (!FollowFieldPath(found, table, column)) return;
  TKdbLocalSession* session = LocalSession();
  TKdbAccessor* last = session && (found == 0 || found == -KdbErrorRecordNotFound) ? session->GetAccessor(table)
                                                                                    : nullptr;
  if (last == nullptr) {
    Fail(found < 0 && found != -1 && found != -KdbErrorRecordNotFound ? -found : KdbErrorInvalidTable, u"");
    return;
  }
  // Set without Fail because it is provisional: a read turns it into null, a check drops it, and
  // an executing assignment keeps it as its error.
  if (found == -KdbErrorRecordNotFound) FErrorCode = KdbErrorRecordNotFound;
  TKdbRelation* relation = last->GetRelation();
  const int32_t type = relation && ValidColumn(*relation, column) ? relation->GetColumnType(column) : -1;
  if (AcceptChar(ocAssign)) {
    // The record number is taken before the pop, which moves the accessor off the record. Popping
    // before ReadExpression lets the right-hand side see the table at its own position;
    // WriteLinkedField finds the record again by number.
    const int32_t record = last->RecNo();
    last->PopPosition();
    if (!IsExecuting() && FErrorCode == KdbErrorRecordNotFound) FErrorCode = 0;
    if (FErrorCode > 0) return;
    ReadExpression(Result);
    if (FErrorCode <= 0 && IsExecuting()) {
      const TKdbResult written = WriteLinkedField(table, column, record, Result);
      if (written < 0) Fail(-written);
    }
    return;
  }
  if (FErrorCode == KdbErrorRecordNotFound) {
    // A broken link reads as null, which NullToZero below turns into the zero value of the last
    // column unless typing is strict.
    KdbVarSetNull(Result);
    FErrorCode = 0;
    MarkVolatile();
  } else if (type < 0) {
    Fail(KdbErrorColumnNotFound, NumberDetail(column));
  } else {
    const TKdbResult read = last->GetFieldVariant(FMode, column, Result);
    if (read < 0) Fail(-read, u"");
  }
  if (FErrorCode <= 0 && type >= 0) NullToZero(Result, type, StrictTyping);
  last->PopPosition();
}

// Path must hold Count + 1 steps. With {1, 7}, {2, 2} and Count 1, column 7 of table 1's current
// record gives a RecordId, and table 2 is moved to the record with that id. After a link step, 0
// and the -KdbErrorRecordNotFound for a missing link leave a position pushed on Table's accessor,
// which the caller must pop; the other failures leave nothing pushed.
TKdbResult TKdbCoreSolver::ReadFieldValue(const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column,
                                          int16_t& Table) {
  Table = 0;
  Column = 0;
  LinkValue = 0;
  TKdbLocalSession* session = LocalSession();
  int16_t table = 0;
  int16_t column = 0;
  ReadStep(Path, 0, table, column);
  TKdbAccessor* first = GetAccessor(table);
  if (session == nullptr || first == nullptr || first->GetRelation() == nullptr) return -1;
  if (!ValidColumn(*first->GetRelation(), column)) return -1;
  bool isNull = false;
  uint8_t bytes[4] = {};
  TKdbResult result = first->GetFieldData(column, KdbDataInt32, isNull, TKdbBytes(bytes, sizeof bytes));
  if (result < 0) return result;
  std::memcpy(&LinkValue, bytes, sizeof LinkValue);
  if (isNull) LinkValue = 0;
  // A path without a link step reaches no table.
  if (Count == 0) return 0;
  for (int32_t i = 1; i <= Count; ++i) {
    ReadStep(Path, i, table, column);
    TKdbRelation* relation = session->GetRelation(table);
    TKdbAccessor* accessor = session->GetAccessor(table);
    if (relation == nullptr || accessor == nullptr || !relation->HasRecordId()) return -1;
    // A link that is null, zero or negative is not looked up and counts as no record.
    const TKdbResult record = LinkValue > 0 ? relation->FindRecordNoById(LinkValue) : 0;
    if (record < 0) return record;
    if (record == 0) {
      // Wherever the chain breaks, the last step is reported, so the caller still learns the type
      // of the final column. The push, though nothing moves, lets the caller pop in both cases.
      ReadStep(Path, Count, Table, Column);
      TKdbAccessor* last = session->GetAccessor(Table);
      if (last == nullptr || last->PushPosition() < 0) return -1;
      return -KdbErrorRecordNotFound;
    }
    // Pushed before the access path changes, so that the pop restores the path as well as the
    // record.
    if ((result = accessor->PushPosition()) < 0) return result;
    // In record order the linked record is reached whatever path or range
    // the table's accessor reads by.
    result = accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    if (result >= 0) result = accessor->GotoRecord(record);
    if (result < 0) {
      accessor->PopPosition();
      return result;
    }
    if (i == Count) {
      Table = table;
      Column = column;
      return 0;
    }
    if (!ValidColumn(*relation, column)) {
      accessor->PopPosition();
      return -1;
    }
    result = accessor->GetFieldData(column, KdbDataInt32, isNull, TKdbBytes(bytes, sizeof bytes));
    // The link must be read before this pop, which leaves the linked record. Testing the result
    // only afterwards gives the position back on failure too.
    accessor->PopPosition();
    if (result < 0) return result;
    std::memcpy(&LinkValue, bytes, sizeof LinkValue);
    if (isNull) LinkValue = 0;
  }
  return 0;
}

// Makes a complete edit of its own, from ModifyRecord to Post, so a linked record is changed at
// once. Record is a record number, not a RecordId.
TKdbResult TKdbCoreSolver::WriteLinkedField(int16_t Table, int16_t Column, int32_t Record,
                                            const TKdbVariant& Value) {
  TKdbLocalSession* session = LocalSession();
  TKdbAccessor* accessor = session ? session->GetAccessor(Table) : nullptr;
  if (accessor == nullptr) return -KdbErrorInvalidTable;
  TKdbResult result = accessor->PushPosition();
  if (result < 0) return result;
  result = accessor->GotoRecord(Record);
  if (result >= 0) result = accessor->ModifyRecord();
  if (result >= 0) result = accessor->SetFieldAsVariant(Column, Value);
  if (result >= 0) result = accessor->Post();
  // An edit left open by a failed step is dropped before the position is given back.
  if (result < 0) accessor->Cancel();
  accessor->PopPosition();
  return result < 0 ? result : 0;
}
