#include "app/dataui/HldLinkedTableDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "access/KdbSessionCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/UiStrings.h"

namespace {

// Kunde, with Auftrag linking to it through a link and a relation column;
// "Meine Kunden" (a blank in its name), which links to itself, with
// Rechnung linking to it twice; Lager, tied to Kunde by a static link;
// Notiz, linked to nothing.  Every table is open in the database "Db".
class HldLinkedTableDialogTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Id", ctRecordId, 1}, {"Nr", ctLongInt, 0, Nullable}});
    MakeTable("Auftrag", {{"Id", ctRecordId, 1},
                          {"Kunde", ctLink, 0, Nullable, "Kunde"},
                          {"Empfaenger", ctRelation, 0, Nullable, "Kunde"}});
    MakeTable("Meine Kunden", {{"Id", ctRecordId, 1}, {"Werber", ctLink, 0, Nullable, "@"}});
    MakeTable("Rechnung", {{"Id", ctRecordId, 1},
                           {"Kunde", ctLink, 0, Nullable, "Meine Kunden"},
                           {"Zahler", ctLink, 0, Nullable, "Meine Kunden"}});
    MakeTable("Lager", {{"Id", ctRecordId, 1}, {"Nr", ctLongInt, 0, Nullable}});
    MakeTable("Notiz", {{"Id", ctRecordId, 1}, {"Text", ctString, 20, Nullable}});
    Db = &Database();
    for (const char* name : {"Kunde", "Auftrag", "Meine Kunden", "Rechnung", "Lager", "Notiz"}) {
      KdbDataSet::TKdbTable& table = Table(name);
      table.Open();
      Tables[name] = &table;
    }
    ASSERT_EQ(KdbSetTableLinks(Db->SessionHandle(), u"$Lager[Nr]=$Kunde[Nr]"), 0);
  }
  std::vector<std::string> Entries(const char* TableName, bool LinksOnly = false) {
    Dialog.SetDatabase(Db);
    Dialog.SetTable(Tables.at(TableName));
    Dialog.LinksOnly = LinksOnly;
    std::vector<std::string> entries;
    const int32_t count = Dialog.Count();
    for (int32_t i = 0; i < count; ++i) entries.push_back(AnsiToUtf8(QStringToAnsi(Dialog.TableListBox->item(i)->text())));
    return entries;
  }
  // The dialog's three answers for the entry in Row.
  std::vector<std::string> Answers(int32_t Row) {
    Dialog.TableListBox->setCurrentRow(Row);
    return {Dialog.GetSelectedTable(), Dialog.GetLinkColumnOfTable(), Dialog.GetLinkColumnOfOther()};
  }

  KdbDataSet::TKdbDatabase* Db = nullptr;
  std::map<std::string, KdbDataSet::TKdbTable*> Tables;
  THldLinkedTableDialog Dialog;
};

TEST_F(HldLinkedTableDialogTest, ListsTheTablesLinkedEitherWay) {
  struct Case {
    const char* Table;
    bool LinksOnly;
    std::vector<std::string> Entries;
  } cases[] = {
      // The link model ties linked tables too: they come by name alone.
      {"Kunde", false,
       {"AUFTRAG", "AUFTRAG (über AUFTRAG.Empfaenger)", "AUFTRAG (über AUFTRAG.Kunde)", "LAGER"}},
      // Only link columns of other tables; no relations, no own columns,
      // no static links.
      {"Kunde", true, {"AUFTRAG (über AUFTRAG.Kunde)"}},
      {"Auftrag", false, {"KUNDE", "Kunde (über AUFTRAG.Empfaenger)", "Kunde (über AUFTRAG.Kunde)", "LAGER"}},
      {"Auftrag", true, {}},
      // Two columns of one table give two entries; a link to itself lists
      // the table itself.
      {"Meine Kunden", false,
       {"MEINE KUNDEN (über MEINE KUNDEN.Werber)", "RECHNUNG", "RECHNUNG (über RECHNUNG.Kunde)",
        "RECHNUNG (über RECHNUNG.Zahler)"}},
      {"Rechnung", false, {"MEINE KUNDEN", "Meine Kunden (über RECHNUNG.Kunde)", "Meine Kunden (über RECHNUNG.Zahler)"}},
      {"Notiz", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + (c.LinksOnly ? " links only" : ""));
    EXPECT_EQ(Entries(c.Table, c.LinksOnly), c.Entries);
    EXPECT_EQ(Dialog.TableListBox->currentRow(), c.Entries.empty() ? -1 : 0);
  }
  EXPECT_EQ(Dialog.GetSelectedTable(), "");
}

// Each entry answers with its own table and column, so names with blanks
// come back whole; names without blanks answer as their texts read.
TEST_F(HldLinkedTableDialogTest, AnswersComeFromTheEntryNotFromItsText) {
  struct Case {
    const char* Table;
    int32_t Row;
    std::vector<std::string> Answers;  // table, column of the table, column of the other
  } cases[] = {
      {"Kunde", 0, {"AUFTRAG", "", ""}},
      {"Kunde", 1, {"AUFTRAG", "", "Empfaenger"}},
      {"Kunde", 3, {"LAGER", "", ""}},
      {"Auftrag", 2, {"Kunde", "Kunde", ""}},
      {"Meine Kunden", 0, {"MEINE KUNDEN", "Werber", ""}},
      {"Meine Kunden", 3, {"RECHNUNG", "", "Zahler"}},
      {"Rechnung", 0, {"MEINE KUNDEN", "", ""}},
      {"Rechnung", 1, {"Meine Kunden", "Kunde", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + " row " + std::to_string(c.Row));
    Entries(c.Table);
    EXPECT_EQ(Answers(c.Row), c.Answers);
  }
}

// Table names are Windows-1252 in the table components and in the
// engine's link texts alike: "B\xFCcher" is found and shown as it is.
TEST_F(HldLinkedTableDialogTest, NamesBeyondAsciiAreFoundAndShownAsTheyAre) {
  const std::string books = Utf8ToAnsi("B\xC3\xBC" "cher");
  MakeTable(books, {{"Id", ctRecordId, 1}});
  MakeTable("Ausleihe", {{"Id", ctRecordId, 1}, {"Buch", ctLink, 0, Nullable, books}});
  for (const std::string& name : {books, std::string("Ausleihe")}) {
    KdbDataSet::TKdbTable& table = Table(name);
    table.Open();
    Tables[name] = &table;
  }
  EXPECT_EQ(Entries(books.c_str()), (std::vector<std::string>{"AUSLEIHE", "AUSLEIHE (\xC3\xBC" "ber AUSLEIHE.Buch)"}));
  EXPECT_EQ(Answers(1), (std::vector<std::string>{"AUSLEIHE", "", "Buch"}));
  EXPECT_EQ(Entries("Ausleihe"),
            (std::vector<std::string>{"B\xC3\xBC" "CHER", "B\xC3\xBC" "cher (\xC3\xBC" "ber AUSLEIHE.Buch)"}));
  EXPECT_EQ(Answers(1), (std::vector<std::string>{books, "Buch", ""}));
}

TEST_F(HldLinkedTableDialogTest, SettingTheTableFillsTheListAnewWhenShown) {
  EXPECT_EQ(Dialog.windowTitle(), QString::fromUtf8("Verknüpfungen"));
  EXPECT_EQ(Dialog.findChild<QLabel*>("TableLabel")->text(),
            QString::fromUtf8("Wählen Sie die gewünschte Tabelle und Verknüpfung aus dieser Liste:"));
  EXPECT_EQ(Dialog.OKBtn->text(), "OK");
  EXPECT_EQ(Dialog.CancelBtn->text(), "Abbruch");
  Entries("Notiz");
  EXPECT_EQ(Dialog.TableListBox->count(), 0);
  Dialog.SetTable(Tables.at("Rechnung"));
  Dialog.show();
  ASSERT_EQ(Dialog.TableListBox->count(), 3);

  // A double click on an entry closes the dialog with OK.
  const QPoint at = Dialog.TableListBox->visualItemRect(Dialog.TableListBox->item(2)).center();
  QTest::mouseClick(Dialog.TableListBox->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(Dialog.TableListBox->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_EQ(Dialog.GetLinkColumnOfTable(), "Zahler");
}

}  // namespace
