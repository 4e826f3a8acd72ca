/*
 * Checks the index manager against real tables by clicking its buttons and reading back the list,
 * the status bar and the progress bar. The fixture hands the manager a RunDialog that takes the
 * next queued answer instead of waiting for a user, and message boxes are answered from a script
 * in the same way. Answers therefore have to be queued before the click that needs them. Where the
 * list alone would not prove enough, a second session or the table component is asked what the
 * engine really holds. The row and definition texts are also checked on hand-made definitions,
 * without a table.
 */
#include "app/designers/KdbIndexManagerFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "access/KdbRecords.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/designers/KdbNewIndexDlg.h"
#include "platform/data/FieldDefs.h"
#include "platform/ui/Bars.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// A manager whose table answers with an index the engine cannot read, as
// the table component shows one.
class TDefectIndexManager : public TIndexManagerFrm {
protected:
  // Clears first because the manager calls this on every fill; otherwise each refill would add
  // another "Kaputt". The base method is not called, so the table's real indexes stay out of the
  // list.
  void ReadIndexDefs() override {
    Table()->IndexDefs().Clear();
    TIndexDef* def = Table()->IndexDefs().AddIndexDef();
    def->SetName("Kaputt");
    def->SetExpression(KdbDataSet::DefectIndexText);
  }
};

// A manager whose table cannot be read once Fail is set.
class TFailingIndexManager : public TIndexManagerFrm {
public:
  bool Fail = false;

protected:
  void ReadIndexDefs() override {
    // Throws before the base method runs, so a failed read leaves the table's definitions
    // untouched and whatever the list then shows is the manager's own doing.
    if (Fail) throw Exception(std::string("nicht lesbar"));
    TIndexManagerFrm::ReadIndexDefs();
  }
};

// Auftrag: Nr (primary key), Datum, Kunde; Datum holds one date twice.
class IndexManagerTest : public DataSetTest {
protected:
  // Kunde has no value twice, so a unique index over it can be built, while one over Datum must
  // fail on 03.01.2024. The tests for refused indexes depend on this difference.
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Auftrag", {{"Nr", ctLongInt, 0, Nullable}, {"Datum", ctDate, 0, Nullable}, {"Kunde", ctString, 20, Nullable}},
              {{{"Nr", "1"}, {"Datum", "03.01.2024"}, {"Kunde", "Meier"}},
               {{"Nr", "2"}, {"Datum", "01.01.2024"}, {"Kunde", "Huber"}},
               {{"Nr", "3"}, {"Datum", "03.01.2024"}, {"Kunde", "Adam"}}},
              {{true, "Primär", "Nr"}});
    Database();
  }
  // The manager keeps a plain pointer to its table and does not own it, so it has to go before the
  // base fixture clears up.
  void TearDown() override {
    Manager.reset();
    DataSetTest::TearDown();
  }

  // TManager lets a test put in a manager with its own ReadIndexDefs. A second call in one test
  // replaces the manager and ends the life of the earlier one, so references to that one must not
  // be used afterwards.
  template <class TManager = TIndexManagerFrm>
  TIndexManagerFrm& Manage(KdbDataSet::TKdbTable& Table) {
    Manager = std::make_unique<TManager>();
    Manager->RunDialog = [this](TIndexDefinition& Dialog) {
      // Counts the dialog each time it is shown, including when no answer is left and it is
      // cancelled.
      ++Shown;
      // Running out of answers cancels. This ends the manager's loop of showing the dialog again
      // after a refusal, which would otherwise never finish.
      if (Answers.empty()) return mrCancel;
      // Copied, not referenced, because the erase that follows destroys the queued element.
      auto answer = Answers.front();
      Answers.erase(Answers.begin());
      answer(Dialog);
      // AcceptOK can itself turn the input down; that counts as a cancel here, so the manager
      // makes nothing from it.
      return Dialog.AcceptOK() ? mrOk : mrCancel;
    };
    // Comes last because it fills the list at once, and by then the object is complete, so the
    // overridden ReadIndexDefs is the one that runs.
    Manager->SetTable(&Table);
    return *Manager;
  }
  // The rows as "name | definition | options".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < Manager->ListView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = Manager->ListView->topLevelItem(i);
      // The definition is turned into UTF-8 so that it compares with literals such as "LÖSCHEN".
      // The name stays in the ANSI code page, so a row called "Primär" would not equal a UTF-8
      // literal.
      rows.push_back(QStringToAnsi(item->text(0)) + " | " + WideToUtf8(AnsiToWide(QStringToAnsi(item->text(1)))) +
                     " | " + item->text(2).toStdString());
    }
    return rows;
  }
  // An answer that names the index and gives it the columns, "-" before a
  // descending one.
  static std::function<void(TIndexDefinition&)> Define(const std::string& Name, std::vector<std::string> Columns,
                                                        bool Unique = false) {
    return [Name, Columns, Unique](TIndexDefinition& d) {
      d.NameEdit->setText(AnsiToQString(Name));
      // Empties the chosen columns first, so the same answer works for a new index and for a
      // change, where the dialog already holds the old columns.
      d.DeleteAllBtn->click();
      for (std::string column : Columns) {
        const bool descending = column[0] == '-';
        if (descending) column.erase(0, 1);
        d.AvailableList->setCurrentItem(d.AvailableList->findItems(AnsiToQString(column), Qt::MatchExactly).value(0));
        d.InsertBtn->click();
        // The direction is set after the insert, as it applies to the column just added. "-Datum"
        // thus becomes an insert of "Datum" followed by a click on descending.
        if (descending) d.DescendingRadio->click();
      }
      // A click toggles the box, so it is clicked only when its state differs from the one wanted.
      if (d.UniqueCheck->isChecked() != Unique) d.UniqueCheck->click();
    };
  }

  TScriptedMessageBoxes Boxes;
  std::unique_ptr<TIndexManagerFrm> Manager;
  std::vector<std::function<void(TIndexDefinition&)>> Answers;
  int Shown = 0;
};

TEST(IndexManagerRows, TheFiguresComeFromTheIndexRecord) {
  // Written by hand: "NachDatum", key length 300, order 20, depth 2,
  // capacity 10,000,000,000 and page size 4096.
  TKdbIndexInfo info;
  const char name[] = "NachDatum";
  // Copies the nine letters without the closing zero of the literal.
  std::copy(name, name + sizeof name - 1, info.Bytes.begin());
  const uint8_t tail[] = {0x2C, 0x01, 0x14, 0x00, 0x02, 0x00, 0x00, 0xE4, 0x0B, 0x54,
                          0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
  std::copy(std::begin(tail), std::end(tail), info.Bytes.begin() + 144);
  TIndexDefs defs(nullptr);
  TIndexDef* def = defs.Add("NachDatum", "Datum;Nr", ixUnique);
  def->SetDescFields("Datum");
  // Order and depth are in the record but have no column in the list. The capacity of
  // 10,000,000,000 is above the 32-bit limit of 4,294,967,295, so it would come out wrong if it
  // were narrowed on the way to the text.
  EXPECT_EQ(TIndexManagerFrm::RowTexts(*def, info),
            (std::vector<std::string>{"NachDatum", "-Datum; Nr", "unique", "300", "4096", "10000000000"}));
}

TEST(IndexManagerRows, TheDefinitionMarksTheDescendingColumns) {
  struct Case {
    const char* Fields;
    const char* Desc;
    const char* Expression;
    TIndexOptions Options;
    const char* Shown;
  };
  // The cases cover both separators, blanks around a name, a "-" already in the field list, which
  // must not be doubled, and a length such as ":10", which is kept. The last one has no options
  // set, yet the defect text is still shown.
  const Case cases[] = {
      {"Datum;Nr", "Datum", "", 0, "-Datum; Nr"},
      {"Nr;Datum", "", "", 0, "Nr; Datum"},
      // "Ort" is part of the descending "Ortsteil": both get "-".
      {"Ortsteil;Ort", "Ortsteil", "", 0, "-Ortsteil; -Ort"},
      {"Name , -Ort", "Ort", "", 0, "Name; -Ort"},
      {"Name:10;Nr", "", "", 0, "Name:10; Nr"},
      {"", "", "(Nr*2)", ixExpression, "(Nr*2)"},
      {"", "", KdbDataSet::DefectIndexText, 0, "DEFEKT; LÖSCHEN UND NEU ERSTELLEN"},
  };
  TIndexDefs defs(nullptr);
  for (const Case& c : cases) {
    TIndexDef* def = defs.AddIndexDef();
    def->SetFields(c.Fields);
    def->SetDescFields(c.Desc);
    def->SetExpression(c.Expression);
    def->SetOptions(c.Options);
    EXPECT_EQ(AnsiToUtf8(TIndexManagerFrm::DefinitionText(*def)), c.Shown) << c.Fields << c.Expression;
  }
}

// Takes one index through its whole life on a table that is open while the manager works on it.
// The primary key holds row 0 throughout, so the new index is expected in row 1.
TEST_F(IndexManagerTest, NewChangeRepairAndDeleteAnIndex) {
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  table.Open();
  TIndexManagerFrm& m = Manage(table);
  EXPECT_EQ(m.Caption(), "Index Management");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(m.ListView->topLevelItem(0)->text(1).toStdString(), "Nr");
  EXPECT_EQ(m.ListView->topLevelItem(0)->text(2).toStdString(), "unique");
  EXPECT_NE(m.ListView->topLevelItem(0)->text(3).toStdString(), "0");
  EXPECT_NE(m.ListView->topLevelItem(0)->text(4).toStdString(), "0");
  EXPECT_NE(m.ListView->topLevelItem(0)->text(5).toStdString(), "0");

  Answers.push_back(Define("NachDatum", {"-Datum"}));
  m.NewButton->click();
  EXPECT_EQ(m.RowOf("NachDatum"), 1);
  EXPECT_EQ(Rows()[1], "NachDatum | -Datum | ");
  EXPECT_EQ(m.StatusBar->PanelText(0), "NachDatum");
  {
    // Another session reads the orders by descending date.
    KdbDataSet::TKdbDatabase& other = Database("Anderer");
    KdbDataSet::TKdbTable& reader = Table("Auftrag", "Leser", "Anderer");
    reader.SetIndexName("NachDatum");
    reader.Open();
    // Records 1 and 3 share 03.01.2024 and come before record 2 of 01.01.2024; the two equal dates
    // stay in record order.
    EXPECT_EQ(Integers(reader, "Nr"), (std::vector<int32_t>{1, 3, 2}));
    // The reader and its session are closed before the index is changed, so no second user has the
    // table open at that point.
    reader.Close();
    other.Close();
  }

  // Only adds Nr and neither names the index nor picks Datum again. The result "-Datum; Nr" shows
  // that the dialog opened with the old definition, direction included.
  Answers.push_back([](TIndexDefinition& d) {
    d.AvailableList->setCurrentItem(d.AvailableList->findItems("Nr", Qt::MatchExactly).value(0));
    d.InsertBtn->click();
  });
  m.SelectRow(1);
  m.ChangeButton->click();
  EXPECT_EQ(Rows()[1], "NachDatum | -Datum; Nr | ");

  m.SelectRow(1);
  m.RepairButton->click();
  EXPECT_EQ(m.StatusBar->PanelText(0), "NachDatum");
  // A single rebuild leaves the bar full and the index name in the panel, whereas rebuilding all
  // ends with "Fertig" and an empty bar.
  EXPECT_EQ(m.ProgressBar->value(), 100);
  m.RepairAllButton->click();
  EXPECT_EQ(m.StatusBar->PanelText(0), "Fertig");
  EXPECT_EQ(m.ProgressBar->value(), 0);

  m.SelectRow(1);
  // Cancelling the question must leave both rows; only the second attempt, answered with OK,
  // removes the index.
  Boxes.Answer(IDCANCEL);
  m.DeleteButton->click();
  EXPECT_EQ(Rows().size(), 2u);
  Boxes.Answer(IDOK);
  m.SelectRow(1);
  m.DeleteButton->click();
  EXPECT_EQ(Rows().size(), 1u);
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[1].Text), "Der Index NachDatum wird gelöscht.\r\nSind Sie sicher?");
  // One dialog for the new index and one for the change; repairing and deleting ask for none.
  EXPECT_EQ(Shown, 2);
}

// The dialog is shown three times: the first answer asks for a unique index over the repeated date
// and is refused, the second only reads the name and accepts the same input, so it is refused too,
// and the third finds no answer and cancels. That gives two messages and no new row.
TEST_F(IndexManagerTest, ARefusedIndexShowsTheMessageAndTheDialogAgain) {
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  TIndexManagerFrm& m = Manage(table);
  std::string nameShownAgain;
  Answers.push_back(Define("EinDatum", {"Datum"}, true));
  // Changes nothing in the dialog, so the name it reads is the one carried over from the refused
  // attempt.
  Answers.push_back([&](TIndexDefinition& d) { nameShownAgain = QStringToAnsi(d.NameEdit->text()); });
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  m.NewButton->click();
  EXPECT_EQ(Shown, 3);
  EXPECT_EQ(nameShownAgain, "EinDatum");
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(Rows().size(), 1u);
}

// Changing a unique index into one over duplicate values: the engine
// refuses the new index, and the old one is made again.
TEST_F(IndexManagerTest, ARefusedChangeKeepsTheOldIndex) {
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  table.AddIndex("EinKunde", "Kunde", "", ixUnique);
  TIndexManagerFrm& m = Manage(table);
  ASSERT_EQ(Rows().size(), 2u);
  Answers.push_back(Define("EinKunde", {"Datum"}, true));
  Boxes.Answer(IDOK);
  m.SelectRow(m.RowOf("EinKunde"));
  m.ChangeButton->click();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  // The row is looked up again because the list was refilled; a value of -1 would break the index
  // into Rows() below.
  ASSERT_GE(m.RowOf("EinKunde"), 0);
  EXPECT_EQ(Rows()[size_t(m.RowOf("EinKunde"))], "EinKunde | Kunde | unique");
  // Still unique: a second "Adam" is refused.
  table.Open();
  table.Append();
  table.FieldByName("Nr")->SetAsInteger(4);
  table.FieldByName("Kunde")->SetAsString("Adam");
  // Nr 4 is not taken, so the primary key cannot be the cause; only the index on Kunde can refuse
  // this record. It shows that the engine's index is unique, not just its text in the list.
  EXPECT_NE(Raised([&] { table.Post(); }), "");
  table.Cancel();
  table.Close();
}

// A full-text index with a dictionary made for it, at levels 4 and 5; a
// dictionary name that is taken is refused and nothing is made.
TEST_F(IndexManagerTest, AFullTextIndexIsBuiltWithANewDictionary) {
  for (int16_t level : {4, 5}) {
    const std::string name = "Buch" + std::to_string(level);
    MakeTable(name, {{"Nr", ctLongInt, 0, Nullable}, {"Titel", ctString, 40, Nullable}},
              {{{"Nr", "1"}, {"Titel", "Haus am See"}}}, {}, level);
    KdbDataSet::TKdbTable& table = Table(name);
    TIndexManagerFrm& m = Manage(table);
    auto fulltext = [](const std::string& Dictionary) {
      return [Dictionary](TIndexDefinition& d) {
        d.NameEdit->setText("NachWorten");
        d.FulltextRadio->click();
        d.FulltextColumns->findItems("Titel", Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
        d.DictionaryBox->setCurrentIndex(1);
        d.DictionaryNameEdit->setText(AnsiToQString(Dictionary));
      };
    };
    // The table's own name serves as the dictionary name that is already taken.
    Answers.push_back(fulltext(name));
    Boxes.Answer(IDOK);
    m.NewButton->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1u) << level;
    table.FulltextIndexDefs().SetUpdated(false);
    table.ReadFulltextIndexDefs();
    // A count of zero shows that the refusal came before any full-text index was made.
    EXPECT_EQ(table.FulltextIndexDefs().Count(), 0) << level;

    Answers.push_back(fulltext("Worte" + std::to_string(level)));
    m.NewButton->click();
    // Still the one box from the refused attempt, so this time no message appeared.
    EXPECT_EQ(Boxes.Boxes().size(), 1u) << level;
    table.ReadFulltextIndexDefs();
    ASSERT_EQ(table.FulltextIndexDefs().Count(), 1) << level;
    EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Name(), "NachWorten");
    EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Fields(), "Titel");
    EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Dictionary(), "Worte" + std::to_string(level));
    // The table keeps its records.
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    table.Close();
    KdbDataSet::TKdbTable& words = Table("Worte" + std::to_string(level));
    words.Open();
    // The dictionary is a table of its own and has to take the level of the table it serves, not a
    // fixed one.
    EXPECT_EQ(words.TableLevel(), level);
    EXPECT_EQ(words.FieldDefsKdb().Items(0)->Name(), "Stichwort");
    EXPECT_EQ(words.FieldDefsKdb().Items(1)->Name(), "Laufende_Nummer");
    words.Close();
    Boxes.Clear();

    // The same index again is refused, and its new dictionary goes again.
    Answers.push_back(fulltext("Zweitworte" + std::to_string(level)));
    Boxes.Answer(IDOK);
    m.NewButton->click();
    EXPECT_EQ(Boxes.Boxes().size(), 1u) << level;
    // The dictionary name was free this time, so the failure comes from the index name. A new
    // dictionary left behind would be a stray table that no index uses.
    EXPECT_FALSE(Table("Zweitworte" + std::to_string(level)).Exists()) << level;
    Boxes.Clear();
  }
}

TEST_F(IndexManagerTest, TheWindowHasItsColumnsButtonsAndProgressBar) {
  TIndexManagerFrm& m = Manage(Table("Auftrag"));
  // Shown without a modal loop, so the test goes on while the window has its real layout.
  m.show();
  const int widths[] = {150, 220, 62, 70, 65, 65};
  QStringList heads;
  for (int i = 0; i < 6; ++i) {
    // The figures' columns grow when their texts need it.
    if (i < 3)
      EXPECT_EQ(m.ListView->columnWidth(i), widths[i]) << i;
    else
      EXPECT_GE(m.ListView->columnWidth(i), widths[i]) << i;
    heads << m.ListView->headerItem()->text(i);
  }
  EXPECT_EQ(heads.join("|").toStdString(), "Name|Definition|Optionen|Schlüsselgr.|Seitengr.|Kapazität");
  for (QToolButton* b : {m.NewButton, m.ChangeButton, m.RepairButton, m.RepairAllButton, m.DeleteButton})
    EXPECT_EQ(b->size(), QSize(80, 40)) << b->text().toStdString();
  // Masked because the alignment may carry a vertical flag as well.
  EXPECT_EQ(m.ListView->topLevelItem(0)->textAlignment(5) & Qt::AlignRight, Qt::AlignRight);
  // The bar lies over the second panel, one pixel wider on each side.
  const QLabel* panel = m.StatusBar->findChildren<QLabel*>().value(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(m.ProgressBar->geometry(), panel->geometry().adjusted(-1, -1, 1, 1));
  m.resize(m.width() + 40, m.height());
  // Lets the resize reach the layout and the manager before the positions are compared; the bar
  // has to follow the panel.
  QApplication::processEvents();
  EXPECT_EQ(m.ProgressBar->geometry(), panel->geometry().adjusted(-1, -1, 1, 1));
  m.hide();
}

// A refill keeps no row of an index list that could not be read.
TEST_F(IndexManagerTest, ARefillThatCannotReadTheIndexesShowsNoRows) {
  // The cast holds because Manage was told to create exactly this type. Fail is still false here,
  // so the first fill succeeds and there is a row that could wrongly remain.
  auto& m = static_cast<TFailingIndexManager&>(Manage<TFailingIndexManager>(Table("Auftrag")));
  ASSERT_EQ(Rows().size(), 1u);
  m.Fail = true;
  // The error has to reach the caller and the list must be empty afterwards; old rows would offer
  // indexes that may no longer exist.
  EXPECT_THROW(m.FillList(), Exception);
  EXPECT_TRUE(Rows().empty());
  m.Fail = false;
  m.FillList();
  EXPECT_EQ(Rows().size(), 1u);
}

// No row is selected by hand, yet the delete names "Kaputt", so the manager has a current row
// after filling.
TEST_F(IndexManagerTest, ADefectiveIndexCannotBeChanged) {
  TIndexManagerFrm& m = Manage<TDefectIndexManager>(Table("Auftrag"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Kaputt | DEFEKT; LÖSCHEN UND NEU ERSTELLEN | "}));
  m.ChangeButton->click();
  EXPECT_EQ(Shown, 0);
  // The engine has no such index to delete: the message names it, and the
  // list shows what the table answers.
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  m.DeleteButton->click();
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[1].Caption), "Fehler");
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[1].Text),
            "Index Kaputt kann nicht gelöscht werden:Löschen von Index \"Kaputt\": Der Index existiert nicht");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Kaputt | DEFEKT; LÖSCHEN UND NEU ERSTELLEN | "}));
}

}  // namespace
