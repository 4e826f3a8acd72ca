// A data window over a small table in a scratch folder: Kunde with Nr (its
// primary key), Name and Ort and five records, its default entry form written as Kunde.frm,
// and a window opened over it in the order the main window follows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/tests/support/DataSetFixture.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/ScriptedExpressionErrors.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

class QWidget;
class THldMask;

// What a window shows, as a user reads it: the status bar's panels, the
// text of the bound edit of Field and its line editor (null when none).
std::vector<std::string> WindowPanels(THldDataWindow& Window);
std::string WindowFieldText(THldDataWindow& Window, const std::string& Field);
QWidget* WindowEditor(THldDataWindow& Window, const std::string& Field);
// The form control bound to Field; null when there is none.
TComponent* WindowControl(THldDataWindow& Window, const std::string& Field);
// Runs the window's action of that name or caption ("&Ende der Tabelle").
void RunWindowAction(THldDataWindow& Window, const std::string& Action);

class DataWindowTest : public DataSetTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new, closed table component on Name of the fixture's database.
  std::unique_ptr<KdbDataSet::TKdbTable> NewTable(const std::string& Name = "Kunde");
  // The default entry form of Kunde's columns, written to the scratch
  // folder; its full path.
  std::string WriteDefaultForm(const std::string& FileName = "Kunde.frm");
  std::string WriteForm(THldMask& Form, const std::string& FileName);
  // A window over Table (Kunde) with all rights: table set, form loaded,
  // tables opened, dataset prepared, shown, opened.
  THldDataWindow& Open(const std::string& FormFile = {}, const std::string& Table = "Kunde");
  // The texts of the status bar's panels.
  std::vector<std::string> Panels();
  // The text of the bound edit of Field.
  std::string FieldText(const std::string& Field);
  // The values of Column of Table in record order, read through a table component
  // of its own.
  std::vector<std::string> StoredColumn(const std::string& Column, const std::string& Table = "Kunde");
  // The line editor of the bound edit of Field.
  QWidget* EditorOf(const std::string& Field);
  // Runs the action of that name.
  void Run(const std::string& Action);
  // Starts the language and a scripting host on the fixture's database,
  // which the windows opened afterwards evaluate their expressions with.
  void UseScripting();

  TScriptedMessageBoxes FBoxes;
  TScriptedExpressionErrors FExpressionErrors;
  std::unique_ptr<THldDataWindow> FWindow;
  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  std::unique_ptr<TKdbEasyScripting> FScripting;
};
