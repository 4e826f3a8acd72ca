/*
 * Drives the grid settings dialog as a user would, with mouse clicks and typed keys, and compares
 * what its widgets show with what its getters return. Each test builds its own dialog, so no state
 * passes from one to the next. The distance is tested both through the keyboard and through
 * SetGridSize, since both ways must keep the lower limit of 1.
 */
#include "app/designers/HldFormEditorGridDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

TEST(HldFormEditorGridDialogTest, ShowsItsTextsAndStartsAtTwo) {
  THldFormEditorGridDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Rastereinstellungen");
  EXPECT_EQ(dialog.DisplayGridCheckBox->text(), "Rasterpunkte anzeigen");
  EXPECT_EQ(dialog.SnapToGridCheckBox->text(), "An Rasterpunkten einrasten");
  EXPECT_EQ(dialog.findChild<QLabel*>("GridSizeLabel")->text(), "Abstand  der Rasterpunkte");
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");
  EXPECT_EQ(dialog.GridSize(), 2);
  EXPECT_EQ(dialog.GridSizeEdit->text(), "2");
}

TEST(HldFormEditorGridDialogTest, CheckBoxesReadAndWrite) {
  THldFormEditorGridDialog dialog;
  dialog.SetDisplayGrid(true);
  dialog.SetSnapToGrid(false);
  EXPECT_TRUE(dialog.DisplayGridCheckBox->isChecked());
  // The box was switched off explicitly above, so one click must turn it on, whatever state the
  // dialog starts with.
  QTest::mouseClick(dialog.SnapToGridCheckBox, Qt::LeftButton);
  EXPECT_TRUE(dialog.SnapToGrid());
  QTest::mouseClick(dialog.DisplayGridCheckBox, Qt::LeftButton);
  EXPECT_FALSE(dialog.DisplayGrid());
}

// What the user types into the distance, and the whole distance the form
// editor reads: decimals rounded, nothing below 1 (the editor divides by
// it) and nothing above 100.
TEST(HldFormEditorGridDialogTest, TypedDistanceIsReadRoundedWithinItsLimits) {
  struct Case {
    const char* Typed;
    int32_t Expected;
  } cases[] = {{"7", 7}, {"2.6", 3}, {"4.4", 4}, {"0", 1}, {"0.3", 1}, {"100", 100}};
  for (const Case& c : cases) {
    // A new dialog per case, so that neither the last text nor the last result can make a case
    // pass.
    THldFormEditorGridDialog dialog;
    dialog.show();
    QString typed = QString::fromLatin1(c.Typed);
    // The edit reads numbers in its own locale: with a decimal comma, "2.6" has to be typed as
    // "2,6".
    typed.replace('.', dialog.GridSizeEdit->locale().decimalPoint());
    QLineEdit* edit = dialog.GridSizeEdit->findChild<QLineEdit*>();
    // With the old text selected, the first key replaces it instead of being added to the 2 shown
    // at the start.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Enter takes what the edit holds and closes the dialog with OK.
    QTest::keyClick(dialog.GridSizeEdit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.Typed;
    EXPECT_EQ(dialog.GridSize(), c.Expected) << c.Typed;
  }
  THldFormEditorGridDialog dialog;
  dialog.SetGridSize(0);
  EXPECT_EQ(dialog.GridSize(), 1);
  dialog.SetGridSize(12);
  EXPECT_EQ(dialog.GridSize(), 12);
}

}  // namespace
