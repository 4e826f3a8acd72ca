#include "app/dataui/KdbTableUsageFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

#include "access/KdbCursorCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "platform/ui/Timers.h"

namespace {

class KdbTableUsageTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    std::vector<TDataSetRow> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back({{"Nr", std::to_string(i)}, {"Name", "K" + std::to_string(i)}});
    MakeTable("Kunde", {{"Nr", ctLongInt, 0}, {"Name", ctString, 30, Nullable}}, rows);
    Database();
    FKunde = &Table("Kunde");
    FKunde->Open();
  }
  void TearDown() override {
    ResetTableUsageForm();
    DataSetTest::TearDown();
  }

  // The engine's table under this program's component, for its idle lock.
  ::TKdbTable& EngineTable() {
    const TKdbResult relation = KdbGetCursorRelation(FKunde->Cursor());
    return dynamic_cast<::TKdbTable&>(*Local(FKunde->SessionHandle()).GetRelation(KdbRelationTableNo(relation)));
  }

  // The rows of the list: session id, edited record, lock text.
  static std::vector<std::string> Rows(const TKdbTableUsageForm& Form) {
    std::vector<std::string> rows;
    for (int i = 0; i < Form.UsageListView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = Form.UsageListView->topLevelItem(i);
      rows.push_back((row->text(1) + " " + row->text(2) + " " + row->text(3)).toStdString());
    }
    return rows;
  }

  static TKdbLockInfo Usage(int32_t Sessions, std::vector<TKdbLockInfoEntry> Entries) {
    TKdbLockInfo info;
    info.SlotCount = int32_t(Entries.size());
    info.OpenSessions = Sessions;
    info.Entries = std::move(Entries);
    return info;
  }

  KdbDataSet::TKdbTable* FKunde = nullptr;
};

bool IsRed(const QLabel* Label) { return Label->palette().color(QPalette::WindowText) == QColor(Qt::red); }

// Another program edits record 3 and then write-locks the table; this
// program's monitor shows both sessions, the edited record and the lock.
TEST_F(KdbTableUsageTest, ShowsAnotherProgramsSessionItsRecordAndItsTableLock) {
  TKdbTableUsageForm& form = TableUsageForm();
  form.SetTable(*FKunde);
  EXPECT_EQ(form.Caption(), Utf8ToAnsi("Überwachung von Tabelle Kunde"));
  form.SetActive(true);
  EXPECT_TRUE(form.Active());
  EXPECT_TRUE(form.Timer->Enabled());
  EXPECT_EQ(form.SessionsInfo->text(), "1");
  EngineTable().ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);

  TTestLanguageCore core;
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, core, Folder(), "Kunde.dat",
                         [](TTableEnvironment&, std::unique_ptr<::TKdbTable>& Table, const std::string& Command,
                            std::istringstream&) -> std::string {
                           if (Command == "edit") return std::to_string(Table->LockRecord(3, nullptr));
                           if (Command == "lock") return std::to_string(Table->BeginWrite());
                           return "unknown " + Command;
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  child.Send("edit");
  ASSERT_EQ(child.Receive(), "0");
  form.TimerTick();
  EXPECT_EQ(form.SessionsInfo->text(), "2");
  const std::string own = std::to_string(FKunde->GetDatabase()->ConnectionId());
  std::vector<std::string> rows = Rows(form);
  std::vector<std::string> expected = {own + " 0 0", "2 3 0"};
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  ASSERT_NE(form.UsageListView->currentItem(), nullptr);
  EXPECT_EQ(form.UsageListView->currentItem()->text(1).toStdString(), own);
  EXPECT_FALSE(IsRed(form.LocksInfo));

  child.Send("lock");
  ASSERT_EQ(child.Receive(), "0");
  form.TimerTick();
  EXPECT_EQ(form.LocksInfo->text(), "Table lock");
  EXPECT_TRUE(IsRed(form.LocksInfo));
  QTreeWidgetItem* locking = form.UsageListView->findItems("2", Qt::MatchExactly, 1).value(0);
  ASSERT_NE(locking, nullptr);
  EXPECT_EQ(locking->text(3), "Table lock");
  EXPECT_EQ(locking->foreground(3).color(), QColor(Qt::red));

  // An unchanged tick keeps the rows and the user's choice of row.
  form.UsageListView->setCurrentItem(locking);
  form.TimerTick();
  EXPECT_EQ(form.UsageListView->findItems("2", Qt::MatchExactly, 1).value(0), locking);
  EXPECT_EQ(form.UsageListView->currentItem(), locking);

  child.Send("exit");
  child.Wait();
  form.Close();
  EXPECT_FALSE(form.Active());
  EXPECT_FALSE(form.Timer->Enabled());
}

// A second switch-on does not tick again; the monitor keeps its last usage
// across uses.
TEST_F(KdbTableUsageTest, SwitchingOnTwiceTicksOnce) {
  TKdbTableUsageForm& form = TableUsageForm();
  form.SetTable(*FKunde);
  form.SetActive(true);
  // A row put in by hand goes with the next rebuild only.
  auto* marker = new QTreeWidgetItem(form.UsageListView, {"zz"});
  form.SetActive(true);
  EXPECT_EQ(form.UsageListView->indexOfTopLevelItem(marker), 1);
  form.SetActive(false);
  form.SetActive(true);  // the same usage as before: nothing redrawn
  EXPECT_EQ(form.UsageListView->indexOfTopLevelItem(marker), 1);
  form.SetActive(false);
}

// The rebuild serves events after each row: a tick coming then is
// skipped, so the list is not rebuilt under the running rebuild.
TEST_F(KdbTableUsageTest, ATickDuringARebuildIsSkipped) {
  TKdbTableUsageForm& form = TableUsageForm();
  form.SetTable(*FKunde);
  form.SetActive(true);
  // A usage unlike this program's, so that the tick rebuilds the list;
  // the tick inside it would free the rows the running one still holds.
  form.ShowUsage(Usage(0, {}));
  int ticks = 0;
  QTimer::singleShot(0, [&] {
    ++ticks;
    form.TimerTick();
  });
  form.TimerTick();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(Rows(form).size(), 1u);
  EXPECT_EQ(form.UsageListView->currentItem(), form.UsageListView->topLevelItem(0));
  form.SetActive(false);
}

// Counts in the lock file past the slots the usage record holds walk no
// further than those slots.
TEST_F(KdbTableUsageTest, CountsPastTheHeldSlotsAreBounded) {
  TKdbTableUsageForm& form = TableUsageForm();
  TKdbLockInfo claims = Usage(30000, {{"A", 7, true, 1, 2}, {"B", 8, true, 0, 0}});
  claims.SlotCount = 30000;
  form.ShowUsage(claims);
  EXPECT_EQ(Rows(form), std::vector<std::string>({"7 2 1", "8 0 0"}));
  EXPECT_EQ(form.SessionsInfo->text(), "30000");
  // The same record again is unchanged; another name in a slot is not.
  form.UsageListView->setCurrentItem(form.UsageListView->topLevelItem(1));
  form.ShowUsage(claims);
  EXPECT_EQ(form.UsageListView->currentItem(), form.UsageListView->topLevelItem(1));
  claims.Entries[1].ConnectionName = "C";
  form.ShowUsage(claims);
  EXPECT_EQ(form.UsageListView->topLevelItem(1)->text(0), "C");
  // More than the record's thousand slots.
  claims.Entries.resize(TKdbLockInfo::MaxEntries + 5, {"D", 1, true, 0, 0});
  form.ShowUsage(claims);
  EXPECT_EQ(form.UsageListView->topLevelItemCount(), TKdbLockInfo::MaxEntries);
}

}  // namespace
