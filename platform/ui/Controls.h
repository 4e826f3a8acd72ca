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

#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/classlib/Components.h"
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

  // A posted message; the base closes the window on WM_CLOSE when it is a
  // form and ignores everything else.
  virtual void Dispatch(TMessage& Message) { (void)Message; }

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
};

// A plain windowed control that holds others (a form embedded in a panel
// is shown inside it).
class TPanel : public TWidgetComponent<QFrame> {
public:
  explicit TPanel(TComponent* AOwner);
};
