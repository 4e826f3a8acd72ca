// The data window as the application shell sees it: the operations the
// main window calls while it opens, runs and closes a data window, the
// fields it sets, and the hooks through which the window asks the
// application for what it cannot do itself.  The data window and the table
// window implement it; the shell reaches them only through it, so it needs
// neither their library nor the scripting host's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TComponent;
class TDataSource;
class TMenu;
class TStringList;
class TKdbEasyModule;
class TKdbEasyScripting;

namespace KdbDataSet {
class TKdbDataSet;
class TKdbTable;
}  // namespace KdbDataSet

// The record numbers (or record ids) a modal data window hands back.
using THldSelectionList = std::vector<int32_t>;

class IHldDataWindow;

// The host hooks: the first twelve are the main window's, the last two the
// form editor's.  The window calls a hook only when it is set; each runs
// synchronously.
struct THldDataWindowHooks {
  // A new, closed table component of the project's family; null for none.
  std::function<std::unique_ptr<KdbDataSet::TKdbTable>(IHldDataWindow& Window, const std::string& FamilyName)>
      OnOpenTable;
  // Opens a data window on a linked table as a nested modal window (as the
  // detail of Master when given) and fills List with what its mode chose.
  std::function<void(IHldDataWindow& Window, TDataSource* Master, THldSelectionList& List, bool AskForIds,
                     bool Flag, const std::string& KeyText, const std::string& IndexName,
                     const std::string& FormFileName, const std::string& Caption, int32_t ModalMode,
                     int32_t CurrentNumber, const std::string& LinkColumn, const std::string& LinkedColumn,
                     const std::string& LinkedTable)>
      OnOpenLinkedWindow;
  // Runs a modal data window over Table (Mode 0 choose, 1 mark); 1 when the
  // user confirmed, List then holding the chosen record numbers.
  std::function<int32_t(IHldDataWindow& Window, const std::string& FormFileName, THldSelectionList& List,
                        int32_t Mode, const std::string& KeyText, KdbDataSet::TKdbTable* Table,
                        const std::string& Caption)>
      OnSelectInWindow;
  // A modal mode starts (the host disables its other windows) and ends.
  std::function<void(IHldDataWindow& Window)> OnModalBegin;
  std::function<void(IHldDataWindow& Window)> OnModalEnd;
  // Runs an action text through the application's program; Context is the
  // language object the action runs with, 0 for none.
  std::function<void(IHldDataWindow& Window, TKdbEasyModule* Module, bool Ask, bool Debug, int32_t Context,
                     const std::string& Action)>
      OnRunAction;
  // Hands the current records of the project's tables to the program.
  std::function<void(IHldDataWindow& Window, TKdbEasyModule* Module)> OnSyncTables;
  std::function<void(IHldDataWindow& Window)> OnSettings;
  std::function<void(IHldDataWindow& Window)> OnSetupPrinter;
  std::function<void(IHldDataWindow& Window, const std::string& JobName, TKdbEasyModule* Module)> OnRunJob;
  std::function<void(IHldDataWindow& Window, const std::string& Number)> OnDial;
  std::function<void(IHldDataWindow& Window)> OnShowInfo;
  // Design: the macro names the inspector offers, and a new macro under a
  // proposed name (the final name comes back in Name).
  std::function<void(IHldDataWindow& Window, TStringList& List)> OnGetMacroList;
  std::function<void(IHldDataWindow& Window, std::string& Name)> OnNewMacro;
};

// Form rights.
enum : uint8_t { hrAppend = 1, hrEdit = 2, hrDelete = 4 };

class IHldDataWindow {
public:
  virtual ~IHldDataWindow() = default;

  // --- Setting up, in the order the main window follows ---
  // The primary table; the window owns it from now on.
  virtual void SetTable(std::unique_ptr<KdbDataSet::TKdbTable> Table) = 0;
  virtual KdbDataSet::TKdbDataSet* Table() = 0;
  // hrAppend, hrEdit, hrDelete.
  virtual void SetRights(uint8_t Rights) = 0;
  virtual void SetScripting(TKdbEasyScripting* Scripting) = 0;
  virtual void SetFamilyModuleFile(const std::string& FileName) = 0;
  // The language class of the form ("FormClass_<family>_<form>").
  virtual const std::string& ClassName() const = 0;
  virtual void SetClassName(const std::string& Name) = 0;
  // The tables of the project's other open windows (not owned).
  virtual void SetOpenTables(std::vector<KdbDataSet::TKdbTable*> Tables) = 0;
  virtual void SetShowPanel(bool Value) = 0;
  virtual void SetAllowClose(bool Value) = 0;
  virtual void SetFormContext(bool Value) = 0;
  // How the last field was left: 1 Tab, 2 Shift+Tab (the main window's
  // key hook sets it).
  virtual void SetKeyKind(uint8_t Value) = 0;
  virtual THldDataWindowHooks& Hooks() = 0;

  // --- Opening; LoadForm, RegisterFormFile and OpenTables raise ---
  virtual void LoadForm(const std::string& FileName) = 0;
  // Loads the form file and registers the form's language class under the
  // window's class name; the class id.
  virtual int32_t RegisterFormFile(const std::string& FileName) = 0;
  virtual void OpenTables() = 0;
  virtual void PrepareDataSet(const std::string& IndexName) = 0;
  virtual void AfterOpen() = 0;

  // --- Running ---
  virtual void UpdateStatusBar() = 0;
  // -7 append, -6 next mark, -5 prior mark, -4 last, -3 next, -2 prior,
  // -1 first, above 0 a record number.
  virtual void GotoRecord(int32_t Code) = 0;
  virtual void SetSortOrder(const std::string& IndexName) = 0;
  // True: a form page, false: the table page.
  virtual void SetFormView(bool Value) = 0;
  // Runs the window's modal mode in a message loop of its own; the modal
  // result, List holding the chosen record numbers (or ids).
  virtual int32_t ExecModal(const std::string& Prompt, int32_t Mode, THldSelectionList& List,
                            const std::string& Text, bool RecordIds) = 0;
  virtual int32_t ShowAsDialog() = 0;
  // The control of that language name; null when none.
  virtual TComponent* FindControlByName(const std::string& Name) = 0;
  // Hands the cursors of the window's and the project's tables, on their
  // current records, to the form module.
  virtual void SyncModuleTables() = 0;
  // One line per index: a calculated index's expression, else its fields
  // joined by ", ".
  virtual void GetIndexFieldLists(TStringList& List) = 0;
  // Runs a procedure or an action text of the form (Context: a language
  // object, 0 for none).
  virtual void RunAction(const std::string& Action, bool Debug, int32_t Context) = 0;

  // --- What the shell reads ---
  virtual int32_t EasyObject() const = 0;
  virtual TKdbEasyModule* FormModule() = 0;
  virtual TMenu* UserModeMenu() = 0;
  virtual TMenu* DesignModeMenu() = 0;
  // 0 no modal mode, 1 one runs, 2 it is ending.
  virtual uint8_t ModalState() const = 0;

  // --- Menu item handlers of the shell's lists (by the item's tag or caption) ---
  virtual void ActSearchIndexListExecute(TComponent* Sender) = 0;
  virtual void ActRunMacroListExecute(TComponent* Sender) = 0;
  virtual void ActPrintJobListExecute(TComponent* Sender) = 0;
};
