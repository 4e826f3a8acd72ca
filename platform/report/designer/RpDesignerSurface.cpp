// The design page: drawing the sheet, bands, views and selection, and the
// mouse gestures that select, move, size and insert.
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPictures.h"
#include "platform/report/designer/RpDesignPage.h"
#include "platform/report/designer/RpDesigner.h"
#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/ui/Pictures.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/DesignGestures.h"

namespace {

// A mouse movement shorter than this is a click.
constexpr int kDragThreshold = 3;

// The QRect has the view's full width, but QRect::right() would be Left + Width - 1. The drawing
// code therefore adds x() and width() itself to reach the far edge.
QRect RectOf(const TRpView& View) { return QRect(View.Left, View.Top, View.Width, View.Height); }

void SetRect(TRpView& View, const QRect& R) {
  View.Left = R.x();
  View.Top = R.y();
  View.Width = R.width();
  View.Height = R.height();
}

Qt::PenStyle PenStyle(int32_t Style) {
  switch (Style) {
    case fsDash: return Qt::DashLine;
    case fsDot: return Qt::DotLine;
    case fsDashDot: return Qt::DashDotLine;
    case fsDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// The fill is painted even when no side of the frame is set, and before the sides, so it never
// covers them.
void DrawFrame(QPainter& P, const TRpView& View) {
  const QRect r = RectOf(View);
  if (View.FillColor != rpNoColor) P.fillRect(r, ColorToQColor(View.FillColor));
  if (View.FrameTyp == 0) return;
  // Widths below 1 are raised to 1. The flat cap ends each side exactly at the corner instead of
  // letting a thick pen run past it.
  QPen pen(ColorToQColor(View.FrameColor), std::max(1.0, View.FrameWidth), PenStyle(View.FrameStyle));
  pen.setCapStyle(Qt::FlatCap);
  P.setPen(pen);
  // A view at 10 that is 90 wide has its right side at 100, which is where a neighbour starting at
  // 100 draws its left side.
  const int x2 = r.x() + r.width(), y2 = r.y() + r.height();
  if (View.FrameTyp & frbTop) P.drawLine(r.x(), r.y(), x2, r.y());
  if (View.FrameTyp & frbBottom) P.drawLine(r.x(), y2, x2, y2);
  if (View.FrameTyp & frbLeft) P.drawLine(r.x(), r.y(), r.x(), y2);
  if (View.FrameTyp & frbRight) P.drawLine(x2, r.y(), x2, y2);
}

void DrawView(QPainter& P, const TRpView& View) {
  const QRect r = RectOf(View);
  // A view without frame shows its extent dotted, so it can be found.
  if (View.FrameTyp == 0 && View.Kind() != TRpObjectKind::Line) {
    // A pen of width 0 is cosmetic in Qt: it stays one pixel wide whatever the painter's scale.
    P.setPen(QPen(QColor(0x80, 0x80, 0x80), 0, Qt::DotLine));
    P.setBrush(Qt::NoBrush);
    P.drawRect(r);
  }
  switch (View.Kind()) {
    // A line uses the frame bits as its direction: with frbLeft it runs down from the top left
    // corner, otherwise it runs to the right. It returns before any frame code, since the bits
    // mean no frame here.
    case TRpObjectKind::Line: {
      QPen pen(ColorToQColor(View.FrameColor), std::max(1.0, View.FrameWidth), PenStyle(View.FrameStyle));
      P.setPen(pen);
      if (View.FrameTyp & frbLeft)
        P.drawLine(r.x(), r.y(), r.x(), r.y() + r.height());
      else
        P.drawLine(r.x(), r.y(), r.x() + r.width(), r.y());
      return;
    }
    case TRpObjectKind::Picture: {
      DrawFrame(P, View);
      const auto& picture = static_cast<const TRpPictureView&>(View);
      // The view only points at the picture's bytes, so they must stay in place until the image is
      // decoded.
      const QImage image = RpReadPicture(
          std::string_view(reinterpret_cast<const char*>(picture.Picture.data()), picture.Picture.size()));
      if (!image.isNull()) {
        // The image is stretched to the view's rectangle, whatever its own proportions.
        P.drawImage(r, image);
      } else {
        // Without a readable image the box is crossed out with two dotted diagonals, so an empty
        // picture still shows.
        P.setPen(QPen(Qt::gray, 0, Qt::DotLine));
        P.drawLine(r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()));
        P.drawLine(QPoint(r.x(), r.y() + r.height()), QPoint(r.x() + r.width(), r.y()));
      }
      break;
    }
    case TRpObjectKind::Text: {
      DrawFrame(P, View);
      const auto& text = static_cast<const TRpTextView&>(View);
      P.setPen(ColorToQColor(text.Font.Color));
      P.setFont(RpQFont(text.Font));
      int flags = Qt::TextWordWrap;
      // Right is tested before centre, so it wins if both bits are set. The vertical flags below
      // work the same way, with bottom before centre, and top as the fallback.
      flags |= text.Alignment & rpAlignRight ? Qt::AlignRight : text.Alignment & rpAlignCenter ? Qt::AlignHCenter
                                                                                               : Qt::AlignLeft;
      flags |= text.Alignment & rpAlignBottom ? Qt::AlignBottom : text.Alignment & rpAlignVCenter ? Qt::AlignVCenter
                                                                                                  : Qt::AlignTop;
      // The clip keeps long text inside the view, with one pixel more for the far edge. Restoring
      // the painter removes the clip again; without that the next views would be cut off by it.
      P.save();
      P.setClipRect(r.adjusted(0, 0, 1, 1));
      P.drawText(r.adjusted(2, 1, -2, 0), flags, AnsiToQString(View.MemoText()));
      P.restore();
      break;
    }
    default: {
      DrawFrame(P, View);
      P.setPen(Qt::darkGray);
      QFont font = P.font();
      font.setPixelSize(10);
      P.setFont(font);
      // A sub report shows its name; the remaining kinds show their memo text.
      P.drawText(r.adjusted(3, 2, -2, -1), Qt::AlignLeft | Qt::AlignTop,
                 AnsiToQString(View.Kind() == TRpObjectKind::SubReport ? View.Name : View.MemoText()));
      break;
    }
  }
}

}  // namespace

// Paints from back to front: desk, sheet, margins, bands, grid dots, views, selection marks, and
// last the rubber band. Moving a step changes what covers what; the grid, for instance, must
// follow the bands because their fill would hide the dots.
void TRpDesigner::PaintPage(QPainter& P, const QRect& Clip) {
  P.fillRect(Clip, FPage->palette().color(QPalette::Dark));
  const TRpPage* page = Page();
  if (!page) return;
  const QRect sheet = SheetRect();
  P.fillRect(sheet, Qt::white);
  P.setPen(QPen(Qt::black, 0));
  P.drawRect(sheet.adjusted(0, 0, 0, 0));
  // Margins, dashed.
  const QRect margins(page->MarginLeft, page->MarginTop, sheet.width() - page->MarginLeft - page->MarginRight,
                      sheet.height() - page->MarginTop - page->MarginBottom);
  P.setPen(QPen(Qt::gray, 0, Qt::DashLine));
  P.drawRect(margins);
  // Bands first, then the views over them.
  const std::vector<TRpView*> objects = PageObjects();
  QFont titleFont = P.font();
  titleFont.setPixelSize(10);
  for (const TRpView* object : objects) {
    if (object->Kind() != TRpObjectKind::Band) continue;
    const QRect r = RectOf(*object);
    // The rectangle is widened because the line under a band lies at y + height, just outside its
    // QRect. A clip touching only that line must still repaint the band.
    if (!r.adjusted(-1, -1, 2, 2).intersects(Clip)) continue;
    P.fillRect(r, QColor(0xE4, 0xE4, 0xE4));
    P.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0));
    P.drawLine(r.x(), r.y() + r.height(), r.x() + r.width(), r.y() + r.height());
    if (FSettings.BandTitles) {
      const auto& band = static_cast<const TRpBand&>(*object);
      P.setFont(titleFont);
      P.setPen(QColor(0x60, 0x60, 0x60));
      const QString title = AnsiToQString(RpBandTypeName(band.BandType) + ": " + band.Name);
      // The title box is 297 wide and starts 300 before the right edge, so right-aligned text ends
      // 3 pixels inside the band. The height of at least 12 keeps the title readable on a flat
      // band.
      P.drawText(QRect(r.x() + r.width() - 300, r.y() + 1, 297, std::max(12, r.height() - 1)),
                 Qt::AlignRight | Qt::AlignTop, title);
    }
  }
  // Grid dots, over the bands too.
  if (FSettings.ShowGrid) {
    const int step = FSettings.GridSize;
    const QRect area = Clip.intersected(sheet);
    P.setPen(QPen(QColor(0x90, 0x90, 0x90), 0));
    // Rounds the start up to the next multiple of the step, so the dots stay in place whichever
    // part is repainted: with step 8, an area from 5 starts at (5 + 7) / 8 * 8 = 8, and one from 8
    // also at 8. The step must not be 0.
    for (int y = (area.y() + step - 1) / step * step; y < area.y() + area.height(); y += step)
      for (int x = (area.x() + step - 1) / step * step; x < area.x() + area.width(); x += step) P.drawPoint(x, y);
  }
  for (const TRpView* object : objects) {
    if (object->Kind() == TRpObjectKind::Band) continue;
    // The wider test also catches a clip that touches only what a view draws just beyond its
    // rectangle, such as half of a thick frame.
    if (!RectOf(*object).adjusted(-4, -4, 5, 5).intersects(Clip)) continue;
    DrawView(P, *object);
  }
  // Selection.
  if (FSelection.size() == 1) {
    // Grabs appear for a single object, matching DefaultMouseDown, which tests for grabs only
    // then. Several selected objects get corner marks and can be moved but not sized.
    DrawDesignGrabs(P, RectOf(*FSelection.front()), GrabMask(*FSelection.front()));
  } else {
    for (const TRpView* object : FSelection) DrawDesignCornerMarks(P, RectOf(*object));
  }
  // Drawing a new object shows the same dotted rectangle as a rubber band selection, spanned from
  // the press to the latest position.
  if (FGesture == TGesture::Rubber || FGesture == TGesture::Insert) {
    P.setPen(QPen(Qt::black, 0, Qt::DotLine));
    P.setBrush(Qt::NoBrush);
    P.drawRect(DesignRubberBand(FStart, FLast));
  }
}

// The mask has one bit for each grab, and painting and hit testing both use it, so a grab that is
// not drawn cannot be caught. A band can be sized at its bottom alone, a line at its two ends.
uint8_t TRpDesigner::GrabMask(const TRpView& Object) const {
  if (Object.Kind() == TRpObjectKind::Band) return dgBottomOnly;
  if (Object.Kind() == TRpObjectKind::Line)
    return Object.FrameTyp & frbLeft ? (1 << dgTop) | (1 << dgBottom) : (1 << dgLeft) | (1 << dgRight);
  return dgAllGrabs;
}

// Walks the objects backwards because PaintPage draws them forwards: the last one painted is the
// one seen on top. The first pass accepts views, the second bands, so a band is hit only where no
// view lies. Gives null on empty paper.
TRpView* TRpDesigner::ObjectAt(QPoint Point) const {
  const std::vector<TRpView*> objects = PageObjects();
  // Views lie over bands: the topmost view first, then the bands.
  for (int pass = 0; pass < 2; ++pass)
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      const bool band = (*it)->Kind() == TRpObjectKind::Band;
      if (band != (pass == 1)) continue;
      if (DesignRubberTouches(QRect(Point, QSize(0, 0)), RectOf(**it))) return *it;
    }
  return nullptr;
}

// Finds the first band whose span holds Y. The span includes its top and excludes its bottom: a
// band at 40 with height 36 takes 40 to 75, and 76 falls to the band that starts there. Except can
// leave out one object; null means that no band fits.
TRpBand* TRpDesigner::BandAt(int32_t Y, const TRpView* Except) const {
  for (TRpView* object : PageObjects()) {
    if (object == Except || object->Kind() != TRpObjectKind::Band || Y < object->Top ||
        Y >= object->Top + object->Height)
      continue;
    // Cross-tab bands stand upright across the others: the views in their
    // spans belong to the band of their row, which the run copies across.
    const int32_t type = static_cast<TRpBand*>(object)->BandType;
    if (type == btCrossHeader || type == btCrossData || type == btCrossFooter) continue;
    return static_cast<TRpBand*>(object);
  }
  return nullptr;
}

// A handler set for press, release or double click replaces the default action, so it must call
// the matching Default method itself if it wants the usual behaviour too. Moves always take the
// default way.
void TRpDesigner::HandleMouse(QMouseEvent& Event, int Kind) {
  switch (Kind) {
    case TRpDesignPage::mkDown:
      if (OnMouseDown)
        OnMouseDown(Event);
      else
        DefaultMouseDown(Event);
      break;
    case TRpDesignPage::mkMove: DefaultMouseMove(Event); break;
    case TRpDesignPage::mkUp:
      if (OnMouseUp)
        OnMouseUp(Event);
      else
        DefaultMouseUp(Event);
      break;
    default:
      if (OnDblClick)
        OnDblClick(Event);
      else
        DefaultDblClick(Event);
      break;
  }
}

// Starts a gesture without changing any object. With a tool chosen it is an insert; otherwise it
// stays Pending until DefaultMouseMove sees enough movement to make it a move, resize or rubber
// band, or until the release makes it a click.
void TRpDesigner::DefaultMouseDown(QMouseEvent& Event) {
  RpSetReportRunning(false);
  if (Event.button() != Qt::LeftButton || !Page()) return;
  FStart = FLast = Event.position().toPoint();
  // Shift is taken at the press and kept for the whole gesture; letting go of the key during the
  // drag changes nothing.
  FShift = Event.modifiers() & Qt::ShiftModifier;
  FGrab = dgNone;
  FHit = FDragged = nullptr;
  FChangeOpen = false;
  if (FTool >= 0) {
    FGesture = TGesture::Insert;
    return;
  }
  // Grabs are tried before objects, because a grab of the selected object may lie over a neighbour
  // that would otherwise take the press.
  if (FSelection.size() == 1) {
    FGrab = DesignGrabAt(RectOf(*FSelection.front()), FStart, GrabMask(*FSelection.front()));
    if (FGrab != dgNone) {
      FHit = FSelection.front();
      FGesture = TGesture::Pending;
      return;
    }
  }
  // A click takes the topmost object, a drag moves the selection when it
  // starts on a selected object.
  FHit = ObjectAt(FStart);
  // Two candidates are kept. If selected A lies under B and the press hits both, FHit is B and
  // FDragged is A: a release in place selects B, while a drag moves A.
  FDragged = nullptr;
  for (auto it = FSelection.rbegin(); it != FSelection.rend() && !FDragged; ++it)
    if (DesignRubberTouches(QRect(FStart, QSize(0, 0)), RectOf(**it))) FDragged = *it;
  if (!FDragged) FDragged = FHit;
  FGesture = TGesture::Pending;
}

void TRpDesigner::DefaultMouseMove(QMouseEvent& Event) {
  if (FGesture == TGesture::None) return;
  FLast = Event.position().toPoint();
  const QPoint delta = FLast - FStart;
  if (FGesture == TGesture::Pending) {
    // The distance is the sum of both axes: a movement of 1 and 1 is still a click, 2 and 1 starts
    // the drag.
    if (delta.manhattanLength() < kDragThreshold) return;
    if (FGrab != dgNone) {
      FGesture = TGesture::Resize;
    } else if (FDragged) {
      // Dragging an object not yet selected takes it (alone, or with Shift
      // added to the rest).
      if (std::find(FSelection.begin(), FSelection.end(), FDragged) == FSelection.end()) Select(FDragged, FShift);
      FGesture = TGesture::Move;
    } else {
      // FDragged falls back to whatever ObjectAt found, bands included, so a rubber band starts
      // only where neither a view nor a band was pressed.
      FGesture = TGesture::Rubber;
    }
    // The rectangles are recorded once, after Select has settled the selection and before anything
    // moves. FOriginal runs parallel to FSelection, so the selection must not change until the
    // gesture ends.
    if (FGesture == TGesture::Move || FGesture == TGesture::Resize) {
      FOriginal.clear();
      for (TRpView* object : FSelection) FOriginal.push_back(RectOf(*object));
      // Collects the views that stand on a selected band without being selected themselves.
      // Selected ones are left out because MoveSelection already moves them.
      FCarried.clear();
      for (TRpView* object : PageObjects())
        if (object->Parent && std::find(FSelection.begin(), FSelection.end(), object->Parent) != FSelection.end() &&
            std::find(FSelection.begin(), FSelection.end(), object) == FSelection.end())
          FCarried.emplace_back(object, RectOf(*object));
      // Called once for the whole drag and before the first change. FChangeOpen makes
      // FinishGesture add the matching AfterChange.
      BeforeChange();
      FChangeOpen = true;
    }
  }
  if (FGesture == TGesture::Move)
    MoveSelection(delta);
  else if (FGesture == TGesture::Resize)
    ResizeSelection(delta);
  FPage->update();
}

// Places everything from the original rectangles and the total distance since the press, not from
// the last position, so snapping errors do not add up over many mouse events.
void TRpDesigner::MoveSelection(QPoint Delta) {
  const QRect sheet = SheetRect();
  for (size_t i = 0; i < FSelection.size(); ++i) {
    TRpView& object = *FSelection[i];
    if (object.Kind() == TRpObjectKind::Band) {
      // A band moves up and down only, and keeps its x and size.
      const QRect moved = DesignMoveRect(FOriginal[i], QPoint(0, Delta.y()), SnapStep(), sheet);
      SetRect(object, QRect(FOriginal[i].x(), moved.y(), FOriginal[i].width(), FOriginal[i].height()));
      // The carried views follow the distance the band really went, after snapping and the sheet's
      // limits. If the band goes from 40 to 48, a view that began at 45 is put at 53.
      const int dy = moved.y() - FOriginal[i].y();
      for (auto& [view, original] : FCarried)
        if (view->Parent == &object) view->Top = original.y() + dy;
    } else {
      SetRect(object, DesignMoveRect(FOriginal[i], Delta, SnapStep(), sheet));
    }
  }
}

void TRpDesigner::ResizeSelection(QPoint Delta) {
  // A grab belongs to one object, and FOriginal.front() is the rectangle of that one.
  if (FSelection.size() != 1) return;
  TRpView& object = *FSelection.front();
  QRect r = DesignResizeRect(FOriginal.front(), FGrab, Delta, SnapStep(), SheetRect());
  // A line keeps its thickness: a top line height 0, a left line width 0.
  if (object.Kind() == TRpObjectKind::Line) {
    if (object.FrameTyp & frbLeft)
      r.setWidth(0);
    else
      r.setHeight(0);
  }
  SetRect(object, r);
}

void TRpDesigner::DefaultMouseUp(QMouseEvent& Event) {
  if (FGesture == TGesture::None) return;
  FLast = Event.position().toPoint();
  FinishGesture(Event);
}

void TRpDesigner::FinishGesture(QMouseEvent&) {
  // The gesture is cleared before the work starts. InsertObject may open dialogs, and a mouse
  // event arriving meanwhile must find no gesture to continue.
  const TGesture gesture = FGesture;
  FGesture = TGesture::None;
  switch (gesture) {
    case TGesture::Pending:
      // A click: select what lies under the mouse, Shift adds or removes.
      Select(FHit, FShift);
      break;
    // Parent becomes null if the top lies in no band that BandAt accepts. Views carried by a band
    // are not in the selection and keep their parent.
    case TGesture::Move:
      // A dropped view stands on the band its top lies in.
      for (TRpView* object : FSelection)
        if (object->Kind() != TRpObjectKind::Band) object->Parent = BandAt(object->Top);
      break;
    case TGesture::Rubber: {
      // Bands are left out, so a rubber band gathers views alone. With Shift the old selection
      // stays, and the search keeps a view from entering it twice.
      const QRect band = DesignRubberBand(FStart, FLast);
      if (!FShift) FSelection.clear();
      for (TRpView* object : PageObjects())
        if (object->Kind() != TRpObjectKind::Band && DesignRubberTouches(band, RectOf(*object)) &&
            std::find(FSelection.begin(), FSelection.end(), object) == FSelection.end())
          FSelection.push_back(object);
      SelectionChanged();
      break;
    }
    case TGesture::Insert: {
      // The tool is copied first because SetTool(-1) resets FTool. The button is released even if
      // the insertion is then cancelled in a dialog.
      const int tool = FTool;
      SetTool(-1);
      QRect r = DesignRubberBand(FStart, FLast);
      // A click, or a movement too short for a drag, passes an empty size, and InsertObject then
      // takes the tool's default size.
      if ((FLast - FStart).manhattanLength() < kDragThreshold) r = QRect(FStart, QSize(0, 0));
      InsertObject(tool, r);
      break;
    }
    // A resize has nothing left to do here: the object already has its new rectangle, and only the
    // open change is closed below.
    default: break;
  }
  // Set only for moves and resizes. An insert makes its own BeforeChange and AfterChange pair, so
  // it must not be closed a second time.
  if (FChangeOpen) {
    FChangeOpen = false;
    AfterChange();
  }
  FPage->update();
}

void TRpDesigner::DefaultDblClick(QMouseEvent& Event) {
  // Drops the gesture the press may have begun; the release that follows then returns at once
  // instead of selecting again.
  FGesture = TGesture::None;
  TRpView* object = ObjectAt(Event.position().toPoint());
  if (!object) return;
  Select(object);
  EditObject(*object);
}

void TRpDesigner::HandleDrop(const std::string& Text, QPoint Point) {
  if (OnDragDrop)
    OnDragDrop(Text, Point);
  else
    DefaultDragDrop(Text, Point);
}

void TRpDesigner::DefaultDragDrop(const std::string& Text, QPoint Point) {
  if (!Page()) return;
  // The empty size gives the text its default of 90 x 18 at the drop point, and Text becomes its
  // memo.
  InsertObject(rpToolText, QRect(Point, QSize(0, 0)), Text);
}
