// The form editor's new controls: dropped from an element palette, prepared
// for design, and the callbacks and property editors of the hosted window.
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "access/KdbTableComponent.h"

#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldFormEditorCallbacks.h"
#include "app/designers/HldFormEditorClipboard.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/designers/HldFormEditorProperties.h"
#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDateTimePicker.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldMaskElement.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/designer/ControlDesigner.h"

namespace {

// Sets the caption by property name, so it works for any class that has one; a conversion error is
// swallowed, other exceptions reach the caller.
void SetCaptionText(TComponent& Control, const std::string& Caption) {
  try {
    SetPropertyText(Control, "Caption", Caption);
  } catch (const EConvertError&) {
    // A class without a caption.
  }
}

}  // namespace

// --- Callbacks and property editors ---

void THldFormEditorForm::ConnectPropertyEditors() {
  // The property editors are built on the callbacks object, so they are released before it.
  // Without a data window both stay null.
  FProperties.reset();
  FCallbacks.reset();
  if (FDataWindow == nullptr) return;
  FCallbacks = std::make_unique<THldFormEditorCallbacks>(*FDataWindow);
  FCallbacks->Project = Project;
  FCallbacks->Scripting = Scripting;
  // The form's own handlers are looked up when the callback runs, not now, so they may be set or
  // changed later. A data set that is not a TKdbTable is reported as no table.
  FCallbacks->OnGetTable = [this](const std::string& TableFileName) -> KdbDataSet::TKdbTable* {
    return OnGetTable ? dynamic_cast<KdbDataSet::TKdbTable*>(OnGetTable(TableFileName)) : nullptr;
  };
  FCallbacks->OnNewMacro = [this](std::string& Name) {
    if (OnNewMacro) OnNewMacro(Name);
  };
  FCallbacks->OnModified = [this] { MarkModified(true); };
  FCallbacks->ExecuteDialog = [this](QDialog& Dialog) { return RunDialog(Dialog); };
  FProperties = std::make_unique<THldFormEditorProperties>(*FDataWindow, *FCallbacks);
  // Asked anew for each edit, in the designer's order. EditProperty takes the first entry as the
  // control being edited, and the font and colour editors apply their result to all entries.
  FProperties->Selection = [this] {
    std::vector<TComponent*> selected;
    for (int i = 0; i < FDesigner->SelectionCount(); ++i)
      if (auto* component = dynamic_cast<TComponent*>(FDesigner->Selection(i))) selected.push_back(component);
    return selected;
  };
  FProperties->OnModified = [this] { MarkModified(true); };
  FProperties->OnRebuildInspector = [this] {
    if (FInspector) FInspector->Refresh();
  };
  FProperties->OnGridColumnsEdited = [this] { GridColumnsEdited = true; };
  // The whole edit runs as one change. EditProperty's result is not used here; handled tells
  // whether one of the form editor's own editors took the property, and the inspector is refreshed
  // either way, also after a cancelled dialog.
  OnInspectorCallEditor = [this](const std::string& PropertyName) {
    bool handled = false;
    RunAsChange([&] { FProperties->EditProperty(PropertyName, handled); });
    // A control's own editor (hint, pattern, error message) sets its value
    // after marking the change: the model takes it now, so that the next
    // change's undo copy holds it.
    if (!handled && FDesigner->Modified && FDataWindow != nullptr) FDataWindow->UpdateFormModel();
    if (FInspector) FInspector->Refresh();
  };
  OnInspectorValueChanged = [this](const std::string& PropertyName) {
    FProperties->PropertyChanged(PropertyName, true);
  };
  OnInspectorExternalEditorEnabled = [](const std::string& PropertyName) {
    return THldFormEditorProperties::HasExternalEditor(PropertyName);
  };
  FDesigner->OnSelectControl = [this](QWidget* Control) {
    if (auto* mask = dynamic_cast<IHldMaskControl*>(Control)) FCallbacks->SetCheckCallbacks(*mask);
  };
  // Goes the same way as the inspector's button. The grid has to be selected first, because the
  // editor works on the selection and not on the control clicked.
  FDesigner->OnControlDblClick = [this](QWidget* Control) {
    if (dynamic_cast<THldDataGrid*>(Control) == nullptr) return;
    FDesigner->Select(Control);
    OnInspectorCallEditor("DataGridColumns");
  };
  // Without a DraggedPrototype handler the prototype is null, which AcceptsPrototype refuses; the
  // drop below is then a no-op for the same reason.
  FDesigner->OnDragOver = [this](QWidget*, QPoint, bool& Accept) {
    Accept = AcceptsPrototype(DraggedPrototype ? DraggedPrototype() : nullptr);
  };
  FDesigner->OnDragDrop = [this](QWidget* Widget, QPoint At) {
    DropPrototype(DraggedPrototype ? DraggedPrototype() : nullptr, Widget, At);
  };
}

// --- Placing ---

bool THldFormEditorForm::AcceptsPrototype(TComponent* Prototype) {
  return Prototype != nullptr && MaskControlOf(Prototype) != nullptr;
}

// Finds the widget that takes a drop on Widget and converts At from Widget's coordinates to those
// of the result. On an ordinary control at (40, 60), a drop at (5, 3) becomes (45, 63) in its
// parent. Null comes back only when no window is hosted.
QWidget* THldFormEditorForm::DropParent(QWidget* Widget, QPoint& At) const {
  if (FDataWindow == nullptr) return nullptr;
  QWidget* page = FDataWindow->Page();
  if (Widget == nullptr || Widget == FDataWindow || Widget == page) {
    // Without a Widget the point is taken to be in page coordinates already.
    if (Widget != nullptr && Widget != page) At = page->mapFrom(Widget, At);
    return page;
  }
  if (dynamic_cast<THldTabSheet*>(Widget) != nullptr) return Widget;
  if (auto* pages = dynamic_cast<THldPageControl*>(Widget)) {
    // A drop on the tab area goes to the sheet shown: the page control
    // itself holds nothing that a form stores.
    if (QWidget* sheet = pages->currentWidget()) {
      At = sheet->mapFrom(Widget, At);
      // A drop on the tabs lies above the sheet. With the sheet at (2, 24), a drop at (40, 10)
      // maps to (38, -14) and is moved to (38, 0), so that the control does not start outside the
      // sheet.
      At.setX(std::max(0, At.x()));
      At.setY(std::max(0, At.y()));
      return sheet;
    }
  }
  // Any other control: its parent, the point moved by its place.
  At += Widget->pos();
  QWidget* parent = Widget->parentWidget();
  return parent != nullptr ? parent : page;
}

// The palette's prototype stays where it is; the form gets a clone. Returns the new control, or
// null when nothing was placed.
TComponent* THldFormEditorForm::DropPrototype(TComponent* Prototype, QWidget* Widget, QPoint At) {
  if (FDataWindow == nullptr || !AcceptsPrototype(Prototype)) return nullptr;
  QWidget* parent = DropParent(Widget, At);
  // Checked before cloning, so that no clone is left over without a place to go.
  if (parent == nullptr) return nullptr;
  TComponent* control = MaskControlOf(Prototype)->Clone(FDataWindow);
  if (control == nullptr) return nullptr;
  // PlaceNewControl takes top before left, hence y before x.
  RunAsChange([&] { PlaceNewControl(control, parent, At.y(), At.x()); });
  return control;
}

// Takes a control into the hosted window, for design and with a name of its own. Does nothing for
// a component that has no widget or is no mask control.
void THldFormEditorForm::AddToWindow(TComponent* Control, QWidget* Parent) {
  QWidget* widget = WidgetOf(Control);
  IHldMaskControl* mask = MaskControlOf(Control);
  if (widget == nullptr || mask == nullptr) return;
  // Qt hides a widget whose parent changes; the show() below brings it back.
  if (widget->parentWidget() != Parent) widget->setParent(Parent);
  // A name of the prototype stays when it is free.
  if (!mask->GetHldName().empty()) mask->SetHldName(FreeControlName(*FDataWindow, mask->GetHldName(), Control));
  FDataWindow->AddControl(Control);
  FDataWindow->AssignUniqueControlName(Control);
  Control->SetDesigning(true);
  widget->show();
  PrepareControl(widget);
  MarkModified(true);
}

// Places a control just made and gives it the defaults of a new one. The steps build on each
// other: the window gives the name, the name becomes the caption, and the data source must be set
// before the defaults that depend on the field are read.
void THldFormEditorForm::PlaceNewControl(TComponent* Control, QWidget* Parent, int32_t Top, int32_t Left) {
  QWidget* widget = WidgetOf(Control);
  IHldMaskControl* mask = MaskControlOf(Control);
  if (widget == nullptr || mask == nullptr) return;
  widget->move(Left, Top);
  AddToWindow(Control, Parent);
  // Selected before it is aligned, and aligned only when the designer snaps to the grid.
  FDesigner->Select(widget);
  if (FDesigner->SnapToGrid) FDesigner->AlignToGrid(widget);

  // Taken only to learn the element's type and whether it is a field. Without an element the type
  // counts as 0 and the control as unbound.
  std::unique_ptr<THldMaskElement> element = mask->CreateElement();
  const int16_t type = element != nullptr ? element->ElementType : 0;
  // Read after AddToWindow, which may have changed the name to a free one.
  const std::string name = mask->GetHldName();
  // Type -10, the reference, is left out: it keeps the caption it was cloned with.
  if (auto* label = dynamic_cast<THldLabel*>(Control); label != nullptr && type != -10) {
    SetCaptionText(*Control, name);
    label->SetLabelTransparent(true);
    if (auto* formula = dynamic_cast<THldFormulaLabel*>(Control))
      formula->SetFormula("'Aktuelles Datum: ' + DateStr(Today)");
  }
  // Only type -6, the plain button, is captioned with its name; a button of another type keeps its
  // own text.
  if (auto* button = dynamic_cast<THldButton*>(Control); button != nullptr && type == -6) button->SetCaption(name);
  if (auto* check = dynamic_cast<THldCheckBox*>(Control)) check->SetCaption(name);
  const bool bound = dynamic_cast<THldMaskField*>(element.get()) != nullptr;
  if (bound) mask->SetDataSource(FDataWindow->DataSource());
  if (auto* picker = dynamic_cast<THldDateTimePicker*>(Control); picker != nullptr && !mask->GetDataField().empty())
    picker->SetDataField(mask->GetDataField());
  if (auto* relation = dynamic_cast<THldDBRelationEdit*>(Control)) relation->SetLineCount(3);
  if (auto* pages = dynamic_cast<THldPageControl*>(Control)) {
    // NewPage takes no argument, so the page control is selected before it is called. Afterwards
    // the first of the two pages is shown and the selection goes back to the page control.
    FDesigner->Select(widget);
    NewPage();
    NewPage();
    pages->setCurrentIndex(0);
    FDesigner->Select(widget);
  }
  PrepareControl(widget);
  // Field-dependent defaults: the control written into an element of its
  // own and read back.
  if (bound && !mask->GetDataField().empty()) {
    // A fresh element, since the one above was made before the caption and the data source were
    // set.
    std::unique_ptr<THldMaskElement> own = mask->CreateElement();
    mask->WriteProperties(*own);
    mask->ReadProperties(*own);
    // Reading its element back leaves a combo box the list it was written
    // with; a Boolean or enumeration column gives it its values.
    if (auto* combo = dynamic_cast<THldComboBox*>(Control)) combo->LoadListFromColumn();
  }
  // Reading the properties back may have changed the control's bounds, so the grabs are refreshed
  // last.
  FDesigner->RefreshGrabs();
  UpdateActionStates();
}

// Connects a mask control to the designer's callbacks and project lists; other widgets are
// ignored. A new control passes here twice, from AddToWindow and again from PlaceNewControl, so
// each step must bear being repeated.
void THldFormEditorForm::PrepareControl(QWidget* Control) {
  auto* mask = dynamic_cast<IHldMaskControl*>(Control);
  if (mask == nullptr) return;
  // The column editors of a grid are kept out of sight.
  if (Control->parentWidget() != nullptr && dynamic_cast<THldDataGrid*>(Control->parentWidget()) != nullptr) {
    Control->setEnabled(false);
    Control->move(Control->x(), -1000);
  }
  if (FCallbacks != nullptr) FCallbacks->SetDesignerCallbacks(*mask);
  ConnectProjectLists(Control);
  if (FDataWindow != nullptr) FDataWindow->AssignUniqueControlName(dynamic_cast<TComponent*>(Control));
}

void THldFormEditorForm::ConnectProjectLists(QWidget* Control) {
  // The lists come from the callbacks of the moment: the editor makes new
  // ones when it hosts another window.
  auto forms = [this](const std::string& Table) {
    // Without callbacks the list is empty rather than null, so the handlers can use the result
    // without a check.
    return FCallbacks != nullptr ? FCallbacks->GetFormsOfTable(Table) : std::make_unique<TStringList>();
  };
  auto tables = [this] { return FCallbacks != nullptr ? FCallbacks->GetTableNames() : std::make_unique<TStringList>(); };
  if (auto* lookup = dynamic_cast<THldLookupTableEdit*>(Control)) {
    lookup->OnGetLookupForms = [forms](THldLookupTableEdit&, const std::string& Table) { return forms(Table); };
    lookup->OnGetLookupTables = [tables](THldLookupTableEdit&) { return tables(); };
  } else if (auto* relation = dynamic_cast<THldDBRelationEdit*>(Control)) {
    relation->OnGetLookupForms = [forms](THldDBRelationEdit&, const std::string& Table) { return forms(Table); };
  } else if (auto* grid = dynamic_cast<THldDataGrid*>(Control)) {
    // Besides the lists, a grid in the designer gets fixed column widths.
    grid->SetFixedColumnWidths(true);
    grid->OnGetTableList = [tables](TObject*, TStringList& List) {
      // Held in a local so that the list outlives the loop over its strings.
      const std::unique_ptr<TStringList> names = tables();
      for (const std::string& name : names->Strings()) List.Add(name);
    };
    // A grid on another table is connected to the window anew.
    grid->OnTableNameChanged = [this, grid](TObject*) {
      if (FDataWindow != nullptr) FDataWindow->AddControl(grid);
    };
  }
}
