// What the main window builds without knowing the libraries that make it:
// the element windows by kind and design flag, the shared dialogs, the
// project window and the element palette.  The program's start-up fills
// the registry (RegisterStudioParts); tests fill it with their own windows
// and reset it.  A part that nobody registered is no failure: the window
// tells the user that it is not available yet.
#pragma once

#include <QIcon>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TComponent;
class TInspector;
class QWidget;
class THldProject;
class THldStandardForm;
class IHldDesignWindow;
class IHldElementPalette;
class TDataSet;
class TKdbEasyModule;
class TKdbEasyScripting;
class TcvRenderer;
class THldProjectFamily;
class TSourceMemo;
struct TMemberDefinition;

namespace KdbDataSet {
class TKdbDataSet;
class TKdbDatabase;
class TKdbTable;
}

// What the project window asks of the main window, set when the main
// window makes it.  Names are complete names (a family's: its name).
struct THldProjectWindowHooks {
  // Before and after a change of the project's structure.
  std::function<void(const std::string& Name, int32_t Kind)> Changing;
  std::function<void(const std::string& Name, int32_t Kind)> Changed;
  // The selected node opened or designed.
  std::function<void()> Open;
  std::function<void()> Design;
  // A file name about to change to NewFile; Allowed comes in true.
  std::function<void(const std::string& Name, const std::string& NewFile, int32_t Kind, bool& Allowed)>
      BeforeRename;
  std::function<void(const std::string& OldName, const std::string& NewName, int32_t Kind)> AfterRename;
  // A new family: with CreateNew its table is designed first.
  std::function<void(THldProjectFamily& Family, bool CreateNew, bool& Accepted)> TableAdded;
  // Allowed comes in true.
  std::function<void(const std::string& Name, int32_t Kind, bool& Allowed)> CanRemove;
  std::function<void(const std::string& Name, int32_t Kind)> Removed;
  // A table component of the family of TableFile for the caller to free;
  // null when there is none.
  std::function<std::unique_ptr<KdbDataSet::TKdbTable>(const std::string& TableFile)> GetTable;
};

// The project window as the main window uses it.
class IHldProjectWindow {
public:
  virtual ~IHldProjectWindow() = default;
  virtual QWidget* Widget() = 0;
  virtual void SetProject(THldProject* Project) = 0;
  virtual void SetDatabase(KdbDataSet::TKdbDatabase* Database) = 0;
  virtual bool Modified() const = 0;
  virtual void SetModified(bool Value) = 0;
  // Whether the tree has a node of that complete name (ignoring case) and
  // kind.
  virtual bool HasNode(const std::string& CompleteName, int32_t Kind) = 0;
  virtual void SetInspectorHeight(int32_t Height) = 0;
  virtual int32_t InspectorHeight() const = 0;
  // The image of the project tree's image list at Index (the tabs of the
  // element windows show them); a null icon when there is none.
  virtual QIcon Image(int32_t Index) const {
    (void)Index;
    return QIcon();
  }
  // The object inspector that designers take while they are in front.
  virtual TInspector* Inspector() { return nullptr; }
  // The inspector's events go to Designer; null gives the project window
  // its own events back and refreshes the inspector.
  virtual void SetInspectorEvents(IHldDesignWindow* Designer) { (void)Designer; }
  // On while a debug run stands: the project cannot be changed meanwhile.
  virtual void SetDebugLock(bool Value) { (void)Value; }

  // The main window's commands on the tree: whether a new element of Kind
  // (3 table, 4 form, 5 module, 6 job, 7 report) is possible now; making
  // one (a form Empty or with all fields); adding an existing element;
  // removing the selected one.  The selected node's kind (-1 for none) and
  // complete name.
  virtual bool CanNew(int32_t Kind) const {
    (void)Kind;
    return false;
  }
  virtual void NewElement(int32_t Kind, bool Empty) { (void)Kind, (void)Empty; }
  virtual void AddExistingElement() {}
  virtual void RemoveSelected() {}
  virtual int32_t SelectedKind() { return -1; }
  virtual std::string SelectedName() { return std::string(); }
  virtual void SetHooks(const THldProjectWindowHooks& Hooks) { (void)Hooks; }
  // Selects the node of that complete name (ignoring case) and kind; false
  // when there is none.
  virtual bool SelectNode(const std::string& CompleteName, int32_t Kind) {
    (void)CompleteName, (void)Kind;
    return false;
  }
  // Marks the node " (nicht verfügbar)" (false) or takes the mark off.
  virtual void SetNodeAvailable(const std::string& CompleteName, int32_t Kind, bool Value) {
    (void)CompleteName, (void)Kind, (void)Value;
  }
  // Adds the table as a new family, its hook asked first.
  virtual void AddTableFamily(const std::string& TableFile) { (void)TableFile; }
};

// The project search dialog as the main window keeps it.
class IHldProjectSearch {
public:
  virtual ~IHldProjectSearch() = default;
  // Shows it without waiting, searching Project (null finds nothing).
  virtual void ShowFor(THldProject* Project) = 0;
  // The project is going: the dialog forgets it.
  virtual void ForgetProject() = 0;
};

// The source editor of FileName opened and its memo given; null when none
// opened.
using THldSourceEditorRequest = std::function<TSourceMemo*(const std::string& FileName)>;

// The new-project dialog's choice: a new database of separate table files
// or of one file, or an existing database (Database, a folder, a ".kdbd"
// file or a table file).
struct THldNewProjectChoice {
  enum TKind { SeparateFiles, OneFile, Existing };
  TKind Kind = SeparateFiles;
  std::string Database;
};

// The texts of the application's information box.
struct THldInfoBoxTexts {
  std::string Caption;
  std::string Title;
  std::string Edition;
  std::string Copyright;
  std::string Description;
  std::string Info;
  bool ShowLink = false;
};

// The password input dialog: the comment shown, and on OK the password
// and the key as entered.
struct THldPasswordRequest {
  std::string Comment;
  std::string Password;
  std::string Key;
};

// The values of the user and network settings dialog.
struct THldNetworkSettings {
  std::string ConnectionName;
  std::string PrivateDir;
  std::string SetupFolder;
  bool AdlInquiry = false;
  int32_t LogLevel = 0;
};

// The print target dialog: 1 printer, 2 preview, 3 file; for a file its
// name and type (1 DOS text, 2 Windows text, 3 HTML).
struct THldPrintTarget {
  std::string DocumentName;
  int32_t Target = 0;
  std::string FileName;
  int32_t FileType = 2;
};

// The project passwords dialog: the master password and key and (unless
// MasterOnly) the administrator password, as entered on OK.
struct THldProjectPasswords {
  bool MasterOnly = false;
  std::string MasterPassword;
  uint32_t MasterKey = 0;
  std::string AdminPassword;
};

// One DDE conversation of the language's DDE functions.
class IHldDdeConversation {
public:
  virtual ~IHldDdeConversation() = default;
  // Sends Command as a macro; with Wait further sends are refused until the
  // other program has finished it.  True when it was sent.
  virtual bool ExecuteMacro(const std::string& Command, bool Wait) = 0;
  virtual bool PokeData(const std::string& Item, const std::string& Data) = 0;
  // The item's text; empty when nothing came.
  virtual std::string RequestData(const std::string& Item) = 0;
};

// A DDE client conversation with Service and Topic of a program of this
// system; null when none accepts, Error then saying why (HldDdeChannel.cpp).
std::unique_ptr<IHldDdeConversation> OpenDdeConversation(const std::string& Service, const std::string& Topic,
                                                         std::string& Error);

// A compile error as the KestrelPL error dialog shows it.
struct THldCompileErrorReport {
  std::string Title;      // "Fehler beim Übersetzen [61]"
  std::string Reason;     // the cause with "."
  std::string ErrorLine;  // the source line, trimmed
  std::string Module;
  int32_t Line = 0;
  int32_t Column = 0;
  int32_t Code = 0;       // without its sign
};

using THldElementWindowMaker = std::function<THldStandardForm*(TComponent* Owner)>;

struct THldShellDialogs {
  // True on OK.
  std::function<bool(THldPasswordRequest& Request)> PasswordInput;
  std::function<bool(std::string& Password)> AdministratorPassword;
  std::function<bool(THldNetworkSettings& Settings)> Settings;
  std::function<void(const THldInfoBoxTexts& Texts)> InfoBox;
  // Made once at start-up; OpenEditor answers its requests for an editor,
  // OpenedEditor gives the editor of a file only when one is open.
  std::function<std::unique_ptr<IHldProjectSearch>(TComponent* Owner, THldSourceEditorRequest OpenEditor,
                                                   THldSourceEditorRequest OpenedEditor)>
      ProjectSearch;
  // IDYES, IDNO, IDCANCEL or 10 for "all".
  std::function<int32_t(const std::string& Text)> YesNoAll;
  // Chooses one of the procedures: 6 to start it, 7 to debug it, 2 when
  // cancelled.
  std::function<int32_t(const std::vector<std::string>& Procedures, std::string& Chosen)> Procedures;
  std::function<void(const std::string& Text)> KestrelPLError;
  // The same dialog for an error of compiling the application.
  std::function<void(const THldCompileErrorReport& Report)> CompileError;
  std::function<bool(THldPrintTarget& Target)> PrintTarget;
  // True on OK.
  std::function<bool(THldProjectPasswords& Passwords)> ProjectPasswords;
  // The formula assistant over Table with Module's tables; true on OK with
  // the edited formula in Formula.
  std::function<bool(KdbDataSet::TKdbDataSet* Table, TKdbEasyModule* Module, std::string& Formula)>
      FormulaAssistant;
  // The list of tables under Caption; true on OK with Index chosen.
  std::function<bool(const std::string& Caption, const std::vector<std::string>& Tables, int32_t& Index)>
      TableList;
  // The text editor for long texts; true on OK with the edited Text.
  std::function<bool(std::string& Text)> TextEditor;
  // Shows the database explorer over Database, TableName selected.
  std::function<void(KdbDataSet::TKdbDatabase& Database, const std::string& TableName)> DatabaseExplorer;
  // "Neues Projekt anlegen"; true on OK.
  std::function<bool(THldNewProjectChoice& Choice)> NewProject;
};

class THldShellRegistry {
public:
  // The process-wide registry.
  static THldShellRegistry& Instance();
  // Forgets everything registered (between tests).
  static void Reset();

  void RegisterElementWindow(int32_t Kind, bool Design, THldElementWindowMaker Maker);
  // The maker of (Kind, Design); null when none is registered.
  const THldElementWindowMaker* ElementWindowMaker(int32_t Kind, bool Design) const;

  THldShellDialogs Dialogs;
  std::function<std::unique_ptr<IHldProjectWindow>(TComponent* Owner)> ProjectWindow;
  std::function<std::unique_ptr<IHldElementPalette>(TComponent* Owner)> ElementPalette;
  // Fills a palette: with the standard form elements for no Table, else
  // with one element per field of Table.
  std::function<void(IHldElementPalette& Palette, KdbDataSet::TKdbDataSet* Table)> FillElementPalette;
  // The data window's language members in their order, numbered from 1001;
  // none while nobody registered them.
  std::function<std::span<const TMemberDefinition>()> DataWindowMembers;
  // Registers the class ClassName of the form in FileName with Scripting
  // as a data window of that form does, without making the window; the
  // class id.  Opening a project registers each form's class through it;
  // none while nobody registered it.
  std::function<int32_t(TKdbEasyScripting& Scripting, const std::string& ClassName, const std::string& Caption,
                        const std::string& FileName)>
      RegisterFormClass;
  // Opens a DDE conversation with Service and Topic (manual connect); null
  // when it failed, Error then saying why.
  std::function<std::unique_ptr<IHldDdeConversation>(const std::string& Service, const std::string& Topic,
                                                     std::string& Error)>
      DdeConnect = OpenDdeConversation;
  // Imports the rows of Query from an ODBC data source into Table; unset
  // while the ODBC import is missing.
  std::function<void(KdbDataSet::TKdbTable& Table, const std::string& DataSource, const std::string& User,
                     const std::string& Password, const std::string& Query)>
      ImportOdbc;
  // The table designer on a closed table component: edits its structure
  // (or shows it when ViewOnly); true on OK, Password then holding the
  // table's password.
  std::function<bool(KdbDataSet::TKdbTable& Table, bool ViewOnly, std::string& Password)> TableDesigner;
  // The renderers of job runs: a printer's with the document title and a
  // text file's (Format 1 DOS, else Windows text), owned by the caller; the
  // renderer of the job's open or a new preview window (the window owns
  // it), null when none could be made.  Unset while they are missing.
  std::function<std::unique_ptr<TcvRenderer>(const std::string& Title)> PrinterRenderer;
  std::function<std::unique_ptr<TcvRenderer>(const std::string& FileName, int32_t Format)> FileRenderer;
  std::function<TcvRenderer*(const std::string& JobName)> JobPreview;
  // The full-text index dialog; true on OK, Chosen naming a table to select.
  std::function<bool(KdbDataSet::TKdbTable& Table, std::string& Chosen)> FulltextIndexDialog;

private:
  std::map<std::pair<int32_t, bool>, THldElementWindowMaker> FWindows;
};

// The dialogs through the registry: without a maker the user is told that
// the dialog is not available yet and the call takes its cancel path; the
// error dialog shows its text in the error box instead.
namespace HldShellDialogs {
bool PasswordInput(THldPasswordRequest& Request);
bool AdministratorPassword(std::string& Password);
bool Settings(THldNetworkSettings& Settings);
void InfoBox(const THldInfoBoxTexts& Texts);
int32_t YesNoAll(const std::string& Text);
int32_t Procedures(const std::vector<std::string>& Procedures, std::string& Chosen);
void KestrelPLError(const std::string& Text);
// Without the dialog the error box shows the title, the module, the line
// and the reason.
void CompileError(const THldCompileErrorReport& Report);
bool PrintTarget(THldPrintTarget& Target);
bool ProjectPasswords(THldProjectPasswords& Passwords);
bool FormulaAssistant(KdbDataSet::TKdbDataSet* Table, TKdbEasyModule* Module, std::string& Formula);
bool TableList(const std::string& Caption, const std::vector<std::string>& Tables, int32_t& Index);
bool TextEditor(std::string& Text);
void DatabaseExplorer(KdbDataSet::TKdbDatabase& Database, const std::string& TableName);
bool NewProject(THldNewProjectChoice& Choice);
// The box "<Caption> ist noch nicht verfügbar." (caption "Information").
void ShowNotAvailable(const std::string& Caption);
}  // namespace HldShellDialogs
