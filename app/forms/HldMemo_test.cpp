/*
 * Drives the memo controls and the memo editor window over a real table and checks both what the
 * editor shows and what the record holds afterwards. The fixture opens the table behind one data
 * source, Bound makes memos on it, and GoTo picks the record whose value a test needs. Edits
 * arrive as key events, commands or member calls; UpdateRecord takes them into the field, and then
 * Post keeps them or Cancel drops them. File dialogs, font dialogs and message boxes are answered
 * from scripts, so an answer has to be queued before the command that asks for it.
 */
#include "app/forms/HldMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMemoEditorForm.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/RtfDocument.h"
#include "platform/ui/tests/support/DocumentDigest.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"
#include "platform/ui/tests/support/UiFixture.h"


namespace {

// Has a bold, an italic and an underlined word, an umlaut written as an escape, and a second
// paragraph. The \par at the end adds no third line to the shown text.
const std::string RichValue =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Ein \\b fettes\\b0  Wort, \\i schr\\'e4g\\i0  und "
    "\\ul unten\\ulnone .\\par Zweite Zeile\\par}";
// Two closing braces are missing, that of the bold group and that of the whole value. The text
// before the cut is still readable as "Lesbarer Anfang fett".
const std::string DamagedValue = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Lesbarer Anfang {\\b fett";

// Binary mode keeps CR LF and single-byte letters as they stand in the file, which the exact
// comparisons below depend on. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Selects the first occurrence of Word in the memo's text.
void SelectWord(THldMemo& Memo, const QString& Word) {
  // The search starts at the top and ignores case. A failed ASSERT leaves only this helper, so the
  // calling test goes on with the selection it had.
  QTextCursor found = Memo.RichEdit()->document()->find(Word);
  ASSERT_FALSE(found.isNull()) << Word.toStdString();
  Memo.RichEdit()->setTextCursor(found);
}

// The event has key code 0 and carries only a text, so it counts as typed input and not as a
// shortcut. It is sent straight to the inner editor, which need not have the focus, and has been
// handled when this returns.
void TypeKey(THldMemo& Memo, const QString& Text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, Text);
  QApplication::sendEvent(Memo.InnerEdit(), &press);
}

// Memos over a table of customers with a memo and a short text column:
// 1 rich text, 2 two plain lines, 3 empty, 4 RTF cut inside a group.
class HldMemoTest : public DataSetTest {
protected:
  // Opening leaves the first record current, so a test that does not call GoTo works on RichValue.
  void SetUp() override {
    DataSetTest::SetUp();
    Form = new TTestFormHost(nullptr);
    MakeTable("Kunden", {{"Id", ctRecordId, 1}, {"Notiz", ctMemo, 0, Nullable}, {"Kurz", ctString, 40, Nullable}},
              {{{"Notiz", RichValue}}, {{"Notiz", "Zeile 1\r\nZeile 2"}}, {{"Kurz", "x"}}, {{"Notiz", DamagedValue}}});
    Database();
    Data = &Opened("Kunden");
    Source.SetDataSet(Data);
  }
  // The form goes first and takes the memos it owns with it, while the Source they are bound to
  // still has its data set.
  void TearDown() override {
    delete Form;
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  // Formatting is set before the source and the field, so the value is read in the wanted mode as
  // soon as the field is bound. The form owns the memo, so tests do not delete it. Several memos
  // can be bound to the same field at once.
  THldDBMemo* Bound(bool Formatting, const std::string& Field = "Notiz") {
    auto* memo = new THldDBMemo(Form);
    memo->SetFormatting(Formatting);
    memo->SetDataSource(&Source);
    memo->SetDataField(Field);
    memo->resize(300, 120);
    return memo;
  }
  // Record counts from 1: GoTo(3) goes to the first record and moves on twice.
  void GoTo(int32_t Record) {
    Data->First();
    for (int32_t i = 1; i < Record; ++i) Data->Next();
  }
  // Reads the current record's field as it stands, so during an edit it already gives what
  // UpdateRecord took over, before Post.
  std::string Stored() { return Data->FieldByName("Notiz")->AsString(); }

  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
  TScriptedMessageBoxes Boxes;
  TScriptedFileDialogs Dialogs;
};

}  // namespace

TEST_F(HldMemoTest, ARichValueShowsItsFormatsAndABoldWordIsStoredAndReadBack) {
  THldDBMemo* memo = Bound(true);
  QTextDocument* document = memo->RichEdit()->document();
  EXPECT_EQ(document->toPlainText().toStdString(), "Ein fettes Wort, schräg und unten.\nZweite Zeile");
  EXPECT_FALSE(memo->Damaged());
  // The cursor that find returns stands behind the match, and charFormat describes the character
  // before it, so this gives the format of the word's last letter.
  auto formatOf = [&](const QString& Word) {
    QTextCursor c = document->find(Word);
    return c.charFormat();
  };
  EXPECT_GE(formatOf("fettes").fontWeight(), QFont::Bold);
  EXPECT_TRUE(formatOf("schräg").fontItalic());
  EXPECT_TRUE(formatOf("unten").fontUnderline());
  // "Wort" has to be plain here, or the Bold command below would prove nothing.
  EXPECT_LT(formatOf("Wort").fontWeight(), QFont::Bold);

  SelectWord(*memo, "Wort");
  ASSERT_TRUE(memo->Execute(TMemoCommand::Bold));
  EXPECT_TRUE(memo->Modified());
  // Taken before the text is written, so the comparison with the second memo covers the whole way
  // from document to RTF and back.
  const std::string shown = DocumentDigest(*memo->RichEdit()->document());
  memo->UpdateRecord();
  Data->Post();
  const std::string stored = Stored();
  ASSERT_TRUE(stored.starts_with("{\\rtf")) << stored;

  // Reopened, the stored RTF gives the same document.
  THldDBMemo* again = Bound(true);
  EXPECT_EQ(DocumentDigest(*again->RichEdit()->document()), shown);
  QTextCursor word = again->RichEdit()->document()->find("Wort");
  EXPECT_GE(word.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(HldMemoTest, PlainTextReadsAndWritesLinesWithCrLf) {
  GoTo(2);
  THldDBMemo* memo = Bound(false);
  // Through member 8 the lines are joined with CR LF, while the editor's own plain text has a bare
  // line feed between them.
  EXPECT_EQ(ReadMember(*memo, 8, true).Text, u"Zeile 1\r\nZeile 2");
  EXPECT_EQ(WriteMember(*memo, 8, u"a\r\nb\r\nc").Status, 0);
  EXPECT_TRUE(memo->Modified());
  memo->UpdateRecord();
  Data->Post();
  EXPECT_EQ(Stored(), "a\r\nb\r\nc");
  THldDBMemo* again = Bound(false);
  EXPECT_EQ(ReadMember(*again, 8, true).Text, u"a\r\nb\r\nc");
  // A plain memo shows an RTF value as its text and leaves it alone.
  GoTo(1);
  EXPECT_EQ(again->RichEdit()->toPlainText().toStdString(), "Ein fettes Wort, schräg und unten.\nZweite Zeile");
  // Nothing was edited, so nothing may be written: storing the text as shown would replace the RTF
  // and lose its formats.
  again->UpdateRecord();
  EXPECT_EQ(Stored(), RichValue);
}

TEST_F(HldMemoTest, ADamagedValueShowsWhatIsReadableAndIsKeptUntilTheUserEdits) {
  GoTo(4);
  THldDBMemo* memo = Bound(true);
  // The form is shown so that the bar and the editor get their places, which are compared below.
  Form->show();
  EXPECT_TRUE(memo->Damaged());
  EXPECT_FALSE(memo->DamageBar()->isHidden());
  EXPECT_EQ(memo->DamageBar()->text().toStdString(),
            "Der formatierte Text ist beschädigt; gezeigt wird, was lesbar ist.");
  // The bar stands inside the control above the text.
  EXPECT_LE(memo->DamageBar()->geometry().bottom(), memo->InnerEdit()->geometry().top());
  EXPECT_EQ(memo->RichEdit()->toPlainText().toStdString(), "Lesbarer Anfang fett");
  // Without an edit the data set does not even enter the edit state. Writing what is shown would
  // replace the original bytes, from which more might still be recovered.
  memo->UpdateRecord();
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(), DamagedValue);

  // One typed character makes the memo modified. From here on the document as shown is what gets
  // stored, so the new value is whole RTF and reads back undamaged.
  memo->RichEdit()->moveCursor(QTextCursor::End);
  TypeKey(*memo, "!");
  memo->UpdateRecord();
  Data->Post();
  QTextDocument reread;
  EXPECT_FALSE(ReadRtfDocument(Stored(), reread).Damaged);
  EXPECT_EQ(reread.toPlainText().toStdString(), "Lesbarer Anfang fett!");
  // A sound value hides the bar.
  GoTo(1);
  EXPECT_TRUE(memo->DamageBar()->isHidden());
}

// A rich memo stores RTF, but with no text left it has to store an empty string and not an RTF
// frame around nothing.
TEST_F(HldMemoTest, DeletingAllRichTextStoresAnEmptyString) {
  THldDBMemo* memo = Bound(true);
  memo->RichEdit()->selectAll();
  ASSERT_TRUE(memo->Execute(TMemoCommand::Delete));
  memo->UpdateRecord();
  Data->Post();
  EXPECT_EQ(Stored(), "");
  // An empty field shows an empty memo.
  GoTo(3);
  EXPECT_TRUE(memo->RichEdit()->document()->isEmpty());
  EXPECT_FALSE(memo->Damaged());
}

TEST_F(HldMemoTest, ALongTextScrollsAndARichTextTooLongForItsColumnIsRefused) {
  GoTo(2);
  THldDBMemo* memo = Bound(false);
  Form->resize(400, 300);
  Form->show();
  std::u16string lines;
  // Forty lines are far more than a memo 120 pixels high can show, so the scroll bar must get a
  // range.
  for (int i = 1; i <= 40; ++i) lines += u"Zeile " + AnsiToWide(std::to_string(i)) + u"\r\n";
  WriteMember(*memo, 8, lines);
  // Pending layout work has to run before the scroll range can be relied on.
  QApplication::processEvents();
  EXPECT_GT(memo->RichEdit()->verticalScrollBar()->maximum(), 0);
  Data->Cancel();

  // The limit of 40 characters applies to the RTF that would be stored and not to the visible
  // text, which is why even "xy" is refused.
  THldDBMemo* shortText = Bound(true, "Kurz");
  GoTo(3);
  shortText->RichEdit()->moveCursor(QTextCursor::End);
  TypeKey(*shortText, "y");
  EXPECT_EQ(Raised([&] { shortText->UpdateRecord(); }),
            "Der Text passt nicht in das Feld \"Kurz\" (höchstens 40 Zeichen).");
  // After the refusal the typed text stays in the editor and the field keeps its old value, so no
  // input is lost.
  EXPECT_EQ(shortText->RichEdit()->toPlainText().toStdString(), "xy");
  EXPECT_EQ(Data->FieldByName("Kurz")->AsString(), "x");
  Data->Cancel();
}

TEST_F(HldMemoTest, PopupItemsFollowTheState) {
  THldDBMemo* memo = Bound(true);
  using C = TMemoCommand;
  // Each row names the commands that must be enabled; the loop below expects the others to be
  // disabled. Without AutoEdit the commands that change text go, while Undo and Find stay. Font
  // stays for a plain memo that is not editable, since there it sets the control's font and not
  // the text's. Without export, Cut and Copy go together with the two save commands, as they too
  // take text out. Bold, Italic, Underline and Bullets need a rich memo, and SaveSelection needs a
  // selection.
  struct Case {
    const char* Name;
    bool AutoEdit, AllowExport, Formatting, Empty, Selected;
    std::vector<C> Enabled;
  } cases[] = {
      {"editable rich with selection", true, true, true, false, true,
       {C::Undo, C::Cut, C::Copy, C::Paste, C::Delete, C::SelectAll, C::Find, C::Replace, C::Bold, C::Italic,
        C::Underline, C::Font, C::Bullets, C::LoadText, C::SaveText, C::SaveSelection}},
      {"not editable", false, true, true, false, true,
       {C::Undo, C::Copy, C::SelectAll, C::Find, C::SaveText, C::SaveSelection}},
      {"not editable plain", false, true, false, false, false,
       {C::Undo, C::Copy, C::SelectAll, C::Find, C::Font, C::SaveText}},
      {"no export", true, false, true, false, true,
       {C::Undo, C::Paste, C::Delete, C::SelectAll, C::Find, C::Replace, C::Bold, C::Italic, C::Underline, C::Font,
        C::Bullets, C::LoadText}},
      {"plain, empty", true, true, false, true, false,
       {C::Undo, C::Cut, C::Paste, C::Delete, C::SelectAll, C::Find, C::Replace, C::Font, C::LoadText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Source.SetAutoEdit(c.AutoEdit);
    memo->SetAllowExport(c.AllowExport);
    memo->SetFormatting(c.Formatting);
    // Record 3 has no Notiz and gives the empty memo. The word is selected only after the move,
    // which shows the record's value anew, and UpdateActions comes last so that it sees the row's
    // whole state.
    GoTo(c.Empty ? 3 : 1);
    if (c.Selected) SelectWord(*memo, "Wort");
    memo->UpdateActions();
    // Walks the numeric range from Undo to SaveSelection, so a command added between the two is
    // checked in each row as well.
    for (int32_t tag = int32_t(C::Undo); tag <= int32_t(C::SaveSelection); ++tag) {
      const bool expected = std::find(c.Enabled.begin(), c.Enabled.end(), C(tag)) != c.Enabled.end();
      EXPECT_EQ(memo->Action(C(tag))->Enabled(), expected) << memo->Action(C(tag))->Caption();
    }
  }
  // In the edit state a data source without AutoEdit lets the user edit.
  Source.SetAutoEdit(false);
  // The edit is opened by the data set itself, so the memo is editable although it could not have
  // started the edit.
  Data->Edit();
  memo->UpdateActions();
  EXPECT_TRUE(memo->Action(C::Paste)->Enabled());
  Data->Cancel();
  // Checked states follow the caret's format.
  Source.SetAutoEdit(true);
  memo->SetFormatting(true);
  memo->ShowStoredValue(RichValue);
  SelectWord(*memo, "fettes");
  memo->UpdateActions();
  EXPECT_TRUE(memo->Action(C::Bold)->Checked());
  EXPECT_FALSE(memo->Action(C::Italic)->Checked());
}

TEST_F(HldMemoTest, PastingFormattedContentInsertsPlainText) {
  THldDBMemo* memo = Bound(true);
  memo->RichEdit()->moveCursor(QTextCursor::End);
  // The clipboard takes ownership of this object. It offers the word both as bold HTML and as
  // plain text, so a paste that took the HTML would show up as bold.
  auto* mime = new QMimeData;
  mime->setHtml("<b>Fett</b>");
  mime->setText("Fett");
  QApplication::clipboard()->setMimeData(mime);
  memo->RichEdit()->paste();
  // Case has to count here: otherwise the search would stop at the earlier "fettes", which is
  // bold, and the check would look at the wrong word.
  QTextCursor pasted = memo->RichEdit()->document()->find("Fett", 0, QTextDocument::FindCaseSensitively);
  ASSERT_FALSE(pasted.isNull());
  EXPECT_LT(pasted.charFormat().fontWeight(), QFont::Bold);
  // The menu and the keys take the clipboard's plain text, CR LF as lines.
  Dialogs.SetClipboardText(u"eins\r\nzwei");
  memo->RichEdit()->moveCursor(QTextCursor::End);
  ASSERT_TRUE(memo->Execute(TMemoCommand::Paste));
  // The pastes follow each other without a gap, since each goes in at the end of the text: "Fett"
  // from before, then "eins", a new line and "zwei".
  EXPECT_TRUE(memo->RichEdit()->toPlainText().endsWith("Zweite ZeileFetteins\nzwei"))
      << memo->RichEdit()->toPlainText().toStdString();
  Dialogs.SetClipboardText(u"drei");
  QTest::keyClick(memo->InnerEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(memo->RichEdit()->toPlainText().endsWith("zweidrei"));
  EXPECT_TRUE(memo->Modified());
  Data->Cancel();
}

TEST_F(HldMemoTest, FindMovesOnFromAMatchAndReplaceAllEnds) {
  THldMemo* memo = new THldMemo(Form);
  memo->SetFormatting(true);
  WriteMember(*memo, 8, u"Wort und Wort und wort");
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  TFindOptions options;
  options.FindText = u"Wort";
  // The text has "Wort" at 0 and 9 and "wort" at 18. With case ignored, three searches step
  // through them; the fourth finds nothing, does not wrap round to the start and leaves the
  // selection at 18.
  struct Step {
    bool MatchCase;
    bool Found;
    int Start;
  } steps[] = {{false, true, 0}, {false, true, 9}, {false, true, 18}, {false, false, 18}};
  for (const Step& s : steps) {
    options.MatchCase = s.MatchCase;
    EXPECT_EQ(memo->FindNext(options), s.Found);
    EXPECT_EQ(memo->RichEdit()->textCursor().selectionStart(), s.Start);
  }
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  // With case counted the word at 18 drops out, so two searches succeed and the third fails.
  options.MatchCase = true;
  options.WholeWord = true;
  EXPECT_TRUE(memo->FindNext(options));
  EXPECT_TRUE(memo->FindNext(options));
  EXPECT_FALSE(memo->FindNext(options));

  WriteMember(*memo, 8, u"a ba a");
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  TFindOptions replace;
  replace.FindText = u"a";
  // The replacement contains the search text, so the search has to go on behind what was just
  // inserted or it would never end. "a ba a" has three matches and becomes "aa baa aa"; the one
  // inside "ba" counts because WholeWord is off.
  replace.ReplaceText = u"aa";
  replace.ReplaceAll = true;
  memo->ReplaceText(replace);
  EXPECT_EQ(memo->RichEdit()->toPlainText().toStdString(), "aa baa aa");
  // One replacement without ReplaceAll.
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  replace.FindText = u"aa";
  replace.ReplaceText = u"c";
  replace.ReplaceAll = false;
  // The caret stands at the start with nothing selected, and a single call still both finds the
  // first match and replaces it.
  memo->ReplaceText(replace);
  EXPECT_EQ(memo->RichEdit()->toPlainText().toStdString(), "c baa aa");
}

TEST_F(HldMemoTest, ReplacingInABoundMemoStoresTheText) {
  GoTo(2);
  THldDBMemo* memo = Bound(false);
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  TFindOptions replace;
  replace.FindText = u"Zeile";
  replace.ReplaceText = u"Reihe";
  replace.ReplaceAll = true;
  // No UpdateRecord follows: in a bound memo the replacement itself takes the text into the field.
  // The record is still being edited at this point, so Cancel can undo it.
  memo->ReplaceText(replace);
  EXPECT_EQ(Stored(), "Reihe 1\r\nReihe 2");
  Data->Cancel();
}

TEST_F(HldMemoTest, FilesAreSavedAsPlainTextUnlessRtfAndFailuresKeepTheText) {
  THldDBMemo* memo = Bound(true);
  const std::string txt = FDir.Path() + "/x.txt";
  const std::string rtf = FDir.Path() + "/x.rtf";
  // The path queued here answers the next file dialog. Its extension decides the format: .txt
  // gives plain text even from a rich memo, .rtf gives RTF.
  Dialogs.Answer(txt);
  ASSERT_TRUE(memo->Execute(TMemoCommand::SaveText));
  // The file has one byte per letter, with E4 for the umlaut, and CR LF between the lines.
  EXPECT_EQ(ReadFile(txt), "Ein fettes Wort, schr\xE4g und unten.\r\nZweite Zeile");
  // Saving as plain text must not switch the memo itself to plain.
  EXPECT_TRUE(memo->Formatting());
  EXPECT_EQ(Dialogs.Calls().back().Request.Filter, u"Rich Text (*.rtf)|*.rtf|Text (*.txt)|*.txt|Alle Dateien (*.*)|*.*");
  EXPECT_EQ(Dialogs.Calls().back().Request.DefaultExt, "rtf");

  // Without a selection the selection command saves everything.
  memo->RichEdit()->moveCursor(QTextCursor::Start);
  Dialogs.Answer(rtf);
  ASSERT_TRUE(memo->Execute(TMemoCommand::SaveText));
  QTextDocument saved;
  // Reading the file back and comparing digests checks the formats without tying the test to the
  // exact RTF that is written.
  ReadRtfDocument(ReadFile(rtf), saved);
  EXPECT_EQ(DocumentDigest(saved), DocumentDigest(*memo->RichEdit()->document()));
  SelectWord(*memo, "fettes");
  Dialogs.Answer(txt);
  // x.txt is already there from the first save, and the box that comes up before it is written
  // again is answered with yes.
  Boxes.Answer(IDYES);
  ASSERT_TRUE(memo->Execute(TMemoCommand::SaveSelection));
  EXPECT_EQ(ReadFile(txt), "fettes");

  // A file that cannot be read or written: the box, and the text stays.
  const QString before = memo->RichEdit()->toPlainText();
  // Neither path can be used: fehlt.txt does not exist, and the folder kein is not there. Execute
  // returns true all the same, because the command did run and reported the failure in a box
  // itself.
  Dialogs.Answer(FDir.Path() + "/fehlt.txt");
  Boxes.Answer(IDOK);
  ASSERT_TRUE(memo->Execute(TMemoCommand::LoadText));
  Dialogs.Answer(FDir.Path() + "/kein/ordner.txt");
  Boxes.Answer(IDOK);
  ASSERT_TRUE(memo->Execute(TMemoCommand::SaveText));
  const std::vector<std::string> shown = Boxes.Shown();
  // The checks below count from the end of the list, so boxes shown earlier do not shift them;
  // this line makes sure that two entries exist.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_TRUE(shown[shown.size() - 2].starts_with("Fehler: Die Datei " + FDir.Path() +
                                                  "/fehlt.txt kann nicht gelesen werden.\n"))
      << shown[shown.size() - 2];
  EXPECT_TRUE(shown.back().starts_with("Fehler: Die Datei " + FDir.Path() +
                                       "/kein/ordner.txt kann nicht gespeichert werden.\n"))
      << shown.back();
  EXPECT_EQ(memo->RichEdit()->toPlainText(), before);

  // Loading a text file inserts its text at the caret; an RTF file into a
  // rich memo comes formatted.
  std::ofstream(txt, std::ios::binary) << "Gr\xC3\xB6\xC3\x9F" "e";
  // The file just written is UTF-8, with two bytes each for ö and ß, while the memo saved its own
  // text with one byte per letter, so loading has to cope with this encoding too. The temporary
  // stream closes at the end of its statement, so the file is complete before it is loaded.
  memo->RichEdit()->moveCursor(QTextCursor::End);
  Dialogs.Answer(txt);
  ASSERT_TRUE(memo->Execute(TMemoCommand::LoadText));
  EXPECT_TRUE(memo->RichEdit()->toPlainText().endsWith("ZeileGröße"));
  // The first load left the caret behind the inserted text, so this one continues directly after
  // "Größe".
  Dialogs.Answer(rtf);
  ASSERT_TRUE(memo->Execute(TMemoCommand::LoadText));
  EXPECT_TRUE(memo->RichEdit()->toPlainText().endsWith("GrößeEin fettes Wort, schräg und unten.\nZweite Zeile"));
  Data->Cancel();
}

TEST_F(HldMemoTest, ThePlainFontCommandSetsTheControlsAndTheMemoFont) {
  THldMemo* memo = new THldMemo(Form);
  TFont chosen;
  chosen.Name = "Courier New";
  chosen.Size = 14;
  Dialogs.AnswerFont(chosen);
  // In plain mode the font applies to the whole control and is also kept in MemoFont, where
  // THldMemoEditorForm picks up name and size when it is constructed.
  ASSERT_TRUE(memo->Execute(TMemoCommand::Font));
  EXPECT_EQ(memo->GetFont().Name, "Courier New");
  EXPECT_EQ(memo->GetFont().Size, 14);
  EXPECT_EQ(MemoFont().Name, "Courier New");
  EXPECT_EQ(MemoFont().Size, 14);
  // MemoFont outlives this memo. It is cleared so that the last check can show that the rich
  // command leaves it alone, and so that no later test starts with this font.
  MemoFont() = {};
  // Rich text: the selection takes the font.
  memo->SetFormatting(true);
  WriteMember(*memo, 8, u"eins zwei");
  SelectWord(*memo, "zwei");
  chosen.Style = {TFontStyle::fsBold};
  Dialogs.AnswerFont(chosen);
  ASSERT_TRUE(memo->Execute(TMemoCommand::Font));
  QTextCursor word = memo->RichEdit()->document()->find("zwei");
  EXPECT_EQ(word.charFormat().font().pointSize(), 14);
  EXPECT_GE(word.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(MemoFont().Name, "");
}

TEST_F(HldMemoTest, PropertiesGoThroughTheElementAndTheFactoryMakesTheMemo) {
  THldMemoField element;
  element.DataField = "Notiz";
  element.ReadOnly = 1;
  element.AllowExport = 0;
  // PlainText is the reverse of Formatting: 0 makes a rich memo, and a rich memo writes 0 back.
  element.PlainText = 0;
  element.WantReturns = 1;
  element.EnableNewOnly = -1;
  element.EnableCondition = "Kurz <> ''";
  element.ChangeAction.Text = "Geaendert";
  element.ColorFocused = 0x00FFFF;
  // The factory finds classes by name, so they have to be registered before CreateMaskControl. The
  // registration outlives the controls and is undone at the end of the test.
  RegisterHldMemoClasses();
  auto* memo = dynamic_cast<THldDBMemo*>(CreateMaskControl(element, Form, Form, &Source));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->BoundDataSource(), &Source);
  EXPECT_TRUE(memo->Formatting());
  EXPECT_FALSE(memo->AllowExport());
  EXPECT_TRUE(memo->EditReadOnly());
  EXPECT_TRUE(memo->ReadOnly());
  EXPECT_EQ(memo->GetOnChangeAction(), "Geaendert");
  EXPECT_EQ(memo->GetElementType(), "Memo");
  EXPECT_EQ(memo->GetQualifiedFieldName(), "Kunden.Notiz");
  // The list offers the memo and the text column but not Id, the record id.
  EXPECT_EQ(memo->GetValueList("DataField")->GetCommaText(), "Notiz,Kurz");
  EXPECT_TRUE(memo->IsPropertyVisible("Formatting"));

  THldMemoField written;
  // Starts at 0 so that the 1 found afterwards can only come from WriteProperties.
  written.Style = 0;
  memo->WriteProperties(written);
  EXPECT_EQ(written.Style, 1);
  EXPECT_EQ(written.DataField, "Notiz");
  EXPECT_EQ(written.ReadOnly, 1);
  EXPECT_EQ(written.AllowExport, 0);
  EXPECT_EQ(written.PlainText, 0);
  EXPECT_EQ(written.WantReturns, 1);
  EXPECT_EQ(written.EnableNewOnly, -1);
  EXPECT_EQ(written.EnableCondition, "Kurz <> ''");
  EXPECT_EQ(written.ColorFocused, TColor(0x00FFFF));
  // An action with a text is a procedure; an empty one keeps the kind read.
  EXPECT_EQ(written.ChangeAction.Kind, 1);
  EXPECT_EQ(written.ExitAction.Kind, 0);

  auto* copy = dynamic_cast<THldDBMemo*>(memo->Clone(Form));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Formatting());
  EXPECT_EQ(copy->GetDataField(), "Notiz");

  // A plain element without a field makes the plain class.
  THldMemoField plain;
  auto* unbound = dynamic_cast<THldMemo*>(CreateMaskControl(plain, Form, Form, &Source));
  ASSERT_NE(unbound, nullptr);
  // THldDBMemo derives from THldMemo, so the cast above would accept either class; this one rules
  // out the bound one.
  EXPECT_EQ(dynamic_cast<THldDBMemo*>(unbound), nullptr);
  EXPECT_FALSE(unbound->Formatting());
  EXPECT_TRUE(unbound->AllowExport());
  EXPECT_TRUE(unbound->WordWrap());
  UnregisterMaskControlClass("THldMemo");
  UnregisterMaskControlClass("THldDBMemo");
}


TEST_F(HldMemoTest, TheEditorWindowTakesAChangeIntoTheRecordWhenClosedWithCtrlF4) {
  GoTo(2);
  // The window has no owner and is not deleted by the test: closing it schedules the deletion,
  // which RunDeferredDeletes then carries out.
  auto* window = new THldMemoEditorForm(nullptr);
  window->SetDataSource(&Source);
  window->SetFormatting(false);
  window->SetDataField("Notiz");
  THldDBMemo* memo = window->Memo();
  EXPECT_EQ(window->FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_EQ(window->BorderIcons(), biSystemMenu);
  EXPECT_EQ(window->size(), QSize(487, 304));
  EXPECT_EQ(memo->GetFrameType(), THldFrameType::ftNone);
  window->Show();
  // Lets the layout size the memo before its geometry is compared with the window.
  QApplication::processEvents();
  EXPECT_EQ(memo->geometry(), window->rect());
  EXPECT_EQ(memo->RichEdit()->toPlainText().toStdString(), "Zeile 1\nZeile 2");
  // Enter and Tab go into the text.
  memo->RichEdit()->moveCursor(QTextCursor::End);
  QTest::keyClick(memo->InnerEdit(), Qt::Key_Return);
  QTest::keyClick(memo->InnerEdit(), Qt::Key_Tab);
  TypeKey(*memo, "x");
  bool closed = false;
  window->WindowClosed = [&](THldMemoEditorForm* Window) { closed = Window == window; };
  // Press and release are sent apart to show that the press alone leaves the window open. The memo
  // can still take the release, and the checks after it can run, because the window's deletion
  // waits for RunDeferredDeletes.
  QTest::keyPress(memo->InnerEdit(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_FALSE(closed);
  QTest::keyRelease(memo->InnerEdit(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_TRUE(closed);
  // Return became CR LF and Tab a tab character, so the third line is a tab and "x". The value is
  // in the field before Post; reading it again after the window is gone and Post has run shows
  // that it no longer depends on the memo.
  EXPECT_EQ(Stored(), "Zeile 1\r\nZeile 2\r\n\tx");
  RunDeferredDeletes();
  Data->Post();
  EXPECT_EQ(Stored(), "Zeile 1\r\nZeile 2\r\n\tx");
}

TEST_F(HldMemoTest, TheEditorWindowLeavesAnUnchangedRecordAlone) {
  // Record 4 holds the damaged value, so a needless write on closing would show at once: the memo
  // would store whole RTF in place of these bytes.
  GoTo(4);
  auto* window = new THldMemoEditorForm(nullptr);
  window->SetDataSource(&Source);
  window->SetFormatting(true);
  window->SetDataField("Notiz");
  window->Show();
  window->Close();
  RunDeferredDeletes();
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(), DamagedValue);
}

// The factory binds the field before it reads Formatting: a rich memo of a
// form shows its value with the formats.
TEST_F(HldMemoTest, AMemoMadeByTheFactoryShowsItsRichValueFormatted) {
  THldMemoField element;
  element.DataField = "Notiz";
  element.PlainText = 0;
  RegisterHldMemoClasses();
  auto* memo = dynamic_cast<THldDBMemo*>(CreateMaskControl(element, Form, Form, &Source));
  ASSERT_NE(memo, nullptr);
  QTextCursor word = memo->RichEdit()->document()->find("fettes");
  EXPECT_GE(word.charFormat().fontWeight(), QFont::Bold);
  // Switched to plain text, the unchanged value shows as its text.
  memo->SetFormatting(false);
  word = memo->RichEdit()->document()->find("fettes");
  EXPECT_LT(word.charFormat().fontWeight(), QFont::Bold);
  // Neither the binding by the factory nor the switch to plain text counts as an edit, so there is
  // nothing to write and the RTF with its formats stays in the record.
  memo->UpdateRecord();
  EXPECT_EQ(Stored(), RichValue);
  UnregisterMaskControlClass("THldMemo");
  UnregisterMaskControlClass("THldDBMemo");
}
