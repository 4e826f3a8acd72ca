// What the data model window asks of the main window: editing and showing
// a table's structure, its full-text index, renaming it and the project's
// table links.
#include <QApplication>

#include "access/KdbTableComponent.h"
#include "app/forms/HldDataModelWindowApi.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"

// Answers the requests of the data model window. SetUpDataModelWindow gives a window the database,
// the table list and hooks that lead back to the DataModel methods here. Those that work on one
// table find its family through FamilyOfTable, which compares base names without regard to case
// and returns null without a project or a match. It returns a family only if FamilyTable yields a
// table for it, and the callers rely on that when they dereference FamilyTable. News goes the
// other way through UpdateDataModels and RefreshDataModels, which reach the open data model
// windows.
THldProjectFamily* THldFrame::FamilyOfTable(const std::string& TableName) const {
  if (!FProject) return nullptr;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    THldProjectFamily* family = FProject->GetFamily(i);
    if (KdbDataSet::TKdbTable* table = FamilyTable(*family); table && SameText(table->GetBaseName(), TableName))
      return family;
  }
  return nullptr;
}

void THldFrame::SetUpDataModelWindow(IHldDataModelWindow& Window) {
  Window.SetDatabase(FProjectDb);
  // Passes the address of the frame's own list, not a copy. A window that keeps it sees later
  // changes, and the list must exist as long as the window uses it.
  Window.SetTables(&FFamilyTables);
  THldDataModelHooks hooks;
  // Each hook captures the frame itself, so none may be called after the frame is gone.
  hooks.EditStructure = [this](const std::string& Name) { DataModelEditStructure(Name); };
  hooks.ViewStructure = [this](const std::string& Name) { DataModelViewStructure(Name); };
  hooks.RenameTable = [this](const std::string& Name) { DataModelRenameTable(Name); };
  hooks.FulltextIndex = [this](const std::string& Name) { DataModelFulltextIndex(Name); };
  hooks.LinksChanged = [this](const std::string& Text) { DataModelLinksChanged(Text); };
  Window.SetHooks(hooks);
}

void THldFrame::UpdateDataModels() {
  // Windows of other kinds do not implement the interface; the cast gives null for them and they
  // are passed over.
  for (THldStandardForm* window : ElementWindows())
    if (auto* model = dynamic_cast<IHldDataModelWindow*>(window)) model->UpdateTables();
}

void THldFrame::RefreshDataModels(const std::string& TableName) {
  for (THldStandardForm* window : ElementWindows())
    if (auto* model = dynamic_cast<IHldDataModelWindow*>(window)) model->RefreshTable(TableName);
}

void THldFrame::DataModelEditStructure(const std::string& TableName) {
  // The boxes are refreshed only when DesignTable returns true.
  if (THldProjectFamily* family = FamilyOfTable(TableName); family && DesignTable(*FamilyTable(*family), family, false))
    RefreshDataModels(TableName);
}

void THldFrame::DataModelViewStructure(const std::string& TableName) {
  THldProjectFamily* family = FamilyOfTable(TableName);
  if (family == nullptr) return;
  const auto& designer = THldShellRegistry::Instance().TableDesigner;
  if (!designer) return HldShellDialogs::ShowNotAvailable("Der Tabellen-Designer");
  std::string password;
  // The result is ignored and nothing is refreshed, unlike after editing.
  designer(*FamilyTable(*family), true, password);
}

void THldFrame::DataModelFulltextIndex(const std::string& TableName) {
  if (THldProjectFamily* family = FamilyOfTable(TableName)) FulltextIndexDialog(*FamilyTable(*family));
}

void THldFrame::DataModelRenameTable(const std::string& TableName) {
  THldProjectFamily* family = FamilyOfTable(TableName);
  if (family == nullptr) return;
  KdbDataSet::TKdbTable& table = *FamilyTable(*family);
  const std::string& path = table.TableName();
  // Upper case makes the test catch ".rel" as well as ".REL".
  if (UpperCase(path).ends_with(".REL")) {
    MessageBox(Utf8ToWide("Eine Relationstabelle darf nicht umbenannt werden. Stattdessen ist der Name des "
                          "Relationsfeldes zu ändern."),
               u"Information", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Windows on the table must close first. If they do not, the rename ends here with nothing
  // changed.
  if (!CloseWindowsOfTable(TableName)) return;
  // A copy, because the rename can change the table's own name and the error path needs the former
  // one.
  const std::string oldName = table.TableName();
  const size_t slash = family->FileName().find_last_of('/');
  // Keeps the slash, so "Daten/Kunde.dat" gives "Daten/"; a name without a slash gives an empty
  // folder.
  const std::string folder = slash == std::string::npos ? std::string() : family->FileName().substr(0, slash + 1);
  std::string baseName = family->Name();
  THldInputDialog dialog(this);
  // Cancelling leaves before the object model is unregistered, so there is nothing to restore.
  if (!dialog.Execute("Tabelle umbenennen", "Neuer Name", baseName, false)) return;
  UnregisterObjectModel();
  try {
    table.Close();
    table.RenameTable(baseName);
    table.Open();
    // The family takes the new name only after the table has opened under it. If an earlier step
    // throws, the family still has its old name, which the message then shows.
    family->SetName(baseName);
    family->SetFileName(folder + baseName + ".dat");
    SetProjectModified(true);
  } catch (const Exception& e) {
    // The family's windows need the table: it opens again as it was.
    try {
      if (!table.Active()) {
        table.SetTableName(oldName);
        table.Open();
      }
    } catch (const Exception&) {
    }
    MessageBox(AnsiToWide(Format("Tabelle '%s' kann nicht umbenannt werden.", {family->Name()}) + "\r\n") +
                   e.Message(),
               u"Fehler", MB_OK | MB_ICONERROR);
  }
  // Reached after success and after a handled failure alike, to match the UnregisterObjectModel
  // above.
  RegisterObjectModel();
}

void THldFrame::DataModelLinksChanged(const std::string& LinksText) {
  if (!FProject) return;
  FProject->TableLinks = LinksText;
  SetProjectModified(true);
}
