/*
 * Exercises the report designer window mostly by triggering its named actions and then checking
 * the report's objects, the modified flag, the undo count and the dialogs that appeared. A shared
 * fixture builds a small report with known geometry, so the expected numbers follow from its
 * starting values. Scripted message boxes and dialog runners stand in for the user and have to be
 * installed before the command that opens them. Closing deletes the window through a deferred
 * event, so tests send the posted events before they look at the window pointer. Saved results are
 * checked by loading the file into a separate report.
 */
#include "app/designers/HldReportFrm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QPointer>
#include <QToolBar>

#include <filesystem>
#include <optional>
#include <tuple>

#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportDialogs.h"
#include "app/designers/HldReportWrappers.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/HldMemo.h"
#include "app/reports/HldReport.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/designer/tests/support/ScriptedDesignerDialogs.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Keys.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Answers the report dialogs in turn; the dialog's own widgets are filled
// by the script.
class TScriptedReportDialogs {
public:
  // The initializer copies the current runner before the body overwrites it; the destructor puts
  // that copy back, so a script does not outlive its test.
  explicit TScriptedReportDialogs(THldReportDialogRunner Runner) : FOld(ReportDialogRunner()) {
    ReportDialogRunner() = std::move(Runner);
  }
  ~TScriptedReportDialogs() { ReportDialogRunner() = FOld; }

private:
  THldReportDialogRunner FOld;
};

// A window over a report of one master band with three texts at Left 10,
// 30 and 20 pixels and widths 50, 20, 30, shown beside an inspector.
class HldReportFormTest : public ::testing::Test {
protected:
  // The band is added first and is object 0 of the page, so the three texts are objects 1 to 3.
  // Their tops are 44, 48 and 52, within the band's range of 40 to 100.
  HldReportFormTest() {
    Window = new THldReportForm(nullptr);
    // The closing question shows only the part after the dot, Auftragsliste.
    Window->ElementName = "Auftrag.Auftragsliste";
    TRpReport& report = *Window->EngineReport();
    TRpPage* page = report.AddPage();
    Band = page->Add<TRpBand>();
    Band->Name = "Band1";
    Band->BandType = btMasterData;
    Band->Top = 40;
    Band->Width = 700;
    Band->Height = 60;
    const int32_t lefts[] = {10, 30, 20}, widths[] = {50, 20, 30};
    for (int i = 0; i < 3; ++i) {
      auto* text = page->Add<TRpTextView>();
      text->Name = "Memo" + std::to_string(i + 1);
      text->Parent = Band;
      text->Left = lefts[i];
      text->Top = 44 + 4 * i;
      text->Width = widths[i];
      text->Height = 18;
      // The blanks around the field let the expression test see that the dialog gets trimmed text
      // while an unselected object keeps its blanks.
      text->Memo = {"  [Betrag]  "};
      Texts.push_back(text);
    }
    ConnectInspectorHost(Inspector);
    Window->Show();
    Window->SetObjectInspector(&Inspector);
    FileName = Files / "bericht.ber";
  }
  // The window may already have closed, in which case the pointer is null and the delete does
  // nothing. This body runs before the members are destroyed, so the window goes before the
  // inspector and the temporary folder it uses.
  ~HldReportFormTest() override {
    delete Window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  TcvReportDesigner& Designer() { return *Window->Designer(); }
  // Clears the old selection first, because selecting with true adds to what is already selected.
  void Select(std::initializer_list<TRpView*> Objects) {
    Designer().Deselect();
    for (TRpView* object : Objects) Designer().Select(object, true);
  }
  // The grid is fixed at 8, so tests vary only snapping and unit. The selection is refreshed
  // because the wrappers have to show their values in the new unit.
  void SetSnap(bool Snap, int32_t Units) {
    TRpDesignerSettings settings = Designer().Settings();
    settings.SnapToGrid = Snap;
    settings.GridSize = 8;
    settings.Units = Units;
    Designer().SetSettings(settings);
    Designer().RefreshSelection();
  }
  // The action is used without a null test, so the name must belong to an existing action.
  bool Trigger(const char* Name) { return Window->ActionByName(Name)->Execute(); }
  // Saves to a file of the test, so the window's report has a file.
  void GiveFile() {
    // Saving clears the modified flag, so it is set again afterwards. Tests that need an
    // unmodified report with a file must clear it themselves.
    Window->SaveReport(FileName);
    Window->EngineReport()->Modified = true;
  }

  TListedPrinters Printers;
  TTempDir Files;
  std::string FileName;
  TInspector Inspector;
  // Becomes null when the window is deleted, which is how the closing tests tell a closed window
  // from one that stayed.
  QPointer<THldReportForm> Window;
  TRpBand* Band = nullptr;
  std::vector<TRpTextView*> Texts;
};

TEST_F(HldReportFormTest, AlignsThroughTheWrappersAndLeavesThePageAlone) {
  Select({Texts[0], Texts[1], Texts[2]});
  Trigger("ActAlignLeft");
  for (TRpTextView* text : Texts) EXPECT_EQ(text->Left, 10) << text->Name;

  // Left alignment did not touch the widths, so resetting the lefts restores the starting
  // geometry. The right edges are then 60, 50 and 50.
  Texts[0]->Left = 10, Texts[1]->Left = 30, Texts[2]->Left = 20;
  Trigger("ActAlignRight");
  for (TRpTextView* text : Texts) EXPECT_EQ(text->Left + text->Width, 60) << text->Name;

  // Sizes: the widest of the three.
  Trigger("ActSizeWidthMax");
  for (TRpTextView* text : Texts) EXPECT_EQ(text->Width, 50) << text->Name;
  EXPECT_TRUE(Window->IsModified());

  // With the page selected nothing moves.
  Texts[0]->Left = 10, Texts[1]->Left = 30, Texts[2]->Left = 20;
  Designer().Deselect();
  // The commands above set the flag; it is cleared so that the last expectation shows that
  // commands without selected views do not set it.
  Window->EngineReport()->Modified = false;
  for (const char* name : {"ActAlignLeft", "ActAlignRight", "ActAlignTop", "ActSizeWidthMin", "ActMoveRight"})
    Trigger(name);
  EXPECT_EQ(Texts[0]->Left, 10);
  EXPECT_EQ(Texts[1]->Left, 30);
  EXPECT_EQ(Texts[2]->Left, 20);
  EXPECT_FALSE(Window->IsModified());
}

TEST_F(HldReportFormTest, KeysMoveAndSizeByTheGridInTheDesignersUnit) {
  EXPECT_EQ(Window->ActionByName("ActMoveRight")->QtAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Right));
  EXPECT_EQ(Window->ActionByName("ActHeightenElement")->QtAction()->shortcut(),
            QKeySequence(Qt::SHIFT | Qt::Key_Down));
  Select({Texts[0]});
  SetSnap(true, rpUnitPixels);
  Trigger("ActMoveRight");
  // One grid step from the start: 10 + 8 = 18 pixels.
  EXPECT_EQ(Texts[0]->Left, 18);
  // 8 mm: 10 mm is 36 pixels.
  Texts[0]->Left = 36;
  SetSnap(true, rpUnitMillimetres);
  Trigger("ActMoveRight");
  // The left of 36 pixels reads as 10 mm, the step adds 8 mm, and the resulting 18 mm are
  // converted back to pixels for the comparison.
  EXPECT_EQ(Texts[0]->Left, RpUnitsToPixels(18, rpUnitMillimetres));
  SetSnap(false, rpUnitPixels);
  Texts[0]->Left = 10;
  Trigger("ActMoveRight");
  // Without snapping the step is 1, so the following checks differ by one from the fixture: left
  // 10 to 11, top 44 to 43, height 18 to 19, width 50 to 49.
  EXPECT_EQ(Texts[0]->Left, 11);
  Trigger("ActMoveUp");
  EXPECT_EQ(Texts[0]->Top, 43);
  Trigger("ActHeightenElement");
  EXPECT_EQ(Texts[0]->Height, 19);
  Trigger("ActNarrowElement");
  EXPECT_EQ(Texts[0]->Width, 49);
}

TEST_F(HldReportFormTest, ObjectBarHasNoPictureButtonsAndGermanHints) {
  EXPECT_EQ(Designer().ToolButton(rpToolPicture), nullptr);
  // Add-in buttons are tagged with rpToolAddIn plus the add-in's index, so the picture button's
  // tag has to be computed.
  EXPECT_EQ(Designer().ToolButton(rpToolAddIn + TcvReport::PictureAddInIndex()), nullptr);
  const std::pair<int32_t, const char*> hints[] = {{rpToolText, "Feld einfügen"},
                                                   {rpToolBand, "Band einfügen"},
                                                   {rpToolSubReport, "Subreport einfügen"},
                                                   {rpToolLine, "Linie einfügen"},
                                                   {rpToolAddIn, "Formatiertes Memo einfügen"}};
  for (const auto& [tag, hint] : hints) {
    ASSERT_NE(Designer().ToolButton(tag), nullptr) << tag;
    EXPECT_EQ(Designer().ToolButton(tag)->toolTip().toStdString(), hint) << tag;
  }
  EXPECT_FALSE(Designer().ObjectBar()->isFloatable());
}

TEST_F(HldReportFormTest, RunsAskToSaveAModifiedReportFirst) {
  std::vector<std::tuple<THldReportForm*, bool, bool>> runs;
  Window->OnRun = [&](THldReportForm& W, bool Preview, bool Debug) { runs.emplace_back(&W, Preview, Debug); };
  GiveFile();
  // GiveFile leaves the report modified; cleared here so that the first three runs raise no
  // question.
  Window->EngineReport()->Modified = false;
  TScriptedMessageBoxes boxes;
  EXPECT_EQ(Window->ActionByName("ActPreview")->QtAction()->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_EQ(Window->ActionByName("ActPrint")->QtAction()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));
  Trigger("ActPreview");
  Trigger("ActPrint");
  Trigger("ActDebug");
  EXPECT_TRUE(boxes.Shown().empty());
  using TRun = std::tuple<THldReportForm*, bool, bool>;
  // The flags are Preview and Debug in this order: printing clears both, and debugging sets both
  // because it runs as a preview.
  EXPECT_EQ(runs, (std::vector<TRun>{{Window, true, false}, {Window, false, false}, {Window, true, true}}));

  // Modified: No runs nothing, Yes saves and runs.
  runs.clear();
  Texts[0]->Left = 99;
  Window->EngineReport()->Modified = true;
  // With No the report stays modified, so the next trigger asks again and takes the answer Yes.
  boxes.Answer(IDNO);
  Trigger("ActPreview");
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(boxes.Shown(), (std::vector<std::string>{"Bestätigen: Der Bericht wurde geändert und muss vor dem "
                                                     "Ausführen gespeichert werden. Fortfahren?"}));
  boxes.Answer(IDYES);
  Trigger("ActPreview");
  EXPECT_EQ(runs, (std::vector<TRun>{{Window, true, false}}));
  EXPECT_FALSE(Window->IsModified());
  // Reads the file into a fresh report, so the check sees what was written and not what the window
  // holds in memory.
  TRpReport saved;
  TcvReport file;
  file.SetReport(&saved);
  file.LoadFromFile(FileName);
  // Object 0 is the band; object 1 is the text moved to 99.
  EXPECT_EQ(saved.Page(0)->Object(1)->Left, 99);
}

TEST_F(HldReportFormTest, ClosingAsksOnlyForAModifiedReport) {
  GiveFile();
  TScriptedMessageBoxes boxes;
  // Cancel stays; No closes and drops the changes.
  boxes.Answer(IDCANCEL);
  Window->Close();
  // Without sending the deferred deletes the pointer would still be set even for a closing window,
  // and the check after Cancel would prove nothing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // An ASSERT, because the lines below use the window.
  ASSERT_TRUE(Window);
  EXPECT_TRUE(Window->IsModified());
  EXPECT_EQ(boxes.Shown(), (std::vector<std::string>{"Bestätigen: Änderungen an Auftragsliste speichern?"}));
  boxes.Answer(IDNO);
  Window->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Window);
}

TEST_F(HldReportFormTest, ClosingUnmodifiedAsksNothingAndYesSavesFirst) {
  // The report has a file but counts as modified, so this first close does raise the question.
  GiveFile();
  Texts[0]->Left = 77;
  TScriptedMessageBoxes boxes;
  boxes.Answer(IDYES);
  Window->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Window);
  TRpReport saved;
  TcvReport file;
  file.SetReport(&saved);
  file.LoadFromFile(FileName);
  EXPECT_EQ(saved.Page(0)->Object(1)->Left, 77);

  // The first window is gone, so the fixture's pointer can take a new one. This one has no changes
  // and must close without a question.
  Window = new THldReportForm(nullptr);
  Window->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Window);
  // Still the single box from the first close.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(HldReportFormTest, AFailedSaveOnClosingKeepsTheWindowAndItsChanges) {
  GiveFile();
  // A folder stands where the file was: the save cannot be written.
  std::filesystem::remove(FileName);
  std::filesystem::create_directory(FileName);
  TScriptedMessageBoxes boxes;
  boxes.Answer(IDYES);
  // The second answer is for the error box that follows the failed save.
  boxes.Answer(IDOK);
  Window->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(Window);
  EXPECT_TRUE(Window->IsModified());
  // The save question comes first and the error second, so index 1 is the error box.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].Caption, u"Fehler");
}

TEST_F(HldReportFormTest, ReportOptionsWriteSelectionAndSortOrder) {
  // The upper-case spelling differs from the one the dialog reports below, which shows that the
  // sort order is matched without regard to case.
  Window->Report()->SortOrder = "MARKIERUNG";
  std::vector<std::string> captions;
  std::string selected;
  TScriptedReportDialogs dialogs([&](QDialog& D) {
    // The cast to a reference throws if another dialog was opened, so the script cannot fill the
    // wrong one.
    auto& dialog = dynamic_cast<THldReportOptionsDialog&>(D);
    selected = dialog.SortOrder();
    dialog.SetSortOrder("");
    dialog.SetSelection("Betrag > 100");
    return true;
  });
  Trigger("ActReportOptions");
  EXPECT_EQ(selected, "Markierung");
  EXPECT_EQ(Window->Report()->Selection, "Betrag > 100");
  // An emptied sort order is written back too; it does not keep the old value.
  EXPECT_EQ(Window->Report()->SortOrder, "");
  EXPECT_TRUE(Window->IsModified());
}

TEST_F(HldReportFormTest, ADoubleClickOpensTheExpressionForEverySelectedText) {
  Select({Texts[0], Texts[1]});
  std::string shown;
  TScriptedReportDialogs dialogs([&](QDialog& D) {
    auto& dialog = dynamic_cast<THldReportExpressionDialog&>(D);
    EXPECT_EQ(dialog.windowTitle(), "Ausdruck");
    EXPECT_EQ(dialog.TextLabel->text().toStdString(), "Hier können Text und/oder Ausgabeformate eingeben werden.");
    shown = dialog.Text();
    dialog.Memo->setPlainText("Summe\n[Betrag]");
    return true;
  });
  ASSERT_EQ(Designer().InspectableCount(), 2);
  // Only the first wrapper is passed, yet the answer goes to both selected texts.
  EXPECT_TRUE(Designer().EditDataField(dynamic_cast<TfrViewAsInspectable&>(*Designer().Inspectable(0))));
  // The memo holds blanks on both sides of the field; the dialog is given the text without them.
  EXPECT_EQ(shown, "[Betrag]");
  // The line break typed as a single line feed is stored as carriage return and line feed.
  EXPECT_EQ(Texts[0]->MemoText(), "Summe\r\n[Betrag]");
  EXPECT_EQ(Texts[1]->MemoText(), "Summe\r\n[Betrag]");
  EXPECT_EQ(Texts[2]->MemoText(), "  [Betrag]  ");
}

TEST_F(HldReportFormTest, EditCommandsActOnTheInspectorsFieldWhileItHasTheFocus) {
  Select({Texts[0]});
  Inspector.show();
  // Qt gives keyboard focus only within the active window, and the choice between field and report
  // depends on that focus.
  QApplication::setActiveWindow(&Inspector);
  Inspector.SelectRow(Inspector.FindRow("Name"));
  QLineEdit* edit = Inspector.EditField();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  edit->selectAll();
  Trigger("ActEditCut");
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(QApplication::clipboard()->text(), "Memo1");
  // The band and three texts are still there: Cut took the text out of the field and not the
  // selected object.
  EXPECT_EQ(Window->EngineReport()->Page(0)->ObjectCount(), 4);
  // Without the focus the view goes.
  edit->clearFocus();
  Window->setFocus();
  Trigger("ActEditDelete");
  EXPECT_EQ(Window->EngineReport()->Page(0)->ObjectCount(), 3);
}

TEST_F(HldReportFormTest, PaletteAndModuleNeedTheReportsTables) {
  Trigger("ActToolsDBFieldsPalette");
  EXPECT_TRUE(Designer().PaletteOpen());
  EXPECT_TRUE(Window->ActionByName("ActToolsDBFieldsPalette")->Checked());
  // The same action opens and closes the palette, so the second trigger must clear the check mark.
  Trigger("ActToolsDBFieldsPalette");
  EXPECT_FALSE(Window->ActionByName("ActToolsDBFieldsPalette")->Checked());
  // A report whose primary table was not found gets no module.
  Window->SetPrimaryTable("Rechnung");
  // Caught by hand because the message is checked as well; reaching the line after the call counts
  // as a failure.
  try {
    Window->CreateReportModule(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    // The exception carries a wide string, which is converted before the comparison with the
    // narrow literal.
    EXPECT_EQ(WideToAnsi(E.Message()), "Die Tabelle Rechnung des Berichts wurde nicht gefunden.");
  }
  EXPECT_EQ(Window->ReportModule(), nullptr);
}

TEST_F(HldReportFormTest, TheInspectorsEditorButtonOpensTheDesignersOwnEditor) {
  TScriptedDesignerDialogs dialogs;
  dialogs.MemoAnswer = "[Nr]";
  Select({Texts[0]});
  EXPECT_TRUE(Window->InspectorExternalEditorEnabled("DataField"));
  EXPECT_FALSE(Window->InspectorExternalEditorEnabled("DataSet"));
  // A property without an external editor: the call must open no dialog.
  Window->InspectorCallEditor("FillColor");
  EXPECT_TRUE(dialogs.Calls.empty());
  Window->InspectorCallEditor("DataField");
  EXPECT_EQ(Texts[0]->MemoText(), "[Nr]");
  // A band offers its dataset and group condition too.
  dialogs.DataSetAnswer = "";
  Select({Band});
  EXPECT_TRUE(Window->InspectorExternalEditorEnabled("DataSet"));
  EXPECT_TRUE(Window->InspectorExternalEditorEnabled("GroupCondition"));
  Window->InspectorCallEditor("DataSet");
  // One call came from the text's memo and one from the band's dataset; FillColor added none.
  EXPECT_EQ(dialogs.Calls.size(), 2u);
}

TEST_F(HldReportFormTest, TheOnlyPageCannotBeDeleted) {
  // The delete action follows the page count: disabled at one page, enabled at two, and disabled
  // again after the deletion.
  EXPECT_FALSE(Window->ActionByName("ActEditDeletePage")->Enabled());
  Trigger("ActEditAddPage");
  EXPECT_EQ(Window->EngineReport()->PageCount(), 2);
  EXPECT_TRUE(Window->ActionByName("ActEditDeletePage")->Enabled());
  Trigger("ActEditDeletePage");
  EXPECT_EQ(Window->EngineReport()->PageCount(), 1);
  EXPECT_FALSE(Window->ActionByName("ActEditDeletePage")->Enabled());
}

TEST_F(HldReportFormTest, ThereAreThirtySixActionsInTwoMenus) {
  EXPECT_EQ(Window->Actions()->ActionCount(), 36);
  // The hint is compared in the ANSI code page, where the byte E4 is the letter ä.
  EXPECT_EQ(Window->ActionByName("ActAlignLeft")->Hint(), "Ausgew\xE4hlte Elemente an der linken Seite ausrichten");
}

TEST_F(HldReportFormTest, AlignmentSizesAndKeyMovesOfTheSelectionAreOneUndoStepEach) {
  Select({Texts[0], Texts[1], Texts[2]});
  SetSnap(false, rpUnitPixels);
  const char* const commands[] = {"ActAlignLeft", "ActSizeWidthMax", "ActMoveRight", "ActHeightenElement"};
  for (const char* command : commands) {
    // Taken anew before each command, so a command that recorded one step per object would show up
    // as three instead of one.
    const int32_t steps = Designer().UndoCount();
    Trigger(command);
    EXPECT_EQ(Designer().UndoCount(), steps + 1) << command;
  }
  // Each undo takes one command back from all three.
  TRpPage& page = *Window->EngineReport()->Page(0);
  // Looks the objects up by name on every use, so the checks do not rely on the old pointers still
  // being valid after an undo.
  auto memo = [&](int I) { return page.FindObject("Memo" + std::to_string(I + 1)); };
  // Two undos take back the height and the move, leaving the aligned left of 10 and the common
  // width of 50.
  ASSERT_TRUE(Designer().Undo());
  ASSERT_TRUE(Designer().Undo());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(memo(i)->Left, 10) << i;
    EXPECT_EQ(memo(i)->Width, 50) << i;
    EXPECT_EQ(memo(i)->Height, 18) << i;
  }
  // The next two take back the common width and then the alignment, which leads to the fixture's
  // geometry.
  ASSERT_TRUE(Designer().Undo());
  ASSERT_TRUE(Designer().Undo());
  const int32_t lefts[] = {10, 30, 20}, widths[] = {50, 20, 30};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(memo(i)->Left, lefts[i]) << i;
    EXPECT_EQ(memo(i)->Width, widths[i]) << i;
  }
}

TEST_F(HldReportFormTest, ARichTextIsEditedInTheFormsMemoWithItsFormats) {
  auto* rich = Window->EngineReport()->Page(0)->Add<TRpRichTextView>();
  rich->Name = "Rich1";
  rich->Parent = Band;
  rich->Left = 120;
  rich->Top = 44;
  rich->Width = 200;
  rich->Height = 40;
  const std::string rtf = "{\\rtf1\\ansi {\\b Fett} und normal}";
  rich->RichText.assign(rtf.begin(), rtf.end());
  Select({rich});
  Window->EngineReport()->Modified = false;
  // The cursor reports the format of the character before its position. In "Fett und normal"
  // position 2 lies inside the bold word, and position 8 follows the plain "und".
  auto boldAt = [](QTextDocument* Document, int Position) {
    QTextCursor cursor(Document);
    cursor.setPosition(Position);
    return cursor.charFormat().fontWeight() == QFont::Bold;
  };
  std::string shown;
  // Captured by reference, so one script first cancels and later accepts.
  bool ok = false;
  TScriptedReportDialogs dialogs([&](QDialog& D) {
    auto* dialog = dynamic_cast<THldReportRichTextDialog*>(&D);
    if (dialog == nullptr) {
      ADD_FAILURE() << "another dialog";
      return false;
    }
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Formatierter Text");
    QTextDocument* document = dialog->Memo()->RichEdit()->document();
    shown = document->toPlainText().toStdString();
    EXPECT_TRUE(boldAt(document, 2));
    EXPECT_FALSE(boldAt(document, 8));
    if (!ok) return false;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(" Ende");
    return true;
  });
  // The inspector's editor of the view: Cancel changes nothing.
  Window->InspectorCallEditor("DataField");
  EXPECT_EQ(shown, "Fett und normal");
  // The stored bytes must be exactly the original ones, so Cancel may not even write the same text
  // back in another form.
  EXPECT_EQ(std::string(rich->RichText.begin(), rich->RichText.end()), rtf);
  EXPECT_FALSE(Window->IsModified());
  // OK stores the edited text as RTF with its formats.
  ok = true;
  Window->InspectorCallEditor("DataField");
  const std::string stored(rich->RichText.begin(), rich->RichText.end());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;
  // A second memo reads the stored value back, so text and formats are compared without relying on
  // the exact RTF that was written.
  THldMemo check(nullptr);
  check.SetFormatting(true);
  check.ShowStoredValue(stored);
  EXPECT_EQ(check.RichEdit()->document()->toPlainText().toStdString(), "Fett und normal Ende");
  EXPECT_TRUE(boldAt(check.RichEdit()->document(), 2));
  EXPECT_TRUE(Window->IsModified());
  // Closing the window gives the designer its own dialogs back.
  delete Window.data();
  EXPECT_EQ(dynamic_cast<THldReportDesignerDialogs*>(&RpDesignerDialogs()), nullptr);
}

}  // namespace
