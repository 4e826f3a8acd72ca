// The application's menus in user mode, built from the project: the main
// window's "&Tabelle" lists the forms for user mode, and each data window's
// placeholders become its forms, searches, procedures, jobs and reports.
#include "access/KdbTableComponent.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProcedureDlg.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

// Tags by which the placeholders are found in the menus, whatever their caption or position. Made
// form and search items carry small numbers counted from 1 as tags, made procedures, jobs and
// reports carry 0.
constexpr int32_t FormsPlaceholder = 10504;
constexpr int32_t ProceduresPlaceholder = 10505;
constexpr int32_t JobsPlaceholder = 10558;
constexpr int32_t SearchesPlaceholder = 10561;

// Sets up the item but does not place it; the caller still has to insert it into Parent.
TMenuItem* NewItem(TMenuItem* Parent, const std::string& Caption, int32_t Tag) {
  auto* item = new TMenuItem(Parent);
  item->SetCaption(Caption);
  item->SetTag(Tag);
  return item;
}

// Inserts Item after the last item that Anchor's parent got so far.
void InsertAfter(TMenuItem* Anchor, int32_t& Offset, TMenuItem* Item) {
  // Offset counts the items placed so far and keeps them in the order of the calls. With the
  // anchor at index 2 the first item goes to 3, the second to 4. The caller starts each list with
  // an Offset of 0.
  TMenuItem* parent = Anchor->Parent();
  parent->Insert(parent->IndexOf(Anchor) + 1 + Offset++, Item);
}

// Null when the data set is missing or is no table, because the cast then yields null; the caller
// offers no jobs in that case.
THldProjectFamily* FamilyOfDataSet(const THldProject& Project, KdbDataSet::TKdbDataSet* Table) {
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Table);
  return table ? Project.FindFamilyByFileName(table->TableName()) : nullptr;
}

}  // namespace

// The tag is the family's position in the project plus 1, not the item's position in the menu. If
// the first of two families has no form for user mode, the single item made still gets tag 2, and
// OpenUserModeForm finds the family by it.
void THldFrame::AddFormItems(TMenuItem* Parent, int32_t Index) {
  if (!FProject) return;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    const THldProjectForm* form = FProject->GetFamily(i)->GetUserModeForm();
    if (form == nullptr) continue;
    TMenuItem* item = NewItem(Parent, form->Name(), i + 1);
    // The handler is held by the item it refers to, so the pointer is valid for as long as the
    // item can be clicked.
    item->OnClick = [this, item](TObject*) { OpenUserModeForm(item); };
    Parent->Insert(Index++, item);
  }
}

// May be called repeatedly: what an earlier call made is removed before the forms are inserted
// again at the top. The first menu of the bar is taken as the table menu.
void THldFrame::BuildTableMenu(int32_t) {
  TMenuItem* items = UserModeMenu->Items();
  if (items->Count() == 0) return;
  TMenuItem* table = items->Items(0);
  for (int32_t i = 0; i < table->Count(); ++i)
    if (table->Items(i)->Tag() == FormsPlaceholder) {
      table->Items(i)->SetVisible(false);
      break;
    }
  // Runs backwards because a deleted item leaves its parent and the items behind it move up.
  // Entries with tag 0, such as the separator, stay.
  for (int32_t i = table->Count() - 1; i >= 0; --i)
    if (table->Items(i)->Tag() > 0) delete table->Items(i);
  AddFormItems(table, 0);
}

// Forms and procedures are offered in user mode alone, searches and jobs in design mode too. A
// placeholder is hidden even if nothing was made for it, so the user does not see it in an empty
// list.
void THldFrame::BuildDataWindowMenus(THldStandardForm* Window) {
  auto* data = dynamic_cast<IHldDataWindow*>(Window);
  if (data == nullptr) return;
  const bool user = FUserMode != umDesign;
  TMenu* menu = user ? data->UserModeMenu() : data->DesignModeMenu();
  if (menu == nullptr) return;
  if (user)
    if (TMenuItem* forms = menu->FindItemByTag(FormsPlaceholder)) {
      // The forms go in front of their placeholder, which moves down with each one, whereas the
      // other lists are placed behind theirs.
      AddFormItems(forms->Parent(), forms->Parent()->IndexOf(forms));
      forms->SetVisible(false);
    }
  if (TMenuItem* searches = menu->FindItemByTag(SearchesPlaceholder)) {
    // Searches need a table with index field lists; for another kind of data set no item is made.
    if (dynamic_cast<KdbDataSet::TKdbTable*>(data->Table()) != nullptr) {
      TStringList lists;
      data->GetIndexFieldLists(lists);
      int32_t offset = 0;
      for (int32_t i = 0; i < lists.Count(); ++i) {
        // The tag is the position in the list counted from 1, so the first field list gets 1.
        TMenuItem* item = NewItem(searches->Parent(), "Nach " + lists.Get(i) + "...", i + 1);
        item->OnClick = [data, item](TObject*) { data->ActSearchIndexListExecute(item); };
        InsertAfter(searches, offset, item);
      }
    }
    searches->SetVisible(false);
  }
  if (user) {
    if (TKdbEasyModule* module = data->FormModule()) UseModuleUnits(Window->ElementName, *module, true);
    if (TMenuItem* procedures = menu->FindItemByTag(ProceduresPlaceholder)) {
      if (TKdbEasyModule* module = data->FormModule()) {
        int32_t offset = 0;
        const int32_t count = module->GetProcedureCount();
        for (int32_t i = 0; i < count; ++i) {
          if (!IsUserProcedure(*module, i)) continue;
          // An underscore stands for a blank in the caption: "Kunden_drucken" is shown as "Kunden
          // drucken".
          std::string caption = module->GetProcedureName(i);
          for (char& c : caption)
            if (c == '_') c = ' ';
          TMenuItem* item = NewItem(procedures->Parent(), caption, 0);
          item->OnClick = [data, item](TObject*) { data->ActRunMacroListExecute(item); };
          InsertAfter(procedures, offset, item);
        }
      }
      procedures->SetVisible(false);
    }
  }
  TMenuItem* jobs = menu->FindItemByTag(JobsPlaceholder);
  if (jobs == nullptr) return;
  if (THldProjectFamily* family = FProject ? FamilyOfDataSet(*FProject, data->Table()) : nullptr) {
    int32_t offset = 0;
    for (int32_t e = 0; e < family->GetElementCount(); ++e) {
      const THldProjectElement* element = family->GetElement(e);
      // Of the family's elements, jobs and reports share this list in the order of the project.
      if (dynamic_cast<const THldProjectJob*>(element) == nullptr &&
          dynamic_cast<const THldProjectReport*>(element) == nullptr)
        continue;
      TMenuItem* item = NewItem(jobs->Parent(), element->Name(), 0);
      item->OnClick = [data, item](TObject*) { data->ActPrintJobListExecute(item); };
      InsertAfter(jobs, offset, item);
    }
  }
  jobs->SetVisible(false);
}

// Finds the family by the item's tag and the form by its caption. The range check is needed
// because the tag becomes an index: with two families, 1 and 2 are valid and lead to positions 0
// and 1.
void THldFrame::OpenUserModeForm(TMenuItem* Item) {
  if (!FProject || Item->Tag() < 1 || Item->Tag() > FProject->GetFamilyCount()) return;
  THldProjectFamily* family = FProject->GetFamily(Item->Tag() - 1);
  std::string name = Item->Caption();
  // A caption may carry an & in front of its access letter, which is not part of the form's name.
  std::erase(name, '&');
  THldProjectForm* form = nullptr;
  for (int32_t e = 0; e < family->GetElementCount() && form == nullptr; ++e)
    if (auto* candidate = dynamic_cast<THldProjectForm*>(family->GetElement(e)); candidate && SameText(candidate->Name(), name))
      form = candidate;
  if (form == nullptr) {
    MessageBox(AnsiToWide("Formular \"" + name + "\" nicht gefunden"), u"Information", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Both ways out, the normal one and the exception, must release this lock again.
  LockMainWindowUpdate();
  try {
    // If the form is already open it is just brought to the front. Otherwise the family's windows
    // are closed before the new one appears.
    if (FindElementWindow(form->CompleteName(), wkForm, false) == nullptr) CloseFamilyWindows(family->Name(), false);
    if (THldStandardForm* window = ShowProjectElement(form->CompleteName(), wkForm, false)) SetCurrentWindow(window);
  } catch (...) {
    UnlockMainWindowUpdate();
    throw;
  }
  UnlockMainWindowUpdate();
}
