/*
 * Opens a project's forms and tables in data windows. TDataViewProject loads the project, opens
 * its database and then a scripting host; its windows borrow that host and receive closed table
 * components from NewTable. Form windows also call back into the project for further tables, so
 * the project must outlive them. StartDataViews belongs before the first project and StopDataViews
 * after the last one is gone. An error while a window is loaded and opened ends in HandleException
 * and a null result, whereas an unknown family or form raises.
 */
#include "app/datawindows/tests/support/DataViewOpening.h"

#include <QPointer>
#include <vector>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldNestedWindows.h"
#include "app/datawindows/HldTableWnd.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectNames.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Messages.h"

namespace {

// The table of a family: its file name without folder and extension.
std::string FamilyTableName(const THldProjectFamily& Family) {
  std::string name = Family.GetTableFileName();
  // Only the last extension goes: "Kunde.alt.dat" gives "Kunde.alt", and a name without a dot
  // stays whole.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// While a mode of Window runs, the host's other windows take no input.
void EnableOtherMdiChildren(IHldDataWindow& Window, bool Value) {
  auto* host = dynamic_cast<TMdiHostForm*>(MainForm());
  if (host == nullptr) return;
  // The cast gives null for a form that is no data window; null differs from &Window, so such a
  // form is switched too. Children without a frame are passed over.
  for (TForm* form : host->MDIChildren())
    if (dynamic_cast<IHldDataWindow*>(form) != &Window && form->MDIFrame() != nullptr)
      form->MDIFrame()->setEnabled(Value);
}

}  // namespace

void StartDataViews() {
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  InitializeHldControls();
  InstallHldDataRoutines();
  InitializeDataWindows();
}

void StopDataViews() {
  // The reverse of the start-up order: the windows' calls go before the language host, and the
  // host before its modules.
  FinalizeDataWindows();
  ResetKdbLanguageHost();
  ResetKdbLanguageModules();
}

void TDataViewHost::Dispatch(TMessage& Message) {
  if (Message.Msg != WM_USER + 2 && Message.Msg != WM_USER + 3) {
    TMdiHostForm::Dispatch(Message);
    return;
  }
  // The parameter is only compared, never followed: the window may be gone.
  std::vector<QPointer<TForm>> children;
  // The matches are collected before any is closed, since closing changes the list being walked.
  // WM_USER+2 takes every child, WM_USER+3 only the one whose address equals WParam.
  for (TForm* child : MDIChildren())
    if (Message.Msg == WM_USER + 2 || reinterpret_cast<intptr_t>(child) == Message.WParam)
      children.emplace_back(child);
  // Closing one child may destroy another; its QPointer then reads null and is skipped.
  for (QPointer<TForm>& child : children)
    if (child) child->Close();
}

TDataViewProject::TDataViewProject(const std::string& ProjectFile, const std::string& Location) {
  FProject.FileName = ProjectFile;
  FProject.LoadFromFile();
  FDatabase = std::make_unique<KdbDataSet::TKdbDatabase>();
  FDatabase->SetDatabaseName(DatabaseName);
  FDatabase->SetLocation(Location.empty() ? FProject.GetDatabaseLocation() : Location);
  // The database is opened before the scripting host, which finds it by the same DatabaseName.
  FDatabase->Open();
  FScripting = std::make_unique<TKdbEasyScripting>();
  FScripting->SetDatabaseName(DatabaseName);
  FScripting->SetSearchPaths(ProjectFolderPart(FProject.FileName));
  FScripting->Open();
  // A remote server's session takes no host classes.
  try {
    // When either call raises, FHostClasses stays false, and OpenForm then leaves out registering
    // form classes; the project itself remains usable.
    RegisterControlClasses(*FScripting);
    RegisterDataWindowClass(*FScripting);
    FHostClasses = true;
  } catch (const Exception&) {
  }
}

TDataViewProject::~TDataViewProject() {
  // The scripting host works on the database, so it is released first.
  FScripting.reset();
  FDatabase.reset();
}

std::unique_ptr<KdbDataSet::TKdbTable> TDataViewProject::NewTable(const THldProjectFamily& Family) {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  // The host names the table component after its family.
  table->SetName(Family.Name());
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(FamilyTableName(Family));
  return table;
}

std::unique_ptr<THldDataWindow> TDataViewProject::OpenForm(const std::string& FamilyName,
                                                           const std::string& FormName, bool MdiChild,
                                                           int32_t UserMode, const std::string& FormFile,
                                                           QWidget* EmbedIn) {
  THldProjectFamily* family = FProject.FindFamily(FamilyName);
  if (family == nullptr) throw Exception("Unbekannte Tabelle: " + FamilyName);
  THldProjectForm* form = nullptr;
  // The loop ends at the first match. Elements that are no forms fail the cast, names compare
  // without regard to case, and an empty FormName accepts the first form met.
  for (int32_t i = 0; i < family->GetElementCount() && form == nullptr; ++i) {
    auto* candidate = dynamic_cast<THldProjectForm*>(family->GetElement(i));
    if (candidate != nullptr && (FormName.empty() || SameText(candidate->Name(), FormName))) form = candidate;
  }
  if (form == nullptr) throw Exception("Unbekanntes Formular: " + FamilyName + "." + FormName);

  auto window = EmbedIn != nullptr ? std::make_unique<THldDataWindow>(nullptr, EmbedIn)
                                   : std::make_unique<THldDataWindow>(nullptr);
  if (MdiChild) window->SetFormStyle(TFormStyle::fsMDIChild);
  window->ElementName = form->Name();
  window->WindowKind = 4;
  window->SetClassName("FormClass_" + family->Name() + "_" + form->Name());
  window->SetCaption(form->CompleteName());
  const TTableRights table = family->Rights();
  const TFormRights rights = form->Rights();
  // A right needs the consent of both sides: a table allowing append and edit with a form allowing
  // edit and delete leaves hrEdit alone.
  window->SetRights(uint8_t((table.Contains(TTableRight::trAppend) && rights.Contains(TFormRight::frAppend) ? hrAppend : 0) |
                            (table.Contains(TTableRight::trEdit) && rights.Contains(TFormRight::frEdit) ? hrEdit : 0) |
                            (table.Contains(TTableRight::trDelete) && rights.Contains(TFormRight::frDelete) ? hrDelete : 0)));
  // A borrowed pointer: the project keeps ownership of the host.
  window->SetScripting(FScripting.get());
  const TFormUsage usage = form->Usage();
  window->SetShowPanel(usage.Contains(TFormUse::fuShowPanel));
  window->SetAllowClose(usage.Contains(TFormUse::fuAllowClose));
  window->SetFormContext(usage.Contains(TFormUse::fuFormContext));
  if (MdiChild) {
    window->Hooks().OnModalBegin = [](IHldDataWindow& Window) { EnableOtherMdiChildren(Window, false); };
    window->Hooks().OnModalEnd = [](IHldDataWindow& Window) { EnableOtherMdiChildren(Window, true); };
  }
  InstallNestedWindows(window->Hooks());
  // Captures the project itself, which must therefore still exist whenever the window asks for a
  // table. An unknown name yields null rather than an exception.
  window->Hooks().OnOpenTable = [this](IHldDataWindow&, const std::string& Name) {
    THldProjectFamily* other = FProject.FindFamily(Name);
    return other != nullptr ? NewTable(*other) : nullptr;
  };
  // The table's columns are read as it is set: a table another program
  // holds exclusively fails there already.
  try {
    // The window needs its table before the form is loaded, and the form before OpenTables.
    window->SetTable(NewTable(*family));
    window->LoadForm(FormFile.empty() ? form->FileName() : FormFile);
    // insert reports true only for a name not yet in the set, so a second window over the same
    // form does not register its class again.
    if (FHostClasses && FFormClasses.insert(window->ClassName()).second) window->RegisterFormClass();
    window->OpenTables();
  } catch (...) {
    // Must run inside the handler, while the exception is still current; returning null then frees
    // the half-opened window.
    HandleException();
    return nullptr;
  }
  // An embedded window is finished here: the user mode, the menus, PrepareDataSet and Show are
  // left to windows of their own.
  if (EmbedIn != nullptr) return window;
  window->SetUserMode(UserMode);
  TMenu* menu = UserMode != 0 ? window->UserModeMenu() : window->DesignModeMenu();
  // The mode decides which menu is searched; a tag that the menu lacks is skipped.
  for (int32_t placeholder : {10504, 10505, 10558, 10561})
    if (TMenuItem* item = menu->FindItemByTag(placeholder)) item->SetVisible(false);
  // From here on nothing is caught: an exception reaches the caller, and the window is freed on
  // the way.
  window->PrepareDataSet("");
  window->Show();
  window->AfterOpen();
  return window;
}

std::unique_ptr<THldTableWindow> TDataViewProject::OpenTableWindow(const std::string& FamilyName, bool MdiChild,
                                                                   const THldFormConfiguration* Configuration) {
  THldProjectFamily* family = FProject.FindFamily(FamilyName);
  if (family == nullptr) throw Exception("Unbekannte Tabelle: " + FamilyName);
  auto window = std::make_unique<THldTableWindow>(nullptr);
  if (MdiChild) window->SetFormStyle(TFormStyle::fsMDIChild);
  window->ElementName = family->Name();
  window->WindowKind = 3;
  window->SetCaption(UpperCase(family->Name()));
  // All three rights are set outright; unlike OpenForm, this does not combine them from the
  // project's settings.
  window->SetRights(hrAppend | hrEdit | hrDelete);
  window->SetScripting(FScripting.get());
  InstallNestedWindows(window->Hooks());
  try {
    window->SetTable(NewTable(*family));
    window->OpenTables();
    // Mode and configuration are set inside the try block, so their errors also lead to null. Both
    // come after OpenTables and before the dataset is prepared.
    window->SetUserMode(0);
    window->ApplyConfiguration(Configuration);
  } catch (...) {
    HandleException();
    return nullptr;
  }
  window->PrepareDataSet("");
  window->Show();
  window->AfterOpen();
  return window;
}
