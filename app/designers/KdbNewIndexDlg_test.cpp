/*
 * Drives the index dialog through its public widgets against real tables and checks list rows,
 * definition texts and the OK button. Most tests get their dialog from Dialog(), which fills it
 * from a table of the fixture, and then click, type or set values so that the same signals run as
 * for a user. Two tables with equal columns but different levels show what depends on the level.
 */
#include "app/designers/KdbNewIndexDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "access/tests/support/DataSetFixture.h"
#include "platform/ui/UiStrings.h"

namespace {

// Auftrag at level 5 and the same columns at level 3: a number, a date, a
// 30-character text and two texts of which one name contains the other.
class IndexDefinitionTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // The order counts: the full-text list keeps it, so its item 2 is "Name".
    const std::vector<TAccessColumn> columns = {{"Nr", ctLongInt, 0, Nullable},
                                                {"Datum", ctDate, 0, Nullable},
                                                {"Name", ctString, 30, Nullable},
                                                {"Ort", ctString, 20, Nullable},
                                                {"Ortsteil", ctString, 20, Nullable},
                                                {"Notiz", ctMemo, 0, Nullable}};
    MakeTable("Auftrag", columns, {{{"Nr", "1"}}});
    MakeTable("Alt", columns, {{{"Nr", "1"}}}, {}, 3);
    Database();
  }

  // A further call replaces FDialog and destroys the dialog before it, so a reference from an
  // earlier call must not be used any more.
  TIndexDefinition& Dialog(const std::string& TableName) {
    FDialog = std::make_unique<TIndexDefinition>();
    FDialog->SetTable(&Table(TableName));
    return *FDialog;
  }
  void TearDown() override {
    // The dialog points to a table of the fixture, so it goes before the base class cleans up.
    FDialog.reset();
    DataSetTest::TearDown();
  }
  // Exact matching matters here, since "Ort" is also the start of "Ortsteil". A failed ASSERT
  // leaves only this helper, not the calling test.
  static void Choose(QListWidget* List, const char* Text) {
    const QList<QListWidgetItem*> found = List->findItems(Text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << Text;
    List->setCurrentItem(found[0]);
  }
  static std::vector<std::string> Rows(QListWidget* List) {
    std::vector<std::string> rows;
    for (int i = 0; i < List->count(); ++i) rows.push_back(List->item(i)->text().toStdString());
    return rows;
  }

  std::unique_ptr<TIndexDefinition> FDialog;
};

TEST_F(IndexDefinitionTest, TheTableLevelDecidesTheKindsAndTheExpressionLength) {
  struct Case {
    const char* Table;
    bool Fulltext, Extended;
    int MaxLength;
  };
  for (const Case& c : {Case{"Alt", false, true, 40}, Case{"Auftrag", true, false, 255}}) {
    TIndexDefinition& d = Dialog(c.Table);
    // The dialog is not shown here, so isVisible would be false for both tables; isVisibleTo tells
    // whether the radio would appear along with the dialog.
    EXPECT_EQ(d.FulltextRadio->isVisibleTo(&d), c.Fulltext) << c.Table;
    EXPECT_EQ(d.PageControl->isTabVisible(d.PageControl->indexOf(d.ExtendedPage)), c.Extended) << c.Table;
    EXPECT_EQ(d.ExpressionEdit->maxLength(), c.MaxLength) << c.Table;
    EXPECT_EQ(d.GetCapacity(), Table(c.Table).Capacity()) << c.Table;
    EXPECT_NE(d.ExplanationLabel->text().toStdString().find("(maximal " + std::to_string(c.MaxLength) + " Zeichen)"),
              std::string::npos);
    // Memo columns are offered for full text only; the list is sorted.
    EXPECT_EQ(Rows(d.AvailableList), (std::vector<std::string>{"Datum", "Name", "Nr", "Ort", "Ortsteil"}));
    EXPECT_EQ(d.FulltextColumns->count(), 6);
    EXPECT_EQ(Rows(d.IndexList).size(), 0u);
  }
}

TEST_F(IndexDefinitionTest, ColumnsAreMovedOrderedAndGiveTheDefinitionTexts) {
  TIndexDefinition& d = Dialog("Auftrag");
  d.SetEditableStringLength(true);
  EXPECT_FALSE(d.OKButton->isEnabled());
  // A name alone is not enough: OK stays off until the index has a column as well.
  QTest::keyClicks(d.NameEdit, "NachName");
  EXPECT_FALSE(d.OKButton->isEnabled());
  Choose(d.AvailableList, "Name");
  d.InsertBtn->click();
  EXPECT_TRUE(d.OKButton->isEnabled());
  // A text column's length: 10 of 30 is shown, 30 of 30 is not.
  EXPECT_TRUE(d.LengthSpin->isEnabled());
  EXPECT_EQ(d.LengthSpin->maximum(), 30);
  EXPECT_EQ(d.LengthSpin->value(), 30);
  EXPECT_EQ(Rows(d.IndexList), (std::vector<std::string>{"1. Name, aufsteigend"}));
  // Setting the value emits valueChanged, so StoreLength runs as it would for a user and the row
  // text follows.
  d.LengthSpin->setValue(10);
  EXPECT_EQ(Rows(d.IndexList), (std::vector<std::string>{"1. Name:10, aufsteigend"}));
  Choose(d.AvailableList, "Datum");
  d.InsertBtn->click();
  // A date has no key length, so the box goes off for the newly selected column, while Name keeps
  // its 10.
  EXPECT_FALSE(d.LengthSpin->isEnabled());
  d.DescendingRadio->click();
  // Datum is in the second row and selected; it changes places with Name, and both rows are
  // numbered anew.
  d.UpBtn->click();
  EXPECT_EQ(Rows(d.IndexList), (std::vector<std::string>{"1. Datum, absteigend", "2. Name:10, aufsteigend"}));
  EXPECT_EQ(d.GetDefinitionText(0), "Datum;Name:10");
  EXPECT_EQ(d.GetDefinitionText(1), "Datum");
  EXPECT_EQ(d.IndexList->currentRow(), 0);
  // The selection followed Datum to row 0, so Datum is the one deleted, and it returns to its
  // sorted place in the available list.
  d.DeleteBtn->click();
  EXPECT_EQ(Rows(d.IndexList), (std::vector<std::string>{"1. Name:10, aufsteigend"}));
  EXPECT_EQ(Rows(d.AvailableList), (std::vector<std::string>{"Datum", "Nr", "Ort", "Ortsteil"}));
  d.DeleteAllBtn->click();
  EXPECT_TRUE(d.Descriptions().empty());
  EXPECT_FALSE(d.OKButton->isEnabled());

  // A calculated index needs an expression, a full-text one a column and a
  // dictionary, and a new dictionary its name.
  d.CalculatedRadio->click();
  EXPECT_FALSE(d.PageControl->isTabVisible(d.PageControl->indexOf(d.HierarchicalPage)));
  EXPECT_FALSE(d.OKButton->isEnabled());
  // Blanks are trimmed before the check, so they do not count as an expression.
  QTest::keyClicks(d.ExpressionEdit, "  ");
  EXPECT_FALSE(d.OKButton->isEnabled());
  QTest::keyClicks(d.ExpressionEdit, "Nr*2 ");
  EXPECT_TRUE(d.OKButton->isEnabled());
  EXPECT_EQ(d.GetExpression(), "Nr*2");
  d.FulltextRadio->click();
  EXPECT_FALSE(d.UniqueCheck->isEnabled());
  EXPECT_FALSE(d.OKButton->isEnabled());
  d.FulltextColumns->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(d.GetDefinitionText(2), "Name");
  EXPECT_FALSE(d.OKButton->isEnabled());
  // Picking the entry enables the group for its options, but OK waits for the new table's name.
  d.DictionaryBox->setCurrentIndex(d.DictionaryBox->findText("(New Dictionary)"));
  EXPECT_TRUE(d.NewDictionaryGroup->isEnabled());
  EXPECT_FALSE(d.OKButton->isEnabled());
  QTest::keyClicks(d.DictionaryNameEdit, "Worte");
  EXPECT_TRUE(d.OKButton->isEnabled());
  // MatchFixedString ignores case, so the entry is found whichever way the database spells the
  // table's name.
  d.DictionaryBox->setCurrentIndex(d.DictionaryBox->findText("Alt", Qt::MatchFixedString));
  EXPECT_FALSE(d.NewDictionaryGroup->isEnabled());
  EXPECT_TRUE(d.OKButton->isEnabled());
}

TEST_F(IndexDefinitionTest, LoadingAnIndexShowsItAndTellsWhatChanged) {
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  table.AddIndex("Orte", "Ortsteil;Ort", "Ortsteil", 0);
  table.AddIndex("Doppelt", "@Upper(Name)", "", ixExpression | ixUnique);
  // These dialogs are locals, so they are gone before TearDown cleans up the table they point to.
  TIndexDefinition d;
  d.SetTable(&table);
  d.LoadIndex("Orte");
  // "Ort" is part of the descending "Ortsteil": both are marked.
  EXPECT_EQ(Rows(d.IndexList), (std::vector<std::string>{"1. Ortsteil, absteigend", "2. Ort, absteigend"}));
  EXPECT_EQ(Rows(d.AvailableList), (std::vector<std::string>{"Datum", "Name", "Nr"}));
  EXPECT_FALSE(d.FulltextRadio->isEnabled());
  EXPECT_TRUE(d.OKButton->isEnabled());

  // A dialog of its own, because loading adds to the columns already there instead of replacing
  // them.
  TIndexDefinition e;
  e.SetTable(&table);
  e.LoadIndex("Doppelt");
  EXPECT_TRUE(e.CalculatedRadio->isChecked());
  EXPECT_TRUE(e.UniqueCheck->isChecked());
  EXPECT_FALSE(e.IsChanged());
  struct Case {
    const char* Name;
    bool Changed;
  };
  // Each name is judged against the loaded one, not the one before: after "Zweifach" the old name
  // counts as unchanged again.
  for (const Case& c : {Case{"Doppelt.ind", false}, Case{"Zweifach", true}, Case{"Doppelt", false}}) {
    e.NameEdit->setText(c.Name);
    EXPECT_EQ(e.IsChanged(), c.Changed) << c.Name;
  }
  e.UniqueCheck->click();
  EXPECT_TRUE(e.IsChanged());
  TIndexDefinition fresh;
  fresh.SetTable(&table);
  // With no index loaded there is nothing to compare, so the dialog reports a change.
  EXPECT_TRUE(fresh.IsChanged());
}

TEST_F(IndexDefinitionTest, ClosingNeedsANumberAsCapacityAndTheNameMayLoseItsDot) {
  TIndexDefinition& d = Dialog("Alt");
  d.ShowFullIndexName = false;
  // Typed key by key, so that the event filter gets to see the dot.
  QTest::keyClicks(d.NameEdit, "Nach.Nr");
  EXPECT_EQ(d.NameEdit->text().toStdString(), "NachNr");
  Choose(d.AvailableList, "Nr");
  d.InsertBtn->click();
  d.UniqueCheck->click();
  // Name and column are in place and OK is enabled, so the refusal below can come only from the
  // capacity.
  d.CapacityBox->setCurrentText("viel");
  EXPECT_FALSE(d.AcceptOK());
  EXPECT_EQ(d.ModalResult(), mrNone);
  d.CapacityBox->setCurrentText("1000000");
  EXPECT_TRUE(d.AcceptOK());
  EXPECT_EQ(d.ModalResult(), mrOk);
  EXPECT_EQ(d.IndexName, "NachNr");
  EXPECT_TRUE(d.Unique);
  EXPECT_EQ(d.GetCapacity(), 1000000);
}

TEST_F(IndexDefinitionTest, TheKeyLengthCanOnlyBeMadeEditableBeforeShowing) {
  TIndexDefinition& d = Dialog("Auftrag");
  // isHidden asks for the widget's own hidden state, so it works although the dialog has not been
  // shown yet.
  EXPECT_TRUE(d.LengthSpin->isHidden());
  d.show();
  EXPECT_EQ(Raised([&] { d.SetEditableStringLength(true); }), "EditableStringLength must be set before displaying this dialog");
  // Only being visible at the moment counts: once hidden, the dialog takes the setting although it
  // was shown before.
  d.hide();
  d.SetEditableStringLength(true);
  EXPECT_FALSE(d.LengthSpin->isHidden());
}

}  // namespace
