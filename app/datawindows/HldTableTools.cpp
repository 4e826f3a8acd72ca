#include "app/datawindows/HldTableTools.h"

#include "access/KdbTableComponent.h"
#include "app/dataui/KdbBatchMoveWizardFrm.h"
#include "app/dataui/KdbStatistikDlg.h"
#include "app/dataui/KdbTableUsageFrm.h"
#include "app/datawindows/HldDataWnd.h"
#include "platform/ui/Controls.h"

THldTableTools& TableTools() {
  static THldTableTools tools;
  return tools;
}

void ResetTableTools() { TableTools() = THldTableTools(); }

// An import goes through the wizard's own copy of the table; an export
// reads the window's table as it stands, filter included.  The window
// refreshes itself after an import.
void InstallImportExportWizard() {
  TableTools().OnImportExport = [](THldDataWindow& Window, KdbDataSet::TKdbTable& Table, bool Import) {
    TKdbBatchMoveWizardForm wizard(WidgetOf(&Window));
    wizard.SetLinkOption(1);
    if (!Import) wizard.SetOwnCopy(false);
    wizard.SetSourceTable(&Table);
    wizard.SetDirections(Import ? 0 : 1);
    wizard.Execute();
  };
}

// The monitor watches until its window closes; closing switches it off,
// and so does leaving the hook, also by an exception (a timer left running
// would report it every second).  Both windows are made when first asked
// for.
void InstallTableUsageTools() {
  TableTools().OnUsageMonitor = [](KdbDataSet::TKdbTable& Table) {
    TKdbTableUsageForm& monitor = TableUsageForm();
    struct TSwitchOff {
      TKdbTableUsageForm& Monitor;
      ~TSwitchOff() {
        try {
          Monitor.SetActive(false);
        } catch (...) {  // a destructor lets nothing escape
        }
      }
    } off{monitor};
    monitor.SetTable(Table);
    monitor.SetActive(true);
    monitor.ShowModal();
  };
  TableTools().OnTableStatistics = [](KdbDataSet::TKdbTable& Table) {
    TKdbTableStatistikFrm& statistics = TableStatistikForm();
    statistics.SetTable(Table);
    statistics.ShowModal();
  };
}
