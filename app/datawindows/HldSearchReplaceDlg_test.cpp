// The replacement dialog: the list of assignments, its delimited text and
// the two assistants.
#include "app/datawindows/HldSearchReplaceDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/datawindows/HldByConditionDlg.h"
#include "app/datawindows/HldExpressionDlg.h"

namespace {

QStringList Lines(const QListWidget& List) {
  QStringList lines;
  for (int i = 0; i < List.count(); ++i) lines << List.item(i)->text();
  return lines;
}

// The dialog is a member and so new for each test. TearDown also drops the expression dialog,
// which otherwise would carry its state into the next test.
class SearchReplaceDialogTest : public ::testing::Test {
protected:
  void SetUp() override { FDialog.ComboBoxFieldNames->addItems({"Nr", "Name", "Ort"}); }
  void TearDown() override { ResetExpressionDialog(); }
  // The combo box is not editable, so Field must be one of the three names from SetUp; another
  // text would leave the previous choice. Clicking the button covers the signal connection too.
  void Add(const char* Field, const char* Expression) {
    FDialog.ComboBoxFieldNames->setCurrentText(Field);
    FDialog.EditExpression->setText(QString::fromUtf8(Expression));
    FDialog.AddButton->click();
  }
  THldSearchReplaceDialog FDialog;
};

// The third Add repeats the first, so no line is added, but the selection returns from row 1 to
// row 0.
TEST_F(SearchReplaceDialogTest, AnAssignmentAddedTwiceKeepsOneLineAndIsSelected) {
  Add("Ort", "\"Bonn\"");
  Add("Nr", "$Nr + 1");
  Add("Ort", "\"Bonn\"");
  EXPECT_EQ(Lines(*FDialog.ListBoxExpressionList), QStringList({"Ort := \"Bonn\"", "Nr := $Nr + 1"}));
  EXPECT_EQ(FDialog.ListBoxExpressionList->currentRow(), 0);
  // Without an expression nothing is added.
  Add("Name", "");
  EXPECT_EQ(FDialog.ListBoxExpressionList->count(), 2);
  EXPECT_EQ(FDialog.AddButton->toolTip().toStdString(), "Ersetzung hinzufügen");
  EXPECT_EQ(FDialog.RemoveButton->toolTip().toStdString(), "Ersetzung entfernen");
}

// Each case gives the line count, the selected row and what is expected after one click. {4, 2, 3,
// 1} removes row 2 and moves to the line before it; {3, -1, 3, 1} removes nothing and still
// selects row 1.
TEST_F(SearchReplaceDialogTest, RemovingSelectsTheLineBeforeOrTheSecondOrTheOnlyOne) {
  struct Case {
    int Lines;
    int Selected;  // -1 none
    int ExpectedCount;
    int ExpectedSelection;
  } cases[] = {
      {1, 0, 0, -1}, {2, 0, 1, 0}, {2, 1, 1, 0},  {3, 0, 2, 1},
      {3, 2, 2, 1},  {4, 2, 3, 1}, {3, -1, 3, 1}, {4, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lines) + " lines, selected " + std::to_string(c.Selected));
    // The dialog is shared by all cases, so each one starts from an emptied list.
    FDialog.ListBoxExpressionList->clear();
    for (int i = 0; i < c.Lines; ++i) FDialog.ListBoxExpressionList->addItem("Nr := " + QString::number(i));
    FDialog.ListBoxExpressionList->setCurrentRow(c.Selected);
    FDialog.RemoveButton->click();
    EXPECT_EQ(FDialog.ListBoxExpressionList->count(), c.ExpectedCount);
    EXPECT_EQ(FDialog.ListBoxExpressionList->currentRow(), c.ExpectedSelection);
  }
}

TEST_F(SearchReplaceDialogTest, TheAssignmentsAsDelimitedText) {
  EXPECT_EQ(FDialog.AssignmentText(), "");
  Add("Ort", "\"Bonn\"");
  EXPECT_EQ(FDialog.AssignmentText(), "\"Ort := \"\"Bonn\"\"\"");
  Add("Nr", "$Nr+1");
  EXPECT_EQ(FDialog.AssignmentText(), "\"Ort := \"\"Bonn\"\"\";\"Nr := $Nr+1\"");
  // Shows the three forms side by side: a plain line stays bare, one with the delimiter is quoted,
  // and an empty one becomes a pair of quotes.
  EXPECT_EQ(DelimitedText({"a", "b;c", ""}, ';', '"'), "a;\"b;c\";\"\"");
}

// Both assistants block in exec until they are closed. The zero timers are therefore started
// before the click; they fire inside the modal loop, fill in the dialog and press its OK button.
TEST_F(SearchReplaceDialogTest, TheAssistantsFillTheExpressionAndTheCondition) {
  THldByConditionDialog condition;
  FDialog.SetConditionDialog(&condition);
  bool disabled = false;
  QTimer::singleShot(0, &condition, [&] {
    // Recorded while the dialog is running, since both controls are enabled again by the time the
    // click returns.
    disabled = !condition.ActionRadioGroup->isEnabled() && !condition.SwitchCheckBox->isEnabled();
    condition.UseSearchConditionCheckBox->setChecked(true);
    condition.SearchConditionMemo->setPlainText("$Ort = \"Köln\"");
    condition.OkButton->click();  // no table: nothing to compile for
  });
  FDialog.ConditionAssistantButton->click();
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(condition.ActionRadioGroup->isEnabled());
  EXPECT_TRUE(condition.SwitchCheckBox->isEnabled());
  // The condition comes back in ANSI, where ö is the single byte F6.
  EXPECT_EQ(FDialog.Condition(), "$Ort = \"K\xF6ln\"");

  FDialog.EditExpression->setText("$Nr");
  QString shown;
  // Calling ExpressionDialog here gives the same instance that the button opens afterwards.
  QTimer::singleShot(0, &ExpressionDialog(), [&] {
    shown = ExpressionDialog().EditFormula->text();
    ExpressionDialog().EditFormula->setText("$Nr * 2");
    ExpressionDialog().OKButton->click();
  });
  FDialog.ExpressionAssistantButton->click();
  // The text seen inside the assistant proves that the expression was handed over before it
  // opened.
  EXPECT_EQ(shown, "$Nr");
  EXPECT_EQ(FDialog.EditExpression->text(), "$Nr * 2");
  EXPECT_FALSE(ExpressionDialog().IsCondition);
}

}  // namespace
