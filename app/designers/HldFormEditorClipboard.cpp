// The form editor's copy and paste of controls.
#include "app/designers/HldFormEditorClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QWidget>
#include <functional>
#include <string>
#include <unordered_set>

#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldFormPages.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// The published properties a control keeps outside its element.
std::vector<std::pair<std::string, std::string>> ExtraProperties(TComponent* Control) {
  // Create sets these pairs again through SetPropertyText, so the name here has to be the one the
  // class publishes. Controls of other classes have nothing to add.
  if (auto* combo = dynamic_cast<THldComboBox*>(Control)) return {{"DefaultValue", combo->DefaultValue()}};
  return {};
}

// Name, or Name followed by the first of 1, 2, ... that Taken leaves free.
std::string FirstFreeName(const std::string& Name, const std::function<bool(const std::string&)>& Taken) {
  // An empty name is returned as it is, so nameless controls stay nameless instead of becoming 1,
  // 2 and so on. With Betrag and Betrag1 taken, Betrag gives Betrag2.
  if (Name.empty() || !Taken(Name)) return Name;
  for (int32_t n = 1;; ++n)
    if (!Taken(Name + std::to_string(n))) return Name + std::to_string(n);
}

// The state of one paste: the names in use and the result that collects messages. Create makes one
// control and calls itself through FillSheets for the controls on a page control's sheets, so
// nested controls draw on the same set of names.
class TPaste {
public:
  TPaste(THldDataWindow& Window, THldPastedControls& Result) : FWindow(Window), FResult(Result) {
    // The names are gathered once: a look-up of each through the window
    // would make a large paste quadratic.
    Window.ForEachControl([&](TComponent* Control, bool&) { NoteName(dynamic_cast<IHldMaskControl*>(Control)); });
  }

  // The control of Element on Parent, or null (the message noted).
  TComponent* Create(const THldMaskElement& Element, QWidget* Parent,
                     const std::vector<std::pair<std::string, std::string>>& Properties) {
    TComponent* control = nullptr;
    try {
      control = CreateMaskControl(Element, &FWindow, Parent, FWindow.DataSource());
    } catch (const Exception& E) {
      // The literal is converted because the messages are kept in Windows-1252, while the source
      // text is UTF-8.
      FResult.Messages.push_back(Format(Utf8ToAnsi("Element %s kann nicht eingefügt werden.\r\n"), {Element.Name}) +
                                 WideToAnsi(E.Message()) + ".");
      return nullptr;
    }
    // Null without an exception means the factory knows no control for this element type.
    if (control == nullptr) {
      FResult.Messages.push_back(UnknownElementTypeMessage(Element.ElementType));
      return nullptr;
    }
    // Each property has its own try block, so one that is refused does not keep the following ones
    // from being set.
    for (const auto& [name, value] : Properties) {
      try {
        SetPropertyText(*control, name, value);
      } catch (const EConvertError&) {
        // A property this class does not publish, or a value it refuses.
      }
    }
    IHldMaskControl* mask = MaskControlOf(control);
    // The sheets come into being with the page control, so their names are noted before it gets
    // its own and it cannot take the name of one of its sheets.
    if (auto* pages = dynamic_cast<THldPageControl*>(control))
      for (int32_t i = 0; i < pages->PageCount(); ++i) NoteName(dynamic_cast<IHldMaskControl*>(pages->Page(i)));
    // A candidate must be free both as a control name and as a component identifier, since
    // different names can turn into the same identifier. The new control itself may already be
    // found as a component of the window and does not block its own name.
    mask->SetHldName(FirstFreeName(Element.Name, [&](const std::string& Candidate) {
      const TComponent* component = FWindow.FindComponent(MakeValidIdentifier(Candidate));
      return FNames.count(Candidate) != 0 || (component != nullptr && component != control);
    }));
    // Noted at once so that the next element sees it: three elements named Betrag become Betrag,
    // Betrag1 and Betrag2.
    NoteName(mask);
    FWindow.AddControl(control);
    // Filled after the page control has its name, so when both want the same one the page control
    // keeps it and the inner control is numbered.
    FillSheets(Element, control);
    return control;
  }

private:
  // A page control's sheets take the controls of its element's pages.
  void FillSheets(const THldMaskElement& Element, TComponent* Control) {
    auto* pages = dynamic_cast<THldPageControl*>(Control);
    auto* element = dynamic_cast<const THldPageControlElement*>(&Element);
    if (pages == nullptr || element == nullptr) return;
    // Stops at the smaller of the two page counts. Inner controls get no property lines and their
    // pointers are not added to the result, so the caller neither shifts nor selects them; they
    // keep their place on the sheet.
    for (int32_t i = 0; i < pages->PageCount() && size_t(i) < element->Pages.size(); ++i)
      for (const auto& inner : element->Pages[size_t(i)]->Elements) Create(*inner, pages->Page(i), {});
  }

  void NoteName(IHldMaskControl* Mask) {
    if (Mask != nullptr) FNames.insert(Mask->GetHldName());
  }

  THldDataWindow& FWindow;
  THldPastedControls& FResult;
  // The names the window's controls bear.
  std::unordered_set<std::string> FNames;
};

}  // namespace

std::string CopyControlsText(const std::vector<TComponent*>& Controls, const TComponent* Window) {
  std::vector<THldClipboardElement> items;
  // A scratch page that holds at most one element: each round appends one, moves it out and drops
  // the emptied entry.
  THldMaskPage page;
  for (auto it = Controls.rbegin(); it != Controls.rend(); ++it) {
    if (*it == Window || MaskControlOf(*it) == nullptr) continue;
    AppendControlElement(page, WidgetOf(*it));
    // A control that yields no element is skipped. The test works only because the page is empty
    // at the start of each round.
    if (page.Elements.empty()) continue;
    items.push_back({std::move(page.Elements.back()), ExtraProperties(*it)});
    page.Elements.pop_back();
  }
  return WriteElementClipboard(items);
}

// Looks each candidate up in the window, which suits a single name; a paste uses its gathered set
// instead. Self is exempt, so a control may keep the name it already bears.
std::string FreeControlName(THldDataWindow& Window, const std::string& Name, const TComponent* Self) {
  auto taken = [&](const std::string& Candidate) {
    const TComponent* control = Window.FindControlByName(Candidate);
    const TComponent* component = Window.FindComponent(MakeValidIdentifier(Candidate));
    return (control != nullptr && control != Self) || (component != nullptr && component != Self);
  };
  return FirstFreeName(Name, taken);
}

void MovePastedControl(int32_t& Left, int32_t& Top, int32_t ClientWidth, int32_t ClientHeight) {
  Top += 10;
  Left += 20;
  // Only a position past the edge wraps: with a height of 200, a top of 190 becomes 200 and stays,
  // while 191 becomes 201 and then 10. Left and top wrap independently.
  if (Top > ClientHeight) Top = 10;
  if (Left > ClientWidth) Left = 10;
}

THldPastedControls CreatePastedControls(THldDataWindow& Window, QWidget* Parent,
                                        const THldElementClipboardContents& Contents) {
  THldPastedControls result;
  TPaste paste(Window, result);
  for (const THldClipboardElement& item : Contents.Elements) {
    TComponent* control = paste.Create(*item.Element, Parent, item.Properties);
    // The reason is already among the messages, and the remaining elements are still pasted.
    if (control == nullptr) continue;
    QWidget* widget = WidgetOf(control);
    int32_t left = widget->x();
    int32_t top = widget->y();
    MovePastedControl(left, top, Parent->contentsRect().width(), Parent->contentsRect().height());
    widget->move(left, top);
    result.Controls.push_back(control);
  }
  for (int16_t type : Contents.UnknownTypes) result.Messages.push_back(UnknownElementTypeMessage(type));
  // The count covers the top-level controls really made, so it is taken after the loop; elements
  // that failed and controls on sheets are not in it.
  if (Contents.Status == THldElementClipboardStatus::Incomplete)
    result.Messages.push_back(ElementClipboardMessage(Contents.Status, int32_t(result.Controls.size())));
  return result;
}

// --- The editor's commands ---

QLineEdit* THldFormEditorForm::FocusedInspectorField() const {
  // Copy, cut and paste ask this first: while the inspector's edit field has the focus they act on
  // its text, otherwise on the controls.
  QLineEdit* field = FInspector ? FInspector->EditField() : nullptr;
  return field != nullptr && field->hasFocus() ? field : nullptr;
}

void THldFormEditorForm::CopySelection() {
  if (QLineEdit* field = FocusedInspectorField()) {
    field->copy();
    return;
  }
  if (FDataWindow == nullptr) return;
  std::vector<TComponent*> selected;
  for (int i = 0; i < FDesigner->SelectionCount(); ++i)
    if (auto* component = dynamic_cast<TComponent*>(FDesigner->Selection(i))) selected.push_back(component);
  // Sheets go with their page control, never alone.
  std::erase_if(selected, [](TComponent* Control) { return dynamic_cast<THldTabSheet*>(Control) != nullptr; });
  const std::string text = CopyControlsText(selected, FDataWindow);
  // The text is read back to see whether it holds any element. If not, the clipboard keeps what it
  // had.
  if (ReadElementClipboard(text).Elements.empty()) return;
  // Not freed here, because the clipboard takes ownership in setMimeData.
  auto* data = new QMimeData;
  // The same text goes out twice: as raw bytes under the editor's own format, which pasting
  // prefers, and below as plain text.
  data->setData(QString::fromLatin1(HldElementClipboardMimeType.data(), int(HldElementClipboardMimeType.size())),
                QByteArray(text.data(), qsizetype(text.size())));
  data->setText(AnsiToQString(text));
  QGuiApplication::clipboard()->setMimeData(data);
}

void THldFormEditorForm::CutSelection() {
  if (QLineEdit* edit = FocusedInspectorField()) {
    // Leaves before MarkModified, so a read-only field does not make the form count as changed.
    if (edit->isReadOnly()) return;
    edit->cut();
    MarkModified(true);
    return;
  }
  // Copying has to come first, as deleting removes the controls it reads. Both run inside one
  // change.
  RunAsChange([this] {
    CopySelection();
    DeleteSelection();
  });
}

// Chooses the target by the first selected control alone: a sheet takes the paste itself, a page
// control passes it to its current sheet, and a control lying on a sheet shares that sheet.
// Everything else goes to the window's page. The data window must exist.
QWidget* THldFormEditorForm::PasteParent() const {
  QWidget* page = FDataWindow->Page();
  if (FDesigner->SelectionCount() == 0) return page;
  QWidget* first = FDesigner->Selection(0);
  if (dynamic_cast<THldTabSheet*>(first) != nullptr) return first;
  if (auto* pages = dynamic_cast<THldPageControl*>(first))
    return pages->currentWidget() != nullptr ? pages->currentWidget() : page;
  if (first != FDataWindow && dynamic_cast<THldTabSheet*>(first->parentWidget()) != nullptr)
    return first->parentWidget();
  return page;
}

void THldFormEditorForm::PasteControls() {
  if (QLineEdit* edit = FocusedInspectorField()) {
    if (edit->isReadOnly()) return;
    edit->paste();
    MarkModified(true);
    return;
  }
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return;
  const QString mime =
      QString::fromLatin1(HldElementClipboardMimeType.data(), int(HldElementClipboardMimeType.size()));
  std::string text;
  // Without the editor's own format the plain text is tried, so a copy that passed through a text
  // editor can still be pasted.
  if (data->hasFormat(mime)) {
    const QByteArray bytes = data->data(mime);
    text.assign(bytes.constData(), size_t(bytes.size()));
  } else {
    text = QStringToAnsi(data->text());
  }
  PasteElementText(text);
}

std::vector<TComponent*> THldFormEditorForm::PasteElementText(const std::string& Text) {
  if (FDataWindow == nullptr) return {};
  auto inform = [](const std::string& Message) {
    MessageBox(AnsiToWide(Message), u"Information", MB_OK | MB_ICONINFORMATION);
  };
  const THldElementClipboardContents contents = ReadElementClipboard(Text);
  // Only these two states end the paste. An incomplete text goes on with the elements that could
  // be read, and its message is shown at the end.
  if (contents.Status == THldElementClipboardStatus::NoElements ||
      contents.Status == THldElementClipboardStatus::NewerVersion) {
    inform(ElementClipboardMessage(contents.Status, 0));
    return {};
  }
  // Determined before the change starts, because the selection it depends on is cleared in there.
  QWidget* parent = PasteParent();
  THldPastedControls pasted;
  RunAsChange([&] {
    pasted = CreatePastedControls(*FDataWindow, parent, contents);
    FDesigner->ClearSelection();
    for (TComponent* control : pasted.Controls) {
      // The model still holds the form before the paste: one snapshot, one
      // rebuild at the end.
      MarkModified(true);
      control->SetDesigning(true);
      QWidget* widget = WidgetOf(control);
      widget->show();
      PrepareControl(widget);
    }
    // Snapped while nothing is selected: each snap repaints the grabs of the
    // whole selection.
    if (FDesigner->SnapToGrid)
      for (TComponent* control : pasted.Controls) FDesigner->AlignToGrid(WidgetOf(control));
    std::vector<QWidget*> widgets;
    for (TComponent* control : pasted.Controls) widgets.push_back(WidgetOf(control));
    FDesigner->SetSelection(widgets);
  });
  // When nothing was pasted the selection is left empty, so the window itself is selected instead.
  if (pasted.Controls.empty() && FDesigner->SelectionCount() == 0) FDesigner->Select(FDataWindow);
  FDesigner->RefreshGrabs();
  // Shown only after the change is complete, so the form is in its final state while the boxes are
  // open.
  for (const std::string& message : pasted.Messages) inform(message);
  UpdateActionStates();
  return pasted.Controls;
}
