// The form editor: the MDI child of design mode in which a form is edited.
// It hosts the form's real data window, made in design state inside the
// edit area, under the control designer, and adds what the designer does
// not know: the form's design grid, keyboard moves and sizes, alignment,
// tab order, pages, find, the menu structure, one step of undo from a copy
// of the form model, saving and closing.
//
// Every user operation is one change: BeginChange and EndChange bracket
// it, MarkModified(true) inside takes the undo copy once (the form model
// still holds the state before the operation) and the form model is
// rebuilt from the controls once, at EndChange.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "platform/ui/designer/Inspector.h"

class QDialog;
class QLineEdit;
class QMenu;
class TAction;
class TActionList;
class TControlDesigner;
class TMainMenu;
class TMenuItem;
class TStatusBar;
class TToolBar;
class THldDataWindow;
class THldEditAreaForm;
class THldFormEditorCallbacks;
class THldFormEditorProperties;
class THldMask;
class THldPageControl;
class THldTabSheet;
class THldProject;
class TKdbEasyScripting;

class THldFormEditorForm : public THldStandardForm, public IHldDesignWindow, public IHldFormEditorWindow {
public:
  explicit THldFormEditorForm(TComponent* AOwner);
  ~THldFormEditorForm() override;

  // The largest edge a form file stores: 16-bit form units, in pixels.
  static int32_t MaxEdgePixels();

  // --- Hosting ---
  // Takes over Window, made in design state with the edit area's canvas as
  // parent (the editor frees it); loads the grid settings.
  void SetDataWindow(THldDataWindow* Window);
  THldDataWindow* DataWindow() const { return FDataWindow; }
  THldEditAreaForm* EditArea() const { return FEditArea; }
  TControlDesigner* Designer() const { return FDesigner; }
  // Puts the controls into design state and starts the designer; the
  // first time it names the elements that lie outside the form.
  void ActivateDesigner();

  THldProject* Project = nullptr;
  TKdbEasyScripting* Scripting = nullptr;
  // Host events: the table component of a table name; a new event
  // procedure written into the form's module; after a save; run the form.
  std::function<TComponent*(const std::string& TableName)> OnGetTable;
  std::function<bool(std::string& Procedure)> OnNewMacro;
  std::function<void(THldFormEditorForm& Editor)> OnSaved;
  std::function<void(THldFormEditorForm& Editor)> OnTestForm;
  // The macros offered as user commands to the menu designer.
  std::function<std::vector<std::string>()> MacroList;
  // Runs the editor's modal dialogs (grid, tab order, menu structure,
  // find); tests script them.  True on OK.
  std::function<bool(QDialog& Dialog)> ExecuteDialog;
  // Set when the grid columns dialog was confirmed; the shell reads it.
  bool GridColumnsEdited = false;

  // --- IHldFormEditorWindow ---
  THldStandardForm* NewDataWindow() override;
  void HostDataWindow(THldStandardForm* Window) override;
  void SetFormEditorHooks(std::function<void()> Saved, std::function<void()> Test) override;
  void SetFormEditorHost(THldProject* AProject, TKdbEasyScripting* AScripting,
                         std::function<TComponent*(const std::string& TableFile)> GetTable,
                         std::function<bool(std::string& Name)> NewMacro) override;
  bool GridColumnsWereEdited() const override { return GridColumnsEdited; }

  // --- IHldDesignWindow ---
  std::string PaletteTableName() const override;
  KdbDataSet::TKdbDataSet* PaletteTable() override;
  void SetInspector(TInspector* Inspector) override;
  void InspectorCallEditor(const std::string& PropertyName) override;
  void InspectorValueChanged(const std::string& PropertyName) override;
  bool InspectorExternalEditorEnabled(const std::string& PropertyName) override;
  void FocusEditArea() override;
  // The project window's inspector follows the selection; null detaches.
  void SetObjectInspector(TInspector* Inspector);
  TInspector* Inspector() const { return FInspector; }
  // The inspector's three events as the property editors answer them;
  // unset, a changed value is a change of its own and no editor is offered.
  std::function<void(const std::string& PropertyName)> OnInspectorCallEditor;
  std::function<void(const std::string& PropertyName)> OnInspectorValueChanged;
  std::function<bool(const std::string& PropertyName)> OnInspectorExternalEditorEnabled;

  // --- THldStandardForm ---
  QWidget* GetStatusBar() override;
  QWidget* GetToolBar() override;
  bool IsModified() override;
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;
  // Writes the form file; a failure is shown and the editor stays
  // modified.  True when the file was written.
  void Save() override;
  bool SaveForm();
  void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) override;

  // --- Changes and undo ---
  void BeginChange();
  void EndChange();
  // Operation bracketed as one change, also when it raises.
  void RunAsChange(const std::function<void()>& Operation);
  void MarkModified(bool Value);
  bool HasUndo() const { return FUndoSnapshot != nullptr; }
  void Undo();

  // --- Commands ---
  void AlignSelection(int32_t Horizontal, int32_t Vertical);
  void SizeSelection(int32_t WidthMode, int32_t HeightMode);
  void BringToFront();
  void SendToBack();
  void SelectAll();
  void DeleteSelection();
  // Asks for a name ("Suche Formularelement"); FindElement selects it.
  void FindElementAsked();
  bool FindElement(const std::string& Name);
  void EditTabOrder();
  void NewPage();
  void NextPage();
  void PriorPage();
  void EditMenuStructure();
  void EditGridSettings();
  void TestForm();
  void UpdateActionStates();
  TAction* ActionByName(const std::string& Name) const;
  TActionList* Actions() const { return FActions; }
  TMainMenu* MainMenu() const { return FMainMenu; }
  QMenu* DesignerMenu() const { return FDesignerMenu; }

  // --- Placing and the clipboard ---
  // The palette prototype being dragged; by default the palettes' own.
  std::function<TComponent*()> DraggedPrototype;
  // Whether a drag of Prototype is taken.
  static bool AcceptsPrototype(TComponent* Prototype);
  // The parent a drop on Widget (a control of the window, At in its
  // coordinates) places into; At comes back in the parent's coordinates.
  QWidget* DropParent(QWidget* Widget, QPoint& At) const;
  // A copy of Prototype dropped on Widget at At, as one change; the new
  // control, or null when nothing was placed.
  TComponent* DropPrototype(TComponent* Prototype, QWidget* Widget, QPoint At);
  // A new control of the window at Left, Top of Parent, selected alone and
  // prepared as its kind wants it.
  void PlaceNewControl(TComponent* Control, QWidget* Parent, int32_t Top, int32_t Left);
  // Control joins the window's form on Parent in design state.
  void AddToWindow(TComponent* Control, QWidget* Parent);
  // The designer's callbacks and drop handling for a control in design.
  void PrepareControl(QWidget* Control);
  // Lookup and relation edits get the project's forms of a table, lookup
  // edits and data grids its table names.
  void ConnectProjectLists(QWidget* Control);
  // Copy: the inspector field's selected text when it has the focus, else
  // the selected controls as form elements.  Cut also deletes them.
  void CopySelection();
  void CutSelection();
  // Paste: into the inspector field when it has the focus, else the
  // controls of the clipboard's elements, as one change.
  void PasteControls();
  // The controls made from an element text; none (and a box) for a text
  // without elements.
  std::vector<TComponent*> PasteElementText(const std::string& Text);
  THldFormEditorCallbacks* Callbacks() const { return FCallbacks.get(); }
  THldFormEditorProperties* Properties() const { return FProperties.get(); }

  // --- Grid ---
  bool DisplayGrid() const { return FDisplayGrid; }
  void SetDisplayGrid(bool Value);
  // The tile of one grid step: the window's colour, a dot at the top left.
  const QPixmap& GridTile() const { return FGridTile; }

protected:
  bool CloseQuery() override;
  void DoShow() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateActions();
  void CreateMenusAndBars();
  void ConnectDesigner();
  void KeyDown(QKeyEvent* Event, bool& Handled);
  void MoveSelection(int32_t Dx, int32_t Dy);
  void Restack(bool Front);
  void SizeSelectionBy(int32_t Dw, int32_t Dh);
  void LoadGridSettings();
  void RebuildGrid();
  void ApplyGridBrush(QWidget* Widget);
  // The form controls of the window that offer IHldMaskControl.
  std::vector<QWidget*> MaskControls() const;
  void PrepareControls();
  // The callbacks and property editors of the hosted window.
  void ConnectPropertyEditors();
  // The parent a paste goes to.
  QWidget* PasteParent() const;
  // The inspector's edit field when it has the keyboard focus.
  QLineEdit* FocusedInspectorField() const;
  void ReportElementsOutside();
  // The name of the first control beyond the stored range (the form's for
  // its page); empty if none.
  std::string ControlBeyondRange() const;
  THldPageControl* SelectedPageControl() const;
  bool RunDialog(QDialog& Dialog);

  THldEditAreaForm* FEditArea = nullptr;
  TControlDesigner* FDesigner = nullptr;
  THldDataWindow* FDataWindow = nullptr;
  QPointer<TInspector> FInspector;
  std::unique_ptr<THldFormEditorCallbacks> FCallbacks;
  std::unique_ptr<THldFormEditorProperties> FProperties;
  std::unique_ptr<THldMask> FUndoSnapshot;
  // Controls deleted since the snapshot: the window keeps them hidden, an
  // undo frees them.
  std::vector<QPointer<QWidget>> FDeletedControls;
  int32_t FChangeDepth = 0;
  bool FChangeMarked = false;
  bool FDisplayGrid = false;
  bool FOutsideReported = false;
  QPixmap FGridTile;
  TActionList* FActions = nullptr;
  TMainMenu* FMainMenu = nullptr;
  QMenu* FDesignerMenu = nullptr;
  TToolBar* FToolBar = nullptr;
  TStatusBar* FStatusBar = nullptr;
};
