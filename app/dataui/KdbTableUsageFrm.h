// The table usage monitor ("Überwachung von Tabelle %s"): once a second it
// reads the table's lock-file state and shows how the sessions of every
// program sharing the table use it: sessions, read and write locks,
// waiting sessions, changes, and per session its name, identifier, edited
// record and lock.
//
// The monitor reads through a table component of its own over the same
// database.  A tick whose usage equals the previous one redraws nothing, so
// the user's selection stays.  The list is rebuilt with the window's events
// served after each row; a tick that arrives meanwhile is skipped rather
// than rebuilding the list under the running one.  The number of sessions
// and of entries the lock file claims never walks past the slots the usage
// record holds.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Forms.h"
#include "access/KdbLockInfo.h"

class QLabel;
class QTreeWidget;
class TTimer;

namespace KdbDataSet {
class TKdbTable;
}

class TKdbTableUsageForm : public TForm {
public:
  static constexpr const char* TableLockText = "Table lock";

  explicit TKdbTableUsageForm(TComponent* AOwner = nullptr);
  ~TKdbTableUsageForm() override;

  // Watches Table from now on (the monitor is switched off first); the
  // caption names its file without extension.
  void SetTable(KdbDataSet::TKdbTable& Table);
  // Opens the own table and starts the timer, with one tick at once; off
  // stops and closes.  Nothing happens when the monitor already is so.
  void SetActive(bool On);
  bool Active() const;

  // The timer's handler: reads the usage and shows it.
  void TimerTick();
  // Shows Info unless it equals the previous usage.
  void ShowUsage(const TKdbLockInfo& Info);

  QLabel* SessionsInfo;
  QLabel* LocksInfo;
  QLabel* UpdatesInfo;
  QLabel* WaitingInfo;
  QLabel* UpgradingInfo;
  QTreeWidget* UsageListView;
  TTimer* Timer;

protected:
  void DoClose(TCloseAction& Action) override;

private:
  // Equal in every figure the monitor shows, over the sessions' slots.
  static bool SameUsage(const TKdbLockInfo& A, const TKdbLockInfo& B);
  void FillList(const TKdbLockInfo& Info);

  std::unique_ptr<KdbDataSet::TKdbTable> FTable;
  TKdbLockInfo FPrevious;
  bool FInTick = false;
};

// The program's one monitor, made on first use.
TKdbTableUsageForm& TableUsageForm();
// Frees it (tests).
void ResetTableUsageForm();
