// The report designer of the report designer window: the report engine's
// designer bound to a report component (TcvReport), showing its selection
// in the project's object inspector through the inspectable wrappers
// (HldReportWrappers.h).
//
// The selection as the inspector sees it is an owning list of wrappers,
// made anew whenever the designer's selection changes: one wrapper per
// selected object, from the last object of the page to the first, or one
// page wrapper when nothing is selected.  After each rebuild the designer
// calls OnSelectionShown, so the inspector never keeps a freed wrapper.
// Operations that free report objects (Undo, Delete, Cut, DeletePage) are
// offered here as well: they let the wrappers go before the objects do.
//
// The design page's mouse events come here: a mouse down passes on only
// for the left button without Ctrl, a double click is remembered and the
// next mouse up opens the formula of a single selected text, a field
// dropped from the data-field palette loses its double quotes.
//
// The editors behind the inspector's dialog buttons (formula, group
// condition, colours, display format, picture) ask through services: the
// expression and colour dialogs through Editors, which the window fills;
// the format dialog through the designer dialogs' service, the picture
// file through the file dialog service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"
#include "platform/report/designer/RpDesigner.h"

class QMouseEvent;
class TcvReport;
class TfrViewAsInspectable;

// The dialogs behind the designer's editors.
struct TcvReportEditorServices {
  // The expression dialog "Ausdruck", preset with Text; after OK true and
  // Text the user's.  IsDataField: a text's formula; else a group
  // condition.  Without it the formula and condition editors do nothing.
  std::function<bool(std::string& Text, bool IsDataField)> EditExpression;
  // The colour dialog "Farbauswahl", preset with Color.  The designer
  // starts with the form editor's colour dialog.
  std::function<bool(TColor& Color)> ChooseColor;
};

class TcvReportDesigner : public TRpDesigner {
public:
  explicit TcvReportDesigner(TComponent* AOwner);
  ~TcvReportDesigner() override;

  // The report component whose report is designed (not owned); null
  // designs nothing.
  TcvReport* ReportComponent() const { return FReportComponent; }
  void SetReportComponent(TcvReport* Report);
  // The base names of the report component's tables.
  std::vector<std::string> TableBaseNames() const;

  // --- The selection's wrappers ---
  int32_t InspectableCount() const { return static_cast<int32_t>(FInspectables.size()); }
  // A TfrViewAsInspectable or a TfrPageAsInspectable.
  TComponent* Inspectable(int32_t Index) const { return FInspectables.at(static_cast<size_t>(Index)).get(); }
  // Makes the wrappers anew from the selection and calls OnSelectionShown.
  void RefreshSelection();
  // The selection-changed callback: show the wrappers in the inspector
  // (TInspector::SetInstances takes them at once).
  std::function<void()> OnSelectionShown;
  // The clear-inspector callback: the inspector's row selection is
  // dropped (before the designer cuts or deletes).
  std::function<void()> OnClearInspector;
  void ClearInspector();

  // --- Changes that free report objects ---
  bool Undo();
  void Cut();
  void Delete();
  bool DeletePage();

  // --- What the wrappers ask of the designer ---
  void MarkModified();
  // Operation as one undo step: inside it only the first snapshot a
  // wrapper asks for is kept, so a command over the whole selection is
  // undone at once.
  void RunAsChange(const std::function<void()>& Operation);
  // The snapshot before a wrapper's change (see RunAsChange).
  void KeepSnapshot();
  // The design page follows the page's new sheet size.
  void PageResized() { UpdatePageSize(); }

  // --- Design page ---
  bool DoubleClickPending() const { return FDoubleClickPending; }
  void DesignPageMouseDown(QMouseEvent& Event);
  void DesignPageMouseUp(QMouseEvent& Event);
  void DesignPageDblClick(QMouseEvent& Event);
  void DesignPageDragDrop(const std::string& Text, QPoint Point);

  // --- Editors; each returns true when it changed the report ---
  TcvReportEditorServices Editors;
  // The expression dialog with the first selected formula; every selected
  // view with a formula takes the text.
  bool EditDataField(TfrViewAsInspectable& Sender);
  // The same for the group condition of every selected group header.
  bool EditGroupCondition(TfrViewAsInspectable& Sender);
  // The colour dialog with the first selected colour; every selected view
  // with that colour takes the new one.
  bool EditFillColor(TfrViewAsInspectable& Sender);
  bool EditFrameColor(TfrViewAsInspectable& Sender);
  // The format dialog with Sender's format; every selected text takes it,
  // and the format text when the dialog's edit was enabled.
  bool EditDisplayFormat(TfrViewAsInspectable& Sender);
  // A picture file into Sender's picture; a file that does not read is
  // told ("Fehler beim Laden des Bildes.") and the picture stays.
  bool EditPicture(TfrViewAsInspectable& Sender);

private:
  // Frees the wrappers and lets the inspector know.
  void ReleaseInspectables();
  void BuildInspectables();
  std::unique_ptr<TComponent> MakeInspectable(TRpView& Object);
  // The first wrapper publishing PropName, Sender when none does.
  TfrViewAsInspectable& FirstPublishing(const std::string& PropName, TfrViewAsInspectable& Sender) const;
  // Apply on every wrapper publishing PropName (and showing it), as one
  // undo step.
  void ForEachPublishing(const std::string& PropName, const std::function<void(TfrViewAsInspectable&)>& Apply);
  bool EditColor(TfrViewAsInspectable& Sender, const std::string& PropName, TColor TRpView::* Field);

  TcvReport* FReportComponent = nullptr;
  std::vector<std::unique_ptr<TComponent>> FInspectables;
  bool FDoubleClickPending = false;
  int32_t FChangeDepth = 0;
  bool FChangeSnapshotKept = false;
};
