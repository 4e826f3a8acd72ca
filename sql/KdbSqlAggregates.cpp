// Walks for grouping.
#include "sql/KdbSqlAggregates.h"

#include "sql/KdbSqlConditions.h"

namespace {

// Answers grouping questions by sending small visitors through expression trees. A visitor steers
// the walk by its result: false keeps it out of the node's children, so the finder goes no deeper
// once it has a hit. The reset and update steps share one visitor, which differs only in the
// function applied to each aggregate call.
class TAggregateFinder : public TKdbSyntaxNodeVisitor {
public:
  TAggregateFinder() : TKdbSyntaxNodeVisitor(true) {}
  bool Visit(TObject* Node) override {
    auto* function = SyntaxNodeAs<TKdbFunction>(Node);
    if (function && function->IsAggregate()) Found = true;
    return !Found;
  }
  bool Found = false;
};

class TColumnsOutside : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override {
    // Ordinary functions are entered and aggregate calls are not, so Price + SUM(Nr) yields Price
    // alone.
    if (auto* function = SyntaxNodeAs<TKdbFunction>(Node)) return !function->IsAggregate();
    auto* factor = SyntaxNodeAs<TKdbSimpleFactor>(Node);
    if (factor && factor->IsColumnRef()) Columns.push_back(factor);
    return true;
  }
  std::vector<TKdbSimpleFactor*> Columns;
};

// Calls Step on every outermost aggregate call.
template <typename TStep>
class TAggregateStep : public TKdbSyntaxNodeVisitor {
public:
  explicit TAggregateStep(TStep Step) : TKdbSyntaxNodeVisitor(true), FStep(Step) {}
  bool Visit(TObject* Node) override {
    auto* function = SyntaxNodeAs<TKdbFunction>(Node);
    if (!function || !function->IsAggregate()) return true;
    FStep(*function);
    // False keeps the walk out of the arguments, so a nested aggregate is not stepped a second
    // time from here.
    return false;
  }

private:
  TStep FStep;
};

template <typename TStep>
void StepAggregates(TObject& Node, TStep Step) {
  // Node arrives as a plain TObject, so the casts find the Accept to call; a node of none of the
  // three types is left untouched.
  TAggregateStep<TStep> visitor(Step);
  if (auto* expression = dynamic_cast<TKdbExpression*>(&Node)) expression->Accept(visitor);
  if (auto* factor = dynamic_cast<TKdbFactor*>(&Node)) factor->Accept(visitor);
  if (auto* condition = dynamic_cast<TKdbSearchCondition*>(&Node)) condition->Accept(visitor);
}

}  // namespace

bool SqlCallsAggregate(TKdbExpression& Expression) {
  TAggregateFinder finder;
  Expression.Accept(finder);
  return finder.Found;
}

bool SqlCallsAggregate(TKdbFactor& Factor) {
  TAggregateFinder finder;
  Factor.Accept(finder);
  return finder.Found;
}

std::vector<TKdbSimpleFactor*> SqlColumnsOutsideAggregates(TKdbExpression& Expression) {
  TColumnsOutside walk;
  Expression.Accept(walk);
  return walk.Columns;
}

void ResetSqlAggregates(TObject& Node) {
  StepAggregates(Node, [](TKdbFunction& Function) { Function.ResetAggregate(); });
}

void UpdateSqlAggregates(TObject& Node) {
  StepAggregates(Node, [](TKdbFunction& Function) { Function.UpdateAggregate(); });
}
