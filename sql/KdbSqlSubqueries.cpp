// Subquery predicates, their rewrite into EXISTS, outer references, and the
// full-text predicate.
#include "sql/KdbSqlSubqueries.h"

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbSqlDefinitions.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbRelation.h"

// ---------------------------------------------------------------------------
// Visitors

bool TKdbCheckCorrelatedVisitor::Visit(TObject* Node) {
  // False keeps the walk out of a nested subquery, so variables inside it do not make this query
  // correlated.
  if (SyntaxNodeAs<TKdbSqlSubQueryComparison>(Node)) return false;
  if (auto* factor = SyntaxNodeAs<TKdbFactor>(Node))
    if (factor->IsVariable()) Correlated = true;
  return true;
}

// Renames within each search condition the walk meets, so that conditions deep in a subquery
// follow a changed alias of an outer table.
bool TKdbReplaceOuterAliasVisitor::Visit(TObject* Node) {
  if (auto* condition = SyntaxNodeAs<TKdbSearchCondition>(Node)) condition->RenameTable(FOld, FNew);
  return true;
}

// ---------------------------------------------------------------------------
// Subquery operations of a query

bool TKdbSqlQuery::LookupVariable(TObject* Asker, TKdbSimpleFactor& Factor, const std::string& Name,
                                  TKdbSqlVariable*& Variable) {
  // Plays two parts, told apart by Asker. When a subquery asks, this is the outer query and looks
  // among its own tables. When a factor asks, this is the subquery and passes the question on with
  // itself as Asker. For a.y inside EXISTS (SELECT * FROM b WHERE b.x = a.y) both steps run in
  // turn.
  if (auto* subquery = dynamic_cast<TKdbSqlQuery*>(Asker)) {
    if (!Context || !Variables) return false;
    int32_t handle = 0, column = 0;
    if (!Context->Session().FindColumnByName(Name, Context->GetTableSet(), handle, column)) return false;
    TKdbRelation* relation = Context->Session().GetRelation(handle);
    if (!relation) return false;
    auto variable = std::make_unique<TKdbSqlVariable>(Name);
    // The variable takes a copy of the column's definition. Its value comes later, from
    // RefreshOuterReferences.
    variable->SetColumnDef(relation->GetColumnDef(column).Clone());
    Variable = Variables->Add(std::move(variable));
    // Notes which subquery depends on which column, so that a new outer row can update the
    // variable and mark that subquery.
    OuterReferences.push_back(
        std::make_unique<TSqlOuterReference>(subquery, Variable, int16_t(handle), int16_t(column)));
    return true;
  }
  // A question from a subquery is not passed further out, so a name is found in the directly
  // enclosing query or not at all.
  if (EnclosingCommand && dynamic_cast<TKdbSimpleFactor*>(Asker))
    return EnclosingCommand->LookupVariable(this, Factor, Name, Variable);
  return false;
}

bool TKdbSqlQuery::IsCorrelated() {
  TKdbCheckCorrelatedVisitor visitor;
  Accept(visitor);
  return visitor.Correlated;
}

// Brings the variables to the current outer row. A subquery is marked dirty just when a value it
// reads has changed, so outer rows in sequence with equal values share one result.
void TKdbSqlQuery::RefreshOuterReferences() {
  if (!Context) return;
  for (const auto& reference : OuterReferences) {
    TKdbAccessor* accessor = Context->GetAccessor(reference->Table);
    if (!accessor) continue;
    TKdbVariant value;
    accessor->GetFieldAsVariant(reference->Column, value);
    TKdbVariant& held = reference->Variable->Value;
    // An empty variable has not been filled yet and must take the value without a comparison. The
    // answer 2 stands for equal and leaves both the value and the query's state alone.
    if (held.VType != KdbVtEmpty && SqlSolverOf(Context).CompareVariants(held, value, 0) == 2) continue;
    KdbVarCopy(held, value);
    reference->Query->MarkDirty();
  }
}

void TKdbSqlQuery::Rerun() {
  if (RerunCallback) RerunCallback();
  // Cleared after the callback, so a run that ends in an exception leaves the query dirty and is
  // tried again.
  Dirty = false;
}

// ---------------------------------------------------------------------------
// Subquery comparisons

TKdbSqlSubQueryComparison::~TKdbSqlSubQueryComparison() = default;

// Query is the pointer the other methods use; FOwnedQuery tells whether this object also owns it,
// which decides how Clone copies.
void TKdbSqlSubQueryComparison::SetQuery(std::unique_ptr<TKdbSqlQuery> Query_) {
  FOwnedQuery = std::move(Query_);
  Query = FOwnedQuery.get();
}

void TKdbSqlSubQueryComparison::SetResultRelation(TKdbLocalSession* Session, const std::string& Name) {
  ResultRelation = Session ? Session->FindRelation(Name) : nullptr;
}

std::u16string TKdbSqlSubQueryComparison::GetSqlText() const {
  const std::u16string negation = Negated ? u"NOT " : u"";
  if (!Query) return u"<NOT YET IMPLEMENTED>";
  // Prints the table expression instead of the whole query, so sort keys do not appear for EXISTS.
  if (Operator == sqlOpExists) return negation + u"Exists(" + Query->TableExpression->GetSqlText() + u") ";
  if (Operator == sqlOpIn && Left) return negation + Left->GetSqlText() + u" IN (" + Query->GetSqlText() + u") ";
  // A comparison with ANY or ALL reads back as itself, so that a check that
  // holds one is refused as any subquery is, not as a text nobody wrote.
  if (Left && Operator >= sqlOpEqual && NegateComparison(Operator) != 0)
    return negation + Left->GetSqlText() + u" " + SqlComparisonName(Operator) + (All ? u" ALL (" : u" ANY (") +
           Query->GetSqlText() + u") ";
  return u"<NOT YET IMPLEMENTED>";
}

namespace {

// Whether Result holds a row of Query, which runs again first when the
// outer values it reads have changed.
bool HasRows(TKdbSqlQuery* Query, TKdbRelation* Result) {
  // The rerun has to come before the count, which would otherwise belong to an earlier outer row.
  if (Query && Query->IsDirty()) Query->Rerun();
  return Result && Result->GetRecordCount() > 0;
}

}  // namespace

// Works on the EXISTS form that Resolve leaves behind. For 2 NOT IN (1, null) no row matches, the
// probe finds the null, and the result is unknown, which negation leaves unknown. For 1 NOT IN (1,
// null) a row matches and negation gives false.
TKdbSqlTruth TKdbSqlSubQueryComparison::Evaluate(TKdbSqlPositions&) {
  TKdbSqlTruth truth = HasRows(Query, ResultRelation) ? sqlTrue : sqlFalse;
  if (truth == sqlFalse && AnyRowUnknown()) truth = sqlUnknown;
  if (Negated && truth != sqlUnknown) truth = truth == sqlTrue ? sqlFalse : sqlTrue;
  return truth;
}

bool TKdbSqlSubQueryComparison::AnyRowUnknown() {
  // Without probes, or for a subquery that was EXISTS from the start, no match simply means false.
  if (!FProbes[NullRows] || !FMovedOuter) return false;
  // A null outer value compares unknown with every row, any other value
  // with the rows whose column is null.
  TKdbVariant outer;
  FMovedOuter->EvaluateValue(outer);
  // With a null outer value the second probe asks for any row at all. An empty subquery has none,
  // so the comparison stays false and its NOT IN becomes true.
  const int probe = KdbVarIsNull(outer) ? AnyRows : NullRows;
  return HasRows(FProbes[probe], FProbeResults[probe]);
}

void TKdbSqlSubQueryComparison::Simplify(bool KeepUnknown) {
  // Unknown must be kept apart from false where a negation follows: one asked for by the caller,
  // the predicate's own, or that of ALL, which Resolve turns into NOT EXISTS. MakeProbes reads
  // this flag, so Simplify has to run before it.
  KeepsUnknown = KeepUnknown || Negated || All != 0;
  if (Query) Query->Simplify();
}

// Has to run before Resolve, which changes the block to be copied and sets the operator to EXISTS,
// for which no probes are made. The caller receives ownership while FProbes keeps plain pointers,
// so the probes must live as long as they are evaluated. A second call returns nothing.
std::vector<std::unique_ptr<TKdbSqlQuery>> TKdbSqlSubQueryComparison::MakeProbes() {
  std::vector<std::unique_ptr<TKdbSqlQuery>> probes;
  // A subquery that is not one block is refused when it is resolved.
  if (Operator == sqlOpExists || !KeepsUnknown || !Query || FProbes[NullRows] ||
      !Query->TableExpression->SingleSelect())
    return probes;
  // The returned order is that of FProbes, whose index SetProbeResult takes.
  for (TKdbSqlQuery*& probe : FProbes) {
    auto copy =
        std::make_unique<TKdbSqlQuery>(Query->Session, Query->TableExpression->Clone(), Query->EnclosingCommand);
    copy->SetVariables(Query->Variables);
    // Only whether there is a row counts.
    copy->TableExpression->SingleSelect()->Top = 1;
    probe = copy.get();
    probes.push_back(std::move(copy));
  }
  return probes;
}

void TKdbSqlSubQueryComparison::SetProbeResult(int32_t Index, TKdbLocalSession* Session, const std::string& Name) {
  // An index outside the probes is ignored; without a session the result becomes null, which
  // HasRows counts as no rows.
  if (Index >= 0 && Index < ProbeCount()) FProbeResults[Index] = Session ? Session->FindRelation(Name) : nullptr;
}

// An owned query is copied in depth, and the copy starts without probes or moved operand, as these
// would point into the original's trees. A query not owned is shared together with them, so it
// must outlive the copy.
std::unique_ptr<TKdbBooleanFactor> TKdbSqlSubQueryComparison::Clone() const {
  auto copy = std::make_unique<TKdbSqlSubQueryComparison>();
  copy->CopyFrom(*this);
  copy->All = All;
  copy->ResultRelation = ResultRelation;
  if (FOwnedQuery) {
    auto query = std::make_unique<TKdbSqlQuery>(FOwnedQuery->Session, FOwnedQuery->TableExpression->Clone(),
                                                FOwnedQuery->EnclosingCommand);
    for (int32_t i = 0; i < FOwnedQuery->SortSpecifications.GetCount(); ++i)
      query->SortSpecifications.Add(FOwnedQuery->SortSpecifications.GetItem(i)->CreateCopy());
    query->SetVariables(FOwnedQuery->Variables);
    copy->SetQuery(std::move(query));
  } else {
    copy->Query = Query;
    for (int i : {NullRows, AnyRows}) {
      copy->FProbes[i] = FProbes[i];
      copy->FProbeResults[i] = FProbeResults[i];
    }
    copy->FMovedOuter = FMovedOuter;
  }
  copy->KeepsUnknown = KeepsUnknown;
  return copy;
}

void TKdbSqlSubQueryComparison::RenameTable(const std::string& Old, const std::string& New) {
  TKdbBooleanFactor::RenameTable(Old, New);
  TKdbReplaceOuterAliasVisitor visitor(Old, New);
  // The probes are separate trees and need the new name as much as the query itself; null entries
  // are skipped.
  for (TKdbSqlQuery* query : {Query, FProbes[NullRows], FProbes[AnyRows]})
    if (query) query->Accept(visitor);
}

namespace {

// The number of columns of a subquery that reads one table whole; 0 for
// any other subquery.
int32_t WholeTableColumns(const TKdbSqlQuery& Query) {
  // Resolve uses the count to name the number of columns in its error when there is no select
  // block.
  if (!Query.TableExpression->IsSingleTable()) return 0;
  const auto* table = dynamic_cast<const TKdbSqlTableSimplePrimitive*>(Query.TableExpression->Term->Primitive.get());
  TKdbRelation* relation = table && Query.Session ? Query.Session->FindRelation(table->TableName) : nullptr;
  return relation ? relation->GetColumnCount() : 0;
}

// The comparison of the subquery's column with the outer operand, whose
// sides are swapped.
uint8_t MovedComparison(uint8_t Operator, bool All) {
  // IN counts as equality. The operator is then turned round for the swapped sides: x < ANY
  // (SELECT c ...) looks for c > x. For ALL it is also negated, to look for a counterexample: x <
  // ALL (SELECT c ...) looks for c <= x.
  uint8_t op = Operator == sqlOpIn ? sqlOpEqual : Operator;
  if (op != sqlOpEqual && (op < sqlOpNotEqual || op > sqlOpGreaterEqual)) op = 0;
  op = ConverseComparison(op);
  return All ? NegateComparison(op) : op;
}

}  // namespace

void TKdbSqlSubQueryComparison::AddCondition(TKdbSqlSelectExpression& Block,
                                             std::unique_ptr<TKdbBooleanFactor> Condition) {
  // Puts the new condition in front and links the old one with AND. The old one is wrapped whole
  // as a sub-condition so that its ORs stay together: "a OR b" becomes "new AND (a OR b)".
  auto condition = std::make_unique<TKdbSearchCondition>();
  condition->Term = std::make_unique<TKdbBooleanTerm>();
  condition->Term->Factor = std::move(Condition);
  // A grouped block tests the groups; any other block, DISTINCT included,
  // the rows (before DISTINCT, which gives the same answer).
  const bool grouped = Block.IsGrouped();
  std::unique_ptr<TKdbSearchCondition> old = grouped ? Block.TakeHaving() : Block.TakeWhere();
  if (old) {
    auto kept = std::make_unique<TKdbBooleanFactor>();
    kept->SubCondition = std::move(old);
    condition->Term->Next = std::make_unique<TKdbBooleanTerm>();
    condition->Term->Next->Factor = std::move(kept);
  }
  if (grouped)
    Block.SetHaving(std::move(condition));
  else
    Block.SetWhere(std::move(condition));
}

void TKdbSqlSubQueryComparison::Resolve(const TKdbSqlResolve&) {
  // Only statement execution gives a subquery its rows; one that it does
  // not run (in a select list, an ON condition, a check) cannot be asked.
  if (!ResultRelation || !Query) RaiseSqlCommandError(KdbErrorNotSupported, "");
  // EXISTS needs no rewriting. As the rewrite below ends in EXISTS, resolving again returns here
  // and does not add the condition twice.
  if (Operator == sqlOpExists) return;
  // The comparison moves into the subquery's one select block; a TOP limit
  // would be applied before it and change the answer.
  TKdbSqlSelectExpression* block = Query->TableExpression->SingleSelect();
  // One value is compared with one column.
  const int32_t columns = block ? block->GetElementCount() : WholeTableColumns(*Query);
  // Tested before the general refusal, so that a subquery with too many columns gets an error that
  // names their number.
  if (columns > 1)
    RaiseSqlCommandError(KdbErrorText, "Die Unterabfrage von IN, ANY, SOME, ALL oder eines Vergleichs muss genau "
                                       "eine Spalte liefern, aber \"" +
                                           WideToAnsi(Query->GetSqlText()) + "\" liefert " +
                                           std::to_string(columns));
  // Also refuses an asterisk, which has no expression to compare, and any subquery that is not one
  // select block.
  if (!block || block->Top != 0 || columns < 1 || !block->GetElement(0)->Expression)
    RaiseSqlCommandError(KdbErrorNotSupported, "");
  // Must precede the move: the operand's columns have to be tied to the outer query before they
  // stand among the subquery's own tables.
  Left->MakeOuterReferences();
  auto moved = std::make_unique<TKdbBooleanFactor>();
  // A copy, because the select list keeps its expression.
  moved->Left = block->GetElement(0)->Expression->Clone();
  moved->Right = std::move(Left);
  moved->Operator = MovedComparison(Operator, All != 0);
  // The subquery's condition will own the operand; this pointer lets AnyRowUnknown evaluate it
  // later.
  FMovedOuter = moved->Right.get();
  // ALL holds when no counterexample exists, hence NOT EXISTS. For 3 >= ALL (1, 5) the subquery
  // looks for c > 3, finds 5, and the negation gives false. An empty subquery gives true.
  if (All) Negated = !Negated;
  Operator = sqlOpExists;
  AddCondition(*block, std::move(moved));
  // The probe of nulls keeps the rows whose column is null.
  if (FProbes[NullRows]) {
    TKdbSqlSelectExpression* probe = FProbes[NullRows]->TableExpression->SingleSelect();
    if (!probe || probe->GetElementCount() != 1 || !probe->GetElement(0)->Expression)
      RaiseSqlCommandError(KdbErrorNotSupported, "");
    // For SELECT c FROM t WHERE d = 1 this probe tests c IS NULL AND (d = 1). The other probe gets
    // no extra condition, as any row counts there.
    auto isNull = std::make_unique<TKdbBooleanFactor>();
    isNull->Left = probe->GetElement(0)->Expression->Clone();
    isNull->Operator = sqlOpIsNull;
    AddCondition(*probe, std::move(isNull));
  }
}

// ---------------------------------------------------------------------------
// Full-text predicate

TKdbSqlFulltextPredicate::~TKdbSqlFulltextPredicate() = default;

std::u16string TKdbSqlFulltextPredicate::GetSqlText() const {
  return u"CONTAINS(" + (Left ? Left->GetSqlText() : u"") + u" IN " + AnsiToWide(TableName) + u")";
}

TKdbSqlTruth TKdbSqlFulltextPredicate::Evaluate(TKdbSqlPositions& Positions) {
  // Records that the answer depends on the table at this position, even when there is no result to
  // ask.
  Positions.set(size_t(TablePosition));
  const TKdbFulltextResult* result = GetResult();
  // Looks up the accessor's current record in the hits; without a result the predicate is false,
  // not unknown.
  return result && result->IsHit(Accessor->RecNo()) ? sqlTrue : sqlFalse;
}

std::unique_ptr<TKdbBooleanFactor> TKdbSqlFulltextPredicate::Clone() const {
  auto copy = std::make_unique<TKdbSqlFulltextPredicate>();
  copy->CopyFrom(*this);
  copy->TableName = TableName;
  // The copy refers to the same accessor and therefore reads the same result.
  copy->Accessor = Accessor;
  copy->TablePosition = TablePosition;
  return copy;
}

void TKdbSqlFulltextPredicate::RenameTable(const std::string& Old, const std::string& New) {
  TKdbBooleanFactor::RenameTable(Old, New);
  if (CollateCompareStr(TableName, Old) == 0) TableName = New;
}

bool TKdbSqlFulltextPredicate::IsSame(const TKdbBooleanFactor& Other) const {
  const auto* other = dynamic_cast<const TKdbSqlFulltextPredicate*>(&Other);
  return other && other->TableName == TableName && TKdbBooleanFactor::IsSame(Other);
}

void TKdbSqlFulltextPredicate::Resolve(const TKdbSqlResolve& Resolve) {
  Solver = &SqlSolverOf(Resolve);
  if (Left) Left->Resolve(Resolve);
  TKdbDbContext& context = *Resolve.Context;
  // An empty TableName, from "IN *", means the context's current table.
  int32_t handle = context.CurrentTable();
  if (!TableName.empty()) {
    handle = context.Session().FindRelationNo(TableName);
    // The table must exist and also take part in this statement; the handle is tested first, so no
    // accessor is asked for with one below 1.
    if (handle < 1 || !context.GetAccessor(handle)) RaiseSqlCommandError(KdbErrorUnknownName, TableName);
  }
  Accessor = context.GetAccessor(handle);
  if (!Accessor) RaiseSqlCommandError(KdbErrorUnknownName, TableName);
  TablePosition = int16_t(IndexOfContextTable(context, handle));
  TKdbRelation* relation = Accessor->GetRelation();
  // Gives the accessor a result with an empty search text, sized by the number of records. It
  // belongs to the accessor, which is why GetResult asks there each time.
  Accessor->SetFulltextResult(
      std::make_unique<TKdbFulltextResult>("", u"", relation ? relation->GetRecordCount() : 0));
}

std::u16string TKdbSqlFulltextPredicate::GetSearchText() {
  TKdbVariant value;
  // Evaluated on each call, so a parameter gives the value it has at that moment.
  Left->EvaluateValue(value);
  return AnsiToWide(KdbVarToStr(value));
}

TKdbFulltextResult* TKdbSqlFulltextPredicate::GetResult() const {
  return Accessor ? Accessor->GetFulltextResult() : nullptr;
}
