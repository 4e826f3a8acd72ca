/*
 * Tests the component layer put over a plain QWidget, with a TPanel as parent in all but the last
 * test. Each test sets component properties such as bounds, anchors, colour, font or hint, and
 * then reads the result back from Qt's geometry, palette, font or tool tip. Mouse and focus events
 * are sent straight to the control, so the handlers run synchronously and the checks need no event
 * loop. The message boxes that errors raise are answered and recorded through the fixture's Boxes.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ControlsTest : public UiFixture {};

using TControl = TWidgetComponent<QWidget>;

TEST_F(ControlsTest, AnchoredControlsKeepTheirDistancesToTheParentsEdges) {
  struct Case {
    const char* Name;
    TAnchors Anchors;
    QRect After;  // the parent grows from 400 x 300 to 500 x 360
  };
  // The parent grows by 100 x 60 in all. A right anchor alone shifts x from 20 to 120, while left
  // and right together widen 100 to 200. Bottom alone shifts y from 30 to 90, and with top it
  // stretches the height from 50 to 110. "left right" names no vertical anchor and still keeps its
  // top at 30.
  const Case cases[] = {
      {"left top", {TAnchorKind::akLeft, TAnchorKind::akTop}, QRect(20, 30, 100, 50)},
      {"right", {TAnchorKind::akRight, TAnchorKind::akTop}, QRect(120, 30, 100, 50)},
      {"left right", {TAnchorKind::akLeft, TAnchorKind::akRight}, QRect(20, 30, 200, 50)},
      {"bottom", {TAnchorKind::akLeft, TAnchorKind::akBottom}, QRect(20, 90, 100, 50)},
      {"all", {TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom},
       QRect(20, 30, 200, 110)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPanel parent(nullptr);
    parent.resize(400, 300);
    auto* control = new TControl(&parent);
    control->SetBounds(20, 30, 100, 50);
    // The distances date from the 400 x 300 parent: 280 to the right edge and 220 to the bottom.
    // Both resizes below must add up to the expected bounds.
    control->SetAnchors(c.Anchors);
    // Resized while hidden (the window applies its stored size before it
    // shows), then once more while shown.
    parent.resize(450, 330);
    parent.show();
    parent.resize(500, 360);
    EXPECT_EQ(control->Bounds(), c.After);
    EXPECT_EQ(control->Anchors(), c.Anchors);
  }
}

TEST_F(ControlsTest, AnchorsOfAControlWithChildWidgets) {
  // The follower of the anchors is found among other children: a child
  // widget made first is not taken for it.
  TPanel parent(nullptr);
  parent.resize(400, 300);
  auto* control = new TControl(&parent);
  auto* child = new QWidget(control);
  child->setGeometry(1, 2, 3, 4);
  control->SetBounds(250, 10, 100, 20);
  control->SetAnchors({TAnchorKind::akRight, TAnchorKind::akTop});
  // Setting the same bounds again must leave the right distance at 400 - 350 = 50, hence x = 600 -
  // 50 - 100 = 450 after the resize.
  control->SetBounds(250, 10, 100, 20);
  parent.show();
  parent.resize(600, 300);
  EXPECT_EQ(control->Bounds(), QRect(450, 10, 100, 20));
  EXPECT_EQ(child->geometry(), QRect(1, 2, 3, 4));
  control->SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop});
  // Back at left and top the follower is gone at once, not at some later event, so the plain child
  // widget is the only one left.
  EXPECT_EQ(control->children().size(), 1);
}

TEST_F(ControlsTest, MovingAnAnchoredControlByCodeTakesItsNewDistances) {
  TPanel parent(nullptr);
  parent.resize(400, 300);
  auto* control = new TControl(&parent);
  // Anchored before it is placed: the distances taken here from the initial geometry must give way
  // to those of the SetBounds that follows.
  control->SetAnchors({TAnchorKind::akRight, TAnchorKind::akTop});
  control->SetBounds(250, 10, 100, 20);  // 50 from the right edge
  parent.show();
  parent.resize(600, 300);
  EXPECT_EQ(control->Bounds(), QRect(450, 10, 100, 20));
}

TEST_F(ControlsTest, ColoursFontsAndHintsReachTheWidget) {
  TPanel parent(nullptr);
  auto* control = new TControl(&parent);
  EXPECT_EQ(control->Color(), clDefault);
  control->SetColor(clRed);
  EXPECT_EQ(control->palette().color(control->backgroundRole()), QColor(255, 0, 0));
  EXPECT_TRUE(control->autoFillBackground());
  control->SetColor(clNone);
  EXPECT_FALSE(control->autoFillBackground());
  control->SetColor(clDefault);
  EXPECT_EQ(control->palette().color(control->backgroundRole()),
            QApplication::palette(control).color(control->backgroundRole()));

  TFont font;
  font.Name = "Courier New";
  font.Size = 9;
  font.Color = clBlue;
  control->SetFont(font);
  // The widget gets a substitute family, but Font() below still returns the name that was set.
  EXPECT_EQ(control->font().family(), QString("Liberation Mono"));
  EXPECT_EQ(control->font().pointSize(), 9);
  EXPECT_EQ(control->palette().color(control->foregroundRole()), QColor(0, 0, 255));
  EXPECT_EQ(control->Font(), font);

  // The literal is split because a hex escape takes every hex digit after it: "\xDFe" would read
  // the e as part of the number.
  control->SetHint("Gr\xF6\xDF" "e");  // Windows-1252
  EXPECT_EQ(control->toolTip(), QString::fromUtf8("Größe"));
  EXPECT_EQ(control->Hint(), "Gr\xF6\xDF" "e");
}

// Counts the palette changes a widget is told of.
class TPaletteChangeCounter : public QObject {
public:
  explicit TPaletteChangeCounter(QWidget* Widget) { Widget->installEventFilter(this); }
  int Count = 0;
  // Returning false lets the event go on to the widget, so counting doesn't alter what is tested.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::PaletteChange) ++Count;
    return false;
  }
};

TEST_F(ControlsTest, AColourIsTheControlsOwnEvenWhereItEqualsTheInheritedOne) {
  TPanel parent(nullptr);
  auto* control = new TControl(&parent);
  parent.SetColor(clRed);
  control->SetColor(clRed);
  TFont font;
  font.Color = clRed;
  parent.SetFont(font);
  control->SetFont(font);
  // The parent turns blue after both were red. A control that had skipped its own red as already
  // in effect would now inherit blue.
  parent.SetColor(clBlue);
  font.Color = clBlue;
  parent.SetFont(font);
  EXPECT_EQ(control->palette().color(control->backgroundRole()), QColor(255, 0, 0));
  EXPECT_EQ(control->palette().color(control->foregroundRole()), QColor(255, 0, 0));

  // Setting the colours it has changes no palette; another colour does.
  TPaletteChangeCounter changes(control);
  control->SetColor(clRed);
  // The same TFont was turned blue for the parent, so it needs the control's red again before it
  // can count as unchanged.
  font.Color = clRed;
  control->SetFont(font);
  EXPECT_EQ(changes.Count, 0);
  control->SetColor(clNone);
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(control->palette().color(control->backgroundRole()).alpha(), 0);
  // Only the first of the two calls changes the palette, which takes the count from 1 to 2.
  control->SetColor(clDefault);
  control->SetColor(clDefault);
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(control->palette().color(control->backgroundRole()),
            QApplication::palette(control).color(control->backgroundRole()));
}

TEST_F(ControlsTest, ClickFocusAndDoubleClickHandlersRunThroughTheGuard) {
  TPanel parent(nullptr);
  parent.resize(200, 100);
  auto* control = new TControl(&parent);
  control->SetBounds(10, 10, 50, 20);
  std::vector<std::string> log;
  control->OnEnter = [&](TObject*) { log.push_back("enter"); };
  control->OnExit = [&](TObject*) { log.push_back("exit"); };
  control->OnClick = [&](TObject*) {
    log.push_back("click");
    // The exception must end in a message box and not pass through Qt's event delivery; the later
    // events still reach their handlers.
    throw Exception::FromUtf8("Klick fehlgeschlagen");
  };
  control->OnDblClick = [&](TObject*) { log.push_back("double"); };

  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  QCoreApplication::sendEvent(control, &in);
  // The answer has to be ready beforehand, as the box comes up inside the sendEvent of the
  // release.
  Boxes.Answer(IDOK);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(15, 15), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(control, &release);
  // At x = 80 the release lies outside the 50 pixel wide control and must not add a second "click"
  // to the log.
  QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(80, 5), QPointF(90, 15), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(control, &outside);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(15, 15), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(control, &twice);
  QCoreApplication::sendEvent(control, &out);

  EXPECT_EQ(log, (std::vector<std::string>{"enter", "click", "double", "exit"}));
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Fehler: Klick fehlgeschlagen"}));
}

TEST_F(ControlsTest, AControlOwnedByAComponentThatIsNoWidgetHasNoParent) {
  TComponent owner(nullptr);
  auto* control = new TControl(&owner);
  EXPECT_EQ(control->parentWidget(), nullptr);
  EXPECT_EQ(ComponentOf(control), static_cast<TComponent*>(control));
  EXPECT_EQ(WidgetOf(&owner), nullptr);
  // Without a parent widget the control is a window of its own and stays hidden until it is shown
  // explicitly.
  EXPECT_FALSE(control->Visible());
  control->SetVisible(true);
  EXPECT_TRUE(control->Visible());
}

}  // namespace
