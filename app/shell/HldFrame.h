// The main window of the design environment and of the run time: an MDI
// host with the project panel, the tool bars, the tab bar of the open
// element windows, the message list and the debugger's pages.
//
// It starts hidden; WM_USER+1 runs StartUp, which reads the command line
// and shows it.  It keeps the settings file and the project's window
// layouts, switches between design mode (0) and the user modes (1: element
// windows maximised, 2: as stored), merges the current element window's
// tool bar and status bar into its own and builds the element windows
// through the shell registry.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/HldStudioSettings.h"
#include "app/shell/HldUIConfiguration.h"
#include "app/forms/HldDataWindowApi.h"
#include "platform/ui/Forms.h"

class QPlainTextEdit;
class TDataSource;
class QSplitter;
class QStatusBar;
class QIcon;
class QMenu;
class IHldDataModelWindow;
class IHldDesignWindow;
class QTabBar;
class QTabWidget;
class QTreeWidget;
class TAction;
class TActionList;
class TPopupMenu;
class TMainMenu;
class TMenuItem;
class TStatusBar;
class TToolBar;
class THldHistory;
class THldProject;
class THldProjectElement;
class THldProjectFamily;
class THldProjectForm;
class THldProjectJob;
class THldProjectReport;
class THldReportForm;
class TcvRenderer;
class TcvReport;
struct TMemberDefinition;
struct TUserStack;
class THldStandardForm;
class TSourceEditorFrm;
class THldModuleForm;
class THldProjectModule;
class TKdbEasyScripting;
struct TEasyVariable;
class TKdbEasyModule;
class EEasyRuntime;
class IHldElementPalette;
class IHldProjectWindow;
class IHldProjectSearch;
struct THldProjectWindowHooks;
class IHldDdeConversation;
class IMediaPlayer;
class THldWaitDialog;
class THldJobForm;
class THldEvaluateDialog;
namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}

// The user modes.
constexpr int32_t umDesign = 0;
constexpr int32_t umMaximized = 1;
constexpr int32_t umStored = 2;

// The window kinds (the project tree's node kinds).
constexpr int32_t wkDataModel = 0;
constexpr int32_t wkTable = 3;
constexpr int32_t wkForm = 4;
constexpr int32_t wkModule = 5;
constexpr int32_t wkJob = 6;
constexpr int32_t wkReport = 7;
constexpr int32_t wkFormModule = 9;
constexpr int32_t wkStartPage = 10;

// The program's title and the caption without a project.
extern const char* const StudioTitle;
// The maker's home page ("Corvane Hompage", the about box's link).
extern const char* const CorvaneHomepageUrl;
// The message list holds at most this many characters.
constexpr int32_t HintsCapacity = 2054;
// Window messages of the main window.
constexpr uint32_t WM_HELP = 0x0053;

// What a data window asks for when it shows the records linked to its own.
struct THldLinkedRecordsRequest {
  bool RecordIds = false;
  bool FormView = false;
  std::string Text;
  std::string IndexName;
  std::string FormName;
  std::string Prompt;
  int32_t Mode = 0;
  int32_t RecordNumber = 0;
  std::string MasterFields;
  std::string DetailFields;
  std::string TableName;
};

// The application's title (message box captions, the task bar).
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& Title);

class THldFrame : public TMdiHostForm {
public:
  explicit THldFrame(TComponent* AOwner);
  ~THldFrame() override;

  // --- The slots descendants replace ---
  virtual bool CloseProject();
  virtual bool OpenProject(const std::string& FileName, const std::string& Password, uint32_t Key);
  virtual void StartUp();
  virtual void SwitchUserMode(int32_t Mode);

  // The command line's parameters (Qt's own options taken out), in
  // Windows-1252.
  std::vector<std::string> CommandLine;

  // --- Modes and captions ---
  int32_t UserMode() const { return FUserMode; }
  void SetUserMode(int32_t Mode) { FUserMode = Mode; }
  bool FixedUserMode() const { return FFixedUserMode; }
  void SetFixedUserMode(bool Value) { FFixedUserMode = Value; }
  void ArrangeForMode(int32_t Mode);
  void SetCaption(const std::string& Name);
  void UpdateCaption();

  // --- Message list, running, panel ---
  void AddMessage(const std::string& Text);
  // While one stands, the messages gather and go into the list in one
  // edit when the last one ends.
  class TMessageBatch {
  public:
    explicit TMessageBatch(THldFrame& Frame);
    ~TMessageBatch();
    TMessageBatch(const TMessageBatch&) = delete;
    TMessageBatch& operator=(const TMessageBatch&) = delete;

  private:
    THldFrame& FFrame;
  };
  void SetRunning(bool Value);
  bool Running() const { return FRunning; }
  void SetProjectPanelAlign(bool Right);
  void ShowProjectPanel(bool Value);
  bool ModalOpen() const { return FModalOpen; }
  bool CloseRequested() const { return FCloseRequested; }

  // --- Settings and folders ---
  void LoadSettings();
  void SaveSettings();
  const THldStudioSettings& Settings() const { return FSettings; }
  // The user folder with a trailing "/".
  std::string GetUserFolder() const;
  // The user folder + the file part of FileName with Extension.
  std::string GetUserFileName(const std::string& FileName, const std::string& Extension) const;
  std::string SettingsFileName() const;
  std::string GetRegistryBase() const;
  std::string GetSamplesFolder() const;
  std::string HelpFile() const { return FHelpFile; }
  void EditUserSettings();
  void ShowApplicationInfo();
  // The font and tab width of an editor whose options changed become the
  // settings, and every open source window takes them.
  void EditorOptionsChanged(THldStandardForm* Editor);

  // --- The project ---
  THldProject* Project() const { return FProject.get(); }
  // Takes Project as the open project (until opening projects is built).
  void SetProject(std::unique_ptr<THldProject> Project);
  const std::string& ProjectFileName() const { return FProjectFileName; }
  bool ProjectModified() const;
  void SetProjectModified(bool Value);
  // Whether the project has the element of that complete name and kind.
  bool ProjectHasElement(const std::string& Name, int32_t Kind) const;
  KdbDataSet::TKdbDatabase* ProjectDb() const { return FProjectDb; }
  TKdbEasyScripting* Scripting() const { return FScripting; }
  IHldProjectWindow* ProjectWindow() const { return FProjectWindow.get(); }
  THldHistory* History() const { return FHistory.get(); }

  // --- Opening, saving and closing the project ---
  // Forgets the open project without questions; nothing without one.
  void UnloadProject();
  // 1 when the table must be opened read-only.  Ask and Remove carry the
  // user's answers from one table to the next; with Remove the read-only
  // attribute of the table's files is cleared and 0 given.
  int32_t CheckReadOnlyTable(const std::string& FileName, bool& Remove, bool& Ask);
  // The table components of the project, entry i for family i.
  const std::vector<KdbDataSet::TKdbTable*>& FamilyTables() const { return FFamilyTables; }
  // The project's folder with a trailing "/"; empty without a project.
  const std::string& ProjectFolder() const { return FProjectFolder; }
  bool SaveProjectFile();
  bool SaveActive();
  bool SaveAll();
  bool SaveElementWindows();
  // Whether a module, job or form-module source file of the project exists.
  bool HasModuleSources() const;
  // Asks whether changes are saved; false on Cancel or a failed save.
  bool QuerySaveProject();
  // True when the element's file exists (modules and jobs in user mode
  // need none); otherwise tells, and with Ask offers to remove it.
  bool CheckElementFile(THldProjectElement& Element, bool Ask);
  bool CheckElementFiles();
  bool QueryMasterPassword();
  bool CheckAdministratorPassword();
  // Closes the family's table window and its elements' windows.
  bool CloseFamilyWindows(const std::string& FamilyName, bool FormsOnly);
  // The history menu's item: its caption holds the file after ": ".
  void OpenHistoryItem(const std::string& Caption);

  // --- Running the application's code ---
  // Runs the procedure Name (exact case) in every family's first module
  // that has one, in family order, until EndProg.
  void RunProcedureByName(const std::string& Name);
  // Module over FileName with the scripting component, the program loaded,
  // the table of family FamilyIndex as its primary table and the cursors
  // of it and of the project's other open tables.
  void SetUpProjectModule(TKdbEasyModule& Module, const std::string& FileName, int32_t FamilyIndex);
  // Module's cursors: Primary's, then those of the project's other open
  // tables (none when Primary is not open).
  void TakeTableHandles(TKdbEasyModule& Module, KdbDataSet::TKdbTable* Primary);
  // Runs the procedure Name of Module for the element ElementName (a
  // family or a form's complete name; empty for none), with the language
  // object Object (0 for none).  With Ask the user picks the procedure
  // from the module's list; Debug runs it under the debugger.
  void RunModuleProcedure(const std::string& ElementName, TKdbEasyModule& Module, bool Ask, bool Debug,
                          int16_t Object, const std::string& Name);
  // Runs the procedure Name of Module under the debugger, the page "Lokale
  // Variablen" shown meanwhile; errors as for ExecuteMacro.
  void RunMacroDebug(TKdbEasyModule& Module, const std::string& Name, int16_t Object);
  // Tells the module's scripting component which compiled modules a run
  // of ElementName (a family or a form's complete name) may use; false
  // (after telling the user) when the program lacks one of them.
  bool UseModuleUnits(const std::string& ElementName, TKdbEasyModule& Module, bool Single);
  // A data window's form module before a run: the modules it may use, by
  // the window's element name.
  void DataWindowPrepareModule(IHldDataWindow& Window, TKdbEasyModule& Module);
  void ShowRuntimeError(const EEasyRuntime& E);
  // Runs the procedure Name of Module without the debugger, with the
  // language object Object (0 for none): a run-time error is shown, a
  // database error in a box; EndProg ends the program after the run.
  void ExecuteMacro(TKdbEasyModule& Module, const std::string& Name, int16_t Object);
  // Runs the job Job into Renderer, over a copy of its family's table.
  // Context, the module of the data window it starts from, gives the
  // copy its record, index and marks.  A null Renderer with the output
  // file format 3 writes HTML into the output file.  False after any
  // error, which is shown.
  bool RunJob(THldProjectJob& Job, TcvRenderer* Renderer, bool Debug, TKdbEasyModule* Context);
  // Prepares Report (its tables and primary table set) and prints it
  // (Target 1), shows its preview (2) or exports it to the output file
  // (3); Context as for RunJob.  False after an error, which is shown.
  bool RunReport(TcvReport& Report, TKdbEasyModule* Context, int32_t Target);
  // Runs the job or report Name (a complete name, or an element name in
  // any family, ignoring case) to Target; 0 asks with the print dialog.
  // The report's run messages when it ran; empty otherwise.
  std::vector<std::string> RunJobOrReport(const std::string& Name, TKdbEasyModule* Context, bool Debug,
                                          int32_t Target);
  // The print dialog for the document Name: on OK the output file and its
  // format are taken, Target is the dialog's and the answer true; else
  // Target 0 and false.
  bool AskPrintTarget(const std::string& Name, int32_t& Target);
  // The debugger stopped: the list "Lokale Variablen" shows the program's
  // variables and the main window comes to the front.
  void DebugPaused();
  // --- The debugger ---
  // Enables the debug actions by the host's debug state and shows the
  // debug tool bar, the menu "&Debug" and the project window's debug lock
  // while a debug run stands.
  void UpdateDebugActions();
  // Shows Line of the source of ModuleName (a file name) in its open module
  // or job window as the execution line; 0 or less removes it.
  void ShowExecutionLine(const std::string& ModuleName, int32_t Line);
  // The procedure list of a module window (Debug: the chosen procedure runs
  // under the debugger); other windows run nothing.
  void RunModuleWindow(THldStandardForm* Window, bool Debug);
  // A module window's run: continues a paused program, else runs the
  // procedure chosen from the window's module.
  void ModuleWindowRun(THldModuleForm& Window);
  // Before a run from a source window: its changes saved and the program
  // compiled when a source is newer; false (nothing to run) when the save
  // or the compile failed, which has shown why.
  bool UpdateProgramForRun(THldStandardForm& Window);
  // A source position asked for by a module window (design mode only):
  // the module of FileName opened from the project tree and, for a Line
  // above 0, its editor moved there.
  void ModuleWindowPositionRequest(const std::string& FileName, int32_t Line, int32_t Column);
  // Runs a job window's job: Module the calling module or null, into the
  // job's preview (Preview) or to the output the print dialog chooses.
  void RunJobWindow(THldJobForm& Window, TKdbEasyModule* Module, bool Debug, bool Preview);
  // The hooks, file, host and tables of a job window made for Name.
  void PrepareJobWindow(THldJobForm& Window, const std::string& Name);
  // --- The report designer (HldFrameReportDesigner.cpp) ---
  // Gives a report designer made for Name the project's tables, its
  // family's table as primary table, the report file, its module and its
  // run hook; raises what loading raises.
  void PrepareReportDesigner(THldReportForm& Window, const std::string& Name);
  // The designer's run: the report by name into the preview (Preview) or
  // to the output the print dialog chooses, with Debug.
  void RunReportDesigner(THldReportForm& Window, bool Preview, bool Debug);
  // Continues a paused program; nothing otherwise.
  void ActDebugRunExecute();
  // "Ausdruck berechnen" over the active source window's selection.
  void ActDebugEvaluateExecute();
  // Runs the evaluation dialog modally; tests answer for the user here.
  std::function<void(THldEvaluateDialog& Dialog)> ExecuteEvaluateDialog;
  TAction* ActDebugStepOver = nullptr;
  TAction* ActDebugTraceInto = nullptr;
  TAction* ActDebugPause = nullptr;
  TAction* ActDebugReset = nullptr;
  TAction* ActDebugEvaluate = nullptr;
  TAction* ActDebugContinue = nullptr;
  TMenuItem* DebugMenu = nullptr;

  // --- The menus of user mode ---
  // Fills the data window's placeholders: forms, searches, procedures,
  // jobs and reports.
  void BuildDataWindowMenus(THldStandardForm* Window);
  // Rebuilds the items of "&Tabelle": one per family with a form for user
  // mode, tagged with the family's position + 1.
  void BuildTableMenu(int32_t Mode);
  // The click of such an item: shows that form's data window.
  void OpenUserModeForm(TMenuItem* Item);

  // Whether the opening ended the program (a project that cannot run).
  bool ClosedAtOpening() const { return FClosedAtOpening; }

  // Set by EndProg: the program ends after the current run.
  bool AbortRequested() const { return FAbort; }
  void SetAbortRequested(bool Value) { FAbort = Value; }

  // --- Element windows ---
  void ShowElementWindow(THldStandardForm* Window);
  void ActivateWindow(THldStandardForm* Window);
  THldStandardForm* FindElementWindow(const std::string& Name, int32_t Kind, bool Design) const;
  // A window of Kind for the element Name made by the registry's maker,
  // captioned and named, not shown yet; null when there is no maker or it
  // made none.
  THldStandardForm* MakeElementWindow(const std::string& Name, int32_t Kind, bool Design);
  THldStandardForm* FindChildByCaption(const std::string& Caption) const;
  THldStandardForm* GetActiveElementWindow() const;
  // The element windows, frontmost first.
  std::vector<THldStandardForm*> ElementWindows() const;
  int32_t ElementWindowCount() const { return static_cast<int32_t>(ElementWindows().size()); }
  int32_t TabIndexOf(THldStandardForm* Window) const;
  void RemoveTab(THldStandardForm* Window);
  THldStandardForm* CurrentWindow() const;
  void SetCurrentWindow(THldStandardForm* Window);
  void AllowCloseAll();
  void MergeStatusBar(THldStandardForm* Window, bool Value);
  void MergeToolBar(THldStandardForm* Window, bool Value);
  // Puts the debug tool bar right of the others, or on a second row of the
  // control bar when the window is too narrow for it there.
  void PlaceDebugToolBar();
  bool CloseWindow(THldStandardForm* Window);
  bool CloseAllWindows();
  void SetTableMenuVisible(bool Value);

  // --- Opening project elements ---
  static std::string GetElementCaption(const std::string& Name, int32_t Kind, bool Design);
  THldStandardForm* OpenProjectElement(const std::string& Name, int32_t Kind, bool Design);
  THldStandardForm* ShowProjectElement(const std::string& Name, int32_t Kind, bool Design);
  // The renderer of the preview window of the job JobName: its open one or
  // a new one, shown as any element window; null when none opens.
  TcvRenderer* JobPreviewRenderer(const std::string& JobName);
  // The data window of a project form; null when the form file is missing
  // or the window could not be made.
  // Make, when given, makes the window (the form editor's, embedded in its
  // edit area, in design state).
  THldStandardForm* CreateDataWindow(TComponent* Owner, const std::string& FormName,
                                     const std::function<THldStandardForm*()>& Make = {});
  // The form's design window: the form editor hosting the form's data
  // window; null when either cannot be made.
  THldStandardForm* OpenFormEditor(const std::string& Name);

  // --- Source windows: modules, form modules, jobs ---
  // "Übersetzen" of a source window: saves its source (a failed save is
  // shown) and compiles the application when a source is newer than the
  // program; true when the program is then up to date.
  bool ModuleCompileRequest(THldStandardForm& Window);
  // The source editor of the element whose source file is FileName (by
  // full name with a folder, else by element or file name), opened in
  // design mode: a job as kind 6, a form module as 9, a module as 5; null
  // when no element has that file or no window could be opened.
  TSourceEditorFrm* FindSourceEditor(const std::string& FileName);
  // The form editor's request for the event procedure Name of the form
  // FormName: appended to the form module (written first when missing),
  // numbered from 2 when the module holds it already; Name comes back as
  // used.  False when the module's editor could not be opened.
  bool AddFormEventProcedure(const std::string& FormName, std::string& Name);
  // Prepares the program for a form editor's run: nothing to do.
  bool PrepareProgram() { return true; }

  // --- The form editor's hooks ---
  // The editor's project, tables, new event procedures, save and test.
  void ConnectFormEditor(THldStandardForm& Editor);
  // After the editor saved: fresh grid layouts for the form's data window
  // when its grid columns were edited; the program compiled for a form
  // with context and a module.
  void FormEditorSaveForm(THldStandardForm& Editor);
  // Saves the form when asked to, then shows it in a new data window.
  void FormEditorTestForm(THldStandardForm& Editor);
  void TestForm(THldStandardForm& Editor);

  // --- Breakpoints, kept by module (the source file without folder) ---
  // Line from 1; the host gets it at once when it takes it.
  void SetBreakpoint(const std::string& Module, int32_t Line, bool On);
  // The kept lines of Module, in order.
  std::vector<int32_t> Breakpoints(const std::string& Module) const;
  // The editor's flags after a save become Module's lines.
  void TakeBreakpoints(TSourceEditorFrm& Editor);
  // Before a compile or load the host forgets the lines it was given (the
  // old program still current); afterwards it gets the kept ones, and a
  // line it refuses stays kept for the next time.
  void WithdrawBreakpoints();
  void GiveBreakpoints();
  // The editor of a source window tells the main window of its breakpoints.
  void ConnectSourceEditor(TSourceEditorFrm& Editor);

  // --- The main window's actions ---
  // The action of that name; null for none.
  TAction* FrameAction(const std::string& Name) const;
  TActionList* FrameActions = nullptr;
  TPopupMenu* TabPopupMenu = nullptr;
  // The keys that Window's actions (or its editor's) bind are taken from
  // the main window's actions while it is current; null gives them back.
  void YieldShortCuts(THldStandardForm* Window);
  // "Öffnen ..." and "Beispielprojekt öffnen ...".
  void OpenProjectDialog(bool Sample);
  // "Projekt ...": the new-project dialog, the project file, the files.
  void ActFileNewProjectExecute();
  // The database of a new project over the chosen one: a table file
  // (".dat") stands for its folder.
  static std::string NewProjectDatabaseLocation(const std::string& Chosen);
  // Writes a new project file FileName over the database at Location
  // (made when it is a missing ".kdbd"); with Import every table but the
  // ".REL" ones becomes a family.  False after a failure, which is shown.
  bool CreateProjectFiles(const std::string& FileName, const std::string& Location, bool Import);
  // "Entwerfen": the project tree's selected element in design mode, a
  // table in the table designer.
  void ActEditEditExecute();
  void ActHelpContentsExecute();
  void ActHelpInfoExecute();
  // Enables Action exactly when the project tree's selected node is a table.
  void CheckForTable(TAction* Action);
  // No debug run is going on.
  bool DebugIdle() const;

  // --- The project's window layouts ---
  THldUIConfiguration& Configuration() { return FConfiguration; }
  std::string ConfigurationFileName() const;
  void LoadConfiguration();
  void SaveConfiguration();

  // --- The application as the language sees it ---
  // Registers the project's classes and objects with the scripting
  // component; needs an open project with its table components.
  void RegisterObjectModel();
  // Ends a loaded program and takes the registration back; harmless
  // without one.
  void UnregisterObjectModel();
  bool ObjectModelRegistered() const { return FObjectModelRegistered; }
  // The project's compiled program: the project file with ".prg".
  std::string GetProgramFileName() const;
  // The folders the compiler searches for modules, one per line.
  std::string GetModuleSearchPaths() const;
  // Compiles the project's modules, jobs and form modules into the program
  // file when a source is newer than it or Force is set; false on an error.
  bool CompileApplication(bool Force);

  // --- The language's classes and global functions ---
  // The dispatchers of the registered objects.  Stack entry 0 takes the
  // result, entry 1 holds the called object, 2 to 6 the arguments (texts
  // wide, used as Windows-1252); Error takes the status, 0 or a negated
  // error number.  Member number 0 answers the last error's text.
  void GlobalMethodCall(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack, int16_t& Error);
  void ProjectMethodCall(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack, int16_t& Error);
  void FamilyMethodCall(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack, int16_t& Error);
  void ElementMethodCall(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack, int16_t& Error);
  // Keeps Number and Text as the last error; answers -Number.
  int16_t SetLastError(int16_t Number, const std::u16string& Text);
  int16_t LastErrorNumber() const { return FLastErrorNumber; }
  const std::u16string& LastErrorText() const { return FLastErrorText; }
  // The family's table component among the window's own, open or not: its
  // table file is the family name, with ".dat" or ".rel" or without.
  KdbDataSet::TKdbTable* FamilyTable(const THldProjectFamily& Family) const;
  int16_t ProjectObject() const { return FProjectObject; }
  int16_t GlobalObject() const { return FGlobalObject; }
  // The print-out's file: its name and format (0 and 2 Windows text, 1 DOS
  // text, 3 HTML), set by SetOutputFile and by the print dialog.
  const std::string& OutputFileName() const { return FOutputFileName; }
  int32_t OutputFileFormat() const { return FOutputFileFormat; }
  void SetOutputFile(const std::string& FileName, int32_t Format);
  // The report OpenReport prepared for PrintDocument; null for none.
  THldProjectReport* PreparedReport() const { return FPreparedReport; }
  void SetPreparedReport(THldProjectReport* Report) { FPreparedReport = Report; }
  // Opens the editor of the module or job of FileName and marks the error;
  // false when there is no such element or window.
  bool ShowSourceError(const std::string& FileName, int32_t Line, int32_t Column);
  // "Anwendung übersetzen".
  void ActFileApplicationCompileExecute();
  // "Anwendung erzeugen": everything saved and compiled; no program file
  // of its own is built.
  void ActFileApplicationCreateExecutableExecute();
  // "Anwendung testen": the saved project, compiled when a source is
  // newer, runs in the user mode of its application type.
  void ActFileApplicationTestExecute();
  void ClearMessages();
  // The wait dialog of ShowWait and HideWait, the process's instance.
  THldWaitDialog& WaitDialogWindow();
  // The media player of PlayMedia, made on first use.
  IMediaPlayer& MediaPlayer();
  int32_t DdeChannelCount() const { return int32_t(FDdeChannels.size()); }

  // --- The project window's events ---
  // The selected node opened (a form's data window, a module's procedure
  // list, a job or report run) or designed (a table in the designer).
  void OpenSelectedNode();
  void DesignSelectedNode();
  // Selects the node of Name and Kind and opens it; raises when the tree
  // has none.
  void SelectProjectNode(const std::string& Name, int32_t Kind);
  // The procedure list of the module of the form Form (a complete name).
  void RunFormModuleProcedure(const std::string& Form);
  // The procedure list of Module (a complete name) and the chosen run.
  void RunModuleFromProjectWindow(const std::string& Module);
  // A family's table gets NewName as its file, its windows closed first;
  // another element's windows are closed.  Allowed false leaves it as it was.
  void BeforeRenameNode(const std::string& OldName, const std::string& NewName, int32_t Kind, bool& Allowed);
  // The windows and layout records of OldName take NewName.
  void AfterRenameNode(const std::string& OldName, const std::string& NewName, int32_t Kind);
  // A new family's table component made, designed first with CreateNew
  // (not accepted when cancelled), and opened.
  void TableFamilyAdded(THldProjectFamily& Family, bool CreateNew, bool& Accepted);
  void CanRemoveNode(const std::string& Name, int32_t Kind, bool& Allowed);
  void NodeRemoved(const std::string& Name, int32_t Kind);
  // The table designer on Table (its windows closed first unless IsNew);
  // true on OK, the password then stored.
  bool EditStructure(KdbDataSet::TKdbTable& Table, bool IsNew);
  // The family of TableFileName takes Password and Key (a 64-bit number,
  // 0 when none) as its table password and key.
  void StoreTablePassword(const std::string& TableFileName, const std::string& Password, const std::string& Key);
  // The full-text index of Table; an index table made becomes a family.
  void FulltextIndexDialog(KdbDataSet::TKdbTable& Table);
  // The project search dialog, made at the first search; null before.
  IHldProjectSearch* ProjectSearch() const { return FProjectSearch.get(); }
  // Shows the search dialog over the open project.
  void ShowProjectSearch();
  // The families whose table component is closed are marked unavailable
  // in the project window.
  void MarkUnavailableTables();
  // The hooks the project window gets: the routines above.
  THldProjectWindowHooks ProjectWindowHooks();

  // --- The data model window's requests, by the table's base name ---
  void DataModelEditStructure(const std::string& TableName);
  void DataModelViewStructure(const std::string& TableName);
  void DataModelFulltextIndex(const std::string& TableName);
  // Renames the family's table after asking for the new name; a failed
  // rename opens the table again under its old name.
  void DataModelRenameTable(const std::string& TableName);
  void DataModelLinksChanged(const std::string& LinksText);
  // Every open data model window brings its boxes in line with the tables.
  void UpdateDataModels();
  // Every open data model window refills the box of that table.
  void RefreshDataModels(const std::string& TableName);

private:
  // Registers the family's class and object and adds its member to
  // ProjectMembers; Position is its place in the project.
  void RegisterFamily(THldProjectFamily& Family, int32_t Position, std::vector<TMemberDefinition>& ProjectMembers);
  void RegisterFormClass(THldProjectForm& Form, const std::string& ClassName);
  // Global function CommandID (1 to 43); its status.
  int16_t CallGlobalFunction(int16_t CommandID, TUserStack& Stack);
  // A report run's messages, when there are any, become the last error's
  // text; the status stays.
  void KeepRunMessages(const std::vector<std::string>& Messages);
  int16_t CallDataWindowMember(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack);
  // SetPrinter: Format 1 portrait, 2 landscape; Width and Length in 1/10 mm.
  int16_t SetPrinterFromProgram(const std::string& Name, int64_t Format, int64_t Paper, int64_t Width,
                                int64_t Length);
  // The data window a global data window member goes to; null for none.
  IHldDataWindow* ActiveDataWindow() const;
  void UnregisterObjectModelObjects();
  // The table designer on Table for Family (null: none); true on OK, the
  // designer's password then the family's.
  bool DesignTable(KdbDataSet::TKdbTable& Table, THldProjectFamily* Family, bool IsNew);
  // The family whose table component has TableName as its base name.
  THldProjectFamily* FamilyOfTable(const std::string& TableName) const;

  int32_t FElementClassId = 0;
  int32_t FGlobalClassId = 0;
  int16_t FGlobalObject = 0;
  int16_t FProjectObject = 0;
  int16_t FLastErrorNumber = 0;
  std::u16string FLastErrorText;
  std::string FOutputFileName;
  int32_t FOutputFileFormat = 0;
  THldProjectReport* FPreparedReport = nullptr;
  // The open DDE conversations; a channel's number is its place from 1.
  std::vector<std::unique_ptr<IHldDdeConversation>> FDdeChannels;
  std::unique_ptr<IMediaPlayer> FMediaPlayer;
  std::unique_ptr<THldWaitDialog> FWaitDialog;
  // The family and form classes registered, by the names they got.
  std::vector<std::string> FScriptClassNames;

public:

  // WM_USER+1 to +4, WM_CLOSE, WM_HELP.
  void Dispatch(TMessage& Message) override;

  // --- Parts ---
  QSplitter* FrameProjectSplitter;
  QWidget* ProjectTreePanel;
  QSplitter* FrameBottomSplitter;
  QWidget* FrameBottomPanel;
  QWidget* FrameControlBar = nullptr;
  TToolBar* FrameToolBar = nullptr;
  // Made at the first debug run (MakeDebugToolBar); null until then.
  TToolBar* DebugToolBar = nullptr;
  // Makes the debug tool bar with its buttons, hidden, once.
  void MakeDebugToolBar();
  QTabBar* FrameTabControl;
  QTabWidget* DebuggerPageControl;
  QPlainTextEdit* HintsEdit;
  // "Lokale Variablen": the page holds the list from the first pause of a
  // debug run on; a start has no use for it.
  QWidget* LocalVariablesPanel;
  QTreeWidget* LocalVariablesListView();
  QWidget* StandardElementsPage;
  QWidget* TableElementsPage;
  QWidget* FrameStatusPanel;
  TStatusBar* FrameStatusBar;
  TMainMenu* NoUserModeMenu;
  TMainMenu* UserModeMenu;
  TMenuItem* HistoryMenu;
  TAction* ActWindowProjectNavigatorAlign;

protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& Action) override;

private:
  void CreateParts();
  QTreeWidget* FLocalVariablesListView = nullptr;
  // Name and value of each row of "Lokale Variablen" as the host gave them,
  // and the rows of the pause being shown (kept for their strings' room).
  std::vector<TEasyVariable> FShownLocals, FReadLocals;
  void ShowLocalVariables();
  void CreateMenus();
  void CreateActions();
  void FormCreate();
  void FillHistoryMenu();
  void ApplyMainBounds();
  int32_t HintsLength() const;
  void FlushMessages();
  int32_t FMessageBatch = 0;
  std::vector<std::string> FPendingMessages;
  bool DebuggerPaused() const;
  void HandleCloseMessage();
  // The project closed as the program ends; false when it refused.
  bool CloseProjectForExit();
  // Element window hooks.
  void WindowActivated(THldStandardForm* Window);
  void WindowClosed(THldStandardForm* Window);
  void WindowCloseQuery(THldStandardForm* Window, bool& CanClose);
  void WindowDestroyed(THldStandardForm* Window);
  void WindowShown(THldStandardForm* Window);
  void TabChanged(int32_t Index);
  bool ModalDataWindowActive() const;
  THldStandardForm* TabWindow(int32_t Index) const;
  bool OpenRecordWindow(const THldFormConfiguration& Record) const;
  void SetDataWindowHooks(IHldDataWindow& Window);
  // The class a data window of Form registers its controls under.
  static std::string FormClassName(const THldProjectForm& Form);
  void OpenStoredWindows();
  // Stores Window into its layout record (made when missing), moved to the
  // front of the list.
  void StoreWindow(THldStandardForm* Window, uint8_t OpenFlag);
  void SetConfigurationAside(const std::string& FileName, const std::string& Extension);
  // The opening's steps after the project file has been read.
  bool OpenProjectSteps(const std::string& FileName, const std::string& Password, uint32_t Key);
  bool ConnectProjectDatabase();
  void OpenFamilyTables();
  bool LoadOrCompileProgram();
  void EmptyFamilyTables();
  void SetScriptingEvents();
  void CreateDebugActions();
  // The debug tool bar's buttons and the menu "&Debug", made once.
  void MakeDebugBarAndMenu();
  // Step over or into: the host's step while a debug run stands, else the
  // active source window saved and run under the debugger.
  void DebugStep(bool Into);
  // The end of a debug run: no execution line, the actions updated, the
  // run flag cleared.
  void EndDebugRun();
  // While a program stands in the debugger a new run is refused with the
  // host's reason; true then.
  bool RefusedWhileDebugging(TKdbEasyModule& Module);
  // The open module or job window of the source file ModuleName; null when
  // none is open.
  THldStandardForm* FindOpenSourceWindow(const std::string& ModuleName) const;
  // Inserts the form items of the families into Parent from Index on.
  void AddFormItems(TMenuItem* Parent, int32_t Index);
  void QueryTablePassword(const std::string& TableName, std::u16string& Password, bool& Accepted);

public:
  // Shows the records linked to Caller's in a nested modal data window of
  // the given form, the table's default form or (design mode) a table
  // window, and hands back what its modal mode chose.
  void ShowLinkedRecords(IHldDataWindow& Caller, TDataSource* Master, THldSelectionList& List,
                         const THldLinkedRecordsRequest& Request);
  // Disables (Value false) or enables every element window but Window's,
  // and the project window, while a data window runs its modal mode.
  void EnableOtherWindows(IHldDataWindow* Window, bool Value);

  // Runs a modal data window over Table's records (the form FormName, the
  // default form of Table's family or, in design mode, a table window);
  // PreMark marks List's records first.  The modal result, List holding
  // what was chosen; 0 when nothing could be shown.
  int32_t SelectRecords(const std::string& FormName, THldSelectionList& List, bool PreMark, const std::string& Text,
                        KdbDataSet::TKdbTable* Table, const std::string& Prompt);
  // Closes every element window that uses an open table of that base name,
  // after one question; false when the user said no or a window refused.
  bool CloseWindowsOfTable(const std::string& TableName);
  // Opens the project's table of Family in the project database (the
  // family's password tried second).
  void OpenFamilyTable(KdbDataSet::TKdbTable& Table, const THldProjectFamily& Family, bool NoRights);

private:
  // The nested modal window of the linked-record view and the selection:
  // Form's data window or, without a form, a table window of Family;
  // Prepare sees it before it is shown.  Null when none could be made.
  IHldDataWindow* OpenNestedWindow(const THldProjectForm* Form, THldProjectFamily* Family, bool FormView,
                                   const std::function<void(IHldDataWindow&)>& Prepare);
  // Runs the nested window's modal mode, closes it and brings Previous to
  // the front again; the modal result.
  int32_t RunNestedWindow(IHldDataWindow& Window, const std::string& Prompt, int32_t Mode, THldSelectionList& List,
                          const std::string& Text, bool RecordIds, THldStandardForm* Previous);
  // A table window of Family with its table, rights and hooks, tables open.
  THldStandardForm* CreateTableWindow(THldProjectFamily& Family);
  // The source window of the element whose file is FileName, shown in
  // design mode; null when there is none.
  THldStandardForm* OpenSourceWindow(const std::string& FileName);
  // What a new window of kind Kind for the element Name gets by its kind.
  void SetUpElementWindow(THldStandardForm& Window, const std::string& Name, int32_t Kind);
  // The project's database, tables and the data model hooks.
  void SetUpDataModelWindow(IHldDataModelWindow& Window);
  void SetUpModuleWindow(THldModuleForm& Window, THldProjectModule& Module);
  // The report designer open now; null for none.
  THldStandardForm* OpenReportDesigner() const;
  // The application's events: modal begin and end, exceptions, hints and
  // the Tab key.
  void HookApplicationEvents();
  void UnhookApplicationEvents();
  std::unique_ptr<QObject> FApplicationEvents;

public:
  // The Tab key went down (Backwards: with Shift): the active data window
  // learns the direction.
  void TabPressed(bool Backwards);
  // The application's hint in the status bar shown; "" brings its panels back.
  void ShowHint(const std::string& Hint);
  QStatusBar* ShownStatusBar() const;
  // The image of a window's tab: the project window's image of its kind.
  QIcon TabImage(const THldStandardForm* Window) const;
  // The user modes' list of the open element windows: in the active
  // window's own window menu when it has one, else in "&Fenster".
  void UpdateWindowMenu();
  // The "Standard-Elemente" page's palette, made and filled on first use.
  void MakeStandardElementPalette();
  // The "Tabellen-Element" page shows the palette of Designer's table, made
  // and filled on first use.
  void ShowTableElementPalette(IHldDesignWindow& Designer);
  // Drops the palette of that table unless another designer uses it; Closing
  // is the designer going away.
  void RemoveTableElementPalette(const std::string& TableName, THldStandardForm* Closing);
  IHldElementPalette* TableElementPalette(const std::string& TableName) const;

private:
  std::vector<std::unique_ptr<IHldElementPalette>> FTablePalettes;
  // The window whose window menu holds the list of windows.
  QPointer<QObject> FWindowListOwner;

  std::unique_ptr<THldProject> FProject;
  std::string FProjectFileName;
  std::string FProjectFolder;
  std::vector<KdbDataSet::TKdbTable*> FFamilyTables;
  // While set, the project database answers a table's password question
  // at once with "none".
  // The opening ended the program (a user-mode project that cannot run).
  bool FClosedAtOpening = false;
  bool FAbort = false;
  bool FProjectModified = false;
  KdbDataSet::TKdbDatabase* FProjectDb = nullptr;
  TKdbEasyScripting* FScripting = nullptr;
  std::unique_ptr<IHldProjectWindow> FProjectWindow;
  std::unique_ptr<IHldProjectSearch> FProjectSearch;
  std::unique_ptr<IHldElementPalette> FElementPalette;
  std::unique_ptr<THldHistory> FHistory;
  THldUIConfiguration FConfiguration;
  THldStudioSettings FSettings;
  std::string FHelpFile;
  // Why the command line was refused: an argument that Windows-1252
  // cannot hold; shown at the start-up.
  std::u16string FCommandLineRefusal;
  int32_t FUserMode = umDesign;
  bool FFixedUserMode = false;
  bool FRunning = false;
  bool FCloseRequested = false;
  bool FClosingAll = false;
  // The main window's own close runs (its close query up to its close).
  bool FMainClosing = false;
  bool FModalOpen = false;
  int32_t FModalDepth = 0;
  bool FPanelVisible = false;
  int32_t FBottomPanelHeight = -1;
  // Where the debug tool bar stands beside the others; -1 before a window's
  // bar was merged.
  int32_t FDebugBarLeft = -1;
  QPointer<QObject> FCurrentWindow;
  bool FDestroying = false;
  bool FObjectModelRegistered = false;
  std::map<std::string, std::set<int32_t>> FBreakpoints;
  std::set<std::pair<std::string, int32_t>> FGivenBreakpoints;
};
