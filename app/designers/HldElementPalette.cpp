#include "app/designers/HldElementPalette.h"

#include <QListWidget>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/ui/Bars.h"
#include "platform/ui/UiStrings.h"

namespace {
constexpr int ComponentRole = Qt::UserRole;

TComponent* Dragged = nullptr;

// The list view names the prototype of its selected item while it drags.
class TPaletteListView : public QListWidget {
public:
  using QListWidget::QListWidget;

protected:
  void startDrag(Qt::DropActions Actions) override {
    THldElementPalette::SetDraggedComponent(THldElementPalette::ItemComponent(this, currentRow()));
    QListWidget::startDrag(Actions);
    THldElementPalette::SetDraggedComponent(nullptr);
  }
};
}  // namespace

THldElementPalette::THldElementPalette(TComponent* AOwner) : TPanel(AOwner) {
  setObjectName("HldElementPalette");
  resize(200, 100);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  ListView = new TPaletteListView(this);
  ListView->setObjectName("ListView");
  // Small icons with their captions beside them, arranged from the top.
  ListView->setViewMode(QListView::ListMode);
  ListView->setFlow(QListView::TopToBottom);
  ListView->setResizeMode(QListView::Adjust);
  ListView->setWordWrap(false);
  ListView->setIconSize(QSize(16, 16));
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setDragEnabled(true);
  ListView->setDragDropMode(QAbstractItemView::DragOnly);
  ListView->setFrameShape(QFrame::NoFrame);
  QPalette palette = ListView->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  ListView->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListView);
}

THldElementPalette::~THldElementPalette() = default;

void THldElementPalette::BeginUpdate() { FHold = true; }

void THldElementPalette::EndUpdate() {
  Rebuild();
  FHold = false;
}

void THldElementPalette::Clear() {
  FCaptions.clear();
  FComponents.clear();
  FImageIndexes.clear();
  ListView->clear();
}

void THldElementPalette::AddItem(TComponent* Prototype, const std::string& Caption, int32_t ImageIndex) {
  FComponents.emplace_back(Prototype);
  FCaptions.push_back(Caption);
  FImageIndexes.push_back(ImageIndex);
  if (!FHold) Rebuild();
}

void THldElementPalette::SetImages(TImageList* ImageList) {
  FImages = ImageList;
  Rebuild();
}

TComponent* THldElementPalette::ItemComponent(const QListWidget* List, int32_t Row) {
  const QListWidgetItem* item = List->item(Row);
  return item ? static_cast<TComponent*>(item->data(ComponentRole).value<void*>()) : nullptr;
}

TComponent* THldElementPalette::DraggedComponent() { return Dragged; }
void THldElementPalette::SetDraggedComponent(TComponent* Component) { Dragged = Component; }

void THldElementPalette::Rebuild() {
  ListView->clear();
  for (size_t i = 0; i < FCaptions.size(); ++i) {
    auto* item = new QListWidgetItem(AnsiToQString(FCaptions[i]));
    item->setData(ComponentRole, QVariant::fromValue<void*>(FComponents[i].get()));
    if (FImages) item->setIcon(FImages->Icon(FImageIndexes[i]));
    ListView->addItem(item);
  }
}
