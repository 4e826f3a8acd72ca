/*
 * Fills the sort order list with two entries and checks that a double click on the second closes
 * the dialog as accepted.
 */
#include "app/dataui/HldIndexDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

TEST(HldIndexDialogTest, ADoubleClickOnAnEntryClosesWithOK) {
  THldIndexDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Indexauswahl");
  EXPECT_EQ(dialog.findChild<QLabel*>("IndexLabel")->text(),
            QString::fromUtf8("Wählen sie aus der Liste der vorhandenen Sortierungen"));
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");
  dialog.ListBoxIndexes->addItems({"Name", "Ort"});
  dialog.show();
  const QPoint at = dialog.ListBoxIndexes->visualItemRect(dialog.ListBoxIndexes->item(1)).center();
  // The single click makes row 1 current, which the dialog's double-click handler asks for before
  // it accepts.
  QTest::mouseClick(dialog.ListBoxIndexes->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(dialog.ListBoxIndexes->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ListBoxIndexes->currentRow(), 1);
}

}  // namespace
