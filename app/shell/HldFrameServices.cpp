// What the main window answers data windows beyond their own table: the
// view of linked records and the choice of records in a nested modal
// window, the project's family tables, and closing the windows of a table.
#include <QCoreApplication>

#include "access/KdbDatabase.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

// Text is in the one-byte ANSI code page, which is why umlauts in the literals here are written as
// hex escapes.
void Inform(const std::string& Text) {
  MessageBox(AnsiToWide(Text), u"Information", MB_OK | MB_ICONINFORMATION);
}

// Builds the default prompt for linked records. Mode 2 with master "Kunde" and fields "Nummer"
// gives "Mit Kunde über Nummer verknüpfte Datensätze auswählen." A mode outside 0 to 9 gives an
// empty text.
std::string LinkedPrompt(int32_t Mode, const std::string& Master, const std::string& Fields) {
  const char* verb = nullptr;
  if (Mode == 0 || Mode == 1)
    verb = "betrachten";
  else if (Mode >= 2 && Mode <= 5)
    verb = "ausw\xE4hlen";
  else if (Mode == 6 || Mode == 7)
    verb = "bearbeiten";
  else if (Mode == 8 || Mode == 9)
    verb = "neu eingeben";
  if (verb == nullptr) return {};
  // The literal is split after the escape because "b" and "e" are hex digits and would otherwise
  // be read as part of it.
  return "Mit " + Master + " \xFC" "ber " + Fields + " verkn\xFCpfte Datens\xE4tze " + verb + ".";
}

// The file name without folder and extension.
std::string TableBaseName(const std::string& TableName) {
  std::string folder, name;
  SplitFilePath(TableName, folder, name);
  return ExtractFileNameNoExt(name);
}

// Where a record id stands: its record number in the table's record-id
// index, 0 when the table has none or no record has that id.
int32_t RecordOfId(KdbDataSet::TKdbTable& Table, int32_t Id) {
  if (!Table.Active() || Table.Cursor() <= 0) return 0;
  const std::string index = TableBaseName(Table.TableName()) + ".inr";
  uint8_t exact = 1;
  const TKdbResult record = KdbLocateKey(Table.Cursor(), index.c_str(), AnsiToWide(std::to_string(Id)).c_str(), &exact);
  // Negative results and inexact hits both become 0, so callers need to test only for a nonzero
  // record.
  return record > 0 && exact != 0 ? record : 0;
}

constexpr const char* NestedModalText =
    "Das Datenfenster kann nicht angezeigt werden. \r\nDas Verschachteln modaler Fenster ist nicht m\xF6glich.";

}  // namespace

// Makes the plain table window for a family without a suitable form. Null means that no maker is
// registered or that it made nothing; otherwise the caller takes over the window.
THldStandardForm* THldFrame::CreateTableWindow(THldProjectFamily& Family) {
  const THldElementWindowMaker* make = THldShellRegistry::Instance().ElementWindowMaker(wkTable, false);
  if (make == nullptr) return nullptr;
  THldStandardForm* window = (*make)(nullptr);
  if (window == nullptr) return nullptr;
  window->WindowKind = wkTable;
  window->ElementName = Family.Name();
  window->DesignFlag = 0;
  window->SetCaption(GetElementCaption(Family.Name(), wkTable, false));
  // Table, rights, scripting and hooks are all set before OpenTables, so opening already works
  // with them.
  if (auto* data = dynamic_cast<IHldDataWindow*>(window)) {
    try {
      THldFamilyTableSettings settings{"ProjectDb", FSettings.PrivateDir, FSettings.SetupFolder, FSettings.AdlInquiry};
      data->SetTable(std::unique_ptr<KdbDataSet::TKdbTable>(CreateFamilyTable(nullptr, Family, settings)));
      data->SetRights(CombineRights(&Family, nullptr));
      data->SetScripting(FScripting);
      SetDataWindowHooks(*data);
      data->OpenTables();
    } catch (...) {
      // Nobody else knows the window yet, so it is deleted here before the exception goes on to
      // the caller.
      delete window;
      throw;
    }
  }
  return window;
}

// A form takes precedence over the family's table window. Null means that no data window could be
// made; otherwise the window is shown and the caller must end it, which RunNestedWindow does.
IHldDataWindow* THldFrame::OpenNestedWindow(const THldProjectForm* Form, THldProjectFamily* Family, bool FormView,
                                            const std::function<void(IHldDataWindow&)>& Prepare) {
  THourglassGuard hourglass;
  LockMainWindowUpdate();
  // The destructor lifts the update lock on every way out, exceptions included.
  struct TUnlock {
    ~TUnlock() { UnlockMainWindowUpdate(); }
  } unlock;
  THldStandardForm* window = Form ? CreateDataWindow(nullptr, Form->CompleteName())
                                  : Family ? CreateTableWindow(*Family) : nullptr;
  auto* data = dynamic_cast<IHldDataWindow*>(window);
  if (data == nullptr) {
    // The window may be null or of a kind that is no data window; deleting covers both.
    delete window;
    return nullptr;
  }
  // Runs before the window is shown, so a master link set here already applies to what the user
  // first sees.
  if (Prepare) Prepare(*data);
  ShowElementWindow(window);
  data->SetFormView(FormView);
  data->AfterOpen();
  return data;
}

// Runs the window modally, closes it and returns the modal result. List carries the selection out
// and is emptied first, so a caller that needs its old contents must use them before this call.
int32_t THldFrame::RunNestedWindow(IHldDataWindow& Window, const std::string& Prompt, int32_t Mode,
                                   THldSelectionList& List, const std::string& Text, bool RecordIds,
                                   THldStandardForm* Previous) {
  auto* window = dynamic_cast<THldStandardForm*>(&Window);
  // The earlier window may be destroyed during the modal run. The guarded pointer then turns null
  // and nothing is reactivated.
  QPointer<QObject> previous(Previous);
  ActivateWindow(window);
  List.clear();
  const int32_t result = Window.ExecModal(Prompt, Mode, List, Text, RecordIds);
  Window.SetAllowClose(true);
  CloseWindow(window);
  if (auto* back = dynamic_cast<THldStandardForm*>(previous.data())) ActivateWindow(back);
  return result;
}

// The form is sought by complete name, then by file, then as the family's own form for linked
// records. Only in design mode does the plain table window serve as a last resort. The outcome
// reaches the caller through List alone.
void THldFrame::ShowLinkedRecords(IHldDataWindow& Caller, TDataSource* Master, THldSelectionList& List,
                                  const THldLinkedRecordsRequest& Request) {
  if (FModalOpen) {
    Inform(NestedModalText);
    return;
  }
  const THldProjectForm* form = nullptr;
  THldProjectFamily* family = nullptr;
  if (FProject) {
    form = dynamic_cast<THldProjectForm*>(FProject->FindElementByCompleteName(Request.FormName));
    if (form == nullptr && !Request.FormName.empty())
      form = dynamic_cast<THldProjectForm*>(FProject->FindElementByFile(Request.FormName));
    family = FProject->FindFamily(Request.TableName);
    if (form == nullptr && family != nullptr) form = family->GetLinkedRecordsForm();
  }
  const bool tableWindow = form == nullptr && family != nullptr && FUserMode == umDesign;
  if (form == nullptr && !tableWindow) {
    Inform("Es gibt kein geeignetes Formular zur Anzeige der angekoppelten Datens\xE4tze.");
    return;
  }
  THldStandardForm* active = GetActiveElementWindow();
  // Name and kind are copied instead of keeping the pointer, because the window may no longer
  // exist after the modal run. They bring the element back to the front at the end.
  const std::string activeName = active ? active->ElementName : std::string();
  const int32_t activeKind = active ? active->WindowKind : 0;
  IHldDataWindow* data =
      OpenNestedWindow(form, family, Request.FormView, [&](IHldDataWindow& Window) {
        if (auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Window.Table())) {
          // Both field lists are in place before the source is set, so the link is complete once
          // the master is attached.
          table->SetMasterFields(Request.MasterFields);
          table->SetDetailFields(Request.DetailFields);
          table->SetMasterSource(Master);
        }
      });
  if (data == nullptr) return;
  if (!Request.IndexName.empty()) data->SetSortOrder(Request.IndexName);
  std::string prompt = Request.Prompt;
  if (prompt.empty()) {
    auto* master = dynamic_cast<KdbDataSet::TKdbTable*>(Caller.Table());
    prompt = LinkedPrompt(Request.Mode, master ? TableBaseName(master->TableName()) : std::string(),
                          Request.DetailFields);
  }
  if (Request.RecordNumber > 0) {
    // RecordNumber is either a record number or a record id. An id is translated first, and one
    // that is not found leaves the window where it stands.
    if (!Request.RecordIds) {
      data->GotoRecord(Request.RecordNumber);
    } else if (auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(data->Table())) {
      if (const int32_t record = RecordOfId(*table, Request.RecordNumber)) data->GotoRecord(record);
    }
  }
  RunNestedWindow(*data, prompt, Request.Mode, List, Request.Text, Request.RecordIds, nullptr);
  if (!activeName.empty()) ShowProjectElement(activeName, activeKind, false);
  update();
}

// Lets the user choose records, with the window following the sort order, filter and position of
// Table if one is given. Returns 0 if no window could be opened, otherwise the result of the modal
// run.
int32_t THldFrame::SelectRecords(const std::string& FormName, THldSelectionList& List, bool PreMark,
                                 const std::string& Text, KdbDataSet::TKdbTable* Table, const std::string& Prompt) {
  if (FModalOpen) {
    Inform(NestedModalText);
    return 0;
  }
  const std::string baseName = Table ? TableBaseName(Table->TableName()) : std::string();
  const THldProjectForm* form = nullptr;
  THldProjectFamily* family = nullptr;
  if (FProject) {
    if (!FormName.empty()) {
      form = dynamic_cast<THldProjectForm*>(FProject->FindElementByCompleteName(FormName));
      if (form == nullptr) form = dynamic_cast<THldProjectForm*>(FProject->FindElementByFile(FormName));
    }
    if (Table) family = FProject->FindFamily(baseName);
    if (form == nullptr && family != nullptr) form = family->GetLinkedRecordsForm();
  }
  // A family alone is enough only in design mode. Without a form, a user-mode call ends here even
  // if the family is known.
  if (form == nullptr && (family == nullptr || FUserMode != umDesign)) {
    MessageBox(AnsiToWide("Kein geeignetes Formular f\xFCr Tabelle '" + baseName +
                          "' gefunden. \r\n(Das Standard-Tabellenfenster ist im User-Modus nicht verf\xFCgbar)"),
               u"Fehler", MB_OK | MB_ICONERROR);
    return 0;
  }
  THldStandardForm* active = GetActiveElementWindow();
  IHldDataWindow* data = OpenNestedWindow(form, family, false, nullptr);
  if (data == nullptr) return 0;
  ActivateWindow(dynamic_cast<THldStandardForm*>(data));
  auto* target = dynamic_cast<KdbDataSet::TKdbTable*>(data->Table());
  // Order and filter are taken over before the position, so the record is sought in the same view
  // the caller has.
  if (Table && target) {
    target->SetIndexName(Table->IndexName());
    target->SetFilter(Table->Filter());
    target->SetFiltered(Table->Filtered());
  }
  if (Table && Table->Active() && !Table->IsEmpty()) {
    // Going to the caller's record may fail in the new window; that must not stop the selection,
    // so another position is used instead.
    try {
      data->GotoRecord(Table->RecNo());
    } catch (const Exception&) {
      data->GotoRecord(-1);
    }
  }
  int32_t mode = 2;
  if (PreMark) {
    mode = 3;
    // The marks have to be set now, because RunNestedWindow empties List before the window starts.
    if (!List.empty() && target && target->Active())
      KdbMarkRecords(target->Cursor(), List.data(), static_cast<int32_t>(List.size()));
    data->GotoRecord(-1);
    data->GotoRecord(-6);
  }
  const int32_t result = RunNestedWindow(*data, Prompt, mode, List, Text, false, active);
  update();
  return result;
}

// TableName is a bare name without folder or extension and is compared regardless of case. False
// means that the user declined or a window stayed open; windows closed up to then remain closed.
bool THldFrame::CloseWindowsOfTable(const std::string& TableName) {
  // Closing changes the frame's list of children, so the loop runs over a copy. Guarded pointers
  // let it skip windows destroyed in the meantime.
  std::vector<QPointer<QObject>> children;
  for (TForm* form : MDIChildren()) children.emplace_back(form);
  bool asked = false;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* window = dynamic_cast<THldStandardForm*>(it->data());
    if (window == nullptr || TabIndexOf(window) < 0) continue;
    bool uses = false;
    // The window counts as a user only if an open table of that name exists and the window itself
    // confirms using it. The search ends at the first hit.
    for (int32_t i = 0; i < FProjectDb->DataSetCount() && !uses; ++i) {
      auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FProjectDb->DataSets(i));
      uses = table && table->Active() && SameText(TableBaseName(table->TableName()), TableName) &&
             window->UsesTable(table);
    }
    if (!uses) continue;
    // The question comes once, at the first window affected. With none affected it is not asked
    // and the result is true.
    if (!asked) {
      asked = true;
      if (MessageBox(AnsiToWide("Zum Restrukturieren m\xFCssen alle Fenster der Tabelle geschlossen sein. Fenster "
                                "schlie\xDF" "en?"),
                     AnsiToWide(ApplicationTitle()), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    }
    // A window that stays open keeps the table: restructuring it must wait.
    if (!CloseWindow(window)) return false;
    // Pending events are handled between two closes. They may destroy further windows, whose
    // pointers in the copy then read as null.
    QCoreApplication::processEvents();
  }
  return true;
}

// The leading colons in the body select the free function; without them the name would refer to
// this method.
void THldFrame::OpenFamilyTable(KdbDataSet::TKdbTable& Table, const THldProjectFamily& Family, bool NoRights) {
  ::OpenFamilyTable(*FProjectDb, Table, Family, FProject ? FProject->MasterKey() : 0, NoRights);
}
