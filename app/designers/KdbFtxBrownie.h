// The full-text index wizard ("Volltext-Index erstellen"): gives a table a
// keyword index, either renewing one it has or making a new one.  A keyword
// index is a keyword table (one row per word with its frequency and an
// auto-number) and a Relation column of the main table that links each
// record to its words; the engine fills both from the chosen text columns,
// leaving out words above a frequency limit and those of a stop-word file.
//
// Five pages, moved through only by Next and Back: the existing indexes
// (shown only when there are some), the names of a new index, the columns,
// the limits and the run.  The run ends with a pause of three seconds on a
// timer before the wizard closes with OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Forms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class TTimer;

namespace KdbDataSet {
class TKdbTable;
}

class TFxtBrownieForm : public TForm {
public:
  explicit TFxtBrownieForm(TComponent* AOwner = nullptr);
  ~TFxtBrownieForm() override;

  // The caller's table to index; prepares the pages.  Before ShowModal.
  void SetTable(KdbDataSet::TKdbTable* Table);

  // Next: checks the page and moves on; on the last page runs the wizard.
  void Next();
  void Back();
  // The page shown, from 0 (step 1) to 4 (step 5).
  int32_t Step() const;

  // Moving columns between the available and the chosen list.
  void ChooseAll();
  void ChooseOne();
  void RemoveOne();
  void RemoveAll();

  // The table's percentage, shown in the bar of what runs.
  void Progress(int32_t Percent);

  KdbDataSet::TKdbTable* MainTable = nullptr;
  // An existing keyword table opened for renewing, or the one made; owned.
  std::unique_ptr<KdbDataSet::TKdbTable> KeywordTable;
  std::string KeywordTableName;
  std::string RelationColumn;
  std::string StopWordFile;
  int32_t FrequencyLimit = 1000;
  // The chosen columns joined with ",".
  std::string Columns;
  bool NewIndex = true;
  int32_t MaxKeywordLength = 20;
  bool IndexRunning = false;
  bool Unicode = false;

  QStackedWidget* PageControl;
  QWidget* Step1Page;
  QWidget* Step2Page;
  QWidget* Step3Page;
  QWidget* Step4Page;
  QWidget* Step5Page;
  QRadioButton* RenewRadio;
  QComboBox* ExistingBox;
  QRadioButton* NewRadio;
  QLineEdit* KeywordTableEdit;
  QLineEdit* RelationColumnEdit;
  QSpinBox* MaxLengthSpin;
  QLabel* UnicodeLabel;
  QCheckBox* UnicodeCheck;
  QListWidget* AvailableList;
  QListWidget* ChosenList;
  QToolButton* ChooseAllBtn;
  QToolButton* ChooseOneBtn;
  QToolButton* RemoveOneBtn;
  QToolButton* RemoveAllBtn;
  QSpinBox* FrequencySpin;
  QLineEdit* StopWordEdit;
  QToolButton* StopWordBtn;
  QProgressBar* UpdateProgress;
  QProgressBar* IndexProgress;
  QLabel* DoneLabel;
  QPushButton* BackButton;
  QPushButton* NextButton;
  QPushButton* CancelButton;
  // The pause before closing with OK (3000 ms).
  TTimer* CloseTimer;

protected:
  void DoShow() override;
  // Leaving the Relation column's field with a name the table has warns.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  bool StepVisible(int32_t Step) const;
  void ShowStep(int32_t Step);
  // Sets the buttons and the state of the page shown.
  void PreparePage();
  void PrepareExisting();
  void LeavePage(int32_t Step);
  void FillColumns();
  void RelationColumnLeft();
  void ChooseStopWordFile();
  // The run of the last page.
  void Run();
  // Makes the keyword table with an index on its words; false (with the
  // message shown, nothing left) on a refusal.
  bool CreateKeywordTable();
  // Adds the Relation column towards the keyword table; a refusal shows
  // its message and deletes the keyword table again.
  void AddRelationColumn();
  void BuildIndex();
  // Whether the main table has a column Name (case ignored).
  bool HasColumn(const std::string& Name) const;
  // The file of the relation table that a Relation column Name (Windows-1252)
  // of the main table would get, when that file exists already: the
  // relation table of another table's column of that name.
  std::string ExistingRelationTable(const std::string& Name) const;
  // Moves the row Row of From to To (the row before stays selected in From).
  void MoveItem(QListWidget* From, QListWidget* To, int32_t Row);
  // The main table's progress goes to the wizard until RestoreProgress
  // gives it back to its owner.
  void TakeProgress();
  void RestoreProgress();

  bool FStep1Visible = true;
  bool FPreparing = false;
  bool FProgressSet = false;
  // The relation table opened for building, and the main table's progress
  // event before the wizard took it.
  std::unique_ptr<KdbDataSet::TKdbTable> FRelationTable;
  struct TSavedProgress;
  std::unique_ptr<TSavedProgress> FSavedProgress;
};

// Runs the wizard modally for Table (the shell's full-text hook): true on
// OK, IndexTable then the file (with its folder) of a keyword table that
// was made, else empty.
bool ExecuteFulltextIndexWizard(KdbDataSet::TKdbTable& Table, std::string& IndexTable);
