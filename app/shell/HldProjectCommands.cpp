// The project window's commands that change the project: adding files,
// new elements and tables, removing, renaming and moving nodes, the
// project passwords and the database explorer.
#include <QTreeWidgetItemIterator>

#include "access/KdbColumnNames.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldTableColumns.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectNames.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldTemplates.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// Carries out the commands that change the project from its window and keeps the project model,
// the tree and the inspector in step. Adding a file starts with a check of the selected family and
// a file dialog, then goes through AddElementFile or AddTable, which own the model change; the
// commands for new elements first write a file and then take the same path. Removing, renaming and
// moving work on tree nodes whose Item points into the model. Model changes are mostly enclosed by
// Changing and Changed and set FModified. Event handlers such as OnAddTable and OnCanRemoveElement
// can refuse a change.
const char* const NoFamilyText = "Selektieren Sie erst die Tabelle, der das neue Element zugeordnet werden soll.";
const char* const TableInProjectText = "Eine Tabelle mit diesem Namen ist bereits im Projekt enthalten: '%s'";

// Pattern (UTF-8) with each "%s" replaced by the next of Values
// (Windows-1252); the box's answer.
int32_t Box(const char* Pattern, std::initializer_list<std::string> Values, const char* Caption, uint32_t Flags) {
  std::string text = Pattern;
  size_t from = 0;
  for (const std::string& value : Values) {
    // The search goes on behind the inserted value, so a "%s" inside a value, such as a file named
    // "a%sb", stays as it is and does not use up the next value. Values left over once the
    // placeholders run out are dropped.
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    const std::string utf8 = AnsiToUtf8(value);
    text.replace(at, 2, utf8);
    from = at + utf8.size();
  }
  return MessageBox(Utf8ToWide(text), Utf8ToWide(Caption), Flags);
}

void Info(const char* Pattern, std::initializer_list<std::string> Values = {}) {
  Box(Pattern, Values, "Information", MB_OK | MB_ICONINFORMATION);
}

std::string LowerExtension(const std::string& Path) {
  // Looking for the separators together with the dot keeps a dot in a folder name from counting:
  // "C:\a.b\file" ends its search at the last backslash and gives "", while "C:\a\X.FRM" gives
  // ".frm". The dot is part of the result.
  const size_t dot = Path.find_last_of("./\\");
  if (dot == std::string::npos || Path[dot] != '.') return std::string();
  return LowerCase(Path.substr(dot));
}

// Fills in a name where the form's module has none, so "Kunden" gets "Modul_Kunden"; a name that
// is already there is kept.
void SetDefaultFormModuleName(THldProjectForm& Form) {
  THldProjectModule* module = Form.GetFormModule();
  if (module != nullptr && module->Name().empty()) module->SetName("Modul_" + Form.Name());
}

// Puts the module's file beside the form's: a form file "Kunden.frm" leads to "Modul_Kunden.mod"
// in the same folder. A module that already names a ".mod" file is left alone. Whether the file
// exists is for the caller to check.
void SetDefaultFormModuleFile(THldProjectForm& Form) {
  THldProjectModule* module = Form.GetFormModule();
  if (module == nullptr || LowerExtension(module->FileName()) == ".mod") return;
  module->SetFileName(ProjectFolderPart(Form.FileName()) + "Modul_" + ExtractFileNameNoExt(Form.FileName()) + ".mod");
}

// The files of the element kinds 4 to 7: the dialogs' filter, the default
// extension and the word of a new file's name.
struct TElementFile {
  const char16_t* Filter;
  const char* Ext;
  const char* Word;
};

// The entries must stay in the order of the kind numbers, because the index is the distance from
// pnkForm: kind 5 gives 5 - 4 = 1, the ".mod" entry. A kind outside the range gets the report's
// entry, which matches the default case of MakeElement.
const TElementFile& ElementFileOf(int32_t Kind) {
  static const TElementFile files[] = {{u"KestrelDB Formular (*.frm) |*.frm", "frm", "Formular"},
                                       {u"KestrelDB Modul (*.mod) |*.mod", "mod", "Modul"},
                                       {u"KestrelDB Datenbankjob (*.job) |*.job", "job", "Datenbankjob"},
                                       {u"KestrelDB Bericht (*.ber) |*.ber", "ber", "Bericht"}};
  return files[Kind >= pnkForm && Kind <= pnkReport ? Kind - pnkForm : 3];
}

// The save dialog of a new element of Kind in the family FamilyName.
TFileDialogRequest NewElementRequest(int32_t Kind, const std::string& FamilyName) {
  const TElementFile& file = ElementFileOf(Kind);
  TFileDialogRequest request;
  request.Filter = file.Filter;
  request.DefaultExt = file.Ext;
  // For a family "Kunden" and the form kind this suggests "Kunden-Formular.frm".
  request.FileName = FamilyName + "-" + file.Word + "." + file.Ext;
  return request;
}

// The new element is told its family here but is not yet in the family's list; the caller does
// that with AddElement. Kinds other than form, module and job make a report.
std::unique_ptr<THldProjectElement> MakeElement(int32_t Kind, THldProjectFamily* Family) {
  switch (Kind) {
    case pnkForm:
      return std::make_unique<THldProjectForm>(Family);
    case pnkModule:
      return std::make_unique<THldProjectModule>(Family);
    case pnkJob:
      return std::make_unique<THldProjectJob>(Family);
    default:
      return std::make_unique<THldProjectReport>(Family);
  }
}

}  // namespace

// --- Form modules ---

void THldProjectWindow::EnsureFormModule(THldProjectForm& Form) {
  // The leading "::" picks the free function; without it the member would call itself. The project
  // counts as modified only if that function reports a change.
  if (::EnsureFormModule(Form)) FModified = true;
}

// Gives nameless form modules their default name and clears the file name of modules whose file is
// not on disk. The result says only whether there was a project, not whether something was
// changed.
bool THldProjectWindow::CheckFormModules(THldProject* Project) {
  if (Project == nullptr) return false;
  for (int32_t f = 0; f < Project->GetFamilyCount(); ++f) {
    THldProjectFamily& family = *Project->GetFamily(f);
    for (int32_t e = 0; e < family.GetElementCount(); ++e) {
      auto* form = dynamic_cast<THldProjectForm*>(family.GetElement(e));
      // GetElement also returns modules, jobs and reports; for those the cast gives null and they
      // are skipped.
      if (form == nullptr || form->GetFormModule() == nullptr) continue;
      SetDefaultFormModuleName(*form);
      const std::string& file = form->GetFormModule()->FileName();
      if (!file.empty() && !SysFileExists(file)) form->GetFormModule()->SetFileName(std::string());
    }
  }
  return true;
}

// --- Dialogs ---

bool THldProjectWindow::ExecuteFileDialog(bool Saving, TFileDialogRequest& Request, std::string& FileName) {
  // Saving and opening remember their folders separately, and the reference lets the same variable
  // be read before the dialog and written after it. A cancelled dialog leaves the remembered
  // folder unchanged.
  std::string& folder = Saving ? FSaveFolder : FOpenFolder;
  if (Request.InitialDir.empty()) Request.InitialDir = folder;
  const bool chosen = Saving ? ::ExecuteSaveDialog(Request, FileName) : ::ExecuteOpenDialog(Request, FileName);
  if (chosen) folder = ProjectFolderPart(FileName);
  return chosen;
}

// Asks again until the chosen name is free in the project or the user cancels. The name is
// compared without folder and extension, so "Kunden.job" is turned down while an element "Kunden"
// of another kind exists. Without a project the first choice is taken.
bool THldProjectWindow::ExecuteSaveDialog(TFileDialogRequest& Request, std::string& FileName) {
  for (;;) {
    if (!ExecuteFileDialog(true, Request, FileName)) return false;
    if (FProject == nullptr || FProject->FindElementByName(ExtractFileNameNoExt(FileName)) == nullptr) return true;
    Info("Es existiert bereits ein Projektelement mit diesem Namen. Geben Sie bitte einen eindeutigen Bezeichner an.");
  }
}

// --- Adding ---

void THldProjectWindow::AddElementFile(const std::string& Path) {
  // Both the family and its tree node are needed: the element goes into the one and its node below
  // the other.
  THldProjectFamily* family = SelectedFamily();
  TProjectTreeNode* familyNode = FamilyNodeOf(GetSelectedNode());
  if (family == nullptr || familyNode == nullptr) {
    Info(NoFamilyText);
    return;
  }
  // A file may be in the project once, whichever family holds it; the message names the element
  // that already uses it.
  if (THldProjectElement* present = FProject->FindElementByFileName(Path)) {
    Info("Die Datei\n\r\n\r%s\n\r\n\rist bereits als %s im Projekt enthalten und kann nicht ein zweitesmal "
         "hinzugefügt werden.",
         {Path, present->CompleteName()});
    return;
  }
  const std::string base = ExtractFileNameNoExt(Path);
  std::string name = base;
  // Tries the plain file name first and then adds numbers: with "Kunden" and "Kunden_1" taken in
  // this family, the element becomes "Kunden_2". The complete name includes the family, so the
  // same name in another family does not count as taken.
  for (int32_t n = 1; FProject->FindElementByCompleteName(family->Name() + "." + name) != nullptr; ++n)
    name = base + "_" + std::to_string(n);
  // The extension alone decides the kind. An unknown one throws before the model or the tree has
  // been touched.
  const std::string ext = LowerExtension(Path);
  int32_t kind = 0;
  if (ext == ".frm")
    kind = pnkForm;
  else if (ext == ".mod")
    kind = pnkModule;
  else if (ext == ".job")
    kind = pnkJob;
  else if (ext == ".ber")
    kind = pnkReport;
  else
    throw Exception("Unknown file type for HLD project element");
  std::unique_ptr<THldProjectElement> element = MakeElement(kind, family);
  element->SetFileName(Path);
  element->SetName(name);
  // A form brings its module along. The module file expected beside the form is assigned first and
  // then cleared if it is not on disk, so an existing file is picked up and a missing one leaves
  // no dead reference.
  if (auto* form = dynamic_cast<THldProjectForm*>(element.get())) {
    SetDefaultFormModuleName(*form);
    SetDefaultFormModuleFile(*form);
    if (!SysFileExists(form->GetFormModule()->FileName())) form->GetFormModule()->SetFileName(std::string());
  }
  const std::string complete = element->CompleteName();
  Changing(complete, kind);
  // The reference is taken before the move, since the unique_ptr is empty afterwards. The object
  // itself stays where it is, now owned by the family.
  THldProjectElement& added = *element;
  family->AddElement(std::move(element));
  FTree->setCurrentItem(AddElementNode(*familyNode, added));
  FModified = true;
  Changed(complete, kind);
}

// Create is passed through to OnAddTable and tells it whether a new table is wanted or an existing
// one is being added. Exceptions of type Exception end here in HandleException and do not reach
// the caller.
void THldProjectWindow::AddTable(const std::string& TableFile, bool Create) {
  try {
    if (!OnAddTable || FProject == nullptr) return;
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(ExtractFileNameNoExt(TableFile));
    family->SetFileName(TableFile);
    family->SetRights(TTableRights{TTableRight::trAppend, TTableRight::trEdit, TTableRight::trDelete,
                                   TTableRight::trIndex});
    // Starts as false, so a handler that does not answer counts as a refusal. The family is then
    // discarded with its unique_ptr and the project stays unchanged.
    bool accepted = false;
    OnAddTable(this, *family, accepted, Create);
    if (!accepted) return;
    // Reported only after the handler has agreed, so a refused table causes no change notice.
    Changing(TableFile, pnkFamily);
    THldProjectFamily& added = *family;
    FProject->AddFamily(std::move(family));
    FTree->setCurrentItem(AddFamilyNode(added));
    FModified = true;
    Changed(TableFile, pnkFamily);
  } catch (const Exception&) {
    HandleException();
  }
}

// Tables become families of their own and need no selected family; the other files go to
// AddElementFile, which asks for one.
void THldProjectWindow::AddExistingElement() {
  TFileDialogRequest request;
  request.Title = u"Zum Projekt hinzufügen";
  request.Filter =
      u"Tabelle (*.dat)|*.dat|Formular (*.frm)|*.frm|Modul (*.mod)|*.mod|Datenbankjob (*.job)|*.job|Bericht "
      u"(*.ber)|*.ber";
  std::string file;
  if (!ExecuteFileDialog(false, request, file)) return;
  if (LowerExtension(file) == ".dat")
    AddTable(file, false);
  else
    AddElementFile(file);
}

void THldProjectWindow::AddElementOfKind(int32_t Kind) {
  // Asked before the dialog opens, so that the user does not pick a file that could not be
  // assigned anyway.
  if (SelectedFamily() == nullptr) {
    Info(NoFamilyText);
    return;
  }
  TFileDialogRequest request;
  // The filter merely guides the choice. AddElementFile takes the kind from the extension of the
  // file that was really chosen, not from Kind.
  request.Filter = ElementFileOf(Kind).Filter;
  std::string file;
  if (ExecuteFileDialog(false, request, file)) AddElementFile(file);
}

void THldProjectWindow::AddFormFile() { AddElementOfKind(pnkForm); }
void THldProjectWindow::AddJobFile() { AddElementOfKind(pnkJob); }
void THldProjectWindow::AddModuleFile() { AddElementOfKind(pnkModule); }
void THldProjectWindow::AddReportFile() { AddElementOfKind(pnkReport); }

// Relations chooses between ".rel" tables and the rest. With a single-file database the tables are
// offered in a list first; otherwise, or when the user wants to browse, a file dialog follows.
// False means cancelled.
bool THldProjectWindow::ChooseTableFile(bool Relations, std::string& TableFile) {
  if (FDatabase != nullptr && FDatabase->DatabaseType() == KdbDataSet::TKdbDatabaseType::dbtSingleFile) {
    TStringList names;
    FDatabase->GetTableNames(names);
    // Entry 0 is the browse entry, so table names start at index 1. With the tables "Kunden.dat"
    // and "Kunden.rel" and Relations false, the list is "<Durchsuchen>", "Kunden.dat", and index 1
    // yields "\Kunden.dat".
    std::vector<std::string> list = {"<Durchsuchen>"};
    for (const std::string& name : names.Strings())
      if ((LowerExtension(name) == ".rel") == Relations) list.push_back(name);
    int32_t index = 0;
    if (!HldShellDialogs::TableList(Utf8ToAnsi("Tabelle hinzufügen"), list, index)) return false;
    // Index 0 and an index outside the list, such as -1 for no selected row, fall through to the
    // file dialog below.
    if (index > 0 && index < int32_t(list.size())) {
      TableFile = "\\" + list[size_t(index)];
      return true;
    }
  }
  TFileDialogRequest request;
  request.Filter = Relations ? u"KestrelDB Relationen-Tabelle (*.rel) |*.rel" : u"KestrelDB Tabelle (*.dat)|*.dat";
  return ExecuteFileDialog(false, request, TableFile);
}

void THldProjectWindow::AddTableFile() {
  std::string file;
  if (!ChooseTableFile(false, file)) return;
  // Families are looked up by the bare file name, so two tables with the same name in different
  // folders cannot both be added through this command.
  if (FProject->FindFamily(ExtractFileNameNoExt(file)) != nullptr)
    Info(TableInProjectText, {file});
  else
    AddTable(file, false);
}

void THldProjectWindow::AddRelationTable() {
  // The warning comes before the table choice; anything but OK ends the command without a change.
  if (Box("Relationstabellen im Projekt sind nur für fortgeschrittene Anwender gedacht, da die Daten durch "
          "unsachgemäße Bearbeitung Schaden nehmen können.",
          {}, "Information", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  std::string file;
  if (!ChooseTableFile(true, file)) return;
  if (FProject->FindFamily(ExtractFileNameNoExt(file)) != nullptr)
    Info(TableInProjectText, {file});
  else
    AddTable(file, false);
}

// --- New elements ---

void THldProjectWindow::NewForm(bool Empty) {
  // The family supplies the suggested file name and the table whose fields fill the form, so it
  // must be there before the dialog opens.
  THldProjectFamily* family = SelectedFamily();
  if (family == nullptr) {
    Info(NoFamilyText);
    return;
  }
  TFileDialogRequest request = NewElementRequest(pnkForm, family->Name());
  std::string file;
  if (!ExecuteSaveDialog(request, file)) return;
  if (Empty) {
    WriteNewForm(file, nullptr);
  } else {
    const std::string table = std::string(ProjectFileNamePart(family->FileName()));
    // The handler hands over ownership of the opened table through this pointer. It stays null
    // without a handler or when the table cannot be opened, and then no form is written.
    std::unique_ptr<KdbDataSet::TKdbTable> component;
    if (OnGetTable) OnGetTable(this, table, component);
    if (component == nullptr) {
      Info("Die Tabelle %s kann nicht geöffnet werden.", {table});
    } else {
      component->FieldDefs().Update();
      const THldColumnDefs columns = HldColumnsOfFieldDefs(component->FieldDefsKdb());
      // The table component is released before the form is written; the columns were taken out of
      // it beforehand and are used on their own from here.
      component.reset();
      WriteNewForm(file, &columns);
    }
  }
  // A form enters the project only if its file is on disk. After a table that could not be opened
  // nothing has been written, and a new name ends here.
  if (!SysFileExists(file)) return;
  AddElementFile(file);
  if (OnDesign) OnDesign(this);
}

void THldProjectWindow::NewElement(int32_t Kind) {
  THldProjectFamily* family = SelectedFamily();
  if (family == nullptr) {
    Info(NoFamilyText);
    return;
  }
  TFileDialogRequest request = NewElementRequest(Kind, family->Name());
  std::string file;
  if (!ExecuteSaveDialog(request, file)) return;
  // Jobs and modules get the family's name for their template, reports do not. The file has to be
  // written before AddElementFile, which adds it under the name and kind taken from its path.
  if (Kind == pnkJob)
    WriteNewJob(file, family->Name());
  else if (Kind == pnkModule)
    WriteNewModule(file, family->Name());
  else
    WriteNewReport(file);
  AddElementFile(file);
  if (OnDesign) OnDesign(this);
}

// Sorts a kind to its command; Empty matters for forms alone. Kinds without a command for new
// elements are ignored. The last branch calls the overload with one parameter, so this does not
// recurse.
void THldProjectWindow::NewElement(int32_t Kind, bool Empty) {
  if (Kind == pnkTable)
    NewTable();
  else if (Kind == pnkForm)
    NewForm(Empty);
  else if (Kind == pnkModule || Kind == pnkJob || Kind == pnkReport)
    NewElement(Kind);
}

int32_t THldProjectWindow::SelectedKind() {
  TProjectTreeNode* node = GetSelectedNode();
  // -1 stands for no selection.
  return node ? node->Kind : -1;
}

std::string THldProjectWindow::SelectedName() {
  TProjectTreeNode* node = GetSelectedNode();
  return node ? GetNodeCompleteName(node) : std::string();
}

void THldProjectWindow::NewJob() { NewElement(pnkJob); }
void THldProjectWindow::NewModule() { NewElement(pnkModule); }
void THldProjectWindow::NewReport() { NewElement(pnkReport); }

// Repeats the question until a usable name is found or the user cancels; each "continue" below
// returns to the name input. A single-file database asks for a bare name, otherwise a file dialog
// asks for a path.
void THldProjectWindow::NewTable() {
  if (FProject == nullptr) return;
  const bool singleFile =
      FDatabase != nullptr && FDatabase->DatabaseType() == KdbDataSet::TKdbDatabaseType::dbtSingleFile;
  for (;;) {
    std::string file;
    if (singleFile) {
      THldInputDialog dialog;
      if (!dialog.Execute("Neue Tabelle anlegen", Utf8ToAnsi("Namen für Tabelle festlegen"), FNewTableName, false)) return;
      // The backslash in front gives the name the same form as in ChooseTableFile. The input stays
      // in FNewTableName, so the next round hands it to the dialog again.
      file = "\\" + FNewTableName;
    } else {
      TFileDialogRequest request;
      request.Filter = u"KestrelDB Tabelle (*.dat)|*.dat";
      request.DefaultExt = "dat";
      request.FileName = "*.dat";
      // The table's own question below asks before anything is replaced.
      request.OverwritePrompt = false;
      if (!ExecuteSaveDialog(request, file)) return;
    }
    // A table of the project is never offered for overwriting.
    if (FProject->FindFamily(ExtractFileNameNoExt(file)) != nullptr) {
      Info(TableInProjectText, {file});
      continue;
    }
    // Without the project's database there is nothing to look into.
    KdbDataSet::TKdbTable table;
    if (FDatabase != nullptr) {
      table.SetDatabaseName(FDatabase->DatabaseName());
      table.SetTableName(file);
    }
    if (FDatabase != nullptr && table.Exists()) {
      // Any answer but yes leads back to the name input, with the existing table untouched.
      if (Box("Eine Tabelle mit Namen '%s' existiert bereits. Überschreiben?",
              {std::string(ProjectFileNamePart(file))}, "Warnung", MB_YESNO | MB_ICONWARNING) != IDYES)
        continue;
      try {
        // The old table has to go first, because AddTable below asks for a new one under the same
        // name. If deleting fails, the reason is shown and another name can be chosen.
        table.DeleteTable();
      } catch (const Exception& e) {
        MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
        continue;
      }
    }
    AddTable(file, true);
    return;
  }
}

// --- Removing ---

void THldProjectWindow::ActDeleteExecute() { RemoveSelected(false); }

void THldProjectWindow::ActFileDeleteExecute() { RemoveSelected(true); }

// DeleteFile also deletes the element's file, but only after RemoveNode has reported success; a
// refused removal leaves the file in place.
void THldProjectWindow::RemoveSelected(bool DeleteFile) {
  TProjectTreeNode* node = GetSelectedNode();
  if (node == nullptr) return;
  // The data model, the project and modules bound to a form are turned away before the user is
  // asked. A form's module goes together with its form.
  switch (node->Kind) {
    case pnkDataModel:
      Info("Das Datenmodell kann nicht entfernt werden");
      return;
    case pnkProject:
      Info("Das Projekt kann nicht entfernt werden");
      return;
    case pnkFormModule:
      Info("Formulargebundene Module können nicht entfernt werden");
      return;
    default:
      break;
  }
  std::string name = GetNodeCompleteName(node);
  if (Box(DeleteFile ? "Projektelement '%s' aus dem Projekt entfernen und endgültig löschen?"
                     : "Projektelement '%s' aus dem Projekt entfernen?",
          {name}, "Bestätigen", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The name is read again after the node is marked available, since its text may differ then and
  // RemoveNode searches the model by this name.
  if (!node->Available) {
    node->SetAvailable(true);
    name = GetNodeCompleteName(node);
  }
  std::string file;
  if (DeleteFile)
    if (THldProjectElement* element = FProject->FindElementByName(name)) file = element->FileName();
  if (!RemoveNode(name, node->Kind) || !DeleteFile || file.empty()) return;
  if (!SysDeleteFile(file)) Box("Die Datei '%s' kann nicht gelöscht werden.", {file}, "Fehler", MB_OK | MB_ICONERROR);
}

// Works in three steps: ask whether removal is allowed, announce it, then take the node and the
// object away. A table or family brings its elements into the first two steps. False means there
// was no project or a handler refused, and nothing was removed.
bool THldProjectWindow::RemoveNode(const std::string& Name, int32_t Kind) {
  if (FProject == nullptr) return false;
  const bool table = Kind == pnkFamily || Kind == pnkTable;
  THldProjectFamily* family = table ? FProject->FindFamily(Name) : nullptr;
  // Without an OnCanRemoveElement handler the removal counts as allowed.
  bool allowed = true;
  std::string reported = Name;
  if (OnCanRemoveElement) {
    OnCanRemoveElement(this, Name, allowed, Kind);
    if (family != nullptr && ((Kind == pnkFamily && allowed) || Kind == pnkTable))
      for (int32_t i = 0; i < family->GetElementCount(); ++i) {
        THldProjectElement& element = *family->GetElement(i);
        OnCanRemoveElement(this, element.Name(), allowed, ElementKindOf(&element));
        // The first refusing element stops the questions, and its name appears in the message in
        // place of the table's.
        if (!allowed) {
          reported = element.Name();
          break;
        }
      }
  }
  if (!allowed) {
    Info("Projektelement '%s' kann nicht aus dem Projekt entfernt werden.", {reported});
    return false;
  }
  // Sent while the objects still exist, so that handlers can look them up. For a table its
  // elements come first and the table itself last, reported as pnkTable even if the node was a
  // pnkFamily.
  if (OnRemoveElement) {
    if (table) {
      if (family != nullptr)
        for (int32_t i = 0; i < family->GetElementCount(); ++i)
          OnRemoveElement(this, family->GetElement(i)->Name(), ElementKindOf(family->GetElement(i)));
      OnRemoveElement(this, Name, pnkTable);
    } else {
      OnRemoveElement(this, Name, Kind);
    }
  }
  Changing(Name, Kind);
  // The inspector must let go of the object before it is removed, or it could still point to it.
  ShowInInspector(nullptr);
  if (table) {
    if (family != nullptr) {
      // The node is found through the object and therefore goes first. Deleting a tree item also
      // takes it out of the tree together with its child nodes.
      delete NodeOfObject(family);
      FProject->RemoveFamily(family);
    }
  } else if (THldProjectElement* element = FProject->FindElementByName(Name)) {
    delete NodeOfObject(element);
    element->Family()->RemoveElement(element);
  }
  // Deleting a node can move the tree's current item, so the inspector is emptied once more and
  // ends up empty either way.
  ShowInInspector(nullptr);
  FModified = true;
  Changed(Name, Kind);
  return true;
}

// --- Renaming ---

bool THldProjectWindow::RenameNode(TProjectTreeNode* Node, const std::string& NewText) {
  if (!CanEditNode(Node)) return false;
  // The project may take any text. Other nodes need a name that CheckColumnName accepts, for which
  // it returns 0.
  bool valid = Node->Kind == pnkProject;
  if (!valid && CheckColumnName(NewText) == 0) {
    TProjectTreeNode* familyNode = FamilyNodeOf(Node);
    auto* family = familyNode != nullptr ? dynamic_cast<THldProjectFamily*>(familyNode->Item) : nullptr;
    // A name equal to the node's own is let through, since the search in the family would
    // otherwise find the element itself and call the name taken.
    valid = SameProjectName(NewText, Node->Text()) || family == nullptr || family->FindElement(NewText) == nullptr;
  }
  if (!valid) {
    Info("Name \"%s\" für Projektelement ist ungültig oder bereits vergeben.", {NewText});
    return false;
  }
  // Kept before the change, because OnElementRenamed needs both names. Changing gets the old one
  // and Changed the new one.
  const std::string old = GetNodeCompleteName(Node);
  Changing(old, Node->Kind);
  Node->SetText(NewText);
  if (Node->Kind == pnkProject)
    FProject->Name = NewText;
  else if (auto* element = dynamic_cast<THldProjectElement*>(Node->Item))
    element->SetName(NewText);
  FModified = true;
  const std::string now = GetNodeCompleteName(Node);
  Changed(now, Node->Kind);
  if (OnElementRenamed) OnElementRenamed(this, old, now, Node->Kind);
  return true;
}

// --- Moving ---

bool THldProjectWindow::MoveNode(TProjectTreeNode* Dragged, TProjectTreeNode* Target, bool CheckOnly) {
  if (Dragged == nullptr || Target == nullptr || Dragged == Target || FProject == nullptr || DebugLock) return false;
  TProjectTreeNode* root = Root();
  if (Dragged->Kind == pnkFamily && Target->Kind == pnkFamily) {
    if (CheckOnly) return true;
    const int32_t from = FamilyIndexOf(Dragged), to = FamilyIndexOf(Target);
    FProject->MoveFamily(from, to);
    // The node goes where the family went, so that family indexes of the
    // tree keep naming the model's families.
    FTree->blockSignals(true);
    root->takeChild(root->indexOfChild(Dragged));
    // Nodes of other kinds may stand before the families, so the family index is counted from the
    // first family node. With one such node and families A, B, C, moving A to index 2 leaves B and
    // C at 1 and 2 and inserts A at 1 + 2 = 3, behind C.
    int32_t first = 0;
    while (first < root->childCount() && static_cast<TProjectTreeNode*>(root->child(first))->Kind != pnkFamily) ++first;
    root->insertChild(first + to, Dragged);
    FTree->blockSignals(false);
    FTree->setCurrentItem(Dragged);
    SelectionChanged();
    FModified = true;
    return true;
  }
  const bool draggedElement = Dragged->Kind >= pnkForm && Dragged->Kind <= pnkText;
  const bool onFamily = Target->Kind == pnkFamily;
  const bool onElement = Target->Kind >= pnkForm && Target->Kind <= pnkText;
  auto* element = dynamic_cast<THldProjectElement*>(Dragged->Item);
  if (!draggedElement || (!onFamily && !onElement) || element == nullptr) return false;
  TProjectTreeNode* targetFamilyNode = FamilyNodeOf(Target);
  auto* family = targetFamilyNode != nullptr ? dynamic_cast<THldProjectFamily*>(targetFamilyNode->Item) : nullptr;
  if (family == nullptr) return false;
  // Names are unique within a family.
  THldProjectElement* sameName = family->FindElement(element->Name());
  // Finding the dragged element itself is no conflict; that is the case of a move within its own
  // family.
  if (sameName != nullptr && sameName != element) return false;
  if (CheckOnly) return true;

  const int32_t kind = Dragged->Kind;
  Changing(element->CompleteName(), kind);
  // The element is moved as a copy made for the target family, after which the original is
  // removed. From here on, the node and the inspector must not keep pointers to the original.
  std::unique_ptr<THldProjectElement> clone = element->Clone(family);
  THldProjectElement& moved = *clone;
  auto* target = onElement ? dynamic_cast<THldProjectElement*>(Target->Item) : nullptr;
  // Dropped on an element, the copy goes directly before it; dropped on a family, it goes to the
  // end. The tree below follows the same rule.
  if (target != nullptr)
    family->InsertElement(family->IndexOfElement(target), std::move(clone));
  else
    family->AddElement(std::move(clone));
  // The inspector may show the element itself or, for a form, its module, which belongs to the
  // original as well. Either has to be released before the original is removed.
  const bool shown = FShown == element || (dynamic_cast<THldProjectForm*>(element) != nullptr &&
                                           FShown == dynamic_cast<THldProjectForm*>(element)->GetFormModule());
  if (shown) ShowInInspector(nullptr);
  element->Family()->RemoveElement(element);

  QTreeWidgetItem* parent = Dragged->parent();
  const bool wasCurrent = FTree->currentItem() == Dragged;
  FTree->blockSignals(true);
  // The node is taken out before the target's position is looked up, because removing an earlier
  // sibling shifts it: with X, Y, Z and X dropped on Z, Z moves from 2 to 1 and X is inserted at
  // 1, giving Y, X, Z.
  parent->takeChild(parent->indexOfChild(Dragged));
  if (onElement)
    targetFamilyNode->insertChild(targetFamilyNode->indexOfChild(Target), Dragged);
  else
    targetFamilyNode->addChild(Dragged);
  FTree->blockSignals(false);
  Dragged->Item = &moved;
  // The copied form has its own module, so the module node below the form must be redirected too.
  if (auto* form = dynamic_cast<THldProjectForm*>(&moved))
    for (int i = 0; i < Dragged->childCount(); ++i)
      if (auto* module = dynamic_cast<TProjectTreeNode*>(Dragged->child(i)); module && module->Kind == pnkFormModule)
        module->Item = form->GetFormModule();
  if (wasCurrent || shown) FTree->setCurrentItem(Dragged);
  SelectionChanged();
  Changed(moved.CompleteName(), kind);
  FModified = true;
  return true;
}

// --- Passwords and the explorer ---

void THldProjectWindow::EditProjectPasswords() {
  if (FProject == nullptr) return;
  // The dialog works on a copy, so cancelling leaves the project's passwords as they were.
  THldProjectPasswords passwords;
  passwords.MasterPassword = FProject->GetMasterPassword();
  passwords.MasterKey = FProject->MasterKey();
  passwords.AdminPassword = FProject->GetAdminPassword();
  if (!HldShellDialogs::ProjectPasswords(passwords)) return;
  // The comparison keeps an unchanged password from being set again and announced as new. An empty
  // one lifts the lock, and the message says so.
  if (passwords.AdminPassword != FProject->GetAdminPassword()) {
    FProject->SetAdminPassword(passwords.AdminPassword);
    FModified = true;
    Info(passwords.AdminPassword.empty() ? "Das Administrator-Passwort wurde aufgehoben."
                                         : "Das Projekt ist nun durch das Administrator-Passwort gesperrt.");
  }
  TakeMasterPassword(*FProject, passwords);
  FModified = true;
}

// Password and key belong together: a change in either sets both and returns true, while equal
// values return false without a message. The protection counts as lifted only if the password is
// empty and the key is 0, so an empty password with key 5 is reported as changed.
bool TakeMasterPassword(THldProject& Project, const THldProjectPasswords& Passwords) {
  if (Passwords.MasterPassword == Project.GetMasterPassword() && Passwords.MasterKey == Project.MasterKey())
    return false;
  Project.SetMasterPassword(Passwords.MasterPassword, Passwords.MasterKey);
  Info(!Passwords.MasterPassword.empty() || Passwords.MasterKey != 0 ? "Das Master-Passwort wurde geändert."
                                                                     : "Das Master-Passwort wurde aufgehoben.");
  return true;
}

void THldProjectWindow::ViewDatabaseExplorer() {
  if (FDatabase == nullptr) {
    HldShellDialogs::ShowNotAvailable("Datenbank-Explorer");
    return;
  }
  TProjectTreeNode* family = FamilyNodeOf(GetSelectedNode());
  // The table of the selected node's family is passed as the one to show; without a family the
  // name is empty.
  HldShellDialogs::DatabaseExplorer(*FDatabase, family != nullptr ? family->Text() : std::string());
}
