/*
 * Lets a live window be edited with the mouse by putting one event filter on the root and each
 * widget below it. The filter turns events into calls of the handlers; a left press sets the
 * gesture, moves past the drag distance act on it, and the release clears it before announcing the
 * result. Selection changes end in SelectionChanged, which updates the inspector and the overlay
 * and then tells the host. The overlay keeps no selection of its own but reads the designer's
 * selection, gesture and band whenever it paints. Selected, fixed and watched widgets are held as
 * QPointer, since the host may delete them at any moment.
 */
#include "platform/ui/designer/ControlDesigner.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/designer/Inspector.h"

// Paints grabs, marks and the rubber band above the root's children; the
// mouse passes through it.
class TControlDesignerOverlay : public QWidget {
public:
  TControlDesignerOverlay(TControlDesigner& Designer, QWidget* Root) : QWidget(Root), FDesigner(Designer) {
    // The grabs are only painted here. A press on one reaches the widget beneath, and MousePress
    // finds the grab by its position.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(Root->rect());
    show();
    raise();
  }

  // What the overlay shows now, as a region of its pixels: the grab squares
  // of a few controls, the rectangle around them all for many (a region of
  // thousands of squares costs more than it saves).
  QRegion Shown() const {
    constexpr int FewControls = 32;
    QRegion region;
    const int count = FDesigner.SelectionCount();
    QRect around;
    for (int i = 0; i < count; ++i) {
      const QRect r = FDesigner.RootRect(FDesigner.Selection(i));
      if (count > FewControls) {
        // The margin covers marks reaching up to dgGrabSize beyond the control. With 33 controls
        // selected this gives one bounding rectangle, with 32 still the single squares.
        around |= r.adjusted(-dgGrabSize, -dgGrabSize, dgGrabSize, dgGrabSize);
        continue;
      }
      for (const QRect& grab : DesignGrabRects(r)) region += grab;
    }
    if (!around.isEmpty()) region += around;
    if (FDesigner.FGesture == TControlDesigner::TGesture::Rubber) {
      // Only the outline is drawn, so four one-pixel strips are enough and the inside is not
      // repainted. A pen line runs along the far edge: a band at (10, 10) of 30 by 20 has its
      // right line at x = 40 and its bottom line at y = 30, hence the + 1 in the lengths.
      const QRect b = FDesigner.FBand;
      region += QRect(b.x(), b.y(), b.width() + 1, 1);
      region += QRect(b.x(), b.y() + b.height(), b.width() + 1, 1);
      region += QRect(b.x(), b.y(), 1, b.height() + 1);
      region += QRect(b.x() + b.width(), b.y(), 1, b.height() + 1);
    }
    return region;
  }

  // Repaints what was shown and what is shown now.
  void Refresh() {
    const QRegion now = Shown();
    // The old region is needed too, or marks of a control that moved or left the selection would
    // stay on the screen.
    update(FPainted | now);
    FPainted = now;
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int count = FDesigner.SelectionCount();
    if (count == 1) {
      QWidget* control = FDesigner.Selection(0);
      DrawDesignGrabs(painter, FDesigner.RootRect(control), FDesigner.GrabsOf(control));
    } else {
      for (int i = 0; i < count; ++i) DrawDesignCornerMarks(painter, FDesigner.RootRect(FDesigner.Selection(i)));
    }
    if (FDesigner.FGesture == TControlDesigner::TGesture::Rubber) {
      // Width 0 is a cosmetic pen, one pixel wide under any scaling, which is what the strips in
      // Shown count on.
      painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(FDesigner.FBand);
    }
  }

private:
  TControlDesigner& FDesigner;
  // The region shown at the last Refresh, in overlay pixels.
  QRegion FPainted;
};

namespace {

// Limits beyond this many pixels (a widened limit) are cut here, so that
// the geometry's sums stay inside int.
constexpr int FarLimit = 1 << 24;

// The user input that a control must not see while it is designed. Other types, such as paint,
// move, resize and layout requests, pass through, so the controls still draw and arrange
// themselves.
bool Swallowed(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::FocusAboutToChange:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
      return true;
    default:
      return false;
  }
}

bool IsDragEvent(QEvent::Type Type) {
  return Type == QEvent::DragEnter || Type == QEvent::DragMove || Type == QEvent::DragLeave || Type == QEvent::Drop;
}

}  // namespace

TControlDesigner::TControlDesigner(QObject* Parent) : QObject(Parent) {}

TControlDesigner::~TControlDesigner() {
  // The host may be gone already: no events while going.
  OnSelectionChange = nullptr;
  // Detach ends in ClearSelection, which would otherwise call the host's handler.
  Detach();
}

// Switching off before the change takes the filters off the old root and gives it back its own
// drop setting. The selection is lost on the way. With a null Root the second SetActive does
// nothing and the designer stays off.
void TControlDesigner::SetRoot(QWidget* Root) {
  if (Root == FRoot) return;
  const bool active = FActive;
  SetActive(false);
  FRoot = Root;
  SetActive(active);
}

// Switching on without a root is ignored, so FActive is true only after the overlay was made for a
// root.
void TControlDesigner::SetActive(bool Value) {
  if (Value == FActive) return;
  if (!Value) {
    Detach();
    return;
  }
  if (!FRoot) return;
  // The overlay first, so that the filters leave it out.
  FOverlay = new TControlDesignerOverlay(*this, FRoot);
  FActive = true;
  // Detach puts this value back. While designing, the root must accept drops, or Qt would send it
  // no drag events.
  FRootAcceptedDrops = FRoot->acceptDrops();
  FRoot->setAcceptDrops(true);
  Attach(FRoot);
  // Only the frame itself is watched, not its other children; they go on working as usual.
  if (FFrame) {
    FFrame->installEventFilter(this);
    FWatched.emplace_back(FFrame.data());
  }
}

// Walks the whole subtree. Skipping the overlay keeps it out of FWatched and out of the designed
// widgets. A widget that comes back under the root passes here again; Qt then moves the existing
// filter instead of adding a second one.
void TControlDesigner::Attach(QWidget* Widget) {
  if (Widget == FOverlay) return;
  Widget->installEventFilter(this);
  FWatched.emplace_back(Widget);
  for (QObject* child : Widget->children())
    if (child->isWidgetType()) Attach(static_cast<QWidget*>(child));
}

void TControlDesigner::Detach() {
  if (!FActive) return;
  // Cleared first, so that events caused by the steps below pass eventFilter untouched.
  FActive = false;
  EndGesture();
  for (const QPointer<QObject>& watched : FWatched)
    if (watched) watched->removeEventFilter(this);
  FWatched.clear();
  // Deleting clears the QPointer, so the UpdateOverlay reached through ClearSelection returns at
  // once. If the root has died, the overlay went with it as its child and this deletes null.
  delete FOverlay.data();
  if (FRoot) FRoot->setAcceptDrops(FRootAcceptedDrops);
  // Comes last, so that the host's handler finds the designer already switched off.
  ClearSelection();
}

void TControlDesigner::SetFixed(QWidget* Control, bool Value) {
  // Removing first keeps each control in the list at most once, and drops entries of deleted
  // widgets on the same pass.
  std::erase_if(FFixed, [&](const QPointer<QWidget>& w) { return !w || w == Control; });
  if (Value && Control) FFixed.emplace_back(Control);
}

bool TControlDesigner::IsFixed(QWidget* Control) const {
  // Testing w first keeps a null Control from matching the entry of a deleted widget.
  return std::any_of(FFixed.begin(), FFixed.end(), [&](const QPointer<QWidget>& w) { return w && w == Control; });
}

// Goes off and on again to move the filter to the new frame, so a change while active also clears
// the selection.
void TControlDesigner::SetFrameWidget(QWidget* Frame) {
  if (Frame == FFrame) return;
  const bool active = FActive;
  SetActive(false);
  FFrame = Frame;
  SetActive(active);
}

// --- Selection ---

void TControlDesigner::Purge() const {
  if (!FSelectionHoldsDeleted) return;
  FSelectionHoldsDeleted = false;
  std::erase_if(FSelection, [](const QPointer<QWidget>& w) { return !w; });
  // The set holds plain addresses, and a new widget may get the address of a deleted one. It must
  // be rebuilt before the next look-up.
  FSelectedSetStale = true;
}

// Callers make sure that Control is neither null nor selected already.
void TControlDesigner::AppendToSelection(QWidget* Control) {
  FSelection.emplace_back(Control);
  // A stale set is left alone: IsSelected rebuilds it from the list, which already holds Control.
  if (!FSelectedSetStale) FSelectedSet.insert(Control);
  // Once per widget: a deleted one marks the list for purging.
  connect(Control, &QObject::destroyed, this, &TControlDesigner::SelectedDestroyed, Qt::UniqueConnection);
}

void TControlDesigner::SelectedDestroyed() { FSelectionHoldsDeleted = true; }

// Selecting the control that is already the only one announces nothing. Null empties the selection
// and is announced even if it was empty, unlike ClearSelection.
void TControlDesigner::Select(QWidget* Control) {
  Purge();
  if (FSelection.size() == 1 && FSelection[0] == Control) return;
  FSelection.clear();
  FSelectedSet.clear();
  FSelectedSetStale = false;
  if (Control) AppendToSelection(Control);
  SelectionChanged();
}

void TControlDesigner::AddToSelection(QWidget* Control) {
  if (!Control || IsSelected(Control)) return;
  AppendToSelection(Control);
  SelectionChanged();
}

void TControlDesigner::RemoveFromSelection(QWidget* Control) {
  if (!IsSelected(Control)) return;
  std::erase_if(FSelection, [&](const QPointer<QWidget>& w) { return w == Control; });
  // The IsSelected call above has brought the set up to date, so erasing here keeps both in step.
  FSelectedSet.erase(Control);
  SelectionChanged();
}

void TControlDesigner::ClearSelection() {
  Purge();
  if (FSelection.empty()) return;
  FSelection.clear();
  FSelectedSet.clear();
  FSelectedSetStale = false;
  SelectionChanged();
}

// The set filters repeats while the list is built: A, null, B, A gives A, B. The result is
// announced even when it equals the old selection.
void TControlDesigner::SetSelection(const std::vector<QWidget*>& Controls) {
  Purge();
  FSelection.clear();
  FSelectedSet.clear();
  FSelectedSetStale = false;
  for (QWidget* control : Controls)
    if (control != nullptr && FSelectedSet.count(control) == 0) AppendToSelection(control);
  SelectionChanged();
}

int TControlDesigner::SelectionCount() const {
  Purge();
  return static_cast<int>(FSelection.size());
}

QWidget* TControlDesigner::Selection(int Index) const {
  // Purging can shift the entries, so an index stays good only as long as no selected widget is
  // deleted.
  Purge();
  return Index >= 0 && Index < static_cast<int>(FSelection.size()) ? FSelection[Index].data() : nullptr;
}

bool TControlDesigner::IsSelected(QWidget* Control) const {
  Purge();
  if (Control == nullptr) return false;
  if (FSelectedSetStale) {
    FSelectedSet.clear();
    for (const QPointer<QWidget>& w : FSelection) FSelectedSet.insert(w.data());
    FSelectedSetStale = false;
  }
  return FSelectedSet.count(Control) != 0;
}

// Needs an inspector and a purged list. Widgets without a component are skipped, so the inspector
// may get fewer instances than there are selected widgets.
void TControlDesigner::InspectSelection() {
  std::vector<TObject*> instances;
  instances.reserve(FSelection.size());
  for (const QPointer<QWidget>& w : FSelection)
    if (TComponent* component = ComponentOf(w.data())) instances.push_back(component);
  // The rows are read once for the whole selection.
  FInspector->SetInstances(instances);
}

// The host's handler runs last, when the inspector and the overlay already show the new selection.
void TControlDesigner::SelectionChanged() {
  Purge();
  if (FInspector) InspectSelection();
  UpdateOverlay();
  if (OnSelectionChange) OnSelectionChange();
}

TInspector* TControlDesigner::Inspector() const { return FInspector; }

void TControlDesigner::SetInspector(TInspector* Inspector) {
  // The old inspector is emptied before it is let go, so it does not go on showing components it
  // no longer follows.
  if (FInspector) FInspector->ClearInstances();
  FInspector = Inspector;
  if (FInspector) {
    Purge();
    InspectSelection();
  }
}

// --- Geometry ---

bool TControlDesigner::Inside(QWidget* Widget) const {
  // The root counts as inside itself.
  for (QWidget* w = Widget; w; w = w->parentWidget())
    if (w == FRoot) return true;
  return false;
}

bool TControlDesigner::Designable(QWidget* Widget) const {
  return Widget == FRoot || !IsDesignable || IsDesignable(Widget);
}

bool TControlDesigner::Container(QWidget* Widget) const {
  return Widget == FRoot || (IsContainer && IsContainer(Widget));
}

// Climbs to the nearest designable ancestor. The root stops the climb whatever IsDesignable says,
// and a null Widget, or one with no such ancestor, gives the root.
QWidget* TControlDesigner::ControlFor(QWidget* Widget) const {
  QWidget* w = Widget;
  while (w && w != FRoot && !Designable(w)) w = w->parentWidget();
  return w ? w : FRoot.data();
}

QRect TControlDesigner::RootRect(QWidget* Control) const {
  if (!Control || !FRoot) return {};
  if (Control == FRoot) return QRect(QPoint(0, 0), FRoot->size());
  // mapTo works only towards an ancestor. A control elsewhere goes through global coordinates, and
  // its rectangle may lie outside the root's.
  if (Inside(Control)) return QRect(Control->mapTo(FRoot, QPoint(0, 0)), Control->size());
  return QRect(FRoot->mapFromGlobal(Control->mapToGlobal(QPoint(0, 0))), Control->size());
}

QPoint TControlDesigner::ToRoot(QWidget* Widget, QPoint At) const {
  if (Widget == FRoot) return At;
  if (Inside(Widget)) return Widget->mapTo(FRoot, At);
  // This is the way for the frame widget; a point left of or above the root comes out negative.
  return FRoot->mapFromGlobal(Widget->mapToGlobal(At));
}

// The result is in the parent's coordinates, like the control's geometry. A window has no parent
// to stay in and gets the far limits.
QRect TControlDesigner::LimitOf(QWidget* Control) const {
  QWidget* parent = Control->isWindow() ? nullptr : Control->parentWidget();
  QRect limit = parent ? parent->rect() : QRect(QPoint(-FarLimit, -FarLimit), QPoint(FarLimit, FarLimit));
  if (OnMoveLimit) OnMoveLimit(Control, limit);
  // A limit reaching to the largest integer would overflow the sums below.
  const auto cut = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -FarLimit, FarLimit)); };
  const int64_t left = limit.left(), top = limit.top();
  // QRect::right() is the last pixel, so the edge is one further, summed in 64 bits. A parent 200
  // wide has right() 199 and the edge 200. A limit whose right() is the largest int gives
  // 2147483648, which is cut to 16777216. An inverted limit ends with size 0.
  const int64_t right = int64_t(limit.left()) + (int64_t(limit.right()) - limit.left() + 1);
  const int64_t bottom = int64_t(limit.top()) + (int64_t(limit.bottom()) - limit.top() + 1);
  const int l = cut(left), t = cut(top);
  return QRect(l, t, std::max(0, cut(right) - l), std::max(0, cut(bottom) - t));
}

TDesignGrabMask TControlDesigner::GrabsOf(QWidget* Control) const {
  TDesignGrabMask enabled = dgAllGrabs;
  if (OnCustomizeGrabs) OnCustomizeGrabs(Control, enabled);
  return enabled;
}

void TControlDesigner::SetGeometry(QWidget* Control, const QRect& Geometry) {
  if (Control->geometry() != Geometry) Control->setGeometry(Geometry);
}

// Uses the grid step even while SnapToGrid is off, and neither sets Modified nor calls OnChange.
void TControlDesigner::AlignToGrid(QWidget* Control) {
  if (!Control) return;
  const QRect g = Control->geometry();
  SetGeometry(Control, QRect(DesignSnap(g.x(), FGridStep), DesignSnap(g.y(), FGridStep), g.width(), g.height()));
  UpdateOverlay();
}

void TControlDesigner::Changed() {
  Modified = true;
  if (OnChange) OnChange();
}

// Keeps the order of selection, so the first entry serves as the reference for centring in Align.
std::vector<QWidget*> TControlDesigner::Movable() const {
  Purge();
  std::vector<QWidget*> controls;
  for (const QPointer<QWidget>& w : FSelection)
    if (!IsFixed(w) && w != FRoot) controls.push_back(w);
  return controls;
}

void TControlDesigner::Align(int Horizontal, int Vertical) {
  const std::vector<QWidget*> controls = Movable();
  if (controls.empty()) return;
  std::vector<QRect> rects;
  // Measured in root coordinates, so that controls with different parents line up with each other.
  for (QWidget* w : controls) rects.push_back(RootRect(w));
  int minLeft = rects[0].x(), minTop = rects[0].y();
  int maxRight = rects[0].x() + rects[0].width(), maxBottom = rects[0].y() + rects[0].height();
  for (const QRect& r : rects) {
    minLeft = std::min(minLeft, r.x());
    minTop = std::min(minTop, r.y());
    maxRight = std::max(maxRight, r.x() + r.width());
    maxBottom = std::max(maxBottom, r.y() + r.height());
  }
  // Centring goes by the first control, not by the middle of the group. With x 10, width 20 and x
  // 50, width 30 the centre is 20, and the second control moves by 20 - 65 = -45. Aligning right
  // would use 80 and move the first by 50.
  const QPoint centre(rects[0].x() + rects[0].width() / 2, rects[0].y() + rects[0].height() / 2);
  bool changed = false;
  for (size_t i = 0; i < controls.size(); ++i) {
    const QRect& r = rects[i];
    int dx = 0, dy = 0;
    if (Horizontal == daLeftTop) dx = minLeft - r.x();
    if (Horizontal == daCentre) dx = centre.x() - (r.x() + r.width() / 2);
    if (Horizontal == daRightBottom) dx = maxRight - (r.x() + r.width());
    if (Vertical == daLeftTop) dy = minTop - r.y();
    if (Vertical == daCentre) dy = centre.y() - (r.y() + r.height() / 2);
    if (Vertical == daRightBottom) dy = maxBottom - (r.y() + r.height());
    if (dx == 0 && dy == 0) continue;
    // The shift found in root coordinates holds in the parent's as well, as the two differ only by
    // an offset.
    SetGeometry(controls[i], controls[i]->geometry().translated(dx, dy));
    changed = true;
  }
  UpdateOverlay();
  if (changed) Changed();
}

void TControlDesigner::Size(int WidthMode, int HeightMode) {
  const std::vector<QWidget*> controls = Movable();
  if (controls.empty()) return;
  // The extremes are taken over the movable controls only. Widths of 40, 60 and 90 all become 40
  // with dsSmallest and 90 with dsLargest; the left and top edges stay.
  int minW = controls[0]->width(), maxW = minW, minH = controls[0]->height(), maxH = minH;
  for (QWidget* w : controls) {
    minW = std::min(minW, w->width()), maxW = std::max(maxW, w->width());
    minH = std::min(minH, w->height()), maxH = std::max(maxH, w->height());
  }
  bool changed = false;
  for (QWidget* w : controls) {
    QRect g = w->geometry();
    if (WidthMode == dsSmallest) g.setWidth(minW);
    if (WidthMode == dsLargest) g.setWidth(maxW);
    if (HeightMode == dsSmallest) g.setHeight(minH);
    if (HeightMode == dsLargest) g.setHeight(maxH);
    if (g == w->geometry()) continue;
    SetGeometry(w, g);
    changed = true;
  }
  UpdateOverlay();
  if (changed) Changed();
}

void TControlDesigner::RefreshGrabs() { UpdateOverlay(); }

void TControlDesigner::UpdateOverlay() {
  if (!FOverlay || !FRoot) return;
  // No layout looks after the overlay, so it is fitted to the root here; the root's Resize event
  // leads here too.
  if (FOverlay->geometry() != FRoot->rect()) FOverlay->setGeometry(FRoot->rect());
  FOverlay->Refresh();
}

// --- Events ---

bool TControlDesigner::eventFilter(QObject* Watched, QEvent* Event) {
  if (!FActive || !Watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(Watched);
  const QEvent::Type type = Event->type();
  if (type == QEvent::ChildAdded) {
    // Widgets added later are designed too; the overlay stays on top.
    QObject* child = static_cast<QChildEvent*>(Event)->child();
    if (widget != FFrame && child->isWidgetType() && child != FOverlay) {
      Attach(static_cast<QWidget*>(child));
      if (widget == FRoot && FOverlay) FOverlay->raise();
    }
    return false;
  }
  if (type == QEvent::ChildRemoved) {
    // A selected control deleted or taken out from under the root leaves
    // the selection.
    // The child still has its parent here.
    QObject* child = static_cast<QChildEvent*>(Event)->child();
    QWidget* gone = child->isWidgetType() ? static_cast<QWidget*>(child) : nullptr;
    const size_t count = FSelection.size();
    std::erase_if(FSelection, [&](const QPointer<QWidget>& w) {
      // Selected widgets below the removed one leave with it, not just the widget itself.
      return !w || (gone && (w == gone || gone->isAncestorOf(w)));
    });
    if (FSelection.size() != count) {
      FSelectedSetStale = true;
      Guarded([&] { SelectionChanged(); });
    }
    return false;
  }
  // A widget taken out from under the root is no longer designed.
  if (widget != FFrame && !Inside(widget)) return false;
  if (widget == FRoot && type == QEvent::Resize) {
    UpdateOverlay();
    return false;
  }
  bool eaten = false;
  const bool done = Guarded([&] {
    if (widget == FFrame) {
      // The edit area keeps its own keys and wheel; only clicks on it count.
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ||
          type == QEvent::MouseButtonDblClick)
        eaten = HandleMouse(widget, static_cast<QMouseEvent*>(Event));
      return;
    }
    if (IsDragEvent(type)) {
      HandleDrag(widget, Event);
      eaten = true;
      return;
    }
    if (!Swallowed(type)) return;
    // Set before the handlers run, as the control must not see the event whatever they do with it.
    eaten = true;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
      HandleMouse(widget, static_cast<QMouseEvent*>(Event));
    } else if (type == QEvent::KeyPress && OnKeyDown) {
      bool handled = false;
      OnKeyDown(static_cast<QKeyEvent*>(Event), handled);
    }
  });
  if (!done) {
    // An exception may leave a drag half done. Ending the gesture keeps the next mouse move from
    // running into the same handler again.
    EndGesture();
    UpdateOverlay();
    return true;
  }
  return eaten;
}

// The result matters for the frame only: eventFilter swallows the mouse events of designed widgets
// anyway. The frame's moves and releases are kept from it only during a gesture.
bool TControlDesigner::HandleMouse(QWidget* Widget, QMouseEvent* Event) {
  const QPoint at = ToRoot(Widget, Event->position().toPoint());
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
      MousePress(Widget, Event);
      return true;
    case QEvent::MouseMove:
      if (FGesture != TGesture::None) MouseMove(Event, at);
      return FGesture != TGesture::None || Widget != FFrame;
    case QEvent::MouseButtonRelease:
      if (Event->button() != Qt::LeftButton) return Widget != FFrame;
      if (FGesture != TGesture::None) {
        MouseRelease(at, Event->modifiers());
        return true;
      }
      return Widget != FFrame;
    case QEvent::MouseButtonDblClick:
      if (Widget == FFrame || Event->button() != Qt::LeftButton) return Widget != FFrame;
      if (OnControlDblClick) OnControlDblClick(ControlFor(Widget));
      return true;
    default:
      return false;
  }
}

void TControlDesigner::MousePress(QWidget* Widget, QMouseEvent* Event) {
  // Also clears FBandParent; a leftover one would turn the drag of a control into a rubber band.
  EndGesture();
  const QPoint at = ToRoot(Widget, Event->position().toPoint());
  const bool shift = Event->modifiers() & Qt::ShiftModifier;
  // Grabs are tested before the widget under the mouse, because a square may lie over a neighbour,
  // a child or the frame.
  if (Event->button() == Qt::LeftButton && SelectionCount() == 1) {
    QWidget* selected = Selection(0);
    const QRect rect = RootRect(selected);
    const int grab = DesignGrabAt(rect, at, GrabsOf(selected));
    if (grab != dgNone) {
      FGesture = TGesture::Resize;
      FGrab = grab;
      FPressAt = at;
      // The start geometry is kept for the whole drag; MouseMove works from it and MouseRelease
      // compares with it.
      FStarts = {{selected, selected->geometry()}};
      return;
    }
    // A disabled grab of the control itself neither sizes nor moves it.
    if (DesignGrabAt(rect, at) != dgNone && Widget != FFrame && ControlFor(Widget) == selected) return;
  }
  if (Widget == FFrame) {
    if (Event->button() != Qt::LeftButton) return;
    if (OnRootFrameClick) OnRootFrameClick();
    Select(FRoot);
    return;
  }
  QWidget* control = ControlFor(Widget);
  if (Event->button() == Qt::RightButton) {
    // A right click on a selected control keeps a multiple selection, so that the menu can act on
    // all of it.
    if (!IsSelected(control)) {
      Select(control);
      if (OnSelectControl) OnSelectControl(control);
    }
    if (PopupMenu) PopupMenu->popup(Event->globalPosition().toPoint());
    return;
  }
  if (Event->button() != Qt::LeftButton) return;
  FPressAt = at;
  FPressShift = shift;
  FPressed = control;
  // Widget == control means the press hit the container's own surface. A press on a child that is
  // not designable also counts for the container, but then selects or moves it.
  if (Container(control) && Widget == control) {
    // The free area of a container: a click selects it, a drag draws a band.
    FGesture = TGesture::Pending;
    FBandParent = control;
    return;
  }
  // Shift toggles the control at once and starts no gesture, so a drag with Shift moves nothing.
  if (shift) {
    if (IsSelected(control)) {
      RemoveFromSelection(control);
    } else {
      AddToSelection(control);
      if (OnSelectControl) OnSelectControl(control);
    }
    return;
  }
  // A control already selected keeps the others selected with it, so that the group can be dragged
  // together.
  if (!IsSelected(control)) {
    Select(control);
    if (OnSelectControl) OnSelectControl(control);
  }
  FGesture = TGesture::Pending;
}

void TControlDesigner::MouseMove(QMouseEvent*, QPoint At) {
  const QPoint delta = At - FPressAt;
  const int step = SnapToGrid ? FGridStep : 0;
  if (FGesture == TGesture::Pending) {
    // Small shakes during a click must not move anything. With a distance of 10, a move of 6 and 3
    // pixels is still a click, while 6 and 4 starts the drag.
    if (delta.manhattanLength() < QApplication::startDragDistance()) return;
    if (FBandParent) {
      FGesture = TGesture::Rubber;
    } else {
      FGesture = TGesture::Move;
      FStarts.clear();
      // Taken when the drag begins; fixed controls and the root are left out and stay in place
      // while the others move.
      for (QWidget* w : Movable()) FStarts.push_back({w, w->geometry()});
    }
  }
  if (FGesture == TGesture::Rubber) {
    FBand = DesignRubberBand(FPressAt, At);
  } else if (FGesture == TGesture::Move) {
    // Each move starts again from the geometry at the press, with the full delta. Snapping and
    // limits therefore do not add up, and a control held at its limit follows again when the mouse
    // comes back.
    for (const TStart& s : FStarts)
      if (s.Control) SetGeometry(s.Control, DesignMoveRect(s.Geometry, delta, step, LimitOf(s.Control)));
  } else if (FGesture == TGesture::Resize) {
    for (const TStart& s : FStarts)
      if (s.Control) SetGeometry(s.Control, DesignResizeRect(s.Geometry, FGrab, delta, step, LimitOf(s.Control)));
  }
  UpdateOverlay();
}

void TControlDesigner::MouseRelease(QPoint, Qt::KeyboardModifiers) {
  // Copied because EndGesture resets them. The gesture must be over before handlers run, as they
  // may change the selection or open a window with its own event loop.
  const TGesture gesture = FGesture;
  const std::vector<TStart> starts = FStarts;
  QWidget* container = FBandParent;
  const QRect band = FBand;
  const bool shift = FPressShift;
  EndGesture();
  if (gesture == TGesture::Pending && container) {
    // Shift toggles a container, but on the root it acts like a plain click and selects the root
    // alone.
    if (shift && container != FRoot) {
      if (IsSelected(container)) {
        RemoveFromSelection(container);
        return;
      }
      AddToSelection(container);
    } else {
      Select(container);
    }
    if (OnSelectControl) OnSelectControl(container);
  } else if (gesture == TGesture::Rubber && container) {
    std::vector<QWidget*> touched;
    // Only direct children of the container are considered; controls in nested containers are not
    // picked up.
    for (QObject* child : container->children()) {
      if (!child->isWidgetType() || child == FOverlay) continue;
      auto* w = static_cast<QWidget*>(child);
      if (w->isVisible() && Designable(w) && DesignRubberTouches(band, RootRect(w))) touched.push_back(w);
    }
    // Without Shift the band replaces the selection, with Shift it adds to it. The list is changed
    // directly, so that everything is announced once below.
    if (!shift) {
      FSelection.clear();
      FSelectedSet.clear();
      FSelectedSetStale = false;
    }
    for (QWidget* w : touched)
      if (!IsSelected(w)) AppendToSelection(w);
    SelectionChanged();
    for (QWidget* w : touched)
      if (OnSelectControl) OnSelectControl(w);
  } else if (gesture == TGesture::Move || gesture == TGesture::Resize) {
    // Comparing with the start means that a drag back to the old place does not count as a change.
    const bool moved = std::any_of(starts.begin(), starts.end(),
                                   [](const TStart& s) { return s.Control && s.Control->geometry() != s.Geometry; });
    if (moved) Changed();
  }
  UpdateOverlay();
}

void TControlDesigner::EndGesture() {
  const bool band = FGesture == TGesture::Rubber;
  FGesture = TGesture::None;
  FStarts.clear();
  FBandParent = nullptr;
  FPressed = nullptr;
  FGrab = dgNone;
  // Repaints after the gesture is reset, so that the band is gone from the new picture. FBand
  // keeps its value but is read only during a Rubber gesture.
  if (band) UpdateOverlay();
}

void TControlDesigner::HandleDrag(QWidget* Widget, QEvent* Event) {
  // Must come before the cast: a leave event is not a QDropEvent and has no position.
  if (Event->type() == QEvent::DragLeave) return;
  auto* drop = static_cast<QDropEvent*>(Event);
  QPoint at = drop->position().toPoint();
  // The designable widget under the mouse, though only the root takes drops.
  QWidget* target = Widget;
  if (Widget == FRoot) {
    // childAt passes over the overlay, since that is transparent for the mouse.
    if (QWidget* child = FRoot->childAt(at)) target = child;
  }
  target = ControlFor(target);
  // Converted only after the target is settled, since the handlers expect its coordinates.
  at = target->mapFromGlobal(Widget->mapToGlobal(at));
  if (Event->type() == QEvent::Drop) {
    if (OnDragDrop) OnDragDrop(target, at);
    drop->acceptProposedAction();
    return;
  }
  bool accept = false;
  // Without a handler accept stays false and the drag is refused.
  if (OnDragOver) OnDragOver(target, at, accept);
  if (accept)
    drop->acceptProposedAction();
  else
    drop->ignore();
}
