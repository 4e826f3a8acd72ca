#include "app/datawindows/HldFormPages.h"

#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/Controls.h"

namespace {

// Deleted controls stand at the top -10000.
constexpr int DeletedTop = -9999;

IHldMaskControl* MaskOf(QWidget* Widget) { return MaskControlOf(ComponentOf(Widget)); }

bool InDataGrid(QWidget* Widget) {
  IHldMaskControl* parent = Widget->parentWidget() ? MaskOf(Widget->parentWidget()) : nullptr;
  return parent != nullptr && parent->GetElementType() == "DataGrid";
}

// The container's own controls in child order, the deleted ones left out.
std::vector<QWidget*> OwnControls(QWidget* Container) {
  std::vector<QWidget*> list;
  for (QObject* child : Container->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && MaskOf(widget) != nullptr && widget->y() >= DeletedTop) list.push_back(widget);
  }
  return list;
}

// The windowed controls inside the container in tab order, none of a data
// grid's.
std::vector<QWidget*> TabOrder(QWidget* Container) {
  std::vector<QWidget*> list;
  // The focus chain holds every widget of the window once; the guard ends
  // the walk should it ever not come back.
  int32_t guard = 1 << 20;
  for (QWidget* w = Container->nextInFocusChain(); w != nullptr && w != Container && guard-- > 0;
       w = w->nextInFocusChain()) {
    if (!Container->isAncestorOf(w) || MaskOf(w) == nullptr || InDataGrid(w)) continue;
    auto* props = dynamic_cast<THldControlProps*>(ComponentOf(w));
    if (props != nullptr && props->Windowed) list.push_back(w);
  }
  return list;
}

bool Contains(const std::vector<QWidget*>& List, QWidget* Widget) {
  return std::find(List.begin(), List.end(), Widget) != List.end();
}

void Erase(std::vector<QWidget*>& List, QWidget* Widget) { std::erase(List, Widget); }

void WriteControl(THldMaskPage& Page, QWidget* Widget) {
  IHldMaskControl* control = MaskOf(Widget);
  std::unique_ptr<THldMaskElement> element = control->CreateElement();
  if (!element) return;
  control->WriteProperties(*element);
  THldMaskElement* written = element.get();
  Page.AddElement(std::move(element));
  auto* pageControl = dynamic_cast<THldPageControl*>(Widget);
  auto* pages = dynamic_cast<THldPageControlElement*>(written);
  if (pageControl == nullptr || pages == nullptr) return;
  size_t index = 0;
  for (int32_t i = 0; i < pageControl->PageCount(); ++i) {
    THldTabSheet* sheet = pageControl->Page(i);
    if (sheet == nullptr) continue;
    if (index < pages->Pages.size()) FillPageFromControls(*pages->Pages[index], sheet);
    ++index;
  }
}

}  // namespace

void AppendControlElement(THldMaskPage& Page, QWidget* Control) {
  if (MaskOf(Control) != nullptr) WriteControl(Page, Control);
}

void FillPageFromControls(THldMaskPage& Page, QWidget* Container) {
  std::vector<QWidget*> own = OwnControls(Container);
  std::vector<QWidget*> tabs = TabOrder(Container);
  while (!own.empty()) {
    QWidget* first = own.front();
    if (!Contains(tabs, first)) {
      // Out of the tab order: written at its own place.
      WriteControl(Page, first);
      own.erase(own.begin());
    } else if (first == tabs.front()) {
      WriteControl(Page, first);
      own.erase(own.begin());
      tabs.erase(tabs.begin());
    } else {
      QWidget* next = tabs.front();
      if (Contains(own, next)) {
        WriteControl(Page, next);
        Erase(own, next);
      }
      tabs.erase(tabs.begin());
    }
  }
}
