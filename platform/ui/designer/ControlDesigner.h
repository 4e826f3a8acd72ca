// The run-time designer of live controls: it holds a window (the root) and
// every widget below it in design state, so that no control reacts to the
// user, and lets the user select, move, size and align the controls with
// the mouse.  The geometry is that of DesignGestures.
//
// While active, one event filter on the root and on every widget below it
// (widgets added later included) swallows mouse, key, wheel, focus, hover,
// context-menu and shortcut events; drag-and-drop events go to OnDragOver
// and OnDragDrop.  An overlay above the root's children paints the grabs
// of a single selection, the corner marks of a multiple one and the rubber
// band.  Every handler runs inside the exception boundary: an exception
// shows one error box and ends the gesture, the designer stays usable.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/ui/designer/DesignGestures.h"

class QKeyEvent;
class QMenu;
class QMouseEvent;
class QWidget;
class TInspector;
class TControlDesignerOverlay;

// Codes of Align: 0 keeps, 1 the left (top) edge, 2 the centre, 3 the
// right (bottom) edge.  Modes of Size: 0 keeps, 1 the smallest, 2 the
// largest.
enum : int { daKeep = 0, daLeftTop = 1, daCentre = 2, daRightBottom = 3 };
enum : int { dsKeep = 0, dsSmallest = 1, dsLargest = 2 };

class TControlDesigner : public QObject {
public:
  explicit TControlDesigner(QObject* Parent = nullptr);
  ~TControlDesigner() override;

  // The hosted window; changing it while active designs the new one.
  void SetRoot(QWidget* Root);
  QWidget* Root() const { return FRoot; }
  // Switching off removes every filter, the overlay and the selection.
  void SetActive(bool Value);
  bool Active() const { return FActive; }

  // Which widgets are controls of their own; a click on any other widget
  // counts for its nearest designable ancestor (the root at the latest).
  // Unset: every widget.
  std::function<bool(QWidget*)> IsDesignable;
  // Which widgets hold controls; the root always does.
  std::function<bool(QWidget*)> IsContainer;

  // Fixed controls are never moved by a drag or an alignment; they may be
  // resized from their grabs.
  void SetFixed(QWidget* Control, bool Value);
  bool IsFixed(QWidget* Control) const;
  // The area around the root (the edit area): a click on it selects the
  // root.
  void SetFrameWidget(QWidget* Frame);
  QWidget* FrameWidget() const { return FFrame; }

  // --- Selection ---
  void Select(QWidget* Control);  // the control alone
  void AddToSelection(QWidget* Control);
  void RemoveFromSelection(QWidget* Control);
  void ClearSelection();
  // Replaces the selection by Controls (nulls and repeats left out),
  // announced once.
  void SetSelection(const std::vector<QWidget*>& Controls);
  int SelectionCount() const;
  QWidget* Selection(int Index) const;
  bool IsSelected(QWidget* Control) const;

  // --- Grid ---
  bool SnapToGrid = false;
  void SetGridStep(int Step) { FGridStep = Step < 1 ? 1 : Step; }
  int GridStep() const { return FGridStep; }
  // Moves the control's left and top to the nearest grid point.
  void AlignToGrid(QWidget* Control);

  // --- Operations on the selection (fixed controls left out) ---
  void Align(int Horizontal, int Vertical);
  void Size(int WidthMode, int HeightMode);
  // Paints the grabs again after code moved or sized controls.
  void RefreshGrabs();

  bool Modified = false;
  // Opened by the right button over a control; not owned.
  QMenu* PopupMenu = nullptr;
  // Its instances follow the selection; null detaches it.
  void SetInspector(TInspector* Inspector);
  TInspector* Inspector() const;

  // --- Events ---
  // The user selected Control (a click, Shift+click or rubber band).
  std::function<void(QWidget* Control)> OnSelectControl;
  // After every change of the selection.
  std::function<void()> OnSelectionChange;
  std::function<void(QWidget* Control)> OnControlDblClick;
  // The enabled grabs of a single selection (all on entry).
  std::function<void(QWidget* Control, TDesignGrabMask& Enabled)> OnCustomizeGrabs;
  // The rectangle, in the parent's coordinates, that Control may not leave
  // (the parent's client area on entry).
  std::function<void(QWidget* Control, QRect& Limit)> OnMoveLimit;
  // Once per finished drag, grab, Align or Size that changed anything.
  std::function<void()> OnChange;
  // Keys reach this first; the designer does nothing with them itself.
  std::function<void(QKeyEvent* Event, bool& Handled)> OnKeyDown;
  // A click on the frame widget; the root is then selected.
  std::function<void()> OnRootFrameClick;
  // Widget is the designable widget under the mouse, At in its
  // coordinates; Accept is false on entry.
  std::function<void(QWidget* Widget, QPoint At, bool& Accept)> OnDragOver;
  std::function<void(QWidget* Widget, QPoint At)> OnDragDrop;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  enum class TGesture { None, Pending, Move, Resize, Rubber };
  struct TStart {
    QPointer<QWidget> Control;
    QRect Geometry;
  };

  void Attach(QWidget* Widget);
  void Detach();
  bool Designable(QWidget* Widget) const;
  bool Container(QWidget* Widget) const;
  bool Inside(QWidget* Widget) const;
  QWidget* ControlFor(QWidget* Widget) const;
  QRect RootRect(QWidget* Control) const;
  QPoint ToRoot(QWidget* Widget, QPoint At) const;
  QRect LimitOf(QWidget* Control) const;
  TDesignGrabMask GrabsOf(QWidget* Control) const;
  void Purge() const;
  // Control joins the end of the selection (not announced).
  void AppendToSelection(QWidget* Control);
  void SelectedDestroyed();
  // The inspector shows the selection's components.
  void InspectSelection();
  // The selected controls that may move: neither fixed nor the root.
  std::vector<QWidget*> Movable() const;
  void SelectionChanged();
  void Changed();
  void EndGesture();
  bool HandleMouse(QWidget* Widget, QMouseEvent* Event);
  void MousePress(QWidget* Widget, QMouseEvent* Event);
  void MouseMove(QMouseEvent* Event, QPoint At);
  void MouseRelease(QPoint At, Qt::KeyboardModifiers Modifiers);
  void HandleDrag(QWidget* Widget, QEvent* Event);
  void UpdateOverlay();
  void SetGeometry(QWidget* Control, const QRect& Geometry);

  friend class TControlDesignerOverlay;

  QPointer<QWidget> FRoot;
  QPointer<QWidget> FFrame;
  QPointer<TInspector> FInspector;
  bool FActive = false;
  bool FRootAcceptedDrops = false;
  int FGridStep = 8;
  // The selection in its order, and for look-ups the same widgets as a set
  // (rebuilt when stale).  A selected widget's destruction only marks the
  // list for purging, so that reading it stays linear.
  mutable std::vector<QPointer<QWidget>> FSelection;
  mutable std::unordered_set<const QWidget*> FSelectedSet;
  mutable bool FSelectedSetStale = false;
  mutable bool FSelectionHoldsDeleted = false;
  std::vector<QPointer<QWidget>> FFixed;
  std::vector<QPointer<QObject>> FWatched;
  QPointer<TControlDesignerOverlay> FOverlay;

  TGesture FGesture = TGesture::None;
  QPoint FPressAt;                // root coordinates
  QPointer<QWidget> FPressed;     // the control pressed on
  QPointer<QWidget> FBandParent;  // the container a rubber band runs in
  bool FPressShift = false;
  int FGrab = dgNone;
  std::vector<TStart> FStarts;
  QRect FBand;
};
