// The form editor's changes, its one step of undo, saving and closing.
#include <QPointer>
#include <exception>

#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// The range of a form file's 16-bit edges.
constexpr int32_t MinStoredEdge = -32768, MaxStoredEdge = 32767;

// The far edges are computed as left plus width and top plus height, because QRect::right() and
// bottom() lie one pixel short of that. The comparison is made in form units after conversion, and
// both limits are included: 32767 still fits, 32768 does not.
bool EdgesStorable(const QRect& Rect) {
  return PixelsToFormUnitsX(Rect.left()) >= MinStoredEdge && PixelsToFormUnitsY(Rect.top()) >= MinStoredEdge &&
         PixelsToFormUnitsX(Rect.left() + Rect.width()) <= MaxStoredEdge &&
         PixelsToFormUnitsY(Rect.top() + Rect.height()) <= MaxStoredEdge;
}

std::string NameOf(QWidget* Control) {
  auto* mask = dynamic_cast<IHldMaskControl*>(Control);
  return mask != nullptr ? mask->GetHldName() : std::string();
}

}  // namespace

// --- Changes ---

void THldFormEditorForm::BeginChange() {
  // Operations may nest. Only the outermost one clears the mark, so the inner ones share its
  // single snapshot.
  if (FChangeDepth++ == 0) FChangeMarked = false;
}

// A call without a matching BeginChange is ignored and does not take the depth below zero. Inner
// ends merely count down; the outermost one updates the model, and only if something was marked in
// between.
void THldFormEditorForm::EndChange() {
  if (FChangeDepth == 0 || --FChangeDepth > 0) return;
  if (!FChangeMarked) return;
  FChangeMarked = false;
  // The model follows the controls once per operation.
  if (FDataWindow != nullptr) FDataWindow->UpdateFormModel();
  UpdateActionStates();
}

// The depth has to come down on an exception too. Otherwise later operations would count as
// nested, and neither a new snapshot nor a model update would follow. What the operation marked
// before it threw is still carried into the model.
void THldFormEditorForm::RunAsChange(const std::function<void()>& Operation) {
  BeginChange();
  try {
    Operation();
  } catch (...) {
    EndChange();
    throw;
  }
  EndChange();
}

// Outside an operation the call wraps itself in one: the inner call finds depth 1, takes the
// snapshot, and EndChange then updates the model. So a single call may come after the controls
// were changed. Inside an operation the model must not be updated before the first mark, or the
// snapshot would already hold the new state. Passing false only clears the flag and keeps the
// snapshot.
void THldFormEditorForm::MarkModified(bool Value) {
  FDesigner->Modified = Value;
  if (!Value || FDataWindow == nullptr) return;
  if (FChangeDepth == 0) {
    BeginChange();
    MarkModified(true);
    EndChange();
    return;
  }
  if (FChangeMarked) return;
  FChangeMarked = true;
  // The model still holds the form as it was before this operation.
  if (FUndoSnapshot == nullptr) FUndoSnapshot = std::make_unique<THldMask>();
  // The copy overwrites the previous snapshot, which limits undo to one step.
  FUndoSnapshot->CopyFrom(FDataWindow->FormModel());
}

void THldFormEditorForm::Undo() {
  if (FUndoSnapshot == nullptr || FDataWindow == nullptr) return;
  THourglassGuard hourglass;
  TMainWindowUpdateLock lock;
  // The selection is dropped before the controls are replaced, so that the designer does not go on
  // holding controls about to be freed. The window itself survives and can be selected.
  FDesigner->ClearSelection();
  FDesigner->Select(FDataWindow);
  // The controls the snapshot replaces are freed, not kept hidden.
  std::vector<QPointer<QWidget>> replaced = std::move(FDeletedControls);
  // A vector that was moved from has no guaranteed content, hence the explicit clear.
  FDeletedControls.clear();
  // The present controls are collected before CreateFormControls, since the list would otherwise
  // take in the new ones.
  for (QWidget* control : MaskControls()) replaced.emplace_back(control);
  FDataWindow->FormModel().CopyFrom(*FUndoSnapshot);
  FDataWindow->CreateFormControls();
  // A QPointer turns null when its widget is destroyed, for instance together with its parent, so
  // such entries are skipped.
  for (const QPointer<QWidget>& control : replaced)
    if (control != nullptr) control->deleteLater();
  PrepareControls();
  FUndoSnapshot.reset();
  MarkModified(true);
}

// --- Saving ---

std::string THldFormEditorForm::ControlBeyondRange() const {
  // The page's edges are stored as a control's are.
  if (!EdgesStorable(QRect(QPoint(0, 0), FDataWindow->ClientSize())))
    return FDataWindow->ElementName.empty() ? FDataWindow->Caption() : FDataWindow->ElementName;
  // The first control that does not fit ends the search, and an empty result lets SaveForm go on.
  // Tab sheets and controls at y = -1000 or less are left out of the check.
  for (QWidget* control : MaskControls()) {
    if (dynamic_cast<THldTabSheet*>(control) != nullptr || control->y() <= -1000) continue;
    if (!EdgesStorable(control->geometry())) return NameOf(control);
  }
  return std::string();
}

void THldFormEditorForm::Save() { SaveForm(); }

// The inspector's pending edit is stored first so that it gets into the file, and the range check
// throws before anything is written. Failures within the try block end in one message box and the
// result false.
bool THldFormEditorForm::SaveForm() {
  if (FDataWindow == nullptr) return false;
  try {
    if (FInspector) FInspector->StorePendingEdit();
    const std::string beyond = ControlBeyondRange();
    if (!beyond.empty())
      throw Exception("Das Formularelement " + beyond + Utf8ToAnsi(" liegt außerhalb des speicherbaren Bereichs."));
    FDataWindow->SaveFormFile(FDataWindow->FormFileName());
    // The form's language class follows the saved form.
    TKdbEasyScripting* scripting = Scripting;
    // Without a scripting object of its own, the editor uses that of the form's module; if there
    // is none either, the registration is skipped.
    if (scripting == nullptr && FDataWindow->FormModule() != nullptr) scripting = FDataWindow->FormModule()->Scripting();
    if (scripting != nullptr) {
      scripting->UnregisterClass(FDataWindow->ClassName());
      FDataWindow->RegisterFormClass();
    }
    // The handler runs before the modified flag is cleared and inside the try block, so an
    // exception from it also makes the result false.
    if (OnSaved) OnSaved(*this);
    MarkModified(false);
    return true;
  } catch (...) {
    const std::u16string message = ExceptionMessage(std::current_exception());
    MessageBox(AnsiToWide("Das Formular " + FDataWindow->Caption() + " kann nicht gespeichert werden. ") + message,
               u"Fehler", MB_OK | MB_ICONERROR);
    // The flag is set directly, because MarkModified(true) would also replace the undo snapshot
    // and update the model.
    FDesigner->Modified = true;
    return false;
  }
}

// --- Opening and closing ---

void THldFormEditorForm::ReportElementsOutside() {
  QWidget* page = FDataWindow->Page();
  // Both rectangles use QRect's inclusive right and bottom edges. On a page 400 pixels wide,
  // area.right() is 399: a control at 390 with width 10 ends at 399 and fits, with width 11 it is
  // reported.
  const QRect area(QPoint(0, 0), page->size());
  std::vector<std::string> names;
  for (QWidget* control : MaskControls()) {
    // Geometry is relative to the parent, so only direct children of the page can be compared with
    // its area.
    if (control->parentWidget() != page || dynamic_cast<THldPageControl*>(control) != nullptr) continue;
    const QRect r = control->geometry();
    if (r.width() <= 0 || r.height() <= 0 || r.left() < 0 || r.top() < 0 || r.right() > area.right() ||
        r.bottom() > area.bottom())
      names.push_back(NameOf(control));
  }
  if (names.empty()) return;
  std::string list;
  for (size_t i = 0; i < names.size() && i < 20; ++i) list += (i > 0 ? ", " : "") + names[i];
  // The list is in the ANSI code page, where \x85 is the ellipsis of Windows-1252. It follows the
  // twentieth name when there are more.
  if (names.size() > 20) list += ", \x85";
  MessageBox(AnsiToWide(Utf8ToAnsi("Einige Formularelemente liegen ganz oder teilweise außerhalb des Formulars: ") +
                        list + Utf8ToAnsi(". Sie bleiben unverändert; Strg+M sucht sie.")),
             u"Information", MB_OK | MB_ICONINFORMATION);
}

// The base class may refuse first, and an unmodified form closes without a question. Answering No
// clears just the flag; controls and model stay as they are.
bool THldFormEditorForm::CloseQuery() {
  if (!THldStandardForm::CloseQuery()) return false;
  if (!IsModified()) return true;
  const int32_t answer =
      MessageBox(AnsiToWide("Sollen die am Formular " + Caption() + Utf8ToAnsi(" durchgeführten Änderungen gespeichert werden?")),
                 u"Best\u00E4tigen", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  // A failed save keeps the window and its changes.
  if (answer == IDYES) return SaveForm();
  FDesigner->Modified = false;
  return true;
}
