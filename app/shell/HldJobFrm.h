// The job window: an MDI child that edits a database job (".job") in a
// source editor frame and forwards its menu and tool bar commands to it.
// Compiling, running the job into its preview or to the printer and
// keeping the job font it asks of the main window through hooks the main
// window sets when it opens it.  It always counts as a design window; its
// element name ("Kunde.Kundenliste") heads the close question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/forms/HldSourceWindowApi.h"
#include "app/forms/HldStandardForm.h"

class TAction;
class TActionList;
class THldProject;
class TKdbEasyModule;
class TKdbEasyScripting;
class TMainMenu;
class TSourceEditorFrm;
class TToolBar;

class THldJobForm : public THldStandardForm, public IHldSourceWindow {
public:
  explicit THldJobForm(TComponent* AOwner);
  ~THldJobForm() override;

  THldProject* Project = nullptr;
  // The font of the job's printed output.
  std::string JobFontName = "Courier New";
  int32_t JobFontSize = 12;
  // "Übersetzen": saves and compiles; true when that succeeded.
  std::function<bool(THldJobForm& Window)> OnCompileRequest;
  // Runs the job: Module the calling window's module or null, Debug under
  // the debugger, Preview into the preview (else the print dialog asks).
  std::function<void(THldJobForm& Window, TKdbEasyModule* Module, bool Debug, bool Preview)> OnRun;
  std::function<void(THldJobForm& Window)> OnJobFontChanged;
  // "Im Projekt suchen...": the project search dialog.
  std::function<void()> OnSearchInProject;

  const std::string& FileName() const { return FFileName; }
  // Stores Name; ".job" is appended unless the name holds it (any case).
  void SetFileName(const std::string& Name);
  void SetScripting(TKdbEasyScripting* Host);
  // Frees the previous primary table (the window owns it) and keeps Table,
  // which the caller opened.
  void SetPrimaryTable(KdbDataSet::TKdbTable* Table);
  void SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables);
  void LoadSource();
  // The result of the last compile request.
  bool Compiled() const { return FCompiled; }

  // "&Vorschau": continues a paused run, else compiles when needed and
  // runs the job into its preview.
  void Preview();
  // "&Drucken...": compiles when needed and runs the job to the chosen
  // output.
  void PrintJob();
  // "D&ebuggen": compiles when needed and runs the job under the debugger.
  void Debug();
  // "&Schriftart": the font dialog over the job font.
  void ChooseJobFont();
  // "Übersetzen": the compile request; its answer is the compiled flag.
  bool Compile();

  TSourceEditorFrm* Editor() const { return FEditor; }
  TKdbEasyModule* Module() const { return FModule; }
  TActionList* Actions() const { return FActions; }
  TMainMenu* Menu() const { return FMainMenu; }
  // The action of that name; null when there is none.
  TAction* ActionByName(const std::string& Name) const;

  QWidget* GetStatusBar() override;
  QWidget* GetToolBar() override;
  bool IsModified() override;
  void EditorOptionsChanged() override;
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;
  // Writes the editor's text to the source file; raises on failure.
  void Save() override;
  void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) override;
  // Without a stored layout the window opens as a module window does.
  void ApplyConfiguration(const THldFormConfiguration* Configuration) override;

  std::string EditorFontName() const override;
  int32_t EditorFontSize() const override;
  int32_t EditorTabWidth() const override;
  void SetEditorOptions(const std::string& FontName, int32_t FontSize, int32_t TabWidth) override;
  void ShowPosition(int32_t Line, int32_t Column, int32_t CharPos) override;
  void FocusEditor() override;

protected:
  bool CloseQuery() override;

private:
  void CreateActions();
  void CreateMenuAndToolBar();
  // Saves a changed or missing source (a failed save is shown) and
  // compiles when the source changed or the last compile failed; whether
  // the job is compiled then.
  bool CompileWhenNeeded();

  std::string FFileName;
  bool FCompiled = false;
  TSourceEditorFrm* FEditor;
  TKdbEasyModule* FModule;
  TActionList* FActions;
  TMainMenu* FMainMenu = nullptr;
  TToolBar* FToolBar = nullptr;
};
