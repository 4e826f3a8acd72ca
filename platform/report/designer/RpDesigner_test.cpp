/*
 * Drives the report designer as a user would, with mouse events sent to its design page and with
 * direct calls, and checks the resulting geometry, selection, undo count and stored bytes of the
 * report. The fixture's tests share one setup: a list report, a designer that edits it in place,
 * and scripted dialogs that supply the answers a user would type. Most expectations are exact
 * pixels worked out from the band positions of that report, so a change to its layout shifts them
 * all. Rulers and painting are checked on grabbed images. The last tests open the real Qt dialogs,
 * where a timer set up beforehand fills in and accepts the modal window that blocks the test.
 */
#include "platform/report/designer/RpDesigner.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolBar>

#include <functional>

#include "platform/classlib/CodePages.h"
#include "platform/os/Registry.h"
#include "platform/report/ReportAddIns.h"
#include "platform/report/ReportStream.h"
#include "platform/report/designer/RpDesignPage.h"
#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/report/designer/tests/support/ScriptedDesignerDialogs.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

// The list report (A4, margins 36; Band1 to Band5 at y 36, 77, 128, 159,
// 190, each with one text view across it at x 36) in a designer.
class RpDesignerTest : public ::testing::Test {
protected:
  // The designer gets a pointer to the report inside List. Snapping starts off, so a drag in a
  // test moves objects by exactly its own distance unless the test calls Snap itself.
  RpDesignerTest() : List(3), Designer(nullptr) {
    Designer.SetReport(&List.Report);
    Snap(0);
    Designer.resize(1000, 800);
  }

  // Zero switches snapping off but still leaves a valid grid size of 8. The settings are built
  // afresh, so whatever a test set before falls back to its default; tests that change one more
  // setting start from Designer.Settings() instead.
  void Snap(int Grid) {
    TRpDesignerSettings settings;
    settings.SnapToGrid = Grid > 0;
    settings.GridSize = Grid > 0 ? Grid : 8;
    Designer.SetSettings(settings);
  }

  // Objects lie in paint order as band, view, band, view: Band2 is object 2 and its view object 3.
  // The lookup runs at each call and goes by position alone, so N only fits while nothing is
  // inserted or removed further down the order. The cast is unchecked and relies on the same
  // order.
  TRpBand* Band(int N) const { return static_cast<TRpBand*>(List.Page->Object(2 * (N - 1))); }
  TRpView* ViewOf(int N) const { return List.Page->Object(2 * N - 1); }
  QRect RectOf(const TRpView* V) const { return QRect(V->Left, V->Top, V->Width, V->Height); }
  // The saved form of the whole report. Comparing it before and after catches a change to any
  // stored property, not just those a test thinks of.
  std::string Bytes() const { return SaveReportToBytes(List.Report); }

  // At is in design page pixels. Qt reports a move with no causing button and shows the held ones
  // in Buttons, while a press or release names its button; a release therefore passes no held
  // buttons. sendEvent runs the handlers before it returns, so results can be checked on the next
  // line.
  void Send(QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers = {}) {
    QWidget* page = Designer.DesignPage();
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, QPointF(At), page->mapToGlobal(QPointF(At)), button, Buttons, Modifiers);
    QApplication::sendEvent(page, &event);
  }
  void Click(QPoint At, Qt::KeyboardModifiers Modifiers = {}) {
    Send(QEvent::MouseButtonPress, At, Qt::LeftButton, Modifiers);
    Send(QEvent::MouseButtonRelease, At, Qt::NoButton, Modifiers);
  }
  // A drag in two steps, as a hand makes it.
  void Drag(QPoint From, QPoint To, Qt::KeyboardModifiers Modifiers = {}) {
    // The moves go through the halfway point first, so code that adds up distances from step to
    // step would show a wrong end position or more than one undo step.
    Send(QEvent::MouseButtonPress, From, Qt::LeftButton, Modifiers);
    Send(QEvent::MouseMove, From + (To - From) / 2, Qt::LeftButton, Modifiers);
    Send(QEvent::MouseMove, To, Qt::LeftButton, Modifiers);
    Send(QEvent::MouseButtonRelease, To, Qt::NoButton, Modifiers);
  }
  // Names in the designer's selection order. They can be compared after an undo without relying on
  // object pointers.
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> names;
    for (const TRpView* object : Designer.Selection()) names.push_back(object->Name);
    return names;
  }

  // Declaration order matters: List comes before Designer, so the report is still alive while the
  // designer that points to it is destroyed.
  TRpListReport List;
  TRpDesigner Designer;
  // Nothing here hands this object to the designer; its existence is enough to have the designer's
  // questions answered from its Answer members and noted in Calls.
  TScriptedDesignerDialogs Dialogs;
};

// The new position is rounded to the grid, not the distance moved. The drag by 10, 5 takes 36, 77
// to 46, 82; with grid 8 that gives 48, 80, with grid 18 it gives 54, 90.
TEST_F(RpDesignerTest, DraggingAViewMovesItSnappedToTheGrid) {
  struct Case {
    int Grid;
    QPoint Expected;
  } cases[] = {{0, {46, 82}}, {8, {48, 80}}, {18, {54, 90}}};
  for (const Case& c : cases) {
    // Each case starts from the same place. The fields are written directly, which adds no undo
    // step, and the count is taken afterwards.
    TRpView* view = ViewOf(2);
    view->Left = 36;
    view->Top = 77;
    Snap(c.Grid);
    Designer.Deselect();
    const int32_t steps = Designer.UndoCount();
    Drag(QPoint(100, 100), QPoint(110, 105));
    EXPECT_EQ(QPoint(view->Left, view->Top), c.Expected) << "grid " << c.Grid;
    EXPECT_EQ(Designer.UndoCount(), steps + 1);  // one gesture, one change
    EXPECT_EQ(view->Parent, Band(2));
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{view->Name});
  }
}

TEST_F(RpDesignerTest, ABandMovesDownOnlyAndCarriesItsViews) {
  Click(QPoint(600, 100));  // Band2 beside its view
  ASSERT_EQ(Designer.Selection(), std::vector<TRpView*>{Band(2)});
  // The drag goes 40 right and 20 down, but only the 20 count: the band stays at its left margin
  // and its view follows from 77 to 97. Band2 now reaches to 147 and overlaps Band3, which is not
  // pushed away.
  Drag(QPoint(600, 100), QPoint(640, 120));
  EXPECT_EQ(RectOf(Band(2)), QRect(36, 97, 684, 50));
  EXPECT_EQ(RectOf(ViewOf(2)), QRect(36, 97, 300, 50));
  EXPECT_EQ(RectOf(Band(3)), QRect(36, 128, 684, 30));  // others stay
  EXPECT_EQ(RectOf(ViewOf(3)), QRect(36, 128, 300, 30));
}

TEST_F(RpDesignerTest, ADroppedViewStandsOnTheBandItsTopLiesIn) {
  // Only the top edge decides the band: the view then runs from 137 to 187, across Band3 and
  // Band4, and belongs to Band3, which spans 128 to 158.
  Drag(QPoint(100, 90), QPoint(100, 150));  // Band2's view by 60: top 137 in Band3
  EXPECT_EQ(ViewOf(2)->Top, 137);
  EXPECT_EQ(ViewOf(2)->Parent, Band(3));
  // An upright cross data band over the whole sheet takes no view.
  auto* cross = List.Page->Add<TRpBand>();
  cross->BandType = btCrossData;
  cross->Left = 36;
  cross->Width = 400;
  cross->Top = 0;
  cross->Height = 1100;
  // 910 down from 137 would be 1047, and the view's 50 pixels would pass the sheet's end at 1069,
  // so it stops at 1019. The cross band covers that place, yet the view ends up without a parent.
  Drag(QPoint(100, 150), QPoint(100, 1060));  // below every band, held on the sheet
  EXPECT_EQ(ViewOf(2)->Top, 1069 - 50);
  EXPECT_EQ(ViewOf(2)->Parent, nullptr);
  // The view is now gripped at 1030 inside its range of 1019 to 1069. Moving up by 920 puts its
  // top at 99, within Band2's 77 to 127.
  Drag(QPoint(100, 1030), QPoint(100, 110));  // back into Band2
  EXPECT_EQ(ViewOf(2)->Parent, Band(2));
}

TEST_F(RpDesignerTest, HandlesSizeViewsBandsAndLines) {
  Click(QPoint(100, 100));
  // The view spans 36 to 336 and 77 to 127, so its bottom right handle is at 336, 127. Dragging by
  // 30, 10 adds exactly that to width and height.
  Drag(QPoint(336, 127), QPoint(366, 137));  // Band2's view, bottom right
  EXPECT_EQ(RectOf(ViewOf(2)), QRect(36, 77, 330, 60));

  Click(QPoint(600, 140));  // Band3
  // The handle sits in the middle of the band's lower edge: 36 + 684 / 2 = 378, 128 + 30 = 158.
  // Growing by 12 makes Band3 overlap Band4 at 159, which keeps its place.
  Drag(QPoint(378, 158), QPoint(378, 170));  // its bottom handle
  EXPECT_EQ(RectOf(Band(3)), QRect(36, 128, 684, 42));
  EXPECT_EQ(Band(4)->Top, 159);
  EXPECT_EQ(Band(2)->Height, 50);
  // A band has no other handle: its top left corner moves it instead.
  Drag(QPoint(36, 128), QPoint(36, 124));
  EXPECT_EQ(RectOf(Band(3)), QRect(36, 124, 684, 42));

  TRpLineView* line = List.Page->Add<TRpLineView>();
  line->Left = 400, line->Top = 250, line->Width = 90, line->Height = 0;
  Designer.Select(line);
  // The drag also goes 30 down, but a level line keeps its height of 0 and only widens from 90 to
  // 120.
  Drag(QPoint(490, 250), QPoint(520, 280));  // the right handle: width only
  EXPECT_EQ(RectOf(line), QRect(400, 250, 120, 0));
  // The right end at 520 stays fixed. The left handle cannot cross it and stops one pixel before,
  // so the width never reaches zero or turns negative.
  Drag(QPoint(400, 250), QPoint(700, 250));  // the left handle past the right: 1 wide
  EXPECT_EQ(RectOf(line), QRect(519, 250, 1, 0));
}

TEST_F(RpDesignerTest, ClicksShiftClicksAndTheRubberBandSelect) {
  Click(QPoint(100, 100));
  // Shift adds an object that is not selected and takes out one that is, as the next click shows;
  // the rest of the selection stays.
  Click(QPoint(100, 140), Qt::ShiftModifier);
  EXPECT_EQ(Designer.Selection(), (std::vector<TRpView*>{ViewOf(2), ViewOf(3)}));
  Click(QPoint(100, 100), Qt::ShiftModifier);
  EXPECT_EQ(Designer.Selection(), std::vector<TRpView*>{ViewOf(3)});

  // Starts below Band5, which ends at 230, so no object takes the press. Drawn up and to the left,
  // the frame must work with start and end swapped; touching a view is enough, since both views
  // begin at 36, left of the frame.
  Drag(QPoint(345, 300), QPoint(200, 170));  // from an empty place over two views
  EXPECT_EQ(Designer.Selection(), (std::vector<TRpView*>{ViewOf(4), ViewOf(5)}));
  // The views end at x 336 and the frame at 345, so it meets Band1 and Band2 but none of their
  // views.
  Drag(QPoint(740, 20), QPoint(345, 100));  // bands only: nothing
  EXPECT_TRUE(Designer.Selection().empty());

  // The page holds ten objects, yet only the five views are selected: bands are left out, as with
  // the frame.
  Designer.SelectAll();
  EXPECT_EQ(Designer.Selection().size(), 5u);
  Designer.KeyEsc();
  EXPECT_TRUE(Designer.Selection().empty());
  Click(QPoint(5, 5));  // the sheet's corner: nothing, the page
  EXPECT_TRUE(Designer.Selection().empty());
}

TEST_F(RpDesignerTest, TheTextToolPlacesATextViewAtTheSnappedClick) {
  Snap(8);
  Designer.SetTool(rpToolText);
  // Rounds to the nearest multiple of 8: 101 becomes 104 and 203 becomes 200, which lies in
  // Band5's 190 to 230. A click without a drag gives the default size of 90 x 18.
  Click(QPoint(101, 203));
  const TRpView* text = List.Page->FindObject("Text1");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(RectOf(text), QRect(104, 200, 90, 18));
  EXPECT_EQ(text->Parent, Band(5));
  // A tool serves for one object; -1 means that no tool is chosen and the mouse selects again.
  EXPECT_EQ(Designer.Tool(), -1);
  EXPECT_EQ(Designer.Selection(), std::vector<TRpView*>{const_cast<TRpView*>(text)});

  // A drag gives the size; names count on.
  Designer.SetTool(rpToolLine);
  // Both ends snap: 400 stays, 470 becomes 472, and 300, halfway between 296 and 304, goes up to
  // 304. The width is 72, and the 40 pixels downwards are dropped, so the line stays level.
  Drag(QPoint(400, 300), QPoint(470, 340));
  const TRpView* line = List.Page->FindObject("Linie1");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(RectOf(line), QRect(400, 304, 72, 0));
  Designer.SetTool(rpToolText);
  Click(QPoint(400, 400));
  EXPECT_NE(List.Page->FindObject("Text2"), nullptr);

  // With EditAfterInsert the new text's editor opens at once.
  TRpDesignerSettings settings = Designer.Settings();
  settings.EditAfterInsert = true;
  Designer.SetSettings(settings);
  Dialogs.MemoAnswer = "[Ort]";
  Designer.SetTool(rpToolText);
  Click(QPoint(400, 500));
  const TRpView* edited = List.Page->FindObject("Text3");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->MemoText(), "[Ort]");
}

TEST_F(RpDesignerTest, DefaultSizesAndNamesOfEveryTool) {
  // A rectangle of zero width and height asks for the tool's default size. Each kind counts its
  // names by its own stem, so every one starts at 1 although all are placed at the same spot.
  struct Case {
    int Tag;
    const char* Name;
    QSize Size;
  } cases[] = {{rpToolText, "Text1", {90, 18}},          {rpToolPicture, "Bild1", {72, 72}},
               {rpToolLine, "Linie1", {90, 0}},         {rpToolSubReport, "Unterbericht1", {180, 36}},
               {rpToolAddIn + rpAddInRichText, "FormatText1", {180, 36}}};
  for (const Case& c : cases) {
    TRpView* view = Designer.InsertObject(c.Tag, QRect(400, 600, 0, 0));
    ASSERT_NE(view, nullptr) << c.Name;
    EXPECT_EQ(view->Name, c.Name);
    EXPECT_EQ(QSize(view->Width, view->Height), c.Size) << c.Name;
  }
  EXPECT_EQ(Designer.InsertObject(rpToolAddIn + 7, QRect(400, 600, 0, 0)), nullptr);  // empty position
}

TEST_F(RpDesignerTest, ABandAsksItsTypeThenItsDatasetOrCondition) {
  // The answers must stand ready before InsertObject, which asks while it runs. A group header
  // asks for a condition and a data band for a dataset; both end up in the band's FormatText.
  Dialogs.BandTypeAnswer = btGroupHeader;
  Dialogs.ConditionAnswer = "[Ort]";
  TRpView* group = Designer.InsertObject(rpToolBand, QRect(100, 140, 0, 0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Dialogs.Calls, (std::vector<std::string>{Utf8ToAnsi("Band einfügen"), "Gruppierungsbedingung"}));
  // The point's y of 140 lies in Band3, so the new band goes to that band's end, 128 + 30 = 158.
  // Its x of 100 has no effect: the band runs from margin to margin.
  EXPECT_EQ(RectOf(group), QRect(36, 158, 684, 36));  // below Band3, between the margins
  EXPECT_EQ(static_cast<TRpBand*>(group)->FormatText, "[Ort]");
  EXPECT_EQ(group->Name, "Band6");

  Dialogs.Calls.clear();
  Dialogs.BandTypeAnswer = btDetailData;
  Dialogs.DataSetAnswer = "Daten";
  auto* data = static_cast<TRpBand*>(Designer.InsertObject(rpToolBand, QRect(100, 500, 0, 0)));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Dialogs.Calls.back(), "Datenquelle");
  EXPECT_EQ(Dialogs.DataSetsShown, std::vector<std::string>{"Daten"});
  EXPECT_EQ(data->FormatText, "FR_Daten");

  Dialogs.BandTypeAnswer.reset();  // cancelled: nothing
  const std::string before = Bytes();
  // Cancelling the first question must leave no trace, so the whole report is compared, not just
  // the return value.
  EXPECT_EQ(Designer.InsertObject(rpToolBand, QRect(100, 500, 0, 0)), nullptr);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(RpDesignerTest, UndoPutsEveryChangeBackByteForByte) {
  Dialogs.BandTypeAnswer = btMasterData;
  // Each entry is one kind of change. They capture by reference and look up their objects when
  // run, so each works on the report as the entry before left it after undoing.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"move", [&] { Drag(QPoint(100, 100), QPoint(130, 160)); }},
      {"size", [&] { Click(QPoint(100, 100)), Drag(QPoint(336, 127), QPoint(300, 140)); }},
      {"insert", [&] { Designer.InsertObject(rpToolText, QRect(300, 400, 0, 0)); }},
      {"insert band", [&] { Designer.InsertObject(rpToolBand, QRect(300, 400, 0, 0)); }},
      {"delete", [&] { Designer.Select(ViewOf(2)), Designer.Select(Band(3), true), Designer.Delete(); }},
      {"paste", [&] { Designer.SelectAll(), Designer.Copy(), Designer.Paste(); }},
      {"property", [&] { Designer.BeforeChange(), ViewOf(1)->FillColor = 0xFF, Designer.AfterChange(); }},
      {"add page", [&] { Designer.AddPage(); }},
      {"delete page", [&] { Designer.AddPage(), Designer.AddPage(), Designer.SetCurrentPage(1), Designer.DeletePage(); }},
  };
  // An entry may take several undo steps, as "delete page" adds two pages before it deletes one,
  // so undo runs until the old count is reached. The byte check also makes sure the next entry
  // starts from the untouched report.
  for (const auto& [name, change] : changes) {
    Designer.Deselect();
    const std::string before = Bytes();
    const int32_t steps = Designer.UndoCount();
    change();
    ASSERT_NE(Bytes(), before) << name;
    while (Designer.UndoCount() > steps) Designer.Undo();
    EXPECT_EQ(Bytes(), before) << name;
    EXPECT_EQ(Designer.CurrentPage(), 0) << name;
  }
  // Undo selects again what was selected.
  Designer.Select(ViewOf(2));
  Drag(QPoint(100, 100), QPoint(100, 110));
  Designer.Deselect();
  Designer.Undo();
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{ViewOf(2)->Name});
}

TEST_F(RpDesignerTest, UndoKeepsFiftyStepsAndNoneWhenDisabled) {
  // Change i sets Left to 36 + i. Of 60 steps the last 50 are kept, so undoing all of them ends at
  // the state after change 10, with Left at 46.
  for (int i = 1; i <= 60; ++i) {
    Designer.BeforeChange();
    ViewOf(1)->Left = 36 + i;
    Designer.AfterChange();
  }
  EXPECT_EQ(Designer.UndoCount(), rpUndoDepth);
  // Undo returns false once no step is left, which ends the loop.
  while (Designer.Undo()) {
  }
  EXPECT_EQ(ViewOf(1)->Left, 36 + 10);  // the ten oldest are gone
  // Undoing does not clear the report's modified mark.
  EXPECT_TRUE(List.Report.Modified);

  TRpDesignerSettings settings = Designer.Settings();
  settings.DisableUndo = true;
  Designer.SetSettings(settings);
  Drag(QPoint(100, 100), QPoint(130, 160));
  Designer.AddPage();
  EXPECT_EQ(Designer.UndoCount(), 0);
  EXPECT_FALSE(Designer.Undo());
}

TEST_F(RpDesignerTest, PastedObjectsAreRenamedAndKeepTheirLinks) {
  // Band2 refers to Band3 by name. When the copies get new names, this reference has to follow, or
  // the pasted band would point at the target page's own Band3.
  Band(2)->ChildBand = "Band3";
  Designer.Select(Band(2));
  Designer.Select(Band(3), true);
  Designer.Select(ViewOf(2), true);
  Designer.Copy();

  TRpListReport other(0);
  TRpDesigner second(nullptr);
  second.SetReport(&other.Report);
  ASSERT_TRUE(second.Paste());
  // Ten objects of the target's own plus the three pasted, which take positions 10 to 12 at the
  // end of the order.
  ASSERT_EQ(other.Page->ObjectCount(), 13);
  // In paint order: Band2, its view, Band3, renamed as their names are
  // taken there too.
  auto* band2 = static_cast<TRpBand*>(other.Page->Object(10));
  TRpView* view = other.Page->Object(11);
  auto* band3 = static_cast<TRpBand*>(other.Page->Object(12));
  // Band1 to Band5 exist there already, so the copies take the next free numbers, 6 and 7.
  // ChildBand reads Band7, the copy's new name, and the view's parent is the pasted band, not the
  // target's Band2.
  EXPECT_EQ(band2->Name, "Band6");
  EXPECT_EQ(band3->Name, "Band7");
  EXPECT_EQ(band2->ChildBand, "Band7");
  EXPECT_EQ(view->Name, "Band2Text1");
  EXPECT_EQ(view->Parent, band2);
  EXPECT_EQ(RectOf(view), RectOf(ViewOf(2)));
  EXPECT_EQ(static_cast<TRpTextView*>(view)->MemoText(), "Titel");
  EXPECT_EQ(second.Selection(), (std::vector<TRpView*>{band2, view, band3}));

  // Into the same page: "Text1" becomes "Text2".
  TRpView* text = Designer.InsertObject(rpToolText, QRect(400, 600, 0, 0));
  Designer.Select(text);
  Designer.Copy();
  ASSERT_TRUE(Designer.Paste());
  EXPECT_EQ(Designer.Selection().front()->Name, "Text2");
}

TEST_F(RpDesignerTest, ForeignOrDamagedClipboardDataPastesNothing) {
  const std::string before = Bytes();
  // Plain text on the clipboard lacks the designer's own data format, so Paste has nothing to
  // read, even if the text looks like an object's name.
  QApplication::clipboard()->setText(QStringLiteral("Text1"));
  EXPECT_FALSE(Designer.Paste());
  Designer.Select(ViewOf(1));
  std::unique_ptr<QMimeData> data = Designer.SelectionMimeData();
  QByteArray bytes = data->data(rpClipboardMime);
  // Cuts the last five bytes off a real selection. Such data must be refused as a whole: no object
  // added, no byte changed and no undo step made.
  data->setData(rpClipboardMime, bytes.left(bytes.size() - 5));
  EXPECT_FALSE(Designer.PasteMimeData(*data));
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Designer.UndoCount(), 0);
}

TEST_F(RpDesignerTest, DeletingAPageMovesSubreportsAlong) {
  Designer.AddPage();
  Designer.AddPage();
  // SubPage counts from zero: 2 is the third page and 1 the second. Deleting the second page moves
  // the third down, so toThree must change from 2 to 1, while the view that showed the deleted
  // page goes with it.
  auto* toThree = List.Page->Add<TRpSubReportView>();
  toThree->Name = "Unterbericht1", toThree->SubPage = 2;
  auto* toTwo = List.Page->Add<TRpSubReportView>();
  toTwo->Name = "Unterbericht2", toTwo->SubPage = 1;
  Designer.SetCurrentPage(1);
  ASSERT_TRUE(Designer.DeletePage());
  EXPECT_EQ(List.Report.PageCount(), 2);
  EXPECT_EQ(toThree->SubPage, 1);
  EXPECT_EQ(List.Page->FindObject("Unterbericht2"), nullptr);  // its page is gone
  Designer.Undo();
  EXPECT_EQ(List.Report.PageCount(), 3);

  Designer.SetCurrentPage(0);
  // Two pages can go from three, without setting the current page again in between. The third call
  // is refused, as a report keeps at least one page.
  ASSERT_TRUE(Designer.DeletePage());
  ASSERT_TRUE(Designer.DeletePage());
  EXPECT_FALSE(Designer.DeletePage());  // never the last one
  EXPECT_EQ(List.Report.PageCount(), 1);
}

TEST_F(RpDesignerTest, AddedPagesTakeTheFirstPagesPaperAndTabs) {
  // Set before the new page is made, since its paper and margins are taken from the first page at
  // that moment. Inserting a subreport adds the page it shows and stores its zero-based index, 1;
  // the tab counts from one and reads "Seite 2".
  List.Page->Orientation = TRpOrientation::Landscape;
  List.Page->MarginLeft = 50;
  Designer.SetTool(rpToolSubReport);
  Click(QPoint(400, 300));
  ASSERT_EQ(List.Report.PageCount(), 2);
  auto* sub = static_cast<TRpSubReportView*>(List.Page->FindObject("Unterbericht1"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->SubPage, 1);
  EXPECT_EQ(List.Report.Page(1)->Orientation, TRpOrientation::Landscape);
  EXPECT_EQ(List.Report.Page(1)->MarginLeft, 50);
  ASSERT_EQ(Designer.PageTabs()->count(), 2);
  EXPECT_EQ(Designer.PageTabs()->tabText(1), "Seite 2");
}

TEST_F(RpDesignerTest, PaletteFieldsDropAsTextViews) {
  Designer.SetPaletteCaption("Datenfelder");
  Designer.OnGetDataSets = [] { return std::vector<std::string>{"Daten", "Kunde"}; };
  // Fields depend on the set, so the count of 2 further down shows that the list follows the
  // chosen set. "Ort alt" has a space to test quoting.
  Designer.OnGetFields = [](const std::string& Set) {
    return Set == "Kunde" ? std::vector<std::string>{"Nr", "Ort alt"} : std::vector<std::string>{"Nr"};
  };
  Designer.FillPalette();
  Designer.SelectPaletteDataSet("Kunde");
  ASSERT_EQ(Designer.PaletteFields()->count(), 2);
  Designer.SetPaletteOpen(true);
  EXPECT_TRUE(Designer.PaletteOpen());

  // The field list's drag data, dropped on the design page.
  QListWidget* fields = Designer.PaletteFields();
  auto drop = [&](QPoint At) {
    // Takes the second row, "Ort alt". The caller owns the data that mimeData creates and the
    // events only point to it, so it is deleted after both have been handled.
    QMimeData* mime = fields->model()->mimeData({fields->model()->index(1, 0)});
    // Qt delivers a drop to the widget that took the drag's entry.
    QDragEnterEvent enter(At, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Designer.DesignPage(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(At), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Designer.DesignPage(), &event);
    delete mime;
  };
  std::string dropped;
  // A set hook replaces the default: it gets the finished text, with the field name in quotes
  // because of its space, and no view is created. That is why the undo count is still only 1 after
  // the second drop.
  Designer.OnDragDrop = [&](const std::string& Text, QPoint) { dropped = Text; };
  drop(QPoint(400, 200));
  EXPECT_EQ(dropped, "[Kunde.\"Ort alt\"]");
  EXPECT_EQ(List.Page->FindObject("Text1"), nullptr);

  Designer.OnDragDrop = nullptr;
  drop(QPoint(400, 200));
  TRpView* text = List.Page->FindObject("Text1");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->MemoText(), "[Kunde.\"Ort alt\"]");
  EXPECT_EQ(QPoint(text->Left, text->Top), QPoint(400, 200));
  EXPECT_EQ(Designer.UndoCount(), 1);
  Designer.SetPaletteOpen(false);
  EXPECT_FALSE(Designer.PaletteOpen());
}

TEST_F(RpDesignerTest, HooksTakeOverAndPassEventsOn) {
  int ups = 0;
  // A hook that calls DefaultMouseUp keeps the normal behaviour and adds to it; one that does not
  // call it suppresses it.
  Designer.OnMouseUp = [&](QMouseEvent& Event) {
    ++ups;
    Designer.DefaultMouseUp(Event);
  };
  Click(QPoint(100, 100));
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(Designer.Selection(), std::vector<TRpView*>{ViewOf(2)});

  Designer.OnMouseUp = [&](QMouseEvent&) { ++ups; };  // taken, not passed on
  // The press at Band3's view still reaches the designer, but the selection stays on Band2's view,
  // so a click's selection is settled on release.
  Click(QPoint(100, 140));
  EXPECT_EQ(Designer.Selection(), std::vector<TRpView*>{ViewOf(2)});

  // A double click opens the text's memo editor, unless the hook is taken.
  Designer.OnMouseUp = nullptr;
  Dialogs.MemoAnswer = "Neu";
  Send(QEvent::MouseButtonDblClick, QPoint(100, 140), Qt::LeftButton);
  EXPECT_EQ(ViewOf(3)->MemoText(), "Neu");
  int doubles = 0;
  Designer.OnDblClick = [&](QMouseEvent&) { ++doubles; };
  Dialogs.Calls.clear();
  Send(QEvent::MouseButtonDblClick, QPoint(100, 100), Qt::LeftButton);
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(Dialogs.Calls.empty());

  // The window sets and clears the current designer; a designer that goes
  // clears it.
  {
    TRpDesigner other(nullptr);
    SetCurrentDesigner(&other);
    EXPECT_EQ(CurrentDesigner(), &other);
  }
  EXPECT_EQ(CurrentDesigner(), nullptr);

  // A mouse down puts the platform back into design mode.
  RpSetReportRunning(true);
  Click(QPoint(100, 100));
  EXPECT_FALSE(RpReportRunning());
}

TEST_F(RpDesignerTest, AlignmentCommands) {
  TRpView* a = ViewOf(2);  // 36, 77, 300 x 50 on Band2
  TRpView* b = ViewOf(3);  // 36, 128, 300 x 30 on Band3
  b->Width = 100;
  Designer.Select(a);
  Designer.Select(b, true);
  // The object selected first is the reference and stays; the others move. The centre of a is 36 +
  // 150 = 186, so b, 100 wide, goes to 136.
  Designer.AlignHorizontalCentres();
  EXPECT_EQ(b->Left, 36 + 150 - 50);
  Designer.AlignVerticalCentres();
  EXPECT_EQ(b->Top, 77 + 25 - 15);
  // The alignment left b at 87, in Band2's range. A top of 130 and a height of 10 put it back
  // within Band3, where centring gives 128 + (30 - 10) / 2 = 138.
  b->Top = 130, b->Height = 10;
  Designer.Select(b);
  Designer.CentreHorizontallyInBand();
  Designer.CentreVerticallyInBand();
  EXPECT_EQ(QPoint(b->Left, b->Top), QPoint(36 + (684 - 100) / 2, 128 + 10));
  // One step for each of the four commands; the direct writes to b add none.
  EXPECT_EQ(Designer.UndoCount(), 4);
}

TEST_F(RpDesignerTest, PageOptionsArePresetAndWrittenBackInTheUnit) {
  // The PDF printer alone: it offers every paper.
  TListedPrinters printers;
  TRpDesignerSettings settings = Designer.Settings();
  settings.Units = rpUnitMillimetres;
  Designer.SetSettings(settings);
  // What the user enters, in millimetres. An index of -1 means no listed paper, so the typed size
  // applies.
  TRpPageOptions answer;
  answer.PaperIndex = -1;
  answer.PaperWidth = 100, answer.PaperHeight = 150;
  answer.Landscape = true;
  answer.MarginLeft = 20, answer.MarginTop = 15, answer.MarginRight = 5, answer.MarginBottom = 0;
  answer.UseMargins = false;
  answer.Columns = 2, answer.ColumnGap = 5;
  Dialogs.PageAnswer = answer;
  ASSERT_TRUE(Designer.PageOptions());
  // What the dialog was shown before the answer, converted from the report's pixels at 3.6 to the
  // millimetre: the margin of 36 reads 10.
  const TRpPageOptions& shown = Dialogs.PageShown;
  EXPECT_EQ(shown.MarginLeft, 10);  // 36 pixels
  EXPECT_EQ(shown.MarginBottom, 10);
  EXPECT_EQ(shown.PaperWidth, 210);
  EXPECT_EQ(shown.PaperHeight, 297);
  ASSERT_GE(shown.PaperIndex, 0);
  EXPECT_EQ(shown.PaperNames[shown.PaperIndex], "A4");
  const TRpPage& page = *List.Page;
  EXPECT_EQ(page.PaperSize, 256);
  // Paper sizes are kept in tenths of a millimetre, so 100 becomes 1000, while margins and column
  // gap are kept in pixels: 20 becomes 72, 15 becomes 54 and 5 becomes 18.
  EXPECT_EQ(page.PaperWidth, 1000);
  EXPECT_EQ(page.PaperHeight, 1500);
  EXPECT_EQ(page.Orientation, TRpOrientation::Landscape);
  EXPECT_EQ((std::vector<int32_t>{page.MarginLeft, page.MarginTop, page.MarginRight, page.MarginBottom}),
            (std::vector<int32_t>{72, 54, 18, 0}));
  EXPECT_FALSE(page.UseMargins);
  EXPECT_EQ(page.Columns, 2);
  EXPECT_EQ(page.ColumnGap, 18);
  // The design page must follow the new sheet size at once; it is one pixel wider than the sheet.
  EXPECT_EQ(Designer.DesignPage()->width(), page.SheetWidth() + 1);
}

TEST_F(RpDesignerTest, FormatKeepsItsTextOnlyWhenTheEditWasEnabled) {
  auto* text = static_cast<TRpTextView*>(ViewOf(1));
  // The two answers differ only in their kind. A number keeps its text "2", while the default kind
  // takes no text and ends with an empty one.
  Dialogs.FormatAnswer = TRpFormatChoice{dfNumber, "2", false};
  ASSERT_TRUE(Designer.FormatText(*text));
  EXPECT_EQ(text->FormatKind, dfNumber);
  EXPECT_EQ(text->FormatText, "2");
  Dialogs.FormatAnswer = TRpFormatChoice{dfDefault, "2", false};
  ASSERT_TRUE(Designer.FormatText(*text));
  EXPECT_EQ(Dialogs.FormatShown.Kind, dfNumber);
  EXPECT_TRUE(Dialogs.FormatShown.EditEnabled);
  EXPECT_EQ(text->FormatKind, dfDefault);
  EXPECT_EQ(text->FormatText, "");
  EXPECT_EQ(RpFormatKindName(1), "Zahl");
}

TEST_F(RpDesignerTest, ObjectBarButtonsByTag) {
  QToolBar* bar = Designer.ObjectBar();
  EXPECT_FALSE(bar->isMovable());
  EXPECT_FALSE(bar->isFloatable());
  for (int tag : {rpToolText, rpToolPicture, rpToolBand, rpToolSubReport, rpToolLine, rpToolAddIn + rpAddInRichText})
    ASSERT_NE(Designer.ToolButton(tag), nullptr) << tag;
  Designer.RemoveButton(rpToolPicture);
  EXPECT_EQ(Designer.ToolButton(rpToolPicture), nullptr);
  Designer.SetHint(rpToolText, Utf8ToAnsi("Feld einfügen"));
  EXPECT_EQ(Designer.ToolButton(rpToolText)->toolTip(), QString::fromUtf8("Feld einfügen"));
  Designer.Arrange();
  // Each action carries its tool's tag as data, so the order of the bar can be read back from its
  // actions. After Arrange the tags must ascend.
  std::vector<int> tags;
  for (QAction* action : bar->actions()) tags.push_back(action->data().toInt());
  EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
  Designer.SetTool(rpToolLine);
  EXPECT_TRUE(Designer.ToolButton(rpToolLine)->isChecked());
  Designer.SetTool(-1);
  EXPECT_FALSE(Designer.ToolButton(rpToolLine)->isChecked());
}

TEST_F(RpDesignerTest, TheDesignPageShowsGridTitlesAndHandles) {
  Snap(8);
  Designer.Select(ViewOf(5));  // Band5's view, 36, 190, 300 x 40
  // Pixels are read at page coordinates, which holds only while the screen's device pixel ratio is
  // 1.
  const QImage image = Designer.DesignPage()->grab().toImage();
  auto dark = [&](int X, int Y) { return qGray(image.pixel(X, Y)) < 100; };
  EXPECT_TRUE(dark(336, 230));   // bottom right handle
  EXPECT_TRUE(dark(34, 188));    // top left handle
  EXPECT_FALSE(dark(186, 210));  // the view's inside
  // 400 is a multiple of 8 in both directions, so a dot falls there; its right neighbour must be
  // plain sheet.
  EXPECT_EQ(qGray(image.pixel(400, 400)), 0x90);  // a grid dot on the sheet
  EXPECT_EQ(image.pixel(401, 400), qRgb(255, 255, 255));
  // Band titles: some text pixels right in Band1's top line.
  int title = 0;
  for (int x = 600; x < 720; ++x)
    for (int y = 37; y < 48; ++y) title += qGray(image.pixel(x, y)) < 0x80;  // darker than the grid dots
  EXPECT_GT(title, 10);

  // Without band titles the band's corner stays plain; two selected
  // objects show corner marks instead of handles.
  TRpDesignerSettings settings = Designer.Settings();
  settings.BandTitles = false;
  Designer.SetSettings(settings);
  Designer.Select(ViewOf(4), true);
  const QImage plain = Designer.DesignPage()->grab().toImage();
  int untitled = 0;
  for (int x = 600; x < 720; ++x)
    for (int y = 37; y < 48; ++y) untitled += qGray(plain.pixel(x, y)) < 0x80;
  EXPECT_EQ(untitled, 0);
  EXPECT_FALSE(qGray(plain.pixel(337, 231)) < 100);  // no handle outside
  EXPECT_TRUE(qGray(plain.pixel(335, 229)) < 0xB0);   // a corner mark inside
}

TEST_F(RpDesignerTest, RulersTickInTheUnit) {
  TRpDesignerSettings settings = Designer.Settings();
  settings.Units = rpUnitMillimetres;
  Designer.SetSettings(settings);
  TRpRuler* ruler = Designer.TopRuler();
  ruler->resize(400, 20);
  ruler->SetOffset(0);  // the sheet's corner at the ruler's start
  const QImage image = ruler->grab().toImage();
  const int y = image.height() - 3;
  // All ticks in a row near the ruler's lower edge, where even the shortest must reach. Tick n
  // stands at n * 3.6 rounded: 3.6 gives 4, 7.2 gives 7, 10.8 gives 11. Rounding each from the
  // start keeps errors from adding up, so every fifth is exact: 18, 36, 54. The last below 200 is
  // tick 55 at 198.
  std::vector<int> ticks;
  for (int x = 0; x < 200; ++x)
    if (qGray(image.pixel(x, y)) < 80) ticks.push_back(x);
  const std::vector<int> expected = {0, 4, 7, 11, 14, 18, 22, 25, 29, 32, 36, 40, 43, 47, 50, 54, 58, 61,
                                     65, 68, 72, 76, 79, 83, 86, 90, 94, 97, 101, 104, 108, 112, 115, 119, 122,
                                     126, 130, 133, 137, 140, 144, 148, 151, 155, 158, 162, 166, 169, 173, 176,
                                     180, 184, 187, 191, 194, 198};
  EXPECT_EQ(ticks, expected);
  EXPECT_DOUBLE_EQ(ruler->LabelStep(), 36.0);
  // Labels stand only beside every tenth tick (36 px): the top rows hold
  // text there and nothing between.
  auto inked = [&](int From, int To) {
    int n = 0;
    for (int x = From; x < To; ++x)
      for (int yy = 0; yy < 6; ++yy) n += qGray(image.pixel(x, yy)) < 128;
    return n;
  };
  EXPECT_GT(inked(37, 50), 0);
  EXPECT_GT(inked(73, 86), 0);
  EXPECT_EQ(inked(52, 71), 0);
}

// A page in pixels runs past 1000: the left ruler's label box (its width
// less two) holds four digits whole.
TEST_F(RpDesignerTest, TheLeftRulerHoldsFourDigitLabels) {
  QFont font = Designer.LeftRuler()->font();
  font.setPixelSize(9);
  EXPECT_GE(Designer.LeftRuler()->width() - 2, QFontMetrics(font).horizontalAdvance(QStringLiteral("1000")));
}

TEST(RpDesignerSettings, AreReadFromTheRegistryKey) {
  QTemporaryDir home;
  // The registry's store lies under this directory, so the test writes to a temporary one and
  // leaves the user's settings alone. The checks are all EXPECT, so a failed one does not leave
  // before the old value is put back.
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  const std::string key = "Software\\Corvane\\Test\\ReportDesigner";
  TRpDesignerSettings stored;
  stored.GridSize = 18, stored.ShowGrid = false, stored.SnapToGrid = false, stored.Units = rpUnitInches;
  stored.BandTitles = false, stored.DisableUndo = true, stored.EditAfterInsert = true;
  RpSaveDesignerSettings(key, stored);
  TRpDesigner designer(nullptr);
  designer.LoadSettings(key);
  const TRpDesignerSettings& read = designer.Settings();
  EXPECT_EQ(read.GridSize, 18);
  EXPECT_FALSE(read.ShowGrid);
  EXPECT_FALSE(read.SnapToGrid);
  EXPECT_EQ(read.Units, rpUnitInches);
  EXPECT_FALSE(read.BandTitles);
  EXPECT_TRUE(read.DisableUndo);
  EXPECT_TRUE(read.EditAfterInsert);
  EXPECT_EQ(designer.TopRuler()->Units(), rpUnitInches);
  {
    // The block closes the key before the settings are loaded again. Zero is no grid size and the
    // text is no truth value; each falls back to its own default without spoiling the rest.
    TRegistry registry;
    registry.OpenKey(key, false);
    registry.WriteInteger("GridSize", 0);
    registry.WriteString("ShowGrid", "vielleicht");
  }
  const TRpDesignerSettings damaged = RpLoadDesignerSettings(key);
  EXPECT_EQ(damaged.GridSize, 8);
  EXPECT_TRUE(damaged.ShowGrid);  // unreadable: the default
  EXPECT_EQ(RpLoadDesignerSettings("Software\\Corvane\\Fehlt").GridSize, 8);
  if (old.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(RpDesignerSettings, GridSizesAndStoredValues) {
  // Only 4, 8 and 18 are accepted. Anything else becomes 8 and is not moved to the nearest size,
  // so 16 gives 8, not 18.
  struct Case {
    int32_t Stored, Expected;
  } cases[] = {{4, 4}, {8, 8}, {18, 18}, {0, 8}, {7, 8}, {-8, 8}, {16, 8}, {1000000, 8}};
  for (const Case& c : cases) EXPECT_EQ(RpNormalGridSize(c.Stored), c.Expected) << c.Stored;
  // Units are whole numbers. 3.6 pixels make a millimetre and 25.4 * 3.6 = 91.44 an inch, so 36
  // pixels are 10 mm but 0 inches, and one inch goes back to 91 pixels.
  struct Unit {
    int32_t Pixels, Units, Value;
  } units[] = {{36, rpUnitMillimetres, 10}, {36, rpUnitInches, 0}, {36, rpUnitPixels, 36}, {92, rpUnitInches, 1}};
  for (const Unit& u : units) EXPECT_EQ(RpPixelsToUnits(u.Pixels, u.Units), u.Value);
  EXPECT_EQ(RpUnitsToPixels(10, rpUnitMillimetres), 36);
  EXPECT_EQ(RpUnitsToPixels(1, rpUnitInches), 91);
}

}  // namespace

namespace {

// Runs Act on the next modal dialog once it shows, then accepts it.
void OnNextDialog(std::function<void(QDialog&)> Act) {
  // A modal dialog blocks its caller, so the action has to come from the dialog's own event loop.
  // Call this right before opening the dialog: the timer polls until a modal one appears and
  // deletes itself only then.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, Act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before Act, so that a further tick during it cannot run it twice. A failed ASSERT in
    // Act only leaves Act; the dialog is still accepted and the test goes on instead of hanging.
    timer->stop();
    timer->deleteLater();
    Act(*dialog);
    dialog->accept();
  });
  timer->start();
}

TEST(RpDesignerQtDialogs, FormatEnablesItsTextForNumberDateAndBoolean) {
  std::vector<bool> enabled;
  OnNextDialog([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Formatierung");
    auto* kinds = Dialog.findChild<QListWidget*>();
    auto* text = Dialog.findChild<QLineEdit*>();
    ASSERT_TRUE(kinds && text);
    QStringList names;
    for (int i = 0; i < kinds->count(); ++i) names << kinds->item(i)->text();
    EXPECT_EQ(names, (QStringList{"Standard", "Zahl", "Datum/Zeit", "Logisch"}));
    // Row numbers double as format kinds. Walking through all four shows that the text field
    // follows each choice, and only "Standard" disables it. Number is chosen last, so the text
    // typed then is kept.
    for (int kind = 0; kind < 4; ++kind) {
      kinds->setCurrentRow(kind);
      enabled.push_back(text->isEnabled());
    }
    kinds->setCurrentRow(1);
    text->setText("2");
  });
  TRpFormatChoice choice;
  ASSERT_TRUE(RpDesignerDialogs().Format(choice));
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(choice.Kind, 1);
  EXPECT_EQ(choice.Text, "2");
  EXPECT_TRUE(choice.EditEnabled);
}

TEST(RpDesignerQtDialogs, PageOptionsArePresetAndReadBack) {
  TRpPageOptions options;
  options.PaperNames = {"A4", "A5"};
  options.PaperIndex = 0;
  options.MarginLeft = 10, options.MarginTop = 11, options.MarginRight = 12, options.MarginBottom = 13;
  options.Columns = 1;
  options.Units = rpUnitMillimetres;
  OnNextDialog([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Seiteneinstellungen");
    // The boxes are told apart only by the order they are found in, so a box added before or
    // between them shifts these indices; the size check catches that first.
    const auto boxes = Dialog.findChildren<QSpinBox*>();
    ASSERT_EQ(boxes.size(), 8);  // width, height, four margins, columns, gap
    EXPECT_EQ((std::vector<int>{boxes[2]->value(), boxes[3]->value(), boxes[4]->value(), boxes[5]->value()}),
              (std::vector<int>{10, 11, 12, 13}));
    boxes[2]->setValue(20);
    const auto combos = Dialog.findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    // The first combo box chooses the paper, the second the orientation, where row 1 is landscape.
    // The top margin is left alone and must come back as the 11 it was given.
    combos[0]->setCurrentIndex(1);
    combos[1]->setCurrentIndex(1);
  });
  ASSERT_TRUE(RpDesignerDialogs().PageOptions(options));
  EXPECT_EQ(options.MarginLeft, 20);
  EXPECT_EQ(options.MarginTop, 11);
  EXPECT_EQ(options.PaperIndex, 1);
  EXPECT_TRUE(options.Landscape);
}

TEST(RpDesignerQtDialogs, BandTypeListsTheTypesByName) {
  OnNextDialog([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), QString::fromUtf8("Band einfügen"));
    auto* list = Dialog.findChild<QListWidget*>();
    // The row is the band type's number, so row 16 must come back as btGroupHeader. The list ends
    // at 21: "Kein", number 22, has a name but is not offered, and a number beyond that reads
    // "Unbekannt".
    ASSERT_EQ(list->count(), 22);
    EXPECT_EQ(list->item(16)->text(), "Gruppenkopf");
    EXPECT_EQ(list->item(13)->text(), QString::fromUtf8("ÜberlagerterBereich"));
    list->setCurrentRow(16);
  });
  int32_t type = 0;
  ASSERT_TRUE(RpDesignerDialogs().BandType(type));
  EXPECT_EQ(type, btGroupHeader);
  EXPECT_EQ(RpBandTypeName(22), "Kein");
  EXPECT_EQ(RpBandTypeName(23), "Unbekannt");
}

}  // namespace
