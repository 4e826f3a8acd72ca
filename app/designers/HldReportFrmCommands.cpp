// The report designer window's commands: alignment and sizes through the
// wrappers, moving and sizing by keys, running, the report options, the
// editor settings, the page options, the data-field palette and the
// expression dialog behind the designer's editors.
#include "app/designers/HldReportFrm.h"

#include <QListWidget>

#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportDialogs.h"
#include "app/designers/HldReportWrappers.h"
#include "app/reports/HldReport.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/designer/Inspector.h"

// Casts each of the designer's inspectables to the view wrapper and keeps only those where the
// cast succeeds, so callers get no null pointers but must expect an empty list.
std::vector<TfrViewAsInspectable*> THldReportForm::SelectedViews() const {
  std::vector<TfrViewAsInspectable*> views;
  for (int32_t i = 0; i < FDesigner->InspectableCount(); ++i)
    if (auto* view = dynamic_cast<TfrViewAsInspectable*>(FDesigner->Inspectable(i))) views.push_back(view);
  return views;
}

// Works in two passes: the common edge is found over the whole selection before any object moves.
// With lefts 10, 30, 20 and widths 50, 20, 30, Edge 2 gives right edges 60, 50, 50, so the target
// is 60 and the new lefts are 10, 40, 30.
void THldReportForm::AlignSelection(int32_t Edge) {
  const std::vector<TfrViewAsInspectable*> views = SelectedViews();
  if (views.empty()) return;
  // Left and top edges to the smallest, right and bottom ones to the
  // largest, starting from the first selected object.
  int32_t target = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const TfrViewAsInspectable& v = *views[i];
    const int32_t value = Edge == 0 ? v.Left() : Edge == 1 ? v.Top() : Edge == 2 ? v.Left() + v.Width()
                                                                                 : v.Top() + v.Height();
    // The first value must replace the initial 0, which would otherwise win the minimum over any
    // positive left or top edge.
    if (i == 0)
      target = value;
    else
      target = Edge < 2 ? std::min(target, value) : std::max(target, value);
  }
  // One RunAsChange around the whole loop makes the alignment a single undo step, however many
  // objects are selected.
  FDesigner->RunAsChange([&] {
    for (TfrViewAsInspectable* v : views) {
      if (Edge == 0)
        v->SetLeft(target);
      else if (Edge == 1)
        v->SetTop(target);
      else if (Edge == 2)
        v->SetLeft(target - v->Width());
      else
        v->SetTop(target - v->Height());
    }
  });
  FDesigner->AfterChange();
  // FInspector is a QPointer and is null when no inspector is attached or the attached one was
  // destroyed.
  if (FInspector) FInspector->Refresh();
}

// Takes the size of the first view as the start, which is why the empty selection must return
// before that. Widths 50, 20, 30 become 50 with Largest and 20 without.
void THldReportForm::SizeSelection(bool Height, bool Largest) {
  const std::vector<TfrViewAsInspectable*> views = SelectedViews();
  if (views.empty()) return;
  int32_t target = Height ? views.front()->Height() : views.front()->Width();
  for (const TfrViewAsInspectable* v : views) {
    const int32_t value = Height ? v->Height() : v->Width();
    target = Largest ? std::max(target, value) : std::min(target, value);
  }
  FDesigner->RunAsChange([&] {
    for (TfrViewAsInspectable* v : views) {
      if (Height)
        v->SetHeight(target);
      else
        v->SetWidth(target);
    }
  });
  FDesigner->MarkModified();
  FDesigner->AfterChange();
  if (FInspector) FInspector->Refresh();
}

// The grid size is taken as a plain number in the current unit, so a grid of 8 steps 8 pixels or 8
// millimetres.
int32_t THldReportForm::KeyStep() const {
  const TRpDesignerSettings& settings = FDesigner->Settings();
  return settings.SnapToGrid ? settings.GridSize : 1;
}

// Each view moves by the same distance from its own position. A zero delta skips the setter, so
// that coordinate is not written back through the wrapper.
void THldReportForm::MoveSelection(int32_t Dx, int32_t Dy) {
  FDesigner->RunAsChange([&] {
    for (TfrViewAsInspectable* v : SelectedViews()) {
      if (Dx != 0) v->SetLeft(v->Left() + Dx);
      if (Dy != 0) v->SetTop(v->Top() + Dy);
    }
  });
  if (FInspector) FInspector->Refresh();
}

void THldReportForm::SizeSelectionBy(int32_t Dw, int32_t Dh) {
  FDesigner->RunAsChange([&] {
    for (TfrViewAsInspectable* v : SelectedViews()) {
      if (Dw != 0) v->SetWidth(v->Width() + Dw);
      if (Dh != 0) v->SetHeight(v->Height() + Dh);
    }
  });
  if (FInspector) FInspector->Refresh();
}

void THldReportForm::Run(bool Preview, bool Debug) {
  if (IsModified()) {
    if (MessageBox(u"Der Bericht wurde ge\u00E4ndert und muss vor dem Ausf\u00FChren gespeichert werden. Fortfahren?",
                   u"Best\u00E4tigen", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    // A save that was not written ends the run here, before the callback is reached.
    if (!SaveShown()) return;
  }
  if (IsModified()) return;
  RpSetReportRunning(true);
  if (OnRun) OnRun(*this, Preview, Debug);
  SetCurrentDesigner(FDesigner);
}

// The dialog edits copies, so cancelling leaves both values and the modified flag untouched.
void THldReportForm::ReportOptions() {
  std::string selection = FReport->Selection;
  std::string sortOrder = FReport->SortOrder;
  if (!ExecuteReportOptions(selection, sortOrder, FReport->GetPrimaryTable())) return;
  FReport->Selection = selection;
  FReport->SortOrder = sortOrder;
  FDesigner->MarkModified();
}

// Also edits a copy, which reaches the designer only when the dialog is accepted.
void THldReportForm::EditorOptions() {
  TRpDesignerSettings settings = FDesigner->Settings();
  if (!ExecuteReportEditorSettings(settings)) return;
  FDesigner->SetSettings(settings);
  // The wrappers show values in the new unit.
  FDesigner->RefreshSelection();
}

void THldReportForm::PageProperties() {
  FDesigner->PageOptions();
  if (FInspector) FInspector->Refresh();
}

void THldReportForm::FillPalette() {
  FDesigner->FillPalette();
  // The primary table is preselected only if the palette lists a dataset and the report has such a
  // table.
  if (FDesigner->PaletteDataSets()->count() > 0) {
    if (KdbDataSet::TKdbTable* primary = FReport->GetPrimaryTable())
      FDesigner->SelectPaletteDataSet(primary->GetBaseName());
  }
  FDesigner->SetPaletteCaption("Datenfelder");
}

void THldReportForm::ShowPalette(bool Show) {
  FDesigner->SetPaletteOpen(Show);
  if (Show) FillPalette();
  // The check mark is read back from the designer rather than taken from Show, so it follows the
  // palette's real state.
  ActionByName("ActToolsDBFieldsPalette")->SetChecked(FDesigner->PaletteOpen());
}

// Text is both input and result. IsDataField is ignored, so both kinds of text get the same
// dialog.
bool THldReportForm::EditExpression(std::string& Text, bool IsDataField) {
  (void)IsDataField;
  return ExecuteReportExpression(Text, FReport->GetPrimaryTable(), FReport->Module());
}
