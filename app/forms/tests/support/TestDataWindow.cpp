/*
 * Logs the calls made on a data window and returns preset answers instead of doing the work. The
 * operations defined here pass through Record, which appends a line to Calls and then raises if
 * Fail names the operation. The simple setters in the header bypass it and leave no line.
 */
#include "app/forms/tests/support/TestDataWindow.h"

#include "access/KdbTableComponent.h"
#include "platform/classlib/SysUtils.h"

TTestDataWindow::TTestDataWindow() = default;
TTestDataWindow::~TTestDataWindow() = default;

// The line is added before the check, so a failing call still appears in Calls. Fail is compared
// with the operation alone: "GotoRecord" raises for every code, while "GotoRecord -3" matches
// nothing. An empty argument adds no trailing space.
void TTestDataWindow::Record(const std::string& Operation, const std::string& Argument) {
  Calls.push_back(Argument.empty() ? Operation : Operation + " " + Argument);
  if (Fail == Operation) throw Exception(Operation + " failed");
}

void TTestDataWindow::SetTable(std::unique_ptr<KdbDataSet::TKdbTable> Table) {
  FTable = std::move(Table);
  // The name comes from FTable because the parameter has been moved from. A null table logs plain
  // "SetTable"; the window owns the new table even if Record raises.
  Record("SetTable", FTable ? FTable->TableName() : std::string());
}

KdbDataSet::TKdbDataSet* TTestDataWindow::Table() { return FTable.get(); }

void TTestDataWindow::SetRights(uint8_t Value) {
  Rights = Value;
  Record("SetRights", std::to_string(Value));
}

void TTestDataWindow::LoadForm(const std::string& FileName) { Record("LoadForm", FileName); }

int32_t TTestDataWindow::RegisterFormFile(const std::string& FileName) {
  Record("RegisterFormFile", FileName);
  return 0;
}

void TTestDataWindow::OpenTables() { Record("OpenTables"); }
void TTestDataWindow::PrepareDataSet(const std::string& IndexName) { Record("PrepareDataSet", IndexName); }
void TTestDataWindow::AfterOpen() { Record("AfterOpen"); }
void TTestDataWindow::UpdateStatusBar() { Record("UpdateStatusBar"); }
void TTestDataWindow::GotoRecord(int32_t Code) { Record("GotoRecord", std::to_string(Code)); }
void TTestDataWindow::SetSortOrder(const std::string& IndexName) { Record("SetSortOrder", IndexName); }
void TTestDataWindow::SetFormView(bool Value) { Record("SetFormView", Value ? "1" : "0"); }

int32_t TTestDataWindow::ExecModal(const std::string& Prompt, int32_t Mode, THldSelectionList& List,
                                   const std::string&, bool) {
  // Prompt "Wahl" with mode 2 logs "ExecModal Wahl 2"; the text and the flag are not logged. If
  // this raises, List stays as the caller passed it.
  Record("ExecModal", Prompt + " " + std::to_string(Mode));
  List = Selection;
  return ModalResult;
}

int32_t TTestDataWindow::ShowAsDialog() {
  Record("ShowAsDialog");
  return ModalResult;
}

TComponent* TTestDataWindow::FindControlByName(const std::string& Name) {
  // The lookup finds nothing, whatever the name, so callers take their path for a missing control.
  Record("FindControlByName", Name);
  return nullptr;
}

void TTestDataWindow::SyncModuleTables() { Record("SyncModuleTables"); }
void TTestDataWindow::GetIndexFieldLists(TStringList&) { Record("GetIndexFieldLists"); }

// Just the action is logged; a test can't tell from Calls which debug flag or context was passed.
void TTestDataWindow::RunAction(const std::string& Action, bool, int32_t) { Record("RunAction", Action); }

void TTestDataWindow::ActSearchIndexListExecute(TComponent*) { Record("ActSearchIndexListExecute"); }
void TTestDataWindow::ActRunMacroListExecute(TComponent*) { Record("ActRunMacroListExecute"); }
void TTestDataWindow::ActPrintJobListExecute(TComponent*) { Record("ActPrintJobListExecute"); }
