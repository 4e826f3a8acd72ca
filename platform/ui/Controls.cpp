#include "platform/ui/Controls.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <algorithm>

#include "platform/ui/UiGraphics.h"

TComponent* ComponentOf(QObject* Object) { return dynamic_cast<TComponent*>(Object); }

QWidget* WidgetOf(TComponent* Component) { return dynamic_cast<QWidget*>(Component); }

QWidget* ParentWidgetFor(TComponent* AOwner) { return WidgetOf(AOwner); }

TPanel::TPanel(TComponent* AOwner) : TWidgetComponent<QFrame>(AOwner) {}

namespace {

// Follows the parent's resizes for one control with anchors other than
// left and top.  It lives as a child of the control.
class TAnchorFollower : public QObject {
public:
  explicit TAnchorFollower(QWidget* Control) : QObject(Control), FControl(Control) {
    Control->installEventFilter(this);
    Watch();
  }

  void SetAnchors(TAnchors Anchors) {
    FAnchors = Anchors;
    Record();
  }

  // The distances to the right and bottom edges as they stand now.
  void Record() {
    if (!FParent) return;
    const QRect g = FControl->geometry();
    FRight = FParent->width() - g.right() - 1;
    FBottom = FParent->height() - g.bottom() - 1;
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FControl) {
      if (Event->type() == QEvent::ParentChange) {
        Watch();
        Record();
      } else if ((Event->type() == QEvent::Move || Event->type() == QEvent::Resize) && !FApplying) {
        Record();
      }
    } else if (Watched == FParent && Event->type() == QEvent::Resize) {
      Apply();
    }
    return false;
  }

private:
  void Watch() {
    if (FParent) FParent->removeEventFilter(this);
    FParent = FControl->parentWidget();
    if (FParent) FParent->installEventFilter(this);
  }

  void Apply() {
    if (!FParent) return;
    QRect g = FControl->geometry();
    const bool left = FAnchors.Contains(TAnchorKind::akLeft), right = FAnchors.Contains(TAnchorKind::akRight);
    const bool top = FAnchors.Contains(TAnchorKind::akTop), bottom = FAnchors.Contains(TAnchorKind::akBottom);
    const int rightEdge = FParent->width() - FRight;  // one past the last column
    const int bottomEdge = FParent->height() - FBottom;
    if (right && left) g.setWidth(std::max(0, rightEdge - g.left()));
    if (right && !left) g.moveLeft(rightEdge - g.width());
    if (bottom && top) g.setHeight(std::max(0, bottomEdge - g.top()));
    if (bottom && !top) g.moveTop(bottomEdge - g.height());
    FApplying = true;
    FControl->setGeometry(g);
    FApplying = false;
  }

  QWidget* FControl;
  QPointer<QWidget> FParent;
  TAnchors FAnchors;
  int FRight = 0;
  int FBottom = 0;
  bool FApplying = false;
};

// The follower among Control's children.  findChild cannot tell it: a class
// without its own meta-object matches every child.
TAnchorFollower* FollowerOf(QWidget* Control) {
  for (QObject* child : Control->children())
    if (auto* follower = dynamic_cast<TAnchorFollower*>(child)) return follower;
  return nullptr;
}

}  // namespace

namespace ControlParts {

void SetAnchors(QWidget* Control, TAnchors Anchors) {
  TAnchorFollower* follower = FollowerOf(Control);
  const bool plain = Anchors == TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};
  if (plain) {
    delete follower;
    return;
  }
  if (follower == nullptr) follower = new TAnchorFollower(Control);
  follower->SetAnchors(Anchors);
}

void BoundsChanged(QWidget* Control) {
  if (TAnchorFollower* follower = FollowerOf(Control)) follower->Record();
}

namespace {

// Every colour group of Palette has Color set for Role, as setColor sets it.
bool HoldsColor(const QPalette& Palette, QPalette::ColorRole Role, const QColor& Color) {
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QBrush& brush = Palette.brush(group, Role);
    if (!Palette.isBrushSet(group, Role) || brush.style() != Qt::SolidPattern || brush.color() != Color) return false;
  }
  return true;
}

}  // namespace

void ApplyColor(QWidget* Control, TColor Color) {
  const QPalette::ColorRole role = Control->backgroundRole();
  QColor color = ColorToQColor(Color);
  if (!color.isValid()) {
    color = QApplication::palette(Control).color(role);
    Control->setAutoFillBackground(false);
  } else {
    Control->setAutoFillBackground(color.alpha() != 0);
  }
  // A palette change detaches, resolves and reaches every child: none when
  // the colour is already the one set.
  if (HoldsColor(Control->palette(), role, color)) return;
  Control->setPalette(PaletteWithColors(Control->palette(), {{role, color}}));
}

void ApplyFont(QWidget* Control, const TFont& Font) {
  Control->setFont(FontToQFont(Font));
  const QPalette::ColorRole role = Control->foregroundRole();
  const QColor color = ColorToQColor(Font.Color);
  if (!color.isValid() || HoldsColor(Control->palette(), role, color)) return;
  Control->setPalette(PaletteWithColors(Control->palette(), {{role, color}}));
}

}  // namespace ControlParts
