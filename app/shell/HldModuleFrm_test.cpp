/*
 * Runs the module window on small module files with a scripting host but without a main window or
 * project, so the test plays the main window's part and sets the hooks itself. The fixture's Open
 * writes a file, loads it into a new window and shows it; the tests then act through actions, key
 * strokes or Close and look at the text, the file and the message boxes. Answers to boxes are
 * queued before the call that asks. The windows have no owner, so a test either closes its window
 * and runs the deferred deletes or deletes it directly.
 */
#include "app/shell/HldModuleFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "app/shell/SourceEditorFrame.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ModuleFormTest : public ScriptingTest {
protected:
  THldModuleForm* Open(const std::string& Name) {
    auto* Form = new THldModuleForm(nullptr);
    Form->ModuleName = "Kunden";
    Form->SetFileName(WriteFile(Name, {"module", "procedure P", "endproc"}));
    Form->SetScripting(FHost.get());
    Form->LoadSource();
    Form->Show();
    return Form;
  }

  TScriptedMessageBoxes Boxes;
};

TEST_F(ModuleFormTest, TheFileNameGetsTheModuleExtensionUnlessItHasOne) {
  THldModuleForm Form(nullptr);
  // Covers an extension in capitals, a missing one, and one behind a folder.
  for (auto [Given, Kept] : {std::pair{"a.MOD", "a.MOD"}, {"a", "a.mod"}, {"x/b.mod", "x/b.mod"}}) {
    Form.SetFileName(Given);
    EXPECT_EQ(Form.FileName(), Kept);
  }
  EXPECT_EQ(Form.WindowKind, 5);
  THldFormConfiguration Configuration;
  Form.StoreConfiguration(Configuration, 1);
  EXPECT_EQ(Configuration.Design, 1);
}

TEST_F(ModuleFormTest, ClosingAModifiedWindowAsksFirst) {
  const std::string Question = "Kunden wurde geändert\r\nMöchten Sie das geänderte Modul speichern?";
  // No changes: no question.
  QPointer<THldModuleForm> Form = Open("a.mod");
  Form->Close();
  // Close only schedules the deletion; without running it here the pointer would still be set.
  RunDeferredDeletes();
  EXPECT_TRUE(Form.isNull());
  EXPECT_TRUE(Boxes.Boxes().empty());

  Form = Open("b.mod");
  const std::string Old = FileContents(Form->FileName());
  Form->Editor()->MemoEditor->SetText(u"geändert");
  Boxes.Answer(IDCANCEL);
  Form->Close();
  RunDeferredDeletes();
  ASSERT_FALSE(Form.isNull());
  // The list of boxes grows through the whole test: one question after Cancel, then a second
  // question and the error box make three, with the error at index 2.
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), Question);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Bestätigen");

  // Yes with a save that fails: the error, the window stays modified.
  const std::string Kept = Form->FileName();
  // The new path runs through a file as if it were a folder, so it cannot be created and the save
  // must fail.
  Form->SetFileName(Kept + "/fehlt/b.mod");
  // Two answers in the order of the boxes: Yes to the question, OK to the error.
  Boxes.Answer(IDYES);
  Boxes.Answer(IDOK);
  Form->Close();
  RunDeferredDeletes();
  ASSERT_FALSE(Form.isNull());
  ASSERT_EQ(Boxes.Boxes().size(), 3u);
  EXPECT_EQ(Boxes.Boxes()[2].Caption, u"Fehler");
  EXPECT_TRUE(Form->IsModified());

  // No: closed, the file as it was.
  Form->SetFileName(Kept);
  Boxes.Answer(IDNO);
  Form->Close();
  RunDeferredDeletes();
  EXPECT_TRUE(Form.isNull());
  // Kept is a copy made while the window lived; FileName returns a reference into the window,
  // which is gone by now.
  EXPECT_EQ(FileContents(Kept), Old);
}

TEST_F(ModuleFormTest, TheActionsForwardToTheEditorAndTheHooks) {
  QPointer<THldModuleForm> Form = Open("c.mod");
  // The number of rows in ModuleActions; a new command has to raise it.
  EXPECT_EQ(Form->Actions()->ActionCount(), 21);
  // A key is bound once: the editor's undo and redo give theirs up.
  TSourceEditorFrm& Editor = *Form->Editor();
  EXPECT_FALSE(Editor.actions().contains(Editor.ActEditUndo->QtAction()));
  EXPECT_FALSE(Editor.actions().contains(Editor.ActEditRedo->QtAction()));
  // The window has no action of this name, and the editor keeps its own.
  EXPECT_TRUE(Editor.actions().contains(Editor.ActDebugShowSymbols->QtAction()));
  int Compiles = 0;
  // Counts the calls and returns true, as a successful compile would.
  Form->OnCompileRequest = [&](THldModuleForm&) { return ++Compiles > 0; };
  TAction* Compile = Form->ActionByName("ActModuleCompile");
  EXPECT_EQ(AnsiToUtf8(Compile->Caption()), "&Übersetzen");
  // 0x78 is the virtual key code of F9.
  EXPECT_EQ(Compile->ShortCut(), TShortCut(scCtrl | 0x78));
  Compile->Execute();
  EXPECT_EQ(Compiles, 1);

  // With no selection, the line commands work on the caret's line, here "procedure P".
  Form->Editor()->MemoEditor->SetCaret(1, 0);
  Form->ActionByName("EditCommentLines")->Execute();
  EXPECT_EQ(Form->Editor()->MemoEditor->Line(1), u"..procedure P");
  EXPECT_TRUE(Form->IsModified());
  Form->ActionByName("EditUnCommentLines")->Execute();
  Form->ActionByName("EditIndentLines")->Execute();
  Form->ActionByName("EditUnIndentLines")->Execute();
  EXPECT_EQ(Form->Editor()->MemoEditor->Line(1), u"procedure P");

  std::vector<std::string> Menus;
  for (int32_t i = 0; i < Form->Menu()->Items()->Count(); ++i)
    Menus.push_back(AnsiToUtf8(Form->Menu()->Items()->Items(i)->Caption()));
  EXPECT_EQ(Menus, (std::vector<std::string>{"&Bearbeiten", "&Suchen", "&Modul"}));
  EXPECT_EQ(Form->GetStatusBar(), Form->Editor()->SourceEditorStatusBar);
  Form->SetEditorOptions("DejaVu Sans Mono", 12, 3);
  EXPECT_EQ(Form->EditorFontSize(), 12);
  EXPECT_EQ(Form->EditorTabWidth(), 3);
  Form->ShowPosition(2, 0, -1);
  EXPECT_EQ(Form->Editor()->MemoEditor->ErrorMarks(), (std::vector<TSourceMemo::TErrorMark>{{1, 0, 11}}));
  Form->Editor()->SetModified(false);
  delete Form.data();
}

// Ctrl+K and Ctrl+J, Ctrl+I and Ctrl+U typed in the editor give the lines
// back: the selection stays on the characters it held, also where it ends
// inside the last line.  One that ends at a line's start leaves that line.
TEST_F(ModuleFormTest, TheLineKeysUndoEachOtherOnTheSelectedLines) {
  QPointer<THldModuleForm> Form = Open("d.mod");
  TSourceMemo& Memo = *Form->Editor()->MemoEditor;
  const std::u16string Text = Memo.Text();
  ASSERT_EQ(Memo.Line(2), u"endproc");
  // Shortcuts and keyboard focus need an active window, so the form is made active before keys are
  // sent.
  QApplication::setActiveWindow(Form);
  Memo.setFocus();
  auto Key = [&](char Letter) {
    // Qt numbers the letter keys in sequence, so 'K', ten after 'A', gives Key_A + 10.
    QTest::keyClick(Memo.Control(), Qt::Key(Qt::Key_A + (Letter - 'A')), Qt::ControlModifier);
  };
  const struct {
    char Add, Remove;
    const char16_t* Prefix;
  } Pairs[] = {{'K', 'J', u".."}, {'I', 'U', u"  "}};
  for (const auto& P : Pairs) {
    SCOPED_TRACE(std::string(1, P.Add));
    // From column 2 of "module" to behind the first letter of "endproc". Both ends move right by
    // the two characters of the prefix, so the selection still begins with "dule" and ends with
    // the e.
    Memo.SetSelection(0, 2, 2, 1);
    Key(P.Add);
    EXPECT_EQ(Memo.Line(2), P.Prefix + std::u16string(u"endproc"));
    EXPECT_EQ(Memo.SelectedText(), u"dule\r\n" + std::u16string(P.Prefix) + u"procedure P\r\n" + P.Prefix + u"e");
    Key(P.Remove);
    EXPECT_EQ(Memo.Text(), Text);

    Memo.SetSelection(0, 0, 2, 0);
    Key(P.Add);
    EXPECT_EQ(Memo.Line(1), P.Prefix + std::u16string(u"procedure P"));
    EXPECT_EQ(Memo.Line(2), u"endproc");
    Key(P.Remove);
    EXPECT_EQ(Memo.Text(), Text);
  }
  Form->Editor()->SetModified(false);
  delete Form.data();
}

}  // namespace
