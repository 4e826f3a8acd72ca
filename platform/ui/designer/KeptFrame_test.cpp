/*
 * Checks the kept frame against Qt's own painting by rendering two scroll areas that differ only
 * in how they paint their frame. Each change is applied to both, events are processed, and the two
 * images must agree pixel for pixel. The second test watches the process-wide count of drawings
 * instead, comparing it with a value read shortly before, since earlier tests may already have
 * raised it.
 */
#include "platform/ui/designer/KeptFrame.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A scroll area that paints its frame from the kept picture.
using TKeptFrameArea = TKeptFrameView<QAbstractScrollArea>;

// The area drawn by itself, without its children (viewport, scroll bars).
QImage Drawn(QWidget &Area) {
  QImage image(Area.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory; without the fill, pixels the area leaves alone would
  // differ at random.
  image.fill(Qt::transparent);
  Area.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  return image;
}

int Differing(const QImage &A, const QImage &B) {
  // Unequal sizes give -1 rather than a count, so a comparison with 0 fails instead of reading
  // outside the smaller image.
  if (A.size() != B.size())
    return -1;
  int differing = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      differing += A.pixel(x, y) != B.pixel(x, y);
  return differing;
}

// Two areas side by side in one window: the kept frame's and the plain one.
struct TAreas {
  // Declared first because the areas take its address as their parent; it also deletes them, so
  // the raw pointers need no cleanup.
  QWidget Window;
  TKeptFrameArea *Kept = new TKeptFrameArea(&Window);
  QAbstractScrollArea *Plain = new QAbstractScrollArea(&Window);
  TAreas() {
    Window.resize(700, 500);
    Window.show();
    Set([](QAbstractScrollArea &Area) { Area.setGeometry(5, 5, 200, 300); });
  }
  template <typename TChange> void Set(const TChange &Change) {
    Change(*Kept);
    Change(*Plain);
    // Lets pending layout, style and paint events run, so that both areas have settled before they
    // are compared.
    QCoreApplication::processEvents();
  }
  int DifferingPixels() { return Differing(Drawn(*Kept), Drawn(*Plain)); }
};

} // namespace

// The kept frame gives the pixels the style's own drawing gives: shapes,
// shadows and line widths, sizes, disabled, focused, recoloured, right to
// left, a larger font, another style.
TEST(KeptFrameTest, AFrameLooksAsTheStyleDrawsIt) {
  TAreas areas;
  EXPECT_EQ(areas.DifferingPixels(), 0) << "the scroll area's own frame";
  const struct {
    QFrame::Shape Shape;
    QFrame::Shadow Shadow;
    int Line, Mid;
  } frames[] = {{QFrame::StyledPanel, QFrame::Sunken, 1, 0},
                {QFrame::StyledPanel, QFrame::Raised, 2, 0},
                {QFrame::Box, QFrame::Plain, 3, 0},
                {QFrame::Box, QFrame::Sunken, 2, 1},
                {QFrame::Panel, QFrame::Raised, 2, 0},
                {QFrame::WinPanel, QFrame::Sunken, 2, 0},
                {QFrame::NoFrame, QFrame::Plain, 1, 0}};
  for (const auto &frame : frames) {
    areas.Set([&](QAbstractScrollArea &Area) {
      Area.setFrameShape(frame.Shape);
      Area.setFrameShadow(frame.Shadow);
      Area.setLineWidth(frame.Line);
      Area.setMidLineWidth(frame.Mid);
    });
    EXPECT_EQ(areas.DifferingPixels(), 0) << frame.Shape << " " << frame.Shadow;
  }
  areas.Set([](QAbstractScrollArea &Area) {
    Area.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Area.setLineWidth(1);
    Area.setMidLineWidth(0);
  });
  const auto expectSame = [&](const char *Case) {
    EXPECT_EQ(areas.DifferingPixels(), 0) << Case;
  };
  areas.Set([](QAbstractScrollArea &Area) { Area.resize(37, 450); });
  expectSame("resized");
  areas.Set([](QAbstractScrollArea &Area) { Area.setEnabled(false); });
  expectSame("disabled");
  // A disabled widget cannot take the focus, so the areas are enabled again first.
  areas.Set([](QAbstractScrollArea &Area) { Area.setEnabled(true); });
  areas.Kept->setFocus();
  QCoreApplication::processEvents();
  // Only one widget of a window has the focus at a time, so this image is taken before the focus
  // moves on to the plain area.
  const QImage focused = Drawn(*areas.Kept);
  areas.Plain->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(Differing(focused, Drawn(*areas.Plain)), 0) << "focused";
  areas.Set([](QAbstractScrollArea &Area) {
    QPalette palette = Area.palette();
    for (const auto role : {QPalette::Window, QPalette::Dark, QPalette::Light,
                            QPalette::Mid, QPalette::Shadow,
                            QPalette::WindowText, QPalette::Base})
      palette.setColor(role, QColor(200, 30, 90));
    Area.setPalette(palette);
  });
  expectSame("recoloured");
  areas.Set([](QAbstractScrollArea &Area) {
    Area.setPalette(QPalette());
    Area.setLayoutDirection(Qt::RightToLeft);
    QFont larger = Area.font();
    larger.setPointSize(larger.pointSize() * 3);
    Area.setFont(larger);
  });
  expectSame("right to left, a larger font");
  std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
  ASSERT_NE(windows, nullptr);
  areas.Set([&](QAbstractScrollArea &Area) { Area.setStyle(windows.get()); });
  expectSame("another style");
  // setStyle does not take ownership, and windows is destroyed before areas, being declared later.
  // The areas therefore have to let go of the style here.
  areas.Set([](QAbstractScrollArea &Area) {
    Area.setStyle(nullptr);
    Area.setLayoutDirection(Qt::LeftToRight);
  });
}

// A frame is drawn once for its look; with two scroll bars, or a corner
// widget, the corner is the area's own again.
TEST(KeptFrameTest, AFrameIsDrawnOnceAndTheCornerIsTheAreasOwn) {
  TAreas areas;
  areas.Set([](QAbstractScrollArea &Area) { Area.resize(123, 77); });
  Drawn(*areas.Kept);
  // Read after a first drawing, so the picture for 123 by 77 exists and both the rendering and the
  // window's repaint below must find it.
  const int drawings = KeptFrameDrawings();
  Drawn(*areas.Kept);
  areas.Kept->update();
  QCoreApplication::processEvents();
  EXPECT_EQ(KeptFrameDrawings(), drawings);
  areas.Set([](QAbstractScrollArea &Area) { Area.resize(124, 77); });
  Drawn(*areas.Kept);
  // One pixel more in width changes the rectangle in the key. The window's own paint and the
  // rendering share that new key, so the count rises by one and not by two.
  EXPECT_EQ(KeptFrameDrawings(), drawings + 1);
  areas.Set([](QAbstractScrollArea &Area) {
    Area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  });
  ASSERT_TRUE(areas.Kept->horizontalScrollBar()->isVisible());
  // Read once both bars are showing: from here on PaintScrollAreaFrame returns false and the count
  // must stand still.
  const int before = KeptFrameDrawings();
  EXPECT_EQ(areas.DifferingPixels(), 0);
  // Hiding a bar and adding the corner widget happen in one change, before events are processed,
  // so no paint falls between them that would use a kept picture. The change runs once per area,
  // which gives each its own corner widget.
  areas.Set([](QAbstractScrollArea &Area) {
    Area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Area.setCornerWidget(new QWidget);
  });
  EXPECT_EQ(areas.DifferingPixels(), 0) << "a corner widget";
  EXPECT_EQ(KeptFrameDrawings(), before);
}
