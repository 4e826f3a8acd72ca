// The report designer window: the MDI child of design mode in which one
// report of the project is edited.  It embeds TcvReportDesigner without its
// own bars, shows the selection in the project window's inspector through
// the wrappers, and adds the window's commands: the edit actions (which
// act on the inspector's edit field while it has the focus), alignment and
// sizes through the wrappers in the designer's unit, moving and sizing by
// keys, the report options, the editor settings, the data-field palette,
// running with the save question, and closing with the save question.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "platform/ui/designer/Inspector.h"

class QMenu;
class TAction;
class TActionList;
class TKdbEasyModule;
class TKdbEasyScripting;
class TMainMenu;
class TRpReport;
class TToolBar;
class TcvReport;
class TcvReportDesigner;
class THldReportDesignerDialogs;
class TfrViewAsInspectable;

class THldReportForm : public THldStandardForm, public IHldDesignWindow {
public:
  explicit THldReportForm(TComponent* AOwner);
  ~THldReportForm() override;

  TcvReport* Report() const { return FReport.get(); }
  TRpReport* EngineReport() const { return FEngineReport.get(); }
  TcvReportDesigner* Designer() const { return FDesigner; }

  // --- Set up by the main window ---
  void SetTables(const std::vector<TComponent*>& List);
  void SetPrimaryTable(const std::string& Name);
  // Loads the report file; the report is then unmodified.
  void LoadFromFile(const std::string& FileName);
  // The report's language module, owned by the window, on Scripting with
  // the primary table and the cursors of the report's tables.  Raises the
  // report's error when the primary table was not found.
  void CreateReportModule(TKdbEasyScripting* Scripting);
  TKdbEasyModule* ReportModule() const { return FModule; }
  // Writes the report file; the report is then unmodified.  Raises what
  // the write raises.
  void SaveReport(const std::string& FileName);
  // Previews (Preview), prints, or previews under the debugger (Debug).
  std::function<void(THldReportForm& Window, bool Preview, bool Debug)> OnRun;

  // --- IHldDesignWindow ---
  std::string PaletteTableName() const override { return std::string(); }
  void SetInspector(TInspector* Inspector) override;
  void InspectorCallEditor(const std::string& PropertyName) override;
  void InspectorValueChanged(const std::string& PropertyName) override { (void)PropertyName; }
  bool InspectorExternalEditorEnabled(const std::string& PropertyName) override;
  void FocusEditArea() override;
  // The inspector that shows the selection; null detaches.
  void SetObjectInspector(TInspector* Inspector);
  TInspector* Inspector() const { return FInspector; }

  // --- THldStandardForm ---
  QWidget* GetToolBar() override;
  bool IsModified() override;
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;
  // Saves to the report's file; a failure is shown and the report stays
  // modified.
  void Save() override;
  // True when the file was written.
  bool SaveShown();
  void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) override;

  // --- Commands ---
  TAction* ActionByName(const std::string& Name) const;
  TActionList* Actions() const { return FActions; }
  TMainMenu* MainMenu() const { return FMainMenu; }
  QMenu* PopupMenu() const { return FPopupMenu; }
  // 0 left, 1 top, 2 right, 3 bottom edges.
  void AlignSelection(int32_t Edge);
  // Width (Height false) or height to the largest (Largest) or smallest.
  void SizeSelection(bool Height, bool Largest);
  // One step (the grid with snapping, else 1) in the designer's unit.
  int32_t KeyStep() const;
  void MoveSelection(int32_t Dx, int32_t Dy);
  void SizeSelectionBy(int32_t Dw, int32_t Dh);
  // Asks to save a modified report first; the run callback then.
  void Run(bool Preview, bool Debug);
  void ReportOptions();
  void EditorOptions();
  void PageProperties();
  void ShowPalette(bool Show);
  void FillPalette();
  // The expression dialog for the designer's editors.
  bool EditExpression(std::string& Text, bool IsDataField);

protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& Action) override;
  void DoShow() override;
  void DoMDIActivate(TForm* Activated) override;

private:
  void CreateActions();
  void CreateMenus();
  void ConnectDesigner();
  void AdaptObjectBar();
  // "Seite löschen" only while the report has more than one page.
  void UpdatePageActions();
  // The selection's view wrappers; none while the page is selected.
  std::vector<TfrViewAsInspectable*> SelectedViews() const;
  void ShowSelection();
  // Whether the inspector's edit field has the focus.
  bool InspectorEditing() const;
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void Delete();
  void SelectAll();
  // The report element's name (the complete name's last part).
  std::string ReportName() const;

  std::unique_ptr<TRpReport> FEngineReport;
  std::unique_ptr<TcvReport> FReport;
  // The designer's rich-text editor is the forms' memo while the window
  // lives.
  std::unique_ptr<THldReportDesignerDialogs> FDialogs;
  TcvReportDesigner* FDesigner = nullptr;
  TKdbEasyModule* FModule = nullptr;
  QPointer<TInspector> FInspector;
  TActionList* FActions = nullptr;
  TMainMenu* FMainMenu = nullptr;
  QMenu* FPopupMenu = nullptr;
  TToolBar* FToolBar = nullptr;
};
