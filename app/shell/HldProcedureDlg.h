// The procedure list of a module ("Makros"): the procedures a user may
// start by name (no parameters, not the project's open and close
// handlers), sorted ignoring case, the first one selected.  "&Starten"
// and a double click end with 6, "&Abbrechen" with 2; "&Debuggen" (7)
// stays hidden, the caller decides how the chosen procedure runs.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class TKdbEasyModule;

// Whether procedure Index of Module is one a user starts by name.
bool IsUserProcedure(TKdbEasyModule& Module, int32_t Index);
// Those procedures of Module, in the module's order.
std::vector<std::string> UserProcedures(TKdbEasyModule& Module);

class THldProcedureDialog : public QDialog {
public:
  explicit THldProcedureDialog(QWidget* Parent = nullptr);

  // The module whose procedures are listed when the dialog is shown.
  void SetModule(TKdbEasyModule* Module);
  // Lists Names instead (already filtered), when no module is set.
  void SetProcedures(std::vector<std::string> Names);
  // The selected entry; empty when none is.
  std::string Chosen() const;

  QListWidget* ProcedureListBox;
  QPushButton* DebugButton;
  QPushButton* StartButton;
  QPushButton* CancelButton;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void Fill();

  TKdbEasyModule* FModule = nullptr;
  std::vector<std::string> FNames;
};
