/*
 * Shows a project as a tree of families, tables, forms, modules, jobs and reports, with an
 * inspector for the selected object, a tool bar, a context menu and a status line. The tree widget
 * turns keys, double clicks, drags and in-place edits into calls on the window, which checks them
 * and passes opening and designing on through its On... events. A change of the current node
 * stores the inspector's pending edit, then looks up the object, shows it and updates the actions.
 * The inspector is shared with a form designer: while one holds it, selections are only
 * remembered. Nodes are found again by complete name and kind, and family nodes must keep the
 * order of the project's families, since positions are translated between the two.
 */
#include "app/shell/HldProjectWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <map>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectNames.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldInspectorHost.h"
#include "app/shell/HldProjectInspection.h"
#include "foundation/Paths.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/CellTextDelegate.h"
#include "platform/ui/designer/Inspector.h"

namespace {

const QString NotAvailable = QStringLiteral(" (nicht verfügbar)");

// One row for each node kind, found by using the kind as the index, so the rows must stay in the
// order of the pnk values. Image is a number understood by DrawProjectImage.
struct TKindTexts {
  const char* Status;
  const char* Hint;
  int32_t Image;
  int32_t SelectedImage;
};

// UTF-8.
const TKindTexts KindTexts[] = {
    {"Datenmodell", "Alle Tabellen des Projektes auf einen Blick", 7, 7},
    {"Projekt", "KestrelDB Projekt", 0, 0},
    {"", "", 4, 5},
    {"Tabelle", "Datenbanktabelle", 1, 1},
    {"Formular", "Formular", 2, 2},
    {"Modul", "Quelltexte für Makros", 6, 6},
    {"Datenbankjob", "Datenbankjob", 9, 9},
    {"Bericht", "Bericht", 8, 8},
    {"Text", "Textdokument", 3, 3},
    {"Formularmodul", "Formulargebundenes Modul", 6, 6},
    {"KestrelDB Studio Startseite", "Willkommen zu KestrelDB Studio!", 10, 10},
};

// To be asked before a kind from outside is used as an index into KindTexts; pnkStartPage is the
// last row.
bool ValidKind(int32_t Kind) { return Kind >= 0 && Kind <= pnkStartPage; }

}  // namespace

// All shapes are laid out on a 16 by 16 grid and scaled to Size, so at Size 20 each unit becomes
// 1.25 pixels. A number without a picture, such as 11, gives a null pixmap, which callers can test
// for.
QPixmap DrawProjectImage(int32_t Index, int32_t Size) {
  QPixmap pixmap(Size, Size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(Size / 16.0, Size / 16.0);
  const QPen outline(QColor(60, 60, 60), 1);
  p.setPen(outline);
  auto page = [&](QColor Fill) {
    QPainterPath path;
    // Half coordinates put a pen one unit wide on the middle of a pixel, so at Size 16 the
    // straight outlines fill whole pixels instead of being smeared over two.
    path.moveTo(3.5, 1.5);
    path.lineTo(10.5, 1.5);
    path.lineTo(13.5, 4.5);
    path.lineTo(13.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    p.setBrush(Fill);
    p.drawPath(path);
  };
  auto lines = [&](int From, int To, QColor Colour) {
    p.setPen(QPen(Colour, 1));
    // To is included when the steps of two reach it: from 5 to 12 lines are drawn for 5, 7, 9 and
    // 11. The outline pen is set again afterwards because the shapes drawn next rely on it.
    for (int y = From; y <= To; y += 2) p.drawLine(QPointF(5, y + 0.5), QPointF(12, y + 0.5));
    p.setPen(outline);
  };
  auto grid = [&](QRectF Area, QColor Head) {
    p.setBrush(Qt::white);
    p.drawRect(Area);
    p.fillRect(QRectF(Area.left() + 0.5, Area.top() + 0.5, Area.width() - 1, 2.5), Head);
    // The first rule lies 3.5 below the top, just under the coloured head, the others 3 apart. For
    // the table picture, from 2.5 to 13.5, they come at 6, 9 and 12.
    for (double y = Area.top() + 3.5; y < Area.bottom(); y += 3) p.drawLine(QPointF(Area.left(), y), QPointF(Area.right(), y));
    p.drawLine(QPointF(Area.center().x(), Area.top()), QPointF(Area.center().x(), Area.bottom()));
  };
  auto folder = [&](bool Open) {
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 3.0, 5, 1.5));
    if (Open) {
      QPolygonF flap({QPointF(3.5, 7.5), QPointF(15.0, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)});
      p.setBrush(QColor(250, 225, 130));
      p.drawPolygon(flap);
    }
  };
  auto arrow = [&](bool Down) {
    p.setBrush(QColor(40, 110, 200));
    QPolygonF tri = Down ? QPolygonF({QPointF(4, 6), QPointF(12, 6), QPointF(8, 12)})
                         : QPolygonF({QPointF(4, 11), QPointF(12, 11), QPointF(8, 5)});
    p.drawPolygon(tri);
  };
  switch (Index) {
    case 0:  // project: a blue binder
      p.setBrush(QColor(70, 120, 200));
      p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
      p.fillRect(QRectF(5, 4, 6, 3), Qt::white);
      break;
    case 1:  // table
      grid(QRectF(1.5, 2.5, 13, 11), QColor(70, 120, 200));
      break;
    case 2:  // form: a window with fields
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.fillRect(QRectF(2, 3, 12, 2.5), QColor(40, 90, 170));
      p.setBrush(QColor(230, 230, 230));
      p.drawRect(QRectF(6.5, 7.5, 6, 2));
      p.drawRect(QRectF(6.5, 10.5, 6, 2));
      p.fillRect(QRectF(3, 8, 2.5, 1), QColor(60, 60, 60));
      p.fillRect(QRectF(3, 11, 2.5, 1), QColor(60, 60, 60));
      break;
    case 3:  // text document
      page(Qt::white);
      lines(5, 12, QColor(120, 120, 120));
      break;
    case 4:
    case 5:  // family: a folder, open when selected
      folder(Index == 5);
      break;
    case 6:  // module: a page with a green stripe and code lines
      page(QColor(235, 250, 235));
      p.fillRect(QRectF(4, 2, 2, 12.5), QColor(60, 160, 80));
      lines(4, 12, QColor(40, 120, 60));
      break;
    case 7:  // data model: a database cylinder
      p.setBrush(QColor(200, 170, 80));
      p.drawRect(QRectF(2.5, 4, 11, 8.5));
      p.drawEllipse(QRectF(2.5, 10, 11, 4.5));
      p.setBrush(QColor(235, 210, 130));
      p.drawEllipse(QRectF(2.5, 1.5, 11, 4.5));
      break;
    case 8:  // report: a page with a red title and lines
      page(Qt::white);
      p.fillRect(QRectF(5, 3.5, 5, 2), QColor(200, 60, 50));
      lines(7, 12, QColor(120, 120, 120));
      break;
    case 9:  // database job: a page with a printer-like tray
      page(QColor(250, 245, 225));
      lines(4, 8, QColor(120, 100, 40));
      p.setBrush(QColor(150, 90, 40));
      p.drawRect(QRectF(2.5, 10.5, 11, 4));
      break;
    case 10:  // start page: a house
      p.setBrush(QColor(200, 80, 60));
      p.drawPolygon(QPolygonF({QPointF(1.5, 8), QPointF(8, 1.5), QPointF(14.5, 8)}));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3.5, 8, 9, 6.5));
      break;
    case 12:  // design: a pencil
      p.setBrush(QColor(240, 190, 60));
      p.drawPolygon(QPolygonF({QPointF(2, 14), QPointF(3, 10), QPointF(11, 2), QPointF(14, 5), QPointF(6, 13)}));
      break;
    case 13:  // expand all
      arrow(true);
      break;
    case 14:  // collapse all
      arrow(false);
      break;
    case 15:  // remove: a red cross
    case 20:  // delete the file: a page with a red cross
      // The page goes first, as the cross has to lie on top of it; the pen is changed after that
      // so the page keeps its thin outline.
      if (Index == 20) page(Qt::white);
      p.setPen(QPen(QColor(200, 40, 40), 2.5));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case 16:  // open / run: a green triangle
      p.setBrush(QColor(50, 160, 60));
      p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13.5, 8), QPointF(4, 13.5)}));
      break;
    case 17:  // add: a green plus
    case 18:  // new: a star
      if (Index == 17) {
        p.setPen(QPen(QColor(50, 150, 60), 3));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
      } else {
        p.setBrush(QColor(250, 210, 40));
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
          // Ten corners, 36 degrees apart, take radius 7 and 3 in turn, which gives five points.
          // The quarter turn taken off starts the star at the top: corner 0 lies at (8, 1.5).
          const double r = i % 2 ? 3 : 7, a = i * 3.14159265 / 5 - 3.14159265 / 2;
          star << QPointF(8 + r * std::cos(a), 8.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
      }
      break;
    case 19:  // database explorer: a cylinder with a lens
      p.setBrush(QColor(200, 170, 80));
      p.drawRect(QRectF(1.5, 3, 8, 9));
      p.drawEllipse(QRectF(1.5, 1, 8, 3.5));
      p.setBrush(QColor(200, 230, 255));
      p.drawEllipse(QRectF(7.5, 7.5, 5, 5));
      p.setPen(QPen(QColor(60, 60, 60), 2));
      p.drawLine(QPointF(12, 12), QPointF(15, 15));
      break;
    default:
      return QPixmap();
  }
  return pixmap;
}

namespace {

// Rename in place through RenameNode: the node's text changes only when
// the window takes the new name.
class TNodeNameDelegate : public TCellTextDelegate {
public:
  TNodeNameDelegate(THldProjectWindow& Window, QObject* Parent) : TCellTextDelegate(Parent), FWindow(Window) {}
  // The model is left alone here, so a refused name leaves the old text in the tree. The node is
  // looked up from the index at the moment the edit ends; when it or the line edit is missing, the
  // edit is dropped.
  void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
    auto* edit = qobject_cast<QLineEdit*>(Editor);
    auto* tree = FWindow.ProjectTree();
    auto* node = dynamic_cast<TProjectTreeNode*>(tree->itemFromIndex(Index));
    if (edit == nullptr || node == nullptr) return;
    const QString text = edit->text();
    Guarded([&] { FWindow.RenameNode(node, QStringToAnsi(text)); });
  }

private:
  THldProjectWindow& FWindow;
};

}  // namespace

// --- Nodes ---

TProjectTreeNode::TProjectTreeNode(uint8_t Kind, TObject* Item) : QTreeWidgetItem(NodeType), Kind(Kind), Item(Item) {}

std::string TProjectTreeNode::Text() const { return QStringToAnsi(text(0)); }

void TProjectTreeNode::SetText(const std::string& Text) { setText(0, AnsiToQString(Text)); }

// The mark is part of the node's text, so it is looked for first: setting the same state twice
// neither adds it twice nor cuts into the name. Taking it off removes its 18 characters from the
// end, turning the 23 characters of "Kunde (nicht verfügbar)" back into "Kunde". The leading blank
// is left out of the search only.
void TProjectTreeNode::SetAvailable(bool Value) {
  Available = Value;
  const QString shown = text(0);
  const bool marked = shown.contains(NotAvailable.mid(1));
  if (!Value && !marked)
    setText(0, shown + NotAvailable);
  else if (Value && marked)
    setText(0, shown.left(shown.size() - NotAvailable.size()));
}

const char* NodeStatusText(int32_t Kind) { return ValidKind(Kind) ? KindTexts[Kind].Status : ""; }

const char* NodeHintText(int32_t Kind) { return ValidKind(Kind) ? KindTexts[Kind].Hint : ""; }

// --- The tree ---

THldProjectTree::THldProjectTree(THldProjectWindow& Window) : QTreeWidget(&Window), FWindow(Window) {
  setHeaderHidden(true);
  setColumnCount(1);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // No click or key starts an edit by itself; F2 does it through editItem, which is not bound by
  // these triggers.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Its one column's delegate beside the view's own, which replaced would
  // first have its connections undone one by one, by name.
  setItemDelegateForColumn(0, new TNodeNameDelegate(Window, this));
  // Makes the tree send customContextMenuRequested, to which the window connects its menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setMouseTracking(true);
  // A double click opens or designs the node and must not fold it as well.
  setExpandsOnDoubleClick(false);
}

// While a name is being edited, all keys go to the base class, so that Return does not open the
// node under the editor. F2 and Return are accepted even if nothing came of them, which keeps them
// from travelling on to the parent widgets.
void THldProjectTree::keyPressEvent(QKeyEvent* Event) {
  if (state() != QAbstractItemView::EditingState) {
    if (Event->key() == Qt::Key_F2) {
      Guarded([&] {
        auto* node = FWindow.GetSelectedNode();
        if (node != nullptr && FWindow.CanEditNode(node)) {
          // Tree items are not editable by default, and the view refuses to edit one without this
          // flag. It is set just when the edit is wanted and stays on the node afterwards;
          // CanEditNode is asked again in edit().
          node->setFlags(node->flags() | Qt::ItemIsEditable);
          editItem(node, 0);
        }
      });
      Event->accept();
      return;
    }
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
      Guarded([&] { FWindow.TreeEnter(); });
      Event->accept();
      return;
    }
  }
  QTreeWidget::keyPressEvent(Event);
}

// Other buttons and clicks beside the nodes keep the view's own handling. Ctrl decides between
// designing and opening, and the window acts on the current node.
void THldProjectTree::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || itemAt(Event->position().toPoint()) == nullptr) {
    QTreeWidget::mouseDoubleClickEvent(Event);
    return;
  }
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  Guarded([&] { FWindow.TreeDoubleClick(ctrl); });
  Event->accept();
}

// The view's edit requests pass through here, editItem's included, so a node whose name is fixed
// gets no editor even if its editable flag is set.
bool THldProjectTree::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  auto* node = dynamic_cast<TProjectTreeNode*>(itemFromIndex(Index));
  if (node == nullptr || !FWindow.CanEditNode(node)) return false;
  return QTreeWidget::edit(Index, Trigger, Event);
}

void THldProjectTree::dragMoveEvent(QDragMoveEvent* Event) {
  auto* dragged = dynamic_cast<TProjectTreeNode*>(currentItem());
  auto* target = dynamic_cast<TProjectTreeNode*>(itemAt(Event->position().toPoint()));
  // The base class runs first for its scrolling and drop indicator; its verdict is then overruled
  // by the window's. MoveNode with true as the last argument only tests the move, and accepted
  // stays false if that test does not complete.
  QTreeWidget::dragMoveEvent(Event);
  bool accepted = false;
  Guarded([&] { accepted = Event->source() == this && FWindow.MoveNode(dragged, target, true); });
  if (accepted)
    Event->acceptProposedAction();
  else
    Event->ignore();
}

// The window moves the node itself; the view's own move is not used.
void THldProjectTree::dropEvent(QDropEvent* Event) {
  // The move is tested again before it is carried out, since the answer given while dragging may
  // no longer hold. Both calls take the same pair of nodes and differ in the last argument.
  auto* dragged = dynamic_cast<TProjectTreeNode*>(currentItem());
  auto* target = dynamic_cast<TProjectTreeNode*>(itemAt(Event->position().toPoint()));
  Guarded([&] {
    if (Event->source() == this && FWindow.MoveNode(dragged, target, true)) FWindow.MoveNode(dragged, target, false);
  });
  // After a drag that ends as a move the view would remove the dragged rows itself, deleting nodes
  // the window has just placed. Reporting IgnoreAction prevents that. As the base class is not
  // called, its tidying up follows by hand: scrolling, drag state and repaint.
  Event->setDropAction(Qt::IgnoreAction);
  Event->accept();
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
}

bool THldProjectTree::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(Event);
    std::string hint;
    QRect area;
    // Nodes are found in viewport coordinates, so the global position is converted first. The
    // node's rectangle goes along with the text, and the tip disappears when the mouse leaves it.
    // A family has an empty hint, which hides a tip still showing from another node.
    const QPoint pos = viewport()->mapFromGlobal(help->globalPos());
    if (FWindow.ShowTreeHint(pos, hint, area) && !hint.empty())
      QToolTip::showText(help->globalPos(), QString::fromStdString(hint), viewport(), area);
    else
      QToolTip::hideText();
    return true;
  }
  return QTreeWidget::event(Event);
}

// --- The window ---

THldProjectWindow::THldProjectWindow(QWidget* Parent) : QWidget(Parent) {
  setObjectName("ProjectWindow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName("ToolBar");
  FToolBar->setIconSize(QSize(20, 20));
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName("Splitter");
  FTree = new THldProjectTree(*this);
  FTree->setObjectName("ProjectTree");
  FInspector = new TInspector(this);
  FInspector->setObjectName("ObjectInspector");
  FSplitter->addWidget(FTree);
  FSplitter->addWidget(FInspector);
  // Height gained or lost when the window is resized goes to the tree; the inspector keeps its
  // own.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  FStatus = new QLabel(this);
  FStatus->setObjectName("StatusBar");
  FStatus->setMinimumWidth(50);
  FStatus->setFrameShape(QFrame::StyledPanel);
  FStatus->setContentsMargins(3, 1, 3, 1);
  layout->addWidget(FToolBar);
  layout->addWidget(FSplitter, 1);
  layout->addWidget(FStatus);
  CreateActions();
  SetInspectorHeight(240);
  ConnectProjectInspector(*this);

  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    Guarded([this] {
      // A value still being typed belongs to the object shown so far, so it must be stored before
      // SelectionChanged puts another object into the inspector.
      FInspector->StorePendingEdit();
      SelectionChanged();
    });
  });
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
    // The menu's actions work on the current node, so the node under the mouse is made current
    // first. A click on empty space leaves the selection as it was.
    if (QTreeWidgetItem* item = FTree->itemAt(Pos)) FTree->setCurrentItem(item);
    UpdateActions();
    PopupMenu()->popup(FTree->viewport()->mapToGlobal(Pos));
  });
}

THldProjectWindow::~THldProjectWindow() {
  // A designer outliving the window must not keep its inspector.
  if (FInspectorDesigner != nullptr && FInspectorHolder) FInspectorDesigner->SetInspector(nullptr);
  // Qt deletes the inspector as a child after this body has run; emptied here, it keeps no
  // pointers to objects that may be gone by then.
  FInspector->ClearInstances();
}

// Lends the inspector to a designer, or takes it back for the project with nullptr. Asking for the
// state already reached does nothing. Otherwise the pending edit is stored while the previous
// handlers are still in place, then the previous designer is told it has lost the inspector,
// provided its holder still exists.
void THldProjectWindow::SetInspectorEvents(IHldDesignWindow* Designer) {
  if (Designer == FInspectorDesigner && (Designer == nullptr || FInspectorHolder)) return;
  FInspector->StorePendingEdit();
  if (FInspectorDesigner != nullptr && FInspectorHolder) FInspectorDesigner->SetInspector(nullptr);
  FInspectorDesigner = Designer;
  FInspectorHolder = dynamic_cast<QObject*>(Designer);
  if (Designer == nullptr) {
    ConnectProjectInspector(*this);
    // FInspectorDesigner is null by now, so this fills the inspector again with the object of the
    // current node, including a selection made while the designer held it.
    SelectionChanged();
    return;
  }
  // The designer's objects answer for themselves, in their declared order.
  FInspector->ClearInstances();
  RegisterControlTypeInfo();
  ConnectInspectorHost(*FInspector);
  FInspector->SortByDisplayName = false;
  // This handler and the two after it capture the designer as a plain pointer, so they may be
  // called only while it lives.
  FInspector->OnCallEditor = [Designer](const std::string& PropName) {
    Guarded([&] { Designer->InspectorCallEditor(PropName); });
  };
  FInspector->OnValueChanged = [Designer](const std::string& PropName) {
    Guarded([&] { Designer->InspectorValueChanged(PropName); });
  };
  FInspector->OnExternalEditorEnabled = [Designer](const std::string& PropName, bool& Enabled) {
    Enabled = Designer->InspectorExternalEditorEnabled(PropName);
  };
}

// Drawn once, shared by every node; kept to the end of the process, past
// the application object.
QIcon THldProjectWindow::Image(int32_t Index) const {
  // The list is filled by the first call and holds numbers 0 to 20. A number without a picture
  // keeps an empty icon in its place, so that the index stays equal to the number; numbers outside
  // the list give an empty icon too.
  static std::vector<QIcon>* images = [] {
    auto* drawn = new std::vector<QIcon>;
    for (int32_t i = 0; i <= 20; ++i) {
      QPixmap pixmap = DrawProjectImage(i, 16);
      drawn->push_back(pixmap.isNull() ? QIcon() : QIcon(pixmap));
    }
    return drawn;
  }();
  return Index >= 0 && Index < int32_t(images->size()) ? (*images)[size_t(Index)] : QIcon();
}

// Creates every action once, as a child of the window. The pictures are only noted in
// FActionImages at first, so DrawActionImage must run for an action before its picture shows.
void THldProjectWindow::CreateActions() {
  auto make = [this](const char* Caption, const char* Hint, int32_t Image,
                     std::function<void()> Run) {
    auto* action = new QAction(QString::fromUtf8(Caption), this);
    if (Hint != nullptr) {
      action->setToolTip(QString::fromUtf8(Hint));
      action->setStatusTip(QString::fromUtf8(Hint));
    }
    // Pictures are drawn where the action shows: the tool bar's now, the
    // context menu's when it first opens.
    if (Image >= 0) FActionImages.emplace_back(action, Image);
    // Run is copied into the connection and outlives this call. The actions are updated after each
    // run because it may have changed the project or the selection on which their enabling
    // depends.
    connect(action, &QAction::triggered, this, [this, Run] {
      Guarded(Run);
      UpdateActions();
    });
    return action;
  };
  ActOpen = make("&Ausführen", "Öffnen", 16, [this] {
    if (OnOpen) OnOpen(this);
  });
  ActOpen->setShortcuts({QKeySequence(Qt::Key_Return)});
  ActOpen->setShortcutContext(Qt::WidgetShortcut);
  ActDesign = make("&Entwerfen", "Entwerfen", 12, [this] {
    if (OnDesign) OnDesign(this);
  });
  ActDesign->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F9));
  ActDesign->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ActDelete = make("Ent&fernen", "Entfernen", 15, [this] { ActDeleteExecute(); });
  ActFileDelete = make("Datei l&öschen", "Projektelement endgültig löschen", -1,
                       [this] { ActFileDeleteExecute(); });
  ActNewTable = make("&Tabelle...", "neue Tabelle hinzufügen", 1, [this] { NewTable(); });
  ActNewForm = make("Mit allen &Feldern", "neues Formular hinzufügen", -1, [this] { NewForm(false); });
  ActNewFormEmtpy = make("&Leeres Formular", "neues leeres Formular hinzufügen", -1, [this] { NewForm(true); });
  ActNewModule = make("&Modul...", "neues Modul hinzufügen", 6, [this] { NewModule(); });
  ActNewJob = make("&Datenbankjob...", "neuen Datenbank-Job hinzufügen", 9, [this] { NewJob(); });
  ActNewReport = make("&Bericht...", "neuen Bericht hinzufügen", 3, [this] { NewReport(); });
  ActAddTable = make("&Tabelle...", "existierende Tabelle hinzufügen", 1, [this] { AddTableFile(); });
  ActAddForm = make("&Formular...", "existierendes Formular hinzufügen", 2, [this] { AddFormFile(); });
  ActAddModule = make("&Modul...", "existierendes Modul hinzufügen", 6, [this] { AddModuleFile(); });
  ActAddJob = make("&Datenbankjob...", "existierenden Datenbank-Job hinzufügen", 9, [this] { AddJobFile(); });
  ActAddReport = make("&Bericht...", "existierenden Bericht hinzufügen", 3, [this] { AddReportFile(); });
  ActAddRelationTable = make("Re&lationstabelle...", "existierende Relationstabelle hinzufügen", 1,
                             [this] { AddRelationTable(); });
  ActProjectPasswords = make("&Projekt-Passwörter...", "Master- und Administrator-Passwörter festlegen", -1,
                             [this] { EditProjectPasswords(); });
  ActViewDBExplorer = make("&Datenbank-Explorer anzeigen...", nullptr, -1, [this] { ViewDatabaseExplorer(); });
  ActTreeFullExpand = make("Alles aufklappen", "alle Projektelemente aufklappen", 13, [this] {
    FTree->expandAll();
  });
  ActTreeFullCollapse = make("Alles zuklappen", "alle Projektelemente zuklappen", 14, [this] {
    FTree->collapseAll();
    // collapseAll closes the project node as well; opening it again leaves the families in view,
    // each of them folded.
    if (TProjectTreeNode* root = Root()) root->setExpanded(true);
  });

  // These four are on the tool bar and need their pictures at once. Drawing them takes them off
  // the list that PopupMenu works through later.
  for (QAction* action : {ActOpen, ActDesign, ActTreeFullExpand, ActTreeFullCollapse}) DrawActionImage(action);
  for (QAction* action : {ActOpen, ActDesign}) FToolBar->addAction(action);
  FToolBar->addSeparator();
  for (QAction* action : {ActTreeFullExpand, ActTreeFullCollapse}) FToolBar->addAction(action);
  for (QAction* action : FToolBar->actions())
    if (QWidget* button = FToolBar->widgetForAction(action); button != nullptr && !action->isSeparator())
      button->setFixedSize(27, 27);
  // The tree's keys: Return opens (the tree consumes it itself), Alt+F9 designs.
  FTree->addAction(ActDesign);
}

// Gives an action its noted picture and strikes it from the list. Actions with the same number
// share one icon: the three table actions with number 1 cause a single drawing. An action not on
// the list is left unchanged.
void THldProjectWindow::DrawActionImage(QAction* Action) {
  // Each picture drawn once in the process, as the nodes' (kept likewise).
  static auto* drawn = new std::map<int32_t, QIcon>;
  for (auto image = FActionImages.begin(); image != FActionImages.end(); ++image)
    if (image->first == Action) {
      QIcon& icon = (*drawn)[image->second];
      if (icon.isNull()) icon = QIcon(DrawProjectImage(image->second, 20));
      Action->setIcon(icon);
      // The erase invalidates the iterator, so the loop has to be left right away.
      FActionImages.erase(image);
      return;
    }
}

// Builds the menu on the first call and returns the same one afterwards. The loop over
// FActionImages ends because each DrawActionImage call removes the entry it was given.
QMenu* THldProjectWindow::PopupMenu() {
  if (FPopup != nullptr) return FPopup;
  // Made when it first opens: the actions are there from the start, their
  // keys and enabling with them.
  while (!FActionImages.empty()) DrawActionImage(FActionImages.front().first);
  // These two actions were made with image number -1 and so are not in FActionImages; their
  // pictures are set here.
  ActFileDelete->setIcon(QIcon(DrawProjectImage(20, 16)));
  ActViewDBExplorer->setIcon(Image(19));
  FPopup = new QMenu(this);
  connect(FPopup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  FPopup->addAction(ActOpen);
  FPopup->addAction(ActDesign);
  FPopup->addSeparator();
  QMenu* newMenu = FPopup->addMenu(Image(18), QStringLiteral("&Neu"));
  newMenu->addAction(ActNewTable);
  QMenu* formMenu = newMenu->addMenu(Image(2), QStringLiteral("&Formular"));
  formMenu->addAction(ActNewForm);
  formMenu->addAction(ActNewFormEmtpy);
  newMenu->addAction(ActNewModule);
  newMenu->addAction(ActNewJob);
  newMenu->addAction(ActNewReport);
  QMenu* addMenu = FPopup->addMenu(Image(17), QStringLiteral("&Hinzufügen"));
  for (QAction* action : {ActAddTable, ActAddForm, ActAddModule, ActAddJob, ActAddReport, ActAddRelationTable})
    addMenu->addAction(action);
  FPopup->addAction(ActDelete);
  FPopup->addAction(ActFileDelete);
  FPopup->addSeparator();
  FPopup->addAction(ActProjectPasswords);
  FPopup->addSeparator();
  FPopup->addAction(ActViewDBExplorer);
  FPopup->addSeparator();
  FPopup->addAction(ActTreeFullExpand);
  FPopup->addAction(ActTreeFullCollapse);
  return FPopup;
}

// The list is kept by hand: an action added to CreateActions has to be entered here too.
std::vector<QAction*> THldProjectWindow::Actions() const {
  return {ActOpen,       ActDesign,      ActDelete,           ActFileDelete,       ActNewTable,
          ActNewForm,    ActNewFormEmtpy, ActNewModule,       ActNewJob,           ActNewReport,
          ActAddTable,   ActAddForm,     ActAddModule,        ActAddJob,           ActAddReport,
          ActAddRelationTable, ActProjectPasswords, ActViewDBExplorer, ActTreeFullExpand, ActTreeFullCollapse};
}

// Derives the enabling of all actions from the project, the debug lock and the kind of the current
// node; -1 stands for no node. With a family selected, for example, removing is allowed, but
// opening, designing and deleting the file are not. Call it after any change to one of these
// three.
void THldProjectWindow::UpdateActions() {
  const bool project = FProject != nullptr;
  TProjectTreeNode* node = GetSelectedNode();
  const int32_t kind = node != nullptr ? node->Kind : -1;
  const bool selected = node != nullptr;
  ActOpen->setEnabled(project && selected && kind != pnkProject && kind != pnkFamily);
  ActDesign->setEnabled(!DebugLock && project && selected && kind != pnkDataModel && kind != pnkProject &&
                        kind != pnkFamily);
  ActDelete->setEnabled(!DebugLock && project && selected && kind != pnkDataModel && kind != pnkProject);
  // Builds on the state just set for ActDelete, so it must follow that line; families and tables
  // are excluded in addition.
  ActFileDelete->setEnabled(ActDelete->isEnabled() && kind != pnkFamily && kind != pnkTable);
  // A table brings its own family, so it needs a project but no selected family, unlike the kinds
  // below.
  ActNewTable->setEnabled(CanNew(pnkTable));
  ActAddTable->setEnabled(CanNew(pnkTable));
  ActAddRelationTable->setEnabled(CanNew(pnkTable));
  for (QAction* action : {ActNewForm, ActNewFormEmtpy, ActAddForm}) action->setEnabled(CanNew(pnkForm));
  for (QAction* action : {ActNewModule, ActAddModule}) action->setEnabled(CanNew(pnkModule));
  for (QAction* action : {ActNewJob, ActAddJob}) action->setEnabled(CanNew(pnkJob));
  for (QAction* action : {ActNewReport, ActAddReport}) action->setEnabled(CanNew(pnkReport));
  ActProjectPasswords->setEnabled(project && !DebugLock);
  for (QAction* action : {ActViewDBExplorer, ActTreeFullExpand, ActTreeFullCollapse}) action->setEnabled(project);
}

void THldProjectWindow::SetInspectorHeight(int32_t Height) {
  // Leaves the tree at least 100 pixels even while the splitter has not been laid out: a height of
  // 30 and a request for 240 give a total of 340 and the sizes 100 and 240. At a height of 600
  // they are 360 and 240.
  const int32_t total = std::max(FSplitter->height(), Height + 100);
  FSplitter->setSizes({total - Height, Height});
}

int32_t THldProjectWindow::InspectorHeight() const {
  const QList<int> sizes = FSplitter->sizes();
  // A size of 0 says nothing about the height to be restored, so the inspector widget's own height
  // is returned then.
  return sizes.size() == 2 && sizes[1] > 0 ? sizes[1] : FInspector->height();
}

// --- Project and tree ---

void THldProjectWindow::SetProject(THldProject* Project) {
  FProject = Project;
  // The inspector lets go of the previous project's object before the tree is rebuilt.
  ShowInInspector(nullptr);
  if (FProject != nullptr) {
    // Opening and saving both start in the project's own folder. Without a project the previous
    // folders are kept.
    FOpenFolder = FSaveFolder = ProjectFolderPart(FProject->FileName);
  }
  BuildTree();
  FModified = false;
  UpdateActions();
}

// A new database is written into the project's description by name and location; with nullptr that
// description stays as it was. The data model node is updated in place, so the tree keeps its
// selection and open nodes.
void THldProjectWindow::SetDatabase(KdbDataSet::TKdbDatabase* Database) {
  FDatabase = Database;
  if (FDatabase != nullptr && FProject != nullptr) {
    FProject->Database().SetName(FDatabase->Name());
    FProject->Database().SetLocation(FDatabase->Location());
  }
  if (TProjectTreeNode* root = Root())
    for (int i = 0; i < root->childCount(); ++i)
      if (auto* node = dynamic_cast<TProjectTreeNode*>(root->child(i)); node && node->Kind == pnkDataModel)
        node->Item = FDatabase;
}

TProjectTreeNode* THldProjectWindow::Root() const {
  return dynamic_cast<TProjectTreeNode*>(FTree->topLevelItem(0));
}

void THldProjectWindow::BuildTree() {
  // Clearing and filling would otherwise report changes of the current item, and SelectionChanged
  // would run on a half-built tree.
  FTree->blockSignals(true);
  FTree->clear();
  if (FProject == nullptr) {
    // The placeholder is of the project kind but has no object, so code that reads Item must
    // expect null. Signals stay blocked to the end of this branch; the status line is therefore
    // cleared by hand.
    auto* none = new TProjectTreeNode(pnkProject, nullptr);
    none->setText(0, QStringLiteral("Kein Projekt geladen"));
    none->setIcon(0, Image(0));
    FTree->addTopLevelItem(none);
    FTree->blockSignals(false);
    FStatus->clear();
    return;
  }
  auto* root = new TProjectTreeNode(pnkProject, FProject);
  root->SetText(FProject->Name);
  root->setIcon(0, Image(0));
  // The project node cannot be dragged but still takes drops; the data model below it does
  // neither.
  root->setFlags(root->flags() & ~Qt::ItemIsDragEnabled);
  auto* model = new TProjectTreeNode(pnkDataModel, FDatabase);
  model->setText(0, QStringLiteral("Datenmodell"));
  model->setIcon(0, Image(7));
  model->setFlags(model->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
  root->addChild(model);
  FTree->addTopLevelItem(root);
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) AddFamilyNode(*FProject->GetFamily(i));
  root->setExpanded(true);
  FTree->blockSignals(false);
  // A new current item tells the selection through the tree's signal: the
  // inspector is filled once.
  const QTreeWidgetItem* before = FTree->currentItem();
  FTree->setCurrentItem(root);
  // If the root was already current, setCurrentItem sends no signal and the inspector would stay
  // empty, so the selection is reported directly.
  if (before == root) SelectionChanged();
}

// Adds a family node with its table as the first child and the elements after it, so element i
// sits at child position i + 1. The family and table nodes carry the same text and the same object
// and differ in kind. Index counts the children of the root, where the data model is one too; a
// negative one appends.
TProjectTreeNode* THldProjectWindow::AddFamilyNode(THldProjectFamily& Family, int32_t Index) {
  TProjectTreeNode* root = Root();
  const std::string text = ExtractFileNameNoExt(Family.FileName());
  auto* node = new TProjectTreeNode(pnkFamily, &Family);
  node->SetText(text);
  node->setIcon(0, Image(4));
  auto* table = new TProjectTreeNode(pnkTable, &Family);
  table->SetText(text);
  table->setIcon(0, Image(1));
  table->setFlags(table->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
  node->addChild(table);
  for (int32_t i = 0; i < Family.GetElementCount(); ++i) AddElementNode(*node, *Family.GetElement(i));
  if (Index < 0)
    root->addChild(node);
  else
    root->insertChild(Index, node);
  return node;
}

TProjectTreeNode* THldProjectWindow::AddElementNode(TProjectTreeNode& Parent, THldProjectElement& Element,
                                                    int32_t Index) {
  // Determined before the node is created, because ElementKindOf throws for an element it does not
  // know and nothing must be left behind then. It returns valid kinds only, so KindTexts is
  // indexed without a further check.
  const uint8_t kind = ElementKindOf(&Element);
  auto* node = new TProjectTreeNode(kind, &Element);
  node->SetText(Element.Name());
  node->setIcon(0, Image(KindTexts[kind].Image));
  if (auto* form = dynamic_cast<THldProjectForm*>(&Element); form != nullptr && form->GetFormModule() != nullptr) {
    auto* module = new TProjectTreeNode(pnkFormModule, form->GetFormModule());
    module->SetText(form->GetFormModule()->Name());
    module->setIcon(0, Image(6));
    // A form's module goes where its form goes and cannot be moved alone or take drops.
    module->setFlags(module->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
    node->addChild(module);
  }
  if (Index < 0 || Index > Parent.childCount())
    Parent.addChild(node);
  else
    Parent.insertChild(Index, node);
  return node;
}

// --- Nodes and names ---

TProjectTreeNode* THldProjectWindow::GetSelectedNode() const {
  return dynamic_cast<TProjectTreeNode*>(FTree->currentItem());
}

// For callers that cannot go on without a kind: a null or foreign node throws, where
// GetNodeCompleteName just returns an empty text.
uint8_t THldProjectWindow::NodeKind(QTreeWidgetItem* Node) {
  auto* node = dynamic_cast<TProjectTreeNode*>(Node);
  if (node == nullptr) throw Exception("Unable to determine node type of HLD project node: Invalid node class");
  return node->Kind;
}

// Joins the node texts with dots from the family down: a form Liste in the family Kunde is
// "Kunde.Liste", its module adds a third part. Family, table, project and data model nodes give
// their own text alone, so a family and its table have equal names and need the kind to tell them
// apart. The range test relies on the kinds from pnkForm to pnkText being consecutive.
std::string THldProjectWindow::GetNodeCompleteName(QTreeWidgetItem* Node) {
  auto* node = dynamic_cast<TProjectTreeNode*>(Node);
  if (node == nullptr) return std::string();
  if (node->Kind >= pnkForm && node->Kind <= pnkText) {
    auto* family = dynamic_cast<TProjectTreeNode*>(node->parent());
    return (family ? family->Text() : std::string()) + "." + node->Text();
  }
  if (node->Kind == pnkFormModule) {
    auto* form = dynamic_cast<TProjectTreeNode*>(node->parent());
    auto* family = form ? dynamic_cast<TProjectTreeNode*>(form->parent()) : nullptr;
    return (family ? family->Text() : std::string()) + "." + (form ? form->Text() : std::string()) + "." +
           node->Text();
  }
  return node->Text();
}

// Table and element nodes lie one level below their family, a form's module two. The project, the
// data model and a null node belong to no family and give nullptr.
TProjectTreeNode* THldProjectWindow::FamilyNodeOf(TProjectTreeNode* Node) {
  if (Node == nullptr) return nullptr;
  switch (Node->Kind) {
    case pnkFamily:
      return Node;
    case pnkTable:
    case pnkForm:
    case pnkModule:
    case pnkJob:
    case pnkReport:
    case pnkText:
      return dynamic_cast<TProjectTreeNode*>(Node->parent());
    case pnkFormModule:
      return Node->parent() ? dynamic_cast<TProjectTreeNode*>(Node->parent()->parent()) : nullptr;
    default:
      return nullptr;
  }
}

// Counts family nodes only: with the data model and two families below the root, the second family
// is child 2 but has index 1. The result is -1 when the node belongs to no family.
int32_t THldProjectWindow::FamilyIndexOf(TProjectTreeNode* Node) const {
  TProjectTreeNode* family = FamilyNodeOf(Node);
  TProjectTreeNode* root = Root();
  if (family == nullptr || root == nullptr) return -1;
  int32_t index = 0;
  for (int i = 0; i < root->childCount(); ++i) {
    auto* child = dynamic_cast<TProjectTreeNode*>(root->child(i));
    if (child == nullptr || child->Kind != pnkFamily) continue;
    if (child == family) return index;
    ++index;
  }
  return -1;
}

// The position in the tree is used as the position in the project, so both must list the families
// in the same order. The range test covers a project that has fewer families than the tree shows.
THldProjectFamily* THldProjectWindow::SelectedFamily() const {
  const int32_t index = FamilyIndexOf(GetSelectedNode());
  if (FProject == nullptr || index < 0 || index >= FProject->GetFamilyCount()) return nullptr;
  return FProject->GetFamily(index);
}

// Throws for null and for any object that is none of these four kinds; the message names it if it
// is a project element at all.
uint8_t THldProjectWindow::ElementKindOf(TObject* Element) {
  if (dynamic_cast<THldProjectForm*>(Element)) return pnkForm;
  if (dynamic_cast<THldProjectModule*>(Element)) return pnkModule;
  if (dynamic_cast<THldProjectJob*>(Element)) return pnkJob;
  if (dynamic_cast<THldProjectReport*>(Element)) return pnkReport;
  auto* element = dynamic_cast<THldProjectElement*>(Element);
  throw Exception("Unable to determine node type of HLD project element:" +
                  (element != nullptr ? element->Name() : std::string()));
}

// The kind is compared as well because a family and its table have the same complete name. The
// whole tree is walked on each call, so a node returned is valid only until the tree is rebuilt.
TProjectTreeNode* THldProjectWindow::FindNode(const std::string& CompleteName, int32_t Kind) const {
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
    auto* node = dynamic_cast<TProjectTreeNode*>(*it);
    if (node != nullptr && node->Kind == Kind && SameProjectName(GetNodeCompleteName(node), CompleteName)) return node;
  }
  return nullptr;
}

// Making the node current runs the tree's signal and with it the inspector and actions. If it is
// current already, nothing is signalled, yet the result is true.
bool THldProjectWindow::SelectNode(const std::string& CompleteName, int32_t Kind) {
  TProjectTreeNode* node = FindNode(CompleteName, Kind);
  if (node == nullptr) return false;
  FTree->setCurrentItem(node);
  return true;
}

void THldProjectWindow::SetNodeAvailable(const std::string& CompleteName, int32_t Kind, bool Value) {
  if (TProjectTreeNode* node = FindNode(CompleteName, Kind)) node->SetAvailable(Value);
}

// Adapts one set of hooks to the window's separate events, replacing the handlers set before. Each
// closure holds its own copy of Hooks, so the caller's may go away. A hook left empty does
// nothing, and an Allowed or Accepted flag then keeps the value it came with.
void THldProjectWindow::SetHooks(const THldProjectWindowHooks& Hooks) {
  OnProjectChanging = [Hooks](THldProjectWindow*, const std::string& Name, int32_t Kind) {
    if (Hooks.Changing) Hooks.Changing(Name, Kind);
  };
  OnProjectChanged = [Hooks](THldProjectWindow*, const std::string& Name, int32_t Kind) {
    if (Hooks.Changed) Hooks.Changed(Name, Kind);
  };
  OnOpen = [Hooks](THldProjectWindow*) {
    if (Hooks.Open) Hooks.Open();
  };
  OnDesign = [Hooks](THldProjectWindow*) {
    if (Hooks.Design) Hooks.Design();
  };
  // The order of the arguments differs between the event and the hook: Allowed comes second to
  // last group here and last there. The same goes for Accepted in OnAddTable below.
  OnChangeFileName = [Hooks](THldProjectWindow*, const std::string& Name, bool& Allowed, const std::string& NewFile,
                             int32_t Kind) {
    if (Hooks.BeforeRename) Hooks.BeforeRename(Name, NewFile, Kind, Allowed);
  };
  OnElementRenamed = [Hooks](THldProjectWindow*, const std::string& OldName, const std::string& NewName,
                             int32_t Kind) {
    if (Hooks.AfterRename) Hooks.AfterRename(OldName, NewName, Kind);
  };
  OnAddTable = [Hooks](THldProjectWindow*, THldProjectFamily& Family, bool& Accepted, bool Create) {
    if (Hooks.TableAdded) Hooks.TableAdded(Family, Create, Accepted);
  };
  OnCanRemoveElement = [Hooks](THldProjectWindow*, const std::string& Name, bool& Allowed, int32_t Kind) {
    if (Hooks.CanRemove) Hooks.CanRemove(Name, Kind, Allowed);
  };
  OnRemoveElement = [Hooks](THldProjectWindow*, const std::string& Name, int32_t Kind) {
    if (Hooks.Removed) Hooks.Removed(Name, Kind);
  };
  OnGetTable = [Hooks](THldProjectWindow*, const std::string& TableFile,
                       std::unique_ptr<KdbDataSet::TKdbTable>& Table) {
    // The hook's table is moved into Table, which owns it from then on; without a hook Table is
    // not touched.
    if (Hooks.GetTable) Table = Hooks.GetTable(TableFile);
  };
}

TProjectTreeNode* THldProjectWindow::NodeOfObject(TObject* Object) const {
  // Nodes without an object carry null, such as the placeholder or a data model without a
  // database, and a null Object would match them.
  if (Object == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
    auto* node = dynamic_cast<TProjectTreeNode*>(*it);
    // The walk visits parents before children, so for a family object it is the family node that
    // is returned and not the table node sharing that object.
    if (node != nullptr && node->Item == Object) return node;
  }
  return nullptr;
}

// Tables need a project and no debug lock; forms, modules, jobs and reports also need a node
// selected that belongs to a family, as that is where they are put. For other kinds a project is
// enough.
bool THldProjectWindow::CanNew(int32_t Kind) const {
  if (Kind == pnkTable) return FProject != nullptr && !DebugLock;
  if (Kind >= pnkForm && Kind <= pnkReport) return FProject != nullptr && !DebugLock && SelectedFamily() != nullptr;
  return FProject != nullptr;
}

// --- Selection, hints, keys ---

void THldProjectWindow::ShowInInspector(TObject* Object) {
  FShown = Object;
  // Shown when the designer in front gives the inspector back.
  if (FInspectorDesigner != nullptr) {
    // A designer still holds the inspector: FShown has noted the object, and the inspector's
    // contents stay untouched.
    if (FInspectorHolder) return;
    // The designer is set but its holder is gone, so there is nobody left to notify. The inspector
    // is connected to the project again and filled below.
    FInspectorDesigner = nullptr;
    ConnectProjectInspector(*this);
  }
  // One fill of the table for the new object.
  FInspector->SetInstances({Object});
}

// Looks the object up in the project by the node's name instead of taking Item, which for the data
// model is the database and not the project's description of it. Family nodes and names not found
// show nothing in the inspector.
void THldProjectWindow::SelectionChanged() {
  TProjectTreeNode* node = GetSelectedNode();
  TObject* shown = nullptr;
  if (node != nullptr && FProject != nullptr) {
    switch (node->Kind) {
      case pnkDataModel:
        shown = &FProject->Database();
        break;
      case pnkProject:
        shown = FProject;
        break;
      case pnkTable:
        shown = FProject->FindFamily(node->Text());
        break;
      case pnkForm:
      case pnkModule:
      case pnkJob:
      case pnkReport:
        shown = FProject->FindElementByName(GetNodeCompleteName(node));
        break;
      case pnkFormModule:
        // A form's module is reached through its form: the parent node's complete name finds the
        // form, which then hands out its module.
        if (auto* form = dynamic_cast<THldProjectForm*>(FProject->FindElementByName(GetNodeCompleteName(node->parent()))))
          shown = form->GetFormModule();
        break;
      default:
        break;
    }
  }
  ShowInInspector(shown);
  FStatus->setText(node != nullptr ? QString::fromUtf8(NodeStatusText(node->Kind)) : QString());
  UpdateActions();
}

// Pos and Area are in viewport coordinates. True means that a node was hit; Hint can still be
// empty then, as it is for a family, so the caller has to test both.
bool THldProjectWindow::ShowTreeHint(const QPoint& Pos, std::string& Hint, QRect& Area) const {
  auto* node = dynamic_cast<TProjectTreeNode*>(FTree->itemAt(Pos));
  if (node == nullptr) return false;
  Area = FTree->visualItemRect(node);
  Hint = NodeHintText(node->Kind);
  return true;
}

// The event is raised whatever the kind of the current node, without asking whether ActOpen or
// ActDesign is enabled, so its handler must cope with a family or the project.
void THldProjectWindow::TreeDoubleClick(bool Ctrl) {
  if (Ctrl) {
    if (OnDesign) OnDesign(this);
  } else if (OnOpen) {
    OnOpen(this);
  }
}

void THldProjectWindow::TreeEnter() {
  if (OnOpen) OnOpen(this);
}

// The one rule for renaming, used by F2 and by the tree's edit(). A family and its table take
// their text from the family's file name and the data model has a fixed one, so these three are
// excluded; the project itself can be renamed.
bool THldProjectWindow::CanEditNode(TProjectTreeNode* Node) const {
  return Node != nullptr && FProject != nullptr && !DebugLock && Node->Kind != pnkDataModel &&
         Node->Kind != pnkFamily && Node->Kind != pnkTable;
}

void THldProjectWindow::Changing(const std::string& Name, int32_t Kind) {
  if (OnProjectChanging) OnProjectChanging(this, Name, Kind);
}

void THldProjectWindow::Changed(const std::string& Name, int32_t Kind) {
  if (OnProjectChanged) OnProjectChanged(this, Name, Kind);
}

// Enters a factory into the shell's registry. The component passed to it is ignored: the window is
// made without a parent and belongs to whoever receives the pointer.
void RegisterProjectWindow() {
  THldShellRegistry::Instance().ProjectWindow = [](TComponent*) -> std::unique_ptr<IHldProjectWindow> {
    return std::make_unique<THldProjectWindow>();
  };
}
