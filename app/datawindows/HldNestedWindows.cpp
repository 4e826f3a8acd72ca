/*
 * Opens a second data window over a table of the caller's database, runs it modally and closes it
 * again. Both hook functions take the same path: NewTable makes a closed table, TNestedWindow
 * wraps it in a window with a form, then the tables are opened, the data set is prepared and the
 * window is shown. Only after AfterOpen is the record position set, and ExecModal then hands over
 * to the user. The window lives on the stack of the hook function, so nothing of it remains after
 * the return.
 */
#include "app/datawindows/HldNestedWindows.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "access/KdbCursorCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldDataWndNames.h"
#include "app/forms/HldTableColumns.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

using TTableComponent = KdbDataSet::TKdbTable;

namespace {

// A window over Table (closed, not yet given to a window) that the caller
// opened it from: its hooks and scripting, all rights, the form named or
// the table's default entry form.  Shown, not yet opened for the user.
class TNestedWindow {
public:
  // Caller may be another implementation of the interface; the cast then gives null, and the
  // window does without the scripting and the cascaded position but still gets the hooks. Table,
  // rights, scripting and hooks are all set before LoadForm.
  TNestedWindow(IHldDataWindow& Caller, std::unique_ptr<TTableComponent> Table, const std::string& FormFileName,
                const std::string& Caption) {
    auto* caller = dynamic_cast<THldDataWindow*>(&Caller);
    FWindow = std::make_unique<THldDataWindow>(nullptr);
    // Read before Table is moved away below; afterwards the pointer is null.
    FWindow->ElementName = Table->TableName();
    FWindow->WindowKind = 4;
    FWindow->setWindowTitle(AnsiToQString(Caption));
    FWindow->SetTable(std::move(Table));
    FWindow->SetRights(hrAppend | hrEdit | hrDelete);
    if (caller != nullptr && caller->FormModule() != nullptr && caller->FormModule()->Scripting() != nullptr)
      FWindow->SetScripting(caller->FormModule()->Scripting());
    FWindow->Hooks() = Caller.Hooks();
    // DefaultForm reads the table through FWindow, so this has to come after SetTable.
    FWindow->LoadForm(FormFileName.empty() ? DefaultForm() : FormFileName);
    // Cascaded below its caller.
    if (caller != nullptr) FWindow->move(caller->pos() + QPoint(24, 24));
  }
  THldDataWindow& operator*() { return *FWindow; }
  THldDataWindow* operator->() { return FWindow.get(); }

private:
  // Derives the columns from the table's field definitions, builds an entry form from them and
  // saves it, because LoadForm takes a file name. The path is good only as long as FFolder exists.
  std::string DefaultForm() {
    TTableComponent& table = dynamic_cast<TTableComponent&>(*FWindow->Table());
    const THldColumnDefs columns = HldColumnsOfFieldDefs(table.FieldDefsKdb());
    THldMask form;
    CreateDefaultEntryForm(form, &columns);
    const std::string path = QStringToName(FFolder.filePath("Nested.frm"));
    SaveFormFile(form, path);
    return path;
  }

  // Declared before FWindow, so it is destroyed after it: the folder with the form file outlives
  // the window that loaded it.
  QTemporaryDir FFolder;  // removed with the window's default form
  std::unique_ptr<THldDataWindow> FWindow;
};

std::unique_ptr<TTableComponent> NewTable(const std::string& DatabaseName, const std::string& TableName) {
  auto table = std::make_unique<TTableComponent>();
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(TableName);
  return table;
}

// Errors of the move leave the window at its first record.
void GotoRecordOrFirst(KdbDataSet::TKdbDataSet& Data, int32_t RecordNo) {
  try {
    Data.SetRecordNumber(RecordNo);
  } catch (const EDatabaseError&) {
    Data.First();
  }
}

// A window without a table, or with another kind of data set, gives an empty name.
std::string DatabaseOf(IHldDataWindow& Window) {
  auto* table = dynamic_cast<TTableComponent*>(Window.Table());
  return table != nullptr ? table->DatabaseName() : std::string();
}

}  // namespace

// Returns 1 only when the modal result is 1; other results and a missing Table give 0.
int32_t SelectInNestedWindow(IHldDataWindow& Window, const std::string& FormFileName, THldSelectionList& List,
                             int32_t Mode, const std::string& KeyText, KdbDataSet::TKdbTable* Table,
                             const std::string& Caption) {
  if (Table == nullptr) return 0;
  // The nested window's own table stands as the prepared one does.
  auto table = NewTable(Table->DatabaseName(), Table->TableName());
  // Filter and index are taken over from Table, so that the nested window shows the same records
  // in the same order.
  table->SetFilterText(Table->Filter());
  table->SetFiltered(Table->Filtered());
  // The record number is asked for only when the table is open; 0 stands for no start position and
  // skips the move below.
  const int32_t start = Table->Active() ? Table->GetRecordNumber() : 0;
  // Keeps the incoming selection for the marking, apart from List, which is handed to ExecModal.
  const THldSelectionList marked = List;
  TNestedWindow window(Window, std::move(table), FormFileName, Caption);
  window->OpenTables();
  window->PrepareDataSet(Table->IndexName());
  window->Show();
  window->AfterOpen();
  KdbDataSet::TKdbDataSet& data = *window->Table();
  if (start > 0) GotoRecordOrFirst(data, start);
  if (Mode == 1 && !marked.empty()) {
    // The marks are set on the cursor, past the window, so the grids must be refreshed to show
    // them.
    KdbMarkRecords(data.Cursor(), marked.data(), static_cast<int32_t>(marked.size()));
    window->RefreshGrids();
  }
  // Mode 0 runs the window in modal mode 2, other values in mode 3.
  const int32_t result = window->ExecModal(Caption, Mode == 0 ? 2 : 3, List, KeyText, false);
  window->close();
  return result == 1 ? 1 : 0;
}

void OpenLinkedNestedWindow(IHldDataWindow& Window, TDataSource* Master, THldSelectionList& List, bool AskForIds,
                            bool, const std::string& KeyText, const std::string& IndexName,
                            const std::string& FormFileName, const std::string& Caption, int32_t ModalMode,
                            int32_t CurrentNumber, const std::string&, const std::string&,
                            const std::string& LinkedTable) {
  auto table = NewTable(DatabaseOf(Window), PlainTableName(LinkedTable));
  // The master is attached while the table is still closed, so that it is opened already linked.
  if (Master != nullptr) table->SetMasterSource(Master);
  TNestedWindow window(Window, std::move(table), FormFileName, Caption);
  window->OpenTables();
  window->PrepareDataSet({});
  window->Show();
  window->AfterOpen();
  if (!IndexName.empty()) window->SetSortOrder(IndexName);
  KdbDataSet::TKdbDataSet& data = *window->Table();
  if (CurrentNumber > 0) {
    // CurrentNumber has two meanings. With AskForIds it is a record id: 17 is looked up as the key
    // "17" in the record id index, and the record number found there is the one moved to. Without
    // a hit the window stays where it is. Otherwise 17 is the record number itself.
    if (AskForIds) {
      uint8_t flag = 1;
      auto& own = dynamic_cast<TTableComponent&>(data);
      if (KdbLocateKey(data.Cursor(), RecordIdIndexName(own).c_str(), AnsiToWide(std::to_string(CurrentNumber)).c_str(),
                       &flag) > 0)
        GotoRecordOrFirst(data, KdbGetRecordNumber(data.Cursor()));
    } else {
      GotoRecordOrFirst(data, CurrentNumber);
    }
  }
  window->ExecModal(Caption, ModalMode, List, KeyText, AskForIds);
  window->close();
}

// Overwrites these two hooks and leaves the others in Hooks as they are.
void InstallNestedWindows(THldDataWindowHooks& Hooks) {
  Hooks.OnSelectInWindow = SelectInNestedWindow;
  Hooks.OnOpenLinkedWindow = OpenLinkedNestedWindow;
}
