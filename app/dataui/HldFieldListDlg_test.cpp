/*
 * Runs the field choice against tables made by the fixture: its texts, the list after SetTable,
 * and the answers before and after rows are ticked by mouse.
 */
#include "app/dataui/HldFieldListDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "access/tests/support/DataSetFixture.h"

namespace {

class HldFieldListDialogTest : public DataSetTest {};

TEST_F(HldFieldListDialogTest, ListsTheFieldsAndAnswersTheTickedOnes) {
  MakeTable("Kunde", {{"Id", ctRecordId, 1}, {"Name", ctString, 20, Nullable}, {"Ort", ctString, 20, Nullable},
                      {"Nr", ctLongInt, 0, Nullable}});
  Database();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  THldFieldListDialog dialog;
  EXPECT_EQ(dialog.findChild<QLabel*>("FieldLabel")->text(), QString::fromUtf8("Markieren Sie die gewünschten Felder"));
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");
  dialog.SetTable(&table);
  EXPECT_TRUE(table.Active());
  ASSERT_EQ(dialog.FieldListBox->count(), 4);
  EXPECT_EQ(dialog.FieldListBox->item(2)->text(), "Ort");
  EXPECT_EQ(dialog.SelectedCount(), 0);
  EXPECT_EQ(dialog.GetSelected(0), "");

  // The rows are clicked at the places visualItemRect gives, so the list has to be shown and laid
  // out first.
  dialog.show();
  // Row 3 is clicked before row 1 to tell list order from click order: GetSelected(0) must still
  // be Name from row 1, and GetSelected(1) Nr from row 3.
  for (int row : {3, 1}) {
    const QPoint at = dialog.FieldListBox->visualItemRect(dialog.FieldListBox->item(row)).center();
    QTest::mouseClick(dialog.FieldListBox->viewport(), Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(dialog.SelectedCount(), 2);
  EXPECT_EQ(dialog.GetSelected(0), "Name");
  EXPECT_EQ(dialog.GetSelected(1), "Nr");
  EXPECT_EQ(dialog.GetSelected(2), "");

  // Another table lists its own fields, none ticked.
  MakeTable("Notiz", {{"Id", ctRecordId, 1}, {"Text", ctString, 20, Nullable}});
  dialog.SetTable(&Table("Notiz"));
  EXPECT_EQ(dialog.FieldListBox->count(), 2);
  EXPECT_EQ(dialog.SelectedCount(), 0);
}

}  // namespace
