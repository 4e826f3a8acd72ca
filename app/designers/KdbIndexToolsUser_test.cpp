// The index manager, the index dialog and the links dialog on the sample's
// orders, as a user works with them: a new index by descending date, read
// by another session; the index changed, rebuilt and deleted; a link from
// the orders to their customers handed to the session.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QLineEdit>
#include <QComboBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "app/designers/HldTableLinkDlg.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/designers/KdbNewIndexDlg.h"
#include "app/designers/tests/support/SampleTablesFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/ui/Bars.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Works on the tables of the sample fixture, not on ones made for a single case, and scripts the
// message boxes so that no test waits for a user.
class IndexToolsUserTest : public SampleTablesTest {
protected:
  // The row's definition text of index Name in the manager.
  std::string Definition(TIndexManagerFrm& Manager, const std::string& Name) {
    const int32_t row = Manager.RowOf(Name);
    // A missing index gives "(none)", so a failed comparison reads clearly and no null item is
    // touched for row -1.
    return row < 0 ? "(none)" : QStringToAnsi(Manager.ListView->topLevelItem(row)->text(1));
  }

  TScriptedMessageBoxes Boxes;
};

// The steps build on each other: the change needs the index made first, and the rebuild and the
// deletion act on the changed one.
TEST_F(IndexToolsUserTest, AnIndexByDescendingDateIsMadeChangedRebuiltAndDeleted) {
  TIndexManagerFrm manager;
  int shown = 0;
  std::vector<std::function<void(TIndexDefinition&)>> answers = {
      [](TIndexDefinition& d) {
        d.NameEdit->setText("NachDatum");
        d.AvailableList->setCurrentItem(d.AvailableList->findItems("Datum", Qt::MatchExactly).value(0));
        d.InsertBtn->click();
        d.DescendingRadio->click();
      },
      [](TIndexDefinition& d) {
        d.AvailableList->setCurrentItem(d.AvailableList->findItems("Nr", Qt::MatchExactly).value(0));
        d.InsertBtn->click();
      }};
  // Holds the counter and the answers by reference, so it may only run while this test body does.
  manager.RunDialog = [&](TIndexDefinition& Dialog) {
    // With no answers left the dialog is cancelled and the counter stays put.
    if (size_t(shown) >= answers.size()) return mrCancel;
    // Answers are taken strictly in turn. If the new index were refused, the dialog shown again
    // would use up the answer meant for the change, and the definitions checked below would not
    // match.
    answers[size_t(shown++)](Dialog);
    return Dialog.AcceptOK() ? mrOk : mrCancel;
  };
  manager.SetTable(&Orders);
  EXPECT_EQ(Definition(manager, "Nr"), "Nr");
  EXPECT_EQ(manager.ListView->topLevelItem(manager.RowOf("Nr"))->text(2).toStdString(), "unique");

  manager.NewButton->click();
  EXPECT_EQ(Definition(manager, "NachDatum"), "-Datum");
  {
    // A new session reads the orders by descending date.
    KdbDataSet::TKdbDatabase other;
    // The database name ties the reader to this session; the location is the sample's own data, so
    // the reader finds the index in the files and not in the manager's objects.
    other.SetDatabaseName("Andere");
    other.SetLocation(Sample + "/Daten");
    other.Open();
    KdbDataSet::TKdbTable reader;
    reader.SetDatabaseName("Andere");
    reader.SetTableName("Auftrag");
    reader.SetIndexName("NachDatum");
    reader.Open();
    std::vector<double> dates;
    for (reader.First(); !reader.Eof(); reader.Next()) dates.push_back(reader.FieldByName("Datum")->AsFloat());
    EXPECT_EQ(dates.size(), 8u);
    // Sorted when read backwards means never rising when read forwards, and equal dates are
    // allowed: 3, 3, 1 reversed is 1, 3, 3.
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend()));
    // Eight equal dates would pass the check above in any order, so the first must really be later
    // than the last.
    EXPECT_LT(dates.back(), dates.front());
    reader.Close();
    other.Close();
  }

  // The row is looked up and selected before each step, since every change refills the list and
  // may move it.
  manager.SelectRow(manager.RowOf("NachDatum"));
  manager.ChangeButton->click();
  EXPECT_EQ(Definition(manager, "NachDatum"), "-Datum; Nr");

  manager.SelectRow(manager.RowOf("NachDatum"));
  manager.RepairButton->click();
  EXPECT_EQ(manager.StatusBar->PanelText(0), "NachDatum");
  EXPECT_EQ(manager.ProgressBar->value(), 100);

  manager.SelectRow(manager.RowOf("NachDatum"));
  // Queued before the click, because the question is asked and answered while the click is still
  // running.
  Boxes.Answer(IDOK);
  manager.DeleteButton->click();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), "Der Index NachDatum wird gelöscht.\r\nSind Sie sicher?");
  EXPECT_EQ(manager.RowOf("NachDatum"), -1);
}

// Follows a link from the dialog to the session: it is first read from the dialog's own list, then
// accepted, and then asked back from the engine, which must give the same text.
TEST_F(IndexToolsUserTest, TheOrdersAreLinkedToTheirCustomers) {
  THldTableLinkDialog dialog;
  dialog.SetCaption("Tabellen verknüpfen");
  dialog.SetDatabase(&Database);
  dialog.SetTables({&Orders, &Customers});
  // Comes after the database and the tables are set, since the dialog is prepared from them.
  dialog.Prepare();
  AddOrdersToCustomersLink(dialog);
  EXPECT_EQ(dialog.Links(), (std::vector<std::string>{"$Auftrag[KundeNr]=$Kunde[Nr]"}));
  EXPECT_TRUE(dialog.AcceptOK());
  char16_t links[256] = {};
  // The buffer is zeroed and one element longer than the length passed, which leaves room for the
  // closing zero that the string below relies on.
  KdbGetTableLinks(Database.SessionHandle(), links, 255);
  EXPECT_EQ(std::u16string(links), u"$Auftrag[KundeNr]=$Kunde[Nr]");
}

}  // namespace
