// The data window and its data grids: binding a grid to the window's table
// or to a table of its own, linking it to its master, its append option
// following the window's modes, and its selection following the marks.
#include <QApplication>
#include <algorithm>
#include <utility>

#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/UiStrings.h"

namespace {

// A table name as the engine's base name: without folder and extension.
std::string TableBaseName(const std::string& Name) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept. "data/Firma.tab" gives "Firma", and "a.b.c" gives "a.b" because just the last dot
  // counts.
  std::string base = Name.substr(Name.find_last_of("/\\") + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// Runs Body with the grid's selection event off.
template <typename TBody>
void WithoutSelectionEvent(THldDataGrid& Grid, TBody Body) {
  // The handler is moved out and put back on both the normal and the throwing path, so a failing
  // Body cannot leave the grid without its event.
  TNotifyEvent saved = std::exchange(Grid.OnSelectionChanged, nullptr);
  try {
    Body();
  } catch (...) {
    Grid.OnSelectionChanged = std::move(saved);
    throw;
  }
  Grid.OnSelectionChanged = std::move(saved);
}

}  // namespace

// ---------------------------------------------------------------------------
// Binding

void THldDataWindow::BindGrid(THldDataGrid& Grid) {
  // Decides once, from a copy of the name, whether the grid shares the window's data source or
  // gets a table from the host. Without the hook, or when it returns null, no source is set here,
  // but the handlers below are still attached.
  const std::string name = Grid.TableName();
  const bool own = name == "#" || name.empty() ||
                   (FPrimaryTable != nullptr && SameText(TableBaseName(name), FPrimaryTable->GetBaseName()));
  if (own) {
    Grid.SetDataSource(FDataSource);
    // The "#" has served its purpose as a marker; from here on an own grid reports an empty table
    // name.
    if (name == "#") Grid.SetTableName("");
  } else if (FHooks.OnOpenTable) {
    std::unique_ptr<KdbDataSet::TKdbTable> table = FHooks.OnOpenTable(*this, name);
    if (table != nullptr) {
      CreatePersistentFields(*table);
      auto source = std::make_unique<TDataSource>(nullptr);
      source->SetAutoEdit(false);
      source->SetDataSet(table.get());
      Grid.SetDataSource(source.get());
      // The window owns the table and its source. The raw pointers handed out above stay valid,
      // since moving a unique_ptr into the list does not move the object it holds.
      FOtherTables.push_back(std::move(table));
      FOtherSources.push_back(std::move(source));
    }
  }
  Grid.OnFocusNext = [this](THldDataGrid* Sender, bool Forward) { DataGridFocusNext(*Sender, Forward); };
  Grid.OnSelectionChanged = [this](TObject* Sender) {
    if (auto* grid = dynamic_cast<THldDataGrid*>(Sender)) GridSelectionChanged(*grid);
  };
  // The form editor's grids show their columns at fixed widths, without
  // cell editors.
  if (InDesignState()) {
    Grid.View().SetDesigning(true);
    Grid.SetFixedColumnWidths(true);
  }
  // Comes last so that the columns are built with the source and the design settings already in
  // place.
  if (Grid.GetDataSource() != nullptr) Grid.RealizeColumns();
}

// The tables and sources stay in the window's lists. A grid without a source is skipped by the
// linking, mark and selection steps below.
void THldDataWindow::UnbindGrids() {
  for (TComponent* control : FFormControls)
    if (auto* grid = dynamic_cast<THldDataGrid*>(control)) grid->SetDataSource(nullptr);
}

// Run for a control of the form. Grids on the window's own source are left out, as their table
// would otherwise become its own master.
void THldDataWindow::LinkGridToMaster(TComponent* Control, bool&) {
  auto* grid = dynamic_cast<THldDataGrid*>(Control);
  if (grid == nullptr || grid->GetDataSource() == nullptr || grid->GetDataSource() == FDataSource ||
      grid->MasterName().empty())
    return;
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(grid->GetDataSource()->DataSet());
  if (table == nullptr) return;
  if (grid->MasterName() == "Form") {
    table->SetMasterSource(FDataSource);
  } else if (auto* master = dynamic_cast<THldDataGrid*>(FindControlByName(grid->MasterName()))) {
    // Takes the master grid's source as it is now, so the grids must be bound before they are
    // linked. A name that matches no grid leaves the master source as it was.
    table->SetMasterSource(master->GetDataSource());
  }
}

void THldDataWindow::ApplyGridSorting(TComponent* Control, bool&) {
  auto* grid = dynamic_cast<THldDataGrid*>(Control);
  if (grid == nullptr) return;
  // EndUpdate must follow on every path, hence the catch that calls it and rethrows.
  grid->View().BeginUpdate();
  try {
    grid->ApplySorting();
  } catch (...) {
    grid->View().EndUpdate();
    throw;
  }
  grid->View().EndUpdate();
}

// Touches just the grids whose table has the window's table as direct master; one that follows
// another grid keeps its marks. With customer 1 shown and order 101 marked, a move to customer 2
// clears that mark, so a later delete of marked orders cannot reach it.
void THldDataWindow::ClearDetailGridMarks(TComponent* Control, bool&) {
  auto* grid = dynamic_cast<THldDataGrid*>(Control);
  if (grid == nullptr || grid->GetDataSource() == nullptr || FPrimaryTable == nullptr) return;
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(grid->GetDataSource()->DataSet());
  if (table == nullptr || !table->Active() || table->MasterSource() == nullptr ||
      table->MasterSource()->DataSet() != FPrimaryTable.get())
    return;
  if (KdbGetMarkCount(table->Cursor()) <= 0) return;
  KdbClearMarks(table->Cursor());
  // With Ctrl held, the cleared selection would otherwise reach GridSelectionChanged and toggle a
  // mark again.
  WithoutSelectionEvent(*grid, [&] { grid->ClearSelection(); });
}

void THldDataWindow::UpdateGridModes(TComponent* Control, bool&) {
  auto* grid = dynamic_cast<THldDataGrid*>(Control);
  if (grid == nullptr) return;
  // Both modes must be copied before UpdateAppendOption works out the result. In edit mode alone a
  // grid with its own table may append, while one on the window's table may not.
  grid->WindowAppendMode = FAppendMode;
  grid->WindowEditMode = FEditMode;
  grid->UpdateAppendOption();
}

// ---------------------------------------------------------------------------
// Events of the grids

void THldDataWindow::DataGridFocusNext(THldDataGrid& Grid, bool Forward) {
  // Qt's focus chain is a ring, so coming back to the grid means that no other widget qualifies,
  // and the focus stays where it is.
  QWidget* from = &Grid;
  for (QWidget* next = Forward ? from->nextInFocusChain() : from->previousInFocusChain(); next != nullptr && next != from;
       next = Forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
    // The chain also runs through the grid's inner widgets and through widgets outside this
    // window; both are passed over.
    if (Grid.isAncestorOf(next) || !isAncestorOf(next)) continue;
    if ((next->focusPolicy() & Qt::TabFocus) == 0 || !next->isVisible() || !next->isEnabled()) continue;
    next->setFocus(Forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
}

// A selection made with Ctrl held marks or unmarks the grid's record.
void THldDataWindow::GridSelectionChanged(THldDataGrid& Grid) {
  if ((QApplication::keyboardModifiers() & Qt::ControlModifier) == 0) return;
  if (Grid.Controller().DataSet != nullptr && Grid.Controller().DataSet->Active()) Grid.Controller().ToggleMark();
}

// ---------------------------------------------------------------------------
// The selection as the marks

void THldDataWindow::SelectMarkedRows(THldDataGrid& Grid) {
  KdbDataSet::TKdbTable* primary = FPrimaryTable.get();
  // The walk must not look like the user's moves to the window.
  auto before = primary ? std::exchange(primary->BeforeScroll, nullptr) : nullptr;
  auto after = primary ? std::exchange(primary->AfterScroll, nullptr) : nullptr;
  // Moves the saved handlers back, so it may run just once: in the catch or after the try, not in
  // both.
  auto restore = [&] {
    if (primary == nullptr) return;
    primary->BeforeScroll = std::move(before);
    primary->AfterScroll = std::move(after);
  };
  try {
    // The scroll events are already off here, then the selection event, then the view's updates;
    // they are undone in reverse order, also when the selecting throws.
    WithoutSelectionEvent(Grid, [&] {
      Grid.View().BeginUpdate();
      try {
        Grid.SelectMarkedRecords();
      } catch (...) {
        Grid.View().EndUpdate();
        throw;
      }
      Grid.View().EndUpdate();
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

template <typename TStep>
void THldDataWindow::ForEachGrid(KdbDataSet::TKdbDataSet* DataSet, TStep Step) {
  // A null DataSet stands for all grids that have a source. Grids without one are skipped, so Step
  // may use GetDataSource() without a test.
  ForEachControl([&](TComponent* Control, bool&) {
    auto* grid = dynamic_cast<THldDataGrid*>(Control);
    if (grid == nullptr || grid->GetDataSource() == nullptr) return;
    if (DataSet != nullptr && grid->GetDataSource()->DataSet() != DataSet) return;
    Step(*grid);
  });
}

void THldDataWindow::RebuildGrids() {
  ForEachGrid(nullptr, [this](THldDataGrid& Grid) {
    Grid.View().LinkChanged();
    // Follows LinkChanged so that the marks are applied to the renewed view.
    SelectMarkedRows(Grid);
  });
}

void THldDataWindow::RefreshGrids() {
  ForEachGrid(nullptr, [this](THldDataGrid& Grid) {
    TDataSet* data = Grid.GetDataSource()->DataSet();
    // The window's own table is refreshed by whoever changed it.
    if (data != FPrimaryTable.get() && data->Active()) data->Refresh();
    Grid.View().LinkChanged();
  });
}

void THldDataWindow::SyncGridSelection(KdbDataSet::TKdbDataSet* DataSet) {
  // ForEachGrid would read null as every grid, so it has to be stopped here.
  if (DataSet == nullptr) return;
  ForEachGrid(DataSet, [this](THldDataGrid& Grid) { SelectMarkedRows(Grid); });
}

void THldDataWindow::SyncGridCurrentMark(KdbDataSet::TKdbDataSet* DataSet) {
  if (DataSet == nullptr || !DataSet->Active() || DataSet->IsEmpty()) return;
  const int32_t recordNo = DataSet->GetRecordNumber();
  if (recordNo <= 0) return;
  const bool marked = KdbIsMarked(DataSet->Cursor(), recordNo) > 0;
  // Adjusts the focused row alone instead of walking all marks as SelectMarkedRows does. Grids
  // that already agree are left untouched.
  ForEachGrid(DataSet, [marked](THldDataGrid& Grid) {
    if (Grid.IsFocusedRowSelected() == marked) return;
    WithoutSelectionEvent(Grid, [&] {
      if (marked)
        Grid.SelectFocusedRow();
      else
        Grid.DeselectFocusedRow();
    });
  });
}
