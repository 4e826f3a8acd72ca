#include "platform/ui/Controls.h"

TComponent* ComponentOf(QObject* Object) { return dynamic_cast<TComponent*>(Object); }

QWidget* WidgetOf(TComponent* Component) { return dynamic_cast<QWidget*>(Component); }

QWidget* ParentWidgetFor(TComponent* AOwner) { return WidgetOf(AOwner); }

TPanel::TPanel(TComponent* AOwner) : TWidgetComponent<QFrame>(AOwner) {}
