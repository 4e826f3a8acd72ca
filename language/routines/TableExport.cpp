/*
 * Turns a relation handle into a table name through the session and passes that name, with the
 * session number, to the dBase export.
 */
#include "language/routines/TableExport.h"

#include "engine/KdbDbase.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbRelation.h"

TKdbResult ExportTableByHandle(TKdbLocalSession& Session, int32_t Handle, const std::string& DbaseName, bool,
                               int32_t ColumnCount) {
  TKdbRelation* relation = Session.GetRelation(Handle);
  // Returning here keeps an unknown handle from reaching the export.
  if (!relation) return -KdbErrorInvalidTable;
  return ExportTableToDbf(Session.GetSessionNo(), relation->GetTableName(), DbaseName, ColumnCount, {});
}
