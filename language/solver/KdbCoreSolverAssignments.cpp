// Assignment lists: the insertion of a record with its columns assigned,
// and the update of the current record.  A list starts with its target (a
// table literal "E", table, one more byte, with the items from position 4
// and a last byte that is not an item; a field; or a link chain) and holds
// items "target = value" separated by ",".  A check (CheckOnly) reads and
// type-checks every item in a checking pass and creates, locks and changes
// nothing.
#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

// Switches the solver's context for one list and back.
struct TContextScope {
  TKdbCoreSolver& Solver;
  TKdbDbContext* Previous;
  bool Swapped;
  TContextScope(TKdbCoreSolver& S, TKdbDbContext* Context)
      : Solver(S), Previous(nullptr), Swapped(Context != nullptr) {
    if (Swapped) Previous = Solver.SwapContext(Context);
  }
  ~TContextScope() {
    if (Swapped) Solver.SwapContext(Previous);
  }
};

}  // namespace

// The list's table and the span of its items (1-based, End inclusive).
int16_t TKdbCoreSolver::AssignmentTable(const TKdbCode& Code, int32_t& Start, int32_t& End) {
  Start = 1;
  End = static_cast<int32_t>(Code.size());
  if (Code.size() < 2) return 0;
  switch (static_cast<uint8_t>(Code[0])) {
    case ocTableNo:
      if (Code.size() < 4) return 0;
      Start = 4;
      End = static_cast<int32_t>(Code.size()) - 1;
      return static_cast<uint8_t>(Code[1]);
    case ocField:
      return static_cast<uint8_t>(Code[1]);
    case ocFieldPath: {
      TKdbDbContext* context = GetContext();
      return context ? context->CurrentTable() : 0;
    }
    default:
      return 0;
  }
}

TKdbAccessor* TKdbCoreSolver::ListAccessor(const TKdbCode& Code, int16_t& Table, int32_t& Error) {
  int32_t start = 0;
  int32_t end = 0;
  Table = AssignmentTable(Code, start, end);
  TKdbAccessor* accessor = Table != 0 ? GetAccessor(Table) : nullptr;
  Error = accessor ? 0 : KdbErrorInvalidTable;
  return accessor;
}

void TKdbCoreSolver::ExecuteInsert(const TKdbCode& Code, bool CheckOnly, int32_t& Error, TKdbByteSet& TableSet,
                                   TKdbDbContext* Context) {
  TContextScope scope(*this, Context);
  int16_t table = 0;
  TKdbAccessor* accessor = ListAccessor(Code, table, Error);
  if (accessor == nullptr) return;
  ByteSetInclude(TableSet, table);
  if (!CheckOnly) {
    const TKdbResult made = accessor->NewRecord();
    if (made < 0) {
      Error = -made;
      return;
    }
  }
  ExecuteAssignments(Code, true, Error, CheckOnly);
  // A failed insertion stays pending for the caller.
  if (!CheckOnly && Error == 0) {
    const TKdbResult posted = accessor->Post();
    if (posted < 0) Error = -posted;
  }
}

void TKdbCoreSolver::ExecuteUpdate(const TKdbCode& Code, bool CheckOnly, int32_t& Error, TKdbDbContext* Context) {
  TContextScope scope(*this, Context);
  int16_t table = 0;
  TKdbAccessor* accessor = ListAccessor(Code, table, Error);
  if (accessor == nullptr) return;
  if (!CheckOnly) {
    TKdbDbContext* context = GetContext();
    if (!RunFlag && (context == nullptr || !ByteSetContains(context->GetTableSet(), table))) {
      TKdbRelation* relation = accessor->GetRelation();
      Error = KdbErrorAccessInvalid;
      ErrorText = relation ? AnsiToWide(relation->Name()) : u"";
      return;
    }
    const TKdbResult edited = accessor->ModifyRecord();
    if (edited < 0) {
      Error = -edited;
      return;
    }
  }
  ExecuteAssignments(Code, false, Error, CheckOnly);
  if (CheckOnly) return;
  if (Error != 0) {
    accessor->Cancel();
    return;
  }
  const TKdbResult posted = accessor->Post();
  if (posted < 0) Error = -posted;
}

void TKdbCoreSolver::ExecuteAssignments(const TKdbCode& Code, bool Insert, int32_t& Error, bool CheckOnly) {
  int32_t start = 0;
  int32_t end = 0;
  const int16_t table = AssignmentTable(Code, start, end);
  // The items run in the solver's own reading state, saved around them.
  const TKdbCode* savedCode = FCode;
  const int32_t savedPos = FPos;
  const int32_t savedError = FErrorCode;
  const uint8_t savedMode = FMode;
  FCode = &Code;
  FPos = start;
  FErrorCode = 0;
  FMode = CheckOnly ? 1 : KdbModeExecute;
  FItemReported = false;
  try {
    RunAssignmentItems(table, end, Insert, CheckOnly);
  } catch (const EKdbEngine& E) {
    Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, E.Description);
  }
  Error = FErrorCode > 0 ? FErrorCode : 0;
  if (Error > 0 && !FItemReported) ReportEvaluationError(start);
  FCode = savedCode;
  FPos = savedPos;
  FErrorCode = savedError;
  FMode = savedMode;
}

void TKdbCoreSolver::RunAssignmentItems(int16_t Table, int32_t End, bool Insert, bool CheckOnly) {
  TKdbAccessor* accessor = GetAccessor(Table);
  TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
  if (relation == nullptr) {
    Fail(KdbErrorInvalidTable, u"");
    return;
  }
  TKdbVariant value;
  while (FPos <= End && FErrorCode <= 0) {
    int16_t targetTable = Table;
    int16_t column = 0;
    int32_t linkedRecord = 0;
    if (!ReadAssignmentTarget(Table, CheckOnly, targetTable, column, linkedRecord)) return;
    if (!AcceptChar(ocEqual) && !AcceptChar(ocAssign)) {
      Fail(KdbErrorEqualsMissing, u"");
      return;
    }
    int32_t position = FPos;
    uint16_t level = 0;
    const uint16_t evaluated = Evaluate(0, *FCode, position, FMode, value, level);
    FPos = position;
    if (evaluated != 0 && evaluated != KdbEvaluateVolatile) {
      FErrorCode = evaluated;
      FItemReported = true;
      return;
    }
    TKdbAccessor* target = linkedRecord > 0 ? LocalSession()->GetAccessor(targetTable) : accessor;
    TKdbRelation* targetRelation = target ? target->GetRelation() : nullptr;
    if (linkedRecord == 0 && CheckOnly && targetTable != Table) targetRelation = nullptr;
    if (targetRelation != nullptr && !CheckAssignmentItem(*targetRelation, *target, column, value, Insert,
                                                          linkedRecord > 0, CheckOnly))
      return;
    if (!CheckOnly && targetRelation != nullptr) {
      const TKdbResult written = linkedRecord > 0 ? WriteLinkedField(targetTable, column, linkedRecord, value)
                                                  : target->SetFieldAsVariant(column, value);
      if (written < 0) {
        Fail(-written, u"");
        return;
      }
    }
    if (FPos <= End && !ExpectChar(ocComma)) return;
  }
}

// The target of one item: a field of the list's table, or a link chain to
// the record whose column is set.
bool TKdbCoreSolver::ReadAssignmentTarget(int16_t Table, bool CheckOnly, int16_t& TargetTable, int16_t& Column,
                                          int32_t& LinkedRecord) {
  if (PeekChar(ocField)) {
    uint8_t table = 0;
    uint16_t column = 0;
    if (CodeFailed(ReadCodeFieldRef(*FCode, FPos, table, column))) return false;
    if (table != Table) return Fail(KdbErrorSyntax, u"");
    TargetTable = table;
    Column = static_cast<int16_t>(column);
    return true;
  }
  if (!PeekChar(ocFieldPath)) return Fail(KdbErrorSyntax, u"");
  std::vector<TKdbCodeColumnRef> refs;
  if (CodeFailed(ReadCodeColumnRefs(*FCode, FPos, refs))) return false;
  std::vector<uint8_t> path;
  for (const TKdbCodeColumnRef& ref : refs) {
    path.push_back(ref.Table);
    path.push_back(static_cast<uint8_t>(ref.Column & 0xFF));
    path.push_back(static_cast<uint8_t>(ref.Column >> 8));
  }
  int32_t link = 0;
  LinkedRecord = 0;
  const TKdbResult found =
      ReadFieldValue(path.data(), static_cast<int32_t>(refs.size()) - 1, link, Column, TargetTable);
  TKdbAccessor* last = TargetTable > 0 ? LocalSession()->GetAccessor(TargetTable) : nullptr;
  if (last != nullptr && (found == 0 || found == -KdbErrorRecordNotFound)) {
    LinkedRecord = found == 0 ? last->RecNo() : 0;
    last->PopPosition();
  }
  // A check tolerates a chain that reaches no record or no table.
  if (CheckOnly && (found == -KdbErrorRecordNotFound || found == 0)) return true;
  if (found == -1 || found == -KdbErrorRecordNotFound || (found == 0 && LinkedRecord <= 0))
    return Fail(KdbErrorUnknown, u"");
  if (found < 0) return Fail(-found, u"");
  return true;
}

bool TKdbCoreSolver::CheckAssignmentItem(TKdbRelation& Relation, TKdbAccessor& Accessor, int16_t Column,
                                         const TKdbVariant& Value, bool Insert, bool Linked, bool CheckOnly) {
  if (Column < 1 || Column > Relation.GetColumnCount())
    return Fail(KdbErrorColumnNotFound, NumberDetail(Column));
  if (!CheckOnly && (Relation.Flags() & KdbOpenModify) == 0)
    return Fail(KdbErrorNoTableWriteRight, AnsiToWide(Relation.GetFileName()));
  const int32_t type = Relation.GetColumnType(Column);
  if (!IsAssignable(FServices, type, Value.VType) || Relation.GetColumnDef(Column).HasFlag(1))
    return Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Value.VType)) + u" -> " + AnsiToWide(ColumnTypeName(type)));
  // Changing a column of the index that orders the accessor would move the
  // record under the running list.
  if (!CheckOnly && !Insert && !Linked && Accessor.AccessMode() == KdbAccessIndex && Accessor.RecNo() >= 1) {
    TKdbIndexFile* index = Relation.GetIndexFile(Accessor.IndexNo());
    if (index != nullptr && IndexDefHasColumn(index->GetDefinition(), Column))
      return Fail(KdbErrorAccessInvalid, AnsiToWide(index->GetIndexName()));
  }
  return true;
}
