/*
 * Builds, fills and paints a table box: a title strip above a two-column list, with a painted
 * frame around both. SetTable keeps the table and its name and has FillColumns rebuild the rows;
 * later changes to the table's definitions show only after another FillColumns. Presses on the
 * title, the frame or the list are reported through OnActivateBox. The box does not mark itself
 * active: its owner calls SetActive, and both paint routines read that state when they next draw.
 */
#include "app/designers/HldTablePropertiesFrm.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "access/KdbDataSetDefs.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldTableColumns.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStrings.h"

// The box's title bar, painted in the caption colours of an active or an
// inactive window.
class TTableBoxTitle : public QWidget {
public:
  explicit TTableBoxTitle(TTableElementsFrm* Box) : QWidget(Box), FBox(Box) {
    setObjectName("TitleBar");
    setFixedHeight(TTableElementsFrm::TitleHeight);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colors = palette();
    const bool active = FBox->IsActive();
    painter.fillRect(rect(), active ? colors.color(QPalette::Active, QPalette::Highlight)
                                    : colors.color(QPalette::Inactive, QPalette::Mid));
    painter.setPen(active ? colors.color(QPalette::Active, QPalette::HighlightedText)
                          : colors.color(QPalette::Inactive, QPalette::WindowText));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    // The text area is inset by 4 pixels on the left and 2 on the right, and the text is elided to
    // the same width less 6: a title 180 pixels wide has 174 for its text.
    painter.drawText(rect().adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(FBox->windowTitle(), Qt::ElideRight, width() - 6));
  }
  void mousePressEvent(QMouseEvent* Event) override {
    if (FBox->OnActivateBox) FBox->OnActivateBox(*FBox);
    // An ignored press would travel on to the parent box, whose own handler would report the
    // activation a second time.
    Event->accept();
  }

private:
  TTableElementsFrm* FBox;
};

TTableElementsFrm::TTableElementsFrm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderIcons(0);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  // The margins keep the children off the outer strip, where paintEvent's frame stays visible and
  // presses reach the box itself.
  layout->setContentsMargins(FrameWidth, FrameWidth, FrameWidth, FrameWidth);
  layout->setSpacing(0);
  FTitle = new TTableBoxTitle(this);
  layout->addWidget(FTitle);
  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  ListView->setRootIsDecorated(false);
  ListView->setFrameShape(QFrame::NoFrame);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setContextMenuPolicy(Qt::DefaultContextMenu);
  ListView->setHeaderLabels({"Name", "Datentyp"});
  ListView->header()->resizeSection(0, 90);
  ListView->header()->resizeSection(1, 90);
  // Mouse events of an item view arrive at its viewport, while a context menu asked for by
  // keyboard goes to the list that has the focus, so both are watched.
  ListView->viewport()->installEventFilter(this);
  ListView->installEventFilter(this);
  layout->addWidget(ListView, 1);
  resize(0, 0);
}

TTableElementsFrm::~TTableElementsFrm() = default;

// Null is allowed and leaves an empty name, caption and list. The title is a widget of its own
// that draws the box's caption, so it needs its own repaint.
void TTableElementsFrm::SetTable(KdbDataSet::TKdbTable* Table) {
  FTable = Table;
  FBaseName = Table ? Table->GetBaseName() : std::string();
  SetCaption(FBaseName);
  FTitle->update();
  FillColumns();
}

// Reads the kept table pointer, so the table must still exist unless the pointer is null. The rows
// are gathered first and added in one call with painting off, so a long table does not redraw row
// by row.
void TTableElementsFrm::FillColumns() {
  ListView->setUpdatesEnabled(false);
  ListView->clear();
  if (FTable != nullptr) {
    KdbDataSet::TKdbFieldDefs& defs = FTable->FieldDefsKdb();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(defs.Count());
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const KdbDataSet::TKdbFieldDef& def = *defs.Items(i);
      // Column numbers passed on start at 1, list positions at 0: Items(0) is described as column
      // 1.
      rows.append(new QTreeWidgetItem(
          QStringList{AnsiToQString(def.Name()), AnsiToQString(ColumnTypeDescription(i + 1, def))}));
    }
    ListView->addTopLevelItems(rows);
  }
  ListView->setUpdatesEnabled(true);
}

void TTableElementsFrm::SetActive(bool Active) {
  // The owner may call this for every box on each change of selection; a box whose state stays the
  // same is not repainted.
  if (Active == FActive) return;
  FActive = Active;
  FTitle->update();
  update();
}

void TTableElementsFrm::PlaceAt(int32_t X, int32_t Y, int32_t ClientWidth, int32_t Height) {
  // The width grows by both frame sides, the height does not: 150 by 100 gives a box 156 wide,
  // with 100 - 6 - 18 = 76 pixels of height left for the list.
  setGeometry(X, Y, ClientWidth + 2 * FrameWidth, Height);
}

bool TTableElementsFrm::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
      // The event is not consumed, so the list still gets the press and selects the row.
      if (OnActivateBox) OnActivateBox(*this);
      break;
    case QEvent::MouseButtonDblClick:
      if (Watched == ListView->viewport() && OnListDblClick) {
        // The box is activated first, so the double click handler finds it selected. Returning
        // true keeps the list from handling the event as well.
        if (OnActivateBox) OnActivateBox(*this);
        OnListDblClick(*this);
        return true;
      }
      break;
    case QEvent::ContextMenu:
      if ((Watched == ListView || Watched == ListView->viewport()) && FPopup != nullptr) {
        if (OnActivateBox) OnActivateBox(*this);
        const QPoint at = static_cast<QContextMenuEvent*>(Event)->globalPos();
        FPopup->Popup(at.x(), at.y());
        return true;
      }
      break;
    default:
      break;
  }
  return TForm::eventFilter(Watched, Event);
}

void TTableElementsFrm::mousePressEvent(QMouseEvent* Event) {
  if (OnActivateBox) OnActivateBox(*this);
  TForm::mousePressEvent(Event);
}

void TTableElementsFrm::paintEvent(QPaintEvent* Event) {
  TForm::paintEvent(Event);
  // A raised frame in the title's colour, as a tool window's border.
  QPainter painter(this);
  const QPalette& colors = palette();
  // Fills the whole box; the title and the list are children drawn on top, so only the strip of
  // the margins remains to be seen.
  painter.fillRect(rect(), FActive ? colors.color(QPalette::Active, QPalette::Highlight)
                                   : colors.color(QPalette::Inactive, QPalette::Mid));
  painter.setPen(colors.color(QPalette::Dark));
  // A rectangle drawn with a one-pixel pen reaches one pixel past its width and height, so it is
  // shrunk to keep the right and bottom lines inside the box.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
