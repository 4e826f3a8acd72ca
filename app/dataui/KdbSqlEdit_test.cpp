/*
 * Runs the SQL query builder over a two-table catalog in memory, mostly with key strokes and mouse
 * clicks sent to its widgets. Builder sets up and shows one form and hides it at the end of its
 * scope; its helpers find a list row by its text and click it, so the form's own handlers do the
 * inserting. The test of EditSQL has no Builder: it replaces the static modal runner with a script
 * that shows the form, edits and clicks a button, and finally puts the real one back.
 */
#include "app/dataui/KdbSqlEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <map>
#include <stdexcept>

namespace {

// Two tables of a small source, as a data source's catalog lists them.
const std::map<std::string, std::vector<std::string>> Catalog = {
    {"Kunde", {"Nr", "Name", "Ort"}},
    {"Auftrag", {"Nr", "KundeNr", "Betrag"}},
};

void CatalogTables(std::vector<std::string>& List) {
  for (const auto& [name, fields] : Catalog) List.push_back(name);
}

// at() throws for a table that is not in the catalog; LoadFields catches this and leaves the field
// list empty.
void CatalogFields(const std::string& Table, std::vector<std::string>& List) { List = Catalog.at(Table); }

// A shown builder over the catalog.
struct Builder {
  explicit Builder(const std::string& QuoteString = {}, const std::string& FirstTable = {},
                   TSQLNeedsQuotingFunc NeedsQuoting = nullptr) {
    Form.Setup(FirstTable, QuoteString, CatalogTables, CatalogFields, std::move(NeedsQuoting));
    // Showing the form fills the lists from the functions passed to Setup, so Setup has to come
    // first.
    Form.Show();
  }
  ~Builder() { Form.Hide(); }

  void Type(const char* Text) {
    Form.SQLMemo->setFocus();
    QTest::keyClicks(Form.SQLMemo, QString::fromUtf8(Text));
  }
  // A user's double click on the row Text of List.
  static void DoubleClick(QListWidget* List, const char* Text) { Click(List, Text, true); }
  static void Click(QListWidget* List, const char* Text, bool Double = false) {
    // Without a match value(0) is a null pointer, which the assertion reports with the text looked
    // for. Of several equal rows the first one is taken.
    QListWidgetItem* item = List->findItems(QString::fromUtf8(Text), Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr) << Text;
    const QPoint at = List->visualItemRect(item).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, at);
    // The single click above comes first, as with a real mouse: it makes the row current, and in
    // the table list it also loads the fields.
    if (Double) QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, at);
  }
  void Table(const char* Name) { DoubleClick(Form.TableList, Name); }
  // The click on the table has to come first, since the field's row exists only after that table's
  // fields are loaded.
  void Field(const char* Table, const char* Name) {
    Click(Form.TableList, Table);
    DoubleClick(Form.FieldList, Name);
  }
  QStringList Rows(QListWidget* List) const {
    QStringList rows;
    for (int i = 0; i < List->count(); ++i) rows << List->item(i)->text();
    return rows;
  }

  TSQLEditForm Form{nullptr};
};

// No quote string is given, so the names go in bare. Every name follows a typed blank and gets
// none of its own, and since the memo is never empty when a table is inserted, the caret stays
// behind the name and typing simply continues.
TEST(SqlEditTest, AJoinBuiltByTypingAndDoubleClicksReadsAsTyped) {
  Builder b;
  b.Type("SELECT ");
  b.Field("Kunde", "Name");
  b.Type(", ");
  b.Field("Auftrag", "Betrag");
  b.Type(" FROM ");
  b.Table("Kunde");
  b.Type(" JOIN ");
  b.Table("Auftrag");
  b.Type(" ON Kunde.Nr = KundeNr");
  EXPECT_EQ(b.Form.SQL(), "SELECT Name, Betrag FROM Kunde JOIN Auftrag ON Kunde.Nr = KundeNr");
}

TEST(SqlEditTest, TheListsShowTablesSortedAndTheChosenTablesFieldsAfterAStar) {
  {
    Builder b;
    EXPECT_EQ(b.Rows(b.Form.TableList), QStringList({"Auftrag", "Kunde"}));
    EXPECT_EQ(b.Form.TableList->currentItem()->text(), "Auftrag");
    // Tables are sorted but fields are not: they keep the order of the catalog.
    EXPECT_EQ(b.Rows(b.Form.FieldList), QStringList({"*", "Nr", "KundeNr", "Betrag"}));
    b.DoubleClick(b.Form.TableList, "Kunde");
    EXPECT_EQ(b.Rows(b.Form.FieldList), QStringList({"*", "Nr", "Name", "Ort"}));
  }
  {
    Builder b({}, "Kunde");
    EXPECT_EQ(b.Form.TableList->currentItem()->text(), "Kunde");
    EXPECT_EQ(b.Rows(b.Form.FieldList), QStringList({"*", "Nr", "Name", "Ort"}));
  }
  // The first table is compared exactly.
  Builder b({}, "KUNDE");
  EXPECT_EQ(b.Form.TableList->currentItem()->text(), "Auftrag");
}

TEST(SqlEditTest, NamesAreQuotedWithAQuoteStringWhenTheyNeedIt) {
  struct Case {
    const char* Quote;
    const char* Table;
    bool NeverQuote;  // a needs-quoting function that answers false
    const char* Expected;
  } cases[] = {
      {"\"", "Kunde", false, "SELECT \"Kunde\""},  // lower-case letters
      {"\"", "KUNDE_2", false, "SELECT KUNDE_2"},  // upper case, digits, "_"
      {"`", "Auftrag", false, "SELECT `Auftrag`"},
      {"\"", "Kunde", true, "SELECT Kunde"},
      {" ", "Kunde", false, "SELECT Kunde"},  // a blank quotes nothing
      {"", "Kunde", false, "SELECT Kunde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Quote) + c.Table);
    TSQLNeedsQuotingFunc never = [](const std::string&) { return false; };
    // nullptr becomes an empty function here, which makes the form use DefaultNeedsQuoting.
    Builder b(c.Quote, {}, c.NeverQuote ? never : nullptr);
    // KUNDE_2 is not in the catalog, so clicking it makes CatalogFields throw; the form takes that
    // as a table without fields and the insertion still works.
    b.Form.TableList->addItem(c.Table);  // beside the catalog's
    b.Type("SELECT ");
    b.Table(c.Table);
    EXPECT_EQ(b.Form.SQL(), c.Expected);
  }
  // The star is never quoted, fields are.
  Builder b("\"", "Kunde");
  b.Type("SELECT ");
  b.DoubleClick(b.Form.FieldList, "*");
  b.Type(",");
  b.DoubleClick(b.Form.FieldList, "Ort");
  // The blank before "Ort" comes from InsertText, because the caret stands right after the typed
  // comma.
  EXPECT_EQ(b.Form.SQL(), "SELECT *, \"Ort\"");
  EXPECT_TRUE(TSQLEditForm::DefaultNeedsQuoting(""));
}

TEST(SqlEditTest, ABlankGoesInFrontOnlyRightAfterAWord) {
  struct Case {
    const char* Before;
    const char* Inserted;
    const char* Expected;
  } cases[] = {
      {"COUNT(", "Nr", "COUNT(Nr"},   {"SELECT ", "Nr", "SELECT Nr"}, {"SELECT", "Nr", "SELECT Nr"},
      {"SELECT", " Nr", "SELECT Nr"}, {"a,", "Nr", "a, Nr"},          {"", "Nr", "Nr"},
      {"x\n", "Nr", "x\nNr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Before);
    Builder b;
    b.Form.SetSQL(c.Before);
    // SetSQL leaves the caret at the start, where no character stands before it and no blank would
    // ever be added.
    b.Form.SQLMemo->moveCursor(QTextCursor::End);
    b.Form.InsertText(c.Inserted);
    EXPECT_EQ(b.Form.SQL(), c.Expected);
    // The caret must end behind the inserted text. The expected texts are plain ASCII, so their
    // size in bytes equals the caret position.
    EXPECT_EQ(b.Form.SQLMemo->textCursor().position(), int(std::string(c.Expected).size()));
  }
}

TEST(SqlEditTest, SeveralChosenFieldsGoInInListOrder) {
  Builder b({}, "Kunde");
  b.Type("SELECT");
  // Row 0 is the "*", so rows 1 and 3 are Nr and Ort. The handler is called directly because a
  // plain double click would first reduce the selection to one row.
  b.Form.FieldList->item(3)->setSelected(true);  // Ort before Nr
  b.Form.FieldList->item(1)->setSelected(true);
  b.Form.FieldListDblClick();
  EXPECT_EQ(b.Form.SQL(), "SELECT Nr Ort");
}

TEST(SqlEditTest, AFailingSourceLeavesEmptyListsAndAUsableDialog) {
  TSQLEditForm::ModalRunner() = [](TSQLEditForm& Form) {
    Form.Show();
    // The source delivered "half" before it threw, and even that must not show.
    EXPECT_EQ(Form.TableList->count(), 0);
    EXPECT_EQ(Form.FieldList->count(), 0);
    Form.SQLMemo->setFocus();
    // EditSQL hands the form over with the caret at the start; the condition has to go behind the
    // statement.
    Form.SQLMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(Form.SQLMemo, " WHERE 1");
    Form.OKButton->click();
    // The runner answers what the click on OK has set, and EditSQL compares this with mrOk.
    return Form.ModalResult();
  };
  std::string sql = "SELECT * FROM Kunde";
  EXPECT_TRUE(EditSQL(
      sql, "Kunde", "\"", [](std::vector<std::string>& List) {
        List.push_back("half");
        throw std::runtime_error("no connection");
      },
      CatalogFields));
  EXPECT_EQ(sql, "SELECT * FROM Kunde WHERE 1");

  // Cancel keeps the text; a failing field source leaves the fields empty.
  TSQLEditForm::ModalRunner() = [](TSQLEditForm& Form) {
    Form.Show();
    EXPECT_EQ(Form.TableList->count(), 2);
    EXPECT_EQ(Form.FieldList->count(), 0);
    // This text must not reach sql, since the form is left with Cancel.
    Form.SQLMemo->setPlainText("changed");
    Form.CancelButton->click();
    return Form.ModalResult();
  };
  EXPECT_FALSE(EditSQL(sql, {}, {}, CatalogTables,
                       [](const std::string&, std::vector<std::string>&) { throw std::runtime_error("gone"); }));
  EXPECT_EQ(sql, "SELECT * FROM Kunde WHERE 1");
  // The runner is static, so the script would otherwise stay in force for later callers of
  // EditSQL.
  TSQLEditForm::ModalRunner() = [](TSQLEditForm& Form) { return Form.ShowModal(); };
}

// The marker shows under the caret when the memo loses the focus and goes
// when the memo is entered again.
TEST(SqlEditTest, TheCaretMarkerShowsWhileTheMemoHasNoFocus) {
  Builder b;
  b.Form.activateWindow();
  b.Type("SELECT");
  // Puts the caret in the second line, so the check also covers the line count in the marker's
  // height.
  QTest::keyClick(b.Form.SQLMemo, Qt::Key_Return);
  b.Type("Nr");
  const QRect caret = b.Form.SQLMemo->cursorRect();
  // Counts pixels of the marker's exact colour in a strip 10 wide and 8 high that begins at the
  // caret's lower edge; the 7 by 5 marker fits into it. grab() renders the memo at once, so no
  // pending repaint has to be waited for.
  auto red = [&] {
    const QImage image = b.Form.SQLMemo->viewport()->grab().toImage();
    int count = 0;
    for (int y = caret.bottom(); y < caret.bottom() + 8 && y < image.height(); ++y)
      for (int x = caret.left() - 5; x < caret.left() + 5; ++x)
        if (x >= 0 && image.pixelColor(x, y) == QColor(192, 0, 0)) ++count;
    return count;
  };
  EXPECT_EQ(red(), 0);
  // Focus changes reach the memo as the window system sends them.
  QApplication::processEvents();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(b.Form.SQLMemo, &out);
  EXPECT_TRUE(b.Form.SQLMemo->MarkerShown());
  EXPECT_GT(red(), 3);
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(b.Form.SQLMemo, &in);
  EXPECT_EQ(red(), 0);
}

TEST(SqlEditTest, TheLayoutKeepsItsMinimumAndTheMemoItsFixedFont) {
  Builder b;
  // 200 by 200 is below the form's minimum size, which must win.
  b.Form.SetBounds(0, 0, 200, 200);
  EXPECT_GE(b.Form.width(), 400);
  EXPECT_GE(b.Form.height(), 400);
  EXPECT_EQ(b.Form.SQLMemo->font().pixelSize(), 12);
  // QFontInfo describes the font really in use, so this also holds where the system's fixed font
  // stands in for Courier New.
  EXPECT_TRUE(QFontInfo(b.Form.SQLMemo->font()).fixedPitch());
  EXPECT_EQ(b.Form.SQLMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(b.Form.Caption(), "SQL Query Builder");
}

}  // namespace
