// The table tools a data window opens from its menus: the import/export
// wizard, the table usage monitor, the statistics, the structure window and
// the field list dialog.  They live in other parts of the program, which fill these hooks
// at start-up; a data window leaves the command of an empty hook disabled.
#pragma once

#include <functional>
#include <string>
#include <vector>

class THldDataWindow;

namespace KdbDataSet {
class TKdbTable;
}  // namespace KdbDataSet

struct THldTableTools {
  // The import/export wizard over Table; Import false for export.
  std::function<void(THldDataWindow& Window, KdbDataSet::TKdbTable& Table, bool Import)> OnImportExport;
  std::function<void(KdbDataSet::TKdbTable& Table)> OnUsageMonitor;
  std::function<void(KdbDataSet::TKdbTable& Table)> OnTableStatistics;
  std::function<void(KdbDataSet::TKdbTable& Table)> OnTableStructure;
  // The field list dialog with Caption over Table: true for OK, with the
  // chosen field names in Fields in the dialog's order.
  std::function<bool(const std::string& Caption, KdbDataSet::TKdbTable& Table, std::vector<std::string>& Fields)>
      OnChooseFields;
};

// The program's hooks.
THldTableTools& TableTools();
// Empties every hook (tests).
void ResetTableTools();

// Fills OnImportExport with the import/export wizard.
void InstallImportExportWizard();
// Makes the program's table usage monitor and statistics window and fills
// OnUsageMonitor and OnTableStatistics with them.
void InstallTableUsageTools();
