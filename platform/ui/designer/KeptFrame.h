// A frame drawn as the style draws it, from a picture kept per process.
//
// The style strokes a view's frame outline by outline, pixel by pixel, at
// every paint: about as much as all the view's cells.  The picture of a
// frame is drawn once by the style into a transparent image, keyed by
// everything the drawing reads (style, pixel ratio, palette, state,
// direction, shape, shadow, line widths, rectangle), and painted over what
// lies below as the style's strokes are.  A few frames are kept: every
// view of a window paints its own.
#pragma once

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QStyleOptionFrame>

// Draws Frame's frame as QFrame's painting does with Option (the frame's
// own initStyleOption); Frame is the widget being painted.
void PaintKeptFrame(QFrame &Frame, const QStyleOptionFrame &Option);

// How often a frame's picture was drawn anew in this process.
int KeptFrameDrawings();

// A scroll area's paint of itself: its frame from the kept picture, with
// Option from its initStyleOption.  False, having drawn nothing, where a
// corner (between two scroll bars, or beside a corner widget) is to be
// drawn as well.
bool PaintScrollAreaFrame(QAbstractScrollArea &Area,
                          const QStyleOptionFrame &Option);

// View (a scroll area) painting its frame from the kept picture.
template <typename TView> class TKeptFrameView : public TView {
public:
  using TView::TView;

protected:
  bool event(QEvent *Event) override {
    if (Event->type() == QEvent::Paint) {
      QStyleOptionFrame option;
      this->initStyleOption(&option);
      if (PaintScrollAreaFrame(*this, option))
        return true;
    }
    return TView::event(Event);
  }
};
