// The export of a table of the session, named by its relation handle, into
// a dBase file (DatToDbf).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"

class TKdbLocalSession;

// Exports the relation of Handle by its table name with ExportTableToDbf
// (the flag is passed on unused; ColumnCount 0 means all columns), without
// progress reports.  Its result: 0, or a positive engine message number
// (reported), or a negative result of opening the table; -58 when the
// session holds no relation under Handle.
TKdbResult ExportTableByHandle(TKdbLocalSession& Session, int32_t Handle, const std::string& DbaseName, bool Flag,
                               int32_t ColumnCount);
