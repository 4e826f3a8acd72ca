#include "app/datawindows/HldTableTools.h"

#include "app/dataui/KdbStatistikDlg.h"
#include "app/dataui/KdbTableUsageFrm.h"

THldTableTools& TableTools() {
  static THldTableTools tools;
  return tools;
}

void ResetTableTools() { TableTools() = THldTableTools(); }

// The monitor watches until its window closes; closing switches it off,
// and so does leaving the hook, also by an exception (a timer left running
// would report it every second).
void InstallTableUsageTools() {
  TableUsageForm();
  TableStatistikForm();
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
