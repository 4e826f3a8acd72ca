/*
 * Keeps one accessor slot per table handle beside an order of visit and a current table, and runs
 * calculations and conditions against that set. AddAccessor fills slot and order together, and a
 * lookup by position goes through the order to the slot. PushDbContext and PopDbContext have to be
 * paired on the same stack, because the pop reads everything back in exact reverse. Prepare
 * borrows the current table for a compilation and an evaluation borrows an accessor's record
 * buffer; both put the old value back from a destructor, so an exception does not leave the
 * borrowed one behind.
 */
#include "engine/KdbDbContext.h"

#include <algorithm>
#include <utility>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbStack.h"
#include "foundation/LanguageServices.h"
#include "foundation/Precondition.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

TKdbDbContext::TKdbDbContext(TKdbLocalSession& Session, uint8_t Kind) : FSession(Session), FKind(Kind) {}

TKdbDbContext::TKdbDbContext(TKdbLocalSession& Session, std::unique_ptr<TKdbAccessor> Accessor)
    : FSession(Session), FKind(KdbOtherContext) {
  AddAccessor(std::move(Accessor));
}

TKdbDbContext::~TKdbDbContext() { Clear(); }

void TKdbDbContext::AddAccessor(std::unique_ptr<TKdbAccessor> Accessor) {
  CheckPrecondition(Accessor && IsTableNo(Accessor->Handle()), "An accessor for a context needs a table handle");
  // FTableOrder has 254 places, so a further append would write behind its end.
  CheckPrecondition(FTableCount < 254, "A context holds at most 254 tables");
  // The handle is read first because release() in the next statement leaves Accessor empty.
  const int16_t handle = Accessor->Handle();
  delete std::exchange(FAccessors[handle], Accessor.release());
  FHighestHandle = std::max(FHighestHandle, handle);
  if (FTableCount == 0) FCurrentTable = handle;
  FTableOrder[FTableCount++] = handle;
}

void TKdbDbContext::RemoveAccessor(int32_t Handle) {
  if (!IsTableNo(Handle)) return;
  const int32_t position = IndexOfContextTable(*this, Handle);
  if (position < FTableCount) {
    // Closes the gap so that the listed handles stay contiguous at the front: 3, 5, 9 without 5
    // becomes 3, 9, 0. The bound keeps the read at i + 1 inside the array, and the last place is
    // cleared separately.
    for (int32_t i = position; i + 1 < 254; ++i) FTableOrder[i] = FTableOrder[i + 1];
    FTableOrder[253] = 0;
    --FTableCount;
  }
  // FHighestHandle is not lowered here. It is only an upper bound, and Clear deletes a null
  // pointer without effect.
  delete std::exchange(FAccessors[Handle], nullptr);
}

void TKdbDbContext::Clear() {
  for (int32_t handle = 1; handle <= FHighestHandle; ++handle) delete std::exchange(FAccessors[handle], nullptr);
  FHighestHandle = 0;
  FTableOrder.fill(0);
  FTableCount = 0;
  FCurrentTable = 0;
}

void TKdbDbContext::Reset() {
  // The slots are emptied without a delete, so whoever else owns the accessors has to free them.
  // After this, Clear and the destructor no longer reach them.
  for (int32_t handle = 1; handle <= FHighestHandle; ++handle) FAccessors[handle] = nullptr;
  FHighestHandle = 0;
  FTableOrder.fill(0);
  FTableCount = 0;
}

TKdbAccessor* TKdbDbContext::GetAccessor(int32_t Handle) const {
  return IsTableNo(Handle) ? FAccessors[Handle] : nullptr;
}

TKdbAccessor* TKdbDbContext::GetAccessorAt(int32_t Position) const {
  // Only the first FTableCount places of the order count; the check keeps leftover or zero entries
  // behind them from being looked up.
  return Position >= 0 && Position < FTableCount ? GetAccessor(FTableOrder[Position]) : nullptr;
}

TKdbAccessor* TKdbDbContext::GetCurrentAccessor() const { return GetAccessor(FCurrentTable); }

TKdbByteSet TKdbDbContext::GetTableSet() const {
  TKdbByteSet set{};
  for (int32_t i = 0; i < FTableCount; ++i) ByteSetInclude(set, FTableOrder[i]);
  return set;
}

void TKdbDbContext::CreateAccessors(int32_t CurrentTable, const std::string& Name) {
  Clear();
  // Handles are added in ascending order, so the table order comes out ascending too.
  for (int32_t handle = 1; handle <= 254; ++handle) {
    if (!FSession.GetAccessor(handle)) continue;
    auto accessor = std::make_unique<TKdbAccessor>(uint16_t(FSession.GetSessionNo()), Name, int16_t(handle));
    accessor->First();
    AddAccessor(std::move(accessor));
  }
  // Set last, because adding the first accessor has made its own handle the current table.
  FCurrentTable = int16_t(CurrentTable);
}

bool TKdbDbContext::FindColumn(const std::string& Name, bool SearchSession, int32_t& ColumnNo,
                               int32_t& Handle) const {
  // The context's own tables come first, so a name found there is never looked for in the rest of
  // the session.
  const bool found = FSession.FindColumnByName(Name, GetTableSet(), Handle, ColumnNo);
  if (found || !SearchSession) return found;
  if (!FSession.FindColumnByName(Name, FSession.GetOpenRelationSet(), Handle, ColumnNo)) return false;
  // Found outside the context: the context's column that originates from
  // it stands for it.
  TKdbRelation* source = FSession.GetRelation(Handle);
  if (!source) return false;
  const std::string foundTable = source->Name();
  const std::string foundColumn = source->GetColumnName(ColumnNo);
  for (int32_t i = 0; i < FTableCount; ++i) {
    // A listed handle may no longer have an open relation; it is passed over.
    TKdbRelation* relation = FSession.GetRelation(FTableOrder[i]);
    if (!relation) continue;
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
      std::string originTable, originColumn;
      relation->GetColumnOrigin(column, originTable, originColumn);
      // Table and column origin both have to match. If the name was found as column Name of T, a
      // context relation whose column 2 originates from T's Name answers with its own handle and
      // 2. On a return of false the two output values may still name the column outside the
      // context, so callers have to go by the result.
      if (SameText(originTable, foundTable) && SameText(originColumn, foundColumn) &&
          relation != source) {
        Handle = relation->TableNo();
        ColumnNo = column;
        return true;
      }
    }
  }
  return false;
}

int32_t IndexOfContextTable(const TKdbDbContext& Context, int32_t Handle) {
  const auto& order = Context.TableOrder();
  for (int32_t i = 0; i < Context.TableCount(); ++i)
    if (order[i] == Handle) return i;
  // The count is never a valid position, so callers detect a missing handle by comparing the
  // result with TableCount.
  return Context.TableCount();
}

// ---------------------------------------------------------------------------
// Saving and restoring
//
// On the stack, pushed in this order: the current table, the table order,
// the position of each accessor (handles ascending), the set of handles
// whose positions were pushed, and the table count.  The set lets the pop
// take back exactly the positions pushed, whatever accessors came or went
// in between; the saved position of an accessor that went is dropped.

void PushDbContext(TKdbDbContext& Context, TKdbStack& Stack) {
  Stack.Push(&Context.FCurrentTable, 2);
  // The whole array is saved, not just the listed part, so the size is the same for the pop
  // whatever the table count is.
  Stack.Push(Context.FTableOrder.data(), int32_t(sizeof(int16_t) * Context.FTableOrder.size()));
  TKdbByteSet pushed{};
  for (int32_t handle = 1; handle <= 254; ++handle) {
    TKdbAccessor* accessor = Context.GetAccessor(handle);
    if (!accessor) continue;
    // Remembers the top of the stack, so that the nodes PushPosition adds can be counted
    // afterwards.
    const TKdbStackNode* before = Stack.Mark();
    if (accessor->PushPosition() == 0) {
      ByteSetInclude(pushed, handle);
      // The size of the saved position, so it can be dropped without its
      // accessor.
      int32_t nodes = 0;
      for (const TKdbStackNode* node = Stack.Mark(); node != before; node = node->Next) ++nodes;
      // The count goes on top of the position it describes and is not included in it. The pop thus
      // reads it first and knows how many nodes lie below.
      Stack.Push(&nodes, 4);
    }
  }
  Stack.Push(pushed.data(), int32_t(pushed.size()));
  Stack.Push(&Context.FTableCount, 4);
}

void PopDbContext(TKdbDbContext& Context, TKdbStack& Stack) {
  Stack.Pop(&Context.FTableCount, 4);
  TKdbByteSet pushed{};
  Stack.Pop(pushed.data(), int32_t(pushed.size()));
  // Descending, as the push was ascending. With positions saved for handles 2 and 5, that of 5
  // lies on top and has to go first.
  for (int32_t handle = 254; handle >= 1; --handle) {
    if (!ByteSetContains(pushed, handle)) continue;
    int32_t nodes = 0;
    Stack.Pop(&nodes, 4);
    TKdbAccessor* accessor = Context.GetAccessor(handle);
    // For an accessor that is gone, a count of 3 means three drops, which uncovers the count of
    // the next lower handle.
    if (!accessor || accessor->PopPosition() != 0)
      for (int32_t i = 0; i < nodes; ++i) Stack.Drop();
  }
  Stack.Pop(Context.FTableOrder.data(), int32_t(sizeof(int16_t) * Context.FTableOrder.size()));
  Stack.Pop(&Context.FCurrentTable, 2);
}

// ---------------------------------------------------------------------------
// Calculations and conditions in a context

namespace {

TKdbDbContext& SolverContext(TKdbServices* Services) {
  CheckPrecondition(Services && Services->Solver(), "A context expression needs the session's solver");
  TKdbDbContext* context = Services->Solver()->GetContext();
  CheckPrecondition(context != nullptr, "The solver has no database context");
  return *context;
}

// Compiles with TableNo as the context's current table for the time of it.
template <class TCompile>
void CompileWithCurrentTable(TKdbDbContext& Context, int16_t TableNo, TCompile&& Compile) {
  // The old current table is captured before the new one is set, and the destructor restores it
  // also when Compile raises.
  struct TRestore {
    TKdbDbContext& Context;
    int16_t Current;
    ~TRestore() { Context.SetCurrentTable(Current); }
  } restore{Context, Context.CurrentTable()};
  Context.SetCurrentTable(TableNo);
  Compile();
}

// Puts Record into the accessor of TableNo of Context while Evaluate runs.
template <class TEvaluate>
auto WithRecord(TKdbDbContext& Context, int16_t TableNo, const uint8_t* Record, TEvaluate&& Evaluate) {
  // Record must point to at least GetRecordSize() bytes of the accessor's relation, since the
  // buffer below is given that length.
  CheckPrecondition(TableNo > 0 && Record != nullptr, "A context evaluation needs a table and a record");
  TKdbAccessor* accessor = Context.GetAccessor(TableNo);
  CheckPrecondition(accessor != nullptr, "The context has no accessor for the table");
  TKdbRelation* relation = accessor->GetRelation();
  CheckPrecondition(relation != nullptr, "The context's accessor has lost its table");
  // The evaluation only reads the record.
  TKdbBytes record(const_cast<uint8_t*>(Record), static_cast<size_t>(relation->GetRecordSize()));
  const TKdbBytes own = accessor->SwapRecordBuffer(record);
  // Runs after the result of Evaluate is formed. Nested evaluations on the same table unwind from
  // the inside out, so each one gives back the buffer it found.
  struct TRestore {
    TKdbAccessor& Accessor;
    TKdbBytes Own;
    ~TRestore() { Accessor.SetRecordBuffer(Own); }
  } restore{*accessor, own};
  return Evaluate();
}

}  // namespace

TKdbDbContext& TKdbContextCalculation::GetContext() { return SolverContext(FServices); }

void TKdbContextCalculation::Prepare(int16_t TableNo) {
  TKdbDbContext& context = GetContext();
  CompileWithCurrentTable(context, TableNo, [&] { CompileInContext(context); });
  // Reached only when the compilation did not raise; otherwise the previously prepared table stays
  // noted.
  FPreparedTable = TableNo;
}

void TKdbContextCalculation::Calculate(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value) {
  CalculateInContext(TableNo, RecordBuffer, Value, GetContext());
}

void TKdbContextCalculation::CalculateInContext(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value,
                                                TKdbDbContext& Context) {
  // The caller's context is used for both the record and the evaluation, so this path does not
  // need the solver to have a current context.
  WithRecord(Context, TableNo, RecordBuffer, [&] { EvaluateInContext(Context, Value); });
}

TKdbDbContext& TKdbContextCondition::GetContext() { return SolverContext(FServices); }

void TKdbContextCondition::Prepare(int16_t TableNo) {
  TKdbDbContext& context = GetContext();
  CompileWithCurrentTable(context, TableNo, [&] { CompileInContext(context); });
  FPreparedTable = TableNo;
}

// No record is put in here: the condition sees whatever the context's accessors hold at the
// moment.
bool TKdbContextCondition::Evaluate() { return EvaluateInContext(GetContext()); }

bool TKdbContextCondition::EvaluateRecord(int16_t TableNo, const uint8_t* RecordBuffer) {
  return EvaluateRecordInContext(TableNo, RecordBuffer, GetContext());
}

bool TKdbContextCondition::EvaluateRecordInContext(int16_t TableNo, const uint8_t* RecordBuffer,
                                                   TKdbDbContext& Context) {
  return WithRecord(Context, TableNo, RecordBuffer, [&] { return EvaluateInContext(Context); });
}
