// The keyword dialog: the keyword condition it gives.
#include "app/datawindows/HldFulltextSearchDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

// The cases leave gaps at the front, in the middle and at the end, and one leaves all fields
// empty. A single dialog serves them all, since each case overwrites all three fields.
TEST(FulltextSearchDialog, KeywordsThatAreNotEmptyJoinWithCommas) {
  struct Case {
    const char *First, *Second, *Third, *Expected;
  } cases[] = {
      {"a", "", "c", "a , c"}, {"", "", "c", "c"},         {"a", "b", "c", "a , b , c"},
      {"", "b", "", "b"},      {"Huber", "", "", "Huber"}, {"", "", "", ""},
  };
  THldFulltextSearchDialog dialog;
  for (const Case& c : cases) {
    dialog.KeyWord1Edit->setText(c.First);
    dialog.KeyWord2Edit->setText(c.Second);
    dialog.KeyWord3Edit->setText(c.Third);
    EXPECT_EQ(dialog.GetCondition(), c.Expected) << c.First << "|" << c.Second << "|" << c.Third;
  }
}

// The keyword "a" stays in its field throughout, which shows that the check box chooses the source
// and not which field has content.
TEST(FulltextSearchDialog, DirectInputEnablesTheMemoAndTakesItsText) {
  THldFulltextSearchDialog dialog;
  dialog.KeyWord1Edit->setText("a");
  EXPECT_FALSE(dialog.ConditionMemo->isEnabled());
  dialog.DirectInputCheckBox->setChecked(true);
  EXPECT_TRUE(dialog.ConditionMemo->isEnabled());
  dialog.ConditionMemo->setPlainText("a + b - c");
  EXPECT_EQ(dialog.GetCondition(), "a + b - c");
  // The memo keeps its text when it is disabled, yet the condition comes from the keyword again.
  dialog.DirectInputCheckBox->setChecked(false);
  EXPECT_FALSE(dialog.ConditionMemo->isEnabled());
  EXPECT_EQ(dialog.GetCondition(), "a");
}
