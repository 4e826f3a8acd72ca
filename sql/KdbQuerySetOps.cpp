// UNION, EXCEPT and INTERSECT (not built yet).

#include "sql/KdbQuery.h"

TKdbResult TKdbQuery::PlanUnion() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::PlanExcept() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::PlanIntersect() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::PlanIntersectExcept(TKdbRelation&, TKdbRelation&, const std::vector<std::string>*) {
  return -KdbErrorNotSupported;
}
TKdbResult TKdbQuery::RunUnion() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::RunExcept() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::RunIntersect() { return -KdbErrorNotSupported; }
TKdbResult TKdbQuery::RunIntersectExcept(const std::string&, const std::string&, bool, bool,
                                         const std::vector<std::string>*) {
  return -KdbErrorNotSupported;
}
void TKdbQuery::BuildColumnMaps(TKdbRelation&, TKdbRelation&, const std::vector<std::string>*, TKdbColumnMap&,
                                TKdbColumnMap&) {
  RaiseKdbEngineError(KdbErrorNotSupported);
}
void TKdbQuery::CreateSetOpResult(TKdbRelation&, TKdbRelation&, const TKdbColumnMap&, const TKdbColumnMap&) {
  RaiseKdbEngineError(KdbErrorNotSupported);
}
TKdbResult TKdbQuery::BuildMappedKey(TKdbRelation&, const TKdbColumnMap&, const TKdbSqlSortSpecificationList*, bool,
                                     TKdbIndexDef&) {
  return -KdbErrorNotSupported;
}
