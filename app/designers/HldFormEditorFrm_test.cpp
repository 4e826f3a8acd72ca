// The form editor over the sample's form Kunde.Kunde, opened as the shell
// opens it: the data window made in design state inside the edit area,
// keys and mouse through QTest, boxes and dialogs scripted, and what the
// form file holds afterwards.
#include "app/designers/HldFormEditorFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "access/tests/support/FileBytes.h"
#include "access/tests/support/AccessFixture.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/designers/HldEditAreaFrm.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldFormEditorPalettes.h"
#include "app/designers/HldFormEditorGridDialog.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/designers/HldTabOrderDialog.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/InspectorInput.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Reads in binary mode, so comparisons with OriginalForm are byte for byte and line ends stay as
// stored. A file that cannot be opened gives an empty string instead of an error.
std::string ReadBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Installed through SetFormFileWriter to make a save fail. It writes nothing, so the form file
// keeps its old bytes, and it sets errno before returning false, so a reason for the failure is
// available to the caller.
bool FailingWriter(const std::string&, std::string_view) {
  errno = EACCES;
  return false;
}

// Controls of this type take any height.
const std::string SizableType = "Image";

// Fixture that generates one sample database per test suite and gives each test a fresh editor
// over it. A test calls Open first, because Window, Designer, Control and Key dereference Editor.
// What a test expects from a save is checked against the file, through ReadBytes or SavedForm, and
// not against the editor's own state.
class FormEditorTest : public AccessTest {
protected:
  // Runs once per suite, so FormEditorInspectorTest, which inherits it, generates a sample of its
  // own after this suite's directory has been removed. The static members are simply overwritten
  // then.
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kdb_form_editor_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    SampleRoot = pattern;
    // The path is put in single quotes for the shell. The generator's output is discarded, so its
    // exit status is the one sign of failure that the next line can check.
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + SampleRoot + "/Muster' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The baseline is taken here, before a test has written to the form. SetUp puts it back, and
    // several tests compare a saved file with it.
    OriginalForm = ReadBytes(FormFile());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(SampleRoot); }
  static std::string FormFile() { return SampleRoot + "/Muster/Kunde.frm"; }

  // Restores Kunde.frm before each test, so an earlier test's save does not leak into this one.
  // Other forms of the sample are not restored: the tests that open Auftrag do not save it, and a
  // new test that does would have to put the file back itself.
  void SetUp() override {
    AccessTest::SetUp();
    WriteFileBytes(FormFile(), OriginalForm);
    StartDataViews();
  }
  // The order matters. The editor holds a raw pointer to the project and hosts a data window
  // opened from it, so the editor goes first and the project second. The file writer is set back
  // as well, because it is a global setting that would otherwise make saves fail in the tests that
  // follow.
  void TearDown() override {
    delete Editor;
    Editor = nullptr;
    Project.reset();
    SetFormFileWriter(nullptr);
    StopDataViews();
    AccessTest::TearDown();
  }

  // Opens the form's editor, shown with the designer active.
  THldFormEditorForm& Open(const std::string& Family = "Kunde", const std::string& Form = "Kunde") {
    // Open overwrites the Editor pointer without deleting the old editor. A test that opens twice
    // therefore deletes Editor, sets it to null and resets Project in between, as the loops
    // further down do.
    Project = std::make_unique<TDataViewProject>(SampleRoot + "/Muster/Kunden.kdb");
    Editor = new THldFormEditorForm(nullptr);
    Editor->Project = &Project->Project();
    // The canvas of the edit area is passed as the parent, which is why the editor has to exist
    // before the form is opened.
    std::unique_ptr<THldDataWindow> window =
        Project->OpenForm(Family, Form, false, 0, {}, Editor->EditArea()->Canvas());
    // A fatal gtest assertion returns from the function without a value, which a function
    // returning a reference cannot do. An exception ends the test instead.
    if (window == nullptr) throw Exception(std::string("not opened"));
    // Ownership passes to the editor here, which frees the window. The unique_ptr has to let go of
    // it, or the window would be deleted twice.
    Editor->SetDataWindow(window.release());
    // The closing question quotes this caption, including "[Entwurf]", and a test below compares
    // the whole sentence. The message about a failed save names the form without that suffix.
    Editor->SetCaption(Family + "." + Form + " [Entwurf]");
    Editor->resize(900, 700);
    Editor->show();
    // Qt gives keyboard focus to widgets of the active window, so the editor is made active before
    // keys are sent.
    QApplication::setActiveWindow(Editor);
    return *Editor;
  }
  THldDataWindow& Window() { return *Editor->DataWindow(); }
  TControlDesigner& Designer() { return *Editor->Designer(); }
  // Walks the window's controls and stops at the first match by clearing Continue. Controls that
  // do not offer IHldMaskControl are passed over. The result is null when no control has the type,
  // so callers that depend on one assert it.
  QWidget* FirstOfType(const std::string& Type) {
    QWidget* found = nullptr;
    Window().ForEachControl([&](TComponent* Control, bool& Continue) {
      auto* mask = dynamic_cast<IHldMaskControl*>(Control);
      if (mask != nullptr && mask->GetElementType() == Type) {
        found = dynamic_cast<QWidget*>(Control);
        Continue = false;
      }
    });
    return found;
  }
  // Gives null for an unknown name. After an Undo the control has to be looked up again, since the
  // undo rebuilds the controls from the saved model and a pointer taken earlier may refer to a
  // freed one.
  QWidget* Control(const std::string& Name) { return dynamic_cast<QWidget*>(Window().FindControlByName(Name)); }
  // The key goes to the data window whichever control is selected, so a change in the selected
  // control shows that the designer handled the key and not the control itself.
  void Key(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(&Window(), Key, Modifiers);
  }
  // Grid on, snap on, Step pixels, through the grid dialog.
  void SetGrid(int32_t Step) {
    // The script plays the user: it fills the dialog and returns true for OK. The cast is to a
    // reference, so a dialog of another type raises std::bad_cast instead of passing unnoticed.
    // Step is captured by value.
    Editor->ExecuteDialog = [Step](QDialog& Dialog) {
      auto& grid = dynamic_cast<THldFormEditorGridDialog&>(Dialog);
      grid.SetDisplayGrid(true);
      grid.SetSnapToGrid(true);
      grid.SetGridSize(Step);
      return true;
    };
    Editor->EditGridSettings();
    // Takes the script away again, so that a dialog opened later in the test is not answered by
    // the grid settings.
    Editor->ExecuteDialog = nullptr;
  }
  // Parses the file on disk into a new model, so the tests see what a save really stored. Edges in
  // this model are in form units, not in pixels.
  std::unique_ptr<THldMask> SavedForm() {
    auto form = std::make_unique<THldMask>();
    LoadFormFile(*form, FormFile());
    return form;
  }

  static inline std::string SampleRoot;
  static inline std::string OriginalForm;
  // Answers are queued before the action that opens the box and are used up in order. Shown gives
  // each box as "caption: text", and Boxes gives the two parts separately.
  TScriptedMessageBoxes Boxes;
  std::unique_ptr<TDataViewProject> Project;
  // Owned by the fixture. A test may delete it early but has to set it to null, which turns the
  // delete in TearDown into a no-op.
  THldFormEditorForm* Editor = nullptr;
};

TEST_F(FormEditorTest, TheHostedWindowIsTheFormInDesignState) {
  Open();
  EXPECT_EQ(Window().parentWidget(), Editor->EditArea()->Canvas());
  EXPECT_EQ(Window().pos(), QPoint(10, 10));
  EXPECT_TRUE(Designer().Active());
  EXPECT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), &Window());
  EXPECT_NE(Window().UserModeMenuStandard(), nullptr);
  // Either the window has no status bar or it is hidden, because the editor supplies its own
  // status bar and tool bar, checked next.
  EXPECT_TRUE(Window().GetStatusBar() == nullptr || Window().GetStatusBar()->isHidden());
  EXPECT_EQ(Editor->GetToolBar()->objectName(), "ToolBarFormEditor");
  EXPECT_EQ(Editor->GetStatusBar()->objectName(), "FormEditorStatusBar");
  EXPECT_FALSE(Editor->IsModified());
  EXPECT_TRUE(Boxes.Shown().empty());

  // Ctrl+E and typing with an edit selected change no record.
  QWidget* ort = Control("OrtEdit");
  ASSERT_NE(ort, nullptr);
  Designer().Select(ort);
  // Remembers the text to show that typing did not reach the record. If the control were not a
  // line edit, this would be an empty string and the comparison below would be skipped.
  const std::string before = QStringToAnsi(qobject_cast<QLineEdit*>(ort) ? qobject_cast<QLineEdit*>(ort)->text() : QString());
  Key(Qt::Key_E, Qt::ControlModifier);
  QTest::keyClicks(&Window(), "Hamburg");
  EXPECT_FALSE(Window().EditMode());
  if (auto* line = qobject_cast<QLineEdit*>(ort)) {
    EXPECT_EQ(QStringToAnsi(line->text()), before);
  }
  EXPECT_FALSE(Editor->IsModified());
}

TEST_F(FormEditorTest, KeysMoveAndSizeByTheStepAndStayInTheStoredRange) {
  Open();
  // With snap on, an arrow key moves by the grid step, here 8 pixels. That step is what the
  // expected offsets below are built from.
  SetGrid(8);
  QWidget* ort = Control("OrtEdit");
  ASSERT_NE(ort, nullptr);
  const QRect start = ort->geometry();
  Designer().Select(ort);
  // The window joins the selection to show that an arrow key moves the controls in it but leaves
  // the window where it is.
  Designer().AddToSelection(&Window());
  const QPoint windowAt = Window().pos();
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(ort->pos(), start.topLeft() + QPoint(8, 0));
  EXPECT_EQ(Window().pos(), windowAt);
  Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(ort->pos(), start.topLeft() + QPoint(8, -8));

  // Snap off: one pixel.
  Designer().SnapToGrid = false;
  Designer().Select(ort);
  Key(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(ort->pos(), start.topLeft() + QPoint(7, -8));
  Designer().SnapToGrid = true;

  // Shift+arrows size; a size stops at one pixel.
  // An edit keeps the height of its font; a picture takes the step.
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(ort->height(), start.height());
  // One hundred steps of 8 pixels are 800 pixels, far more than the width of the edit, so the loop
  // runs into the lower limit and stays there. Without the limit the width would reach zero or
  // below.
  for (int i = 0; i < 100; ++i) Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(ort->width(), 1);
  QWidget* label = FirstOfType(SizableType);
  ASSERT_NE(label, nullptr);
  const int32_t height = label->height();
  Designer().Select(label);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(label->height(), height + 8);

  // At the far edge Ctrl+Right stops.
  Designer().Select(ort);
  const int32_t edge = THldFormEditorForm::MaxEdgePixels();
  // Places the right edge 3 pixels short of the limit, less than one step of 8. The first key
  // press may then move the control by 3 pixels only, and the second not at all.
  ort->move(edge - ort->width() - 3, ort->y());
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(ort->x() + ort->width(), edge);
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(ort->x() + ort->width(), edge);
}

// The window's bottom-right grab dragged far to the right stops where a
// form file's edges end.
TEST_F(FormEditorTest, TheWindowGrowsNoFurtherThanAFormFileStores) {
  Open();
  // With snap on, the dragged width could be rounded to a multiple of the grid step and miss the
  // exact limit that is compared below.
  Designer().SnapToGrid = false;
  // The last pixel inside the window is at width - 1 and height - 1, and the bottom-right grab
  // covers it.
  const QPoint corner(Window().width() - 1, Window().height() - 1);
  QTest::mousePress(&Window(), Qt::LeftButton, {}, corner);
  QTest::mouseMove(&Window(), corner + QPoint(10, 0));
  // At 96 pixels per inch a form unit, 1/240 inch, is 0.4 pixels, so 30000 pixels are 75000 units.
  // That is far above the 32767 a signed 16-bit edge can hold, and the drag has to stop at the
  // limit.
  QTest::mouseMove(&Window(), corner + QPoint(30000, 0));
  QTest::mouseRelease(&Window(), Qt::LeftButton, {}, corner + QPoint(30000, 0));
  EXPECT_EQ(Window().width(), THldFormEditorForm::MaxEdgePixels());
  EXPECT_TRUE(Editor->IsModified());
}

TEST_F(FormEditorTest, ShiftArrowAloneMarksTheFormModifiedAndClosingAsks) {
  Open();
  // A picture is used because it takes any height. An edit keeps the height of its font, so
  // Shift+Down would leave it unchanged.
  Designer().Select(FirstOfType(SizableType));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_TRUE(Editor->IsModified());
  EXPECT_TRUE(Editor->HasUndo());
  // Cancel makes QueryClose return false and keeps the modified mark, so the same question comes
  // again on the next attempt. The answer No then lets the window close without touching the file.
  Boxes.Answer(IDCANCEL);
  EXPECT_FALSE(Editor->QueryClose());
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text),
            "Sollen die am Formular Kunde.Kunde [Entwurf] durchgeführten Änderungen gespeichert werden?");
  EXPECT_TRUE(Editor->IsModified());
  Boxes.Answer(IDNO);
  EXPECT_TRUE(Editor->QueryClose());
  EXPECT_EQ(ReadBytes(FormFile()), OriginalForm);
}

TEST_F(FormEditorTest, AFailedSaveOnClosingKeepsTheWindowAndTheFile) {
  Open();
  QWidget* ort = Control("OrtEdit");
  Designer().Select(ort);
  Key(Qt::Key_Right, Qt::ControlModifier);
  SetFormFileWriter(&FailingWriter);
  // Two boxes are expected in this order: Yes answers the question whether to save, and OK
  // dismisses the error that the failing writer causes.
  Boxes.Answer(IDYES);
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Editor->QueryClose());
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(Boxes.Boxes()[1].Caption, u"Fehler");
  // rfind with start position 0 can match at the beginning only, so this tests for a prefix. The
  // rest of the message gives the reason, which is not compared.
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[1].Text).rfind("Das Formular Kunde.Kunde kann nicht gespeichert werden. ", 0), 0u)
      << Boxes.Shown()[1];
  EXPECT_TRUE(Editor->IsModified());
  EXPECT_EQ(ReadBytes(FormFile()), OriginalForm);

  // With a working writer Yes saves and closes.
  SetFormFileWriter(nullptr);
  Boxes.Answer(IDYES);
  EXPECT_TRUE(Editor->QueryClose());
  EXPECT_FALSE(Editor->IsModified());
  EXPECT_NE(ReadBytes(FormFile()), OriginalForm);
}

// A control, or the form's page, beyond a form file's 16-bit edges is
// refused with the element's name, the page's under the form's.
TEST_F(FormEditorTest, AControlOrAPageBeyondTheStoredRangeIsNotSaved) {
  struct Case {
    const char* Name;
    std::function<void()> Change;
  };
  // The changes are stored as functions because the controls they touch exist only after Open in
  // the loop, and each round has a new editor. A move to 20000 pixels is 50000 form units at 96
  // pixels per inch, above the 16-bit limit of 32767. The page case goes 8 pixels past the largest
  // edge.
  const Case cases[] = {
      {"OrtEdit", [this] { Control("OrtEdit")->move(20000, Control("OrtEdit")->y()); }},
      {"Kunde", [this] { Window().resize(THldFormEditorForm::MaxEdgePixels() + 8, Window().height()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open();
    c.Change();
    // The case changed the widget directly, past the editor's commands, so the form has to be
    // marked as modified by hand.
    Editor->MarkModified(true);
    Boxes.Answer(IDOK);
    EXPECT_FALSE(Editor->SaveForm());
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_NE(WideToUtf8(Boxes.Boxes()[0].Text)
                  .find("Das Formularelement " + std::string(c.Name) + " liegt außerhalb des speicherbaren Bereichs."),
              std::string::npos)
        << Boxes.Shown()[0];
    EXPECT_EQ(ReadBytes(FormFile()), OriginalForm);
    EXPECT_TRUE(Editor->IsModified());
    // Forgets this round's box, so that the count of one holds in the next round too.
    Boxes.Clear();
    Editor->MarkModified(false);
    delete Editor;
    Editor = nullptr;
    Project.reset();
  }
}

// The editor shows the form's page as the file has it, and a form nobody
// moved or edited is written as it was read: open and save, open and save
// again, or save after a change taken back, all write the sample's bytes
// (its self-sized labels and edits, its memo's actions and its picture's
// parent colour included).
TEST_F(FormEditorTest, SavingAFormWhoseEdgesStayedKeepsItsPage) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Open();
    // Lets pending layout events run, so that the size compared next is the final one.
    QApplication::processEvents();
    EXPECT_EQ(Window().Page()->parentWidget()->size(), Window().FormPageSize());
    // Nothing was changed, but the form is marked so that the save happens on a modified form. The
    // file must still come out with the original bytes.
    Editor->MarkModified(true);
    ASSERT_TRUE(Editor->SaveForm());
    EXPECT_EQ(ReadBytes(FormFile()), OriginalForm);
    // Only the first round closes the editor. The second round's editor stays open for the move
    // and undo that follow the loop.
    if (round == 0) {
      delete Editor;
      Editor = nullptr;
      Project.reset();
    }
  }
  Designer().Select(Control("OrtEdit"));
  // A move and its undo put controls rebuilt from the model in place of the originals. Saving
  // those must still give the original bytes, so the rebuild may lose no property that the file
  // stores.
  Key(Qt::Key_Right, Qt::ControlModifier);
  Editor->Undo();
  ASSERT_TRUE(Editor->SaveForm());
  EXPECT_EQ(ReadBytes(FormFile()), OriginalForm);
  EXPECT_TRUE(Boxes.Shown().empty());
}

// After a save in the editor the form shows in user mode as the sample
// does: each control where its element puts it (96 pixels per inch, 1/240
// inch units), labels and edits one line of their font high plus 8, the
// memo and the picture at their stored 60 units.
TEST_F(FormEditorTest, AFormSavedInTheEditorShowsItsControlsAtTheirStoredSizes) {
  // The pixel values in the table below hold only at this scale of 0.4 pixels per form unit. On
  // another scale the test stops here instead of failing ten times with confusing sizes.
  ASSERT_EQ(FormUnitsToPixelsX(240), 96);
  ASSERT_EQ(FormUnitsToPixelsY(240), 96);
  // A mark for rows whose height follows from the font. It is negative so that it cannot be
  // mistaken for a real height.
  constexpr int Fitted = -1;
  struct Case {
    const char* Name;
    QRect Geometry;
  };
  // Stored positions in pixels at that scale: 256 pixels are 640 units, and the 24 pixels of the
  // memo and the picture are their 60 units.
  const Case cases[] = {
      {"Label0", {10, 10, 256, Fitted}},    {"NrEdit", {10, 30, 256, Fitted}},   {"Label1", {274, 10, 256, Fitted}},
      {"NameEdit", {274, 30, 256, Fitted}}, {"Label2", {538, 10, 256, Fitted}},  {"OrtEdit", {538, 30, 256, Fitted}},
      {"Label3", {10, 58, 256, Fitted}},    {"NotizEdit", {10, 78, 256, 24}},    {"Label4", {274, 58, 256, Fitted}},
      {"BildEdit", {274, 78, 256, 24}},
  };
  Open();
  Editor->MarkModified(true);
  ASSERT_TRUE(Editor->SaveForm());
  // Editor and project are both dropped before the form is opened again, so the new window is
  // built from the saved file and not from a model still in memory.
  delete Editor;
  Editor = nullptr;
  Project.reset();
  Project = std::make_unique<TDataViewProject>(SampleRoot + "/Muster/Kunden.kdb");
  std::unique_ptr<THldDataWindow> window = Project->OpenForm("Kunde", "Kunde", false, 1);
  ASSERT_NE(window, nullptr);
  window->show();
  // The line height is measured with the font of the form's first format, as the height in pixels
  // depends on the fonts of the machine that runs the test.
  const int32_t line = FontMetrics().TextHeight(SavedForm()->GetFormat(0)->CreateFont());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* control = dynamic_cast<QWidget*>(window->FindControlByName(c.Name));
    ASSERT_NE(control, nullptr);
    QRect expected = c.Geometry;
    if (expected.height() == Fitted) expected.setHeight(line + 8);
    EXPECT_EQ(control->geometry(), expected);
  }
  // The window is freed before the boxes are checked, so a box that came up during its destruction
  // would be counted as well.
  window.reset();
  EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(FormEditorTest, UndoRestoresTheFormBeforeTheLastOperation) {
  Open();
  QWidget* ort = Control("OrtEdit");
  const QRect start = ort->geometry();
  Designer().Select(ort);
  // Steps of 8 pixels are whole form units.
  SetGrid(8);
  // Two key presses are two separate operations, and each takes a new undo copy. Undo therefore
  // returns to the state between them, 8 pixels right of the start, and not to the start itself.
  // Those 8 pixels are exactly 20 form units, so the way through the model loses nothing to
  // rounding.
  Key(Qt::Key_Right, Qt::ControlModifier);
  Key(Qt::Key_Right, Qt::ControlModifier);
  Editor->Undo();
  ort = Control("OrtEdit");
  ASSERT_NE(ort, nullptr);
  EXPECT_EQ(ort->geometry(), start.translated(8, 0));
  // A second undo restores the same state again.
  Editor->Undo();
  EXPECT_EQ(Control("OrtEdit")->geometry(), start.translated(8, 0));
}

TEST_F(FormEditorTest, UndoOfADeletionBringsTheControlBackAndFreesTheReplacedOnes) {
  Open();
  // Qt frees objects passed to deleteLater only when the DeferredDelete event is delivered.
  // Delivering leftovers from the opening now keeps them out of the count taken next.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int32_t components = Window().ComponentCount();
  const QRect start = Control("OrtEdit")->geometry();
  Designer().Select(Control("OrtEdit"));
  Designer().AddToSelection(Control("NameEdit"));
  Editor->DeleteSelection();
  EXPECT_EQ(Window().FindControlByName("OrtEdit"), nullptr);
  // With the selected controls gone, the selection falls back to the window and does not keep
  // pointers to hidden controls.
  EXPECT_EQ(Designer().Selection(0), &Window());
  Editor->Undo();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(Control("OrtEdit"), nullptr);
  EXPECT_EQ(Control("OrtEdit")->geometry(), start);
  EXPECT_NE(Control("NameEdit"), nullptr);
  // Deleted controls stay in the window, hidden, until the undo frees them. An equal component
  // count shows that neither they nor the controls replaced by the undo were left behind.
  EXPECT_EQ(Window().ComponentCount(), components);
}

TEST_F(FormEditorTest, DeletedControlsStayDeletedInTheFile) {
  Open();
  Designer().Select(Control("OrtEdit"));
  Designer().AddToSelection(Control("NameEdit"));
  Editor->DeleteSelection();
  // The deleted controls still exist as hidden children of the window at this moment, so the save
  // has to leave them out when it writes the elements.
  EXPECT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  for (const auto& element : saved->GetPage(0)->Elements) {
    EXPECT_NE(element->Name, "OrtEdit");
    EXPECT_NE(element->Name, "NameEdit");
  }
}

TEST_F(FormEditorTest, TheTabOrderDialogSetsTheElementOrderOfTheFile) {
  Open();
  std::vector<std::string> listed;
  Editor->ExecuteDialog = [&](QDialog& Dialog) {
    auto& order = dynamic_cast<THldTabOrderDialog&>(Dialog);
    for (int32_t i = 0; i < order.Count(); ++i) listed.push_back(order.EntryText(i));
    // The last entry first.
    order.SetItemIndex(order.Count() - 1);
    // Moving the last of n entries to the top takes n - 1 steps: with three entries it goes from
    // index 2 to 1 and then to 0.
    for (int32_t i = 0; i < order.Count() - 1; ++i) order.MoveUp();
    return true;
  };
  Editor->EditTabOrder();
  ASSERT_GE(listed.size(), 3u);
  EXPECT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  // Labels stand between the edits in the element list, so only names ending in "Edit" are
  // collected and their order compared.
  std::vector<std::string> edits;
  for (const auto& element : saved->GetPage(0)->Elements)
    if (element->Name.ends_with("Edit")) edits.push_back(element->Name);
  ASSERT_FALSE(edits.empty());
  // An entry's text has the control's name before a colon, and this cuts off the rest. The list
  // was recorded before the moves, so its last entry is the one that should now come first.
  const std::string last = listed.back().substr(0, listed.back().find(':'));
  EXPECT_EQ(edits.front(), last);
}

TEST_F(FormEditorTest, FindSelectsByNameAndTellsWhenThereIsNone) {
  Open();
  EXPECT_TRUE(Editor->FindElement("OrtEdit"));
  EXPECT_EQ(Designer().Selection(0), Control("OrtEdit"));
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Editor->FindElement("Fehlt"));
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Element nicht gefunden"});
}

TEST_F(FormEditorTest, AlignmentNeedsTwoControlsAndFrontOrBackOne) {
  Open();
  Designer().Select(Control("OrtEdit"));
  // The test asks for the refresh itself, so the states read next belong to the selection just
  // made.
  Editor->UpdateActionStates();
  EXPECT_FALSE(Editor->ActionByName("AlignLeftAct")->Enabled());
  EXPECT_TRUE(Editor->ActionByName("BringToFrontAct")->Enabled());
  Designer().AddToSelection(Control("NameEdit"));
  Editor->UpdateActionStates();
  EXPECT_TRUE(Editor->ActionByName("AlignLeftAct")->Enabled());
  EXPECT_FALSE(Editor->ActionByName("BringToFrontAct")->Enabled());
  // Horizontal 1 aligns the left edges, and vertical 0 leaves the rows alone. The check compares
  // the two controls with each other and does not fix which of them has moved.
  Editor->AlignSelection(1, 0);
  EXPECT_EQ(Control("OrtEdit")->x(), Control("NameEdit")->x());
  EXPECT_TRUE(Editor->IsModified());
}

// The grid tile: one dot at the top left in a step of the page's colour;
// stored steps of 0 or less count as 8 units, a step below a pixel as one.
TEST_F(FormEditorTest, TheGridShowsADotAtEveryStep) {
  Open();
  SetGrid(8);
  EXPECT_TRUE(Editor->DisplayGrid());
  const QImage page = Window().Page()->grab().toImage();
  const QColor background = Window().Page()->palette().color(QPalette::Button);
  (void)background;
  // A free area: the top-left 8 x 8 cells of the page's bottom right.
  const QPoint origin((page.width() - 40) / 8 * 8, (page.height() - 40) / 8 * 8);
  // Integer division followed by multiplication rounds down to a multiple of 8, for example a page
  // width of 805 gives 765 / 8 * 8 = 760. The origin thus lies on a grid point, and in the 16 by
  // 16 pixels from there exactly four pixels may have the dot's colour. The 40 pixels kept from
  // the page's edge leave room for that area.
  const QRgb dot = page.pixel(origin);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool onGrid = x % 8 == 0 && y % 8 == 0;
      EXPECT_EQ(page.pixel(origin + QPoint(x, y)) == dot, onGrid) << x << "," << y;
    }
  Designer().Select(Control("OrtEdit"));
  Key(Qt::Key_Right, Qt::ControlModifier);
  ASSERT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  // The form file stores a set flag as -1. The step is kept in form units: 8 pixels at 0.4 pixels
  // per unit are 20.
  EXPECT_EQ(saved->ShowGrid, -1);
  EXPECT_EQ(saved->SnapToGrid, -1);
  EXPECT_EQ(saved->GridStep, 20);
}

TEST_F(FormEditorTest, StoredGridStepsOutOfRangeAreUsable) {
  // Before rounding, the default of 8 units is 3.2 pixels and a step of 2 units is 0.8 pixels. A
  // step of zero pixels would leave no tile to paint with, hence the lower bound of 1.
  for (const int16_t stored : {int16_t(0), int16_t(-8), int16_t(2)}) {
    THldMask form;
    LoadFormFile(form, FormFile());
    form.GridStep = stored;
    form.ShowGrid = -1;
    SaveFormFile(form, FormFile());
    Open();
    EXPECT_GE(Designer().GridStep(), 1) << stored;
    EXPECT_EQ(Designer().GridStep(), stored <= 0 ? FormUnitsToPixelsX(8) : 1) << stored;
    EXPECT_EQ(Editor->GridTile().width(), Designer().GridStep());
    EXPECT_FALSE(Window().Page()->grab().isNull());
    delete Editor;
    Editor = nullptr;
    Project.reset();
    // Opening a form corrects the step for use in the designer only. The stored value stays as it
    // is until the user saves.
    EXPECT_EQ(SavedForm()->GridStep, stored);
    WriteFileBytes(FormFile(), OriginalForm);
  }
}

// An edit laid over another: a click selects the one on top; sent to the
// back, the one below it is reached; a save keeps both places.
TEST_F(FormEditorTest, OverlappingElementsAreReachedBySendingToTheBack) {
  THldMask form;
  LoadFormFile(form, FormFile());
  THldMaskElement* name = nullptr;
  THldMaskElement* ort = nullptr;
  for (auto& element : form.GetPage(0)->Elements) {
    if (element->Name == "NameEdit") name = element.get();
    if (element->Name == "OrtEdit") ort = element.get();
  }
  ASSERT_TRUE(name != nullptr && ort != nullptr);
  ort->Left = name->Left;
  ort->Top = name->Top;
  SaveFormFile(form, FormFile());
  Open();
  QWidget* below = Control("NameEdit");
  QWidget* above = Control("OrtEdit");
  // The stacking order is set explicitly, so the test does not depend on the order in which the
  // controls were created.
  above->raise();
  const QRect placed = above->geometry();
  ASSERT_EQ(below->geometry().topLeft(), placed.topLeft());
  const QPoint at = placed.topLeft() + QPoint(4, 4);
  QWidget* page = Window().Page();
  // childAt finds the topmost widget at the point, as a real click would. The point is converted
  // because mouseClick expects coordinates of the widget that receives it.
  QTest::mouseClick(page->childAt(at), Qt::LeftButton, {}, page->childAt(at)->mapFrom(page, at));
  ASSERT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), above);
  // Acts on the selection, which is the upper edit just clicked. The next childAt at the same
  // point must then find the other one.
  Editor->SendToBack();
  QTest::mouseClick(page->childAt(at), Qt::LeftButton, {}, page->childAt(at)->mapFrom(page, at));
  EXPECT_EQ(Designer().Selection(0), below);
  ASSERT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  for (const auto& element : saved->GetPage(0)->Elements)
    if (element->Name == "NameEdit" || element->Name == "OrtEdit") {
      // The in-memory form is still alive, so name->Left is the position written before the editor
      // opened it. It is compared in form units, which avoids pixel rounding.
      EXPECT_EQ(element->Left, name->Left) << element->Name;
      EXPECT_EQ(element->Top, name->Top) << element->Name;
    }
}

// A page control of two sheets below the fields, OrtEdit on the second:
// find shows that sheet first, select all on the sheet takes its controls
// only, and a new page makes a third sheet that the file keeps.
TEST_F(FormEditorTest, PagesAreFoundSelectedAndAdded) {
  THldMask form;
  LoadFormFile(form, FormFile());
  auto& elements = form.GetPage(0)->Elements;
  auto pages = std::make_unique<THldPageControlElement>();
  pages->Name = "Seiten";
  // These are form units. Top 300 is 120 pixels, below the last fields, which end at 102 pixels.
  pages->Left = 20, pages->Top = 300, pages->Right = 1200, pages->Bottom = 800;
  for (const char* caption : {"Eins", "Zwei"}) {
    auto page = std::make_unique<THldMaskPage>();
    page->Caption = caption;
    page->Width = 1100, page->Height = 400;
    pages->Pages.push_back(std::move(page));
  }
  for (auto it = elements.begin(); it != elements.end(); ++it)
    if ((*it)->Name == "OrtEdit") {
      (*it)->Left = 20, (*it)->Top = 20, (*it)->Right = 500, (*it)->Bottom = 80;
      pages->Pages[1]->Elements.push_back(std::move(*it));
      // The element was moved out on the line before, so this removes just the empty slot. The
      // iterator is invalid afterwards, which is why the loop ends at once.
      elements.erase(it);
      break;
    }
  // Added only after the loop, since adding to the vector during it could invalidate the
  // iterators.
  elements.push_back(std::move(pages));
  SaveFormFile(form, FormFile());
  Open();
  auto* control = dynamic_cast<THldPageControl*>(Control("Seiten"));
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->PageCount(), 2);
  // Shows the first sheet, so that finding the edit on the second one really has to switch sheets.
  control->setCurrentIndex(0);
  ASSERT_TRUE(Editor->FindElement("OrtEdit"));
  EXPECT_EQ(control->currentIndex(), 1);

  // The selected sheet sets the scope of SelectAll. With the window selected instead, the controls
  // of the page would be meant.
  Designer().Select(control->Page(1));
  Editor->SelectAll();
  ASSERT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), Control("OrtEdit"));

  Designer().Select(control);
  Editor->UpdateActionStates();
  ASSERT_TRUE(Editor->ActionByName("NewPageAct")->Enabled());
  Editor->NewPage();
  EXPECT_EQ(control->PageCount(), 3);
  EXPECT_EQ(control->currentIndex(), 2);
  ASSERT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  const THldPageControlElement* stored = nullptr;
  for (const auto& element : saved->GetPage(0)->Elements)
    if (element->Name == "Seiten") stored = dynamic_cast<const THldPageControlElement*>(element.get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Pages.size(), 3u);
}

TEST_F(FormEditorTest, ElementsOutsideTheFormAreNamedOnceAndLeftAlone) {
  THldMask form;
  LoadFormFile(form, FormFile());
  int moved = 0;
  for (auto& element : form.GetPage(0)->Elements)
    if (element->Name == "OrtEdit" || element->Name == "NameEdit") {
      // Minus 100 form units are minus 40 pixels. Only the left edge moves, so the element is
      // stretched out of the form and is partly outside it.
      element->Left = -100;
      ++moved;
    }
  ASSERT_EQ(moved, 2);
  SaveFormFile(form, FormFile());
  // Read after the rewrite, because the final comparison is with this changed form and not with
  // the sample's original.
  const std::string bytes = ReadBytes(FormFile());
  // The answer is queued before Open, as the message appears while the editor is being shown.
  Boxes.Answer(IDOK);
  Open();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  const std::string text = WideToUtf8(Boxes.Boxes()[0].Text);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Information");
  EXPECT_NE(text.find("Einige Formularelemente liegen ganz oder teilweise außerhalb des Formulars: "), std::string::npos);
  EXPECT_NE(text.find("OrtEdit"), std::string::npos);
  EXPECT_NE(text.find("NameEdit"), std::string::npos);
  EXPECT_NE(text.find(". Sie bleiben unverändert; Strg+M sucht sie."), std::string::npos);
  EXPECT_FALSE(Editor->IsModified());
  EXPECT_LT(Control("OrtEdit")->x(), 0);
  EXPECT_EQ(ReadBytes(FormFile()), bytes);
}

}  // namespace

// --- Placing from the palettes, copy and paste ---

TComponent* PaletteItem(const THldElementPalette& Palette, const std::string& Caption) {
  // Gives the prototype component of the row with this caption, or null if there is none. Row
  // texts are compared after conversion to the ANSI code page, so a caption passed here should be
  // plain ASCII. Umlauts in a UTF-8 literal would not match.
  for (int32_t row = 0; row < Palette.ListView->count(); ++row)
    if (QStringToAnsi(Palette.ListView->item(row)->text()) == Caption)
      return THldElementPalette::ItemComponent(Palette.ListView, row);
  return nullptr;
}

// Leaves the walk's continue flag alone, so it visits all of the window's controls. Tests take the
// count before and after an undo to show that nothing was left over.
int32_t ControlCount(THldDataWindow& Window) {
  int32_t count = 0;
  Window.ForEachControl([&](TComponent*, bool&) { ++count; });
  return count;
}

TEST_F(FormEditorTest, ThePalettesOfferTheStandardElementsAndTheFields) {
  Open();
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  std::vector<std::string> captions;
  for (int32_t row = 0; row < standard.ListView->count(); ++row) {
    // Converted to UTF-8 to match the literals of this source file, some of which contain umlauts.
    captions.push_back(AnsiToUtf8(QStringToAnsi(standard.ListView->item(row)->text())));
    EXPECT_FALSE(standard.ListView->item(row)->icon().isNull()) << captions.back();
    TComponent* prototype = THldElementPalette::ItemComponent(standard.ListView, row);
    EXPECT_TRUE(THldFormEditorForm::AcceptsPrototype(prototype)) << captions.back();
    // Prototypes serve as patterns to copy from and must not appear on the screen themselves.
    EXPECT_TRUE(WidgetOf(prototype)->isHidden()) << captions.back();
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Rahmen", "Beschriftung", "Tabelle", "Schalter", "Linie", "Formel",
                                                "Referenz", "Register", "Zeitgeber", "Eingabefeld", "Blob",
                                                "Kontrollkästchen", "Optionsfeld", "Kombinationsfeld", "Memo",
                                                "Kalender", "Nachschlagefeld", "Relationsfeld", "Memo Editor",
                                                "Blob Editor"}));

  THldElementPalette fields(nullptr);
  FillTableElementPalette(fields, *Window().Table());
  ASSERT_GE(fields.ListView->count(), 3);
  for (int32_t row = 0; row < 3; ++row) {
    const std::string name = QStringToAnsi(fields.ListView->item(row)->text());
    EXPECT_EQ(name, (std::vector<std::string>{"Nr", "Name", "Ort"})[size_t(row)]);
    auto* mask = MaskControlOf(THldElementPalette::ItemComponent(fields.ListView, row));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetDataField(), name);
  }
  // Filled again, the palette holds each field once.
  FillTableElementPalette(fields, *Window().Table());
  EXPECT_EQ(fields.Count(), fields.ListView->count());
}

TEST_F(FormEditorTest, DropsGoWhereTheUserPointsAndAreOneChangeEach) {
  Open();
  SetGrid(8);
  THldElementPalette standard(nullptr), fields(nullptr);
  FillStandardPalette(standard);
  FillTableElementPalette(fields, *Window().Table());
  QWidget* page = Window().Page();

  // A field dropped on a free place of the window, as the palette's drag
  // delivers it: a bound edit named after the field, alone selected, on
  // the grid.
  const int32_t count = ControlCount(Window());
  // Sets the component under the drag, which the editor's callbacks ask for. The callbacks are
  // then called directly, in the order a real drag would use: over first, then drop.
  THldElementPalette::SetDraggedComponent(PaletteItem(fields, "Ort"));
  bool accept = false;
  Designer().OnDragOver(&Window(), QPoint(300, 250), accept);
  EXPECT_TRUE(accept);
  // The point (301, 251) is off the grid on purpose. The control must still land on multiples of
  // 8.
  Designer().OnDragDrop(&Window(), QPoint(301, 251));
  // Ends the drag. The drops further down hand over their prototype directly.
  THldElementPalette::SetDraggedComponent(nullptr);
  auto* ort = dynamic_cast<QWidget*>(Window().FindControlByName("Ort"));
  ASSERT_NE(ort, nullptr);
  EXPECT_EQ(ort->parentWidget(), page);
  EXPECT_EQ(MaskControlOf(dynamic_cast<TComponent*>(ort))->GetDataField(), "Ort");
  EXPECT_EQ(ort->x() % 8, 0);
  EXPECT_EQ(ort->y() % 8, 0);
  ASSERT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), ort);
  EXPECT_TRUE(Editor->IsModified());
  // Undo takes the whole drop back.
  Editor->Undo();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window().FindControlByName("Ort"), nullptr);
  EXPECT_EQ(ControlCount(Window()), count);

  // A page control gets two pages, the first shown; a frame and a label.
  auto* pages = dynamic_cast<THldPageControl*>(
      Editor->DropPrototype(PaletteItem(standard, "Register"), &Window(), QPoint(40, 300)));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->currentIndex(), 0);
  // Gives the page control a known size, so that the points used below lie on its tab area and on
  // its sheet.
  pages->resize(400, 200);
  auto* frame = dynamic_cast<QWidget*>(
      Editor->DropPrototype(PaletteItem(standard, "Rahmen"), &Window(), QPoint(480, 300)));
  ASSERT_NE(frame, nullptr);

  struct TDrop {
    const char* Case;
    QWidget* Target;
    QPoint At;
    QWidget* Parent;
  };
  QWidget* sheet = pages->Page(0);
  auto* inside = dynamic_cast<QWidget*>(Editor->DropPrototype(PaletteItem(standard, "Eingabefeld"), sheet,
                                                              QPoint(16, 16)));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->parentWidget(), sheet);
  // The expected parent is the nearest container that can hold form elements. A frame is not one,
  // so a control dropped on it belongs to the page behind, and a drop on the tab area goes to the
  // sheet being shown.
  const TDrop drops[] = {
      {"the window", &Window(), QPoint(200, 120), page},
      {"a control inside a page", inside, QPoint(3, 4), sheet},
      {"a frame", frame, QPoint(5, 5), page},
      {"the tab area of a page control", pages, QPoint(5, 3), sheet},
  };
  for (const TDrop& drop : drops) {
    // DropParent rewrites the point into the parent's coordinates, so it gets a copy and the table
    // entry stays usable for the real drop.
    QPoint at = drop.At;
    EXPECT_EQ(Editor->DropParent(drop.Target, at), drop.Parent) << drop.Case;
    if (drop.Target == inside) {
      // The point (3, 4) inside the edit becomes (3, 4) plus the edit's own position on the sheet.
      EXPECT_EQ(at, drop.At + inside->pos()) << drop.Case;
    }
    QWidget* placed = WidgetOf(Editor->DropPrototype(PaletteItem(standard, "Beschriftung"), drop.Target, drop.At));
    ASSERT_NE(placed, nullptr) << drop.Case;
    EXPECT_EQ(placed->parentWidget(), drop.Parent) << drop.Case;
  }

  // A component that is no form control is refused.
  TComponent plain(nullptr);
  EXPECT_FALSE(THldFormEditorForm::AcceptsPrototype(&plain));
  EXPECT_EQ(Editor->DropPrototype(&plain, &Window(), QPoint(10, 10)), nullptr);

  // Saved, the dropped controls are in the file; the one on the tab area
  // stands on the sheet's page.
  ASSERT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  const THldPageControlElement* stored = nullptr;
  for (const auto& element : saved->GetPage(0)->Elements)
    if (auto* p = dynamic_cast<const THldPageControlElement*>(element.get())) stored = p;
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Pages.size(), 2u);
  // The three elements are the edit placed first, the label dropped on that edit and the label
  // dropped on the tab area.
  EXPECT_EQ(stored->Pages[0]->Elements.size(), 3u);
}

TEST_F(FormEditorTest, NewControlsArePreparedAsTheirKindWants) {
  Open();
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  auto place = [&](const char* Caption) {
    return Editor->DropPrototype(PaletteItem(standard, Caption), &Window(), QPoint(20, 20));
  };
  auto* label = dynamic_cast<THldLabel*>(place("Beschriftung"));
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->GetHldName().empty());
  // A fresh label shows its generated name as its caption. Two labels thus start with different
  // texts, because names are unique within the window.
  EXPECT_EQ(label->Caption(), label->GetHldName());
  auto* formula = dynamic_cast<THldFormulaLabel*>(place("Formel"));
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(formula->GetFormula(), "'Aktuelles Datum: ' + DateStr(Today)");
  auto* button = dynamic_cast<THldButton*>(place("Schalter"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Caption(), button->GetHldName());
  // Each control gets the designer's callbacks.
  for (TComponent* control : {static_cast<TComponent*>(label), static_cast<TComponent*>(button)}) {
    EXPECT_TRUE(bool(MaskControlOf(control)->GetOnGetMacroList()));
    EXPECT_TRUE(bool(MaskControlOf(control)->GetOnEditText()));
  }
  // Two of a kind get two names.
  auto* second = dynamic_cast<THldLabel*>(place("Beschriftung"));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetHldName(), label->GetHldName());
}

TEST_F(FormEditorTest, CopyAndPasteAreOneChangeEach) {
  Open();
  QWidget* ort = Control("OrtEdit");
  ASSERT_NE(ort, nullptr);
  Designer().Select(ort);
  Editor->CopySelection();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat("application/x-kestreldb-form-elements"));
  // The clipboard offers the same bytes in its own format and as plain text. Latin-1 maps one
  // character to one byte, so the comparison is exact.
  EXPECT_EQ(data->text().toLatin1(), data->data("application/x-kestreldb-form-elements"));

  Editor->PasteControls();
  // The name OrtEdit is taken, so the copy gets a number appended.
  QWidget* copy = Control("OrtEdit1");
  ASSERT_NE(copy, nullptr);
  // 20 right and 10 down, give or take the rounding of form units.
  EXPECT_NEAR(copy->x(), ort->x() + 20, 1);
  EXPECT_NEAR(copy->y(), ort->y() + 10, 1);
  ASSERT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), copy);
  EXPECT_TRUE(Editor->IsModified());
  Key(Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Control("OrtEdit1"), nullptr);

  // Three controls pasted: one Ctrl+Z takes all three back.
  const int32_t count = ControlCount(Window());
  Designer().Select(Control("OrtEdit"));
  Designer().AddToSelection(Control("NameEdit"));
  Designer().AddToSelection(Control("NrEdit"));
  ASSERT_EQ(Designer().SelectionCount(), 3);
  Key(Qt::Key_C, Qt::ControlModifier);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Designer().SelectionCount(), 3);
  EXPECT_EQ(ControlCount(Window()), count + 3);
  Key(Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ControlCount(Window()), count);
  for (const char* name : {"OrtEdit1", "NameEdit1", "NrEdit1"}) EXPECT_EQ(Control(name), nullptr) << name;
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

TEST_F(FormEditorTest, TextWithoutElementsPastesNothing) {
  Open();
  // The cases are an empty clipboard, ordinary text, and a heading line with no element after it.
  // None may mark the form as modified or take an undo copy, since an undo would then have nothing
  // to take back.
  for (const char* text : {"", "Hallo", "KestrelDB Formularelemente 59\r\n"}) {
    Boxes.Answer(IDOK);
    QGuiApplication::clipboard()->setText(text);
    Editor->PasteControls();
    EXPECT_FALSE(Editor->IsModified()) << text;
    EXPECT_FALSE(Editor->HasUndo()) << text;
  }
  ASSERT_EQ(Boxes.Shown().size(), 3u);
  for (const std::string& shown : Boxes.Shown())
    EXPECT_NE(shown.find("Die Zwischenablage enthält keine Formularelemente."), std::string::npos)
        << shown;
}

namespace {

// The inspector as the project window lends it to the editor.
class FormEditorInspectorTest : public FormEditorTest {
protected:
  // Call after Open, as it attaches to the current Editor. The two handlers capture the fixture
  // and read Editor at the time of the event. They are set before the inspector is attached, so
  // they are in place when it starts to follow the selection.
  void Attach() {
    ConnectInspectorHost(Inspector);
    Inspector.OnValueChanged = [this](const std::string& Name) { Editor->InspectorValueChanged(Name); };
    Inspector.OnCallEditor = [this](const std::string& Name) { Editor->InspectorCallEditor(Name); };
    Editor->SetObjectInspector(&Inspector);
  }
  // Detaches the inspector before the base class deletes the editor. The inspector is a member of
  // the fixture and outlives the editor. The check for null covers a test that ended before Open
  // succeeded.
  void TearDown() override {
    if (Editor != nullptr) Editor->SetObjectInspector(nullptr);
    FormEditorTest::TearDown();
  }
  std::string Hint(const std::string& Name) { return QStringToAnsi(Control(Name)->toolTip()); }

  TInspector Inspector;
};

TEST_F(FormEditorInspectorTest, AHintTypedInTheInspectorIsOneChangeThatCtrlZTakesBack) {
  Open();
  Attach();
  SetGrid(8);
  Designer().Select(Control("OrtEdit"));
  Key(Qt::Key_Right, Qt::ControlModifier);
  const QRect moved = Control("OrtEdit")->geometry();
  ASSERT_EQ(Inspector.InstanceCount(), 1);
  // Rows are looked up by the property's internal name, while the row shows a German display name.
  ASSERT_GE(Inspector.FindRow("Hint"), 0);
  EXPECT_EQ(AnsiToUtf8(Inspector.RowName(Inspector.FindRow("Hint"))), "Hinweis");
  TypeInInspector(Inspector, "Hint", "Wohnort");
  EXPECT_EQ(Hint("OrtEdit"), "Wohnort");
  EXPECT_TRUE(Editor->IsModified());

  // Ctrl+Z takes the hint back and keeps the move made before it.
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_NE(Control("OrtEdit"), nullptr);
  EXPECT_EQ(Hint("OrtEdit"), "");
  EXPECT_EQ(Control("OrtEdit")->geometry(), moved);

  // Typed again and saved, the file holds it.
  Designer().Select(Control("OrtEdit"));
  TypeInInspector(Inspector, "Hint", "Wohnort");
  ASSERT_TRUE(Editor->SaveForm());
  std::unique_ptr<THldMask> saved = SavedForm();
  // Without this flag the test would pass even if the element were absent from the file, as the
  // check inside the loop would not run.
  bool found = false;
  for (const auto& element : saved->GetPage(0)->Elements)
    if (element->Name == "OrtEdit") {
      found = true;
      EXPECT_EQ(element->Hint, "Wohnort");
    }
  EXPECT_TRUE(found);
}

TEST_F(FormEditorInspectorTest, AHintEditedInItsTextDialogStaysWhenTheNextChangeIsUndone) {
  Open();
  Attach();
  Designer().Select(Control("OrtEdit"));
  // The row's button opens the text entry through the editor's runner.
  int32_t shown = 0;
  Editor->ExecuteDialog = [&](QDialog& Dialog) {
    auto& entry = dynamic_cast<THldStringEditorDialog&>(Dialog);
    // Counts the openings, so the test notices both a button that opens no dialog and one that
    // opens it twice.
    ++shown;
    entry.SetText("Wohnort");
    return true;
  };
  Inspector.SelectRow(Inspector.FindRow("Hint"));
  ASSERT_NE(Inspector.DialogButton(), nullptr);
  Inspector.DialogButton()->click();
  Editor->ExecuteDialog = nullptr;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Hint("OrtEdit"), "Wohnort");
  EXPECT_TRUE(Editor->IsModified());
  // The next change undone leaves the hint.
  Key(Qt::Key_Right, Qt::ControlModifier);
  // Undo restores the copy taken just before the move. The hint survives only if the dialog's
  // change had already reached the form model by then, so this checks that the edit was closed as
  // a change of its own.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Hint("OrtEdit"), "Wohnort");
}

TEST_F(FormEditorInspectorTest, DeleteInTheInspectorsFieldDeletesTextOnly) {
  Open();
  Attach();
  Inspector.resize(300, 500);
  Inspector.show();
  Designer().Select(Control("OrtEdit"));
  TypeInInspector(Inspector, "Hint", "Wohnort");
  const int32_t controls = Window().ComponentCount();
  Inspector.SelectRow(Inspector.FindRow("Hint"));
  QLineEdit* field = Inspector.EditField();
  ASSERT_NE(field, nullptr);
  // A line edit reports focus only while its window is the active one. The editor's commands
  // depend on that focus to decide between the field's text and the selected controls.
  QApplication::setActiveWindow(&Inspector);
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());

  // The editor's delete command, from its menu or tool bar, deletes the
  // field's selected text.
  field->setSelection(0, 3);
  // Three characters from position 0 are selected, so "Wohnort" becomes "nort". The command must
  // act on the field and leave the selected control in the form.
  ASSERT_TRUE(Editor->ActionByName("DeleteAct")->Execute());
  EXPECT_EQ(field->text(), "nort");
  // Delete typed in the field is the field's.
  field->setCursorPosition(0);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(field->text(), "ort");
  ASSERT_NE(Control("OrtEdit"), nullptr);
  EXPECT_EQ(Window().ComponentCount(), controls);
  ASSERT_EQ(Designer().SelectionCount(), 1);
  EXPECT_EQ(Designer().Selection(0), Control("OrtEdit"));
  // Nothing selected in the field: nothing is deleted at all.
  field->deselect();
  // With the focus in the field but no text selected, the command does nothing. It must not fall
  // through to deleting the control.
  Editor->DeleteSelection();
  EXPECT_EQ(field->text(), "ort");
  EXPECT_NE(Control("OrtEdit"), nullptr);
}

TEST_F(FormEditorTest, ADeletedPageControlLeavesTheWindowAndTheFileAndUndoBringsItBack) {
  Open();
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  auto* pages = dynamic_cast<THldPageControl*>(
      Editor->DropPrototype(PaletteItem(standard, "Register"), &Window(), QPoint(40, 300)));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(Window().PageControl(), pages);
  Designer().Select(pages);
  Editor->DeleteSelection();
  EXPECT_EQ(Window().PageControl(), nullptr);
  // Saving does not discard the undo copy, so the Undo below can still bring the deleted page
  // control back.
  ASSERT_TRUE(Editor->SaveForm());
  const std::unique_ptr<THldMask> saved = SavedForm();
  for (const auto& element : saved->GetPage(0)->Elements)
    EXPECT_EQ(dynamic_cast<const THldPageControlElement*>(element.get()), nullptr) << element->Name;
  Editor->Undo();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(Window().PageControl(), nullptr);
  EXPECT_EQ(Window().PageControl()->PageCount(), 2);
}

TEST_F(FormEditorTest, LookupAndRelationEditsAndGridsListTheProjectsTablesAndForms) {
  Open("Auftrag", "Auftrag");
  auto* lookup = dynamic_cast<THldLookupTableEdit*>(FirstOfType("LookupTable"));
  auto* relation = dynamic_cast<THldDBRelationEdit*>(FirstOfType("MultiLinkEdit"));
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(relation, nullptr);
  const std::vector<std::string> tables{"Kunde", "Auftrag"};
  ASSERT_TRUE(bool(lookup->OnGetLookupTables));
  EXPECT_EQ(lookup->OnGetLookupTables(*lookup)->Strings(), tables);
  ASSERT_TRUE(bool(lookup->OnGetLookupForms));
  // The callback delivers pairs joined by an equals sign, while the value list shown in the
  // inspector has just one part of the pair.
  EXPECT_EQ(lookup->OnGetLookupForms(*lookup, "Kunde")->Strings(), (std::vector<std::string>{"Kunde=Kunde"}));
  // The inspector offers the linked table's forms by caption.
  EXPECT_EQ(lookup->GetValueList("LookupFormName")->Strings(), (std::vector<std::string>{"Kunde"}));
  ASSERT_TRUE(bool(relation->OnGetLookupForms));
  EXPECT_EQ(relation->GetValueList("LookupFormName")->Strings(), (std::vector<std::string>{"Kunde"}));

  // New controls get them too: a lookup edit and a grid from the palette.
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  auto* placed = dynamic_cast<THldLookupTableEdit*>(
      Editor->DropPrototype(PaletteItem(standard, "Nachschlagefeld"), &Window(), QPoint(20, 300)));
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->GetValueList("LookupTable")->Strings(), tables);
  auto* grid = dynamic_cast<THldDataGrid*>(
      Editor->DropPrototype(PaletteItem(standard, "Tabelle"), &Window(), QPoint(20, 340)));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetValueList("TableName")->Strings(), tables);
  // Its columns keep the widths the designer gives them, and a table chosen
  // for it connects it to the window, which gives it that table's records.
  EXPECT_FALSE(grid->View().ColumnSizing());
  // Setting the table name runs the editor's table lookup. The grid then has a data source with an
  // open table, which the next lines check step by step.
  EXPECT_TRUE(grid->SetPropertyValue("TableName", "Kunde"));
  ASSERT_NE(grid->GetDataSource(), nullptr);
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(grid->GetDataSource()->DataSet());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName(), "Kunde");
  EXPECT_TRUE(table->Active());
}

TEST_F(FormEditorTest, ANewComboBoxTakesTheValuesOfItsColumn) {
  Open("Auftrag", "Auftrag");
  THldElementPalette fields(nullptr);
  FillTableElementPalette(fields, *Window().Table());
  auto* status = dynamic_cast<THldComboBox*>(
      Editor->DropPrototype(PaletteItem(fields, "Status"), &Window(), QPoint(300, 300)));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->ColumnList());
  // Each entry pairs the stored value with the displayed text. For this column both are equal,
  // whereas the Boolean column below stores False and displays "Nein".
  EXPECT_EQ(status->ValueList(), (std::vector<std::string>{"offen=offen", "geliefert=geliefert", "bezahlt=bezahlt"}));
  // The standard palette's combo box bound to a Boolean column later
  // lists its two values.
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  auto* combo = dynamic_cast<THldComboBox*>(
      Editor->DropPrototype(PaletteItem(standard, "Kombinationsfeld"), &Window(), QPoint(300, 340)));
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->ColumnList());
  // Binding to a column after placing must fill the list as well, not only the creation from a
  // field of the palette.
  combo->SetDataField("Eilig");
  EXPECT_TRUE(combo->ColumnList());
  EXPECT_EQ(combo->ValueList(), (std::vector<std::string>{"False=Nein", "True=Ja"}));
}

TEST_F(FormEditorTest, SelectAllTakesEveryControlOfALargeFormOnce) {
  Open();
  THldElementPalette standard(nullptr);
  FillStandardPalette(standard);
  std::vector<QWidget*> added;
  // Sixty labels in two rows of 30, set 20 pixels apart: label 0 stands at (4, 200) and label 31
  // at (24, 220).
  for (int32_t i = 0; i < 60; ++i)
    added.push_back(WidgetOf(Editor->DropPrototype(PaletteItem(standard, "Beschriftung"), &Window(),
                                                   QPoint(4 + (i % 30) * 20, 200 + (i / 30) * 20))));
  int32_t announced = 0;
  // Keeps the editor's own handler, and the counting handler passes the event on to it. The editor
  // therefore still reacts to the selection while it is being counted.
  const std::function<void()> editors = Designer().OnSelectionChange;
  Designer().OnSelectionChange = [&] {
    ++announced;
    if (editors) editors();
  };
  Editor->SelectAll();
  // The change must be announced once for the whole selection and not once per control, or the
  // work done by the handlers would grow with the size of the form.
  EXPECT_EQ(announced, 1);
  const int32_t count = Designer().SelectionCount();
  EXPECT_GE(count, 60);
  // A set drops duplicates, so an equal size shows that no control was selected twice.
  std::set<QWidget*> distinct;
  for (int32_t i = 0; i < count; ++i) distinct.insert(Designer().Selection(i));
  EXPECT_EQ(distinct.size(), size_t(count));
  for (QWidget* w : added) EXPECT_TRUE(Designer().IsSelected(w));
  // The counting handler refers to local variables of this test. It has to be replaced before they
  // go out of scope, because the designer lives on until TearDown and may announce further
  // changes.
  Designer().OnSelectionChange = editors;
}

}  // namespace
