// The import/export wizard's transfer against the drivers alone, side by
// side in one run: a 100,000-row UTF-8 CSV (Nr, Name of 30 characters
// with umlauts, Ort) imported into an empty table of that structure
// through the wizard (offscreen, progress bar, problem list, undo ready)
// against KdbImportText on the same file and table; then those rows
// exported through the wizard against KdbExportText.  Each pass empties
// the table first, untimed.  Both ratios should stay at or below 1.1.
// Beside them the driver's all-or-nothing import (refused rows listed,
// undo ready) against its plain import.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "access/KdbBatchMove.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbExportImport.h"
#include "access/KdbTableComponent.h"
#include "app/dataui/KdbBatchMoveWizardFrm.h"
#include "bench/support/BenchComponentDatabase.h"
#include "bench/support/BenchImportFile.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"

namespace {

using KdbDataSet::TKdbTable;

constexpr int32_t Rows = 100000;

struct TScratch : KdbBench::TComponentDatabase {
  std::string CsvFile;
};

TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

std::unique_ptr<TKdbTable> Component() { return KdbBench::TComponentDatabase::Component("Kontakte"); }

void MakeTableAndFile() {
  TScratch& scratch = Scratch();
  scratch.Open("/tmp/kdb_wizard_bench_XXXXXX");
  auto table = Component();
  table->SetTableLevel(5);
  KdbDataSet::TKdbFieldDefs& defs = table->FieldDefsKdb();
  defs.AddFieldDef("Nr", KdbDataSet::dtInteger, 0, false);
  defs.AddFieldDef("Name", KdbDataSet::dtString, 30, false);
  defs.AddFieldDef("Ort", KdbDataSet::dtString, 30, false);
  table->CreateTable();
  scratch.CsvFile = scratch.Folder + "/Kontakte.csv";
  KdbBench::WriteContactsCsv(scratch.CsvFile, Rows);
}

void EmptyTable() {
  auto table = Component();
  table->EmptyTable();
}

// The wizard over an open table on the transfer page, ready to run.
std::unique_ptr<TKdbBatchMoveWizardForm> WizardOn(TKdbTable& Table, bool Import, const std::string& File) {
  auto wizard = std::make_unique<TKdbBatchMoveWizardForm>();
  wizard->SetOwnCopy(false);
  wizard->SetSourceTable(&Table);
  wizard->SetDirections(Import ? 0 : 1);
  wizard->State().ChooseFileName(File, true);
  if (Import) wizard->State().AutoAssign(true);
  wizard->ShowPage(wpTransfer);
  return wizard;
}

void BM_WizardImport(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    EmptyTable();
    auto table = Component();
    table->Open();
    auto wizard = WizardOn(*table, true, Scratch().CsvFile);
    State.ResumeTiming();
    wizard->RunTransfer();
    if (wizard->BatchMove().MovedCount() != Rows) State.SkipWithError("the wizard did not import every row");
  }
}

void ImportTextAlone(benchmark::State& State, uint8_t Option) {
  const TColumnList columns{1, 2, 3};
  for (auto _ : State) {
    State.PauseTiming();
    EmptyTable();
    auto table = Component();
    table->Open();
    State.ResumeTiming();
    const TKdbResult result = KdbImportText(table->Cursor(), Scratch().CsvFile.c_str(), 0, '"', ';', 1,
                                            KdbDataSet::tcsUtf8, columns, "", Option, 0, nullptr, nullptr);
    if (result != Rows) State.SkipWithError("KdbImportText did not import every row");
  }
}

void BM_ImportTextAlone(benchmark::State& State) { ImportTextAlone(State, 0); }
void BM_ImportTextAllOrNothing(benchmark::State& State) { ImportTextAlone(State, KdbImportAllOrNothing); }

void BM_WizardExport(benchmark::State& State) {
  const std::string file = Scratch().Folder + "/wizard.txt";
  for (auto _ : State) {
    State.PauseTiming();
    auto table = Component();
    table->Open();
    auto wizard = WizardOn(*table, false, file);
    State.ResumeTiming();
    wizard->RunTransfer();
    if (wizard->BatchMove().MovedCount() != Rows) State.SkipWithError("the wizard did not export every row");
  }
}

void BM_ExportTextAlone(benchmark::State& State) {
  const std::string file = Scratch().Folder + "/alone.txt";
  const TColumnList columns{1, 2, 3};
  for (auto _ : State) {
    State.PauseTiming();
    auto table = Component();
    table->Open();
    State.ResumeTiming();
    const TKdbResult result =
        KdbExportText(table->Cursor(), file.c_str(), '"', ';', 1, KdbDataSet::tcsAnsi, columns, "", nullptr);
    if (result != Rows) State.SkipWithError("KdbExportText did not export every row");
  }
}

BENCHMARK(BM_WizardImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportTextAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportTextAllOrNothing)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WizardExport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportTextAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(
      argc, argv,
      [] {
        RegisterKdbAccess();
        MakeTableAndFile();
      },
      [](const KdbBench::TRatioReporter& Reporter) {
        Reporter.PrintRatio("wizard import / KdbImportText", "BM_WizardImport", "BM_ImportTextAlone");
        Reporter.PrintRatio("wizard export / KdbExportText", "BM_WizardExport", "BM_ExportTextAlone");
        Reporter.PrintRatio("all-or-nothing import / plain import", "BM_ImportTextAllOrNothing", "BM_ImportTextAlone");
        Scratch().Close();
        ResetKdbAccess();
      });
}
