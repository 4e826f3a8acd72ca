/*
 * Drives a shown source memo by its own calls and by key events, then checks what the user or the
 * disk would get: text, saved bytes, styles, markers, dialogs, a PDF. The fixture makes a new memo
 * for each test, and its helpers reach through to the QScintilla control for what the memo does
 * not expose, such as style and marker numbers. Expected positions are characters counted from 0,
 * while the control's own positions are bytes of UTF-8, so a helper that mixes the two has to
 * convert. The colouring tests depend on whether a helper styles the text first or leaves it as
 * painting left it.
 */
#include "platform/ui/editor/SourceMemo.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <map>

#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/Printers.h"
#include "platform/ui/editor/KestrelPLStyler.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Binary mode keeps CR LF and lone LF as given. The stream is a temporary, so the file is flushed
// and closed when the statement ends and can be loaded right after.
void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream(Name, std::ios::binary) << Bytes;
}

// Makes the memo after the base fixture is set up and destroys it before the base is torn down, so
// the widget never outlives what the base provides. It is shown at a fixed size because painting
// and the number of visible lines depend on it.
class SourceMemoTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Memo = std::make_unique<TSourceMemo>();
    Memo->resize(600, 400);
    Memo->show();
  }
  void TearDown() override {
    Memo.reset();
    UiFixture::TearDown();
  }
  // The cast is unchecked: it holds only while the widget returned by the memo is a QsciScintilla
  // or derived from it.
  QsciScintilla& Control() { return *static_cast<QsciScintilla*>(Memo->Control()); }
  void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) { QTest::keyClick(Memo->Control(), K, M); }
  // The style of the character at Column of Line, with the text styled to
  // its end.
  int StyleAt(int32_t Line, int32_t Column) {
    QsciScintilla& C = Control();
    C.SendScintilla(QsciScintilla::SCI_COLOURISE, 0L, -1L);
    // Placing the caret turns the character column into the control's byte position, so umlauts
    // before Column do no harm. The price is that the caret moves and the whole text gets styled.
    Memo->SetCaret(Line, Column);
    return int(C.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, C.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)));
  }
  // The style at Column of Line as the control holds it, nothing styled.
  int StyleAtWithout(int32_t Line, int32_t Column) {
    QsciScintilla& C = Control();
    // Column is added to the line's start as a byte offset, which is right only when the
    // characters before it are ASCII. The caret and the styling stay untouched, so a test can see
    // what painting alone has coloured.
    return int(C.SendScintilla(QsciScintilla::SCI_GETSTYLEAT,
                               C.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, long(Line)) + Column));
  }

  TTempDir Dir;
  std::unique_ptr<TSourceMemo> Memo;
};

TEST_F(SourceMemoTest, AnyWindows1252FileSavesBackByteForByte) {
  // A zero byte, "€" (80h), an unassigned byte, umlauts, a 300-character
  // line, CR LF and a lone LF, no line end at the end.
  const std::string Bytes = std::string("x := \"a\0b\"\r\n", 12) + "\x80\x81 Gr\xF6\xDF" "e\n" + std::string(300, 'z') +
                            "\r\n..end";
  WriteFile(Dir / "a.mod", Bytes);
  EXPECT_FALSE(Memo->LoadFromFile(Dir / "a.mod"));
  // The unassigned byte 81h has to come back as U+0081 rather than a replacement character;
  // otherwise the save could not restore it.
  EXPECT_EQ(Memo->Line(1), u"€\u0081 Größe");
  EXPECT_EQ(Memo->LineLength(2), 300);
  EXPECT_FALSE(Memo->CanUndo());
  Memo->SaveToFile(Dir / "b.mod");
  EXPECT_EQ(FileContents(Dir / "b.mod"), Bytes);
}

TEST_F(SourceMemoTest, AFileThatCannotBeReadRaisesTheFileError) {
  EXPECT_THROW(Memo->LoadFromFile(Dir / "missing.mod"), EInOutError);
}

TEST_F(SourceMemoTest, ACharacterWithoutAWindows1252ByteBlocksTheSave) {
  WriteFile(Dir / "a.mod", "old");
  Memo->SetText(u"x := 1\r\ny := \"Ω\"");
  try {
    Memo->SaveToFile(Dir / "a.mod");
    ADD_FAILURE() << "saved";
  } catch (const ESourceCharacter& E) {
    EXPECT_EQ(E.Message(), u"Das Zeichen „Ω“ in Zeile 2, Spalte 7 kann nicht gespeichert werden.");
  }
  EXPECT_EQ(FileContents(Dir / "a.mod"), "old");
}

TEST_F(SourceMemoTest, AFailingWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string Old = "procedure Old;\r\nendproc\r\n";
  WriteFile(Dir / "a.mod", Old);
  Memo->SetText(std::u16string(5000, u'x'));
  {
    // The text needs 5000 bytes and the limit is 1000, so the write fails part way rather than at
    // opening. The inner block ends the limit before the folder is checked.
    TFileSizeLimit Limit(1000);
    EXPECT_THROW(Memo->SaveToFile(Dir / "a.mod"), EInOutError);
  }
  EXPECT_EQ(FileContents(Dir / "a.mod"), Old);
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"a.mod"});
  // A missing folder: nothing written either.
  EXPECT_THROW(Memo->SaveToFile(Dir / "no/a.mod"), EInOutError);
}

TEST_F(SourceMemoTest, LinesColumnsSelectionsAndMarksCountCharacters) {
  Memo->SetText(u"Größe := 1\r\nÄ€x := Größe");
  Memo->SetCaret(1, 3);
  EXPECT_EQ(Memo->CaretLine(), 1);
  EXPECT_EQ(Memo->CaretColumn(), 3);
  Memo->SetCaret(0, 500);  // clamped to the line
  // "Größe := 1" has 10 characters, so column 10 is the place behind the last one. A count of
  // UTF-8 bytes would give 12.
  EXPECT_EQ(Memo->CaretColumn(), 10);
  Memo->SetSelection(1, 1, 1, 3);
  EXPECT_EQ(Memo->SelectedText(), u"€x");
  Memo->ReplaceSelection(u"ö");
  EXPECT_EQ(Memo->Line(1), u"Äö := Größe");
  Memo->SetCaret(1, 8);
  EXPECT_EQ(Memo->WordAtCaret(), u"Größe");

  Memo->AddErrorMark(0, 0, 5);
  // After the replacement the line is "Äö := Größe", 11 characters long, so a mark from column 6
  // is cut from 100 to 5.
  Memo->AddErrorMark(1, 6, 100);  // not past the line
  EXPECT_EQ(Memo->ErrorMarks(), (std::vector<TSourceMemo::TErrorMark>{{0, 0, 5}, {1, 6, 5}}));
  Memo->ClearErrorMarks();
  EXPECT_TRUE(Memo->ErrorMarks().empty());
}

TEST_F(SourceMemoTest, OnlyTheEditingKeysStayBound) {
  Memo->SetText(u"Abc\r\nDef\r\nGhi");
  Memo->SelectAll();
  const std::u16string Before = Memo->Text();
  // Everything is selected first, so that a case change or a line command still bound to one of
  // these keys would have text to alter.
  for (Qt::Key K : {Qt::Key_U, Qt::Key_L, Qt::Key_T, Qt::Key_D}) Key(K, Qt::ControlModifier);
  Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Memo->Text(), Before);  // no lower case, no line cut, swap or copy

  Memo->SetCaret(0, 0);
  Key(Qt::Key_End);
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Return);
  // Backspace leaves "Ab" and Return opens an empty line. Shift+Left then selects the line end
  // just typed, CR and LF together, and Delete takes it out again, which joins the lines.
  Key(Qt::Key_Left, Qt::ShiftModifier);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Memo->Text(), u"Ab\r\nDef\r\nGhi");
  bool Toggled = false;
  Memo->OnOverwriteChanged = [&] { Toggled = true; };
  Key(Qt::Key_Insert);
  EXPECT_TRUE(Toggled);
  EXPECT_TRUE(Memo->Overwrite());
  Memo->SetCaret(1, 0);
  QTest::keyClicks(Memo->Control(), "XY");
  EXPECT_EQ(Memo->Line(1), u"XYf");  // "De" overwritten
  Key(Qt::Key_Z, Qt::ControlModifier);
  // Only a difference is asked for, so the test does not fix whether one undo takes back one typed
  // character or both. The redo after it must return to exactly "XYf".
  EXPECT_NE(Memo->Line(1), u"XYf");
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Memo->Line(1), u"XYf");
}

TEST_F(SourceMemoTest, ColoursFollowTheKestrelPLRules) {
  Memo->SetText(u"PRIMÄRDATEI x; fuß\r\n{ open\r\n still } Wiederhole 'a' \"b\" 0x1F .. rest\r\nende");
  struct Case {
    int32_t Line, Column;
    int Style;
  } Cases[] = {
      {0, 0, TKestrelPLStyler::stKeyword},  // case ignored, umlaut too
      {0, 16, TKestrelPLStyler::stDefault},  // "fuß" is a keyword of jobs only
      {1, 3, TKestrelPLStyler::stComment},
      {2, 2, TKestrelPLStyler::stComment},  // the comment runs over the line end
      {2, 10, TKestrelPLStyler::stKeyword},
      {2, 21, TKestrelPLStyler::stString},
      {2, 25, TKestrelPLStyler::stString},
      {2, 29, TKestrelPLStyler::stNumber},
      {2, 36, TKestrelPLStyler::stComment},
      {3, 1, TKestrelPLStyler::stKeyword},
  };
  for (const Case& C : Cases) EXPECT_EQ(StyleAt(C.Line, C.Column), C.Style) << C.Line << ":" << C.Column;
  Memo->SetStyler(TSourceStylerKind::Job);
  EXPECT_EQ(StyleAt(0, 16), TKestrelPLStyler::stKeyword);

  // Closing the comment on its first line restyles the lines after it.
  Memo->ReplaceLine(1, u"{ open }");
  EXPECT_EQ(StyleAt(2, 2), TKestrelPLStyler::stDefault);
}

// Lines of ".." comments, keywords, strings and numbers, with the lines
// of Special in their places, joined by CR LF.
std::u16string LongModule(int32_t Lines, const std::map<int32_t, std::u16string>& Special) {
  std::u16string Text;
  for (int32_t L = 0; L < Lines; ++L) {
    if (L > 0) Text += u"\r\n";
    const auto S = Special.find(L);
    // Filler lines start with two spaces and "if", so column 2 is a keyword character with only
    // ASCII before it, as StyleAtWithout needs.
    Text += S != Special.end() ? S->second
                               : u"  if x" + QString::number(L).toStdU16String() + u" > 0x1F then s := \"Größe\" .. Zeile";
  }
  return Text;
}

// The styles of lines [From, To) of a control, position by position.
std::string LineStyles(QsciScintilla& C, long From, long To) {
  std::string Styles;
  const long End = C.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, To);
  // One digit or other character is added per byte, not per character, so both controls must hold
  // the same text for two results to be comparable. To is exclusive: the loop stops at the start
  // of that line.
  for (long P = C.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, From); P < End; ++P)
    Styles += char('0' + C.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, P));
  return Styles;
}

TEST_F(SourceMemoTest, AJumpDownALongTextColoursTheShownLinesAsStylingTheWholeTextDoes) {
  struct Case {
    const char* Name;
    std::map<int32_t, std::u16string> Special;
    std::vector<int32_t> Tops;  // the views one after the other
  } Cases[] = {
      {"a comment over lines above", {{5, u"{ a comment"}, {6, u"  if 1"}, {8, u"  closed } x := 1"}}, {1200, 600, 0, 1450}},
      {"a comment open in the first view", {{20, u"x { open"}, {900, u"} if 1"}}, {1200, 700, 1000}},
      {"a comment running into the view", {{1100, u"x := 1 { open"}, {1210, u"still } if"}}, {600, 1200, 1150, 700, 0}},
      {"braces in a text and a .. comment", {{300, u"s := 'a{b' ..{ no comment"}}, {1200, 100, 301}},
      {"a comment never closed", {{700, u"x { open"}}, {1200, 800, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::u16string Text = LongModule(1500, C.Special);
    TSourceMemo Whole;
    Whole.SetText(Text);
    QsciScintilla& Reference = *static_cast<QsciScintilla*>(Whole.Control());
    Reference.SendScintilla(QsciScintilla::SCI_COLOURISE, 0L, -1L);
    Memo->SetText(Text);
    Control().viewport()->repaint();
    for (int32_t Top : C.Tops) {
      Memo->SetTopLine(Top);
      // The repaint is immediate and the event loop then runs what is queued, so the styles are
      // read after both and not in a half-finished state.
      Control().viewport()->repaint();
      QApplication::processEvents();
      ASSERT_EQ(Memo->TopLine(), Top);
      const long Bottom = Top + Memo->VisibleLines();
      EXPECT_EQ(LineStyles(Control(), Top, Bottom), LineStyles(Reference, Top, Bottom)) << Top;
    }
  }
  // Lines above the first jump are left until shown.
  Memo->SetText(LongModule(1500, {}));
  Control().viewport()->repaint();
  Memo->SetTopLine(1200);
  Control().viewport()->repaint();
  EXPECT_EQ(StyleAtWithout(700, 2), TKestrelPLStyler::stDefault);
  // An edit above the view opens a comment that runs into it.
  Memo->ReplaceLine(700, u"{ open");
  Control().viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(StyleAtWithout(1210, 2), TKestrelPLStyler::stComment);
  EXPECT_EQ(StyleAtWithout(701, 2), TKestrelPLStyler::stComment);
}

TEST_F(SourceMemoTest, BreakpointFlagsMoveWithTheText) {
  Memo->SetText(u"a\r\nb\r\nc");
  int32_t Clicked = -1;
  Memo->OnGutterClick = [&](int32_t L) { Clicked = L; };
  Memo->SetBreakpointFlag(1, true);
  Memo->SetCaret(0, 0);
  Key(Qt::Key_Return);
  EXPECT_EQ(Memo->BreakpointLines(), std::vector<int32_t>{2});
  EXPECT_TRUE(Memo->BreakpointFlag(2));
  Memo->SetExecutionLine(3);
  EXPECT_EQ(Memo->ExecutionLine(), 3);
  Memo->SetExecutionLine(9);
  EXPECT_EQ(Memo->ExecutionLine(), -1);
  // The execution marks move with the text too; a new line takes them all.
  auto Marked = [&] {
    std::vector<int32_t> Lines;
    // The mask ~1 finds each marker number except 0, so breakpoint and execution marks land in one
    // list, and a line carrying several markers is listed once.
    for (int L = Control().markerFindNext(0, ~1); L >= 0; L = Control().markerFindNext(L + 1, ~1)) Lines.push_back(L);
    return Lines;
  };
  Memo->SetExecutionLine(1);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{1, 2}));  // with the breakpoint
  Memo->SetExecutionLine(0);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0, 2}));
  // The same line again leaves its marks as they are.
  Memo->SetExecutionLine(0);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0, 2}));
  // Bits 2 and 3 are the two markers of an execution line. Both must be there after the repeated
  // call.
  EXPECT_EQ(Control().markersAtLine(0) & ~1, 0b1100);
  Memo->SetCaret(0, 0);
  Key(Qt::Key_Return);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{1, 3}));
  // The line it was set on, after the marks moved off it.
  Memo->SetExecutionLine(0);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0, 3}));
  Memo->SetExecutionLine(2);
  EXPECT_EQ(Marked(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Control().markersAtLine(2) & ~1, 0b1100);
  Memo->SetExecutionLine(-1);
  EXPECT_EQ(Marked(), std::vector<int32_t>{3});
  (void)Clicked;
}

// With no assistive tool active the control's accessible interface is a
// plain widget's (QScintilla's counts the text up to the caret at every
// caret move or scroll); once one becomes active the control answers with
// QScintilla's, which reads the text, and so does a control made then.
TEST_F(SourceMemoTest, AnAssistiveToolGetsTheTextInterfaceOnceItIsActive) {
  Memo->SetText(u"eins\r\nzwei");
  ASSERT_FALSE(QAccessible::isActive());
  QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(Memo->Control());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->role(), QAccessible::EditableText);
  EXPECT_EQ(plain->textInterface(), nullptr);
  // The active state belongs to the whole process, not to one control. The memo made earlier must
  // switch over on its next query, and the state is cleared below so that the last memo starts
  // plain again.
  QAccessible::setActive(true);
  QAccessibleInterface* full = QAccessible::queryAccessibleInterface(Memo->Control());
  ASSERT_NE(full, nullptr);
  ASSERT_NE(full->textInterface(), nullptr);
  EXPECT_EQ(full->textInterface()->text(0, 4), QStringLiteral("eins"));
  {
    TSourceMemo later;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(later.Control());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->textInterface(), nullptr);
  }
  QAccessible::setActive(false);
  TSourceMemo after;
  QAccessibleInterface* again = QAccessible::queryAccessibleInterface(after.Control());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->textInterface(), nullptr);
}

TEST_F(SourceMemoTest, TheFindDialogSearchesInItsDirectionAndSaysWhenNothingIsFound) {
  TScriptedFileDialogs Dialogs;
  Memo->SetText(u"a x b x c");
  std::u16string Stored;
  Memo->OnDialogFind = [&](const std::u16string& T) { Stored = T; };
  Memo->ShowFindDialog(u"x");
  TFindDialog* Dialog = Memo->FindDialog();
  ASSERT_NE(Dialog, nullptr);
  ASSERT_EQ(Dialogs.FindDialogs().size(), 1u);
  Memo->SetCaret(0, 9);
  // Takes the first radio button found in the dialog, so the test relies on that one being the
  // upward direction.
  auto* Up = Dialog->findChild<QRadioButton*>();
  ASSERT_NE(Up, nullptr);
  Up->setChecked(true);
  ASSERT_NE(Dialog->OnFind, nullptr);
  Dialog->OnFind(Dialog->Options());
  EXPECT_EQ(Stored, u"x");
  int32_t L1, C1, L2, C2;
  Memo->GetSelection(L1, C1, L2, C2);
  EXPECT_EQ(C1, 6);
  // The search upward goes on from the start of the selected match. In "a x b x c" the caret at 9
  // finds column 6, then 2, and the third search finds nothing and brings up the message.
  Dialog->OnFind(Dialog->Options());
  Memo->GetSelection(L1, C1, L2, C2);
  EXPECT_EQ(C1, 2);
  // The answer is set before the search that raises the box, because the box is answered within
  // that call.
  Boxes.Answer(IDOK);
  Dialog->OnFind(Dialog->Options());
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Text, u"Der Text wurde nicht gefunden.");

  Memo->ShowReplaceDialog();
  TFindDialog* Replace = Memo->ReplaceDialog();
  TFindOptions All;
  // The upper-case pattern shows that case is ignored unless the options ask otherwise: both
  // lower-case "x" are replaced, wherever the caret stands.
  All.FindText = u"X";
  All.ReplaceText = u"yy";
  All.ReplaceAll = true;
  Replace->OnReplace(All);
  EXPECT_EQ(Memo->Text(), u"a yy b yy c");
}

TEST_F(SourceMemoTest, PrintingFillsAsManyPagesAsTheTextNeeds) {
  TListedPrinters PdfOnly;
  TPrinter Printer;
  Printer.FileName = Dir / "a.pdf";
  std::u16string Text;
  for (int i = 0; i < 200; ++i) Text += u"x := \"Größe\" .. line\r\n";
  Memo->SetText(Text);
  ASSERT_TRUE(Memo->Print(Printer));
  EXPECT_EQ(FileContents(Dir / "a.pdf").substr(0, 4), "%PDF");
  // Needs the pdfinfo tool on the path. Its error output is discarded, so when it is missing no
  // line is read, Pages stays 0 and the last check fails.
  FILE* Info = popen(("pdfinfo '" + (Dir / "a.pdf") + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(Info, nullptr);
  int Pages = 0;
  char Line[256];
  while (fgets(Line, sizeof Line, Info))
    if (sscanf(Line, "Pages: %d", &Pages) == 1) break;
  pclose(Info);
  // An A4 page is about 842 points high, so at 10 points a line it holds at most 84 lines even
  // without margins; 200 lines therefore need at least three pages.
  EXPECT_GT(Pages, 2) << "200 lines of 10 points take more than two pages of A4";
}

}  // namespace
