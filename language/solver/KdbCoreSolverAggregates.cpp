// Aggregates and record loops.
//
// Aggregates are statistic-function variables (227, the aggregate code, the
// group count, the argument code) and user aggregates among the program
// variables.  An update evaluates each aggregate of a table set for the
// current record; a reset empties them at the start of a run or a group.
// The record loops of Link, Exists, CountRecs and SumRecs walk the current
// table of the context under a read lock and drive the updates; they give
// back exactly what they took (position, access path, read lock) on every
// path.
#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbAggregateRules.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "storage/KdbRelation.h"

namespace {

// The code is the second byte of a definition, and its numeric order matters: ResetAggregates
// selects by range. A group reset takes codes from 4 up, so first, last and pick (1 to 3) keep
// their values, and an all-tables reset takes only 11 and 12. A new code must be placed with those
// ranges in mind.
constexpr uint8_t AggFirst = 1, AggLast = 2, AggPick = 3, AggSum = 4, AggMax = 5, AggMin = 6, AggMaxN = 7,
                  AggMinN = 8, AggCount = 9, AggAvg = 10, AggZSum = 11, AggZCount = 12;

// Aggregates compare texts without regard to case.
constexpr TKdbCollateFlags AggregateCollation = 0;

// Equality, not overlap: an aggregate over tables 1 and 2 is left alone by an update for table 1
// alone.
bool SameSet(const TKdbByteSet& A, const TKdbByteSet& B) { return A == B; }

// The set that marks an aggregate as running over all tables. Because sets are compared for
// equality, whoever declares such an aggregate must include exactly 1 to 254, without 0 and 255.
TKdbByteSet AllTables() {
  TKdbByteSet set{};
  for (int32_t t = 1; t <= 254; ++t) ByteSetInclude(set, t);
  return set;
}

// The variable's value, made if it has none yet.
TKdbVariant& ValueOf(TKdbStatisticFunction& Function) {
  // The reference returned below is to the function's own value, so writes through it need no
  // SetValue afterwards. The initial value has the function's language type, but HasValue stays as
  // it was: a typed zero does not count as a result.
  if (!Function.Value()) {
    TKdbVariant zero;
    KdbVarInitAsType(zero, TKdbValueType(Function.LanguageType()));
    Function.SetValue(zero);
  }
  return *Function.Value();
}

// A code of a user aggregate, run for its object with the run flag set:
// the evaluator's error code.
uint16_t RunAggregateCode(TKdbCoreSolver& Solver, const TKdbUserAggregate& Aggregate, const TKdbCode& Code,
                          TKdbVariant& Value) {
  // The old flag is put back rather than cleared, since the caller may itself be in a run.
  const bool run = Solver.RunFlag;
  Solver.RunFlag = true;
  int32_t position = 1;
  uint16_t level = 0;
  const uint16_t error = Solver.Evaluate(Aggregate.SelfObject(), Code, position, KdbModeExecute, Value, level);
  Solver.RunFlag = run;
  return error;
}

}  // namespace

// Keeps the best entries seen so far in List, best first, and in Value the best one that no longer
// fits, so with two slots Value is the third greatest or third smallest. Greatest over 5, 3, 9, 4:
// 5 and 3 fill the list; 9 pushes 3 out into Value, leaving 9, 5; 4 beats 3 but not 5 and becomes
// Value. Until the list overflows HasValue stays false.
void UpdateExtremeN(const TKdbAggregateCompare& Compare, bool Max, const TKdbVariant& V, TKdbVariant& Value,
                    bool& HasValue, std::vector<TKdbVariant>& List) {
  // Compare answers 3 when its first argument is greater and 1 when it is less; other answers
  // never count as beating.
  const int16_t beyond = Max ? 3 : 1;
  auto beats = [&](const TKdbVariant& A, const TKdbVariant& B) { return Compare(A, B) == beyond; };
  // Value is no better than the worst list entry, so what fails to beat it cannot enter the list
  // either.
  if (HasValue && !beats(V, Value)) return;
  if (List.size() < 2) List.resize(2);
  // Walks up from the end past empty slots and worse entries. Since beating is strict, a duplicate
  // lands behind its equal and takes a slot of its own.
  size_t at = List.size();
  while (at > 0 && (KdbVarIsEmpty(List[at - 1]) || beats(V, List[at - 1]))) --at;
  if (at >= List.size()) {
    KdbVarCopy(Value, V);
    HasValue = true;
    return;
  }
  // The last entry is saved before the shift below overwrites it.
  if (!KdbVarIsEmpty(List.back())) {
    KdbVarCopy(Value, List.back());
    HasValue = true;
  }
  for (size_t i = List.size() - 1; i > at; --i) List[i] = std::move(List[i - 1]);
  KdbVarCopy(List[at], V);
}

TKdbResult TKdbCoreSolver::UpdateAggregates(const TKdbByteSet& TableSet) { return ComputeAggregates(TableSet); }

// Evaluates the argument of each active function whose set equals TableSet and folds it into that
// function's value. Stops at the first error and returns it negated; variables already handled
// keep their new values.
TKdbResult TKdbCoreSolver::ComputeAggregates(const TKdbByteSet& TableSet) {
  // An aggregate's own argument may read another aggregate: that never
  // starts a nested update.
  if (FVariables.AggregateGuard() != 0) return 0;
  // Clears the guard on the early exits too; left set, it would turn later updates into silent
  // no-ops.
  struct TGuard {
    TKdbVariables& Variables;
    explicit TGuard(TKdbVariables& V) : Variables(V) { Variables.SetAggregateGuard(1); }
    ~TGuard() { Variables.SetAggregateGuard(0); }
  } guard(FVariables);
  TKdbResult result = 0;
  for (int32_t number = 1; number <= FVariables.GetVariableCount() && result >= 0; ++number) {
    TKdbVariable* variable = FVariables.GetVariable(number, false);
    if (auto* function = dynamic_cast<TKdbStatisticFunction*>(variable)) {
      if (!function->IsActive() || !SameSet(function->TableSet(), TableSet)) continue;
      const TKdbCode definition(function->Name());
      TKdbVariant v;
      // Positions count from 1, so 4 is the first byte after the opcode, the aggregate code and
      // the group byte.
      int32_t position = 4;
      uint16_t level = 0;
      const uint16_t error = Evaluate(0, definition, position, KdbModeExecute, v, level);
      if (error != 0 && error != KdbEvaluateVolatile) {
        result = -int32_t(error);
        break;
      }
      const uint8_t code = function->AggregateCode();
      TKdbVariant& value = ValueOf(*function);
      if (code == AggPick) {
        // One byte past the argument starts an optional condition, which decides whether this
        // record's value replaces the old one. Without a condition each record replaces it. This
        // branch comes before the null test, so a null can be picked.
        ++position;
        bool holds = true;
        if (position <= int32_t(definition.size())) {
          TKdbCode condition = definition.substr(size_t(position - 1));
          int32_t pair = 0;
          int32_t conditionError = 0;
          holds = AnalyseCondition(0, condition, pair, conditionError, KdbModeExecute);
          if (conditionError != 0) {
            result = -conditionError;
            break;
          }
        }
        if (holds) {
          KdbVarCopy(value, v);
          function->SetHasValue(true);
        }
        continue;
      }
      // Nulls are passed over, so counting 1, null, 2 gives 2 and first over null, 5, 7 gives 5.
      // The sums hand the null on to AddValues.
      if (KdbVarIsNull(v) && code != AggSum && code != AggZSum) continue;
      switch (code) {
        case AggFirst:
          if (!function->HasValue()) {
            KdbVarCopy(value, v);
            function->SetHasValue(true);
          }
          break;
        case AggLast:
          KdbVarCopy(value, v);
          function->SetHasValue(true);
          break;
        case AggSum:
        case AggZSum: {
          const TKdbResult added = AddValues(value, v);
          // The break leaves only the switch; the loop condition on result then ends the pass.
          if (added < 0) result = added;
          function->SetHasValue(true);
          break;
        }
        case AggMax:
        case AggMin: {
          const int16_t answer = CompareVariants(v, value, AggregateCollation);
          // The first value is taken without regard to the comparison. Otherwise the initial zero
          // would win a maximum over -5 and -3.
          if (!function->HasValue() || answer == (code == AggMax ? 3 : 1)) {
            KdbVarCopy(value, v);
            function->SetHasValue(true);
          }
          break;
        }
        case AggMaxN:
        case AggMinN: {
          bool has = function->HasValue();
          UpdateExtremeN([&](const TKdbVariant& A, const TKdbVariant& B) { return CompareVariants(A, B, AggregateCollation); },
                         code == AggMaxN, v, value, has, function->Values());
          function->SetHasValue(has);
          break;
        }
        case AggCount:
        case AggZCount: {
          TKdbVariant one;
          KdbVarSetInt(one, false, 1);
          if (KdbVarIsEmpty(value) || KdbVarIsNull(value)) KdbVarSetInt(value, false, 0);
          const TKdbResult added = AddValues(value, one);
          if (added < 0) result = added;
          function->SetHasValue(true);
          break;
        }
        case AggAvg: {
          // Here the list holds the running sum and the count, not extremes. For 1, 2, 4 it ends
          // as 7.0 and 3, and the value is 7 / 3. An entry of another type, as in a new list,
          // counts as zero.
          std::vector<TKdbVariant>& list = function->Values();
          if (list.size() < 2) list.resize(2);
          const double sum = (list[0].VType == KdbVtReal ? list[0].VReal : 0.0) + double(KdbVarToFloat(v));
          const int64_t count = (list[1].VType == KdbVtInteger ? list[1].VInteger : 0) + 1;
          KdbVarSetReal(list[0], false, sum);
          KdbVarSetInt(list[1], false, count);
          KdbVarSetReal(value, false, sum / double(count));
          function->SetHasValue(true);
          break;
        }
        default:
          break;
      }
    } else if (auto* aggregate = dynamic_cast<TKdbUserAggregate*>(variable)) {
      // A user aggregate has no table set of its own: every update steps it.
      TKdbVariant value;
      const uint16_t error = RunAggregateCode(*this, *aggregate, aggregate->StepCode(), value);
      if (error != 0 && error != KdbEvaluateVolatile) {
        result = -int32_t(error);
        break;
      }
      aggregate->SetValue(value);
    }
  }
  return result;
}

// Empties functions in one of three ways. A nonzero Group takes codes from sum up over all tables
// with that group byte; All takes the two Z codes over all tables; otherwise each code with
// exactly TableSet is taken. Group wins over All, and both ignore TableSet. User aggregates run
// their initial code in all three cases.
void TKdbCoreSolver::ResetAggregates(int32_t Group, const TKdbByteSet& TableSet, bool All) {
  TKdbByteSet match = TableSet;
  uint8_t lowest = AggFirst;
  if (Group != 0) {
    match = AllTables();
    lowest = AggSum;
  } else if (All) {
    match = AllTables();
    lowest = AggZSum;
  }
  for (int32_t number = 1; number <= FVariables.GetVariableCount(); ++number) {
    TKdbVariable* variable = FVariables.GetVariable(number, false);
    if (auto* function = dynamic_cast<TKdbStatisticFunction*>(variable)) {
      const uint8_t code = function->AggregateCode();
      if (code < lowest || code > AggZCount || !SameSet(function->TableSet(), match)) continue;
      const std::string& name = function->Name();
      // Index 2 counts from zero: the third byte, just before the argument that ComputeAggregates
      // evaluates from position 4.
      if (Group != 0 && (name.size() < 3 || uint8_t(name[2]) != Group)) continue;
      function->Clear();
      for (TKdbVariant& entry : function->Values()) KdbVarClear(entry);
      // Without this, first, maximum and minimum would compare with or keep the emptied value
      // instead of taking the next one.
      function->SetHasValue(false);
    } else if (auto* aggregate = dynamic_cast<TKdbUserAggregate*>(variable)) {
      TKdbVariant ignored;
      // A failing initial code leaves the aggregate as it is.
      RunAggregateCode(*this, *aggregate, aggregate->InitialCode(), ignored);
    }
  }
}

// Count, exists and link test Code as a condition for each record, while SumRecs adds up what Code
// evaluates to. The guards are built only after their resource was taken and unwind in reverse:
// access path, read lock, position.
TKdbResult TKdbCoreSolver::LoopRecords(uint8_t Opcode, TKdbCode& Code, TKdbVariant& Result) {
  TKdbDbContext* context = GetContext();
  TKdbAccessor* accessor = context ? context->GetCurrentAccessor() : nullptr;
  if (!accessor) return -KdbErrorInvalidTable;
  if (const TKdbResult pushed = accessor->PushPosition(); pushed < 0) return pushed;
  // From here on only what was taken is given back.
  struct TPosition {
    TKdbAccessor* Accessor;
    ~TPosition() { Accessor->PopPosition(); }
  } position{accessor};
  uint16_t level = 0;
  if (const TKdbResult validated = ValidateCondition(level, Code, 2); validated < 0) return validated;
  const int16_t table = accessor->Handle();
  // Done before the first record is read, so a link that matches nothing leaves the aggregates of
  // this table empty rather than with old results.
  if (Opcode == ocLoopRecs) {
    TKdbByteSet only{};
    ByteSetInclude(only, table);
    ResetAggregates(0, only, false);
  }
  TKdbRelation* relation = accessor->GetRelation();
  if (!relation) return -KdbErrorInvalidTable;
  if (const TKdbResult locked = relation->BeginRead(); locked < 0) return locked;
  struct TReadLock {
    TKdbRelation* Relation;
    ~TReadLock() { Relation->EndRead(); }
  } lock{relation};
  // Must be read before SelectBestIndex, which may change them.
  const uint8_t mode = accessor->AccessMode();
  const uint8_t index = accessor->IndexNo();
  struct TPath {
    TKdbAccessor* Accessor;
    uint8_t Mode, Index;
    ~TPath() { Accessor->SetAccessPath(Mode, Index); }
  } path{accessor, mode, index};
  if (const TKdbResult selected = accessor->SelectBestIndex(Code); selected < 0) return selected;
  // An empty table thus gives integer 0, and SumRecs has a start value to add to.
  KdbVarSetInt(Result, false, 0);
  TKdbResult moved = accessor->First();
  while (moved == 0) {
    if (Opcode == ocSumRecs) {
      TKdbVariant value;
      const int32_t error = EvaluateCode(level, Code, value);
      if (error > 0) return -error;
      if (const TKdbResult added = AddValues(Result, value); added < 0) return added;
    } else {
      int32_t pair = 0;
      int32_t error = 0;
      const bool holds = AnalyseCondition(0, Code, pair, error, KdbModeExecute);
      if (error != 0) return -error;
      if (holds) {
        if (Opcode == ocExists) {
          KdbVarSetInt(Result, false, 1);
          break;
        }
        if (Opcode == ocLoopRecs) {
          // The link's result only says whether some record matched; the aggregates carry the
          // rest.
          KdbVarSetInt(Result, false, 1);
          TKdbByteSet only{};
          ByteSetInclude(only, table);
          if (const TKdbResult updated = UpdateAggregates(only); updated < 0) return updated;
        } else {
          KdbVarSetInt(Result, false, Result.VInteger + 1);
        }
      }
    }
    moved = accessor->Next();
  }
  // Running off the end is the normal finish; moved is still 0 when Exists stopped at its first
  // match. Other codes are real errors.
  return moved == -KdbErrorRecordNotFound || moved == 0 ? 0 : moved;
}
