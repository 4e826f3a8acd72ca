// The form editor's commands: keys, alignment and size, front and back,
// select all, delete, find, tab order, pages, menu structure and the grid
// settings.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldEditAreaFrm.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/designers/HldFormEditorGridDialog.h"
#include "app/designers/HldMenuEditFrm.h"
#include "app/designers/HldTabOrderDialog.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// Gives the controls their list position as tab order.
void ApplyTabOrder(const std::vector<QWidget*>& Controls) {
  // Links neighbours from front to back, for A, B, C first (A, B), then (B, C). The call moves the
  // second widget behind the first, so linking (B, C) before (A, B) would tear B away from C. A
  // list of one control or none changes nothing.
  for (size_t i = 1; i < Controls.size(); ++i) QWidget::setTabOrder(Controls[i - 1], Controls[i]);
}

// The windowed controls of Parent in tab order, without those kept out of
// sight.
std::vector<QWidget*> TabStops(QWidget* Parent) {
  std::vector<QWidget*> list;
  // A control whose top lies at -1000 or higher up counts as out of sight. The test of the parent
  // drops controls that sit deeper, such as those on a sheet when the form's page is asked for, so
  // the list covers one level of the form.
  for (TComponent* component : GetTabStopControls(Parent))
    if (auto* widget = dynamic_cast<QWidget*>(component); widget != nullptr && widget->y() > -1000 &&
                                                           widget->parentWidget() == Parent)
      list.push_back(widget);
  return list;
}

}  // namespace

// ExecuteDialog, when set, takes the place of the modal loop, and its result counts as the user's
// answer. Callers read false as cancelled and leave the form unchanged.
bool THldFormEditorForm::RunDialog(QDialog& Dialog) {
  if (ExecuteDialog) return ExecuteDialog(Dialog);
  return Dialog.exec() == QDialog::Accepted;
}

// --- Keys ---

void THldFormEditorForm::KeyDown(QKeyEvent* Event, bool& Handled) {
  // Without a selection Handled stays as the caller set it, and none of the keys below has an
  // effect here.
  if (FDesigner->SelectionCount() == 0) return;
  // Other modifiers, such as the keypad flag Qt can set for arrow keys, are masked out. The exact
  // comparisons below would fail with them.
  const Qt::KeyboardModifiers mods = Event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  const int key = Event->key();
  int dx = 0, dy = 0;
  if (key == Qt::Key_Left) dx = -1;
  if (key == Qt::Key_Right) dx = 1;
  if (key == Qt::Key_Up) dy = -1;
  if (key == Qt::Key_Down) dy = 1;
  const bool arrow = dx != 0 || dy != 0;
  // The step is a distance, not a snap to the grid lines: with a grid of 8 pixels, Ctrl+Right
  // takes a control from x = 5 to 13. Without snapping it is one pixel.
  const int32_t step = FDesigner->SnapToGrid ? FDesigner->GridStep() : 1;
  if (arrow && mods == Qt::ControlModifier) {
    MoveSelection(dx * step, dy * step);
  } else if (arrow && mods == Qt::ShiftModifier) {
    SizeSelectionBy(dx * step, dy * step);
  } else if (key == Qt::Key_F && mods == Qt::ControlModifier) {
    // Ctrl+F selects the form itself; searching for an element is on Ctrl+Shift+F and Ctrl+M.
    FDesigner->ClearSelection();
    FDesigner->Select(FDataWindow);
  } else if ((key == Qt::Key_F && mods == (Qt::ControlModifier | Qt::ShiftModifier)) ||
             (key == Qt::Key_M && mods == Qt::ControlModifier)) {
    FindElementAsked();
  } else if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
    // The editor's shortcuts, should the designer have kept them from the
    // window's actions.
    DeleteSelection();
  } else if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
    if (HasUndo()) Undo();
  } else if (key == Qt::Key_A && mods == Qt::ControlModifier) {
    SelectAll();
  } else if (key == Qt::Key_C && mods == Qt::ControlModifier) {
    CopySelection();
  } else if (key == Qt::Key_X && mods == Qt::ControlModifier) {
    CutSelection();
  } else if (key == Qt::Key_V && mods == Qt::ControlModifier) {
    PasteControls();
  } else if (key == Qt::Key_F9 && mods == Qt::NoModifier) {
    TestForm();
  } else {
    // A key that is no command leaves here, before Handled is set.
    return;
  }
  // A recognised key counts as handled even if it had nothing to do, such as Ctrl+Z with an empty
  // undo list.
  Handled = true;
}

void THldFormEditorForm::MoveSelection(int32_t Dx, int32_t Dy) {
  // A move toward the far edge stops at what a form file stores; a control
  // already beyond it does not move further out.
  const int32_t edge = MaxEdgePixels();
  bool moved = false;
  for (int i = 0; i < FDesigner->SelectionCount(); ++i) {
    QWidget* control = FDesigner->Selection(i);
    // The form keeps its place on the canvas, even when it is selected together with its controls.
    if (control == FDataWindow) continue;
    QPoint at = control->pos();
    // With an edge of 1000 and a width of 100, a move by 8 from x = 895 ends at 900, not 903. From
    // x = 950 the inner limit is again 900, but the outer maximum keeps 950, so a move to the
    // right does not jump back to the left.
    if (Dx > 0) at.rx() = std::max(at.x(), std::min(at.x() + Dx, edge - control->width()));
    // The mirror case: the position may go down to -edge, and a control already further out stays
    // where it is.
    if (Dx < 0) at.rx() = std::min(at.x(), std::max(at.x() + Dx, -edge));
    if (Dy > 0) at.ry() = std::max(at.y(), std::min(at.y() + Dy, edge - control->height()));
    if (Dy < 0) at.ry() = std::min(at.y(), std::max(at.y() + Dy, -edge));
    // A control held by the limit does not count as moved. If that holds for the whole selection,
    // the form is not marked as modified.
    if (at != control->pos()) {
      control->move(at);
      moved = true;
    }
  }
  FDesigner->RefreshGrabs();
  if (moved) MarkModified(true);
}

void THldFormEditorForm::SizeSelectionBy(int32_t Dw, int32_t Dh) {
  // Sizes stay between one pixel and the far edge a form file stores.
  const int32_t edge = MaxEdgePixels();
  bool sized = false;
  for (int i = 0; i < FDesigner->SelectionCount(); ++i) {
    QWidget* control = FDesigner->Selection(i);
    // For the form its place on the canvas is left out, so the full edge is available for its
    // size.
    const int32_t left = control == FDataWindow ? 0 : control->x();
    const int32_t top = control == FDataWindow ? 0 : control->y();
    QSize size = control->size();
    // With an edge of 1000, a control at x = 950 and 40 wide grows by 20 only to 50. One already
    // 80 wide there keeps 80 but may still shrink. The upper bound is at least 1, since std::clamp
    // needs a range that is not reversed, and shrinking a width of 5 by 8 gives 1.
    if (Dw != 0) size.rwidth() = std::clamp(size.width() + Dw, 1, std::max(1, std::max(size.width(), edge - left)));
    if (Dh != 0) size.rheight() = std::clamp(size.height() + Dh, 1, std::max(1, std::max(size.height(), edge - top)));
    // A control that still reaches past the edge after growing gets its old width back. This
    // matters for a width of 0 beyond the edge, which the clamp above would raise to 1.
    if (Dw > 0 && size.width() > edge - left) size.rwidth() = control->width();
    if (Dh > 0 && size.height() > edge - top) size.rheight() = control->height();
    if (size != control->size()) {
      const QSize before = control->size();
      // An edit keeps the height of its font.
      control->resize(size);
      // The size is read again because the control may not have taken the one asked for. A resize
      // without effect does not mark the form.
      sized = sized || control->size() != before;
    }
  }
  FDesigner->RefreshGrabs();
  if (sized) MarkModified(true);
}

// --- Alignment, size, front and back ---

void THldFormEditorForm::AlignSelection(int32_t Horizontal, int32_t Vertical) {
  // Controls are aligned to one another, so one alone has nothing to align to. UpdateActionStates
  // disables the actions by the same count.
  if (FDesigner->SelectionCount() < 2) return;
  FDesigner->Align(Horizontal, Vertical);
}

void THldFormEditorForm::SizeSelection(int32_t WidthMode, int32_t HeightMode) {
  if (FDesigner->SelectionCount() < 2) return;
  FDesigner->Size(WidthMode, HeightMode);
}

void THldFormEditorForm::BringToFront() { Restack(true); }
void THldFormEditorForm::SendToBack() { Restack(false); }

// Front: on top and last in its parent's tab order; back: below and first.
void THldFormEditorForm::Restack(bool Front) {
  BeginChange();
  for (int i = 0; i < FDesigner->SelectionCount(); ++i) {
    QWidget* control = FDesigner->Selection(i);
    // The form has no siblings among its controls and is left out.
    if (control == FDataWindow) continue;
    if (Front)
      control->raise();
    else
      control->lower();
    // The order is read afresh for each control, because the pass before may have changed it.
    std::vector<QWidget*> order = TabStops(control->parentWidget());
    // From A, B, C, bringing B to the front gives A, C, B, and sending it back gives B, A, C. A
    // control that is no tab stop is not in the list and changes only its stacking.
    if (std::erase(order, control) > 0) {
      order.insert(Front ? order.end() : order.begin(), control);
      ApplyTabOrder(order);
    }
  }
  MarkModified(true);
  EndChange();
  FDesigner->RefreshGrabs();
}

// --- Selection and deletion ---

void THldFormEditorForm::SelectAll() {
  if (FDataWindow == nullptr) return;
  // The first selected control decides where to select: a sheet stands for itself, a page control
  // for its current sheet, and anything else for the form's page.
  QWidget* target = FDataWindow->Page();
  if (FDesigner->SelectionCount() > 0) {
    QWidget* first = FDesigner->Selection(0);
    if (auto* sheet = dynamic_cast<THldTabSheet*>(first))
      target = sheet;
    else if (auto* pages = dynamic_cast<THldPageControl*>(first); pages != nullptr && pages->currentWidget())
      target = pages->currentWidget();
  }
  TInspector* inspector = FInspector;
  // The inspector is taken off the designer while the selection changes and put back afterwards.
  // FInspector itself keeps its value meanwhile.
  FDesigner->SetInspector(nullptr);
  std::vector<QWidget*> controls;
  // Only direct children are taken, so from the form's page a page control is selected but not
  // what lies on its sheets.
  for (QObject* child : target->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && dynamic_cast<IHldMaskControl*>(widget) != nullptr && widget->y() > -1000)
      controls.push_back(widget);
  }
  // One change of the selection, however many controls it takes.
  FDesigner->SetSelection(controls);
  FDesigner->SetInspector(inspector);
  update();
}

void THldFormEditorForm::DeleteSelection() {
  // In the inspector's edit field Delete deletes text.
  if (FInspector && FInspector->EditField() != nullptr && FInspector->EditField()->hasFocus()) {
    QLineEdit* edit = FInspector->EditField();
    if (edit->hasSelectedText() && !edit->isReadOnly()) {
      edit->del();
      MarkModified(true);
    }
    // Returns even if no text was deleted. Otherwise a Delete typed in the inspector would go on
    // to remove the selected controls.
    return;
  }
  if (FDataWindow == nullptr) return;
  BeginChange();
  TInspector* inspector = FInspector;
  FDesigner->SetInspector(nullptr);
  // A copy is needed because the loop shortens the designer's selection. The guarded pointers turn
  // null when a widget is destroyed, so a control that went together with its selected parent is
  // skipped below.
  std::vector<QPointer<QWidget>> selected;
  for (int i = 0; i < FDesigner->SelectionCount(); ++i) selected.emplace_back(FDesigner->Selection(i));
  bool deleted = false;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    QWidget* control = *it;
    if (control == nullptr || control == FDataWindow) continue;
    // A sheet is not deleted by itself; it goes with its page control.
    if (dynamic_cast<THldTabSheet*>(control) != nullptr) continue;
    // The window must drop its pointer to the page control before the control goes, because
    // UpdateActionStates below asks for it again.
    if (control == FDataWindow->PageControl()) FDataWindow->SetPageControl(nullptr);
    // The designer lets go of the control first, so that its selection does not refer to a deleted
    // widget.
    FDesigner->RemoveFromSelection(control);
    // The snapshot is taken before the first control goes.
    if (!deleted) MarkModified(true);
    TComponent* component = dynamic_cast<TComponent*>(control);
    FDeletedControls.emplace_back(control);
    FDataWindow->DeleteControl(component);
    deleted = true;
  }
  EndChange();
  FDesigner->SetInspector(inspector);
  // Skipped sheets are still selected at this point. If nothing is, the form is selected, so the
  // inspector has an object and KeyDown does not return at once.
  if (FDesigner->SelectionCount() == 0) FDesigner->Select(FDataWindow);
  UpdateActionStates();
}

// --- Find ---

void THldFormEditorForm::FindElementAsked() {
  THldInputDialog dialog(this);
  dialog.setWindowTitle(AnsiToQString("Suche Formularelement"));
  dialog.LabelInput->setText(AnsiToQString("Elementname"));
  dialog.EditInput->clear();
  if (!RunDialog(dialog)) return;
  // Element names are compared in the ANSI code page, so the typed text is converted first.
  FindElement(QStringToAnsi(dialog.EditInput->text()));
}

bool THldFormEditorForm::FindElement(const std::string& Name) {
  // Without a form, for an unknown name, or for a component that is no widget, the result is null
  // and the message appears.
  auto* control = FDataWindow != nullptr ? dynamic_cast<QWidget*>(FDataWindow->FindControlByName(Name)) : nullptr;
  if (control == nullptr) {
    MessageBox(u"Element nicht gefunden", u"Information", MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // Every sheet on the way up shows.
  for (QWidget* w = control; w != nullptr && w != FDataWindow; w = w->parentWidget())
    if (auto* sheet = dynamic_cast<THldTabSheet*>(w))
      if (auto* pages = sheet->PageControl()) pages->setCurrentWidget(sheet);
  FDesigner->ClearSelection();
  FDesigner->Select(control);
  // Scrolled into view with its grabs.
  const QPoint at = control->mapTo(FEditArea->Canvas(), QPoint(0, 0));
  // ensureVisible takes a centre and margins. For a control of 100 by 20 at (300, 200) these are
  // (350, 210) with 70 and 30, so the area from (280, 180) to (420, 240) comes into view, 20
  // pixels more on every side.
  FEditArea->ensureVisible(at.x() + control->width() / 2, at.y() + control->height() / 2,
                           control->width() / 2 + 20, control->height() / 2 + 20);
  return true;
}

// --- Tab order ---

void THldFormEditorForm::EditTabOrder() {
  if (FDataWindow == nullptr) return;
  // The dialog orders one parent at a time: the page if the form or nothing is selected, the sheet
  // if one is selected, otherwise the parent of the first selected control.
  QWidget* parent = FDataWindow->Page();
  if (FDesigner->SelectionCount() > 0) {
    QWidget* first = FDesigner->Selection(0);
    if (first == FDataWindow)
      parent = FDataWindow->Page();
    else if (dynamic_cast<THldTabSheet*>(first) != nullptr)
      parent = first;
    else if (first->parentWidget() != nullptr)
      parent = first->parentWidget();
  }
  THldTabOrderDialog dialog(this);
  const std::vector<QWidget*> stops = TabStops(parent);
  for (QWidget* control : stops) {
    auto* mask = dynamic_cast<IHldMaskControl*>(control);
    dialog.AddEntry(mask->GetHldName() + ": " + mask->GetElementType(), dynamic_cast<TComponent*>(control));
  }
  if (dialog.Count() > 0) dialog.SetItemIndex(0);
  if (!RunDialog(dialog)) return;
  std::vector<QWidget*> order;
  // The dialog's entries are read back in their new order. Each still carries its control, so the
  // names are not looked up again.
  for (int32_t i = 0; i < dialog.Count(); ++i)
    if (auto* widget = dynamic_cast<QWidget*>(dialog.EntryControl(i))) order.push_back(widget);
  BeginChange();
  // The mark comes before the change, as in DeleteSelection, so that the snapshot holds the old
  // order.
  MarkModified(true);
  ApplyTabOrder(order);
  EndChange();
}

// --- Pages ---

THldPageControl* THldFormEditorForm::SelectedPageControl() const {
  // A control lying on a sheet does not lead to its page control; the page control or the sheet
  // itself must be selected first.
  if (FDesigner->SelectionCount() == 0) return nullptr;
  QWidget* first = FDesigner->Selection(0);
  if (auto* pages = dynamic_cast<THldPageControl*>(first)) return pages;
  if (auto* sheet = dynamic_cast<THldTabSheet*>(first)) return sheet->PageControl();
  return nullptr;
}

void THldFormEditorForm::NewPage() {
  THldPageControl* pages = SelectedPageControl();
  if (pages == nullptr) return;
  BeginChange();
  MarkModified(true);
  THldTabSheet* sheet = pages->AddPage();
  pages->ShowLastPage();
  // AddPage may return null. A new sheet needs the design state and its own grid brush, which
  // RebuildGrid gives to the sheets.
  if (sheet != nullptr) {
    sheet->SetDesigning(true);
    RebuildGrid();
  }
  EndChange();
}

void THldFormEditorForm::NextPage() {
  // Pages are turned in the window's own page control, whatever is selected. The actions are
  // updated because the first and last page disable one direction.
  if (FDataWindow != nullptr && FDataWindow->PageControl() != nullptr)
    FDataWindow->ShowPage(-2, FDataWindow->PageControl());
  UpdateActionStates();
}

void THldFormEditorForm::PriorPage() {
  if (FDataWindow != nullptr && FDataWindow->PageControl() != nullptr)
    FDataWindow->ShowPage(-3, FDataWindow->PageControl());
  UpdateActionStates();
}

// --- Menu structure, grid settings, test ---

void THldFormEditorForm::EditMenuStructure() {
  if (FDataWindow == nullptr) return;
  THldMask& form = FDataWindow->FormModel();
  THldMenuEditForm dialog(this);
  dialog.SetDataWindow(*FDataWindow);
  dialog.SortOrderListCheck->setChecked(form.ShowSortOrderList != 0);
  if (MacroList) {
    const std::vector<std::string> macros = MacroList();
    // The first three entries of the macro list are not offered. A list of three or fewer adds no
    // command.
    for (size_t i = 3; i < macros.size(); ++i) dialog.AddUserCommand(macros[i]);
  }
  // The result is not used here: the dialog's own Accepted decides whether anything is stored.
  RunDialog(dialog);
  if (!dialog.Accepted()) return;
  BeginChange();
  MarkModified(true);
  dialog.StoreFilters();
  form.ShowSortOrderList = dialog.SortOrderListCheck->isChecked() ? 1 : 0;
  EndChange();
}

void THldFormEditorForm::EditGridSettings() {
  if (FDataWindow == nullptr) return;
  THldFormEditorGridDialog dialog(this);
  dialog.SetDisplayGrid(FDisplayGrid);
  dialog.SetSnapToGrid(FDesigner->SnapToGrid);
  // The dialog works in pixels, like the designer; only the form model holds the step in form
  // units.
  dialog.SetGridSize(FDesigner->GridStep());
  if (!RunDialog(dialog)) return;
  BeginChange();
  MarkModified(true);
  FDesigner->SnapToGrid = dialog.SnapToGrid();
  FDesigner->SetGridStep(dialog.GridSize());
  THldMask& form = FDataWindow->FormModel();
  // True is stored as -1 here, but as 1 for ShowSortOrderList. Readers test for a value other than
  // 0.
  form.ShowGrid = dialog.DisplayGrid() ? -1 : 0;
  form.SnapToGrid = dialog.SnapToGrid() ? -1 : 0;
  // The step is read back from the designer, so SetGridStep must come first. The model then holds
  // the step in use, converted to a 16-bit number of form units.
  form.GridStep = static_cast<int16_t>(PixelsToFormUnitsX(FDesigner->GridStep()));
  // Comes after SetGridStep, because it rebuilds the grid tile from the new step.
  SetDisplayGrid(dialog.DisplayGrid());
  EndChange();
}

void THldFormEditorForm::TestForm() {
  if (OnTestForm) OnTestForm(*this);
}

void THldFormEditorForm::UpdateActionStates() {
  const int count = FDesigner->SelectionCount();
  const bool several = count > 1;
  // Aligning and sizing compare controls and need at least two. The names must exist in the action
  // table, as the result of ActionByName is used unchecked.
  for (const char* name : {"AlignLeftAct", "AlignTopAct", "AlignRightAct", "AlignBottomAct", "MaxWidthAct",
                           "MaxHeightAct", "MinWidthAct", "MinHeightAct", "CentreHorzAct", "CentreVertAct"})
    ActionByName(name)->SetEnabled(several);
  ActionByName("BringToFrontAct")->SetEnabled(count == 1);
  ActionByName("SendToBackAct")->SetEnabled(count == 1);
  ActionByName("NewPageAct")->SetEnabled(SelectedPageControl() != nullptr);
  THldPageControl* pages = FDataWindow != nullptr ? FDataWindow->PageControl() : nullptr;
  // With three pages, next is enabled at index 0 and 1, prior at 1 and 2. An empty page control
  // has index -1 and disables both, since -1 is not below 0 - 1.
  const int index = pages != nullptr ? pages->currentIndex() : -1;
  ActionByName("NextPageAct")->SetEnabled(pages != nullptr && index < pages->PageCount() - 1);
  ActionByName("PriorPageAct")->SetEnabled(pages != nullptr && index > 0);
  ActionByName("UndoAct")->SetEnabled(HasUndo());
  ActionByName("MenuStructureAct")->SetEnabled(FDataWindow != nullptr);
}
