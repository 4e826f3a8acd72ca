// The full-text index wizard on small tables with an auto-number: a new
// keyword index with the default Relation column "Stichwörter" at levels 3
// and 5, renewed in a second run; its checks on the names; refusals of the
// engine that leave nothing behind.
#include "app/designers/KdbFtxBrownie.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "access/KdbDataSetDefs.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/datawindows/HldFulltextSearchDlg.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

const std::string Keywords = Utf8ToAnsi("Stichwörter");

class FxtBrownieTest : public DataSetTest {
protected:
  // Name at Level: an auto-number and three titles of seven words.
  KdbDataSet::TKdbTable& Books(const std::string& Name, int16_t Level) {
    MakeTable(Name, {{"Nr", ctRecordId, 1}, {"Titel", ctString, 60, Nullable}},
              {{{"Titel", "Das Haus am See"}}, {{"Titel", "Der Garten"}}, {{"Titel", "Haus und Garten"}}}, {}, Level);
    Database();
    KdbDataSet::TKdbTable& books = Table(Name);
    books.Open();
    return books;
  }
  std::unique_ptr<TFxtBrownieForm> Wizard(KdbDataSet::TKdbTable& Main) {
    auto wizard = std::make_unique<TFxtBrownieForm>();
    wizard->SetTable(&Main);
    return wizard;
  }
  static std::vector<std::string> Items(QListWidget* List) {
    std::vector<std::string> items;
    for (int i = 0; i < List->count(); ++i) items.push_back(List->item(i)->text().toStdString());
    return items;
  }
  static void Choose(TFxtBrownieForm& Wizard, const char* Column) {
    Wizard.AvailableList->setCurrentItem(Wizard.AvailableList->findItems(Column, Qt::MatchExactly).value(0));
    Wizard.ChooseOneBtn->click();
  }
  // The column names of the table, closed and opened afresh.
  static std::vector<std::string> ColumnNames(KdbDataSet::TKdbTable& Main) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Main.FieldDefsKdb().Count(); ++i) names.push_back(AnsiToUtf8(Main.FieldDefsKdb().Items(i)->Name()));
    return names;
  }
  int32_t RecordsOf(const std::string& Name) {
    KdbDataSet::TKdbTable& table = Table(Name, "Leser");
    table.Open();
    const int32_t count = table.RecordCount();
    table.Close();
    return count;
  }

  TScriptedMessageBoxes Boxes;
};

// A user's way through a new index: step 2 first, the default names, one
// column, the run and the pause; a second run offers the index to renew.
// The relation table is named after the Relation column, so each level has
// a database of its own.
class FxtBrownieLevelTest : public FxtBrownieTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(FxtBrownieLevelTest, ANewIndexWithTheDefaultColumnIsBuiltAndRenewed) {
  const int16_t level = GetParam();
  {
    const std::string words = "Worte";
    KdbDataSet::TKdbTable& books = Books("Buch", level);
    {
      auto wizard = Wizard(books);
      EXPECT_EQ(wizard->Step(), 1);
      EXPECT_TRUE(wizard->BackButton->isHidden());
      EXPECT_EQ(wizard->RelationColumnEdit->text().toStdString(), "Stichwörter");
      EXPECT_EQ(wizard->MaxLengthSpin->value(), 20);
      EXPECT_FALSE(wizard->NextButton->isEnabled());
      wizard->KeywordTableEdit->setText(QString::fromStdString(words));
      ASSERT_TRUE(wizard->NextButton->isEnabled());
      wizard->NextButton->click();
      EXPECT_EQ(wizard->Step(), 2);
      EXPECT_EQ(Items(wizard->AvailableList), (std::vector<std::string>{"Titel"}));
      EXPECT_FALSE(wizard->NextButton->isEnabled());
      Choose(*wizard, "Titel");
      wizard->NextButton->click();
      EXPECT_EQ(wizard->FrequencySpin->value(), 1000);
      wizard->NextButton->click();
      EXPECT_EQ(wizard->NextButton->text().toStdString(), "Ausführen");
      wizard->NextButton->click();
      EXPECT_TRUE(Boxes.Shown().empty()) << Boxes.Shown().front();
      // The pause runs on the timer: nothing closes until it ticks.
      EXPECT_FALSE(wizard->DoneLabel->isHidden());
      EXPECT_EQ(wizard->ModalResult(), mrNone);
      EXPECT_TRUE(wizard->CloseTimer->Enabled());
      EXPECT_EQ(wizard->CloseTimer->Interval(), 3000u);
      wizard->CloseTimer->OnTimer(wizard->CloseTimer);
      EXPECT_EQ(wizard->ModalResult(), mrOk);
      EXPECT_TRUE(wizard->NewIndex);
      EXPECT_EQ(wizard->KeywordTableName, words);
      EXPECT_EQ(wizard->Columns, "Titel");
    }
    // The wizard let go of the keyword table and of the table's progress.
    EXPECT_EQ(books.FullTextTable(), nullptr);
    EXPECT_FALSE(books.OnProgress);
    EXPECT_EQ(RecordsOf(words), 7);
    EXPECT_EQ(ColumnNames(books), (std::vector<std::string>{"Nr", "Titel", "Stichwörter"}));
    if (level == 3) {
      // The keyword search finds the words through the keyword table's
      // index, with the relation table open before the table is.
      KdbDataSet::TKdbTable& links = Table(Keywords + ".rel", "Links");
      links.Open();
      books.Close();
      books.Open();
      KdbDataSet::TKdbTable& keywords = Table(words, "Suche");
      keywords.Open();
      books.SetFullTextTable(&keywords);
      books.SetWordFilter(u"garten");
      books.SetFiltered(true);
      EXPECT_EQ(Integers(books, "Nr"), (std::vector<int32_t>{2, 3}));
      books.SetFiltered(false);
      books.SetFullTextTable(nullptr);
      keywords.Close();
    }

    auto again = Wizard(books);
    EXPECT_EQ(again->Step(), 0);
    EXPECT_EQ(again->ExistingBox->currentText().toStdString(), "Stichwörter, " + words);
    EXPECT_TRUE(again->RenewRadio->isChecked());
    EXPECT_FALSE(again->NewIndex);
    // Without a new name the next page is the columns'.
    again->NextButton->click();
    EXPECT_EQ(again->Step(), 2);
    EXPECT_EQ(again->RelationColumn, Keywords);
    Choose(*again, "Titel");
    again->NextButton->click();
    again->NextButton->click();
    again->NextButton->click();
    EXPECT_TRUE(Boxes.Shown().empty()) << Boxes.Shown().front();
    again->CloseTimer->OnTimer(again->CloseTimer);
    EXPECT_EQ(again->ModalResult(), mrOk);
    EXPECT_FALSE(again->NewIndex);
    again.reset();
    EXPECT_EQ(RecordsOf(words), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FxtBrownieLevelTest, ::testing::Values(int16_t(3), int16_t(5)));

// A table with wide text: the keyword table holds wide words, and renewing
// its index offers the wide columns again.
TEST_F(FxtBrownieTest, AUnicodeIndexTakesWideColumnsAndIsRenewedAsOne) {
  MakeTable("Brief", {{"Nr", ctRecordId, 1}, {"Titel", ctString, 40, Nullable}, {"Text", ctWideString, 60, Nullable}},
            {{{"Titel", "Gruss"}, {"Text", Utf8ToAnsi("Liebe Grüße aus Köln")}}});
  Database();
  KdbDataSet::TKdbTable& letters = Table("Brief");
  letters.Open();
  auto wizard = Wizard(letters);
  EXPECT_FALSE(wizard->UnicodeCheck->isHidden());
  EXPECT_TRUE(wizard->UnicodeCheck->isChecked());
  EXPECT_EQ(Items(wizard->AvailableList), (std::vector<std::string>{"Text", "Titel"}));
  wizard->KeywordTableEdit->setText("Worte");
  wizard->NextButton->click();
  Choose(*wizard, "Text");
  for (int i = 0; i < 3; ++i) wizard->NextButton->click();
  EXPECT_TRUE(Boxes.Shown().empty()) << Boxes.Shown().front();
  EXPECT_TRUE(wizard->CloseTimer->Enabled());
  wizard.reset();
  KdbDataSet::TKdbTable& words = Table("Worte");
  words.Open();
  EXPECT_EQ(words.FieldDefsKdb().Find("Stichwort")->DataTypeKdb(), KdbDataSet::dtWideString);
  std::vector<std::string> found;
  for (words.First(); !words.Eof(); words.Next()) found.push_back(WideToUtf8(words.FieldByName("Stichwort")->AsWideString()));
  EXPECT_EQ(found, (std::vector<std::string>{"aus", "Grüße", "Köln", "Liebe"}));
  words.Close();

  auto again = Wizard(letters);
  ASSERT_EQ(again->ExistingBox->count(), 1);
  EXPECT_EQ(again->ExistingBox->currentText().toStdString(), "Stichwörter, Worte, Unicode");
  again->NextButton->click();
  EXPECT_TRUE(again->Unicode);
  EXPECT_EQ(Items(again->AvailableList), (std::vector<std::string>{"Text", "Titel"}));
  // A new index instead: the names may be given again.
  again->BackButton->click();
  again->NewRadio->click();
  EXPECT_TRUE(again->NewIndex);
  EXPECT_EQ(letters.FullTextTable(), nullptr);
  again->NextButton->click();
  EXPECT_EQ(again->Step(), 1);
  EXPECT_TRUE(again->KeywordTableEdit->isEnabled());
}

// The shell's hook: the wizard shown modally; OK names the new keyword
// table for the project.
TEST_F(FxtBrownieTest, TheShellsHookRunsTheWizardAndNamesTheNewTable) {
  KdbDataSet::TKdbTable& books = Books("Buch", 3);
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* wizard = dynamic_cast<TFxtBrownieForm*>(widget);
      if (wizard == nullptr || !wizard->isVisible()) continue;
      wizard->KeywordTableEdit->setText("Worte");
      wizard->NextButton->click();
      wizard->ChooseAllBtn->click();
      for (int i = 0; i < 3; ++i) wizard->NextButton->click();
      if (wizard->CloseTimer->Enabled()) wizard->CloseTimer->OnTimer(wizard->CloseTimer);
      if (wizard->ModalResult() == mrNone) wizard->SetModalResult(mrCancel);
    }
  });
  std::string table;
  EXPECT_TRUE(ExecuteFulltextIndexWizard(books, table));
  EXPECT_EQ(table, Folder() + "/Worte.dat");
  EXPECT_EQ(RecordsOf("Worte"), 7);
}

TEST_F(FxtBrownieTest, NamesAreCheckedOnStepTwo) {
  KdbDataSet::TKdbTable& books = Books("Buch", 3);
  auto wizard = Wizard(books);
  // A name of the table's own column is no new Relation column.
  wizard->KeywordTableEdit->setText("Worte");
  wizard->RelationColumnEdit->setText("titel");
  EXPECT_FALSE(wizard->NextButton->isEnabled());
  // Leaving the field with it says so.
  Boxes.Answer(IDOK);
  QFocusEvent left(QEvent::FocusOut);
  QCoreApplication::sendEvent(wizard->RelationColumnEdit, &left);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Feld (titel) existiert bereits"}));
  Boxes.Clear();
  // Equal names, case ignored, also for umlauts.
  wizard->RelationColumnEdit->setText("Wörter");
  wizard->KeywordTableEdit->setText("WÖRTER");
  Boxes.Answer(IDOK);
  wizard->NextButton->click();
  EXPECT_EQ(wizard->Step(), 1);
  EXPECT_EQ(Boxes.Shown(),
            (std::vector<std::string>{"Information: Der Name Stichworttabelle und der Feldname dürfen nicht gleich sein."}));
}

TEST_F(FxtBrownieTest, ATableWithoutAutoNumberIsToldSoAndCanBeSteppedThrough) {
  MakeTable("Notiz", {{"Text", ctString, 40, Nullable}, {"Lang", ctMemo, 0, Nullable}, {"Wert", ctLongInt, 0, Nullable}});
  Database();
  KdbDataSet::TKdbTable& notes = Table("Notiz");
  Boxes.Answer(IDOK);
  auto wizard = Wizard(notes);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Information: Die Tabelle muss ein Feld vom Typ AutoInc enthalten."}));
  EXPECT_EQ(Items(wizard->AvailableList), (std::vector<std::string>{"Lang", "Text"}));
  EXPECT_TRUE(wizard->UnicodeCheck->isHidden());
  wizard->KeywordTableEdit->setText("Worte");
  wizard->NextButton->click();
  // Moving: the source keeps a row selected, the target selects the moved one.
  wizard->AvailableList->setCurrentRow(1);
  wizard->ChooseOneBtn->click();
  EXPECT_EQ(wizard->ChosenList->currentItem()->text().toStdString(), "Text");
  EXPECT_EQ(wizard->AvailableList->currentRow(), 0);
  wizard->ChooseAllBtn->click();
  EXPECT_EQ(Items(wizard->ChosenList), (std::vector<std::string>{"Lang", "Text"}));
  wizard->RemoveAllBtn->click();
  EXPECT_EQ(wizard->ChosenList->count(), 0);
  EXPECT_FALSE(wizard->NextButton->isEnabled());
  wizard->BackButton->click();
  EXPECT_EQ(wizard->Step(), 1);
}

// Relation tables are named after their column: a second table of the
// database gets a default column whose relation table is free, and a name
// whose relation table belongs to the first table stops on step 2.  At
// level 3 the two keyword tables' indexes are files of one folder too.
TEST_F(FxtBrownieTest, TwoTablesGetRelationColumnsOfTheirOwn) {
  const auto runNewIndex = [&](KdbDataSet::TKdbTable& Main, const char* Words) {
    auto wizard = Wizard(Main);
    const std::string column = wizard->RelationColumnEdit->text().toStdString();
    wizard->KeywordTableEdit->setText(Words);
    wizard->NextButton->click();
    Choose(*wizard, "Titel");
    for (int i = 0; i < 3; ++i) wizard->NextButton->click();
    EXPECT_TRUE(Boxes.Shown().empty()) << Boxes.Shown().front();
    wizard->CloseTimer->OnTimer(wizard->CloseTimer);
    EXPECT_EQ(wizard->ModalResult(), mrOk);
    return column;
  };
  KdbDataSet::TKdbTable& books = Books("Buch", 3);
  EXPECT_EQ(runNewIndex(books, "Worte"), "Stichwörter");
  KdbDataSet::TKdbTable& booklets = Books("Heft", 3);
  {
    auto wizard = Wizard(booklets);
    wizard->KeywordTableEdit->setText("Hefte");
    wizard->RelationColumnEdit->setText("Stichwörter");
    Boxes.Answer(IDOK);
    wizard->NextButton->click();
    EXPECT_EQ(wizard->Step(), 1);
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Caption), "Fehler");
    EXPECT_NE(WideToUtf8(Boxes.Boxes()[0].Text).find("Stichwörter.rel\" existiert bereits"), std::string::npos)
        << WideToUtf8(Boxes.Boxes()[0].Text);
    Boxes.Clear();
  }
  EXPECT_FALSE(Table("Hefte").Exists());
  EXPECT_EQ(runNewIndex(booklets, "Hefte"), "Stichwörter2");
  EXPECT_EQ(ColumnNames(booklets), (std::vector<std::string>{"Nr", "Titel", "Stichwörter2"}));
  EXPECT_EQ(RecordsOf("Hefte"), 7);
  // The first table's index is untouched, and each table offers its own.
  EXPECT_EQ(RecordsOf("Worte"), 7);
  EXPECT_EQ(Wizard(books)->ExistingBox->currentText().toStdString(), "Stichwörter, Worte");
  EXPECT_EQ(Wizard(booklets)->ExistingBox->currentText().toStdString(), "Stichwörter2, Hefte");
}

// The engine refuses the keyword table (a table of that name exists) or
// the Relation column: a message, and no table nobody would know of.
TEST_F(FxtBrownieTest, RefusalsLeaveNoKeywordTableBehind) {
  struct Case {
    const char* What;
    std::string Table, Column;
  };
  const Case cases[] = {
      {"the keyword table exists", "Andere", "Worte"},
      {"the column is refused", "Liste", "Wort liste"},
  };
  MakeTable("Andere", {{"Wort", ctString, 20, Nullable}}, {{{"Wort", "bleibt"}}}, {}, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    KdbDataSet::TKdbTable& books = Books(c.Table == "Andere" ? "Buch1" : "Buch2", 3);
    auto wizard = Wizard(books);
    wizard->KeywordTableEdit->setText(AnsiToQString(c.Table));
    wizard->RelationColumnEdit->setText(AnsiToQString(c.Column));
    wizard->NextButton->click();
    Choose(*wizard, "Titel");
    wizard->NextButton->click();
    wizard->NextButton->click();
    Boxes.Answer(IDOK);
    wizard->NextButton->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Caption), "Fehler");
    EXPECT_EQ(wizard->ModalResult(), mrCancel);
    wizard.reset();
    EXPECT_EQ(ColumnNames(books), (std::vector<std::string>{"Nr", "Titel"}));
    EXPECT_EQ(RecordsOf("Andere"), 1);
    if (c.Table != "Andere") {
      EXPECT_FALSE(Table(c.Table).Exists());
    }
    Boxes.Clear();
  }
}

// The wizard over customers (Name and Ort) at each level it accepts; the
// data window's keyword search and a table's word filter then find a
// customer by the town, the keyword and relation tables open beside the
// window as the project opens them.
class FxtBrownieSearchTest : public DataWindowTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(FxtBrownieSearchTest, TheWizardsIndexIsFoundByTheKeywordSearchAndTheWordFilter) {
  auto a = [](const char* Text) { return Utf8ToAnsi(Text); };
  MakeTable("Kunden", {{"Nr", ctRecordId, 1}, {"Name", ctString, 40, Nullable}, {"Ort", ctString, 30, Nullable}},
            {{{"Name", a("Bäckerei Huber")}, {"Ort", a("München")}},
             {{"Name", a("Schmidt & Söhne")}, {"Ort", "Hamburg"}},
             {{"Name", "Weber"}, {"Ort", a("Köln")}},
             {{"Name", "Fischer"}, {"Ort", "Berlin"}}},
            {}, GetParam());
  {
    KdbDataSet::TKdbTable& customers = Table("Kunden", "Wizard");
    customers.Open();
    TFxtBrownieForm wizard;
    wizard.SetTable(&customers);
    wizard.KeywordTableEdit->setText("Worte");
    wizard.NextButton->click();
    wizard.ChooseAllBtn->click();
    for (int i = 0; i < 3; ++i) wizard.NextButton->click();
    ASSERT_TRUE(wizard.CloseTimer->Enabled()) << (FBoxes.Shown().empty() ? "" : FBoxes.Shown().front());
    wizard.CloseTimer->OnTimer(wizard.CloseTimer);
    ASSERT_EQ(wizard.ModalResult(), mrOk);
    customers.Close();
  }
  Table(Keywords + ".rel", "Links").Open();
  KdbDataSet::TKdbTable& keywords = Table("Worte", "Worte");
  keywords.Open();

  Open(WriteDefaultForm("Kunden.frm"), "Kunden");
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<THldFulltextSearchDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->KeyWord1Edit->setText("hamburg");
    dialog->OKButton->click();
  });
  FBoxes.Answer(IDYES);
  Run("ActSearchByKeyword");
  EXPECT_EQ(FBoxes.Shown(), std::vector<std::string>{
                                "Bestätigen: Es wurden 1 Datensätze gefunden. Wollen Sie die Anzeige auf diese "
                                "Datensätze beschränken?"});
  EXPECT_EQ(FieldText("Ort"), "Hamburg");
  EXPECT_EQ(FWindow->Table()->RecordCount(), 1);

  KdbDataSet::TKdbTable& filtered = Table("Kunden", "Filter");
  filtered.Open();
  filtered.SetFullTextTable(&keywords);
  filtered.SetWordFilter(u"k\u00F6ln");
  filtered.SetFiltered(true);
  EXPECT_EQ(Integers(filtered, "Nr"), std::vector<int32_t>{3});
  filtered.SetFiltered(false);
  filtered.SetFullTextTable(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Levels, FxtBrownieSearchTest, ::testing::Values(int16_t(3), int16_t(4), int16_t(5)));

}  // namespace
