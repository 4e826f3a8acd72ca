// A data window double for the shell's side: it records each operation the
// caller makes as a line ("LoadForm Kunde.frm", "GotoRecord -3", ...),
// keeps the fields it is given and answers from them.  A test sets Fail to
// the name of an operation that should raise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldDataWindowApi.h"

class TTestDataWindow : public IHldDataWindow {
public:
  TTestDataWindow();
  ~TTestDataWindow() override;

  void SetTable(std::unique_ptr<KdbDataSet::TKdbTable> Table) override;
  KdbDataSet::TKdbDataSet* Table() override;
  void SetRights(uint8_t Value) override;
  void SetScripting(TKdbEasyScripting* Value) override { Scripting = Value; }
  void SetFamilyModuleFile(const std::string& Value) override { FamilyModuleFile = Value; }
  const std::string& ClassName() const override { return FClassName; }
  void SetClassName(const std::string& Value) override { FClassName = Value; }
  void SetOpenTables(std::vector<KdbDataSet::TKdbTable*> Tables) override { OpenTableList = std::move(Tables); }
  void SetShowPanel(bool Value) override { ShowPanel = Value; }
  void SetAllowClose(bool Value) override { AllowClose = Value; }
  void SetFormContext(bool Value) override { FormContext = Value; }
  void SetKeyKind(uint8_t Value) override { KeyKind = Value; }
  THldDataWindowHooks& Hooks() override { return FHooks; }

  void LoadForm(const std::string& FileName) override;
  int32_t RegisterFormFile(const std::string& FileName) override;
  void OpenTables() override;
  void PrepareDataSet(const std::string& IndexName) override;
  void AfterOpen() override;

  void UpdateStatusBar() override;
  void GotoRecord(int32_t Code) override;
  void SetSortOrder(const std::string& IndexName) override;
  void SetFormView(bool Value) override;
  int32_t ExecModal(const std::string& Prompt, int32_t Mode, THldSelectionList& List, const std::string& Text,
                    bool RecordIds) override;
  int32_t ShowAsDialog() override;
  TComponent* FindControlByName(const std::string& Name) override;
  void SyncModuleTables() override;
  void GetIndexFieldLists(TStringList& List) override;
  void RunAction(const std::string& Action, bool Debug, int32_t Context) override;

  int32_t EasyObject() const override { return 0; }
  TKdbEasyModule* FormModule() override { return nullptr; }
  TMenu* UserModeMenu() override { return nullptr; }
  TMenu* DesignModeMenu() override { return nullptr; }
  uint8_t ModalState() const override { return 0; }

  void ActSearchIndexListExecute(TComponent* Sender) override;
  void ActRunMacroListExecute(TComponent* Sender) override;
  void ActPrintJobListExecute(TComponent* Sender) override;

  // What the caller did, in order.
  std::vector<std::string> Calls;
  // An operation ("LoadForm", "OpenTables", ...) that raises Exception.
  std::string Fail;
  // What ExecModal and ShowAsDialog answer, and the list ExecModal hands back.
  int32_t ModalResult = 0;
  THldSelectionList Selection;

  uint8_t Rights = 0;
  TKdbEasyScripting* Scripting = nullptr;
  std::string FamilyModuleFile;
  std::vector<KdbDataSet::TKdbTable*> OpenTableList;
  bool ShowPanel = true, AllowClose = true, FormContext = false;
  uint8_t KeyKind = 0;

private:
  void Record(const std::string& Operation, const std::string& Argument = {});

  std::unique_ptr<KdbDataSet::TKdbTable> FTable;
  std::string FClassName;
  THldDataWindowHooks FHooks;
};
