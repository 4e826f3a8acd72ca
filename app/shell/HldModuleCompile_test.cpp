// The module window on the sample opened in design mode: "Übersetzen"
// saves and really compiles, marks the error line, and closing a changed
// module without saving leaves its file alone.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/shell/HldFrame.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/ui/Actions.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// Every test starts with the sample project open in a frame. Compile errors land in Errors through
// the registry's CompileError hook, so a test can count the reports and read their line.
// ModuleFile is the path of the source on disk, which lets a test tell what was saved from what
// the editor merely shows.
class HldModuleCompileTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // rest would run on a half-built fixture.
    if (HasFatalFailure()) return;
    THldShellRegistry& registry = THldShellRegistry::Instance();
    registry.RegisterElementWindow(wkModule, true,
                                   [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
    registry.Dialogs.CompileError = [this](const THldCompileErrorReport& Report) { Errors.push_back(Report); };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    ModuleFile = Scratch() + "Kunden/Kunden.mod";
  }
  // Takes the same way as the menu: the action calls the window's OnCompileRequest hook and drops
  // its result. Tests that need the result call ModuleCompileRequest on the frame instead.
  void Compile(THldModuleForm& Window) { Window.ActionByName("ActModuleCompile")->Execute(); }

  std::vector<THldCompileErrorReport> Errors;
  std::string ModuleFile;
};

TEST_F(HldModuleCompileTest, CompileRequestSavesCompilesAndMarks) {
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), "Kunde.Kunden [Entwurf]");
  EXPECT_EQ(window->EditorFontSize(), Frame->Settings().EditorFont.Size);
  EXPECT_EQ(window->EditorTabWidth(), Frame->Settings().TabWidth);
  TSourceMemo& memo = *window->Editor()->MemoEditor;

  memo.SetText(u"module\r\n\r\nprocedure Probe\r\n   x := ;\r\nendproc\r\n");
  Compile(*window);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Line, 4);
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  // rfind with position 0 tests for a prefix. What follows it is the compiler's own wording and is
  // left open.
  EXPECT_EQ(messages.back().rfind("Fehler beim Compilieren von Kunden.mod in Zeile 4: ", 0), 0u) << messages.back();
  ASSERT_EQ(memo.ErrorMarks().size(), 1u);
  EXPECT_EQ(memo.ErrorMarks()[0].Line, 3);
  // Three blanks stand before the x, so column 3 is the first that holds code.
  EXPECT_GE(memo.ErrorMarks()[0].Start, 3);
  // The source was saved before the compile.
  EXPECT_EQ(ReadFile(ModuleFile), "module\r\n\r\nprocedure Probe\r\n   x := ;\r\nendproc\r\n");

  // Index 3 is the broken line. Errors is never emptied, so a size still at 1 after the second
  // compile means that no new report came.
  memo.ReplaceLine(3, u"  Message('a')");
  Compile(*window);
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Messages().back(), "Compiliervorgang erfolgreich");
  EXPECT_TRUE(memo.ErrorMarks().empty());
  EXPECT_FALSE(window->IsModified());

  // Changed again and closed without saving: the file stays as compiled.
  memo.ReplaceLine(3, u"  Message('b')");
  // The answer has to be queued before Close, because the question is asked inside that call.
  Boxes.Answer(IDNO);
  window->Close();
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  // The literal is split after \xB6 because a hex escape takes all hex digits that follow, and the
  // c of "chten" is one.
  EXPECT_EQ(Boxes.Shown()[0],
            "Best\xC3\xA4tigen: Kunden wurde ge\xC3\xA4ndert\r\nM\xC3\xB6" "chten Sie das ge\xC3\xA4nderte Modul speichern?");
  EXPECT_EQ(ReadFile(ModuleFile), "module\r\n\r\nprocedure Probe\r\n  Message('a')\r\nendproc\r\n");
}

// Has the module load its breakpoints again before reading them, so the result is what the host
// holds now and not an earlier state. The lines count from 1, as in ToggleBreakpoint; the memo's
// own flags count from 0.
std::vector<int32_t> HostLines(THldModuleForm& Window) {
  Window.Module()->LoadBreakpoints();
  std::vector<int32_t> lines;
  for (int32_t i = 0; i < Window.Module()->GetBreakpointCount(); ++i) lines.push_back(Window.Module()->GetBreakpointLine(i));
  return lines;
}

TEST_F(HldModuleCompileTest, BreakpointsFollowTheirLinesThroughACompile) {
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  TSourceEditorFrm& editor = *window->Editor();
  editor.ToggleBreakpoint(3);
  EXPECT_EQ(HostLines(*window), std::vector<int32_t>{3});
  EXPECT_EQ(Frame->Breakpoints("Kunden.mod"), std::vector<int32_t>{3});
  // A line above it: the flag moves, and the compile gives the host its new line.
  editor.MemoEditor->SetCaret(1, 0);
  // Two leading dots make the line a comment, so the module still compiles with it.
  editor.MemoEditor->ReplaceSelection(u"..Kopf\r\n");
  EXPECT_TRUE(editor.MemoEditor->BreakpointFlag(3));
  ASSERT_TRUE(Frame->ModuleCompileRequest(*window)) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(HostLines(*window), std::vector<int32_t>{4});
  EXPECT_EQ(Frame->Breakpoints("Kunden.mod"), std::vector<int32_t>{4});
  // Reopened, the line is flagged again; toggled twice, the host has none.
  window->Close();
  // The pointer from before Close must not be used any more, so the window is fetched anew.
  window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Editor()->MemoEditor->BreakpointLines(), std::vector<int32_t>{3});
  // The first toggle clears the flag restored on opening and the second sets it again, both
  // without a compile in between.
  window->Editor()->ToggleBreakpoint(4);
  EXPECT_TRUE(HostLines(*window).empty());
  window->Editor()->ToggleBreakpoint(4);
  EXPECT_EQ(HostLines(*window), std::vector<int32_t>{4});
}

// "Alle ersetzen" replaces in place as one undo step: the breakpoint below
// the changed line keeps its flag, and the save gives it to the host; the
// caret and the error marks stay.
TEST_F(HldModuleCompileTest, ReplaceAllKeepsTheBreakpointsAndTheCaret) {
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  TSourceEditorFrm& editor = *window->Editor();
  TSourceMemo& memo = *editor.MemoEditor;
  ASSERT_EQ(memo.Line(2), u"procedure OnOpenProject");
  editor.ToggleBreakpoint(4);
  ASSERT_EQ(HostLines(*window), std::vector<int32_t>{4});
  const std::u16string before = memo.Text();
  // Mark and caret are put below the changed line by hand. Setting the whole text anew could lose
  // them, which an edit in place must not.
  memo.AddErrorMark(6, 2, 4);
  memo.SetCaret(7, 3);

  // Execute returns while the dialog is still open, so the test can fill it in and click
  // afterwards.
  window->ActionByName("ActSearchReplace")->Execute();
  TFindDialog* dialog = memo.ReplaceDialog();
  ASSERT_NE(dialog, nullptr);
  const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
  // The two fields are told apart by order alone: the search text first, then the replacement.
  ASSERT_EQ(edits.size(), 2);
  QTest::keyClicks(edits[0], "OnOpenProject");
  QTest::keyClicks(edits[1], "BeimOeffnen");
  QPushButton* all = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Alle ersetzen")) all = button;
  ASSERT_NE(all, nullptr);
  QTest::mouseClick(all, Qt::LeftButton);

  EXPECT_EQ(memo.Line(2), u"procedure BeimOeffnen");
  EXPECT_EQ(memo.BreakpointLines(), std::vector<int32_t>{3});
  EXPECT_EQ(memo.ErrorMarks(), (std::vector<TSourceMemo::TErrorMark>{{6, 2, 4}}));
  EXPECT_EQ(memo.CaretLine(), 7);
  EXPECT_EQ(memo.CaretColumn(), 3);
  memo.Undo();
  EXPECT_EQ(memo.Text(), before);
  EXPECT_EQ(memo.BreakpointLines(), std::vector<int32_t>{3});
  // Brings the replacement back, so that the compile saves a changed module and not the text from
  // before.
  memo.Redo();
  ASSERT_TRUE(Frame->ModuleCompileRequest(*window)) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(HostLines(*window), std::vector<int32_t>{4});
  EXPECT_EQ(Frame->Breakpoints("Kunden.mod"), std::vector<int32_t>{4});
}

TEST_F(HldModuleCompileTest, AFailedSaveCompilesNothing) {
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  const std::string before = ReadFile(ModuleFile);
  // A character without a Windows-1252 byte cannot be saved.
  window->Editor()->MemoEditor->SetText(u"module\r\n\u0394\r\n");
  // One answer for the one box that reports the failed save. With Errors empty and the file
  // unchanged, neither the compile nor a partial write took place.
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->ModuleCompileRequest(*window));
  EXPECT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(ReadFile(ModuleFile), before);
  EXPECT_TRUE(window->IsModified());
  // CloseQuery asks about saving as long as the editor counts as modified; with the flag cleared
  // the window can go without another box.
  window->Editor()->SetModified(false);
}

}  // namespace
