// Rows of an open external table as lists of values, read from its first
// row on or written one after another, for the tests and fuzz targets of
// the external tables.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TExternalTable;

using TExtRows = std::vector<std::vector<std::u16string>>;

// Every row from First on, each with one value per column; AtRow (when
// given) runs on each row before its values are read.
TExtRows ReadExtRows(TExternalTable& Table, const std::function<void()>& AtRow = {});
// Each row appended, its values set in column order, and posted.
void WriteExtRows(TExternalTable& Table, const TExtRows& Rows);
