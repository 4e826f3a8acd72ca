// A parsed CHECK constraint as the schema's check definition.
#pragma once

#include <cstdint>
#include <memory>

class TKdbCheckDef;
class TKdbServices;
class TKdbSqlCheckConstraint;

// Up to level 4 the condition goes as KestrelPL text to the factory of
// slot 0, from level 5 on (and at level 0) as SQL text to slot 1; the
// definition holds no condition when that slot has no factory.  The
// constraint is left as it is.
std::unique_ptr<TKdbCheckDef> MakeCheckDef(const TKdbSqlCheckConstraint& Constraint, int32_t TableLevel,
                                           TKdbServices* Services);
