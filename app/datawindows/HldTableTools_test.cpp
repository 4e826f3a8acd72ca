#include "app/datawindows/HldTableTools.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "access/tests/support/DataSetFixture.h"
#include "app/dataui/KdbStatistikDlg.h"
#include "app/dataui/KdbTableUsageFrm.h"
#include "platform/ui/Timers.h"

namespace {

// Runs Action once Form is shown: the monitor serves events while it
// fills its list, before its window is shown.
void WhenShown(TForm& Form, const std::function<void()>& Action) {
  QTimer::singleShot(0, [&Form, Action] {
    if (Form.isVisible())
      Action();
    else
      WhenShown(Form, Action);
  });
}

class TableUsageToolsTest : public DataSetTest {
protected:
  void TearDown() override {
    ResetTableTools();
    ResetTableUsageForm();
    ResetTableStatistikForm();
    DataSetTest::TearDown();
  }
};

// The monitor runs while its window is shown and is off afterwards; the
// statistics show the table they were called for.
TEST_F(TableUsageToolsTest, TheMonitorWatchesWhileShownAndTheStatisticsShowTheTable) {
  MakeTable("Kunde", {{"Nr", ctLongInt, 0}}, {{{"Nr", "1"}}, {{"Nr", "2"}}});
  Database();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  InstallTableUsageTools();
  ASSERT_TRUE(TableTools().OnUsageMonitor && TableTools().OnTableStatistics);

  bool watched = false;
  WhenShown(TableUsageForm(), [&] {
    TKdbTableUsageForm& monitor = TableUsageForm();
    watched = monitor.Active() && monitor.SessionsInfo->text() == "1";
    monitor.Close();
  });
  TableTools().OnUsageMonitor(table);
  EXPECT_TRUE(watched);
  EXPECT_FALSE(TableUsageForm().Active());
  EXPECT_FALSE(TableUsageForm().Timer->Enabled());

  QString records;
  WhenShown(TableStatistikForm(), [&] {
    records = TableStatistikForm().RecordCountInfo->text();
    TableStatistikForm().OkButton->click();
  });
  TableTools().OnTableStatistics(table);
  EXPECT_EQ(records, "2");
  EXPECT_FALSE(TableStatistikForm().isVisible());
}

}  // namespace
