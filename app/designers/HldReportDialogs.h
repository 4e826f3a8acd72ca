// The report designer's dialogs and settings: the settings the designer
// reads at start-up, and the report options dialog ("Bericht-Eigenschaften")
// with the selection condition and the sort order.  Every dialog runs
// through ReportDialogRunner, which tests replace to answer it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
namespace KdbDataSet {
class TKdbTable;
}

// The report platform's registry key and the key of TcvReportDesigner's
// settings below it.
extern const char* const ReportDesignerRegistryKey;
extern const char* const ReportDesignerSettingsKey;

// Writes the designer's fixed settings (Booleans as 0 and 1) under
// ReportDesignerSettingsKey; called when the program starts.  False when
// the registry cannot be written (nothing is raised then).
bool RegisterReportDesignerSettings();

// Runs a dialog modally; true on OK.  Tests set their own to fill and
// answer the dialog.
using THldReportDialogRunner = std::function<bool(QDialog& Dialog)>;
THldReportDialogRunner& ReportDialogRunner();

// --- Report options ---

struct THldReportOptionItem {
  std::string Caption, Note;
};

// The sort orders a report offers: "" (keep the order), "Markierung", then
// each index of PrimaryTable (none without one) with its field list.
std::vector<THldReportOptionItem> ReportOptionItems(KdbDataSet::TKdbTable* PrimaryTable);

class THldReportOptionsDialog : public QDialog {
public:
  explicit THldReportOptionsDialog(QWidget* Parent = nullptr);

  void SetItems(const std::vector<THldReportOptionItem>& Items);
  // Selects the item whose caption equals Value ignoring case; none when
  // no caption does.
  void SetSortOrder(const std::string& Value);
  // The selected item's caption; empty when none is selected.
  std::string SortOrder() const;
  void SetSelection(const std::string& Value);
  std::string Selection() const;

  QLabel* SelectionLabel;
  QPlainTextEdit* SelectionMemo;
  QLabel* SortOrderLabel;
  QTreeWidget* SortOrderList;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows Selection and SortOrder with the orders of PrimaryTable; on OK
// writes both back and returns true (the caller marks the report modified).
bool ExecuteReportOptions(std::string& Selection, std::string& SortOrder, KdbDataSet::TKdbTable* PrimaryTable);
