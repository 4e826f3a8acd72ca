// Widgets that are components.
//
// A control is a Qt widget and a component of the class library at once.
// Two lists hold it: its Qt parent (which frees its children) and its
// owner (which lists its components by name and frees them).  A control
// leaves both lists when it is deleted, whoever deletes it, so whichever
// frees it first wins and nothing is freed twice:
//   - deleted by its owner: ~QWidget takes it out of its Qt parent;
//   - deleted by its Qt parent: ~TComponent takes it out of its owner.
// A control frees the components it owns at the start of its own
// destruction, while its widget is still whole, so that no child is torn
// down inside a half-destroyed parent.
//
// Posted messages (Messages.h) arrive at Dispatch, and every event passes a
// guard (ExceptionBoundary.h) as a backstop for overrides that forgot theirs.
#pragma once

#include <QFocusEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/classlib/Components.h"
#include "platform/classlib/Graphics.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Messages.h"
#include "platform/ui/UiStrings.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The component (or null) that a Qt object is, when it is one.
TComponent* ComponentOf(QObject* Object);
// The widget that a component is, or null for one that is no widget.
QWidget* WidgetOf(TComponent* Component);

// The Qt parent a control made with AOwner gets: the owner itself when it
// is a widget, otherwise none.
QWidget* ParentWidgetFor(TComponent* AOwner);

enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TFlagSet<TAnchorKind>;

// What every control does the same way, whatever its Qt class.
namespace ControlParts {
// Keeps Control's distances to the anchored edges of its parent as the
// parent resizes; the distances are those the control has when the anchors
// are set and whenever code moves or sizes it.
void SetAnchors(QWidget* Control, TAnchors Anchors);
// Takes the distances anew after code moved or sized Control (a hidden
// widget gets no move or resize events).
void BoundsChanged(QWidget* Control);
// The background: a colour of its own, transparent (clNone), or the
// widget's default (clDefault).
void ApplyColor(QWidget* Control, TColor Color);
// The font with its colour.
void ApplyFont(QWidget* Control, const TFont& Font);
}  // namespace ControlParts

template <typename W>
class TWidgetComponent : public W, public TComponent {
public:
  explicit TWidgetComponent(TComponent* AOwner) : W(ParentWidgetFor(AOwner)), TComponent(AOwner) {}

  ~TWidgetComponent() override {
    Destroying();
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  }

  // Windows-1252 texts of the component name (also the Qt object name).
  void SetName(const std::string& NewName) override {
    TComponent::SetName(NewName);
    this->setObjectName(AnsiToQString(NewName));
  }

  // Bounds in the parent's client coordinates.
  virtual QRect Bounds() const { return this->geometry(); }
  virtual void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    this->setGeometry(Left, Top, Width, Height);
    ControlParts::BoundsChanged(this);
  }
  // Not hidden (it shows once its parent does).
  virtual bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool Visible) { this->setVisible(Visible); }

  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Anchors) {
    FAnchors = Anchors;
    ControlParts::SetAnchors(this, Anchors);
  }
  // Windows-1252.
  std::string Hint() const { return QStringToAnsi(this->toolTip()); }
  void SetHint(const std::string& Hint) { this->setToolTip(AnsiToQString(Hint)); }
  TColor Color() const { return FColor; }
  void SetColor(TColor Color) {
    FColor = Color;
    ControlParts::ApplyColor(this, Color);
  }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Font) {
    FFont = Font;
    ControlParts::ApplyFont(this, Font);
  }

  // A posted message; the base closes the window on WM_CLOSE when it is a
  // form and ignores everything else.
  virtual void Dispatch(TMessage& Message) { (void)Message; }

  // A left click released inside the control, a double click, and the
  // focus coming and going; each handler runs through the guard.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

protected:
  bool event(QEvent* Event) override {
    if (Event->type() == TMessageEvent::EventType()) {
      Guarded([&] { Dispatch(static_cast<TMessageEvent*>(Event)->Message); });
      return true;
    }
    bool result = false;
    if (!Guarded([&] { result = W::event(Event); })) return true;
    return result;
  }
  void focusInEvent(QFocusEvent* Event) override {
    W::focusInEvent(Event);
    if (OnEnter) Guarded([&] { OnEnter(this); });
  }
  void focusOutEvent(QFocusEvent* Event) override {
    W::focusOutEvent(Event);
    if (OnExit) Guarded([&] { OnExit(this); });
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    W::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && this->rect().contains(Event->position().toPoint()) && OnClick)
      Guarded([&] { OnClick(this); });
  }
  void mouseDoubleClickEvent(QMouseEvent* Event) override {
    W::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton && OnDblClick) Guarded([&] { OnDblClick(this); });
  }

private:
  TAnchors FAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};
  TColor FColor = clDefault;
  TFont FFont;
};

// A plain windowed control that holds others (a form embedded in a panel
// is shown inside it).
class TPanel : public TWidgetComponent<QFrame> {
public:
  explicit TPanel(TComponent* AOwner);
};
