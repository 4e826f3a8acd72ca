/*
 * Drives a shown source editor frame through its actions, commands and key presses, then compares
 * what the memo, the status panels, the file on disk and the script host hold afterwards.
 * OpenModule writes a source file, ties the frame to a module and the host, and loads the text;
 * the tests go on from there. Message boxes are answered from a script, and the frame's
 * ExecuteDialog hook takes the place of a modal dialog, so no test waits for a user. An answer or
 * a hook has to be set before the command that needs it.
 */
#include "app/shell/SourceEditorFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <fstream>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QComboBox>
#include <QTest>

#include "app/shell/SourceEditorDialogs.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// The frame belongs to Owner, so the raw pointer Frame is valid from SetUp until TearDown resets
// Owner.
class SourceEditorFrameTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    Owner = std::make_unique<TComponent>(nullptr);
    Frame = new TSourceEditorFrm(Owner.get());
    Frame->resize(600, 400);
    Frame->show();
  }
  void TearDown() override {
    // The frame goes before the base fixture is taken down, because it holds raw pointers to the
    // module and to the host.
    Owner.reset();
    ScriptingTest::TearDown();
  }
  // A module file, compiled and loaded when asked, opened in the frame
  // with the host.
  void OpenModule(const std::string& Name, const std::vector<std::string>& Lines, bool Compile = true) {
    // With Compile false the module is neither compiled nor loaded into the host, which is enough
    // for tests that work on the text alone and lets them use source that is unfinished, such as
    // an open call.
    File = WriteFile(Name, Lines);
    TKdbEasyModule& M = Module(Name);
    if (Compile) {
      M.Compile();
      FHost->LoadProgram(M.FileName());
    }
    // Module and host are set before loading, since LoadFromFile also fetches the file's
    // breakpoints from the host.
    Frame->Module = &M;
    Frame->Scripting = FHost.get();
    Frame->LoadFromFile(File);
  }
  // The lines the host holds breakpoints on for the file.
  std::vector<int32_t> HostBreakpoints() {
    // A second module under the same file name asks the host afresh, so the result shows what the
    // host stores and not what the editor marks. The lines are sorted to make the comparison
    // independent of the host's order.
    TKdbEasyModule Reader;
    Reader.SetScripting(FHost.get());
    Reader.SetFileName(File);
    Reader.LoadBreakpoints();
    std::vector<int32_t> Lines;
    for (int32_t i = 0; i < Reader.GetBreakpointCount(); ++i) Lines.push_back(Reader.GetBreakpointLine(i));
    std::sort(Lines.begin(), Lines.end());
    return Lines;
  }
  // Panel texts are in the ANSI code page; as UTF-8 they compare with literals such as "Geändert".
  std::string Panel(int32_t I) { return AnsiToUtf8(Frame->SourceEditorStatusBar->PanelText(I)); }

  TScriptedMessageBoxes Boxes;
  std::unique_ptr<TComponent> Owner;
  TSourceEditorFrm* Frame = nullptr;
  std::string File;
};

const std::vector<std::string> Procedure = {"module", "procedure P", "dim a: Integer", "a := 1", "a := 2",
                                            "endproc"};

TEST_F(SourceEditorFrameTest, BreakpointsGoToTheHostAndComeBackOnLoading) {
  OpenModule("halt.mod", Procedure);
  EXPECT_EQ(Frame->ModuleName(), "halt.mod");
  Frame->MemoEditor->SetCaret(3, 0);
  // Enabled is worked out by Update, so it has to run before the state is read, here and again
  // after the host is taken away.
  Frame->ActDebugToggleBreakpoint->Update();
  ASSERT_TRUE(Frame->ActDebugToggleBreakpoint->Enabled());
  Frame->ActDebugToggleBreakpoint->Execute();
  EXPECT_EQ(HostBreakpoints(), std::vector<int32_t>{4});
  EXPECT_EQ(Frame->MemoEditor->BreakpointLines(), std::vector<int32_t>{3});
  Frame->ToggleBreakpoint(5);
  Frame->ToggleBreakpoint(5);  // twice: gone again
  EXPECT_EQ(HostBreakpoints(), std::vector<int32_t>{4});

  Frame->MemoEditor->ClearBreakpointFlags();
  Frame->LoadFromFile(File);
  EXPECT_EQ(Frame->MemoEditor->BreakpointLines(), std::vector<int32_t>{3});

  Frame->Scripting = nullptr;
  Frame->ActDebugToggleBreakpoint->Update();
  EXPECT_FALSE(Frame->ActDebugToggleBreakpoint->Enabled());
}

TEST_F(SourceEditorFrameTest, TheStatusShowsPositionChangesAndModeAndSavingEmptiesTheUndoList) {
  OpenModule("status.mod", Procedure);
  EXPECT_EQ(Panel(0), "1:1");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(Panel(2), "Einfügen");
  EXPECT_FALSE(Frame->IsModified());
  Frame->MemoEditor->SetCaret(1, 3);
  QTest::keyClicks(Frame->MemoEditor->Control(), "x");
  QApplication::processEvents();  // the caret's move is told when the control paints
  EXPECT_EQ(Panel(0), "2:5");
  EXPECT_EQ(Panel(1), "Geändert");
  QTest::keyClick(Frame->MemoEditor->Control(), Qt::Key_Insert);
  EXPECT_EQ(Panel(2), "Überschreiben");
  EXPECT_TRUE(Frame->IsModified());
  Frame->SaveToFile(File);
  EXPECT_EQ(Panel(1), "");
  EXPECT_FALSE(Frame->MemoEditor->CanUndo());
  EXPECT_FALSE(Frame->IsModified());
  // "module" and its line end CR LF take bytes 0 to 7, so the second line starts at byte 8. With
  // the "x" after "pro" it is 12 bytes long.
  EXPECT_EQ(FileContents(File).substr(8, 12), "proxcedure P");

  // Uncommenting lines without ".." changes nothing; commenting does.
  Frame->MemoEditor->SetSelection(1, 0, 3, 2);
  Frame->UncommentLines();
  EXPECT_FALSE(Frame->IsModified());
  Frame->CommentLines();
  EXPECT_TRUE(Frame->IsModified());
  EXPECT_EQ(AnsiToUtf8(WideToAnsi(Frame->MemoEditor->Line(3))), "..a := 1");
  Frame->UncommentLines();
  Frame->IndentLines();
  Frame->UnindentLines();
  EXPECT_EQ(Frame->MemoEditor->Line(2), u"dim a: Integer");
}

TEST_F(SourceEditorFrameTest, AUtf8SourceIsConvertedAndAnUnsavableCharacterKeepsTheFile) {
  const std::string Path = WriteFile("utf8.mod", {});
  const std::string Utf8 = "module\r\ndim s: String\r\ns := \"Größe\"";  // the literal's UTF-8 bytes
  // The bytes are written directly and in binary mode, so the file holds exactly this UTF-8 text,
  // against which the failed save is compared below.
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Utf8;
  Boxes.Answer(IDOK);
  Frame->LoadFromFile(Path);
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), "Die Datei " + Path +
                                                    " ist nicht im Zeichensatz Windows-1252 gespeichert; sie wird "
                                                    "beim Speichern umgewandelt.");
  // The converted text differs from the bytes on disk, so the frame counts as modified before
  // anything is typed.
  EXPECT_TRUE(Frame->IsModified());
  EXPECT_EQ(Frame->MemoEditor->Line(2), u"s := \"Größe\"");

  Frame->MemoEditor->SetCaret(2, 5);
  // Windows-1252 has no "Ω", so the text can't be saved. The exception must come before the file
  // is opened for writing, or the old contents would be lost.
  Frame->MemoEditor->ReplaceSelection(u"Ω");
  EXPECT_THROW(Frame->SaveToFile(Path), ESourceCharacter);
  EXPECT_EQ(FileContents(Path), Utf8);
  EXPECT_TRUE(Frame->IsModified());
}

TEST_F(SourceEditorFrameTest, FindNextSearchesTheStoredTextAndSaysWhenItIsNotThere) {
  TScriptedFileDialogs Dialogs;
  OpenModule("find.mod", Procedure);
  Frame->FindNext();  // nothing stored: nothing happens
  EXPECT_TRUE(Boxes.Boxes().empty());
  Frame->FindText();
  TFindDialog* Dialog = Frame->MemoEditor->FindDialog();
  ASSERT_NE(Dialog, nullptr);
  Dialog->SetFindText(u"fehlt");
  Boxes.Answer(IDOK);
  // Calling the handler directly does what the dialog's find button would do. The text is stored
  // although the search fails, which is what FindNext needs afterwards.
  Dialog->OnFind(Dialog->Options());
  EXPECT_EQ(Frame->LastSearchText(), u"fehlt");
  Boxes.Answer(IDOK);
  Frame->FindNext();
  // One box comes from the search in the dialog and one from FindNext.
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(Boxes.Boxes()[1].Text, u"Text nicht gefunden.");
  EXPECT_EQ(Boxes.Boxes()[1].Caption, u"Information");
  Frame->ReplaceText();
  EXPECT_EQ(Frame->LastSearchText(), u"");
}

TEST_F(SourceEditorFrameTest, GoToLineAndTheEditorOptionsTakeWhatTheDialogsGive) {
  OpenModule("goto.mod", std::vector<std::string>(40, "a := 1"), false);
  const int32_t Last = Frame->MemoEditor->LineCount() - 1;
  // "12" leads to index 11, as the dialog counts from 1. Numbers outside the text go to the
  // nearest end: "0" to the first line, "99999" to the last.
  for (auto [Text, Expected] : {std::pair{"12", 11}, {"0", 0}, {"99999", Last}}) {
    Frame->ExecuteDialog = [Text = Text](QDialog& D) {
      auto& Goto = static_cast<THldGotoLineNoDialog&>(D);
      EXPECT_EQ(Goto.windowTitle(), "Gehe zu Zeile");
      // The field starts with "1" in every round, even after the first one has left the caret at
      // index 11.
      EXPECT_EQ(Goto.LineNoEdit->text(), "1");
      Goto.LineNoEdit->setText(Text);
      return true;
    };
    Frame->GotoLine();
    EXPECT_EQ(Frame->MemoEditor->CaretLine(), Expected) << Text;
  }

  int Hooked = 0;
  Frame->OnEditorOptions = [&](TSourceEditorFrm&) { ++Hooked; };
  Frame->ExecuteDialog = [](QDialog& D) {
    auto& Options = static_cast<THldSourceEditorOptionsDialog&>(D);
    EXPECT_EQ(Options.TabWidth(), "2");
    EXPECT_EQ(Options.TabWidthEdit->maximum(), 20);
    EXPECT_EQ(Options.FontSizeEdit->maximum(), 1000);
    Options.TabWidthEdit->setValue(4);
    Options.FontSizeEdit->setValue(14);
    return true;
  };
  EXPECT_TRUE(Frame->EditorOptions());
  EXPECT_EQ(Hooked, 1);
  EXPECT_EQ(Frame->MemoEditor->TabWidth(), 4);
  EXPECT_EQ(Frame->MemoEditor->EditorFontSize(), 14);
  // A cancelled dialog returns false and must not call the hook again, so the count stays at 1.
  Frame->ExecuteDialog = [](QDialog&) { return false; };
  EXPECT_FALSE(Frame->EditorOptions());
  EXPECT_EQ(Hooked, 1);
}

TEST_F(SourceEditorFrameTest, TheParameterHintShowsBelowTheCaretUntilAClosingParenthesis) {
  OpenModule("hint.mod", {"module", "procedure P", "  Message(", "endproc"}, false);
  // "  Message(" is 10 characters long, so column 10 is just behind the opening parenthesis.
  Frame->MemoEditor->SetCaret(2, 10);
  Frame->ShowParameters();
  Frame->Module->ListSymbols(0);
  EXPECT_EQ(Frame->HintText(), Frame->Module->GetSymbolHelp("Message"));
  ASSERT_TRUE(Frame->HintShown());
  auto* Hint = Frame->findChild<QLabel*>("HintWindow");
  // The caret point is relative to the memo and is mapped to the screen, because the hint is
  // placed in screen coordinates.
  const QPoint Caret = Frame->MemoEditor->mapToGlobal(Frame->MemoEditor->CaretPoint());
  EXPECT_EQ(Hint->pos(), Caret + QPoint(0, 20));
  QTest::keyClicks(Frame->MemoEditor->Control(), ")");
  EXPECT_FALSE(Frame->HintShown());
}

TEST_F(SourceEditorFrameTest, TheSymbolListInsertsTheChosenEntry) {
  OpenModule("sym.mod", {"module", "dim s: String", "s := "}, false);
  // "s := " has 5 characters; the caret stands at the end of the line, so the chosen symbol is
  // appended to it.
  Frame->MemoEditor->SetCaret(2, 5);
  std::string Chosen;
  // The hook accepts the entry the dialog has selected on opening and keeps its text, so the test
  // depends on no particular symbol name.
  Frame->ExecuteDialog = [&](QDialog& D) {
    auto& Symbols = static_cast<TSymbolChoiceDialog&>(D);
    EXPECT_GT(Symbols.SymbolListBox->count(), 0);
    Chosen = Symbols.SelectedSymbol();
    EXPECT_FALSE(Symbols.DescriptionLabel->text().isEmpty());
    return true;
  };
  Frame->ShowSymbols();
  ASSERT_FALSE(Chosen.empty());
  EXPECT_EQ(WideToAnsi(Frame->MemoEditor->Line(2)), "s := " + Chosen);
}

}  // namespace
