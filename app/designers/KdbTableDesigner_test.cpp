/*
 * Exercises the table designer against real table files that a fixture builds in a folder. A test
 * attaches a fresh designer to a table, alters the working copy through field definitions,
 * designer methods or the editor widgets, and then either reads the change rows straight from
 * FillChanges or runs ApplyChanges and reopens the table to see what was stored. Message boxes and
 * the change list are modal, so their answers have to be queued before the call that brings them
 * up. The table component, the designer and the collected change rows are shared through the
 * fixture.
 */
#include "app/designers/KdbTableDesigner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "access/KdbDataSetDefs.h"
#include "access/tests/support/DataSetFixture.h"
#include "access/tests/support/FileBytes.h"
#include "app/designers/KdbColumnPropsEditor.h"
#include "app/designers/KdbDiffDlg.h"
#include "app/designers/KdbTableProperties.h"
#include "app/designers/KdbTablePropsEditor.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

using namespace KdbDataSet;

namespace {

// Leaving a control stores its edit.
void Leave(QWidget* Control) {
  // The event is sent directly, so the handler has run when this returns and the window needs
  // neither to be shown nor to have the real focus.
  QFocusEvent event(QEvent::FocusOut);
  QApplication::sendEvent(Control, &event);
}

// setText counts as a change by program, not by the user, so the focus-out that follows is what
// hands the text to the working copy.
void Type(QLineEdit* Edit, const QString& Text) {
  Edit->setText(Text);
  Leave(Edit);
}

// Auftrag with eight kinds of column and two orders; Kunde, which it links to.
class KdbTableDesignerTest : public DataSetTest {
protected:
  // Kunde is made first because Auftrag has a link column to it. Neither order sets Art, which is
  // why losing a selection value later counts 0 records.
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Id", ctRecordId, 1, 0, "Name"}, {"Name", ctString, 20, Nullable}},
              {{{"Name", "Meier"}}});
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, Nullable},
               {"Name", ctString, 30, Nullable},
               {"Art", ctEnum, 0, Nullable, "klein,gross"},
               {"Kunde", ctLink, 0, Nullable, "Kunde"},
               {"Lfd", ctRecordId, 1, 0, "Nr"},
               {"Betrag", ctFloat, 2, Nullable, "", "$Nr*2"}},
              {{{"Nr", "1"}, {"Name", "Hammer"}}, {{"Nr", "2"}, {"Name", "Zange"}}});
    Database();
  }
  // The designer keeps a pointer to a table it does not own, so it goes before the base class
  // clears up the tables.
  void TearDown() override {
    Designer.reset();
    DataSetTest::TearDown();
  }

public:
  // The cases' changes reach the fixture through these.
  TKdbTableDesigner& Design(const std::string& Name, bool NewTable = false) {
    // Destroys the designer of an earlier call, so references obtained from that one are invalid
    // afterwards; loops therefore fetch a new one per case. The table component is remembered
    // because later checks compare it with the working copy.
    FTable = &Table(Name);
    Designer = std::make_unique<TKdbTableDesigner>();
    Designer->SetTable(FTable);
    Designer->SetNewTable(NewTable);
    return *Designer;
  }
  // Looks the column up by its present name in the working copy. After
  // Work("Name").SetName("Wert") the next access has to ask for "Wert".
  TKdbFieldDef& Work(const std::string& Name) { return *Designer->WorkDefs().FieldByName(Name); }
  // The change list for the working copy now.
  std::vector<std::string> Changes() {
    // The dialog is filled but not shown, so the rows can be read without a modal loop and without
    // touching the table. A row reads "number|text".
    TTableStructureDifferenceDlg dialog;
    Designer->FillChanges(FTable->FieldDefsKdb(), dialog);
    std::vector<std::string> rows;
    for (int32_t i = 0; i < dialog.RowCount(); ++i) rows.push_back(dialog.RowText(i));
    return rows;
  }
  // Answers the next change list with OK or cancel, keeping its rows.
  void AnswerChangeList(bool Ok) {
    // The zero timer runs once an event loop turns, which during ApplyChanges is the loop of the
    // modal change list. Call this before ApplyChanges, once per expected list.
    QTimer::singleShot(0, [this, Ok] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<TTableStructureDifferenceDlg*>(w); dialog && dialog->isVisible()) {
          // The rows are copied before the click, while the dialog is still open. They are
          // appended, so a test that runs several lists clears ChangeList in between.
          for (int32_t i = 0; i < dialog->RowCount(); ++i) ChangeList.push_back(dialog->RowText(i));
          (Ok ? dialog->OKButton : dialog->CancelButton)->click();
          // One call answers one list; returning here keeps the timer from being set again.
          return;
        }
      // The list is not up yet, for instance because a message box comes first, so the search is
      // queued again.
      AnswerChangeList(Ok);
    });
  }
  // Gives the names in the order the component's definitions hold them. To see the structure
  // stored in the file, open the table first.
  std::vector<std::string> Columns(KdbDataSet::TKdbTable& Table) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Table.FieldDefsKdb().Count(); ++i) names.push_back(Table.FieldDefsKdb()[i]->Name());
    return names;
  }

  // Holds the scripted answers, taken in the order they were queued, and records the boxes that
  // were shown.
  TScriptedMessageBoxes Boxes;
  std::unique_ptr<TKdbTableDesigner> Designer;
  // Not owned here; it is the caller's table component, which a failed restructure has to leave
  // with its old definitions.
  KdbDataSet::TKdbTable* FTable = nullptr;
  std::vector<std::string> ChangeList;
};

// The designer opens on the last column: six columns give row 5, and the editor shows Betrag. The
// first list text counts from 1, hence "6" for that row.
TEST_F(KdbTableDesignerTest, ShowsTheTablesColumnsAndSettings) {
  TKdbTableDesigner& d = Design("Auftrag");
  ASSERT_EQ(d.ColumnList->topLevelItemCount(), 6);
  const QTreeWidgetItem* last = d.ColumnList->topLevelItem(5);
  EXPECT_EQ((last->text(0) + " " + last->text(1) + " " + last->text(2)).toStdString(), "6 Betrag Float");
  EXPECT_EQ(d.ColumnList->topLevelItem(3)->text(2).toStdString(), "Kopplung");
  EXPECT_EQ(d.SelectedRow(), 5);
  EXPECT_EQ(d.ColumnEditor()->NameEdit->text().toStdString(), "Betrag");
  // The window is not shown, so isVisible would be false for the panel in either case. isVisibleTo
  // asks whether it would appear if that ancestor were shown.
  EXPECT_TRUE(d.ColumnEditor()->FloatPanel->isVisibleTo(d.ColumnEditor()->Content()->parentWidget()));
  EXPECT_EQ(d.ColumnEditor()->CalcEdit->text().toStdString(), "$Nr*2");
  EXPECT_EQ(d.TableEditor()->VersionBox->currentText().toStdString(), "5");
  EXPECT_EQ(d.TableEditor()->DatabaseNameEdit->text().toStdString(), Folder());
  EXPECT_TRUE(d.TableEditor()->LangDriverEdit->isEnabled());
  EXPECT_EQ(d.ColumnCounter(), 6);
  // Loading the columns and filling the editors must not count as an edit, or closing an untouched
  // designer would ask about discarding changes.
  EXPECT_FALSE(d.Modified());
}

// The number in a row is the column's old position counted from 1; it is empty for new columns and
// for table-level changes. Texts name the column by its old name even when it was renamed.
TEST_F(KdbTableDesignerTest, ListsEachKindOfChange) {
  struct Case {
    const char* What;
    std::function<void(KdbTableDesignerTest&)> Change;
    // Left empty for changes the list does not name, such as a moved column or another precision;
    // the loop then expects the two "no change" rows.
    std::vector<std::string> Rows;
  } cases[] = {
      {"rename", [](auto& t) { t.Work("Name").SetName("Bezeichnung"); }, {"2|Name umbenannt."}},
      {"rename and type", [](auto& t) {
         // A rename must not hide the other change: both rows are expected, and both still say
         // Name.
         t.Work("Name").SetName("Wert");
         t.Work("Wert").SetDataTypeKdb(dtInteger);
       }, {"2|Name umbenannt.", "2|Name Datentyp geändert."}},
      {"type", [](auto& t) { t.Work("Nr").SetDataTypeKdb(dtSmallInt); }, {"1|Nr Datentyp geändert."}},
      {"smaller", [](auto& t) { t.Work("Name").SetSize(20); }, {"2|Name verkleinert."}},
      {"larger", [](auto& t) { t.Work("Name").SetSize(40); }, {"2|Name vergrößert."}},
      {"values", [](auto& t) { t.Work("Art").SetTypeText("klein,mittel"); },
       {"3|Art Auswahloptionen geändert.", "3|Art Auswahlwert \"gross\" entfällt, betrifft 0 Datensätze."}},
      {"values in other case", [](auto& t) { t.Work("Art").SetTypeText("KLEIN,GROSS"); },
       {"3|Art Auswahloptionen geändert."}},
      {"display", [](auto& t) { t.Work("Lfd").SetTypeText("Name"); },
       {"5|Lfd Anzeigeinformation der AutoNummer-Spalte geändert."}},
      {"link", [](auto& t) { t.Work("Kunde").SetTypeText("Lager"); }, {"4|Kunde Verknüpfung geändert."}},
      {"unique", [](auto& t) { t.Work("Lfd").SetRequired(!t.Work("Lfd").Required()); },
       {"5|Lfd Eindeutigkeit-Eigenschaft der AutoNummer-Spalte geändert."}},
      {"null", [](auto& t) { t.Work("Nr").SetRequired(true); }, {"1|Nr Eigenschaft Null-Unterscheidung geändert."}},
      {"calculation", [](auto& t) { t.Work("Betrag").SetCalcExpression("$Nr*3"); },
       {"6|Betrag Berechnungsformel geändert."}},
      {"precision only", [](auto& t) { t.Work("Betrag").SetPrecision(4); }, {}},
      {"deleted", [](auto& t) {
         // Lfd displays Nr and Betrag calculates with it, yet deleting Nr yields just its own row.
         t.Designer->SelectRow(0);
         t.Designer->DeleteColumn();
       }, {"1|Nr gelöscht."}},
      {"new", [](auto& t) { t.Designer->AddColumn(); }, {"|Spalte6 neu."}},
      {"moved", [](auto& t) {
         // Moves Name from row 1 to row 2. A new order alone produces no row, so the list
         // announces a plain reorganisation.
         t.Designer->SelectRow(1);
         t.Designer->MoveColumn(1);
       }, {}},
      {"level", [](auto& t) { t.Designer->Properties().SetTableLevel(4); }, {"|Version der Tabelle geändert."}},
      {"key", [](auto& t) { t.Designer->Properties().SetPassword("neu"); }, {"|Passwort oder Schlüssel geändert."}},
  };
  for (const Case& c : cases) {
    // A fresh designer per case starts again from the unchanged definitions; nothing is applied
    // here, so Auftrag can serve all the cases.
    Design("Auftrag");
    c.Change(*this);
    std::vector<std::string> expected;
    for (const std::string& row : c.Rows) expected.push_back(row);
    if (expected.empty()) expected = {"|Keine Änderungen", "|Die Tabelle wird ohne Änderung reorganisiert."};
    std::vector<std::string> rows = Changes();
    EXPECT_EQ(rows, expected) << c.What;
  }
}

// Each change of a column against the values its records show before and
// after the restructure: a column whose values changed without a row of the
// list naming it (beside its rename) fails; selection values keep their
// texts, and one the list loses is named with its records.
TEST_F(KdbTableDesignerTest, TheChangeListNamesEveryChangeOfStoredValues) {
  struct Case {
    const char* What;
    std::function<void(KdbTableDesignerTest&)> Change;
    std::vector<std::string> Rows;
    std::vector<std::string> Sizes;  // the selection column's values afterwards
  } cases[] = {
      {"rename and reorder", [](auto& t) {
         // The records must keep their texts, not their positions: "riesig" was third in the old
         // list, and the third value of the new one is "klein".
         t.Work("Art").SetName("Sorte");
         t.Work("Sorte").SetTypeText("riesig,mittel,klein");
       }, {"2|Art umbenannt.", "2|Art Auswahloptionen geändert."}, {"riesig", "klein", "mittel", "riesig"}},
      {"case only", [](auto& t) { t.Work("Art").SetTypeText("Klein,Mittel,Riesig"); },
       {"2|Art Auswahloptionen geändert."}, {"Riesig", "Klein", "Mittel", "Riesig"}},
      {"value removed", [](auto& t) { t.Work("Art").SetTypeText("klein,mittel"); },
       {"2|Art Auswahloptionen geändert.", "2|Art Auswahlwert \"riesig\" entfällt, betrifft 2 Datensätze."},
       {"", "klein", "mittel", ""}},
      {"rename and type", [](auto& t) {
         // Nr holds 1 to 4, which fit the smaller integer type, so the values read the same before
         // and after.
         t.Work("Nr").SetName("Nummer");
         t.Work("Nummer").SetDataTypeKdb(dtSmallInt);
       }, {"1|Nr umbenannt.", "1|Nr Datentyp geändert."}, {"riesig", "klein", "mittel", "riesig"}},
      {"rename and size", [](auto& t) {
         t.Work("Name").SetName("Titel");
         t.Work("Titel").SetSize(40);
       }, {"3|Name umbenannt.", "3|Name vergrößert."}, {"riesig", "klein", "mittel", "riesig"}},
  };
  // Every value of every record, column by column.
  auto values = [](KdbDataSet::TKdbTable& Table) {
    // Collects the texts by column position, so a column can be compared as a whole although its
    // name has changed. The table is closed again before the designer restructures it.
    Table.Open();
    std::vector<std::vector<std::string>> columns(size_t(Table.FieldCount()));
    for (Table.First(); !Table.Eof(); Table.Next())
      for (int32_t i = 0; i < Table.FieldCount(); ++i) columns[size_t(i)].push_back(Table.Fields()[i]->AsString());
    Table.Close();
    return columns;
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    // Each case applies its change to the file, so each gets a table of its own: Sorten1, Sorten2
    // and so on.
    const std::string name = "Sorten" + std::to_string(++n);
    MakeTable(name,
              {{"Nr", ctLongInt, 0, Nullable}, {"Art", ctEnum, 0, Nullable, "klein,mittel,riesig"},
               {"Name", ctString, 20, Nullable}},
              {{{"Nr", "1"}, {"Art", "riesig"}, {"Name", "Fass"}},
               {{"Nr", "2"}, {"Art", "klein"}, {"Name", "Dose"}},
               {{"Nr", "3"}, {"Art", "mittel"}, {"Name", "Kiste"}},
               {{"Nr", "4"}, {"Art", "riesig"}, {"Name", "Tank"}}},
              {}, 3);
    // Read before the designer is attached, while the file still has its old structure.
    const auto before = values(Table(name, "Before"));
    TKdbTableDesigner& d = Design(name);
    c.Change(*this);
    // AnswerChangeList appends, so the rows of the previous case have to go before this one is
    // compared.
    ChangeList.clear();
    AnswerChangeList(true);
    ASSERT_TRUE(d.ApplyChanges()) << c.What << ::testing::PrintToString(Boxes.Shown());
    EXPECT_EQ(ChangeList, c.Rows) << c.What;
    const auto after = values(Table(name, "After"));
    // Stops here on a mismatch because the loop below indexes both vectors with the same number;
    // none of the cases adds or removes a column.
    ASSERT_EQ(after.size(), before.size()) << c.What;
    for (size_t column = 0; column < before.size(); ++column) {
      if (after[column] == before[column]) continue;
      // The bar belongs to the prefix: "1|" matches a row of column 1 but not one of column 10.
      const std::string caption = std::to_string(column + 1) + "|";
      const bool named = std::any_of(ChangeList.begin(), ChangeList.end(), [&](const std::string& Row) {
        // rfind with position 0 tests the start of the row alone. A rename row is passed over
        // because it does not explain changed values: when "riesig" is removed, records 1 and 4
        // turn empty and another row for column 2 has to say so.
        return Row.rfind(caption, 0) == 0 && Row.find("umbenannt") == std::string::npos;
      });
      EXPECT_TRUE(named) << c.What << ": column " << column + 1 << " changed unnamed";
    }
    // Art is the second column in each case, even when renamed, hence index 1.
    EXPECT_EQ(after[1], c.Sizes) << c.What;
  }
}

// Renaming the column the auto-number column shows carries the rename into
// its display information; deleting a column takes its index with it,
// named in the list.
TEST_F(KdbTableDesignerTest, RenamesAndDeletionsCarryIntoDisplayAndIndexes) {
  MakeTable("Kunde2",
            {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 40, Nullable}, {"Ort", ctString, 30, Nullable},
             {"Id", ctRecordId, 1, 0, "$Name"}},
            {{{"Nr", "1"}, {"Name", "Adler"}, {"Ort", "Bonn"}}, {{"Nr", "2"}, {"Name", "Berg"}, {"Ort", "Kiel"}}});
  KdbDataSet::TKdbTable& indexed = Table("Kunde2", "Indexed");
  // The index has to exist before the designer compares structures, since the deletion of Ort is
  // expected to name it.
  indexed.AddIndex("NachOrt", "Ort", "", 0);
  TKdbTableDesigner& d = Design("Kunde2");
  // Id displays "$Name", so the rename has to reach its display information too; it reads back as
  // "Firma" further down.
  Work("Name").SetName("Firma");
  // Row 2 is Ort, the indexed column.
  d.SelectRow(2);
  d.DeleteColumn();
  AnswerChangeList(true);
  ASSERT_TRUE(d.ApplyChanges()) << ::testing::PrintToString(Boxes.Shown());
  // Rows follow the old numbering: the index appears under the number of its column, 3, and Id is
  // still 4 although it becomes the third column.
  EXPECT_EQ(ChangeList, (std::vector<std::string>{"2|Name umbenannt.", "3|Ort gelöscht.", "3|Index NachOrt gelöscht.",
                                                  "4|Id Anzeigeinformation der AutoNummer-Spalte geändert."}));
  KdbDataSet::TKdbTable& again = Table("Kunde2", "Again");
  again.Open();
  EXPECT_EQ(Columns(again), (std::vector<std::string>{"Nr", "Firma", "Id"}));
  EXPECT_EQ(again.FieldDefsKdb().FieldByName("Id")->TypeText(), "Firma");
  // The index definitions are read from the table first, so that a missing NachOrt means it is
  // gone and not merely unread.
  again.ReadIndexDefs();
  EXPECT_EQ(again.IndexDefs().Find("NachOrt"), nullptr);
  again.Close();
}

// Goes through the editor widgets instead of the field definitions, so it also covers the way from
// an edit to the working copy and the list.
TEST_F(KdbTableDesignerTest, AddsColumnsAndRestructuresKeepingTheData) {
  TKdbTableDesigner& d = Design("Auftrag");
  TColumnPropertyEditor& editor = *d.ColumnEditor();
  d.AddColumn();
  // The last row was selected, so the new column lands at the end and becomes the selected one;
  // the edits that follow apply to it.
  EXPECT_EQ(d.SelectedRow(), 6);
  EXPECT_EQ(d.ColumnList->topLevelItem(6)->text(2).toStdString(), "Zeichenkette");
  Type(editor.NameEdit, "Bemerkung");
  Type(editor.SizeEdit, "40");
  d.AddColumn();
  Type(editor.NameEdit, "Rechnungskunde");
  // The box lists the types in the order of their codes, which start at 1, so a type's index is
  // its code minus one.
  editor.TypeBox->setCurrentIndex(dtLink - 1);
  // isHidden looks at the panel's own state and works although the window is not shown.
  ASSERT_FALSE(editor.LinkPanel->isHidden());
  // The two tables of the folder, Kunde and Auftrag.
  EXPECT_EQ(editor.LinkBox->count(), 2);
  editor.LinkBox->setEditText("Kunde");
  Leave(editor.LinkBox);
  EXPECT_TRUE(editor.LinkIndexBox->isChecked());
  EXPECT_EQ(d.ColumnList->topLevelItem(7)->text(1).toStdString(), "Rechnungskunde");
  EXPECT_TRUE(d.Modified());

  AnswerChangeList(true);
  ASSERT_TRUE(d.ApplyChanges()) << ::testing::PrintToString(Boxes.Shown());
  // New columns have no old position, so the number is empty, and they appear under the names
  // typed in, not the default ones.
  EXPECT_EQ(ChangeList, (std::vector<std::string>{"|Bemerkung neu.", "|Rechnungskunde neu."}));
  // Success makes the applied state the new starting point and leaves the caller's component
  // closed.
  EXPECT_FALSE(d.Modified());
  EXPECT_FALSE(FTable->Active());

  KdbDataSet::TKdbTable& again = Table("Auftrag", "Again");
  again.Open();
  EXPECT_EQ(Columns(again), (std::vector<std::string>{"Nr", "Name", "Art", "Kunde", "Lfd", "Betrag", "Bemerkung",
                                                      "Rechnungskunde"}));
  EXPECT_EQ(again.FieldDefsKdb().FieldByName("Bemerkung")->Size(), 40);
  EXPECT_EQ(again.FieldDefsKdb().FieldByName("Rechnungskunde")->TypeText(), "Kunde");
  // The two records have survived the restructure with their numbers.
  EXPECT_EQ(Integers(again, "Nr"), (std::vector<int32_t>{1, 2}));
}

TEST_F(KdbTableDesignerTest, AFailedRestructureLeavesTableAndComponentAsTheyWere) {
  const std::string file = Folder() + "/Auftrag.dat";
  const std::string before = ReadFileBytes(file);
  // An unreadable file would give an empty string both times and make the later comparison pass
  // without proving anything.
  ASSERT_FALSE(before.empty());
  struct Case {
    const char* What;
    std::function<void(KdbTableDesignerTest&)> Change;
  } cases[] = {
      // The engine refuses a text column made Integer.
      {"engine", [](auto& t) { t.Work("Name").SetDataTypeKdb(dtInteger); }},
      // The component itself refuses a selection without values.
      {"component", [](auto& t) {
         // The extra column is pending when the failure comes, so the check of the column names
         // also shows that it did not stay behind in the caller's component.
         t.Designer->AddColumn();
         t.Work("Art").SetTypeText("");
       }},
  };
  for (const Case& c : cases) {
    TKdbTableDesigner& d = Design("Auftrag");
    const std::vector<std::string> columns = Columns(*FTable);
    c.Change(*this);
    // Set in each case so that the roll-back of the key can be seen: afterwards the caller's table
    // has an empty key while the designer still holds "pw".
    d.Properties().SetPassword("pw");
    // The change list is confirmed first and the error box follows, so both answers are needed.
    AnswerChangeList(true);
    Boxes.Answer(IDOK);
    EXPECT_FALSE(d.ApplyChanges()) << c.What;
    ASSERT_EQ(Boxes.Boxes().size(), 1u) << c.What;
    EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler") << c.What;
    Boxes.Clear();
    EXPECT_EQ(ReadFileBytes(file), before) << c.What;
    // The component describes the table as it is, and keeps its key.
    EXPECT_EQ(Columns(*FTable), columns) << c.What;
    EXPECT_EQ(FTable->FieldDefsKdb().FieldByName("Name")->DataTypeKdb(), dtString) << c.What;
    EXPECT_EQ(FTable->FieldDefsKdb().FieldByName("Art")->TypeText(), "klein,gross") << c.What;
    EXPECT_EQ(FTable->Key(), u"") << c.What;
    EXPECT_FALSE(FTable->Active()) << c.What;
    // The working copy stays as the user left it.
    EXPECT_TRUE(d.OKButton->isEnabled());
    EXPECT_EQ(d.Properties().Password(), "pw");
  }
  // The designer of the last case is still attached, and its empty selection list has not been
  // replaced by the old values.
  EXPECT_EQ(Work("Art").TypeText(), "");
}

// Another program holds the orders exclusively: the engine's refusal is
// shown and nothing changes.
TEST_F(KdbTableDesignerTest, ATableHeldExclusivelyElsewhereIsLeftAsItWas) {
  const std::string file = Folder() + "/Auftrag.dat";
  const std::string before = ReadFileBytes(file);
  // A second database component under another name, over the same folder, plays the other program.
  // It takes the table exclusively before the designer is attached.
  KdbDataSet::TKdbDatabase other;
  other.SetDatabaseName("Andere");
  other.SetLocation(Folder());
  other.Open();
  KdbDataSet::TKdbTable held;
  held.SetDatabaseName("Andere");
  held.SetTableName("Auftrag");
  held.SetExclusive(true);
  held.Open();
  TKdbTableDesigner& d = Design("Auftrag");
  const std::vector<std::string> columns = Columns(*FTable);
  d.AddColumn();
  AnswerChangeList(true);
  Boxes.Answer(IDOK);
  EXPECT_FALSE(d.ApplyChanges());
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  // The text is the engine's own message, so the test asks just that there is one.
  EXPECT_NE(WideToUtf8(Boxes.Boxes()[0].Text), "");
  EXPECT_EQ(Columns(*FTable), columns);
  // The exclusive hold ends before the file is read for the comparison, so it cannot get in the
  // way.
  held.Close();
  other.Close();
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_TRUE(d.OKButton->isEnabled());
}

TEST_F(KdbTableDesignerTest, ABlowfishTableKeepsItsKey) {
  KdbDataSet::TKdbTable& made = Table("Fisch", "Made");
  made.SetTableLevel(5);
  made.SetSecurityLevel(temBlowfish);
  made.SetKey(u"fischig");
  made.FieldDefsKdb().AddFieldDef("Nr", dtInteger, 0, false);
  made.FieldDefsKdb().AddFieldDef("Name", dtString, 20, false);
  made.CreateTable();

  KdbDataSet::TKdbTable& shown = Table("Fisch");
  // The key has to be set before opening. Opening reads the stored structure and security level
  // into the component that the designer then takes over.
  shown.SetKey(u"fischig");
  shown.Open();
  EXPECT_EQ(shown.SecurityLevel(), temBlowfish);
  shown.Close();
  // Done by hand instead of through Design, so that the component attached is the one that already
  // carries the key.
  FTable = &shown;
  Designer = std::make_unique<TKdbTableDesigner>();
  Designer->SetTable(&shown);
  Work("Name").SetName("Titel");
  AnswerChangeList(true);
  ASSERT_TRUE(Designer->ApplyChanges()) << ::testing::PrintToString(Boxes.Shown());
  // Just the rename is listed: the key the table already had is not reported as a change.
  EXPECT_EQ(ChangeList, (std::vector<std::string>{"2|Name umbenannt."}));

  KdbDataSet::TKdbTable& again = Table("Fisch", "Again");
  again.SetKey(u"fischig");
  again.Open();
  EXPECT_EQ(again.SecurityLevel(), temBlowfish);
  EXPECT_EQ(Columns(again), (std::vector<std::string>{"Nr", "Titel"}));
}

// These checks stop ApplyChanges before the change list. No answer to a list is queued, so one
// that came up would wait in its modal loop.
TEST_F(KdbTableDesignerTest, RefusesBeforeTheChangeList) {
  struct Case {
    const char* What;
    std::function<void(KdbTableDesignerTest&)> Change;
    std::string Box;
    // The row of the column at fault is selected for the user. A bad key belongs to no column, so
    // the selection stays on row 5, where the designer started.
    int32_t SelectedRow;
  } cases[] = {
      {"key only", [](auto& t) { t.Designer->Properties().SetCode(42); },
       "Information: Es ist nicht möglich eine Tabelle nur mit einem Schlüssel zu schützen. Ein Passwort muss "
       "zusätzlich angegeben werden.", 5},
      {"link without table", [](auto& t) { t.Work("Kunde").SetTypeText(""); },
       "Information: Der Name der verknüpften Tabelle muss angegeben werden.", 3},
      {"long name", [](auto& t) { t.Work("Nr").SetName(std::string(40, 'x')); },
       "Information: Der Spaltenname \"" + std::string(40, 'x') + "\" muss 1 bis 39 Zeichen lang sein.", 0},
      {"bad character", [](auto& t) { t.Work("Art").SetName("Art!"); },
       "Information: Der Spaltenname \"Art!\" enthält ein unzulässiges Zeichen.", 2},
  };
  for (const Case& c : cases) {
    TKdbTableDesigner& d = Design("Auftrag");
    c.Change(*this);
    Boxes.Answer(IDOK);
    EXPECT_FALSE(d.ApplyChanges()) << c.What;
    EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{c.Box})) << c.What;
    EXPECT_EQ(d.SelectedRow(), c.SelectedRow) << c.What;
    Boxes.Clear();
  }
  // Nothing was changed: no change list came up.
  EXPECT_TRUE(ChangeList.empty());
}

TEST_F(KdbTableDesignerTest, ANewTableAsksForAnAutoNumberColumn) {
  TKdbTableDesigner& d = Design("Neu", true);
  // Marking the table as new sets the level on the caller's component as well, here 4.
  EXPECT_EQ(FTable->TableLevel(), 4);
  EXPECT_EQ(d.TableEditor()->VersionBox->currentText().toStdString(), "4");
  // Without columns there is nothing to create, so OK is off, and it goes off again when the last
  // column is deleted.
  EXPECT_FALSE(d.OKButton->isEnabled());
  d.AddColumn();
  EXPECT_EQ(Work("Spalte1").Name(), "Spalte1");
  d.DeleteColumn();
  EXPECT_FALSE(d.OKButton->isEnabled());
  d.AddColumn();
  Type(d.ColumnEditor()->NameEdit, "Laufende_Nummer");
  // Yes: a new column, and the designer stays open.
  Boxes.Answer(IDYES);
  EXPECT_FALSE(d.ApplyChanges());
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Bestätigen");
  // The typed name already occupies Laufende_Nummer, so the added column gets a 1 behind it. It
  // displays the first column, and adding it stands in for creating the table: ApplyChanges
  // returned false.
  EXPECT_EQ(Work("Laufende_Nummer1").DataTypeKdb(), dtAutoInc);
  EXPECT_EQ(Work("Laufende_Nummer1").TypeText(), "Laufende_Nummer");
  EXPECT_EQ(d.SelectedRow(), 1);
  // Without the auto-number column, No makes the table as it is.
  d.DeleteColumn();
  // Now the question comes first and the change list after it; the list's answer keeps waiting
  // until the question is done.
  Boxes.Answer(IDNO);
  AnswerChangeList(true);
  EXPECT_TRUE(d.ApplyChanges()) << ::testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(ChangeList, (std::vector<std::string>{"|Laufende_Nummer neu."}));
  KdbDataSet::TKdbTable& made = Table("Neu", "Made");
  made.Open();
  EXPECT_EQ(Columns(made), (std::vector<std::string>{"Laufende_Nummer"}));
  EXPECT_EQ(made.TableLevel(), 4);
}

TEST_F(KdbTableDesignerTest, ReadOnlyOnlyDiscards) {
  TKdbTableDesigner& d = Design("Auftrag");
  d.SetReadOnly(true);
  EXPECT_FALSE(d.OKButton->isEnabled());
  EXPECT_EQ(d.CancelButton->text().toStdString(), "Schließen");
  EXPECT_TRUE(d.ColumnEditor()->NameEdit->isReadOnly());
  EXPECT_FALSE(d.ColumnEditor()->TypeBox->isEnabled());
  EXPECT_FALSE(d.TableEditor()->VersionBox->isEnabled());
  // AddColumn itself still works when read-only and marks the working copy as changed, but it must
  // not switch OK on.
  d.AddColumn();
  EXPECT_FALSE(d.OKButton->isEnabled());
  // Closing asks before the change is dropped; No keeps the window open.
  Boxes.Answer(IDNO);
  Boxes.Answer(IDYES);
  // Runs inside the modal loop of ShowModal below. The first click meets the No and leaves the
  // window open; the second, queued after it, meets the Yes and ends the loop with mrCancel.
  QTimer::singleShot(0, [&] {
    d.CancelButton->click();
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(d.isVisible());
      d.CancelButton->click();
    });
  });
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>(2, "Warnung: Wollen Sie alle eingetragenen Änderungen verwerfen?")));
}

TEST_F(KdbTableDesignerTest, EditsTheColumnOfTheSelectedRow) {
  TKdbTableDesigner& d = Design("Auftrag");
  // Selects through the list widget, as a mouse click would, to show that the editor follows the
  // list and not just SelectRow.
  d.ColumnList->setCurrentItem(d.ColumnList->topLevelItem(2));
  EXPECT_EQ(d.ColumnEditor()->FieldDef(), d.WorkDefs().Items(2));
  Type(d.ColumnEditor()->NameEdit, "Sorte");
  EXPECT_EQ(d.WorkDefs().Items(2)->Name(), "Sorte");
  EXPECT_EQ(d.ColumnList->topLevelItem(2)->text(1).toStdString(), "Sorte");
  // A name another column has (in any case) is refused and the old one kept.
  Boxes.Answer(IDOK);
  // Betrag exists in another spelling, so the name counts as taken; both the definition and the
  // edit field go back to "Sorte".
  Type(d.ColumnEditor()->NameEdit, "BETRAG");
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Fehler: Die Spalte BETRAG gibt es schon."}));
  EXPECT_EQ(d.WorkDefs().Items(2)->Name(), "Sorte");
  EXPECT_EQ(d.ColumnEditor()->NameEdit->text().toStdString(), "Sorte");
}

TEST_F(KdbTableDesignerTest, PrefixesDisplayInformation) {
  KdbDataSet::TKdbTable holder;
  TKdbFieldDefs& defs = holder.FieldDefsKdb();
  // Covers a bare item, one that already has its "$" and a quoted one with a semicolon inside. The
  // last is a single item: it gets one "$" and loses its quotes and leading blank, while "$Ort" is
  // not given a second "$".
  defs.AddFieldDef("Lfd", dtAutoInc, 0, false)->SetTypeText("Name;$Ort; \"A;B\"");
  // A text column's type text must stay as it is, since the prefix applies to AutoInc columns.
  defs.AddFieldDef("Text", dtString, 10, false)->SetTypeText("Name");
  TKdbTableDesigner::PrefixIndications(defs);
  EXPECT_EQ(defs[0]->TypeText(), "$Name;$Ort;$A;B");
  EXPECT_EQ(defs[1]->TypeText(), "Name");
}

// The tool bar's buttons answer Alt and their marked letter, sent to the
// control that has the focus.
TEST_F(KdbTableDesignerTest, TheToolBarAnswersItsAltKeys) {
  struct Case {
    Qt::Key Key;
    std::vector<std::string> Columns;
  } cases[] = {
      {Qt::Key_N, {"Nr", "Name", "Art", "Kunde", "Lfd", "Spalte6", "Betrag"}},
      {Qt::Key_L, {"Nr", "Name", "Art", "Kunde", "Betrag"}},
      {Qt::Key_A, {"Nr", "Name", "Art", "Lfd", "Kunde", "Betrag"}},
      {Qt::Key_B, {"Nr", "Name", "Art", "Kunde", "Betrag", "Lfd"}},
  };
  for (const Case& c : cases) {
    TKdbTableDesigner& d = Design("Auftrag");
    // The window has to be shown and active, or there would be no focus widget to send the key to.
    d.show();
    QApplication::setActiveWindow(&d);
    // Row 4 is Lfd. From there N inserts the new column behind it, L deletes it, A moves it up and
    // B moves it down.
    d.SelectRow(4);
    d.ColumnList->setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.Key, Qt::AltModifier);
    std::vector<std::string> names;
    for (int32_t i = 0; i < d.ColumnList->topLevelItemCount(); ++i)
      names.push_back(d.ColumnList->topLevelItem(i)->text(1).toStdString());
    EXPECT_EQ(names, c.Columns) << QKeySequence(c.Key).toString().toStdString();
    d.hide();
  }
}

TEST_F(KdbTableDesignerTest, TheShellOpensNewAndExistingTables) {
  struct Case {
    // "Neu" has no file, so it opens as a new table with an empty list.
    const char* Table;
    bool ViewOnly;
    int Rows;
    bool OkEnabled;
    const char* Cancel;
  } cases[] = {
      {"Neu", false, 0, false, "Abbrechen"},
      {"Auftrag", true, 6, false, "Schließen"},
      {"Auftrag", false, 6, true, "Abbrechen"},
  };
  for (const Case& c : cases) {
    KdbDataSet::TKdbTable& table = Table(c.Table);
    // Shows that the timer really found the window; without it, a designer that did not open would
    // pass unnoticed.
    bool seen = false;
    // ExecuteTableDesigner blocks until the window closes, so the checks and the click on Cancel
    // run from its event loop. Nothing was edited, so no question about discarding is expected.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TKdbTableDesigner*>(w); d && d->isVisible()) {
          seen = true;
          EXPECT_EQ(d->ColumnList->topLevelItemCount(), c.Rows) << c.Table;
          EXPECT_EQ(d->OKButton->isEnabled(), c.OkEnabled) << c.Table;
          EXPECT_EQ(d->CancelButton->text().toStdString(), c.Cancel) << c.Table;
          d->CancelButton->click();
        }
    });
    // A marker value: cancelling must return false and leave the caller's password untouched.
    std::string password = "unverändert";
    EXPECT_FALSE(ExecuteTableDesigner(table, c.ViewOnly, password)) << c.Table;
    EXPECT_TRUE(seen) << c.Table;
    EXPECT_EQ(password, "unverändert");
  }
}

}  // namespace
