/*
 * Runs the dialog with three entries, each tied to its own control, and reads the order back as
 * one comma-separated string. The moves are made by real button clicks and by a row move in the
 * list's model, and the controls are compared by address to show that they follow their texts.
 */
#include "app/designers/HldTabOrderDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/classlib/Components.h"

namespace {

class HldTabOrderDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) Controls.push_back(std::make_unique<TComponent>(nullptr));
    Dialog.AddEntry("Name", Controls[0].get());
    Dialog.AddEntry("Strasse", Controls[1].get());
    Dialog.AddEntry("Ort", Controls[2].get());
  }
  std::string Order() const {
    std::string order;
    for (int i = 0; i < Dialog.Count(); ++i) order += (i ? "," : "") + Dialog.EntryText(i);
    return order;
  }

  // Members are destroyed in reverse order, so the dialog goes before the controls its entries
  // point to. Keep Controls declared first.
  std::vector<std::unique_ptr<TComponent>> Controls;
  THldTabOrderDialog Dialog;
};

TEST_F(HldTabOrderDialogTest, ShowsItsTextsAtItsMinimumSize) {
  EXPECT_EQ(Dialog.windowTitle(), "Reihenfolge");
  EXPECT_EQ(Dialog.findChild<QLabel*>("OrderLabel")->text(), "Kontrollelemente in der Reihenfolge der Eingabe");
  EXPECT_EQ(Dialog.OKBtn->text(), "OK");
  EXPECT_EQ(Dialog.CancelBtn->text(), "Abbrechen");
  EXPECT_EQ(Dialog.minimumSize(), QSize(280, 270));
}

// Name walks from the first row to the last and back. Each click relies on the selection having
// followed the entry, as the row is set only once, and the buttons must be disabled at the ends.
TEST_F(HldTabOrderDialogTest, ButtonsMoveTheSelectedEntryWithItsControl) {
  Dialog.show();
  Dialog.SetItemIndex(0);
  EXPECT_FALSE(Dialog.UpBtn->isEnabled());
  QTest::mouseClick(Dialog.DownBtn, Qt::LeftButton);
  EXPECT_EQ(Order(), "Strasse,Name,Ort");
  EXPECT_EQ(Dialog.ItemIndex(), 1);
  QTest::mouseClick(Dialog.DownBtn, Qt::LeftButton);
  EXPECT_EQ(Order(), "Strasse,Ort,Name");
  EXPECT_FALSE(Dialog.DownBtn->isEnabled());
  EXPECT_EQ(Dialog.EntryControl(2), Controls[0].get());
  QTest::mouseClick(Dialog.UpBtn, Qt::LeftButton);
  QTest::mouseClick(Dialog.UpBtn, Qt::LeftButton);
  EXPECT_EQ(Order(), "Name,Strasse,Ort");
  EXPECT_EQ(Dialog.EntryControl(0), Controls[0].get());
  EXPECT_EQ(Dialog.EntryControl(1), Controls[1].get());
}

TEST_F(HldTabOrderDialogTest, DroppingAnEntryMovesIt) {
  // A drop onto the list moves the dragged row, as the list's model does
  // for a drag inside the list.
  EXPECT_EQ(Dialog.ListBox->dragDropMode(), QAbstractItemView::InternalMove);
  QAbstractItemModel* model = Dialog.ListBox->model();
  // The destination is the row before which the entry is put, so moving row 2 to 0 makes Ort the
  // first entry and shifts the others down by one.
  ASSERT_TRUE(model->moveRow(QModelIndex(), 2, QModelIndex(), 0));
  EXPECT_EQ(Order(), "Ort,Name,Strasse");
  EXPECT_EQ(Dialog.EntryControl(0), Controls[2].get());
}

}  // namespace
