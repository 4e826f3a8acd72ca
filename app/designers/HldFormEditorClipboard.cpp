// The form editor's copy and paste of controls.
#include "app/designers/HldFormEditorClipboard.h"

#include <QWidget>

#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldFormPages.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/Controls.h"

namespace {

// The published properties a control keeps outside its element.
std::vector<std::pair<std::string, std::string>> ExtraProperties(TComponent* Control) {
  if (auto* combo = dynamic_cast<THldComboBox*>(Control)) return {{"DefaultValue", combo->DefaultValue()}};
  return {};
}

class TPaste {
public:
  TPaste(THldDataWindow& Window, THldPastedControls& Result) : FWindow(Window), FResult(Result) {}

  // The control of Element on Parent, or null (the message noted).
  TComponent* Create(const THldMaskElement& Element, QWidget* Parent,
                     const std::vector<std::pair<std::string, std::string>>& Properties) {
    TComponent* control = nullptr;
    try {
      control = CreateMaskControl(Element, &FWindow, Parent, FWindow.DataSource());
    } catch (const Exception& E) {
      FResult.Messages.push_back(Format(Utf8ToAnsi("Element %s kann nicht eingefügt werden.\r\n"), {Element.Name}) +
                                 WideToAnsi(E.Message()) + ".");
      return nullptr;
    }
    if (control == nullptr) {
      FResult.Messages.push_back(UnknownElementTypeMessage(Element.ElementType));
      return nullptr;
    }
    for (const auto& [name, value] : Properties) {
      try {
        SetPropertyText(*control, name, value);
      } catch (const EConvertError&) {
        // A property this class does not publish, or a value it refuses.
      }
    }
    IHldMaskControl* mask = MaskControlOf(control);
    mask->SetHldName(FreeControlName(FWindow, Element.Name, control));
    FWindow.AddControl(control);
    FillSheets(Element, control);
    return control;
  }

private:
  // A page control's sheets take the controls of its element's pages.
  void FillSheets(const THldMaskElement& Element, TComponent* Control) {
    auto* pages = dynamic_cast<THldPageControl*>(Control);
    auto* element = dynamic_cast<const THldPageControlElement*>(&Element);
    if (pages == nullptr || element == nullptr) return;
    for (int32_t i = 0; i < pages->PageCount() && size_t(i) < element->Pages.size(); ++i)
      for (const auto& inner : element->Pages[size_t(i)]->Elements) Create(*inner, pages->Page(i), {});
  }

  THldDataWindow& FWindow;
  THldPastedControls& FResult;
};

}  // namespace

std::string CopyControlsText(const std::vector<TComponent*>& Controls, const TComponent* Window) {
  std::vector<THldClipboardElement> items;
  THldMaskPage page;
  for (auto it = Controls.rbegin(); it != Controls.rend(); ++it) {
    if (*it == Window || MaskControlOf(*it) == nullptr) continue;
    AppendControlElement(page, WidgetOf(*it));
    if (page.Elements.empty()) continue;
    items.push_back({std::move(page.Elements.back()), ExtraProperties(*it)});
    page.Elements.pop_back();
  }
  return WriteElementClipboard(items);
}

std::string FreeControlName(THldDataWindow& Window, const std::string& Name, const TComponent* Self) {
  auto taken = [&](const std::string& Candidate) {
    const TComponent* control = Window.FindControlByName(Candidate);
    const TComponent* component = Window.FindComponent(MakeValidIdentifier(Candidate));
    return (control != nullptr && control != Self) || (component != nullptr && component != Self);
  };
  if (Name.empty() || !taken(Name)) return Name;
  for (int32_t n = 1;; ++n)
    if (!taken(Name + std::to_string(n))) return Name + std::to_string(n);
}

void MovePastedControl(int32_t& Left, int32_t& Top, int32_t ClientWidth, int32_t ClientHeight) {
  Top += 10;
  Left += 20;
  if (Top > ClientHeight) Top = 10;
  if (Left > ClientWidth) Left = 10;
}

THldPastedControls CreatePastedControls(THldDataWindow& Window, QWidget* Parent,
                                        const THldElementClipboardContents& Contents) {
  THldPastedControls result;
  TPaste paste(Window, result);
  for (const THldClipboardElement& item : Contents.Elements) {
    TComponent* control = paste.Create(*item.Element, Parent, item.Properties);
    if (control == nullptr) continue;
    QWidget* widget = WidgetOf(control);
    int32_t left = widget->x();
    int32_t top = widget->y();
    MovePastedControl(left, top, Parent->contentsRect().width(), Parent->contentsRect().height());
    widget->move(left, top);
    result.Controls.push_back(control);
  }
  for (int16_t type : Contents.UnknownTypes) result.Messages.push_back(UnknownElementTypeMessage(type));
  if (Contents.Status == THldElementClipboardStatus::Incomplete)
    result.Messages.push_back(ElementClipboardMessage(Contents.Status, int32_t(result.Controls.size())));
  return result;
}
