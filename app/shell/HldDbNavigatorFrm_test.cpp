// The database explorer over table components whose field definitions the
// tests give: choosing, sorting, walking back and forth, refilling, and a
// table component that goes away while it is listed.
#include "app/shell/HldDbNavigatorFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "access/KdbDataSetDefs.h"
#include "access/KdbTableComponent.h"
#include "platform/ui/tests/support/UiFixture.h"

using TTable = KdbDataSet::TKdbTable;

namespace {

// One field definition for MakeTable: the arguments of AddFieldDef in their order, then the type
// text set on the definition afterwards.
struct TColumn {
  const char* Name;
  KdbDataSet::TKdbDataType Type;
  int32_t Size;
  bool Required;
  const char* TypeText;
};

// The table gets no owner, so the returned pointer alone decides when it is destroyed. Tests use
// this to let a table go while the form lists it.
std::unique_ptr<TTable> MakeTable(const char* File, std::initializer_list<TColumn> Columns) {
  auto table = std::make_unique<TTable>(nullptr);
  table->SetTableName(File);
  for (const TColumn& c : Columns)
    table->FieldDefsKdb().AddFieldDef(c.Name, c.Type, c.Size, c.Required)->SetTypeText(c.TypeText);
  return table;
}

// The rows of the column list as "number|name|type".
std::vector<std::string> Rows(const THldDbNavigatorForm& Form) {
  std::vector<std::string> rows;
  QTreeWidget* list = Form.TableColumnsListView;
  // Reads the rows from top to bottom as the list holds them, so the result also shows the sort
  // order.
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = list->topLevelItem(i);
    rows.push_back((row->text(0) + "|" + row->text(1) + "|" + row->text(2)).toStdString());
  }
  return rows;
}

std::vector<std::string> Names(const THldDbNavigatorForm& Form) {
  std::vector<std::string> names;
  for (const std::string& row : Rows(Form)) {
    // Takes what lies between the first and the last bar: "2|Name|Integer" has them at 1 and 6,
    // and substr(2, 4) gives "Name".
    const size_t first = row.find('|'), last = row.rfind('|');
    names.push_back(row.substr(first + 1, last - first - 1));
  }
  return names;
}

// Listed is what the form is given when it asks: Artikel at index 0 and Kunde at 1 to begin with.
// The tables are declared before the form and so destroyed after it.
class DbNavigatorTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Customer = MakeTable("/daten/Kunde.dat", {{"Nr", KdbDataSet::dtAutoInc, 0, true, ""},
                                               {"Name", KdbDataSet::dtString, 30, false, ""},
                                               {"Ort", KdbDataSet::dtLink, 0, true, "Orte"}});
    Article = MakeTable("/daten/Artikel.dat", {{"Bezeichnung", KdbDataSet::dtString, 40, true, ""}});
    Form = std::make_unique<THldDbNavigatorForm>();
    // Reads Listed at each call, so a test changes Listed and then updates the form to refill it.
    Form->OnGetTables = [this] { return Listed; };
    Listed = {Article.get(), Customer.get()};
    Form->UpdateTables();
  }
  void TearDown() override {
    Form.reset();
    UiFixture::TearDown();
  }
  // Stands for a pick by the user: setCurrentIndex would not emit activated, and the form would
  // show and remember nothing.
  void Choose(int Index) { emit Form->TableComboBox->activated(Index); }

  std::unique_ptr<TTable> Customer, Article;
  std::vector<TTable*> Listed;
  std::unique_ptr<THldDbNavigatorForm> Form;
};

TEST_F(DbNavigatorTest, SelectTableShowsTheColumnsNumberedWithTheirTypeTexts) {
  EXPECT_EQ(Form->Caption(), "Datenbank-Explorer");
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Form->TableComboBox->currentIndex(), -1);
  EXPECT_EQ(Form->TableComboBox->placeholderText(), "<Tabelle>");
  // Lower case on purpose: the name is found ignoring case.
  Form->SelectTable("kunde");
  EXPECT_EQ(Form->TableComboBox->currentText(), "Kunde");
  // The " U" ends the text of the string column that is not required; Artikel's required one has
  // none. The link column ends in the type text it was given.
  EXPECT_EQ(Rows(*Form), (std::vector<std::string>{"1|Nr|AutoNummer", "2|Name|Zeichenkette mit 30 Zeichen U",
                                                   "3|Ort|Kopplung zu Orte"}));
  // A name that no table has changes nothing.
  Form->SelectTable("Lieferant");
  EXPECT_EQ(Form->TableComboBox->currentText(), "Kunde");
  // With two tables index 5 is outside the list, and the three rows of Kunde stay.
  Form->ShowTableColumns(5);
  EXPECT_EQ(Rows(*Form).size(), 3u);
}

TEST_F(DbNavigatorTest, SortsNumbersByValueAndTextsByCharacterCodes) {
  // Ten columns, so that a two-digit number takes part in the sorting, and capitals among small
  // letters.
  const char* const names[] = {"k", "Z", "a", "B", "c", "d", "e", "f", "g", "h"};
  auto wide = std::make_unique<TTable>(nullptr);
  wide->SetTableName("/daten/Breit.dat");
  for (const char* name : names) wide->FieldDefsKdb().AddFieldDef(name, KdbDataSet::dtInteger, 0, true);
  Listed.push_back(wide.get());
  Form->UpdateTables();
  Form->SelectTable("Breit");
  QHeaderView* header = Form->TableColumnsListView->header();
  auto clickHeader = [&](int Column) {
    // Aims five pixels inside the section's left edge, halfway down the header. The window must be
    // showing, so that the header has its real geometry.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(Column) + 5, header->height() / 2));
  };
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  clickHeader(1);
  EXPECT_EQ(Form->SortColumn(), 1);
  // "B" (0x42) and "Z" (0x5A) come before "a" (0x61); a sort by the alphabet would put "a" first.
  EXPECT_EQ(Names(*Form), (std::vector<std::string>{"B", "Z", "a", "c", "d", "e", "f", "g", "h", "k"}));
  clickHeader(0);
  const std::vector<std::string> rows = Rows(*Form);
  EXPECT_EQ(rows[1], "2|Z|Integer");
  // Sorted as text, "10" would stand second, right after "1".
  EXPECT_EQ(rows[9], "10|h|Integer");
  // A table chosen later is sorted the same way.
  Form->SortColumns(1);
  Form->SelectTable("Kunde");
  // "Name" comes before "Nr" because "a" has the lower code than "r"; the rows were defined the
  // other way round.
  EXPECT_EQ(Names(*Form), (std::vector<std::string>{"Name", "Nr", "Ort"}));
  Form->SelectTable("Breit");
  // Goes while the form still lists and shows it. Listed keeps the old pointer, so UpdateTables
  // must not be called after this.
  wide.reset();
}

TEST_F(DbNavigatorTest, BackAndForwardWalkTheTablesChosenBefore) {
  EXPECT_FALSE(Form->BackButton->isEnabled());
  EXPECT_EQ(Form->BackButton->toolTip(), "Zur\xC3\xBC" "ck");
  EXPECT_EQ(Form->ForwardButton->toolTip(), "Vorw\xC3\xA4rts");
  Form->SelectTable("Kunde");
  // The history is now Kunde, Artikel with the index at 1.
  Choose(0);
  EXPECT_EQ(Form->TableComboBox->currentText(), "Artikel");
  EXPECT_EQ(Rows(*Form), std::vector<std::string>{"1|Bezeichnung|Zeichenkette mit 40 Zeichen"});
  ASSERT_TRUE(Form->BackButton->isEnabled());
  Form->BackButton->click();
  EXPECT_EQ(Form->TableComboBox->currentText(), "Kunde");
  EXPECT_EQ(Rows(*Form).size(), 3u);
  EXPECT_FALSE(Form->BackButton->isEnabled());
  ASSERT_TRUE(Form->ForwardButton->isEnabled());
  Form->ForwardButton->click();
  EXPECT_EQ(Form->TableComboBox->currentText(), "Artikel");
  EXPECT_FALSE(Form->ForwardButton->isEnabled());
  // A choice after walking back drops the way forward.
  Form->BackButton->click();
  // At index 0 this drops the old Artikel entry and adds a new one. With the next line the history
  // is Kunde, Artikel, Kunde at index 2, so two steps back reach its start.
  Choose(0);
  Form->SelectTable("Kunde");
  Form->BackButton->click();
  EXPECT_EQ(Form->TableComboBox->currentText(), "Artikel");
  Form->BackButton->click();
  EXPECT_EQ(Form->TableComboBox->currentText(), "Kunde");
  EXPECT_FALSE(Form->BackButton->isEnabled());
}

TEST_F(DbNavigatorTest, UpdateAsksForTheTablesAgainAndKeepsTheChoice) {
  Form->SelectTable("Kunde");
  auto supplier = MakeTable("/daten/Lieferant.dat", {{"Nr", KdbDataSet::dtInteger, 0, true, ""}});
  // Kunde moves from index 1 to 0, so the choice can only be kept by name.
  Listed = {Customer.get(), supplier.get()};
  Form->UpdateButton->click();
  ASSERT_EQ(Form->TableComboBox->count(), 2);
  EXPECT_EQ(Form->TableComboBox->itemText(1), "Lieferant");
  EXPECT_EQ(Form->TableComboBox->currentText(), "Kunde");
  EXPECT_EQ(Rows(*Form).size(), 3u);
  // The table shown is no longer offered, so nothing is chosen and the column list is empty.
  Listed = {supplier.get()};
  Form->UpdateTables();
  EXPECT_EQ(Form->TableComboBox->currentIndex(), -1);
  EXPECT_TRUE(Rows(*Form).empty());
}

TEST_F(DbNavigatorTest, ATableComponentThatGoesAwayLeavesTheList) {
  Form->SelectTable("Kunde");
  Choose(0);
  Form->SelectTable("Kunde");
  // The history is Kunde, Artikel, Kunde at index 2 when the chosen table goes. The form must drop
  // it at once, without an update.
  Customer.reset();
  ASSERT_EQ(Form->Tables(), std::vector<TTable*>{Article.get()});
  EXPECT_EQ(Form->TableComboBox->count(), 1);
  EXPECT_EQ(Form->TableComboBox->currentIndex(), -1);
  EXPECT_TRUE(Rows(*Form).empty());
  // Walking back passes over the table that is gone.
  Form->BackButton->click();
  EXPECT_EQ(Form->TableComboBox->currentText(), "Artikel");
  // With one table left, index 1 is outside the list and the call does nothing.
  Form->ShowTableColumns(1);
  Form->SelectTable("Kunde");
  EXPECT_EQ(Form->TableComboBox->currentText(), "Artikel");
}

}  // namespace
