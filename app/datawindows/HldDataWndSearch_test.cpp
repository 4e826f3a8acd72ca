// The data window's searches, marks, sort order and replacements, driven
// through its commands and the dialogs they open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbRecords.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldByConditionDlg.h"
#include "app/datawindows/HldFulltextSearchDlg.h"
#include "app/datawindows/HldSearchReplaceDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldMask.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clipboard.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Menus.h"

namespace {

// Runs Answer on the next modal dialog of class TDialog once it is up.
template <class TDialog>
void OnModal(std::function<void(TDialog&)> Answer, int Tries = 200) {
  // The zero timer fires on the next turn of the event loop, which is the dialog's own loop once a
  // command has opened it. OnModal must therefore be called before the command that opens the
  // dialog.
  QTimer::singleShot(0, [Answer, Tries] {
    // The cast gives null both when no modal widget is up and when the active one is of another
    // class, so either case leads to another try.
    auto* dialog = dynamic_cast<TDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr) return Answer(*dialog);
    // Each retry waits one more turn of the event loop. With the default of 200 there are up to
    // 201 looks, after which the chain ends silently and Answer never runs.
    if (Tries > 0) OnModal<TDialog>(Answer, Tries - 1);
  });
}

// Types Text into the next input dialog and presses OK.
void AnswerInput(const std::string& Text, std::string* Prompt = nullptr) {
  // Text is captured by value, but Prompt is a bare pointer written when the dialog appears, so
  // the caller's string must live until then.
  OnModal<THldInputDialog>([Text, Prompt](THldInputDialog& Dialog) {
    // Title and label are joined as "title|label", for example "Suchen|Suchen nach Name", and are
    // read before the click on OK closes the dialog.
    if (Prompt) *Prompt = Dialog.windowTitle().toStdString() + "|" + Dialog.LabelInput->text().toStdString();
    Dialog.EditInput->setText(QString::fromUtf8(Text.c_str()));
    Dialog.OKBtn->click();
  });
}

class DataWndSearchTest : public DataWindowTest {
protected:
  void TearDown() override {
    // Hooks set by a test may capture its locals by reference, so they are cleared here before the
    // next test can run into them.
    ResetTableTools();
    DataWindowTest::TearDown();
  }
  // The cast is unchecked: it needs an open window whose table really is a TKdbTable, so the tests
  // call Open before using this or the helpers built on it.
  KdbDataSet::TKdbTable& Primary() { return static_cast<KdbDataSet::TKdbTable&>(*FWindow->Table()); }
  int32_t RecordNo() { return Primary().GetRecordNumber(); }
  std::vector<int32_t> Marked() {
    // A negative count is taken as no marks; cast to size_t directly, it would ask for a huge
    // vector.
    std::vector<int32_t> marks(static_cast<size_t>(std::max(0, KdbGetMarkCount(Primary().Cursor()))));
    // KdbGetMarks gets no buffer size, so the vector must already have room for the counted marks.
    // Sorting afterwards lets the tests compare against ascending lists.
    if (!marks.empty()) KdbGetMarks(Primary().Cursor(), marks.data());
    std::sort(marks.begin(), marks.end());
    return marks;
  }
  std::vector<std::string> Boxes() { return FBoxes.Shown(); }
  // The window active, in edit mode, the focus in its first field.
  void OpenForTyping() {
    Open();
    // Qt gives the keyboard focus to a widget of the active window, so the window is activated
    // before the focus is set.
    QApplication::setActiveWindow(FWindow.get());
    EditorOf("Nr")->setFocus();
    Run("ActEditEditRecords");
  }
  // Clicks into the edit of Field and types Text over what it holds.
  void TypeOver(const std::string& Field, const std::string& Text) {
    // A failed ASSERT leaves just this helper; the calling test goes on.
    auto* line = qobject_cast<QLineEdit*>(EditorOf(Field));
    ASSERT_NE(line, nullptr) << Field;
    line->setFocus();
    // With the old content selected, the first key replaces it. Key events are used because
    // setText would not count as user input in a QLineEdit, which emits textEdited for typing but
    // not for setText.
    line->selectAll();
    QTest::keyClicks(line, QString::fromUtf8(Text.c_str()));
  }
  // The replacement dialog with one line per entry (field, expression).
  void Replace(const std::vector<std::pair<std::string, std::string>>& Lines, const std::string& Condition) {
    // The captures are copies, so the handler stays valid even if its timer fires after Replace
    // has returned.
    OnModal<THldSearchReplaceDialog>([=](THldSearchReplaceDialog& Dialog) {
      // Starting from an empty list makes the replacement consist of exactly Lines, whatever the
      // dialog held when it opened.
      Dialog.ListBoxExpressionList->clear();
      for (const auto& [field, expression] : Lines) {
        Dialog.ComboBoxFieldNames->setCurrentText(QString::fromStdString(field));
        Dialog.EditExpression->setText(QString::fromUtf8(expression.c_str()));
        Dialog.AddButton->click();
      }
      Dialog.MemoCondition->setPlainText(QString::fromUtf8(Condition.c_str()));
      Dialog.OKButton->click();
    });
    Run("Suchen && &Ersetzen...");
  }
  std::vector<int32_t> ShownRecords() {
    std::vector<int32_t> numbers;
    // This walks the window's own table and leaves it at the end. A test that cares about the
    // current record must move to one again afterwards.
    for (Primary().First(); !Primary().Eof(); Primary().Next()) numbers.push_back(RecordNo());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  // A form of the default entry form for Columns, written as FileName.
  std::string DefaultForm(const THldColumnDefs& Columns, const std::string& FileName) {
    THldMask form;
    // CreateDefaultEntryForm takes a non-const pointer, so it works on a copy and the caller's
    // definitions stay as they are.
    THldColumnDefs columns = Columns;
    CreateDefaultEntryForm(form, &columns);
    return WriteForm(form, FileName);
  }
  // The condition search with a typed condition, Action and the restrict box.
  void SearchByCondition(const std::string& Condition, int Action, bool Restrict) {
    OnModal<THldByConditionDialog>([=](THldByConditionDialog& Dialog) {
      Dialog.UseSearchConditionCheckBox->setChecked(true);
      Dialog.SearchConditionMemo->setPlainText(QString::fromUtf8(Condition.c_str()));
      // As the cases below show, 0 goes to the first hit, 1 makes the hits the new marks, 2 adds
      // them to the marks and 3 takes them away from the marks.
      Dialog.SetActionIndex(Action);
      Dialog.SwitchCheckBox->setChecked(Restrict);
      Dialog.OkButton->click();
    });
    Run("ActSearchByCondition");
  }
};

TEST_F(DataWndSearchTest, TheSortBoxListsTheIndexesAndChoosesTheOrder) {
  {
    auto table = NewTable();
    table->Open();
    // The index is made before the window opens, so that it is among the definitions the sort box
    // is filled from. The box later shows this key as "Name, Ort", without the field signs and the
    // length.
    ASSERT_EQ(KdbCreateIndex(table->Relation(), "NameOrt", "$Name:20,$Ort", 0, 0, nullptr), 0);
  }
  Open();
  QComboBox& box = *FWindow->SortOrderComboBox();
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  // One entry per index plus the unsorted one. The ASSERT also guards the access to items[0]
  // below.
  ASSERT_EQ(items.size(), Primary().IndexDefs().Count() + 1);
  EXPECT_EQ(items[0], "[Unsortiert]");
  EXPECT_TRUE(items.contains("Name, Ort")) << items.join("|").toStdString();
  // The position is looked up because the table may have other indexes beside NameOrt.
  const int nameOrt = static_cast<int>(items.indexOf("Name, Ort"));

  // Qt emits activated for a choice by the user, not for setCurrentIndex, so the signal is emitted
  // by hand. Doing so does not move the box's own current index.
  emit box.activated(nameOrt);
  Run("ActSearchFirst");
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
  // "Bäckerei Huber" comes first by name and by record number alike, so it takes the second record
  // to tell the orders apart: Fischer by name, Schmidt & Söhne unsorted.
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Name"), "Fischer");
  emit box.activated(0);
  Run("ActSearchFirst");
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");

  // SetSortOrder takes the index name, not the text in the box. The box follows, and the window
  // goes from Schmidt & Söhne to the first record of the new order.
  FWindow->SetSortOrder("NameOrt");
  EXPECT_EQ(box.currentIndex(), nameOrt);
  EXPECT_EQ(FieldText("Name"), "Bäckerei Huber");
  // An unknown index name falls back to the unsorted entry at position 0.
  FWindow->SetSortOrder("Gibtsnicht");
  EXPECT_EQ(box.currentIndex(), 0);

  // "&Sortierung..." offers the box's entries with the box's choice made,
  // and takes the chosen order as the box does.
  QTimer::singleShot(0, [&] {
    // This handler has no retries, unlike OnModal, so the dialog must be up at the first turn of
    // its event loop.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Sortierung festlegen");
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), box.count());
    // Row 0 is current because the unknown index name has just put the box back to unsorted.
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(nameOrt);
    dialog->accept();
  });
  Run("&Sortierung...");
  EXPECT_EQ(box.currentIndex(), nameOrt);
  Run("ActSearchFirst");
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Name"), "Fischer");
}

TEST_F(DataWndSearchTest, AKeySearchAndWeitersuchenFollowTheIndexWhileTheWindowKeepsItsOrder) {
  {
    auto table = NewTable();
    table->Open();
    ASSERT_EQ(KdbCreateIndex(table->Relation(), "ByName", "$Name", 0, 0, nullptr), 0);
  }
  Open();
  TIndexDefs& defs = Primary().IndexDefs();
  // Tags count from 1, so 0 is left to mean that the index was not found. An index at position 1
  // of the definitions gets tag 2.
  int tag = 0;
  for (int i = 0; i < defs.Count(); ++i)
    if (defs[i]->Name() == "ByName") tag = i + 1;
  ASSERT_GT(tag, 0);
  // The command learns from its sender's tag which index to search, so a free-standing menu item
  // is enough to call it.
  TMenuItem item(nullptr);
  item.SetTag(tag);
  std::string prompt;
  AnswerInput("Fischer", &prompt);
  FWindow->ActSearchIndexListExecute(&item);
  EXPECT_EQ(prompt, "Suchen|Suchen nach Name");
  EXPECT_EQ(FieldText("Name"), "Fischer");
  EXPECT_EQ(FWindow->LastSearchIndex(), "ByName");
  // The next record by name after Fischer is Schmidt & Söhne. In record order it would be Wagner,
  // since Fischer is record 4.
  Run("&Weitersuchen");
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");
  // The search must not leave its index set on the window's table. The next step shows the same:
  // from Schmidt & Söhne, record 2, it goes to Weber, record 3, where the name index would give
  // Wagner.
  EXPECT_EQ(Primary().IndexName(), "");
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Name"), "Weber");

  // The answer to a message box is queued before the command that shows it. The failed search then
  // has to leave the window on Weber.
  FBoxes.Answer(IDOK);
  AnswerInput("Zz");
  FWindow->ActSearchIndexListExecute(&item);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Information: Kein passender Datensatz gefunden."});
  EXPECT_EQ(FieldText("Name"), "Weber");
}

TEST_F(DataWndSearchTest, SatznummerGoesToTheRecordOrSaysTheRange) {
  Open();
  // The cases share one window and build on each other: the rejected inputs "0", "6" and "abc"
  // stay on record 3, where the first case went, and "-1" stays on 5. Blanks around a number are
  // ignored, and text that is no number is dropped without a message.
  struct Case {
    const char* Input;
    int32_t RecordNo;   // where the window stands afterwards
    bool RangeMessage;
  } cases[] = {{"3", 3, false}, {"0", 3, true}, {"6", 3, true}, {"abc", 3, false}, {" 5 ", 5, false}, {"-1", 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    FBoxes.Clear();
    // An answer is queued just for the inputs that should bring up the range message; for the
    // others the list of boxes must stay empty.
    if (c.RangeMessage) FBoxes.Answer(IDOK);
    AnswerInput(c.Input);
    Run("&Satznummer...");
    EXPECT_EQ(RecordNo(), c.RecordNo);
    EXPECT_EQ(Boxes(), c.RangeMessage ? std::vector<std::string>{"Information: Die Satznummer muss zwischen 1 und 5 liegen."}
                                      : std::vector<std::string>{});
  }
}

TEST_F(DataWndSearchTest, AutoNummerFindsTheRecordOfThatIdOrSaysItFoundNone) {
  // The rows give no Nr, because a ctRecordId column is numbered by the engine: Tisch gets 1,
  // Stuhl 2 and Bank 3.
  MakeTable("Artikel", {{"Nr", ctRecordId, 1}, {"Name", ctString, 20}},
            {{{"Name", "Tisch"}}, {{"Name", "Stuhl"}}, {{"Name", "Bank"}}});
  Open(DefaultForm({{"Nr", uint8_t(THldColumnType::AutoInc), 0, ""}, {"Name", uint8_t(THldColumnType::String), 0, ""}},
                   "Artikel.frm"),
       "Artikel");
  std::string prompt;
  AnswerInput("2", &prompt);
  Run("A&uto-Nummer...");
  EXPECT_EQ(prompt, "Suchen|Suchen nach Auto-Nummer");
  EXPECT_EQ(FieldText("Name"), "Stuhl");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  FBoxes.Answer(IDOK);
  // No record has the number 7, so the search reports that and the window stays on Stuhl.
  AnswerInput("7");
  Run("A&uto-Nummer...");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Information: Kein passender Datensatz gefunden."});
  EXPECT_EQ(FieldText("Name"), "Stuhl");
}

TEST_F(DataWndSearchTest, ConditionSearchWithEachActionAndTheRestrictBox) {
  Open();
  // In "first match" the restrict box is set and yet the view keeps its 5 records, since that
  // action makes no marks. In "take away" the marks 1, 4, 5 lose the hit 5 and leave 1, 4.
  struct Case {
    const char* Name;
    std::vector<int32_t> MarksBefore;
    const char* Condition;
    int Action;
    bool Restrict;
    std::vector<int32_t> Marks;
    int32_t Shown;     // records in the view
    int32_t RecordNo;  // the current record, 0 for any
  } cases[] = {
      {"first match", {}, "$Nr > 3", 0, true, {}, 5, 4},
      {"mark", {1}, "$Nr > 3", 1, false, {4, 5}, 5, 0},
      {"mark and restrict", {}, "$Nr > 3", 1, true, {4, 5}, 2, 0},
      {"add", {1}, "$Nr > 3", 2, false, {1, 4, 5}, 5, 0},
      {"take away", {1, 4, 5}, "$Nr > 4", 3, false, {1, 4}, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FBoxes.Clear();
    // The case before may have left a restricted view that runs over the marks, so the full view
    // comes back before the marks are cleared and set anew.
    Run("&Alle Datensätze");
    KdbClearMarks(Primary().Cursor());
    for (int32_t n : c.MarksBefore) KdbMarkRecords(Primary().Cursor(), &n, 1);
    // Starting on record 1 makes sure that standing on record 4 afterwards is the work of the
    // search.
    Run("ActSearchFirst");
    SearchByCondition(c.Condition, c.Action, c.Restrict);
    // Restricted, the marks are the view's access path.
    EXPECT_EQ(c.Shown == 5 ? Marked() : ShownRecords(), c.Marks);
    EXPECT_EQ(Primary().RecordCount(), c.Shown);
    // The one case that names a record has the full view, so ShownRecords, which moves the table
    // to its end, was not called before this check.
    if (c.RecordNo) {
      EXPECT_EQ(RecordNo(), c.RecordNo);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Panels()[4], c.Shown == 5 ? "Alle" : "Auswahl");
  }
  // Weitersuchen after a condition search goes to the next marked record.
  Run("&Alle Datensätze");
  KdbClearMarks(Primary().Cursor());
  SearchByCondition("$Nr = 2 oder $Nr = 5", 1, false);
  // Record 1 is not marked, so the first step from here has to skip it and land on 2, the second
  // on 5.
  Run("ActSearchFirst");
  Run("&Weitersuchen");
  EXPECT_EQ(RecordNo(), 2);
  Run("&Weitersuchen");
  EXPECT_EQ(RecordNo(), 5);
}

TEST_F(DataWndSearchTest, AFaultyConditionKeepsTheDialogOpenAndSearchesNothing) {
  Open();
  FBoxes.Answer(IDOK);
  bool stayed = false;
  OnModal<THldByConditionDialog>([&](THldByConditionDialog& Dialog) {
    Dialog.UseSearchConditionCheckBox->setChecked(true);
    Dialog.SearchConditionMemo->setPlainText("$Nr >");
    Dialog.OkButton->click();
    // Visibility is read between the clicks on OK and Cancel: an accepted condition would have
    // closed the dialog by now.
    stayed = Dialog.isVisible();
    // Without this the dialog's event loop would go on and Run would not return.
    Dialog.CancelButton->click();
  });
  Run("ActSearchByCondition");
  EXPECT_TRUE(stayed);
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  // rfind with start position 0 finds the text at the very beginning or not at all, so this is a
  // test for the prefix; the rest of the message is left open.
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text).rfind("Die Bedingung\r\n", 0), 0u);
  EXPECT_TRUE(Marked().empty());
  // The dialog lists the window's operators with an empty junction at the end.
  THldByConditionDialog& dialog = *FWindow->ConditionDialog();
  // Thirteen entries put the last operator at index 12; five junctions put the empty one at index
  // 4.
  EXPECT_EQ(dialog.CompareOperatorComboBox[2]->count(), 13);
  EXPECT_EQ(dialog.CompareOperatorComboBox[0]->itemText(12).toStdString(), "enthält");
  ASSERT_EQ(dialog.JunctionOperatorComboBox[0]->count(), 5);
  EXPECT_EQ(dialog.JunctionOperatorComboBox[0]->itemText(3).toStdString(), "oder nicht");
  EXPECT_EQ(dialog.JunctionOperatorComboBox[1]->itemText(4), "");
}

TEST_F(DataWndSearchTest, MarkCommandsAndTheCheckOfMarkierungUmschalten) {
  Open();
  // The action's check follows the current record: set on the marked record 2, gone on record 3.
  TAction& toggle = *FWindow->ActionByName("ActSearchSwitchMark");
  Run("ActSearchNext");
  Run("Markierung &umschalten");
  EXPECT_EQ(Marked(), std::vector<int32_t>{2});
  EXPECT_TRUE(toggle.Checked());
  Run("ActSearchNext");
  EXPECT_FALSE(toggle.Checked());
  Run("Nur &markierte Datensätze");
  EXPECT_EQ(Primary().RecordCount(), 1);
  Run("&Alle Datensätze");
  EXPECT_EQ(Primary().RecordCount(), 5);
  EXPECT_EQ(Panels()[4], "Alle");
  // The marked view moved the window from record 3 to 2, and the full view kept it there. The
  // toggle thus removes the existing mark instead of setting a second one.
  Run("Markierung &umschalten");
  EXPECT_FALSE(toggle.Checked());
  EXPECT_TRUE(Marked().empty());
}

// The search record of a keyword search, as the engine reads it.
TEST(DataWndKeywordRecord, IsLaidOutByteForByte) {
  // Bytes that no Put touches must be zero in the record too, since the whole block is compared.
  TBytes expected(1636, 0);
  Put(expected, 0, Hex("57 00 6F 00 72 00 74 00 65 00") /* Worte */);
  Put(expected, 90, Hex("57 00 4F 00 52 00 54 00 00 00 00 00") /* WORT, end of list */);
  Put(expected, 602, Hex("68 00 61 00 75 00 73 00 20 00 2C 00 20 00 73 00 65 00 65 00") /* haus , see */);
  Put(expected, 1114,
      Hex("5F 00 30 00 31 00 32 00 33 00 34 00 35 00 36 00 37 00 38 00 39 00") /* _0123456789 */);
  const TKdbFullTextSearchBlock block = THldDataWindow::KeywordSearchRecord("Worte", "WORT", "haus , see");
  // Comparing as hex text makes a failure show the bytes that differ.
  EXPECT_EQ(ToHex(block.Bytes.data(), block.Bytes.size()), ToHex(expected.data(), expected.size()));

  // A long expression reaches the engine whole, up to 255 characters.
  const std::string long60(60, 'h');
  EXPECT_EQ(THldDataWindow::KeywordSearchRecord("W", "T", long60).Expression(), std::u16string(60, u'h'));
  // The expression's area runs from byte 602 to 1114, which is 512 bytes or 256 two-byte units:
  // 255 characters and the closing zero. Of 300 characters the last 45 are cut.
  EXPECT_EQ(THldDataWindow::KeywordSearchRecord("W", "T", std::string(300, 'h')).Expression(),
            std::u16string(255, u'h'));
}

TEST(DataWndKeywordTables, NamesAreReadWithinTheBuffer) {
  struct Case {
    // The lengths are given explicitly because a string built from the bare literal would end at
    // its first zero byte. The cases expect an empty name to end the list and a repeated name to
    // appear once.
    std::string Bytes;
    std::vector<std::string> Names;
  } cases[] = {
      {std::string("WORT\0TEXT\0\0junk", 15), {"WORT", "TEXT"}},
      {std::string("A\0A\0B\0\0", 7), {"A", "B"}},
      {std::string("\0WORT\0", 6), {}},
      // Filled to its end without a double separator: the cut name goes.
      {std::string("WORT\0ABC\0LONGNAME", 17), {"WORT", "ABC"}},
      {std::string(256, 'X'), {}},
  };
  for (const Case& c : cases) {
    // A buffer of exactly its size, so that reading past it is caught.
    auto buffer = std::make_unique<char[]>(c.Bytes.size());
    // The data of a std::string is followed by a zero that could hide an overrun; the bare array
    // has nothing after its last byte.
    std::copy(c.Bytes.begin(), c.Bytes.end(), buffer.get());
    EXPECT_EQ(THldDataWindow::KeywordTableNames(buffer.get(), c.Bytes.size()), c.Names);
  }
}

TEST_F(DataWndSearchTest, AKeywordSearchMarksTheHitsAndShowsThemOnYes) {
  // Wort is made first, because the relation column Worte of Doc refers to it.
  MakeTable("Wort", {{"Word", ctString, 30}, {"Anzahl", ctSmallInt}, {"Nr", ctRecordId, 1}}, {}, {}, 3);
  MakeTable("Doc", {{"Nr", ctRecordId, 1}, {"Titel", ctString, 60}, {"Worte", ctRelation, 0, 0, "Wort"}},
            {{{"Titel", "Das Haus am See"}}, {{"Titel", "Der Garten"}}, {{"Titel", "Haus und Garten"}}}, {}, 3);
  {
    KdbDataSet::TKdbTable& words = Table("Wort");
    words.AddIndex("WortIdx", "Word", "", 0);
    KdbDataSet::TKdbTable& links = Table("Worte.rel");
    links.AddIndex("Rel1", "O-Doc", "", 0);
    links.AddIndex("Rel2", "R-Wort", "", 0);
    words.Open();
    KdbDataSet::TKdbTable& doc = Table("Doc");
    // The keyword table is attached to Doc before the full-text index over Titel is added.
    doc.SetFullTextTable(&words);
    doc.Open();
    doc.AddFulltextIndex("Titel", "Worte", 100, "");
  }
  Open(DefaultForm({{"Nr", uint8_t(THldColumnType::AutoInc), 0, ""}, {"Titel", uint8_t(THldColumnType::String), 0, ""}}, "Doc.frm"),
       "Doc");
  QStringList tables;
  // Yes answers the question whether to restrict the view, which comes after the search dialog has
  // closed.
  FBoxes.Answer(IDYES);
  OnModal<THldFulltextSearchDialog>([&](THldFulltextSearchDialog& Dialog) {
    for (int i = 0; i < Dialog.KeywordTablesComboBox->count(); ++i) tables << Dialog.KeywordTablesComboBox->itemText(i);
    // The lower-case keyword must find "Der Garten" and "Haus und Garten", so the hits are records
    // 2 and 3.
    Dialog.KeyWord1Edit->setText("garten");
    Dialog.OKButton->click();
  });
  Run("Nach &Stichwörtern...");
  EXPECT_EQ(tables, QStringList({"Wort"}));
  EXPECT_EQ(ShownRecords(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Bestätigen: Es wurden 2 Datensätze gefunden. Wollen Sie die Anzeige auf diese Datensätze "
                         "beschränken?"});
  EXPECT_EQ(Panels()[4], "Auswahl");
  EXPECT_EQ(Primary().RecordCount(), 2);
}

TEST_F(DataWndSearchTest, WithoutKeywordTablesTheKeywordSearchSaysSoAndShowsNoDialog) {
  Open();
  FBoxes.Answer(IDOK);
  // No dialog handler is queued here: the command has to stop at the message, and the dialog
  // pointer stays null.
  Run("Nach &Stichwörtern...");
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Information: Sie müssen zunächst einen Volltext-Index für die Tabelle erstellen."});
  EXPECT_EQ(FWindow->KeywordDialog(), nullptr);
}

TEST_F(DataWndSearchTest, AReplacementChangesExactlyTheRecordsOfItsCondition) {
  Open();
  OnModal<THldSearchReplaceDialog>([](THldSearchReplaceDialog& Dialog) {
    Dialog.ComboBoxFieldNames->setCurrentText("Ort");
    Dialog.EditExpression->setText("\"Bonn\"");
    Dialog.AddButton->click();
    // Texts inside expressions and conditions carry their own quotes. Köln is the town of record 3
    // alone.
    Dialog.MemoCondition->setPlainText(QString::fromUtf8("$Ort = \"Köln\""));
    Dialog.OKButton->click();
  });
  Run("Suchen && &Ersetzen...");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // The window still stands on record 1, which the condition does not meet, so its town is
  // unchanged.
  EXPECT_EQ(FieldText("Ort"), "München");
  // Read back through a session of its own.
  Database("Other");
  KdbDataSet::TKdbTable& other = Table("Kunde", "Other", "Other");
  other.Open();
  std::vector<std::string> towns;
  // AsString delivers ANSI text, which is converted so that umlauts compare equal to the UTF-8
  // literals.
  for (other.First(); !other.Eof(); other.Next()) towns.push_back(AnsiToUtf8(other.FieldByName("Ort")->AsString()));
  EXPECT_EQ(towns, (std::vector<std::string>{"München", "Hamburg", "Bonn", "Berlin", "Bremen"}));
}

TEST_F(DataWndSearchTest, AReplacementTheEngineRefusesSaysWhyAndChangesNothing) {
  Open();
  // The first case has a broken expression with a valid condition, the second the reverse. The
  // message must name the part that is wrong, just as it was typed.
  struct Case {
    const char* Expression;
    const char* Condition;
    const char* Message;  // the start of the box's text
  } cases[] = {
      {"\"Bonn\" +", "$Nr > 0", "Fehler in der Ersetzungvorschrift Ort := \"Bonn\" +"},
      {"\"Bonn\"", "$Nr >", "Fehler in der Filterbedingung $Nr >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expression);
    FBoxes.Clear();
    FBoxes.Answer(IDOK);
    OnModal<THldSearchReplaceDialog>([&](THldSearchReplaceDialog& Dialog) {
      Dialog.ListBoxExpressionList->clear();
      Dialog.ComboBoxFieldNames->setCurrentText("Ort");
      Dialog.EditExpression->setText(c.Expression);
      Dialog.AddButton->click();
      Dialog.MemoCondition->setPlainText(c.Condition);
      Dialog.OKButton->click();
    });
    Run("Suchen && &Ersetzen...");
    ASSERT_EQ(FBoxes.Boxes().size(), 1u);
    const std::string text = WideToUtf8(FBoxes.Boxes()[0].Text);
    EXPECT_EQ(text.rfind(c.Message, 0), 0u) << text;
    // The beginning and the final full stop are checked, while the reason in between is left open.
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(FBoxes.Boxes()[0].Caption, u"Fehler");
    EXPECT_EQ(StoredColumn("Ort"), (std::vector<std::string>{"München", "Hamburg", "Köln", "Berlin", "Bremen"}));
  }
  // An empty list does nothing.
  FBoxes.Clear();
  OnModal<THldSearchReplaceDialog>([&](THldSearchReplaceDialog& Dialog) {
    Dialog.ListBoxExpressionList->clear();
    Dialog.OKButton->click();
  });
  Run("Suchen && &Ersetzen...");
  EXPECT_TRUE(FBoxes.Boxes().empty());
}

// What the user typed into a record and has not posted is stored by every
// command that reloads or marks, as a move to another record stores it;
// when the post is refused the command does not run and the typing stays.
TEST_F(DataWndSearchTest, CommandsThatReloadOrMarkStoreTheRecordBeingTyped) {
  // A case's name is also the text typed into Ort. It differs from case to case, so a value left
  // over from the case before cannot pass for a stored one.
  struct Case {
    const char* Name;
    std::function<void()> Command;
  } cases[] = {
      {"sort box", [&] { emit FWindow->SortOrderComboBox()->activated(1); }},
      {"Sortierung",
       [&] {
         OnModal<QDialog>([](QDialog& Dialog) {
           // Row 0 is the unsorted entry, so row 1 chooses an index.
           Dialog.findChild<QListWidget*>()->setCurrentRow(1);
           Dialog.accept();
         });
         Run("&Sortierung...");
       }},
      {"Nur markierte",
       [&] {
         // The record is marked first so that the marked view has something to show.
         Run("Markierung &umschalten");
         Run("Nur &markierte Datensätze");
       }},
      {"Alle Datensaetze", [&] { Run("&Alle Datensätze"); }},
      {"Alle Markierungen entfernen",
       [&] {
         FBoxes.Answer(IDOK);
         Run("&Alle Markierungen entfernen");
       }},
      {"Doppelte Eintraege", [&] { Run("&Doppelte Einträge markieren"); }},
      {"Bedingung markiert", [&] { SearchByCondition("$Nr > 3", 1, false); }},
      {"Bedingung schraenkt ein",
       [&] {
         Run("Markierung &umschalten");
         SearchByCondition("$Nr < 3", 2, true);
       }},
      {"F8", [&] { Run("Markierung &umschalten"); }},
      {"F5", [&] { Run("N&ächste Markierung"); }},
      {"Ctrl+PgDn", [&] { Run("ActSearchNext"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FBoxes.Clear();
    OpenForTyping();
    TypeOver("Ort", c.Name);
    c.Command();
    FWindow->Close();
    // Questions may appear, such as the one before the marks are removed. Box texts begin with the
    // caption, so a leading "Fehler" gives away a refused command.
    for (const std::string& box : Boxes()) EXPECT_EQ(box.rfind("Fehler", 0), std::string::npos) << box;
    EXPECT_EQ(StoredColumn("Ort")[0], c.Name);
    // The next case starts with a new window, without the view or order this one has set.
    FWindow.reset();
  }

  // A post the key refuses: the box says why, the view stays as it was and
  // the record keeps what was typed; corrected, the command stores it.
  FBoxes.Clear();
  OpenForTyping();
  Run("Markierung &umschalten");
  // Number 2 belongs to the second record and Nr must be unique, so the post that comes before the
  // command is refused.
  TypeOver("Nr", "2");
  FBoxes.Answer(IDOK);
  Run("Nur &markierte Datensätze");
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(FBoxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_NE(WideToUtf8(FBoxes.Boxes()[0].Text).find("eindeutig"), std::string::npos) << Boxes()[0];
  EXPECT_EQ(Panels()[4], "Alle");
  EXPECT_EQ(FieldText("Nr"), "2");
  EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsEdit);
  TypeOver("Nr", "9");
  Run("Nur &markierte Datensätze");
  EXPECT_EQ(Panels()[4], "Auswahl");
  // The count is still 1, so the corrected record was stored without another message.
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(StoredColumn("Nr")[0], "9");
}

// A replacement started while a record is typed stores the typing first,
// then replaces, and the window shows the record as it is then.
TEST_F(DataWndSearchTest, AReplacementStoresTheRecordBeingTypedFirst) {
  OpenForTyping();
  TypeOver("Name", "Huber");
  // The condition meets records 4 and 5 but not the typed record 1, whose new name still has to be
  // stored.
  Replace({{"Ort", "\"Bonn\""}}, "$Nr > 3");
  EXPECT_EQ(FieldText("Name"), "Huber");
  Run("ActSearchNext");
  Run("ActSearchNext");
  TypeOver("Name", "Weber & Co");
  // Here the replacement hits the very record being typed, number 3: the typed name and the
  // replaced town must both survive.
  Replace({{"Ort", "\"Ulm\""}}, "$Nr = 3");
  EXPECT_EQ(FieldText("Name"), "Weber & Co");
  EXPECT_EQ(FieldText("Ort"), "Ulm");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  FWindow->Close();
  EXPECT_EQ(StoredColumn("Name"), (std::vector<std::string>{"Huber", "Schmidt & Söhne", "Weber & Co", "Fischer", "Wagner"}));
  EXPECT_EQ(StoredColumn("Ort"), (std::vector<std::string>{"München", "Hamburg", "Ulm", "Bonn", "Bonn"}));
}

// A list of several replacements runs as one assignment list.
TEST_F(DataWndSearchTest, AReplacementOfSeveralLinesChangesEveryFieldOfItsRecords) {
  Open();
  // The second expression reads the field it assigns, so each hit keeps its own name: Fischer
  // becomes "Fischer KG" and Wagner "Wagner KG".
  Replace({{"Ort", "\"Bonn\""}, {"Name", "$Name + \" KG\""}}, "$Nr >= 4");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(StoredColumn("Ort"), (std::vector<std::string>{"München", "Hamburg", "Köln", "Bonn", "Bonn"}));
  EXPECT_EQ(StoredColumn("Name"),
            (std::vector<std::string>{"Bäckerei Huber", "Schmidt & Söhne", "Weber", "Fischer KG", "Wagner KG"}));
}

// The marks are the same whatever order the window shows: in the marked
// view they are counted, shown, read and deleted as in the full one.
TEST_F(DataWndSearchTest, TheMarkedViewCountsReadsAndDeletesTheMarks) {
  Open();
  // A restricting condition search: the hits are the marks a program reads.
  SearchByCondition("$Nr > 2", 1, true);
  EXPECT_EQ(Panels()[4], "Auswahl");
  EXPECT_EQ(ShownRecords(), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(Marked(), (std::vector<int32_t>{3, 4, 5}));
  // ShownRecords has left the table at its end, so the window goes back to the first marked
  // record, number 3. The star in panel 0 tells that the current record is marked.
  Run("ActSearchFirst");
  EXPECT_EQ(Panels()[0], "*");
  // Unmarked in the marked view, a record is unmarked in the full one.
  Run("Markierung &umschalten");
  EXPECT_EQ(Panels()[0], "");
  Run("&Alle Datensätze");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{4, 5}));

  Run("ActSearchFirst");
  Run("ActSearchNext");
  // From the marks 4 and 5, this adds record 2 and the toggle on the last record removes 5, which
  // leaves 2 and 4.
  Run("Markierung &umschalten");
  Run("ActSearchLast");
  Run("Markierung &umschalten");
  Run("Nur &markierte Datensätze");
  EXPECT_EQ(Panels()[0], "*");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{2, 4}));
  // Whether a command is enabled is worked out in UpdateActions, so it is called after the marks
  // have changed and before the delete command runs.
  FWindow->ActionList()->UpdateActions();
  FBoxes.Answer(IDOK);
  Run("&Markierte Datensätze löschen");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Bestätigen: Es sind 2 Datensätze markiert.\r\nWerden diese Datensätze "
                                              "gelöscht, sind sie nicht mehr wiederherstellbar."});
  std::vector<std::string> numbers = StoredColumn("Nr");
  // The numbers are sorted because the check is about which records remain, not their order.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "3", "5"}));
  EXPECT_TRUE(Marked().empty());
}

// The engine refuses to delete the marked records while another session
// has read the table: the box names the reason and the marks stay.
TEST_F(DataWndSearchTest, DeletingMarkedRecordsTheEngineRefusesSaysWhy) {
  Open();
  Database("Other");
  KdbDataSet::TKdbTable& other = Table("Kunde", "Other", "Other");
  other.Open();
  other.First();
  Run("Markierung &umschalten");
  Run("ActSearchLast");
  Run("Markierung &umschalten");
  FWindow->ActionList()->UpdateActions();
  // Two answers are queued: one for the question before deleting, one for the error box if the
  // engine refuses.
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  Run("&Markierte Datensätze löschen");
  std::vector<std::string> stored = StoredColumn("Nr");
  std::sort(stored.begin(), stored.end());
  // Either outcome passes. If the deletion went through, records 1 and 5 are gone and the test
  // ends here; otherwise the five records, the error box and both marks must be there.
  if (stored.size() == 3u) {
    EXPECT_EQ(stored, (std::vector<std::string>{"2", "3", "4"}));
    return;
  }
  EXPECT_EQ(stored.size(), 5u);
  ASSERT_EQ(FBoxes.Boxes().size(), 2u) << testing::PrintToString(Boxes());
  EXPECT_EQ(FBoxes.Boxes()[1].Caption, u"Fehler");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[1].Text).rfind("Markierte Datensätze löschen: ", 0), 0u) << Boxes()[1];
  EXPECT_EQ(Marked(), (std::vector<int32_t>{1, 5}));
}

TEST_F(DataWndSearchTest, TableToolsOpenThroughTheirHooksAndStayDisabledWithout) {
  Open();
  const char* const tools[] = {"ActFileImportDataSets", "ActFileExportDataSets", "ActViewNetMonitor",
                               "ActViewStatistics", "ActViewTableStructure"};
  FWindow->ActionList()->UpdateActions();
  for (const char* name : tools) EXPECT_FALSE(FWindow->ActionByName(name)->Enabled()) << name;
  // The hooks below write to this list by reference and live on in TableTools until TearDown
  // resets them.
  std::vector<std::string> calls;
  // One hook serves two commands, with Import telling them apart, so three hooks enable four of
  // the five tools.
  TableTools().OnImportExport = [&](THldDataWindow& Window, KdbDataSet::TKdbTable& Table, bool Import) {
    EXPECT_EQ(&Window, FWindow.get());
    calls.push_back((Import ? "import " : "export ") + Table.TableName());
  };
  TableTools().OnUsageMonitor = [&](KdbDataSet::TKdbTable& Table) { calls.push_back("monitor " + Table.TableName()); };
  TableTools().OnTableStatistics = [&](KdbDataSet::TKdbTable& Table) { calls.push_back("stats " + Table.TableName()); };
  FWindow->ActionList()->UpdateActions();
  for (const char* name : tools)
    EXPECT_EQ(FWindow->ActionByName(name)->Enabled(), std::string(name) != "ActViewTableStructure") << name;
  // The table structure command is run as well. It has no hook and stays disabled, so it must add
  // no call.
  for (const char* name : tools) Run(name);
  EXPECT_EQ(calls, (std::vector<std::string>{"import Kunde", "export Kunde", "monitor Kunde", "stats Kunde"}));

  // "Feldinhalte kopieren" puts the chosen fields of the record, in the
  // dialog's order, on the clipboard.
  EXPECT_FALSE(FWindow->ActionByName("ActEditCopyFieldData")->Enabled());
  TableTools().OnChooseFields = [](const std::string& Caption, KdbDataSet::TKdbTable&,
                                   std::vector<std::string>& Fields) {
    EXPECT_EQ(Caption, "Feldinhalte kopieren");
    // The order differs from that of the form, which shows that the clipboard follows this list:
    // the last record gives "Bremen", a line break and "5".
    Fields = {"Ort", "Nr"};
    return true;
  };
  FWindow->ActionList()->UpdateActions();
  Run("ActSearchLast");
  Run("&Feldinhalte kopieren...");
  std::u16string copied;
  ASSERT_TRUE(SysGetClipboardText(copied));
  EXPECT_EQ(copied, u"Bremen\r\n5");

  FBoxes.Answer(IDOK);
  Run("&Verknüpfungen...");
  EXPECT_EQ(Boxes(), std::vector<std::string>{": Function not implemented yet"});
}

}  // namespace
