// Opening and closing the project: the project file into the model, its
// passwords, the database "ProjectDb" with one table component per family,
// the language's view of the application and the compiled program.  Every
// step reports into the message list; a failure between the steps always
// ends with no project open.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldHistory.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSearch.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

using KdbDataSet::EKestrelDBError;
using KdbDataSet::TKdbFlushMode;

// Takes a project from its file to a running application and back again. OpenProject wraps
// OpenProjectSteps, which loads the model, settles the passwords, connects the database, opens the
// family tables, registers the object model and loads the program, in that order because the later
// steps use the earlier ones. A step that fails for good either returns false after unloading or
// throws to OpenProject, which cleans up. UnloadProject undoes the steps and does nothing without
// a project; CloseProject puts the questions to the user before it.
std::string FilePart(const std::string& Path) {
  std::string folder, name;
  SplitFilePath(Path, folder, name);
  return name;
}

std::string OpenFailure(const std::string& FileName, const std::string& Reason) {
  // The text is in the ANSI code page and goes through AnsiToWide before it is shown. The literal
  // is split because the f after \xF6 is a hex digit and would be read as part of the escape.
  return "Projekt kann nicht ge\xF6" "ffnet werden:  " + FileName + " - " + Reason;
}

// A file that does not exist is passed over without a message, so callers may name companion files
// that a table need not have. The other attributes stay as they are.
void ClearReadOnly(const std::string& FileName) {
  const int32_t attributes = SysGetFileAttributes(FileName);
  if (attributes == InvalidFileAttributes || (attributes & faReadOnly) == 0) return;
  SysSetFileAttributes(FileName, attributes & ~faReadOnly);
}

}  // namespace

bool THldFrame::OpenProject(const std::string& FileName, const std::string& Password, uint32_t Key) {
  // Checked before anything is touched, so a wrong file name leaves the present project open.
  if (!SysFileExists(FileName)) {
    ShowErrorBox(AnsiToWide(OpenFailure(FileName, "Projektdatei existiert nicht")));
    return false;
  }
  TMainWindowUpdateLock lock;
  // An empty list stays as it is: clearing it lays out an empty document.
  if (!HintsEdit->document()->isEmpty()) HintsEdit->clear();
  // A shown window shows the emptied list before the opening's work; a
  // hidden one (the start) has nothing to show yet.
  if (isVisible()) QCoreApplication::processEvents();
  // The window shows nothing new until the opening ends.
  const TMessageBatch messages(*this);
  try {
    return OpenProjectSteps(FileName, Password, Key);
  } catch (const Exception& E) {
    ShowErrorBox(AnsiToWide(OpenFailure(FileName, WideToAnsi(E.Message()))));
    // The windows are closed before the model and tables they show are unloaded, the last one
    // first. The loop runs over a list of its own, which does not change as windows close.
    const std::vector<TForm*> children = MDIChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child) (*child)->Close();
    UnloadProject();
    UpdateCaption();
    return false;
  }
}

bool THldFrame::OpenProjectSteps(const std::string& FileName, const std::string& Password, uint32_t Key) {
  UnloadProject();
  FProject = std::make_unique<THldProject>();
  FProject->FileName = FileName;
  FProject->LoadFromFile();

  const std::string master = FProject->GetMasterPassword();
  if (!master.empty()) {
    // A caller that knows the master password passes it with its key and no question appears.
    // OpenHistoryItem passes an empty one, so a protected project opened from there asks the user.
    if (master == Password)
      FProject->SetMasterKey(Key);
    else if (!QueryMasterPassword()) {
      UnloadProject();
      return false;
    }
  }
  // A wrong administrator password does not stop the opening: the project opens in the user mode
  // umStored instead of design mode, and CloseProject treats that mode as fixed.
  if (!FProject->GetAdminPassword().empty() && !CheckAdministratorPassword()) {
    FUserMode = umStored;
    FFixedUserMode = true;
  }
  CheckElementFiles();
  AddMessage("Projektdatei ge\xF6" "ffnet:  " + FileName);

  FProjectFileName = FileName;
  FProjectFolder = FProject->ProjectFolder();
  SysSetCurrentDirectory(FProjectFolder);

  if (!ConnectProjectDatabase()) {
    UnloadProject();
    return false;
  }
  OpenFamilyTables();

  if (!FProject->TableLinks.empty()) {
    const std::u16string links = AnsiToWide(FProject->TableLinks);
    // A refused list of links is shown to the user but does not end the opening.
    if (KdbSetTableLinks(FProjectDb->SessionHandle(), links.c_str()) < 0) {
      int16_t number = 0;
      char text[256] = {};
      KdbGetLastError(FProjectDb->SessionHandle(), &number, text, int16_t(sizeof text));
      ShowErrorBox(AnsiToWide(std::string(text) + "."));
    }
  }

  AddMessage("Registriere Objektmodell...");
  FScripting->SetSearchPaths(GetModuleSearchPaths());
  FScripting->Open();
  RegisterObjectModel();
  AddMessage("Objektmodell registriert");

  if (FProjectWindow) {
    FProjectWindow->SetProject(FProject.get());
    FProjectWindow->SetDatabase(FProjectDb);
    MarkUnavailableTables();
  }
  ArrangeForMode(FUserMode);

  if (!LoadOrCompileProgram()) return false;

  if (FProject) {
    LoadConfiguration();
    if (FUserMode == umDesign) {
      FHistory->Add(FileName);
      FillHistoryMenu();
    }
  }
  return true;
}

bool THldFrame::ConnectProjectDatabase() {
  FProjectDb->SetCaseSensitive(true);
  FProjectDb->SetCaretSort(true);
  const std::string location = FProject->GetDatabaseLocation();
  FProjectDb->SetLocation(location);
  FProjectDb->SetConnectionName(FSettings.ConnectionName);
  FProjectDb->SetPrivateDir(FSettings.PrivateDir);
  FProjectDb->SetLockingTimeout(FSettings.LockingTimeout);
  try {
    FProjectDb->Open();
  } catch (const EKestrelDBError& E) {
    ShowErrorBox(AnsiToWide("Beim \xD6" "ffnen der Datenbank " + location + " ist ein Fehler aufgetreten.\r\n" +
                            WideToAnsi(E.Message())));
  }
  // The connection decides, not the exception: an error shown above ends the opening only if the
  // database is not connected afterwards. Errors of other types pass on to OpenProject.
  if (!FProjectDb->Connected()) return false;
  AddMessage("Datenbank ge\xF6" "ffnet:  " + location);
  if (KdbSetLogLevel(FProjectDb->SessionHandle(), int16_t(FSettings.LogLevel)) < 0)
    ShowErrorBox(AnsiToWide("Die Einstellungen f\xFCr das Logging konnten nicht durchgef\xFChrt werden."));
  return true;
}

void THldFrame::OpenFamilyTables() {
  EmptyFamilyTables();
  // Both values live across the loop, so an answer given for all tables holds for the families
  // that follow.
  bool remove = false, ask = true;
  const bool singleFile = FProject->Database().DatabaseType() == TDatabaseType::dtSingleFile;
  const THldFamilyTableSettings settings{FProjectDb->DatabaseName(), FSettings.PrivateDir, FSettings.SetupFolder,
                                         FSettings.AdlInquiry};
  // Once the session or the cursor table takes no more tables, no later
  // family's table can open: one box tells why, the message list names them.
  std::vector<std::string> refused;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    THldProjectFamily* family = FProject->GetFamily(i);
    KdbDataSet::TKdbTable* table = CreateFamilyTable(this, *family, settings);
    // Listed before it is opened, so a table that fails to open still has its place: entry i
    // belongs to family i, and EmptyFamilyTables deletes it with the others.
    FFamilyTables.push_back(table);
    family->SetFileName(table->TableName());
    if (!refused.empty()) {
      refused.push_back(family->Name());
      continue;
    }
    const bool readOnly = FUserMode == umDesign && !singleFile &&
                          CheckReadOnlyTable(table->TableName(), remove, ask) == 1;
    try {
      if (readOnly) table->SetReadOnly(true);
      OpenFamilyTable(*table, *family, false);
    } catch (const EKestrelDBError& E) {
      const bool full = E.ErrorCode == KdbCursorNoHandle;
      ShowErrorBox(AnsiToWide("Beim \xD6" "ffnen der Tabelle " + FilePart(table->TableName()) +
                              " ist ein Fehler aufgetreten.\r\n" + WideToAnsi(E.Message()) + "." +
                              (full ? "\r\nDie Tabellen dieser und aller weiteren Familien werden nicht ge\xF6" "ffnet."
                                    : "")));
      // With families A, B, C and D and no handle left at B, one box appears for B; C and D get
      // their components but are not opened, and the message list names B, C and D. Another error
      // leaves just its own table closed and the loop goes on.
      if (full) refused.push_back(family->Name());
    }
  }
  for (const std::string& name : refused) AddMessage("Tabelle nicht ge\xF6" "ffnet:  " + name);
  SetExpressionDialogTables(FFamilyTables);
}

void THldFrame::QueryTablePassword(const std::string& TableName, std::u16string& Password, bool& Accepted) {
  Accepted = false;
  THldPasswordRequest request;
  request.Comment = "Die Tabelle " + ExtractFileNameNoExt(TableName) +
                    " ist gesch\xFCtzt. Bitte geben Sie Passwort und Schl\xFCssel ein.";
  if (!HldShellDialogs::PasswordInput(request)) return;
  // An empty key counts as 0, so the password "abc" without a key is returned as "abc;0".
  if (request.Key.empty()) request.Key.assign(1, '0');
  Password = AnsiToWide(request.Password + ";" + request.Key);
  Accepted = true;
  // With a project open, the family keeps the password and key as well. A key that is not a number
  // is stored as 0 there, while the returned text keeps what was typed.
  if (!FProject) return;
  if (THldProjectFamily* family = FProject->FindFamilyByFileName(TableName)) {
    family->SetTablePassword(request.Password);
    int32_t key = 0;
    if (!TryStrToInt(request.Key, key)) key = 0;
    family->SetTableKey(FProject->MasterKey(), uint32_t(key));
  }
}

// False means that the project is unloaded and the main window is closing. In design mode the
// result is true even if compiling fails or is declined, since a project can be worked on without
// a program.
bool THldFrame::LoadOrCompileProgram() {
  const std::string program = GetProgramFileName();
  const auto compile = [this] {
    if (CompileApplication(true)) AddMessage("Das Projekt wurde erfolgreich compiliert");
  };
  const auto endProgram = [this](const char* Text) {
    ShowErrorBox(AnsiToWide(Text));
    UnloadProject();
    // The program ends here: nothing may show the main window again.
    FClosedAtOpening = true;
    Close();
    return false;
  };
  if (SysFileExists(program)) {
    try {
      FScripting->LoadProgram(program);
      AddMessage("Programm geladen:  " + program);
    } catch (const EKestrelDBError&) {
      if (FUserMode != umDesign)
        return endProgram(
            "Die vorliegende Programmversion ist veraltet und kann daher nicht gestartet werden. Bitte wenden Sie "
            "sich an den Hersteller der Software.");
      if (HasModuleSources() &&
          MessageBox(AnsiToWide("Das Projekt wurde zuletzt nicht mit dieser Version der Entwicklungsumgebung "
                                "bearbeitet.\r\nDie Module und Datenbankjobs m\xFCssen daher neu compiliert werden."),
                     u"Best\u00E4tigen", MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        compile();
    }
    return true;
  }
  if (FUserMode != umDesign)
    return endProgram(
        "Die vorliegende Programmversion ist unvollst\xE4ndig und kann daher nicht gestartet werden. Bitte wenden Sie "
        "sich an den Hersteller der Software.");
  if (HasModuleSources() &&
      MessageBox(u"Das Projekt wurde noch nicht compiliert - jetzt compilieren?", u"Best\u00E4tigen",
                 MB_YESNO | MB_ICONQUESTION) == IDYES)
    compile();
  return true;
}

// Returns 1 if the file is write-protected and stays so, and 0 if it is writable, missing or has
// just been released. Remove and Ask carry the answer to the next call: after IDYES for one table
// and an answer from the default branch for the next, later tables return 1 without a question.
int32_t THldFrame::CheckReadOnlyTable(const std::string& FileName, bool& Remove, bool& Ask) {
  const int32_t attributes = SysGetFileAttributes(FileName);
  if (attributes == InvalidFileAttributes || (attributes & faReadOnly) == 0) return 0;
  if (Ask) {
    switch (HldShellDialogs::YesNoAll("Tabelle '" + FilePart(FileName) +
                                      "' ist schreibgesch\xFCtzt - Schreibschutz jetzt entfernen?")) {
      case IDYES:
        Remove = true;
        break;
      case IDNO:
        Remove = false;
        break;
      case 10:
        Remove = true;
        Ask = false;
        break;
      default:
        Remove = false;
        Ask = false;
    }
  }
  if (!Remove) return 1;
  ClearReadOnly(FileName);
  std::string folder, name;
  SplitFilePath(FileName, folder, name);
  ClearReadOnly(MakeFileName(folder, FileName, ".mmo"));
  ClearReadOnly(MakeFileName(folder, FileName, ".blb"));
  // The .rel files are not picked by the table's name: those found in its folder are released
  // together.
  TFileSearch search;
  if (search.FindFirst(folder + "*.rel", 0)) {
    do ClearReadOnly(folder + search.Found().Name);
    while (search.FindNext());
  }
  search.FindClose();
  return 0;
}

void THldFrame::EmptyFamilyTables() {
  // The expression dialog lets go of the tables before they are deleted, and the swap empties the
  // member first, so code that runs during a deletion finds no half-deleted list.
  SetExpressionDialogTables({});
  std::vector<KdbDataSet::TKdbTable*> tables;
  tables.swap(FFamilyTables);
  for (KdbDataSet::TKdbTable* table : tables) delete table;
}

void THldFrame::UnloadProject() {
  if (!FProject) return;
  FBreakpoints.clear();
  FGivenBreakpoints.clear();
  UnregisterObjectModel();
  FScripting->Close();
  FScripting->SetSearchPaths("");
  // The tables go before their database closes, and the project window and the search let go of
  // the model before it is deleted below.
  EmptyFamilyTables();
  FProjectDb->Close();
  FProjectDb->SetLocation("");
  if (FProjectWindow) FProjectWindow->SetProject(nullptr);
  if (FProjectSearch) FProjectSearch->ForgetProject();
  FProject.reset();
  FObjectModelRegistered = false;
  FProjectFileName.clear();
  FProjectFolder.clear();
  FProjectModified = false;
}

bool THldFrame::CloseProject() {
  if (!FProject) return true;
  THourglassGuard hourglass;
  TMainWindowUpdateLock lock;
  if (FRunning) {
    MessageBox(u"Der Debugger ist aktiv. Beenden Sie das Debuggen bevor sie das Projekt schlie\u00DFen.",
               u"Best\u00E4tigen", MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (FUserMode == umDesign && !QuerySaveProject()) return false;
  // The project's own closing procedure needs the program, tables and windows, so it runs before
  // any of them goes.
  if (FUserMode != umDesign) RunProcedureByName("OnCloseProject");
  SaveConfiguration();
  AllowCloseAll();
  // A window that refuses to close stops the closing here, with the project still loaded.
  if (!CloseAllWindows()) return false;
  // In a user mode that is not fixed the project stays loaded although the result is true; the
  // next OpenProjectSteps unloads it first.
  if (FUserMode == umDesign || FFixedUserMode) UnloadProject();
  HintsEdit->clear();
  UpdateCaption();
  return true;
}

void THldFrame::OpenHistoryItem(const std::string& Caption) {
  // The path starts behind the first colon followed by a blank: in "1: C:\Daten\Kunde" that is
  // position 1, so the path begins at 3. The drive's colon does not match, as a backslash follows
  // it.
  const size_t colon = Caption.find(": ");
  if (colon == std::string::npos) return;
  if (CloseProject()) OpenProject(Caption.substr(colon + 2), "", 0);
}
