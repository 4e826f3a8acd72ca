// The table-set functions (Sel, Link, Exists, CountRecs, SumRecs), Choice
// with the compiler's scan of its alternatives, and ExecMacro.
//
// A table-set function carries the tables its nested code reads.  Without
// a table besides the context's current one it is a record loop over that
// table (KdbCoreSolverAggregates.cpp); over more tables the SQL engine's
// query execution plan joins the linked records to the current one, under
// read locks of the tables and their masters, with the context's positions
// saved; locks and positions are given back on every path.
#include <memory>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SqlServices.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"

// The operands, first the table set and then the nested code, are read in checking passes too, so
// FPos stands behind them even when nothing runs. The helpers return failures as negative codes,
// which are negated for Fail.
void TKdbCoreSolver::CallTableSetFunction(uint8_t Opcode, TKdbVariant& Result) {
  TKdbCodeTableSet tables{};
  if (CodeFailed(ReadCodeTableSet(*FCode, FPos, tables))) return;
  EnterLevel(1);
  std::string nested;
  if (CodeFailed(ReadCodeShortString(*FCode, FPos, nested))) return;
  TKdbCode code(nested);
  TKdbDbContext* context = GetContext();
  TKdbByteSet others{};
  std::copy(tables.begin(), tables.end(), others.begin());
  if (context) ByteSetExclude(others, context->CurrentTable());
  // A checking pass, or one already in error, loops over no record: it answers Integer 0 and marks
  // the evaluation volatile.
  if (!IsExecuting() || FErrorCode != 0) {
    MarkVolatile();
    KdbVarSetInt(Result, false, 0);
    return;
  }
  // Sel is decided once, on the records as they stand, so it takes no locks here and builds no
  // plan.
  if (Opcode == ocSel) {
    if (const TKdbResult selected = SelectCondition(Result, code); selected < 0) Fail(-selected);
    return;
  }
  // With table 1 current, a set of table 1 alone leaves others empty and takes the record loop;
  // tables 1 and 2 leave 2 and need the plan. Entry 0 is not looked at.
  bool alone = true;
  for (int32_t t = 1; t <= 254; ++t) alone = alone && !ByteSetContains(others, t);
  if (alone) {
    if (const TKdbResult looped = LoopRecords(Opcode, code, Result); looped < 0) Fail(-looped);
    return;
  }
  if (const TKdbResult looped = LoopTableSet(Opcode, Result, code, others); looped < 0) Fail(-looped);
}

// Returns 0 or a negated error code. On every exit the locals go in reverse order of declaration:
// positions are restored first, then the plan is destroyed, then the locks are released, so the
// records are put back while their tables are still read-locked.
TKdbResult TKdbCoreSolver::LoopTableSet(uint8_t Opcode, TKdbVariant& Result, TKdbCode& Code,
                                        const TKdbByteSet& Tables) {
  TKdbLocalSession* session = LocalSession();
  TKdbDbContext* context = GetContext();
  IKdbSqlServices* sql = SqlServices();
  if (session == nullptr || context == nullptr) return -KdbErrorInvalidTable;
  if (sql == nullptr) return -KdbErrorNotSupported;
  TKdbAccessor* current = GetAccessor(context->CurrentTable());
  // Only ocLoopRecs feeds aggregates: they are reset here, updated for each match and once more
  // after the loop.
  if (Opcode == ocLoopRecs) ResetAggregates(0, Tables, false);
  TKdbAdlModel& model = session->LinkModel();
  model.SetPrimaryTable(context->CurrentTable());
  TKdbByteSet locked{};
  CollectMasterTables(*session, model, Tables, locked);
  // A refused lock leaves none of the set locked.
  if (const TKdbResult lock = session->ReadLockRelationSet(locked); lock < 0) return lock;
  // Declared only once the lock has succeeded, so a refused lock is not unlocked. It refers to the
  // set itself, which must not change from here on.
  struct TLocks {
    TKdbLocalSession& Session;
    const TKdbByteSet& Set;
    ~TLocks() { Session.ReadUnlockRelationSet(Set); }
  } locks{*session, locked};
  std::unique_ptr<IKdbQueryExecutionPlan> plan = sql->CreateQueryExecutionPlan(session);
  if (!plan) return -KdbErrorNotSupported;
  PushDbContext(*context, FServices.Stack());
  struct TSavedContext {
    TKdbDbContext& Context;
    TKdbStack& Stack;
    ~TSavedContext() { PopDbContext(Context, Stack); }
  } saved{*context, FServices.Stack()};
  plan->Build(&model, context, Tables, u"");
  // Holds the current table at its present record, so that the rows combine this record with those
  // of the other tables.
  if (current != nullptr) plan->SetFixedRecord(context->CurrentTable(), current->RecNo());
  uint16_t level = 0;
  if (const TKdbResult validated = ValidateCondition(level, Code, 2); validated < 0) return validated;

  plan->Rewind();
  int64_t matches = 0;
  double sum = 0;
  while (plan->Next()) {
    // The nested code of SumRecs yields a value, not a yes or no. The position starts at 1 again
    // for each row because Evaluate advances it, and the volatile status is no failure.
    if (Opcode == ocSumRecs) {
      TKdbVariant value;
      int32_t position = 1;
      const uint16_t error = Evaluate(0, Code, position, KdbModeExecute, value, level);
      if (error != 0 && error != KdbEvaluateVolatile) return -int32_t(error);
      if (value.VType == KdbVtInteger) {
        sum += double(value.VInteger);
      } else if (value.VType == KdbVtReal) {
        sum += value.VReal;
      } else {
        // Any type but Integer and Real, null included, ends the sum with an error instead of
        // counting as 0.
        ErrorText = EasyTypeName(uint16_t(value.VType)) + u"->" + EasyTypeName(KdbVtReal);
        return -KdbErrorTypeMismatch;
      }
      continue;
    }
    int32_t pair = 0;
    int32_t error = 0;
    const bool holds = AnalyseCondition(0, Code, pair, error, KdbModeExecute);
    if (error != 0) return -error;
    if (!holds) continue;
    ++matches;
    // One match settles Exists, so later rows are not read and cannot make it fail.
    if (Opcode == ocExists) break;
    if (Opcode == ocLoopRecs)
      if (const TKdbResult updated = UpdateAggregates(Tables); updated < 0) return updated;
  }
  switch (Opcode) {
    case ocSumRecs:
      KdbVarSetReal(Result, false, sum);
      break;
    case ocCountRecs:
      KdbVarSetInt(Result, false, matches);
      break;
    case ocLoopRecs: {
      // This last update runs even without a match, and with entry 0 added to the set.
      TKdbByteSet withAggregates = Tables;
      ByteSetInclude(withAggregates, 0);
      if (const TKdbResult updated = UpdateAggregates(withAggregates); updated < 0) return updated;
      KdbVarSetInt(Result, false, matches > 0 ? 1 : 0);
      break;
    }
    default:
      KdbVarSetInt(Result, false, matches > 0 ? 1 : 0);
      break;
  }
  return 0;
}

// Decides the condition once for the current positions. On an error Result is left as it was and
// the negated code is returned.
TKdbResult TKdbCoreSolver::SelectCondition(TKdbVariant& Result, TKdbCode& Code) {
  uint16_t level = 0;
  if (const TKdbResult validated = ValidateCondition(level, Code, 2); validated < 0) return validated;
  int32_t pair = 0;
  int32_t error = 0;
  const bool holds = AnalyseCondition(0, Code, pair, error, KdbModeExecute);
  if (error != 0) return -error;
  KdbVarSetInt(Result, false, holds ? 1 : 0);
  return 0;
}

// 213, the offsets (entry i: where alternative i + 1 starts, counted from
// the selector on; the last: behind the last alternative), the selector,
// the alternatives, a zero byte.
void TKdbCoreSolver::EvaluateChoice(TKdbVariant& Result) {
  // Each character of offsets is a number, counted from 1 at the selector. With base 20 and
  // offsets 4, 7, 10 the alternatives start at 23 and 26, the zero byte is at 29 and end is 30.
  std::u16string offsets;
  if (!ReadWideText(offsets)) return;
  if (offsets.size() < 2) {
    Fail(KdbErrorIncomplete);
    return;
  }
  const int32_t count = int32_t(offsets.size()) - 1;
  const int32_t base = FPos;
  const int32_t end = base + int32_t(offsets.back());
  // The zero byte at end - 1 must lie within the code; end itself may be one past it.
  if (end - 1 > int32_t(FCode->size())) {
    Fail(KdbErrorIncomplete);
    return;
  }
  TKdbVariant selector;
  if (!ReadArgument(KdbVtInteger, selector)) return;
  if (FMode > 1) {
    // Executing evaluates the chosen alternative alone. The last one doubles as the default: of
    // three, a selector of 0, 7 or no Integer takes the third.
    int64_t chosen = selector.VType == KdbVtInteger ? selector.VInteger : 0;
    if (chosen < 1 || chosen > count) chosen = count;
    FPos = base + int32_t(offsets[size_t(chosen - 1)]) - 1;
    ReadExpression(Result);
  } else {
    KdbVarClear(Result);
    // Checking reads each alternative, so errors and types in the ones not chosen show up too. Two
    // types need to be compatible in one direction only, and the last alternative taken stays as
    // the result. A null is taken only while there is no result yet.
    for (int32_t i = 0; i < count && FErrorCode <= 0; ++i) {
      FPos = base + int32_t(offsets[size_t(i)]) - 1;
      TKdbVariant alternative;
      ReadExpression(alternative);
      if (FErrorCode > 0) return;
      const uint16_t type = uint16_t(alternative.VType);
      if (type == KdbVtEmpty || (type == uint16_t(KdbVtNull) && Result.VType != KdbVtEmpty)) continue;
      if (Result.VType != KdbVtEmpty && !IsTypeCompatible(Result.VType, type, StrictTyping) &&
          !IsTypeCompatible(type, Result.VType, StrictTyping)) {
        Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Result.VType)) + u"->" + EasyTypeName(type));
        return;
      }
      Result = std::move(alternative);
    }
  }
  // Whichever alternative ran, evaluation goes on behind the zero byte.
  if (FErrorCode <= 0) FPos = end;
}

void TKdbCoreSolver::ScanChoiceAlternatives(TKdbVariant& Result) {
  TKdbVariant selector;
  if (!ReadArgument(KdbVtInteger, selector)) return;
  std::u16string offsets;
  while (FErrorCode <= 0 && AcceptChar(ocComma)) {
    // FPos stands behind the comma here. With the selector at position 2, an alternative at 6 is
    // noted as 5, the count from 1 that EvaluateChoice expects.
    offsets.push_back(char16_t(FPos - 1));
    TKdbVariant alternative;
    ReadExpression(alternative);
  }
  // The closing entry makes the text one longer than the number of alternatives.
  offsets.push_back(char16_t(FPos - 1));
  MarkVolatile();
  KdbVarSetString(Result, std::move(offsets), false);
}

void TKdbCoreSolver::ExecMacro(TKdbVariant&) {
  std::u16string module;
  if (!ReadStringArg(module, ocOpen, u"", false)) {
    if (FErrorCode <= 0) Fail(KdbErrorSyntax, module);
    return;
  }
  if (!EnterModule || !EnterModule(module)) {
    Fail(KdbErrorFileNotFound, module);
    return;
  }
  // The arguments are evaluated after the module is entered and their values dropped; Result is
  // not touched. LeaveModule runs even if one of them fails, so it pairs with EnterModule.
  while (FErrorCode <= 0 && AcceptChar(ocComma)) {
    TKdbVariant argument;
    ReadExpression(argument);
  }
  if (FErrorCode <= 0) ExpectClose();
  if (LeaveModule) LeaveModule();
}
