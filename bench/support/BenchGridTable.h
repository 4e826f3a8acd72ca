// A table of 100,000 records (see GridRecordCount) for the grid benchmarks ("Daten" with Nr,
// Name of 30 characters, Betrag with two decimals, Datum and, when asked,
// Eilig) in a scratch folder database, and the plain side they compare
// with: a QAbstractTableModel that positions one engine cursor by sequence
// number once per row and reads the field texts through its accessor.
#pragma once

#include <malloc.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QKeyEvent>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "access/KdbCursorCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/NamedDefs.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/ui/UiStrings.h"

namespace KdbBench {

constexpr int32_t GridRecords = 100000;

// The records made: GridRecords, or KDB_BENCH_GRID_RECORDS when set (a
// smaller table for a run under callgrind).
inline int32_t GridRecordCount() {
  const char* wanted = std::getenv("KDB_BENCH_GRID_RECORDS");
  const int32_t count = wanted != nullptr ? std::atoi(wanted) : 0;
  return count > 0 ? count : GridRecords;
}

struct TGridColumn {
  const char* Name;
  int32_t Width;
};

// The folder of the table's database, set by MakeGridTable.
inline std::string& GridFolder() {
  static std::string folder;
  return folder;
}

inline int16_t OpenGridSession(bool Create) {
  const auto handle = int16_t(KdbOpenSession(GridFolder().c_str()));
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  if (session == nullptr) std::abort();
  if (Create) session->CreateDatabase(0, GridFolder(), u"", 0, false);
  session->SetLocation(GridFolder());
  if (session->OpenDatabase() < 0) std::abort();
  return handle;
}

// The table "Daten" in a new folder database under /tmp.
inline void MakeGridTable(bool WithEilig) {
  char pattern[] = "/tmp/kdb_gridbench_XXXXXX";
  GridFolder() = mkdtemp(pattern);
  const int16_t handle = OpenGridSession(true);
  TKdbLocalSession& session = *KdbLocalSessionOf(handle);
  TKdbFieldSpecList fields = {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 30),
                              MakeFieldSpec(0, "Betrag", ctFloat, 2), MakeFieldSpec(0, "Datum", ctDate, 0)};
  if (WithEilig) fields.push_back(MakeFieldSpec(0, "Eilig", ctBoolean, 0));
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Nr", true, "Nr"));
  if (session.CreateTable("Daten", "", nullptr, true, &keys, nullptr, nullptr, fields, 0, int32_t(fields.size()), u"",
                          0) < 0)
    std::abort();
  const int32_t table = session.OpenTable("Daten", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session.GetAccessor(table);
  char text[64];
  for (int32_t r = 1, count = GridRecordCount(); r <= count; ++r) {
    accessor.NewRecord();
    std::string name = "Kunde " + std::to_string(r);
    name.resize(30, 'x');
    std::snprintf(text, sizeof text, "%d.%02d", r % 5000, r % 100);
    const std::string amount = text;
    std::snprintf(text, sizeof text, "%02d.%02d.20%02d", r % 28 + 1, r % 12 + 1, r % 30);
    if (accessor.SetFieldAsString(1, std::to_string(r), false) < 0 || accessor.SetFieldAsString(2, name, false) < 0 ||
        accessor.SetFieldAsString(3, amount, false) < 0 || accessor.SetFieldAsString(4, text, false) < 0 ||
        (WithEilig && accessor.SetFieldAsString(5, r % 3 == 0 ? "True" : "False", false) < 0) || accessor.Post() < 0)
      std::abort();
  }
  session.CloseRelation(table, false, true);
  KdbCloseSession(handle);
}

inline void RemoveGridTable() { std::system(("rm -rf '" + GridFolder() + "'").c_str()); }

// A table component on "Daten" of the database component "Bank", open.
inline std::unique_ptr<KdbDataSet::TKdbTable> NewGridTable() {
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName("Daten");
  table->Open();
  return table;
}

// One engine cursor, positioned by sequence number once per row; Betrag
// (the third column) right-aligned.
class TPlainGridModel : public QAbstractTableModel {
public:
  explicit TPlainGridModel(std::span<const TGridColumn> Columns) : FColumns(Columns) {
    FSession = OpenGridSession(false);
    const TKdbResult relation = KdbOpenTable(FSession, u"Daten", u"", KdbOpenEverything, 0, 0);
    FCursor = int16_t(KdbOpenCursor(relation, "Plain"));
    if (FCursor <= 0) std::abort();
    FCount = KdbGetRecordCount(FCursor);
  }
  ~TPlainGridModel() override {
    KdbCloseCursor(FCursor);
    KdbCloseSession(FSession);
  }
  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FCount; }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : int(FColumns.size()); }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Role == Qt::TextAlignmentRole && Index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole) return {};
    if (Index.row() != FRow) {
      KdbSetSequenceNo(FCursor, Index.row() + 1);
      FRow = Index.row();
    }
    std::string text;
    KdbLocalCursor(FCursor)->Accessor().GetFieldAsString(Index.column() + 1, text);
    return AnsiToQString(text);
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) return QString(FColumns[Section].Name);
    return {};
  }

private:
  std::span<const TGridColumn> FColumns;
  int16_t FSession = 0;
  int16_t FCursor = 0;
  int32_t FCount = 0;
  mutable int32_t FRow = -1;
};

// One Page Down as a user's event loop delivers it: the key, then the
// objects deleted later while it was handled (a grid's closed cell editor)
// go before the next key comes.
inline void PageDown(QWidget& Target) {
  QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QApplication::sendEvent(&Target, &key);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The plain side: a QTableView over TPlainGridModel with the columns, font,
// row height and size of the grid it is compared with, paged to the last row
// with each page rendered.
inline void PagePlainView(benchmark::State& State, std::span<const TGridColumn> Columns, const QFont& Font,
                          int RowHeight, QSize Size) {
  TPlainGridModel model(Columns);
  QTableView view;
  // The grid's cells hold one line; a wrapping view would break a long
  // text at its first space and show less of it.
  view.setWordWrap(false);
  view.setFont(Font);
  view.setModel(&model);
  view.verticalHeader()->setDefaultSectionSize(RowHeight);
  view.verticalHeader()->setFixedWidth(12);
  for (size_t c = 0; c < Columns.size(); ++c) view.setColumnWidth(int(c), Columns[c].Width);
  view.resize(Size);
  view.show();
  QApplication::processEvents();
  const int last = model.rowCount(QModelIndex()) - 1;
  for (auto _ : State) {
    view.setCurrentIndex(model.index(0, 0));
    while (view.currentIndex().row() < last) {
      PageDown(view);
      view.viewport()->repaint();
    }
  }
}

inline size_t HeapInUse() { return mallinfo2().uordblks; }

// What both grid benchmarks start with, after their QApplication: the
// language core, the data access, the controls and data windows at 96 dpi,
// and the table with its database component "Bank"; all gone again at the
// end.
class TGridBenchStart {
public:
  explicit TGridBenchStart(bool WithEilig) {
    RegisterKdbLanguageCore();
    RegisterKdbAccess();
    InitializeHldControls();
    InstallHldDataRoutines();
    InitializeDataWindows();
    SetScaleFactors(96, 240, 96, 240);
    MakeGridTable(WithEilig);
    FDatabase.SetDatabaseName("Bank");
    FDatabase.SetLocation(GridFolder());
    FDatabase.Open();
    // The table read once and kept open: its pages stay in the engine's
    // cache, so that the side measured first does not pay the file reads
    // for the other, and the heap figures of a walk show the walk alone.
    FWarm = NewGridTable();
    for (FWarm->First(); !FWarm->Eof(); FWarm->Next()) {
    }
  }
  ~TGridBenchStart() {
    FWarm.reset();
    FDatabase.Close();
    FinalizeDataWindows();
    ResetKdbAccess();
    RemoveGridTable();
  }
  TGridBenchStart(const TGridBenchStart&) = delete;
  TGridBenchStart& operator=(const TGridBenchStart&) = delete;

private:
  KdbDataSet::TKdbDatabase FDatabase;
  std::unique_ptr<KdbDataSet::TKdbTable> FWarm;
};

}  // namespace KdbBench
