// Adding a column to a table of 100,000 records (Nr, Name of 40
// characters, Ort of 30, Betrag) through the table designer, offscreen,
// with its change list confirmed at once, against the table component's
// AlterTable with the same definitions.  Each pass restructures the table
// back to its four columns untimed.  Run both in one process and compare:
// the ratio should stay at or below 1.05.
#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbColumnPropsEditor.h"
#include "app/designers/KdbDiffDlg.h"
#include "app/designers/KdbTableDesigner.h"
#include "bench/support/BenchComponentDatabase.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/data/Fields.h"

namespace {

using KdbDataSet::TKdbTable;

constexpr int32_t Records = 100000;

KdbBench::TComponentDatabase& Scratch() {
  static KdbBench::TComponentDatabase scratch;
  return scratch;
}

std::unique_ptr<TKdbTable> Component() { return KdbBench::TComponentDatabase::Component("Adressen"); }

void MakeTable() {
  Scratch().Open("/tmp/kdb_designer_bench_XXXXXX");
  auto table = Component();
  table->SetTableLevel(5);
  KdbDataSet::TKdbFieldDefs& defs = table->FieldDefsKdb();
  defs.AddFieldDef("Nr", KdbDataSet::dtInteger, 0, false);
  defs.AddFieldDef("Name", KdbDataSet::dtString, 40, false);
  defs.AddFieldDef("Ort", KdbDataSet::dtString, 30, false);
  defs.AddFieldDef("Betrag", KdbDataSet::dtFloat, 0, false)->SetPrecision(2);
  table->CreateTable();
  table->Open();
  for (int32_t r = 0; r < Records; ++r) {
    table->Append();
    table->FieldByName("Nr")->SetAsInteger(r);
    table->FieldByName("Name")->SetAsString("Name " + std::to_string(r) + std::string(30, 'x'));
    table->FieldByName("Ort")->SetAsString("Ort " + std::to_string(r % 997));
    table->FieldByName("Betrag")->SetAsFloat(r * 0.25);
    table->Post();
  }
  table->Close();
}

// Restructures the table back to its first four columns.
void DropAddedColumns() {
  auto table = Component();
  table->Open();
  KdbDataSet::TKdbFieldDefs& defs = table->FieldDefsKdb();
  while (defs.Count() > 4) delete defs.Items(defs.Count() - 1);
  table->AlterTable();
  table->Close();
}

// Confirms the next change list as soon as it shows.
void ConfirmChangeList() {
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<TTableStructureDifferenceDlg*>(w); dialog && dialog->isVisible()) {
        dialog->SetModalResult(mrOk);
        return;
      }
    ConfirmChangeList();
  });
}

void BM_DesignerAddColumn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    DropAddedColumns();
    State.ResumeTiming();
    auto table = Component();
    TKdbTableDesigner designer;
    designer.SetTable(table.get());
    designer.AddColumn();
    ConfirmChangeList();
    if (!designer.ApplyChanges()) State.SkipWithError("the designer did not restructure");
  }
}

void BM_AlterTableAddColumn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    DropAddedColumns();
    State.ResumeTiming();
    auto table = Component();
    table->Open();
    table->FieldDefsKdb().AddFieldDef("Spalte5", KdbDataSet::dtString, 30, false);
    table->AlterTable();
    table->Close();
  }
}

void BM_DesignerSetTable(benchmark::State& State) {
  for (auto _ : State) {
    auto table = Component();
    TKdbTableDesigner designer;
    designer.SetTable(table.get());
  }
}
BENCHMARK(BM_DesignerSetTable)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DesignerAddColumn)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AlterTableAddColumn)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(
      argc, argv,
      [] {
        RegisterKdbAccess();
        MakeTable();
      },
      [](const KdbBench::TRatioReporter& Reporter) {
        Reporter.PrintRatio("designer / AlterTable", "BM_DesignerAddColumn", "BM_AlterTableAddColumn");
        Scratch().Close();
        ResetKdbAccess();
      });
}
