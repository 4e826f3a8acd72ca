// The record operations of one data window or data grid: moving through the
// records in the current order, marking records, deleting the current or
// the marked records, choosing the sort order, searching and marking by a
// condition, and the language methods 1201 to 1221 through which programs
// do the same.
//
// The controller keeps no state of its own besides the last error text:
// marks, order and position belong to the engine cursor and the dataset.
// After a change it brings the window up to date through the window it
// serves (IHldControllerWindow), found from its control: the control
// itself, or the control's owner.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "language/values/MemberDefinitions.h"

class TComponent;
struct TUserStack;

namespace KdbDataSet {
class TKdbDataSet;
class TKdbTable;
}  // namespace KdbDataSet

// What the controller asks of the data window it serves.
class IHldControllerWindow {
public:
  virtual ~IHldControllerWindow() = default;
  // The window's table and the tables it opened for grids stop (resume)
  // updating their controls.
  virtual void DisableTableControls() = 0;
  virtual void EnableTableControls() = 0;
  // Every data grid of the window re-reads its rows and rebuilds its
  // selection from the marks.
  virtual void RebuildGrids() = 0;
  // Every data grid of the window re-reads its data.
  virtual void RefreshGrids() = 0;
  // Every data grid showing DataSet re-reads its selection (its selection
  // event off meanwhile).
  virtual void SyncGridSelection(KdbDataSet::TKdbDataSet* DataSet) = 0;
  // Every data grid showing DataSet selects its current row as the current
  // record is marked.
  virtual void SyncGridCurrentMark(KdbDataSet::TKdbDataSet* DataSet) = 0;
  // The check mark of "Markierung umschalten" follows the current record.
  virtual void UpdateMarkAction() = 0;
  virtual void UpdateStatusBar() = 0;
  virtual void RefreshFormulas() = 0;
  // "Weitersuchen" no longer repeats the last key search.
  virtual void ClearLastSearch() = 0;
  // The sort-order box shows item Item (0 "[Unsortiert]", n index n - 1).
  virtual void ShowSortOrderItem(int32_t Item) = 0;
};

// The window of Control: Control when it is one, else its owner when that
// is one; null otherwise.
IHldControllerWindow* DataWindowOf(TComponent* Control);

class THldDataController {
public:
  static constexpr int32_t FirstMember = 1201;

  // 21.
  static int32_t GetMemberCount();
  // Member Index (1 to 21) of the language class.
  static TMemberDefinition GetMemberDefinition(int32_t Index);
  static std::span<const TMemberDefinition> MemberDefinitions();

  // The dataset worked on (not owned); set by the owner.
  KdbDataSet::TKdbDataSet* DataSet = nullptr;
  TComponent* Control() const { return FControl; }
  void SetControl(TComponent* Value) { FControl = Value; }
  const std::u16string& LastError() const { return FLastError; }
  // Member 0 answers it: the message of a member of the window that failed.
  void SetLastError(const std::u16string& Text) { FLastError = Text; }

  // -1 first, -2 prior, -3 next, -4 last, -5 prior marked, -6 next marked,
  // -7 append; above 0 that engine record number; 0 and below -7 nothing.
  void GotoRecord(int32_t Code);
  // -1 first, -2 next, -3 prior, -4 last marked record.
  void GotoMark(int32_t Code);
  void ToggleMark();
  // The engine result; 0 when the user cancelled.
  int32_t RemoveAllMarks(bool Ask);
  int32_t DeleteMarked(bool Ask, bool Transaction);
  void DeleteRecord(bool Ask);
  // Empty for record-number order.
  void SetIndexName(const std::string& Name);
  void ShowMarkedOnly();
  void ShowAllRecords();
  // Action 0 goes to the first match; 1 marks the matches only, 2 adds
  // them to the marks, 3 unmarks them, 4 toggles them.  Prompt 0 asks
  // whether to show only the marked records, 1 shows them, 2 refreshes.
  // The engine's count of matches; raises the engine error.
  int32_t FindByCondition(const std::u16string& Condition, int32_t Action, bool ShowMessage, int32_t Prompt);
  int32_t MarkDuplicates();
  // Brings the window to the table's position, marks and order as the
  // running program left them.
  void Attach();

  // The language dispatcher: without Execute only Status 0.  Member 0 and
  // 1201 to 1221; other members leave Status as it is.
  void EasyMemberCall(int32_t Member, int16_t& Status, TUserStack& Call, bool Execute);

private:
  KdbDataSet::TKdbDataSet& Data() const;
  KdbDataSet::TKdbTable* Table() const;
  IHldControllerWindow* Window() const { return DataWindowOf(FControl); }
  // The window when Control is the window itself (not a grid).
  IHldControllerWindow* OwnWindow() const;
  int32_t CursorResult(int32_t Result) const;
  // A record being typed is posted, checks included, as a move to another
  // record posts it; a refused post raises and the command does not run.
  // Commands that reload or post with the controls off call it first:
  // with the controls off the edits do not hand over what was typed.
  void PostPending();
  bool CurrentMarked();
  void GotoRecordOrFirst(int32_t RecordNo);
  void SyncFromProgram();
  void ShowIndexInSortBox();
  int32_t SetSortOrder(const std::string& IndexName, int32_t Mode);
  int32_t ShowRec(int32_t RecNo);
  void GetStars(int16_t& Status, TUserStack& Call);
  void PutStars(int16_t& Status, TUserStack& Call);

  TComponent* FControl = nullptr;
  std::u16string FLastError;
};
