#include "platform/ui/designer/DesignGestures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

const QRect kSheet(0, 0, 756, 1069);

TEST(DesignGestures, SnapsToTheNearestMultiple) {
  struct Case {
    int Value, Step, Expected;
  } cases[] = {
      {46, 8, 48}, {82, 8, 80}, {46, 18, 54}, {82, 18, 90}, {101, 8, 104}, {203, 8, 200},
      {4, 8, 8},   // a half goes up
      {3, 8, 0},   {-3, 8, 0}, {-5, 8, -8}, {-4, 8, 0},
      {37, 0, 37},  // no grid
      {37, -4, 37},
  };
  for (const Case& c : cases) EXPECT_EQ(DesignSnap(c.Value, c.Step), c.Expected) << c.Value << " step " << c.Step;
}

TEST(DesignGestures, GrabsSitOnCornersAndEdgeMiddles) {
  const QRect r(36, 77, 300, 50);
  struct Case {
    QPoint Point;
    TDesignGrabMask Mask;
    int Expected;
  } cases[] = {
      {{36, 77}, dgAllGrabs, dgTopLeft},     {{186, 77}, dgAllGrabs, dgTop},
      {{336, 77}, dgAllGrabs, dgTopRight},   {{338, 102}, dgAllGrabs, dgRight},
      {{334, 125}, dgAllGrabs, dgBottomRight}, {{186, 127}, dgAllGrabs, dgBottom},
      {{36, 127}, dgAllGrabs, dgBottomLeft}, {{34, 102}, dgAllGrabs, dgLeft},
      {{339, 102}, dgAllGrabs, dgNone},      // just outside the square
      {{100, 100}, dgAllGrabs, dgNone},      // inside the object, no grab
      {{36, 77}, dgBottomOnly, dgNone},      // a disabled grab is not hit
      {{186, 127}, dgBottomOnly, dgBottom},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesignGrabAt(r, c.Point, c.Mask), c.Expected) << c.Point.x() << "," << c.Point.y();
  // A rectangle of width 0 still has its grabs; the later one wins.
  EXPECT_EQ(DesignGrabAt(QRect(10, 10, 0, 0), QPoint(10, 10)), dgLeft);
}

TEST(DesignGestures, MovesSnapsAndStaysInsideTheLimit) {
  struct Case {
    QRect Rect;
    QPoint Delta;
    int Step;
    QRect Expected;
  } cases[] = {
      {{36, 77, 300, 50}, {10, 5}, 0, {46, 82, 300, 50}},
      {{36, 77, 300, 50}, {10, 5}, 8, {48, 80, 300, 50}},
      {{36, 77, 300, 50}, {10, 5}, 18, {54, 90, 300, 50}},
      {{36, 77, 300, 50}, {-100, -100}, 0, {0, 0, 300, 50}},    // held at the sheet's corner
      {{36, 77, 300, 50}, {1000, 2000}, 0, {456, 1019, 300, 50}},  // right and bottom edge
      {{0, 0, 900, 50}, {30, 0}, 0, {0, 0, 900, 50}},            // wider than the sheet: at its left
      {{36, 77, 90, 0}, {0, 3}, 0, {36, 80, 90, 0}},             // a line keeps height 0
  };
  for (const Case& c : cases) EXPECT_EQ(DesignMoveRect(c.Rect, c.Delta, c.Step, kSheet), c.Expected);
}

TEST(DesignGestures, ResizesByTheEdgesItsGrabHolds) {
  struct Case {
    QRect Rect;
    int Grab;
    QPoint Delta;
    int Step;
    QRect Expected;
  } cases[] = {
      {{36, 77, 300, 50}, dgBottomRight, {30, 10}, 0, {36, 77, 330, 60}},
      {{36, 77, 300, 50}, dgBottomRight, {30, 10}, 8, {36, 77, 332, 59}},  // edges to 368, 136
      {{36, 77, 300, 50}, dgTopLeft, {10, 5}, 0, {46, 82, 290, 45}},
      {{36, 77, 300, 50}, dgTop, {10, 5}, 0, {36, 82, 300, 45}},           // x ignored
      {{36, 77, 300, 50}, dgRight, {10, 5}, 0, {36, 77, 310, 50}},         // y ignored
      {{36, 77, 300, 50}, dgBottom, {0, -80}, 0, {36, 77, 300, 1}},        // at least 1 high
      {{36, 77, 300, 50}, dgLeft, {400, 0}, 0, {335, 77, 1, 50}},          // at least 1 wide
      {{36, 77, 300, 50}, dgLeft, {-100, 0}, 0, {0, 77, 336, 50}},         // held at the sheet
      {{36, 77, 300, 50}, dgBottomRight, {1000, 2000}, 0, {36, 77, 720, 992}},
      {{36, 77, 90, 0}, dgRight, {10, 0}, 0, {36, 77, 100, 0}},            // a line keeps height 0
  };
  for (const Case& c : cases) EXPECT_EQ(DesignResizeRect(c.Rect, c.Grab, c.Delta, c.Step, kSheet), c.Expected);
}

TEST(DesignGestures, RubberBandTouchesWhatItMeets) {
  EXPECT_EQ(DesignRubberBand(QPoint(50, 40), QPoint(10, 60)), QRect(10, 40, 40, 20));
  const QRect band = DesignRubberBand(QPoint(10, 10), QPoint(50, 50));
  struct Case {
    QRect Rect;
    bool Expected;
  } cases[] = {
      {{20, 20, 5, 5}, true},    // inside
      {{40, 40, 100, 100}, true},  // overlaps a corner
      {{50, 50, 10, 10}, true},  // shares the corner point
      {{0, 30, 200, 0}, true},   // a line across it
      {{51, 10, 10, 10}, false},
      {{0, 0, 9, 100}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DesignRubberTouches(band, c.Rect), c.Expected) << c.Rect.x();
}

TEST(DesignGestures, DrawsFilledAndHollowGrabsAndCornerMarks) {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    DrawDesignGrabs(p, QRect(20, 20, 40, 40), dgBottomOnly);
  }
  // The bottom grab (centred on (40, 60)) is filled, the top left one only
  // outlined: its centre stays white, its corner is black.
  EXPECT_EQ(image.pixel(40, 60), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(20, 20), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(18, 18), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(22, 22), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(23, 23), qRgb(255, 255, 255));

  image.fill(Qt::white);
  {
    QPainter p(&image);
    DrawDesignCornerMarks(p, QRect(20, 20, 40, 40));
  }
  EXPECT_NE(image.pixel(20, 20), qRgb(255, 255, 255));
  EXPECT_NE(image.pixel(60, 60), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(40, 40), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(40, 20), qRgb(255, 255, 255));
}

}  // namespace
