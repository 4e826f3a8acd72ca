// The local session: which columns may feed which.
#include "engine/KdbColumnClasses.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "storage/KdbRelation.h"

// The columns come in the opposite order to the handles: ColumnB, then ColumnA.
bool TKdbLocalSession::IsLinkPairType(int32_t HandleA, int32_t HandleB, int32_t ColumnB, int32_t ColumnA) const {
  TKdbRelation* a = GetRelation(HandleA);
  TKdbRelation* b = GetRelation(HandleB);
  // Columns count from 1; a missing relation must be caught before its column count is read.
  if (!a || !b || ColumnA < 1 || ColumnA > a->GetColumnCount() || ColumnB < 1 || ColumnB > b->GetColumnCount())
    return false;
  const int16_t target = b->GetColumnType(ColumnB);
  // Direction matters: B holds the link or relation, A the text.
  return (target == ctLink || target == ctRelation) && KdbColumnTypeClass(a->GetColumnType(ColumnA)) == KdbClassText;
}
