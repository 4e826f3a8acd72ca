// The index manager ("Index Management"): the modal window that lists the
// indexes of one table with their definition, options, key length, page
// size and capacity, and creates, changes, deletes and rebuilds them
// through the table component.  After every change the list is filled
// again from the table, so it always shows the indexes that exist.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class QProgressBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TIndexDefinition;
class TIndexDef;
class TKdbIndexInfo;
class TStatusBar;

namespace KdbDataSet {
class TKdbTable;
}

class TIndexManagerFrm : public TForm {
public:
  explicit TIndexManagerFrm(TComponent* AOwner = nullptr);
  ~TIndexManagerFrm() override;

  // The table to manage (owned by the caller); fills the list.
  void SetTable(KdbDataSet::TKdbTable* Table);
  KdbDataSet::TKdbTable* Table() const { return FTable; }
  void FillList();

  void NewIndex();
  void ChangeIndex();
  void DeleteIndex();
  void RepairIndex();
  void RepairAll();

  // The row of Name in the list; -1 when it is not listed.
  int32_t RowOf(const std::string& Name) const;
  void SelectRow(int32_t Row);
  // The texts of a row: name, definition, options, key length, page size
  // and capacity.
  static std::vector<std::string> RowTexts(const TIndexDef& Def, const TKdbIndexInfo& Info);
  // The definition column: the expression, or the columns with "-" before
  // the descending ones, joined with "; ".
  static std::string DefinitionText(const TIndexDef& Def);
  void Progress(int32_t Percent);

  // Shows the index dialog modally; tests and benchmarks answer it here.
  std::function<TModalResult(TIndexDefinition& Dialog)> RunDialog;

  QToolBar* ToolBar;
  QToolButton* NewButton;
  QToolButton* ChangeButton;
  QToolButton* RepairButton;
  QToolButton* RepairAllButton;
  QToolButton* DeleteButton;
  QTreeWidget* ListView;
  TStatusBar* StatusBar;
  QProgressBar* ProgressBar;

protected:
  // Reads the table's index definitions afresh.
  virtual void ReadIndexDefs();

private:
  // Makes the index the dialog describes; raises the engine's refusal.
  // Sets the list's rows to the table's indexes as they are now.
  void FillRows();
  void AddFromDialog(TIndexDefinition& Dialog);
  void AddFulltextFromDialog(TIndexDefinition& Dialog);
  // The dialog prepared for this table.
  std::unique_ptr<TIndexDefinition> MakeDialog();
  void Regenerate(int32_t Row);
  void RowSelected();
  // Runs Body with the window disabled and the table's progress event the
  // manager's.
  void Busy(const std::function<void()>& Body);

  KdbDataSet::TKdbTable* FTable = nullptr;
  // The longest number of each figure column as last measured, and its
  // width.
  std::string FMeasuredText[6];
  int FMeasuredWidth[6] = {};
  // When the window was last served during a long step.
  std::chrono::steady_clock::time_point FLastServed;
};
