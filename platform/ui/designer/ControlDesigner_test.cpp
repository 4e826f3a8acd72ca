/*
 * Drives a TControlDesigner over live widgets by sending them mouse, key and drag events, then
 * checks geometry, selection, callbacks and painted pixels. The fixture builds a tree of plain
 * widgets and attaches the designer to it; the tests that need real controls or an inspector build
 * a root of their own. Click and Drag go through Send, which delivers synchronously, so the line
 * after a gesture can already check its result. Positions are local to the widget that gets the
 * event, while the pixel checks use the root's coordinates. Changes adds up the OnChange calls of
 * one test, so a test either resets it or counts on from zero.
 */
#include "platform/ui/designer/ControlDesigner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

void Send(QWidget* Widget, QEvent::Type Type, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
          Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  // Qt's convention: a move names no button as its cause, yet the held one stays in buttons; a
  // release names its button, which is no longer among those held.
  const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Button;
  const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  QMouseEvent event(Type, QPointF(At), Widget->mapToGlobal(QPointF(At)), button, buttons, Modifiers);
  QApplication::sendEvent(Widget, &event);
}

// Press and release at the same point, with no move between them, so it cannot turn into a drag.
void Click(QWidget* Widget, QPoint At, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  Send(Widget, QEvent::MouseButtonPress, At, Qt::LeftButton, Modifiers);
  Send(Widget, QEvent::MouseButtonRelease, At, Qt::LeftButton, Modifiers);
}

// Presses at At on Widget, moves the mouse by Delta in two steps and lets
// go; the widget keeps the mouse while it moves, as under a real mouse.
void Drag(QWidget* Widget, QPoint At, QPoint Delta) {
  // The path is fixed in global coordinates and turned into local ones anew for each event,
  // because the dragged widget may itself move. Had it already followed the first step, a plain At
  // + Delta would count that step twice.
  const QPoint start = Widget->mapToGlobal(At);
  const auto local = [&](QPoint Offset) { return Widget->mapFromGlobal(start + Offset); };
  Send(Widget, QEvent::MouseButtonPress, At);
  Send(Widget, QEvent::MouseMove, local(Delta / 2));
  Send(Widget, QEvent::MouseMove, local(Delta));
  Send(Widget, QEvent::MouseButtonRelease, local(Delta));
}

// Black pixels of the root's row Y from X0 to X1.
int BlackPixels(QWidget& Root, int Y, int X0, int X1) {
  // Grabbing paints the root with its children into an image, so the result does not depend on
  // what covers the window on screen. X1 is included in the count, and only exact black counts.
  const QImage image = Root.grab().toImage();
  int count = 0;
  for (int x = X0; x <= X1; ++x) count += image.pixelColor(x, Y) == QColor(Qt::black);
  return count;
}

// A 400 x 300 root with two plain children, an inner child of the first
// that is no control of its own, a container with two children and a
// third child beside it.
class ControlDesignerTest : public ::testing::Test {
protected:
  // In root coordinates Inner lies at (45, 35), C1 at (30, 160) and C2 at (120, 160). The handlers
  // are in place before the designer gets its root and is switched on. Root is fixed, which the
  // drag and align tests rely on.
  void SetUp() override {
    Root.resize(400, 300);
    A = Make(&Root, {40, 30, 60, 20});
    Inner = Make(A, {5, 5, 20, 10});
    B = Make(&Root, {150, 30, 60, 20});
    Box = Make(&Root, {20, 150, 200, 120});
    C1 = Make(Box, {10, 10, 40, 20});
    C2 = Make(Box, {100, 10, 40, 20});
    D = Make(&Root, {300, 160, 40, 20});
    Root.show();
    Designer.IsDesignable = [this](QWidget* W) { return W != Inner; };
    Designer.IsContainer = [this](QWidget* W) { return W == Box; };
    Designer.OnChange = [this] { ++Changes; };
    Designer.SetFixed(&Root, true);
    Designer.SetRoot(&Root);
    Designer.SetActive(true);
  }

  // The parent owns the new widget, so the tests keep plain pointers and free nothing. The
  // background is filled so that the widget paints an area of its own.
  static QWidget* Make(QWidget* Parent, QRect Geometry) {
    auto* w = new QWidget(Parent);
    w->setGeometry(Geometry);
    w->setAutoFillBackground(true);
    w->show();
    return w;
  }

  // Members are destroyed in reverse order: Designer goes before Root, and Root then deletes the
  // children.
  QWidget Root;
  QWidget *A, *Inner, *B, *Box, *C1, *C2, *D;
  TControlDesigner Designer;
  int Changes = 0;
};

// B is clicked first, so that the click on A has to replace a selection and not just fill an empty
// one.
TEST_F(ControlDesignerTest, AClickSelectsTheControlAloneWithEightGrabsOnItsCornersAndEdgeMiddles) {
  Click(B, {10, 10});
  Click(A, {10, 10});
  ASSERT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), A);
  // Selecting is not a change to the design: OnChange stays silent.
  EXPECT_EQ(Changes, 0);
  const QImage image = Root.grab().toImage();
  // A is 40, 30, 60 x 20, so its edges lie at x 40 and 100 and y 30 and 50, with the middles at 70
  // and 40.
  for (QPoint p : {QPoint(40, 30), QPoint(70, 30), QPoint(100, 30), QPoint(100, 40), QPoint(100, 50),
                   QPoint(70, 50), QPoint(40, 50), QPoint(40, 40)})
    EXPECT_EQ(image.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
  // A point inside A but clear of the grab squares, then B's top left corner, where a grab would
  // remain if B were still selected.
  EXPECT_NE(image.pixelColor(55, 45), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(150, 30), QColor(Qt::black));

  // The inner widget counts for its control.
  Click(Inner, {2, 2});
  EXPECT_EQ(Designer.Selection(0), A);
  // A was already selected at the first click on Inner. Going over B makes the second click bring
  // A back by itself.
  Click(B, {2, 2});
  Click(Inner, {2, 2});
  ASSERT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), A);
  // A disabled control is selected all the same.
  B->setEnabled(false);
  QTest::mouseClick(B, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(Designer.Selection(0), B);
}

// Three shift clicks give three selection changes but two calls of OnSelectControl: taking A out
// again is announced as a change, not as a control being selected.
TEST_F(ControlDesignerTest, ShiftClickAddsAndRemovesAndEveryChangeIsAnnounced) {
  int changes = 0, selected = 0;
  Designer.OnSelectionChange = [&] { ++changes; };
  Designer.OnSelectControl = [&](QWidget*) { ++selected; };
  Click(A, {5, 5}, Qt::ShiftModifier);
  Click(B, {5, 5}, Qt::ShiftModifier);
  EXPECT_EQ(Designer.SelectionCount(), 2);
  Click(A, {5, 5}, Qt::ShiftModifier);
  ASSERT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), B);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(selected, 2);
  // The free area of a container selects the container.
  Click(Box, {180, 100});
  // Without Shift the click replaces B. The point (180, 100) lies clear of C1 and C2, which end at
  // y 30 in the container.
  ASSERT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), Box);
}

TEST_F(ControlDesignerTest, ARubberBandSelectsWhatItTouchesInsideItsContainerOnly) {
  // A selected control outside the container shows that the band replaces the old selection: A is
  // gone from the count of 2 below.
  Designer.Select(A);
  // From the container's free area to beyond its right edge, across D.
  Send(Box, QEvent::MouseButtonPress, {5, 5});
  Send(Box, QEvent::MouseMove, {150, 20});
  Send(Box, QEvent::MouseMove, {330, 25});
  // Box starts at (20, 150), so the press at (5, 5) puts the band's top edge on root row 155. The
  // row is read on to x 340, past the container's right edge at 220, since the band is drawn
  // beyond it.
  EXPECT_GT(BlackPixels(Root, 155, 30, 340), 100);  // the band's dotted top edge
  Send(Box, QEvent::MouseButtonRelease, {330, 25});
  EXPECT_EQ(BlackPixels(Root, 155, 30, 340), 0);
  // The band also crosses D, at x 300 to 340 and y 160 to 180 of the root, but D is not a child of
  // the container where the band began.
  ASSERT_EQ(Designer.SelectionCount(), 2);
  EXPECT_TRUE(Designer.IsSelected(C1));
  EXPECT_TRUE(Designer.IsSelected(C2));
  EXPECT_EQ(Changes, 0);
}

// Covers a free and a snapped move, a move of several controls, the stop at the parent's edge and
// a move too short to count.
TEST_F(ControlDesignerTest, ADragMovesTheSelectionBySnappedOffsetsAndLeavesTheFixedRoot) {
  struct TCase {
    bool Snap;
    QPoint Expected;
  };
  // From (40, 30) the drag by (13, 7) leads to (53, 37). With a step of 8 that goes to the nearest
  // multiples, 56 and 40.
  for (const TCase& c : {TCase{false, {53, 37}}, TCase{true, {56, 40}}}) {
    // The round before has moved A, so each case starts again from the same place.
    A->move(40, 30);
    Designer.SnapToGrid = c.Snap;
    Designer.SetGridStep(8);
    Click(A, {5, 5});
    Changes = 0;
    Drag(A, {5, 5}, {13, 7});
    EXPECT_EQ(A->pos(), c.Expected) << c.Snap;
    // One announcement for the whole gesture, although the mouse moved in two steps.
    EXPECT_EQ(Changes, 1);
  }
  // The last case left the grid on; with it the x of 60 expected for A below would become 64.
  Designer.SnapToGrid = false;
  const QRect root = Root.geometry();
  // Root, A and B selected; only the children move.
  A->move(40, 30);
  Designer.Select(&Root);
  Designer.AddToSelection(A);
  Designer.AddToSelection(B);
  // B already belongs to the selection, so pressing it without Shift keeps the others selected and
  // the drag carries A along by the same offset.
  Drag(B, {5, 5}, {20, 10});
  EXPECT_EQ(Root.geometry(), root);
  EXPECT_EQ(A->pos(), QPoint(60, 40));
  EXPECT_EQ(B->pos(), QPoint(170, 40));
  // Past the parent's edge the control stops there.
  Designer.Select(A);
  // A starts at x 60 and would reach 560. The root is 400 wide and A 60, which leaves 340 as the
  // furthest left edge.
  Drag(A, {5, 5}, {500, 0});
  EXPECT_EQ(A->pos(), QPoint(340, 40));
  // A move shorter than the start-drag distance is a click.
  Changes = 0;
  Drag(A, {5, 5}, {1, 1});
  EXPECT_EQ(A->pos(), QPoint(340, 40));
  EXPECT_EQ(Changes, 0);
}

TEST_F(ControlDesignerTest, GrabsResizeInsideTheLimitUnlessDisabled) {
  Designer.Select(A);  // 40, 30, 60 x 20: bottom right grab at 100, 50
  // The event goes to the root because the grab's centre at (100, 50) is just outside A, whose
  // last pixel is (99, 49). A grab reaches over the edge of its control.
  Drag(&Root, {100, 50}, {30, 10});
  EXPECT_EQ(A->geometry(), QRect(40, 30, 90, 30));
  EXPECT_EQ(Changes, 1);
  // The grab has moved along to (130, 60). Pulling it far past the opposite corner stops at 1 x 1
  // with the top left corner in place; the rectangle does not turn over.
  Drag(&Root, {130, 60}, {-300, -300});
  EXPECT_EQ(A->geometry(), QRect(40, 30, 1, 1));
  EXPECT_EQ(Changes, 2);

  A->setGeometry(40, 30, 60, 20);
  // Clears bit 4 of the mask, the one of dgBottomRight, and leaves the other bits as they came.
  // RefreshGrabs then makes the handler count for the control that is already selected.
  Designer.OnCustomizeGrabs = [&](QWidget*, TDesignGrabMask& Enabled) { Enabled &= ~(1 << dgBottomRight); };
  Designer.RefreshGrabs();
  Changes = 0;
  // A's last pixel is (99, 49) in the root, inside the grab square from (98, 48) to (102, 52). The
  // disabled grab still takes the press: A is neither sized nor moved to (70, 40).
  Drag(A, {59, 19}, {30, 10});
  EXPECT_EQ(A->geometry(), QRect(40, 30, 60, 20));
  EXPECT_EQ(Changes, 0);
  // A disabled grab is drawn hollow, so its centre is white where an enabled one would be black.
  EXPECT_EQ(Root.grab().toImage().pixelColor(100, 50), QColor(Qt::white));
}

TEST_F(ControlDesignerTest, TheFrameSelectsTheRootWhichGrowsOnlyInAWidenedLimit) {
  QWidget frame;
  frame.resize(500, 400);
  // setParent hides a widget, hence the second Root.show() below. At (0, 0) the root's coordinates
  // and the frame's are the same.
  Root.setParent(&frame);
  Root.move(0, 0);
  frame.show();
  Root.show();
  Designer.SetFrameWidget(&frame);
  int frameClicks = 0, selects = 0;
  Designer.OnRootFrameClick = [&] { ++frameClicks; };
  Designer.OnSelectControl = [&](QWidget*) { ++selects; };
  Designer.Select(A);
  int changes = 0;
  Designer.OnSelectionChange = [&] { ++changes; };
  // The point is beyond the 400 x 300 root. Such a click reports OnRootFrameClick in place of
  // OnSelectControl, and the selection goes from A to the root with one announcement.
  Click(&frame, {450, 350});
  EXPECT_EQ(frameClicks, 1);
  EXPECT_EQ(selects, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), &Root);

  // The root's bottom right grab lies at (400, 300) on the frame. The drag asks for 600 x 450 but
  // is held at the frame's 500 x 400.
  Drag(&frame, {400, 300}, {200, 150});
  EXPECT_EQ(Root.size(), QSize(500, 400));
  // The handler gets the limit by reference and widens it for the root alone, so the next drag may
  // go past the frame.
  Designer.OnMoveLimit = [&](QWidget* Control, QRect& Limit) {
    if (Control == &Root) Limit.setBottomRight({INT_MAX, INT_MAX});
  };
  Drag(&frame, {500, 400}, {100, 50});
  EXPECT_EQ(Root.size(), QSize(600, 450));
  // Being fixed keeps the root from moving, not from being sized by its grabs; the two drags make
  // two changes.
  EXPECT_EQ(Root.pos(), QPoint(0, 0));
  EXPECT_EQ(Changes, 2);
  // The frame is destroyed at the end of this test, before the fixture. As its child, Root would
  // be deleted along with it, though it is a member and not on the heap.
  Root.setParent(nullptr);
}

// The control selected first, C1, is the one the others are aligned to. The root is selected as
// well but fixed: it keeps its geometry and does not count for the sizes.
TEST_F(ControlDesignerTest, AlignAndSizeWorkInRootCoordinatesAndLeaveFixedControlsOut) {
  C1->setGeometry(10, 10, 50, 20);   // root left 30
  A->setGeometry(50, 60, 20, 20);    // root left 50
  B->setGeometry(40, 100, 30, 40);   // root left 40
  Designer.Select(C1);
  Designer.AddToSelection(A);
  Designer.AddToSelection(B);
  Designer.AddToSelection(&Root);
  const QRect root = Root.geometry();
  // C1 sits in Box and has to be mapped to the root; A and B are direct children, so their x is
  // already a root coordinate.
  const auto lefts = [&] {
    return std::vector<int>{C1->mapTo(&Root, QPoint()).x(), A->x(), B->x()};
  };
  Designer.Align(daLeftTop, daKeep);
  EXPECT_EQ(lefts(), (std::vector<int>{30, 30, 30}));
  EXPECT_EQ(Changes, 1);
  // C1's right edge is 30 + 50 = 80, so A, 20 wide, goes to 60 and B, 30 wide, to 50.
  Designer.Align(daRightBottom, daKeep);  // right edges 80, 50, 60
  EXPECT_EQ(lefts(), (std::vector<int>{30, 60, 50}));
  // Around 55, A starts at 55 - 10 = 45 and B at 55 - 15 = 40. With their bottoms at 180 they
  // start at 180 - 20 = 160 and 180 - 40 = 140.
  Designer.Align(daCentre, daRightBottom);  // centre of C1: 55; bottom of C1: 180
  EXPECT_EQ(lefts(), (std::vector<int>{30, 45, 40}));
  EXPECT_EQ(A->y(), 160);
  EXPECT_EQ(B->y(), 140);
  // Widths are 50, 20 and 30, heights 20, 20 and 40, which gives 50 x 20. Had the root counted,
  // the largest width would be 400.
  Designer.Size(dsLargest, dsSmallest);
  EXPECT_EQ(A->size(), QSize(50, 20));
  EXPECT_EQ(B->size(), QSize(50, 20));
  EXPECT_EQ(Root.geometry(), root);
  EXPECT_EQ(Changes, 4);
  // An operation that leaves all geometry as it was is not announced.
  Designer.Size(dsLargest, dsSmallest);  // nothing left to change
  EXPECT_EQ(Changes, 4);
  EXPECT_TRUE(Designer.Modified);
}

// The same kinds of input are sent with the designer on and then off: first they must leave the
// controls untouched, afterwards they must work as usual.
TEST(ControlDesignerState, DesignedControlsDoNotReactUntilTheDesignerIsSwitchedOff) {
  QWidget root;
  root.resize(400, 300);
  auto* edit = new QLineEdit(&root);
  auto* combo = new QComboBox(&root);
  combo->addItems({"Eins", "Zwei"});
  combo->move(0, 40);
  auto* button = new QPushButton("OK", &root);
  button->move(0, 80);
  root.show();
  QSignalSpy clicked(button, &QPushButton::clicked);
  TControlDesigner designer;
  std::vector<int> keys;
  designer.OnKeyDown = [&](QKeyEvent* E, bool&) { keys.push_back(E->key()); };
  designer.SetRoot(&root);
  designer.SetActive(true);
  designer.Select(edit);
  edit->setFocus();
  QTest::keyClicks(edit, "abc");
  QTest::mouseClick(combo, Qt::LeftButton);
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(edit->text(), "");
  // Both the click and Alt+Down would normally open the list.
  EXPECT_FALSE(combo->view()->isVisible());
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(clicked.count(), 0);
  // The keys reach OnKeyDown whichever control they were sent to. Key_Alt is listed because QTest
  // presses the modifier before the Down key.
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_Alt, Qt::Key_Down, Qt::Key_Space}));
  // The click on the button did not press it but did select it, in place of edit.
  EXPECT_EQ(designer.Selection(0), button);
  // Added while active: designed too.
  auto* later = new QLineEdit(&root);
  later->move(0, 120);
  later->show();
  QTest::keyClicks(later, "abc");
  EXPECT_EQ(later->text(), "");
  QTest::mouseClick(later, Qt::LeftButton);
  EXPECT_EQ(designer.Selection(0), later);

  // Taken out from under the root: no longer designed.
  QWidget elsewhere;
  // Leaving the root takes the control out of the selection at once, and the next key is typed
  // into it.
  later->setParent(&elsewhere);
  EXPECT_EQ(designer.SelectionCount(), 0);
  QTest::keyClicks(later, "x");
  EXPECT_EQ(later->text(), "x");
  // Back under the root before the checks below; elsewhere would otherwise own it and delete it at
  // the end of the test.
  later->setParent(&root);

  designer.SetActive(false);
  EXPECT_EQ(designer.SelectionCount(), 0);
  // The four are edit, combo, button and later: the designer leaves no widget of its own among the
  // root's children.
  EXPECT_EQ(root.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 4);
  QTest::keyClicks(edit, "abc");
  QTest::keyClicks(later, "y");
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(edit->text(), "abc");
  EXPECT_EQ(later->text(), "xy");
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(combo->currentIndex(), 1);
}

// The right press moves the selection from A to B, so the popup belongs to the control under the
// mouse.
TEST_F(ControlDesignerTest, RightClickOpensThePopupOnTheControlAndDoubleClickIsRaised) {
  QMenu menu;
  menu.addAction("Eins");
  Designer.PopupMenu = &menu;
  QWidget* doubled = nullptr;
  Designer.OnControlDblClick = [&](QWidget* W) { doubled = W; };
  Designer.Select(A);
  Send(B, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
  Send(B, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton);
  // The menu is still open once Send has returned, so opening it must not wait for the user's
  // choice.
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  ASSERT_EQ(Designer.SelectionCount(), 1);
  EXPECT_EQ(Designer.Selection(0), B);
  // The event type alone stands for the double click. It is sent to Inner and must be reported for
  // A, the control Inner belongs to.
  Send(Inner, QEvent::MouseButtonDblClick, {2, 2});
  EXPECT_EQ(doubled, A);
}

// The exception must end in a message box and not travel on through Qt's event delivery. After
// that, selecting and dragging have to work as before.
TEST_F(ControlDesignerTest, AnExceptionInAHandlerShowsOneBoxAndTheDesignerGoesOn) {
  TScriptedMessageBoxes boxes;
  boxes.Answer(IDOK);
  // Captured by reference, so the same handler stops throwing once this is false.
  bool raise = true;
  Designer.OnSelectControl = [&](QWidget*) {
    if (raise) throw std::runtime_error("kaputt");
  };
  Click(A, {5, 5});
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  raise = false;
  Click(B, {5, 5});
  Drag(B, {5, 5}, {20, 0});
  EXPECT_EQ(B->pos(), QPoint(170, 30));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Drag events as Qt hands them on: the enter goes to the widget under the
// mouse and up to the first one taking drops; move and drop then follow the
// widget that accepted the enter.
TEST_F(ControlDesignerTest, DropsReachTheHandlersWithTheControlUnderTheMouseInItsOwnCoordinates) {
  // Under and At say where the event is sent, Control and ControlAt what the handlers must be
  // given. For Inner, at (5, 5) in A, the point (2, 3) becomes (7, 8).
  struct TCase {
    const char* Name;
    QWidget* Under;
    QPoint At;
    QWidget* Control;
    QPoint ControlAt;
  };
  const TCase cases[] = {
      {"free place of the root", &Root, {250, 100}, &Root, {250, 100}},
      {"control inside a container", C1, {5, 6}, C1, {5, 6}},
      {"free place of the container", Box, {60, 80}, Box, {60, 80}},
      {"part that is no control", Inner, {2, 3}, A, {7, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget* over = nullptr;
    QPoint overAt;
    QWidget* dropped = nullptr;
    QPoint droppedAt;
    // The handler reads this by reference; switching it later turns the same handler into one that
    // refuses.
    bool accept = true;
    Designer.OnDragOver = [&](QWidget* W, QPoint At, bool& Accept) {
      over = W;
      overAt = At;
      Accept = accept;
    };
    Designer.OnDragDrop = [&](QWidget* W, QPoint At) {
      dropped = W;
      droppedAt = At;
    };
    QMimeData data;
    data.setText("Ort");
    QDragEnterEvent enter(c.At, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Under, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(over, c.Control);
    EXPECT_EQ(overAt, c.ControlAt);
    QDragMoveEvent move(c.At, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Under, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(c.At), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Under, &drop);
    EXPECT_EQ(dropped, c.Control);
    EXPECT_EQ(droppedAt, c.ControlAt);
    // A drag the handler refuses is ignored, and nothing is dropped.
    accept = false;
    // The accepted drop has set this. Without clearing it, the last check could not tell an old
    // drop from a new one.
    dropped = nullptr;
    QDragEnterEvent refused(c.At, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Under, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent none(QPointF(c.At), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Under, &none);
    EXPECT_EQ(dropped, nullptr);
  }
  // Dropping by itself neither selects nor counts as a change; what comes of it is up to the
  // handlers.
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Designer.SelectionCount(), 0);
}

TEST(ControlDesignerInspector, TheInspectorHoldsTheSelectedControlsUntilItIsDetached) {
  TPanel root(nullptr);
  root.resize(400, 300);
  auto* one = new TPanel(&root);
  one->setGeometry(10, 10, 50, 20);
  auto* two = new TPanel(&root);
  two->setGeometry(100, 10, 50, 20);
  root.show();
  // Declared before the designer, so it outlives the designer that points to it.
  TInspector inspector;
  TControlDesigner designer;
  designer.SetRoot(&root);
  designer.SetActive(true);
  designer.SetInspector(&inspector);
  Click(one, {5, 5});
  Click(two, {5, 5}, Qt::ShiftModifier);
  EXPECT_EQ(inspector.InstanceCount(), 2);
  // Detaching empties the inspector at once, and the click after it no longer fills it.
  designer.SetInspector(nullptr);
  EXPECT_EQ(inspector.InstanceCount(), 0);
  Click(one, {5, 5});
  EXPECT_EQ(inspector.InstanceCount(), 0);
}

// Checks that a big selection is set in one go, keeps the order asked for, and lets go of deleted
// controls without being told.
TEST(ControlDesignerSelection, ALargeSelectionIsTakenAtOnceAndLosesWhatIsFreed) {
  TPanel root(nullptr);
  root.resize(800, 600);
  std::vector<QWidget*> controls;
  for (int i = 0; i < 2000; ++i) {
    auto* w = new TPanel(&root);
    // 50 columns and 40 rows. The steps of 16 and 14 exceed the size of 12 x 10, so no two
    // controls overlap, and the last one at (784, 546) still fits the root.
    w->setGeometry((i % 50) * 16, (i / 50) * 14, 12, 10);
    controls.push_back(w);
  }
  root.show();
  TInspector inspector;
  TControlDesigner designer;
  designer.SetRoot(&root);
  designer.SetActive(true);
  designer.SetInspector(&inspector);
  int changes = 0;
  designer.OnSelectionChange = [&] { ++changes; };
  // Repeats and nulls are left out; one announcement, the inspector holds
  // every control once.
  std::vector<QWidget*> asked = controls;
  asked.push_back(controls[5]);
  asked.push_back(nullptr);
  // 2002 entries go in and 2000 stay: the second controls[5] and the null are dropped.
  designer.SetSelection(asked);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(designer.SelectionCount(), 2000);
  EXPECT_EQ(inspector.InstanceCount(), 2000);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(designer.Selection(i), controls[size_t(i)]);
  // Freed controls leave it, in place; the rest keeps its order.
  delete controls[0];
  delete controls[1000];
  std::vector<QWidget*> kept(controls.begin() + 1, controls.end());
  // Without controls[0] everything has moved up by one, so the deleted controls[1000] is now at
  // index 999. The pointers are only compared here, never followed.
  kept.erase(kept.begin() + 999);
  ASSERT_EQ(designer.SelectionCount(), 1998);
  for (int i = 0; i < 1998; ++i) EXPECT_EQ(designer.Selection(i), kept[size_t(i)]);
  EXPECT_TRUE(designer.IsSelected(kept[500]));
  // Adding one by one finds the ones already there.
  designer.AddToSelection(kept[3]);
  EXPECT_EQ(designer.SelectionCount(), 1998);
  // Taking a control out and adding it again puts it at the end, index 1997 of 1998, not back at
  // its old place 3.
  designer.RemoveFromSelection(kept[3]);
  EXPECT_FALSE(designer.IsSelected(kept[3]));
  designer.AddToSelection(kept[3]);
  EXPECT_EQ(designer.Selection(1997), kept[3]);
  designer.ClearSelection();
  EXPECT_FALSE(designer.IsSelected(kept[4]));
  EXPECT_EQ(inspector.InstanceCount(), 0);
}

}  // namespace
