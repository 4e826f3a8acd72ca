// The main window's answers to the project window: opening and designing
// the selected node, running a module's procedure, renaming, adding and
// removing nodes with their windows, tables and layout records, and the
// table tools the tree reaches (designer, full-text index, passwords).
#include <QPointer>
#include <charconv>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProcedureDlg.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// The tree's kinds that are not element windows.
constexpr int32_t KindProject = 1;
constexpr int32_t KindFamily = 2;

// The two kinds share one path when a node is renamed or removed: both stand for a table that
// belongs to a family, so the name is looked up with FindFamily and not among the elements.
bool IsTableKind(int32_t Kind) { return Kind == KindFamily || Kind == wkTable; }

// The part of a complete name before its last ".".
std::string ParentName(const std::string& Name) {
  // "Kunde.Kunde.Modul" gives "Kunde.Kunde", since the last dot counts. A name without a dot has
  // no parent and gives the empty string.
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : Name.substr(0, dot);
}

THldProjectForm* FindForm(const THldProject& Project, const std::string& Name) {
  return dynamic_cast<THldProjectForm*>(Project.FindElementByCompleteName(Name));
}

// A module by its complete name, or a form's module by the form's complete
// name, ".", and the module's name.
THldProjectModule* FindModule(const THldProject& Project, const std::string& Name) {
  // An element of that name wins. Only when there is none, or it is no module, is the last part of
  // the name compared with the module of the form that the rest names.
  if (auto* module = dynamic_cast<THldProjectModule*>(Project.FindElementByCompleteName(Name))) return module;
  const THldProjectForm* form = FindForm(Project, ParentName(Name));
  THldProjectModule* module = form ? form->GetFormModule() : nullptr;
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so substr then takes the whole name
  // and does not throw.
  return module && SameText(module->Name(), Name.substr(Name.rfind('.') + 1)) ? module : nullptr;
}

// Text is in the ANSI code page, which is why umlauts in the texts passed here are written as
// single bytes such as \xFC.
void ShowInformation(const std::string& Text) {
  MessageBox(AnsiToWide(Text), u"Information", MB_OK | MB_ICONINFORMATION);
}

// The key field's text as a 64-bit number; 0 when it is none.
uint32_t KeyOfText(const std::string& Text) {
  const std::string trimmed = Trim(Text);
  int64_t key = 0;
  // The whole trimmed text must be digits with at most a leading minus: "12a" stops before its end
  // and gives 0, as do an empty text and a number beyond 64 bits. Of a valid number the low 32
  // bits are kept, so "4294967297" gives 1.
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), key);
  if (error != std::errc() || end != trimmed.data() + trimmed.size()) return 0;
  return uint32_t(uint64_t(key));
}

void SetFamilyPassword(THldProjectFamily& Family, uint32_t MasterKey, const std::string& Password, uint32_t Key) {
  Family.SetTablePassword(Password);
  Family.SetTableKey(MasterKey, Key);
}

}  // namespace

// The hooks capture this frame, so they must not be called once it is gone. Changing and Changed
// form a pair: the object model is taken out before the project changes and registered again
// afterwards, from the project as it then stands.
THldProjectWindowHooks THldFrame::ProjectWindowHooks() {
  THldProjectWindowHooks hooks;
  hooks.Changing = [this](const std::string&, int32_t) { UnregisterObjectModel(); };
  hooks.Changed = [this](const std::string&, int32_t Kind) {
    RegisterObjectModel();
    // A table added as a family that did not open is marked in the tree.
    if (Kind == KindFamily) MarkUnavailableTables();
  };
  hooks.Open = [this] { OpenSelectedNode(); };
  hooks.Design = [this] { DesignSelectedNode(); };
  hooks.BeforeRename = [this](const std::string& Name, const std::string& NewFile, int32_t Kind, bool& Allowed) {
    BeforeRenameNode(Name, NewFile, Kind, Allowed);
  };
  hooks.AfterRename = [this](const std::string& OldName, const std::string& NewName, int32_t Kind) {
    AfterRenameNode(OldName, NewName, Kind);
  };
  hooks.TableAdded = [this](THldProjectFamily& Family, bool CreateNew, bool& Accepted) {
    TableFamilyAdded(Family, CreateNew, Accepted);
  };
  hooks.CanRemove = [this](const std::string& Name, int32_t Kind, bool& Allowed) {
    CanRemoveNode(Name, Kind, Allowed);
  };
  hooks.Removed = [this](const std::string& Name, int32_t Kind) { NodeRemoved(Name, Kind); };
  // Makes a separate table for the caller and leaves the frame's own tables alone. The family is
  // found by the file's name without folder and extension; an unknown one gives null.
  hooks.GetTable = [this](const std::string& TableFile) -> std::unique_ptr<KdbDataSet::TKdbTable> {
    const THldProjectFamily* family = FProject ? FProject->FindFamily(ExtractFileNameNoExt(TableFile)) : nullptr;
    if (family == nullptr) return nullptr;
    // The table gets no owner component, because the unique_ptr frees it. An owner would free it a
    // second time.
    return std::unique_ptr<KdbDataSet::TKdbTable>(CreateFamilyTable(
        nullptr, *family,
        {FProjectDb->DatabaseName(), FSettings.PrivateDir, FSettings.SetupFolder, FSettings.AdlInquiry}));
  };
  return hooks;
}

void THldFrame::MarkUnavailableTables() {
  if (!FProject || !FProjectWindow) return;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    const THldProjectFamily& family = *FProject->GetFamily(i);
    // A family without a table object is passed over. Nodes are only ever marked unavailable here;
    // nothing in this loop takes a mark back.
    if (const KdbDataSet::TKdbTable* table = FamilyTable(family); table && !table->Active())
      FProjectWindow->SetNodeAvailable(family.Name(), KindFamily, false);
  }
}

// --- Opening and designing ---

void THldFrame::OpenSelectedNode() {
  if (!FProjectWindow || !FProject) return;
  const int32_t kind = FProjectWindow->SelectedKind();
  const std::string name = FProjectWindow->SelectedName();
  // What opening means depends on the kind: forms show their data window, modules and form modules
  // offer their procedures, jobs and reports run, and the remaining elements show a window that is
  // not in design mode.
  switch (kind) {
    case -1:
    case KindProject:
    case KindFamily:
      return;
    case wkForm:
      // The editor is asked first; its answer does not keep the data window.
      if (THldStandardForm* editor = FindElementWindow(name, wkForm, true)) editor->QueryClose();
      ShowProjectElement(name, wkForm, false);
      return;
    case wkModule:
      RunModuleFromProjectWindow(name);
      return;
    case wkJob:
    case wkReport:
      RunJobOrReport(name, nullptr, false, 0);
      return;
    // A form module's node carries the form's complete name with the module's name behind it, so
    // the part before the last dot names the form.
    case wkFormModule:
      RunFormModuleProcedure(ParentName(name));
      return;
    default:
      ShowProjectElement(name, kind, false);
  }
}

void THldFrame::DesignSelectedNode() {
  if (!FProjectWindow || !FProject) return;
  const int32_t kind = FProjectWindow->SelectedKind();
  // Leaves out -1, the project and the family with one comparison, so the element kinds must stay
  // above KindFamily.
  if (kind <= KindFamily) return;
  const std::string name = FProjectWindow->SelectedName();
  if (kind == wkTable) {
    const THldProjectFamily* family = FProject->FindFamily(name);
    // A table node is looked up by its family's name. Passing false marks the table as an existing
    // one, so the windows that use it have to close before the designer starts.
    if (KdbDataSet::TKdbTable* table = family ? FamilyTable(*family) : nullptr) EditStructure(*table, false);
    return;
  }
  ShowProjectElement(name, kind, true);
}

void THldFrame::SelectProjectNode(const std::string& Name, int32_t Kind) {
  if (!FProjectWindow || !FProjectWindow->SelectNode(Name, Kind))
    throw Exception(Format("Element \"%s\" of required type not found.", {Name}));
  // Selecting also opens, with the same effects as opening the node by hand: for a module the
  // procedures are offered, for a job the run begins.
  OpenSelectedNode();
}

// --- Running modules ---

void THldFrame::RunFormModuleProcedure(const std::string& Form) {
  const THldProjectForm* form = FProject ? FindForm(*FProject, Form) : nullptr;
  if (form == nullptr) return;
  const THldProjectModule* module = form->GetFormModule();
  // A form can have a module object before anything was written for it. The object, the form's
  // mark and the file on disk must all be there, otherwise the user is told that there are no
  // procedures yet.
  if (module == nullptr || !form->HasFormModuleFile() || !SysFileExists(module->FileName())) {
    ShowInformation(Format("Im Modul zu Formular \"%s\" sind noch keine Prozeduren enthalten.", {form->Name()}));
    return;
  }
  RunModuleFromProjectWindow(form->CompleteName() + "." + module->Name());
}

void THldFrame::RunModuleFromProjectWindow(const std::string& Module) {
  THldProjectModule* element = FProject ? FindModule(*FProject, Module) : nullptr;
  if (element == nullptr) return;
  THldProjectForm* form = element->Form();
  // A form's module belongs to its form's family, any other module to the family it names itself.
  // Without a family the module is set up with index -1.
  THldProjectFamily* family = form ? form->Family() : element->Family();
  TKdbEasyModule module(nullptr);
  SetUpProjectModule(module, element->FileName(), family ? FProject->IndexOfFamily(family) : -1);
  std::string procedure;
  const int32_t answer = HldShellDialogs::Procedures(UserProcedures(module), procedure);
  // The dialog answers 6 to run and 7 to debug. Any other answer, or an empty choice, ends here
  // before a window is opened.
  if ((answer != 6 && answer != 7) || procedure.empty()) return;
  const bool debug = answer == 7;
  if (form && form->Usage().Contains(TFormUse::fuFormContext)) {
    const std::string formName = form->CompleteName();
    // Procedures in form context need the form's data window, so the user is asked before it is
    // opened. The text is broken after \xF6 because the following "ff" are hex digits and would be
    // read as part of the escape.
    if (FindElementWindow(formName, wkForm, false) == nullptr &&
        MessageBox(AnsiToWide(Format("Makros aus Formularmodulen mit der Option FormularbezogeneMakros k\xF6nnen nur "
                                     "bei ge\xF6" "ffnetem Formular ausgef\xFChrt werden.\r\nSoll das Formular '%s' "
                                     "jetzt ge\xF6" "ffnet werden?",
                                     {form->Name()})),
                   u"Best\u00E4tigen", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    // The window may be gone again by the time the action runs.
    const QPointer<THldStandardForm> window = ShowProjectElement(formName, wkForm, false);
    // Looked at again through the QPointer, which turns null if the window was destroyed
    // meanwhile. A window without the data interface cannot run the action either.
    auto* data = dynamic_cast<IHldDataWindow*>(window.data());
    if (window.isNull() || data == nullptr) {
      ShowInformation("F\xFCr diese Aktion steht das ben\xF6tigte Datenfenster nicht zur Verf\xFCgung");
      return;
    }
    data->RunAction(procedure, debug, data->EasyObject());
    return;
  }
  // The procedure runs under the name of the form, else of the family, else under an empty name
  // for a module that belongs to neither.
  RunModuleProcedure(form ? form->CompleteName() : family ? family->Name() : std::string(), module, false, debug, 0,
                     procedure);
}

// --- Renaming ---

void THldFrame::BeforeRenameNode(const std::string& OldName, const std::string& NewName, int32_t Kind,
                                 bool& Allowed) {
  if (!FProject) return;
  if (!IsTableKind(Kind)) {
    // An element other than a table is not refused here: its design window and then its data
    // window are closed, and the answer is yes.
    for (const bool design : {true, false})
      if (THldStandardForm* window = FindElementWindow(OldName, Kind, design)) CloseWindow(window);
    Allowed = true;
    return;
  }
  THldProjectFamily* family = FProject->FindFamily(OldName);
  KdbDataSet::TKdbTable* table = family ? FamilyTable(*family) : nullptr;
  if (table == nullptr) return;
  // The windows on a table must be gone before its file name changes. If one refuses, the table
  // has not been touched yet and the rename simply stops.
  Allowed = CloseWindowsOfTable(ExtractFileNameNoExt(table->TableName()));
  if (!Allowed) return;
  const std::string oldFile = table->TableName();
  // The name is changed while the table is closed, and for a table NewName is the new file.
  // Opening it at once is the test whether the file can be used.
  table->Close();
  table->SetTableName(NewName);
  try {
    OpenFamilyTable(*table, *family, false);
  } catch (const Exception& E) {
    // The family keeps its file: its table opens again as it was.
    Allowed = false;
    table->Close();
    table->SetTableName(oldFile);
    // A second failure is swallowed so that the box below still reports the first one, the reason
    // why the new file was refused.
    try {
      OpenFamilyTable(*table, *family, false);
    } catch (const Exception&) {
    }
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
}

void THldFrame::AfterRenameNode(const std::string& OldName, const std::string& NewName, int32_t Kind) {
  if (Kind == KindProject) {
    SetCaption(NewName);
    return;
  }
  // Only kinds from wkForm to wkFormModule, without 8, have windows and layout records that carry
  // the name.
  if (Kind < wkForm || Kind == 8 || Kind > wkFormModule) return;
  for (THldStandardForm* window : ElementWindows())
    if (window->ElementName == OldName) {
      window->ElementName = NewName;
      window->SetCaption(GetElementCaption(NewName, window->WindowKind, window->DesignFlag != 0));
      // The data window a form editor holds in its edit area follows.
      const THldProjectForm* form = FProject ? FindForm(*FProject, NewName) : nullptr;
      if (form == nullptr || dynamic_cast<IHldFormEditorWindow*>(window) == nullptr) continue;
      // These data windows are children of the editor and need not be among the windows of the
      // outer loop. The form is looked up by NewName, so the project must already hold the new
      // name when this runs.
      for (THldStandardForm* held : window->findChildren<THldStandardForm*>())
        if (auto* data = dynamic_cast<IHldDataWindow*>(held)) {
          held->ElementName = NewName;
          held->SetCaption(GetElementCaption(NewName, wkForm, true));
          data->SetClassName(FormClassName(*form));
        }
    }
  // The layout records are stored by name, kind and design flag. Left under the old name, they
  // would not be found when the renamed element is opened next.
  for (const bool design : {false, true})
    if (THldFormConfiguration* record = FConfiguration.Find(OldName, Kind, design)) record->Name = NewName;
}

// --- Tables as families ---

void THldFrame::TableFamilyAdded(THldProjectFamily& Family, bool CreateNew, bool& Accepted) {
  Accepted = false;
  if (!FProject) return;
  KdbDataSet::TKdbTable* table = CreateFamilyTable(
      this, Family, {FProjectDb->DatabaseName(), FSettings.PrivateDir, FSettings.SetupFolder, FSettings.AdlInquiry});
  // A cancelled designer leaves no trace: the table is freed before it enters any list, and
  // Accepted is still false.
  if (CreateNew && !DesignTable(*table, &Family, true)) {
    delete table;
    return;
  }
  // Accepted before the table is opened, so a failure to open is reported but keeps the family and
  // its table. The Changed hook then marks the node.
  Accepted = true;
  FFamilyTables.push_back(table);
  SetExpressionDialogTables(FFamilyTables);
  try {
    bool remove = false, ask = true;
    // The read-only check is made for projects whose database is not a single file. Its answer 1
    // opens the table read-only, which has to be set before opening.
    if (FProject->Database().DatabaseType() != TDatabaseType::dtSingleFile &&
        CheckReadOnlyTable(table->TableName(), remove, ask) == 1)
      table->SetReadOnly(true);
    OpenFamilyTable(*table, Family, false);
    UpdateDataModels();
  } catch (const Exception& E) {
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
}

void THldFrame::CanRemoveNode(const std::string& Name, int32_t Kind, bool& Allowed) {
  if (IsTableKind(Kind)) {
    // For tables the answer is overwritten either way. For the other kinds below it can only turn
    // to false, so the caller has to start with true.
    Allowed = CloseFamilyWindows(Name, false);
    return;
  }
  // A refusal does not end the loop: both windows are asked, the design window first.
  for (const bool design : {true, false})
    if (THldStandardForm* window = FindElementWindow(Name, Kind, design); window && !window->QueryClose())
      Allowed = false;
}

void THldFrame::NodeRemoved(const std::string& Name, int32_t Kind) {
  for (const bool design : {true, false}) {
    if (THldStandardForm* window = FindElementWindow(Name, Kind, design)) CloseWindow(window);
    FConfiguration.Remove(Name, Kind, design);
  }
  if (!IsTableKind(Kind) || !FProject) return;
  // The family is still looked up by name here, so this must run while the project holds it.
  // Otherwise the table would be neither closed nor freed.
  const THldProjectFamily* family = FProject->FindFamily(Name);
  KdbDataSet::TKdbTable* table = family ? FamilyTable(*family) : nullptr;
  if (table == nullptr) return;
  if (table->Active()) {
    table->Close();
    FProjectDb->CloseUnusedTables();
  }
  // Lists and dialogs lose the pointer first and the delete comes last, so that nothing still
  // points to a freed table.
  std::erase(FFamilyTables, table);
  SetExpressionDialogTables(FFamilyTables);
  // The boxes let the table go before it is freed.
  UpdateDataModels();
  delete table;
}

// --- Table tools ---

bool THldFrame::DesignTable(KdbDataSet::TKdbTable& Table, THldProjectFamily* Family, bool IsNew) {
  // A new table has no windows yet. For an existing one a window that stays open stops the design,
  // since its structure may change.
  if (!IsNew && !CloseWindowsOfTable(ExtractFileNameNoExt(Table.TableName()))) return false;
  const auto& designer = THldShellRegistry::Instance().TableDesigner;
  if (!designer) {
    HldShellDialogs::ShowNotAvailable("Der Tabellen-Designer");
    return false;
  }
  std::string password;
  if (!designer(Table, false, password)) return false;
  // The designer gives no key: the family keeps its own.
  if (Family != nullptr) {
    // The key is read as an argument, so before the call sets the password, and goes back under
    // the same master key. Without a project the master key is 0.
    const uint32_t master = FProject ? FProject->MasterKey() : 0;
    SetFamilyPassword(*Family, master, password, Family->GetTableKey(master));
  }
  return true;
}

bool THldFrame::EditStructure(KdbDataSet::TKdbTable& Table, bool IsNew) {
  // A table without a family can be designed too; the password from the designer is then not kept.
  THldProjectFamily* family = FProject ? FProject->FindFamily(ExtractFileNameNoExt(Table.TableName())) : nullptr;
  if (!DesignTable(Table, family, IsNew)) return false;
  if (!IsNew) RefreshDataModels(Table.GetBaseName());
  return true;
}

void THldFrame::StoreTablePassword(const std::string& TableFileName, const std::string& Password,
                                   const std::string& Key) {
  THldProjectFamily* family = FProject ? FProject->FindFamily(ExtractFileNameNoExt(TableFileName)) : nullptr;
  // A key text that is no number is stored as 0 and not refused. Without a project or family
  // nothing is stored.
  if (family != nullptr) SetFamilyPassword(*family, FProject->MasterKey(), Password, KeyOfText(Key));
}

void THldFrame::FulltextIndexDialog(KdbDataSet::TKdbTable& Table) {
  if (!CloseWindowsOfTable(ExtractFileNameNoExt(Table.TableName()))) return;
  const auto& dialog = THldShellRegistry::Instance().FulltextIndexDialog;
  if (!dialog) return HldShellDialogs::ShowNotAvailable("Der Volltext-Index");
  std::string indexTable;
  // The index lives in a table of its own, which joins the project as a further family. An empty
  // name adds nothing.
  if (dialog(Table, indexTable) && !indexTable.empty() && FProjectWindow) FProjectWindow->AddTableFamily(indexTable);
}

// --- The search ---

void THldFrame::ShowProjectSearch() {
  // Made when first asked for: most starts never search.
  if (auto& make = THldShellRegistry::Instance().Dialogs.ProjectSearch; make && !FProjectSearch)
    FProjectSearch = make(
        this,
        [this](const std::string& FileName) -> TSourceMemo* {
          TSourceEditorFrm* editor = FindSourceEditor(FileName);
          return editor ? editor->MemoEditor : nullptr;
        },
        [this](const std::string& FileName) -> TSourceMemo* {
          // The open window must also show exactly this file; otherwise the search gets null and
          // no memo.
          TSourceEditorFrm* editor = SourceEditorOf(FindOpenSourceWindow(FileName));
          return editor && editor->SourceFileName() == FileName ? editor->MemoEditor : nullptr;
        });
  // The dialog is kept between searches and is given the current project each time, which is null
  // when none is open.
  if (FProjectSearch) FProjectSearch->ShowFor(FProject.get());
}
