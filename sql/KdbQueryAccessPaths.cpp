/*
 * Decides how the tables of one SELECT block are read: in which order, and through which index
 * between which bounds. Entries are made per table, conditions from ON and WHERE become
 * restrictions on their columns, the restrictions weigh the FROM items and join sides into a
 * reading order, and that order settles which restrictions can bound an index. Each step reads
 * what the earlier ones left in the object's fields, so their order is fixed. BuildPlan turns the
 * outcome into an execution plan and hands it copies of the bounds. Ordering may swap join sides
 * in the syntax tree itself.
 */
#include "sql/KdbQueryAccessPaths.h"

#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlFunctions.h"
#include "sql/KdbSqlSubqueries.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

constexpr int16_t NoStrength = 0;
// The most columns in the key that ChooseIndex proposes by itself; an index that is already there
// may win with more.
constexpr int32_t WantedKeyParts = 2;

// The column reference of a lone factor without a minus sign; nil otherwise.
const TKdbSimpleFactor* PlainColumn(const TKdbExpression& Expression) {
  // A minus sign reverses the order of the values, so a bound on -x is no bound on x.
  auto* factor = dynamic_cast<const TKdbSimpleFactor*>(Expression.LoneFactor());
  if (!factor || !factor->IsColumnRef() || !factor->Accessor() || factor->Sign == 1) return nullptr;
  return factor;
}

// SqlTypeNull is tested before the type is mapped; such an expression counts as not text.
bool IsText(const TKdbExpression& Expression) {
  return Expression.ColumnType != SqlTypeNull && ColumnTypeToEasyType(Expression.ColumnType) == KdbVtString;
}

// The strength of a restriction by Operator; NoStrength for none.
int16_t StrengthOf(uint8_t Operator, const TKdbExpression& Column, const TKdbExpression& Value,
                   TKdbSqlResolveFlags Flags) {
  const bool text = IsText(Column) || IsText(Value);
  // A prefix match by a trailing "*" and "*" wildcards do not compare as the
  // keys order.
  if (text && (Flags & (sqlPrefixMatch | sqlStarWildcard))) return NoStrength;
  // The scale is 4 for equality, 3 for LIKE and for a range closed on both ends (see
  // AddRestriction), 2 for an inclusive and 1 for a strict comparison. Text takes no strict bound,
  // and an inclusive one only with sqlIgnoreCase.
  switch (Operator) {
    case sqlOpEqual:
    case sqlOpEqualOrBothNull: return 4;
    case sqlOpLess:
    case sqlOpGreater: return text ? NoStrength : 1;
    case sqlOpLessEqual:
    case sqlOpGreaterEqual: return text && !(Flags & sqlIgnoreCase) ? NoStrength : 2;
    case sqlOpLike: return IsText(Column) ? 3 : NoStrength;
    default: return NoStrength;
  }
}

// LIKE reads a null as the empty text, and its range holds neither the nulls
// nor the texts below its prefix: it serves only patterns that cannot match
// the empty text.  Such is a literal with a fixed start; any other pattern
// only on a column that holds no null.
bool LikeRangeHolds(const TKdbSimpleFactor& Column, const TKdbExpression& Pattern, char16_t Escape) {
  // A literal is decided here alone: 'ab%' starts with the fixed text "ab" and passes, while '%b'
  // has no fixed start and is refused even on a column without nulls.
  if (Pattern.IsLoneLiteral()) {
    const TKdbVariant& pattern = Pattern.LoneFactor()->Value;
    return pattern.VType == KdbVtString && !SqlLikePrefix(pattern.Text, Escape).empty();
  }
  return !Column.Accessor()->GetRelation()->HasNullIndicator(Column.ColumnNo());
}

// Equality and LIKE set both ends. A bound holds the value but not whether the comparison was
// strict: x > 5 and x >= 5 leave the same lower bound and differ only in strength.
bool SetsLower(uint8_t Operator) {
  return Operator == sqlOpEqual || Operator == sqlOpEqualOrBothNull || Operator == sqlOpLike ||
         Operator == sqlOpGreater || Operator == sqlOpGreaterEqual;
}

bool SetsUpper(uint8_t Operator) {
  return Operator == sqlOpEqual || Operator == sqlOpEqualOrBothNull || Operator == sqlOpLike ||
         Operator == sqlOpLess || Operator == sqlOpLessEqual;
}

// Wraps Factor, which it takes over, in the term and expression that function arguments and bounds
// must be.
std::unique_ptr<TKdbExpression> LoneFactorExpression(std::unique_ptr<TKdbFactor> Factor) {
  auto term = std::make_unique<TKdbTerm>();
  term->Factor = std::move(Factor);
  auto expression = std::make_unique<TKdbExpression>();
  expression->Term = std::move(term);
  return expression;
}

// Collects the tables whose columns a condition reads.
class TTablesReadVisitor : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override {
    auto* factor = SyntaxNodeAs<TKdbSimpleFactor>(Node);
    // Table sets hold one bit per handle, indexed by its low 8 bits; every set in this class must
    // use the same mask or the sets cannot be compared.
    if (factor && factor->IsColumnRef() && factor->Accessor()) Tables.set(size_t(factor->Accessor()->Handle() & 0xFF));
    return true;
  }
  std::bitset<256> Tables;
};

}  // namespace

TKdbQueryAccessPaths::TKdbQueryAccessPaths(TKdbSqlSelectExpression& Block, TKdbSqlQuery* Query,
                                           TKdbSqlResolve Resolve)
    : FBlock(Block), FQuery(Query), FResolve(std::move(Resolve)) {
  // Until CollectJoin narrows the set for an outer join, every table may be restricted.
  FRestrictable.set();
}

TKdbQueryAccessPaths::~TKdbQueryAccessPaths() = default;

// The steps build on each other: restrictions are stored in the entries, the order weighs the
// restrictions, and the index choice drops each bound whose table is read too late in that order.
void TKdbQueryAccessPaths::ChooseAccessPaths(TKdbDbContext& Context) {
  CreateTableEntries(Context);
  CollectRestrictions();
  OrderJoins();
  ChooseIndexes();
}

std::unique_ptr<TKdbQueryExecutionPlan> TKdbQueryAccessPaths::BuildPlan(TKdbDbContext& Context) {
  ChooseAccessPaths(Context);
  auto plan = std::make_unique<TKdbQueryExecutionPlan>(&Context.Session());
  plan->SetContext(&Context);
  plan->SetQuery(FQuery);
  // Operands come before their join. FROM a, b, c gives the calls a, b, cross, c, cross.
  for (size_t i = 0; i < FOrder.size(); ++i) {
    AddToPlan(*plan, *FOrder[i]);
    if (i > 0) plan->JoinWithCondition(KdbJoinCross, nullptr);
  }
  plan->Finish();
  // The bounds are copies made for the plan: it takes them.
  for (TKdbAccessTableEntry& table : FTables) {
    // A table without a chosen index gets no keys. The clear afterwards leaves a moved-from list
    // in a known, empty state.
    if (table.Index < 0) continue;
    plan->SetIndexKeys(table.Handle, int16_t(table.Index), std::move(table.KeyBounds));
    table.KeyBounds.clear();
  }
  return plan;
}

// ResultSet must already have its context, which is used without a check. The result is always 0;
// a FROM table that is not found is raised as an error instead.
TKdbResult TKdbQueryAccessPaths::BuildAccessPaths(TKdbResultSet& ResultSet) {
  ResultSet.SetPlan(BuildPlan(*ResultSet.GetContext()));
  return 0;
}

// Left side, right side, then the join over both, so nested joins reach the plan from the inside
// out. A join without ON passes a null condition.
void TKdbQueryAccessPaths::AddToPlan(TKdbQueryExecutionPlan& Plan, const TKdbSqlTableReference& Reference) const {
  if (!Reference.IsJoin) return Plan.AddRelation(HandleOf(Reference));
  AddToPlan(Plan, *Reference.Left);
  AddToPlan(Plan, *Reference.Right);
  Plan.JoinWithCondition(Reference.JoinKind, Reference.On.get());
}

// ---------------------------------------------------------------------------
// Table entries

void TKdbQueryAccessPaths::CreateTableEntries(TKdbDbContext& Context) {
  FContext = &Context;
  // LikeBound resolves its function calls with FResolve, so it needs a context even when the
  // caller gave none.
  if (!FResolve.Context) FResolve.Context = &Context;
  FTables.clear();
  for (int32_t i = 0; i < Context.TableCount(); ++i) {
    TKdbAccessTableEntry entry;
    entry.Handle = Context.GetAccessorAt(i)->Handle();
    entry.Restrictions.reserve(5);
    FTables.push_back(std::move(entry));
  }
  FLeafHandles.clear();
  std::vector<const TKdbSqlTableReference*> pending;
  for (int32_t i = 0; i < FBlock.From.GetCount(); ++i) pending.push_back(FBlock.From.GetItem(i));
  // Walks the join trees with an explicit stack down to the leaves. Handles are looked up by
  // effective name and stored under the address of the leaf node, so they stay valid when sides
  // are swapped only as long as the nodes themselves stay in place.
  while (!pending.empty()) {
    const TKdbSqlTableReference* r = pending.back();
    pending.pop_back();
    if (r->IsJoin) {
      pending.push_back(r->Left.get());
      pending.push_back(r->Right.get());
      continue;
    }
    const std::string name = r->GetEffectiveName();
    const int32_t handle = Context.Session().FindRelationNo(name);
    if (handle <= 0) RaiseSqlCommandError(KdbErrorTableNotFound, name);
    FLeafHandles[r] = int16_t(handle);
  }
}

// The pointer leads into FTables and holds only until CreateTableEntries fills that list again.
// Null for a table that the context does not hold.
TKdbAccessTableEntry* TKdbQueryAccessPaths::Entry(int32_t Handle) {
  for (TKdbAccessTableEntry& t : FTables)
    if (t.Handle == Handle) return &t;
  return nullptr;
}

const TKdbAccessTableEntry* TKdbQueryAccessPaths::FindTable(int32_t Handle) const {
  return const_cast<TKdbQueryAccessPaths*>(this)->Entry(Handle);
}

// Gives 0 for a reference that is no known leaf; TablesOf then leaves it out of its set.
int16_t TKdbQueryAccessPaths::HandleOf(const TKdbSqlTableReference& Leaf) const {
  auto it = FLeafHandles.find(&Leaf);
  return it == FLeafHandles.end() ? 0 : it->second;
}

TKdbQueryAccessPaths::TTableSet TKdbQueryAccessPaths::TablesOf(const TKdbSqlTableReference& Reference) const {
  if (!Reference.IsJoin) {
    TTableSet leaf;
    if (HandleOf(Reference) > 0) leaf.set(size_t(HandleOf(Reference) & 0xFF));
    return leaf;
  }
  return TablesOf(*Reference.Left) | TablesOf(*Reference.Right);
}

// The tables that an outer join inside Reference may leave on no record.
TKdbQueryAccessPaths::TTableSet TKdbQueryAccessPaths::MayBeMissingIn(const TKdbSqlTableReference& Reference) const {
  if (!Reference.IsJoin) return {};
  TTableSet missing = MayBeMissingIn(*Reference.Left) | MayBeMissingIn(*Reference.Right);
  // Kinds 2 and 4 may leave the right side on no record, kinds 3 and 4 the left side. For (a kind
  // 2 b) kind 3 c the inner join gives {b} and the outer one adds {a, b}.
  if (Reference.JoinKind == 2 || Reference.JoinKind == 4) missing |= TablesOf(*Reference.Right);
  if (Reference.JoinKind == 3 || Reference.JoinKind == 4) missing |= TablesOf(*Reference.Left);
  return missing;
}

// The tables of other FROM items that the ON conditions inside Reference
// read.
TKdbQueryAccessPaths::TTableSet TKdbQueryAccessPaths::OutsideTablesRead(const TKdbSqlTableReference& Reference) const {
  if (!Reference.IsJoin) return {};
  TTablesReadVisitor visitor;
  const_cast<TKdbSqlTableReference&>(Reference).Accept(visitor);
  TTableSet fromTables;
  for (int32_t i = 0; i < FBlock.From.GetCount(); ++i) fromTables |= TablesOf(*FBlock.From.GetItem(i));
  // Masking with the FROM tables drops tables that are no part of this FROM list, such as those of
  // an enclosing query: they put no demand on the order of the items here.
  return visitor.Tables & ~TablesOf(Reference) & fromTables;
}

// ---------------------------------------------------------------------------
// Restrictions

void TKdbQueryAccessPaths::CollectRestrictions() {
  // ON conditions come first because CollectJoin narrows FRestrictable and FMayBeMissing for each
  // join. WHERE judges the finished rows, so it may restrict every table, but it must know each
  // table that any outer join may have left on no record.
  for (int32_t i = 0; i < FBlock.From.GetCount(); ++i) CollectJoin(*FBlock.From.GetItem(i));
  if (FBlock.Where) {
    FRestrictable.set();
    FMayBeMissing.reset();
    for (int32_t i = 0; i < FBlock.From.GetCount(); ++i) FMayBeMissing |= MayBeMissingIn(*FBlock.From.GetItem(i));
    UseCondition(*FBlock.Where);
  }
  FRestrictable.set();
  FMayBeMissing.reset();
}

void TKdbQueryAccessPaths::CollectJoin(const TKdbSqlTableReference& Reference) {
  if (!Reference.IsJoin) return;
  // The inner joins go first, since each call overwrites both sets and this join needs its own
  // values when its ON is used.
  CollectJoin(*Reference.Left);
  CollectJoin(*Reference.Right);
  if (!Reference.On) return;
  // An outer join keeps all rows of one side whatever ON says, so ON may restrict only the other
  // side. With a kind 2 b ON a.x = 1, reading only the rows of a with x = 1 would lose rows that
  // must appear without a partner. Kind 4 keeps both sides, so its ON restricts nothing.
  switch (Reference.JoinKind) {
    case 2: FRestrictable = TablesOf(*Reference.Right); break;
    case 3: FRestrictable = TablesOf(*Reference.Left); break;
    case 4: return;
    default: FRestrictable = TablesOf(Reference); break;
  }
  // Only joins inside the two sides count: this ON is tested before this join itself can leave a
  // side on no record.
  FMayBeMissing = MayBeMissingIn(*Reference.Left) | MayBeMissingIn(*Reference.Right);
  UseCondition(*Reference.On);
}

void TKdbQueryAccessPaths::UseCondition(const TKdbSearchCondition& Condition) {
  if (Condition.Next) {
    // An OR list serves only as the IN list it may mean.
    TOrEqualities equalities;
    if (CollectOrEqualities(Condition, equalities)) UseInList(*equalities.Column, equalities.Values, equalities.Flags);
    return;
  }
  // All terms of an AND list must hold, so each may narrow the range on its own.
  for (const TKdbBooleanTerm* t = Condition.Term.get(); t; t = t->Next.get())
    if (t->Factor) UseFactor(*t->Factor);
}

// Each branch one equality of the same plain column with a constant, on
// either side, or a bracket of such branches: x = 1 OR (2 = x OR x = 3).
bool TKdbQueryAccessPaths::CollectOrEqualities(const TKdbSearchCondition& Condition, TOrEqualities& Equalities) {
  // The example yields the values 1, 2, 3. The bracket adds to the same Equalities, so one column
  // must serve all levels. After a false return the list may be partly filled and must not be
  // used.
  for (const TKdbSearchCondition* branch = &Condition; branch; branch = branch->Next.get()) {
    const TKdbBooleanTerm* term = branch->Term.get();
    if (!term || term->Next || !term->Factor) return false;
    const TKdbBooleanFactor& factor = *term->Factor;
    if (factor.Negated || dynamic_cast<const TKdbSqlSubQueryComparison*>(&factor) || factor.IsFulltext()) return false;
    if (factor.SubCondition) {
      if (!CollectOrEqualities(*factor.SubCondition, Equalities)) return false;
      continue;
    }
    if (factor.Operator != sqlOpEqual || !factor.Left || !factor.Right || factor.Low || factor.ValueSet) return false;
    TKdbExpression *column = factor.Left.get(), *value = factor.Right.get();
    // Turns 2 = x into x = 2; the test after it refuses the branch if neither way round gives a
    // plain column and a constant.
    if (!PlainColumn(*column) || !value->IsConstant()) std::swap(column, value);
    const TKdbSimpleFactor* plain = PlainColumn(*column);
    if (!plain || !value->IsConstant()) return false;
    if (!Equalities.Column) {
      Equalities.Column = column;
      // The flags of the first branch stand for the whole list.
      Equalities.Flags = factor.Flags;
    } else {
      const TKdbSimpleFactor* first = PlainColumn(*Equalities.Column);
      if (first->Accessor() != plain->Accessor() || first->ColumnNo() != plain->ColumnNo()) return false;
    }
    Equalities.Values.push_back(value);
  }
  return Equalities.Column != nullptr;
}

// Integer literals on an integer column: the range from the least to the
// greatest holds every row the list keeps; the condition still decides each
// row.
void TKdbQueryAccessPaths::UseInList(const TKdbExpression& Column, const std::vector<TKdbExpression*>& Values,
                                     TKdbSqlResolveFlags Flags) {
  if (!PlainColumn(Column) || Column.ColumnType == SqlTypeNull ||
      ColumnTypeToEasyType(Column.ColumnType) != KdbVtInteger)
    return;
  const TKdbExpression *low = nullptr, *high = nullptr;
  int64_t lowest = 0, highest = 0;
  // x IN (7, 3, 5) becomes x >= 3 and x <= 7. One item that is no integer literal gives up the
  // whole list, because a range over the others could miss rows which that item keeps.
  for (TKdbExpression* item : Values) {
    if (!item || !item->IsLoneLiteral()) return;
    TKdbVariant value;
    item->EvaluateValue(value);
    if (value.VType != KdbVtInteger) return;
    if (!low || value.VInteger < lowest) low = item, lowest = value.VInteger;
    if (!high || value.VInteger > highest) high = item, highest = value.VInteger;
  }
  // An empty list has no least value and adds nothing.
  if (!low) return;
  AddRestriction(sqlOpGreaterEqual, Column, *low, 0, 0, Flags);
  AddRestriction(sqlOpLessEqual, Column, *high, 0, 0, Flags);
}

void TKdbQueryAccessPaths::UseFactor(const TKdbBooleanFactor& Factor) {
  if (dynamic_cast<const TKdbSqlSubQueryComparison*>(&Factor) || dynamic_cast<const TKdbSqlFulltextPredicate*>(&Factor))
    return;
  if (Factor.SubCondition) {
    // Under NOT, the single terms of a bracket need not hold one by one, so a negated bracket
    // gives no bounds.
    if (!Factor.Negated) UseCondition(*Factor.SubCondition);
    return;
  }
  if (Factor.Operator == sqlOpIn && !Factor.Negated && Factor.ValueSet && Factor.Left) {
    std::vector<TKdbExpression*> values;
    for (int32_t i = 0; i < Factor.ValueSet->GetCount(); ++i) values.push_back(Factor.ValueSet->GetItem(i));
    UseInList(*Factor.Left, values, Factor.Flags);
    return;
  }
  if (!Factor.Left || !Factor.Right) return;
  // AddRestriction knows nothing of negation, so a negated comparison is replaced by its opposite
  // first.
  const uint8_t op = Factor.Negated ? NegateComparison(Factor.Operator) : Factor.Operator;
  const TKdbExpression &left = *Factor.Left, &right = *Factor.Right;
  const bool leftColumn = PlainColumn(left) != nullptr, rightColumn = PlainColumn(right) != nullptr;
  if (leftColumn && right.IsConstant()) {
    // BETWEEN keeps its lower value in Low and its upper value in Right. The two calls meet in one
    // restriction, whose strength rises from 2 to 3 when the second closes the range. NOT BETWEEN
    // would be two separate ranges and is left out.
    if (Factor.Operator == sqlOpBetween) {
      if (Factor.Negated || !Factor.Low || !Factor.Low->IsConstant()) return;
      AddRestriction(sqlOpGreaterEqual, left, *Factor.Low, 0, 0, Factor.Flags);
      AddRestriction(sqlOpLessEqual, left, right, 0, 0, Factor.Flags);
      return;
    }
    AddRestriction(op, left, right, Factor.Escape, 0, Factor.Flags);
  } else if (rightColumn && left.IsConstant()) {
    // The column must stand on the left for AddRestriction, so 5 < x is passed on as x > 5.
    AddRestriction(ConverseComparison(op), right, left, Factor.Escape, 0, Factor.Flags);
  } else if (leftColumn && rightColumn) {
    // The reading order is not known yet, so each column is recorded as a bound for the other;
    // PrepareRestrictions later drops the direction that cannot be used. Comparing two columns of
    // one table is dropped there as well.
    AddRestriction(op, left, right, 0, 1, Factor.Flags);
    AddRestriction(ConverseComparison(op), right, left, 0, 1, Factor.Flags);
  }
}

void TKdbQueryAccessPaths::AddRestriction(uint8_t Operator, const TKdbExpression& ColumnExpression,
                                          const TKdbExpression& ValueExpression, char16_t EscapeChar, uint8_t Join,
                                          TKdbSqlResolveFlags Flags) {
  const TKdbSimpleFactor* column = PlainColumn(ColumnExpression);
  if (!column) return;
  const int16_t handle = column->Accessor()->Handle();
  TKdbAccessTableEntry* table = Entry(handle);
  // A column is passed over when its table has no entry or when the join being collected must keep
  // all rows of that table.
  if (!table || !FRestrictable[size_t(handle & 0xFF)]) return;
  const TKdbSimpleFactor* valueColumn = PlainColumn(ValueExpression);
  // 0 means that the value is not a plain column and so waits for no other table.
  const int16_t other = valueColumn ? valueColumn->Accessor()->Handle() : int16_t(0);
  // Narrowing a table that may be missing can create a match for this operator. With a kind 2 b
  // and WHERE b.x equal to null or both null, reading only the rows of b with a null x would leave
  // an a row whose partner has x = 5 without a partner; its b.x would then read as null and the
  // row would wrongly pass.
  if (Operator == sqlOpEqualOrBothNull && (FMayBeMissing[size_t(handle & 0xFF)] || FMayBeMissing[size_t(other & 0xFF)]))
    return;
  int16_t strength = StrengthOf(Operator, ColumnExpression, ValueExpression, Flags);
  if (strength == NoStrength) return;
  if (Operator == sqlOpLike && !LikeRangeHolds(*column, ValueExpression, EscapeChar)) return;
  const bool lower = SetsLower(Operator), upper = SetsUpper(Operator);

  TKdbAccessRestriction* r = nullptr;
  // Restrictions are kept per column and source table: x = 5 and x = b.y stay apart until the
  // reading order shows which of them can be used.
  for (TKdbAccessRestriction& existing : table->Restrictions)
    if (existing.Column == column->ColumnNo() && existing.OtherTable == other) r = &existing;
  if (r) {
    // After x >= 3 (strength 2), x <= 7 fills the missing upper end and gives 3. After x = 5
    // (strength 4), x >= 3 changes nothing. After x >= 3, x = 5 is stronger and replaces the
    // bounds.
    if ((lower && !upper && !r->Lower) || (upper && !lower && !r->Upper))
      strength = 3;  // a second bound closes a range
    else if (r->Strength >= strength)
      return;
  } else {
    r = &table->Restrictions.emplace_back();
  }
  // Bounds are copies, so the condition in the syntax tree keeps its own expressions. Equality
  // stores its value at both ends; LIKE gets a computed start and end.
  if (lower)
    r->Lower = Operator == sqlOpLike ? LikeBound(sqlFnLikePrefix, ValueExpression, EscapeChar) : ValueExpression.Clone();
  if (upper)
    r->Upper = Operator == sqlOpLike ? LikeBound(sqlFnLikeHigh, ValueExpression, EscapeChar) : ValueExpression.Clone();
  r->Column = column->ColumnNo();
  r->OtherTable = other;
  r->Strength = strength;
  r->Join = Join;
}

// A call of the LIKE bound function Code on a copy of Pattern and the
// escape character, resolved at once.
std::unique_ptr<TKdbExpression> TKdbQueryAccessPaths::LikeBound(int16_t Code, const TKdbExpression& Pattern,
                                                                char16_t Escape) const {
  // The bound is a function call rather than a fixed text because the pattern may be a column or
  // another expression whose value is known only when the plan runs.
  auto call = std::make_unique<TSqlStdFunction>(Code);
  call->AddArgument(Pattern.Clone());
  auto escape = std::make_unique<TKdbSimpleFactor>();
  // Without an escape character the second argument is the empty text, so the call has two
  // arguments either way.
  escape->SetLiteral(Escape ? std::u16string(1, Escape) : std::u16string(), ctWideString, lfString);
  call->AddArgument(LoneFactorExpression(std::move(escape)));
  auto factor = std::make_unique<TKdbSimpleFactor>();
  factor->SetFunction(std::move(call));
  auto bound = LoneFactorExpression(std::move(factor));
  bound->Resolve(FResolve);
  return bound;
}

// ---------------------------------------------------------------------------
// Join order

int16_t TKdbQueryAccessPaths::WeightOf(const TKdbSqlTableReference& Reference) const {
  // A join weighs as much as all its tables together. A table with one equality and one closed
  // range weighs 4 + 3 = 7; one without restrictions weighs 0.
  if (Reference.IsJoin) return int16_t(WeightOf(*Reference.Left) + WeightOf(*Reference.Right));
  const TKdbAccessTableEntry* table = FindTable(HandleOf(Reference));
  int16_t weight = 0;
  if (table)
    for (const TKdbAccessRestriction& r : table->Restrictions) weight = int16_t(weight + r.Strength);
  return weight;
}

void TKdbQueryAccessPaths::OrderSides(TKdbSqlTableReference& Reference) {
  if (!Reference.IsJoin) return;
  OrderSides(*Reference.Left);
  OrderSides(*Reference.Right);
  const int16_t left = WeightOf(*Reference.Left), right = WeightOf(*Reference.Right);
  // The heavier side goes left, where it is read first. With weights 2 and 4 the sides are swapped
  // unless the kind is 2; with equal weights only kind 3 is swapped.
  bool swap = (left < right && Reference.JoinKind != 2) || (left == right && Reference.JoinKind == 3);
  // A side whose ON conditions read the other side is read after it.
  const bool leftReadsRight = (OutsideTablesRead(*Reference.Left) & TablesOf(*Reference.Right)).any();
  const bool rightReadsLeft = (OutsideTablesRead(*Reference.Right) & TablesOf(*Reference.Left)).any();
  // A dependency in one direction overrules the weights, even for kind 2. If both sides read each
  // other, or neither does, the choice by weight stands.
  if (leftReadsRight != rightReadsLeft) swap = leftReadsRight;
  if (swap) Reference.SwapSides();
}

void TKdbQueryAccessPaths::OrderJoins() {
  FOrder.clear();
  for (int32_t i = 0; i < FBlock.From.GetCount(); ++i) {
    OrderSides(*FBlock.From.GetItem(i));
    FOrder.push_back(FBlock.From.GetItem(i));
  }
  // A single FROM item has no order to choose.
  if (FOrder.size() > 1) {
    // Heaviest first; the stable sort keeps items of equal weight in FROM order.
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](const TKdbSqlTableReference* A, const TKdbSqlTableReference* B) {
                       return WeightOf(*A) > WeightOf(*B);
                     });
    PlaceTiedItemsTogether();
    // This comes last because it outranks the other two orderings: an ON condition needs the
    // tables it reads to be placed already, while weight and ties only save work.
    PlaceAfterTablesRead();
  }
  // Holds the table handles in reading order, from which LevelOf takes each table's position.
  FLoopOrder.clear();
  for (const TKdbSqlTableReference* r : FOrder) CollectLeaves(*r);
}

// Each next FROM item is the first of the rest, in weight order, that a
// join restriction ties to the items placed before it; one tied to none
// comes only when no other is tied.  So a chain of joins by key is read
// along its keys, each table through its key, whatever the FROM order,
// instead of as a product of tables that share no key.
void TKdbQueryAccessPaths::PlaceTiedItemsTogether() {
  std::vector<TKdbSqlTableReference*> pending = FOrder, placed;
  TTableSet read;
  auto tied = [&](const TKdbSqlTableReference* Reference) {
    const TTableSet own = TablesOf(*Reference);
    for (const TKdbAccessTableEntry& table : FTables) {
      if (!own[size_t(table.Handle & 0xFF)]) continue;
      for (const TKdbAccessRestriction& r : table.Restrictions)
        if (r.Join && r.OtherTable > 0 && read[size_t(r.OtherTable & 0xFF)]) return true;
    }
    return false;
  };
  // With the weight order a, b, c, where c is tied to a and b to c, the result is a, c, b: b has
  // no placed partner until c is there.
  while (!pending.empty()) {
    auto next = placed.empty() ? pending.begin() : std::find_if(pending.begin(), pending.end(), tied);
    if (next == pending.end()) next = pending.begin();
    read |= TablesOf(**next);
    placed.push_back(*next);
    pending.erase(next);
  }
  FOrder = std::move(placed);
}

// Moves every FROM item after the items whose tables its ON conditions read,
// keeping the order otherwise.  Items that read each other stay in order.
void TKdbQueryAccessPaths::PlaceAfterTablesRead() {
  std::vector<TKdbSqlTableReference*> pending = FOrder, placed;
  TTableSet read;
  while (!pending.empty()) {
    auto next = std::find_if(pending.begin(), pending.end(), [&](const TKdbSqlTableReference* r) {
      return (OutsideTablesRead(*r) & ~read).none();
    });
    // When every remaining item still waits for another, the first is taken, so the loop ends even
    // for items that read each other.
    if (next == pending.end()) next = pending.begin();
    read |= TablesOf(**next);
    placed.push_back(*next);
    pending.erase(next);
  }
  FOrder = std::move(placed);
}

// Must visit the leaves in the same order as AddToPlan, left before right, or the levels would not
// match the plan.
void TKdbQueryAccessPaths::CollectLeaves(const TKdbSqlTableReference& Reference) {
  if (Reference.IsJoin) {
    CollectLeaves(*Reference.Left);
    CollectLeaves(*Reference.Right);
  } else {
    FLoopOrder.push_back(HandleOf(Reference));
  }
}

// Position 0 is read first; -1 means that this block does not read the table.
int32_t TKdbQueryAccessPaths::LevelOf(int32_t Handle) const {
  auto it = std::find(FLoopOrder.begin(), FLoopOrder.end(), Handle);
  return it == FLoopOrder.end() ? -1 : int32_t(it - FLoopOrder.begin());
}

// ---------------------------------------------------------------------------
// Index choice

void TKdbQueryAccessPaths::ChooseIndexes() {
  for (TKdbAccessTableEntry& table : FTables) {
    if (LevelOf(table.Handle) < 0) continue;  // not read by this block
    PrepareRestrictions(table);
    // When a wanted index cannot be had, the choice ends here and the remaining tables are not
    // looked at.
    if (!ChooseIndex(table)) return;
  }
}

void TKdbQueryAccessPaths::PrepareRestrictions(TKdbAccessTableEntry& Table) {
  std::vector<TKdbAccessRestriction>& list = Table.Restrictions;
  // A bound from a table that is not read yet has no value.
  const int32_t level = LevelOf(Table.Handle);
  // Going backwards keeps the positions still to be visited unchanged after an erase. A table at
  // level 1 loses a bound from level 2, from its own level, and from a table outside this block.
  for (size_t i = list.size(); i-- > 0;) {
    const int16_t other = list[i].OtherTable;
    if (other != 0 && (LevelOf(other) < 0 || LevelOf(other) >= level)) list.erase(list.begin() + ptrdiff_t(i));
  }
  // One restriction per column: the strongest, the later between equals.
  for (size_t i = 0; i < list.size();) {
    size_t j = i + 1;
    while (j < list.size() && list[j].Column != list[i].Column) ++j;
    if (j == list.size()) {
      ++i;
      continue;
    }
    // The stronger of the two ends up in the later place and the earlier place is erased. i does
    // not advance, because the next entry has moved into its position.
    if (list[j].Strength < list[i].Strength) list[j] = std::move(list[i]);
    list.erase(list.begin() + ptrdiff_t(i));
  }
  // ChooseIndex builds its proposed key from the front of this list, so the strongest columns must
  // lead.
  std::stable_sort(list.begin(), list.end(), [](const TKdbAccessRestriction& A, const TKdbAccessRestriction& B) {
    return A.Strength > B.Strength;
  });
}

bool TKdbQueryAccessPaths::ChooseIndex(TKdbAccessTableEntry& Table) {
  TKdbRelation* relation = FContext->GetAccessor(Table.Handle)->GetRelation();
  TKdbIndexDef key{};
  int32_t parts = 0;
  for (const TKdbAccessRestriction& r : Table.Restrictions) {
    if (parts == WantedKeyParts) break;
    const int16_t type = relation->GetColumnType(r.Column);
    if (!IsScalarType(type)) continue;
    SetIndexDefField(key, parts++, uint16_t(r.Column), relation->GetColumnSize(r.Column), uint8_t(type));
  }
  int32_t index = -1;
  // The proposed key sets the mark, and an index already there must score higher to replace it.
  // With strengths 4, 2 and 1 the proposal takes two columns and scores 400 + 100 = 500, while an
  // index over all three in that order scores 525 and wins.
  int16_t best = ScoreKey(Table, key);
  for (int32_t slot = relation->GetFirstIndexNo(); slot <= relation->GetLastIndexNo(); ++slot) {
    if (!relation->CheckIndexOpen(slot, false)) continue;
    const TKdbIndexFile* file = relation->GetIndexFile(slot);
    if (!file) continue;
    const int16_t score = ScoreKey(Table, file->GetDefinition());
    if (score > best) {
      best = score;
      index = slot;
      key = file->GetDefinition();
    }
  }
  // No key narrows this table, so it keeps no index; that is no failure, and the next table is
  // tried.
  if (best < 1) return true;
  if (index < 0) {
    index = relation->FindOrCreateIndex(key, false, true);
    if (index < 0) return false;
    // The index obtained may be defined differently from the key asked for, and the bounds below
    // must follow the fields it really has.
    if (const TKdbIndexFile* file = relation->GetIndexFile(index)) key = file->GetDefinition();
  }
  Table.Index = index;
  Table.Score = best;
  Table.Key = key;
  Table.KeyBounds.clear();
  // KeyBounds holds two places per index field, lower then upper, so field n has places 2n - 2 and
  // 2n - 1. Missing bounds are stored as null to keep this count, also for fields without a
  // restriction.
  for (int32_t n = 1; n <= KdbIndexDefEntries; ++n) {
    const TKdbIndexField field = IndexDefField(key, n - 1);
    if (field.IsEnd()) break;
    const TKdbAccessRestriction* r = nullptr;
    for (const TKdbAccessRestriction& candidate : Table.Restrictions)
      if (field.Column() != 0 && candidate.Column == field.Column()) r = &candidate;
    for (const TKdbExpression* bound : {r ? r->Lower.get() : nullptr, r ? r->Upper.get() : nullptr})
      Table.KeyBounds.push_back(bound ? bound->Clone() : nullptr);
  }
  return true;
}

int16_t TKdbQueryAccessPaths::ScoreKey(const TKdbAccessTableEntry& TableEntry, const TKdbIndexDef& KeyParts) const {
  auto restricted = [&](int32_t Column) {
    return Column != 0 && std::any_of(TableEntry.Restrictions.begin(), TableEntry.Restrictions.end(),
                                      [&](const TKdbAccessRestriction& r) { return r.Column == Column; });
  };
  // Leading fields count most: the weights run 100, 50, 25, 12 and so on. An equality followed by
  // a closed range scores 400 + 150 = 550. With strengths up to 4 the sum stays below 800, well
  // within int16_t.
  int32_t weight = 100, score = 0;
  for (int32_t n = 0; n < KdbIndexDefEntries; ++n) {
    const TKdbIndexField field = IndexDefField(KeyParts, n);
    // Index entries are sorted by their first field, then by the next, so a field behind an
    // unrestricted one cannot narrow the range and ends the count.
    if (field.IsEnd() || !restricted(field.Column())) break;
    for (const TKdbAccessRestriction& r : TableEntry.Restrictions)
      if (r.Column == field.Column()) {
        score += weight * r.Strength;
        break;
      }
    weight /= 2;
  }
  // A key that lacks a join column scores 0, however well it suits the constants. With x = 5 and y
  // = b.y, a key over x alone gets 0, while a key over x and y gets 400 + 200 = 600.
  for (const TKdbAccessRestriction& r : TableEntry.Restrictions)
    if (r.Join && !IndexDefHasColumn(KeyParts, r.Column)) return 0;
  return int16_t(score);
}
