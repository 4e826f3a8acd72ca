#include "app/shell/HldModuleFrm.h"

#include <gtest/gtest.h>

#include <QPointer>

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
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), Question);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Bestätigen");

  // Yes with a save that fails: the error, the window stays modified.
  const std::string Kept = Form->FileName();
  Form->SetFileName(Kept + "/fehlt/b.mod");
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
  EXPECT_EQ(FileContents(Kept), Old);
}

TEST_F(ModuleFormTest, TheActionsForwardToTheEditorAndTheHooks) {
  QPointer<THldModuleForm> Form = Open("c.mod");
  EXPECT_EQ(Form->Actions()->ActionCount(), 21);
  // A key is bound once: the editor's undo and redo give theirs up.
  TSourceEditorFrm& Editor = *Form->Editor();
  EXPECT_FALSE(Editor.actions().contains(Editor.ActEditUndo->QtAction()));
  EXPECT_FALSE(Editor.actions().contains(Editor.ActEditRedo->QtAction()));
  EXPECT_TRUE(Editor.actions().contains(Editor.ActDebugShowSymbols->QtAction()));
  int Compiles = 0;
  Form->OnCompileRequest = [&](THldModuleForm&) { return ++Compiles > 0; };
  TAction* Compile = Form->ActionByName("ActModuleCompile");
  EXPECT_EQ(AnsiToUtf8(Compile->Caption()), "&Übersetzen");
  EXPECT_EQ(Compile->ShortCut(), TShortCut(scCtrl | 0x78));
  Compile->Execute();
  EXPECT_EQ(Compiles, 1);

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

}  // namespace
