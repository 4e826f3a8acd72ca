// What the main window answers data windows beyond their own table: the
// view of linked records in a nested modal window.
#include "access/KdbTableComponent.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

void Inform(const std::string& Text) {
  MessageBox(AnsiToWide(Text), u"Information", MB_OK | MB_ICONINFORMATION);
}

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
  return "Mit " + Master + " \xFC" "ber " + Fields + " verkn\xFCpfte Datens\xE4tze " + verb + ".";
}

}  // namespace

void THldFrame::ShowLinkedRecords(IHldDataWindow& Caller, TDataSource* Master, THldSelectionList& List,
                                  const THldLinkedRecordsRequest& Request) {
  if (FModalOpen) {
    Inform("Das Datenfenster kann nicht angezeigt werden. \r\nDas Verschachteln modaler Fenster ist nicht m\xF6glich.");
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
  const std::string activeName = active ? active->ElementName : std::string();
  const int32_t activeKind = active ? active->WindowKind : 0;

  THldStandardForm* window = nullptr;
  {
    THourglassGuard hourglass;
    LockMainWindowUpdate();
    try {
      if (form) {
        window = CreateDataWindow(nullptr, form->CompleteName());
      } else if (const THldElementWindowMaker* make = THldShellRegistry::Instance().ElementWindowMaker(wkTable, false)) {
        window = (*make)(nullptr);
        window->WindowKind = wkTable;
        window->ElementName = family->Name();
        window->SetCaption(GetElementCaption(family->Name(), wkTable, false));
      }
      auto* data = dynamic_cast<IHldDataWindow*>(window);
      if (data == nullptr) {
        delete window;
        window = nullptr;
      } else {
        if (auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(data->Table())) {
          table->SetMasterFields(Request.MasterFields);
          table->SetDetailFields(Request.DetailFields);
          table->SetMasterSource(Master);
        }
        ShowElementWindow(window);
        data->SetFormView(Request.FormView);
        data->AfterOpen();
        if (!Request.IndexName.empty()) data->SetSortOrder(Request.IndexName);
      }
    } catch (...) {
      UnlockMainWindowUpdate();
      throw;
    }
    UnlockMainWindowUpdate();
  }
  auto* data = dynamic_cast<IHldDataWindow*>(window);
  if (data == nullptr) return;
  std::string prompt = Request.Prompt;
  if (prompt.empty()) {
    auto* master = dynamic_cast<KdbDataSet::TKdbTable*>(Caller.Table());
    prompt = LinkedPrompt(Request.Mode, master ? ExtractFileNameNoExt(master->TableName()) : std::string(),
                          Request.DetailFields);
  }
  if (Request.RecordNumber > 0 && !Request.RecordIds) data->GotoRecord(Request.RecordNumber);
  ActivateWindow(window);
  List.clear();
  data->ExecModal(prompt, Request.Mode, List, Request.Text, Request.RecordIds);
  data->SetAllowClose(true);
  CloseWindow(window);
  if (!activeName.empty()) ShowProjectElement(activeName, activeKind, false);
  update();
}
