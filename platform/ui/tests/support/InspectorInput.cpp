/*
 * Both helpers select the property's row first, since the list and the field are then asked for
 * without naming a row. A failed ASSERT leaves only the helper, so the calling test runs on.
 */
#include "platform/ui/tests/support/InspectorInput.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/designer/Inspector.h"

void ChooseInInspector(TInspector& Inspector, const std::string& Property, const char* Item) {
  Inspector.SelectRow(Inspector.FindRow(Property));
  QComboBox* list = Inspector.ValueList();
  ASSERT_NE(list, nullptr) << Property;
  int index = list->findText(QString::fromUtf8(Item));
  ASSERT_GE(index, 0) << Item;
  list->showPopup();
  // Home makes the count start at row 0, whatever item was current: index 2 takes two Downs.
  QTest::keyClick(list->view(), Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(list->view(), Qt::Key_Down);
  QTest::keyClick(list->view(), Qt::Key_Return);
}

void TypeInInspector(TInspector& Inspector, const std::string& Property, const char* Text) {
  Inspector.SelectRow(Inspector.FindRow(Property));
  QLineEdit* edit = Inspector.EditField();
  ASSERT_NE(edit, nullptr) << Property;
  edit->selectAll();
  // Emptied first, so the new text replaces the old value.
  edit->del();
  // The test keyboard knows no umlauts: the text goes in as typed text.
  edit->insert(QString::fromUtf8(Text));
  QTest::keyClick(edit, Qt::Key_Return);
}
