/*
 * Drives the table link dialog with real tables of a test database and checks both ends of the
 * data's path. Prepare loads the session's links into the dialog's list, the buttons change only
 * that list, and AcceptOK hands the list back to the session. Entries reads the dialog's side and
 * SessionLinks the session's, so a test can tell at which step a link has moved. Message boxes are
 * scripted, and a test queues the answer before the step that opens one.
 */
#include "app/designers/HldTableLinkDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "access/KdbSessionCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Kunde and Auftrag, and the relation table of a keyword index, which the
// dialog does not offer.
class TableLinkTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 20, Nullable}});
    MakeTable("Auftrag", {{"Nr", ctLongInt, 0, Nullable}, {"KundeNr", ctLongInt, 0, Nullable}});
    Db = &Database();
    // The session's link model knows the tables open in the session.
    Table("Kunde", "Offen").Open();
    Table("Auftrag", "Offen").Open();
    // Tables[0] is Auftrag; the formula assistant test relies on that position.
    Tables = {&Table("Auftrag"), &Table("Kunde"), &Table("Stichworte.rel")};
    Dialog.SetDatabase(Db);
    Dialog.SetTables(Tables);
  }

  std::u16string SessionLinks() {
    // The limit passed is one below the 1024 zeroed elements, which leaves room for a terminator.
    char16_t buffer[1024] = {};
    KdbGetTableLinks(Db->SessionHandle(), buffer, 1023);
    return buffer;
  }
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is raised
  // by hand. The text must be in the box already, as findText gives -1 otherwise; call this after
  // Prepare.
  static void Choose(QComboBox* Box, const char* Text) {
    Box->setCurrentIndex(Box->findText(Text));
    Box->activated(Box->currentIndex());
  }
  std::vector<std::string> Entries() const { return Dialog.Links(); }

  // Declared ahead of Dialog, so the scripted boxes exist before the dialog is built and outlive
  // it.
  TScriptedMessageBoxes Boxes;
  KdbDataSet::TKdbDatabase* Db = nullptr;
  std::vector<KdbDataSet::TKdbTable*> Tables;
  THldTableLinkDialog Dialog;
};

TEST_F(TableLinkTest, ALinkIsBuiltCheckedAndHandedToTheSession) {
  Dialog.Prepare();
  ASSERT_EQ(Dialog.TableA->count(), 2);
  EXPECT_EQ(Dialog.TableA->itemText(0).toStdString(), "Auftrag");
  EXPECT_EQ(Dialog.TableB->itemText(1).toStdString(), "Kunde");
  EXPECT_EQ(Dialog.LinkList->count(), 0);

  // One table only: the link is not complete.
  Choose(Dialog.TableA, "Auftrag");
  Boxes.Answer(IDOK);
  Dialog.AddButton->click();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), "Ausdruck nicht vollständig");
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Error);

  // The refused click left the choice in TableA standing: the two columns are Nr and KundeNr of
  // Auftrag.
  EXPECT_EQ(Dialog.ColumnA->count(), 2);
  Dialog.ColumnA->setCurrentText("KundeNr");
  Choose(Dialog.TableB, "Kunde");
  Dialog.ColumnB->setCurrentText("Nr");
  Dialog.AddButton->click();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"$Auftrag[KundeNr]=$Kunde[Nr]"}));
  EXPECT_EQ(Dialog.LinkList->currentRow(), 0);
  // Checking keeps nothing in the session.
  EXPECT_EQ(SessionLinks(), u"");

  // A column the engine does not know is refused with its message.
  Dialog.ColumnB->setCurrentText("Unbekannt");
  Boxes.Answer(IDOK);
  Dialog.AddButton->click();
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_NE(Boxes.Boxes()[1].Text, u"");
  EXPECT_EQ(Entries().size(), 1u);

  // Only this step writes to the session, which was still empty after the entry had been added.
  EXPECT_TRUE(Dialog.AcceptOK());
  EXPECT_EQ(Dialog.ModalResult(), mrOk);
  EXPECT_EQ(SessionLinks(), u"$Auftrag[KundeNr]=$Kunde[Nr]");
}

TEST_F(TableLinkTest, LongLinksAreReadWholeAndEntriesShownInTheBoxes) {
  // Seven links of 46 characters: 328 characters with the separators.
  std::u16string links;
  for (int i = 1; i <= 7; ++i) {
    const std::string name = "Lieferantenverzeichnis" + std::to_string(i);
    MakeTable(name, {{"Nr", ctLongInt, 0, Nullable}});
    Table(name, "Offen").Open();
    // A link has 19 characters up to the second dollar sign, 23 of table name and 4 for the
    // column. The carriage return goes between links, so seven links have six of them and none at
    // the end.
    links += (i > 1 ? u"\r" : u"") + Utf8ToWide("$Auftrag[KundeNr]=$" + name + "[Nr]");
  }
  ASSERT_GE(links.size(), 300u);
  ASSERT_EQ(KdbSetTableLinks(Db->SessionHandle(), links.c_str()), 0);
  Dialog.Prepare();
  ASSERT_EQ(Entries().size(), 7u);
  EXPECT_EQ(Entries()[6], "$Auftrag[KundeNr]=$Lieferantenverzeichnis7[Nr]");
  // The test has selected nothing yet, so Prepare itself must have put an entry into the boxes.
  // All seven have the same left side, so this does not tell which one.
  EXPECT_EQ(Dialog.TableA->currentText().toStdString(), "Auftrag");
  EXPECT_EQ(Dialog.ColumnA->currentText().toStdString(), "KundeNr");

  // An entry with an expression shows it in the column box.
  Dialog.LinkList->addItem("$Auftrag[@$KundeNr+1]=$Kunde[Nr]");
  // Added straight to the list, past the check behind AddButton; it is the eighth entry and so row
  // 7.
  Dialog.LinkList->setCurrentRow(7);
  EXPECT_EQ(Dialog.TableA->currentText().toStdString(), "Auftrag");
  EXPECT_EQ(Dialog.ColumnA->currentText().toStdString(), "@$KundeNr+1");
  EXPECT_EQ(Dialog.TableB->currentText().toStdString(), "Kunde");
  EXPECT_EQ(Dialog.ColumnB->currentText().toStdString(), "Nr");

  // Remove selects the entry that takes the place, or the one before.
  Dialog.RemoveButton->click();
  // Row 7 was the last of eight, so the selection falls back to row 6. Removing row 0 next leaves
  // six entries, and the one moving up into row 0 is selected.
  EXPECT_EQ(Dialog.LinkList->currentRow(), 6);
  Dialog.LinkList->setCurrentRow(0);
  Dialog.RemoveButton->click();
  EXPECT_EQ(Dialog.LinkList->currentRow(), 0);
  EXPECT_EQ(Entries().size(), 6u);
}

TEST_F(TableLinkTest, TheFormulaAssistantFillsTheColumnBox) {
  KdbDataSet::TKdbDataSet* asked = nullptr;
  std::string given;
  // Stands in for the assistant: it records what it was given, and by returning true it has its
  // formula taken over into the column box.
  Dialog.FormulaAssistant = [&](KdbDataSet::TKdbDataSet* Table, std::string& Formula) {
    asked = Table;
    given = Formula;
    Formula = "@$KundeNr+1";
    return true;
  };
  Dialog.Prepare();
  Dialog.FormulaA->click();
  // No table is chosen in TableA yet, so there is no data set to pass on.
  EXPECT_EQ(asked, nullptr);
  Choose(Dialog.TableA, "Auftrag");
  Dialog.ColumnA->setCurrentText("KundeNr");
  Dialog.FormulaA->click();
  EXPECT_EQ(asked, Tables[0]);
  EXPECT_EQ(given, "KundeNr");
  EXPECT_EQ(Dialog.ColumnA->currentText().toStdString(), "@$KundeNr+1");
}

TEST_F(TableLinkTest, ARefusedListKeepsTheDialogAndTheSessionAsTheyWere) {
  ASSERT_EQ(KdbSetTableLinks(Db->SessionHandle(), u"$Auftrag[KundeNr]=$Kunde[Nr]"), 0);
  Dialog.Prepare();
  Dialog.LinkList->addItem("$Auftrag[Nr]=$Kunde[Nr]");
  // The entry before this one has the form of a link and this one has not. Neither may reach the
  // session, which shows that the list is taken as a whole or not at all.
  Dialog.LinkList->addItem("kein Link");
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Dialog.AcceptOK());
  EXPECT_EQ(Dialog.ModalResult(), mrNone);
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(Entries().size(), 3u);
  EXPECT_EQ(SessionLinks(), u"$Auftrag[KundeNr]=$Kunde[Nr]");
}

}  // namespace
