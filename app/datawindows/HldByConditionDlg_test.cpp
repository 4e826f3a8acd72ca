// The condition dialog: the condition its lines make, the compile check on
// "Ok", and the helpers around the lines.
#include "app/datawindows/HldByConditionDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

// Collects the entries in list order, so that a comparison also covers their sequence.
QStringList ComboItems(const QComboBox& Box) {
  QStringList items;
  for (int i = 0; i < Box.count(); ++i) items << Box.itemText(i);
  return items;
}

class ByConditionDialogTest : public DataWindowTest {
protected:
  // Opens a fresh table and gives it to a new dialog, so each test starts with filled field lists
  // and empty lines.
  void SetUp() override {
    DataWindowTest::SetUp();
    if (HasFatalFailure()) return;
    FTable = NewTable();
    FTable->Open();
    FDialog = std::make_unique<THldByConditionDialog>();
    FDialog->SetTable(FTable.get());
  }
  void TearDown() override {
    // The dialog keeps a plain pointer to the table and therefore has to go first.
    FDialog.reset();
    FTable.reset();
    DataWindowTest::TearDown();
  }
  // Line n (0 to 2): junction before it, field, comparison, value; an empty
  // text leaves that box empty.
  void Line(int n, const char* Junction, const char* Field, const char* Comparison, const char* Value) {
    // On a box that cannot be edited, setCurrentText picks a matching entry and otherwise changes
    // nothing. An empty text therefore keeps what the box had, and a line used before needs
    // ClearLine first.
    if (n > 0) FDialog->JunctionOperatorComboBox[n - 1]->setCurrentText(QString::fromUtf8(Junction));
    FDialog->FieldComboBox[n]->setCurrentText(Field);
    FDialog->CompareOperatorComboBox[n]->setCurrentText(QString::fromUtf8(Comparison));
    // Value boxes can be edited, so any text may be set here without being in the list.
    FDialog->ValueComboBox[n]->setEditText(QString::fromUtf8(Value));
  }
  // Shows the dialog and presses "Ok"; whether it closed.
  bool PressOk() {
    bool stayed = false;
    // exec blocks until the dialog closes, so the click is queued beforehand and runs inside
    // exec's event loop.
    QTimer::singleShot(0, FDialog.get(), [&] {
      FDialog->OkButton->click();
      // Still visible after the click means that accept refused. The dialog is then rejected, as
      // exec would otherwise never return.
      if (FDialog->isVisible()) {
        stayed = true;
        FDialog->reject();
      }
    });
    const int result = FDialog->exec();
    return !stayed && result == QDialog::Accepted;
  }

  std::unique_ptr<KdbDataSet::TKdbTable> FTable;
  std::unique_ptr<THldByConditionDialog> FDialog;
};

TEST_F(ByConditionDialogTest, ControlsStartAsDesigned) {
  EXPECT_EQ(FDialog->windowTitle().toStdString(), "Suchen mit Bedingung");
  EXPECT_EQ(ComboItems(*FDialog->FieldComboBox[2]), QStringList({"Nr", "Name", "Ort"}));
  EXPECT_EQ(ComboItems(*FDialog->CompareOperatorComboBox[0]).join(","),
            QString::fromUtf8("größer,kleiner,wie,größergleich,kleinergleich,gleich,ähnlich"));
  EXPECT_EQ(ComboItems(*FDialog->JunctionOperatorComboBox[1]).join(","), "und,und nicht,oder,oder nicht");
  EXPECT_EQ(FDialog->ActionIndex(), 1);
  EXPECT_TRUE(FDialog->SwitchCheckBox->isChecked());
  EXPECT_EQ(FDialog->PageControl->tabText(0), "Bedingung");
  EXPECT_EQ(FDialog->PageControl->tabText(1), "Direkt");
  EXPECT_EQ(FDialog->ClearButton[1]->toolTip(), "Zeile leeren");
  EXPECT_EQ(FDialog->ActionRadioGroup->title(), "Aktion");
}

TEST_F(ByConditionDialogTest, LinesMakeTheCondition) {
  struct TLine {
    const char *Junction, *Field, *Comparison, *Value;
  };
  // A line written as {} has null pointers and is skipped by the loop below, while a line of empty
  // strings is put through the boxes.
  struct Case {
    const char* Name;
    TLine Lines[3];
    const char* Expected;
  } cases[] = {
      {"one", {{"", "Name", "gleich", "\"Weber\""}, {}, {}}, "$Name gleich \"Weber\" "},
      {"two",
       {{"", "Nr", "größer", "1"}, {"und", "Ort", "wie", "\"B*\""}, {}},
       "$Nr größer 1 und $Ort wie \"B*\" "},
      {"three",
       {{"", "Nr", "größer", "1"}, {"oder", "Nr", "kleiner", "5"}, {"und nicht", "Name", "ähnlich", "\"Wagner\""}},
       "$Nr größer 1 oder $Nr kleiner 5 und nicht $Name ähnlich \"Wagner\" "},
      {"no value", {{"", "Nr", "größer", ""}, {"und", "Ort", "gleich", "\"Bonn\""}, {}}, "und $Ort gleich \"Bonn\" "},
      {"empty first", {{"", "", "", ""}, {"oder", "Nr", "gleich", "3"}, {}}, "oder $Nr gleich 3 "},
      {"no junction", {{"", "Nr", "größer", "1"}, {"", "Nr", "kleiner", "3"}, {}}, "$Nr größer 1 $Nr kleiner 3 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int n = 0; n < 3; ++n) {
      // The dialog is shared by all cases, so each line is emptied before the next case writes to
      // it.
      FDialog->ClearLine(n);
      const TLine& l = c.Lines[n];
      if (l.Field) Line(n, l.Junction, l.Field, l.Comparison, l.Value);
    }
    EXPECT_EQ(AnsiToUtf8(FDialog->GetCondition()), c.Expected);
  }
  // Direct input takes the memo as typed.
  FDialog->UseSearchConditionCheckBox->setChecked(true);
  // The lines still hold the last case; that the memo's text comes back shows that they are
  // ignored now.
  FDialog->SearchConditionMemo->setPlainText("$Nr = 4");
  EXPECT_EQ(FDialog->GetCondition(), "$Nr = 4");
}

TEST_F(ByConditionDialogTest, OkChecksTheConditionAndStaysOpenWhenItDoesNotCompile) {
  // One answer for each of the two message boxes expected below; the first and the last "Ok" must
  // not use any.
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  // The operator has to become an entry of the list first, because Line can only choose existing
  // entries there.
  FDialog->CompareOperatorComboBox[0]->addItem(">");
  Line(0, "", "Nr", ">", "2");
  EXPECT_TRUE(PressOk());
  EXPECT_TRUE(FBoxes.Boxes().empty());

  // A junction before the only line does not compile.
  FDialog->ClearLine(0);
  FDialog->CompareOperatorComboBox[1]->addItem(">");
  // The first line is empty, so the condition starts with the junction: und $Nr > 2.
  Line(1, "und", "Nr", ">", "2");
  EXPECT_FALSE(PressOk());
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  const std::string text = WideToUtf8(FBoxes.Boxes()[0].Text);
  EXPECT_EQ(text.rfind("Die Bedingung\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nist fehlerhaft. \r\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '.');
  EXPECT_EQ(FBoxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(FBoxes.Boxes()[0].Icon, TMsgIcon::Error);

  FDialog->UseSearchConditionCheckBox->setChecked(true);
  // Direct input goes through the same check as the lines; the second box shows that it was
  // compiled.
  FDialog->SearchConditionMemo->setPlainText("$Nr +");
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(FBoxes.Boxes().size(), 2u);
  // Blank closes without a check.
  FDialog->SearchConditionMemo->setPlainText("  \r\n ");
  // The text holds only blanks and a line break, which Trim reduces to nothing, so the number of
  // boxes stays at 2.
  EXPECT_TRUE(PressOk());
  EXPECT_EQ(FBoxes.Boxes().size(), 2u);
}

TEST_F(ByConditionDialogTest, OkPutsTheValuesOnTopClearButtonsEmptyALine) {
  Line(0, "", "Name", "gleich", "\"Weber\"");
  Line(1, "und", "Ort", "gleich", "\"Bonn\"");
  FDialog->UseSearchConditionCheckBox->setChecked(true);  // no compile of the designed words
  FDialog->SearchConditionMemo->setPlainText("$Nr = 1");
  ASSERT_TRUE(PressOk());
  FDialog->ValueComboBox[0]->setEditText("\"Huber\"");
  ASSERT_TRUE(PressOk());
  // The first list goes from Weber to Huber, Weber and then to Weber, Huber: the repeated value
  // moves up and is not added again.
  FDialog->ValueComboBox[0]->setEditText("\"Weber\"");
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(ComboItems(*FDialog->ValueComboBox[0]), QStringList({"\"Weber\"", "\"Huber\""}));
  // This value was accepted three times without a change and still stands in its list only once.
  EXPECT_EQ(ComboItems(*FDialog->ValueComboBox[1]), QStringList({"\"Bonn\""}));

  // Pressing the button of the second line also resets the junction before it, but must leave the
  // first line alone, as the last expectation shows.
  FDialog->ClearButton[1]->click();
  EXPECT_EQ(FDialog->JunctionOperatorComboBox[0]->currentText(), "");
  EXPECT_EQ(FDialog->FieldComboBox[1]->currentText(), "");
  EXPECT_EQ(FDialog->CompareOperatorComboBox[1]->currentText(), "");
  EXPECT_EQ(FDialog->ValueComboBox[1]->currentText(), "");
  EXPECT_EQ(FDialog->FieldComboBox[0]->currentText(), "Name");
}

TEST_F(ByConditionDialogTest, SortingTheFieldListsAndTheDirectPage) {
  // Emitting the signal takes the place of a click on the link in the label.
  emit FDialog->SortFieldsLabel->linkActivated("sort");
  EXPECT_TRUE(FDialog->FieldsSorted());
  EXPECT_EQ(ComboItems(*FDialog->FieldComboBox[0]), QStringList({"Name", "Nr", "Ort"}));
  EXPECT_NE(FDialog->SortFieldsLabel->text().indexOf("silver"), -1);
  // The second click goes back to the order of the field definitions, not to a reversed sorting.
  emit FDialog->SortFieldsLabel->linkActivated("sort");
  EXPECT_EQ(ComboItems(*FDialog->FieldComboBox[1]), QStringList({"Nr", "Name", "Ort"}));
  EXPECT_NE(FDialog->SortFieldsLabel->text().indexOf("blue"), -1);

  Line(0, "", "Nr", "gleich", "3");
  // Changing the page copies the lines into the memo. The check box must stay off, since the
  // dialog filled the memo and not the user.
  FDialog->PageControl->setCurrentIndex(1);
  EXPECT_EQ(FDialog->SearchConditionMemo->toPlainText().toStdString(), "$Nr gleich 3 ");
  EXPECT_FALSE(FDialog->UseSearchConditionCheckBox->isChecked());
  FDialog->PageControl->setCurrentIndex(0);
  // Unlike the copy above, this insertion counts as typing and turns direct input on.
  FDialog->SearchConditionMemo->insertPlainText("und $Nr gleich 4");
  EXPECT_TRUE(FDialog->UseSearchConditionCheckBox->isChecked());
}

}  // namespace
