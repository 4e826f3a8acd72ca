/*
 * Plays a user's choice from a combo box with real mouse clicks.
 */
#include "app/forms/tests/support/ControlEvents.h"

#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/ui/ComboBoxBase.h"

void ChooseFromDropDown(TComboBoxBase& Combo, int Row) {
  QTest::mouseClick(Combo.Buttons().front(), Qt::LeftButton);
  // A failed ASSERT leaves only this function; the calling test runs on unless it checks for
  // failure.
  QListWidget* list = Combo.List();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  ASSERT_LT(Row, list->count());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(Row)).center());
}
