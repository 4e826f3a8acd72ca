// GROUP BY, aggregates, HAVING, TOP, RASTER and DISTINCT (not built yet).

#include "sql/KdbQuery.h"

TKdbResult TKdbQuery::Group(TKdbSqlSelectExpression&, TKdbRelation&) { return -KdbErrorNotSupported; }
void TKdbQuery::WriteGroupRow(TKdbSqlSelectExpression&, TKdbAccessor&) {}
void TKdbQuery::FillRaster(TKdbAccessor&, const TKdbVariant&) {}
TKdbResult TKdbQuery::FillDistinct(TKdbSqlSelectExpression&, TKdbRelation&) { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::BuildOrderKey(TKdbRelation&, const TKdbColumnMap&, const TKdbSqlSortSpecificationList&, int32_t,
                                    TKdbIndexDef&) {
  return -KdbErrorNotSupported;
}
bool TKdbResetAggregationsVisitor::Visit(TObject*) { return true; }
bool TKdbCalcAggregationsVisitor::Visit(TObject*) { return true; }
