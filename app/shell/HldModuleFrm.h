// The module window: an MDI child that edits a module or a form module
// (".mod") in a source editor frame and forwards its menu and tool bar
// commands to it.  What needs the project (compiling, running a
// procedure) it asks of the main window through the two hooks the main
// window sets when it opens it.  It always counts as a design window.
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

class THldModuleForm : public THldStandardForm, public IHldSourceWindow {
public:
  explicit THldModuleForm(TComponent* AOwner);
  ~THldModuleForm() override;

  THldProject* Project = nullptr;
  // The module's name: the caption of the close question.
  std::string ModuleName;
  // "Übersetzen": saves and compiles; true when that succeeded.
  std::function<bool(THldModuleForm& Window)> OnCompileRequest;
  std::function<void(THldModuleForm& Window)> OnRunProcedure;
  // "Im Projekt suchen...": the project search dialog.
  std::function<void()> OnSearchInProject;

  const std::string& FileName() const { return FFileName; }
  // Stores Name; ".mod" is appended unless the name holds it (any case).
  void SetFileName(const std::string& Name);
  void SetScripting(TKdbEasyScripting* Host);
  // Frees the previous primary table (the window owns it), keeps Table
  // and opens it.
  void SetPrimaryTable(KdbDataSet::TKdbTable* Table);
  void SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables);
  void LoadSource();
  void ShowErrorPosition(int32_t Line, int32_t Column);

  TSourceEditorFrm* Editor() const { return FEditor; }
  TKdbEasyModule* Module() const { return FModule; }
  TActionList* Actions() const { return FActions; }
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
  // Without a stored layout the window takes three quarters of the area,
  // centred: room for the source lines.
  void ApplyConfiguration(const THldFormConfiguration* Configuration) override;

  // What the main window asks of every source window.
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

  std::string FFileName;
  TSourceEditorFrm* FEditor;
  TKdbEasyModule* FModule;
  TActionList* FActions;
  TMainMenu* FMainMenu = nullptr;
  TToolBar* FToolBar = nullptr;
};
