// The import/export wizard: the step-by-step dialog with which a data
// window's table is exported to a text file, a dBase table, an XML data
// packet or another KestrelDB table, or filled from a text file, a dBase
// table, a KestrelDB table or an ODBC source queried with SQL.  Its page
// logic is TKdbBatchMoveWizardState; the form mirrors that state in its
// controls and runs the one transfer through TKdbBatchMove.
//
// An import runs all or nothing: a refused row or "Abbrechen" during the
// transfer leaves the table as it was, and the result lists the refused
// rows with their lines.
#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dataui/KdbBatchMoveWizardState.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QWidget;
class TDataSet;
class TOdbcConnection;
class TOdbcQuery;

namespace KdbDataSet {
class TKdbBatchMove;
class TKdbDataSet;
class TKdbTable;
}  // namespace KdbDataSet


// The source dialog of "Auswählen": a data source with user name and
// password, or a connection text.
class TKdbOdbcSourceDlg : public QDialog {
public:
  explicit TKdbOdbcSourceDlg(QWidget* Parent = nullptr);
  QComboBox* DataSourceBox;
  QLineEdit* UserEdit;
  QLineEdit* PasswordEdit;
  QLineEdit* ConnectionEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  // Runs the dialog modally; tests put a scripted answer in its place.
  using TModalRunner = std::function<int(TKdbOdbcSourceDlg& Dialog)>;
  static TModalRunner& ModalRunner();
};

class TKdbBatchMoveWizardForm : public QDialog {
public:
  explicit TKdbBatchMoveWizardForm(QWidget* Parent = nullptr);
  ~TKdbBatchMoveWizardForm() override;

  // The batch move's option for link and relation columns.
  void SetLinkOption(int32_t Value);
  // True at creation: the source table is copied into the wizard's own
  // table component; the export sets it false before SetSourceTable.
  void SetOwnCopy(bool Value) { FOwnCopy = Value; }
  void SetSourceTable(TDataSet* DataSet);
  // 0 import only, 1 export only, 2 both.
  void SetDirections(int32_t Directions);
  // Shows the wizard modally on its first page.
  int Execute();
  // Runs the dialog modally; tests put their own run in its place.
  using TModalRunner = std::function<int(TKdbBatchMoveWizardForm& Form)>;
  static TModalRunner& ModalRunner();

  TKdbBatchMoveWizardState& State() { return FState; }
  KdbDataSet::TKdbBatchMove& BatchMove() { return *FBatchMove; }
  // The table records go into (import) or come from (export).
  TDataSet* SourceTable() const { return FSourceTable; }
  // Shows Page when the state allows it.
  void ShowPage(int32_t Page);
  // "Weiter" / "Transfer", "Zurück", "Abbrechen" / "Schließen".
  void ClickContinue();
  void ClickBack();
  void ClickClose();
  // Reads the source for the column list and the preview.
  void ReloadColumns();
  // "Auswählen": connects the ODBC source from the source dialog.
  void SelectAdoSource();
  // Opens the ODBC query with the SQL text; false (with a box) when it
  // cannot.
  bool OpenAdoQuery();
  TOdbcConnection& AdoConnection() { return *FAdoConnection; }
  TOdbcQuery& AdoDataSet() { return *FAdoDataSet; }
  // Runs the transfer ("Transfer" on the last page).
  void RunTransfer();
  // The batch move's progress: the bar moves once per percent, events are
  // handled at most every 50 ms; "Abbrechen" then stops the move.
  void Progress(uint8_t Percent, bool& Stop);
  // Progress calls that handled events (tests).
  int32_t EventRounds() const { return FEventRounds; }
  bool TransferRunning() const { return FRunning; }

  // --- Controls ---
  QStackedWidget* PageControl;
  std::vector<QPushButton*> PageButtons;
  std::vector<QWidget*> Pages;
  // Data source page.
  QRadioButton* ExportRadioButton;
  QRadioButton* ImportRadioButton;
  QRadioButton* ExportAllBtn;
  QRadioButton* ExportFilteredBtn;
  QRadioButton* FileRadioButton;
  QLineEdit* FileNameEdit;
  QPushButton* BrowseButton;
  QComboBox* FileTypeComboBox;
  QRadioButton* ADORadioButton;
  QPushButton* SelectAdoBtn;
  QLabel* ConnectedLabel;
  QLabel* SQLLabel;
  QLineEdit* SQLEdit;
  QPushButton* SQLEditBtn;
  // Text format page.
  QCheckBox* FieldnamesCheckbox;
  QComboBox* QuoteBox;
  QComboBox* SeparatorBox;
  QComboBox* CharSetBox;
  QLabel* PreviewLabel;
  QTreeWidget* ImportListView;
  QPlainTextEdit* TextFileMemo;
  // Column mapping page.
  QListWidget* MappingsListBox;
  QListWidget* SourceColumnsListBox;
  QPushButton* AssignAllBtn;
  QPushButton* AssignBtn;
  QPushButton* UnassignBtn;
  QPushButton* UnassignAllBtn;
  QCheckBox* RecalcAutoIncBox;
  QRadioButton* NameAssignRadioButton;
  QRadioButton* SortedAssignRadioButton;
  QPushButton* AutoAssignBtn;
  // Mode page.
  QRadioButton* AppendRadioButton;
  QRadioButton* CopyRadioButton;
  QRadioButton* UpdateRadioButton;
  QRadioButton* AppendUpdateRadioButton;
  QRadioButton* DeleteRadioButton;
  QComboBox* TableIndexComboBox;
  QLineEdit* FilterEdit;
  // Transfer page.
  QProgressBar* BatchMoveProgressBar;
  QPlainTextEdit* ResultMemo;
  QPushButton* BackButton;
  QPushButton* ContinueButton;
  QPushButton* CloseButton;

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void reject() override;

private:
  QWidget* MakeDataSourcePage();
  QWidget* MakeTextFileFormatPage();
  QWidget* MakeColumnMappingPage();
  QWidget* MakeBatchModePage();
  QWidget* MakeTransferPage();
  void ConnectControls();
  // The controls from the state.
  void ShowState();
  void ShowMapping();
  void FillIndexList();
  void TakeTextOptions();
  // The preview of the import source; false when it cannot be read (the
  // reason then shown as a box).
  void ShowImportPreview();
  void ShowExportPreview();
  // The source's names and up to MaxRows rows, UTF-8; raises Exception.
  TWizardSourceSample ReadSource(int32_t MaxRows);
  // Refuses an export over the source's own file or another open table.
  void CheckExportTarget();
  void ReportTransfer(bool Succeeded, const std::string& Failure);
  void EditSql();
  void Connect(const std::string& DataSource, const std::string& User, const std::string& Password,
               const std::string& ConnectionText);

  TKdbBatchMoveWizardState FState;
  std::unique_ptr<KdbDataSet::TKdbBatchMove> FBatchMove;
  std::unique_ptr<KdbDataSet::TKdbTable> FOwnTable;
  std::unique_ptr<TOdbcConnection> FAdoConnection;
  std::unique_ptr<TOdbcQuery> FAdoDataSet;
  TDataSet* FSourceTable = nullptr;
  bool FOwnCopy = true;
  // The file whose character set was preset from its bytes.
  std::string FCharSetPresetFor;
  bool FUpdating = false;
  bool FRunning = false;
  bool FCancelRequested = false;
  int32_t FLastPercent = -1;
  int32_t FEventRounds = 0;
  std::chrono::steady_clock::time_point FLastEvents;
};
