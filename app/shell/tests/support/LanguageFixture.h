// The main window as KestrelPL reaches it: a folder database with the
// table "Kunde" (three records, indexes Kunde.inr, Kunde.ID and
// Kunde_Name.ind), the main window's database opened on it, a project with
// the family "Kunde" (form "Kunde", form "Liste", module "Modul", report
// "1Test", job "Druck", report "Bericht"), the family's table component
// open, the scripting component open and the object model registered.
// Programs run through a module of the scripting component; their Trace
// lines are read from the message list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/tests/support/DataSetFixture.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

class THldFrame;
class THldProject;
class THldProjectFamily;
class TKdbEasyModule;
namespace KdbDataSet {
class TKdbTable;
}

class LanguageTest : public DataSetTest {
protected:
  LanguageTest();
  ~LanguageTest() override;
  void SetUp() override;
  void TearDown() override;

  // A family of Name whose elements are forms, modules, jobs and reports by
  // the kind letters of Kinds ("f", "m", "j", "r") named Names.
  THldProjectFamily& AddFamily(const std::string& Name, const std::vector<std::pair<char, std::string>>& Elements);
  // Opens a table component of the frame on Table.
  KdbDataSet::TKdbTable& OpenTable(const std::string& Table);
  // Runs Statements (UTF-8, joined by ";"); the call's result.  A failure
  // of the run raises.
  int32_t Run(const std::string& Statements);
  // The value of Expression (UTF-8) as text (UTF-8).
  std::string Value(const std::string& Expression);
  // The lines of the message list, UTF-8.
  std::vector<std::string> Messages() const;
  // A file in the project folder with Text; its path.
  std::string WriteProjectFile(const std::string& Name, const std::string& Text);

  TScriptedMessageBoxes Boxes;
  THldFrame* Frame = nullptr;
  THldProject* Project = nullptr;
  // The data windows made, while they live; and of each freed one its
  // class name and calls: "FormClass_Kunde_Kunde: RegisterFormFile <path>".
  std::vector<TTestDataForm*> DataForms;
  std::vector<std::string> FreedForms;
  // "<class name>: <form file>" for each form class registered.
  std::vector<std::string> RegisteredForms;

private:
  TKdbEasyModule& Module();
  std::unique_ptr<TKdbEasyModule> FModule;
  KdbDataSet::TKdbTable* FFirstTable = nullptr;
  std::string FOldData, FOldConfig;
  bool FHadData = false, FHadConfig = false;
};
