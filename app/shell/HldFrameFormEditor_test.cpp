// The sample's Kunde form edited in its design window as a user does it:
// the main window in design mode, the editor opened from the project, the
// grid set, OrtEdit dragged and moved by keys, a menu added through the
// menu designer, the editor closed with the question answered, and the
// form's data window showing what was saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <QTest>

#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/designers/HldFormEditorGridDialog.h"
#include "app/designers/HldMenuEditFrm.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/shell/HldFrame.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Actions.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/InspectorInput.h"

namespace {

// Drives the main window and its form editor, then checks the result in the form file or in the
// form's data window. SetUp opens the sample project; a test then asks the frame for the element
// Kunde.Kunde, with true as last argument for the design window and false for the data window.
// Answers to message boxes are laid down before the step that raises them, and Boxes holds the
// texts shown. WritesSeen and the installed form file writer outlive a test, so the count is set
// to zero before use and TearDown takes the writer out.
int WritesSeen = 0;
// Counts the call before writing, so a write that fails counts too, and hands the real result back
// to the saving code. The hook is out while SysReplaceFileContents runs and goes back in
// afterwards, ready for the next write.
bool CountingWriter(const std::string& Name, std::string_view Data) {
  ++WritesSeen;
  SetFormFileWriter(nullptr);
  const bool written = SysReplaceFileContents(Name, Data);
  SetFormFileWriter(&CountingWriter);
  return written;
}

class FormEditorSampleTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone; without this check the
    // frame would be built on a half-made fixture.
    if (HasFatalFailure()) return;
    RegisterStudioParts();
    MakeProjectFrame();
    // OpenProject reports its failures in message boxes, so the texts shown are printed as the
    // reason when the sample does not open.
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  }
  void TearDown() override {
    // The test that installs CountingWriter leaves it in place, even when an assertion ends it
    // early. It has to go before the fixture's own clean-up and before the next test saves a form.
    SetFormFileWriter(nullptr);
    ProjectFixture::TearDown();
  }
  // The grid shown and snapping at 8 pixels, through the grid dialog.
  static void SetGrid8(THldFormEditorForm& Editor) {
    // The function is called in place of running the dialog, and its true stands for a dialog
    // closed with OK. The cast to a reference throws std::bad_cast if the editor brings up a
    // different dialog.
    Editor.ExecuteDialog = [](QDialog& Dialog) {
      auto& grid = dynamic_cast<THldFormEditorGridDialog&>(Dialog);
      grid.SetDisplayGrid(true);
      grid.SetSnapToGrid(true);
      grid.SetGridSize(8);
      return true;
    };
    Editor.EditGridSettings();
    // Left in place, the function would also get the next dialog, such as the menu designer, and
    // its cast would throw there.
    Editor.ExecuteDialog = nullptr;
  }
  // Looks the control up afresh by name and gives null if there is none or it is no widget. The
  // tests call it again after Ctrl+Z instead of keeping the pointer from before the undo.
  QWidget* Control(THldFormEditorForm& Editor, const std::string& Name) {
    return dynamic_cast<QWidget*>(Editor.DataWindow()->FindControlByName(Name));
  }
};

TEST_F(FormEditorSampleTest, AFormIsEditedSavedAndShownAsSaved) {
  // The cast gives null both when no window opened and when the window is of another class, so the
  // one ASSERT below covers both.
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(editor->Caption(), "Kunde.Kunde [Entwurf]");
  EXPECT_TRUE(editor->Designer()->Active());
  EXPECT_EQ(editor->PaletteTableName(), "Kunde");

  // The grid: shown, snapping, 8 pixels.
  SetGrid8(*editor);

  // A click selects OrtEdit; a drag puts it on the grid.
  QWidget* ort = Control(*editor, "OrtEdit");
  ASSERT_NE(ort, nullptr);
  const QPoint centre = ort->rect().center();
  QTest::mouseClick(ort, Qt::LeftButton, {}, centre);
  ASSERT_EQ(editor->Designer()->SelectionCount(), 1);
  EXPECT_EQ(editor->Designer()->Selection(0), ort);
  QTest::mousePress(ort, Qt::LeftButton, {}, centre);
  QTest::mouseMove(ort, centre + QPoint(20, 6));
  // The distance is no multiple of the grid: 37 = 4 * 8 + 5 and 13 = 8 + 5. From a place on the
  // grid, an unsnapped drag would leave a remainder of 5 in both checks below.
  QTest::mouseMove(ort, centre + QPoint(37, 13));
  QTest::mouseRelease(ort, Qt::LeftButton, {}, centre + QPoint(37, 13));
  EXPECT_EQ(ort->x() % 8, 0) << ort->x();
  EXPECT_EQ(ort->y() % 8, 0) << ort->y();
  EXPECT_TRUE(editor->IsModified());
  QTest::keyClick(editor->DataWindow(), Qt::Key_Right, Qt::ControlModifier);
  // Read after the drag and the key move, this is the final place; the data window has to show the
  // same rectangle at the end of the test.
  const QRect placed = ort->geometry();

  // The menu designer adds "&Extras".
  editor->ExecuteDialog = [](QDialog& Dialog) {
    auto& menus = dynamic_cast<THldMenuEditForm&>(Dialog);
    menus.FillPages();
    menus.SelectNode(menus.RootNode());
    // The new entry goes below the selected node, here the root, and is selected itself
    // afterwards, which is why the caption is set on SelectedNode.
    menus.MenuSubordinate();
    // EXPECT and not ASSERT: a failing ASSERT does a plain return, which does not compile in a
    // function that returns bool.
    EXPECT_TRUE(menus.SetEntryValue(*menus.SelectedNode(), "Caption", "&Extras"));
    menus.OKBtn->click();
    return true;
  };
  editor->EditMenuStructure();
  editor->ExecuteDialog = nullptr;

  // Closing asks; Cancel keeps the window, Yes saves once and closes.
  Boxes.Answer(IDCANCEL);
  // A cancelled question makes CloseWindow return false and leaves the editor usable, so the same
  // pointer serves for the second attempt below.
  EXPECT_FALSE(Frame->CloseWindow(editor));
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text),
            "Sollen die am Formular Kunde.Kunde [Entwurf] durchgeführten Änderungen gespeichert werden?");
  EXPECT_NE(Frame->FindElementWindow("Kunde.Kunde", wkForm, true), nullptr);
  // Set to zero after the cancelled attempt and just before the hook goes in, so the count covers
  // the close answered with Yes and nothing else.
  WritesSeen = 0;
  SetFormFileWriter(&CountingWriter);
  Boxes.Answer(IDYES);
  EXPECT_TRUE(Frame->CloseWindow(editor));
  // No event loop runs in the test, so deletions put off with deleteLater are carried out by hand
  // here. The editor pointer must not be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(WritesSeen, 1);
  EXPECT_EQ(Frame->FindElementWindow("Kunde.Kunde", wkForm, true), nullptr);

  // The file and the form's data window.
  THldMask saved;
  LoadFormFile(saved, std::filesystem::path(Sample).parent_path() / "Kunde.frm");
  // A flag set to true in the dialog is -1 in the form model, so a comparison with 1 would fail.
  EXPECT_EQ(saved.ShowGrid, -1);
  EXPECT_EQ(saved.SnapToGrid, -1);
  // GridStep is not kept in pixels: the 8 set in the dialog is 20 in the model.
  EXPECT_EQ(saved.GridStep, 20);
  ASSERT_FALSE(saved.MenuFilter->Items.empty());
  auto* window = dynamic_cast<THldDataWindow*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  QWidget* shown = dynamic_cast<QWidget*>(window->FindControlByName("OrtEdit"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->geometry(), placed);
}

TEST_F(FormEditorSampleTest, TheProjectWindowsInspectorShowsTheSelectedControl) {
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  TInspector* inspector = Frame->ProjectWindow()->Inspector();
  ASSERT_NE(inspector, nullptr);
  // Searches anew at each call, because the rows change with what is selected. The result is
  // negative when the inspector has no row for the property, so it is checked before it goes to
  // RowName.
  auto row = [&](const std::string& Property) { return inspector->FindRow(Property); };

  // A click on OrtEdit shows its rows in the inspector, with German names.
  QWidget* ort = Control(*editor, "OrtEdit");
  ASSERT_NE(ort, nullptr);
  QTest::mouseClick(ort, Qt::LeftButton, {}, ort->rect().center());
  ASSERT_EQ(inspector->InstanceCount(), 1);
  ASSERT_GE(row("Preset"), 0);
  EXPECT_EQ(inspector->RowName(row("Preset")), "Vorgabe");
  // Closed, the editor gives the inspector back to the project's root.
  EXPECT_TRUE(Frame->CloseWindow(editor));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The selected control is gone with the editor by now, and so must be its rows: a row for Preset
  // would mean that the inspector still shows the control.
  EXPECT_LT(row("Preset"), 0);
  ASSERT_GE(row("Name"), 0);
  EXPECT_EQ(inspector->RowName(row("Name")), "Titel");
}

TEST_F(FormEditorSampleTest, AHintTypedInTheInspectorIsUndoneByCtrlZAndShownAsSaved) {
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  TInspector* inspector = Frame->ProjectWindow()->Inspector();
  ASSERT_NE(inspector, nullptr);
  SetGrid8(*editor);
  QWidget* ort = Control(*editor, "OrtEdit");
  ASSERT_NE(ort, nullptr);
  QTest::mouseClick(ort, Qt::LeftButton, {}, ort->rect().center());
  // The key move comes before the hint so that the undo list holds an earlier step. A Ctrl+Z that
  // took back more than the hint would show in the geometry check below.
  QTest::keyClick(editor->DataWindow(), Qt::Key_Right, Qt::ControlModifier);
  const QRect placed = ort->geometry();

  // "Hinweis" := "Wohnort"; Ctrl+Z empties it and keeps the move.
  ASSERT_GE(inspector->FindRow("Hint"), 0);
  EXPECT_EQ(inspector->RowName(inspector->FindRow("Hint")), "Hinweis");
  TypeInInspector(*inspector, "Hint", "Wohnort");
  EXPECT_EQ(ort->toolTip().toStdString(), "Wohnort");
  QTest::keyClick(editor->DataWindow(), Qt::Key_Z, Qt::ControlModifier);
  ort = Control(*editor, "OrtEdit");
  ASSERT_NE(ort, nullptr);
  EXPECT_TRUE(ort->toolTip().isEmpty());
  EXPECT_EQ(ort->geometry(), placed);
  // The inspector edits the selected control, so the control found after the undo is selected by a
  // click before the hint is typed again.
  QTest::mouseClick(ort, Qt::LeftButton, {}, ort->rect().center());
  TypeInInspector(*inspector, "Hint", "Wohnort");

  // Saved on closing, the form's data window shows it.
  Boxes.Answer(IDYES);
  EXPECT_TRUE(Frame->CloseWindow(editor));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* window = dynamic_cast<THldDataWindow*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  QWidget* shown = dynamic_cast<QWidget*>(window->FindControlByName("OrtEdit"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->toolTip().toStdString(), "Wohnort");
  EXPECT_EQ(shown->geometry(), placed);
}

TEST_F(FormEditorSampleTest, ADamagedFormOpensNoEditorAndWritesNothing) {
  const std::string file = std::filesystem::path(Sample).parent_path() / "Kunde.frm";
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(file, HldFormFileMaxSize, bytes));
  // Half of the file is kept, so the start is still that of a real form and the loading has to
  // notice the missing rest.
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(SysReplaceFileContents(file, bytes));
  Boxes.Answer(IDOK);
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true), nullptr);
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  // The literal is split because a hex escape takes in as many hex digits as follow: the d of
  // "digt" would otherwise become part of \xA4.
  EXPECT_NE(WideToUtf8(Boxes.Boxes()[0].Text).find("ist besch\xC3\xA4" "digt"), std::string::npos) << Boxes.Shown()[0];
  EXPECT_EQ(Frame->FindElementWindow("Kunde.Kunde", wkForm, true), nullptr);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(file, HldFormFileMaxSize, after));
  // The file must still be the shortened one byte for byte; an opening that wrote a repaired or
  // empty form would fail here.
  EXPECT_EQ(after, bytes);
}

TEST_F(FormEditorSampleTest, AFieldIsDroppedCopiedPastedAndShownAsSaved) {
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  SetGrid8(*editor);

  // "Ort" from the field list, dropped on a free place as the palette's
  // drag delivers it.
  auto* fields = dynamic_cast<THldElementPalette*>(Frame->TableElementPalette("Kunde"));
  ASSERT_NE(fields, nullptr);
  TComponent* prototype = nullptr;
  for (int32_t row = 0; row < fields->ListView->count(); ++row)
    if (fields->ListView->item(row)->text() == "Ort") prototype = THldElementPalette::ItemComponent(fields->ListView, row);
  ASSERT_NE(prototype, nullptr);
  // The drag handlers below get a target and a point but no source, so the dragged component is
  // handed over beforehand through this static call. It is set back to null after the drop, so
  // that no later drag finds it.
  THldElementPalette::SetDraggedComponent(prototype);
  // Starts as false, so the true expected below can come from the handler alone.
  bool accept = false;
  editor->Designer()->OnDragOver(editor->DataWindow(), QPoint(300, 300), accept);
  EXPECT_TRUE(accept);
  // The drop point lies off the grid: 303 = 37 * 8 + 7 and 301 = 37 * 8 + 5. A control put there
  // without snapping would fail the checks for x and y.
  editor->Designer()->OnDragDrop(editor->DataWindow(), QPoint(303, 301));
  THldElementPalette::SetDraggedComponent(nullptr);
  QWidget* ort = Control(*editor, "Ort");
  ASSERT_NE(ort, nullptr);
  ASSERT_EQ(editor->Designer()->SelectionCount(), 1);
  EXPECT_EQ(editor->Designer()->Selection(0), ort);
  EXPECT_EQ(ort->x() % 8, 0);
  EXPECT_EQ(ort->y() % 8, 0);

  // Moved by the mouse and by keys, widened by a step.
  const QPoint centre = ort->rect().center();
  QTest::mousePress(ort, Qt::LeftButton, {}, centre);
  QTest::mouseMove(ort, centre + QPoint(10, 10));
  QTest::mouseMove(ort, centre + QPoint(17, 21));
  QTest::mouseRelease(ort, Qt::LeftButton, {}, centre + QPoint(17, 21));
  QTest::keyClick(editor->DataWindow(), Qt::Key_Down, Qt::ControlModifier);
  const int32_t width = ort->width();
  // Shift with an arrow key changes the size where Ctrl moves the control; with snapping on, one
  // press is one grid step of 8 pixels.
  QTest::keyClick(editor->DataWindow(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(ort->width(), width + 8);
  // "Rahmen" := "Flach" in the inspector; Ctrl+Z gives "Standard" back.
  TInspector* inspector = Frame->ProjectWindow()->Inspector();
  ASSERT_NE(inspector, nullptr);
  ChooseInInspector(*inspector, "FrameType", "Flach");
  EXPECT_EQ(dynamic_cast<IHldMaskControl*>(ort)->GetFrameType(), THldFrameType::ftFlat);
  QTest::keyClick(editor->DataWindow(), Qt::Key_Z, Qt::ControlModifier);
  ort = Control(*editor, "Ort");
  ASSERT_NE(ort, nullptr);
  EXPECT_EQ(dynamic_cast<IHldMaskControl*>(ort)->GetFrameType(), THldFrameType::ftStandard);
  QTest::mouseClick(ort, Qt::LeftButton, {}, ort->rect().center());
  // Flat is chosen again after the undo so that the copy made below carries a value other than
  // Standard, which both controls must still have after saving.
  ChooseInInspector(*inspector, "FrameType", "Flach");
  EXPECT_EQ(dynamic_cast<IHldMaskControl*>(ort)->GetFrameType(), THldFrameType::ftFlat);

  // Ctrl+C, Ctrl+V: "Ort1" beside it; Ctrl+Z takes it back, Ctrl+V again.
  QTest::keyClick(editor->DataWindow(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(editor->DataWindow(), Qt::Key_V, Qt::ControlModifier);
  QWidget* copy = Control(*editor, "Ort1");
  ASSERT_NE(copy, nullptr) << testing::PrintToString(Boxes.Shown());
  // 20 right and 10 down, then on the grid.
  EXPECT_GT(copy->x(), ort->x());
  EXPECT_GT(copy->y(), ort->y());
  EXPECT_EQ(copy->x() % 8, 0);
  QTest::keyClick(editor->DataWindow(), Qt::Key_Z, Qt::ControlModifier);
  // Carries out the deletion first, so that the lookup cannot meet a copy that is merely waiting
  // to be deleted.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Control(*editor, "Ort1"), nullptr);
  // Pasting again needs no second Ctrl+C: the undo takes back the pasted control but not what was
  // copied.
  QTest::keyClick(editor->DataWindow(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_NE(Control(*editor, "Ort1"), nullptr);

  // Saved directly, the form is no longer modified and closing asks nothing. No answer is laid
  // down for a box, and the last line of the test checks that none was shown.
  ASSERT_TRUE(editor->SaveForm()) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Frame->CloseWindow(editor));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  auto* window = dynamic_cast<THldDataWindow*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  for (const char* name : {"Ort", "Ort1"}) {
    auto* control = dynamic_cast<IHldMaskControl*>(window->FindControlByName(name));
    ASSERT_NE(control, nullptr) << name;
    // The pasted control has a name of its own, Ort1, but stays bound to the field Ort; both
    // therefore show the same city.
    EXPECT_EQ(control->GetDataField(), "Ort") << name;
    EXPECT_EQ(control->GetFrameType(), THldFrameType::ftFlat) << name;
    auto* edit = dynamic_cast<TEditBase*>(control);
    ASSERT_NE(edit, nullptr) << name;
    EXPECT_EQ(AnsiToUtf8(edit->Text()), "M\xC3\xBCnchen") << name;
  }
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

TEST_F(FormEditorSampleTest, TestingAskedToSaveFirstAndShowsTheSavedForm) {
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  SetGrid8(*editor);
  QWidget* ort = Control(*editor, "OrtEdit");
  ASSERT_NE(ort, nullptr);
  editor->Designer()->Select(ort);
  QTest::keyClick(editor->DataWindow(), Qt::Key_Down, Qt::ControlModifier);
  ASSERT_TRUE(editor->IsModified());
  const QRect moved = ort->geometry();

  // Cancel: nothing saved, nothing opened.
  Boxes.Answer(IDCANCEL);
  // Ends in THldFrame::TestForm, which asks because the form is modified and returns on Cancel
  // before it saves or opens a window.
  editor->TestForm();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text), "Formular muss vor dem Testen gespeichert werden. Speichern?");
  EXPECT_TRUE(editor->IsModified());
  EXPECT_EQ(Frame->FindElementWindow("Kunde.Kunde", wkForm, false), nullptr);

  // OK: saved, and the form runs in its data window as saved.
  Boxes.Answer(IDOK);
  editor->TestForm();
  EXPECT_FALSE(editor->IsModified());
  auto* window = dynamic_cast<THldDataWindow*>(Frame->FindElementWindow("Kunde.Kunde", wkForm, false));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  // TestForm activates the data window last, so the running form is in front and not the editor.
  EXPECT_EQ(Frame->CurrentWindow(), window);
  auto* shown = dynamic_cast<QWidget*>(window->FindControlByName("OrtEdit"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->geometry(), moved);
}

TEST_F(FormEditorSampleTest, EditedGridColumnsReopenTheFormsDataWindowInItsPlace) {
  // A QPointer turns null when its window is deleted, which lets the test tell a reopened window
  // from one that merely stayed open.
  QPointer<THldStandardForm> data = Frame->ShowProjectElement("Kunde.Kunde", wkForm, false);
  ASSERT_NE(data, nullptr) << testing::PrintToString(Boxes.Shown());
  data->move(30, 40);
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  // Set by hand in place of editing a grid's columns. On saving, FormEditorSaveForm then closes
  // the data window, clears its grid layouts, opens it again and moves it to the old position.
  editor->GridColumnsEdited = true;
  ASSERT_TRUE(editor->SaveForm()) << testing::PrintToString(Boxes.Shown());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(data.isNull());
  THldStandardForm* again = Frame->FindElementWindow("Kunde.Kunde", wkForm, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pos(), QPoint(30, 40));
  // Opening the data window again would leave it in front; the save has to give the editor its
  // place back.
  EXPECT_EQ(Frame->CurrentWindow(), editor);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
