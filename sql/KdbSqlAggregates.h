// Walks over expressions for grouping: whether an expression calls an
// aggregate anywhere (brackets, function arguments and CASE included), and
// the column references it makes outside its aggregate calls, which a
// grouped query allows only as GROUP BY items.
#pragma once

#include <vector>

#include "sql/KdbSqlExpressions.h"

// True when a factor anywhere in Node calls an aggregate.
bool SqlCallsAggregate(TKdbExpression& Expression);
bool SqlCallsAggregate(TKdbFactor& Factor);
// The column references of Expression outside its aggregate calls, in text
// order.
std::vector<TKdbSimpleFactor*> SqlColumnsOutsideAggregates(TKdbExpression& Expression);
// Resets or updates every outermost aggregate call below Node (an aggregate
// call passes the step on to its own arguments).
void ResetSqlAggregates(TObject& Node);
void UpdateSqlAggregates(TObject& Node);
