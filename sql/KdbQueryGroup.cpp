// GROUP BY, aggregates, HAVING, TOP, RASTER and DISTINCT.
//
// A grouped or DISTINCT block fills its simple result set first, the
// intermediate: one row per combination of base records that passes WHERE,
// sorted by the GROUP BY items.  Group walks it once and writes a row of
// the group table whenever the group key changes; the aggregate calls of
// the select list and HAVING keep their state in the expression tree and
// are reset and fed by two visitors.  FillDistinct copies every row into
// the group table and lets a unique index over the row refuse duplicates.
// Keys compare texts without case, and memo, blob and relation values take
// no part in a key.
//
// When every aggregate is a standard one and the group key's values
// compare as their bytes, the rows are not kept at all: the intermediate
// folds them as the plan makes them, a hash of the group key giving each
// row its group, and the aggregates take the row at once into the
// group's own state in TKdbAggregateStates, which the calls take over
// when the group's row is written.  The intermediate then holds one row per group, its last one, in
// group order, and the walk writes one group row per intermediate row.  A
// failure met on a group's rows is kept with the group and raised where
// the walk over every row would have met it.
//
// RASTER adds rows after the last group: the grouped column counts on from
// the FROM value by STEP, one step per group row written or refused, and
// raster rows follow while that value stays below TO.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlAggregates.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlFunctions.h"
#include "storage/KdbColumnCopy.h"
#include "storage/KdbFieldCodec.h"
#include "storage/KdbKeys.h"

namespace {

// The statement interface's codes of a failed walk, of a RASTER that
// cannot be set up and of an intermediate that cannot be read-locked.
constexpr TKdbResult KdbGroupFailed = -60;
constexpr TKdbResult KdbRasterFailed = -7;
constexpr TKdbResult KdbGroupNotLockable = -31;

// The outermost aggregate calls of the select elements and of HAVING, in
// the order a walk meets them.  The walk runs once per query: the tree does
// not change while the rows are grouped, and a walk per row would cost more
// than the aggregates themselves.
class TAggregateCollector : public TKdbSyntaxNodeVisitor {
public:
  TAggregateCollector() : TKdbSyntaxNodeVisitor(true) {}
  bool Visit(TObject* Node) override {
    auto* function = SyntaxNodeAs<TKdbFunction>(Node);
    if (!function || !function->IsAggregate()) return true;
    Calls.push_back(function);
    return false;
  }
  std::vector<TKdbFunction*> Calls;
};

std::vector<TKdbFunction*> CollectAggregates(TKdbSqlSelectExpression& Block) {
  TAggregateCollector collector;
  for (int32_t i = 0; i < Block.GetElementCount(); ++i)
    if (TKdbSqlSelectElement* element = Block.GetElement(i); element->HasExpression())
      element->Expression->Accept(collector);
  if (Block.Having) Block.Having->Accept(collector);
  return std::move(collector.Calls);
}

void ResetAggregates(const std::vector<TKdbFunction*>& Calls) {
  for (TKdbFunction* call : Calls) call->ResetAggregate();
}

void UpdateAggregates(const std::vector<TKdbFunction*>& Calls) {
  for (TKdbFunction* call : Calls) call->UpdateAggregate();
}

TKdbCoreSolver& SolverOf(TKdbLocalSession& Session) {
  auto* solver = dynamic_cast<TKdbCoreSolver*>(Session.GetSolver());
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported);
  return *solver;
}

// Records engine message Code and returns Result.
TKdbResult Fail(TKdbLocalSession& Session, int32_t Code, const std::string& Argument, TKdbResult Result) {
  Session.Services().SetError(Code, Argument);
  return Result;
}

void ReadOrRaise(TKdbAccessor& Accessor) {
  if (const TKdbResult read = Accessor.ReadRecord(); read < 0) RaiseKdbEngineError(-read);
}

// The column of the group table that a single GROUP BY item fills: the
// first select element without aggregate call that is that item; 0 when
// there is none or several items.
int32_t GroupedColumn(TKdbSqlSelectExpression& Block) {
  if (Block.GetGroupByCount() != 1) return 0;
  const std::u16string item = Block.GetGroupBy(0)->GetSqlText();
  for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
    TKdbSqlSelectElement* element = Block.GetElement(i);
    if (!element->HasExpression() || element->Expression->IsAggregate()) continue;
    if (CollateCompareW(element->Expression->GetSqlText(), item) == 0) return i + 1;
  }
  return 0;
}

// A text decimal number of at least 1; 0 otherwise.
int32_t ColumnNumberOf(const std::string& Text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (Text.empty() || Text.size() > 5 || !std::all_of(Text.begin(), Text.end(), digit)) return 0;
  return std::stoi(Text);
}

// The index text of the group table's order: the ORDER BY items, else its
// first column.
std::u16string GroupIndexText(TKdbRelation& GroupTable, const TKdbSqlSortSpecificationList& Order) {
  if (Order.GetCount() == 0) return u"${" + AnsiToWide(GroupTable.GetColumnName(1)) + u"}";
  return TKdbQuery::OrderIndexText(GroupTable, Order);
}

// A text of column numbers ("1, 3") with the columns of Relation written
// by name, as the coder reads them.
std::u16string NamedColumnsText(TKdbRelation& Relation, const std::u16string& Numbers) {
  std::u16string text;
  size_t start = 0;
  while (start < Numbers.size()) {
    size_t end = Numbers.find(u',', start);
    if (end == std::u16string::npos) end = Numbers.size();
    std::string item = WideToAnsi(Numbers.substr(start, end - start));
    item.erase(0, item.find_first_not_of(' '));
    const int32_t number = ColumnNumberOf(item);
    const std::string name = number >= 1 && number <= Relation.GetColumnCount() ? Relation.GetColumnName(number) : item;
    text += (text.empty() ? u"" : u", ") + std::u16string(u"${") + AnsiToWide(name) + u"}";
    start = end + 1;
  }
  return text;
}

bool TopReached(int32_t Top, TKdbRelation& Table) { return Top > 0 && Table.GetRecordCount() >= Top; }

// A group row that cannot be written is dropped with its error recorded
// (the message the write reported, when it reported one), and the walk
// goes on.
void RecordPostFailure(TKdbAccessor& Writer, TKdbResult Posted) {
  TKdbServices& services = *Writer.GetServices();
  if (services.ErrorCode() != Posted) services.SetError(-Posted, std::string());
  Writer.Cancel();
}

// Sets up the raster column and its three values; 0 or -7 with the cause
// recorded.  A STEP that is NULL, cannot be compared or is not above 0
// would never reach TO, so it is refused.
TKdbResult PrepareRaster(TKdbQuery& Query, TKdbSqlSelectExpression& Block, const std::u16string& GroupText) {
  TKdbLocalSession& session = *Query.Session;
  Query.RasterColumn = GroupedColumn(Block);
  if (Query.RasterColumn < 1)
    return Fail(session, KdbErrorNotAColumn, WideToAnsi(GroupText), KdbRasterFailed);
  TKdbCoreSolver& solver = SolverOf(session);
  const int16_t table = Query.ResultRelation->TableNo();
  auto evaluate = [&](TKdbExpression& Expression, TKdbVariant& Value) {
    TKdbByteSet tables{};
    TKdbCode code;
    if (session.GetCoder()->CompileCondition(0, table, Expression.GetKplText(), tables, code) < 0) return false;
    uint16_t level = 0;
    return solver.EvaluateCode(level, code, Value) == 0;
  };
  if (!evaluate(*Block.RasterStart, Query.RasterCurrent) || !evaluate(*Block.RasterEnd, Query.RasterLimit) ||
      !evaluate(*Block.RasterStep, Query.RasterStep))
    return KdbRasterFailed;
  TKdbVariant zero;
  KdbVarSetInt(zero, false, 0);
  if (solver.CompareVariants(Query.RasterStep, zero, 0) != 3)
    return Fail(session, KdbErrorInvalidParameter, "STEP", KdbRasterFailed);
  if (const TKdbResult added = solver.AddValues(Query.RasterLimit, Query.RasterStep); added < 0)
    return Fail(session, -added, WideToAnsi(solver.ErrorText), KdbRasterFailed);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Aggregate states of folded groups

namespace {

// A COUNT, SUM or AVG whose argument is a lone column of a number type
// reads the field straight from its table's current record: the value the
// argument's evaluation would give as a variant, without the evaluation.
// COUNT of a literal that is not null, COUNT(*) among them, counts every
// row.
struct TDirectColumn {
  TKdbAccessor* Accessor = nullptr;  // null: the call evaluates its argument
  TKdbFieldPlace Place{};
  int16_t Type = 0;
  bool EveryRow = false;
};

bool IsDirect(const TDirectColumn& Direct) { return Direct.Accessor || Direct.EveryRow; }

TDirectColumn DirectColumnOf(TSqlStdFunction& Call) {
  TDirectColumn direct;
  if (Call.Code != sqlFnSum && Call.Code != sqlFnAvg && Call.Code != sqlFnCount) return direct;
  if (Call.GetArgumentCount() < 1 || !Call.GetArgument(0)) return direct;
  TKdbExpression& argument = *Call.GetArgument(0);
  if (Call.Code == sqlFnCount && argument.IsLoneLiteral()) {
    // A literal gives the same value on every row: looked at once.
    try {
      TKdbVariant value;
      argument.EvaluateValue(value);
      direct.EveryRow = !KdbVarIsNull(value) && !KdbVarIsEmpty(value);
    } catch (const Exception&) {
    }
    return direct;
  }
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(argument.LoneFactor());
  if (!factor || !factor->IsColumnRef() || factor->Sign != 0 || !factor->Accessor()) return direct;
  TKdbRelation* relation = factor->Accessor()->GetRelation();
  const int32_t column = factor->ColumnNo();
  if (!relation || column < 1 || column > relation->GetColumnCount()) return direct;
  const int16_t type = relation->GetColumnType(column);
  uint16_t given = KdbVtEmpty;
  switch (type) {
    case ctFloat:
      given = KdbVtReal;
      break;
    case ctSmallInt:
    case ctByte:
    case ctLongInt:
    case ctHugeInt:
      given = KdbVtInteger;
      break;
    default:
      return direct;
  }
  // An argument cast to another type takes the evaluation.
  if (argument.ColumnType != SqlTypeUndetermined && ColumnTypeToEasyType(argument.ColumnType) != given) return direct;
  direct.Accessor = factor->Accessor();
  direct.Place = relation->ColumnPlace(column);
  direct.Type = type;
  return direct;
}

// The running state of a call that reads its column straight from the
// record: counts and sums as plain numbers, kept until the group's row is
// written.
struct TTypedState {
  int64_t Rows = 0;  // COUNT's count, AVG's rows taken
  int64_t Integer = 0;
  double Real = 0;
  bool Seen = false;  // SUM and AVG: a value was taken
};

// Takes the current row's value of Direct into State as Code does; false
// leaves the row to the call's own update (a record that cannot be read, a
// sum out of range), with State untouched.
[[gnu::always_inline]] inline bool TakeDirect(const TDirectColumn& Direct, int16_t Code, TTypedState& State) {
  if (Direct.EveryRow) {
    ++State.Rows;
    return true;
  }
  TKdbAccessor& accessor = *Direct.Accessor;
  // A table an outer join leaves on no record gives null, which no call
  // takes.
  if (accessor.IsNullRow()) return true;
  TKdbResult read = 0;
  const TKdbConstBytes record = accessor.PeekRecord(&read);
  if (read < 0 || record.empty()) return false;
  const bool real = Direct.Type == ctFloat;
  double r = 0;
  int64_t i = 0;
  const bool notNull = real ? FieldGetFloat(record, Direct.Place, r) : FieldGetInteger(record, Direct.Type, Direct.Place, i);
  if (!notNull) return true;
  if (Code == sqlFnCount) {
    ++State.Rows;
    return true;
  }
  if (real) {
    const double added = State.Seen ? State.Real + r : r;
    if (!std::isfinite(added)) return false;
    State.Real = added;
  } else if (!State.Seen) {
    State.Integer = i;
  } else {
    // The overflowing sum is not kept: the call's own update fails on it.
    int64_t added = 0;
    if (__builtin_add_overflow(State.Integer, i, &added)) return false;
    State.Integer = added;
  }
  State.Seen = true;
  if (Code == sqlFnAvg) ++State.Rows;
  return true;
}

// The call's state as its own update would have left it after the rows
// Typed took.
struct TTypedStateTarget {
  TKdbVariant& Accumulator;
  TKdbVariant& RowCount;
};

void TypedToState(const TTypedState& Typed, const TDirectColumn& Direct, int16_t Code, TTypedStateTarget State) {
  if (Code == sqlFnCount) {
    KdbVarSetInt(State.Accumulator, false, Typed.Rows);
    return;
  }
  if (!Typed.Seen)
    KdbVarSetNull(State.Accumulator);
  else if (Direct.Type == ctFloat)
    KdbVarSetReal(State.Accumulator, false, Typed.Real);
  else
    KdbVarSetInt(State.Accumulator, false, Typed.Integer);
  if (Code == sqlFnAvg) KdbVarSetInt(State.RowCount, false, Typed.Rows);
}

}  // namespace

class TKdbAggregateStates : public TKdbResultSet::TKdbGroupFold {
public:
  explicit TKdbAggregateStates(std::vector<TSqlStdFunction*> Calls) : FCalls(std::move(Calls)) {
    for (TSqlStdFunction* call : FCalls) {
      FDirect.push_back(DirectColumnOf(*call));
      FCodes.push_back(call->Code);
      FAllDirect = FAllDirect && IsDirect(FDirect.back());
    }
  }

  // A row of Group, the plan's accessors on it; Filled is what assembling
  // its intermediate record gave.  The calls feed the group's own states:
  // a call on a column read straight from the record its typed state, any
  // other (or one whose row the typed state cannot take) its general one.
  void Fold(int32_t Group, TKdbResult Filled) override {
    const size_t calls = FCalls.size();
    const bool first = size_t(Group) >= FGroups.size();
    if (first) {
      FGroups.resize(size_t(Group) + 1);
      FTyped.resize((size_t(Group) + 1) * calls);
    }
    TGroup& group = FGroups[size_t(Group)];
    if (group.Failure) return;  // the walk stops at this group anyway
    TTypedState* typed = FTyped.data() + size_t(Group) * calls;
    // Every call on its typed state: no failure to catch, no general state
    // to ask after, until a call declines the row.
    size_t taken = 0;
    const bool quick = FAllDirect && Filled >= 0 && !group.General;
    if (quick) {
      while (taken < calls && TakeDirect(FDirect[taken], FCodes[taken], typed[taken])) ++taken;
      if (taken == calls) return;
    }
    try {
      // A walk over every row reads the row, then feeds the aggregates.
      if (Filled < 0) RaiseKdbEngineError(-Filled);
      for (size_t i = taken; i < calls; ++i) {
        const bool general = group.General && group.General[i];
        // The call that declined the quick round goes to its general state.
        const bool declined = quick && i == taken;
        if (!general && !declined && IsDirect(FDirect[i]) && TakeDirect(FDirect[i], FCodes[i], typed[i])) continue;
        TSqlStdFunction::TAggregateState& state = GeneralState(group, i, typed[i]);
        FCalls[i]->UpdateAggregateOf(state);
      }
    } catch (const Exception&) {
      group.Failure = std::current_exception();
      group.FailedOnFirstRead = first && Filled < 0;
    }
  }
  // Raises the first failure of Group's rows; with FirstReadOnly only a
  // failure in reading its first row.  Groups not met raise nothing.
  void RaiseFailure(int32_t Group, bool FirstReadOnly) const {
    if (Group < 0 || size_t(Group) >= FGroups.size()) return;
    const TGroup& group = FGroups[size_t(Group)];
    if (group.Failure && (!FirstReadOnly || group.FailedOnFirstRead)) std::rethrow_exception(group.Failure);
  }
  // Whether every call of Group kept its typed state and none failed: the
  // calls' values are then TypedValue's.
  bool IsTyped(int32_t Group) const {
    if (Group < 0 || size_t(Group) >= FGroups.size()) return false;
    const TGroup& group = FGroups[size_t(Group)];
    return !group.Failure && !group.General;
  }
  // Call's place among the calls when a typed group gives its value
  // straight (COUNT and SUM on a lone column or of a literal), and the
  // type of that value when it is not null; -1 otherwise.
  int32_t TypedCall(const TKdbFunction* Call, uint16_t& Type) const {
    for (size_t i = 0; i < FCalls.size(); ++i) {
      if (FCalls[i] != Call) continue;
      if (!IsDirect(FDirect[i]) || (FCodes[i] != sqlFnCount && FCodes[i] != sqlFnSum)) return -1;
      Type = FCodes[i] == sqlFnSum && FDirect[i].Type == ctFloat ? KdbVtReal : KdbVtInteger;
      return int32_t(i);
    }
    return -1;
  }
  // The value call Index (a TypedCall) gives for Group (IsTyped): what
  // evaluating it after Load gives.
  void TypedValue(int32_t Group, size_t Index, TKdbVariant& Value) const {
    TKdbVariant rows;
    TypedToState(FTyped[size_t(Group) * FCalls.size() + Index], FDirect[Index], FCodes[Index], {Value, rows});
  }
  const std::vector<TSqlStdFunction*>& Calls() const { return FCalls; }
  // The calls take Group's state.
  void Load(int32_t Group) {
    if (Group < 0 || size_t(Group) >= FGroups.size()) RaiseKdbEngineError(KdbErrorUnknown, u"group lost");
    TGroup& group = FGroups[size_t(Group)];
    const TTypedState* typed = FTyped.data() + size_t(Group) * FCalls.size();
    for (size_t i = 0; i < FCalls.size(); ++i) {
      TSqlStdFunction& call = *FCalls[i];
      if (group.General && group.General[i]) {
        TSqlStdFunction::TAggregateState& state = group.States[i];
        call.Accumulator = std::move(state.Accumulator);
        call.RowCount = std::move(state.RowCount);
        call.HasValue = state.HasValue;
        call.Extremes = std::move(state.Extremes);
        continue;
      }
      // A call whose every row the typed state took, set in place.
      call.ResetAggregate();
      TTypedStateTarget target{call.Accumulator, call.RowCount};
      if (IsDirect(FDirect[i])) TypedToState(typed[i], FDirect[i], call.Code, target);
    }
  }

private:
  struct TGroup {
    // Per call, whether it feeds its general state (States[i]); made when
    // the group's first call does.
    std::unique_ptr<bool[]> General;
    std::unique_ptr<TSqlStdFunction::TAggregateState[]> States;
    std::exception_ptr Failure;
    bool FailedOnFirstRead = false;
  };

  // Call Index's general state in Group, made from its typed state the
  // first time.
  TSqlStdFunction::TAggregateState& GeneralState(TGroup& Group, size_t Index, const TTypedState& Typed) {
    if (!Group.General) {
      Group.General = std::make_unique<bool[]>(FCalls.size());
      Group.States = std::make_unique<TSqlStdFunction::TAggregateState[]>(FCalls.size());
    }
    TSqlStdFunction::TAggregateState& state = Group.States[Index];
    if (!Group.General[Index]) {
      Group.General[Index] = true;
      FCalls[Index]->ResetAggregateOf(state);
      if (IsDirect(FDirect[Index]))
        TypedToState(Typed, FDirect[Index], FCalls[Index]->Code, {state.Accumulator, state.RowCount});
    }
    return state;
  }

  std::vector<TSqlStdFunction*> FCalls;
  // Per call, its argument's column when it reads straight from the record.
  std::vector<TDirectColumn> FDirect;
  // Per call, its function's code; whether every call reads its column
  // straight from the record.
  std::vector<int16_t> FCodes;
  bool FAllDirect = true;
  std::vector<TGroup> FGroups;
  // The typed states, the calls of group 0 first.
  std::vector<TTypedState> FTyped;
};

namespace {

// The aggregate calls of Block as standard functions whose state
// TKdbAggregateStates can keep: none inside another's arguments and no
// PICK, whose condition is evaluated apart from its arguments.  False when
// one is not such a call.
bool FoldableAggregates(TKdbSqlSelectExpression& Block, std::vector<TSqlStdFunction*>& Calls) {
  for (TKdbFunction* function : CollectAggregates(Block)) {
    auto* call = dynamic_cast<TSqlStdFunction*>(function);
    if (!call || dynamic_cast<TSqlPickFunction*>(call)) return false;
    for (int32_t i = 0; i < call->GetArgumentCount(); ++i)
      if (SqlCallsAggregate(*call->GetArgument(i))) return false;
    Calls.push_back(call);
  }
  return true;
}

// The rows up to which aggregate Call gives its value whatever their
// order; 0 when the order may change it.  COUNT of every row or of a
// lone number column counts; SUM of a lone integer column of at most 32
// bits adds exactly, and no partial sum of fewer than 2^32 such values
// leaves the 64-bit range, so none overflows in any order; MIN and MAX of
// a lone integer or date column keep the one extreme of a total order in
// which no two distinct values are equal (values a cast makes equal give
// the same value).  Every other call (FIRST, LAST,
// PICK, AVG, reals, texts, evaluated arguments that may fail) is refused.
int64_t RowsInAnyOrder(TSqlStdFunction& Call) {
  constexpr int64_t kAny = INT64_MAX, kExactSums = int64_t(1) << 32;
  const TDirectColumn direct = DirectColumnOf(Call);
  if (Call.Code == sqlFnCount) return IsDirect(direct) ? kAny : 0;
  if (Call.Code == sqlFnSum) {
    if (!direct.Accessor) return 0;
    return direct.Type == ctByte || direct.Type == ctSmallInt || direct.Type == ctLongInt ? kExactSums : 0;
  }
  if (Call.Code != sqlFnMin && Call.Code != sqlFnMax) return 0;
  if (Call.GetArgumentCount() != 1 || !Call.GetArgument(0)) return 0;
  TKdbExpression& argument = *Call.GetArgument(0);
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(argument.LoneFactor());
  if (!factor || typeid(*factor) != typeid(TKdbSimpleFactor) || !factor->IsColumnRef() || factor->Sign != 0 ||
      !factor->Accessor())
    return 0;
  TKdbRelation* relation = factor->Accessor()->GetRelation();
  const int32_t column = factor->ColumnNo();
  if (!relation || column < 1 || column > relation->GetColumnCount()) return 0;
  switch (relation->GetColumnType(column)) {
    case ctByte:
    case ctSmallInt:
    case ctLongInt:
    case ctHugeInt:
    case ctDate:
      return kAny;
    default:
      return 0;
  }
}

// Whether the select list and HAVING read the plan's tables only through
// the grouped columns, outside the aggregate calls: they then give the
// same on whichever row of its group the walk stands.  Anything the check
// does not know (subqueries, user aggregates, CASE) is refused.
class TGroupedColumnsOnly : public TKdbSyntaxNodeVisitor {
public:
  // The grouped columns are the select elements that are a lone column
  // and a GROUP BY item by their text, as the group key takes them.
  explicit TGroupedColumnsOnly(TKdbSqlSelectExpression& Block) {
    for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
      const TKdbSqlSelectElement& element = *Block.GetElement(i);
      if (!element.HasExpression() || element.Expression->IsAggregate()) continue;
      auto* column = dynamic_cast<TKdbSimpleFactor*>(element.Expression->LoneFactor());
      if (!column || !column->IsColumnRef() || column->Sign != 0 || !column->Accessor()) continue;
      const std::u16string text = element.Expression->GetSqlText();
      for (int32_t g = 0; g < Block.GetGroupByCount(); ++g)
        if (CollateCompareW(text, Block.GetGroupBy(g)->GetSqlText()) == 0)
          FGrouped.push_back({column->Accessor(), column->ColumnNo()});
    }
  }
  bool Visit(TObject* Node) override {
    if (Refused) return false;
    if (auto* factor = SyntaxNodeAs<TKdbSimpleFactor>(Node)) {
      if (typeid(*factor) != typeid(TKdbSimpleFactor)) Refused = true;
      if (factor->IsColumnRef())
        Refused = Refused || std::find(FGrouped.begin(), FGrouped.end(),
                                       TGroupedColumn(factor->Accessor(), factor->ColumnNo())) == FGrouped.end();
      return !Refused;
    }
    if (auto* function = SyntaxNodeAs<TKdbFunction>(Node)) {
      auto* call = dynamic_cast<TSqlStdFunction*>(function);
      if (!call || dynamic_cast<TSqlPickFunction*>(call)) Refused = true;
      // The aggregate calls are judged apart.
      return !Refused && !function->IsAggregate();
    }
    const std::type_info& type = typeid(*Node);
    Refused = type != typeid(TKdbExpression) && type != typeid(TKdbTerm) && type != typeid(TKdbSearchCondition) &&
              type != typeid(TKdbBooleanTerm) && type != typeid(TKdbBooleanFactor);
    return !Refused;
  }
  bool Refused = false;

private:
  using TGroupedColumn = std::pair<TKdbAccessor*, int32_t>;
  std::vector<TGroupedColumn> FGrouped;
};

// The rows up to which the groups Block makes come out the same whatever
// order the plan gives its rows in: grouped by lone columns, no RASTER
// (which counts group rows as they come), every aggregate call one of
// RowsInAnyOrder's, and the group rows reading only grouped columns and
// the calls.  0 when the order may matter.  The groups' own order is their
// keys' (the fill's part, FoldsInAnyOrder).
int64_t RowsFoldedInAnyOrder(TKdbSqlSelectExpression& Block, const std::vector<TSqlStdFunction*>& Calls) {
  if (Block.GetGroupByCount() == 0 || Block.HasRaster()) return 0;
  int64_t rows = INT64_MAX;
  for (TSqlStdFunction* call : Calls) rows = std::min(rows, RowsInAnyOrder(*call));
  if (rows == 0) return 0;
  TGroupedColumnsOnly visitor(Block);
  for (int32_t i = 0; i < Block.GetElementCount() && !visitor.Refused; ++i) {
    TKdbSqlSelectElement* element = Block.GetElement(i);
    if (!element->HasExpression()) return 0;
    element->Expression->Accept(visitor);
  }
  if (Block.Having && !visitor.Refused) Block.Having->Accept(visitor);
  return visitor.Refused ? 0 : rows;
}

}  // namespace

namespace {

// How an element of a folded group's row gets its value without its
// expression being evaluated: from the typed state of a call (COUNT or SUM
// alone), or from a column of the plan's tables alone, read from the
// record the fill assembled for the group's last row.
struct TTypedElement {
  int32_t Column = 0;  // of the group table; 0: nothing written
  TKdbExpression* Expression = nullptr;
  int32_t Call = -1;
  // The column's table and the intermediate's column that holds its value.
  TKdbAccessor* Source = nullptr;
  int32_t Kept = 0;
  uint16_t Type = KdbVtEmpty;  // the value's type when not null
};

bool ReadsARecord(const TTypedElement& Element) { return Element.Source != nullptr; }

// Whether Expression's evaluation leaves a value of Type as it is: its
// last step casts to the expression's type.
bool KeepsType(const TKdbExpression& Expression, uint16_t Type) {
  return Expression.ColumnType == SqlTypeUndetermined ||
         (Expression.ColumnType != SqlTypeNull && ColumnTypeToEasyType(Expression.ColumnType) == Type);
}

// The intermediate's column that holds Column of Source's table byte for
// byte, so that reading it gives what reading the table's record gives; 0
// when there is none.
int32_t KeptColumn(TKdbResultSet& Intermediate, TKdbAccessor& Source, int32_t Column) {
  TKdbRelation* table = Source.GetRelation();
  if (!table || Column < 1 || Column > table->GetColumnCount()) return 0;
  const TKdbColumnDef& from = table->GetColumnDef(Column);
  switch (from.Type()) {
    case ctSmallInt:
    case ctByte:
    case ctLongInt:
    case ctHugeInt:
    case ctFloat:
    case ctDate:
      break;
    default:
      return 0;
  }
  for (int32_t kept = 1; kept <= Intermediate.GetColumnCount(); ++kept) {
    int32_t handle = 0, sourceColumn = 0;
    if (Intermediate.GetColumnSource(kept, handle, sourceColumn) != 1 || handle != Source.Handle() ||
        sourceColumn != Column)
      continue;
    const TKdbColumnDef& to = Intermediate.GetColumnDef(kept);
    if (to.Type() != from.Type() || to.Size() != from.Size() || to.HasNullByte() != from.HasNullByte() ||
        !ColumnCopiesAsBytes(from, table->GetTableLevel(), to, Intermediate.GetTableLevel()))
      return 0;
    return kept;
  }
  return 0;
}

// The typed elements of Block's group rows; false when some element needs
// its evaluation (or RASTER the calls' loaded states).
bool PlanTypedElements(TKdbSqlSelectExpression& Block, TKdbRelation& GroupTable, TKdbResultSet& Intermediate,
                       const TKdbAggregateStates& Folded, std::vector<TTypedElement>& Elements) {
  if (Block.HasRaster() || Block.GetGroupByCount() == 0) return false;
  Elements.clear();
  for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
    TKdbSqlSelectElement* element = Block.GetElement(i);
    if (!element->HasExpression() || !IsScalarType(GroupTable.GetColumnType(i + 1))) continue;
    TTypedElement typed;
    typed.Column = i + 1;
    typed.Expression = element->Expression.get();
    auto* factor = dynamic_cast<TKdbSimpleFactor*>(typed.Expression->LoneFactor());
    if (!factor || typeid(*factor) != typeid(TKdbSimpleFactor) || factor->Sign != 0) return false;
    if (factor->IsFunctionCall()) {
      typed.Call = Folded.TypedCall(factor->Function(), typed.Type);
      if (typed.Call < 0) return false;
    } else if (factor->IsColumnRef() && factor->Accessor()) {
      typed.Source = factor->Accessor();
      typed.Kept = KeptColumn(Intermediate, *typed.Source, factor->ColumnNo());
      if (typed.Kept < 1) return false;
      typed.Type = ColumnTypeToEasyType(Intermediate.GetColumnType(typed.Kept));
    } else {
      return false;
    }
    if (!KeepsType(*typed.Expression, typed.Type)) return false;
    Elements.push_back(typed);
  }
  return true;
}

}  // namespace

TKdbResult TKdbQuery::RunGrouped(TKdbSqlSelectExpression& Block, TKdbResultSet& Intermediate) {
  std::unique_ptr<TKdbAggregateStates> states;
  std::vector<TSqlStdFunction*> calls;
  if (FoldableAggregates(Block, calls) && Intermediate.FoldsBySortKey()) {
    states = std::make_unique<TKdbAggregateStates>(std::move(calls));
    Intermediate.SetGroupFold(states.get());
    Intermediate.SetFoldInAnyOrder(RowsFoldedInAnyOrder(Block, states->Calls()));
    // Group rows that show plain columns read them from the records the
    // fill keeps.
    std::vector<TTypedElement> typed;
    Intermediate.SetKeepGroupRecords(PlanTypedElements(Block, *ResultRelation, Intermediate, *states, typed) &&
                                     std::any_of(typed.begin(), typed.end(), ReadsARecord));
  }
  struct TFoldBack {
    TKdbResultSet& Intermediate;
    ~TFoldBack() {
      Intermediate.SetGroupFold(nullptr);
      Intermediate.SetFoldInAnyOrder(0);
      Intermediate.SetKeepGroupRecords(false);
    }
  } foldBack{Intermediate};
  const TKdbResult result = RunResultSet(Intermediate);
  if (result < 0) return result;
  return Group(Block, Intermediate, states.get());
}

// ---------------------------------------------------------------------------
// The aggregate visitors.  An aggregate call feeds the aggregates inside its
// own arguments itself, so the walk stops at it.

bool TKdbResetAggregationsVisitor::Visit(TObject* Node) {
  auto* function = SyntaxNodeAs<TKdbFunction>(Node);
  if (!function || !function->IsAggregate()) return true;
  function->ResetAggregate();
  return false;
}

bool TKdbCalcAggregationsVisitor::Visit(TObject* Node) {
  auto* function = SyntaxNodeAs<TKdbFunction>(Node);
  if (!function || !function->IsAggregate()) return true;
  function->UpdateAggregate();
  return false;
}

// ---------------------------------------------------------------------------
// Grouping

TKdbResult TKdbQuery::Group(TKdbSqlSelectExpression& Block, TKdbRelation& Intermediate,
                             TKdbAggregateStates* Folded) {
  TKdbRelation& groupTable = *ResultRelation;
  std::u16string groupText, positions;
  if (const TKdbResult text = GroupOrderText(Block, true, groupText); text < 0) return text;
  if (const TKdbResult text = GroupOrderText(Block, false, positions); text < 0) return text;
  TKdbIndexDef groupKey{};
  if (!positions.empty() &&
      Session->GetCoder()->BuildIndexDefinition(NamedColumnsText(Intermediate, positions), Intermediate.TableNo(),
                                                groupKey) < 0)
    return KdbGroupFailed;
  if (groupTable.EmptyTable() < 0) return KdbGroupFailed;
  const std::u16string orderText = GroupIndexText(groupTable, GetSyntaxQuery()->SortSpecifications);
  if (const TKdbResult indexed = groupTable.CreateIndexFromText(groupTable.GetTableName(), orderText, {}, 0, false);
      indexed < 0 && indexed != -KdbErrorIndexAlreadyOpen)
    return KdbGroupFailed;

  KdbVarSetNull(RasterCurrent);
  KdbVarSetNull(RasterLimit);
  KdbVarSetNull(RasterStep);
  RasterColumn = 0;
  if (Block.HasRaster())
    if (const TKdbResult prepared = PrepareRaster(*this, Block, groupText); prepared < 0) return prepared;

  if (Intermediate.BeginRead() < 0) return KdbGroupNotLockable;
  const uint16_t sessionNo = uint16_t(Session->GetSessionNo());
  // Without GROUP BY every row belongs to the one group.
  const bool oneGroup = positions.empty();
  TKdbResult result = 0;
  {
    TKdbAccessor grouping(sessionNo, "Grouping", Intermediate.TableNo());
    TKdbAccessor writer(sessionNo, "GroupResult", groupTable.TableNo());
    TKdbIndexKey previous, current;
    try {
      const std::vector<TKdbFunction*> aggregates = CollectAggregates(Block);
      ResetAggregates(aggregates);
      if (grouping.First() != 0) {
        // An aggregate over no rows still gives its one row.
        if (Block.GetGroupByCount() == 0) WriteGroupRow(Block, writer);
      } else if (Folded) {
        WriteFoldedGroups(Block, static_cast<TKdbResultSet&>(Intermediate), grouping, writer, *Folded);
      } else {
        ReadOrRaise(grouping);
        UpdateAggregates(aggregates);
        if (!oneGroup) grouping.BuildKey(groupKey, previous);
        bool topReached = false;
        while (grouping.Next() == 0) {
          ReadOrRaise(grouping);
          if (!oneGroup) grouping.BuildKey(groupKey, current);
          if (!oneGroup && !Intermediate.SameKey(previous, current, groupKey)) {
            grouping.Prior();
            ReadOrRaise(grouping);
            WriteGroupRow(Block, writer);
            if ((topReached = TopReached(Block.Top, groupTable))) break;
            grouping.Next();
            ReadOrRaise(grouping);
            ResetAggregates(aggregates);
          }
          UpdateAggregates(aggregates);
          previous.swap(current);
        }
        if (!topReached) {
          grouping.Last();
          ReadOrRaise(grouping);
          WriteGroupRow(Block, writer);
          if (Block.HasRaster()) FillRaster(writer, RasterLimit);
        }
      }
    } catch (const EKdbEngine& e) {
      Session->Services().SetError(e.ErrorCode, e.Description);
      result = KdbGroupFailed;
    } catch (const Exception& e) {
      Session->Services().SetError(KdbErrorUnknown, WideToAnsi(e.Message()));
      result = KdbGroupFailed;
    }
  }
  groupTable.FlushBuffers();
  Intermediate.EndRead();
  return result;
}


namespace {

// A row that cannot be written leaves its error recorded; the walk goes
// on with the next group.
void PostGroupRow(TKdbAccessor& Writer) {
  if (const TKdbResult posted = Writer.Post(); posted < 0) RecordPostFailure(Writer, posted);
}

// Writes group rows as the writer's NewRecord, StoreFieldVariant and Post
// would, into a record of its own appended to the group table straight,
// where the table gives its rows no record id (which a refused row would
// give back) and takes appends; else through the writer.
class TGroupRowWriter {
public:
  TGroupRowWriter(TKdbAccessor& Writer, TKdbRelation& Table)
      : FWriter(Writer), FTable(Table),
        FDirect(Writer.GetRelation() == &Table && !Table.HasRecordId() && (Table.Flags() & KdbOpenAssignIds) &&
                Table.GetRecordSize() > 0) {
    if (FDirect) FRecord.resize(size_t(Table.GetRecordSize()));
  }

  void Start() {
    if (!FDirect) {
      if (const TKdbResult started = FWriter.NewRecord(); started < 0) RaiseKdbEngineError(-started);
      return;
    }
    std::fill(FRecord.begin(), FRecord.end(), uint8_t(0));
    FTable.InitRecord(FRecord);
    if (const TKdbResult computed = FTable.ComputeColumns(FRecord, KdbCalcAfterInit); computed < 0)
      RaiseKdbEngineError(-computed);
  }
  // A value that does not fit is recorded and the row goes on.
  void Store(int32_t Column, const TKdbVariant& Value) {
    if (!FDirect) {
      FWriter.StoreFieldVariant(Column, Value);
      return;
    }
    const TKdbResult put = FieldPutVariant(FRecord, FTable.GetColumnType(Column), FTable.ColumnPlace(Column), Value);
    if (put < 0) Services().SetError(-put, FTable.GetColumnName(Column));
  }
  void Post() {
    if (!FDirect) {
      PostGroupRow(FWriter);
      return;
    }
    TKdbResult appended = FTable.ComputeColumns(FRecord, KdbCalcBeforeWrite);
    if (appended >= 0) appended = FTable.AppendRecordItems(FRecord, {});
    if (appended < 0 && Services().ErrorCode() != appended) Services().SetError(-appended, std::string());
  }

private:
  TKdbServices& Services() const { return *FWriter.GetServices(); }

  TKdbAccessor& FWriter;
  TKdbRelation& FTable;
  const bool FDirect;
  std::vector<uint8_t> FRecord;
};

}  // namespace

void TKdbQuery::WriteFoldedGroups(TKdbSqlSelectExpression& Block, TKdbResultSet& Intermediate,
                                  TKdbAccessor& Grouping, TKdbAccessor& Writer, TKdbAggregateStates& Folded) {
  // Grouping stands on the first row; each row is the last of its group.
  // The select list reads the plan's tables, so the walk only puts them on
  // the row: the row's record was assembled while it was folded, and a
  // failure then is raised below.
  const bool oneGroup = Block.GetGroupByCount() == 0;
  std::vector<TTypedElement> typed;
  const bool typedRows = PlanTypedElements(Block, *ResultRelation, Intermediate, Folded, typed);
  const bool readsRecords = std::any_of(typed.begin(), typed.end(), ReadsARecord);
  TGroupRowWriter rows(Writer, *ResultRelation);
  // The group whose state the calls hold, and the group of the row.
  int32_t loaded = -1, current = -1;
  bool topReached = false;
  do {
    const int32_t row = Grouping.RecNo();
    const int32_t group = Intermediate.GroupOfRow(row);
    Folded.RaiseFailure(group, false);
    // A walk over every row reads the next group's first row before it
    // writes this group.
    Folded.RaiseFailure(Intermediate.GroupOfRow(row + 1), true);
    if (const TKdbResult positioned = Intermediate.PositionOnRow(row); positioned < 0)
      RaiseKdbEngineError(-positioned);
    current = group;
    // A group whose record the fill did not keep takes the walk.
    const TKdbConstBytes record = readsRecords ? Intermediate.GroupRecord(group) : TKdbConstBytes();
    if (typedRows && (!readsRecords || !record.empty()) && Folded.IsTyped(group)) {
      // HAVING reads the calls' states; the values it refuses are never
      // written (typed values raise nothing), so it decides first.
      if (Block.Having) {
        Folded.Load(group);
        loaded = group;
        if (!Block.Having->IsTrue()) continue;
      }
      rows.Start();
      for (const TTypedElement& element : typed) {
        TKdbVariant value;
        if (element.Call >= 0)
          Folded.TypedValue(group, size_t(element.Call), value);
        else if (element.Source->IsNullRow())
          KdbVarSetNull(value);
        else if (Intermediate.GetAsVariant(record, element.Kept, value) < 0 ||
                 (!KdbVarIsNull(value) && value.VType != element.Type))
          element.Expression->EvaluateValue(value);
        rows.Store(element.Column, value);
      }
      rows.Post();
    } else {
      Folded.Load(group);
      loaded = group;
      WriteGroupRow(Block, Writer);
    }
    topReached = !oneGroup && TopReached(Block.Top, *ResultRelation);
  } while (!topReached && Grouping.Next() == 0);
  // The calls end on the last group's state, as the walk leaves them.
  if (current != loaded) Folded.Load(current);
  if (!topReached && Block.HasRaster()) FillRaster(Writer, RasterLimit);
}

void TKdbQuery::WriteGroupRow(TKdbSqlSelectExpression& Block, TKdbAccessor& GroupTableAccessor) {
  TKdbRelation& groupTable = *ResultRelation;
  if (const TKdbResult started = GroupTableAccessor.NewRecord(); started < 0) RaiseKdbEngineError(-started);
  for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
    TKdbSqlSelectElement* element = Block.GetElement(i);
    if (!element->HasExpression() || !IsScalarType(groupTable.GetColumnType(i + 1))) continue;
    TKdbVariant value;
    element->Expression->EvaluateValue(value);
    GroupTableAccessor.StoreFieldVariant(i + 1, value);
  }
  // The group table calculates nothing (its columns are made without
  // calculations), so the row goes to Post as it stands.
  if (!Block.Having || Block.Having->IsTrue()) {
    PostGroupRow(GroupTableAccessor);
  } else {
    GroupTableAccessor.Cancel();
  }
  if (Block.HasRaster() && SolverOf(*Session).AddValues(RasterCurrent, RasterStep) < 0) KdbVarSetNull(RasterCurrent);
}

void TKdbQuery::FillRaster(TKdbAccessor& GroupTableAccessor, const TKdbVariant& Limit) {
  TKdbCoreSolver& solver = SolverOf(*Session);
  TKdbRelation& groupTable = *ResultRelation;
  const TKdbSqlSelectExpression* block = GetSyntaxQuery()->TableExpression->SingleSelect();
  const int32_t top = block ? block->Top : 0;
  // Only "lower" goes on: NULL and values that do not compare end the fill.
  while (solver.CompareVariants(RasterCurrent, Limit, 0) == 1 && !TopReached(top, groupTable)) {
    if (GroupTableAccessor.NewRecord() < 0) return;
    GroupTableAccessor.SetFieldAsVariant(RasterColumn, RasterCurrent);
    if (const TKdbResult posted = GroupTableAccessor.Post(); posted < 0) RecordPostFailure(GroupTableAccessor, posted);
    if (solver.AddValues(RasterCurrent, RasterStep) < 0) return;
  }
}

// ---------------------------------------------------------------------------
// DISTINCT

TKdbResult TKdbQuery::FillDistinct(TKdbSqlSelectExpression& Block, TKdbRelation& Intermediate) {
  TKdbRelation& groupTable = *ResultRelation;
  TKdbColumnMap map{};
  for (int32_t i = 1; i <= groupTable.GetColumnCount(); ++i) ColumnMapAdd(map, int16_t(i), int16_t(i));
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  TKdbIndexDef key{};
  if (const TKdbResult built = BuildOrderKey(groupTable, map, order, 0, key); built < 0) return built;
  // A query run again (a correlated subquery) starts from an empty table
  // with the unique index it made before.
  if (const TKdbResult emptied = groupTable.EmptyTable(); emptied < 0) return emptied;
  TKdbResult slot = groupTable.FindOrCreateIndex(key, true, false);
  if (slot < 0) slot = groupTable.CreateTempIndex(key, true);
  if (slot < 0) return slot;

  const uint16_t sessionNo = uint16_t(Session->GetSessionNo());
  TKdbAccessor writer(sessionNo, "ResultSet", groupTable.TableNo());
  TKdbAccessor reader(sessionNo, "IntermediateResult", Intermediate.TableNo());
  // One pass over the intermediate; Top stops it after that many rows, and
  // a row whose key sorts after Last is left out.
  auto fill = [&](int32_t Top, const TKdbIndexKey* Last) -> TKdbResult {
    int32_t kept = 0;
    TKdbIndexKey rowKey;
    TKdbResult step = reader.First();
    for (; step == 0 && !(Top > 0 && kept >= Top); step = reader.Next()) {
      if (const TKdbResult started = writer.NewRecord(); started < 0) return started;
      if (const TKdbResult read = reader.ReadRecord(); read < 0) return read;
      for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
        TKdbSqlSelectElement* element = Block.GetElement(i);
        if (!element->HasExpression()) continue;
        TKdbVariant value;
        element->Expression->EvaluateValue(value);
        writer.StoreFieldVariant(i + 1, value);
      }
      bool distinct = false;
      if (Last) groupTable.BuildKey(writer.GetRecordBuffer(), key, rowKey, 0);
      if (Last && !groupTable.CompareKeys(rowKey, *Last, distinct, key)) {
        writer.Cancel();
        continue;
      }
      const TKdbResult posted = writer.Post();
      if (posted == -KdbErrorNotUnique) {
        writer.Cancel();
        continue;
      }
      if (posted < 0) return posted;
      ++kept;
    }
    return step < 0 && step != -KdbErrorRecordNotFound ? step : 0;
  };
  const bool ordered = order.GetCount() > 0;
  // Without ORDER BY, TOP keeps the first distinct rows met; with it, the
  // first in that order: the n-th key of a full fill bounds a second one.
  if (const TKdbResult filled = fill(ordered ? 0 : Block.Top, nullptr); filled < 0) return filled;
  if (!ordered || Block.Top <= 0 || groupTable.GetRecordCount() <= Block.Top) return 0;
  if (const TKdbResult set = writer.SetAccessPath(KdbAccessIndex, uint8_t(slot)); set < 0) return set;
  if (const TKdbResult found = writer.GotoPosition(Block.Top); found < 0) return found;
  TKdbIndexKey last;
  groupTable.BuildKey(writer.GetRecordBuffer(), key, last, writer.RecNo());
  if (const TKdbResult set = writer.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex); set < 0) return set;
  if (const TKdbResult emptied = groupTable.EmptyTable(); emptied < 0) return emptied;
  return fill(0, &last);
}

std::string TKdbQuery::OrderColumnName(TKdbRelation& Relation, const TKdbSqlSortSpecification& Item) {
  const int32_t number = ColumnNumberOf(Item.Column);
  return number >= 1 && number <= Relation.GetColumnCount() ? Relation.GetColumnName(number) : Item.Column;
}

std::u16string TKdbQuery::OrderIndexText(TKdbRelation& Relation, const TKdbSqlSortSpecificationList& OrderList) {
  std::u16string text;
  for (int32_t i = 0; i < OrderList.GetCount(); ++i) {
    const TKdbSqlSortSpecification& item = *OrderList.GetItem(i);
    text.append(i ? u", " : u"").append(item.Ascending ? u"" : u"-");
    text.append(u"${").append(AnsiToWide(OrderColumnName(Relation, item))).append(u"}");
  }
  return text;
}

TKdbResult TKdbQuery::BuildOrderKey(TKdbRelation& Relation, const TKdbColumnMap& ColumnMap,
                                    const TKdbSqlSortSpecificationList& OrderList, int32_t MapSide,
                                    TKdbIndexDef& KeyParts) {
  ClearKeyPartArray(KeyParts);
  int32_t parts = 0;
  auto add = [&](int32_t Column, bool Descending) {
    if (parts >= KdbIndexDefEntries) return;
    SetIndexDefField(KeyParts, parts++, uint16_t(Column | (Descending ? KdbIndexDescending : 0)),
                     Relation.GetColumnSize(Column), uint8_t(Relation.GetColumnType(Column)));
  };
  TKdbResult result = 0;
  for (int32_t i = 0; i < OrderList.GetCount(); ++i) {
    const TKdbSqlSortSpecification& item = *OrderList.GetItem(i);
    int32_t column = ColumnNumberOf(item.Column);
    if (column < 1) column = Relation.FindColumn(item.Column);
    if (column < 1 || column > Relation.GetColumnCount())
      return Fail(*Session, KdbErrorUnknownName, item.Column, -KdbErrorUnknownName);
    if (IsScalarType(Relation.GetColumnType(column)))
      add(column, item.Ascending == 0);
    else
      result = Fail(*Session, KdbErrorWrongColumnType, item.Column, -KdbErrorWrongColumnType);
  }
  if (result < 0) return result;
  for (int32_t i = 1; i <= ColumnMapCount(ColumnMap); ++i) {
    const int32_t column = MapSide == 0 ? ColumnMapTarget(ColumnMap, i) : ColumnMapSource(ColumnMap, i);
    if (IsScalarType(Relation.GetColumnType(column)) && !IndexDefHasColumn(KeyParts, column)) add(column, false);
  }
  return 0;
}
