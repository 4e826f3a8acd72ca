// The geometry of the design surfaces (report designer, form designers):
// the eight grab handles of a selected rectangle, snapping to the grid,
// moving and sizing inside a limit, the rubber band, and the drawing of
// grabs and of the corner marks of a multiple selection.
//
// A rectangle is an object's Left, Top, Width and Height: its right edge
// lies at Left + Width, its bottom edge at Top + Height (QRect's width and
// height; right() and bottom() are not used).  Grabs sit centred on the
// corners and on the middles of the edges.
#pragma once

#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>

class QPainter;

// The grabs, clockwise from the top left corner.
enum TDesignGrab : int {
  dgNone = -1,
  dgTopLeft = 0,
  dgTop = 1,
  dgTopRight = 2,
  dgRight = 3,
  dgBottomRight = 4,
  dgBottom = 5,
  dgBottomLeft = 6,
  dgLeft = 7,
};

// One bit per grab (1 << grab).
using TDesignGrabMask = uint8_t;
constexpr TDesignGrabMask dgAllGrabs = 0xFF;
constexpr TDesignGrabMask dgBottomOnly = 1 << dgBottom;

// The side of a grab's square in screen pixels.
constexpr int dgGrabSize = 5;

// The square of Grab on Rect.
QRect DesignGrabRect(const QRect& Rect, int Grab);
std::array<QRect, 8> DesignGrabRects(const QRect& Rect);
// The enabled grab under Point, dgNone when none; the later grab wins
// where two overlap (a tiny rectangle), so the bottom right one is taken
// before the top left.
int DesignGrabAt(const QRect& Rect, QPoint Point, TDesignGrabMask Enabled = dgAllGrabs);

// Value to the nearest multiple of Step (halves upwards); Step 0 or less
// leaves it as it is.
int DesignSnap(int Value, int Step);

// Rect moved by Delta, its left and top snapped to Step (0: no snap), then
// pushed back inside Limit as far as it fits.
QRect DesignMoveRect(const QRect& Rect, QPoint Delta, int Step, const QRect& Limit);

// Rect sized by dragging Grab by Delta: the edges the grab holds move,
// snapped to Step (0: no snap), kept inside Limit, the others stay; width
// and height stay at least 1.
QRect DesignResizeRect(const QRect& Rect, int Grab, QPoint Delta, int Step, const QRect& Limit);

// The rectangle the rubber band spans from From to To, either way round.
QRect DesignRubberBand(QPoint From, QPoint To);
// True when Rect touches Band: they share at least one point, edges
// included, so a line of height 0 is found too.
bool DesignRubberTouches(const QRect& Band, const QRect& Rect);

// Draws the grabs of Rect: enabled ones filled, the others hollow.
void DrawDesignGrabs(QPainter& Painter, const QRect& Rect, TDesignGrabMask Enabled = dgAllGrabs);
// Draws the corner marks of one object of a multiple selection.
void DrawDesignCornerMarks(QPainter& Painter, const QRect& Rect);
